/*
 * Encodes a sequence of QImages as a Motion JPEG clip in an AVI file using FFmpeg. The constructor
 * sets up everything, including the AVI header, and writes to a ".part" file beside the target.
 * Each addFrame converts one image to full-range YUV 4:2:0, encodes it and writes the packets it
 * yields. finish flushes the encoder, writes the trailer and renames the part file over the
 * target. The destructor frees the FFmpeg objects and deletes the part file unless finish
 * succeeded, so the calls must run as: constructor, addFrame any number of times, then finish
 * once.
 */
#include "clipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <stdexcept>

namespace kv {

namespace {
// Motion JPEG quantiser: 2 is the finest, higher is smaller and coarser.
int quality = 3;
} // namespace

// Holds the FFmpeg contexts, shared by every method, together with the output paths. The
// destructor releases all of them.
struct ClipWriter::Private
{
    QString path;
    QString partPath;
    QSize size;
    AVFormatContext *format = nullptr;
    AVCodecContext *encoder = nullptr;
    AVStream *stream = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Presentation time of the next frame in encoder time-base units; each frame adds 1.
    int64_t next = 0;
    bool headerWritten = false;
    bool finished = false;

    // Adds FFmpeg's description of a negative error code to the message and throws
    // std::runtime_error. The destructor then removes the part file.
    [[noreturn]] void fail(const QString &reason, int code = 0) const
    {
        QString text = path + QStringLiteral(": ") + reason;
        if (code < 0) {
            char buf[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(code, buf, sizeof buf);
            text += QStringLiteral(" (") + QString::fromUtf8(buf) + QLatin1Char(')');
        }
        throw std::runtime_error(text.toStdString());
    }

    // Takes every packet the encoder has ready and writes it. EAGAIN means more input is needed,
    // and EOF means the encoder is fully flushed after finish.
    void drain()
    {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                fail(QStringLiteral("cannot encode a frame"), rc);
            // The muxer may change the stream's time base when writing the header, so packet times
            // are converted from the encoder's 1/fps units.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int w = av_interleaved_write_frame(format, packet); w < 0)
                fail(QStringLiteral("cannot write"), w);
        }
    }
};

ClipWriter::ClipWriter(const QString &path, QSize size, int framesPerSecond)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->size = size;
    // Written beside the target and renamed when complete, so a failed run leaves no
    // half clip behind.
    d->partPath = path + QStringLiteral(".part");
    // Creates the target's folder first, so the part file can be created later in avio_open.
    QDir().mkpath(QFileInfo(path).absolutePath());

