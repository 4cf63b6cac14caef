// The program's folder chooser: the sub-folders of one folder at a time, read from the file
// system as bytes, so that a folder whose name is not valid UTF-8 is shown (as the panes show
// it) and chosen as it is: the path handed back names the very folder.  Modal, main thread.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TfSelectFolder : public QDialog {
    Q_OBJECT
public:
    // `root` (may be empty) is the folder the chooser cannot leave upwards.
    TfSelectFolder(QWidget* owner, const QString& title, const QString& root = QString());

    // Shows `path`'s sub-folders (a ".." entry first unless it is the top); false when it
    // cannot be listed (nothing changes then).
    bool SetFolder(const QString& path);
    QString Folder() const { return FFolder; }
    // What OK answers: the selected sub-folder, else the folder shown.
    QString SelectedPath() const;

    QLineEdit* ePath;
    QListWidget* lbFolders;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // OK (and Enter) answers only when the path box names the folder shown: a typed folder
    // the chooser could not go to keeps the dialog open, one that does not exist is said so.
    void accept() override;

private:
    // The path box's text as a path: empty for the folder shown, relative to it when relative.
    QString TypedPath() const;
    void Activated(QListWidgetItem* item);
    bool AtTop() const;

    QString FFolder, FRoot;
};

// Asks for a folder, starting at `initial` (else `root`, else the home folder); the chosen
// folder's path, or empty when cancelled.  Main thread.
QString ChooseFolder(QWidget* owner, const QString& title, const QString& initial, const QString& root = QString());
