#include "exchange/importer.h"

#include "exchange/aiken.h"
#include "exchange/collector.h"
#include "exchange/csv.h"
#include "exchange/gift.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace kv::exchange {

ImportResult importText(QIODevice &in, Format format, const ImportOptions &options)
{
    ImportResult result;
    TextLines lines(in, options.encoding);
    result.encoding = lines.encoding();
    Collector out(options, result);
    switch (format) {
    case Format::Gift:
        readGift(lines, out);
        break;
    case Format::Aiken:
        readAiken(lines, out);
        break;
    case Format::Csv:
        readCsv(lines, out);
        break;
    }
    result.report.badByteLines = lines.badLines();
    result.report.badByteLineCount = lines.badLineCount();
    return result;
}

ImportResult importBytes(const QByteArray &bytes, Format format, const ImportOptions &options)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return importText(buffer, format, options);
}

Format formatFromName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"gift")
        return Format::Gift;
    if (suffix == u"csv")
        return Format::Csv;
    // A *.txt may be either; GIFT gives itself away by its braces or categories.
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(64 * 1024);
        if (head.contains("$CATEGORY:"))
            return Format::Gift;
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype open = line.indexOf('{');
            if (open >= 0 && line.indexOf('}', open) > open)
                return Format::Gift;
        }
    }
    return Format::Aiken;
}

} // namespace kv::exchange
