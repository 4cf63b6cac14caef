/*
 * Builds the tabbed preferences dialog, copies a settings object into its controls and copies the
 * controls back on OK or Apply. Prepare takes the settings pointer and a private copy of the
 * colour map, then LoadControls fills every page; nothing reaches the settings object until
 * SaveControls runs, and that happens only after ProgramsAreThere has accepted the program fields.
 * Fonts and colours are edited in working copies (FFonts and FColorMap), and the colour lists are
 * drawn from that map by their own delegate. Apply also notifies the registered host, while OK
 * only saves and closes. File, folder, font, colour and text prompts go through replaceable
 * callables set in the constructor.
 */
#include "settings/formPreferences.h"

#include "settings/InternalCommand.h"
#include "settings/Setting.h"
#include "settings/SettingsHost.h"
#include "settings/formEditFunction.h"
#include "shell/Common.h"
#include "shell/CommonText.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Not owned. It stays null until SetSettingsHost is called, so users of the pointer test it first.
TKRSettingsHost* g_host = nullptr;

// A TColor keeps red in the low byte, then green, then blue, which is the reverse of the usual
// RRGGBB reading. 0x0080FF therefore becomes red 255, green 128, blue 0.
QColor qcolorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The inverse of qcolorOf. Alpha is dropped, because the three packed bytes have no room for it.
TColor tcolorOf(const QColor& c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// The rows of the basic list: text and basic colour (-1 for headers and the blank row).
struct BasicRow {
    const char* Text;
    int Color;
};
// The position in this table is also the row number in lbBasicColor. The delegate relies on the
// headers being rows 0 and 16, the blank row being 15 and the total being 23, so inserting or
// moving an entry means changing those numbers in paint and in lbBasicColorDblClick as well.
constexpr BasicRow kBasicRows[23] = {
    {"[File List]", -1}, {"Background", KRBACK}, {"Text", KRFORE}, {"Folder", KRFOLDER}, {"Drive", KRDRIVE},
    {"Readonly File Size Color", KRREADONLY}, {"Hidden File Size Color", KRHIDDEN}, {"Description", KRDESC},
    {"MB(Size)", KRMB}, {"GB(Size)", KRGB}, {"Size", KRSIZE}, {"Time", KRTIME}, {"Attributes", KRATTR},
    {"Selection", KRSELECT}, {"Grid Line", KRLINE}, {"", -1}, {"[Folder Tree]", -1}, {"Background", KRTBACK},
    {"Text", KRTFORE}, {"Open Folder", KRTOPENED}, {"Selected Folder", KRTFOCUSED}, {"Tree Line", KRTLINE},
    {"Path Hint", KRTHINT},
};

// Draws the colour lists: a swatch and the text, headers in blue.
class TColorRowDelegate : public QStyledItemDelegate {
public:
    // The dialog is passed as QObject parent because a view does not take ownership of its
    // delegate. The same pointer gives paint access to the dialog's current colour map.
    TColorRowDelegate(TfPreferences* owner, bool extension) : QStyledItemDelegate(owner), FOwner(owner), FExt(extension) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        const bool selected = o.state & QStyle::State_Selected;
        const QPalette& pal = o.palette;
        const QRect r = o.rect;
        const QString text = index.data(Qt::DisplayRole).toString();
        TColor swatch = 0;
        if (FExt) {
            // An extension row carries its data in its text as "number=EXT;EXT". For "255=TXT;DOC"
            // the swatch is 255, which is pure red, and only "TXT;DOC" is drawn.
            swatch = TColor(text.section(u'=', 0, 0).toInt());
            // Extension rows are painted on the file list's own background colour, so the user
            // sees each text colour against it. This is why a change of a basic colour must
            // repaint the extension list too.
            p->fillRect(r, selected ? pal.highlight().color() : qcolorOf(FOwner->ColorMap()->GetBasic(KRBACK)));
            p->setPen(selected ? pal.highlightedText().color() : qcolorOf(swatch));
            p->drawText(r.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text.section(u'=', 1));
        } else {
            p->fillRect(r, selected ? pal.highlight().color() : pal.base().color());
            const int row = index.row();
            // Headers return before the swatch is drawn. Their table colour is -1, which must not
            // be used as an index into the colour map.
            if (row == 0 || row == 16) {
                p->setPen(Qt::blue);
                p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
                return;
            }
            // Catches the blank row, whose colour is also -1, and any row number outside the table
            // before it is used as an index.
            if (row == 15 || row < 0 || row >= 23)
                return;
            // The colour is fetched at paint time and not kept in the item, so after SetBasic a
            // repaint of the viewport is enough and the list need not be refilled.
            swatch = FOwner->ColorMap()->GetBasic(TKRBasicColor(kBasicRows[row].Color));
            p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
            p->drawText(r.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        // A QRect made from two points includes both of them, so the box is 11 pixels wide, from
        // left + 2 to left + 12. The text starts at 16 and leaves a small gap.
        const QRect box(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + 12, r.bottom() - 2));
        p->fillRect(box, qcolorOf(swatch));
        p->setPen(Qt::black);
        p->drawRect(box);
    }
    // Widens the row by the 16 pixels that paint gives to the swatch and fixes the height at 15.
    // With that height the box runs from top + 2 to top + 12, which makes it square.
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(o, i).width() + 16, 15);
    }

private:
    TfPreferences* FOwner;
    bool FExt;
};

// Maps the 18 key slots to captions: slot 0 is F2, slot 6 is F8, slot 7 is ^F1 and slot 17 is
// ^F11. Plain F1 has no slot.
QString funcKeyCaption(int slot) { return slot < 7 ? QStringLiteral("F%1").arg(slot + 2) : QStringLiteral("^F%1").arg(slot - 6); }

QString replaceAllI(QString text, const QString& what, const QString& with)
{
    // Replacing an empty string would insert the new text around every character, so an empty
    // search text returns the input as it is.
    if (what.isEmpty())
        return text;
    text.replace(what, with, Qt::CaseInsensitive);
    return text;
}

} // namespace

TKRSettingsHost* SettingsHost() { return g_host; }
// Only the pointer is stored. The caller keeps the host alive for as long as it is registered, and
// passing null unregisters it.
void SetSettingsHost(TKRSettingsHost* host) { g_host = host; }

// Uses the host's folder when there is a host and it names one; with no host, or an empty answer,
// it falls back to the folder of the running executable. The result is the base for the
// $(PROGRAMDIR) macro on the Programs page.
QString HostProgramDir()
{
    const QString dir = g_host ? g_host->ProgramDir() : QString();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString FontShownText(const TKRFontSetting& font)
{
    const QFont used = FontOfSetting(font);
    // QFontInfo reports the family that is really used for drawing, which can differ from the
    // stored name when that face is missing. A typical result is "Arial, 10 pt, Bold".
    QString text = QStringLiteral("%1, %2 pt").arg(QFontInfo(used).family()).arg(used.pointSize());
    if (used.bold())
        text += QStringLiteral(", Bold");
    if (used.italic())
        text += QStringLiteral(", Italic");
    return text;
}

// Replaces the contents of list, so one list can be reused for several calls. "TXT;;DOC;" with a
// semicolon gives TXT and DOC. The text must not be a reference to an element of the same list,
// since the list is emptied before the text is read.
void SplitNonEmptyParts(const QString& text, QChar separator, QStringList& list)
{
    list.clear();
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts))
        list << part;
}

