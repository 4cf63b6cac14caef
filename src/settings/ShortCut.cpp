/*
 * Translates keys between three forms: text such as "Ctrl+Num /", a packed value with a Windows
 * virtual-key code in the low byte and modifier flags above it, and Qt keys. TKRShortCutList keeps
 * the bindings as "command=key text" lines, filled with the built-in defaults by the constructor
 * and then replaced or merged by Load. A key press becomes a packed value, is written as text and
 * is looked up among the lines; in the other direction a line's text is parsed and handed to a
 * menu action as a QKeySequence. The packed value is the hub, so a key missing from the name
 * tables or the Qt tables drops out of that direction.
 */
#include "settings/ShortCut.h"
#include "platform/SmallFile.h"

#include "settings/IniFile.h"

#include <QAction>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

#include <iterator>
#include <set>

namespace {

// Pairs a key's written name with its virtual-key code. KeyTextToShortCut searches by name without
// regard to case, keyName by code, so one row serves both reading and writing.
struct KeyName {
    const char* Name;
    WORD Key;
};

// Searched in this order; the writer takes the first name of a key.
const KeyName kKeyNames[] = {
    {"Escape", 27},
    {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117},
    {"F7", 118}, {"F8", 119}, {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123},
    {"Backspace", 8}, {"Enter", 13}, {"Insert", 45}, {"Delete", 46},
    {"Home", 36}, {"End", 35}, {"PageUp", 33}, {"PageDown", 34},
    {"Spacebar", 32},
    {"Left", 37}, {"Right", 39}, {"Up", 38}, {"Down", 40},
    {"Num /", 111}, {"Num *", 106}, {"Num -", 109}, {"Num +", 107}, {"Num .", 110},
    {"Num 0", 96}, {"Num 1", 97}, {"Num 2", 98}, {"Num 3", 99}, {"Num 4", 100},
    {"Num 5", 101}, {"Num 6", 102}, {"Num 7", 103}, {"Num 8", 104}, {"Num 9", 105},
};

// Pairs a US-layout character with the virtual-key code of the key that carries it.
struct PunctKey {
    char Char;
    WORD Key;
};

// These characters need no Shift. The table is also used for writing: keyName turns 191 back into
// "/", and ListFreeKeys offers these characters as keys.
const PunctKey kPlainPunct[] = {
    {'`', 192}, {'-', 189}, {'=', 187}, {'[', 219}, {']', 221}, {'\\', 220},
    {';', 186}, {'\'', 222}, {',', 188}, {'.', 190}, {'/', 191},
};

// Each stands for Shift with the key that carries it on the US layout.
const PunctKey kShiftedPunct[] = {
    {'~', 192}, {'!', 49}, {'@', 50}, {'#', 51}, {'$', 52}, {'%', 53}, {'^', 54},
    {'&', 55}, {'*', 56}, {'(', 57}, {')', 48}, {'_', 189}, {'+', 187}, {'{', 219},
    {'}', 221}, {'|', 220}, {':', 186}, {'"', 222}, {'<', 188}, {'>', 190}, {'?', 191},
};

// One default line. Both strings are plain ASCII literals that the constructor joins as
// "command=key text".
struct DefaultBinding {
    const char* Command;
    const char* KeyText;
};

// Key texts must be spelled as ShortCutToKeyText writes them (Ctrl, Shift, Alt, then the key),
// because FindCommandByShortCut compares texts. Order matters where a key occurs twice: "Spacebar"
// finds miSelect, which stands before SelectCurrAndMove. A command may have two lines, as "Delete"
// has. An empty text lists an unbound command, so that SetShortCut, which adds no lines, has one
// to change.
const DefaultBinding kDefaultShortCuts[] = {
    {"miOpen", "Enter"},
    {"miParameterOpen", "Ctrl+Enter"},
    {"miOpenAllSelectedFiles", "Ctrl+Alt+Enter"},
    {"miCopyTo", "Alt+C"},
    {"miMoveTo", "Alt+M"},
    {"miDelete", "Alt+D"},
    {"miShred", "Ctrl+Shift+D"},
    {"miRename", "Alt+R"},
    {"miAdvRename", "Shift+Alt+R"},
    {"miChangeAttributes", "Ctrl+Z"},
    {"miCalculateSelectedFolderSize", "Ctrl+Shift+R"},
    {"miProperties", "F9"},
    {"miDescription", "Alt+Enter"},
    {"miFileInfo", "Shift+Enter"},
    {"miCreateEmptyFile", "Ctrl+N"},
    {"miShortcutOnDesktop", "Ctrl+K"},
    {"miShortcutOnQuickLaunch", "Ctrl+U"},
    {"miExit", "Alt+X"},
    {"miFolderTree", "F10"},
    {"miFavorites", "F11"},
    {"miNewFolder", "Alt+K"},
    {"miHistoryBack", "Alt+Left"},
    {"miHistoryForward", "Alt+Right"},
    {"miToParent", "Backspace"},
    {"miToRoot", "\\"},
    {"miToLastDest", "Ctrl+Backspace"},
    {"miNetwork", "Shift+/"},
    {"miWorkFolder1", "Ctrl+1"},
    {"miWorkFolder2", "Ctrl+2"},
    {"miWorkFolder3", "Ctrl+3"},
    {"miWorkFolder4", "Ctrl+4"},
    {"miWorkFolder5", "Ctrl+5"},
    {"miGoToWorkFolder1", "Alt+1"},
    {"miGoToWorkFolder2", "Alt+2"},
    {"miGoToWorkFolder3", "Alt+3"},
    {"miGoToWorkFolder4", "Alt+4"},
    {"miGoToWorkFolder5", "Alt+5"},
    {"miRefresh", "Ctrl+R"},
    {"miEditCopy", "Ctrl+C"},
    {"miEditCut", "Ctrl+X"},
    {"miEditPaste", "Ctrl+V"},
    {"miPasteAsShortcut", "Ctrl+Shift+V"},
    {"miCopyFullPath", "Ctrl+Alt+F"},
    {"miCopyFileName", "Ctrl+Alt+A"},
    {"miCopyPath", "Ctrl+Alt+R"},
    {"miSelect", "Spacebar"},
    {"miSelectAll", "Alt+U"},
    {"miInvertSelection", "Num *"},
    {"miAdvSelect", "Num +"},
    {"miAdvDeselect", "Num -"},
    {"miRestoreLastSel", "Shift+Backspace"},
    {"miSelectSameExt", "Num /"},
    {"miSelectSameName", "Ctrl+Num /"},
    {"miFind", "Ctrl+F"},
    {"miFindNext", "Ctrl+Shift+F"},
    {"miDualView", "Alt+F2"},
    {"miShowFolders", "Alt+F3"},
    {"miNewTab", "Ctrl+T"},
    {"miListStyleAuto", ""},
    {"miListStyleNames", ""},
    {"miListStyleDetails", ""},
    {"miListStyleThumbs", ""},
    {"miColAuto", "Ctrl+Alt+0"},
    {"miCol1", "Ctrl+Alt+1"},
    {"miCol2", "Ctrl+Alt+2"},
    {"miCol3", "Ctrl+Alt+3"},
    {"miCol4", "Ctrl+Alt+4"},
    {"miCol5", "Ctrl+Alt+5"},
    {"miCol6", "Ctrl+Alt+6"},
    {"miSortByNone", "Ctrl+Alt+O"},
    {"miSortByName", "Ctrl+Alt+N"},
    {"miSortByExt", "Ctrl+Alt+E"},
    {"miSortBySize", "Ctrl+Alt+S"},
    {"miSortByTime", "Ctrl+Alt+T"},
    {"miSortByAttr", "Ctrl+Alt+B"},
    {"miSortDescend", "Ctrl+Alt+Num -"},
    {"miFilterCustom", "Ctrl+I"},
    {"miShowHidden", "Alt+Z"},
    {"miToDesktop", "Ctrl+D"},
    {"miToDocuments", "Ctrl+G"},
    {"miToPictures", "Ctrl+Q"},
    {"miToMusic", "Ctrl+S"},
    {"miToVideos", "Ctrl+O"},
    {"miToDownloads", ""},
    {"miControlPanel", "Alt+F12"},
    {"miAddRemoveProg", "Alt+F11"},
    {"miRecycleBin", "Ctrl+B"},
    {"miEmptyRecycleBin", "Ctrl+Shift+B"},
    {"miToTemp", "Ctrl+P"},
    {"miEmptyTemp", "Ctrl+Shift+P"},
    {"miCommandLine", "/"},
    {"miArcAdd", "Ctrl+A"},
    {"miArcMove", "Ctrl+Shift+A"},
    {"miArcExtract", "Ctrl+E"},
    {"miArcExtractToCurr", "Ctrl+Shift+E"},
    {"miArcExtractToFolder", ""},
    {"miArcExtractAuto", "Alt+Q"},
    {"miFTPQuickConnect", ""},
    {"miFTPManageSites", ""},
    {"miFTPDisconnect", ""},
    {"miMapNetworkDrive", ""},
    {"miUnmapNetworkDrive", ""},
    {"miTextViewer", "Alt+V"},
    {"miTextEditor", "Alt+B"},
    {"miClearDescriptions", ""},
    {"miSaveList", ""},
    {"miSplitFile", "Ctrl+Alt+L"},
    {"miJoinFile", "Ctrl+Alt+J"},
    {"miDiskCopy", ""},
    {"miCleanupDisk", ""},
    {"miCompareFolder", ""},
    {"miOptions", "Ctrl+F12"},
    {"CopyToLeft", "Ctrl+Left"},
    {"CopyToRight", "Ctrl+Right"},
    {"MoveToLeft", "Ctrl+Alt+Left"},
    {"MoveToRight", "Ctrl+Alt+Right"},
    {"CopyTo", "Insert"},
    {"MoveTo", "Shift+Insert"},
    {"SelectAllWithFolder", "Ctrl+Num *"},
    {"FindNext", "Ctrl+L"},
    {"ExchangePath", ""},
    {"ShowPathHistory", "Alt+Down"},
    {"RecycleBin", "Delete"},
    {"Delete", "Shift+Delete"},
    {"Delete", "Shift+Alt+D"},
    {"Shred", "Ctrl+Shift+Delete"},
    {"FocusAddressBar", "Alt+`"},
    {"SelectSameName", "Shift+,"},
    {"SelectSameExt", "Shift+."},
    {"CloseTab", "Ctrl+W"},
    {"SelectCurrAndMove", "Spacebar"},
};

// Null for a code without a row, such as letters, digits and Tab; keyName then tries its other
// sources.
const KeyName* nameOfKey(WORD key)
{
    for (const KeyName& k : kKeyNames)
        if (k.Key == key)
            return &k;
    return nullptr;
}

const PunctKey* plainOfKey(WORD key)
{
    for (const PunctKey& p : kPlainPunct)
        if (p.Key == key)
            return &p;
    return nullptr;
}

// The end pointer is exclusive. Returns null when the character is not in the table, which the
// parser uses to tell shifted symbols, plain punctuation and other characters apart.
const PunctKey* findPunct(const PunctKey* begin, const PunctKey* end, QChar c)
{
    for (const PunctKey* p = begin; p != end; ++p)
        if (c == QLatin1Char(p->Char))
            return p;
    return nullptr;
}

} // namespace

