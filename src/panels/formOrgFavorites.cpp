/*
 * Edits a working copy of the 20 favorite slots and gives it back only on Save. FRows holds the
 * copy and the list merely shows it: Fill loads both from the favorites, each command changes
 * FRows at the current row and then redraws the rows it touched, and SaveTo reads FRows alone. Row
 * number, slot number and index into FRows are the same number throughout. Execute ties this
 * together and lends the caller's favorites to the Save button while the dialog runs.
 */
#include "panels/formOrgFavorites.h"

#include "panels/Favorites.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

TfOrgFavorites::TfOrgFavorites(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formOrgFavorites"));
    setWindowTitle(QStringLiteral("Organize Favorites"));
    resize(487, 512);
    auto* layout = new QVBoxLayout(this);
    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({QStringLiteral("Shortcut"), QStringLiteral("Name"), QStringLiteral("Path")});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setSectionsClickable(false);
    ListView->setColumnWidth(0, 90);
    ListView->setColumnWidth(1, 100);
    ListView->setColumnWidth(2, 250);
    for (int i = 0; i < 20; ++i)
        ListView->addTopLevelItem(new QTreeWidgetItem(QStringList{SlotKeyText(i), QString(), QString()}));
    layout->addWidget(ListView, 1);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditRow(); });

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    auto* rowButtons = new QHBoxLayout;
    btnRename = button("btnRename", QStringLiteral("&Rename"));
    btnEdit = button("btnEdit", QStringLiteral("&Edit"));
    btnUp = button("btnUp", QStringLiteral("&Up"));
    btnDown = button("btnDown", QStringLiteral("Do&wn"));
    btnDelete = button("btnDelete", QStringLiteral("&Delete"));
    for (QPushButton* b : {btnRename, btnEdit, btnUp, btnDown, btnDelete})
        rowButtons->addWidget(b);
    rowButtons->addStretch(1);
    layout->addLayout(rowButtons);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnSave = button("btnSave", QStringLiteral("&Save"));
    btnCancel = button("btnCancel", QStringLiteral("&Cancel"));
    bottom->addWidget(btnSave);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    connect(btnRename, &QPushButton::clicked, this, [this] { RenameRow(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditRow(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { MoveRow(false); });
    connect(btnDown, &QPushButton::clicked, this, [this] { MoveRow(true); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRow(); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (FFavorites)
            SaveTo(*FFavorites);
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(QStringLiteral("formOrgFavorites"), this);
    SetCurrentRow(0);
}

// The second ten restart at F1: slot 9 gives 9 + 1 = F10, slot 10 gives 10 - 9 = F1 with Ctrl
// added.
QString TfOrgFavorites::SlotKeyText(int slot)
{
    return slot < 10 ? QStringLiteral("Shift + F%1").arg(slot + 1) : QStringLiteral("Shift+Ctrl+F%1").arg(slot - 9);
}

bool TfOrgFavorites::Execute(TKRFolderFavorites* favorites)
{
    if (!favorites)
        return false;
    FFavorites = favorites;
    Fill(*favorites);
    const bool saved = exec() == QDialog::Accepted;
    // The favorites belong to the caller and may be gone before the next run, so the pointer is
    // not kept.
    FFavorites = nullptr;
    return saved;
}

void TfOrgFavorites::Fill(const TKRFolderFavorites& favorites)
{
    for (int i = 0; i < 20; ++i) {
        FRows[std::size_t(i)] = favorites.IsEmpty(i) ? TRow() : TRow{favorites[i].Name, favorites[i].Path};
        ShowRow(i);
    }
    // The longest key ("Shift+Ctrl+F10") is wider than the designed 90 pixels in many fonts.
    ListView->resizeColumnToContents(0);
    ListView->setColumnWidth(0, std::max(90, ListView->columnWidth(0) + 8));
}

void TfOrgFavorites::SaveTo(TKRFolderFavorites& favorites) const
{
    // Cleared first, since a row deleted or moved away would otherwise leave its old favorite in
    // the slot.
    favorites.Clear();
    for (int i = 0; i < 20; ++i) {
        const TRow& r = FRows[std::size_t(i)];
        // An incomplete row is skipped, such as an empty one that was only given a name; the
        // others keep their slot numbers, gaps included.
        if (!r.Name.isEmpty() && !r.Path.isEmpty())
            favorites.SetFavorite(i, r.Name, r.Path);
    }
}

// Only the display text goes through VisibleName; FRows keeps the real name and path, so nothing
// may be read back from the list's cells.
void TfOrgFavorites::ShowRow(int row)
{
    QTreeWidgetItem* it = ListView->topLevelItem(row);
    const TRow& r = FRows[std::size_t(row)];
    it->setText(1, platform::VisibleName(r.Name));
    it->setText(2, platform::VisibleName(r.Path));
    // A folder that is gone is drawn in silver.
    const bool gone = !r.Path.isEmpty() && !quaneShell::FolderExists(r.Path);
    // Black is set again explicitly because the item is reused: after a move or an edit it may
    // still be silver from the folder shown before.
    it->setForeground(2, gone ? QBrush(QColor(0xC0, 0xC0, 0xC0)) : QBrush(QColor(Qt::black)));
}

int TfOrgFavorites::CurrentRow() const
{
    QTreeWidgetItem* it = ListView->currentItem();
    return it ? ListView->indexOfTopLevelItem(it) : -1;
}

void TfOrgFavorites::SetCurrentRow(int row)
{
    if (row >= 0 && row < 20)
        ListView->setCurrentItem(ListView->topLevelItem(row));
}

void TfOrgFavorites::RenameRow()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    QString name = FRows[std::size_t(row)].Name;
    const bool ok = AskName ? AskName(name)
                            : InputTextDialog(this, LangText(QStringLiteral("RENAME"), QStringLiteral("Rename")), QString(), name) == 1;
    if (!ok)
        return;
    // The favorites file holds one favorite per line, its name before a tab.
    if (!IsSafeLineText(name) || name.contains(u'\t')) {
        const QString text = LangText(QStringLiteral("MSG_FAVNAMECHARS"), QStringLiteral("A favorite's name cannot hold a tab or a line break."));
        if (Refused)
            Refused(text);
        else
            ShowMsgBox(windowTitle(), QString(), text, MB_OK | MB_ICONWARNING);
        return;
    }
    FRows[std::size_t(row)].Name = name;
    ShowRow(row);
}

void TfOrgFavorites::EditRow()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    // The reference stays good across the picker's dialog because FRows is an array of fixed size
    // that never reallocates.
    TRow& r = FRows[std::size_t(row)];
    QString path = r.Path;
    if (AskFolder) {
        if (!AskFolder(path))
            return;
    } else {
        path = PickFolderFromTree(r.Path);
    }
    // An empty path counts as nothing picked, and text that cannot stand on one line is not taken
    // either; the row then stays unchanged.
    if (path.isEmpty() || !IsSafeLineText(path))
        return;
    r.Path = path;
    // A name already given survives a change of folder; only a nameless row takes one from the
    // path.
    if (r.Name.isEmpty()) {
        r.Name = platform::LastComponent(path);
        if (r.Name.isEmpty())
            r.Name = path; // a root keeps its own text
    }
    ShowRow(row);
}

// Empties the slot without closing the gap: the rows below keep their keys.
void TfOrgFavorites::DeleteRow()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    FRows[std::size_t(row)] = TRow();
    ShowRow(row);
}

void TfOrgFavorites::MoveRow(bool down)
{
    const int row = CurrentRow();
    const int other = down ? row + 1 : row - 1;
    // The row test is needed beside the range test: with no current row, moving down gives -1 + 1
    // = 0, which is in range. Row 0 up (-1) and row 19 down (20) stop here too.
    if (row < 0 || other < 0 || other >= 20)
        return;
    std::swap(FRows[std::size_t(row)], FRows[std::size_t(other)]);
    ShowRow(row);
    ShowRow(other);
    // The selection follows the favorite, so that repeated clicks carry it on.
    SetCurrentRow(other);
}
