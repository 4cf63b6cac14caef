#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;
using namespace KRFileOpShared;

namespace {

constexpr quint64 kSameVolumeUnit = 4000; // what one renamed entry counts in the progress

TKRIdentity identityOf(const TKRStat& st) { return {st.Dev, st.Ino, mode_t(st.Mode & S_IFMT)}; }

} // namespace

// --- Preparation ------------------------------------------------------------------------------

void TKRFileOperation::PrepareWork()
{
    FMountsKept.clear();
    std::fill(Results.begin(), Results.end(), int(frPending));
    TotalFiles = DoneFiles = 0;
    TotalBytes = DoneBytes = FinishedBytes = 0;
    GetFileListToWork();
}

void TKRFileOperation::GetFileListToWork()
{
    WorkItems.clear();
    WorkItems.resize(size_t(SourceList.size()));
    FSourceIds.assign(size_t(SourceList.size()), TKRIdentity());
    FCleanedFolders.clear();
    const bool shred = Flags & fofShred;
    for (qsizetype i = 0; i < SourceList.size() && !Aborted; ++i) {
        const QString& src = SourceList[i];
        TKRStat st;
        const bool known = GetStat(src, st) == ERROR_SUCCESS;
        if (known)
            FSourceIds[size_t(i)] = identityOf(st);
        const bool folder = known && st.IsDir; // a link to a folder is handled as a link
        auto& wi = WorkItems[size_t(i)];
        auto collectAsCopy = [&] {
            wi = std::make_unique<TKRFileWorkItem>();
            wi->IsFolder = true;
            CollectFolder(src, wi.get(), &wi->FileCount, &wi->Size);
            TotalBytes += wi->Size;
            TotalFiles += wi->FileCount;
        };
        if (OperationType == KRFO_COPY) {
            if (folder) {
                collectAsCopy();
            } else {
                TotalBytes += known ? st.Size : 0;
                TotalFiles += 1;
            }
        } else if (OperationType == KRFO_MOVE) {
            const QString target = (Flags & fofDestPerItem) ? DestList.value(i) : JoinPath(DestFolder, FileNameOf(src));
            const bool sameVolume = known && VolumeId(ParentOf(target)) == st.Dev;
            if (!sameVolume || (folder && isRealFolder(target))) {
                if (folder) {
                    collectAsCopy(); // moved file by file: across volumes, or merged into the target
                    continue;
                }
            }
            wi = std::make_unique<TKRFileWorkItem>();
            wi->FileCount = 1;
            if (sameVolume) {
                wi->Size = kSameVolumeUnit;
                wi->SameVolumeMove = true;
            } else {
                wi->Size = known ? st.Size : 0;
            }
            TotalBytes += wi->Size;
            TotalFiles += 1;
        } else if (OperationType == KRFO_DELETE) {
            if (folder) {
                wi = std::make_unique<TKRFileWorkItem>();
                wi->IsFolder = true;
                quint64 bytes = 0;
                int files = 0;
                CollectFolder(src, nullptr, &files, &bytes);
                wi->Size = shred ? bytes : quint64(files);
                wi->FileCount = files;
                TotalFiles += files;
                TotalBytes += shred ? bytes : 0;
            } else {
                TotalFiles += 1;
                TotalBytes += shred && known && st.IsRegular ? st.Size : 0;
            }
        }
    }
    if (OperationType == KRFO_DELETE && !shred)
        TotalBytes = quint64(TotalFiles); // a plain delete or a recycle shows progress by files
}