// Packs a key and its modifiers into one value. Key 0 with modifiers is not refused: it gives a
// value of flags alone, which names no key.
TShortCut ShortCut(WORD key, TShiftState shift)
{
    // Only the low byte is the key's; a larger code would run into the modifier flags.
    if (key > 255)
        return 0;
    TShortCut r = key;
    if (shift & ssShift)
        r |= scShift;
    if (shift & ssCtrl)
        r |= scCtrl;
    if (shift & ssAlt)
        r |= scAlt;
    return r;
}

// The inverse of ShortCut. Both outputs are always set, so callers may pass uninitialised
// variables.
void ShortCutToKey(TShortCut shortCut, WORD& key, TShiftState& shift)
{
    key = shortCut & 0xFF;
    shift = 0;
    if (shortCut & scShift)
        shift |= ssShift;
    if (shortCut & scCtrl)
        shift |= ssCtrl;
    if (shortCut & scAlt)
        shift |= ssAlt;
}

// Parses a text such as "Ctrl+Shift+D" into a packed value. "Ctrl", "Alt" and "Shift" must be
// spelled exactly so, while key names ignore case. A word that is not recognised is skipped, so an
// empty text gives 0 and a modifier with an unknown name gives the modifier flags alone.
TShortCut KeyTextToShortCut(const QString& keyText)
{
    // Words are cut at "+", except a "+" that ends the text: it belongs to the last word, so
    // that "Ctrl++" ends in "+" and "Num +" stays whole.
    const bool trailingPlus = keyText.endsWith(u'+');
    // "Ctrl++" loses its last "+", splits into "Ctrl" and "", and the "+" put back makes the last
    // word "+". "Num +" becomes the single word "Num " and then "Num +" again. split returns at
    // least one item, so last() has something to work on.
    QStringList words = (trailingPlus ? keyText.chopped(1) : keyText).split(u'+');
    if (trailingPlus)
        words.last() += u'+';

    TShiftState shift = 0;
    WORD key = 0;
    for (QString word : std::as_const(words)) {
        if (word == QLatin1String("Ctrl")) {
            shift |= ssCtrl;
        } else if (word == QLatin1String("Alt")) {
            shift |= ssAlt;
        } else if (word == QLatin1String("Shift")) {
            shift |= ssShift;
        } else if (word.size() == 1) {
            const QChar c = word[0];
            // A single character beyond ASCII voids the whole text, modifiers included.
            if (c.unicode() > 127)
                return 0;
            // A shifted symbol brings its own Shift and replaces a key found earlier: "!" gives
            // Shift with 49 and is written back as "Shift+1".
            if (const PunctKey* p = findPunct(std::begin(kShiftedPunct), std::end(kShiftedPunct), c)) {
                shift |= ssShift;
                key = p->Key;
            } else if (key == 0) {
                // The first plain character wins, since this branch needs key to be 0. Letters are
                // raised to their capital, which is also the virtual-key code: "a" is 97 - 32 =
                // 65. Digits pass unchanged, "5" being 53.
                if (const PunctKey* q = findPunct(std::begin(kPlainPunct), std::end(kPlainPunct), c))
                    key = q->Key;
                else
                    key = (c >= u'a' && c <= u'z') ? WORD(c.unicode() - 32) : WORD(c.unicode());
            }
        } else {
            // Short forms accepted when reading; the writer uses the full names from kKeyNames.
            if (word.compare(QLatin1String("bksp"), Qt::CaseInsensitive) == 0)
                word = QStringLiteral("Backspace");
            else if (word.compare(QLatin1String("esc"), Qt::CaseInsensitive) == 0)
                word = QStringLiteral("Escape");
            else if (word.compare(QLatin1String("ins"), Qt::CaseInsensitive) == 0)
                word = QStringLiteral("Insert");
            else if (word.compare(QLatin1String("del"), Qt::CaseInsensitive) == 0)
                word = QStringLiteral("Delete");
            for (const KeyName& k : kKeyNames)
                if (word.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0) {
                    key = k.Key;
                    break;
                }
        }
    }
    return ShortCut(key, shift);
}

