// Key bindings: the key word (virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt), its text
// ("Ctrl+Shift+R") both ways, the mapping from Qt key events to the key word, and the list of
// bindings kept in shortcut.ini.
//
// Main thread only, except the pure text and key functions, which may run anywhere.
#pragma once

#include "controls/KRFileListView.h" // TShiftState
#include "platform/Win32.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QObject;

// The key word of a virtual key with modifiers; 0 for a key code above 255.
TShortCut ShortCut(WORD key, TShiftState shift);
// Takes a key word apart (only ssShift, ssCtrl and ssAlt are set).
void ShortCutToKey(TShortCut shortCut, WORD& key, TShiftState& shift);

// Reads a key text; the modifier words "Ctrl", "Shift", "Alt" (with case) may stand in any
// order, key names are compared ignoring case, and "bksp", "esc", "ins", "del" are accepted.
// A text that names no key gives the modifier bits alone (or 0); a single character beyond
// ASCII gives 0.
TShortCut KeyTextToShortCut(const QString& keyText);
// Writes a key word: "Ctrl+", "Shift+", "Alt+" in that order, then the key's name; a key
// without a name gives the modifier words alone, and 0 gives "".
QString ShortCutToKeyText(TShortCut shortCut);
// The key has a name, so a binding can be written for it.
bool ShortCutHasKeyName(TShortCut shortCut);

// The key word of a Qt key (with its modifiers; the keypad through Qt::KeypadModifier). Shifted
// punctuation that Qt reports as its own key ("!", "?") maps back to Shift with the key that
// carries it on the US layout. Keys without a virtual key give 0; Meta is ignored.
TShortCut ShortCutFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);
// Shift, Ctrl and Alt of a Qt modifier set.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers);
TShortCut ShortCutFromKeyEvent(const QKeyEvent* event);
// The Qt key sequence of a key word, for a QAction; empty for 0 or a key Qt cannot name.
QKeySequence ShortCutToKeySequence(TShortCut shortCut);

// One binding per entry line, "command=key text"; the command is a menu item's object name
// ("miRefresh") or an internal command name ("CopyToLeft").
class TKRShortCutList {
public:
    // The built-in bindings, in their fixed order.
    TKRShortCutList();

    int Count() const { return int(Entries.size()); }
    QString GetName(int index) const;

    // Reads shortcut.ini: a file with this version's header replaces the list; another file is
    // merged into the built-in list and rewritten; a missing file is created. Returns the
    // Win32 error of a failed read or write (the list is then the best that could be read).
    DWORD LoadOrCreate(const QString& path);
    // The same, except that a missing file is not created: `missing` tells the caller to write
    // it (SaveToFile) when it will.
    DWORD Load(const QString& path, bool& missing);
    // Writes the header line and every entry, ASCII with CR LF, replacing the file atomically.
    DWORD SaveToFile(const QString& path) const;

    // The command bound to the key; "" when none is, and always for a key without a name.
    QString FindCommandByShortCut(TShortCut key) const;
    bool IsShortCutUsed(TShortCut key) const { return !FindCommandByShortCut(key).isEmpty(); }
    // The key of the first entry of that name (ignoring case); 0 when there is none.
    TShortCut GetShortCut(const QString& command) const;
    // Rewrites the first entry of that name; never adds one.
    void SetShortCut(const QString& command, TShortCut key);
    // Appends the key names not yet bound with exactly that modifier set.
    void ListFreeKeys(TShiftState shift, QStringList& list) const;
    // Gives each QAction of the owner named by an entry (object name, ignoring case) that
    // entry's key: its Qt shortcut and the key word in the dynamic property "ShortCut". An
    // empty key text clears it; later entries for one action win.
    void ApplyToMenuItems(QObject* owner) const;

    QString Header() const { return QStringLiteral("KORVANDELSHORTCUT") + Version; }

    QString Version = QStringLiteral("1.0");
    QStringList Entries;
};
