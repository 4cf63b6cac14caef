// The main window's clipboard commands (copy, cut, paste, paste as shortcut) and what the
// panes ask of it when files are dropped on them.
#include "main/formMain.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/View.h"
#include "platform/Paths.h"
#include "settings/InternalCommand.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

// Runs copy, cut and paste for the active pane and keeps the flag that decides whether paste is
// enabled. Menu actions and named commands meet in EditCopyToClipboard, which gathers a local
// pane's files through the shared working list and drop source, and in EditPaste, which hands the
// work to the pane. HookClipboardCommands must run once the menu items exist, since a missing one
// is skipped; from then on clipboard changes refresh the flag.
void TfMain::CopyMoveFiles(TKorvandelView*, const QStringList& files, const QString& dest, bool move)
{
    CopyMoveFiles(-1, &files, dest, move);
}

bool TfMain::ConfirmDrop(TKorvandelView*, int count, bool move)
{
    const QString text = move ? LangText(QStringLiteral("DROPMOVE_CONFIRM"), QStringLiteral("You want to move %d obejct(s)?"))
                              : LangText(QStringLiteral("DROPCOPY_CONFIRM"), QStringLiteral("You want to copy %d object(s)?"));
    return ShowMsgBox(LangText(QStringLiteral("DRAGDROP"), QStringLiteral("Drag and Drop")), QString(), LangFormat(text, count),
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TfMain::EditCopyToClipboard(bool cut)
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal || !FWorkingList)
        return;
    TKRShellChangeNotify* notify = v->FChangeNotify.get();
    // Notification stays off while the list is gathered and ghosted; the end of the method turns
    // it on again unless FDisabled is set.
    notify->SetActive(false);
    if (!FDropSource)
        FDropSource = std::make_unique<TKRDropFileSource>();
    v->FillWorkingFileList(FWorkingList.get(), false, false, false);
    FDropSource->Files = FWorkingList->FileNames();
    // Entries are ghosted only after the cut has succeeded, so a failed one leaves the list
    // looking as it did.
    if (cut && FDropSource->CutToClipboard()) {
        TKRFileList* list = v->FListView->FileList();
        for (const auto& f : FWorkingList->Files) {
            // The list is searched by bare name: "/home/u/a.txt" is looked up as "a.txt". A name
            // no longer listed gives a negative index and is skipped.
            const int i = list->IndexOfName(platform::LastComponent(f.Name));
            if (i >= 0)
                list->Items(i)->Ghosted = true;
        }
        v->FListView->update();
    } else if (!cut) {
        FDropSource->CopyToClipboard();
    }
    FDropSource->Files.clear();
    if (!notify->FDisabled)
        notify->SetActive(true);
    UpdatePasteItems();
}

void TfMain::EditPaste(bool asShortcut)
{
    if (FActiveView)
        FActiveView->PasteFromClipboard(asShortcut);
}

void TfMain::UpdatePasteItems()
{
    // Kept here so that the enabled states never ask the clipboard's owner (a round trip).
    QClipboard* c = QGuiApplication::clipboard();
    FClipboardHasFiles = c && Krdroptarget::HasFileFormats(c->mimeData());
    UpdateCommandStates();
}

// True means the name was recognized, even if the command then did nothing; false lets
// ExecuteInternalCommand go on to its other handlers.
bool TfMain::RunClipboardCommand(const QString& name)
{
    if (name.compare(u"EditCopy", Qt::CaseInsensitive) == 0)
        EditCopyToClipboard(false);
    else if (name.compare(u"EditCut", Qt::CaseInsensitive) == 0)
        EditCopyToClipboard(true);
    else if (name.compare(u"EditPaste", Qt::CaseInsensitive) == 0)
        EditPaste(false);
    else
        return false;
    return true;
}

void TfMain::HookClipboardCommands()
{
    auto hook = [this](const char* name, std::function<void()> handler) {
        // The action keeps its own copy of the handler, which therefore outlives this method.
        if (QAction* a = MenuItem(QString::fromLatin1(name))) {
            connect(a, &QAction::triggered, this, [handler] { handler(); });
        }
    };
    for (const char* n : {"miEditCopy", "mipEditCopy"})
        hook(n, [this] { EditCopyToClipboard(false); });
    for (const char* n : {"miEditCut", "mipEditCut"})
        hook(n, [this] { EditCopyToClipboard(true); });
    for (const char* n : {"miEditPaste", "mipEditPaste"})
        hook(n, [this] { EditPaste(false); });
    hook("miPasteAsShortcut", [this] { EditPaste(true); });
    if (QClipboard* c = QGuiApplication::clipboard())
        connect(c, &QClipboard::dataChanged, this, [this] { UpdatePasteItems(); });
    // dataChanged reports only later changes, so the flag gets its starting value here.
    UpdatePasteItems();
}
