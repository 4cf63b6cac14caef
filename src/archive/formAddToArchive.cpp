/*
 * Builds the dialog in code and ties the file name, the archiver path and the volume box to the
 * checked format. A change of format, by click or through SetFormat, runs rbFormatClick, which
 * swaps the extensions and shows the archiver stored for that format. btnOkClick writes the path
 * back to its store and accepts only when the format is ZIP or the program can be run. The caller
 * fills the stored paths and ExpandMacros, and afterwards reads GetFormat and GetFileName.
 */
#include "archive/formAddToArchive.h"

#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "shell/LangManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPalette>
#include <QVBoxLayout>

namespace {

// The radio's Tag order (1 ZIP, 2 RAR, 3 7z, 4 ALZ, 5 ARJ) is not the kinds' order.
const char* const tagExt[] = {"", ".zip", ".rar", ".7z", ".alz", ".arj"};

// 0 stands for no radio or one without a tag; callers treat it as "no format".
int tagOf(QRadioButton* rb) { return rb ? rb->property("Tag").toInt() : 0; }

} // namespace

QString RenameExtension(const QString& name, const QString& ext)
{
    // Only a dot in the last part of the path counts: with ".zip", "a.tar.gz" becomes "a.tar.zip",
    // "/d.x/file" becomes "/d.x/file.zip" and ".rc" becomes ".rc.zip". Without a slash the
    // position is -1, so the test below also holds for a bare name.
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a name, not an extension.
    if (dot > slash + 1)
        return name.left(dot) + ext;
    return name + ext;
}

