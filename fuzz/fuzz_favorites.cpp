// favorits.save in any of its forms.
#include "FuzzSupport.h"

#include "panels/Favorites.h"

// Loads the input as a favourites file, checks the name length in every slot, then saves the list
// to a second file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("favorits.save"), data, size);
    TKRFolderFavorites favorites;
    favorites.LoadFromFile(path);
    for (int slot = 0; slot < TKRFolderFavorites::SlotCount; ++slot) {
        const TKRFavoriteItem& item = favorites[slot];
        // A name over the limit traps, which the fuzzer reports as a crash.
        if (item.Name.size() > TKRFolderFavorites::MaxNameLength)
            __builtin_trap();
    }
    favorites.SaveToFile(fuzz::ScratchDir() + QStringLiteral("/favorits.out"));
    return 0;
}
