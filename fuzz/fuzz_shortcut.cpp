// shortcut.ini and the key texts in it.
#include "FuzzSupport.h"

#include "settings/IniFile.h"
#include "settings/ShortCut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("shortcut.ini"), data, size);
    TKRShortCutList list;
    list.LoadOrCreate(path);
    for (const QString& entry : std::as_const(list.Entries)) {
        const TShortCut key = KeyTextToShortCut(LineValue(entry));
        // A key with a name reads back from its own text.
        if (ShortCutHasKeyName(key) && KeyTextToShortCut(ShortCutToKeyText(key)) != key)
            __builtin_trap();
        (void)list.FindCommandByShortCut(key);
    }
    return 0;
}
