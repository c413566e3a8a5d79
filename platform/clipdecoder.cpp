#include "platform/clipdecoder.h"

#include "store/errors.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace kv {

namespace {

struct FormatCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFreer
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScalerFreer
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

QString ffmpegText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Error(
        QStringLiteral("Не удаётся открыть видеоролик %1: %2").arg(path, reason).toStdString());
}

// The JPEG ("full range") variants are deprecated as formats; the scaler wants the plain
// format with the range stated separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

class Converter
{
public:
    explicit Converter(const QString &path)
        : m_path(path)
    {
    }

    QImage convert(const AVFrame *frame)
    {
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat format = plainFormat(AVPixelFormat(frame->format), &fullRange);
        if (!m_scaler) {
            m_width = frame->width;
            m_height = frame->height;
            m_format = format;
            m_scaler.reset(sws_getContext(m_width, m_height, format, m_width, m_height,
                AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!m_scaler)
                fail(m_path, QStringLiteral("неподдерживаемый формат кадра"));
            const int *coefficients = sws_getCoefficients(frame->colorspace);
            sws_setColorspaceDetails(m_scaler.get(), coefficients, fullRange ? 1 : 0,
                sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        } else if (frame->width != m_width || frame->height != m_height || format != m_format) {
            fail(m_path, QStringLiteral("размер или формат кадров меняется по ходу ролика"));
        }

        // Rows aligned for the scaler's vector code; the image owns the buffer.
        const int stride = FFALIGN(m_width * 4, 64);
        auto *data = static_cast<uchar *>(av_malloc(size_t(stride) * size_t(m_height)));
        if (!data)
            fail(m_path, QStringLiteral("недостаточно памяти"));
        QImage image(data, m_width, m_height, stride, QImage::Format_RGB32, av_free, data);
        uint8_t *dst[4] = { data, nullptr, nullptr, nullptr };
        int dstStride[4] = { stride, 0, 0, 0 };
        sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, m_height, dst, dstStride);
        return image;
    }

private:
    QString m_path;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    int m_width = 0;
    int m_height = 0;
    AVPixelFormat m_format = AV_PIX_FMT_NONE;
};

bool declaresVideo(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->codec_id != AV_CODEC_ID_NONE && p->width > 0
            && p->height > 0)
            return true;
    }
    return false;
}

constexpr double kLowestRate = 1;
constexpr double kHighestRate = 240;

// Frames a second as the file states them, or guessed from a time base that counts frames;
// 0 when neither says. A stated rate outside what a clip can play at is refused.
double frameRate(const QString &path, const AVStream *stream)
{
    for (const AVRational rate : { stream->avg_frame_rate, stream->r_frame_rate }) {
        if (rate.num > 0 && rate.den > 0) {
            const double value = av_q2d(rate);
            if (value < kLowestRate || value > kHighestRate)
                fail(path,
                    QStringLiteral("частота кадров %1 в секунду вне пределов от %2 до %3")
                        .arg(value)
                        .arg(kLowestRate)
                        .arg(kHighestRate));
            return value;
        }
    }
    // A constant-rate container counts time in frames.
    const AVRational base = stream->time_base;
    if (base.num > 0 && base.den > 0) {
        const double rate = av_q2d(av_inv_q(base));
        if (rate >= kLowestRate && rate <= kHighestRate)
            return rate;
    }
    return 0;
}

// What holding a frame costs beside its pixels: the image's own record and the allocation.
constexpr qint64 kFrameRecordBytes = 256;
// A held frame shares the pixels of the one before.
constexpr qint64 kHeldFrameBytes = qint64(sizeof(QImage));

DecodedClip decodeWhole(const QString &path, const DecodeHooks &hooks);

} // namespace

DecodedClip decodeClip(const QString &path, const DecodeHooks &hooks)
{
    try {
        return decodeWhole(path, hooks);
    } catch (const std::bad_alloc &) {
        fail(path, QStringLiteral("недостаточно памяти"));
    }
}

