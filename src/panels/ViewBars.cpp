// The pane's parts that follow the machine's drives: the drive entries at the end of the list.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"

void TKorvandelView::DrivesChanged()
{
    if (!FListView || LocationKind() == lkFTP)
        return;
    TKRFileList* list = FListView->FileList();
    const int focus = FListView->ItemIndex();
    AddDriveEntries(list, GlobalSetting && !GlobalSetting->ShowDriveList ? nullptr : GlobalDriveList);
    if (focus >= list->Count())
        FListView->SetItemIndex(list->Count() - 1);
    FListView->UpdateDisplay(false);
    FListView->update();
}
