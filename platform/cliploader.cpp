/*
 * Loads the clip decoder module on demand and forwards decodeClip() to the function it exports. It
 * also checks a clip file's header without decoding it. loadDecoder() looks for the module once:
 * beside the executable, then under the install prefix, then at the build path. It loads the first
 * file that exists and keeps either the decoder pointer or the reason it failed, and every later
 * call reuses that outcome. Each failure becomes a kv::Error through fail(), naming the path and
 * the reason.
 */
#include "platform/cliploader.h"

#include "platform/clipdecoder.h"
#include "store/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace kv {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Error(
        QStringLiteral("Не удаётся открыть видеоролик %1: %2").arg(path, reason).toStdString());
}

using Decoder = DecodedClip (*)(const QString &, const DecodeHooks &);

struct LoadedDecoder
{
    Decoder decode = nullptr;
    QString error;
};

const LoadedDecoder &loadDecoder()
{
    // call_once runs the search only once, even when decodes start on several threads. A failure
    // is kept too, so later calls report the same error without looking again.
    static LoadedDecoder loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString name = QStringLiteral("kv_clipdecoder.so");
        QStringList candidates;
        // Without an application object the executable's directory is unknown, so only the build
        // path is tried.
        if (QCoreApplication::instance()) {
            const QString dir = QCoreApplication::applicationDirPath();
            candidates << QDir(dir).filePath(name)
                       << QDir::cleanPath(dir + QStringLiteral("/../lib/korvanelith/") + name);
        }
        candidates << QStringLiteral(KV_CLIPDECODER_BUILD_PATH);
        for (const QString &candidate : std::as_const(candidates)) {
            // The first existing file ends the search: if it fails to load or lacks the entry, the
            // later candidates are not tried.
            if (!QFileInfo(candidate).isFile())
                continue;
            // Never unloaded: frames it made may live until the program ends.
            QLibrary library(candidate);
            if (!library.load()) {
                loaded.error = library.errorString();
                return;
            }
            using Entry = void *(*)();
            const auto entry = reinterpret_cast<Entry>(library.resolve("kvClipDecoder"));
            if (!entry) {
                loaded.error = library.errorString();
                return;
            }
            // The entry hands back the module's decodeClip as a void pointer. It is cast back to
            // the signature declared in clipdecoder.h, which both sides must share.
            loaded.decode = reinterpret_cast<Decoder>(entry());
            return;
        }
        loaded.error = QStringLiteral("нет файла %1").arg(name);
    });
    return loaded;
}

} // namespace

void checkClipFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        fail(path, QStringLiteral("файл не найден"));
    if (info.isDir())
        fail(path, QStringLiteral("это папка, а не файл"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    const QByteArray head = file.read(12);
    // A RIFF file holds its tag in bytes 0 to 3, a size in bytes 4 to 7 and the form type from
    // byte 8. A file shorter than 12 bytes is refused as well.
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 3) != "AVI")
        fail(path, QStringLiteral("это не видеофайл или он повреждён (нет заголовка AVI)"));
}

DecodedClip decodeClip(const QString &path, const DecodeHooks &hooks)
{
    const LoadedDecoder &loaded = loadDecoder();
    if (!loaded.decode)
        fail(path, QStringLiteral("не загружается декодер видео (%1)").arg(loaded.error));
    return loaded.decode(path, hooks);
}

} // namespace kv
