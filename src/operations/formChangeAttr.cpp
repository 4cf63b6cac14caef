/*
 * Reads one item's mode, owner and time from the file system and lets the user edit them in a
 * modal dialog. Execute copies the item into FItem, loads the widgets from it and returns the
 * number of the button pressed; GetChange then works out the difference between FItem and the
 * widgets. Nothing is written to disk here, so the caller has to apply the change. The Read Only
 * box and the twelve permission boxes show the same bits, and FUpdating keeps their handlers from
 * answering each other.
 */
#include "operations/formChangeAttr.h"

#include "shell/KRLabel.h"
#include "platform/NameCodec.h"
#include "shell/LangManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The order is tied to cbMode: entry i is the bit of box i, three per class for owner, group and
// others, then the special bits. Reordering one without the other would set the wrong permission.
constexpr mode_t kModeBits[12] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP,
                                  S_IROTH, S_IWOTH, S_IXOTH, S_ISUID, S_ISGID, S_ISVTX};

// The fraction is padded to nine digits, since 5000000 ns must read .005000000; unpadded it would
// look like half a second.
QString timeText(std::int64_t sec, long nsec)
{
    return QDateTime::fromSecsSinceEpoch(sec).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
         + QStringLiteral(".%1").arg(nsec, 9, 10, QLatin1Char('0'));
}

} // namespace

// Returns false with item untouched when lstat fails. Label is not filled here, though Execute
// shows it as the caption, so it has to be set separately.
bool ReadAttrItem(const QString& path, TKRAttrItem& item)
{
    struct stat st;
    // lstat describes a symbolic link itself, not its target, so a link to a folder gets IsFolder
    // false.
    if (::lstat(platform::EncodeName(path).constData(), &st) != 0)
        return false;
    item.Path = path;
    item.Mode = st.st_mode;
    item.Uid = st.st_uid;
    item.Gid = st.st_gid;
    item.IsFolder = S_ISDIR(st.st_mode);
    // Looks at the last path component: /home/a/.profile is hidden, /home/.a/profile is not.
    // Without a slash lastIndexOf gives -1, and the whole path is taken as the name.
    item.Hidden = path.mid(path.lastIndexOf(u'/') + 1).startsWith(u'.');
    item.MTimeSec = st.st_mtim.tv_sec;
    item.MTimeNsec = st.st_mtim.tv_nsec;
    return true;
}

