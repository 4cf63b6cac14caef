// A folder tree's cache file: whatever the bytes, the reader builds a sound tree or none, and
// what it built is written and read back unchanged.
#include "FuzzSupport.h"

#include "controls/KRTreeItems.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKRTreeItems items;
    items.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    int count = 0;
    for (TKRTreeItem* n = items.Root; n; n = items.GetNext(n)) {
        ++count;
        if (n->Parent && (n->Level != n->Parent->Level + 1 || n->Level > TKRTreeItems::MaxLevel))
            __builtin_trap();
        if (n->NextSibling && CompareTreeNames(n->Name, n->NextSibling->Name) > 0)
            __builtin_trap();
    }
    if (count != items.Count)
        __builtin_trap();
    const QByteArray saved = items.SaveToData();
    TKRTreeItems back;
    if (!back.LoadFromData(saved) || back.Count != items.Count || back.SaveToData() != saved)
        __builtin_trap();
    return 0;
}
