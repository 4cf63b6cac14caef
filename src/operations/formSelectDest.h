// The destination question before a copy or move (and an extraction or a download): one list
// of the suggested folder, the recent destinations, the work folders and the drives, a path
// box and a Folder Tree button; keys pick entries directly. Modal, main thread.
#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
namespace quaneShell { class TKRDriveList; }
using quaneShell::TKRDriveList;
class TKRDestPathHistory;
class TKorvandelSetting;

enum TKRDestKind { dkSuggested = 1, dkRecent = 2, dkWorkFolder = 4, dkDrive = 8 };

struct TKRDestEntry {
    int Kind = 0;
    int SourceIndex = 0; // recent index, work-folder slot or drive index
    int GroupIndex = 0;  // place within its group; 0 starts a group
};

// The list's client size: 18 pixels per item and 3 more per group; from 218 on it grows by 82
// up to the screen height less 50, below that it is 300. The width is the widest path plus 28
// up to 800 from 322 on, else 350.
QSize SelectDestClientSize(int items, int groups, int maxTextWidth, int screenHeight);

// The recent destinations to offer, newest first: folders that still exist, not the suggested
// one, at most mufCount. Sorts the history newest first.
QStringList GatherRecentDestinations(TKRDestPathHistory& history, const QString& suggested, int mufCount);

class TfSelectDest : public QDialog {
    Q_OBJECT
public:
    explicit TfSelectDest(QWidget* parent = nullptr);
    ~TfSelectDest() override;

    // ResultPath after OK, else empty.
    QString Execute(const QString& currentPath, const QString& suggestedPath);
    void BuildList();
    int GetItemKind(int index) const;

    QString CurrentPath, SuggestedPath, ResultPath;
    // The suggestion names a place that is no folder of this machine (a site's folder, the folder
    // an archive pane shows): it is answered as it stands, without looking for it here.
    bool SuggestionElsewhere = false;
    QStringList RecentList;
    QStringList WorkFolderList;  // the five slots, empty ones included
    QStringList DriveFolderList; // "root=folder" of each drive that is no optical disc
    std::vector<TKRDestEntry> EntryList;
    QStringList EntryTexts;
    int MaxTextWidth = 0, MaxDriveTextWidth = 0;
    int MufCount = 10;
    TKRDriveList* Drives = nullptr;        // the drives offered (the global list by default)
    TKorvandelSetting* Settings = nullptr; // Remove From List and Clear write its history

    QListWidget* lbList;
    QComboBox* cbPath;
    QPushButton* btnTree;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QMenu* pmMUFolder;

    void btnOkClick();
    void btnTreeClick();
    void pmiMUFDeleteClick();
    void pmiClearMUFHistoryClick();
    // The drive folder remembered for a root in DriveFolderList, or empty.
    QString DriveFolderOf(const QString& root) const;
    // Set by the tests instead of asking.
    std::function<int(const QString& text)> AskYesNo;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void lbListClick();
    bool lbListKeyDown(QKeyEvent* e);
    void Choose(const QString& path);
    QString EntryPath(int index) const;
    void Select(int index);
    bool Confirm(const QString& text);
};

// Gathers what the dialog offers from the settings and the drive list and asks; the chosen
// folder or empty. The caller gives the suggestion (the other pane's local folder, when the
// settings allow one, or with suggestionElsewhere a site's or an archive's folder) and the
// active pane's folder.
QString SelectDestinationDialog(QWidget* owner, const QString& caption, const QString& currentPath,
                                const QString& suggestedPath, TKorvandelSetting* settings,
                                bool suggestionElsewhere = false);
