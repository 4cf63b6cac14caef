#include "controls/KRShellTreeView.h"

#include "controls/KRTreeItems.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "platform/Trash.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QApplication>
#include <QHeaderView>
#include <QResizeEvent>
#include <QHash>
#include <QSet>
#include <QScrollBar>
#include <QStyle>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entries of a folder that are no folders, in the tree's order (case-insensitive, then
// exact, as platform::Subfolders sorts the folders).
std::vector<QString> ListNonFolders(const QString& path, bool hidden)
{
    std::vector<std::pair<QString, QString>> keyed;
    platform::ForEachEntry(path, hidden, [&keyed](const char* name, bool folder) {
        if (!folder) {
            QString n = platform::DecodeName(name);
            keyed.emplace_back(n.toCaseFolded(), std::move(n));
        }
        return true;
    });
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    std::vector<QString> out;
    out.reserve(keyed.size());
    for (auto& k : keyed)
        out.push_back(std::move(k.second));
    return out;
}

// The sub-folders of a folder in the tree's order.  The trash's folder shows each entry under
// its original name, from the entry's info file beside the folder ("Orig_1" is shown as the
// "Orig" it was).
using TEntry = TKRShellTreeModel::TEntry;

// With files the folder's other entries follow its sub-folders, each with its type's icon.
std::vector<TEntry> ListEntries(const QString& path, bool hidden, bool trash, bool* read = nullptr, bool files = false)
{
    std::vector<TEntry> out;
    for (QString& name : platform::Subfolders(path, hidden, read))
        out.push_back({name, name, true, {}});
    const auto folders = std::ptrdiff_t(out.size());
    if (files) {
        static const QMimeDatabase mimes; // by the name alone: no file is read for its type
        for (QString& name : ListNonFolders(path, hidden)) {
            const QString icon = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).iconName();
            out.push_back({name, name, false, icon});
        }
    }
    if (!trash)
        return out;
    const QString info = platform::JoinPath(KRFileSys::ParentOf(path), QStringLiteral("info"));
    for (TEntry& e : out) {
        KRTrash::TKRTrashInfo ti;
        if (KRTrash::ReadTrashInfo(platform::JoinPath(info, e.Name + QStringLiteral(".trashinfo")), ti)
            && !platform::LastComponent(ti.OriginalPath).isEmpty())
            e.Shown = platform::LastComponent(ti.OriginalPath);
    }
    auto byShown = [](const TEntry& a, const TEntry& b) { return CompareTreeNames(a.Shown, b.Shown) < 0; };
    std::stable_sort(out.begin(), out.begin() + folders, byShown);
    std::stable_sort(out.begin() + folders, out.end(), byShown);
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

// The node of a listed entry of folder: a folder, or (when files are listed) a file, which has
// nothing below it.
std::unique_ptr<TKRShellFolder> MakeEntry(TKRShellFolder* folder, const TKRShellTreeModel::TEntry& e)
{
    auto f = MakeFolder(folder, platform::JoinPath(folder->Path, e.Name), e.Shown, e.Folder ? QStringLiteral("folder") : e.Icon);
    if (!e.Folder) {
        f->Kind = TKRShellFolder::skFile;
        f->Listed = true;
        f->HasChildren = false;
    }
    return f;
}

