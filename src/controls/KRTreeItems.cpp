#include "controls/KRTreeItems.h"

#include "platform/AtomicFile.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "shell/KRShellUtils.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A cache of eight million folders; anything bigger is no cache of ours.
constexpr qint64 kMaxCacheFile = TKRTreeItems::MaxCacheFile;
// Parts of about a megabyte are written at a time.
constexpr qsizetype kWriteChunk = qsizetype(1) << 20;
// A line holds a name (at most 255 bytes, each a code unit at worst) or, on the first line, a
// mount point; nothing longer is a line of ours.
constexpr int kMaxLineLength = 3 + 4096;

bool ValidChildName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\r' || c == u'\n' || c.isNull())
            return false;
    return true;
}

// Calls fn for every node below top in pre-order, without recursion, so that neither a deep nor
// a wide tree can exhaust the stack.
template <class Fn>
void ForEachBelow(TKRTreeItem* top, Fn fn)
{
    TKRTreeItem* n = top->FirstChild;
    while (n) {
        fn(n);
        if (n->FirstChild) {
            n = n->FirstChild;
            continue;
        }
        while (n && n != top && !n->NextSibling)
            n = n->Parent;
        n = (n && n != top) ? n->NextSibling : nullptr;
    }
}

} // namespace

int CompareTreeNames(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c : QString::compare(a, b, Qt::CaseSensitive);
}

// --- TKRTreeItem ----------------------------------------------------------------------------

QString TKRTreeItem::GetFullPath() const
{
    if (!Parent)
        return Name.startsWith(u'/') ? (Name.endsWith(u'/') ? Name : Name + u'/') : QString();
    std::vector<const QString*> names;
    const TKRTreeItem* n = this;
    for (; n->Parent; n = n->Parent)
        names.push_back(&n->Name);
    if (!n->Name.startsWith(u'/'))
        return QString();
    QString path = n->Name;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += **it;
    }
    return path;
}

TKRTreeItem* TKRTreeItem::GetBefore() const
{
    if (!Parent || Parent->FirstChild == this)
        return nullptr;
    TKRTreeItem* n = Parent->FirstChild;
    while (n && n->NextSibling != this)
        n = n->NextSibling;
    return n;
}

int TKRTreeItem::GetCount() const
{
    int count = 0;
    for (const TKRTreeItem* c = FirstChild; c; c = c->NextSibling)
        ++count;
    return count;
}

void TKRTreeItem::SetExpanded(bool value)
{
    if (Expanded == value)
        return;
    Expanded = value;
    if (Owner && !Owner->IsUpdating() && Owner->OnChange)
        Owner->OnChange(Owner);
}

bool TKRTreeItem::GetIsVisible() const
{
    for (const TKRTreeItem* p = Parent; p; p = p->Parent)
        if (!p->Expanded)
            return false;
    return true;
}

void TKRTreeItem::SetFlagRecurse(bool expanded)
{
    Expanded = expanded;
    ForEachBelow(this, [expanded](TKRTreeItem* n) { n->Expanded = expanded; });
}

void TKRTreeItem::Collapse(bool recursive)
{
    TKRTreeUpdate update(Owner);
    if (recursive)
        SetFlagRecurse(false);
    else
        Expanded = false;
}

void TKRTreeItem::Expand(bool recursive)
{
    TKRTreeUpdate update(Owner);
    if (recursive)
        SetFlagRecurse(true);
    else
        Expanded = true;
}

void TKRTreeItem::MakeVisible()
{
    TKRTreeUpdate update(Owner);
    for (TKRTreeItem* p = Parent; p; p = p->Parent)
        p->Expanded = true;
}

bool TKRTreeItem::HasAsParent(const TKRTreeItem* node) const
{
    for (const TKRTreeItem* p = Parent; p; p = p->Parent)
        if (p == node)
            return true;
    return false;
}

// --- TKRTreeItems ---------------------------------------------------------------------------

TKRTreeItems::~TKRTreeItems()
{
    View = nullptr; // the control may be half destroyed already
    OnChange = nullptr;
    Clear();
}

