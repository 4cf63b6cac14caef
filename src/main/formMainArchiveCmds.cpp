// The main window's side of the archive commands: the questions with the program's dialogs,
// the add-to-archive dialog filled from the settings and the panes, the archive menu's state.
#include "main/formMain.h"

#include "archive/Archive.h"
#include "archive/OwnTemporaries.h"
#include "archive/formAddToArchive.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/CommonText.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

void TfMain::CreateArchiveCommands()
{
    FArchiveCmds = std::make_unique<TKRArchiveCommands>();
    TKRArchiveCommands& a = *FArchiveCmds;
    a.GetView = [this](int index) { return GetView(index); };
    a.ActiveView = [this] { return FActiveView; };
    a.Settings = GlobalSetting;
    a.WorkingList = FWorkingList.get();
    a.LastSelection = FLastSelection.get();
    a.Owner = this;
    a.ServePanes();
    a.AskDestination = [this](const QString& caption) { return SelectDestination(caption); };
    a.SetLastDestination = [this](const QString& folder) {
        if (FFileOps)
            FFileOps->SetLastDestination(folder);
    };
    // The checked copy opens as a local file does: in the desktop's application for its type
    // (an executable one is never started), and a failure says so.
    a.OpenFile = [](const QString& file) {
        if (!quaneShell::OpenDocument(file))
            ShowMsgBox(QString(), QString(),
                       CannotOpenText(file),
                       MB_OK | MB_ICONERROR);
    };
    a.JobDone = [this] {
        if (GlobalSetting && GlobalSetting->CompleteSound && FFileOps && FFileOps->PlaySound) {
            const QString wav = FProgramDir + QStringLiteral("/complete.wav");
            if (IsRegularFile(wav))
                FFileOps->PlaySound(wav);
        }
        activateWindow();
    };
    a.AskAddInfo = [this](TKRArcAddInfo& info, const QStringList& names, TKorvandelView* view) {
        TfAddToArc dlg(this);
        dlg.ExpandMacros = [this](const QString& t) { return ExpandProgramMacros(t, FProgramDir); };
        const QString folder = view->FAdapter->GetCurrentPath();
        for (const QString& n : names)
            if (quaneShell::FolderExists(platform::JoinPath(folder, n))) {
                dlg.chkRecursive->setChecked(true);
                break;
            }
        QString base;
        if (names.size() == 1) {
            base = names.first();
            const qsizetype dot = base.lastIndexOf(u'.');
            if (dot > 0 && !quaneShell::FolderExists(platform::JoinPath(folder, base)))
                base.truncate(dot);
        } else {
            base = folder == u"/" ? QStringLiteral("root") : platform::LastComponent(folder);
        }
        dlg.cbFileName->addItem(base);
        TKorvandelView* other = GetView(view->FIndex == 0 ? 1 : 0);
        if (other && other != view && other->LocationKind() == lkLocal)
            dlg.cbFileName->addItem(platform::JoinPath(other->FAdapter->GetCurrentPath(), base));
        dlg.cbFileName->setCurrentIndex(0);
        TKorvandelSetting* s = GlobalSetting;
        if (s) {
            dlg.RarProg = s->RarProg;
            dlg.AlzProg = s->AlzProg;
            // 7z and ARJ need no program of the user's own: the installed ones are proposed.
            dlg.SevenZipProg = s->SevenZipProg.isEmpty() ? TKRArchive::SevenZipProgram() : s->SevenZipProg;
            dlg.ArjProg = s->ArjProg.isEmpty() ? TKRArchive::ArjProgram() : s->ArjProg;
            dlg.cbCompLevel->setCurrentIndex(std::clamp<int>(s->ArcCompLevel, 0, 2));
        }
        dlg.SetFormat(s ? int(s->ArcFormat) : int(akZIP));
        if (!dlg.GetFormat())
            dlg.SetFormat(akZIP);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        if (s) {
            s->ArcCompLevel = qint16(dlg.cbCompLevel->currentIndex());
            s->ArcFormat = qint16(dlg.GetFormat());
            s->RarProg = dlg.RarProg;
            s->AlzProg = dlg.AlzProg;
            s->SevenZipProg = dlg.SevenZipProg;
            s->ArjProg = dlg.ArjProg;
        }
        info.ArchivePath = dlg.GetFileName();
        info.Format = dlg.GetFormat();
        info.Password = dlg.ePassword->text();
        info.Recursive = dlg.chkRecursive->isChecked();
        info.Level = dlg.cbCompLevel->currentIndex();
        info.VolumeSize = dlg.cbVolume->currentIndex() == 0 ? 0 : ParseSizeText(dlg.cbVolume->currentText());
        const QString program = info.Format == akRAR ? dlg.RarProg : info.Format == akALZ ? dlg.AlzProg
                              : info.Format == akARJ ? dlg.ArjProg : info.Format == akSevenZip ? dlg.SevenZipProg : QString();
        info.ExternalProgram = ExpandProgramMacros(program, FProgramDir);
        return true;
    };
    // Copy and move out of an archive pane extract what it has selected.
    if (FFileOps) {
        FFileOps->ExtractFromArchive = [this](TKorvandelView* view, const QString& dest) {
            FArchiveCmds->ExtractFromPane(view, dest);
        };
        FFileOps->DeleteInArchive = [this](TKorvandelView* view, const QStringList& entries) {
            FArchiveCmds->DeleteInArchive(view, entries);
        };
        FFileOps->CopyIntoArchive = [this](TKorvandelView* from, TKorvandelView* to) { FArchiveCmds->CopyIntoArchive(from, to); };
        // An edited copy that its archive cannot take goes where the user said as any copy does.
        a.SaveCopyTo = [this](const QString& file, const QString& folder) {
            if (!FFileOps || !quaneShell::FolderExists(folder))
                return false;
            const QStringList files{file};
            FFileOps->CopyMoveFiles(-1, &files, folder, false);
            return true;
        };
    }
    // What an earlier run left (it was killed, or the session ended) goes now, and what it left
    // unanswered is asked now.
    RemoveDeadTemporaries();
    a.ResumeEditedCopies();
}

void TfMain::AskPassword(TKorvandelView*, const QString& name, QString& password, bool& cancel)
{
    cancel = !(FArchiveCmds && FArchiveCmds->AskPassword && FArchiveCmds->AskPassword(name, password));
}

void TfMain::ShowArchiveError(TKorvandelView*, const QString& text)
{
    if (FArchiveCmds && FArchiveCmds->ShowError)
        FArchiveCmds->ShowError(text);
}

void TfMain::OpenArchiveEntry(TKorvandelView* view, const QString& innerPath)
{
    if (FArchiveCmds)
        FArchiveCmds->OpenArchiveEntry(view, innerPath);
}

void TfMain::miArcExtractClick(int tag)
{
    if (FArchiveCmds)
        FArchiveCmds->ExtractSelection(tag, QString());
}

void TfMain::miArcAddToArchiveClick(int tag)
{
    if (FArchiveCmds)
        FArchiveCmds->AddToArchive(tag != 0);
}

void TfMain::pmArchivePopup()
{
    // Extracting into the current folder, or packing, needs a local pane: decided with every
    // other command's state.
    UpdateCommandStates();
}