// The desktop's user folders as user-dirs.dirs names them (XDG_DOCUMENTS_DIR="$HOME/Dokumente"
// ...), in the desktop's order, each with its icon; shown under their own, localised, names.
// Without the file only the desktop folder has a place of its own.
std::vector<std::pair<QString, QString>> UserFolders(const QString& home)
{
    static const std::pair<const char*, const char*> kinds[] = {
        {"DESKTOP", "user-desktop"},     {"DOCUMENTS", "folder-documents"}, {"DOWNLOAD", "folder-download"},
        {"MUSIC", "folder-music"},       {"PICTURES", "folder-pictures"},   {"VIDEOS", "folder-videos"},
        {"TEMPLATES", "folder-templates"}, {"PUBLICSHARE", "folder-publicshare"},
    };
    QHash<QByteArray, QString> dirs;
    QByteArray text;
    const QString file = platform::JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QStringLiteral("user-dirs.dirs"));
    if (platform::ReadWholeFile(file, platform::kMaxTextFileSize, text) == ERROR_SUCCESS) {
        for (QByteArray line : text.split('\n')) {
            line = line.trimmed();
            const qsizetype eq = line.indexOf('=');
            if (eq < 0 || !line.startsWith("XDG_") || !line.left(eq).endsWith("_DIR"))
                continue;
            QByteArray value = line.mid(eq + 1);
            if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
                continue;
            value = value.mid(1, value.size() - 2);
            QByteArray unquoted; // the shell's quoting: a backslash keeps the next character
            for (qsizetype i = 0; i < value.size(); ++i)
                unquoted += value[i] == '\\' && i + 1 < value.size() ? value[++i] : value[i];
            QString path;
            if (unquoted.startsWith("$HOME"))
                path = home + platform::DecodeName(unquoted.mid(5));
            else if (unquoted.startsWith('/'))
                path = platform::DecodeName(unquoted);
            path = platform::CleanPath(path);
            if (!path.isEmpty() && path != home) // set to the home folder: no folder of its own
                dirs.insert(line.mid(4, eq - 8), path);
        }
    } else {
        dirs.insert("DESKTOP", platform::JoinPath(home, QStringLiteral("Desktop")));
    }
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [kind, icon] : kinds)
        if (const QString path = dirs.value(kind); !path.isEmpty())
            out.emplace_back(path, QString::fromLatin1(icon));
    return out;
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
    BuildRoot();
}

TKRShellTreeModel::~TKRShellTreeModel() = default;

namespace {

QString TrashFilesFolder()
{
    return platform::JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QStringLiteral("Trash/files"));
}

// The folders the root names stand for here; the names of places this desktop does not have
// (the network, the printers, the control panel ...) are not in it.
QString RootNamePath(const QString& name)
{
    const QString home = platform::HomeFolder();
    auto userFolder = [&home](const char* icon, const QString& fallback) {
        for (const auto& [path, i] : UserFolders(home))
            if (i == QLatin1String(icon))
                return path;
        return fallback;
    };
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const std::pair<const char*, QString> names[] = {
        {"rfRecycleBin", TrashFilesFolder()},
        {"rfPersonal", userFolder("folder-documents", home)},
        {"rfDesktopDirectory", userFolder("user-desktop", platform::JoinPath(home, QStringLiteral("Desktop")))},
        {"rfTemplates", userFolder("folder-templates", QString())},
        {"rfAppData", config},
        {"rfFonts", platform::JoinPath(data, QStringLiteral("fonts"))},
        {"rfPrograms", platform::JoinPath(data, QStringLiteral("applications"))},
        {"rfStartup", platform::JoinPath(config, QStringLiteral("autostart"))},
        {"rfCommonPrograms", QStringLiteral("/usr/share/applications")},
    };
    for (const auto& [n, path] : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return path;
    return QString();
}

} // namespace

