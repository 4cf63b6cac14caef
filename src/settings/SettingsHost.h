// The main window as the settings dialogs see it: the window installs itself at start-up so that
// Apply in the preferences and an edited key in the shortcut window reach it without the
// settings library knowing the window.  Main thread only.
#pragma once

#include <QString>

class TKRFileColorMap;

class TKRSettingsHost {
public:
    virtual ~TKRSettingsHost() = default;
    // Applies the settings object and the given colour map (valid only during the call) to the
    // running window and saves them; returns when everything is applied.
    virtual void ApplySettingsMessage(TKRFileColorMap* colors) = 0;
    // Saves the key bindings and gives the menus, the toolbar and the keys their new keys.
    virtual void SaveAndApplyShortcuts() = 0;
    // The designed caption of a menu item ("&R. Refresh"), without its key column; "" when the
    // window has no item of that name.
    virtual QString MenuItemCaption(const QString& name) const = 0;
    // The folder "$(PROGRAMDIR)" stands for when the window runs a program; "" for the
    // executable's own folder.
    virtual QString ProgramDir() const { return QString(); }
};

// "$(PROGRAMDIR)" as the running window expands it: the host's folder, else the executable's.
QString HostProgramDir();

// The installed host; null while none is (the dialogs then only edit).
TKRSettingsHost* SettingsHost();
void SetSettingsHost(TKRSettingsHost* host);
