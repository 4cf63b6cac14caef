// The main window's Options and Shortcut Keys commands: the dialogs of the settings library,
// which reach back to the window through its settings host.
#include "main/formMain.h"

#include "controls/KRFileListView.h"
#include "settings/Setting.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/Common.h"

#include <QAction>
#include <QLayout>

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
    // Beside the main window and as high as it, the whole window on the screen. Its width is
    // known once its rows are in: the columns widen it to the captions.
    w->layout()->activate();
    w->FillList(QString());
    const QRect main = frameGeometry();
    const QMargins m = FrameMargins(w);
    PlaceInWorkArea(w, QRect(main.right() + 1 + m.left(), main.top() + m.top(), w->width(),
                             main.height() - m.top() - m.bottom()));
    w->show();
    PlaceInWorkArea(w, w->geometry()); // the rows filled once more on showing may widen it
    w->activateWindow();                // it takes the keys: the filter at once, Escape closes it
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
