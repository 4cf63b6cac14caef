/*
 * Collects the pieces of a split file and the name to join them under; the joining itself is not
 * done here. SetFiles expands a single chosen piece or info file into its series through
 * FillJoinList, and the user can then add, delete or reorder entries. The list widget is the only
 * store of the pieces: Files() reads them back in display order, and the size label is
 * recalculated from it whenever entries come or go. ProposeJoinName works apart from the dialog
 * and derives a file name from the pieces' own data.
 */
#include "operations/formFileJoin.h"

#include "operations/KRFileSplitter.h"
#include "operations/ToolFiles.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

QStringList FillJoinList(const QStringList& files)
{
    if (files.size() != 1)
        return files;
    const QString& only = files.first();
    static const QRegularExpression piece(QStringLiteral("\\.[0-9]{3}$"));
    const bool isInfo = only.endsWith(QStringLiteral(".crc"), Qt::CaseInsensitive);
    if (!isInfo && !piece.match(only).hasMatch())
        return files;
    // An info file is not a piece itself, so its list starts empty and stays so if no first piece
    // exists.
    QStringList list = isInfo ? QStringList() : files;
    // Both endings, ".crc" and a dot with three digits, are four characters long: "a.zip.003"
    // gives "a.zip".
    const QString base = only.left(only.size() - 4);
    for (int i = 1; i <= 999; ++i) {
        const QString p = SplitPieceName(base, i);
        if (!KRTools::EntryExists(p))
            break;
        // The chosen piece is already at the front, so it is skipped here and the sort below puts
        // it in place. Choosing x.003 of three pieces goes from 003, 001, 002 to 001, 002, 003.
        if (!list.contains(p))
            list << p;
    }
    list.sort();
    return list;
}

QString ProposeJoinName(const QString& firstPiece)
{
    const qsizetype dot = firstPiece.lastIndexOf(u'.');
    const qsizetype slash = firstPiece.lastIndexOf(u'/');
    // A dot counts as an extension only after the last slash, so "/a.b/c" stays whole while
    // "/d/x.001" becomes "/d/x".
    const QString base = dot > slash ? firstPiece.left(dot) : firstPiece;
    // Stored names come from the pieces and may carry a path: "../up/x" is cut to "x". An empty
    // result sends the search on to the next source.
    auto bare = [](QString name) {
        name = name.mid(name.lastIndexOf(u'/') + 1);
        return name == u"." || name == u".." ? QString() : name;
    };
    QString name;
    TKRSplitInfo info;
    if (ReadSplitInfo(base + QStringLiteral(".crc"), info))
        name = bare(info.FileName);
    if (name.isEmpty()) {
        QString header;
        ReadSplitHeader(base + QStringLiteral(".001"), &header);
        // Trailing spaces in the header's name are dropped, so a name of spaces alone counts as
        // empty.
        while (header.endsWith(u' '))
            header.chop(1);
        name = bare(header);
    }
    if (name.isEmpty())
        name = base.mid(slash + 1);
    return name;
}

TfFileJoin::TfFileJoin(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFileJoin"));
    setWindowTitle(QStringLiteral("Join Files"));
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    eFileName = new QLineEdit(this);
    nameRow->addWidget(NewBuddyLabel(QStringLiteral("&Filename:"), eFileName, this));
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    nameRow->addWidget(eFileName, 1);
    nameRow->addWidget(btnBrowse);
    layout->addLayout(nameRow);
    layout->addWidget(new QLabel(QStringLiteral("Files to Join:"), this));
    auto* grid = new QGridLayout;
    lbFiles = new QListWidget(this);
    grid->addWidget(lbFiles, 0, 0, 5, 1);
    btnAdd = new QPushButton(QStringLiteral("&Add"), this);
    btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    btnUp = new QPushButton(QStringLiteral("&Up"), this);
    btnDown = new QPushButton(QStringLiteral("Do&wn"), this);
    grid->addWidget(btnAdd, 0, 1);
    grid->addWidget(btnDelete, 1, 1);
    grid->addWidget(btnUp, 2, 1);
    grid->addWidget(btnDown, 3, 1);
    layout->addLayout(grid);
    lSizeInfo = NewDialogLabel(this);
    layout->addWidget(lSizeInfo);
    chkIsText = new QCheckBox(QStringLiteral("Join &Text Files"), this);
    layout->addWidget(chkIsText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        for (const QString& f : QFileDialog::getOpenFileNames(this))
            lbFiles->addItem(f);
        UpdateSizeInfo();
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        // Deleting an item also takes it out of the list widget; with no current item this deletes
        // a null pointer, which does nothing.
        delete lbFiles->currentItem();
        UpdateSizeInfo();
    });
    connect(btnUp, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(btnDown, &QPushButton::clicked, this, [this] { Move(1); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QString(), eFileName->text());
        // A cancelled dialog returns an empty string, and the name already entered is kept.
        if (!f.isEmpty())
            eFileName->setText(f);
    });
    TranslateForm(QStringLiteral("formFileJoin"), this);
}

void TfFileJoin::SetFiles(const QStringList& files)
{
    lbFiles->clear();
    lbFiles->addItems(FillJoinList(files));
    UpdateSizeInfo();
}

QStringList TfFileJoin::Files() const
{
    QStringList l;
    for (int i = 0; i < lbFiles->count(); ++i)
        l << lbFiles->item(i)->text();
    return l;
}

void TfFileJoin::UpdateSizeInfo()
{
    std::uint64_t total = 0;
    // Each file's size is asked for again on every call. Reordering does not change the sum, so
    // Move() leaves the label alone.
    for (const QString& f : Files())
        total += KRTools::FileSizeOf(f);
    lSizeInfo->setText(QLocale().toString(qulonglong(total)) + QStringLiteral(" bytes"));
}

void TfFileJoin::Move(int delta)
{
    const int row = lbFiles->currentRow();
    const int to = row + delta;
    // Row is -1 when nothing is current, and the first and last entries do not move past the ends.
    if (row < 0 || to < 0 || to >= lbFiles->count())
        return;
    // takeItem hands the item over to this method until insertItem gives it back. The target index
    // holds for the shortened list too: moving row 0 of three down inserts at 1, between the other
    // two.
    QListWidgetItem* item = lbFiles->takeItem(row);
    lbFiles->insertItem(to, item);
    // The moved entry stays current, so repeated clicks carry it further.
    lbFiles->setCurrentRow(to);
}
