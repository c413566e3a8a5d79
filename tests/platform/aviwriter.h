#pragma once

// Writes small Motion JPEG AVI files byte by byte, so that tests can make clips whose
// headers say what a test needs: a frame count or rate of their choosing, empty ("held")
// frames, odd sizes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <vector>

namespace kv::test {

struct AviClip
{
    int width = 0;
    int height = 0;
    // Frames a second, as the stream header's rate / scale.
    quint32 rate = 25;
    quint32 scale = 1;
    // The frame count both headers state; by default the number of chunks.
    qint64 statedFrames = -1;
    // One JPEG image per chunk; an empty one is a held frame (the one before it stays).
    std::vector<QByteArray> chunks;
};

// A JPEG image of one flat grey.
inline QByteArray jpegFrame(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

inline QByteArray aviBytes(const AviClip &clip)
{
    const auto u32 = [](QByteArray &out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [](QByteArray &out, quint16 v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    const auto chunk = [&u32](const char *id, const QByteArray &data) {
        QByteArray out(id, 4);
        u32(out, quint32(data.size()));
        out += data;
        if (data.size() % 2)
            out.append('\0');
        return out;
    };
    const auto list = [&u32](const char *type, const QByteArray &data) {
        QByteArray out("LIST");
        u32(out, quint32(data.size() + 4));
        out += QByteArray(type, 4) + data;
        return out;
    };
    const quint32 frames
        = clip.statedFrames >= 0 ? quint32(clip.statedFrames) : quint32(clip.chunks.size());
    quint32 largest = 0;
    for (const QByteArray &c : clip.chunks)
        largest = std::max(largest, quint32(c.size()));

    QByteArray avih;
    u32(avih, clip.rate ? quint32(1000000ull * clip.scale / clip.rate) : 0);
    u32(avih, 0);
    u32(avih, 0);
    u32(avih, 0x10); // has an index
    u32(avih, frames);
    u32(avih, 0);
    u32(avih, 1);
    u32(avih, largest);
    u32(avih, quint32(clip.width));
    u32(avih, quint32(clip.height));
    for (int i = 0; i < 4; ++i)
        u32(avih, 0);

    QByteArray strh("vidsMJPG");
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u32(strh, 0);
    u32(strh, clip.scale);
    u32(strh, clip.rate);
    u32(strh, 0);
    u32(strh, frames);
    u32(strh, largest);
    u32(strh, 0xffffffff);
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u16(strh, quint16(clip.width));
    u16(strh, quint16(clip.height));

    QByteArray strf;
    u32(strf, 40);
    u32(strf, quint32(clip.width));
    u32(strf, quint32(clip.height));
    u16(strf, 1);
    u16(strf, 24);
    strf += "MJPG";
    u32(strf, quint32(clip.width * clip.height * 3));
    for (int i = 0; i < 4; ++i)
        u32(strf, 0);

    const QByteArray hdrl = list(
        "hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));

    QByteArray movi;
    QByteArray index;
    for (const QByteArray &c : clip.chunks) {
        // Offsets count from the "movi" type.
        u32(index, 0x63643030); // "00dc"
        u32(index, c.isEmpty() ? 0 : 0x10);
        u32(index, quint32(movi.size() + 4));
        u32(index, quint32(c.size()));
        movi += chunk("00dc", c);
    }
    const QByteArray body = hdrl + list("movi", movi) + chunk("idx1", index);
    QByteArray out("RIFF");
    u32(out, quint32(body.size() + 4));
    return out + "AVI " + body;
}

} // namespace kv::test