void TKRFileOperation::CollectFolder(const QString& folder, TKRFileWorkItem* item, int* files, quint64* bytes)
{
    // Walks by directory descriptors and never through a link, so a link loop or a link to
    // "/" is an entry of its own, not a way out of the tree.
    struct Walker {
        TKRFileOperation* op;
        TKRFileWorkItem* item;
        int* files;
        quint64* bytes;
        void add(const QString& full, char kind, const struct stat& st)
        {
            item->Contents << full;
            item->ContentIsFolder.push_back(kind);
            item->ContentIds.push_back(IdentityOf(st));
            item->ContentSizes.push_back(S_ISREG(st.st_mode) ? quint64(st.st_size) : 0);
        }
        // 0, or the error that keeps what the folder holds out of reach: a folder that may be
        // listed but not entered shows names whose entries cannot be looked at.
        DWORD walk(int dirFd, const QString& path)
        {
            if (::faccessat(dirFd, ".", X_OK, AT_EACCESS) != 0)
                return ErrnoToWin32(errno);
            for (const QByteArray& name : ReadNames(dirFd)) {
                if (op->Aborted)
                    return ERROR_SUCCESS;
                struct stat st;
                if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue; // gone since it was listed
                    return ErrnoToWin32(errno);
                }
                const QString full = JoinPath(path, platform::DecodeName(name));
                if (S_ISDIR(st.st_mode)) {
                    DirFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (sub.fd < 0) {
                        // A copy must not end as if it had it all: the folder fails on its own.
                        if (item) {
                            item->ContentErrors.emplace_back(item->Contents.size(), ErrnoToWin32(errno));
                            add(full, kUnreadable, st);
                        }
                        continue;
                    }
                    const qsizetype at = item ? item->Contents.size() : 0;
                    if (item)
                        add(full, 1, st);
                    if (const DWORD e = walk(sub.fd, full); e && item) {
                        // Copied as a folder that cannot be read: named, and nothing of it made.
                        item->ContentIsFolder[size_t(at)] = kUnreadable;
                        item->ContentErrors.emplace_back(at, e);
                    }
                } else {
                    if (item)
                        add(full, 0, st);
                    if (files)
                        ++*files;
                    if (bytes)
                        *bytes += S_ISREG(st.st_mode) ? quint64(st.st_size) : 0;
                }
            }
            return ERROR_SUCCESS;
        }
    };
    DirFd top(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.fd < 0) {
        if (item)
            item->ContentErrors.emplace_back(-1, ErrnoToWin32(errno));
        return;
    }
    struct stat st;
    if (item && ::fstat(top.fd, &st) == 0)
        item->Id = IdentityOf(st);
    if (const DWORD e = Walker{this, item, files, bytes}.walk(top.fd, folder); e && item)
        item->ContentErrors.emplace_back(-1, e); // the folder itself
}

bool TKRFileOperation::ChangedSinceScan(int i, const QString& path, int dirFd, const QByteArray& name)
{
    const TKRIdentity& scanned = FSourceIds[size_t(i)];
    if (scanned.Type == 0)
        return false; // not there when scanned: the work reports that it is missing
    struct stat st;
    DWORD r;
    if (dirFd >= 0) {
        r = StatAt(dirFd, name, st);
    } else {
        ParentRef at(path);
        r = at.dir.fd < 0 ? ErrnoToWin32(errno) : StatAt(at.dir.fd, at.name, st);
    }
    return r == ERROR_SUCCESS && IdentityOf(st) != scanned;
}

bool TKRFileOperation::IntoItself(int i, const QString& target)
{
    // The real chain of the target's parents, compared by identity with the source folder and
    // with every folder scanned inside it: a symlinked path or a bind mount that shows a folder
    // of the source elsewhere is seen through.
    const std::vector<TKRIdentity> chain = AncestorChain(target);
    const TKRIdentity& src = FSourceIds[size_t(i)];
    const TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
    const bool targetExists = Exists(target);
    for (size_t k = 0; k < chain.size(); ++k) {
        if (k == 0 && targetExists && chain[k] == src)
            continue; // onto itself: the conflict's own answers decide that
        if (chain[k] == src)
            return true;
        if (wi)
            for (size_t j = 0; j < wi->ContentIds.size(); ++j)
                if (wi->ContentIsFolder[j] && wi->ContentIds[j] == chain[k])
                    return true;
    }
    return false;
}

bool TKRFileOperation::HoldsSource(const QString& folder, const QString& src)
{
    // Replacing folder deletes everything in it: it must hold neither the source nor any
    // folder on the source's real chain of parents, however it is reached (a bind mount shows
    // the same folders under another path, with the same identities).
    const std::vector<TKRIdentity> chain = AncestorChain(src);
    auto onChain = [&](const struct stat& st) {
        return std::find(chain.begin(), chain.end(), IdentityOf(st)) != chain.end();
    };
    struct Walker {
        const std::function<bool(const struct stat&)>& hit;
        TKRFileOperation* op;
        bool walk(int dirFd)
        {
            for (const QByteArray& name : ReadNames(dirFd)) {
                if (op->Aborted)
                    return true;
                struct stat st;
                if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                if (hit(st))
                    return true;
                DirFd sub(OpenSubfolder(dirFd, name));
                if (sub.fd >= 0 && walk(sub.fd))
                    return true;
            }
            return false;
        }
    };
    DirFd top(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (top.fd < 0 || ::fstat(top.fd, &st) != 0)
        return false;
    if (onChain(st))
        return true;
    const std::function<bool(const struct stat&)> hit = onChain;
    return Walker{hit, this}.walk(top.fd);
}

void TKRFileOperation::CleanTargetFolder(int dirFd)
{
    struct stat st;
    if (::fstat(dirFd, &st) != 0)
        return;
    const TKRIdentity id = IdentityOf(st);
    if (std::find(FCleanedFolders.begin(), FCleanedFolders.end(), id) != FCleanedFolders.end())
        return;
    FCleanedFolders.push_back(id);
    RemoveStaleTemporaries(dirFd);
}
