// Command lines of the function keys, toolbar and key bindings: splitting, quoting and the
// macros that put selected names and pane paths in, and the small text helpers beside them.
#include "FuzzSupport.h"

#include "main/CommandMacros.h"
#include "shell/CommonText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // NUL units part the input: the command text first, then names for the panes.
    const QStringList parts = fuzz::Utf16(data, size).split(QChar(u'\0'));
    const QString& text = parts.first();

    QString program, arguments;
    SplitCommandLine(text, &program, &arguments);
    SplitCommandString(text, program, arguments);
    QStringList parsed;
    ParseCommandArguments(text, parsed);

    // Joining an argument list and splitting it again gives the same list.
    const QStringList args = parts.mid(1);
    if (SplitCommandArguments(JoinCommandArguments(args)) != args)
        __builtin_trap();

    TMacroContext context;
    context.ActivePane = size > 0 ? int(data[0] % 3) - 1 : 0;
    for (int p = 0; p < 2; ++p) {
        TMacroPane& pane = context.Panes[p];
        pane.Exists = true;
        pane.Path = parts.value(1 + p, QStringLiteral("/tmp"));
        pane.Root = QStringLiteral("/");
        pane.SelectedNames = parts.mid(3);
        pane.FocusedName = parts.value(2);
        pane.FocusedBaseName = parts.value(2).section(u'.', 0, 0);
        pane.FocusedExtension = parts.value(2).section(u'.', 1);
    }
    (void)ExpandCommandMacros(context, arguments);
    QString edited = text;
    TakeEditParameterMark(edited);

    (void)ExpandProgramMacros(text, parts.value(1, QStringLiteral("/opt/korvandel")));
    (void)ReplaceAllTextI(text, parts.value(1), parts.value(2));
    (void)ParseSizeText(text);
    (void)StrToIntDef(text, 0);
    QStringList pieces;
    SplitText(text, u';', pieces);
    (void)LastPathComponent(text);
    return 0;
}
