#include "controls/KRShellTreeView.h"

#include "controls/KRTreeItems.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hands the names of a folder's sub-folders (links to folders too) to take, in the folder's
// own order, until take says no more; read through the folder's descriptor.
template <class Take>
void ForEachSubfolder(const QString& path, bool hidden, Take take)
{
    const int fd = ::open(platform::EncodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (!hidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder && !take(name))
            break;
    }
    ::closedir(dir);
}

// The sub-folders of a folder, sorted.
std::vector<QString> ListSubfolders(const QString& path, bool hidden)
{
    std::vector<QString> out;
    ForEachSubfolder(path, hidden, [&out](const char* name) {
        out.push_back(platform::DecodeName(name));
        return true;
    });
    // The tree's order (case-insensitive, then exact), by names folded once each: a big folder
    // sorts in a third of the time it takes folding both names in every comparison.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(out.size());
    for (QString& name : out)
        keyed.emplace_back(name.toCaseFolded(), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        out[i] = std::move(keyed[i].second);
    return out;
}

std::unique_ptr<TKRShellFolder> MakeFolder(TKRShellFolder* parent, const QString& path, const QString& name, const QString& icon,
                                           bool mustBeFolder = false)
{
    auto f = std::make_unique<TKRShellFolder>();
    f->Kind = TKRShellFolder::skFolder;
    f->Path = path;
    f->DisplayName = name;
    f->IconName = icon;
    f->Parent = parent;
    f->MustBeFolder = mustBeFolder;
    return f;
}

void AddChild(TKRShellFolder* parent, std::unique_ptr<TKRShellFolder> child)
{
    child->Parent = parent;
    child->Row = int(parent->Children.size());
    parent->Children.push_back(std::move(child));
}

} // namespace

// --- TKRShellTreeModel ----------------------------------------------------------------------

TKRShellTreeModel::TKRShellTreeModel()
{
    BuildDesktop();
}

TKRShellTreeModel::~TKRShellTreeModel() = default;

void TKRShellTreeModel::BuildDesktop()
{
    FRoot = std::make_unique<TKRShellFolder>();
    TKRShellFolder* desktop = FRoot.get();
    desktop->Kind = TKRShellFolder::skDesktop;
    desktop->DisplayName = QStringLiteral("Desktop");
    desktop->IconName = QStringLiteral("user-desktop");
    desktop->Listed = true;
    const QString home = QDir::homePath();
    AddChild(desktop, MakeFolder(desktop, home, QStringLiteral("Home"), QStringLiteral("user-home")));
    const std::pair<QStandardPaths::StandardLocation, const char*> user[] = {
        {QStandardPaths::DesktopLocation, "user-desktop"},     {QStandardPaths::DocumentsLocation, "folder-documents"},
        {QStandardPaths::DownloadLocation, "folder-download"}, {QStandardPaths::MusicLocation, "folder-music"},
        {QStandardPaths::PicturesLocation, "folder-pictures"}, {QStandardPaths::MoviesLocation, "folder-videos"},
    };
    for (const auto& [location, icon] : user) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && path != home)
            AddChild(desktop, MakeFolder(desktop, path, QStandardPaths::displayName(location), QString::fromLatin1(icon), true));
    }
    auto computer = std::make_unique<TKRShellFolder>();
    computer->Kind = TKRShellFolder::skComputer;
    computer->DisplayName = QStringLiteral("Computer");
    computer->IconName = QStringLiteral("computer");
    computer->Listed = true;
    TKRShellFolder* c = computer.get();
    AddChild(desktop, std::move(computer));
    QStringList roots;
    if (GlobalDriveList)
        for (int i = 0; i < GlobalDriveList->Count(); ++i)
            if (const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i))
                roots << d->RootPath;
    if (!roots.contains(QStringLiteral("/")))
        roots.prepend(QStringLiteral("/"));
    for (const QString& root : roots)
        AddChild(c, MakeFolder(c, root, quaneShell::DriveShortName(root), QStringLiteral("drive-harddisk")));
    const QString trash = platform::JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QStringLiteral("Trash/files"));
    AddChild(desktop, MakeFolder(desktop, trash, QStringLiteral("Trash"), QStringLiteral("user-trash"), true));
    // The folders bookmarked in the desktop's file dialogs: "file:///path [label]" lines.
    QByteArray bookmarks;
    const QString file = platform::JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QStringLiteral("gtk-3.0/bookmarks"));
    if (platform::ReadWholeFile(file, platform::kMaxTextFileSize, bookmarks) == ERROR_SUCCESS)
        for (const QByteArray& line : bookmarks.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            const QUrl url = QUrl::fromEncoded(space < 0 ? line.trimmed() : line.left(space));
            if (!url.isLocalFile())
                continue;
            const QString path = platform::DecodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
            const QString label = space < 0 ? platform::LastComponent(path) : QString::fromUtf8(line.mid(space + 1)).trimmed();
            AddChild(desktop, MakeFolder(desktop, path, label, QStringLiteral("folder"), true));
        }
    for (auto& top : desktop->Children)
        if (top->Kind == TKRShellFolder::skFolder)
            Check(top.get());
        else
            for (auto& drive : top->Children)
                Check(drive.get());
}