TfAddToArc::TfAddToArc(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fAddToArc"));
    setWindowTitle(QStringLiteral("Add to Archive"));
    // Three numbered sections, each heading in bold colour with its fields indented below it,
    // and the two buttons at the bottom right, in a fixed dialog of the designed size.
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(12, 10, 12, 10);
    top->setSpacing(4);
    // Adds a heading and an indented grid to the dialog and returns the grid, for the caller to
    // place its fields in.
    auto section = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0x1F, 0x4E, 0x9A));
        l->setPalette(pal);
        // The first heading gets no gap above it.
        if (top->count() > 0)
            top->addSpacing(6);
        top->addWidget(l);
        auto* body = new QGridLayout;
        body->setContentsMargins(16, 2, 0, 0);
        body->setHorizontalSpacing(8);
        body->setVerticalSpacing(6);
        top->addLayout(body);
        return body;
    };
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    QGridLayout* nameBox = section("lSecName", "1. File Name");
    lFileName = label("lFileName", "&Filename:");
    cbFileName = new QComboBox(this);
    cbFileName->setObjectName(QStringLiteral("cbFileName"));
    cbFileName->setEditable(true);
    // Return in the box must not add the typed text to the proposed names.
    cbFileName->setInsertPolicy(QComboBox::NoInsert);
    // The box's width does not follow its longest name, which may be a long path.
    cbFileName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lFileName->setBuddy(cbFileName);
    auto* btnBrowseFile = new QPushButton(QStringLiteral("..."), this);
    btnBrowseFile->setObjectName(QStringLiteral("btnBrowseFile"));
    btnBrowseFile->setEnabled(false);
    btnBrowseFile->hide();
    nameBox->addWidget(lFileName, 0, 0);
    nameBox->addWidget(cbFileName, 0, 1);
    nameBox->addWidget(btnBrowseFile, 0, 2);
    nameBox->setColumnStretch(1, 1);

    QGridLayout* formatBox = section("lSecFormat", "2. Archive Type");
    auto* formats = new QHBoxLayout;
    formats->setSpacing(14);
    auto radio = [&](const char* name, const char* text, int tag) {
        auto* rb = new QRadioButton(QString::fromUtf8(text), this);
        rb->setObjectName(QLatin1String(name));
        // The tag is the index into tagExt, so the numbers given here and the order of that table
        // must agree.
        rb->setProperty("Tag", tag);
        // clicked comes from the user only, not from setChecked; this is why SetFormat calls
        // rbFormatClick itself.
        connect(rb, &QRadioButton::clicked, this, [this, rb] { rbFormatClick(rb); });
        formats->addWidget(rb);
        return rb;
    };
    // The radios share this dialog as parent, which makes them exclude one another. None is
    // checked here, so GetFormat gives akNone until SetFormat or a click.
    rbZIP = radio("rbZIP", "&ZIP", 1);
    QFont bold = rbZIP->font();
    bold.setBold(true);
    rbZIP->setFont(bold);
    rbRAR = radio("rbRAR", "&RAR", 2);
    rb7z = radio("rb7z", "&7z", 3);
    rbALZ = radio("rbALZ", "&ALZ", 4);
    rbARJ = radio("rbARJ", "AR&J", 5);
    formats->addStretch(1);
    formatBox->addLayout(formats, 0, 0, 1, 3);
    lExtProg = label("lExtProg", "E&xternal Program:");
    eExternalProg = new QLineEdit(this);
    eExternalProg->setObjectName(QStringLiteral("eExternalProg"));
    lExtProg->setBuddy(eExternalProg);
    btnBrowseExtProg = new QPushButton(QStringLiteral("..."), this);
    btnBrowseExtProg->setObjectName(QStringLiteral("btnBrowseExtProg"));
    btnBrowseExtProg->setFixedWidth(28);
    connect(btnBrowseExtProg, &QPushButton::clicked, this, &TfAddToArc::btnBrowseExtProgClick);
    formatBox->addWidget(lExtProg, 1, 0);
    formatBox->addWidget(eExternalProg, 1, 1);
    formatBox->addWidget(btnBrowseExtProg, 1, 2);
    lHelp = label("lHelp", "* Only ZIP format doesn't need an external program");
    QPalette grey = lHelp->palette();
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    lHelp->setPalette(grey);
    formatBox->addWidget(lHelp, 2, 0, 1, 3);
    formatBox->setColumnStretch(1, 1);

    QGridLayout* grid = section("lSecOptions", "3. Options");
    auto* lLevel = label("lLevel", "Le&vel:");
    cbCompLevel = new QComboBox(this);
    cbCompLevel->setObjectName(QStringLiteral("cbCompLevel"));
    cbCompLevel->addItems({QStringLiteral("Best"), QStringLiteral("Normal"), QStringLiteral("Fast")});
    cbCompLevel->setCurrentIndex(1);
    lLevel->setBuddy(cbCompLevel);
    chkRecursive = new QCheckBox(QStringLiteral("Includ&e Subfolders"), this);
    chkRecursive->setObjectName(QStringLiteral("chkRecursive"));
    auto* lVolume = label("lVolume", "Volume(&S):");
    cbVolume = new QComboBox(this);
    cbVolume->setObjectName(QStringLiteral("cbVolume"));
    cbVolume->setEditable(true);
    cbVolume->addItems({QStringLiteral("None"), QStringLiteral("1440 KB"), QStringLiteral("2880 KB"), QStringLiteral("5 MB"),
                        QStringLiteral("10 MB"), QStringLiteral("20 MB"), QStringLiteral("50 MB"), QStringLiteral("100 MB")});
    cbVolume->setCurrentIndex(0);
    lVolume->setBuddy(cbVolume);
    auto* lPassword = label("lPassword", "&Password:");
    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    lPassword->setBuddy(ePassword);
    grid->addWidget(lLevel, 0, 0);
    grid->addWidget(cbCompLevel, 0, 1);
    grid->addWidget(chkRecursive, 0, 2);
    grid->addWidget(lVolume, 1, 0);
    grid->addWidget(cbVolume, 1, 1);
    grid->addWidget(lPassword, 2, 0);
    grid->addWidget(ePassword, 2, 1);
    grid->setColumnMinimumWidth(1, 140);
    // The empty fourth column takes the spare width, so the fields keep theirs.
    grid->setColumnStretch(3, 1);
    top->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Compress"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOk, btnCancel})
        b->setMinimumWidth(84);
    connect(btnOk, &QPushButton::clicked, this, &TfAddToArc::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    // Translation comes before the size is fixed, because sizeHint must measure the translated
    // texts.
    TranslateForm(QStringLiteral("formAddToArchive"), this);
    // A dialog border: the designed size, or what the translated texts need when that is more.
    setFixedSize(sizeHint().expandedTo(QSize(443, 354)));
}

QRadioButton* TfAddToArc::Checked() const
{
    for (QRadioButton* rb : {rbZIP, rbRAR, rb7z, rbALZ, rbARJ})
        if (rb->isChecked())
            return rb;
    return nullptr;
}

// Gives a pointer to the member itself, so callers can read and write the path through it. Null
// for ZIP, which has no archiver, and for no radio at all.
QString* TfAddToArc::StoredPath(QRadioButton* rb)
{
    if (rb == rbRAR)
        return &RarProg;
    if (rb == rb7z)
        return &SevenZipProg;
    if (rb == rbALZ)
        return &AlzProg;
    if (rb == rbARJ)
        return &ArjProg;
    return nullptr;
}

TKRArchiveKind TfAddToArc::GetFormat() const
{
    if (rbZIP->isChecked())
        return akZIP;
    if (rbRAR->isChecked())
        return akRAR;
    if (rb7z->isChecked())
        return akSevenZip;
    if (rbALZ->isChecked())
        return akALZ;
    if (rbARJ->isChecked())
        return akARJ;
    return akNone;
}

