/*
 * Shows the batch rename dialog, which collects renaming rules, previews the resulting names and
 * runs the rename. Names, rules and results live in the TKRRenameManager; the widgets feed and
 * show it. Adding, deleting or moving a rule changes the manager and then goes through
 * UpdateActionList, which rebuilds the rule list and calls ShowPreview to mark conflicts and reset
 * the table. Prepare has to load the rule file and the paths before the dialog is shown; Execute
 * does both. Macros are named rule lists in FMacroFile; saving or deleting one edits a copy that
 * replaces FMacroFile once it is written.
 */
#include "operations/formAdvRename.h"

#include "platform/NameCodec.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// The preview's rows straight from the manager's lists: a hundred thousand names cost no
// widgets.
class TKRRenamePreviewModel : public QAbstractTableModel {
public:
    explicit TKRRenamePreviewModel(TKRRenameManager* m, QObject* parent) : QAbstractTableModel(parent), FManager(m) {}

    // The manager's lists send no change signals, so a change of them has to be followed by a
    // Reset; otherwise the view keeps the old row count and cells.
    void Reset(bool namesOnly)
    {
        beginResetModel();
        FNamesOnly = namesOnly;
        endResetModel();
    }
    // A valid parent is a cell, and the cells of a flat table have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(FManager->Names.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const titles[3] = {"Number", "Original Name", "New Name"};
        return LangText(QStringLiteral("ADVRENAME_COLUMN%1").arg(section), QLatin1String(titles[section]));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int row = index.row();
        // NewNames and Problems are each checked against the row, as nothing here ties their
        // lengths to that of Names; a row beyond them shows an empty new name and no problem.
        const bool hasNew = !FNamesOnly && row < FManager->NewNames.size();
        const TKRNameProblem problem = hasNew && std::size_t(row) < FManager->Problems.size()
                                           ? FManager->Problems[std::size_t(row)] : npNone;
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 0)
                return row + 1;
            if (index.column() == 1)
                return platform::VisibleName(FManager->Names[row]);
            return hasNew ? platform::VisibleName(FManager->NewNames[row]) : QVariant();
        case Qt::ForegroundRole:
            if (index.column() == 2 && problem != npNone)
                return QColor(Qt::red);
            return QColor(Qt::black);
        case Qt::ToolTipRole:
            if (index.column() == 2 && problem != npNone)
                return FManager->ProblemTexts.value(row);
            return {};
        default:
            return {};
        }
    }

private:
    TKRRenameManager* FManager;
    bool FNamesOnly = true;
};

