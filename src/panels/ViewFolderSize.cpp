// Folder sizes in a pane: the calculator's results written into the entries of the shown
// folder as they arrive.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/CalcFolderSize.h"
#include "platform/Paths.h"
#include "shell/LangManager.h"

#include <QTimer>
#include <climits>

namespace {
// How long arrived sizes wait for a re-sort; 1,000 sizes in a second re-sort the list eight times.
constexpr int kSizeResortMs = 120;
} // namespace

TKRCalcFolderSize* TKorvandelView::EnsureFolderSizeCalculator()
{
    if (!FFolderSizeCalc) {
        FFolderSizeCalc = std::make_unique<TKRCalcFolderSize>();
        FFolderSizeCalc->OnFolderSize = [this](TKRCalcFolderSize*, const TKRFolderSize& r) { FolderSizeDone(r); };
    }
    return FFolderSizeCalc.get();
}

void TKorvandelView::FolderSizeDone(const TKRFolderSize& result)
{
    if (LocationKind() != lkLocal || !FListView)
        return;
    // Only an entry of the shown folder takes it: the result names its folder in full.
    const QString name = platform::LastComponent(result.Path);
    if (name.isEmpty() || platform::JoinPath(FAdapter->GetCurrentPath(), name) != result.Path)
        return;
    TKRFileList* list = FListView->FileList();
    const int i = list->IndexOfName(name);
    if (i < 0 || list->Items(i)->Kind != fkFolder)
        return;
    TKRFileItem* it = list->Items(i);
    it->Size = result.Bytes;
    it->FolderFileCount = int(std::min<qint64>(result.Files, INT_MAX));
    it->FolderSizeDone = true;
    it->FolderSizePartial = !result.Complete();
    if (!result.Complete()) {
        const QString text = result.Unreadable == 1
            ? LangFormat(LangText(QStringLiteral("MSG_FOLDERSIZEPARTIAL1"),
                                  QStringLiteral("The size of \"%s\" is incomplete: the folder \"%s\" could not be read.")),
                         name, result.FirstUnreadable)
            : LangFormat(LangText(QStringLiteral("MSG_FOLDERSIZEPARTIAL"),
                                  QStringLiteral("The size of \"%s\" is incomplete: %d folders could not be read, the first \"%s\".")),
                         name, result.Unreadable, result.FirstUnreadable);
        FHost->ShowNotice(this, text);
    }
    FListView->ItemSizeChanged(it);
    if (it == FListView->ItemFocused())
        UpdateFileInfo(it);
    if (list->SortType() != qfstSize || FSizeResortPending)
        return;
    // Sizes arriving one after another re-sort the list a few times a second, not once each:
    // a re-sort lays the list out again, which keys pressed meanwhile would wait for.
    FSizeResortPending = true;
    QTimer::singleShot(kSizeResortMs, this, [this] {
        FSizeResortPending = false;
        TKRFileList* l = FListView->FileList();
        if (l->SortType() != qfstSize)
            return;
        TKRFileItem* focused = FListView->ItemFocused();
        const QString focus = focused ? focused->GetFileName() : QString();
        const int top = FListView->ScrollTop();
        l->Resort();
        if (!focus.isEmpty()) {
            const int at = l->IndexOfName(focus);
            if (at >= 0)
                FListView->SetItemIndex(at);
        }
        FListView->SetScrollTop(top);
        FListView->update();
    });
}

bool TKorvandelView::CalculateSelectedFolderSizes()
{
    if (LocationKind() != lkLocal || !FListView)
        return false;
    TKRCalcFolderSize* calc = EnsureFolderSizeCalculator();
    if (calc->FRunning)
        return false;
    TKRWorkingFileList chosen;
    FillWorkingFileList(&chosen, false, false, true);
    QStringList folders;
    for (const TKRWorkingFile& f : chosen.Files)
        if (f.Item && f.Item->Kind == fkFolder)
            folders.append(f.Name);
    if (folders.isEmpty())
        return false;
    FListView->ClearSelection();
    calc->FFolders = folders;
    calc->Start();
    return true;
}