bool TKRTreeItems::LinkSorted(TKRTreeItem* parent, TKRTreeItem* node)
{
    // Names mostly come in order (the cache is written sorted): try the end first.
    if (!parent->FirstChild) {
        node->Parent = parent;
        node->NextSibling = nullptr;
        parent->FirstChild = parent->FLastChild = node;
        return true;
    }
    const int atEnd = CompareTreeNames(parent->FLastChild->Name, node->Name);
    if (atEnd == 0)
        return false;
    if (atEnd < 0) {
        node->Parent = parent;
        node->NextSibling = nullptr;
        parent->FLastChild->NextSibling = node;
        parent->FLastChild = node;
        return true;
    }
    TKRTreeItem* before = nullptr;
    TKRTreeItem* c = parent->FirstChild;
    int order = -1;
    while (c && (order = CompareTreeNames(c->Name, node->Name)) < 0) {
        before = c;
        c = c->NextSibling;
    }
    if (c && order == 0)
        return false; // the order is total: only the same name compares equal
    node->Parent = parent;
    node->NextSibling = c;
    if (before)
        before->NextSibling = node;
    else
        parent->FirstChild = node;
    if (!c)
        parent->FLastChild = node;
    return true;
}

void TKRTreeItems::Unlink(TKRTreeItem* node)
{
    TKRTreeItem* parent = node->Parent;
    if (!parent)
        return;
    TKRTreeItem* before = node->GetBefore();
    if (before)
        before->NextSibling = node->NextSibling;
    else
        parent->FirstChild = node->NextSibling;
    if (parent->FLastChild == node)
        parent->FLastChild = before;
    node->Parent = nullptr;
    node->NextSibling = nullptr;
}

void TKRTreeItems::SetLevels(TKRTreeItem* top, int level)
{
    top->Level = level;
    ForEachBelow(top, [top](TKRTreeItem* n) {
        n->Level = n->Parent->Level + 1;
        n->Owner = top->Owner;
    });
}

TKRTreeItem* TKRTreeItems::InsertSibling(TKRTreeItem* sibling, TKRTreeItem* node)
{
    if (!sibling) {
        if (Root)
            return nullptr;
        node->Parent = node->NextSibling = nullptr;
        Root = Last = node;
    } else {
        if (!sibling->Parent)
            return nullptr;
        if (!LinkSorted(sibling->Parent, node))
            return nullptr;
        node->Level = sibling->Level;
    }
    node->Owner = this;
    ++Count;
    if (!IsUpdating())
        Changed();
    return node;
}

TKRTreeItem* TKRTreeItems::FindChildExact(const TKRTreeItem* parent, const QString& name) const
{
    for (TKRTreeItem* c = parent->FirstChild; c; c = c->NextSibling)
        if (c->Name == name)
            return c;
    return nullptr;
}

TKRTreeItem* TKRTreeItems::AddChild(TKRTreeItem* parent, TKRTreeItem* node)
{
    if (!parent || !node || !LinkSorted(parent, node))
        return nullptr;
    node->Level = parent->Level + 1;
    node->Owner = this;
    ++Count;
    if (!IsUpdating())
        Changed();
    return node;
}

void TKRTreeItems::AppendChildInOrder(TKRTreeItem* parent, TKRTreeItem* node)
{
    node->Parent = parent;
    node->NextSibling = nullptr;
    node->Level = parent->Level + 1;
    node->Owner = this;
    if (parent->FLastChild)
        parent->FLastChild->NextSibling = node;
    else
        parent->FirstChild = node;
    parent->FLastChild = node;
    ++Count;
}

TKRTreeItem* TKRTreeItems::AddChildNamed(TKRTreeItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    auto* node = new TKRTreeItem(this);
    node->Name = name;
    node->Level = parent->Level + 1;
    if (!AddChild(parent, node)) {
        delete node;
        return nullptr;
    }
    return node;
}

void TKRTreeItems::FreeSubtree(TKRTreeItem* top)
{
    // Post-order without recursion: descend to a leaf, free it, go on with its sibling.
    TKRTreeItem* n = top->FirstChild;
    top->FirstChild = nullptr;
    while (n) {
        if (n->FirstChild) {
            TKRTreeItem* c = n->FirstChild;
            n->FirstChild = nullptr;
            n = c;
            continue;
        }
        TKRTreeItem* next = n->NextSibling ? n->NextSibling : (n->Parent != top ? n->Parent : nullptr);
        delete n;
        --Count;
        n = next;
    }
    delete top;
    --Count;
}

