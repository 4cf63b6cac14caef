// toolbar.xml, read and written back.
#include "FuzzSupport.h"

#include "settings/ToolBar.h"

// Loads the input as a toolbar file and, only when the loader reports success, saves the bar to a
// second file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("toolbar.xml"), data, size);
    TKRToolBar bar;
    bar.OnMessage = nullptr;
    if (bar.LoadFromFile(path))
        bar.SaveToFile(fuzz::ScratchDir() + QStringLiteral("/toolbar.out"));
    return 0;
}
