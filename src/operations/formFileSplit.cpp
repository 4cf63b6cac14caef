/*
 * Collects the settings for splitting a file and shows how many pieces they give; the split itself
 * is not done here. FilePath and FileSize must be set before Prepare, which shows the name and
 * puts a piece size chosen by the file's size into the size box. From then on each change of that
 * box, typed or picked, runs UpdateSplitCount, which parses the text and shows the result of
 * SplitPieceCount.
 */
#include "operations/formFileSplit.h"

#include "shell/Common.h"
#include "shell/CommonText.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "platform/NameCodec.h"
#include "shell/KRLabel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

QString ProposeSplitSize(std::uint64_t fileSize)
{
    // The limits are exclusive, so a file of exactly 5 * MB bytes gets "5 MB" and one a byte
    // smaller gets "1440 KB".
    constexpr std::uint64_t MB = 1048576;
    if (fileSize < 1474560)
        return QStringLiteral("720 KB");
    if (fileSize < 5 * MB)
        return QStringLiteral("1440 KB");
    if (fileSize < 20 * MB)
        return QStringLiteral("5 MB");
    if (fileSize < 50 * MB)
        return QStringLiteral("10 MB");
    if (fileSize < 100 * MB)
        return QStringLiteral("20 MB");
    if (fileSize < 200 * MB)
        return QStringLiteral("50 MB");
    return QStringLiteral("100 MB");
}

std::uint64_t SplitPieceCount(std::uint64_t fileSize, std::uint64_t pieceSize)
{
    // A remainder adds the shorter last piece: 10 bytes in pieces of 4 give 2 + 1 = 3, while 8
    // bytes give 2. Dividing first, instead of adding pieceSize - 1, cannot overflow for huge
    // sizes.
    return pieceSize == 0 ? 0 : fileSize / pieceSize + (fileSize % pieceSize ? 1 : 0);
}

TfFileSplit::TfFileSplit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFileSplit"));
    setWindowTitle(QStringLiteral("Split File"));
    auto* layout = new QVBoxLayout(this);
    lFileName = NewDialogLabel(this);
    layout->addWidget(lFileName);
    auto* form = new QFormLayout;
    auto* pathRow = new QHBoxLayout;
    ePath = new QLineEdit(this);
    bBrowse = new QPushButton(QStringLiteral("..."), this);
    bBrowse->setObjectName(QStringLiteral("bBrowse"));
    pathRow->addWidget(ePath, 1);
    pathRow->addWidget(bBrowse);
    form->addRow(NewBuddyLabel(QStringLiteral("&Path to Save:"), ePath, this), pathRow);
    cbSplitSize = new QComboBox(this);
    cbSplitSize->setEditable(true);
    cbSplitSize->addItems({QStringLiteral("1440 KB"), QStringLiteral("2880 KB"), QStringLiteral("5 MB"),
                           QStringLiteral("10 MB"), QStringLiteral("20 MB"), QStringLiteral("50 MB"),
                           QStringLiteral("100 MB")});
    form->addRow(QStringLiteral("&Split Size:"), cbSplitSize);
    layout->addLayout(form);
    lSplitCount = NewDialogLabel(this);
    layout->addWidget(lSplitCount);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cbSplitSize, &QComboBox::editTextChanged, this, [this] { UpdateSplitCount(); });
    connect(bBrowse, &QPushButton::clicked, this, [this] {
        // The folder-tree window's picker (the folder dialog while the panels install none).
        const QString folder = PickFolderFromTree(ePath->text(), LangText(QStringLiteral("FILESPLIT"), QStringLiteral("Split File"))
                                                                     + LangText(QStringLiteral("SELECTDEST"), QStringLiteral(" - Select a destination")));
        // An empty answer means no folder was picked, and the path already in the box stays.
        if (!folder.isEmpty())
            ePath->setText(folder);
    });
    TranslateForm(QStringLiteral("formFileSplit"), this);
}

void TfFileSplit::Prepare()
{
    // Both values go in through one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder. The name is escaped because the label text is markup.
    lFileName->setText(QStringLiteral("<b>%1</b> (%2 bytes)")
                           .arg(MarkupEscape(platform::VisibleName(FilePath.mid(FilePath.lastIndexOf(u'/') + 1))),
                                QLocale().toString(qulonglong(FileSize))));
    cbSplitSize->setEditText(ProposeSplitSize(FileSize));
    // Called directly because setEditText gives no signal when the box already holds the proposed
    // text, as "1440 KB", the first item, may be.
    UpdateSplitCount();
}

void TfFileSplit::UpdateSplitCount()
{
    const std::int64_t size = ParseSizeText(cbSplitSize->currentText());
    // Text that gives no positive size, such as one half typed, leaves the last count standing.
    // The test has to precede the cast, which would turn a negative size into a huge one.
    if (size <= 0)
        return;
    lSplitCount->setText(LangFormat(LangText(QStringLiteral("SPLITTED_INFO"), QStringLiteral("Number of splitted files: %d")),
                                    qlonglong(SplitPieceCount(FileSize, std::uint64_t(size)))));
}
