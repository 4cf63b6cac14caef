// Small commands of the main window: Open with Parameters, What is this file?, Homepage and
// Email (formMain.h).
#include "main/formMain.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/ListAdapter.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formMsgBox.h"
#include "platform/FileOps.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeDatabase>

// These handlers act on the focused entry of the active pane or on a setting, and each returns
// silently when the pane, entry or setting it needs is missing. Starting a file and describing its
// type need a real path, so both are kept to plain files of a local pane. Message texts come from
// LangText with an English fallback, and names put into them go through MarkupEscape because those
// texts carry markup.
void TfMain::miParameterOpenClick()
{
    TKorvandelView* v = FActiveView;
    TKRFileItem* f = v && v->FAdapter ? v->FListView->ItemFocused() : nullptr;
    if (!f)
        return;
    // Kept as an own copy because it is still needed after ChangePath, when the list that f points
    // into may have been replaced.
    const QString name = f->GetFileName();
    if (f->Kind == fkFolder) {
        // Into the folder here, and into the folder of the same name in the other pane; ".."
        // (which every list has) moves this pane only.
        TKorvandelView* other = GetView(v->FIndex == 1 ? 0 : 1);
        v->FAdapter->ChangePath(name, true);
        // With panes on /a and /b that both list "src", they end on /a/src and /b/src; if /b has
        // no such entry, the other pane stays where it is.
        if (name != u".." && other && other != v && other->FAdapter && other->FListView->FileList()->IndexOfName(name) >= 0)
            other->FAdapter->ChangePath(name, true);
        return;
    }
    if (f->Kind != fkFile || v->LocationKind() != lkLocal || !AskText)
        return;
    const QString path = v->FullPathOf(name);
    QString parameters;
    const QString message = LangFormat(LangText(QStringLiteral("MSG_OPEN_WITH_PARAM"),
                                                QStringLiteral("Type parameters to be used with this file execution\n<b>%s</b>")),
                                       MarkupEscape(name));
    // Only a cancel ends here. An empty text goes on, and the file is opened with an empty
    // argument list.
    if (!AskText(LangText(QStringLiteral("OPEN_WITH_PARAM"), QStringLiteral("Open with parameter(s)")), message, parameters))
        return;
    // The macros are filled in word by word: a name never becomes part of a command's syntax.
    const QStringList arguments = parameters.isEmpty() ? QStringList() : ExpandCommandMacros(v->FIndex, parameters);
    if (!quaneShell::ExecuteFile(path, arguments, v->FAdapter->GetCurrentPath(), false))
        ShowMsgBox(QString(), QString(),
                   CannotOpenText(path),
                   MB_OK | MB_ICONERROR);
}

// The name and the strings from the type database are escaped one by one, so a file name holding
// markup characters is shown as typed and cannot alter the message's layout.
QString TfMain::FileTypeInfo(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The desktop's default comes first when it names one.
    const QList<quaneShell::TKRDesktopApp> apps = quaneShell::DesktopApplicationsFor(type.name());
    QString app = apps.isEmpty() ? QString() : apps.first().Name;
    if (app.isEmpty())
        app = LangText(QStringLiteral("MSG_NOAPPLICATION"), QStringLiteral("(none)"));
    return LangFormat(LangText(QStringLiteral("MSG_FILETYPEINFO"), QStringLiteral("<b>%s</b>\n\nType: %s\nMIME type: %s\nOpens with: %s")),
                      MarkupEscape(KRFileSys::FileNameOf(path)), MarkupEscape(type.comment()), MarkupEscape(type.name()),
                      MarkupEscape(app));
}

void TfMain::miFileInfoClick()
{
    TKorvandelView* v = FActiveView;
    TKRFileItem* f = v ? v->FListView->ItemFocused() : nullptr;
    if (!f || f->Kind != fkFile || v->LocationKind() != lkLocal)
        return;
    ShowMsgBox(LangText(QStringLiteral("TITLE_FILETYPEINFO"), QStringLiteral("What is this file?")), QString(),
               FileTypeInfo(v->FullPathOf(f->GetFileName())), MB_OK | MB_ICONINFORMATION);
}

void TfMain::miEmailClick()
{
    if (!GlobalSetting)
        return;
    // Trimmed first, so a setting that holds only spaces counts as no address and the clipboard
    // keeps its content.
    const QString email = GlobalSetting->Email.trimmed();
    if (email.isEmpty()) {
        ShowMsgBox(windowTitle(), QString(),
                   LangText(QStringLiteral("MSG_NOEMAIL"), QStringLiteral("No contact address is set (\"email\" in korvandel.ini).")),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    QGuiApplication::clipboard()->setText(email);
    ShowMsgBox(windowTitle(), QString(),
               LangFormat(LangText(QStringLiteral("EMAILCOPIED"), QStringLiteral("The e-mail address %s is copied to the clipboard.")),
                          MarkupEscape(email)),
               MB_OK | MB_ICONINFORMATION);
}
