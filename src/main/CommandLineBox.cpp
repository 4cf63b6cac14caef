/*
 * Decides what one typed line asks for and finds the program file it names, without starting
 * anything. ClassifyCommandLine tests the cases in a fixed order, where the pane can settle the
 * matter before the line is ever split into program and arguments. The Program it yields can then
 * be looked up among the remembered entries by RememberedProgramsNamed or on disk by
 * ResolveCommandProgram.
 */
#include "main/CommandLineBox.h"

#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "shell/CommonText.h"

#include <QStandardPaths>

namespace {

bool StartsWithI(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The program part of a line: up to the first blank outside double quotes, quotes removed.
// false for an unclosed quote.
bool SplitProgramPart(const QString& line, QString& program, QString& rest)
{
    // A quote only switches the state, so quoted and plain pieces join up: "/opt/my app"/run -v
    // gives the program /opt/my app/run and the rest -v. A backslash has no special meaning here.
    program.clear();
    bool quoted = false;
    qsizetype i = 0;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t'))
            break;
        program += c;
    }
    // On failure program already holds the text read so far and rest is untouched, so callers must
    // not use them as a result.
    if (quoted)
        return false;
    rest = line.mid(i);
    TrimSpaces(rest);
    return true;
}

} // namespace

TKRCommandLine ClassifyCommandLine(const QString& line, TKRCommandLinePane pane)
{
    TKRCommandLine r;
    QString text = line;
    TrimSpaces(text);
    if (text.isEmpty())
        return r;
    if (pane == clpArchive) {
        r.Kind = clkIgnored;
        return r;
    }
    if (StartsWithI(text, "ftp://")) {
        r.Kind = clkFtpAddress;
        r.ArgumentText = text;
        return r;
    }
    if (StartsWithI(text, "http://") || StartsWithI(text, "https://")) {
        r.Kind = clkWebAddress;
        r.ArgumentText = text;
        return r;
    }
    if (pane == clpFtp) {
        // Sent exactly as typed: the server reads its own syntax.
        r.Kind = clkRawFtp;
        r.ArgumentText = line.trimmed();
        return r;
    }
    if (pane == clpSftp) {
        // The folder as the server reads it: no home of this machine, nothing dropped.
        if (SplitProgramPart(text, r.Program, r.ArgumentText) && r.Program.compare(QLatin1String("cd"), Qt::CaseInsensitive) == 0) {
            // A single argument replaces the text and so loses its quotes. With several the text
            // stays as typed: cd my dir asks for the folder "my dir".
            QStringList parts;
            if (ParseCommandArguments(r.ArgumentText, parts) && parts.size() == 1)
                r.ArgumentText = parts.first();
            // Unlike on a local pane, "cd" without a folder does nothing here.
            r.Kind = r.ArgumentText.isEmpty() ? clkNothing : clkChangeDir;
            return r;
        }
        // The split above has already filled Program, but the line goes out whole, so it is
        // cleared again.
        r.Program.clear();
        r.Kind = clkRawFtp;
        r.ArgumentText = line.trimmed();
        return r;
    }
    if (!SplitProgramPart(text, r.Program, r.ArgumentText)) {
        r.Kind = clkError;
        // Parsed once more only to obtain the error text; whatever arguments were read up to the
        // open quote are dropped.
        ParseCommandArguments(text, r.Arguments, &r.Error);
        r.Arguments.clear();
        return r;
    }
    if (r.Program.compare(QLatin1String("cd"), Qt::CaseInsensitive) == 0) {
        r.Kind = clkChangeDir;
        // "cd" alone, as in a terminal, leads home.
        QStringList parts;
        if (!r.ArgumentText.isEmpty() && ParseCommandArguments(r.ArgumentText, parts) && parts.size() == 1)
            r.ArgumentText = parts.first();
        // Tested after the unquoting, so a folder that unquotes to nothing leads home as well.
        if (r.ArgumentText.isEmpty())
            r.ArgumentText = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        return r;
    }
    // The line itself is not empty at this point, so this is a line that starts with an empty pair
    // of quotes, such as "" -x.
    if (r.Program.isEmpty()) {
        r.Kind = clkError;
        r.Error = QStringLiteral("The line names no program.");
        return r;
    }
    if (!ParseCommandArguments(r.ArgumentText, r.Arguments, &r.Error)) {
        r.Kind = clkError;
        return r;
    }
    r.Kind = clkProgram;
    return r;
}

QStringList RememberedProgramsNamed(const QStringList& exeHistory, const QString& program)
{
    QStringList paths;
    if (program.isEmpty() || program.contains(u'/'))
        return paths;
    for (const QString& entry : exeHistory) {
        const qsizetype eq = entry.indexOf(u'=');
        // Skips entries without "=" and those with nothing before it. The first "=" is the
        // divider, so edit=/opt/a=b names edit and the path /opt/a=b.
        if (eq <= 0)
            continue;
        if (QStringView(entry).left(eq).compare(program, Qt::CaseInsensitive) == 0)
            paths << entry.mid(eq + 1);
    }
    return paths;
}

QString ResolveCommandProgram(const QString& program, const QString& folder)
{
    if (program.isEmpty())
        return {};
    QString path;
    // With the folder /home/u, tools/run becomes /home/u/tools/run. Without a folder a relative
    // path has no base and nothing is returned.
    if (program.contains(u'/')) {
        if (program.startsWith(u'/'))
            path = program;
        else if (!folder.isEmpty())
            path = platform::CleanPath(platform::JoinPath(folder, program));
        else
            return {};
    } else {
        // Only absolute PATH entries: an empty or relative one would mean some current folder.
        const QStringList dirs = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
        // The first hit in PATH order wins. A PATH of bin::/usr/bin leaves only /usr/bin to be
        // searched.
        for (const QString& dir : dirs) {
            if (!dir.startsWith(u'/'))
                continue;
            const QString candidate = platform::JoinPath(dir, program);
            if (platform::IsProgramFile(candidate))
                return candidate;
        }
        return {};
    }
    return platform::IsProgramFile(path) ? path : QString();
}
