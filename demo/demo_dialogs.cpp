// Shows the shared dialogs one after another; with --screenshot FOLDER each is saved as a PNG
// there instead of waiting for the user.
#include "archive/formAddToArchive.h"
#include "controls/KRFolderScan.h"
#include "controls/KRFolderTreeView.h"
#include "panels/formFolderTree.h"
#include "panels/formSearchFolder.h"
#include "shell/KRLabel.h"
#include "shell/formDelWarning.h"
#include "shell/formGetText.h"
#include "shell/formMessage.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"
#include "shell/formRename.h"
#include "shell/formTreeScan.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTimer>

// Fills one dialog after another with sample text and passes each to the present lambda, which
// decides whether to wait or to take a picture. Without a folder, present blocks until the dialog
// is closed, so the next one is built only then; with a folder, nothing waits for input. The
// folder tree and the search dialog share one set of scanned items, so the tree is loaded before
// the search is set up. The notice at the end bypasses present and has its own two endings.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf("--screenshot"));
    // Stays empty unless a value follows the flag, and an empty string selects the interactive
    // mode: with "--screenshot out", at is 1 and args[2] is taken.
    const QString shots = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    auto present = [&](QWidget* w, const QString& name) {
        if (shots.isEmpty()) {
            // Only a QDialog has an exec() to wait in, so other widgets are passed over in
            // interactive mode.
            if (auto* d = qobject_cast<QDialog*>(w))
                d->exec();
            return;
        }
        w->show();
        // Lets the pending show and layout events run before the widget is grabbed.
        QApplication::processEvents();
        QDir().mkpath(shots);
        w->grab().save(shots + "/" + name + ".png");
        w->hide();
    };

    TfMsgBox box;
    // Only the odd file name is escaped, so its angle brackets appear as text while the tags
    // around it still act as markup.
    box.Prepare("Korvandel", "The folder could not be read", MB_YESNOCANCEL | MB_ICONWARNING,
                "Access is denied for <b>/srv/data</b>.\nThe name <c0000FF>" + MarkupEscape("<b>odd</b> & co") + "</c> is shown as it is.");
    present(&box, "msgbox");

    auto* del = new TfDelWarning();
    del->lMsg->setText("Are you sure you want to send to the <b>RecycleBin</b> a following file/folder?\n\n<b><c0000FF>report.txt</c></b>");
    del->btnDelete->show();
    present(del, "delwarning");
    del->deleteLater();

    TfGetText text;
    text.setWindowTitle("Rename and Copy");
    text.lMessage->setText("Type a new name.\nThis file will be copied with a new name.\nOriginal filename:report.txt");
    text.SetInputText("report (2).txt");
    present(&text, "gettext");

    TfProgress progress;
    progress.lFrom->setText("/home/user/Documents/projects/a/very/long/folder/name/that/goes/on/source");
    progress.lTo->setText("/media/backup/target");
    progress.lFileName->setText("holiday-photo-0001.jpg");
    progress.ProgressBar1->setValue(40);
    present(&progress, "progress");

    TfRename rename;
    rename.lMessage->setText("Rename <b>report.txt</b> to:");
    rename.cbName->setEditText("report");
    rename.cbExt->setEditText("txt");
    present(&rename, "rename");

    auto* scan = new TfTreeScan();
    scan->lPath->setText("/usr/share/doc/some/package/with/a/long/path");
    scan->lCount->setText("1234 folders");
    present(scan, "treescan");
    scan->close();

    // The folder-tree window over a small sample tree, and the search dialog on it.
    QTemporaryDir sample;
    const QString base = sample.path() + "/home";
    // Listing the deepest folders is enough, as mkpath also creates parents such as Documents and
    // Documents/Letters.
    for (const char* d : {"Documents/Letters/2025", "Documents/Letters/2026", "Documents/Reports", "Music/Jazz", "Music/Rock",
                          "Pictures/Holidays/Alps", "Pictures/Holidays/Sea", "Pictures/Family", "Projects/korvandel/src/controls",
                          "Projects/korvandel/src/panels", "Projects/korvandel/tests", "Projects/website", "Videos"})
        QDir().mkpath(base + "/" + d);
    TfFolderTree folderTree;
    folderTree.resize(657, 480);
    TKRFolderTreeView* tree = folderTree.TreeView;
    TKRTreeItems scanned;
    TKRFolderScan().Run(base, 0, base, TKRScanOptions{}, scanned);
    tree->CurrentDrive = base;
    // Has to come before the FindPath call below, which looks the focused folder up in these
    // items.
    tree->Items->TakeTree(scanned);
    tree->SetRootLabel("Sample drive");
    // Plus binds tighter than the stream operator, so this appends a single string: the base, an
    // equals sign and the Jazz path.
    tree->LastPaths << base + "=" + base + "/Music/Jazz";
    tree->SetFocused(tree->Items->FindPath(base + "/Projects/korvandel/src/panels"));
    present(&folderTree, "foldertree");
    // Declared after folderTree and so destroyed before it, which matters because the search works
    // on that window's tree.
    TfSearchFolder search(&folderTree);
    search.SetTree(tree);
    search.cbSearch->setEditText("o");
    search.Search("o");
    present(&search, "searchfolder");

    TfAddToArc addToArc;
    addToArc.cbFileName->addItems({"report.zip", "/home/user/backup/report.zip"});
    addToArc.SevenZipProg = "/usr/bin/7zz";
    addToArc.SetFormat(akZIP);
    present(&addToArc, "addtoarchive");
    // The same dialog is presented again after the format change, under a second name so that the
    // first picture is kept.
    addToArc.SetFormat(akSevenZip);
    present(&addToArc, "addtoarchive-7z");

    TfMessage notice;
    notice.ShowMessage(nullptr, "Copied 3 files", 3000);
    if (!shots.isEmpty()) {
        notice.FBuffer.save(shots + "/message.png");
        return 0;
    }
    // The notice does not block, so the event loop runs here until the timer ends the program
    // after four seconds.
    QTimer::singleShot(4000, &app, &QApplication::quit);
    return app.exec();
}
