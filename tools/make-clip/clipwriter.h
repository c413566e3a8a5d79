#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace kv {

// Writes frames as Motion JPEG into an AVI file. Throws std::runtime_error with the
// file's name and the reason when the file cannot be written.
class ClipWriter
{
public:
    ClipWriter(const QString &path, QSize size, int framesPerSecond);
    ~ClipWriter();

    // The image is converted to the clip's size if it differs.
    void addFrame(const QImage &image);
    // Flushes the encoder and closes the file; without it the file is left incomplete.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kv