namespace {

QLabel* buddyLabel(const char* caption, QWidget* buddy, QWidget* page)
{
    return NewBuddyLabel(QString::fromUtf8(caption), buddy, page);
}

QSpinBox* spin(QWidget* parent, int lo, int hi, int value)
{
    auto* s = new QSpinBox(parent);
    // The range goes first: QSpinBox clamps a value to its current range, 0 to 99 until it is set.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QRadioButton* radio(const char* text, QWidget* parent, QButtonGroup* group, bool checked = false)
{
    auto* r = new QRadioButton(QString::fromUtf8(text), parent);
    group->addButton(r);
    r->setChecked(checked);
    return r;
}

// The location choice of the Insert and Numbering pages: a position with its spin edit (enabled
// only while chosen), prefix or suffix, in a column of the page's grid from row on.
void addLocation(QWidget* page, QGridLayout* g, int row, int column, const char* suffix, QRadioButton*& pos,
                 QSpinBox*& spinPos, QRadioButton*& prefix, QRadioButton*& suffixButton)
{
    auto* group = new QButtonGroup(page);
    pos = radio("Position(&S)", page, group, true);
    // The edit starts at 1, so a position cannot be mistaken for -1 and -2, which stand for prefix
    // and suffix in the rule.
    spinPos = spin(page, 1, 255, 1);
    prefix = radio("Prefix(&F)", page, group);
    suffixButton = radio(suffix, page, group);
    g->addWidget(pos, row, column);
    g->addWidget(spinPos, row, column + 1);
    g->addWidget(prefix, row + 1, column);
    g->addWidget(suffixButton, row + 2, column);
    g->setRowStretch(row + 3, 1);
    QObject::connect(pos, &QRadioButton::toggled, spinPos, &QWidget::setEnabled);
}

} // namespace

// Builds the widgets and connects them, but reads no names or macros; Prepare does that. The
// manager is made before the body runs because the preview model takes its address there.
TfAdvRename::TfAdvRename(QWidget* owner, const TKRRuleFilePaths& ruleFile)
    : QDialog(owner), FMacroFileName(ruleFile), FManager(std::make_unique<TKRRenameManager>())
{
    setObjectName(QStringLiteral("fAdvRename"));
    setWindowTitle(QStringLiteral("Advanced Rename"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(900, 640);
    auto* top = new QVBoxLayout(this);

    auto* upper = new QHBoxLayout;
    top->addLayout(upper);
    // 1. Choose Action
    auto* choose = new QGroupBox(QStringLiteral("1. Choose Action"), this);
    auto* chooseLayout = new QVBoxLayout(choose);
    // The order of the pages is fixed: btnAddActionClick picks the rule type by tab index (0
    // Insert to 5 Extension), and Alt+1 to Alt+6 count the same way.
    pcActions = new QTabWidget(choose);
    pcActions->setObjectName(QStringLiteral("pcActions"));
    chooseLayout->addWidget(pcActions);
    upper->addWidget(choose, 3);

    {   // Insert
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        edInsText = new QLineEdit(page);
        g->addWidget(buddyLabel("A. &Text:", edInsText, page), 0, 0);
        g->addWidget(edInsText, 0, 1, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("B. Insert Location:"), page), 1, 0);
        addLocation(page, g, 2, 0, "suffix(&E)", rbInsPos, seInsPos, rbInsPrefix, rbInsSuffix);
        pcActions->addTab(page, QStringLiteral("Insert"));
    }
    {   // Replace
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        auto* group = new QButtonGroup(page);
        edFind = new QLineEdit(page);
        g->addWidget(buddyLabel("Find(&T):", edFind, page), 0, 0);
        g->addWidget(edFind, 0, 1);
        edReplace = new QLineEdit(page);
        g->addWidget(buddyLabel("Replace(&C):", edReplace, page), 1, 0);
        g->addWidget(edReplace, 1, 1);
        rbRepAll = radio("Al&l occurrence", page, group, true);
        rbRepFirst = radio("&First occurrence", page, group);
        rbRepLast = radio("La&st occurrence", page, group);
        g->addWidget(rbRepAll, 2, 0, 1, 2);
        g->addWidget(rbRepFirst, 3, 0, 1, 2);
        g->addWidget(rbRepLast, 4, 0, 1, 2);
        g->setRowStretch(5, 1);
        pcActions->addTab(page, QStringLiteral("Replace"));
    }
    {   // Delete
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        auto* group = new QButtonGroup(page);
        cbDelFrom = new QComboBox(page);
        g->addWidget(buddyLabel("A. From(&S)", cbDelFrom, page), 0, 0);
        // btnAddActionClick turns the item's index into the rule's start, and cbDelFromChange
        // shows the matching field by it, so a new item cannot be put in between without changing
        // both.
        cbDelFrom->addItems({QStringLiteral("Position"), QStringLiteral("From start"), QStringLiteral("From end"),
                             QStringLiteral("Delimiter")});
        g->addWidget(cbDelFrom, 0, 1);
        seDelPos = spin(page, 1, 255, 1);
        edDelStart = new QLineEdit(page);
        edDelStart->hide();
        g->addWidget(seDelPos, 0, 2);
        // Shares the grid cell of seDelPos; at most one of the two is visible, the text field
        // being hidden until "Delimiter" is chosen.
        g->addWidget(edDelStart, 0, 2);
        cbDelDirection = new QComboBox(page);
        g->addWidget(buddyLabel("B. Direction(&E)", cbDelDirection, page), 1, 0);
        // The index goes into the rule as its Forward value: 0 for right to left, 1 for left to
        // right.
        cbDelDirection->addItems({QStringLiteral("right-to-left <--"), QStringLiteral("left-to-right -->")});
        cbDelDirection->setCurrentIndex(1);
        g->addWidget(cbDelDirection, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("C. To"), page), 2, 0);
        rbDelCount = radio("&Count:", page, group, true);
        seDelCount = spin(page, 0, 255, 0);
        rbDelTo = radio("Delimi&ter:", page, group);
        edDelTo = new QLineEdit(page);
        // rbDelTo starts unchecked and sends no toggled signal for that, so its field has to be
        // disabled by hand.
        edDelTo->setEnabled(false);
        g->addWidget(rbDelCount, 3, 0);
        g->addWidget(seDelCount, 3, 1);
        g->addWidget(new QLabel(QStringLiteral("character(s)"), page), 3, 2);
        g->addWidget(rbDelTo, 4, 0);
        g->addWidget(edDelTo, 4, 1);
        g->setRowStretch(5, 1);
        connect(rbDelCount, &QRadioButton::toggled, seDelCount, &QWidget::setEnabled);
        connect(rbDelTo, &QRadioButton::toggled, edDelTo, &QWidget::setEnabled);
        // activated is sent for a choice of the user and not for setCurrentIndex, so code that
        // sets the index has to keep the fields in step itself.
        connect(cbDelFrom, &QComboBox::activated, this, &TfAdvRename::cbDelFromChange);
        pcActions->addTab(page, QStringLiteral("Delete"));
    }
    {   // Case
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        auto* group = new QButtonGroup(page);
        const char* texts[4] = {"&Uppercase   (ex: PROGRAM FILES)", "&Lowercase    (ex: program files)",
                                "First of each &word uppercase   (ex: Program Files)",
                                "&First letter uppercase    (ex: Program files)"};
        // The array index doubles as the rule's Mode, so the texts have to stay in this order.
        for (int i = 0; i < 4; ++i) {
            rbCase[i] = radio(texts[i], page, group, i == 0);
            v->addWidget(rbCase[i]);
        }
        v->addStretch(1);
        pcActions->addTab(page, QStringLiteral("Case"));
    }
    {   // Numbering
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        g->addWidget(new QLabel(QStringLiteral("A. Format"), page), 0, 0);
        seNumStart = spin(page, 0, 999999, 1);
        seNumStep = spin(page, -999999, 999999, 1);
        seNumDigit = spin(page, 1, 250, 1);
        g->addWidget(buddyLabel("Start(&W):", seNumStart, page), 1, 0);
        g->addWidget(seNumStart, 1, 1);
        g->addWidget(buddyLabel("Step(&T):", seNumStep, page), 2, 0);
        g->addWidget(seNumStep, 2, 1);
        g->addWidget(buddyLabel("Digit(&Q):", seNumDigit, page), 3, 0);
        g->addWidget(seNumDigit, 3, 1);
        g->addWidget(new QLabel(QStringLiteral("B. Location"), page), 0, 2);
        addLocation(page, g, 1, 2, "Suffix(&E)", rbNumPos, seNumPos, rbNumPrefix, rbNumSuffix);
        pcActions->addTab(page, QStringLiteral("Numbering"));
    }
    {   // Extension
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        edNewExt = new QLineEdit(page);
        g->addWidget(buddyLabel("New &Extension", edNewExt, page), 0, 0);
        g->addWidget(edNewExt, 0, 1);
        g->setRowStretch(1, 1);
        pcActions->addTab(page, QStringLiteral("Extension"));
    }

    // 2. Apply Action
    auto* apply = new QGroupBox(QStringLiteral("2. Apply Action"), this);
    auto* applyLayout = new QVBoxLayout(apply);
    auto* applyGroup = new QButtonGroup(apply);
    rbApplyName = radio("Name", apply, applyGroup, true);
    rbApplyExt = radio("Extension", apply, applyGroup);
    btnAddAction = new QPushButton(QStringLiteral("&Add >"), apply);
    btnDeleteAction = new QPushButton(QStringLiteral("< &Delete"), apply);
    for (QWidget* w : std::initializer_list<QWidget*>{rbApplyName, rbApplyExt, btnAddAction, btnDeleteAction})
        applyLayout->addWidget(w);
    applyLayout->addStretch(1);
    upper->addWidget(apply, 1);

    // Applied Actions
    auto* applied = new QGroupBox(QStringLiteral("App&lied Actions"), this);
    auto* appliedLayout = new QGridLayout(applied);
    lbActions = new QListWidget(applied);
    lbActions->setObjectName(QStringLiteral("lbActions"));
    appliedLayout->addWidget(lbActions, 0, 0, 1, 4);
    btnUp = new QPushButton(QStringLiteral("Up"), applied);
    btnDown = new QPushButton(QStringLiteral("Down"), applied);
    cbMacroList = new QComboBox(applied);
    cbMacroList->setObjectName(QStringLiteral("cbMacroList"));
    sbtnSave = new QToolButton(applied);
    sbtnSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    sbtnSave->setToolTip(QStringLiteral("Save"));
    sbtnDelete = new QToolButton(applied);
    sbtnDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    sbtnDelete->setToolTip(QStringLiteral("Delete"));
    appliedLayout->addWidget(btnUp, 1, 0);
    appliedLayout->addWidget(btnDown, 1, 1);
    appliedLayout->addWidget(cbMacroList, 2, 0, 1, 2);
    appliedLayout->addWidget(sbtnSave, 2, 2);
    appliedLayout->addWidget(sbtnDelete, 2, 3);
    upper->addWidget(applied, 2);

    // 3. Preview
    auto* preview = new QGroupBox(QStringLiteral("3. Preview"), this);
    auto* previewLayout = new QVBoxLayout(preview);
    lvPreview = new QTableView(preview);
    lvPreview->setObjectName(QStringLiteral("lvPreview"));
    FModel = new TKRRenamePreviewModel(FManager.get(), this);
    lvPreview->setModel(FModel);
    lvPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPreview->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPreview->setShowGrid(true);
    lvPreview->verticalHeader()->hide();
    lvPreview->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    lvPreview->setColumnWidth(0, 60);
    lvPreview->setColumnWidth(1, 250);
    lvPreview->setColumnWidth(2, 250);
    lvPreview->horizontalHeader()->setStretchLastSection(true);
    lvPreview->installEventFilter(this);
    previewLayout->addWidget(lvPreview);
    lPreviewProblems = new QLabel(preview);
    lPreviewProblems->setObjectName(QStringLiteral("lPreviewProblems"));
    lPreviewProblems->setStyleSheet(QStringLiteral("color: red"));
    lPreviewProblems->setTextFormat(Qt::PlainText); // it names a file: never read as rich text
    lPreviewProblems->hide();
    previewLayout->addWidget(lPreviewProblems);
    top->addWidget(preview, 1);

    auto* bottom = new QHBoxLayout;
    pbProgress = new QProgressBar(this);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    btnRun = new QPushButton(QStringLiteral("&Rename"), this);
    btnRun->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(pbProgress, 1);
    bottom->addWidget(btnRun);
    bottom->addWidget(btnCancel);
    top->addLayout(bottom);

    connect(btnAddAction, &QPushButton::clicked, this, &TfAdvRename::btnAddActionClick);
    connect(btnDeleteAction, &QPushButton::clicked, this, &TfAdvRename::btnDeleteActionClick);
    connect(btnUp, &QPushButton::clicked, this, &TfAdvRename::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &TfAdvRename::btnDownClick);
    connect(btnRun, &QPushButton::clicked, this, &TfAdvRename::btnRunClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbtnSave, &QToolButton::clicked, this, &TfAdvRename::sbtnSaveClick);
    connect(sbtnDelete, &QToolButton::clicked, this, &TfAdvRename::sbtnDeleteClick);
    connect(cbMacroList, &QComboBox::activated, this, &TfAdvRename::cbMacroListChange);

    // The manager is a member of this dialog, so the captured this stays valid as long as the
    // callback can be called.
    FManager->OnProgress = [this](TKRRenameManager*) { RenameProgress(); };
    TranslateForm(QStringLiteral("formAdvRename"), this);
    // Set after TranslateForm, so the starting choice holds whatever the translation did to the
    // items. It sends no activated signal; the fields already stand as for "Position".
    cbDelFrom->setCurrentIndex(0);
    cbDelDirection->setCurrentIndex(1);
}

TfAdvRename::~TfAdvRename()
{
    // The preview reads the manager, which goes before the widgets do.
    lvPreview->setModel(nullptr);
    // The model is also a child of the dialog, but the base class would delete it only after
    // FManager is gone. Deleting it here takes it out of the child list too.
    delete FModel;
}

// Gives 1 when the rename was run, even if some items failed, and 2 when the dialog was cancelled
// or closed. The notice of the rule file is looked at after Prepare, which loads that file, and is
// shown before the dialog.
int TfAdvRename::Execute(const QStringList& paths)
{
    Prepare(paths);
    if (!FMacroFile.Notice.isEmpty())
        ShowMsgBox(windowTitle(), QString(), FMacroFile.Notice, MB_OK | MB_ICONWARNING);
    return exec() == QDialog::Accepted ? 1 : 2;
}

void TfAdvRename::Prepare(const QStringList& paths)
{
    // Item 0 is "Custom", for rules that belong to no macro, and the other handlers take an index
    // below 1 as no macro. It therefore has to be added before FillMacroList appends the names.
    cbMacroList->clear();
    cbMacroList->addItem(LangText(QStringLiteral("ADVRENAME_CUSTOM"), QStringLiteral("Custom")));
    cbMacroList->setCurrentIndex(0);
    FMacroFile.Load(FMacroFileName.Read);
    FManager->SetFiles(paths);
    FillMacroList();
    ShowPreview(true);
}

void TfAdvRename::FillMacroList()
{
    cbMacroList->addItems(FMacroFile.MacroNames());
}

// Builds one rule from the fields of the visible page and hands it to the manager. The early
// returns, for an empty search text or no page, leave the rule list and the preview as they were.
void TfAdvRename::btnAddActionClick()
{
    std::unique_ptr<TKRRenameAction> rule;
    switch (pcActions->currentIndex()) {
    case 0: {
        auto r = std::make_unique<TKRRenameInsert>();
        r->Text = edInsText->text();
        // -1 means prefix, -2 suffix, and 1 to 255 a position from the spin edit.
        r->Position = rbInsPrefix->isChecked() ? -1 : rbInsSuffix->isChecked() ? -2 : seInsPos->value();
        rule = std::move(r);
        break;
    }
    case 1: {
        if (edFind->text().isEmpty())
            return;
        auto r = std::make_unique<TKRRenameReplace>();
        r->FindText = edFind->text();
        r->ReplaceText = edReplace->text();
        r->Mode = rbRepFirst->isChecked() ? 1 : rbRepLast->isChecked() ? 2 : 0;
        rule = std::move(r);
        break;
    }
    case 2: {
        auto r = std::make_unique<TKRRenameDelete>();
        static const int starts[4] = {0, -1, -2, -3};
        // A position from the spin edit stands for itself; the other choices map to negative
        // codes, so "From end", index 2, gives -2. A combo box without a selection has index -1,
        // which max turns into 0, so the table is not read before its start.
        r->Start = cbDelFrom->currentIndex() == 0 ? seDelPos->value() : starts[std::max(cbDelFrom->currentIndex(), 0)];
        if (r->Start == -3)
            r->StartText = edDelStart->text();
        r->Forward = cbDelDirection->currentIndex();
        // Either the count or the delimiter is set; the field left out keeps the default of
        // TKRRenameDelete.
        if (rbDelCount->isChecked())
            r->Count = seDelCount->value();
        else
            r->ToDelimiter = edDelTo->text();
        rule = std::move(r);
        break;
    }
    case 3: {
        auto r = std::make_unique<TKRRenameCase>();
        for (int i = 0; i < 4; ++i)
            if (rbCase[i]->isChecked())
                r->Mode = i;
        rule = std::move(r);
        break;
    }
    case 4: {
        auto r = std::make_unique<TKRRenameNumbering>();
        r->Start = seNumStart->value();
        r->Step = seNumStep->value();
        r->Digits = seNumDigit->value();
        r->Position = rbNumPrefix->isChecked() ? -1 : rbNumSuffix->isChecked() ? -2 : seNumPos->value();
        rule = std::move(r);
        break;
    }
    case 5: {
        auto r = std::make_unique<TKRRenameChangeExtension>();
        r->NewExtension = edNewExt->text();
        rule = std::move(r);
        break;
    }
    default: return;
    }
    rule->Target = rbApplyExt->isChecked() ? 1 : 0;
    FManager->AddAction(std::move(rule));
    UpdateActionList();
}

// Rebuilds the whole list from the manager, which drops the current row; callers that want a row
// chosen set it afterwards. It ends with the preview, so this one call is enough after a change of
// the rules.
void TfAdvRename::UpdateActionList()
{
    lbActions->clear();
    // A translation has to keep the six names in the order of TypeId, separated by ";". value()
    // gives an empty name for a TypeId past the end of a shorter list.
    const QStringList types = LangText(QStringLiteral("ADVRENAME_ACTIONS"),
                                       QStringLiteral("Insert;Find/Replace;Delete;Case;Numbering;Change Extension"))
                                  .split(u';');
    for (int i = 0; i < FManager->ActionCount(); ++i) {
        const TKRRenameAction* a = FManager->GetAction(i);
        // The arg overload with two strings fills both places in one pass, so a "%1" or "%2"
        // inside a rule's text is left alone.
        lbActions->addItem(QStringLiteral("%1 (%2)").arg(types.value(a->TypeId), a->GetText(true))
                           + (a->Target == 1 ? QStringLiteral(" - extension") : QStringLiteral(" - name")));
    }
    ShowPreview(false);
}

void TfAdvRename::ShowPreview(bool namesOnly)
{
    // MarkConflicts has to come before the reset and the count below, as both read Problems.
    if (!namesOnly)
        FManager->MarkConflicts();
    FModel->Reset(namesOnly);
    int problems = 0;
    QString first;
    // With namesOnly the loop does not run, so the count stays 0 and the label is hidden even if
    // Problems still holds old entries.
    for (std::size_t i = 0; !namesOnly && i < FManager->Problems.size(); ++i)
        if (FManager->Problems[i] != npNone) {
            if (problems++ == 0)
                first = platform::VisibleName(FManager->NewNames[qsizetype(i)]) + QStringLiteral(": ")
                      + FManager->ProblemTexts[qsizetype(i)];
        }
    lPreviewProblems->setVisible(problems > 0);
    if (problems > 0)
        lPreviewProblems->setText(problems == 1 ? QStringLiteral("1 name (in red) cannot be given: ") + first
                                                : QStringLiteral("%1 names (in red) cannot be given; the first: ").arg(problems) + first);
}

void TfAdvRename::btnDeleteActionClick()
{
    const int index = lbActions->currentRow();
    if (index < 0)
        return;
    FManager->DeleteAction(index);
    UpdateActionList();
    const int count = lbActions->count();
    // The row that moved up takes the selection, so repeated clicks go on deleting: of 3 rules,
    // deleting row 0 selects row 0 again, and deleting row 2 selects row 1, the new last one.
    if (count > 0)
        lbActions->setCurrentRow(index < count ? index : count - 1);
}

void TfAdvRename::btnUpClick()
{
    const int index = lbActions->currentRow();
    if (index < 1)
        return;
    FManager->ExchangeActions(index, index - 1);
    UpdateActionList();
    lbActions->setCurrentRow(index - 1);
}

void TfAdvRename::btnDownClick()
{
    const int index = lbActions->currentRow();
    if (index < 0 || index >= lbActions->count() - 1)
        return;
    FManager->ExchangeActions(index, index + 1);
    UpdateActionList();
    lbActions->setCurrentRow(index + 1);
}

// Counts the calls made through OnProgress. With 3 names the first call shows 1 * 100 / 3 = 33
// percent. The lower bound of 1 for the total avoids a division by zero when there are no names.
void TfAdvRename::RenameProgress()
{
    ++FProgressCount;
    const int total = std::max<int>(int(FManager->Names.size()), 1);
    pbProgress->setValue(FProgressCount * 100 / total);
}

void TfAdvRename::btnRunClick()
{
    if (FManager->ActionCount() == 0)
        return;
    FProgressCount = 0;
    // false means invalid names: at most ten are listed, the preview is marked anew, and the
    // dialog stays open so the rules can be changed.
    if (!FManager->Execute()) {
        const QStringList bad = FManager->InvalidNames();
        ShowMsgBox(LangText(QStringLiteral("REN_TITLE"), QStringLiteral("Rename")), QString(),
                   LangText(QStringLiteral("REN_INVALIDNAMES"),
                            QStringLiteral("There are invalid file names.\nFile names with red color are invalid names. "
                                           "Please, correct names then try again."))
                       + QStringLiteral("\n\n") + MarkupEscape(bad.mid(0, 10).join(u'\n')) + (bad.size() > 10 ? QStringLiteral("\n...") : QString()),
                   MB_OK | MB_ICONINFORMATION);
        ShowPreview(false);
        return;
    }
    // Whatever went wrong, every item is accounted for: what it is called now and why.
    QStringList failed;
    int renamed = 0;
    // An item without an error counts as renamed only if its name really changed: of 5 items with
    // 1 error and 1 unchanged name, the message says 3 of 5.
    for (int i = 0; i < int(FManager->Errors.size()); ++i) {
        if (FManager->Errors[std::size_t(i)] != 0)
            failed << platform::VisibleName(FManager->Names[i]) + QStringLiteral(": ") + FManager->ResultText(i);
        else if (FManager->CurrentNames[i] != FManager->Names[i])
            ++renamed;
    }
    if (!failed.isEmpty())
        ShowMsgBox(LangText(QStringLiteral("REN_TITLE"), QStringLiteral("Rename")),
                   QStringLiteral("%1 of %2 items renamed").arg(renamed).arg(FManager->Names.size()),
                   QStringLiteral("Not renamed:\n") + MarkupEscape(failed.mid(0, 15).join(u'\n'))
                       + (failed.size() > 15 ? QStringLiteral("\n... and %1 more").arg(failed.size() - 15) : QString()),
                   MB_OK | MB_ICONWARNING);
    accept();
}

void TfAdvRename::cbMacroListChange(int index)
{
    if (index <= 0)
        return;
    // A macro replaces the present rules instead of adding to them.
    FManager->ClearActions();
    QStringList bad;
    const QStringList lines = FMacroFile.ReadMacroSection(cbMacroList->itemText(index), &bad);
    for (const QString& line : lines)
        if (auto rule = RenameActionFromLine(line))
            FManager->AddAction(std::move(rule));
    UpdateActionList();
    if (!bad.isEmpty())
        ShowMsgBox(windowTitle(), QString(),
                   QStringLiteral("These lines of the macro are no rules; the rules they name get their default values:\n")
                       + MarkupEscape(bad.join(u'\n')),
                   MB_OK | MB_ICONWARNING);
}

// Stores the present rules under a name. Everything that can refuse comes before the first change:
// no name or no rule, a text the file cannot hold, or a taken name that is not to be replaced.
void TfAdvRename::sbtnSaveClick()
{
    QString name;
    if (InputTextDialog(this, LangText(QStringLiteral("NAME"), QStringLiteral("Name")), QString(), name) != 1)
        return;
    if (FManager->ActionCount() == 0 || name.isEmpty())
        return;
    QStringList lines;
    for (int i = 0; i < FManager->ActionCount(); ++i)
        lines << FManager->GetAction(i)->GetText(false);
    // The file separates a rule's fields by ";" and its lines by line breaks: a text holding
    // either would come back as another rule.
    for (const QString& line : std::as_const(lines))
        if (!TKRRuleFile::IsRuleLine(line) || line.contains(u'\n') || line.contains(u'\r')) {
            ShowMsgBox(windowTitle(), QString(),
                       QStringLiteral("The rule \"%1\" holds \";\" or a line break in a text, which the rule file cannot keep; "
                                      "the macro was not saved.").arg(MarkupEscape(platform::VisibleName(line))),
                       MB_OK | MB_ICONWARNING);
            return;
        }
    // The name has to fit the line-based file too, so one with a line break is dropped, without a
    // message.
    if (name.contains(u'\n') || name.contains(u'\r'))
        return;
    if (FMacroFile.HasMacro(name)
        && ShowMsgBox(windowTitle(), QString(),
                      LangText(QStringLiteral("MSG_SAMENAME"), QStringLiteral("Same name already exists. Do you want to replace it?")),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The copy is changed and saved first, so a failed save leaves FMacroFile as it was, without a
    // macro that is in no file.
    TKRRuleFile edited = FMacroFile;
    edited.StoreMacro(name, lines);
    const DWORD r = edited.Save(FMacroFileName.Write);
    if (r != ERROR_SUCCESS) {
        ShowSystemError(r, windowTitle(), false);
        return;
    }
    FMacroFile = edited;
    // From now on loading reads the file just written; with the old Read path the next Prepare
    // would miss the change where the two paths differ.
    FMacroFileName.Read = FMacroFileName.Write;
    int found = -1;
    // The search starts after "Custom" and ignores case, so saving "photos" over a listed "Photos"
    // selects that entry instead of adding a second one.
    for (int i = 1; i < cbMacroList->count(); ++i)
        if (cbMacroList->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            found = i;
    if (found < 0) {
        cbMacroList->addItem(name);
        found = cbMacroList->count() - 1;
    }
    // This sends no activated signal, so the rules just saved are not loaded again from the file.
    cbMacroList->setCurrentIndex(found);
}

void TfAdvRename::sbtnDeleteClick()
{
    const int index = cbMacroList->currentIndex();
    if (index < 1)
        return;
    if (ShowMsgBox(windowTitle(), QString(),
                   LangText(QStringLiteral("MSG_DELETEITEM"), QStringLiteral("Are you sure you want to delete a selected item?")),
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    TKRRuleFile edited = FMacroFile;
    edited.DeleteMacroSection(cbMacroList->itemText(index));
    const DWORD r = edited.Save(FMacroFileName.Write);
    if (r != ERROR_SUCCESS) {
        ShowSystemError(r, windowTitle(), false);
        return;
    }
    FMacroFile = edited;
    FMacroFileName.Read = FMacroFileName.Write;
    cbMacroList->removeItem(index);
    // The rules in the manager stay as they are; they now count as "Custom".
    cbMacroList->setCurrentIndex(0);
}

// The position field belongs to item 0 and the text field to item 3; "From start" and "From end"
// need neither. Those two also preset the direction that leads into the name, which the user can
// still change.
void TfAdvRename::cbDelFromChange(int index)
{
    seDelPos->setVisible(index == 0);
    edDelStart->setVisible(index == 3);
    if (index == 1)
        cbDelDirection->setCurrentIndex(1);
    else if (index == 2)
        cbDelDirection->setCurrentIndex(0);
}

void TfAdvRename::showEvent(QShowEvent* e)
{
    // The filter sees the events of the whole program, so it is installed only while the dialog is
    // shown. Qt keeps one entry per filter object, so repeated shows do not add up.
    qApp->installEventFilter(this);
    QDialog::showEvent(e);
}

void TfAdvRename::hideEvent(QHideEvent* e)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(e);
}

// Gets events from the application and from lvPreview, so the target is checked before a key is
// used. A true return keeps the key from the widget it was meant for.
bool TfAdvRename::eventFilter(QObject* o, QEvent* e)
{
    // Alt+1 to Alt+6 show the pages wherever the focus is in the dialog: it sees them first.
    if (e->type() == QEvent::KeyPress && o->isWidgetType() && (o == this || isAncestorOf(static_cast<QWidget*>(o)))) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The modifiers have to be Alt alone, so Alt+Shift+1 goes through to the widget, and so do
        // digits of the keypad, which carry a modifier of their own. Alt+1 gives index 0 and Alt+6
        // index 5.
        if (k->modifiers() == Qt::AltModifier && k->key() >= Qt::Key_1 && k->key() <= Qt::Key_6) {
            pcActions->setCurrentIndex(k->key() - Qt::Key_1);
            return true;
        }
    }
    if (o == lvPreview && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Copies the original name as the manager holds it, not the VisibleName form on screen.
        // The key is taken even without a current row, so the table's own handling does not see
        // it.
        if (k->key() == Qt::Key_C && k->modifiers() == Qt::ControlModifier) {
            const QModelIndex cur = lvPreview->currentIndex();
            if (cur.isValid() && cur.row() < FManager->Names.size())
                QApplication::clipboard()->setText(FManager->Names[cur.row()]);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

