// Writing archive entries below one destination folder, through directory descriptors only.
//
// Every component of an entry's path is opened with O_NOFOLLOW below the destination's own
// descriptor, so no entry is ever written through a symbolic link, whatever the archive or
// anyone else put there meanwhile.  Names holding "..", absolute names and empty names are
// refused; links are made only when their target, read from the link's own folder, stays below
// the destination.  A file is written into an unnamed file of its folder (O_TMPFILE) that gets
// the entry's name, or is renamed over the old file, only when its data is complete and matches
// the archive's size and checksum; so a failure, a cancel or a killed process leaves nothing
// under the entry's name.
//
// Blocking; one object per extraction, used by one thread.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// What an entry's data must come to, from the archive's directory: its size (-1 unknown) and
// its CRC-32 where the format keeps one.
struct TKRExtractExpect {
    qint64 Size = -1;
    bool HasCrc = false;
    quint32 Crc = 0;
};

class TKRExtractTarget {
public:
    enum TResult { erWritten, erSkipped, erRefused, erFailed, erCancelled };
    // Reads the next piece of an entry's data: its bytes in *data at *offset, and their count,
    // which may be 0 (a piece with nothing in it: the entry goes on); *end is set at the entry's
    // end, which only the reader knows.  -1 on a read error (with its text, and FReadErrno when
    // the data is wrong rather than unreadable, set by the reader).
    using TReader = std::function<ssize_t(const void** data, qint64* offset, bool* end)>;
    using TExpect = TKRExtractExpect;
    // Asked when a file of the entry's name exists: erWritten to replace it, erSkipped to keep
    // it, erCancelled to stop.  existingTime is the old file's last-write time.
    using TAskOverwrite = std::function<TResult(const QString& localPath, FILETIME64 existingTime)>;

    explicit TKRExtractTarget(const QString& destFolder);
    ~TKRExtractTarget();
    TKRExtractTarget(const TKRExtractTarget&) = delete;
    TKRExtractTarget& operator=(const TKRExtractTarget&) = delete;

    bool IsOpen() const { return FRoot >= 0; }
    // errno of the failure to open the destination.
    int OpenError() const { return FOpenErrno; }

    // Splits an inner path into its components ("." and empty parts dropped); the refusal's
    // reason when the path is absolute, holds "..", or names nothing.
    static QString CheckInnerPath(const QString& innerPath, QStringList* components);
    // The refusal's reason when a link at `linkComponents` leading to `target` would reach
    // outside the destination (or the target is absolute); empty when it stays inside.
    static QString CheckLinkTarget(const QStringList& linkComponents, const QString& target);

    TResult MakeFolder(const QStringList& components, quint32 mode);
    // The file is written unnamed (or under a temporary name where the file system cannot) and
    // named only once its data is complete and matches `expect`: a mismatch is erFailed with
    // errno EBADMSG, and nothing is left under the entry's name.
    TResult WriteFile(const QStringList& components, quint32 mode, FILETIME64 time, const TReader& read,
                      const TAskOverwrite& ask, const TExpect& expect = {});
    // WriteFile with the data read from fd (to its end); progress gets each piece's size.
    TResult CopyFile(const QStringList& components, quint32 mode, FILETIME64 time, int fd, const TAskOverwrite& ask,
                     const std::function<void(quint64)>& progress = {}, const TExpect& expect = {});
    TResult MakeSymlink(const QStringList& components, const QString& target, const TAskOverwrite& ask);
    TResult MakeHardlink(const QStringList& components, const QStringList& targetComponents, const TAskOverwrite& ask);
    // Sets the times of the folders made, deepest first (writing into a folder changes them).
    void FinishFolders();

    // After erRefused or erFailed: why, in the system's words.  errno for erFailed (ENOSPC for a
    // full disk).
    QString LastReason() const { return FReason; }
    int LastErrno() const { return FErrno; }
    // The reader's text for a read failure, set by the reader before it returns -1, and its
    // errno (0: EIO, the data cannot be read on; EBADMSG: this entry's data is wrong).
    QString FReadError;
    int FReadErrno = 0;

    QString LocalPath(const QStringList& components) const;

private:
    // The descriptor of the folder holding the last component, folders made as needed; -1 on
    // failure (FReason set).  Owned by this object (a cache of the last folder).
    int OpenParent(const QStringList& components, bool create);
    TResult Failed(int err, const QString& what);
    TResult Refused(const QString& reason);
    // What to do about something standing at an entry's place: a folder refuses, else the question.
    TResult AnswerFor(const struct stat& st, const QStringList& components, const TAskOverwrite& ask);
    // Whether something stands at name in dir; its stat in *st.
    bool Exists(int dir, const QByteArray& name, struct stat* st) const;

    QString FDest;
    int FRoot = -1;
    int FOpenErrno = 0;
    int FCachedFd = -1;
    QStringList FCachedPath;
    QString FReason;
    int FErrno = 0;
    struct MadeFolder { QStringList path; FILETIME64 time; };
    std::vector<MadeFolder> FFolderTimes;
    friend class TKRArchive;
public:
    // Records a folder's time from the archive, applied by FinishFolders.
    void SetFolderTime(const QStringList& components, FILETIME64 time) { FFolderTimes.push_back({components, time}); }
};
