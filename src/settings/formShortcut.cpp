/*
 * Shows the commands of a shortcut list with their keys in a searchable tool window and edits one
 * binding at a time in a modal dialog. Double-clicking a row opens the editor, whose key box turns
 * each key press into key text; every change of that text decides whether OK is enabled. Accepted
 * text is written back to the row's entry, a "name=key text" line, and the settings host then
 * saves and applies the list. Window and editor work on the same FShortCutList, which has to be
 * set before either can show or check bindings.
 */
#include "settings/formShortcut.h"

#include "settings/InternalCommand.h"
#include "settings/SettingsHost.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first form line of that name in any section, ignoring case; "" when there is none.
bool formLine(const QString& name, QString& text)
{
    if (!GlobalLangManager)
        return false;
    // The '=' belongs to the prefix so that a name matches whole: "Menu.miCopy" must not pick up a
    // line for "Menu.miCopyTo".
    const QString prefix = name + u'=';
    for (const QString& line : GlobalLangManager->FormStrings())
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            text = line.mid(prefix.size());
            return true;
        }
    // The caller's text is left as it was, so the return value has to be tested unless the text
    // started out empty.
    return false;
}

// Cuts at the first '=', because the key itself may be one: "name=Ctrl+=" gives "Ctrl+=". An entry
// without '=' counts as unbound and gives an empty text.
QString entryKeyText(const QString& entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

// Search form of a text: both the filter and the texts it is compared with go through here, so
// "ctrl + c" finds "Ctrl+C".
QString squeezed(const QString& text)
{
    QString t = text;
    t.remove(u' ');
    return t.toLower();
}

} // namespace

// Tries three sources in order: the language file, the host's menu caption, then
// InternalCommandCaption, which is returned as it comes. Text from the first two is stripped of
// menu decoration, and the work folder commands wrap the result in a "Go to" or "Set" phrase.
QString ShortCutCommandCaption(const QString& command)
{
    QString text;
    // The language file's menu text; without one the window's own designed caption, which is
    // what that line translates.
    if (!formLine(QStringLiteral("Menu.") + command, text)) {
        const TKRSettingsHost* host = SettingsHost();
        text = host ? host->MenuItemCaption(command) : QString();
        if (text.isEmpty())
            return InternalCommandCaption(command);
    }
    // A leading access key is peeled off in steps, so their order matters: "&A. Copy..." loses
    // '&', 'A', '.', the space and at last the dots, leaving "Copy". A digit stays, as it tells
    // numbered items apart: "&1. Docs" becomes "1. Docs". Texts of three characters or fewer are
    // left alone.
    if (text.size() > 3) {
        if (text.startsWith(u'&')) {
            text.remove(0, 1);
            if (!text.isEmpty() && !text[0].isDigit())
                text.remove(0, 1);
        }
        if (text.startsWith(u'.'))
            text.remove(0, 1);
        if (text.startsWith(u' '))
            text.remove(0, 1);
        text.remove(u'&');
        text.remove(QStringLiteral("..."));
    }
    if (command.contains(QLatin1String("miGoToWorkFolder")))
        text = LangFormat(LangText(QStringLiteral("WFGOTO"), QStringLiteral("Go to %s")), text);
    else if (command.contains(QLatin1String("miWorkFolder")))
        text = LangFormat(LangText(QStringLiteral("WFSET"), QStringLiteral("Set %s")), text);
    return text;
}

// ---- the editor ----

