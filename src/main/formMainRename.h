// The main window's rename and attribute commands on a local pane: Rename (one item after the
// other through the rename box), Advanced Rename (rules, through its dialog) and Change
// Attributes/Time (through its dialog, per item or for all, optionally through folder trees).
// Comments follow renamed items; the pane keeps the focus on the renamed item. Main thread.
//
// Kept apart from the window so that it can be driven with real panes and scripted answers:
// the window fills in the members once, at start-up; each question has a default that shows
// the program's own window.
#pragma once

#include "operations/ChangeAttributes.h"
#include "operations/RenameRuleFile.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;
class TKorvandelView;
class TKRRenameManager;
class TKRSelectedFiles;
class TKRWorkingFileList;
struct TKRAttrItem;

// What the attributes dialog answered for one item.
struct TKRAttrAnswer {
    TKRAttrChange Change;
    bool Recurse = false;
    bool ApplyToFolders = true;
};

class TKRRenameCommands {
public:
    TKRRenameCommands();
    ~TKRRenameCommands();

    std::function<TKorvandelView*()> ActiveView;
    TKRWorkingFileList* WorkingList = nullptr;
    TKRSelectedFiles* LastSelection = nullptr;
    QString ProgramDir, UserDataDir;
    QPointer<QWidget> Owner;

    // The rename box: (message, name field, extension field) -> true for OK with the fields.
    std::function<bool(const QString& message, QString& name, QString& ext)> AskName;
    // A failed rename: (error, whether more items follow) -> true to go on.
    std::function<bool(DWORD error, bool more)> ShowRenameError;
    // The Advanced Rename dialog over the paths: 1 after it renamed (the manager tells how each
    // item went), 2 for Cancel.
    std::function<int(const QStringList& paths, const TKRRuleFilePaths& ruleFile, TKRRenameManager& result)> RunAdvRename;
    // The attributes dialog for one item: 1 OK, 2 Cancel, 5 Skip, 12 All, with the answer.
    std::function<int(const TKRAttrItem& item, TKRAttrAnswer& answer)> AskAttributes;
    // The items whose change failed (each with its error); the loop goes on afterwards.
    std::function<void(const std::vector<TKRAttrFailure>& failures)> ReportAttrFailures;
    // The comment box for one item: (message, the comment) -> true for OK with the new text.
    std::function<bool(const QString& message, QString& comment)> AskComment;
    // Whether the folder's comment file may go: true for Yes.
    std::function<bool()> AskClearComments;
    // A comment file that could not be written or removed.
    std::function<void(DWORD error)> ReportCommentError;

    void Rename();
    // Rename of one folder given by its path (a node of a pane's folder tree), through the
    // rename box: its new path, empty when it was not renamed (cancelled, same name, failed).
    QString RenameFolder(TKorvandelView* view, const QString& path);
    void AdvRename();
    void ChangeAttributes();
    // Add/Edit Comment: asks for the comment of each chosen item in turn; Clear All Comments:
    // removes the folder's comment file after asking. Local panes only.
    void EditComments();
    void ClearComments();
    // Whether the commands can run on the pane now (a local folder is shown).
    static bool Available(const TKorvandelView* view);
    // The rename box's message for item i (0-based) of n: the name and the counter.
    static QString BoxMessage(const QString& name, int i, int n);

private:
    // The pane's comments changed: the list and its information bar show them.
    static void ShowComments(TKorvandelView* v);
    // The common start of the loops: the local pane and its items (the focused item's name in
    // focusName), the selection kept for Restore Last Selection; null when there is nothing.
    TKorvandelView* TakeItems(int& n, QString& focusName);
    void AfterRename(TKorvandelView* v, const QString& focusName, bool keepSelection);
    // Asks for the new name of item i of n and renames it: 1 renamed (to newName), 0 left (the
    // same name, or a failure the user goes on from), -1 stop.
    int RenameOne(const QString& path, int i, int n, QString& newName);
    struct Dialogs;
    std::unique_ptr<Dialogs> FDialogs;
};
