// The main window's Options and Shortcut Keys commands: the dialogs of the settings library,
// which reach back to the window through its settings host.
#include "main/formMain.h"

#include "controls/KRFileListView.h"
#include "settings/Setting.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/Common.h"

void TfMain::miOptionsClick()
{
    TfPreferences dialog(this);
    const TKRFileColorMap* colors = FActiveView && FActiveView->FListView ? FActiveView->FListView->ColorMap() : nullptr;
    if (dialog.Execute(GlobalSetting, colors) == QDialog::Accepted)
        ApplySettings(dialog.ColorMap());
}

void TfMain::miShortcutClick()
{
    if (!fShortcut) {
        auto* w = new TfShortcut(this);
        w->FShortCutList = FShortCutList.get();
        fShortcut = w;
    }
    fShortcut->show();
    fShortcut->raise();
    fShortcut->activateWindow();
}
