// Finding folders by part of their name among the folders the folder-tree window's tree knows
// (its drive's cached tree); the disk is not read.  The list follows the text as it is typed.
// Main thread.
#pragma once

#include <QDialog>
#include <vector>

class QComboBox;
class QListView;
class QPushButton;
class TKRFolderTreeView;
class TKRTreeItem;
class TSearchFolderModel;

class TfSearchFolder : public QDialog {
    Q_OBJECT
public:
    explicit TfSearchFolder(QWidget* owner = nullptr);
    ~TfSearchFolder() override;

    // Runs the dialog modally on the tree: the chosen folder's path, empty when cancelled.
    QString Execute(TKRFolderTreeView* tree);
    // The tree searched (Execute sets it too); its names are indexed for the search at once, and
    // the tree must not change while the dialog uses it.
    void SetTree(TKRFolderTreeView* tree)
    {
        FTree = tree;
        BuildIndex();
        FFoundIndex.clear();
        FLastText.clear();
    }
    // Fills the list with the folders whose names hold text, ignoring case (tree order), the
    // first selected; the focus stays where it is, as the list follows the text while typed.
    void Search(const QString& text);
    // The button and Enter in the search box: Search, and the list takes the focus when it found
    // anything.
    void SearchAndFocus();
    QStringList ResultPaths() const;
    QString SearchText() const;

    QComboBox* cbSearch;
    QPushButton* btnSearch;
    QListView* lbResult;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Accept(int row);
    // The names of the tree's folders, case-folded once, beside their nodes.
    void BuildIndex();
    std::vector<QString> FIndex;
    std::vector<TKRTreeItem*> FIndexNodes;
    std::vector<size_t> FFoundIndex;
    TKRFolderTreeView* FTree = nullptr;
    TSearchFolderModel* FModel;
    QString FLastText; // the text of the list shown, to narrow it when typing goes on
    QString FResult;
};
