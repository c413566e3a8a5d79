/*
 * Owns the section tree as vectors of unique_ptr children with parent and tree back pointers.
 * Encodes it as a little-endian node stream: a top-level count, then each node's record, id and
 * marks, followed by its own children, depth first. Saving, loading, depth and destruction use
 * explicit stacks or loops, not recursion. index() searches outward from a per-node hint, which
 * AddChild, MoveTo and the bulk moves set to the new position. Saving writes a pending file under
 * a folder lock and commits it only after a full write.
 */
#include "store/sectiontree.h"

#include "store/diskfile.h"
#include "store/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace kv {

namespace {
// The layout is four ints at 0..15, checkbox type at 16, flag byte at 17, a reserved int at 18,
// and data at 22. The id, marks and child counts sit at 26, 30 and 34, and the text length at 38.
constexpr qint64 kRecordHead = 39;                 // node record without the text
// The fewest bytes any node takes, 43, is used to bound a count against the bytes left.
constexpr qint64 kSmallestEntry = 4 + kRecordHead; // record size field + empty record

[[noreturn]] void readError()
{
    throw StreamError("Stream read error");
}

// Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
void putInt(QByteArray &out, qint32 v)
{
    const quint32 u = quint32(v);
    const char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff),
                       char((u >> 24) & 0xff)};
    out.append(b, 4);
}

class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_p(reinterpret_cast<const unsigned char *>(bytes.constData())), m_left(bytes.size())
    {
    }
    qint64 left() const { return m_left; }
    // A negative or too large n is a read error, so no length taken from the stream can read past
    // the buffer.
    const unsigned char *take(qint64 n)
    {
        if (n < 0 || n > m_left)
            readError();
        const unsigned char *at = m_p;
        m_p += n;
        m_left -= n;
        return at;
    }
    qint32 int32()
    {
        const unsigned char *b = take(4);
        return qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
    }

private:
    const unsigned char *m_p;
    qint64 m_left;
};

qint32 intAt(const unsigned char *b)
{
    return qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
}

// A count of entries that the bytes left cannot hold is damage; catching it here keeps a
// forged count from driving the reader any further.
void checkCount(qint32 count, const Reader &in)
{
    // The product is in 64 bits, so a huge count cannot wrap. With 100 bytes left, a count of 3
    // needs 129 bytes and fails.
    if (count < 0 || qint64(count) * kSmallestEntry > in.left())
        readError();
}
} // namespace

// --- SectionNode ---------------------------------------------------------------------

SectionNode::~SectionNode()
{
    destroyIteratively(m_children);
}

void destroyIteratively(std::vector<std::unique_ptr<SectionNode>> &nodes)
{
    // The nodes are swapped out at once. Each node is then freed with its child list already
    // emptied, so no destructor recurses.
    std::vector<std::unique_ptr<SectionNode>> pending;
    pending.swap(nodes);
    while (!pending.empty()) {
        std::unique_ptr<SectionNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto &c : node->m_children)
            pending.push_back(std::move(c));
        node->m_children.clear();
        // `node` goes now, with no children left to recurse into.
    }
}

void SectionNode::setCheckboxType(quint8 type)
{
    m_checkboxType = type;
    // Any type but NoCheckbox, including an unknown value read from a stream, gets state index 1.
    m_stateIndex = type == NoCheckbox ? -1 : 1;
}

void SectionNode::setChecked(bool checked)
{
    m_checked = checked;
    if (checked && m_checkboxType == RadioButton) {
        for (auto &s : siblings()) {
            if (s.get() != this)
                s->m_checked = false;
        }
    }
}

std::vector<std::unique_ptr<SectionNode>> &SectionNode::siblings() const
{
    // Top-level nodes have no parent, so their sibling list is the tree's roots.
    return m_parent ? m_parent->m_children : m_tree->m_roots;
}

int SectionNode::index() const
{
    const auto &list = siblings();
    const qsizetype n = qsizetype(list.size());
    // Siblings shift only a few places at a time (a removal or move nearby), so the search
    // goes outward from the last known place and ends up covering the whole list.
    const qsizetype hint = m_indexHint;
    // With hint 2 and five siblings, the order tried is 2, 2, 3, 1, 4, 0. Because d runs to the
    // hint's larger distance from either end, every place is reached, even when a stale hint lies
    // past the end.
    for (qsizetype d = 0; d <= std::max(hint, n - 1 - hint); ++d) {
        for (const qsizetype i : {hint + d, hint - d}) {
            if (i >= 0 && i < n && list[size_t(i)].get() == this) {
                m_indexHint = int(i);
                return int(i);
            }
        }
    }
    return -1;
}

int SectionNode::level() const
{
    int depth = 0;
    for (const SectionNode *p = m_parent; p; p = p->m_parent)
        ++depth;
    return depth;
}

SectionNode *SectionNode::GetFirstChild() const
{
    return m_children.empty() ? nullptr : m_children.front().get();
}