void TKRTreeItems::DeleteChildren(TKRTreeItem* node)
{
    while (node) {
        TKRTreeItem* next = node->NextSibling;
        if (View)
            View->FreeingSubtree(node);
        FreeSubtree(node);
        node = next;
    }
}

void TKRTreeItems::Delete(TKRTreeItem* node)
{
    if (!node || !node->Parent)
        return;
    TKRTreeUpdate update(this);
    if (View) {
        TKRTreeItem* focused = View->GetFocused();
        if (focused && (focused == node || focused->HasAsParent(node)))
            View->SetFocused(focused == node && node->NextSibling ? node->NextSibling : node->Parent);
        View->FreeingSubtree(node);
    }
    Unlink(node);
    FreeSubtree(node);
}

void TKRTreeItems::Clear()
{
    if (Root) {
        if (View)
            View->FreeingSubtree(Root);
        FreeSubtree(Root);
    }
    Root = Last = nullptr;
    Count = 0;
    Changed();
}

TKRTreeItem* TKRTreeItems::GetNext(const TKRTreeItem* node) const
{
    if (!node)
        return nullptr;
    if (node->FirstChild)
        return node->FirstChild;
    for (const TKRTreeItem* n = node; n; n = n->Parent)
        if (n->NextSibling)
            return n->NextSibling;
    return nullptr;
}

namespace {
// The first node after node's subtree in pre-order.
TKRTreeItem* NextAfterSubtree(const TKRTreeItem* node)
{
    for (const TKRTreeItem* n = node; n; n = n->Parent)
        if (n->NextSibling)
            return n->NextSibling;
    return nullptr;
}
} // namespace

TKRTreeItem* TKRTreeItems::GetNextVisible(const TKRTreeItem* node) const
{
    if (!node)
        return nullptr;
    TKRTreeItem* c = node->FirstChild && node->Expanded ? node->FirstChild : NextAfterSubtree(node);
    while (c) {
        // A hidden candidate: go on after the subtree of its highest collapsed ancestor.
        const TKRTreeItem* collapsed = nullptr;
        for (const TKRTreeItem* p = c->Parent; p; p = p->Parent)
            if (!p->Expanded)
                collapsed = p;
        if (!collapsed)
            return c;
        c = NextAfterSubtree(collapsed);
    }
    return nullptr;
}

namespace {
// The pre-order predecessor; with visibleOnly, collapsed subtrees are passed over.
TKRTreeItem* PrevOf(const TKRTreeItem* node, bool visibleOnly)
{
    if (!node || !node->Parent)
        return nullptr;
    TKRTreeItem* before = node->GetBefore();
    if (!before)
        return node->Parent;
    while (before->FirstChild && (!visibleOnly || before->Expanded)) {
        TKRTreeItem* last = before->FirstChild;
        while (last->NextSibling)
            last = last->NextSibling;
        before = last;
    }
    return before;
}
} // namespace

TKRTreeItem* TKRTreeItems::GetPrev(const TKRTreeItem* node) const { return PrevOf(node, false); }

TKRTreeItem* TKRTreeItems::GetPrevVisible(const TKRTreeItem* node) const { return PrevOf(node, true); }

TKRTreeItem* TKRTreeItems::FindPath(const QString& path) const
{
    if (!Root || path.isEmpty())
        return nullptr;
    QString root = Root->GetFullPath();
    if (root.isEmpty())
        return nullptr;
    if (path == root || path + u'/' == root)
        return Root;
    if (!path.startsWith(root))
        return nullptr;
    const QStringView rest = QStringView(path).mid(root.size());
    TKRTreeItem* node = Root;
    qsizetype start = 0;
    while (node) {
        qsizetype end = rest.indexOf(u'/', start);
        const QStringView piece = rest.mid(start, end < 0 ? -1 : end - start);
        TKRTreeItem* match = nullptr;
        for (TKRTreeItem* c = node->FirstChild; c; c = c->NextSibling)
            if (c->Name == piece) {
                match = c;
                break;
            }
        node = match;
        if (end < 0)
            return node;
        start = end + 1;
    }
    return nullptr;
}

