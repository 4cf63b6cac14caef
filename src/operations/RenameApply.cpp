// The renaming on disk: conflict marks before anything is touched, and a batch that never
// loses a file.
//
// Planning: an item depends on another when its new name is the other's old name (both in one
// folder). Each name is the new name of at most one item (duplicates are refused), so the
// items form chains and cycles. A chain is renamed from its free end back; a cycle first moves
// one member to a temporary name, renames the rest as a chain, then the temporary to its place.
#include "operations/Rename.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders of a batch, each opened once.
class FolderFds {
public:
    ~FolderFds()
    {
        for (const int fd : std::as_const(m_fds))
            if (fd >= 0)
                ::close(fd);
    }
    int get(const QString& folder)
    {
        auto it = m_fds.find(folder);
        if (it == m_fds.end())
            it = m_fds.insert(folder, KRFileSys::OpenFolder(folder));
        return *it;
    }

private:
    QHash<QString, int> m_fds;
};

bool sameEntry(int dir, const QByteArray& a, const QByteArray& b)
{
    struct stat sa, sb;
    return ::fstatat(dir, a.constData(), &sa, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(dir, b.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// A name of the folder that nothing has, for a swap or cycle to pass through.
DWORD moveToTemporary(int dir, const QByteArray& from, QByteArray& temp)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = QByteArray(TKRRenameManager::kTemporaryPrefix) + QByteArray::number(::getpid()) + '-'
             + QByteArray::number(++counter);
        const DWORD r = KRFileSys::RenameNoReplaceAt(dir, from, dir, temp);
        if (r != ERROR_ALREADY_EXISTS)
            return r;
    }
    return ERROR_ALREADY_EXISTS;
}

// One rename that never replaces. On a file system that ignores letter case, the new name of a
// case-only change "exists" as the very same entry: it goes through a temporary name.
DWORD renameOne(int dir, const QByteArray& from, const QByteArray& to)
{
    DWORD r = KRFileSys::RenameNoReplaceAt(dir, from, dir, to);
    if (r != ERROR_ALREADY_EXISTS || !sameEntry(dir, from, to))
        return r;
    QByteArray temp;
    r = moveToTemporary(dir, from, temp);
    if (r != ERROR_SUCCESS)
        return r;
    r = KRFileSys::RenameNoReplaceAt(dir, temp, dir, to);
    if (r != ERROR_SUCCESS)
        KRFileSys::RenameNoReplaceAt(dir, temp, dir, from);
    return r;
}

} // namespace

// Numbers the folders of the items (consecutive items of one folder cost no allocation) and
// finds, per folder, the items that change by old name and how many items want each new name.
struct TKRRenamePlan {
    std::vector<int> folderOf;        // per item, its folder's number
    QStringList folders;              // per number, the folder
    std::vector<QHash<QString, int>> byOldName, wanted;
    void build(const QStringList& files, const QStringList& names, const QStringList& newNames)
    {
        const qsizetype n = names.size();
        folderOf.assign(std::size_t(n), -1);
        QHash<QString, int> ids;
        int last = -1;
        for (qsizetype i = 0; i < n; ++i) {
            const QString& f = files[i];
            const qsizetype slash = f.lastIndexOf(u'/');
            const QStringView folder = slash <= 0 ? QStringView(u"/") : QStringView(f).left(slash);
            if (last < 0 || folders[last] != folder) {
                const QString key = folder.toString();
                auto it = ids.find(key);
                if (it == ids.end()) {
                    it = ids.insert(key, int(folders.size()));
                    folders.append(key);
                    byOldName.emplace_back();
                    wanted.emplace_back();
                }
                last = *it;
            }
            folderOf[std::size_t(i)] = last;
        }
        for (qsizetype i = 0; i < n; ++i)
            if (newNames[i] != names[i]) {
                const std::size_t f = std::size_t(folderOf[std::size_t(i)]);
                byOldName[f].insert(names[i], int(i));
                ++wanted[f][newNames[i]];
            }
    }
};

