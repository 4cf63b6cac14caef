// The program entry: the application object, the main window, the message loop.
#include "main/formMain.h"
#include "shell/formMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvandel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvandel"));
    try {
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        // A debug aid: grab the window into an image once it is up, then quit.
        QString screenshot;
        for (qsizetype i = 0; i < args.size(); ++i)
            if (args[i].startsWith(QLatin1String("--screenshot="))) {
                screenshot = args[i].mid(13);
                args.removeAt(i);
                break;
            }
        TfMain main(args);
        if (main.QuitAtStart())
            return main.StartUpProblems().isEmpty() ? 0 : 1;
        main.show();
        if (!screenshot.isEmpty())
            QTimer::singleShot(1500, &main, [&main, screenshot] {
                main.grab().save(screenshot);
                main.close();
            });
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvandel"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvandel"), QString());
    }
    return 1;
}
