// Command strings of the function keys, the toolbar and the key bindings: splitting an external
// command into its program and arguments, and filling in the macros that stand for the selected
// files and the pane paths.  The result is an argument list: a file name never becomes part of
// a command's syntax, whatever quotes, blanks, "$" or ";" it holds, and text that a macro put in
// is never searched for further macros.
#pragma once

#include <QString>
#include <QStringList>

struct TMacroPane {
    bool Exists = false;
    QString Path;              // the pane's current folder
    QString Root;              // the root of that folder (its mount point)
    QStringList SelectedNames; // names of the selected items, in list order
    QString FocusedName;       // focused item's name with extension; empty when none
    QString FocusedBaseName;   // ... without extension
    QString FocusedExtension;  // ... its extension, without the dot
};

struct TMacroContext {
    int ActivePane = -1; // 0 left, 1 right, -1 none
    TMacroPane Panes[2];
};

// Splits at blanks outside double quotes; quotes group and are removed; inside quotes \" is a
// literal quote and \\ a backslash.
QStringList SplitCommandArguments(const QString& text);
// The inverse of SplitCommandArguments, for showing an argument list to be edited.
QString JoinCommandArguments(const QStringList& args);
// Splits an external command into its program part (quotes removed) and its argument text; the
// program part ends at the first blank outside double quotes.
void SplitCommandString(const QString& command, QString& program, QString& arguments);

// Expands the macros of an argument text into an argument list.  An argument that is a
// selection macro alone becomes one argument per selected item (the focused item when nothing
// is selected, none when neither); inside a longer argument the paths stand each in double
// quotes, separated by a blank.  A macro of a pane that does not exist is left as typed.
QStringList ExpandCommandMacros(const TMacroContext& context, const QString& arguments);

// Removes the first "%p" (else the first "%P") from an argument text; true when one was found,
// which asks for the arguments to be edited before the program starts.
bool TakeEditParameterMark(QString& arguments);
