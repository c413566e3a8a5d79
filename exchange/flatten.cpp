/*
 * Turns HTML and Markdown question texts into plain text. flattenHtml walks the text once,
 * dropping tags, turning line-making tags into a line break and decoding entities through
 * entity(), then hands the result to collapseBlanks; flattenMarkdown is a fixed series of
 * regular-expression replacements whose order matters.
 */
#include "exchange/flatten.h"

#include <QHash>
#include <QRegularExpression>

namespace kv::exchange {

namespace {

QString entity(const QString &name)
{
    static const QHash<QString, QString> named {
        { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QStringLiteral(" ") },
        { QStringLiteral("laquo"), QStringLiteral("«") },
        { QStringLiteral("raquo"), QStringLiteral("»") },
        { QStringLiteral("ndash"), QStringLiteral("–") },
        { QStringLiteral("mdash"), QStringLiteral("—") },
        { QStringLiteral("hellip"), QStringLiteral("…") },
        { QStringLiteral("minus"), QStringLiteral("−") },
        { QStringLiteral("times"), QStringLiteral("×") },
        { QStringLiteral("deg"), QStringLiteral("°") },
    };
    // Numeric references are decimal "#1234" or hex "#x4D2"; zero, surrogates, values past
    // U+10FFFF, bad digits and unknown names all give "", which leaves the whole reference as
    // written.
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                       : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        const char32_t c = char32_t(code);
        return QString::fromUcs4(&c, 1);
    }
    return named.value(name);
}

// As a browser shows it: each run of blanks, tabs and line ends one blank, or one line break
// when the run holds a break.
QString collapseBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    bool runBreaks = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inRun = true;
            runBreaks = runBreaks || c == u'\n';
            continue;
        }
        // A run is only written when a character follows it, so blanks at both ends go: " a \n  b
        // " becomes "a\nb".
        if (inRun && !out.isEmpty())
            out += runBreaks ? u'\n' : u' ';
        inRun = false;
        runBreaks = false;
        out += c;
    }
    return out;
}

} // namespace

QString flattenHtml(const QString &html)
{
    static const QRegularExpression breaking(
        QStringLiteral("^/?(br|p|div|li|tr|h[1-6])\\b"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype end = html.indexOf(u'>', i + 1);
            // A '<' with no '>' after it isn't a tag: the rest is copied as it stands.
            if (end < 0) {
                out += html.mid(i);
                break;
            }
            // Opening and closing tags both break the line, so "<p>a</p><p>b</p>" yields breaks
            // around each paragraph that collapseBlanks reduces to "a\nb".
            if (breaking.match(QStringView(html).sliced(i + 1, end - i - 1)).hasMatch())
                out += u'\n';
            i = end;
            continue;
        }
        if (c == u'&') {
            qsizetype end = -1;
            // An entity name is at most nine characters before its ';'; decoding comes after tags
            // are found, so "&lt;b&gt;" stays as the text "<b>".
            for (qsizetype k = i + 1; k < html.size() && k <= i + 10; ++k) {
                if (html.at(k) == u';') {
                    end = k;
                    break;
                }
            }
            if (end > i + 1) {
                const QString decoded = entity(html.mid(i + 1, end - i - 1));
                if (!decoded.isEmpty()) {
                    out += decoded;
                    i = end;
                    continue;
                }
            }
        }
        out += c;
    }
    return collapseBlanks(out);
}

QString flattenMarkdown(const QString &markdown)
{
    QString t = markdown;
    // Links and images keep only their bracketed text: "![plot](p.png)" becomes "plot".
    static const QRegularExpression link(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*\\)"));
    t.replace(link, QStringLiteral("\\1"));
    static const QRegularExpression heading(
        QStringLiteral("^\\s{0,3}(#{1,6}\\s+|[-*+]\\s+|>\\s?)"), QRegularExpression::MultilineOption);
    t.replace(heading, QString());
    // "**" is tried before "*", and every such mark goes, paired or not.
    static const QRegularExpression marks(QStringLiteral("(\\*\\*|__|\\*|`)"));
    t.replace(marks, QString());
    // A single underscore is emphasis only around a word bounded by blanks or the text's ends, so
    // "snake_case" keeps its underscore.
    static const QRegularExpression underscore(QStringLiteral("(^|\\s)_(\\S[^_]*)_(?=\\s|$)"));
    t.replace(underscore, QStringLiteral("\\1\\2"));
    return t;
}

} // namespace kv::exchange