TKRShellTreeModel::TCheck TKRShellTreeModel::CheckFolder(const QString& path, bool hidden)
{
    TCheck check;
    struct stat st {};
    check.Folder = ::stat(platform::EncodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (check.Folder)
        ForEachSubfolder(path, hidden, [&check](const char*) {
            check.HasChildren = true;
            return false; // one is enough
        });
    return check;
}

void TKRShellTreeModel::Check(TKRShellFolder* folder)
{
    folder->Checking = true;
    if (!folder->Alive)
        folder->Alive = std::make_shared<char>();
    const bool started = FAside.Run(
        [before = BeforeRead, path = folder->Path, hidden = ShowHidden] {
            if (before)
                before(path);
            return CheckFolder(path, hidden);
        },
        [this, folder, alive = std::weak_ptr<char>(folder->Alive)](const TCheck& check) {
            if (!alive.expired()) // else the node was freed meanwhile (a rebuild)
                ApplyCheck(folder, check);
        });
    if (!started)
        folder->Checking = false; // no thread to be had now: shown as it was found
}

void TKRShellTreeModel::ApplyCheck(TKRShellFolder* folder, const TCheck& check)
{
    TKRShellFolder* parent = folder->Parent;
    if (!check.Folder && folder->MustBeFolder && parent) {
        const int row = folder->Row;
        FRemoving = true;
        beginRemoveRows(IndexOf(parent), row, row);
        parent->Children.erase(parent->Children.begin() + row);
        for (size_t r = size_t(row); r < parent->Children.size(); ++r)
            parent->Children[r]->Row = int(r);
        endRemoveRows();
        FRemoving = false;
        return;
    }
    folder->Checking = false;
    const QModelIndex index = IndexOf(folder);
    if (!folder->Listed && !folder->Reading && folder->HasChildren != check.HasChildren) {
        // The view keeps whether a node has children with its layout: the sign beside the node
        // changes only with a new one.
        emit layoutAboutToBeChanged();
        folder->HasChildren = check.HasChildren;
        emit layoutChanged();
    }
    emit dataChanged(index, index);
}

void TKRShellTreeModel::Rebuild()
{
    beginResetModel();
    BuildDesktop();
    endResetModel();
}

void TKRShellTreeModel::RenameFolder(const QString& oldPath, const QString& newPath)
{
    std::vector<TKRShellFolder*> renamed; // the nodes of the folder itself (Home and a drive may both lead to it)
    std::vector<TKRShellFolder*> stack{FRoot.get()};
    while (!stack.empty()) {
        TKRShellFolder* f = stack.back();
        stack.pop_back();
        if (f->Kind == TKRShellFolder::skFolder) {
            if (f->Path == oldPath) {
                f->Path = newPath;
                renamed.push_back(f);
            } else if (platform::IsPathUnder(oldPath, f->Path)) {
                f->Path = newPath + f->Path.mid(oldPath.size());
            } else if (!platform::IsPathUnder(f->Path, oldPath)) {
                continue; // neither the folder, above it nor below it
            }
        }
        for (auto& c : f->Children)
            stack.push_back(c.get());
    }
    for (TKRShellFolder* f : renamed) {
        TKRShellFolder* parent = f->Parent;
        // A folder listed in its parent shows its own name; the desktop's entries keep theirs.
        if (!parent || parent->Kind != TKRShellFolder::skFolder) {
            const QModelIndex i = IndexOf(f);
            emit dataChanged(i, i);
            continue;
        }
        f->DisplayName = platform::LastComponent(newPath);
        auto& kids = parent->Children;
        const int from = f->Row;
        int to = 0; // its place among the others
        for (const auto& k : kids)
            if (k.get() != f && CompareTreeNames(k->DisplayName, f->DisplayName) < 0)
                ++to;
        if (to != from) {
            const QModelIndex p = IndexOf(parent);
            beginMoveRows(p, from, from, p, to > from ? to + 1 : to);
            auto node = std::move(kids[size_t(from)]);
            kids.erase(kids.begin() + from);
            kids.insert(kids.begin() + to, std::move(node));
            for (size_t r = 0; r < kids.size(); ++r)
                kids[r]->Row = int(r);
            endMoveRows();
        }
        const QModelIndex i = IndexOf(f);
        emit dataChanged(i, i);
    }
}

TKRShellFolder* TKRShellTreeModel::FolderOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TKRShellFolder*>(index.internalPointer()) : nullptr;
}

