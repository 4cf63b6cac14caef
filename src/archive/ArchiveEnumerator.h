// The content source of a pane inside an archive (mode lmArchive).  The archive is read once,
// when it is opened; walking its folders lists from what was read.  Each listing looks at the
// archive file once (its size, time and identity) and reads it again when it changed on disk,
// staying in the same inner folder while that still exists.  Main thread.
//
// Paths are inner paths: no leading or trailing "/", empty at the archive's root.
#pragma once

#include "panels/ArchiveSource.h"

#include <memory>
#include <sys/types.h>

class TKRArchive;

class TKRArchiveEnumerator : public TKRArchiveSource {
public:
    TKRArchiveEnumerator();
    ~TKRArchiveEnumerator() override;

    // Installs this source as the adapter's maker for lmArchive.  Called once at start-up.
    static void Register();

    bool SetPath(const QString& path) override;
    QString GetPath() override { return FPath; }
    bool IsRoot() override { return FPath.isEmpty() || FPath == u"/" || FPath == u"\\"; }
    // "..", always first (at the root with the archive file's time, it leads out), then the
    // folders and the files of the current inner folder.
    int GetList(TKRFileList* list) override;
    int GetImageIndex(int) override { return 0; }
    bool SetToParent() override { return SetPath(QStringLiteral("..")); }
    bool SetToRoot() override { return SetPath(QStringLiteral("/")); }

    bool IsArchiveName(const QString& path) const override;
    bool OpenArchive(const QString& archivePath) override;
    QString GetArchiveName() const override { return FArchiveName; }
    void CloseArchive() override;
    int GetErrorCode() const override;

    // The open archive (null when none); valid until the source closes or re-reads it.
    TKRArchive* Archive() const { return FArchive.get(); }

private:
    struct FileStamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const QString& path);
    bool Read();

    QString FArchiveName;
    std::unique_ptr<TKRArchive> FArchive;
    FileStamp FStamp;
};
