// A skin's conf.ini.
#include "FuzzSupport.h"

#include "settings/Skin.h"

// Loads the input as a skin file, asks for each stored key as a number and as an image path, then
// parses the raw input as a colour.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("conf.ini"), data, size);
    TKRFileSkin skin;
    skin.OnMessage = nullptr;
    skin.LoadFromFile(path);
    for (const QString& line : std::as_const(skin.Values)) {
        // A line without '=' is taken whole as the key.
        const QString key = line.section(u'=', 0, 0);
        (void)skin.GetInteger(key, 0);
        (void)skin.ImagePath(key);
    }
    (void)ParseSkinColor(fuzz::Utf16(data, size), 0);
    return 0;
}
