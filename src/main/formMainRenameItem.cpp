// The main window's Rename command: one entry after the other through the small rename box,
// and the commands that copy the chosen entries' paths as text.
#include "main/formMain.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/View.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/Common.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/LangManager.h"
#include "shell/MarkupLabel.h"
#include "shell/formRename.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name box and the extension box of one entry: a folder keeps its whole name, a file is
// split at its last dot (".profile" has an empty name and the extension "profile").
std::pair<QString, QString> SplitForRename(const QString& name, bool folder)
{
    if (folder)
        return {name, QString()};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

} // namespace

void TfMain::miRenameClick()
{
    TKorvandelView* v = FActiveView;
    // Inside an archive nothing happens; remote sites rename through their own source, which
    // the window does not drive yet.
    if (!v || v->LocationKind() != lkLocal || !FWorkingList)
        return;
    if (v->FillWorkingFileList(FWorkingList.get(), false, false, false) <= 0)
        return;
    TKRFileItem* focused = v->FListView->ItemFocused();
    QString focusName = focused ? focused->GetFileName() : QString();
    FWorkingList->NewNames = FWorkingList->FileNames();
    if (FLastSelection)
        v->FListView->CopySelection(FLastSelection.get());
    TKRShellChangeNotify* notify = v->FChangeNotify.get();
    if (notify)
        notify->SetActive(false);

    TfRename box(this);
    box.setWindowTitle(LangText(QStringLiteral("RENAME"), QStringLiteral("Rename")));
    const QString format = LangText(QStringLiteral("MSG_RENAME"),
                                    QStringLiteral("Type a new file name.(/:*?\"<>| characters cannot be used.)\n\n"
                                                   "<b><c0000FF>%s</c></b> <c666666>(%d / %d)</c>"))
                               .left(256);
    const int n = int(FWorkingList->Files.size());
    for (int i = 0; i < n; ++i) {
        const QString path = FWorkingList->Files[size_t(i)].Name;
        const QString name = platform::LastComponent(path);
        const QString folder = KRFileSys::ParentOf(path);
        // The name as it can be told from a look-alike (its invalid bytes visibly marked).
        box.lMessage->setText(LangFormat(format, MarkupEscape(platform::VisibleName(name)), i + 1, n));
        // Asked now, not taken from the list: the box lets the list refill meanwhile.
        struct stat st;
        const bool isFolder = ::stat(platform::EncodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode);
        const auto [base, ext] = SplitForRename(name, isFolder);
        box.cbName->setEditText(base);
        box.cbExt->setEditText(ext);
        box.cbName->lineEdit()->selectAll();
        box.cbName->setFocus();
        const bool ok = ExecRenameBox ? ExecRenameBox(box) : box.exec() == QDialog::Accepted;
        if (!ok)
            break;
        const QString newName = box.cbExt->currentText().isEmpty() ? box.cbName->currentText()
                                                                     : box.cbName->currentText() + u'.' + box.cbExt->currentText();
        if (newName == name)
            continue;
        // One name in the same folder: never "." or "..", never a way into another folder.
        DWORD error = ERROR_SUCCESS;
        if (newName.isEmpty() || newName == u"." || newName == u".." || newName.contains(u'/') || newName.contains(QChar(0))) {
            error = ERROR_INVALID_NAME;
        } else {
            const int dir = KRFileSys::OpenFolder(folder);
            if (dir < 0) {
                error = ErrnoToWin32(errno);
            } else {
                // The entry by its exact bytes, and never over an existing one.
                error = KRFileSys::RenameNoReplaceAt(dir, platform::EncodeName(name), dir, platform::EncodeName(newName));
                ::close(dir);
            }
        }
        if (error == ERROR_SUCCESS) {
            FWorkingList->NewNames[i] = platform::JoinPath(folder, newName);
            if (name == focusName)
                focusName = newName;
        } else if (!ShowSystemError(error, QString(), i < n - 1)) {
            break;
        }
    }
    v->RefreshList(true, true, focusName);
    if (notify && !notify->FDisabled)
        notify->SetActive(true);
}

void TfMain::CopyPathToClipboard(int tag)
{
    TKorvandelView* v = FActiveView;
    if (!v || !FWorkingList || v->FillWorkingFileList(FWorkingList.get(), false, false, false) <= 0)
        return;
    const bool doubled = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    QString text;
    for (const QString& path : FWorkingList->FileNames()) {
        QString line = tag == 1 ? platform::LastComponent(path) : tag == 2 ? KRFileSys::ParentOf(path) : path;
        if (doubled)
            line.replace(u'\\', QStringLiteral("\\\\"));
        text += line + QStringLiteral("\r\n");
    }
    while (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
    CopyTextToClipboard(text);
}