namespace {

DecodedClip decodeWhole(const QString &path, const DecodeHooks &hooks)
{
    const qint64 maxBytes = hooks.maxBytes;
    const QFileInfo info(path);
    if (!info.exists())
        fail(path, QStringLiteral("файл не найден"));
    if (info.isDir())
        fail(path, QStringLiteral("это папка, а не файл"));

    // The "file:" prefix keeps a colon in the name from being read as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext *rawFormat = nullptr;
    if (const int rc = avformat_open_input(&rawFormat, url.constData(), nullptr, nullptr); rc < 0)
        fail(path, QStringLiteral("это не видеофайл или он повреждён (%1)").arg(ffmpegText(rc)));
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    // Probing decodes frames ahead; skip it when the header already tells the video's codec
    // and size (as AVI's does), the decoder finds the rest itself.
    if (!declaresVideo(format.get())) {
        if (const int rc = avformat_find_stream_info(format.get(), nullptr); rc < 0)
            fail(path, QStringLiteral("не удаётся прочитать ролик (%1)").arg(ffmpegText(rc)));
    }

    const AVCodec *codec = nullptr;
    const int streamIndex
        = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex == AVERROR_STREAM_NOT_FOUND)
        fail(path, QStringLiteral("в файле нет видео"));
    AVStream *stream = format->streams[streamIndex >= 0 ? streamIndex : 0];
    if (streamIndex < 0 || !codec) {
        const char *name = avcodec_get_name(stream->codecpar->codec_id);
        fail(path,
            QStringLiteral("нет декодера для видео в формате %1").arg(QString::fromUtf8(name)));
    }

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        fail(path, QStringLiteral("недостаточно памяти"));
    if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        fail(path, QStringLiteral("неверные параметры видео"));
    // One thread: each packet's frame comes out before the next packet goes in.
    decoder->thread_count = 1;
    if (const int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0)
        fail(path,
            QStringLiteral("не удаётся запустить декодер %1 (%2)")
                .arg(QString::fromUtf8(codec->name), ffmpegText(rc)));

    // The count of frames comes from what decodes: the header's may say anything.
    DecodedClip clip;
    clip.frameRate = frameRate(path, stream);

    Converter converter(path);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        fail(path, QStringLiteral("недостаточно памяти"));
    qint64 decodedBytes = 0;
    const auto take = [&](qint64 bytes) {
        decodedBytes += bytes;
        if (decodedBytes > maxBytes)
            fail(path, QStringLiteral("ролик слишком велик"));
    };

    // A container that counts time in frames (AVI) leaves out the packet of an empty ("held")
    // chunk: the gap in the time stamps tells where the frame before stays on screen.
    const bool timed = clip.frameRate > 0 && stream->time_base.num > 0 && stream->time_base.den > 0;
    qint64 firstStamp = stream->start_time;
    const auto frameNumberAt = [&](qint64 stamp) -> qint64 {
        if (!timed || stamp == AV_NOPTS_VALUE)
            return -1;
        if (firstStamp == AV_NOPTS_VALUE)
            firstStamp = stamp;
        const double seconds = double(stamp - firstStamp) * av_q2d(stream->time_base);
        const double number = std::round(seconds * clip.frameRate);
        return number >= 0 && number < 1e15 ? qint64(number) : -1;
    };
    const auto holdUntil = [&](qint64 number, const QImage &picture) {
        if (number <= qint64(clip.frames.size()))
            return;
        const qint64 held = number - qint64(clip.frames.size());
        take(held * kHeldFrameBytes); // before anything is added: the count is the file's word
        clip.frames.insert(clip.frames.end(), size_t(held), picture);
    };

    // A still stretch of a clip whose frames stand alone repeats the same packet; its
    // frame is then shared rather than decoded again.
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(codec->id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    QByteArray lastPacket;
    size_t framesBefore = 0;

    const auto receiveFrames = [&] {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                fail(path, QStringLiteral("ошибка декодирования (%1)").arg(ffmpegText(rc)));
            // Rows are padded for the scaler: the bytes it really takes.
            take(qint64(FFALIGN(qint64(frame->width) * 4, 64)) * frame->height + kFrameRecordBytes);
            const QImage picture = converter.convert(frame.get());
            const qint64 number = frameNumberAt(frame->best_effort_timestamp);
            holdUntil(number, clip.frames.empty() ? picture : clip.frames.back());
            clip.frames.push_back(picture);
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        if (hooks.cancelled && hooks.cancelled())
            return clip;
        const int rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            fail(path, QStringLiteral("ошибка чтения (%1)").arg(ffmpegText(rc)));
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(packet->data), packet->size);
        if (intraOnly && framesBefore + 1 == clip.frames.size() && bytes == lastPacket) {
            const qint64 number
                = frameNumberAt(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            av_packet_unref(packet.get());
            holdUntil(number, clip.frames.back());
            take(kHeldFrameBytes);
            clip.frames.push_back(clip.frames.back());
            framesBefore = clip.frames.size() - 1;
            continue;
        }
        if (intraOnly)
            lastPacket = QByteArray(bytes.constData(), bytes.size());
        framesBefore = clip.frames.size();
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
            fail(path, QStringLiteral("ошибка декодирования (%1)").arg(ffmpegText(sent)));
        receiveFrames();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receiveFrames();

    if (clip.frames.empty())
        fail(path, QStringLiteral("в ролике нет ни одного кадра"));

    return clip;
}

} // namespace

} // namespace kv