QModelIndex TKRShellTreeModel::IndexOf(const TKRShellFolder* folder) const
{
    if (!folder)
        return {};
    if (!folder->Parent)
        return createIndex(0, 0, const_cast<TKRShellFolder*>(folder));
    return createIndex(folder->Row, 0, const_cast<TKRShellFolder*>(folder));
}

QModelIndex TKRShellTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, FRoot.get()) : QModelIndex();
    const TKRShellFolder* p = FolderOf(parent);
    if (!p || row >= int(p->Children.size()))
        return {};
    return createIndex(row, 0, p->Children[size_t(row)].get());
}

QModelIndex TKRShellTreeModel::parent(const QModelIndex& child) const
{
    const TKRShellFolder* f = FolderOf(child);
    return f && f->Parent ? IndexOf(f->Parent) : QModelIndex();
}

int TKRShellTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 1;
    const TKRShellFolder* f = FolderOf(parent);
    return f ? int(f->Children.size()) : 0;
}

QVariant TKRShellTreeModel::data(const QModelIndex& index, int role) const
{
    const TKRShellFolder* f = FolderOf(index);
    if (!f)
        return {};
    if (role == Qt::DisplayRole)
        return platform::VisibleName(f->DisplayName);
    if (role == Qt::DecorationRole) {
        static const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        return f->IconName == u"folder" || f->IconName.isEmpty() ? folder : QIcon::fromTheme(f->IconName, folder);
    }
    const bool waiting = f->Reading || f->Checking;
    if (role == Qt::ForegroundRole && f->Kind == TKRShellFolder::skFolder && (waiting || f->DisplayName.startsWith(u'.')))
        return QColor(0x80, 0x80, 0x80); // a hidden folder, and one being read, are drawn faded
    if (waiting && role == Qt::ToolTipRole)
        return LangText(QStringLiteral("TREE_READING"), QStringLiteral("Reading..."));
    return {};
}

bool TKRShellTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    const TKRShellFolder* f = FolderOf(parent);
    return f && (f->Listed ? !f->Children.empty() : f->HasChildren);
}

bool TKRShellTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const TKRShellFolder* f = FolderOf(parent);
    return f && !f->Listed && !f->Reading;
}

void TKRShellTreeModel::fetchMore(const QModelIndex& parent)
{
    Populate(FolderOf(parent));
}

void TKRShellTreeModel::Populate(TKRShellFolder* folder)
{
    if (!folder || folder->Listed || folder->Reading)
        return;
    folder->Reading = true;
    if (!folder->Alive)
        folder->Alive = std::make_shared<char>();
    const QModelIndex index = IndexOf(folder);
    emit dataChanged(index, index); // drawn as being read
    // A worker of its own, left behind when the folder never answers (a hanging network
    // mount): it holds copies only, and nothing waits for it.
    const bool started = FAside.Run(
        [before = BeforeRead, path = folder->Path, hidden = ShowHidden] {
            if (before)
                before(path);
            return ListSubfolders(path, hidden);
        },
        [this, folder, alive = std::weak_ptr<char>(folder->Alive)](const std::vector<QString>& names) {
            if (!alive.expired()) // else the node was freed meanwhile (a rebuild)
                ApplyListing(folder, names);
        });
    if (!started) {
        folder->Reading = false; // no thread to be had now: a later expansion tries again
        emit dataChanged(index, index);
    }
}

