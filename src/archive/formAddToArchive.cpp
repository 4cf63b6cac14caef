#include "archive/formAddToArchive.h"

#include "platform/Paths.h"
#include "shell/LangManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The radio's Tag order (1 ZIP, 2 RAR, 3 7z, 4 ALZ, 5 ARJ) is not the kinds' order.
const char* const tagExt[] = {"", ".zip", ".rar", ".7z", ".alz", ".arj"};

int tagOf(QRadioButton* rb) { return rb ? rb->property("Tag").toInt() : 0; }

} // namespace

QString RenameExtension(const QString& name, const QString& ext)
{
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
    resize(443, 354);
    auto* top = new QVBoxLayout(this);
    auto section = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        top->addWidget(l);
        return l;
    };
    section("lSecName", "1. File Name");
    auto* nameRow = new QHBoxLayout;
    lFileName = new QLabel(QStringLiteral("&Filename:"), this);
    lFileName->setObjectName(QStringLiteral("lFileName"));
    cbFileName = new QComboBox(this);
    cbFileName->setObjectName(QStringLiteral("cbFileName"));
    cbFileName->setEditable(true);
    cbFileName->setInsertPolicy(QComboBox::NoInsert);
    lFileName->setBuddy(cbFileName);
    nameRow->addWidget(lFileName);
    nameRow->addWidget(cbFileName, 1);
    top->addLayout(nameRow);

    section("lSecFormat", "2. Archive Type");
    auto* formats = new QHBoxLayout;
    auto radio = [&](const char* name, const char* text, int tag) {
        auto* rb = new QRadioButton(QString::fromUtf8(text), this);
        rb->setObjectName(QLatin1String(name));
        rb->setProperty("Tag", tag);
        connect(rb, &QRadioButton::clicked, this, [this, rb] { rbFormatClick(rb); });
        formats->addWidget(rb);
        return rb;
    };
    rbZIP = radio("rbZIP", "&ZIP", 1);
    QFont bold = rbZIP->font();
    bold.setBold(true);
    rbZIP->setFont(bold);
    rbRAR = radio("rbRAR", "&RAR", 2);
    rb7z = radio("rb7z", "&7z", 3);
    rbALZ = radio("rbALZ", "&ALZ", 4);
    rbARJ = radio("rbARJ", "AR&J", 5);
    top->addLayout(formats);
    auto* progRow = new QHBoxLayout;
    lExtProg = new QLabel(QStringLiteral("E&xternal Program:"), this);
    lExtProg->setObjectName(QStringLiteral("lExtProg"));
    eExternalProg = new QLineEdit(this);
    eExternalProg->setObjectName(QStringLiteral("eExternalProg"));
    lExtProg->setBuddy(eExternalProg);
    btnBrowseExtProg = new QPushButton(QStringLiteral("..."), this);
    btnBrowseExtProg->setObjectName(QStringLiteral("btnBrowseExtProg"));
    connect(btnBrowseExtProg, &QPushButton::clicked, this, &TfAddToArc::btnBrowseExtProgClick);
    progRow->addWidget(lExtProg);
    progRow->addWidget(eExternalProg, 1);
    progRow->addWidget(btnBrowseExtProg);
    top->addLayout(progRow);
    lHelp = new QLabel(QStringLiteral("* Only ZIP format doesn't need an external program"), this);
    lHelp->setObjectName(QStringLiteral("lHelp"));
    lHelp->setStyleSheet(QStringLiteral("color: grey"));
    top->addWidget(lHelp);

    section("lSecOptions", "3. Options");
    auto* grid = new QGridLayout;
    auto* lLevel = new QLabel(QStringLiteral("Le&vel:"), this);
    lLevel->setObjectName(QStringLiteral("lLevel"));
    cbCompLevel = new QComboBox(this);
    cbCompLevel->setObjectName(QStringLiteral("cbCompLevel"));
    cbCompLevel->addItems({QStringLiteral("Best"), QStringLiteral("Normal"), QStringLiteral("Fast")});
    cbCompLevel->setCurrentIndex(1);
    lLevel->setBuddy(cbCompLevel);
    chkRecursive = new QCheckBox(QStringLiteral("Includ&e Subfolders"), this);
    chkRecursive->setObjectName(QStringLiteral("chkRecursive"));
    auto* lVolume = new QLabel(QStringLiteral("Volume(&S):"), this);
    lVolume->setObjectName(QStringLiteral("lVolume"));
    cbVolume = new QComboBox(this);
    cbVolume->setObjectName(QStringLiteral("cbVolume"));
    cbVolume->setEditable(true);
    cbVolume->addItems({QStringLiteral("None"), QStringLiteral("1440 KB"), QStringLiteral("2880 KB"), QStringLiteral("5 MB"),
                        QStringLiteral("10 MB"), QStringLiteral("20 MB"), QStringLiteral("50 MB"), QStringLiteral("100 MB")});
    cbVolume->setCurrentIndex(0);
    lVolume->setBuddy(cbVolume);
    auto* lPassword = new QLabel(QStringLiteral("&Password:"), this);
    lPassword->setObjectName(QStringLiteral("lPassword"));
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
    top->addLayout(grid);
    top->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Compress"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &TfAddToArc::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    TranslateForm(QStringLiteral("formAddToArchive"), this);
}

QRadioButton* TfAddToArc::Checked() const
{
    for (QRadioButton* rb : {rbZIP, rbRAR, rb7z, rbALZ, rbARJ})
        if (rb->isChecked())
            return rb;
    return nullptr;
}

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
    if (!rb || rb->isChecked())
        return;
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
    const int idx = cbFileName->currentIndex();
    const QString typed = cbFileName->currentText();
    const bool ownText = idx < 0 || typed != cbFileName->itemText(idx);
    for (int i = 0; i < cbFileName->count(); ++i)
        cbFileName->setItemText(i, RenameExtension(cbFileName->itemText(i), ext));
    if (ownText && !typed.isEmpty())
        cbFileName->setEditText(RenameExtension(typed, ext));
    else if (idx >= 0)
        cbFileName->setCurrentIndex(idx);
    const bool zip = rbZIP->isChecked();
    lExtProg->setVisible(!zip);
    eExternalProg->setVisible(!zip);
    btnBrowseExtProg->setVisible(!zip);
    cbVolume->setEnabled(!zip);
    if (QString* stored = StoredPath(Checked()))
        eExternalProg->setText(*stored);
}

void TfAddToArc::btnOkClick()
{
    QRadioButton* checked = Checked();
    if (QString* stored = StoredPath(checked))
        *stored = eExternalProg->text();
    if (checked != rbZIP) {
        const QString program = ExpandMacros ? ExpandMacros(eExternalProg->text()) : eExternalProg->text();
        const QFileInfo fi(program);
        // On this system a program is a file that may be run, whatever its name.
        if (program.isEmpty() || !fi.isFile() || !fi.isExecutable()) {
            eExternalProg->setFocus();
            eExternalProg->selectAll();
            return;
        }
    }
    accept();
}

void TfAddToArc::btnBrowseExtProgClick()
{
    const QString start = QFileInfo(eExternalProg->text()).path();
    const QString filter = LangText(QStringLiteral("OD_PROGRAMFILTER"), QStringLiteral("All Files (*)"));
    const QString picked = QFileDialog::getOpenFileName(this, QString(), start, filter.contains(u'|') ? QString() : filter);
    if (!picked.isEmpty())
        eExternalProg->setText(picked);
}
