// The content source of a pane inside an archive (mode lmArchive).  The archive is read once,
// when it is opened; walking its folders lists from what was read.  Each listing looks at the
// archive file once (its size, time and identity) and reads it again when it changed on disk,
// staying in the same inner folder while that still exists.  Main thread; an archive opened
// with OpenArchiveAsync is read on a thread of its own, which alone sees the archive object
// until it is handed over on the main thread.
//
// Paths are inner paths: no leading or trailing "/", empty at the archive's root.
#pragma once

#include "archive/Archive.h"
#include "panels/ArchiveSource.h"

#include <functional>

#include <memory>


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
    bool OpenArchiveAsync(const QString& archivePath, std::function<void(bool ok)> done) override;
    void CancelOpen() override;
    bool IsOpening() const override { return bool(FOpening); }
    QString GetArchiveName() const override { return FArchiveName; }
    void CloseArchive() override;
    int GetErrorCode() const override;
    QString InnerPathOf(const QString& name) override;

    // The open archive (null when none); valid until the source closes or re-reads it.
    TKRArchive* Archive() const { return FArchive.get(); }

    // Runs a long step of reading an archive (TKRArchive::OnLongStep) for every pane: the main
    // window puts it behind its progress window.  Unset: it runs in place.
    static std::function<bool(TKRArchive& archive, const std::function<bool()>& step)> LongStepRunner;

private:
    bool Read();
    void HookArchive(TKRArchive& archive);
    struct TOpening;

    std::shared_ptr<TOpening> FOpening; // the read OpenArchiveAsync started, until it arrives
    // The source, for a read's arrival on the main thread; cleared when the source goes.
    std::shared_ptr<TKRArchiveEnumerator*> FSelf = std::make_shared<TKRArchiveEnumerator*>(this);

    QString FArchiveName;
    std::unique_ptr<TKRArchive> FArchive;
    TKRFileStamp FStamp;
};