void TKRShellTreeModel::ApplyListing(TKRShellFolder* folder, const std::vector<QString>& names)
{
    folder->Reading = false;
    folder->Listed = true;
    const QModelIndex index = IndexOf(folder);
    if (names.empty()) {
        folder->HasChildren = false;
    } else {
        beginInsertRows(index, 0, int(names.size()) - 1);
        folder->Children.reserve(names.size());
        for (const QString& name : names)
            AddChild(folder, MakeFolder(folder, platform::JoinPath(folder->Path, name), name, QStringLiteral("folder")));
        endInsertRows();
    }
    emit dataChanged(index, index);
    emit FolderListed(folder);
}

// --- TKRShellTreeView -----------------------------------------------------------------------

TKRShellTreeView::TKRShellTreeView(QWidget* parent) : QTreeView(parent), FModel(std::make_unique<TKRShellTreeModel>())
{
    setObjectName(QStringLiteral("FolderTree"));
    setHeaderHidden(true);
    setModel(FModel.get());
    setUniformRowHeights(true);
    setIndentation(12); // deep folders stay in a narrow tree
    // As wide as its names: a narrow tree scrolls sideways rather than cutting them.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setResizeContentsPrecision(0); // measured over the rows in view, not a thousand
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    expand(FModel->IndexOf(FModel->Root()));
    FHoverTimer.setSingleShot(true);
    connect(&FHoverTimer, &QTimer::timeout, this, [this] {
        if (FDropIndex.isValid())
            expand(FDropIndex);
    });
    // A walk of SetPath goes on as the nodes on its way are read.
    connect(FModel.get(), &TKRShellTreeModel::FolderListed, this, [this] {
        if (!FWanted.isEmpty())
            WalkToWanted();
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (FSetting || FModel->Removing())
            return;
        FWanted.clear(); // the user's choice ends a walk still on its way
        if (!OnChange)
            return;
        if (const TKRShellFolder* f = FModel->FolderOf(current); f && f->Kind == TKRShellFolder::skFolder)
            OnChange(this, f->Path);
    });
}

TKRShellTreeView::~TKRShellTreeView()
{
    setModel(nullptr);
}

QString TKRShellTreeView::Path() const
{
    const TKRShellFolder* f = FModel->FolderOf(currentIndex());
    return f && f->Kind == TKRShellFolder::skFolder ? f->Path : QString();
}

void TKRShellTreeView::SetPath(const QString& pathIn)
{
    const QString path = platform::CleanPath(pathIn);
    if (path.isEmpty() || (path == Path() && FWanted.isEmpty()))
        return;
    FWanted = path;
    WalkToWanted();
}

void TKRShellTreeView::WalkToWanted()
{
    const QString path = FWanted;
    // The way in: Home for a folder inside it, else the drive holding it under Computer.
    TKRShellFolder* desktop = FModel->Root();
    TKRShellFolder* start = nullptr;
    for (auto& c : desktop->Children)
        if (c->Kind == TKRShellFolder::skFolder && c->Path == QDir::homePath()
            && (path == c->Path || platform::IsPathUnder(c->Path, path)))
            start = c.get();
    if (!start)
        for (auto& c : desktop->Children)
            if (c->Kind == TKRShellFolder::skComputer)
                for (auto& d : c->Children)
                    if ((path == d->Path || d->Path == u"/" || platform::IsPathUnder(d->Path, path))
                        && (!start || d->Path.size() > start->Path.size()))
                        start = d.get();
    if (!start) {
        FWanted.clear();
        return;
    }
    TKRShellFolder* node = start;
    bool waiting = false;
    const QString rest = path == start->Path ? QString() : path.mid(start->Path.size() + (start->Path == u"/" ? 0 : 1));
    for (const QString& piece : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (!node->Listed) {
            FModel->Populate(node); // goes on from FolderListed
            waiting = true;
            break;
        }
        TKRShellFolder* next = nullptr;
        for (auto& c : node->Children)
            if (c->DisplayName == piece) {
                next = c.get();
                break;
            }
        if (!next)
            break; // not shown (hidden, say): the deepest folder on the way is selected
        node = next;
    }
    if (!waiting)
        FWanted.clear();
    FSetting = true;
    for (TKRShellFolder* p = node->Parent; p; p = p->Parent)
        expand(FModel->IndexOf(p));
    const QModelIndex index = FModel->IndexOf(node);
    setCurrentIndex(index);
    scrollTo(index);
    FSetting = false;
    if (waiting)
        return;
    // Once the column has taken the width of the names just listed.
    QTimer::singleShot(0, this, [this, target = QPersistentModelIndex(index)] {
        if (target.isValid() && target == currentIndex())
            ScrollSidewaysToCurrent();
    });
}

