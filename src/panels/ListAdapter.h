// A panel's content: one content source (enumerator) per kind of location, driven by the
// panel's list adapter.  Main thread; listing is synchronous.
//
// The contract every source meets:
//   SetPath(path)   move to an absolute path, a path relative to the source's own folder, ".."
//                   or the root name; false (and the folder unchanged) when it cannot be entered
//   GetPath()       the current folder in the source's own form
//   IsRoot()        at the top folder, where ".." leads nowhere
//   GetList(list)   BeginUpdate, Clear, the entries, OnListed, EndUpdate (also on an exception)
//   GetImageIndex   unused by callers
//   SetToParent()   SetPath("..")
//   SetToRoot()     SetPath of the root name
// A source that reads away from the main thread (a remote site, a pane's local folders) also
// starts reads that end later (ReadPathAsync); the adapter's moves use them, so that the main
// thread never waits.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class TKRFileList;
class TKRFileListView;
namespace quaneShell { class TKRDriveList; }
using quaneShell::TKRDriveList;

enum TKRListMode { lmNone = 0, lmFileSystem = 1, lmShell = 2, lmFTP = 3, lmArchive = 4 };
enum TKRPathChangeKind { pcNormal = 0, pcParent = 1, pcRoot = 2 };

class TKRFileListEnumerator {
public:
    using TListedEvent = std::function<void(TKRFileListEnumerator* Sender, TKRFileList* list)>;
    using TPasswordEvent = std::function<void(TKRFileListEnumerator* Sender, const QString& name, QString& password, bool& cancel)>;

    virtual ~TKRFileListEnumerator() = default;

    virtual bool SetPath(const QString& path) = 0;
    virtual QString GetPath() = 0;
    virtual bool IsRoot() = 0;
    virtual int GetList(TKRFileList* list) = 0;
    virtual int GetImageIndex(int index) = 0;
    virtual bool SetToParent() = 0;
    virtual bool SetToRoot() = 0;
    // The path SetToRoot moves to, as ReadPathAsync takes it.
    virtual QString RootName() const { return QStringLiteral("/"); }
    // Starts reading `path` (as SetPath takes it) and returns true; `arrived` runs on the main
    // thread once the folder and its list are at hand, and SetPath and GetList of that path
    // then take them without waiting (a failure is the source's to report). False: nothing
    // was started, and SetPath and GetList act at once.
    virtual bool ReadPathAsync(const QString& /*path*/, std::function<void()> /*arrived*/) { return false; }
    // Stops what ReadPathAsync and the source's other requests wait for.
    virtual void CancelWait() {}
    virtual bool IsWaiting() const { return false; }

    TPasswordEvent OnPassword;
    TListedEvent OnListed;
    QString FPath;
    QString FMask = QStringLiteral("*.*");
    bool FShowHidden = false;
};

// The reserved shell mode's source: accepts anything and lists nothing.
class TKRShellEnumerator : public TKRFileListEnumerator {
public:
    bool SetPath(const QString&) override { return true; }
    QString GetPath() override { return QStringLiteral("0"); }
    bool IsRoot() override { return true; }
    int GetList(TKRFileList*) override { return 0; }
    int GetImageIndex(int) override { return 0; }
    bool SetToParent() override { return false; }
    bool SetToRoot() override { return false; }
};

// Replaces the trailing drive entries of a list with one per drive of `drives`: name the
// drive's root path, extension text its display name.  With no drive list only the old
// entries go.
void AddDriveEntries(TKRFileList* list, TKRDriveList* drives);

class TKRFileListAdapter {
public:
    using TModeChangingEvent = std::function<void(TKRFileListAdapter* Sender, TKRListMode oldMode, TKRListMode newMode, bool& allow)>;
    using TPathEvent = std::function<void(TKRFileListAdapter* Sender, const QString& oldPath, const QString& newPath, TKRPathChangeKind kind)>;
    using TListedEvent = TKRFileListEnumerator::TListedEvent;
    // Makes the source of a mode that lives in a higher layer (archives, remote sites).
    using TEnumeratorFactory = std::function<std::unique_ptr<TKRFileListEnumerator>(TKRFileListAdapter* adapter)>;

    // `list` is the list that listings fill (the view's file list); neither is owned.
    explicit TKRFileListAdapter(TKRFileList* list, TKRFileListView* view = nullptr);
    ~TKRFileListAdapter();

    // Installs the maker of a mode's source; called once at start-up by the layer that owns it.
    static void RegisterEnumeratorFactory(TKRListMode mode, TEnumeratorFactory factory);

    // Switches the kind of location; returns false when OnModeChanging vetoed it.  Neither moves
    // nor lists.
    bool SetMode(TKRListMode mode);
    TKRListMode GetMode() const { return FMode; }
    // With relisting, a source that reads away from the main thread (ReadPathAsync) only
    // begins here and returns true; the move and its events follow when the read arrives.
    bool ChangePath(const QString& path, bool relist);
    // Moves as ChangePath with relisting does, with the list filled by `fill` instead of a read
    // (a listing read in the background); the same events in the same order.
    bool ChangePathFilled(const QString& path, const std::function<void(TKRFileListEnumerator*)>& fill);
    bool GoParent(bool relist);
    bool GoRoot(bool relist);
    QString GetCurrentPath() const;
    void SetMask(const QString& mask);
    void SetShowHidden(bool show);
    void SetShowDrives(bool show) { FShowDrives = show; }
    QString GetMask() const { return FMask; }
    bool GetShowHidden() const { return FShowHidden; }
    bool GetShowDrives() const { return FShowDrives; }
    // Replaces the trailing drive entries of the list with one per drive (local and archive
    // listings only, and only while show-drives is on).
    void AddDriveItems(TKRDriveList* drives);

    TKRFileListEnumerator* Enumerator() const { return FEnumerator; }
    // The source of a mode, made on first use (null for a mode nobody provides).
    TKRFileListEnumerator* EnumeratorOf(TKRListMode mode);
    TKRFileList* FileList() const { return FFileList; }
    TKRFileListView* ListView() const { return FListView; }

    TPathEvent OnPathChanged;
    TPathEvent OnPathChanging;
    TModeChangingEvent OnModeChanging;
    TListedEvent OnListed;
    // A move was asked that a read in the background completes (OnPathChanged comes with it).
    std::function<void(TKRFileListAdapter*)> OnReadStarted;

private:
    // The current source began reading `path` in the background; `again` repeats the move
    // when it arrives.
    bool StartedReading(const QString& path, const std::function<void()>& again);
    // Raises OnPathChanging, moves the current source by `step`, lists, raises OnPathChanged.
    bool Move(const std::function<bool(TKRFileListEnumerator*)>& step, const QString& requested,
              TKRPathChangeKind kind, bool relist);

    QString FMask = QStringLiteral("*.*");
    bool FShowHidden = false;
    bool FShowDrives = false;
    TKRFileListEnumerator* FEnumerator = nullptr;
    std::map<TKRListMode, std::unique_ptr<TKRFileListEnumerator>> FSources;
    TKRListMode FMode = lmNone;
    TKRFileList* FFileList;
    TKRFileListView* FListView;
};