bool TKRShellTreeModel::IsRootName(const QString& name)
{
    static const char* const names[] = {
        "rfDesktop", "rfMyComputer", "rfNetwork", "rfRecycleBin", "rfAppData", "rfCommonDesktopDirectory", "rfCommonPrograms",
        "rfCommonStartMenu", "rfControlPanel", "rfDesktopDirectory", "rfFavorites", "rfFonts", "rfInternet", "rfPersonal",
        "rfPrinters", "rfPrintHood", "rfPrograms", "rfRecent", "rfSendTo", "rfStartMenu", "rfStartup", "rfTemplates"};
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TKRShellTreeModel::SetRoot(const QString& root)
{
    const bool special = IsRootName(root);
    const bool known = root.compare(QLatin1String("rfDesktop"), Qt::CaseInsensitive) == 0
                    || root.compare(QLatin1String("rfMyComputer"), Qt::CaseInsensitive) == 0;
    // A name without a place here, or a text that is no absolute path: the tree stays as it is.
    if (special ? !known && RootNamePath(root).isEmpty() : !root.startsWith(u'/'))
        return false;
    FRootName = special ? root : platform::CleanPath(root);
    Rebuild();
    return true;
}

void TKRShellTreeModel::BuildRoot()
{
    for (auto& watch : FTrashWatch)
        watch.reset();
    if (FRootName.compare(QLatin1String("rfDesktop"), Qt::CaseInsensitive) == 0) {
        BuildDesktop();
        return;
    }
    if (FRootName.compare(QLatin1String("rfMyComputer"), Qt::CaseInsensitive) == 0) {
        FRoot = MakeComputer();
        for (auto& drive : FRoot->Children)
            Check(drive.get());
        return;
    }
    // A folder: listed when the tree opens it.
    const QString path = IsRootName(FRootName) ? RootNamePath(FRootName) : FRootName;
    const bool trash = path == TrashFilesFolder();
    FRoot = MakeFolder(nullptr, path, trash ? QStringLiteral("Trash") : platform::LastComponent(path),
                       trash ? QStringLiteral("user-trash") : QStringLiteral("folder"));
    if (FRoot->DisplayName.isEmpty())
        FRoot->DisplayName = path; // "/"
    FRoot->Trash = trash;
}

std::unique_ptr<TKRShellFolder> TKRShellTreeModel::MakeComputer() const
{
    auto computer = std::make_unique<TKRShellFolder>();
    computer->Kind = TKRShellFolder::skComputer;
    computer->DisplayName = QStringLiteral("Computer");
    computer->IconName = QStringLiteral("computer");
    computer->Listed = true;
    QStringList roots;
    if (GlobalDriveList)
        for (int i = 0; i < GlobalDriveList->Count(); ++i)
            if (const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i))
                roots << d->RootPath;
    if (!roots.contains(QStringLiteral("/")))
        roots.prepend(QStringLiteral("/"));
    for (const QString& root : roots)
        AddAdmitted(computer.get(), MakeFolder(computer.get(), root, quaneShell::DriveShortName(root), QStringLiteral("drive-harddisk")));
    return computer;
}

void TKRShellTreeModel::AddAdmitted(TKRShellFolder* parent, std::unique_ptr<TKRShellFolder> node) const
{
    if (!CanAdd || CanAdd(node.get()))
        AddChild(parent, std::move(node));
}

void TKRShellTreeModel::BuildDesktop()
{
    FRoot = std::make_unique<TKRShellFolder>();
    TKRShellFolder* desktop = FRoot.get();
    desktop->Kind = TKRShellFolder::skDesktop;
    desktop->DisplayName = QStringLiteral("Desktop");
    desktop->IconName = QStringLiteral("user-desktop");
    desktop->Listed = true;
    const QString home = platform::HomeFolder();
    AddAdmitted(desktop, MakeFolder(desktop, home, QStringLiteral("Home"), QStringLiteral("user-home")));
    for (const auto& [path, icon] : UserFolders(home))
        AddAdmitted(desktop, MakeFolder(desktop, path, platform::LastComponent(path), icon, true));
    AddAdmitted(desktop, MakeComputer());
    AddAdmitted(desktop, MakeTrash());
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
            AddAdmitted(desktop, MakeFolder(desktop, path, label, QStringLiteral("folder"), true));
        }
    for (auto& top : desktop->Children)
        if (top->Kind == TKRShellFolder::skFolder)
            Check(top.get());
        else
            for (auto& drive : top->Children)
                Check(drive.get());
}

std::unique_ptr<TKRShellFolder> TKRShellTreeModel::MakeTrash() const
{
    auto trash = MakeFolder(FRoot.get(), TrashFilesFolder(), QStringLiteral("Trash"), QStringLiteral("user-trash"), true);
    trash->Trash = true;
    return trash;
}

