/*
 * Moves a panel between folders by driving the content source of the current mode. SetMode picks
 * that source, which EnumeratorOf makes once and keeps, and hands it the mask and the hidden-files
 * setting. A move that relists first offers its path to the source for a background read; if one
 * starts, the same move is called again when the read arrives. Otherwise Move does the work at
 * once, between the OnPathChanging and OnPathChanged events.
 */
#include "panels/ListAdapter.h"

#include "controls/KRFileList.h"
#include "shell/KRDriveList.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

std::map<TKRListMode, TKRFileListAdapter::TEnumeratorFactory>& factories()
{
    // Built on the first call, so a registration made during static initialisation already finds
    // the map.
    static std::map<TKRListMode, TKRFileListAdapter::TEnumeratorFactory> f;
    return f;
}

// The hourglass while a folder is entered and listed.
class WaitCursor {
public:
    WaitCursor()
    {
        // Without a GUI application there is no cursor to override; the flag makes the destructor
        // undo only what was set here.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            active = true;
        }
    }
    ~WaitCursor()
    {
        if (active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active = false;
};

TKRPathChangeKind KindOfPath(const QString& path)
{
    return path == u".." ? pcParent : (path == u"\\" || path == u"/") ? pcRoot : pcNormal;
}

} // namespace

std::unique_ptr<TKRFileListEnumerator> MakeFileSystemEnumerator();

TKRFileListAdapter::TKRFileListAdapter(TKRFileList* list, TKRFileListView* view)
    : FFileList(list), FListView(view)
{
}

TKRFileListAdapter::~TKRFileListAdapter()
{
    for (TKRListMode m : {lmFileSystem, lmShell, lmFTP, lmArchive})
        FSources.erase(m);
}

void TKRFileListAdapter::RegisterEnumeratorFactory(TKRListMode mode, TEnumeratorFactory factory)
{
    factories()[mode] = std::move(factory);
}

TKRFileListEnumerator* TKRFileListAdapter::EnumeratorOf(TKRListMode mode)
{
    auto it = FSources.find(mode);
    if (it != FSources.end())
        return it->second.get();
    std::unique_ptr<TKRFileListEnumerator> e;
    // A registered factory wins over the built-in sources. A null result is not stored, so a
    // factory registered later is still found on the next call.
    if (auto f = factories().find(mode); f != factories().end() && f->second)
        e = f->second(this);
    else if (mode == lmFileSystem)
        e = MakeFileSystemEnumerator();
    else if (mode == lmShell)
        e = std::make_unique<TKRShellEnumerator>();
    if (!e)
        return nullptr;
    TKRFileListEnumerator* raw = e.get();
    FSources[mode] = std::move(e);
    return raw;
}

bool TKRFileListAdapter::SetMode(TKRListMode mode)
{
    if (mode == FMode)
        return true;
    bool allow = true;
    if (OnModeChanging)
        OnModeChanging(this, FMode, mode, allow);
    if (!allow)
        return false;
    FMode = mode;
    FEnumerator = (mode == lmFileSystem || mode == lmShell || mode == lmFTP || mode == lmArchive) ? EnumeratorOf(mode) : nullptr;
    // A mode without a source is still entered; the moves then return false.
    if (!FEnumerator)
        return true;
    // A kept source misses changes made while another mode was current, because the setters reach
    // only the current one.
    FEnumerator->FShowHidden = FShowHidden;
    FEnumerator->FMask = FMask;
    FEnumerator->OnListed = [this](TKRFileListEnumerator* sender, TKRFileList* list) {
        if (OnListed)
            OnListed(sender, list);
    };
    return true;
}

bool TKRFileListAdapter::StartedReading(const QString& path, const std::function<void()>& again)
{
    TKRFileListEnumerator* source = FEnumerator;
    // The move is made once the read arrives, unless the pane has moved to another kind of
    // location by then.
    if (!source->ReadPathAsync(path, [this, source, again] {
            // The repeated move passes through ReadPathAsync again, so it completes only if the
            // source answers false for the path it has just read.
            if (FEnumerator == source)
                again();
        }))
        return false;
    if (OnReadStarted)
        OnReadStarted(this);
    return true;
}

