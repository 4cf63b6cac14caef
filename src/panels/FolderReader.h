// Reading a local folder into entries ready to show, away from the main thread: the names
// first (getdents64), then the entries' metadata (fstatat relative to the folder's descriptor)
// on a few threads, each of which makes, colours, measures and sorts the entries of its share;
// the sorted shares are merged.  The main thread then takes the whole refill over in one step
// (TKRFileList::Adopt) and frees the old entries on a worker (FreeItemsLater).
#pragma once

#include "controls/KRFileList.h"
#include "platform/Win32.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct TKRRefillSpec;

struct TKRFolderRequest {
    QString Path;                  // absolute
    QString Mask = QStringLiteral("*.*");
    bool ShowHidden = false;
    bool WithParent = true;        // an entry ".." first
    TKRSortOrder Order;            // used when there is no Spec
    std::shared_ptr<const TKRRefillSpec> Spec; // the control's colours, measuring and order
    TKRFileList* Owner = nullptr;  // stored in the entries
    std::function<void()> BeforeRead; // called on the reading thread first
    std::function<bool()> Cancelled;  // polled by the readers: true stops the read early
    int Threads = 0;               // 0: as many as the machine has cores, at most 8
};

struct TKRFolderListing {
    std::vector<std::unique_ptr<TKRFileItem>> Items; // "..", the folders, the files; sorted
    TKRSortOrder Order;
    std::shared_ptr<const TKRListMeasures> Measures; // null without a Spec
    DWORD Error = 0;               // why the folder could not be read (Items then hold "..")
};

// Blocking; any thread.  Lists ".." (WithParent), the folders, then the files that match the
// mask; a symbolic link shows as what it leads to.
TKRFolderListing ReadFolder(const TKRFolderRequest& request);

// Frees entries on a worker thread, so that a refill of a big folder never frees the old one
// entry by entry on the main thread.
void FreeItemsLater(std::vector<std::unique_ptr<TKRFileItem>> items);