void TfAddToArc::SetFormat(int kind)
{
    QRadioButton* rb = kind == akZIP ? rbZIP : kind == akRAR ? rbRAR : kind == akALZ ? rbALZ : kind == akARJ ? rbARJ
                     : kind == akSevenZip ? rb7z : nullptr;
    // A format that is already checked is left as it is: rbFormatClick does not run, so a path
    // changed in the store afterwards does not reach the field this way.
    if (!rb || rb->isChecked())
        return;
    // Checked first, since rbFormatClick reads the radios' state and not just its argument.
    rb->setChecked(true);
    rbFormatClick(rb);
}

QString TfAddToArc::GetFileName() const
{
    const QString text = cbFileName->currentText();
    const int tag = tagOf(Checked());
    if (text.isEmpty() || tag == 0)
        return text;
    const QString ext = QLatin1String(tagExt[tag]);
    // Unlike RenameExtension this keeps a foreign extension and adds to it: with ZIP, "notes.txt"
    // gives "notes.txt.zip", while "notes.ZIP" stays as typed because case is ignored. An empty
    // name stays empty and does not become ".zip".
    const qsizetype dot = text.lastIndexOf(u'.');
    const qsizetype slash = text.lastIndexOf(u'/');
    if (dot > slash && text.mid(dot).compare(ext, Qt::CaseInsensitive) == 0)
        return text;
    return text + ext;
}

void TfAddToArc::rbFormatClick(QRadioButton* sender)
{
    const int tag = tagOf(sender);
    if (tag == 0)
        return;
    const QString ext = QLatin1String(tagExt[tag]);
    // Index and text are read before the loop, since renaming the current item can also replace
    // the text in the edit field.
    const int idx = cbFileName->currentIndex();
    const QString typed = cbFileName->currentText();
    // True when the user typed something that is not the current item. That text is then renamed
    // and put back by itself, so "mine.rar" becomes "mine.7z" and is not lost to a proposed name.
    const bool ownText = idx < 0 || typed != cbFileName->itemText(idx);
    for (int i = 0; i < cbFileName->count(); ++i)
        cbFileName->setItemText(i, RenameExtension(cbFileName->itemText(i), ext));
    if (ownText && !typed.isEmpty())
        cbFileName->setEditText(RenameExtension(typed, ext));
    else if (idx >= 0)
        cbFileName->setCurrentIndex(idx);
    // ZIP needs no archiver and takes no volume size here, so the path fields are hidden and the
    // volume box is disabled. Its chosen value remains in the box.
    const bool zip = rbZIP->isChecked();
    lExtProg->setVisible(!zip);
    eExternalProg->setVisible(!zip);
    btnBrowseExtProg->setVisible(!zip);
    cbVolume->setEnabled(!zip);
    // For ZIP there is no store and the hidden field keeps its text. The way back, from field to
    // store, is in btnOkClick.
    if (QString* stored = StoredPath(Checked()))
        eExternalProg->setText(*stored);
}

void TfAddToArc::btnOkClick()
{
    QRadioButton* checked = Checked();
    // Stored before the check, so the path is kept even when the dialog stays open, and with its
    // macros unexpanded.
    if (QString* stored = StoredPath(checked))
        *stored = eExternalProg->text();
    // Also entered when no format is checked; the field must then name a program as well.
    if (checked != rbZIP) {
        // The expanded path serves for this check only. Without an ExpandMacros function the text
        // is taken as it stands.
        const QString program = ExpandMacros ? ExpandMacros(eExternalProg->text()) : eExternalProg->text();
        // On this system a program is a file that may be run, whatever its name.
        if (!platform::IsProgramFile(program)) {
            // The dialog stays open with the refused path selected, ready to be typed over.
            eExternalProg->setFocus();
            eExternalProg->selectAll();
            return;
        }
    }
    accept();
}

void TfAddToArc::btnBrowseExtProgClick()
{
    // Starts in the folder of the present path, with its macros not expanded.
    const QString start = KRFileSys::ParentOf(eExternalProg->text());
    const QString filter = LangText(QStringLiteral("OD_PROGRAMFILTER"), QStringLiteral("All Files (*)"));
    // A translated filter holding "|" is not in Qt's form, where ";;" parts the filters, so the
    // dialog is then opened with none.
    const QString picked = QFileDialog::getOpenFileName(this, QString(), start, filter.contains(u'|') ? QString() : filter);
    // An empty result means the user cancelled, and the field keeps its path.
    if (!picked.isEmpty())
        eExternalProg->setText(picked);
}