// Tries the names, then the punctuation, then the codes that equal their own character, so 65
// gives "A". The result is empty for a key with no text form, such as Tab (9) or F13 (124).
static QString keyName(WORD key)
{
    if (const KeyName* k = nameOfKey(key))
        return QLatin1String(k->Name);
    if (const PunctKey* p = plainOfKey(key))
        return QString(QLatin1Char(p->Char));
    if (key >= 48 && key <= 90)
        return QString(QChar(key));
    return {};
}

// Looks at the key byte alone; modifiers do not count.
bool ShortCutHasKeyName(TShortCut shortCut)
{
    return !keyName(shortCut & 0xFF).isEmpty();
}

// Writes the modifiers in the fixed order Ctrl, Shift, Alt, which makes the text comparable. The
// value 0 gives "", the text of an unbound command; Ctrl with a key that has no name gives
// "Ctrl+".
QString ShortCutToKeyText(TShortCut shortCut)
{
    WORD key;
    TShiftState shift;
    ShortCutToKey(shortCut, key, shift);
    QString text;
    if (shift & ssCtrl)
        text += QLatin1String("Ctrl+");
    if (shift & ssShift)
        text += QLatin1String("Shift+");
    if (shift & ssAlt)
        text += QLatin1String("Alt+");
    return text + keyName(key);
}