// The colour map exists from construction on, because the delegates made in CreatePages ask for it
// whenever they paint. The callables below are what the click handlers use, so assigning a
// different one replaces the prompt without touching the handler.
TfPreferences::TfPreferences(QWidget* owner) : QDialog(owner), FColorMap(std::make_unique<TKRFileColorMap>())
{
    setObjectName(QStringLiteral("fPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    resize(577, 512);
    // On cancel QFontDialog still returns a font, namely the initial one, so the ok flag is the
    // only way to tell a choice from a cancel.
    PickFont = [this](const QFont& initial) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, initial, this, QString(), QFontDialog::DontUseNativeDialog);
        return ok ? std::optional<QFont>(f) : std::nullopt;
    };
    // A cancelled colour dialog returns an invalid QColor, which becomes an empty optional. Black,
    // whose TColor is 0, therefore remains a valid choice.
    PickColor = [this](TColor initial) -> std::optional<TColor> {
        const QColor c = QColorDialog::getColor(qcolorOf(initial), this);
        return c.isValid() ? std::optional<TColor>(tcolorOf(c)) : std::nullopt;
    };
    // Returns an empty string on cancel. Only saving filters on *.col; opening shows all files,
    // because the same callable serves the program fields and the colour import.
    PickFile = [this](const QString& initial, bool save) {
        return save ? QFileDialog::getSaveFileName(this, QString(), initial, QStringLiteral("*.col"))
                    : QFileDialog::getOpenFileName(this, QString(), initial);
    };
    PickFolder = [this](const QString& initial) { return SelectFolderDialog(this, initial); };
    AskText = [this](const QString& caption, const QString& message, QString& text) {
        return InputTextDialog(this, caption, message, text, nullptr, qitUpperCase);
    };
    AskYesNo = [](const QString& caption, const QString& text) {
        return ShowMsgBox(caption, QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    // The caller's strings are overwritten only when the editor is accepted, so a cancelled edit
    // leaves them as they were.
    EditFunction = [this](QString& name, QString& command) {
        TfEditFunction editor(this);
        if (editor.Execute(name, command) != QDialog::Accepted)
            return false;
        name = editor.FName;
        command = editor.FCommand;
        return true;
    };
    // The controls must exist before the form is handed over for translation.
    CreatePages();
    TranslateForm(QStringLiteral("formPreferences"), this);
}

// Defined here, where TKRFileColorMap is a complete type, as the unique_ptr member needs that to
// delete it.
TfPreferences::~TfPreferences() = default;

// Creates the eight pages and connects their signals, and is meant to run once per dialog. No
// values are set here; that is LoadControls' job. Since the connections are already live by then,
// a handler can run while values are being loaded, so the order in which LoadControls sets related
// controls matters.
void TfPreferences::CreatePages()
{
    auto* root = new QVBoxLayout(this);
    pcPages = new QTabWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    root->addWidget(pcPages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnApply = new QPushButton(QStringLiteral("&Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter in the dialog triggers OK unless a control handles the key first, as the function key
    // list does through eventFilter.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnApply, btnOk, btnCancel})
        buttons->addWidget(b);
    root->addLayout(buttons);
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The page is created without a parent and is taken over by the tab widget in addTab. The
    // object name matters at least for "tsPrograms", which ProgramsAreThere looks up.
    auto page = [this](const char* name, const char* caption) {
        auto* w = new QWidget;
        w->setObjectName(QLatin1String(name));
        pcPages->addTab(w, QString::fromUtf8(caption));
        return w;
    };
    auto check = [](QWidget* parent, const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, parent);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto combo = [](QWidget* parent, const char* name, const QStringList& items, bool editable = false) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        c->setEditable(editable);
        return c;
    };
    auto spin = [](QWidget* parent, const char* name, int lo, int hi) {
        auto* s = new QSpinBox(parent);
        s->setObjectName(QLatin1String(name));
        s->setRange(lo, hi);
        return s;
    };
    auto label = [](QWidget* parent, const QString& text, const char* name = nullptr) {
        auto* l = new QLabel(text, parent);
        if (name)
            l->setObjectName(QLatin1String(name));
        return l;
    };
    // Hands the value label back through the reference, so that btnFontClick and LoadControls can
    // update it. The tag selects the font, 0 for the file list and 1 for the folder tree, and is
    // copied into the click handler because the parameter is gone once this helper returns.
    auto fontGroup = [&](QWidget* parent, const char* valueName, const char* buttonName, const QString& caption, int tag,
                         QLabel*& value) {
        auto* g = new QGroupBox(QStringLiteral("Font"), parent);
        auto* l = new QHBoxLayout(g);
        l->addWidget(label(g, caption));
        value = label(g, QString(), valueName);
        l->addWidget(value, 1);
        auto* b = new QPushButton(QStringLiteral("Change Font"), g);
        b->setObjectName(QLatin1String(buttonName));
        l->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, tag] { btnFontClick(tag); });
        return g;
    };

    // File List.
    {
        QWidget* p = page("tsFileList", "File List");
        auto* g = new QGridLayout(p);
        g->addWidget(fontGroup(p, "lListFontValue", "btnListFont", QStringLiteral("File List:"), 0, lListFontValue), 0, 0, 1, 4);
        auto* cc = new QGroupBox(QStringLiteral("Charcase"), p);
        cc->setObjectName(QStringLiteral("rgCharCase"));
        auto* ccl = new QVBoxLayout(cc);
        rgCharCase = new QButtonGroup(cc);
        const char* const cases[4] = {"Normal", "Lower Case", "Upper Case", "Capitalize First Letter"};
        for (int i = 0; i < 4; ++i) {
            auto* r = new QRadioButton(QString::fromLatin1(cases[i]), cc);
            // The button id is the number stored in CharCase, so the order of the captions is part
            // of the stored meaning: 2 is "Upper Case".
            rgCharCase->addButton(r, i);
            ccl->addWidget(r);
        }
        g->addWidget(cc, 1, 0, 4, 1);
        chkShowIcon = check(p, "chkShowIcon", QStringLiteral("Show Icon"));
        chkDriveList = check(p, "chkDriveList", QStringLiteral("Show Drive List"));
        chkShowColLine = check(p, "chkShowColLine", QStringLiteral("Show Grid Column Line"));
        chkShowRowLine = check(p, "chkShowRowLine", QStringLiteral("Show Grid Row Line"));
        chkUseLogicalSort = check(p, "chkUseLogicalSort", QStringLiteral("Use logical sort in file list"));
        int row = 1;
        for (QCheckBox* c : {chkShowIcon, chkDriveList, chkShowColLine, chkShowRowLine})
            g->addWidget(c, row++, 1);
        // The case group spans grid rows 1 to 4 in column 0, so this box takes the first free row
        // below it, while the loop above has filled rows 1 to 4 of column 1.
        g->addWidget(chkUseLogicalSort, 5, 0);
        udLineSpace = spin(p, "udLineSpace", 0, 10);
        udThumbSize = spin(p, "udThumbSize", 64, 300);
        g->addWidget(label(p, QStringLiteral("Line Space:")), 1, 2);
        g->addWidget(udLineSpace, 1, 3);
        g->addWidget(label(p, QStringLiteral("Thumb Size:")), 2, 2);
        g->addWidget(udThumbSize, 2, 3);
        // For these three lists the position of an entry is what gets stored. Sort 3 means "by
        // Size" and a column value of 0 means "Auto", so new entries may only go at the end, and
        // the limits in LoadControls have to grow with them.
        const QStringList styles = {QStringLiteral("Auto"), QStringLiteral("Names"), QStringLiteral("Details"), QStringLiteral("Thumbnails")};
        const QStringList sorts = {QStringLiteral("None"), QStringLiteral("by Name"), QStringLiteral("by Type"), QStringLiteral("by Size"),
                                   QStringLiteral("by Time"), QStringLiteral("by Attributes"), QStringLiteral("by Color")};
        QStringList columns = {QStringLiteral("Auto")};
        for (int i = 1; i <= 6; ++i)
            columns << QStringLiteral("%1 Column").arg(i);
        auto* panes = new QHBoxLayout;
        g->addLayout(panes, 6, 0, 1, 4);
        for (int i = 0; i < 2; ++i) {
            auto* pane = new QGroupBox(i == 0 ? QStringLiteral("Left Pane") : QStringLiteral("Right Pane"), p);
            auto* pl = new QGridLayout(pane);
            // The suffix turns the array index 0 or 1 into the object names ending in 1 or 2. The
            // temporary byte arrays below live until the end of each call, and the helpers copy
            // the name into a QString within it.
            const QByteArray n = QByteArray::number(i + 1);
            cbViewStyle[i] = combo(pane, QByteArray("cbViewStyle" + n).constData(), styles);
            chkAlwaysShowSize[i] = check(pane, QByteArray("chkAlwaysShowSize" + n).constData(), QStringLiteral("Always Show Size"));
            chkScrollStep[i] = check(pane, QByteArray("chkScrollStep" + n).constData(), QStringLiteral("Scroll by Page"));
            cbSort[i] = combo(pane, QByteArray("cbSort" + n).constData(), sorts);
            chkSortDesc[i] = check(pane, QByteArray("chkSortDesc" + n).constData(), QStringLiteral("Descend"));
            chkShowHidden[i] = check(pane, QByteArray("chkShowHidden" + n).constData(), QStringLiteral("Show Hidden Files"));
            cbColumn[i] = combo(pane, QByteArray("cbColumn" + n).constData(), columns);
            pl->addWidget(label(pane, QStringLiteral("List Style")), 0, 0);
            pl->addWidget(cbViewStyle[i], 0, 1);
            pl->addWidget(chkAlwaysShowSize[i], 1, 0, 1, 2);
            pl->addWidget(chkScrollStep[i], 2, 0, 1, 2);
            pl->addWidget(label(pane, QStringLiteral("Sort")), 3, 0);
            pl->addWidget(cbSort[i], 3, 1);
            pl->addWidget(chkSortDesc[i], 4, 0, 1, 2);
            pl->addWidget(chkShowHidden[i], 5, 0, 1, 2);
            pl->addWidget(label(pane, QStringLiteral("Column")), 6, 0);
            pl->addWidget(cbColumn[i], 6, 1);
            panes->addWidget(pane, 1);
            // Connected after the items were added and both dependent check boxes exist, so
            // filling the combo does not call the rule too early. The pane number is captured by
            // value because the loop variable does not outlive the loop.
            connect(cbViewStyle[i], &QComboBox::currentIndexChanged, this, [this, i] { ListStyleRule(i); });
        }
        // The date and time formats are editable and stored as text, so a format missing from the
        // list can be typed and kept. The size format is a fixed list and is stored by its index.
        cbDateFormat = combo(p, "cbDateFormat", {"yyyy/MM/dd", "yyyy-MM-dd", "M/d/yyyy", "MM/dd/yyyy", "dd-MMM-yyyy", "MMM dd',' yy"}, true);
        cbTimeFormat = combo(p, "cbTimeFormat", {"HH:mm", "H:mm", "hh:mm tt", "h:mm tt", "HH:mm:ss", "H:mm:ss"}, true);
        cbSizeFormat = combo(p, "cbSizeFormat", {"Auto", "bytes", "KB", "MB", "GB"});
        chkUseDateAge = check(p, "chkUseDateAge", QStringLiteral("Use Date Age"));
        chkThousandsSeparator = check(p, "chkThousandsSeparator", QStringLiteral("Use Thousands Separator"));
        chkAttachExt = check(p, "chkAttachExt", QStringLiteral("Attach Extension to name"));
        g->addWidget(label(p, QStringLiteral("Date Format:")), 7, 0);
        g->addWidget(cbDateFormat, 7, 1);
        g->addWidget(chkUseDateAge, 7, 2, 1, 2);
        g->addWidget(label(p, QStringLiteral("Time Format:")), 8, 0);
        g->addWidget(cbTimeFormat, 8, 1);
        g->addWidget(label(p, QStringLiteral("Size Format:")), 9, 0);
        g->addWidget(cbSizeFormat, 9, 1);
        g->addWidget(chkThousandsSeparator, 8, 2, 1, 2);
        g->addWidget(chkAttachExt, 9, 2, 1, 2);
    }
    // Folder Tree.
    {
        QWidget* p = page("tsFolderTree", "Folder Tree");
        auto* l = new QVBoxLayout(p);
        chkTreeMainWndSize = check(p, "chkTreeMainWndSize", QStringLiteral("Open folder tree window with size of main window"));
        chkTreeFileInRoot = check(p, "chkTreeFileInRoot", QStringLiteral("Save folder tree data file in root folders of each drive"));
        chkTreeShowHidden = check(p, "chkTreeShowHidden", QStringLiteral("Show Hidden Folders"));
        chkTreeShowIcon = check(p, "chkTreeShowIcon", QStringLiteral("Show Icon"));
        for (QCheckBox* c : {chkTreeMainWndSize, chkTreeFileInRoot, chkTreeShowHidden, chkTreeShowIcon})
            l->addWidget(c);
        auto* w = new QHBoxLayout;
        udTreeItemWidth = spin(p, "udTreeItemWidth", 60, 400);
        w->addWidget(label(p, QStringLiteral("Folder Name Width:")));
        w->addWidget(udTreeItemWidth);
        w->addWidget(label(p, QStringLiteral("pixel")));
        w->addStretch();
        l->addLayout(w);
        l->addWidget(fontGroup(p, "lTreeFontValue", "btnTreeFont", QStringLiteral("Folder Tree:"), 1, lTreeFontValue));
        l->addStretch();
    }
    // Color.
    {
        QWidget* p = page("tsColor", "Color");
        auto* g = new QGridLayout(p);
        lbBasicColor = new QListWidget(p);
        lbBasicColor->setObjectName(QStringLiteral("lbBasicColor"));
        // Each list needs its own delegate, because the flag decides whether a row is read as an
        // index into kBasicRows or as "number=extensions" text.
        lbBasicColor->setItemDelegate(new TColorRowDelegate(this, false));
        // One item per table entry in the same order. The item holds no colour number, so the list
        // must not be sorted or filtered, or rows would address the wrong colour.
        for (const BasicRow& r : kBasicRows)
            lbBasicColor->addItem(QString::fromLatin1(r.Text));
        lbExtColor = new QListWidget(p);
        lbExtColor->setObjectName(QStringLiteral("lbExtColor"));
        lbExtColor->setItemDelegate(new TColorRowDelegate(this, true));
        g->addWidget(label(p, QStringLiteral("Basic")), 0, 0);
        g->addWidget(label(p, QStringLiteral("Extension")), 0, 1);
        g->addWidget(lbBasicColor, 1, 0);
        g->addWidget(lbExtColor, 1, 1);
        g->addWidget(label(p, QStringLiteral("Double Click to change the color"), "lHelp"), 2, 0, 1, 2);
        auto* b = new QHBoxLayout;
        // Takes a pointer to a member function so that the five buttons share one connect. The
        // inner lambda copies the handler pointer, since the helper's parameters end with the
        // call.
        auto button = [&](const char* name, const char* caption, void (TfPreferences::*handler)()) {
            auto* btn = new QPushButton(QString::fromLatin1(caption), p);
            btn->setObjectName(QLatin1String(name));
            connect(btn, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
            b->addWidget(btn);
        };
        button("btnAddColor", "Add", &TfPreferences::btnAddColorClick);
        button("btnEditColor", "Edit", &TfPreferences::btnEditColorClick);
        button("btnDelColor", "Delete", &TfPreferences::btnDelColorClick);
        b->addStretch();
        button("btnSaveColorMap", "Export", &TfPreferences::btnSaveColorMapClick);
        button("btnImportColor", "Import", &TfPreferences::btnImportColorClick);
        g->addLayout(b, 3, 0, 1, 2);
        connect(lbBasicColor, &QListWidget::itemDoubleClicked, this, [this] { lbBasicColorDblClick(); });
        connect(lbExtColor, &QListWidget::itemDoubleClicked, this, [this] { lbExtColorDblClick(); });
    }
    // Option.
    {
        QWidget* p = page("tsOption", "Option");
        auto* l = new QVBoxLayout(p);
        chkSelectAllFolder = check(p, "chkSelectAllFolder", QStringLiteral("Select folder when select all"));
        chkExplorerMenu = check(p, "chkExplorerMenu", QStringLiteral("Use the desktop menu for right click"));
        chkUseExtArcProgram = check(p, "chkUseExtArcProgram", QStringLiteral("Use external program for archive files"));
        chkRemoveReadOnly = check(p, "chkRemoveReadOnly", QStringLiteral("Remove read only attribute when copying from CD/DVD"));
        chkDriveFolders = check(p, "chkDriveFolders", QStringLiteral("Save last folder of each drive"));
        chkConfirmDrop = check(p, "chkConfirmDrop", QStringLiteral("Confirm on drag and drop operation"));
        chkCompleteSound = check(p, "chkCompleteSound", QStringLiteral("Play sound when operation is completed"));
        chkPlayWave = check(p, "chkPlayWave", QStringLiteral("Play wav sound file(.wav) in Korvandel"));
        chkUseTab = check(p, "chkUseTab", QStringLiteral("Use Tabs"));
        chkShowDeleteButton = check(p, "chkShowDeleteButton", QStringLiteral("Show 'Delete' button on delete confirmation dialog"));
        for (QCheckBox* c : {chkSelectAllFolder, chkExplorerMenu, chkUseExtArcProgram, chkRemoveReadOnly, chkDriveFolders,
                             chkConfirmDrop, chkCompleteSound, chkPlayWave, chkUseTab, chkShowDeleteButton})
            l->addWidget(c);
        // The index is stored. Entry 0, "Delete", is available only while the delete button is
        // shown, which DefaultButtonRule enforces.
        cbDefDelBtn = combo(p, "cbDefDelBtn", {"Delete", "Yes", "No"});
        cbESC = combo(p, "cbESC", {"Minimize", "Exit Program", "Command Line", "Deselect All", "Go to Parent"});
        auto* d = new QHBoxLayout;
        d->addWidget(label(p, QStringLiteral("Default Button :")));
        d->addWidget(cbDefDelBtn);
        d->addStretch();
        l->addLayout(d);
        auto* e = new QHBoxLayout;
        e->addWidget(label(p, QStringLiteral("ESC function:")));
        e->addWidget(cbESC);
        e->addStretch();
        l->addLayout(e);
        l->addStretch();
        connect(cbDefDelBtn, &QComboBox::currentIndexChanged, this, [this] { DefaultButtonRule(); });
        // clicked is emitted for user clicks but not for setChecked, so loading the stored state
        // does not run the rule from here. The combo's signal above fires for changes made by code
        // as well.
        connect(chkShowDeleteButton, &QCheckBox::clicked, this, [this] { DefaultButtonRule(); });
    }
    // Programs.
    {
        QWidget* p = page("tsPrograms", "Programs");
        auto* l = new QVBoxLayout(p);
        // The order ARJ, RAR, 7Z, ALZ, viewer, editor is repeated in the pointer arrays of
        // LoadControls, SaveControls and ProgramsAreThere. All four have to change together.
        const char* const names[6] = {"eARJ", "eRAR", "e7Z", "eALZ", "eViewer", "eEditor"};
        const char* const captions[6] = {"ARJ:", "RAR:", "7Z:", "ALZ:", "View:", "Edit:"};
        QGridLayout* grid = nullptr;
        for (int i = 0; i < 6; ++i) {
            // A new group and grid start at entry 0 for the four archivers and at entry 4 for the
            // viewer and editor. The first pass always sets grid, so it is not null when it is
            // used below.
            if (i == 0 || i == 4) {
                auto* g = new QGroupBox(i == 0 ? QStringLiteral("External Archive Programs") : QStringLiteral("External Program"), p);
                grid = new QGridLayout(g);
                l->addWidget(g);
            }
            eProgram[i] = new QLineEdit(p);
            eProgram[i]->setObjectName(QLatin1String(names[i]));
            auto* b = new QPushButton(QStringLiteral("..."), p);
            b->setObjectName(QStringLiteral("btnBrowse%1").arg(i + 7));
            connect(b, &QPushButton::clicked, this, [this, i] { BrowseExtProgramClick(i); });
            // The label is kept in a member because ProgramsAreThere passes it to the notice about
            // a missing program.
            lProgram[i] = label(p, QString::fromLatin1(captions[i]));
            lProgram[i]->setBuddy(eProgram[i]);
            grid->addWidget(lProgram[i], i, 0);
            grid->addWidget(eProgram[i], i, 1);
            grid->addWidget(b, i, 2);
        }
        l->addStretch();
    }
    // Path.
    {
        QWidget* p = page("tsPath", "Path");
        auto* l = new QVBoxLayout(p);
        auto* g = new QGroupBox(QStringLiteral("Paths"), p);
        auto* grid = new QGridLayout(g);
        // The order of these five folders is repeated in the path arrays of LoadControls and
        // SaveControls.
        const char* const names[5] = {"ePathDocuments", "ePathPictures", "ePathMusic", "ePathVideos", "ePathDownloads"};
        const char* const captions[5] = {"Documents:", "Pictures:", "Music:", "Videos:", "Downloads:"};
        const char* const buttons[5] = {"btnBrowse3", "btnBrowse4", "btnBrowse5", "btnBrowse6", "btnBrowseDownloads"};
        for (int i = 0; i < 5; ++i) {
            eSystemPath[i] = new QLineEdit(g);
            eSystemPath[i]->setObjectName(QLatin1String(names[i]));
            auto* b = new QPushButton(QStringLiteral("..."), g);
            b->setObjectName(QLatin1String(buttons[i]));
            connect(b, &QPushButton::clicked, this, [this, i] { BrowseSystemPathClick(i); });
            grid->addWidget(label(g, QString::fromLatin1(captions[i])), i, 0);
            grid->addWidget(eSystemPath[i], i, 1);
            grid->addWidget(b, i, 2);
        }
        grid->addWidget(label(g, QStringLiteral("Leave blank to use system default path")), 5, 1);
        l->addWidget(g);
        auto* s = new QGroupBox(QStringLiteral("Start Folder"), p);
        auto* sg = new QGridLayout(s);
        sg->addWidget(label(s, QStringLiteral("Always start Korvandel  with following folders")), 0, 0, 1, 3);
        for (int i = 0; i < 2; ++i) {
            chkStartPath[i] = check(s, i == 0 ? "chkStartPath1" : "chkStartPath2", i == 0 ? QStringLiteral("Left Pane:") : QStringLiteral("Right Pane:"));
            eStartPath[i] = new QLineEdit(s);
            eStartPath[i]->setObjectName(i == 0 ? QStringLiteral("eStartPath1") : QStringLiteral("eStartPath2"));
            auto* b = new QPushButton(QStringLiteral("..."), s);
            b->setObjectName(QStringLiteral("btnBrowse%1").arg(i + 1));
            connect(b, &QPushButton::clicked, this, [this, i] { BrowseStartPathClick(i); });
            sg->addWidget(chkStartPath[i], i + 1, 0);
            sg->addWidget(eStartPath[i], i + 1, 1);
            sg->addWidget(b, i + 1, 2);
        }
        l->addWidget(s);
        l->addStretch();
    }
    // Function Key.
    {
        QWidget* p = page("tsFunctionKey", "Function Key");
        auto* l = new QVBoxLayout(p);
        lvFunctionKey = new QTreeWidget(p);
        lvFunctionKey->setObjectName(QStringLiteral("lvFunctionKey"));
        lvFunctionKey->setRootIsDecorated(false);
        lvFunctionKey->setHeaderLabels({QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Command")});
        lvFunctionKey->setColumnWidth(1, 120);
        lvFunctionKey->setColumnWidth(2, 300);
        // Lets eventFilter see the key presses of the list before the list itself does, which is
        // what makes Enter and Delete work on a row.
        lvFunctionKey->installEventFilter(this);
        l->addWidget(lvFunctionKey);
        auto* b = new QHBoxLayout;
        auto* edit = new QPushButton(QStringLiteral("Edit"), p);
        edit->setObjectName(QStringLiteral("btnEditFunc"));
        auto* del = new QPushButton(QStringLiteral("Delete"), p);
        del->setObjectName(QStringLiteral("btnFuncDelete"));
        b->addWidget(label(p, QStringLiteral("^F1 = Ctrl + F1")));
        b->addStretch();
        b->addWidget(edit);
        b->addWidget(del);
        l->addLayout(b);
        connect(edit, &QPushButton::clicked, this, [this] { btnEditFuncClick(); });
        connect(del, &QPushButton::clicked, this, [this] { btnFuncDeleteClick(); });
        connect(lvFunctionKey, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditFuncClick(); });
    }
    // Etc.
    {
        QWidget* p = page("tsEtc", "Etc");
        auto* l = new QVBoxLayout(p);
        auto* m = new QHBoxLayout;
        udMostUsedFolder = spin(p, "udMostUsedFolder", 0, 10);
        m->addWidget(label(p, QStringLiteral("The number of recent folder on Select Destination dialog:")));
        m->addWidget(udMostUsedFolder);
        m->addStretch();
        l->addLayout(m);
        auto* k = new QHBoxLayout;
        eActivateKey = new QLineEdit(p);
        eActivateKey->setObjectName(QStringLiteral("eActivateKey"));
        eActivateKey->setMaximumWidth(40);
        // textEdited is emitted only for typing and not for setText, so putting the upper-case
        // text back does not call this handler again. setText moves the cursor to the end, hence
        // the position is saved and restored.
        connect(eActivateKey, &QLineEdit::textEdited, this, [this](const QString& t) {
            const int at = eActivateKey->cursorPosition();
            eActivateKey->setText(t.toUpper());
            eActivateKey->setCursorPosition(at);
        });
        k->addWidget(label(p, QStringLiteral("Bring Korvandel to front:")));
        k->addWidget(label(p, QStringLiteral("WinKey + ")));
        k->addWidget(eActivateKey);
        k->addWidget(label(p, QStringLiteral("(Restart required)")));
        k->addStretch();
        l->addLayout(k);
        chkCheckUpdate = check(p, "chkCheckUpdate", QStringLiteral("Check update when program starts"));
        chkUseION = check(p, "chkUseION", QStringLiteral("Read comment file \"descript.ion\" "));
        chkRunOnce = check(p, "chkRunOnce", QStringLiteral("Allow only one Korvandel running"));
        chkHanShiftDrive = check(p, "chkHanShiftDrive", QStringLiteral("Use Shift + Drive Letter regardless of input mode"));
        chkHideWhenMinimized = check(p, "chkHideWhenMinimized", QStringLiteral("Hide when minimized"));
        for (QCheckBox* c : {chkCheckUpdate, chkUseION, chkRunOnce, chkHanShiftDrive, chkHideWhenMinimized})
            l->addWidget(c);
        auto* a = new QGroupBox(QStringLiteral("Window Transparency"), p);
        auto* al = new QGridLayout(a);
        chkAlphaWindow = check(a, "chkAlphaWindow", QStringLiteral("Use Transparent Window"));
        tbAlphaValue = new QSlider(Qt::Horizontal, a);
        tbAlphaValue->setObjectName(QStringLiteral("tbAlphaValue"));
        // The lower limit keeps the window from being set fully transparent. SaveControls applies
        // the same floor of 20.
        tbAlphaValue->setRange(20, 255);
        tbAlphaValue->setPageStep(10);
        tbAlphaValue->setTickInterval(10);
        tbAlphaValue->setTickPosition(QSlider::TicksBelow);
        chkMenuAlpha = check(a, "chkMenuAlpha", QStringLiteral("Use Transparent Menu"));
        al->addWidget(chkAlphaWindow, 0, 0, 1, 3);
        al->addWidget(label(a, QStringLiteral("Transparent")), 1, 0);
        al->addWidget(tbAlphaValue, 1, 1);
        al->addWidget(label(a, QStringLiteral("Opaque")), 1, 2);
        al->addWidget(chkMenuAlpha, 2, 0, 1, 3);
        l->addWidget(a);
        l->addStretch();
    }
}

// Keeps the settings pointer without owning it, so the object has to live as long as the dialog
// may save. The colour map is copied, and editing it leaves the caller's map unchanged; a null map
// keeps the colours already held. The copy comes before LoadControls because the extension list is
// filled from it.
void TfPreferences::Prepare(TKorvandelSetting* setting, const TKRFileColorMap* colorMap)
{
    FSetting = setting;
    if (colorMap)
        FColorMap->Assign(colorMap);
    LoadControls();
    pcPages->setCurrentIndex(0);
}

// Prepares the controls and runs the dialog modally. The result is QDialog::Accepted only after
// btnOkClick has saved; settings saved earlier with Apply stay saved even when the dialog is then
// cancelled.
int TfPreferences::Execute(TKorvandelSetting* setting, const TKRFileColorMap* colorMap)
{
    Prepare(setting, colorMap);
    return exec();
}

// Copies the settings into the controls and does nothing without a settings object. Values used as
// an index are limited to the entries that exist, and spin boxes and the slider limit their own
// values. A stored value outside its range is thus shown as the nearest allowed one and is written
// back that way by SaveControls.
void TfPreferences::LoadControls()
{
    if (!FSetting)
        return;
    const TKorvandelSetting& s = *FSetting;
    FFonts[0] = s.ListFont;
    lListFontValue->setText(FontShownText(s.ListFont));
    if (QAbstractButton* b = rgCharCase->button(qBound(0, int(s.CharCase), 3)))
        b->setChecked(true);
    chkShowIcon->setChecked(s.ShowIcon);
    chkDriveList->setChecked(s.ShowDriveList);
    chkShowColLine->setChecked(s.ShowColLine);
    chkShowRowLine->setChecked(s.ShowRowLine);
    chkUseLogicalSort->setChecked(s.UseLogSort);
    udLineSpace->setValue(s.LineSpace);
    udThumbSize->setValue(s.ThumbSize);
    for (int i = 0; i < 2; ++i) {
        // Stored styles of 4 and above are shown as "Thumbnails", entry 3, and negative ones as
        // "Auto".
        cbViewStyle[i]->setCurrentIndex(s.ViewStyle[i] >= 4 ? 3 : std::max<int>(0, s.ViewStyle[i]));
        chkAlwaysShowSize[i]->setChecked(s.AlwaysShowSize[i]);
        // Only the value 2 means scrolling by page. Any other value shows as unchecked and is
        // saved as 1.
        chkScrollStep[i]->setChecked(s.ScrollStep[i] == 2);
        cbSort[i]->setCurrentIndex(qBound(0, int(s.Sort[i]), 6));
        chkSortDesc[i]->setChecked(s.SortDesc[i]);
        chkShowHidden[i]->setChecked(s.ShowHidden[i]);
        cbColumn[i]->setCurrentIndex(qBound(0, int(s.ListColumn[i]), 6));
    }
    // On an editable combo this sets the edit text itself, so a stored format that is not in the
    // list is still shown.
    cbDateFormat->setCurrentText(s.DateFormat);
    chkUseDateAge->setChecked(s.UseDateAge);
    cbTimeFormat->setCurrentText(s.TimeFormat);
    cbSizeFormat->setCurrentIndex(qBound(0, int(s.SizeFormat), 4));
    chkThousandsSeparator->setChecked(s.ThousandsSeparator);
    chkAttachExt->setChecked(s.AttachExt);

    chkTreeMainWndSize->setChecked(s.TreeMainWndSize);
    chkTreeFileInRoot->setChecked(s.TreeFileInRoot);
    chkTreeShowHidden->setChecked(s.TreeShowHidden);
    chkTreeShowIcon->setChecked(s.TreeShowIcon);
    udTreeItemWidth->setValue(s.TreeItemWidth);
    FFonts[1] = s.TreeFont;
    lTreeFontValue->setText(FontShownText(s.TreeFont));

    chkSelectAllFolder->setChecked(s.SelectFolder);
    chkExplorerMenu->setChecked(s.ExplorerMenu);
    chkUseExtArcProgram->setChecked(s.UseExtArc);
    chkRemoveReadOnly->setChecked(s.RemReadOnly);
    chkDriveFolders->setChecked(s.SaveDriveFolders);
    chkConfirmDrop->setChecked(s.ConfirmDrop);
    chkCompleteSound->setChecked(s.CompleteSound);
    chkPlayWave->setChecked(s.PlayWav);
    chkUseTab->setChecked(s.UseTab);
    // Must be set before cbDefDelBtn. Setting the combo can run DefaultButtonRule, which reads
    // this box; with a stale unchecked state it would turn a stored "Delete" into "Yes".
    chkShowDeleteButton->setChecked(s.ShowDelBtn);
    cbDefDelBtn->setCurrentIndex(qBound(0, s.DefDelBtn, 2));
    cbESC->setCurrentIndex(qBound(0, s.EscKey, 4));

    const QString* programs[6] = {&s.ArjProg, &s.RarProg, &s.SevenZipProg, &s.AlzProg, &s.TextViewer, &s.TextEditor};
    for (int i = 0; i < 6; ++i)
        eProgram[i]->setText(*programs[i]);
    const QString* paths[5] = {&s.PathDocuments, &s.PathPictures, &s.PathMusics, &s.PathVideos, &s.PathDownloads};
    for (int i = 0; i < 5; ++i)
        eSystemPath[i]->setText(*paths[i]);
    for (int i = 0; i < 2; ++i) {
        chkStartPath[i]->setChecked(s.UseStartPath[i]);
        eStartPath[i]->setText(s.StartPath[i]);
    }

    udMostUsedFolder->setValue(s.MufCount);
    // A null character means no key is set and shows as an empty field. Saving that empty field
    // stores Q.
    eActivateKey->setText(s.ShortCutKey.isNull() ? QString() : QString(s.ShortCutKey).toUpper());
    chkCheckUpdate->setChecked(s.CheckUpdate);
    chkUseION->setChecked(s.UseION);
    chkRunOnce->setChecked(s.RunOnce);
    chkHanShiftDrive->setChecked(s.HanShDrive);
    chkHideWhenMinimized->setChecked(s.HideWhenMinimized);
    chkAlphaWindow->setChecked(s.UseWndAlpha);
    tbAlphaValue->setValue(s.WndAlpha);
    chkMenuAlpha->setChecked(s.UseMenuAlpha);

    // Function keys and colours.
    lvFunctionKey->clear();
    // A row is made for each of the 18 slots, bound or not, because the row number is the slot
    // number when SaveControls reads the list back.
    for (int i = 0; i < 18; ++i) {
        auto* row = new QTreeWidgetItem(lvFunctionKey, {funcKeyCaption(i)});
        const QString& value = s.FuncKeys[size_t(i)];
        // A value that begins with # is shown without a name, and its command comes from
        // GetFuncKeyCommand as for other values. An empty value leaves the row unbound, with only
        // its key caption.
        if (!value.isEmpty())
            SetFuncRow(row, true, value.startsWith(u'#') ? QString() : s.GetFuncKeyCaption(i), s.GetFuncKeyCommand(i));
    }
    FillExtColorList();
    lbExtColor->viewport()->update();
    lbBasicColor->viewport()->update();
    // Called directly because currentIndexChanged is not emitted when the loaded style equals the
    // one already selected, and the dependent boxes would then keep their previous enabled state.
    for (int i = 0; i < 2; ++i)
        ListStyleRule(i);
}

// The counterpart of LoadControls: each setting shown there is written back here, so a new control
// needs a line in both. It changes the settings object in memory and does no checking of program
// paths; callers run ProgramsAreThere first. The colour map is not part of it.
void TfPreferences::SaveControls()
{
    if (!FSetting)
        return;
    TKorvandelSetting& s = *FSetting;
    s.ListFont = FFonts[0];
    // checkedId returns -1 when no radio button is selected, which is stored as 0, "Normal". The
    // combo indexes below get the same treatment.
    s.CharCase = qint16(std::max(0, rgCharCase->checkedId()));
    s.ShowIcon = chkShowIcon->isChecked();
    s.ShowDriveList = chkDriveList->isChecked();
    s.ShowColLine = chkShowColLine->isChecked();
    s.ShowRowLine = chkShowRowLine->isChecked();
    s.UseLogSort = chkUseLogicalSort->isChecked();
    s.LineSpace = qint16(udLineSpace->value());
    s.ThumbSize = udThumbSize->value();
    for (int i = 0; i < 2; ++i) {
        const int style = cbViewStyle[i]->currentIndex();
        s.ViewStyle[i] = qint16(style > 3 || style < 0 ? 0 : style);
        s.AlwaysShowSize[i] = chkAlwaysShowSize[i]->isChecked();
        s.ScrollStep[i] = chkScrollStep[i]->isChecked() ? 2 : 1;
        s.Sort[i] = qint16(std::max(0, cbSort[i]->currentIndex()));
        s.SortDesc[i] = chkSortDesc[i]->isChecked();
        s.ShowHidden[i] = chkShowHidden[i]->isChecked();
        s.ListColumn[i] = qint16(std::max(0, cbColumn[i]->currentIndex()));
    }
    s.DateFormat = cbDateFormat->currentText();
    s.UseDateAge = chkUseDateAge->isChecked();
    s.TimeFormat = cbTimeFormat->currentText();
    s.SizeFormat = qint16(std::max(0, cbSizeFormat->currentIndex()));
    s.ThousandsSeparator = chkThousandsSeparator->isChecked();
    s.AttachExt = chkAttachExt->isChecked();

    s.TreeMainWndSize = chkTreeMainWndSize->isChecked();
    s.TreeFileInRoot = chkTreeFileInRoot->isChecked();
    s.TreeShowHidden = chkTreeShowHidden->isChecked();
    s.TreeShowIcon = chkTreeShowIcon->isChecked();
    s.TreeItemWidth = udTreeItemWidth->value();
    s.TreeFont = FFonts[1];

    s.SelectFolder = chkSelectAllFolder->isChecked();
    s.ExplorerMenu = chkExplorerMenu->isChecked();
    s.UseExtArc = chkUseExtArcProgram->isChecked();
    s.RemReadOnly = chkRemoveReadOnly->isChecked();
    s.SaveDriveFolders = chkDriveFolders->isChecked();
    s.ConfirmDrop = chkConfirmDrop->isChecked();
    s.CompleteSound = chkCompleteSound->isChecked();
    s.PlayWav = chkPlayWave->isChecked();
    s.UseTab = chkUseTab->isChecked();
    s.ShowDelBtn = chkShowDeleteButton->isChecked();
    s.DefDelBtn = std::max(0, cbDefDelBtn->currentIndex());
    s.EscKey = std::max(0, cbESC->currentIndex());

    QString* programs[6] = {&s.ArjProg, &s.RarProg, &s.SevenZipProg, &s.AlzProg, &s.TextViewer, &s.TextEditor};
    for (int i = 0; i < 6; ++i)
        *programs[i] = eProgram[i]->text();
    QString* paths[5] = {&s.PathDocuments, &s.PathPictures, &s.PathMusics, &s.PathVideos, &s.PathDownloads};
    for (int i = 0; i < 5; ++i)
        *paths[i] = eSystemPath[i]->text();
    for (int i = 0; i < 2; ++i) {
        s.UseStartPath[i] = chkStartPath[i]->isChecked();
        s.StartPath[i] = eStartPath[i]->text();
    }

    s.MufCount = udMostUsedFolder->value();
    const QString key = eActivateKey->text();
    // Only a single character is taken as the key. "k" is stored as K, while an empty field or
    // "AB" is stored as Q.
    s.ShortCutKey = key.size() == 1 ? key.at(0).toUpper() : QChar(u'Q');
    s.CheckUpdate = chkCheckUpdate->isChecked();
    s.UseION = chkUseION->isChecked();
    s.RunOnce = chkRunOnce->isChecked();
    s.HanShDrive = chkHanShiftDrive->isChecked();
    s.HideWhenMinimized = chkHideWhenMinimized->isChecked();
    s.UseWndAlpha = chkAlphaWindow->isChecked();
    s.WndAlpha = std::max(20, tbAlphaValue->value());
    s.UseMenuAlpha = chkMenuAlpha->isChecked();

    // Limited by the 18 slots and by the number of rows, so it stays within bounds even if the
    // list was never filled.
    for (int i = 0; i < 18 && i < lvFunctionKey->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvFunctionKey->topLevelItem(i);
        const bool bound = row->data(0, Qt::UserRole).toBool();
        const QString name = row->text(1), command = row->text(2);
        QString value;
        // With a name the value is "[Name]command", for example "[Notes]notes.exe"; without one it
        // is the bare command. An unbound row, or a bound one without a command, stores an empty
        // string and so comes back as unbound on the next load.
        if (bound && !command.isEmpty())
            value = name.isEmpty() ? command : u'[' + name + u']' + command;
        // The joined text, brackets and name included, is what gets passed through the length
        // limit, not the command alone.
        s.FuncKeys[size_t(i)] = FuncKeyValueBounded(value, TKorvandelSetting::kFuncKeyValueMax);
    }
}

// Checks the six program fields in order and stops at the first one that cannot be found, so the
// user sees one notice at a time. Returns true when saving may go on; without a settings object
// there is nothing to save or compare with, and the answer is true as well.
bool TfPreferences::ProgramsAreThere()
{
    if (!FSetting)
        return true;
    const QString* stored[6] = {&FSetting->ArjProg, &FSetting->RarProg, &FSetting->SevenZipProg,
                                &FSetting->AlzProg, &FSetting->TextViewer, &FSetting->TextEditor};
    const QString programDir = HostProgramDir();
    for (int i = 0; i < 6; ++i) {
        // Empty means "none"; a value already stored is not judged again, only what was typed.
        const QString text = eProgram[i]->text();
        if (text.isEmpty() || text == *stored[i])
            continue;
        // The macros are expanded only for this lookup. The field keeps the text as typed, and
        // that is what SaveControls stores.
        if (!quaneShell::FindProgram(ExpandProgramMacros(text, programDir)).isEmpty())
            continue;
        // The page is brought to the front before the focus is set, so the field in question is
        // visible when the notice appears.
        pcPages->setCurrentWidget(pcPages->findChild<QWidget*>(QStringLiteral("tsPrograms")));
        eProgram[i]->setFocus();
        ShowNotice(MissingProgramNotice(lProgram[i], text));
        return false;
    }
    return true;
}

void TfPreferences::btnOkClick()
{
    // Nothing is stored while a field holds what cannot be used.
    if (!ProgramsAreThere())
        return;
    // The settings are written before accept ends the dialog, so a caller that sees Accepted can
    // read them at once. The host is not notified on this path.
    SaveControls();
    accept();
}

void TfPreferences::btnApplyClick()
{
    if (!ProgramsAreThere())
        return;
    // The settings are saved before the host is told, so it finds the new values when the message
    // arrives. The map is lent as a plain pointer and stays owned by the dialog, which remains
    // open for further edits.
    SaveControls();
    if (TKRSettingsHost* host = SettingsHost())
        host->ApplySettingsMessage(FColorMap.get());
}

// Any tag other than 1 means the file list font. The chosen font is held in FFonts and shown in
// the label; the settings get it only through SaveControls, so Cancel discards it.
void TfPreferences::btnFontClick(int tag)
{
    QLabel* value = tag == 1 ? lTreeFontValue : lListFontValue;
    const TKRFontSetting& f = FFonts[tag == 1 ? 1 : 0];
    QFont initial(f.Name);
    // The size is kept between 6 and 30 points here and again after the choice. A stored size of 0
    // opens the picker at 6, and a chosen 48 is kept as 30.
    initial.setPointSize(qBound(6, f.Size, 30));
    initial.setBold(f.Style & TKRFontSetting::fsBold);
    initial.setItalic(f.Style & TKRFontSetting::fsItalic);
    const std::optional<QFont> chosen = PickFont(initial);
    if (!chosen)
        return;
    // A face the desktop does not have would be drawn in another: the old font stays.
    if (!FontFaceInstalled(chosen->family())) {
        // The notice text is treated as markup, so a family name is escaped before it is put in.
        ShowNotice(LangFormat(LangText(QStringLiteral("PREF_NOFONT"), QStringLiteral("The font \"%s\" is not installed.")),
                              MarkupEscape(chosen->family())));
        return;
    }
    TKRFontSetting out;
    out.Name = chosen->family();
    out.Size = qBound(6, chosen->pointSize(), 30);
    out.Style = (chosen->bold() ? TKRFontSetting::fsBold : 0) | (chosen->italic() ? TKRFontSetting::fsItalic : 0);
    FFonts[tag == 1 ? 1 : 0] = out;
    value->setText(FontShownText(out));
}

void TfPreferences::BrowseStartPathClick(int tag)
{
    const QString chosen = PickFolder(eStartPath[tag]->text());
    // An empty result means the picker was cancelled, and the field keeps its text.
    if (!chosen.isEmpty())
        eStartPath[tag]->setText(chosen);
}

// Works like BrowseStartPathClick, so cancelling does not clear the field. To go back to the
// system default the user empties it by hand, as the hint on the page says.
void TfPreferences::BrowseSystemPathClick(int tag)
{
    const QString chosen = PickFolder(eSystemPath[tag]->text());
    if (!chosen.isEmpty())
        eSystemPath[tag]->setText(chosen);
}

// The field may hold the $(PROGRAMDIR) macro, which a file picker does not understand, so it is
// expanded for the picker and put back into the result. That keeps the stored path valid when the
// program folder moves.
void TfPreferences::BrowseExtProgramClick(int tag)
{
    const QString programDir = HostProgramDir();
    QLineEdit* edit = eProgram[tag];
    const QString initial = edit->text().isEmpty() ? QString()
                                                    : replaceAllI(edit->text(), QStringLiteral("$(PROGRAMDIR)"), programDir);
    const QString chosen = PickFile(initial, false);
    // With a program folder of C:/App, picking c:/app/tools/x.exe gives $(PROGRAMDIR)/tools/x.exe,
    // as the comparison ignores case. A file outside that folder keeps its full path.
    if (!chosen.isEmpty())
        edit->setText(replaceAllI(chosen, programDir, QStringLiteral("$(PROGRAMDIR)")));
}

// Entry 0 is "Delete", which cannot be the default while that button is hidden, so it moves to
// entry 1, "Yes". Setting the index calls this method again through the combo's signal; the second
// pass finds 1 and ends. Showing the button again does not bring "Delete" back.
void TfPreferences::DefaultButtonRule()
{
    if (!chkShowDeleteButton->isChecked() && cbDefDelBtn->currentIndex() == 0)
        cbDefDelBtn->setCurrentIndex(1);
}

// "Always Show Size" applies only to the style "Auto", and "Scroll by Page" to the styles before
// "Thumbnails". Disabled boxes keep their check mark, and SaveControls still stores it.
void TfPreferences::ListStyleRule(int pane)
{
    const int style = cbViewStyle[pane]->currentIndex();
    chkAlwaysShowSize[pane]->setEnabled(style == 0);
    chkScrollStep[pane]->setEnabled(style < 3);
}

// ---- Color page ----

void TfPreferences::FillExtColorList()
{
    // Groups the extensions by colour, one row per colour in order of first appearance. keys and
    // rows run in parallel, so a position found in one is valid in the other. TXT and DOC with 255
    // and XLS with 128 give "255=TXT;DOC" and "128=XLS".
    QStringList rows, keys;
    for (int i = 0; i < FColorMap->GetCount(); ++i) {
        const QString ext = FColorMap->GetExtensions(i);
        // Written as a signed 32-bit number because the delegate and the click handlers read it
        // back with toInt, which fails on values above the signed range.
        const QString key = QString::number(qint32(FColorMap->GetExtension(ext)));
        const int at = keys.indexOf(key);
        if (at < 0) {
            keys << key;
            rows << key + u'=' + ext;
        } else {
            rows[at] += u';' + ext;
        }
    }
    // Clearing deletes the old items, so a QListWidgetItem pointer taken before this call must not
    // be used after it.
    lbExtColor->clear();
    lbExtColor->addItems(rows);
}

void TfPreferences::RefreshExtColorList()
{
    FillExtColorList();
    lbExtColor->viewport()->update();
}

void TfPreferences::lbBasicColorDblClick()
{
    const int row = lbBasicColor->currentRow();
    // Covers no selection, rows outside the table, and the headers and blank row, whose colour is
    // -1.
    if (row < 0 || row >= 23 || kBasicRows[row].Color < 0)
        return;
    const auto basic = TKRBasicColor(kBasicRows[row].Color);
    const std::optional<TColor> c = PickColor(FColorMap->GetBasic(basic));
    if (!c)
        return;
    FColorMap->SetBasic(basic, *c);
    lbBasicColor->viewport()->update();
    // The extension rows are drawn on the basic background colour, so they have to be repainted as
    // well.
    lbExtColor->viewport()->update();
}

// Returns true when the colour may be used: either no extension has it yet or the user agrees to
// the merge. The question is asked once, at the first match, and the map is not changed here. An
// extension's own present colour counts as a match too.
bool TfPreferences::MergeQuestion(TColor colour)
{
    for (int i = 0; i < FColorMap->GetCount(); ++i)
        if (FColorMap->GetExtension(FColorMap->GetExtensions(i)) == colour)
            return AskYesNo(LangText(QStringLiteral("PREF_SETCOLOR"), QStringLiteral("Color Setting")),
                            LangText(QStringLiteral("PREF_COLOREXISTS"),
                                     QStringLiteral("There are extensions with specified color. You want to merge with those extensions?")));
    return true;
}

void TfPreferences::lbExtColorDblClick()
{
    QListWidgetItem* item = lbExtColor->currentItem();
    if (!item)
        return;
    // A copy of the row text, since the refresh at the end deletes the item.
    const QString text = item->text();
    const std::optional<TColor> c = PickColor(TColor(text.section(u'=', 0, 0).toInt()));
    if (!c || !MergeQuestion(*c))
        return;
    QStringList exts;
    SplitNonEmptyParts(text.section(u'=', 1), u';', exts);
    // Merging needs no step of its own. Once the extensions share a colour, the refill puts them
    // in one row.
    for (const QString& e : std::as_const(exts))
        FColorMap->SetExtension(e, *c);
    RefreshExtColorList();
}

void TfPreferences::btnAddColorClick()
{
    // The result 1 means the text was confirmed. The colour is asked for only after that, starting
    // at black, and nothing is added until both prompts and the merge question have gone through.
    QString text;
    if (AskText(LangText(QStringLiteral("PREF_TITLE_ADDEXTS"), QStringLiteral("Add Extentions")),
                LangText(QStringLiteral("PREF_MSG_ADDEXTS"), QStringLiteral("Type extensions with semi-colon separator.\n(ex: TXT;DOC;XLS)")),
                text) != 1
        || text.isEmpty())
        return;
    const std::optional<TColor> c = PickColor(0);
    if (!c || !MergeQuestion(*c))
        return;
    QStringList exts;
    // Upper-cased before the split, as in btnEditColorClick, so that "txt" and "TXT" enter the map
    // as the same extension.
    SplitNonEmptyParts(text.toUpper(), u';', exts);
    for (const QString& e : std::as_const(exts))
        FColorMap->Add(e, *c);
    RefreshExtColorList();
}

void TfPreferences::btnEditColorClick()
{
    QListWidgetItem* item = lbExtColor->currentItem();
    if (!item)
        return;
    const TColor colour = TColor(item->text().section(u'=', 0, 0).toInt());
    QString text = item->text().section(u'=', 1);
    // AskText writes into text, so the old extension list has to be kept for the removal below.
    const QString old = text;
    if (AskText(LangText(QStringLiteral("PREF_TITLE_EDITEXTS"), QStringLiteral("Edit Extensions")),
                LangText(QStringLiteral("PREF_MSG_ADDEXTS"), QStringLiteral("Type extensions with semi-colon separator.\n(ex: TXT;DOC;XLS)")),
                text) != 1)
        return;
    QStringList exts;
    SplitNonEmptyParts(old, u';', exts);
    // The old extensions are removed before the new ones are added; the other way round, those in
    // both lists would be lost. Changing "TXT;DOC" to "TXT;LOG" deletes TXT and DOC and then adds
    // TXT and LOG. Confirming an empty text removes the whole row. The colour stays the same, so
    // no merge question is needed.
    for (const QString& e : std::as_const(exts))
        FColorMap->Delete(e);
    SplitNonEmptyParts(text.toUpper(), u';', exts);
    for (const QString& e : std::as_const(exts))
        FColorMap->Add(e, colour);
    RefreshExtColorList();
}

void TfPreferences::btnDelColorClick()
{
    QListWidgetItem* item = lbExtColor->currentItem();
    if (!item)
        return;
    QStringList exts;
    SplitNonEmptyParts(item->text().section(u'=', 1), u';', exts);
    // Removes every extension of the row, that is, all that share its colour, without asking. The
    // change stays in the working map until Apply or until the dialog's owner takes the map.
    for (const QString& e : std::as_const(exts))
        FColorMap->Delete(e);
    RefreshExtColorList();
}

// The starting point for export and import. It lies next to the executable and does not use the
// host's program folder; it is not created here.
QString TfPreferences::ColorFolder() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/colors"); }

// The text is shown as markup, so callers escape paths and other outside text before passing it
// in.
void TfPreferences::ShowNotice(const QString& text)
{
    ShowMsgBox(QStringLiteral("Korvandel"), QString(), text, MB_OK | MB_ICONWARNING);
}

void TfPreferences::btnSaveColorMapClick()
{
    const QString path = PickFile(ColorFolder(), true);
    if (path.isEmpty())
        return;
    // Writes the dialog's working map, so colour changes that have not been applied yet are
    // exported too.
    const DWORD e = FColorMap->SaveToFile(path);
    if (e != ERROR_SUCCESS)
        ShowNotice(LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(path), SystemErrorText(e)));
}

void TfPreferences::btnImportColorClick()
{
    const QString path = PickFile(ColorFolder(), false);
    if (path.isEmpty())
        return;
    // Read into a copy first: a file that cannot be read leaves the dialog's colours whole.
    TKRFileColorMap read;
    const DWORD e = read.LoadFromFile(path);
    if (e != ERROR_SUCCESS) {
        ShowNotice(LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(path), SystemErrorText(e)));
        return;
    }
    // A file that gave no colour at all is no colour file (a typo in the name, another kind
    // of file): taking it would throw every colour away.
    bool anyColour = read.GetCount() > 0;
    // Runs only when the file brought no extensions, and stops at the first basic colour that
    // differs from its default. A file with no extensions and nothing but default basic colours
    // therefore counts as holding none.
    for (int i = 0; i < KR_BASIC_COLOR_COUNT && !anyColour; ++i)
        anyColour = read.GetBasic(TKRBasicColor(i)) != TKRFileColorMap::DefaultBasic(i);
    if (!anyColour) {
        ShowNotice(LangFormat(LangText(QStringLiteral("PREF_NOTCOLORFILE"), QStringLiteral("\"%s\" holds no colours.")), MarkupEscape(path)));
        return;
    }
    // The colours are copied out of the local map, which ends with this method. Extension rows are
    // rebuilt because their texts change, while the basic list only needs a repaint.
    FColorMap->Assign(&read);
    RefreshExtColorList();
    lbBasicColor->viewport()->update();
}

// ---- Function Key page ----

void TfPreferences::SetFuncRow(QTreeWidgetItem* row, bool bound, const QString& name, const QString& command)
{
    // The bound state is kept apart from the texts, because a bound row may have an empty name.
    // SaveControls and btnEditFuncClick both read this flag, so rows should be changed through
    // this method. An unbound row always gets empty texts.
    row->setData(0, Qt::UserRole, bound);
    row->setText(1, bound ? name : QString());
    row->setText(2, bound ? command : QString());
}

void TfPreferences::btnEditFuncClick()
{
    QTreeWidgetItem* row = lvFunctionKey->currentItem();
    if (!row)
        return;
    // An unbound row opens the editor with empty fields. If the edit is accepted the row becomes
    // bound, but without a command SaveControls still stores it as empty.
    QString name, command;
    if (row->data(0, Qt::UserRole).toBool()) {
        name = row->text(1);
        command = row->text(2);
    }
    if (EditFunction(name, command))
        SetFuncRow(row, true, name, command);
}

bool TfPreferences::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvFunctionKey && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Covers the main Enter key and the one on the keypad. Returning true ends the event here;
        // otherwise the key could travel on to the dialog and press the default OK button, closing
        // it in the middle of an edit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnEditFuncClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            btnFuncDeleteClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfPreferences::btnFuncDeleteClick()
{
    QTreeWidgetItem* row = lvFunctionKey->currentItem();
    if (!row)
        return;
    // The row is emptied but not removed. Its position is the slot number, and removing it would
    // shift every later key by one.
    SetFuncRow(row, false, QString(), QString());
    // A click on the Delete button takes the focus away, so it is given back to the list for
    // further work with the keyboard.
    lvFunctionKey->setFocus();
    lvFunctionKey->viewport()->update();
}