TKRTreeItem* TKRTreeItems::CopySubtree(TKRTreeItem* destParent, const TKRTreeItem* source, const QString& newName)
{
    if (!destParent || !source)
        return nullptr;
    if (destParent == source || destParent->HasAsParent(source))
        return nullptr; // a copy into itself would never end
    TKRTreeUpdate update(this);
    TKRTreeItem* top = AddChildNamed(destParent, newName.isEmpty() ? source->Name : newName);
    if (!top)
        return nullptr;
    // Pre-order walk of the source, each copy appended under the copy of its parent (the source
    // is sorted, so every append lands at the end).
    const TKRTreeItem* s = source->FirstChild;
    TKRTreeItem* d = top;
    while (s) {
        auto* copy = new TKRTreeItem(this);
        copy->Name = s->Name;
        copy->Expanded = s->Expanded;
        if (!AddChild(d, copy)) {
            // A duplicate name (only a hand-made cache has one): the rest of that chain stays out.
            delete copy;
            copy = nullptr;
        }
        if (copy && s->FirstChild) {
            s = s->FirstChild;
            d = copy;
            continue;
        }
        while (s && s != source && !s->NextSibling) {
            s = s->Parent;
            d = d->Parent;
        }
        s = (s && s != source) ? s->NextSibling : nullptr;
    }
    return top;
}

TKRTreeItem* TKRTreeItems::AdoptTree(TKRTreeItem* destParent, TKRTreeItems& other, const QString& newName)
{
    TKRTreeItem* top = other.Root;
    if (!destParent || !top)
        return nullptr;
    const QString name = newName.isEmpty() ? top->Name : newName;
    if (FindChildExact(destParent, name))
        return nullptr;
    TKRTreeUpdate update(this);
    const int moved = other.Count;
    other.Root = other.Last = nullptr;
    other.Count = 0;
    top->Name = name;
    top->Owner = this;
    LinkSorted(destParent, top); // cannot refuse: the name was looked for above
    SetLevels(top, destParent->Level + 1);
    Count += moved;
    return top;
}

void TKRTreeItems::TakeTree(TKRTreeItems& other)
{
    TKRTreeUpdate update(this);
    Clear();
    if (!other.Root)
        return;
    Root = other.Root;
    Count = other.Count;
    other.Root = other.Last = nullptr;
    other.Count = 0;
    // A tree read for this model (TKRTreeCacheRead) names it already, every node.
    if (Root->Owner != this) {
        Root->Owner = this;
        ForEachBelow(Root, [this](TKRTreeItem* n) { n->Owner = this; });
    }
}

// --- The cache file -------------------------------------------------------------------------

static_assert(sizeof(TKRTreeItem) <= 72, "a node is kept small: a drive holds millions");

namespace {

// A name that shares the buffer of text (a reference more to it) instead of a copy: one
// allocation for all the names of a cache file.  The character after the name must be NUL, as
// a QString's data is terminated.
QString SharedSlice(const QString& text, const QChar* begin, qsizetype size)
{
    QString::DataPointer d = text.data_ptr(); // the copy takes a reference
    d.ptr = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(begin));
    d.size = size;
    return QString(std::move(d));
}

// Gives the whole pages between from and to back to the system: they read as zeros if touched
// again.  For the parts of a big buffer that hold nothing any more.
void GiveBackPagesBetween(const QChar* from, const QChar* to)
{
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(to) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace

bool TKRTreeItems::LoadFromFile(const QString& path, QString* badLine, const std::atomic<bool>* stop, std::atomic<int>* read)
{
    QString text;
    qint64 bytes = 0;
    const DWORD rc = platform::ReadWholeUtf16File(path, kMaxCacheFile, text, bytes);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS) {
        TKRTreeUpdate update(this);
        Clear();
        if (badLine)
            *badLine = QStringLiteral("(error %1)").arg(rc);
        return false;
    }
    return ParseCacheText(text, bytes, badLine, stop, read);
}

bool TKRTreeItems::LoadFromData(const QByteArray& data, QString* badLine)
{
    QString text((data.size() + 1) / 2, Qt::Uninitialized);
    const auto* units = reinterpret_cast<const uchar*>(data.constData());
    QChar* out = text.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(char16_t(units[2 * i] | (2 * i + 1 < data.size() ? units[2 * i + 1] << 8 : 0)));
    return ParseCacheText(text, data.size(), badLine, nullptr, nullptr);
}