// --- Qt keys -----------------------------------------------------------------------------------

namespace {

// One Qt key and its virtual key. The tables are read in both directions and the first match wins,
// so row order decides where a virtual key occurs twice: VK_RETURN goes back to Key_Return, not
// Key_Enter, and VK_DECIMAL to Key_Period, not Key_Comma.
struct QtKeyMap {
    int QtKey;
    WORD Key;
};

// Keys whose virtual key does not depend on the keypad flag.
const QtKeyMap kQtKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Pause, VK_PAUSE}, {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Clear, VK_CLEAR}, {Qt::Key_Home, VK_HOME}, {Qt::Key_End, VK_END},
    {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP}, {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN},
    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_Shift, VK_SHIFT}, {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Menu, VK_APPS}, {Qt::Key_Back, VK_BROWSER_BACK}, {Qt::Key_Forward, VK_BROWSER_FORWARD},
    {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Apostrophe, VK_OEM_7}, {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},
};

// Qt reports a shifted symbol as its own key; it is Shift with the key carrying it.
const QtKeyMap kQtShifted[] = {
    {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
    {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Bar, VK_OEM_5}, {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_QuoteDbl, VK_OEM_7}, {Qt::Key_Less, VK_OEM_COMMA}, {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Question, VK_OEM_2},
};

// The keypad's own keys, told apart by Qt::KeypadModifier.
const QtKeyMap kQtKeypad[] = {
    {Qt::Key_Slash, VK_DIVIDE}, {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Plus, VK_ADD}, {Qt::Key_Period, VK_DECIMAL}, {Qt::Key_Comma, VK_DECIMAL},
};

// 0 means not found; no row holds 0 as its virtual key, so callers can test the result directly.
WORD findQtKey(const QtKeyMap* begin, const QtKeyMap* end, int qtKey)
{
    for (const QtKeyMap* m = begin; m != end; ++m)
        if (m->QtKey == qtKey)
            return m->Key;
    return 0;
}

// The reverse search over the same tables, again with 0 for not found.
int findVirtualKey(const QtKeyMap* begin, const QtKeyMap* end, WORD key)
{
    for (const QtKeyMap* m = begin; m != end; ++m)
        if (m->Key == key)
            return m->QtKey;
    return 0;
}

} // namespace

