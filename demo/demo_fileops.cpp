// Shows the file operations' dialogs on a small temporary tree: the conflict dialog, the
// delete confirmation and the select-destination dialog. --screenshot PREFIX saves each one as
// PREFIX-<name>.png instead of waiting.
#include "operations/formDelConfirm.h"
#include "operations/formFileExists.h"
#include "operations/formSelectDest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

// Builds three dialogs over two temporary files and shows them together, without blocking, under a
// single event loop. Without a prefix the loop runs until the user is done; with one, a timer
// grabs all three and quits. The dialogs and the temporary folder are locals of main, so they last
// as long as the loop that uses them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shots;
    // Stops one short of the end, so a value always follows the flag.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--screenshot"))
            shots = QString::fromLocal8Bit(argv[i + 1]);
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("a"));
    QDir().mkpath(tmp.filePath("b"));
    for (const char* p : {"a/report.txt", "b/report.txt"}) {
        QFile f(tmp.filePath(p));
        f.open(QIODevice::WriteOnly);
        // The sizes differ, 123456 bytes against 789, so the conflict dialog has two distinct
        // files to compare.
        f.write(QByteArray(p[0] == 'a' ? 123456 : 789, 'x'));
    }
    TfFileExists exists;
    exists.ShowResume(true);
    exists.SetFileNames(tmp.filePath("b/report.txt"), tmp.filePath("a/report.txt"));
    TfDelConfirm confirm;
    // This file is never created; the dialog is given its path and attributes directly.
    confirm.Path = tmp.filePath("a/.hidden");
    confirm.Attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    TfSelectDest dest;
    dest.setWindowTitle("Copy - Select a destination");
    dest.SuggestedPath = tmp.filePath("b");
    dest.RecentList = {tmp.filePath("a")};
    dest.WorkFolderList = {QDir::homePath(), "", "", "", ""};
    const QList<QPair<QString, QWidget*>> forms = {{"exists", &exists}, {"confirm", &confirm}, {"dest", &dest}};
    for (const auto& f : forms)
        f.second->show();
    if (shots.isEmpty())
        return app.exec();
    // The delay gives the event loop time to paint the windows before they are grabbed.
    QTimer::singleShot(300, [&] {
        for (const auto& f : forms)
            f.second->grab().save(shots + "-" + f.first + ".png");
        app.quit();
    });
    return app.exec();
}
