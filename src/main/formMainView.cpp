// The view menus of the main window: list style, columns, sort order and direction of the
// active pane, each kept in the pane's settings at once; the ticks the menus show.
#include "main/formMain.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QAction>

namespace {

const char* const kStyleItems[4] = {"miListStyleAuto", "miListStyleNames", "miListStyleDetails", "miListStyleThumbs"};
const char* const kColumnItems[7] = {"miColAuto", "miCol1", "miCol2", "miCol3", "miCol4", "miCol5", "miCol6"};
const char* const kSortItems[7] = {"miSortByNone", "miSortByName", "miSortByExt", "miSortBySize",
                                   "miSortByTime", "miSortByAttr", "miSortByColor"};

} // namespace

// The pane's slot in the settings: its index picks "1" or "2".
static size_t paneSlot(const TKorvandelView* v) { return v && v->FIndex == 1 ? 1 : 0; }

void TfMain::StoreViewSettings(TKorvandelView* v)
{
    if (!v || !GlobalSetting)
        return;
    const size_t i = paneSlot(v);
    GlobalSetting->ViewStyle[i] = qint16(v->FListView->ListStyle());
    GlobalSetting->ListColumn[i] = qint16(v->FListView->CustomColCount());
    GlobalSetting->Sort[i] = qint16(v->FListView->GetSortType());
    GlobalSetting->SortDesc[i] = v->FListView->GetSortDescend();
}

void TfMain::ListStyleClick(int tag)
{
    if (!FActiveView || tag < qlsAuto || tag > qlsThumbnails)
        return;
    FActiveView->FListView->SetListStyle(TKRListStyle(tag));
    StoreViewSettings(FActiveView);
}

void TfMain::miColCountClick(int tag)
{
    if (!FActiveView || tag < 0 || tag > 6)
        return;
    FActiveView->FListView->SetCustomColCount(tag);
    StoreViewSettings(FActiveView);
}

void TfMain::miSortByClick(int tag)
{
    if (!FActiveView || tag < qfstNone || tag > qfstColor)
        return;
    TKRCustomFileListView* l = FActiveView->FListView;
    // The order in force again flips its direction; "None" lists in the folder's own order.
    if (tag != qfstNone && tag == int(l->GetSortType())) {
        l->SetSortDescend(!l->GetSortDescend());
    } else {
        l->SetSortType(TKRFileSortType(tag));
        if (tag == qfstNone)
            FActiveView->RefreshList(true, true);
    }
    StoreViewSettings(FActiveView);
}

void TfMain::miSortDescendClick()
{
    if (!FActiveView)
        return;
    FActiveView->FListView->SetSortDescend(!FActiveView->FListView->GetSortDescend());
    StoreViewSettings(FActiveView);
}

void TfMain::TickViewItems()
{
    auto tick = [this](const char* name, bool on) {
        if (QAction* a = MenuItem(QLatin1String(name)))
            a->setChecked(on);
    };
    const TKRCustomFileListView* l = FActiveView ? FActiveView->FListView : nullptr;
    for (int k = 0; k < 4; ++k)
        tick(kStyleItems[k], l && int(l->ListStyle()) == k);
    for (int k = 0; k < 7; ++k)
        tick(kColumnItems[k], l && l->CustomColCount() == k);
    for (int k = 0; k < 7; ++k)
        tick(kSortItems[k], l && int(l->GetSortType()) == k);
    tick("miSortDescend", l && l->GetSortDescend());
}
