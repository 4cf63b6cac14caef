// Rename by rules: six kinds of rule that each edit one file name in a fixed way and read and
// write themselves as one line of text, and the manager that holds the items to rename, computes
// every new name (the preview), marks the names that cannot be given and renames on disk.
//
// The rules and the preview are pure text work. MarkConflicts and Execute touch the file
// system; they run on the calling thread (the main thread) and block while they do.
//
// Execute never loses a file: every rename refuses an existing target (RENAME_NOREPLACE, relative
// to the folder's descriptor); items whose new names are each other's old names (a swap, a
// cycle) go through a temporary name; a failure other than a taken name stops the batch, undoes
// the open swap or cycle, and leaves every item not yet reached under its old name. Afterwards
// each item's Errors entry and CurrentNames line say what it is called now.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The shell's extension rule: the extension is the text behind the last "." that no blank
// follows; stored without its dot, except that a name ending in "." has the extension ".".
void SplitNameExt(const QString& path, QString& name, QString& ext);
// The name without its extension (and without the extension's dot).
QString RemoveExtension(const QString& name);

// Why a new name cannot be given, or an empty text when it can: empty, "." or "..", a "/" or NUL,
// one of \ : * ? " < > |, or more bytes than a file name may have (255).
QString InvalidNameReason(const QString& name);
inline bool IsValidFileName(const QString& name) { return InvalidNameReason(name).isEmpty(); }

class TKRRenameAction {
public:
    explicit TKRRenameAction(int typeId) : TypeId(typeId) {}
    virtual ~TKRRenameAction() = default;
    // Edits the name in place and returns it; wholeName (folders) works on the unsplit name.
    virtual QString& Apply(QString& name, bool wholeName) = 0;
    // display: the short description of the dialog's list; else the rule's line of text.
    virtual QString GetText(bool display) const = 0;
    // Loads the rule from its line; a line of the wrong field count or code changes nothing.
    virtual void SetText(const QString& line) = 0;

    int TypeId;
    int Target = 0; // 0 the name part, 1 the extension part
protected:
    QString TargetWord() const { return Target == 1 ? QStringLiteral(";ext") : QStringLiteral(";name"); }
    static void ReadTarget(const QString& field, int& target);
};

class TKRRenameInsert : public TKRRenameAction {
public:
    TKRRenameInsert() : TKRRenameAction(0) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    QString Text;
    int Position = -1; // -1 before the first character, -2 after the last, else 1-based
};

class TKRRenameReplace : public TKRRenameAction {
public:
    TKRRenameReplace() : TKRRenameAction(1) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    QString FindText, ReplaceText;
    int Mode = 0; // 0 every occurrence, 1 the first, 2 the last
};

class TKRRenameDelete : public TKRRenameAction {
public:
    TKRRenameDelete() : TKRRenameAction(2) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    int Start = 0;   // -1 first character, -2 last, -3 next to StartText, else 1-based
    int Count = 0;
    int Forward = 1; // 1 left to right, 0 right to left
    QString StartText, ToDelimiter;
};

class TKRRenameCase : public TKRRenameAction {
public:
    TKRRenameCase() : TKRRenameAction(3) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    int Mode = 2; // 0 upper, 1 lower, 2 first of each word upper, 3 first letter upper
};

class TKRRenameNumbering : public TKRRenameAction {
public:
    TKRRenameNumbering() : TKRRenameAction(4) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    void Restart() { Current = Start; }
    int Current = 1, Start = 1, Step = 1, Digits = 3, Position = -1;
};

class TKRRenameChangeExtension : public TKRRenameAction {
public:
    TKRRenameChangeExtension() : TKRRenameAction(5) {}
    QString& Apply(QString& name, bool wholeName) override;
    QString GetText(bool display) const override;
    void SetText(const QString& line) override;
    QString NewExtension;
};

// A rule of the class its line's first three characters name ("ins", "rep", "del", "cas", "num",
// "ext"), loaded from the line; null for a line of any other start or shorter than 4.
std::unique_ptr<TKRRenameAction> RenameActionFromLine(const QString& line);

// What the preview knows about one item's new name before anything is touched.
enum TKRNameProblem {
    npNone = 0,
    npInvalid,   // the name cannot be given (InvalidNameReason)
    npDuplicate, // another item of the batch would get the same name in the same folder
    npTaken,     // a file that is not renamed by the batch already has the name
};

struct TKRRenamePlan;

class TKRRenameManager {
public:
    TKRRenameManager();
    ~TKRRenameManager();
    TKRRenameManager(const TKRRenameManager&) = delete;
    TKRRenameManager& operator=(const TKRRenameManager&) = delete;

    // Full paths of the items; Names follows, and the preview when there are rules. Each item's
    // kind (folder or not) is read here once.
    void SetFiles(const QStringList& paths);
    // The same with the kinds given (no file-system access).
    void SetFiles(const QStringList& paths, const std::vector<bool>& isFolder);
    const QStringList& Files() const { return FFiles; }

    void AddAction(std::unique_ptr<TKRRenameAction> action);
    void DeleteAction(int index);
    void ExchangeActions(int a, int b);
    void ClearActions(); // also empties NewNames, without a preview
    TKRRenameAction* GetAction(int index) const { return Actions[std::size_t(index)].get(); }
    int ActionCount() const { return int(Actions.size()); }

    // Recomputes NewNames from Names through the rules, in list order. Pure text work.
    void Preview();
    // Fills Problems (and ProblemTexts) for the current NewNames; looks at the folders on disk.
    void MarkConflicts();
    // Renames. False, with nothing touched, when a changed new name is invalid (InvalidNames says
    // which and why); true when it ran, with the outcome of each item in Errors and CurrentNames.
    bool Execute();
    int GetError(int index) const { return Errors[std::size_t(index)]; }
    // The outcome of item i after Execute, worded for the user.
    QString ResultText(int index) const;
    // Each changed new name that is invalid, as "name: reason" lines.
    QStringList InvalidNames() const;

    std::vector<std::unique_ptr<TKRRenameAction>> Actions;
    QStringList Names;     // current name of each item (last path component)
    QStringList NewNames;  // the name each item will get
    std::vector<int> Errors; // per item after Execute: 0 renamed (or unchanged), else the error
    QStringList CurrentNames; // per item after Execute: the name it has now
    std::vector<TKRNameProblem> Problems; // per item after MarkConflicts
    QStringList ProblemTexts;             // per item after MarkConflicts, empty when none
    std::function<void(TKRRenameManager*)> OnProgress; // before each item is renamed

    // The temporary names a swap or cycle passes through start with this.
    static constexpr const char* kTemporaryPrefix = ".korv-rename-";

private:
    void FilesChanged();
    void MarkProblems(const TKRRenamePlan& plan, bool lookOnDisk);

    QStringList FFiles;
    std::vector<bool> FIsFolder;
    std::vector<bool> FStopped; // items not reached because the batch stopped
};
