// make-clip: draws the companion's clip and encodes it as Motion JPEG in AVI.
//
//   make-clip OUT.avi              the companion clip
//   make-clip --fixture OUT.avi N  a test clip of N frames, each showing its number as bars
//   make-clip --png DIR [N ...]    frames of the companion clip as PNG pictures, to look at

#include "clipwriter.h"
#include "companion.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <functional>

namespace {

int usage()
{
    std::fputs("usage: make-clip OUT.avi\n"
               "       make-clip --fixture OUT.avi FRAMES\n"
               "       make-clip --png DIR [FRAME ...]\n",
        stderr);
    return 2;
}

void writeClip(const QString &path, int count, const std::function<QImage(int)> &draw)
{
    kv::ClipWriter writer(path, kv::companionFrameSize, kv::companionFrameRate);
    for (int number = 1; number <= count; ++number)
        writer.addFrame(draw(number));
    writer.finish();
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing text needs a GUI application, but never a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    try {
        if (args.size() == 1 && !args[0].startsWith(QLatin1String("--"))) {
            writeClip(args[0], kv::companionFrameCount, kv::drawCompanionFrame);
            return 0;
        }
        if (args.size() == 3 && args[0] == QLatin1String("--fixture")) {
            bool ok = false;
            const int count = args[2].toInt(&ok);
            if (!ok || count < 1 || count >= (1 << kv::fixtureBits))
                return usage();
            writeClip(args[1], count, [](int n) { return kv::drawFixtureFrame(n); });
            return 0;
        }
        if (args.size() >= 2 && args[0] == QLatin1String("--png")) {
            const QDir dir(args[1]);
            QDir().mkpath(dir.path());
            QList<int> numbers;
            for (const QString &a : args.mid(2))
                numbers << a.toInt();
            if (numbers.isEmpty()) {
                for (int n = 1; n <= kv::companionFrameCount; ++n)
                    numbers << n;
            }
            for (const int n : numbers) {
                const QString file
                    = dir.filePath(QStringLiteral("frame%1.png").arg(n, 3, 10, QLatin1Char('0')));
                if (!kv::drawCompanionFrame(n).save(file)) {
                    std::fprintf(stderr, "make-clip: cannot write %s\n", qPrintable(file));
                    return 1;
                }
            }
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-clip: %s\n", e.what());
        return 1;
    }
    return usage();
}
