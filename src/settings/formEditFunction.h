// The function-key editor: one slot's display name and its command, either an internal command
// ("#Refresh") or a program in double quotes with its parameters, which may hold the panes'
// macros.  Main thread only.
#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

// The notice for a program field whose new text names no program: the field by its caption
// (without its accelerator and colon), the text as typed; both drawn as they are.
QString MissingProgramNotice(const QLabel* caption, const QString& program);

class TfEditFunction : public QDialog {
    Q_OBJECT
public:
    explicit TfEditFunction(QWidget* owner = nullptr);

    // Shows the editor modally on a name and a command; after Accepted, FName and FCommand
    // hold the result.
    int Execute(const QString& displayName, const QString& command);
    // The part of Execute before the editor is shown.
    void Prepare(const QString& displayName, const QString& command);

    void rbCommandTypeClick(bool internal);
    void cbCommandChange();
    void btnBrowseClick();
    // Inserts the macro at the start of a menu caption at the caret of the parameters.
    void ParameterClick(const QString& caption);
    void btnOkClick();
    // The 18 macro captions of the parameter menu, in menu order.
    static QStringList ParameterCaptions();

    QString FName;
    QString FCommand;
    bool FInternal = false;

    // The program chooser; tests put their own answer here.  Empty = cancelled.
    std::function<QString(const QString& initialFile)> PickProgram;
    std::function<void(const QString& text)> ShowNotice;

    QRadioButton *rbUserCommand = nullptr, *rbInternalCommand = nullptr;
    QLineEdit *eName = nullptr, *eParams = nullptr;
    QComboBox* cbCommand = nullptr;
    QPushButton *btnBrowse = nullptr, *btnParam = nullptr, *btnOk = nullptr, *btnCancel = nullptr;
    QLabel *lParams = nullptr, *lParamTip = nullptr, *lCommand = nullptr;
    QMenu* PopupMenu1 = nullptr;

private:
    void FillInternalCommands();

    // The program the editor was opened on: kept as it is even when it is not there.
    QString FGivenProgram;
};