TfEditShortCut::TfEditShortCut(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fEditShortCut"));
    setWindowTitle(QStringLiteral("Edit ShortCut"));
    resize(290, 383);
    // Compared as whole texts with what ShortCutToKeyText produces, so the spelling must match it
    // exactly. Modifiers count too: "Home" bars the plain key and "Ctrl+Home" needs its own entry.
    FPreventedKeys = {"Escape", "Left", "Right", "Up", "Down", "PageDown", "PageUp", "Home", "End", "Spacebar", "[", "]",
                      "Ctrl+PageDown", "Ctrl+PageUp", "Ctrl+Home", "Ctrl+End"};
    auto* l = new QVBoxLayout(this);
    lCommandName = new QLabel(this);
    lCommandName->setObjectName(QStringLiteral("lCommandName"));
    QFont bold = lCommandName->font();
    bold.setBold(true);
    lCommandName->setFont(bold);
    eShortCut = new QLineEdit(this);
    eShortCut->setObjectName(QStringLiteral("eShortCut"));
    // Lets eventFilter see key presses before the line edit treats them as typing.
    eShortCut->installEventFilter(this);
    lTip = new QLabel(this);
    lTip->setObjectName(QStringLiteral("lTip"));
    lTip->setStyleSheet(QStringLiteral("color: red"));
    lTip2 = new QLabel(this);
    lTip2->setObjectName(QStringLiteral("lTip2"));
    lbRemainKeys = new QListWidget(this);
    lbRemainKeys->setObjectName(QStringLiteral("lbRemainKeys"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnRemove = new QPushButton(QStringLiteral("Remove"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    l->addWidget(lCommandName);
    l->addWidget(eShortCut);
    l->addWidget(lTip);
    l->addWidget(lTip2);
    l->addWidget(new QLabel(QStringLiteral("Available Keys"), this));
    l->addWidget(lbRemainKeys, 1);
    auto* b = new QHBoxLayout;
    b->addWidget(btnRemove);
    b->addStretch();
    b->addWidget(btnOk);
    b->addWidget(btnCancel);
    l->addLayout(b);
    connect(eShortCut, &QLineEdit::textChanged, this, [this] { eShortCutChange(); });
    connect(lbRemainKeys, &QListWidget::itemClicked, this, [this] { lbRemainKeysClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(QStringLiteral("formEditShortCut"), this);
}

// True when the combination may not be bound, whether or not a command already has it. Used both
// to judge the captured key and to thin out the list of available keys, so the two agree.
bool TfEditShortCut::IsKeyPrevented(WORD key, TShiftState shift) const
{
    // The tests below compare the whole state with ==, so any other bit left in it would make them
    // miss.
    shift &= ssShift | ssCtrl | ssAlt;
    if (FPreventedKeys.contains(ShortCutToKeyText(ShortCut(key, shift))))
        return true;
    // Tab and Escape are refused under every modifier, unlike the entries of the text list.
    if (key == 9 || key == 27)
        return true;
    const bool fkey10 = key >= 112 && key <= 121;
    const bool letterOrDigit = (key >= 65 && key <= 90) || (key >= 48 && key <= 57);
    // Without modifiers this bars F1 to F8 and F12, which leaves F9, F10 and F11 open.
    if (shift == 0 && ((key >= 112 && key <= 119) || key == 123))
        return true;
    if (shift == ssShift && fkey10)
        return true;
    if (shift == (ssCtrl | ssShift) && fkey10)
        return true;
    // The range ends at 122, so Ctrl+F12 stays available while Ctrl+F1 to Ctrl+F11 do not.
    if (shift == ssCtrl && key >= 112 && key <= 122)
        return true;
    if (shift == 0 && letterOrDigit)
        return true;
    static const WORD plainPunct[] = {192, 189, 187, 219, 221, 186, 222, 188, 190};
    if (shift == 0 && std::find(std::begin(plainPunct), std::end(plainPunct), key) != std::end(plainPunct))
        return true;
    if (shift == ssShift && letterOrDigit)
        return true;
    // Shorter than the plain list: 186, 222, 188 and 190 are barred alone but may be bound with
    // Shift.
    static const WORD shiftPunct[] = {219, 221, 187, 189, 192};
    if (shift == ssShift && std::find(std::begin(shiftPunct), std::end(shiftPunct), key) != std::end(shiftPunct))
        return true;
    // Alt with the access letter of a toolbar button would collide with that button. The letters
    // come from the language file, so the barred set changes with the language.
    if (shift == ssAlt && GlobalLangManager) {
        for (const char* name : {"tbFile", "tbFolder", "tbEdit", "tbView", "tbSystem", "tbArchive", "tbNetwork", "tbTools",
                                 "tbHelp", "tbDonation"}) {
            QString text;
            if (!formLine(QStringLiteral("ToolButton.") + QLatin1String(name), text))
                continue;
            const qsizetype amp = text.indexOf(u'&');
            if (amp < 0 || amp >= text.size() - 1)
                continue;
            // Key codes of letters equal their capitals, so a small letter is raised first: 'f' is
            // 102, less 32 gives 70, the code of the F key.
            int code = text[amp + 1].unicode();
            if (code > 90)
                code -= 32;
            if (code == key)
                return true;
        }
    }
    return false;
}

// Puts the pressed combination into the key box as text; eShortCutChange then judges it. A change
// of modifiers also refills the list of available keys.
void TfEditShortCut::CaptureKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const TShiftState shift = ShiftStateFromQt(modifiers);
    if (FShortCutList && (!FLastShiftSet || shift != FLastShift)) {
        FLastShift = shift;
        // Stays false until a modifier is first held, so plain presses before that leave the list
        // alone. Afterwards releasing the modifiers counts as a change as well and lists the keys
        // free without any.
        FLastShiftSet = shift != 0 || FLastShiftSet;
        if (FLastShiftSet) {
            lbRemainKeys->clear();
            QStringList free;
            FShortCutList->ListFreeKeys(shift, free);
            for (const QString& name : std::as_const(free)) {
                WORD k;
                TShiftState ignored;
                // Only the key code is wanted here; the modifiers to test are those being held.
                ShortCutToKey(KeyTextToShortCut(name), k, ignored);
                if (!IsKeyPrevented(k, shift))
                    lbRemainKeys->addItem(name);
            }
        }
    }
    // The virtual key alone: the modifiers come from the state read above.
    WORD key = 0;
    TShiftState ignored = 0;
    ShortCutToKey(ShortCutFromQtKey(qtKey, modifiers), key, ignored);
    const bool modifierOnly = qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt
                              || qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr;
    if (key == 0 && !modifierOnly) {
        // A key the bindings cannot name (a media key, a letter beyond the keyboard's own):
        // said, and the key box keeps what it had.
        lTip->setText(LangText(QStringLiteral("SHORTCUT_NOKEY"), QStringLiteral("This key cannot be bound.")));
        lTip2->clear();
        return;
    }
    // A modifier pressed alone gets here with key 0; eShortCutChange keeps OK disabled if the text
    // then holds modifiers but no key.
    eShortCut->setText(ShortCutToKeyText(ShortCut(key, shift)));
}

bool TfEditShortCut::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eShortCut && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        CaptureKey(k->key(), k->modifiers());
        // Consuming the press keeps the line edit from inserting the character, and keeps Enter
        // and Escape from reaching the dialog, where they would accept or reject it.
        return true;
    }
    // Tab and the like reach the key box too while it has the focus.
    if (watched == eShortCut && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press instead
        // of firing a shortcut that uses it.
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfEditShortCut::eShortCutChange()
{
    const QString text = eShortCut->text();
    WORD key = 0;
    TShiftState shift = 0;
    ShortCutToKey(KeyTextToShortCut(text), key, shift);
    // The original key passes unchecked, since it is bound to the very command being edited and
    // would otherwise be reported as taken. An empty text passes too, which is how a binding is
    // removed.
    if (text.isEmpty() || text == FOriginalKeyText || key == 0) {
        lTip->clear();
        lTip2->clear();
        // Of the cases above only modifiers without a key disable OK.
        btnOk->setEnabled(shift == 0 || key != 0);
        return;
    }
    const bool prevented = IsKeyPrevented(key, shift);
    const bool bound = FShortCutList && FShortCutList->IsShortCutUsed(ShortCut(key, shift));
    btnOk->setEnabled(!prevented && !bound);
    if (prevented) {
        lTip->setText(LangText(QStringLiteral("SHORTCUT_PREVENTED"), QStringLiteral("Cannot be used.")));
        lTip2->clear();
    } else if (bound) {
        lTip->setText(LangText(QStringLiteral("SHORTCUT_ALREADY_ASSIGNED"), QStringLiteral("Already Assigned to:")));
        lTip2->setText(ShortCutCommandCaption(FShortCutList->FindCommandByShortCut(ShortCut(key, shift))));
    } else {
        lTip->clear();
        lTip2->clear();
    }
}

void TfEditShortCut::lbRemainKeysClick()
{
    QListWidgetItem* item = lbRemainKeys->currentItem();
    if (!item)
        return;
    QString t = eShortCut->text();
    // The '+' in this key name would be taken for the last separator. "Ctrl+Num +" is first cut to
    // "Ctrl+", and picking "F12" then gives "Ctrl+F12".
    t.remove(QStringLiteral("Num +"));
    const qsizetype plus = t.lastIndexOf(u'+');
    eShortCut->setText(plus >= 0 ? t.left(plus + 1) + item->text() : item->text());
}

// Only empties the box; the binding itself goes when OK is pressed.
void TfEditShortCut::btnRemoveClick() { eShortCut->clear(); }

// ---- the window ----

TfShortcut::TfShortcut(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fShortcut"));
    setWindowTitle(QStringLiteral("Shortcut Keys"));
    // Closing destroys the window, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowOpacity(240 / 255.0);
    resize(333, 629);
    auto* l = new QVBoxLayout(this);
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    lTip = new QLabel(QStringLiteral("Double Click to edit the shortcut key"), this);
    lTip->setObjectName(QStringLiteral("lTip"));
    lvShortCut = new QTreeWidget(this);
    lvShortCut->setObjectName(QStringLiteral("lvShortCut"));
    lvShortCut->setRootIsDecorated(false);
    lvShortCut->setColumnCount(2);
    lvShortCut->header()->hide();
    lvShortCut->setColumnWidth(0, 140);
    lvShortCut->setColumnWidth(1, 115);
    l->addWidget(eSearch);
    l->addWidget(lTip);
    l->addWidget(lvShortCut, 1);
    btnDefaults = new QPushButton(QStringLiteral("Restore Defaults"), this);
    btnDefaults->setObjectName(QStringLiteral("btnDefaults"));
    l->addWidget(btnDefaults, 0, Qt::AlignRight);
    connect(btnDefaults, &QPushButton::clicked, this, [this] { btnDefaultsClick(); });
    connect(eSearch, &QLineEdit::textChanged, this, [this](const QString& t) { FillList(t); });
    connect(lvShortCut, &QTreeWidget::itemDoubleClicked, this, [this] { lvShortCutDblClick(); });
    // Both questions go through replaceable functions, so the window's logic can run without a
    // dialog on screen.
    RunEditor = [](TfEditShortCut& editor) { return editor.exec() == QDialog::Accepted; };
    AskYesNo = [](const QString& text) {
        return ShowMsgBox(QStringLiteral("Korvandel"), QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    TranslateForm(QStringLiteral("formShortcut"), this);
}

// Rebuilds all rows from the entries, keeping those whose command name, key or caption contains
// the filter. A filter of spaces alone counts as empty and shows everything.
void TfShortcut::FillList(const QString& filter)
{
    if (!FShortCutList)
        return;
    const QString f = squeezed(filter);
    lvShortCut->setUpdatesEnabled(false);
    lvShortCut->clear();
    for (int i = 0; i < FShortCutList->Count(); ++i) {
        const QString name = FShortCutList->GetName(i);
        const QString keyText = ShortCutToKeyText(KeyTextToShortCut(entryKeyText(FShortCutList->Entries[i])));
        const QString caption = ShortCutCommandCaption(name);
        if (!f.isEmpty() && !squeezed(name).contains(f) && !squeezed(keyText).contains(f) && !squeezed(caption).contains(f))
            continue;
        auto* row = new QTreeWidgetItem(lvShortCut, {caption, keyText});
        // With a filter on, a row's position differs from its entry's, so the entry index travels
        // with the row. It holds only until Entries is reordered or replaced.
        row->setData(0, Qt::UserRole, i);
    }
    FitColumns();
    lvShortCut->setUpdatesEnabled(true);
}

void TfShortcut::FitColumns()
{
    // The columns start at 140 and 115 pixels; captions in the desktop's font are often wider, and
    // two cut alike ("Create shortcut(s) o...") cannot be told apart. Columns and window only grow.
    const QAbstractItemView* view = lvShortCut; // the tree makes the measure protected
    int used = 0;
    for (int c = 0; c < 2; ++c) {
        lvShortCut->setColumnWidth(c, std::max(lvShortCut->columnWidth(c), view->sizeHintForColumn(c)));
        used += lvShortCut->columnWidth(c);
    }
    // The width the columns need with the list's frame, its scroll bar and the window's margins,
    // reckoned from those alone: the viewport's width depends on whether the window was laid out
    // yet, and a width taken from it grew the window by a different amount each time.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // With columns of 260 and 115, a frame of 1, a scroll bar of 16 and margins of 9, this is 375
    // + 2 + 16 + 18 = 411, so a window 333 wide grows to 411.
    const int want = used + 2 * lvShortCut->frameWidth() + lvShortCut->verticalScrollBar()->sizeHint().width()
                     + margins.left() + margins.right();
    if (want > width())
        resize(want, height());
}

void TfShortcut::lvShortCutDblClick()
{
    QTreeWidgetItem* row = lvShortCut->currentItem();
    if (!row || !FShortCutList)
        return;
    TfEditShortCut editor(this);
    editor.FShortCutList = FShortCutList;
    editor.lCommandName->setText(row->text(0));
    // Must be set before the key box: setting the text runs eShortCutChange, which would otherwise
    // report the command's own key as already assigned.
    editor.FOriginalKeyText = row->text(1);
    editor.eShortCut->setText(row->text(1));
    if (!RunEditor(editor))
        return;
    const int index = row->data(0, Qt::UserRole).toInt();
    const TShortCut k = KeyTextToShortCut(editor.eShortCut->text());
    // Checked after the editor has closed, against the list as it is by then.
    if (index < 0 || index >= FShortCutList->Count())
        return;
    // Replaced in place, so the indexes held by the other rows stay right.
    FShortCutList->Entries[index] = FShortCutList->GetName(index) + u'=' + ShortCutToKeyText(k);
    row->setText(1, editor.eShortCut->text());
    // Without a host the change lives only in the list in memory.
    if (TKRSettingsHost* host = SettingsHost())
        host->SaveAndApplyShortcuts();
}

void TfShortcut::btnDefaultsClick()
{
    if (!FShortCutList
        || !AskYesNo(LangText(QStringLiteral("MSG_SHORTCUT_DEFAULTS"), QStringLiteral("Set every shortcut key back to its default?"))))
        return;
    // Takes the entries of a freshly built list, which holds the defaults. Only Entries is
    // replaced, so pointers to the list object stay valid, but the indexes in the rows do not,
    // hence the refill straight after.
    FShortCutList->Entries = TKRShortCutList().Entries;
    FillList(eSearch->text());
    if (TKRSettingsHost* host = SettingsHost())
        host->SaveAndApplyShortcuts();
}

void TfShortcut::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Shown again it starts over: every row, and no filter left standing in the box.
    {
        // Without the blocker, clearing a filter would fill the list through textChanged and then
        // again below.
        const QSignalBlocker quiet(eSearch);
        eSearch->clear();
    }
    FillList(QString());
}

void TfShortcut::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
