/*
 * Builds a context menu from the verbs the caller supplies, and shows it. FillShellContextMenu
 * adds one action per non-empty verb and an Open With submenu of the applications for the MIME
 * type; ShowShellContextMenu runs a filled menu until it closes. Each action keeps its own copy of
 * its callback, so the verbs need not outlive the filling.
 */
#include "panels/ShellContextMenu.h"

#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QIcon>
#include <QMenu>
#include <QMimeDatabase>

QString ShellMenuMimeType(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    return QMimeDatabase().mimeTypeForFile(paths.first()).name();
}

int FillShellContextMenu(QMenu* menu, const QStringList& paths, const TKRShellMenuVerbs& verbs, const QString& mimeType)
{
    auto verb = [menu](const QString& key, const char* text, const std::function<void()>& run) {
        if (!run)
            return;
        QAction* a = menu->addAction(LangText(key, QString::fromUtf8(text)));
        a->setObjectName(key);
        // The menu is the connection's context, so the connection ends with it; the wrapper drops
        // the checked flag that triggered passes.
        QObject::connect(a, &QAction::triggered, menu, [run] { run(); });
    };
    verb(QStringLiteral("SHELLMENU_OPEN"), "&Open", verbs.Open);
    int apps = 0;
    if (!paths.isEmpty()) {
        QMenu* with = menu->addMenu(LangText(QStringLiteral("SHELLMENU_OPENWITH"), QStringLiteral("Open &With")));
        with->setObjectName(QStringLiteral("SHELLMENU_OPENWITH"));
        with->menuAction()->setObjectName(QStringLiteral("SHELLMENU_OPENWITH"));
        const auto launch = verbs.Launch ? verbs.Launch : [](const QString& id, const QStringList& p) {
            return quaneShell::LaunchDesktopApplication(id, p);
        };
        // A MIME type given by the caller saves looking the file up here.
        for (const quaneShell::TKRDesktopApp& app : quaneShell::DesktopApplicationsFor(mimeType.isEmpty() ? ShellMenuMimeType(paths) : mimeType)) {
            QAction* a = with->addAction(QIcon::fromTheme(app.IconName), app.Name);
            a->setData(app.Id);
            // Id and paths are copied because app is gone after this turn of the loop and the
            // click comes later.
            QObject::connect(a, &QAction::triggered, menu, [launch, id = app.Id, paths] { launch(id, paths); });
            ++apps;
        }
        if (verbs.OpenWithOther) {
            if (apps)
                with->addSeparator();
            QAction* other = with->addAction(LangText(QStringLiteral("SHELLMENU_OPENWITHOTHER"), QStringLiteral("Other Application...")));
            other->setObjectName(QStringLiteral("SHELLMENU_OPENWITHOTHER"));
            QObject::connect(other, &QAction::triggered, menu, [run = verbs.OpenWithOther] { run(); });
        }
        // With no application and no Other entry the submenu stays visible but greyed.
        with->setEnabled(!with->isEmpty());
    }
    // QMenu collapses adjacent separators by default, so a group with no verbs leaves no double
    // line.
    menu->addSeparator();
    verb(QStringLiteral("SHELLMENU_RESTORE"), "R&estore", verbs.Restore);
    verb(QStringLiteral("SHELLMENU_CUT"), "Cu&t", verbs.Cut);
    verb(QStringLiteral("SHELLMENU_COPY"), "&Copy", verbs.Copy);
    verb(QStringLiteral("SHELLMENU_PASTE"), "&Paste", verbs.Paste);
    menu->addSeparator();
    verb(QStringLiteral("SHELLMENU_RENAME"), "Rena&me", verbs.Rename);
    verb(QStringLiteral("SHELLMENU_DELETE"), "&Delete", verbs.Delete);
    menu->addSeparator();
    verb(QStringLiteral("SHELLMENU_PROPERTIES"), "P&roperties", verbs.Properties);
    return apps;
}

bool ShowShellContextMenu(QWidget* owner, const QStringList& paths, const QPoint& globalPos,
                          const TKRShellMenuVerbs& verbs)
{
    QMenu menu(owner);
    menu.setObjectName(QStringLiteral("ShellContextMenu"));
    FillShellContextMenu(&menu, paths, verbs);
    return menu.exec(globalPos) != nullptr;
}
