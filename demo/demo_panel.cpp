// One file pane on a folder, or inside an archive, to be looked at:
//   demo_panel [FOLDER | ARCHIVE [--inner FOLDER]] [--tree] [--screenshot FILE]
// (--tree shows the folder tree beside the list)
#include "archive/ArchiveEnumerator.h"
#include "panels/View.h"

#include <QFileInfo>

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder = QDir::homePath();
    QString shot, inner;
    bool tree = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size())
            shot = args[++i];
        else if (args[i] == "--tree")
            tree = true;
        else if (args[i] == "--inner" && i + 1 < args.size())
            inner = args[++i];
        else
            folder = args[i];
    }
    TKorvandelView view(nullptr);
    view.setWindowTitle("Korvandel pane: " + folder);
    view.resize(640, 480);
    view.Initialize();
    TKRArchiveEnumerator::Register();
    const QFileInfo target(folder);
    if (target.isFile()) {
        view.GoToFolder(target.absolutePath());
        view.EnterArchive(target.absoluteFilePath());
        if (!inner.isEmpty())
            view.FAdapter->ChangePath(inner, true);
        view.setWindowTitle("Korvandel pane: " + view.DisplayPath());
    } else {
        view.GoToFolder(folder);
    }
    if (tree)
        view.ShowFolderTree(true);
    view.show();
    if (!shot.isEmpty()) {
        QTimer::singleShot(800, [&] {
            view.grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
