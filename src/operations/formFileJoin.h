// The settings of a join before it runs: the file to create and the pieces in their order, as
// bytes or as text. Modal, main thread.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TKRLabel;

// The list a single chosen file stands for: an info file "x.crc" or a piece "x.NNN" gives
// x.001, x.002, ... up to the first number that does not exist (the chosen piece once), sorted;
// any other list stays as it is.
QStringList FillJoinList(const QStringList& files);
// The name proposed for the joined file of the pieces starting with firstPiece: the info file's
// "filename", else the name in the first piece's header, else the piece's name without its
// extension. Only a bare name is proposed: a folder part that came with the pieces is dropped
// and "." or ".." give the piece's own name, so a proposal never points outside the folder.
QString ProposeJoinName(const QString& firstPiece);

class TfFileJoin : public QDialog {
    Q_OBJECT
public:
    explicit TfFileJoin(QWidget* parent = nullptr);
    // Fills the list (FillJoinList) and the size label.
    void SetFiles(const QStringList& files);
    QStringList Files() const;
    void UpdateSizeInfo();

    QLineEdit* eFileName;
    QPushButton* btnBrowse;
    QListWidget* lbFiles;
    QPushButton *btnAdd, *btnDelete, *btnUp, *btnDown, *btnOk;
    TKRLabel* lSizeInfo;
    QCheckBox* chkIsText;

private:
    void Move(int delta);
};