void TKRRenameManager::MarkProblems(const TKRRenamePlan& plan, bool lookOnDisk)
{
    const qsizetype n = Names.size();
    Problems.assign(std::size_t(n), npNone);
    ProblemTexts = QStringList(n);
    FolderFds fds;
    for (qsizetype i = 0; i < n; ++i) {
        if (NewNames[i] == Names[i])
            continue;
        const std::size_t f = std::size_t(plan.folderOf[std::size_t(i)]);
        const QString why = InvalidNameReason(NewNames[i]);
        if (!why.isEmpty()) {
            Problems[std::size_t(i)] = npInvalid;
            ProblemTexts[i] = why;
            continue;
        }
        if (plan.wanted[f].value(NewNames[i]) > 1) {
            Problems[std::size_t(i)] = npDuplicate;
            ProblemTexts[i] = QStringLiteral("another item would get the same name");
            continue;
        }
        if (!lookOnDisk || plan.byOldName[f].contains(NewNames[i]))
            continue; // an item of the batch leaves that name
        const int dir = fds.get(plan.folders[qsizetype(f)]);
        const QByteArray target = platform::EncodeName(NewNames[i]);
        struct stat st;
        if (dir >= 0 && ::fstatat(dir, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !sameEntry(dir, platform::EncodeName(Names[i]), target)) {
            Problems[std::size_t(i)] = npTaken;
            ProblemTexts[i] = QStringLiteral("a file that is not renamed already has this name");
        }
    }
}

void TKRRenameManager::MarkConflicts()
{
    if (NewNames.size() != Names.size())
        NewNames = Names;
    TKRRenamePlan plan;
    plan.build(FFiles, Names, NewNames);
    MarkProblems(plan, true);
}

bool TKRRenameManager::Execute()
{
    const qsizetype n = Names.size();
    if (NewNames.size() != n)
        NewNames = Names;
    TKRRenamePlan plan;
    plan.build(FFiles, Names, NewNames);
    // A taken name is left to the rename itself to refuse: it knows at the very moment.
    MarkProblems(plan, false);
    for (const TKRNameProblem p : Problems)
        if (p == npInvalid)
            return false;
    Errors.assign(std::size_t(n), 0);
    CurrentNames = Names;
    FStopped.assign(std::size_t(n), false);

    enum State { Pending, Done, Failed };
    std::vector<State> state(static_cast<std::size_t>(n), Done);
    for (qsizetype i = 0; i < n; ++i) {
        if (NewNames[i] == Names[i])
            continue;
        if (Problems[std::size_t(i)] == npDuplicate) {
            state[std::size_t(i)] = Failed;
            Errors[std::size_t(i)] = ERROR_ALREADY_EXISTS;
            continue;
        }
        state[std::size_t(i)] = Pending;
    }
    // dep[i]: the item whose old name item i wants (it must move first), or -1. A duplicate keeps
    // its name, so an item that wants it simply finds it taken.
    std::vector<int> dep(static_cast<std::size_t>(n), -1);
    for (qsizetype i = 0; i < n; ++i)
        if (state[std::size_t(i)] == Pending) {
            const int j = plan.byOldName[std::size_t(plan.folderOf[std::size_t(i)])].value(NewNames[i], -1);
            dep[std::size_t(i)] = j == int(i) || j < 0 || state[std::size_t(j)] != Pending ? -1 : j;
        }
    auto folderFd = [&](qsizetype k) { return plan.folders[plan.folderOf[std::size_t(k)]]; };

    FolderFds fds;
    bool stopped = false;
    // Renames item k from its current name to `to`; records the outcome.
    auto step = [&](int k, const QByteArray& from, const QString& to) {
        const int dir = fds.get(folderFd(k));
        const DWORD r = dir < 0 ? ErrnoToWin32(errno) : renameOne(dir, from, platform::EncodeName(to));
        if (r == ERROR_SUCCESS)
            CurrentNames[k] = to;
        return r;
    };
    auto fail = [&](int k, DWORD r) {
        state[std::size_t(k)] = Failed;
        Errors[std::size_t(k)] = int(r);
        if (r != ERROR_ALREADY_EXISTS)
            stopped = true; // anything but a taken name ends the batch
    };

    for (qsizetype i = 0; i < n && !stopped; ++i) {
        if (state[std::size_t(i)] != Pending)
            continue;
        std::vector<int> chain{int(i)};
        int k = dep[std::size_t(i)];
        while (k >= 0 && state[std::size_t(k)] == Pending && k != int(i)) {
            chain.push_back(k);
            k = dep[std::size_t(k)];
        }
        if (k != int(i)) {
            // A chain: its last item's new name is free (or taken by a file outside the batch).
            for (auto it = chain.rbegin(); it != chain.rend() && !stopped; ++it) {
                if (OnProgress)
                    OnProgress(this);
                const DWORD r = step(*it, platform::EncodeName(Names[*it]), NewNames[*it]);
                if (r == ERROR_SUCCESS)
                    state[std::size_t(*it)] = Done;
                else
                    fail(*it, r);
            }
            continue;
        }
        // A cycle: the first item steps aside under a temporary name.
        const int dir = fds.get(folderFd(i));
        QByteArray temp;
        if (OnProgress)
            OnProgress(this);
        DWORD r = dir < 0 ? ErrnoToWin32(errno) : moveToTemporary(dir, platform::EncodeName(Names[i]), temp);
        if (r != ERROR_SUCCESS) {
            fail(int(i), r);
            for (std::size_t c = 1; c < chain.size(); ++c)
                fail(chain[c], ERROR_ALREADY_EXISTS); // their names stay taken
            continue;
        }
        CurrentNames[i] = platform::DecodeName(temp);
        std::vector<int> done;
        for (std::size_t c = chain.size() - 1; c >= 1 && r == ERROR_SUCCESS; --c) {
            if (OnProgress)
                OnProgress(this);
            r = step(chain[c], platform::EncodeName(Names[chain[c]]), NewNames[chain[c]]);
            if (r == ERROR_SUCCESS)
                done.push_back(chain[c]);
            else
                fail(chain[c], r);
        }
        if (r == ERROR_SUCCESS)
            r = step(int(i), temp, NewNames[i]);
        if (r == ERROR_SUCCESS) {
            for (const int c : chain)
                state[std::size_t(c)] = Done;
            continue;
        }
        // Undo the cycle: each renamed member back, then the first item from its temporary.
        const DWORD cause = r;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (step(*it, platform::EncodeName(NewNames[*it]), Names[*it]) == ERROR_SUCCESS)
                fail(*it, ERROR_ALREADY_EXISTS); // back under its old name: the cycle could not close
            else
                fail(*it, cause);
        }
        if (step(int(i), temp, Names[i]) == ERROR_SUCCESS)
            fail(int(i), ERROR_ALREADY_EXISTS);
        else
            fail(int(i), cause);
        for (const int c : chain)
            if (state[std::size_t(c)] == Pending)
                fail(c, ERROR_ALREADY_EXISTS);
        if (cause != ERROR_ALREADY_EXISTS)
            stopped = true;
    }
    for (qsizetype i = 0; i < n; ++i)
        if (state[std::size_t(i)] == Pending) {
            FStopped[std::size_t(i)] = true;
            Errors[std::size_t(i)] = ERROR_CANCELLED;
        }
    return true;
}

