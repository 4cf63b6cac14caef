// A pane in each list style, the Advanced Selection box and the Save File List dialog, to be
// looked at:  demo_selection FOLDER --shots DIR  (writes style-0.png .. style-3.png,
// advselect.png and savelist.png into DIR and quits).
#include "controls/KRFileListView.h"
#include "main/SelectionCommands.h"
#include "operations/formSaveList.h"
#include "panels/View.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

// Opens a pane, selects some files by mask and then either leaves it to the user or pictures it in
// each style, followed by two dialogs. In picture mode there is no exec(): settle processes events
// for a set time after each change, so that the widgets are up to date when grabbed.
static void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder = QDir::homePath(), shots;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--shots" && i + 1 < args.size())
            shots = args[++i];
        else
            folder = args[i];
    }
    TKorvandelView view(nullptr);
    view.resize(720, 480);
    view.Initialize();
    view.GoToFolder(folder);
    view.show();
    settle(1000);
    TKRCustomFileListView* l = view.FListView;
    // Done before the first picture so that every style shows a selection; the save dialog at the
    // end receives the same files.
    KRSelect::SelectByMasks(l, QStringLiteral("*.txt;*.png"), true);
    if (shots.isEmpty())
        return app.exec();
    // The number serves as both style and file name: 2 is cast to a list style and saved as
    // style-2.png.
    for (int style = 0; style < 4; ++style) {
        view.setWindowTitle(QStringLiteral("List style %1").arg(style));
        l->SetListStyle(TKRListStyle(style));
        settle(700);
        view.grab().save(QDir(shots).filePath(QStringLiteral("style-%1.png").arg(style)));
    }
    TfGetText box;
    box.setWindowTitle(QStringLiteral("Advanced Selection"));
    box.lMessage->setText(QStringLiteral("Type filters you want to use with semi-colon separator.\nex) *.exe;*.txt;today???.xls"));
    box.SetInputText(QStringLiteral("*.txt;*.png"));
    box.show();
    settle(400);
    box.grab().save(QDir(shots).filePath(QStringLiteral("advselect.png")));
    box.hide();
    TfSaveList save;
    // Replaces the modal run, so that Execute gets a picture taken and a fixed result instead of
    // waiting for the user; it must be set before Execute is called.
    save.RunModal = [&](TfSaveList& d) {
        d.show();
        settle(400);
        d.grab().save(QDir(shots).filePath(QStringLiteral("savelist.png")));
        return 2;
    };
    save.Execute(l->SelectedFiles());
    return 0;
}