bool TKRTreeItems::ParseCacheText(QString& text, qint64 bytes, QString* badLine, const std::atomic<bool>* stop, std::atomic<int>* read)
{
    TKRTreeUpdate update(this);
    Clear();
    if (text.isEmpty())
        return true;
    // Written once here, before any name shares the buffer (no copy is made of it).
    QChar* const buffer = text.data();
    qsizetype n = std::min<qsizetype>(text.size(), qsizetype(bytes / 2)); // whole characters
    bool cutByNul = false;
    for (qsizetype i = 0; i < n; ++i)
        if (buffer[i].isNull()) {
            n = i; // the text ends at the first NUL
            cutByNul = true;
            break;
        }
    if (n == 0)
        return true;
    const QStringView all(buffer, n);

    auto fail = [&](QStringView line) {
        Clear();
        if (badLine)
            *badLine = line.toString();
        return false;
    };
    // A file cut short ends without its line break, or inside a character: its last name may
    // be cut as well.
    if (!all.endsWith(u"\r\n") || (!cutByNul && bytes % 2)) {
        QStringView body = all;
        if (body.endsWith(u"\r\n"))
            body.chop(2);
        return fail(body.mid(body.lastIndexOf(u'\n') + 1).left(kMaxLineLength));
    }

    TKRTreeItem* previous = nullptr;
    QChar* p = buffer;
    QChar* const end = buffer + n;
    // The names move to the front of the buffer as they are read, each ended by a NUL, and the
    // pages between them and the text still to read are given back on the way: the buffer
    // shrinks to the names (18 bytes a folder of the 26 a line takes).
    QChar* names = buffer;
    int lines = 0;
    while (p < end) {
        if ((++lines & 4095) == 0) {
            if (stop && stop->load(std::memory_order_relaxed)) {
                Clear();
                return false;
            }
            if (read)
                read->store(Count, std::memory_order_relaxed);
            GiveBackPagesBetween(names, p);
        }
        QChar* e = p;
        while (e < end && *e != u'\r' && *e != u'\n')
            ++e;
        const QStringView line(p, e - p);
        // CR LF ends one line; a lone CR or LF ends one too.
        QChar* const next = (e + 1 < end && *e == u'\r' && e[1] == u'\n') ? e + 2 : e + 1;
        if (line.size() < 4 || line.size() > kMaxLineLength)
            return fail(line.left(kMaxLineLength));
        const QChar f = line[0], l1 = line[1], l2 = line[2];
        if (!f.isDigit() || f.unicode() > '9' || (l1 != u' ' && !(l1 >= u'0' && l1 <= u'9')) || !(l2 >= u'0' && l2 <= u'9'))
            return fail(line);
        const int level = (l1 == u' ' ? 0 : (l1.unicode() - '0') * 10) + (l2.unicode() - '0');
        const QStringView name = line.mid(3);
        if (!previous) {
            if (!name.startsWith(u'/'))
                return fail(line);
            auto* root = new TKRTreeItem(this);
            root->Expanded = f != u'0';
            root->Name = name.toString(); // a copy of its own: the drive's name outlives reading
            InsertSibling(nullptr, root);
            previous = root;
            p = next;
            continue;
        }
        TKRTreeItem* parent;
        if (level > previous->Level) {
            parent = previous;
        } else {
            TKRTreeItem* sibling = previous;
            for (int up = previous->Level - level; up > 0 && sibling; --up)
                sibling = sibling->Parent;
            if (!sibling)
                return fail(line); // climbs above the root
            if (!sibling->Parent)
                break; // a second root: it and the rest stay out, the tree so far stands
            parent = sibling->Parent;
        }
        if (!ValidChildName(name) || parent->Level + 1 > MaxLevel)
            return fail(line);
        auto* node = new TKRTreeItem(this);
        node->Expanded = f != u'0';
        // Never past this line's own text, which line and name no longer show from here on.
        const qsizetype length = name.size();
        std::memmove(names, name.data(), size_t(length) * sizeof(QChar));
        names[length] = QChar();
        node->Name = SharedSlice(text, names, length);
        names += length + 1;
        node->Level = qint16(parent->Level + 1);
        if (!LinkSorted(parent, node)) {
            const QString bad = QString(f) + l1 + l2 + node->Name;
            delete node;
            return fail(bad); // a folder cannot hold two entries of one name
        }
        node->Owner = this;
        ++Count;
        previous = node;
        p = next;
    }
    if (read)
        read->store(Count, std::memory_order_relaxed);
    GiveBackPagesBetween(names, end);
    return true;
}