// Keeps Shift, Ctrl and Alt only. Other Qt modifiers, the keypad flag among them, are dropped, so
// ShortCutFromQtKey reads that flag for itself.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers)
{
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    return shift;
}

// Turns a Qt key with its modifiers into a packed value, or 0 when the key is in no range or
// table. Modifiers pressed with an unknown key are dropped too, so the result is never flags
// alone.
TShortCut ShortCutFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    TShiftState shift = ShiftStateFromQt(modifiers);
    const bool keypad = modifiers & Qt::KeypadModifier;

    WORD key = 0;
    // Qt's codes for A to Z and 0 to 9 are the ASCII codes, as the virtual keys are, so they carry
    // over as they stand. A keypad digit is shifted to its own range: keypad 5 is 96 + 5 = 101,
    // the key named "Num 5".
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        key = WORD(qtKey);
    } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        key = keypad ? WORD(VK_NUMPAD0 + (qtKey - Qt::Key_0)) : WORD(qtKey);
    } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        key = WORD(VK_F1 + (qtKey - Qt::Key_F1));
    } else if (qtKey == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as a key of its own; it is put back to Tab with Shift.
        key = VK_TAB;
        shift |= ssShift;
    } else if (keypad && (key = findQtKey(std::begin(kQtKeypad), std::end(kQtKeypad), qtKey))) {
    } else if ((key = findQtKey(std::begin(kQtKeys), std::end(kQtKeys), qtKey))) {
    } else if ((key = findQtKey(std::begin(kQtShifted), std::end(kQtShifted), qtKey))) {
        // The branches above have empty bodies because their conditions already store the key, and
        // a failed search leaves 0 for the next one. The keypad table has to come first: keypad
        // "*" is VK_MULTIPLY, while without the keypad flag it reaches kQtShifted and becomes
        // Shift with 8.
        shift |= ssShift;
    }
    return key ? ShortCut(key, shift) : TShortCut(0);
}

// A null event gives 0, the same as a key that has no mapping.
TShortCut ShortCutFromKeyEvent(const QKeyEvent* event)
{
    return event ? ShortCutFromQtKey(event->key(), event->modifiers()) : TShortCut(0);
}

