// The main window's Options and Shortcut Keys commands: the dialogs of the settings library,
// which reach back to the window through its settings host.
#include "main/formMain.h"

#include "controls/KRFileListView.h"
#include "settings/Setting.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/Common.h"

#include <QAction>
#include <QScreen>

void TfMain::miOptionsClick()
{
    // The page shows, and Apply keeps, the panes' sort as it is now (a column header may have
    // changed it since the settings last took it).
    for (TKorvandelView* v : FViews)
        StoreViewSettings(v);
    TfPreferences dialog(this);
    const TKRFileColorMap* colors = FActiveView && FActiveView->FListView ? FActiveView->FListView->ColorMap() : nullptr;
    if (dialog.Execute(GlobalSetting, colors) == QDialog::Accepted)
        ApplySettings(dialog.ColorMap());
}

void TfMain::miShortcutClick()
{
    if (fShortcut)
        return;
    auto* w = new TfShortcut(this);
    w->FShortCutList = FShortCutList.get();
    fShortcut = w;
    // Beside the main window, as high as it, kept inside the work area.
    const QRect main = frameGeometry();
    int left = main.left() + main.width();
    if (const QScreen* screen = this->screen(); screen && left + 300 > screen->availableGeometry().right())
        left = screen->availableGeometry().right() - 300;
    w->setGeometry(left, main.top(), 300, main.height());
    w->show();
}

QString TfMain::MenuItemCaption(const QString& name) const
{
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            const QString caption = a->property("Caption").toString();
            const qsizetype tab = caption.indexOf(QLatin1String("\\t"));
            return tab < 0 ? caption : caption.left(tab);
        }
    return QString();
}
