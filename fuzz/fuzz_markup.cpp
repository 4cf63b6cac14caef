// The inline markup of captions and messages (texts of language files and of file names).
#include "FuzzSupport.h"

#include "shell/MarkupText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::Utf16(data, size);
    (void)ParseMarkup(text);
    // An escaped text shows exactly as it is.
    if (!text.contains(u'\r') && !text.contains(u'\n') && MarkupPlainText(MarkupEscape(text)) != text)
        __builtin_trap();
    for (const QString& line : SplitCaptionLines(text))
        (void)ParseMarkupLine(line);
    return 0;
}
