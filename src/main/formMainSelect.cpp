// The selection and find commands of the main window: they mark entries of the active pane by
// rule, bring back the last selection, and move the focus by a text (formMain.h).
#include "main/formMain.h"
#include "main/SelectionCommands.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "operations/formSaveList.h"
#include "shell/KRShellChangeNotify.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/LangManager.h"

#include <QGuiApplication>

namespace {

TKRCustomFileListView* activeList(TKorvandelView* v) { return v ? v->FListView : nullptr; }

// Shift is read as it is now: the command may come from a menu opened long before.
bool selectAllTakesFolders()
{
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    return KRSelect::WithFolders(GlobalSetting && GlobalSetting->SelectFolder, shift);
}

} // namespace

void TfMain::miSelectAllClick()
{
    KRSelect::SelectAllCycle(activeList(FActiveView), selectAllTakesFolders());
}

void TfMain::bSelectAllClick()
{
    KRSelect::SelectAllToggle(activeList(FActiveView), selectAllTakesFolders());
}

void TfMain::miInvertSelectionClick()
{
    KRSelect::InvertSelection(activeList(FActiveView), GlobalSetting && GlobalSetting->SelectFolder);
}

void TfMain::miSelectSameExtClick()
{
    KRSelect::SelectSameExt(activeList(FActiveView));
}

void TfMain::miSelectSameNameClick()
{
    KRSelect::SelectSameName(activeList(FActiveView));
}

void TfMain::miAdvSelectionClick(int tag)
{
    TKRCustomFileListView* list = activeList(FActiveView);
    if (!list || !AskText)
        return;
    const QString caption = tag == 1 ? LangText(QStringLiteral("TITLE_ADVSELECT"), QStringLiteral("Advanced Selection"))
                                     : LangText(QStringLiteral("TITLE_ADVDESELECT"), QStringLiteral("Advanced Deselection"));
    QString text;
    if (!AskText(caption,
                 LangText(QStringLiteral("MSG_ADVSELECT"),
                          QStringLiteral("Type filters you want to use with semi-colon separator.\nex) *.exe;*.txt;today???.xls")),
                 text)
        || text.isEmpty())
        return;
    // The pane may have gone while the box was open.
    if (activeList(FActiveView) == list)
        KRSelect::SelectByMasks(list, text, tag == 1);
}

void TfMain::miRestoreLastSelClick()
{
    TKRCustomFileListView* list = activeList(FActiveView);
    if (list && FLastSelection && FLastSelection->Count() > 0)
        list->RestoreSelection(FLastSelection.get());
}

void TfMain::miFindClick()
{
    TKRCustomFileListView* list = activeList(FActiveView);
    if (!list || !AskText)
        return;
    QString text;
    if (!AskText(LangText(QStringLiteral("TITLE_FIND"), QStringLiteral("Find")),
                 LangText(QStringLiteral("MSG_FIND"),
                          QStringLiteral("Find a file containing following text and move a select bar to that file.")),
                 text)
        || activeList(FActiveView) != list)
        return;
    list->ClearSearchText();
    if (KRSelect::FindInList(list, text, false))
        FLastFindText = text;
}

void TfMain::miFindNextClick()
{
    TKRCustomFileListView* list = activeList(FActiveView);
    if (!list)
        return;
    // While a quick search is typed, the next entry beginning with it; else the last Find's text.
    const QString typed = list->SearchText();
    if (!typed.isEmpty()) {
        if (KRSelect::FindInList(list, typed, true))
            FLastFindText = typed;
    } else if (!FLastFindText.isEmpty()) {
        KRSelect::FindInList(list, FLastFindText, false);
    }
}

void TfMain::miSaveListClick()
{
    TKorvandelView* v = FActiveView;
    if (!v)
        return;
    TKRCustomFileListView* list = v->FListView;
    TfSaveList dialog(this);
    if (v->LocationKind() == lkLocal)
        dialog.StartFolder = v->FAdapter->GetCurrentPath();
    if (PrepareSaveList)
        PrepareSaveList(dialog);
    // The folder's changes wait until the dialog is gone, so the list it shows stays the list.
    TKRShellChangeNotify* notify = v->FChangeNotify.get();
    if (notify)
        notify->SetActive(false);
    const bool local = v->LocationKind() == lkLocal;
    const bool selectedAll = list->GetSelCount() == 0;
    if (selectedAll)
        list->SelectAll(true);
    // The dialog works on copies: a listing that arrives meanwhile replaces the entries.
    std::vector<std::unique_ptr<TKRFileItem>> copies;
    TKRSelectedFiles entries;
    const TKRSelectedFiles* sel = list->SelectedFiles();
    for (int k = 0; k < sel->Count(); ++k) {
        const TKRFileItem* it = sel->GetItems(k);
        if (!it)
            continue;
        copies.push_back(std::make_unique<TKRFileItem>());
        copies.back()->Assign(it);
        entries.Add(sel->GetNames(k), copies.back().get());
    }
    const int result = dialog.Execute(&entries);
    if (selectedAll) {
        list->ClearSelection();
    } else if (result == 1) {
        list->CopySelection(FLastSelection.get());
        list->ClearSelection();
    }
    if (notify && local)
        notify->SetActive(true);
}
