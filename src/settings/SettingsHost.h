// The main window as the settings dialogs see it: the window installs itself at start-up so that
// Apply in the preferences and an edited key in the shortcut window reach it without the
// settings library knowing the window.  Main thread only.
#pragma once

class TKRFileColorMap;

class TKRSettingsHost {
public:
    virtual ~TKRSettingsHost() = default;
    // Applies the settings object and the given colour map (valid only during the call) to the
    // running window and saves them; returns when everything is applied.
    virtual void ApplySettingsMessage(TKRFileColorMap* colors) = 0;
    // Saves the key bindings and gives the menus, the toolbar and the keys their new keys.
    virtual void SaveAndApplyShortcuts() = 0;
};

// The installed host; null while none is (the dialogs then only edit).
TKRSettingsHost* SettingsHost();
void SetSettingsHost(TKRSettingsHost* host);
