#include "aviwriter.h"

#include "platform/clipdecoder.h"
#include "store/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kv::test::aviBytes;
using kv::test::AviClip;
using kv::test::jpegFrame;

namespace {

QString writeClip(const QTemporaryDir &dir, const QString &name, const AviClip &clip)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(aviBytes(clip));
    return path;
}

int greyAtCentre(const QImage &image)
{
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

// Frames of the given greys; -1 is a held (empty) frame.
AviClip greys(std::initializer_list<int> values, int width = 32, int height = 24)
{
    AviClip clip;
    clip.width = width;
    clip.height = height;
    for (int grey : values)
        clip.chunks.push_back(grey < 0 ? QByteArray() : jpegFrame(width, height, grey));
    return clip;
}

} // namespace

class TestClipDecoder : public QObject
{
    Q_OBJECT

private slots:
    // The companion counts frames by number: a held frame is a frame, showing the one before.
    void heldFramesRepeatThePreviousFrame()
    {
        QTemporaryDir dir;
        const QString path = writeClip(dir, "held.avi", greys({ 20, -1, 200, -1, -1, 100 }));
        const kv::DecodedClip clip = kv::decodeClip(path);
        QList<int> shown;
        for (const QImage &frame : clip.frames)
            shown << (greyAtCentre(frame) + 5) / 10 * 10;
        QCOMPARE(shown, (QList<int> { 20, 20, 200, 200, 200, 100 }));
    }

    // The count comes from the frames that decode, whatever the headers claim.
    void headerFrameCountIsNotTrusted_data()
    {
        QTest::addColumn<qint64>("stated");
        QTest::newRow("4294967295") << qint64(0xffffffff);
        QTest::newRow("none") << qint64(0);
        QTest::newRow("fewer") << qint64(3);
    }
    void headerFrameCountIsNotTrusted()
    {
        QFETCH(qint64, stated);
        AviClip clip;
        clip.width = 16;
        clip.height = 16;
        for (int i = 0; i < 20; ++i)
            clip.chunks.push_back(jpegFrame(16, 16, i * 10));
        clip.statedFrames = stated;
        QTemporaryDir dir;
        QCOMPARE(kv::decodeClip(writeClip(dir, "count.avi", clip)).frames.size(), size_t(20));
    }

    // A clip held whole in memory is measured by what its frames take, rows padded for the
    // scaler included; held frames share the picture before them.
    void memoryCapCountsRealBytes_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("fits");
        // 16 frames of 2 x 2: 16 bytes of pixels each, but two rows of 64 bytes.
        QTest::newRow("narrow frames") << 0 << false;
        QTest::newRow("held frames") << 14 << true;
    }
    void memoryCapCountsRealBytes()
    {
        QFETCH(int, held);
        QFETCH(bool, fits);
        AviClip clip;
        clip.width = 2;
        clip.height = 2;
        // Each picture its own (equal ones would be shared); the held ones between the first
        // and the last.
        for (int i = 0; i < 16; ++i)
            clip.chunks.push_back(i > 0 && i <= held ? QByteArray() : jpegFrame(2, 2, 10 * i));
        QTemporaryDir dir;
        const QString path = writeClip(dir, "narrow.avi", clip);
        // Room for the rows of a few frames, and for their pixels alone many times over.
        const qint64 cap = 2048;
        try {
            const kv::DecodedClip decoded = kv::decodeClip(path, {{}, cap});
            QVERIFY(fits);
            QCOMPARE(decoded.frames.size(), size_t(16));
        } catch (const kv::Error &e) {
            QVERIFY2(!fits, e.what());
            QVERIFY(QString::fromUtf8(e.what()).contains(path));
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("слишком велик")));
        }
    }

    // The rate the header states is held to what a clip can play at, as a guessed one is.
    void statedFrameRate_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint32>("scale");
        QTest::addColumn<double>("expected"); // 0: refused
        QTest::newRow("25") << 25u << 1u << 25.0;
        QTest::newRow("NTSC") << 30000u << 1001u << 30000.0 / 1001;
        QTest::newRow("1") << 1u << 1u << 1.0;
        QTest::newRow("240") << 240u << 1u << 240.0;
        QTest::newRow("0.001") << 1u << 1000u << 0.0;
        QTest::newRow("1e-9") << 1u << 1000000000u << 0.0;
        QTest::newRow("1000") << 1000u << 1u << 0.0;
    }
    void statedFrameRate()
    {
        QFETCH(quint32, rate);
        QFETCH(quint32, scale);
        QFETCH(double, expected);
        AviClip clip = greys({ 10, 20, 30 });
        clip.rate = rate;
        clip.scale = scale;
        QTemporaryDir dir;
        const QString path = writeClip(dir, "rate.avi", clip);
        try {
            const kv::DecodedClip decoded = kv::decodeClip(path);
            QVERIFY2(expected > 0, qPrintable(QString::number(decoded.frameRate)));
            QVERIFY(qAbs(decoded.frameRate - expected) < 1e-6);
        } catch (const kv::Error &e) {
            QVERIFY2(expected == 0, e.what());
            QVERIFY(QString::fromUtf8(e.what()).contains(path));
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("частота кадров")));
        }
    }
};

QTEST_GUILESS_MAIN(TestClipDecoder)
#include "tst_clipdecoder.moc"
