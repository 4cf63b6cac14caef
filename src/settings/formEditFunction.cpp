/*
 * Edits the name and command of one function key in a modal dialog. Prepare splits a stored
 * command into program and parameters, or picks the row of an internal command; btnOkClick checks
 * the input and joins it again into FName and FCommand. The command box serves both kinds, as a
 * fixed list or as a free text field, and rbCommandTypeClick switches it over. That switch also
 * empties the other fields, so values have to be filled in after it.
 */
#include "settings/formEditFunction.h"

#include "settings/InternalCommand.h"
#include "settings/SettingsHost.h"
#include "shell/CommonText.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The parameters of a command line: the text after the first blank outside double quotes.
qsizetype argumentsStart(const QString& command)
{
    // Each quote flips the state, so blanks inside quotes do not count. For "/a b" -x the blank at
    // index 6 ends the program and 7 is returned; without such a blank the result is the text's
    // length, meaning no parameters.
    bool quoted = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (command[i] == u'"')
            quoted = !quoted;
        else if (command[i] == u' ' && !quoted)
            return i + 1;
    }
    return command.size();
}

// The program text without the one pair of quotes the stored form puts around it.
QString unquoted(QString program)
{
    // Each end is looked at by itself, so a lone quote at one end is removed too.
    if (program.startsWith(u'"'))
        program.remove(0, 1);
    if (program.endsWith(u'"'))
        program.chop(1);
    return program;
}

} // namespace

QString MissingProgramNotice(const QLabel* caption, const QString& program)
{
    // The caption serves as the field's name in the sentence: "&Command:" becomes "Command". Both
    // inserted texts are escaped because the notice is drawn from markup.
    QString field = caption->text();
    field.remove(u'&');
    if (field.endsWith(u':'))
        field.chop(1);
    return LangFormat(LangText(QStringLiteral("PREF_NOPROGRAM"),
                               QStringLiteral("%s: the program \"%s\" does not exist. The setting keeps its old value.")),
                      MarkupEscape(field), MarkupEscape(program));
}

QStringList TfEditFunction::ParameterCaptions()
{
    // ParameterClick inserts a caption up to its first ")", so the macro must come first and any
    // example after it.
    return {QStringLiteral("$(SELECTED)    ex) \"/folder/file1.ext\" \"/folder/file2.ext\""),
            QStringLiteral("$(SELECTED1)"), QStringLiteral("$(SELECTED2)"),
            QStringLiteral("$(PATH)    ex) /folder/"), QStringLiteral("$(PATH1)"), QStringLiteral("$(PATH2)"),
            QStringLiteral("$(DRIVE)    ex) /"), QStringLiteral("$(DRIVE1)"), QStringLiteral("$(DRIVE2)"),
            QStringLiteral("$(FILENAME)    ex) file1.ext"), QStringLiteral("$(FILENAME1)"), QStringLiteral("$(FILENAME2)"),
            QStringLiteral("$(NAME)    ex) file1"), QStringLiteral("$(NAME1)"), QStringLiteral("$(NAME2)"),
            QStringLiteral("$(EXTENSION)    ex) ext"), QStringLiteral("$(EXTENSION1)"), QStringLiteral("$(EXTENSION2)")};
}

