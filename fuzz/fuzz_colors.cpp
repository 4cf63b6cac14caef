// The colour file, current and older form.
#include "FuzzSupport.h"

#include "controls/KRFileColorMap.h"

// Loads the input from disk as a colour map, sends each extension text it yields back through
// GetExtension, then parses the raw input as one colour.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("korvandel.col"), data, size);
    TKRFileColorMap map;
    map.LoadFromFile(path);
    for (int i = 0; i < map.GetCount(); ++i)
        (void)map.GetExtension(map.GetExtensions(i));
    (void)Krfilelistview::RGBStrToColor(fuzz::Utf16(data, size), 0);
    return 0;
}
