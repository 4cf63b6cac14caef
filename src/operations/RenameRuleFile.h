// The rule file "advrename.save": named lists of rename rules ("macros"), each a header line
// "[name]" followed by the rules' lines of text, read and written as a whole (CR LF lines, UTF-8;
// a file that begins with a byte-order mark is read in that encoding and written back in it).
// Headers are found by the whole line, ignoring letter case. Main thread, blocking.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>

class TKRRuleFile {
public:
    // Reads the file; a missing one is an empty file. A file that cannot be used (unreadable,
    // too large, not text) leaves no macros and a Notice; lines that are neither headers nor
    // rules are kept, load as rules with their defaults, and are named in the Notice.
    void Load(const QString& path);
    DWORD Save(const QString& path) const;

    QStringList MacroNames() const; // in file order
    bool HasMacro(const QString& name) const;
    // The non-empty lines of a macro; badLines (may be null) gets those that are no rule.
    QStringList ReadMacroSection(const QString& name, QStringList* badLines = nullptr) const;
    // Replaces the lines of an existing macro (its header keeps its spelling), or appends one.
    void StoreMacro(const QString& name, const QStringList& ruleLines);
    void DeleteMacroSection(const QString& name);

    QStringList Lines;
    QString Notice;

    // A line that a rule of its code reads back as a rule (the right code and field count).
    static bool IsRuleLine(const QString& line);

private:
    qsizetype HeaderIndex(const QString& name) const;
    int FEncoding = 0; // 0 UTF-8, 1 UTF-8 with a mark, 2 UTF-16LE with a mark, 3 UTF-16BE with a mark
};

// Where the rule file is read and written: the program folder while it may be written, else
// the user-data folder; reading falls back to the program folder's copy until the user-data
// folder has its own.
struct TKRRuleFilePaths {
    QString Read, Write;
};
TKRRuleFilePaths RuleFilePaths(const QString& programDir, const QString& userDataDir);

inline constexpr const char* kRuleFileName = "advrename.save";