TfEditFunction::TfEditFunction(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fEditFunction"));
    setWindowTitle(QStringLiteral("Edit Function Key"));
    resize(462, 223);
    auto* g = new QGridLayout(this);
    rbUserCommand = new QRadioButton(QStringLiteral("User Defined Command"), this);
    rbUserCommand->setObjectName(QStringLiteral("rbUserCommand"));
    rbInternalCommand = new QRadioButton(QStringLiteral("Internal Command"), this);
    rbInternalCommand->setObjectName(QStringLiteral("rbInternalCommand"));
    auto* types = new QHBoxLayout;
    types->addWidget(rbUserCommand);
    types->addWidget(rbInternalCommand);
    types->addStretch();
    g->addLayout(types, 0, 0, 1, 3);
    eName = new QLineEdit(this);
    eName->setObjectName(QStringLiteral("eName"));
    g->addWidget(new QLabel(QStringLiteral("Display Name:"), this), 1, 0);
    g->addWidget(eName, 1, 1, 1, 2);
    cbCommand = new QComboBox(this);
    cbCommand->setObjectName(QStringLiteral("cbCommand"));
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    lCommand = new QLabel(QStringLiteral("Command:"), this);
    lCommand->setBuddy(cbCommand);
    g->addWidget(lCommand, 2, 0);
    g->addWidget(cbCommand, 2, 1);
    g->addWidget(btnBrowse, 2, 2);
    lParams = new QLabel(QStringLiteral("Parameter(s):"), this);
    lParams->setObjectName(QStringLiteral("lParams"));
    eParams = new QLineEdit(this);
    eParams->setObjectName(QStringLiteral("eParams"));
    btnParam = new QPushButton(QStringLiteral("..."), this);
    btnParam->setObjectName(QStringLiteral("btnParam"));
    PopupMenu1 = new QMenu(btnParam);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (const QString& caption : ParameterCaptions()) {
        QAction* a = PopupMenu1->addAction(caption);
        // The caption is copied into the handler because the loop variable is gone when the entry
        // is chosen.
        connect(a, &QAction::triggered, this, [this, caption] { ParameterClick(caption); });
    }
    btnParam->setMenu(PopupMenu1);
    g->addWidget(lParams, 3, 0);
    g->addWidget(eParams, 3, 1);
    g->addWidget(btnParam, 3, 2);
    lParamTip = new QLabel(QStringLiteral("* $(??\?) : Active Pane, $(???1) : Left Pane, $(???2) : Right Pane"), this);
    lParamTip->setObjectName(QStringLiteral("lParamTip"));
    lParamTip->setAlignment(Qt::AlignRight);
    g->addWidget(lParamTip, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    g->addLayout(buttons, 5, 0, 1, 3);

    // The clicked signal comes from the user and not from setChecked, which is why Prepare calls
    // rbCommandTypeClick itself. In the same way, activated does not fire when the code sets the
    // current row.
    connect(rbUserCommand, &QRadioButton::clicked, this, [this] { rbCommandTypeClick(false); });
    connect(rbInternalCommand, &QRadioButton::clicked, this, [this] { rbCommandTypeClick(true); });
    connect(cbCommand, &QComboBox::activated, this, [this] { cbCommandChange(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    PickProgram = [this](const QString& initial) {
        return QFileDialog::getOpenFileName(this, QString(), initial,
                                            LangText(QStringLiteral("OD_PROGRAMFILTER"), QStringLiteral("All Files(*)")));
    };
    ShowNotice = [](const QString& text) { ShowMsgBox(QStringLiteral("Korvandel"), QString(), text, MB_OK | MB_ICONWARNING); };
    TranslateForm(QStringLiteral("formEditFunction"), this);
    FillInternalCommands();
}

// Ids start at 1 and are added in order, so the row is the id less one. Prepare relies on that,
// and sorting the list would break it; btnOkClick reads the id from the item data instead.
void TfEditFunction::FillInternalCommands()
{
    cbCommand->clear();
    for (int id = 1; id < InternalCommandCount; ++id)
        cbCommand->addItem(InternalCommandCaption(InternalCommandName(id)), id);
}

void TfEditFunction::Prepare(const QString& displayName, const QString& command)
{
    FName = displayName;
    FCommand = command;
    // FInternal tells which kind the editor was opened on. It does not follow later clicks;
    // btnOkClick goes by the radio buttons.
    FInternal = false;
    FGivenProgram.clear();
    if (FCommand.startsWith(u'#')) {
        FInternal = true;
        FCommand.remove(0, 1);
    }
    if (FInternal) {
        rbInternalCommand->setChecked(true);
        rbCommandTypeClick(true);
        if (!FCommand.isEmpty()) {
            const int id = InternalCommandIndex(FCommand);
            // An unknown command name falls back to the first row. Id 5, for example, selects row
            // 4.
            cbCommand->setCurrentIndex(id > 0 ? id - 1 : 0);
        }
    } else {
        rbUserCommand->setChecked(true);
        rbCommandTypeClick(false);
        if (!command.isEmpty()) {
            // The same 511 characters that btnOkClick keeps when it builds a command.
            const QString text = command.left(511);
            const qsizetype at = argumentsStart(text);
            eParams->setText(text.mid(at));
            QString program = text.left(at);
            // The blank between program and parameters belongs to neither; btnOkClick puts it
            // back.
            if (at < text.size() && program.endsWith(u' '))
                program.chop(1);
            cbCommand->setEditText(program);
            // Kept without quotes, as btnOkClick compares it, so adding or removing the quotes
            // does not count as a change.
            FGivenProgram = unquoted(program);
        }
    }
    // The name comes last because rbCommandTypeClick has cleared the field.
    eName->setText(FName);
}

int TfEditFunction::Execute(const QString& displayName, const QString& command)
{
    Prepare(displayName, command);
    return exec();
}

void TfEditFunction::rbCommandTypeClick(bool internal)
{
    // A program is typed, not chosen: the list of internal commands is there only for them.
    cbCommand->setEditable(!internal);
    // The list is filled again only when the program mode has emptied it, so a second click on the
    // internal button keeps the chosen row.
    if (internal && cbCommand->count() == 0)
        FillInternalCommands();
    else if (!internal)
        cbCommand->clear();
    // In program mode the list is empty, so its drop-down arrow is hidden.
    cbCommand->setStyleSheet(internal ? QString() : QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"));
    for (QWidget* w : {static_cast<QWidget*>(lParams), static_cast<QWidget*>(eParams), static_cast<QWidget*>(btnBrowse),
                       static_cast<QWidget*>(btnParam), static_cast<QWidget*>(lParamTip)})
        w->setVisible(!internal);
    if (!internal) {
        // The box must already be editable here, since setEditText has no effect on a plain list.
        cbCommand->setCurrentIndex(-1);
        cbCommand->setEditText(QString());
    }
    eParams->clear();
    eName->clear();
    if (internal && cbCommand->currentIndex() < 0)
        cbCommand->setCurrentIndex(0);
}

// Choosing a command replaces the display name, even one typed by hand. The check keeps a typed
// program from doing the same.
void TfEditFunction::cbCommandChange()
{
    if (rbInternalCommand->isChecked())
        eName->setText(cbCommand->currentText());
}

void TfEditFunction::btnBrowseClick()
{
    // The file dialog gets a bare path, and the chosen one goes back without quotes; btnOkClick
    // adds them.
    const QString chosen = PickProgram(unquoted(cbCommand->currentText()));
    if (!chosen.isEmpty())
        cbCommand->setEditText(chosen);
}

void TfEditFunction::ParameterClick(const QString& caption)
{
    const qsizetype close = caption.indexOf(u')');
    // "$(PATH)    ex) /folder/" gives "$(PATH)", while "$(PATH1)" ends at its bracket and is taken
    // whole.
    const QString macro = close < 0 || close == caption.size() - 1 ? caption : caption.left(close + 1);
    const int at = eParams->cursorPosition();
    QString text = eParams->text();
    text.insert(at, macro);
    eParams->setText(text);
    // setText moves the caret to the end, so it is put behind the macro again: from position 3,
    // "$(PATH)" with its 7 characters leads to 10. Several macros can then be inserted one after
    // another.
    eParams->setCursorPosition(at + int(macro.size()));
}

void TfEditFunction::btnOkClick()
{
    const QString name = eName->text();
    // The name is stored as "[name]command" on one line of the settings file: a "]" would
    // cut it there and a line break would break the file, so such a name is refused.
    if (name.contains(u']') || name.contains(u'\n') || name.contains(u'\r')) {
        ShowNotice(LangText(QStringLiteral("MSG_BADFUNCNAME"),
                            QStringLiteral("A display name cannot hold \"]\" or a line break.")));
        return;
    }
    if (rbUserCommand->isChecked()) {
        const QString program = cbCommand->currentText();
        // The program and its parameters end up in one stored line, so both are checked. A refusal
        // returns before FName and FCommand are touched and leaves the dialog open.
        if (program.contains(u'\n') || program.contains(u'\r') || eParams->text().contains(u'\n') || eParams->text().contains(u'\r')) {
            ShowNotice(LangText(QStringLiteral("MSG_BADFUNCCMD"), QStringLiteral("A command cannot hold a line break.")));
            return;
        }
        // A typed program must be there when the key runs it.  A relative path with a folder
        // part is found from the active pane's folder at that time, so it cannot be judged here.
        const QString file = ExpandProgramMacros(unquoted(program), HostProgramDir());
        // An empty or unchanged program is not looked up. Of the changed ones, "/opt/run.sh" and a
        // bare "run" are checked, while "tools/run.sh" is let through.
        if (!program.isEmpty() && unquoted(program) != FGivenProgram && !(file.contains(u'/') && !file.startsWith(u'/'))
            && quaneShell::FindProgram(file).isEmpty()) {
            ShowNotice(MissingProgramNotice(lCommand, unquoted(program)));
            cbCommand->setFocus();
            return;
        }
        FName = name;
        // Without a name, the program's file name is used less its last extension:
        // "/usr/bin/tool.sh" gives "tool". A dot at the very start is no extension, so ".start"
        // stays whole.
        if (FName.isEmpty()) {
            QString file = program;
            file.remove(u'"');
            FName = file.mid(file.lastIndexOf(u'/') + 1);
            const qsizetype dot = FName.lastIndexOf(u'.');
            if (dot > 0)
                FName = FName.left(dot);
        }
        if (program.isEmpty()) {
            accept();
            return;
        }
        QString built;
        // The quotes keep a blank in the path from ending the program when argumentsStart splits
        // the line again. The program /opt/my tool with the parameter -v becomes "/opt/my tool"
        // -v. A text that begins with a quote is taken as already quoted.
        const bool quoted = program.startsWith(u'"');
        if (!quoted)
            built += u'"';
        built += program;
        if (!quoted)
            built += u'"';
        if (!eParams->text().isEmpty())
            built += u' ' + eParams->text();
        // A longer line loses its end, so the parameters are cut before the program is.
        FCommand = built.left(511);
    } else {
        // An internal command takes the name as it stands, even empty. The "#" is the mark by
        // which Prepare recognises this kind.
        FName = name;
        FCommand = u'#' + InternalCommandName(cbCommand->currentData().toInt());
    }
    accept();
}
