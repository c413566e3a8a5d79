#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

namespace kv {

// The question store as an ordered list of text lines (Windows-1251 bytes).
//
// Lines are views into shared, never-modified buffers: splitting a whole store keeps
// one buffer and a vector of views, and copying a list (as the exam does at each
// start) copies only the views.
class LineList
{
public:
    LineList() = default;

    // Breaks at CR LF, a lone CR and a lone LF; a line end at the very end starts
    // no empty line.
    static LineList split(QByteArray text);

    // Every line followed by CR LF, the last one too.
    QByteArray join() const;

    qsizetype count() const { return qsizetype(m_lines.size() - m_first); }
    bool isEmpty() const { return count() == 0; }

    // Throws ListIndexError past the end.
    QByteArrayView at(qsizetype index) const;
    QByteArray line(qsizetype index) const { return at(index).toByteArray(); }
    QByteArrayView last() const { return at(count() - 1); }

    // The first line equal to `text` ignoring letter case, or -1.
    qsizetype indexOf(QByteArrayView text) const;
    bool contains(QByteArrayView text) const { return indexOf(text) >= 0; }

    // Throws ListIndexError past the end.
    void removeAt(qsizetype index);
    void removeLast() { removeAt(count() - 1); }
    // Removes the first line equal to `text` ignoring letter case; false when none is.
    bool removeOne(QByteArrayView text);

    void insertFirst(const QByteArray &text);
    void append(const QByteArray &text);
    void append(const LineList &other);

    std::vector<QByteArray> toVector() const;
    static LineList fromVector(const std::vector<QByteArray> &lines);

    friend bool operator==(const LineList &a, const LineList &b);

private:
    QByteArrayView keep(const QByteArray &text);
    const QByteArrayView *begin() const { return m_lines.data() + m_first; }
    const QByteArrayView *end() const { return m_lines.data() + m_lines.size(); }

    // The lines are m_lines[m_first..]: removing near the front moves the few lines before
    // the gap instead of every line after it (the password lines stand first in a store).
    std::vector<QByteArrayView> m_lines;
    size_t m_first = 0;
    std::vector<std::shared_ptr<const QByteArray>> m_storage;
};

} // namespace kv