namespace {

// The lines of a model's cache file in pre-order, a part at a time.
class TCacheLines {
public:
    explicit TCacheLines(const TKRTreeItem* root) : FRoot(root), FNode(root) {}
    // Appends lines to out until it holds about limit bytes; false once the last line is in.
    bool Next(QByteArray& out, qsizetype limit)
    {
        while (FNode && out.size() < limit) {
            const TKRTreeItem* n = FNode;
            // A name the line form cannot carry, or a level too deep for it, stays out with its
            // subtree (a half-written line would be read back as another folder).
            const bool writable =
                n->Level <= TKRTreeItems::MaxLevel && (n == FRoot ? n->Name.startsWith(u'/') : ValidChildName(n->Name));
            if (writable) {
                const qsizetype at = out.size();
                out.resize(at + 2 * (5 + n->Name.size()));
                char* w = out.data() + at;
                auto put = [&w](char16_t c) {
                    *w++ = char(c & 0xFF);
                    *w++ = char(c >> 8);
                };
                put(n->Expanded ? u'1' : u'0');
                put(n->Level >= 10 ? char16_t(u'0' + n->Level / 10) : u' ');
                put(char16_t(u'0' + n->Level % 10));
                for (QChar c : n->Name)
                    put(c.unicode());
                put(u'\r');
                put(u'\n');
            }
            if (writable && n->FirstChild) {
                FNode = n->FirstChild;
                continue;
            }
            if (n == FRoot) {
                FNode = nullptr;
                break;
            }
            while (n && !n->NextSibling)
                n = n->Parent;
            FNode = n ? n->NextSibling : nullptr;
        }
        return FNode != nullptr;
    }

private:
    const TKRTreeItem* FRoot;
    const TKRTreeItem* FNode;
};

} // namespace

QByteArray TKRTreeItems::SaveToData() const
{
    QByteArray out;
    if (!Root)
        return out;
    TCacheLines lines(Root);
    while (lines.Next(out, std::numeric_limits<qsizetype>::max())) {
    }
    return out;
}

bool TKRTreeItems::SaveToFile(const QString& path) const
{
    if (path.isEmpty())
        return false;
    TCacheLines lines(Root);
    return platform::WriteFileAtomically(path, [&](QByteArray& chunk) { return Root && lines.Next(chunk, kWriteChunk); })
        == ERROR_SUCCESS;
}

void TKRTreeItems::Changed()
{
    if (IsUpdating() || !Root)
        return;
    int count = 0;
    TKRTreeItem* last = Root;
    for (TKRTreeItem* n = Root; n; n = GetNext(n)) {
        ++count;
        last = n;
    }
    Count = count;
    Last = last;
    if (OnChange)
        OnChange(this);
}

// --- Free helpers ---------------------------------------------------------------------------

QString GetTreeCacheFileName(const QString& path, const QString& treeDataDir, bool fileInRoot)
{
    const QString root = quaneShell::RootPath(path);
    if (root.isEmpty())
        return QString();
    const unsigned type = quaneShell::GetDriveType(root);
    if (fileInRoot && type != DRIVE_CDROM && type != DRIVE_REMOVABLE
        && ::access(platform::EncodeName(root).constData(), W_OK) == 0)
        return platform::JoinPath(root, QStringLiteral("treeinfo.qcd"));
    const QString serial = quaneShell::GetVolumeSerial(path);
    if (serial.isEmpty())
        return QString();
    const QString folder = !treeDataDir.isEmpty() ? treeDataDir : QCoreApplication::applicationDirPath();
    return platform::JoinPath(folder, serial + QStringLiteral(".qcd"));
}

int PathDepth(const QString& path, const QString& root)
{
    QStringView rest(path);
    if (!root.isEmpty() && root != u"/" && path.startsWith(root))
        rest = rest.mid(root.size());
    int depth = 0;
    bool inName = false;
    for (QChar c : rest) {
        if (c == u'/')
            inName = false;
        else if (!inName) {
            inName = true;
            ++depth;
        }
    }
    return depth;
}

QStringList SplitPath(const QString& path, QChar separator)
{
    return path.split(separator, Qt::KeepEmptyParts);
}
