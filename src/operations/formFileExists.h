// The conflict dialog: an entry of the incoming name exists at the target. Shown modelessly
// for a worker (the bridge waits for AnsweredEvent) or modally (exec: 1 for an answer, 2 for
// Cancel). Closing it without an answer is Cancel.
#pragma once

#include "operations/FileOperation.h"

#include <QDateTime>
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class TKRLabel;

// One side of a conflict. Size -1: read it, with the rest, from the disk.
struct TfeFileInfo {
    QString Path;
    qint64 Size = -1;
    FILETIME64 LastWrite = 0;
    QDateTime DisplayTime; // local time
    bool IsFolder = false;
};

// "<b>1,234</b> bytes ( long date, time )" of one side, wrapped in the highlight colour when
// it is the newer one.
QString FileExistsSideText(const TfeFileInfo& info, bool newer);

class TfFileExists : public QDialog {
    Q_OBJECT
public:
    explicit TfFileExists(QWidget* parent = nullptr);

    void SetFileNames(const QString& existing, const QString& incoming);
    void SetFileInfo(const TfeFileInfo& existing, const TfeFileInfo& incoming);
    // Answers the caller refuses on top of the dialog's own rules (TFileExistsAnswer bits).
    unsigned FDisabled = 0;
    // Resume is offered only when the caller shows it.
    void ShowResume(bool on);
    // The incoming side is named for a move ("Moving File:") instead of a copy.
    void SetMoving(bool moving);

    TfeFileInfo Existing, Incoming;
    unsigned Answer = 0;
    // Called once on the main thread when the dialog closes, with the answer.
    std::function<void(unsigned answer)> AnsweredEvent;

    TKRLabel* lMsg;
    TKRLabel* lFileName;
    QWidget* Panel1;
    TKRLabel* lOrgLabel;
    QLabel* imgOrg;
    TKRLabel* lOrgDir;
    TKRLabel* lOrgFile;
    TKRLabel* lNewLabel;
    QLabel* imgNew;
    TKRLabel* lNewDir;
    TKRLabel* lNewFile;
    QPushButton* btnResume;
    QPushButton* btnOverwrite;
    QPushButton* btnSkip;
    QPushButton* btnOverNewer;
    QPushButton* btnReplace;
    QPushButton* btnRename;
    QPushButton* btnAbort;
    QCheckBox* chkApplyAll;

    void done(int r) override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void bBtnClick(unsigned tag);
    void btnAbortClick();
    bool FSignalled = false;
    bool FResumeShown = false;
};
