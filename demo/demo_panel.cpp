// One file pane on a folder, to be looked at: demo_panel [FOLDER] [--screenshot FILE]
#include "panels/View.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder = QDir::homePath();
    QString shot;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size())
            shot = args[++i];
        else
            folder = args[i];
    }
    TKorvandelView view(nullptr);
    view.setWindowTitle("Korvandel pane: " + folder);
    view.resize(640, 480);
    view.Initialize();
    view.GoToFolder(folder);
    view.show();
    if (!shot.isEmpty()) {
        QTimer::singleShot(800, [&] {
            view.grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
