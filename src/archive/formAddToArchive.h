// The add-to-archive dialog: the archive's name (proposed names in the box), its format, the
// external archiver for formats other than ZIP, level, sub-folders, volume size and password.
// It keeps its fields consistent with the chosen format and will not close with an archiver
// that cannot be run.  Main thread, modal.
#pragma once

#include "archive/Archive.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// name with its last extension replaced by ext (".zip"), or ext appended when it has none.
QString RenameExtension(const QString& name, const QString& ext);

class TfAddToArc : public QDialog {
    Q_OBJECT
public:
    explicit TfAddToArc(QWidget* owner = nullptr);

    // The checked format as an archive kind (ZIP, RAR, 7z, ALZ, ARJ), akNone when none is.
    TKRArchiveKind GetFormat() const;
    // Checks the radio of a kind; any other value changes nothing.
    void SetFormat(int kind);
    // The name typed or chosen, with the format's extension appended when it has another one.
    QString GetFileName() const;

    void rbFormatClick(QRadioButton* sender);
    void btnOkClick();
    void btnBrowseExtProgClick();

    QString RarProg, AlzProg, SevenZipProg, ArjProg;
    // Expands "$(PROGRAMDIR)" and the like in an archiver path.
    std::function<QString(const QString&)> ExpandMacros;

    QLabel* lFileName;
    QComboBox* cbFileName;
    QRadioButton* rbZIP;
    QRadioButton* rbRAR;
    QRadioButton* rb7z;
    QRadioButton* rbALZ;
    QRadioButton* rbARJ;
    QLabel* lExtProg;
    QLineEdit* eExternalProg;
    QPushButton* btnBrowseExtProg;
    QLabel* lHelp;
    QComboBox* cbCompLevel;
    QCheckBox* chkRecursive;
    QComboBox* cbVolume;
    QLineEdit* ePassword;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    QRadioButton* Checked() const;
    QString* StoredPath(QRadioButton* rb);
};