// Builds the sequence from the unshifted key plus modifiers, without using kQtShifted: Shift with
// 49 becomes Key_1 with Shift, not Key_Exclam. Keypad keys carry KeypadModifier, so "Ctrl+Num /"
// becomes Key_Slash with Ctrl and the keypad flag, distinct from the main "/".
QKeySequence ShortCutToKeySequence(TShortCut shortCut)
{
    WORD key;
    TShiftState shift;
    ShortCutToKey(shortCut, key, shift);
    int qtKey = 0;
    Qt::KeyboardModifiers mods;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        qtKey = key;
    else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        qtKey = Qt::Key_0 + (key - VK_NUMPAD0), mods |= Qt::KeypadModifier;
    else if (key >= VK_F1 && key <= VK_F24)
        qtKey = Qt::Key_F1 + (key - VK_F1);
    else if ((qtKey = findVirtualKey(std::begin(kQtKeypad), std::end(kQtKeypad), key)))
        mods |= Qt::KeypadModifier;
    else
        qtKey = findVirtualKey(std::begin(kQtKeys), std::end(kQtKeys), key);
    // No Qt key, as for the value 0, gives an empty sequence; ApplyToMenuItems relies on this to
    // clear an action's key.
    if (qtKey == 0)
        return {};
    if (shift & ssShift)
        mods |= Qt::ShiftModifier;
    if (shift & ssCtrl)
        mods |= Qt::ControlModifier;
    if (shift & ssAlt)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(qtKey)));
}

// --- The binding list --------------------------------------------------------------------------

TKRShortCutList::TKRShortCutList()
{
    // The defaults go in before anything is loaded, because Load merges a file with another header
    // into them and leaves them standing when the file is missing or cannot be read.
    for (const DefaultBinding& b : kDefaultShortCuts)
        Entries << QLatin1String(b.Command) + u'=' + QLatin1String(b.KeyText);
}

// value() reads an empty string for an index outside the list, where operator[] would need a valid
// index.
QString TKRShortCutList::GetName(int index) const
{
    return LineName(Entries.value(index));
}

// shortcut.ini is ASCII; bytes beyond it are kept as they are (Latin-1), so a file survives a
// read and a rewrite unchanged.
static DWORD writeAscii(const QString& path, const QStringList& lines)
{
    // Each line ends in CR LF, the last one included.
    QByteArray data;
    for (const QString& line : lines)
        data += line.toLatin1() + "\r\n";
    return WriteSettingFile(path, data);
}

// A missing file is written from the current entries and the result is that of the write. A file
// that exists but cannot be read is not replaced: its error is returned as it is.
DWORD TKRShortCutList::LoadOrCreate(const QString& path)
{
    bool missing = false;
    const DWORD err = Load(path, missing);
    return missing ? SaveToFile(path) : err;
}

// Reports a missing file through the flag and with success, so that the caller decides whether to
// create it. When the file is missing or cannot be read, the entries stay unchanged.
DWORD TKRShortCutList::Load(const QString& path, bool& missing)
{
    missing = !QFileInfo::exists(path);
    if (missing)
        return ERROR_SUCCESS;
    QByteArray bytes;
    // Callers see two read errors only: too large is passed on, and every other failure becomes
    // ERROR_ACCESS_DENIED.
    if (const DWORD err = platform::ReadWholeFile(path, platform::kMaxTextFileSize, bytes); err != ERROR_SUCCESS)
        return err == ERROR_FILE_TOO_LARGE ? err : ERROR_ACCESS_DENIED;
    const QStringList lines = SplitTextLines(QString::fromLatin1(bytes));
    // With the current header the file replaces the list as a whole, so defaults that it does not
    // hold are gone afterwards and lines of unknown commands are kept.
    if (!lines.isEmpty() && lines.first() == Header()) {
        Entries = lines.mid(1);
        return ERROR_SUCCESS;
    }
    // Another version or no header: the file's lines replace the entries of the same names.
    for (QString& entry : Entries) {
        // The loop runs over the built-in entries, not over the file: a command found in the file
        // takes the file's whole line, one that is absent keeps its default, and lines of commands
        // unknown here are dropped.
        const int i = IndexOfLineName(lines, LineName(entry), Qt::CaseInsensitive);
        if (i >= 0)
            entry = lines[i];
    }
    // The merged list is written back under the current header, so the next load takes the direct
    // path above. The return value is now that of the write; the entries are already merged even
    // if it fails.
    return writeAscii(path, QStringList(Header()) + Entries);
}