void TKRShellTreeModel::WatchForTrash()
{
    // The trash's folders are made by the first thing put into it, by this program or another:
    // the data folder and the trash's own folder are watched until its "files" folder is there.
    const QString trashDir = KRFileSys::ParentOf(TrashFilesFolder());
    const QString dirs[2] = {KRFileSys::ParentOf(trashDir), trashDir};
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<TKRShellChangeNotify>& watch = FTrashWatch[i];
        if (!watch) {
            watch = std::make_unique<TKRShellChangeNotify>();
            watch->Delay = 0;
            watch->SetFilter(Krshellchangenotify::cfFileName | Krshellchangenotify::cfFolderName);
            // Queued: what it starts may end the watch that reported.
            watch->OnChange = [this](TKRShellChangeNotify*) {
                QTimer::singleShot(0, this, [this] {
                    if (FTrashWatch[0])
                        WatchForTrash();
                });
            };
        }
        if (!watch->GetActive() && platform::IsFolder(dirs[i])) {
            watch->SetFolder(dirs[i]);
            watch->SetActive(true);
        }
    }
    TKRShellFolder* desktop = FRoot.get();
    if (!desktop->Alive)
        desktop->Alive = std::make_shared<char>();
    FAside.Run(
        [path = TrashFilesFolder(), hidden = ShowHidden, files = NonFolders] { return CheckFolder(path, hidden, files); },
        [this, desktop, alive = std::weak_ptr<char>(desktop->Alive)](const TCheck& check) {
            if (alive.expired() || !check.Folder || !FTrashWatch[0]) // a rebuild meanwhile, or no trash yet
                return;
            for (const auto& c : desktop->Children)
                if (c->Trash)
                    return;
            std::unique_ptr<TKRShellFolder> trash = MakeTrash();
            trash->HasChildren = check.HasChildren;
            if (CanAdd && !CanAdd(trash.get()))
                return;
            // Its place is behind Computer, as when the desktop is built.
            int row = 0;
            for (const auto& c : desktop->Children)
                if (c->Kind == TKRShellFolder::skComputer)
                    row = c->Row + 1;
            for (auto& watch : FTrashWatch)
                watch.reset();
            beginInsertRows(IndexOf(desktop), row, row);
            desktop->Children.insert(desktop->Children.begin() + row, std::move(trash));
            for (size_t r = size_t(row); r < desktop->Children.size(); ++r) {
                desktop->Children[r]->Parent = desktop;
                desktop->Children[r]->Row = int(r);
            }
            endInsertRows();
        });
}

TKRShellTreeModel::TCheck TKRShellTreeModel::CheckFolder(const QString& path, bool hidden, bool files)
{
    TCheck check;
    check.Folder = platform::IsFolder(path);
    if (check.Folder)
        platform::ForEachEntry(path, hidden, [&check, files](const char*, bool folder) {
            check.HasChildren = folder || files;
            return !check.HasChildren; // one is enough
        });
    return check;
}

