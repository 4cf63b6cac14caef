// The program entry: the application object, the main window, the message loop.
#include "main/formMain.h"
#include "main/formMainParts.h"
#include "main/StartUp.h"
#include "platform/NameCodec.h"
#include "shell/formMessage.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <exception>

int main(int argc, char** argv)
{
    PrepareBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvandel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvandel"));
    try {
        // From argv itself (Qt has taken out its own options by now): a folder given by a name
        // that is not valid UTF-8 stays that folder.
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << platform::DecodeName(argv[i]);
        // A debug aid: grab the window into an image once it is up, then quit.
        // --screenshot-menu=N first drops main menu N down.
        QString screenshot;
        int menu = -1;
        for (qsizetype i = args.size() - 1; i >= 0; --i) {
            if (args[i].startsWith(QLatin1String("--screenshot="))) {
                screenshot = args[i].mid(13);
                args.removeAt(i);
            } else if (args[i].startsWith(QLatin1String("--screenshot-menu="))) {
                menu = args[i].mid(18).toInt();
                args.removeAt(i);
            }
        }
        TfMain main(args); // begins reading the start folders at once, then sets its own icon
        if (main.QuitAtStart())
            return main.StartUpProblems().isEmpty() ? 0 : 1;
        QApplication::setWindowIcon(TfMain::ProgramIcon());
        main.show();
        if (!screenshot.isEmpty())
        {
            if (menu >= 0 && menu < 9)
                QTimer::singleShot(1000, &main, [&main, menu] {
                    const QRect r = main.tbMainMenu->ButtonRect(menu);
                    main.FMainMenus[size_t(menu)]->popup(main.tbMainMenu->mapToGlobal(r.bottomLeft()));
                });
            QTimer::singleShot(1800, &main, [&main, screenshot] {
                QScreen* screen = main.screen();
                (screen ? screen->grabWindow(0) : main.grab()).save(screenshot);
                QApplication::closeAllWindows();
                main.close();
            });
        }
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvandel"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvandel"), QString());
    }
    return 1;
}
