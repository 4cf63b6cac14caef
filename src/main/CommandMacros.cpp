/*
 * Turns a command text with macros into a list of arguments. The text is cut into tokens first and
 * the macros are filled in afterwards, inside each finished token, so a blank or quote in a file
 * name cannot start a new argument. For each position formAt looks for a macro, paneFor picks the
 * pane it speaks of and valueOf supplies the text. JoinCommandArguments goes the other way, from a
 * list back to text that splits into the same list.
 */
#include "main/CommandMacros.h"

namespace {

enum MacroGroup { mgSelection, mgFolder, mgDrive, mgFileName, mgName, mgExtension };

struct MacroForm {
    const char16_t* text;
    MacroGroup group;
    int pane; // -1 the active pane, else 0 or 1
};

// In the order in which the forms are tried at one position: the groups in their order, within
// a group the two active-pane forms, then the left and the right pane.
const MacroForm kForms[] = {
    {u"!..!", mgSelection, -1}, {u"$(SELECTED)", mgSelection, -1},
    {u"$(SELECTED1)", mgSelection, 0}, {u"$(SELECTED2)", mgSelection, 1},
    {u"!\\", mgFolder, -1}, {u"$(PATH)", mgFolder, -1}, {u"$(PATH1)", mgFolder, 0}, {u"$(PATH2)", mgFolder, 1},
    {u"!:", mgDrive, -1}, {u"$(DRIVE)", mgDrive, -1}, {u"$(DRIVE1)", mgDrive, 0}, {u"$(DRIVE2)", mgDrive, 1},
    {u"!.!", mgFileName, -1}, {u"$(FILENAME)", mgFileName, -1},
    {u"$(FILENAME1)", mgFileName, 0}, {u"$(FILENAME2)", mgFileName, 1},
    {u"!,", mgName, -1}, {u"$(NAME)", mgName, -1}, {u"$(NAME1)", mgName, 0}, {u"$(NAME2)", mgName, 1},
    {u",!", mgExtension, -1}, {u"$(EXTENSION)", mgExtension, -1},
    {u"$(EXTENSION1)", mgExtension, 0}, {u"$(EXTENSION2)", mgExtension, 1},
};

QString joinPath(const QString& dir, const QString& name)
{
    // Keeps the root folder from giving a double slash: "/" and "a" make "/a".
    if (dir.endsWith(u'/'))
        return dir + name;
    return dir + u'/' + name;
}

// The focused item counts only when nothing is selected; with neither the list is empty.
QStringList selectionPaths(const TMacroPane& p)
{
    QStringList out;
    if (!p.SelectedNames.isEmpty()) {
        for (const QString& n : p.SelectedNames)
            out << joinPath(p.Path, n);
    } else if (!p.FocusedName.isEmpty()) {
        out << joinPath(p.Path, p.FocusedName);
    }
    return out;
}

QString valueOf(const TMacroPane& p, MacroGroup g)
{
    switch (g) {
    // These quotes become characters of the one argument and are not split again: with a and b
    // selected in /d, --files=!..! gives the single argument --files="/d/a" "/d/b".
    case mgSelection: {
        QStringList quoted;
        for (const QString& s : selectionPaths(p))
            quoted << u'"' + s + u'"';
        return quoted.join(u' ');
    }
    // The value ends in a slash, so a name can follow the macro directly: in /home/u, $(PATH)x
    // gives /home/u/x.
    case mgFolder: return p.Path.endsWith(u'/') ? p.Path : p.Path + u'/';
    case mgDrive: return p.Root;
    case mgFileName: return p.FocusedName;
    case mgName: return p.FocusedBaseName;
    case mgExtension: return p.FocusedExtension;
    }
    return {};
}

const TMacroPane* paneFor(const TMacroContext& c, int pane)
{
    // ActivePane may itself be -1, so the range is checked after the choice and before Panes is
    // indexed. Null tells the caller to leave the macro as typed.
    const int index = pane < 0 ? c.ActivePane : pane;
    if (index < 0 || index > 1 || !c.Panes[index].Exists)
        return nullptr;
    return &c.Panes[index];
}

// The form that starts at `pos`, or null.
const MacroForm* formAt(const QString& s, qsizetype pos, qsizetype* length)
{
    // No form is the beginning of another, so at most one can fit at a position. A new form must
    // keep to this, or its place in the table begins to matter.
    for (const MacroForm& f : kForms) {
        const QStringView text(f.text);
        if (QStringView(s).mid(pos).startsWith(text, Qt::CaseInsensitive)) {
            *length = text.size();
            return &f;
        }
    }
    return nullptr;
}

} // namespace

