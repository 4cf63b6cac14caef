// The Save File List window as the menu opens it: its menu letter, its fixed border, and its
// file dialog opening in the pane's folder.
#include "main/formMain.h"
#include "operations/formSaveList.h"
#include "panels/View.h"
#include "WindowWait.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(SaveListDialog, MenuLetterFixedBorderAndTheFileDialogStartsInThePanesFolder)
{
    TWindowTestEnv env;
    env.t.createFile("left/a.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    QAction* item = w.MenuItem("miSaveList");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().startsWith("&Z. ")) << item->text().toStdString();

    bool ran = false, fixed = false;
    QString start, dialogFolder;
    w.PrepareSaveList = [&](TfSaveList& d) {
        start = d.StartFolder;
        d.RunModal = [&](TfSaveList& dlg) {
            dlg.show();
            dlg.adjustSize();
            fixed = dlg.minimumSize() == dlg.maximumSize() && dlg.minimumWidth() > 0;
            // The dialog's own file dialog: read where it opened and cancel it.
            QTimer poll;
            poll.setInterval(20);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialogFolder = fd->directory().absolutePath();
                    fd->reject();
                }
            });
            poll.start();
            const QString chosen = dlg.AskFileName();
            poll.stop();
            EXPECT_TRUE(chosen.isEmpty());
            ran = true;
            dlg.btnCancel->click();
            return dlg.result();
        };
    };
    item->trigger();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(start, env.t.filePath("left"));
    EXPECT_EQ(dialogFolder, env.t.filePath("left"));
    w.close();
}
