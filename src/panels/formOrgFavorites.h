// The organize-favorites dialog: the 20 favorite slots as rows (their keys, names and folders),
// renamed, pointed at another folder, moved up and down, deleted, and written back into the
// favorites only by Save. Modal, main thread.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QPushButton;
class QTreeWidget;
class TKRFolderFavorites;

class TfOrgFavorites : public QDialog {
    Q_OBJECT
public:
    explicit TfOrgFavorites(QWidget* parent = nullptr);

    // Fills the rows from the favorites and shows the dialog; true when Save wrote them back.
    bool Execute(TKRFolderFavorites* favorites);
    // The rows from the favorites (what Execute shows first).
    void Fill(const TKRFolderFavorites& favorites);
    // Clears the favorites and stores every row that has a name and a folder in the slot of
    // its row.
    void SaveTo(TKRFolderFavorites& favorites) const;

    // The key a row stands for: "Shift + F1" to "Shift + F10", "Shift+Ctrl+F1" to "Shift+Ctrl+F10".
    static QString SlotKeyText(int slot);

    // The commands on the current row (the buttons and a double-click run them).
    void RenameRow();
    void EditRow();
    void DeleteRow();
    void MoveRow(bool down);
    int CurrentRow() const;
    void SetCurrentRow(int row);
    QString RowName(int row) const { return FRows[std::size_t(row)].Name; }
    QString RowPath(int row) const { return FRows[std::size_t(row)].Path; }

    // How a name and a folder are asked for; tests replace them. Unset: the input box and the
    // folder tree.  Each returns false when cancelled.
    std::function<bool(QString& name)> AskName;
    std::function<bool(QString& path)> AskFolder;
    // A name refused (it holds a tab or a line break); unset: a message box.
    std::function<void(const QString& text)> Refused;

    QTreeWidget* ListView;
    QPushButton* btnRename;
    QPushButton* btnEdit;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnDelete;
    QPushButton* btnSave;
    QPushButton* btnCancel;

private:
    struct TRow {
        QString Name, Path;
    };
    void ShowRow(int row);
    std::array<TRow, 20> FRows;
    TKRFolderFavorites* FFavorites = nullptr;
};
