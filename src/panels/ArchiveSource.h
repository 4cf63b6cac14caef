// What a pane needs of the archive mode's content source.  The archive layer, which sits above
// the panels, provides the source through the adapter's factory for lmArchive; without it a
// pane has no archive mode and archives open like any other file.
#pragma once

#include "panels/ListAdapter.h"

#include <functional>

class TKRArchiveSource : public TKRFileListEnumerator {
public:
    // Whether the file's name makes it an archive this source opens.
    virtual bool IsArchiveName(const QString& path) const = 0;
    // Opens an archive file for browsing, at its root.  Blocking.  Opening the archive that is
    // open already keeps it as read.  False when it cannot be read (the reason went to OnError,
    // unless a password question was cancelled).
    virtual bool OpenArchive(const QString& archivePath) = 0;
    // Reads an archive for browsing on a worker, as OpenArchive would, and returns at once;
    // `done` runs on the main thread with OpenArchive's answer, the archive then open (or
    // closed), unless CancelOpen came first or the source went.  Password questions and errors
    // come on the main thread as with OpenArchive.  False: nothing was started (OpenArchive
    // then reads it here).
    virtual bool OpenArchiveAsync(const QString& /*archivePath*/, std::function<void(bool ok)> /*done*/) { return false; }
    // Stops the read OpenArchiveAsync started: the source stays as it was.
    virtual void CancelOpen() {}
    virtual bool IsOpening() const { return false; }
    // The open archive's path; empty when none is open.
    virtual QString GetArchiveName() const = 0;
    virtual void CloseArchive() = 0;
    // The archive layer's code of the last failed open, 0 after a successful one.
    virtual int GetErrorCode() const = 0;
    // The inner path of what the current folder lists under a name: the folder joined with the
    // name, or the key of an entry listed apart (one whose stored name leads out).
    virtual QString InnerPathOf(const QString& name) = 0;

    std::function<void(TKRArchiveSource* Sender, const QString& text)> OnError;
};