DWORD TKRShortCutList::SaveToFile(const QString& path) const
{
    return writeAscii(path, QStringList(Header()) + Entries);
}

// Returns the command of the first line whose text equals the key's written form, or "" when there
// is none. The comparison is exact, case and modifier order included.
QString TKRShortCutList::FindCommandByShortCut(TShortCut key) const
{
    // A key without a name would write as "" or "Ctrl+" and match unbound entries.
    if (!ShortCutHasKeyName(key))
        return {};
    const QString text = ShortCutToKeyText(key);
    for (const QString& entry : Entries)
        if (entry.contains(u'=') && LineValue(entry) == text)
            return LineName(entry);
    return {};
}

// 0 stands both for a command that is not in the list and for one with an empty key text.
TShortCut TKRShortCutList::GetShortCut(const QString& command) const
{
    const int i = IndexOfLineName(Entries, command, Qt::CaseInsensitive);
    return i < 0 ? TShortCut(0) : KeyTextToShortCut(LineValue(Entries[i]));
}

// Changes the list in memory; SaveToFile is a separate step. An unknown command is ignored, the
// name keeps the spelling of its line, and key 0 leaves "name=", which unbinds the command. Other
// commands with the same key are not touched.
void TKRShortCutList::SetShortCut(const QString& command, TShortCut key)
{
    const int i = IndexOfLineName(Entries, command, Qt::CaseInsensitive);
    if (i >= 0)
        Entries[i] = LineName(Entries[i]) + u'=' + ShortCutToKeyText(key);
}

// Appends the names of the keys that no entry uses with exactly these modifiers; the list is not
// cleared first. With the defaults and Ctrl alone, "C" is left out because of "Ctrl+C", while
// "Ctrl+Alt+1" has no bearing on "1".
void TKRShortCutList::ListFreeKeys(TShiftState shift, QStringList& list) const
{
    std::set<WORD> bound;
    for (const QString& entry : Entries) {
        WORD key;
        TShiftState s;
        // Entries are compared as parsed keys, not as texts, so a line counts however its key is
        // spelled. Key 0 marks an unbound line and must not count as taken.
        ShortCutToKey(KeyTextToShortCut(LineValue(entry)), key, s);
        if (s == shift && key != 0)
            bound.insert(key);
    }
    // The three sources share no key code, so no key is offered twice: letters and digits, then
    // punctuation, then the named keys.
    for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; ++c)
        if (!bound.count(WORD(*c)))
            list << QString(QLatin1Char(*c));
    for (const PunctKey& p : kPlainPunct)
        if (!bound.count(p.Key))
            list << QString(QLatin1Char(p.Char));
    for (const KeyName& k : kKeyNames)
        if (!bound.count(k.Key))
            list << QLatin1String(k.Name);
}

// Gives the actions below the owner their keys from the list. Lines without a matching action are
// passed over, and actions without a line keep the shortcut they have.
void TKRShortCutList::ApplyToMenuItems(QObject* owner) const
{
    if (!owner)
        return;
    // Names are matched without regard to case; the first action of a name takes its key.
    QHash<QString, QAction*> byName;
    // findChildren searches the whole tree below the owner, so actions of nested menus are found
    // too. The hash spares a search through all of them for each entry.
    const QList<QAction*> actions = owner->findChildren<QAction*>();
    byName.reserve(actions.size());
    for (QAction* a : actions) {
        const QString key = a->objectName().toCaseFolded();
        if (!byName.contains(key))
            byName.insert(key, a);
    }
    for (const QString& entry : Entries) {
        const QString name = LineName(entry);
        if (name.isEmpty())
            continue;
        QAction* a = byName.value(name.toCaseFolded());
        if (!a)
            continue;
        const TShortCut key = KeyTextToShortCut(LineValue(entry));
        // Runs for unbound entries as well: the empty sequence removes a key set earlier. When a
        // name has two lines, the later one overwrites the first.
        a->setShortcut(ShortCutToKeySequence(key));
        // The packed value is kept beside the sequence as a dynamic property, stored as an int.
        a->setProperty("ShortCut", int(key));
    }
}
