#include "store/linelist.h"

#include "store/cp1251.h"
#include "store/errors.h"

#include <cstring>

namespace kv {

LineList LineList::split(QByteArray text)
{
    LineList list;
    if (text.isEmpty())
        return list;
    auto buffer = std::make_shared<const QByteArray>(std::move(text));
    const char *data = buffer->constData();
    const qsizetype size = buffer->size();

    // Generous on purpose: pages of the reserve that are never touched cost nothing,
    // while a regrowth copies every view made so far.
    list.m_lines.reserve(size_t(size / 10) + 1);
    qsizetype start = 0;
    while (start < size) {
        const char *from = data + start;
        const qsizetype rest = size - start;
        // The first CR or LF from `from`: two memchr calls beat a byte loop by far.
        const void *lf = std::memchr(from, '\n', size_t(rest));
        const qsizetype lfAt = lf ? static_cast<const char *>(lf) - data : size;
        const void *cr = std::memchr(from, '\r', size_t(lfAt - start));
        const qsizetype end = cr ? static_cast<const char *>(cr) - data : lfAt;
        list.m_lines.emplace_back(from, end - start);
        if (end == size)
            break;
        start = end + 1;
        if (data[end] == '\r' && start < size && data[start] == '\n')
            ++start;
    }
    list.m_storage.push_back(std::move(buffer));
    return list;
}

QByteArray LineList::join() const
{
    qsizetype total = 0;
    for (const QByteArrayView &l : m_lines)
        total += l.size() + 2;
    QByteArray text;
    text.reserve(total);
    for (const QByteArrayView &l : m_lines) {
        text.append(l);
        text.append("\r\n", 2);
    }
    return text;
}

QByteArrayView LineList::at(qsizetype index) const
{
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    return m_lines[size_t(index)];
}

qsizetype LineList::indexOf(QByteArrayView text) const
{
    const qsizetype n = count();
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArrayView &l = m_lines[size_t(i)];
        if (l.size() == text.size() && cp1251::equalsIgnoreCase(l, text))
            return i;
    }
    return -1;
}

void LineList::removeAt(qsizetype index)
{
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    m_lines.erase(m_lines.begin() + index);
}

bool LineList::removeOne(QByteArrayView text)
{
    const qsizetype i = indexOf(text);
    if (i < 0)
        return false;
    removeAt(i);
    return true;
}

QByteArrayView LineList::keep(const QByteArray &text)
{
    if (text.isEmpty())
        return QByteArrayView("", 0);
    auto stored = std::make_shared<const QByteArray>(text);
    QByteArrayView view(stored->constData(), stored->size());
    m_storage.push_back(std::move(stored));
    return view;
}

void LineList::insertFirst(const QByteArray &text)
{
    m_lines.insert(m_lines.begin(), keep(text));
}

void LineList::append(const QByteArray &text)
{
    m_lines.push_back(keep(text));
}

void LineList::append(const LineList &other)
{
    m_lines.insert(m_lines.end(), other.m_lines.begin(), other.m_lines.end());
    m_storage.insert(m_storage.end(), other.m_storage.begin(), other.m_storage.end());
}

std::vector<QByteArray> LineList::toVector() const
{
    std::vector<QByteArray> out;
    out.reserve(m_lines.size());
    for (const QByteArrayView &l : m_lines)
        out.push_back(l.toByteArray());
    return out;
}

LineList LineList::fromVector(const std::vector<QByteArray> &lines)
{
    LineList list;
    for (const QByteArray &l : lines)
        list.append(l);
    return list;
}

bool operator==(const LineList &a, const LineList &b)
{
    if (a.m_lines.size() != b.m_lines.size())
        return false;
    for (size_t i = 0; i < a.m_lines.size(); ++i) {
        if (a.m_lines[i] != b.m_lines[i])
            return false;
    }
    return true;
}

} // namespace kv
