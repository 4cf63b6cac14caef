// The Save File List dialog: the selected entries of a pane as text lines with the columns and
// the delimiter the user picks, in a preview that may be edited, written to a text file the
// user names (UTF-16LE with a byte-order mark, CR LF line ends).  Modal, main thread.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QStringList>
#include <functional>

#include "platform/Win32.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TKRFileItem;
class TKRSelectedFiles;

// Which columns a line holds (the name always) and what separates them.
struct TKRSaveListOptions {
    bool Extension = true;
    bool Size = true;
    bool CommaInSize = false;
    bool Date = true;
    bool Time = true;
    bool Attributes = false;
    bool Comment = false;
    QString Delimiter = QStringLiteral("\t"); // an empty one is a tab
    QLocale Locale;                           // the digit grouping of "Comma in Size"
};

// A name or comment as it goes into a list line: a backslash as "\\", a line break or tab as
// "\n", "\r", "\t", another C0 control or DEL, and a byte that is not UTF-8, as "\xNN" (the
// name's byte), a C1 control and the line and paragraph separators as "\uNNNN"; anything else
// unchanged.  So one line is always one entry, and the text gives the name's bytes back.
QString SaveListField(const QString& text);
// The line of one entry.
QString SaveListLine(const TKRFileItem& item, const TKRSaveListOptions& options);
// The file's bytes for the lines as they stand.
QByteArray SaveListFileData(const QStringList& lines);
// Writes the lines as the file at path, replacing it whole or not at all.  Blocking.
DWORD WriteSaveListFile(const QString& path, const QStringList& lines);

class TfSaveList : public QDialog {
    Q_OBJECT
public:
    explicit TfSaveList(QWidget* parent = nullptr);

    // Shows the dialog for the entries of `selection` (kept, not owned): 1 after Save, 2 after
    // Cancel.
    int Execute(TKRSelectedFiles* selection);
    // Refills the preview from the selection and the choices; edits in it are lost.
    void BuildPreview();
    TKRSaveListOptions Options() const;
    // Save: asks for the file when the preview holds a line and writes it; the dialog ends with
    // 1 also when there was nothing to write or no file was chosen.  A file that cannot be
    // written is reported and the dialog stays.
    void btnSaveClick();

    // The file to write; empty for none.  The save dialog unless a test replaces it.
    std::function<QString()> AskFileName;
    // Where the save dialog opens: the pane's folder (empty: the dialog's own choice).
    QString StartFolder;
    // Shows the dialog and returns its result; exec() unless a test replaces it.
    std::function<int(TfSaveList&)> RunModal;

    QCheckBox* cbFilename;
    QCheckBox* cbExtension;
    QCheckBox* cbSize;
    QCheckBox* cbCommaSize;
    QCheckBox* cbDate;
    QCheckBox* cbTime;
    QCheckBox* cbAttributes;
    QCheckBox* cbComment;
    QRadioButton* rbTab;
    QRadioButton* rbComma;
    QRadioButton* rbOther;
    QLineEdit* eUserDelimiter;
    QPlainTextEdit* mPreview;
    QPushButton* btnSave;
    QPushButton* btnCancel;

private:
    TKRSelectedFiles* FSelection = nullptr;
};