    const QByteArray file = QFile::encodeName(d->partPath);
    if (const int rc = avformat_alloc_output_context2(&d->format, nullptr, "avi", file.constData());
        rc < 0)
        d->fail(QStringLiteral("cannot set up the AVI writer"), rc);

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        d->fail(QStringLiteral("this FFmpeg has no Motion JPEG encoder"));
    d->encoder = avcodec_alloc_context3(codec);
    d->encoder->width = size.width();
    d->encoder->height = size.height();
    // One tick per frame: at 25 frames per second, the time base is 1/25 and frame n is shown at
    // n/25 s.
    d->encoder->time_base = AVRational { 1, framesPerSecond };
    d->encoder->framerate = AVRational { framesPerSecond, 1 };
    // 4:2:0, the format every Motion JPEG decoder takes and the quickest to turn back into
    // RGB; the drawing looks the same as with full chroma.
    d->encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    d->encoder->color_range = AVCOL_RANGE_JPEG;
    d->encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixed-quantiser mode: lambda is quality times FF_QP2LAMBDA (118), so quality 3 gives 354.
    d->encoder->global_quality = FF_QP2LAMBDA * quality;
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(d->encoder, codec, nullptr); rc < 0)
        d->fail(QStringLiteral("cannot open the Motion JPEG encoder"), rc);

    d->stream = avformat_new_stream(d->format, nullptr);
    d->stream->time_base = d->encoder->time_base;
    d->stream->avg_frame_rate = d->encoder->framerate;
    // The stream copies the encoder's parameters only after avcodec_open2, once they are final.
    avcodec_parameters_from_context(d->stream->codecpar, d->encoder);

    if (const int rc = avio_open(&d->format->pb, file.constData(), AVIO_FLAG_WRITE); rc < 0)
        d->fail(QStringLiteral("cannot create the file"), rc);
    if (const int rc = avformat_write_header(d->format, nullptr); rc < 0)
        d->fail(QStringLiteral("cannot write the AVI header"), rc);
    // The header is already written here, so the frame and scaler setup below is the only
    // remaining way for construction to fail.
    d->headerWritten = true;

    d->frame = av_frame_alloc();
    d->frame->format = d->encoder->pix_fmt;
    d->frame->width = size.width();
    d->frame->height = size.height();
    d->frame->color_range = AVCOL_RANGE_JPEG;
    // Alignment 0 lets FFmpeg choose the plane strides; frames later use frame->linesize rather
    // than the width.
    if (av_frame_get_buffer(d->frame, 0) < 0)
        d->fail(QStringLiteral("out of memory"));
    d->packet = av_packet_alloc();

    // The scaler takes the plain planar format with the full range stated.
    d->scaler = sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(),
        size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d->scaler)
        d->fail(QStringLiteral("cannot set up the colour conversion"));
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // Both ranges are flagged full (1), brightness is 0, and contrast and saturation are 1<<16,
    // which is 1.0 in 16.16 fixed point. This matches the encoder's JPEG colour range.
    sws_setColorspaceDetails(d->scaler, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
}

ClipWriter::~ClipWriter()
{
    // After finish, avio_closep has already cleared pb, so only a clip that was not finished is
    // closed here.
    if (d->format) {
        if (d->format->pb)
            avio_closep(&d->format->pb);
        avformat_free_context(d->format);
    }
    avcodec_free_context(&d->encoder);
    sws_freeContext(d->scaler);
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    if (!d->finished)
        QFile::remove(d->partPath);
}

void ClipWriter::addFrame(const QImage &image)
{
    // Any image format is first converted to RGB32, the scaler's input format. A different size is
    // stretched to the clip's size, without keeping aspect ratio.
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.size() != d->size)
        rgb = rgb.scaled(d->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The encoder may still hold a reference to the previous frame's buffers. This gives the frame
    // its own buffers before they are overwritten.
    if (av_frame_make_writable(d->frame) < 0)
        d->fail(QStringLiteral("out of memory"));
    const uint8_t *src[4] = { rgb.constBits(), nullptr, nullptr, nullptr };
    const int srcStride[4] = { int(rgb.bytesPerLine()), 0, 0, 0 };
    // Converts all rows of the RGB image straight into the frame's Y, U and V planes.
    sws_scale(d->scaler, src, srcStride, 0, d->size.height(), d->frame->data, d->frame->linesize);
    d->frame->pts = d->next++;
    // A fixed quantiser is taken from each frame.
    d->frame->quality = d->encoder->global_quality;
    if (const int rc = avcodec_send_frame(d->encoder, d->frame); rc < 0)
        d->fail(QStringLiteral("cannot encode a frame"), rc);
    d->drain();
}

void ClipWriter::finish()
{
    // A null frame starts the encoder's flush. The drain after it runs until EOF, so every
    // buffered packet is written before the trailer.
    if (const int rc = avcodec_send_frame(d->encoder, nullptr); rc < 0)
        d->fail(QStringLiteral("cannot flush the encoder"), rc);
    d->drain();
    if (const int rc = av_write_trailer(d->format); rc < 0)
        d->fail(QStringLiteral("cannot finish the file"), rc);
    avio_closep(&d->format->pb);
    // QFile::rename does not overwrite an existing file, so any earlier clip at the target is
    // removed first. Until the rename, the finished clip exists only as the part file.
    QFile::remove(d->path);
    if (!QFile::rename(d->partPath, d->path))
        d->fail(QStringLiteral("cannot replace the file"));
    d->finished = true;
}

} // namespace kv
