#include "store/linelist.h"

#include "store/cp1251.h"
#include "store/errors.h"
#include "store/hugepages.h"

#include <bit>
#include <cstdint>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    adviseHugePages(list.m_lines.data(), list.m_lines.capacity() * sizeof(QByteArrayView));
    qsizetype start = 0;
    // A CR or LF at `at` ends the line from `start`; the LF of a CR LF ends nothing.
    const auto lineEnd = [&](qsizetype at) {
        if (at < start)
            return;
        list.m_lines.emplace_back(data + start, at - start);
        start = at + 1;
        if (data[at] == '\r' && start < size && data[start] == '\n')
            ++start;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // 64 bytes at a time, one bit per line end: lines are short, and a call per line end,
    // or a loop per 16 bytes, costs more than the search itself. The LF of a CR LF is
    // dropped from the bits (lineEnd skips one that follows a CR ending a block).
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 64 <= size; i += 64) {
        std::uint64_t crs = 0;
        std::uint64_t lfs = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 16 * k));
            crs |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * k);
            lfs |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
        }
        for (std::uint64_t ends = crs | (lfs & ~(crs << 1)); ends; ends &= ends - 1)
            lineEnd(i + std::countr_zero(ends));
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n')
            lineEnd(i);
    }
    // A line end at the very end starts no empty line.
    if (start < size)
        list.m_lines.emplace_back(data + start, size - start);
    list.m_storage.push_back(std::move(buffer));
    return list;
}

QByteArray LineList::join() const
{
    qsizetype total = 0;
    for (const QByteArrayView *l = begin(); l != end(); ++l)
        total += l->size() + 2;
    QByteArray text;
    text.reserve(total);
    for (const QByteArrayView &l : *this) {
        text.append(l);
        text.append("\r\n", 2);
    }
    return text;
}

QByteArrayView LineList::at(qsizetype index) const
{
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    return m_lines[m_first + size_t(index)];
}

qsizetype LineList::indexOf(QByteArrayView text) const
{
    const qsizetype n = count();
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArrayView &l = m_lines[m_first + size_t(i)];
        if (l.size() == text.size() && cp1251::equalsIgnoreCase(l, text))
            return i;
    }
    return -1;
}

void LineList::removeAt(qsizetype index)
{
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    const auto first = m_lines.begin() + qsizetype(m_first);
    if (index < count() / 2) {
        std::move_backward(first, first + index, first + index + 1);
        ++m_first;
    } else {
        m_lines.erase(first + index);
    }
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
    const QByteArrayView line = keep(text);
    if (m_first > 0)
        m_lines[--m_first] = line;
    else
        m_lines.insert(m_lines.begin(), line);
}

void LineList::append(const QByteArray &text)
{
    m_lines.push_back(keep(text));
}

void LineList::append(const LineList &other)
{
    m_lines.insert(m_lines.end(), other.begin(), other.end());
    m_storage.insert(m_storage.end(), other.m_storage.begin(), other.m_storage.end());
}

std::vector<QByteArray> LineList::toVector() const
{
    std::vector<QByteArray> out;
    out.reserve(size_t(count()));
    for (const QByteArrayView &l : *this)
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
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace kv
