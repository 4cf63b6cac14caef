#include "controls/KRTreeItems.h"

#include "platform/AtomicFile.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "shell/KRShellUtils.h"

#include <QCoreApplication>
#include <unistd.h>

namespace {

// A cache of eight million folders; anything bigger is no cache of ours.
constexpr qint64 kMaxCacheFile = qint64(256) << 20;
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
    Root->Owner = this;
    ForEachBelow(Root, [this](TKRTreeItem* n) { n->Owner = this; });
}

// --- The cache file -------------------------------------------------------------------------

bool TKRTreeItems::LoadFromFile(const QString& path, QString* badLine)
{
    QByteArray data;
    const DWORD rc = platform::ReadWholeFile(path, kMaxCacheFile, data);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS) {
        TKRTreeUpdate update(this);
        Clear();
        if (badLine)
            *badLine = QStringLiteral("(error %1)").arg(rc);
        return false;
    }
    return LoadFromData(data, badLine);
}

bool TKRTreeItems::LoadFromData(const QByteArray& data, QString* badLine)
{
    TKRTreeUpdate update(this);
    Clear();
    const auto* units = reinterpret_cast<const uchar*>(data.constData());
    qsizetype n = data.size() / 2;
    bool cutByNul = false;
    for (qsizetype i = 0; i < n; ++i)
        if (units[2 * i] == 0 && units[2 * i + 1] == 0) {
            n = i; // the text ends at the first NUL
            cutByNul = true;
            break;
        }
    if (n == 0)
        return true;
    QString text(n, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = QChar(char16_t(units[2 * i] | (units[2 * i + 1] << 8)));

    auto fail = [&](QStringView line) {
        Clear();
        if (badLine)
            *badLine = line.toString();
        return false;
    };
    // A file cut short ends without its line break, or inside a character: its last name may
    // be cut as well.
    if (!text.endsWith(u"\r\n") || (!cutByNul && data.size() % 2)) {
        QStringView body = QStringView(text);
        if (body.endsWith(u"\r\n"))
            body.chop(2);
        return fail(body.mid(body.lastIndexOf(u'\n') + 1).left(kMaxLineLength));
    }

    TKRTreeItem* previous = nullptr;
    const QChar* p = text.constData();
    const QChar* end = p + n;
    while (p < end) {
        const QChar* e = p;
        while (e < end && *e != u'\r' && *e != u'\n')
            ++e;
        const QStringView line(p, e - p);
        // CR LF ends one line; a lone CR or LF ends one too.
        p = (e + 1 < end && *e == u'\r' && e[1] == u'\n') ? e + 2 : e + 1;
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
            root->Name = name.toString();
            InsertSibling(nullptr, root);
            previous = root;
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
                return true; // a second root: it and the rest stay out, the tree so far stands
            parent = sibling->Parent;
        }
        if (!ValidChildName(name) || parent->Level + 1 > MaxLevel)
            return fail(line);
        auto* node = new TKRTreeItem(this);
        node->Expanded = f != u'0';
        node->Name = name.toString();
        node->Level = parent->Level + 1;
        if (!LinkSorted(parent, node)) {
            delete node;
            return fail(line); // a folder cannot hold two entries of one name
        }
        node->Owner = this;
        ++Count;
        previous = node;
    }
    return true;
}

QByteArray TKRTreeItems::SaveToData() const
{
    QByteArray out;
    if (!Root)
        return out;
    out.reserve(Count * 40);
    auto put = [&out](QChar c) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    };
    const TKRTreeItem* n = Root;
    while (n) {
        // A name the line form cannot carry, or a level too deep for it, stays out with its
        // subtree (a half-written line would be read back as another folder).
        const bool writable = n->Level <= MaxLevel && (n == Root ? n->Name.startsWith(u'/') : ValidChildName(n->Name));
        if (writable) {
            put(QChar(n->Expanded ? u'1' : u'0'));
            put(n->Level >= 10 ? QChar(u'0' + n->Level / 10) : QChar(u' '));
            put(QChar(u'0' + n->Level % 10));
            for (QChar c : n->Name)
                put(c);
            put(QChar(u'\r'));
            put(QChar(u'\n'));
        }
        if (writable && n->FirstChild) {
            n = n->FirstChild;
            continue;
        }
        if (n == Root)
            break;
        while (n && !n->NextSibling)
            n = n->Parent;
        n = n ? n->NextSibling : nullptr;
    }
    return out;
}

bool TKRTreeItems::SaveToFile(const QString& path) const
{
    if (path.isEmpty())
        return false;
    return platform::WriteFileAtomically(path, SaveToData()) == ERROR_SUCCESS;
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