QStringList SplitCommandArguments(const QString& text)
{
    QStringList out;
    QString cur;
    // have records that a quote was seen, so that "" counts as an argument: a "" b gives three,
    // the middle one empty. A quote left open is no error here; the last argument simply runs to
    // the end of the text.
    bool inQuotes = false, have = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (inQuotes && ch == u'\\' && i + 1 < text.size() && (text[i + 1] == u'"' || text[i + 1] == u'\\')) {
            cur += text[++i];
        } else if (ch == u'"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (!inQuotes && (ch == u' ' || ch == u'\t')) {
            if (have || !cur.isEmpty())
                out << cur;
            cur.clear();
            have = false;
        } else {
            cur += ch;
        }
    }
    if (have || !cur.isEmpty())
        out << cur;
    return out;
}

QString JoinCommandArguments(const QStringList& args)
{
    QStringList parts;
    for (const QString& a : args) {
        // A backslash alone needs no quotes, since the split takes it literally outside them. An
        // empty argument does need them, or it would vanish from the text.
        if (!a.isEmpty() && !a.contains(u' ') && !a.contains(u'\t') && !a.contains(u'"')) {
            parts << a;
            continue;
        }
        QString q = QStringLiteral("\"");
        for (const QChar ch : a) {
            // Inside quotes both characters are escaped: the argument a "b is written "a \"b" and
            // splits back to a "b.
            if (ch == u'"' || ch == u'\\')
                q += u'\\';
            q += ch;
        }
        parts << q + u'"';
    }
    return parts.join(u' ');
}

void SplitCommandString(const QString& command, QString& program, QString& arguments)
{
    const QString s = command.trimmed();
    bool inQuotes = false;
    // Without a blank outside quotes the whole text is the program and the arguments come out
    // empty.
    qsizetype end = s.size();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'"')
            inQuotes = !inQuotes;
        else if (s[i] == u' ' && !inQuotes) {
            end = i;
            break;
        }
    }
    program = s.left(end);
    program.remove(u'"');
    // The quotes stay in the argument text, because SplitCommandArguments still needs them for
    // grouping.
    arguments = s.mid(end).trimmed();
}

QStringList ExpandCommandMacros(const TMacroContext& context, const QString& arguments)
{
    QStringList out;
    for (const QString& token : SplitCommandArguments(arguments)) {
        // A selection macro standing alone becomes one argument per item.
        qsizetype len = 0;
        const MacroForm* whole = formAt(token, 0, &len);
        // The length test tells a lone macro from one with text after it. Each path goes in as an
        // argument of its own, so no quotes are put around it.
        if (whole && whole->group == mgSelection && len == token.size()) {
            if (const TMacroPane* p = paneFor(context, whole->pane))
                out << selectionPaths(*p);
            else
                out << token;
            continue;
        }
        QString result;
        // Tells a typed "", which is kept as an empty argument, from a macro that had nothing to
        // give.
        bool hadMacro = false;
        // Reads from token and writes to result, stepping over a whole macro at a time. With
        // report.txt focused, !,.,! gives "report" for the first two characters, a plain "." and
        // "txt" for the last two.
        for (qsizetype i = 0; i < token.size();) {
            const MacroForm* f = formAt(token, i, &len);
            const TMacroPane* p = f ? paneFor(context, f->pane) : nullptr;
            if (!p) {
                result += token[i++];
                continue;
            }
            result += valueOf(*p, f->group);
            hadMacro = true;
            i += len;
        }
        // A macro alone that expands to nothing (no focused item) gives no argument.
        if (result.isEmpty() && hadMacro)
            continue;
        out << result;
    }
    return out;
}

bool TakeEditParameterMark(QString& arguments)
{
    // The lower-case mark is taken first even when %P stands before it, and only one mark goes: -x
    // %P %p becomes "-x %P " with its last blank kept.
    qsizetype at = arguments.indexOf(u"%p");
    if (at < 0)
        at = arguments.indexOf(u"%P");
    if (at < 0)
        return false;
    arguments.remove(at, 2);
    return true;
}