SectionNode *SectionNode::GetNextSibling() const
{
    const auto &list = siblings();
    const int i = index();
    return size_t(i + 1) < list.size() ? list[size_t(i + 1)].get() : nullptr;
}

SectionNode *SectionNode::GetPrevSibling() const
{
    const int i = index();
    return i > 0 ? siblings()[size_t(i - 1)].get() : nullptr;
}

SectionNode *SectionNode::GetNext() const
{
    // This is preorder: the first child, else the next sibling of the nearest of itself and its
    // ancestors that has one.
    if (!m_children.empty())
        return m_children.front().get();
    for (const SectionNode *n = this; n; n = n->m_parent) {
        if (SectionNode *s = n->GetNextSibling())
            return s;
    }
    return nullptr;
}

void SectionNode::MoveTo(SectionNode *destination)
{
    if (!destination || destination == this)
        return;
    // A node cannot go below itself.
    for (const SectionNode *p = destination->m_parent; p; p = p->m_parent) {
        if (p == this)
            return;
    }
    auto &from = siblings();
    const auto it = std::find_if(from.begin(), from.end(),
                                 [this](const auto &n) { return n.get() == this; });
    // The node is taken out before the erase, so it survives leaving its old list.
    std::unique_ptr<SectionNode> self = std::move(*it);
    from.erase(it);
    SectionNode *newParent = destination->m_parent;
    m_parent = newParent;
    auto &to = newParent ? newParent->m_children : m_tree->m_roots;
    m_indexHint = int(to.size());
    to.push_back(std::move(self));
}

// --- SectionTree ---------------------------------------------------------------------

SectionTree::~SectionTree()
{
    destroyIteratively(m_roots);
}

SectionNode *SectionTree::GetFirstNode() const
{
    return m_roots.empty() ? nullptr : m_roots.front().get();
}

int SectionTree::count() const
{
    int n = 0;
    for (SectionNode *node = GetFirstNode(); node; node = node->GetNext())
        ++n;
    return n;
}

int SectionTree::depth() const
{
    return subtreeDepth(nullptr);
}

int SectionTree::subtreeDepth(const SectionNode *top) const
{
    // Depth-first with a stack of (node list, next index): no recursion at any depth.
    struct Frame
    {
        const std::vector<std::unique_ptr<SectionNode>> *list;
        size_t next;
    };
    // Without a top node the walk covers the roots, and an empty tree gives 0. With a top node,
    // the top itself is one level.
    std::vector<Frame> stack { { top ? &top->m_children : &m_roots, 0 } };
    int deepest = top ? 1 : 0;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= frame.list->size()) {
            stack.pop_back();
            continue;
        }
        const SectionNode *node = (*frame.list)[frame.next++].get();
        // Each open frame is one level down to this node. A root's child in the whole tree is read
        // with two frames, giving level 2.
        const int levels = int(stack.size()) + (top ? 1 : 0);
        deepest = std::max(deepest, levels);
        if (!node->m_children.empty())
            stack.push_back({ &node->m_children, 0 }); // `frame` is not used past this point
    }
    return deepest;
}

SectionNode *SectionTree::AddChild(SectionNode *parent, const QByteArray &text)
{
    auto node = std::unique_ptr<SectionNode>(new SectionNode(this));
    node->m_text = text;
    node->m_parent = parent;
    SectionNode *raw = node.get();
    auto &list = parent ? parent->m_children : m_roots;
    node->m_indexHint = int(list.size());
    list.push_back(std::move(node));
    return raw;
}

void SectionTree::Delete(SectionNode *node)
{
    if (!node)
        return;
    auto &list = node->siblings();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [node](const auto &n) { return n.get() == node; });
    if (it == list.end())
        return;
    // Taken out before the erase and freed when the function returns, through ~SectionNode, with
    // no recursion.
    std::unique_ptr<SectionNode> gone = std::move(*it);
    list.erase(it);
}

void SectionTree::Clear()
{
    destroyIteratively(m_roots);
}

void SectionTree::Assign(const SectionTree &other)
{
    if (&other == this)
        return;
    // Copying through the stream gives fresh nodes owned by this tree, with back pointers set by
    // AddChild.
    loadFromBytes(other.saveToBytes());
}