QString TKRRenameManager::ResultText(int index) const
{
    const std::size_t i = std::size_t(index);
    if (index < 0 || i >= Errors.size() || index >= CurrentNames.size())
        return {};
    const QString now = platform::VisibleName(CurrentNames[index]);
    const QString wanted = platform::VisibleName(NewNames.value(index));
    const int e = Errors[i];
    if (e == 0)
        return CurrentNames[index] == Names[index] ? QStringLiteral("unchanged") : QStringLiteral("renamed to ") + now;
    QString why;
    if (FStopped.size() > i && FStopped[i])
        why = QStringLiteral("the renaming stopped at an earlier failure");
    else if (e == int(ERROR_ALREADY_EXISTS) && Problems.size() > i && Problems[i] == npDuplicate)
        why = QStringLiteral("another item would get the name ") + wanted;
    else if (e == int(ERROR_ALREADY_EXISTS))
        why = QStringLiteral("the name ") + wanted + QStringLiteral(" is taken");
    else
        why = Win32ErrorText(DWORD(e));
    QString text = QStringLiteral("not renamed (") + why + u')';
    if (CurrentNames[index] != Names[index])
        text += QStringLiteral("; it is now called ") + now;
    return text;
}

void TKRRenameManager::SetFiles(const QStringList& paths)
{
    // A link to a folder is renamed as a folder is: by its whole name.
    std::vector<bool> folders;
    folders.reserve(std::size_t(paths.size()));
    for (const QString& p : paths) {
        struct stat st;
        folders.push_back(::stat(platform::EncodeName(p).constData(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    SetFiles(paths, folders);
}