void TKRShellTreeModel::Check(TKRShellFolder* folder)
{
    folder->Checking = true;
    if (!folder->Alive)
        folder->Alive = std::make_shared<char>();
    const bool started = FAside.Run(
        [before = BeforeRead, path = folder->Path, hidden = ShowHidden, files = NonFolders] {
            if (before)
                before(path);
            return CheckFolder(path, hidden, files);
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
        RemoveNode(folder);
        return;
    }
    folder->Checking = false;
    const QModelIndex index = IndexOf(folder);
    if (!folder->Listed && !folder->Reading)
        SetHasChildren(folder, check.HasChildren);
    emit dataChanged(index, index);
}

QString TKRShellFolder::GetDetails(int column) const
{
    return column >= 1 && column <= Details.size() ? Details[column - 1] : QString();
}

void TKRShellFolder::SetDetails(int column, const QString& text)
{
    if (column >= 1 && column <= Details.size())
        Details[column - 1] = text;
    else if (column == Details.size() + 1)
        Details.append(text);
}

QStringList TKRShellTreeModel::DetailColumns()
{
    return {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified")};
}

QStringList TKRShellTreeModel::ReadDetails(const QString& path, const QString& name)
{
    QStringList texts{name, QString(), QString(), QString()};
    struct stat st {};
    if (::stat(platform::EncodeName(path).constData(), &st) != 0)
        return texts;
    const bool folder = S_ISDIR(st.st_mode);
    texts[dcSize] = folder ? QStringLiteral("-1") : QString::number(qint64(st.st_size));
    // By the name alone: a file's content is not read for its type.
    static const QMimeDatabase mimes;
    const QMimeType type = folder ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    texts[dcType] = type.comment();
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
    texts[dcModified] = QLocale::system().toString(modified, QLocale::ShortFormat);
    return texts;
}

void TKRShellTreeModel::LoadColumnDetails(TKRShellFolder* folder)
{
    if (!folder || folder->Details.size() >= dcCount)
        return;
    if (folder->Kind == TKRShellFolder::skDesktop || folder->Kind == TKRShellFolder::skComputer) {
        folder->Details = QStringList{folder->DisplayName, QString(), QString(), QString()};
        emit DetailsLoaded(folder);
        return;
    }
    if (!folder->Alive)
        folder->Alive = std::make_shared<char>();
    FAside.Run(
        [before = BeforeRead, path = folder->Path, name = folder->DisplayName] {
            if (before)
                before(path);
            return ReadDetails(path, name);
        },
        [this, folder, alive = std::weak_ptr<char>(folder->Alive)](const QStringList& texts) {
            if (alive.expired())
                return; // the node was freed meanwhile
            folder->Details = texts;
            emit DetailsLoaded(folder);
        });
}

void TKRShellTreeModel::Rebuild()
{
    beginResetModel();
    BuildRoot();
    endResetModel();
}

void TKRShellTreeModel::RenameFolder(const QString& oldPath, const QString& newPath)
{
    std::vector<TKRShellFolder*> renamed; // the nodes of the folder itself (Home and a drive may both lead to it)
    std::vector<TKRShellFolder*> stack{FRoot.get()};
    while (!stack.empty()) {
        TKRShellFolder* f = stack.back();
        stack.pop_back();
        if (f->Kind == TKRShellFolder::skFolder || f->Kind == TKRShellFolder::skFile) {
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

void TKRShellTreeModel::Refresh(TKRShellFolder* folder)
{
    if (!folder)
        return;
    // The folder and the listed ones below it, parents before their children.
    std::vector<TKRShellFolder*> nodes;
    std::vector<TKRShellFolder*> stack{folder};
    while (!stack.empty()) {
        TKRShellFolder* f = stack.back();
        stack.pop_back();
        nodes.push_back(f);
        if (f->Listed)
            for (auto it = f->Children.rbegin(); it != f->Children.rend(); ++it)
                if ((*it)->Listed)
                    stack.push_back(it->get());
    }
    RereadNodes(nodes);
}

void TKRShellTreeModel::RefreshPaths(const QStringList& pathsIn)
{
    QSet<QString> paths;
    for (const QString& p : pathsIn)
        if (!p.isEmpty())
            paths.insert(platform::CleanPath(p));
    std::vector<TKRShellFolder*> nodes;
    std::vector<TKRShellFolder*> stack{FRoot.get()};
    while (!stack.empty()) {
        TKRShellFolder* f = stack.back();
        stack.pop_back();
        if (f->Kind == TKRShellFolder::skFolder && paths.contains(f->Path))
            nodes.push_back(f);
        for (auto it = f->Children.rbegin(); it != f->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    RereadNodes(nodes);
}

TKRShellTreeModel::TReread TKRShellTreeModel::Reread(const QString& path, bool list, bool hidden, bool trash, bool files)
{
    TReread r;
    struct stat st {};
    if (::stat(platform::EncodeName(path).constData(), &st) != 0) {
        r.Gone = errno == ENOENT || errno == ENOTDIR; // else unknown (closed to us): left as it is
        return r;
    }
    if (!S_ISDIR(st.st_mode)) {
        r.Gone = true;
        return r;
    }
    if (list) {
        r.Names = ListEntries(path, hidden, trash, &r.Listed, files);
    } else {
        const TCheck check = CheckFolder(path, hidden, files);
        r.Gone = !check.Folder;
        r.HasChildren = check.HasChildren;
    }
    return r;
}

void TKRShellTreeModel::RereadNodes(const std::vector<TKRShellFolder*>& nodes)
{
    struct TJob {
        QString Path;
        bool List;
        bool Trash;
    };
    std::vector<TJob> jobs;
    std::vector<std::pair<std::weak_ptr<char>, quint64>> marks;
    std::vector<TKRShellFolder*> folders;
    for (TKRShellFolder* f : nodes) {
        // Virtual items have no folder; a first listing on its way is fresh enough.
        if (f->Kind != TKRShellFolder::skFolder || f->Reading)
            continue;
        if (!f->Alive)
            f->Alive = std::make_shared<char>();
        jobs.push_back({f->Path, f->Listed, f->Trash});
        marks.emplace_back(f->Alive, ++f->ReadSerial);
        folders.push_back(f);
    }
    if (jobs.empty())
        return;
    // One worker for the lot; it holds copies only, and an answer for a node freed or read
    // again meanwhile is dropped.
    FAside.Run(
        [before = BeforeRead, jobs = std::move(jobs), hidden = ShowHidden, files = NonFolders] {
            std::vector<TReread> reads;
            reads.reserve(jobs.size());
            for (const TJob& j : jobs) {
                if (before)
                    before(j.Path);
                reads.push_back(Reread(j.Path, j.List, hidden, j.Trash, files));
            }
            return reads;
        },
        [this, folders = std::move(folders), marks = std::move(marks)](std::vector<TReread> reads) {
            for (size_t i = 0; i < reads.size(); ++i)
                if (!marks[i].first.expired() && folders[i]->ReadSerial == marks[i].second)
                    ApplyReread(folders[i], reads[i]);
        });
}

void TKRShellTreeModel::ApplyReread(TKRShellFolder* folder, TReread& read)
{
    TKRShellFolder* parent = folder->Parent;
    if (read.Gone) {
        // A folder listed in its parent, or a user folder or bookmark, goes; Home and the
        // drives keep their places.
        if (parent && (parent->Kind == TKRShellFolder::skFolder || folder->MustBeFolder))
            RemoveNode(folder);
        return;
    }
    if (folder->Reading)
        return; // a first listing started meanwhile brings the news
    if (folder->Listed) {
        if (read.Listed)
            MergeListing(folder, read.Names);
        return;
    }
    if (!read.Listed && folder->HasChildren != read.HasChildren) {
        SetHasChildren(folder, read.HasChildren);
        const QModelIndex index = IndexOf(folder);
        emit dataChanged(index, index);
    }
}

void TKRShellTreeModel::RemoveNode(TKRShellFolder* folder)
{
    TKRShellFolder* parent = folder->Parent;
    const int row = folder->Row;
    const bool trash = folder->Trash && parent == FRoot.get() && parent->Kind == TKRShellFolder::skDesktop;
    FRemoving = true;
    beginRemoveRows(IndexOf(parent), row, row);
    parent->Children.erase(parent->Children.begin() + row);
    for (size_t r = size_t(row); r < parent->Children.size(); ++r)
        parent->Children[r]->Row = int(r);
    endRemoveRows();
    FRemoving = false;
    if (trash)
        WatchForTrash(); // it comes back when it is there again
}

void TKRShellTreeModel::MergeListing(TKRShellFolder* folder, const std::vector<TEntry>& names)
{
    const QModelIndex index = IndexOf(folder);
    auto& kids = folder->Children;
    // Entries are known by their paths (the trash shows other names than they have).
    QHash<QString, const TEntry*> fresh;
    for (const TEntry& e : names)
        fresh.insert(platform::JoinPath(folder->Path, e.Name), &e);
    // The gone ones, in runs from the end.
    FRemoving = true;
    for (int r = int(kids.size()) - 1; r >= 0; --r) {
        if (fresh.contains(kids[size_t(r)]->Path))
            continue;
        const int last = r;
        while (r > 0 && !fresh.contains(kids[size_t(r - 1)]->Path))
            --r;
        beginRemoveRows(index, r, last);
        kids.erase(kids.begin() + r, kids.begin() + last + 1);
        for (size_t k = size_t(r); k < kids.size(); ++k)
            kids[k]->Row = int(k);
        endRemoveRows();
    }
    FRemoving = false;
    // The new ones, each run at its place in the tree's order.
    QSet<QString> have;
    for (const auto& k : kids)
        have.insert(k->Path);
    std::vector<std::pair<int, std::vector<std::unique_ptr<TKRShellFolder>>>> runs;
    size_t at = 0;
    for (const TEntry& e : names) {
        if (have.contains(platform::JoinPath(folder->Path, e.Name)))
            continue;
        std::unique_ptr<TKRShellFolder> node = Admitted(folder, e);
        if (!node)
            continue;
        while (at < kids.size() && CompareTreeNames(kids[at]->DisplayName, e.Shown) < 0)
            ++at;
        if (runs.empty() || runs.back().first != int(at))
            runs.emplace_back(int(at), std::vector<std::unique_ptr<TKRShellFolder>>{});
        runs.back().second.push_back(std::move(node));
    }
    int shift = 0;
    for (auto& [where, made] : runs) {
        const int row = where + shift;
        beginInsertRows(index, row, row + int(made.size()) - 1);
        kids.insert(kids.begin() + row, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        for (size_t k = size_t(row); k < kids.size(); ++k)
            kids[k]->Row = int(k);
        endInsertRows();
        shift += int(made.size());
    }
    SetHasChildren(folder, !kids.empty());
    emit dataChanged(index, index);
    if (!runs.empty())
        CheckChildren(folder); // the new ones too show a sign only when they have something below
}

std::unique_ptr<TKRShellFolder> TKRShellTreeModel::Admitted(TKRShellFolder* parent, const TEntry& entry) const
{
    std::unique_ptr<TKRShellFolder> node = MakeEntry(parent, entry);
    if (CanAdd && !CanAdd(node.get()))
        return nullptr;
    return node;
}

void TKRShellTreeModel::CheckChildren(TKRShellFolder* folder)
{
    std::vector<QString> paths;
    for (const auto& c : folder->Children)
        if (c->Kind == TKRShellFolder::skFolder)
            paths.push_back(c->Path);
    if (paths.empty())
        return;
    // One worker for the lot; a sub-folder that does not answer leaves it waiting and its
    // node as it is.
    FAside.Run(
        [paths, hidden = ShowHidden, files = NonFolders] {
            std::vector<bool> has;
            has.reserve(paths.size());
            for (const QString& p : paths)
                has.push_back(CheckFolder(p, hidden, files).HasChildren);
            return has;
        },
        [this, folder, paths, alive = std::weak_ptr<char>(folder->Alive)](const std::vector<bool>& has) {
            if (alive.expired())
                return;
            QHash<QString, bool> of;
            for (size_t i = 0; i < paths.size(); ++i)
                of.insert(paths[i], has[i]);
            std::vector<TKRShellFolder*> changed;
            for (const auto& c : folder->Children)
                if (!c->Listed && !c->Reading && of.contains(c->Path) && c->HasChildren != of.value(c->Path))
                    changed.push_back(c.get());
            if (changed.empty())
                return;
            emit layoutAboutToBeChanged();
            for (TKRShellFolder* c : changed)
                c->HasChildren = !c->HasChildren;
            emit layoutChanged();
        });
}

void TKRShellTreeModel::SetHasChildren(TKRShellFolder* folder, bool has)
{
    if (folder->HasChildren == has)
        return;
    // The view keeps whether a node has children with its layout: the sign beside the node
    // changes only with a new one.
    emit layoutAboutToBeChanged();
    folder->HasChildren = has;
    emit layoutChanged();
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
        [before = BeforeRead, path = folder->Path, hidden = ShowHidden, trash = folder->Trash, files = NonFolders] {
            if (before)
                before(path);
            return ListEntries(path, hidden, trash, nullptr, files);
        },
        [this, folder, alive = std::weak_ptr<char>(folder->Alive)](const std::vector<TEntry>& names) {
            if (!alive.expired()) // else the node was freed meanwhile (a rebuild)
                ApplyListing(folder, names);
        });
    if (!started) {
        folder->Reading = false; // no thread to be had now: a later expansion tries again
        emit dataChanged(index, index);
    }
}

void TKRShellTreeModel::ApplyListing(TKRShellFolder* folder, const std::vector<TEntry>& names)
{
    folder->Reading = false;
    folder->Listed = true;
    const QModelIndex index = IndexOf(folder);
    std::vector<std::unique_ptr<TKRShellFolder>> made;
    made.reserve(names.size());
    for (const TEntry& e : names)
        if (auto node = Admitted(folder, e))
            made.push_back(std::move(node));
    if (made.empty()) {
        SetHasChildren(folder, false); // read, and nothing below it: no sign beside it
    } else {
        beginInsertRows(index, 0, int(made.size()) - 1);
        folder->Children.reserve(made.size());
        for (auto& node : made)
            AddChild(folder, std::move(node));
        endInsertRows();
        CheckChildren(folder);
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
    FModel->CanAdd = [this](TKRShellFolder* folder) {
        bool canAdd = true;
        if (OnAddFolder)
            OnAddFolder(this, folder, canAdd);
        return canAdd;
    };
    // It goes on firing while the drag rests: each tick opens the node then under it.
    connect(&FHoverTimer, &QTimer::timeout, this, [this] {
        if (FDropIndex.isValid())
            expand(FDropIndex);
    });
    // A walk of SetPath goes on as the nodes on its way are read.
    connect(FModel.get(), &TKRShellTreeModel::FolderListed, this, [this] {
        if (!FWanted.isEmpty())
            WalkToWanted();
    });
    // A node going with the selection in it or below it leaves its parent selected, before
    // the view would pick a neighbour of its own.
    connect(FModel.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        for (QModelIndex i = currentIndex(); i.isValid(); i = i.parent())
            if (i.parent() == parent && i.row() >= first && i.row() <= last) {
                FSetting = true;
                setCurrentIndex(parent);
                FSetting = false;
                break;
            }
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
    // The way in: Home for a folder inside it, else the drive holding it under Computer; below
    // a folder root, the root.
    TKRShellFolder* root = FModel->Root();
    TKRShellFolder* start = nullptr;
    auto drives = [&](TKRShellFolder* computer) {
        for (auto& d : computer->Children)
            if ((path == d->Path || d->Path == u"/" || platform::IsPathUnder(d->Path, path))
                && (!start || d->Path.size() > start->Path.size()))
                start = d.get();
    };
    if (root->Kind == TKRShellFolder::skFolder) {
        if (path == root->Path || platform::IsPathUnder(root->Path, path))
            start = root;
    } else if (root->Kind == TKRShellFolder::skComputer) {
        drives(root);
    } else {
        for (auto& c : root->Children)
            if (c->Kind == TKRShellFolder::skFolder && c->Path == platform::HomeFolder()
                && (path == c->Path || platform::IsPathUnder(c->Path, path)))
                start = c.get();
        if (!start)
            for (auto& c : root->Children)
                if (c->Kind == TKRShellFolder::skComputer)
                    drives(c.get());
    }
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
            if (c->Kind == TKRShellFolder::skFolder && platform::LastComponent(c->Path) == piece) {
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
    SetObjectTypes(show ? ObjectTypes() | otHidden : ObjectTypes() & ~unsigned(otHidden));
}

unsigned TKRShellTreeView::ObjectTypes() const
{
    return otFolders | (FModel->NonFolders ? otNonFolders : 0u) | (FModel->ShowHidden ? otHidden : 0u);
}

void TKRShellTreeView::SetObjectTypes(unsigned types)
{
    if ((types | otFolders) == ObjectTypes())
        return;
    FModel->ShowHidden = types & otHidden;
    FModel->NonFolders = types & otNonFolders;
    Rebuilt([this] { FModel->Rebuild(); });
}

bool TKRShellTreeView::SetRoot(const QString& root)
{
    // The root names are told apart ignoring case; paths are names as bytes.
    const bool same = TKRShellTreeModel::IsRootName(root)
                          ? root.compare(FModel->RootName(), Qt::CaseInsensitive) == 0
                          : root.startsWith(u'/') && platform::CleanPath(root) == FModel->RootName();
    if (same)
        return true;
    bool done = false;
    Rebuilt([&] { done = FModel->SetRoot(root); });
    return done;
}

void TKRShellTreeView::Rebuilt(const std::function<void()>& rebuild)
{
    const QString path = FWanted.isEmpty() ? Path() : FWanted;
    rebuild();
    FModel->Populate(FModel->Root()); // a folder root is listed at once, shown or not
    expand(FModel->IndexOf(FModel->Root()));
    if (!path.isEmpty())
        SetPath(path);
}

void TKRShellTreeView::Refresh(const QModelIndex& node)
{
    FModel->Refresh(FModel->FolderOf(node));
}

void TKRShellTreeView::RefreshEvent()
{
    if (currentIndex().isValid())
        Refresh(currentIndex());
}

void TKRShellTreeView::FoldersChanged(const QStringList& paths)
{
    FModel->RefreshPaths(paths);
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
    }
    if (!target.isValid()) {
        FHoverTimer.stop();
        return;
    }
    // Near the top and bottom edges a drag scrolls the tree rather than opening nodes.
    const bool inner = point.y() > 5 && point.y() <= viewport()->height() - 15;
    if (inner && FModel->hasChildren(target) && !FHoverTimer.isActive())
        FHoverTimer.start(HoverDelay);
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
bool TKRShellTreeView::NavigationKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        return !(mods & Qt::AltModifier);
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

static bool TreeOwnKey(const QKeyEvent* e)
{
    if (TKRShellTreeView::NavigationKey(e))
        return true;
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Period)
        return false;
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
