/*
 * Runs the rename, attribute and comment commands on a pane that shows a local folder. The
 * commands on chosen items fill the shared WorkingList from the active pane, go through the items
 * while the pane's change monitor rests, and ask every question through a replaceable
 * std::function member. Renames note each new path in WorkingList->NewNames, from which
 * AfterRename moves the comments and then re-reads the pane once. CreateRenameCommands must have
 * filled in the members first; with no ActiveView or WorkingList the commands return without
 * effect.
 */
#include "main/formMainRename.h"

#include "main/formMain.h"
#include "main/formMainTree.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "operations/Rename.h"
#include "operations/formAdvRename.h"
#include "operations/formChangeAttr.h"
#include "panels/Description.h"
#include "panels/ListAdapter.h"
#include "panels/View.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/Common.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formRename.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The pane's change monitor rests while a command renames, so that the pane is read once at
// the end; it resumes however the command ends.
struct MonitorPause {
    // Borrowed from the view and may be null, so the view has to outlive the pause.
    TKRShellChangeNotify* notify;
    explicit MonitorPause(TKorvandelView* v) : notify(v->FChangeNotify.get())
    {
        if (notify)
            notify->SetActive(false);
    }
    ~MonitorPause()
    {
        // A monitor marked as disabled is left inactive, or the end of a command would switch it
        // on against that setting.
        if (notify && !notify->FDisabled)
            notify->SetActive(true);
    }
};

// The parent of a path without a trailing slash: "/home/a.txt" gives "/home". With the slash at
// position 0, as in "/a", or with none at all, the result is "/".
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole string.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// The program's own windows behind the default questions, made once per command run.
struct TKRRenameCommands::Dialogs {
    // Kept from one item to the next within ChangeAttributes, which drops it when its loop ends.
    std::unique_ptr<TfChangeAttr> attributes;
};