// The sideways scroll follows from the chosen folder and the width alone: none while its name
// starts in the left third of the tree, else its parent's button a little to its left. So a
// scroll taken while the tree was narrow (before the window's layout gave it its width) is not
// kept once it is wide.
void TKRShellTreeView::ScrollSidewaysToCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int leftAtZero = visualRect(current).left() + bar->value();
    bar->setValue(leftAtZero <= viewport()->width() / 3 ? 0 : leftAtZero - 2 * indentation());
}

void TKRShellTreeView::resizeEvent(QResizeEvent* e)
{
    QTreeView::resizeEvent(e);
    if (e->size().width() != e->oldSize().width())
        QTimer::singleShot(0, this, [this] { ScrollSidewaysToCurrent(); });
}

void TKRShellTreeView::SetShowHidden(bool show)
{
    if (show == FModel->ShowHidden)
        return;
    const QString path = FWanted.isEmpty() ? Path() : FWanted;
    FModel->ShowHidden = show;
    FModel->Rebuild();
    expand(FModel->IndexOf(FModel->Root()));
    if (!path.isEmpty())
        SetPath(path);
}

QString TKRShellTreeView::FolderAt(const QPoint& point) const
{
    const TKRShellFolder* f = FModel->FolderOf(indexAt(point));
    return f && f->Kind == TKRShellFolder::skFolder ? f->Path : QString();
}

void TKRShellTreeView::DragOverPoint(const QPoint& point)
{
    const QModelIndex i = indexAt(point);
    const TKRShellFolder* f = FModel->FolderOf(i);
    const QModelIndex target = f && f->Kind == TKRShellFolder::skFolder ? i : QModelIndex();
    if (target != QModelIndex(FDropIndex)) {
        FDropIndex = target;
        viewport()->update();
        if (target.isValid() && !isExpanded(target))
            FHoverTimer.start(HoverDelay);
        else
            FHoverTimer.stop();
    }
}

void TKRShellTreeView::DragEnded()
{
    FHoverTimer.stop();
    FDropIndex = QPersistentModelIndex();
    viewport()->update();
}

void TKRShellTreeView::focusInEvent(QFocusEvent* e)
{
    QTreeView::focusInEvent(e);
    if (OnEnter)
        OnEnter(this);
}

// The keys the tree answers itself: moving, opening and expanding, and text typed to find a
// folder.  Shift with a letter and "." mean drives and the parent folder in the pane's map.
static bool TreeOwnKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        return !(mods & Qt::AltModifier);
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
        return mods == Qt::NoModifier;
    case Qt::Key_Period:
        return false;
    default:
        break;
    }
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if ((mods & Qt::ShiftModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return false;
    const QString text = e->text();
    return text.size() == 1 && text[0].isPrint();
}

void TKRShellTreeView::keyPressEvent(QKeyEvent* e)
{
    if (!OnKeyDown || TreeOwnKey(e)) {
        QTreeView::keyPressEvent(e);
        return;
    }
    WORD key = VirtualKeyOfQtKey(e->key());
    if (key != 0)
        OnKeyDown(this, key, ShiftStateOf(e->modifiers()));
    e->accept(); // the pane's map had it; nothing of it reaches the tree's own handling
}

void TKRShellTreeView::keyReleaseEvent(QKeyEvent* e)
{
    WORD key = VirtualKeyOfQtKey(e->key());
    if (OnKeyUp && key != 0 && !e->isAutoRepeat())
        OnKeyUp(this, key, ShiftStateOf(e->modifiers()));
    QTreeView::keyReleaseEvent(e);
}

void TKRShellTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem o = option;
    if (FDropIndex.isValid() && index == QModelIndex(FDropIndex))
        o.state |= QStyle::State_Selected;
    if (const TKRShellFolder* f = FModel->FolderOf(index); f && (f->Reading || f->Checking))
        o.font.setItalic(true); // being read: faded and slanted until its folders come
    QTreeView::drawRow(painter, o, index);
}