QByteArray SectionTree::saveToBytes() const
{
    QByteArray out;
    putInt(out, qint32(m_roots.size()));
    // Depth-first without recursion: a node, then its children, then its next sibling.
    std::vector<const SectionNode *> stack;
    for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const SectionNode *n = stack.back();
        stack.pop_back();
        // The text is cut to 255 bytes so its length fits the single byte at offset 38.
        const qint32 textLength = qint32(std::min<qsizetype>(n->m_text.size(), 255));
        // The record size covers the fixed part and text only; the id and marks follow the record.
        putInt(out, qint32(kRecordHead) + textLength);
        putInt(out, n->m_imageIndex);
        putInt(out, n->m_selectedIndex);
        putInt(out, n->m_stateIndex);
        putInt(out, n->m_overlayIndex);
        out.append(char(n->m_checkboxType));
        out.append(char((n->m_checked ? 1 : 0) | (n->m_grayed ? 2 : 0)));
        putInt(out, 0); // reserved
        putInt(out, n->m_data);
        putInt(out, qint32(n->m_id.size()));
        putInt(out, qint32(n->m_marks.size()));
        putInt(out, qint32(n->m_children.size()));
        out.append(char(textLength));
        out.append(n->m_text.constData(), textLength);
        out.append(n->m_id);
        out.append(n->m_marks);
        // Children are pushed in reverse, so the first child is popped and written first.
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

void SectionTree::loadFromBytes(const QByteArray &bytes)
{
    Clear();
    Reader in(bytes);
    const qint32 top = in.int32();
    checkCount(top, in);

    // Each frame: the parent whose children are being read and how many are left.
    struct Frame
    {
        SectionNode *parent;
        qint32 left;
        // The children read so far that are checked: a checked radio button clears them,
        // which keeps a long list of radio siblings linear to read.
        std::vector<SectionNode *> checked;
    };
    std::vector<Frame> stack{{nullptr, top, {}}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.left == 0) {
            stack.pop_back();
            continue;
        }
        --frame.left;
        // The node joins the tree before its bytes are read, so a read error leaves it there,
        // empty.
        SectionNode *node = AddChild(frame.parent, {});

        const qint32 recordSize = in.int32();
        if (recordSize < kRecordHead)
            readError();
        const unsigned char *rec = in.take(kRecordHead);
        const qint32 textLength = rec[38];
        if (recordSize < kRecordHead + textLength)
            readError();
        const unsigned char *text = in.take(textLength);
        // A record longer than its fixed part plus text has its extra bytes skipped.
        in.take(recordSize - kRecordHead - textLength); // room the writer left over

        const qint32 idLength = intAt(rec + 26);
        const qint32 marksLength = intAt(rec + 30);
        const qint32 childCount = intAt(rec + 34);
        // A length of zero or less reads nothing.
        if (idLength > 0)
            node->m_id = QByteArray(reinterpret_cast<const char *>(in.take(idLength)), idLength);
        if (marksLength > 0)
            node->m_marks = QByteArray(reinterpret_cast<const char *>(in.take(marksLength)), marksLength);

        node->setText(QByteArray(reinterpret_cast<const char *>(text), textLength));
        node->setImageIndex(intAt(rec + 0));
        node->setSelectedIndex(intAt(rec + 4));
        node->setStateIndex(intAt(rec + 8));
        node->setOverlayIndex(intAt(rec + 12));
        node->setData(intAt(rec + 22));
        // This runs after setStateIndex, so the state index ends as 1 or -1 from the type,
        // whatever the stream held.
        node->setCheckboxType(rec[16]);
        // As setChecked: a checked radio button clears the siblings read before it.
        node->m_checked = rec[17] & 1;
        if (node->m_checked) {
            if (node->m_checkboxType == SectionNode::RadioButton) {
                for (SectionNode *s : frame.checked)
                    s->m_checked = false;
                frame.checked.clear();
            }
            frame.checked.push_back(node);
        }
        node->setGrayed(rec[17] & 2);

        // Checked before the frame is pushed, so a forged child count stops reading here.
        checkCount(childCount, in);
        if (childCount > 0)
            stack.push_back({node, childCount, {}}); // `frame` is not used past this point
    }
}

void SectionTree::LoadFromFile(const QString &path)
{
    // Only a regular file: a FIFO of the same name would wait for a writer for ever.
    const diskfile::Fd file = diskfile::openRegularForReading(path);
    QByteArray bytes;
    // No node has been touched yet, so on this error the tree is unchanged.
    if (!file.isOpen() || !diskfile::readAll(file, bytes))
        throw StreamError("Cannot open file " + path.toStdString());
    loadFromBytes(bytes);
}

void SectionTree::SaveToFile(const QString &path) const
{
    const QFileInfo info(diskfile::resolvedPath(path));
    const diskfile::FolderLock lock(info.absolutePath());
    diskfile::PendingFile file(info.filePath());
    switch (file.write(saveToBytes())) {
    case diskfile::PendingFile::Failure::None:
        break;
    case diskfile::PendingFile::Failure::Create:
        throw StreamError("Cannot create file " + path.toStdString());
    case diskfile::PendingFile::Failure::Write:
        throw StreamError("Stream write error");
    }
    // The target is replaced only by a successful commit.
    if (!file.commit())
        throw StreamError("Cannot create file " + path.toStdString());
    // Runs after the commit, while the folder lock is still held.
    diskfile::syncFolder(lock.fd());
}

} // namespace kv