TfChangeAttr::TfChangeAttr(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fChangeAttr"));
    setWindowTitle(QStringLiteral("Change Attributes"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* top = new QVBoxLayout(this);
    lFileName = new TKRLabel(this);
    lFileName->setObjectName(QStringLiteral("lFileName"));
    lFileName->SetDropShadow(true);
    lFileName->SetDropShadowOffsetX(1);
    lFileName->SetDropShadowOffsetY(1);
    lFileName->SetDropShadowColor(clGray);
    lFileName->SetCaption(QStringLiteral("FileName"));
    // The label draws itself in its own rectangle: a bold line and the shadow's pixel.
    QFont bold = lFileName->font();
    bold.setBold(true);
    lFileName->setMinimumHeight(QFontMetrics(bold).height() + 2);
    top->addWidget(lFileName);

    auto* attrs = new QGroupBox(QStringLiteral("Attributes"), this);
    auto* attrLayout = new QGridLayout(attrs);
    cbAttrArchive = new QCheckBox(QStringLiteral("&Archive"), attrs);
    cbAttrArchive->setStyleSheet(QStringLiteral("color: red"));
    cbReadOnly = new QCheckBox(QStringLiteral("&Read Only"), attrs);
    cbHidden = new QCheckBox(QStringLiteral("&Hidden"), attrs);
    cbSystem = new QCheckBox(QStringLiteral("&System"), attrs);
    // No archive or system bit exists here; hidden is the name's leading dot (Rename changes it).
    for (QCheckBox* c : {cbAttrArchive, cbHidden, cbSystem})
        c->setEnabled(false);
    cbHidden->setToolTip(QStringLiteral("A name that begins with \".\" is hidden; rename the item to change it."));
    attrLayout->addWidget(cbAttrArchive, 0, 0);
    attrLayout->addWidget(cbReadOnly, 0, 1);
    attrLayout->addWidget(cbHidden, 1, 0);
    attrLayout->addWidget(cbSystem, 1, 1);
    top->addWidget(attrs);

    auto* perms = new QGroupBox(QStringLiteral("Permissions"), this);
    auto* permLayout = new QGridLayout(perms);
    const char* rows[3] = {"Owner", "Group", "Others"};
    const char* cols[3] = {"Read", "Write", "Execute"};
    for (int r = 0; r < 3; ++r) {
        permLayout->addWidget(new QLabel(QLatin1String(rows[r]), perms), r, 0);
        for (int c = 0; c < 3; ++c) {
            // Row and column give the index into kModeBits: Group (1) and Execute (2) make 5,
            // which is S_IXGRP.
            cbMode[r * 3 + c] = new QCheckBox(QLatin1String(cols[c]), perms);
            permLayout->addWidget(cbMode[r * 3 + c], r, c + 1);
        }
    }
    const char* specials[3] = {"Set user ID", "Set group ID", "Sticky"};
    for (int i = 0; i < 3; ++i) {
        // Boxes 9 to 11 continue the same numbering with the set-ID and sticky bits.
        cbMode[9 + i] = new QCheckBox(QLatin1String(specials[i]), perms);
        permLayout->addWidget(cbMode[9 + i], 3, i + 1);
    }
    top->addWidget(perms);

    auto* times = new QGroupBox(QStringLiteral("Time"), this);
    auto* timeLayout = new QGridLayout(times);
    chkChangeTime = new QCheckBox(QStringLiteral("Chan&ge Date/Time"), times);
    dtpDate = new QDateEdit(times);
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtpTime = new QTimeEdit(times);
    dtpTime->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    seNanoseconds = new QSpinBox(times);
    seNanoseconds->setRange(0, 999999999);
    seNanoseconds->setSuffix(QStringLiteral(" ns"));
    timeLayout->addWidget(chkChangeTime, 0, 0, 1, 3);
    auto* lDate = new QLabel(QStringLiteral("&Date"), times);
    lDate->setBuddy(dtpDate);
    auto* lTime = new QLabel(QStringLiteral("&Time"), times);
    lTime->setBuddy(dtpTime);
    timeLayout->addWidget(lDate, 1, 0);
    timeLayout->addWidget(dtpDate, 1, 1);
    timeLayout->addWidget(lTime, 2, 0);
    timeLayout->addWidget(dtpTime, 2, 1);
    timeLayout->addWidget(seNanoseconds, 2, 2);
    top->addWidget(times);

    chkRecurse = new QCheckBox(QStringLiteral("Re&curse SubFolders"), this);
    chkApplyFolders = new QCheckBox(QStringLiteral("Apply to &Folders"), this);
    chkApplyFolders->setChecked(true);
    top->addWidget(chkRecurse);
    top->addWidget(chkApplyFolders);
    lPreview = new QLabel(this);
    lPreview->setObjectName(QStringLiteral("lPreview"));
    lPreview->setWordWrap(true);
    top->addWidget(lPreview);

    auto* buttons = new QHBoxLayout;
    btnAll = new QPushButton(QStringLiteral("Al&l"), this);
    btnSkip = new QPushButton(QStringLiteral("S&kip"), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {btnAll, btnSkip, btnOK, btnCancel})
        buttons->addWidget(b);
    top->addLayout(buttons);
    // The numbers given to done are what Execute returns: 12 All, 5 Skip, 1 OK, 2 Cancel. The End
    // key in eventFilter uses the same 12.
    connect(btnAll, &QPushButton::clicked, this, [this] { done(12); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(5); });
    connect(btnOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });

    auto enableTime = [this] {
        for (QWidget* w : std::initializer_list<QWidget*>{dtpDate, dtpTime, seNanoseconds})
            w->setEnabled(chkChangeTime->isChecked());
    };
    connect(chkChangeTime, &QCheckBox::toggled, this, enableTime);
    // toggled fires on a change only, so the first state of the time fields has to be set by hand.
    enableTime();
    connect(cbReadOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (FUpdating)
            return;
        // The tick is turned into permission bits, and SetModeBoxes then sets the box again from
        // those bits, so ModeIsReadOnly has the last word on how it ends up.
        SetModeBoxes(WithReadOnly(EditedMode(), on));
        UpdatePreview();
    });
    for (QCheckBox* c : cbMode)
        connect(c, &QCheckBox::toggled, this, [this] {
            if (FUpdating)
                return;
            // Without the flag, setting Read Only here would run its own handler, which would
            // rewrite the permission boxes the user has just edited.
            FUpdating = true;
            cbReadOnly->setChecked(ModeIsReadOnly(EditedMode(), FItem.Uid, FItem.Gid));
            FUpdating = false;
            UpdatePreview();
        });
    for (QCheckBox* c : {chkChangeTime, chkRecurse, chkApplyFolders})
        connect(c, &QCheckBox::toggled, this, &TfChangeAttr::UpdatePreview);
    connect(dtpDate, &QDateEdit::dateChanged, this, &TfChangeAttr::UpdatePreview);
    connect(dtpTime, &QTimeEdit::timeChanged, this, &TfChangeAttr::UpdatePreview);
    connect(seNanoseconds, &QSpinBox::valueChanged, this, &TfChangeAttr::UpdatePreview);
    TranslateForm(QStringLiteral("formChangeAttr"), this);
}