bool TKRFileListAdapter::ChangePath(const QString& path, bool relist)
{
    if (!FEnumerator)
        return false;
    if (relist && StartedReading(path, [this, path] { ChangePath(path, true); }))
        return true;
    WaitCursor wait;
    const TKRPathChangeKind kind = KindOfPath(path);
    return Move([&path](TKRFileListEnumerator* e) { return e->SetPath(path); }, path, kind, relist);
}

bool TKRFileListAdapter::ChangePathFilled(const QString& path, const std::function<void(TKRFileListEnumerator*)>& fill)
{
    if (!FEnumerator)
        return false;
    const TKRPathChangeKind kind = KindOfPath(path);
    // The fill runs after the source has entered the folder and before OnPathChanged; relist is
    // false so that GetList does not replace what it filled.
    return Move([&](TKRFileListEnumerator* e) {
        if (!e->SetPath(path))
            return false;
        fill(e);
        return true;
    }, path, kind, false);
}

bool TKRFileListAdapter::Move(const std::function<bool(TKRFileListEnumerator*)>& step, const QString& requested,
                              TKRPathChangeKind kind, bool relist)
{
    TKRFileListEnumerator* source = FEnumerator;
    // Taken before the step, which changes what GetPath returns. For ".." from /srv/docs,
    // OnPathChanging carries ".." and OnPathChanged the source's own new path, /srv. A refused
    // step ends with no OnPathChanged.
    const QString oldPath = source->GetPath();
    if (OnPathChanging)
        OnPathChanging(this, oldPath, requested, kind);
    if (!step(source))
        return false;
    if (relist && FFileList)
        source->GetList(FFileList);
    if (OnPathChanged)
        OnPathChanged(this, oldPath, source->GetPath(), kind);
    return true;
}

bool TKRFileListAdapter::GoParent(bool relist)
{
    if (!FEnumerator || FEnumerator->IsRoot())
        return false;
    // The read is given "..", but OnPathChanging gets an empty path and pcParent.
    if (relist && StartedReading(QStringLiteral(".."), [this] { GoParent(true); }))
        return true;
    return Move([](TKRFileListEnumerator* e) { return e->SetToParent(); }, QString(), pcParent, relist);
}

bool TKRFileListAdapter::GoRoot(bool relist)
{
    if (!FEnumerator || FEnumerator->IsRoot())
        return false;
    if (relist && StartedReading(FEnumerator->RootName(), [this] { GoRoot(true); }))
        return true;
    return Move([](TKRFileListEnumerator* e) { return e->SetToRoot(); }, QString(), pcRoot, relist);
}

QString TKRFileListAdapter::GetCurrentPath() const { return FEnumerator ? FEnumerator->GetPath() : QString(); }

void TKRFileListAdapter::SetMask(const QString& mask)
{
    FMask = mask;
    if (FEnumerator)
        FEnumerator->FMask = mask;
}

void TKRFileListAdapter::SetShowHidden(bool show)
{
    FShowHidden = show;
    if (FEnumerator)
        FEnumerator->FShowHidden = show;
}

void AddDriveEntries(TKRFileList* list, TKRDriveList* drives)
{
    if (!list)
        return;
    TKRFileListUpdate update(*list);
    // Runs from the end down to the first entry that is not a drive: of docs, a.txt, /, /mnt the
    // last two go. Deleting backwards keeps the lower indexes valid.
    for (int i = list->Count() - 1; i >= 0 && list->Items(i)->Kind == fkDrive; --i)
        list->Delete(i);
    if (!drives)
        return;
    for (int i = 0; i < drives->Count(); ++i) {
        const quaneShell::TKRDriveInfo* d = drives->Items(i);
        list->AddItem(d->RootPath, d->DriveName, 0, 0, 0, fkDrive);
    }
}

void TKRFileListAdapter::AddDriveItems(TKRDriveList* drives)
{
    if (!FFileList || (FMode != lmFileSystem && FMode != lmArchive))
        return;
    // Null when drives are switched off, so the old entries are still removed.
    AddDriveEntries(FFileList, FShowDrives ? drives : nullptr);
}