// Installs the program's own windows as the defaults; a caller may replace any of them afterwards.
// The lambdas read Owner when they are called, so it can be set after construction.
TKRRenameCommands::TKRRenameCommands() : FDialogs(std::make_unique<Dialogs>())
{
    AskName = [this](const QString& message, QString& name, QString& ext) {
        TfRename box(Owner);
        box.setWindowTitle(LangText(QStringLiteral("RENAME"), QStringLiteral("Rename")));
        box.lMessage->SetCaption(message);
        box.cbName->setEditText(name);
        box.cbExt->setEditText(ext);
        box.cbName->lineEdit()->selectAll();
        box.cbName->setFocus();
        // On Cancel both strings keep the values they came in with.
        if (box.exec() != QDialog::Accepted)
            return false;
        name = box.cbName->currentText();
        ext = box.cbExt->currentText();
        return true;
    };
    ShowRenameError = [](DWORD error, bool more) { return ShowSystemError(error, QString(), more); };
    RunAdvRename = [this](const QStringList& paths, const TKRRuleFilePaths& ruleFile, TKRRenameManager& result) {
        TfAdvRename dlg(Owner, ruleFile);
        const int r = dlg.Execute(paths);
        if (r == 1) {
            // The folder flags are all passed as false, since AdvRename reads only Errors and
            // CurrentNames from this manager.
            result.SetFiles(dlg.FManager->Files(), std::vector<bool>(std::size_t(paths.size()), false));
            result.NewNames = dlg.FManager->NewNames;
            result.Errors = dlg.FManager->Errors;
            result.CurrentNames = dlg.FManager->CurrentNames;
        }
        return r;
    };
    AskAttributes = [this](const TKRAttrItem& item, TKRAttrAnswer& answer) {
        // Created at the first question, so a run that never asks builds no dialog.
        if (!FDialogs->attributes)
            FDialogs->attributes = std::make_unique<TfChangeAttr>(Owner);
        TfChangeAttr& d = *FDialogs->attributes;
        const int r = d.Execute(item);
        // Copied whatever button was pressed; the caller must look at the returned code before it
        // uses the answer.
        answer.Change = d.GetChange();
        answer.Recurse = d.chkRecurse->isChecked();
        answer.ApplyToFolders = d.chkApplyFolders->isChecked();
        return r;
    };
    ReportAttrFailures = [](const std::vector<TKRAttrFailure>& failures) {
        QStringList lines;
        // At most ten failures are listed, to keep the box small: 12 failures give ten lines and
        // "... and 2 more".
        for (std::size_t i = 0; i < failures.size() && i < 10; ++i)
            lines << platform::VisibleName(failures[i].Path) + QStringLiteral(": ") + SystemErrorText(failures[i].Error).trimmed();
        if (failures.size() > 10)
            lines << QStringLiteral("... and %1 more").arg(failures.size() - 10);
        ShowMsgBox(QString(), LangText(QStringLiteral("MSG_ATTRFAILED"), QStringLiteral("These could not be changed:")),
                   MarkupEscape(lines.join(u'\n')), MB_OK | MB_ICONERROR);
    };
    AskComment = [this](const QString& message, QString& comment) {
        return InputTextDialog(Owner, LangText(QStringLiteral("TITLE_DESCRIPT"), QStringLiteral("File Comment")), message,
                               comment) == 1;
    };
    AskClearComments = [] {
        return ShowMsgBox(LangText(QStringLiteral("TITLE_DELDESCFILE"), QStringLiteral("Delete Comments")), QString(),
                          LangText(QStringLiteral("MSG_DELDESCFILE"),
                                   QStringLiteral("Are you sure you want to delete all comment of files in this folder?")),
                          MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    ReportCommentError = [](DWORD error) { ShowSystemError(error, QString(), false); };
}

// Defined here because unique_ptr needs the complete Dialogs type to delete it, and the header
// only declares that type.
TKRRenameCommands::~TKRRenameCommands() = default;

bool TKRRenameCommands::Available(const TKorvandelView* view)
{
    return view && view->LocationKind() == lkLocal;
}

// Pairs each old path with its new one by index. Items that were not renamed are paired with
// themselves, so the lists stay equally long.
void TKRRenameCommands::AfterRename(TKorvandelView* v, const QString& focusName, bool keepSelection)
{
    QStringList oldPaths, newPaths;
    for (std::size_t i = 0; i < WorkingList->Files.size(); ++i) {
        oldPaths << WorkingList->Files[i].Name;
        newPaths << WorkingList->NewNames.value(qsizetype(i), WorkingList->Files[i].Name);
    }
    // A comment file that cannot be written costs the comments, not the renames.
    RenameDescriptions(oldPaths, newPaths);
    v->RefreshList(true, keepSelection, focusName);
}

TKorvandelView* TKRRenameCommands::TakeItems(int& n, QString& focusName)
{
    TKorvandelView* v = ActiveView ? ActiveView() : nullptr;
    if (!Available(v) || !WorkingList)
        return nullptr;
    n = v->FillWorkingFileList(WorkingList, false, false, true);
    if (n == 0)
        return nullptr; // nothing chosen (a drive's label is not renamed here)
    // Taken before anything is renamed, because the refresh at the end finds the focus again by
    // name.
    TKRFileItem* focused = v->FListView->ItemFocused();
    focusName = focused ? focused->GetFileName() : QString();
    if (LastSelection)
        v->FListView->CopySelection(LastSelection);
    return v;
}

QString TKRRenameCommands::BoxMessage(const QString& name, int i, int n)
{
    // The name is escaped since the format carries markup, and a "<" in a file name would
    // otherwise be read as a tag. The counter is 1-based: i = 0 of n = 3 shows (1 / 3).
    const QString format = LangText(QStringLiteral("MSG_RENAME"),
                                    QStringLiteral("Type a new file name. (\"/\" cannot be used.)\n\n"
                                                   "<b><c0000FF>%s</c></b> <c666666>(%d / %d)</c>"));
    return LangFormat(format, MarkupEscape(platform::VisibleName(name)), i + 1, n);
}

// Handles one item from question to result. It leaves WorkingList alone, so the caller records
// newName when the result is 1.
int TKRRenameCommands::RenameOne(const QString& path, int i, int n, QString& newName)
{
    const QString old = nameOf(path);
    QString name, ext;
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder. An item that cannot be read
    // does too, and its name is then not split.
    const bool folder = ::stat(platform::EncodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode);
    SplitNameExt(old, name, ext);
    // A folder, and a name ending in "." (whose dot is no extension), go whole into the name field.
    if (folder || ext == u".") {
        name = old;
        ext.clear();
    }
    if (!AskName(BoxMessage(old, i, n), name, ext))
        return -1;
    // An empty extension field drops the dot as well: "photo" and "jpg" give "photo.jpg", "photo"
    // alone stays "photo".
    newName = ext.isEmpty() ? name : name + u'.' + ext;
    if (newName == old)
        return 0;
    TKRRenameManager one;
    one.SetFiles({path}, {folder});
    one.NewNames = QStringList{newName};
    // Stands when Execute returns false; the item's own error is read only after it returned true.
    DWORD r = ERROR_INVALID_NAME;
    if (one.Execute())
        r = DWORD(one.GetError(0));
    if (r == ERROR_SUCCESS) {
        if (folder)
            MainTree::PatchAfterRename(path, newName);
        return 1;
    }
    // For the last item, i = 2 of n = 3, the box is told that nothing follows.
    return ShowRenameError(r, i < n - 1) ? 0 : -1;
}

void TKRRenameCommands::Rename()
{
    int n = 0;
    QString focusName;
    TKorvandelView* v = TakeItems(n, focusName);
    if (!v)
        return;
    // Starts as the old paths, so items left alone or not reached before a stop map to themselves.
    WorkingList->NewNames = WorkingList->FileNames();
    MonitorPause pause(v);
    for (int i = 0; i < n; ++i) {
        const QString path = WorkingList->Files[std::size_t(i)].Name;
        QString newName;
        const int r = RenameOne(path, i, n, newName);
        // Stopping ends only the loop: AfterRename below still runs for the items already renamed.
        if (r < 0)
            break;
        if (r == 1) {
            WorkingList->NewNames[i] = folderOf(path) + u'/' + newName;
            if (nameOf(path) == focusName)
                focusName = newName;
        }
    }
    AfterRename(v, focusName, true);
}

// Works on the given path without WorkingList, so it moves the comments for its single pair
// itself. It does not refresh the pane. The root is turned away because it has no name to change.
QString TKRRenameCommands::RenameFolder(TKorvandelView* v, const QString& path)
{
    if (!Available(v) || path.isEmpty() || path == u"/")
        return {};
    MonitorPause pause(v);
    QString newName;
    if (RenameOne(path, 0, 1, newName) != 1)
        return {};
    const QString newPath = platform::JoinPath(folderOf(path), newName);
    RenameDescriptions({path}, {newPath});
    return newPath;
}

void TKRRenameCommands::AdvRename()
{
    int n = 0;
    QString focusName;
    TKorvandelView* v = TakeItems(n, focusName);
    if (!v)
        return;
    MonitorPause pause(v);
    const QStringList paths = WorkingList->FileNames();
    TKRRenameManager result;
    if (RunAdvRename(paths, RuleFilePaths(ProgramDir, UserDataDir), result) != 1)
        return;
    WorkingList->NewNames = paths;
    std::vector<std::pair<QString, QString>> renamed;
    // Bounded by both lengths, as the error list comes from the dialog's result.
    for (int i = 0; i < n && std::size_t(i) < result.Errors.size(); ++i) {
        const QString now = result.CurrentNames.value(i);
        // Counts only items that succeeded and really have another name; one the rules left
        // unchanged is no rename.
        if (result.Errors[std::size_t(i)] == 0 && !now.isEmpty() && now != nameOf(paths[i])) {
            renamed.emplace_back(paths[i], now);
            WorkingList->NewNames[i] = folderOf(paths[i]) + u'/' + now;
            if (nameOf(paths[i]) == focusName)
                focusName = now;
        }
    }
    MainTree::PatchAfterRenames(renamed); // files among them are in no cache and change nothing
    // The focus stays on the item it was on, under its new name; the selection is not kept.
    AfterRename(v, focusName, false);
}

// Asks per item until the answer is 12 (All); from then on result stays 12 and the same answer
// serves the rest. With five items and All at the second, items 3 to 5 are changed without a
// question.
void TKRRenameCommands::ChangeAttributes()
{
    int n = 0;
    QString focusName;
    TKorvandelView* v = TakeItems(n, focusName);
    if (!v)
        return;
    MonitorPause pause(v);
    int result = 2;
    TKRAttrAnswer answer;
    for (int i = 0; i < n; ++i) {
        const QString path = WorkingList->Files[std::size_t(i)].Name;
        TKRAttrItem item;
        // Read even after All, because IsFolder decides how the item is treated.
        const bool readable = ReadAttrItem(path, item);
        if (result != 12) {
            item.Label = nameOf(path) + QStringLiteral(" (%1 / %2)").arg(i + 1).arg(n);
            if (!readable) {
                ReportAttrFailures({{path, ERROR_FILE_NOT_FOUND}});
                continue;
            }
            result = AskAttributes(item, answer);
        }
        // Cancel stops here, and changes made to earlier items remain.
        if (result == 2)
            break;
        std::vector<TKRAttrFailure> failures;
        if (result == 1 || result == 12) {
            if (!readable) {
                failures.push_back({path, ERROR_FILE_NOT_FOUND});
            } else if (item.IsFolder) {
                // The tree goes before the folder's own mode: a mode without search permission,
                // set first, could bar the way into it.
                if (answer.Recurse)
                    SetAttributesRecursive(path, answer.Change, failures);
                if (answer.ApplyToFolders && answer.Change.ChangesMode()) {
                    TKRAttrChange own = answer.Change;
                    own.SetTime = false; // a folder's own time is never changed
                    if (const DWORD r = ApplyAttrChange(path, own))
                        failures.push_back({path, r});
                }
            } else if (const DWORD r = ApplyAttrChange(path, answer.Change)) {
                failures.push_back({path, r});
            }
        }
        // Done items are deselected, and skipped ones too since they have no failures. Failed
        // items stay selected, and the refresh at the end keeps that selection.
        if (failures.empty()) {
            const int index = v->FListView->FileList()->IndexOfName(nameOf(path));
            if (index >= 0)
                v->FListView->Select(index, false);
        } else {
            ReportAttrFailures(failures);
        }
    }
    // The next run starts with a new dialog instead of this run's choices.
    FDialogs->attributes.reset();
    v->RefreshList(true, true);
}

void TKRRenameCommands::ShowComments(TKorvandelView* v)
{
    v->FListView->update();
    v->UpdateFileInfo(v->FListView->ItemFocused());
}

// Collects the comments in the pane's list and writes them with one save after the loop. Cancel at
// the third item therefore still saves the first two.
void TKRRenameCommands::EditComments()
{
    TKorvandelView* v = ActiveView ? ActiveView() : nullptr;
    if (!Available(v) || !WorkingList)
        return;
    const int n = v->FillWorkingFileList(WorkingList, false, true, false);
    if (n == 0)
        return;
    const QStringList names = WorkingList->FileNames();
    if (LastSelection)
        v->FListView->CopySelection(LastSelection);
    MonitorPause pause(v); // writing the comment file must not re-read the folder
    TKRFileList* list = v->FListView->FileList();
    const QString format = LangText(QStringLiteral("MSG_DESCRIPT"),
                                    QStringLiteral("Add/Edit comment for a file.\nComment will be shown on file information "
                                                   "status bar.\n<b>%s</b>"));
    for (const QString& name : names) {
        // Looked up again for each name, as an index could be out of date after a box was open; a
        // name no longer listed is skipped.
        const int index = list->IndexOfName(name);
        if (index < 0)
            continue;
        QString comment = list->Items(index)->Description;
        if (!AskComment(LangFormat(format, MarkupEscape(platform::VisibleName(name))), comment))
            break;
        list->Items(index)->SetDescription(comment);
        v->FListView->Select(index, false);
    }
    QStringList leftOut;
    const DWORD r = SaveDescriptions(v->FAdapter->GetCurrentPath(), list, &leftOut);
    if (r != ERROR_SUCCESS)
        ReportCommentError(r);
    else if (!leftOut.isEmpty())
        ReportCommentError(ERROR_INVALID_NAME); // a name holding "=" or a line break cannot carry one
    ShowComments(v);
}

void TKRRenameCommands::ClearComments()
{
    TKorvandelView* v = ActiveView ? ActiveView() : nullptr;
    if (!Available(v))
        return;
    const QString folder = v->FAdapter->GetCurrentPath();
    struct stat st;
    const QString file = folder + u'/' + QLatin1String(kDescriptionFile);
    // lstat sees the entry itself, so a dangling link counts as present. With no comment file the
    // question is not asked.
    if (::lstat(platform::EncodeName(file).constData(), &st) != 0 || !AskClearComments())
        return;
    MonitorPause pause(v);
    // On failure the comments in the list stay, matching the file that is still there.
    if (const DWORD r = RemoveDescriptionFile(folder)) {
        ReportCommentError(r);
        return;
    }
    // Clears the comments in memory, so a repaint is enough and the folder need not be read again.
    TKRFileList* list = v->FListView->FileList();
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetDescription(QString());
    ShowComments(v);
}

// ---- the main window's side ----------------------------------------------------------------

void TfMain::CreateRenameCommands()
{
    FRenameCmds = std::make_unique<TKRRenameCommands>();
    TKRRenameCommands& r = *FRenameCmds;
    r.ActiveView = [this] { return FActiveView; };
    r.WorkingList = FWorkingList.get();
    r.LastSelection = FLastSelection.get();
    r.ProgramDir = FProgramDir;
    r.UserDataDir = FUserDataDir;
    r.Owner = this;
}