// Builds the mode from the boxes alone, without file type bits: boxes 0, 1 and 3 ticked give 0400
// + 0200 + 0040 = 0640.
mode_t TfChangeAttr::EditedMode() const
{
    mode_t m = 0;
    for (int i = 0; i < 12; ++i)
        if (cbMode[i]->isChecked())
            m |= kModeBits[i];
    return m;
}

// Needs FItem set first, as the read-only test uses its owner and group. The preview stays as it
// was while the flag is up, so callers refresh it afterwards.
void TfChangeAttr::SetModeBoxes(mode_t mode)
{
    FUpdating = true;
    for (int i = 0; i < 12; ++i)
        cbMode[i]->setChecked(mode & kModeBits[i]);
    cbReadOnly->setChecked(ModeIsReadOnly(mode, FItem.Uid, FItem.Gid));
    FUpdating = false;
}

// The time, recurse and folder check boxes are not reset here, so they keep their state when the
// same dialog is executed again.
int TfChangeAttr::Execute(const TKRAttrItem& item)
{
    FItem = item;
    SetModeBoxes(item.Mode);
    cbHidden->setChecked(item.Hidden);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(item.MTimeSec);
    dtpDate->setDate(t.date());
    dtpTime->setTime(t.time());
    // The date and time fields work in whole seconds, so the fraction is carried separately; below
    // 1000000000 it fits an int.
    seNanoseconds->setValue(int(item.MTimeNsec));
    // The name is escaped before the bold markup goes round it, or characters in it could be read
    // as markup.
    lFileName->SetCaption(QStringLiteral("<b>") + MarkupEscape(platform::VisibleName(item.Label)) + QStringLiteral("</b>"));
    // Setting a widget to the value it already has sends no signal, so the preview is refreshed
    // explicitly for the new item.
    UpdatePreview();
    // Keys go to the focused child first, so the filter sits on the application, and just for as
    // long as the dialog runs.
    qApp->installEventFilter(this);
    const int result = exec();
    qApp->removeEventFilter(this);
    return result;
}

// Reads the widgets as they stand, so it serves both the live preview and the caller after
// Execute. The time is added only when its box is ticked.
TKRAttrChange TfChangeAttr::GetChange() const
{
    TKRAttrChange c = ModeChange(FItem.Mode, EditedMode());
    if (chkChangeTime->isChecked())
        LocalTimeToChange(QDateTime(dtpDate->date(), dtpTime->time()), seNanoseconds->value(), c);
    return c;
}

QString TfChangeAttr::PreviewText() const
{
    const TKRAttrChange c = GetChange();
    QStringList parts;
    // Cuts off the file type: 0100644 becomes 0644.
    const mode_t from = FItem.Mode & 07777;
    const bool folder = FItem.IsFolder;
    // False just for a folder with Apply to Folders off; its own permissions are then left out of
    // the text.
    const bool self = !folder || chkApplyFolders->isChecked();
    if (c.ChangesMode() && self)
        parts << QStringLiteral("permissions %1 -> %2").arg(ModeText(from), ModeText(c.Apply(from)));
    if (c.SetTime && !folder)
        parts << QStringLiteral("time %1 -> %2").arg(timeText(FItem.MTimeSec, FItem.MTimeNsec), timeText(c.Sec, c.Nsec));
    // Empty is tested before counting, so files are not counted when there is nothing to apply.
    if (folder && chkRecurse->isChecked() && !c.Empty()) {
        const int n = CountFilesBelow(FItem.Path, 10000);
        // A count of 9999 is shown as it is; from the limit of 10000 on the text says 10000+.
        parts << QStringLiteral("%1 file(s) below get the change").arg(n >= 10000 ? QStringLiteral("10000+") : QString::number(n));
    }
    return parts.isEmpty() ? QStringLiteral("Nothing changes.") : QStringLiteral("Changes: ") + parts.join(QStringLiteral("; "));
}

void TfChangeAttr::UpdatePreview()
{
    if (!FUpdating)
        lPreview->setText(PreviewText());
}

// End presses All wherever the focus is, also in a field that would move its cursor with it.
bool TfChangeAttr::eventFilter(QObject* o, QEvent* e)
{
    // The filter sees events of the whole application, so the type is checked before the cast and
    // other windows are let through. isAncestorOf stops at window borders, which leaves End alone
    // in the calendar popup.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) && o->isWidgetType()
        && (o == this || isAncestorOf(static_cast<QWidget*>(o)))) {
        auto* k = static_cast<QKeyEvent*>(e);
        // With a modifier the key keeps its usual meaning, so Shift+End still selects text in a
        // field.
        if (k->key() == Qt::Key_End && k->modifiers() == Qt::NoModifier) {
            if (e->type() == QEvent::KeyPress)
                done(12);
            else
                e->accept();
            // Qt sends ShortcutOverride before KeyPress; accepting it makes the key arrive as a
            // normal press, which closes the dialog. Returning true keeps both from the focused
            // field.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
