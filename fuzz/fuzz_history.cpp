// The companion files of the settings folder: the saved tabs of any number of panes, the
// destination history and the plain history lists.
#include "FuzzSupport.h"

#include "settings/Setting.h"
#include "settings/TabHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(QStringLiteral("companion.save"), data, size);
    // The first byte picks the pane count, zero included.
    TKRTabSetting tabs(size > 0 ? data[0] % 4 : 2);
    tabs.LoadFromFile(path);

    fuzz::WriteInput(QStringLiteral("companion.save"), data, size); // the older form is rewritten
    TKRDestPathHistory dest;
    dest.LoadFromFile(path);
    dest.SortHistory(0);
    dest.SortHistory(1);

    fuzz::WriteInput(QStringLiteral("companion.save"), data, size);
    TKorvandelSetting setting(fuzz::ScratchDir());
    setting.LoadSettings(sfDriveHistory | sfCommandHistory | sfExeHistory, path);
    (void)setting.GetDriveFolder(QStringLiteral("/"));

    (void)ParseHistoryTime(fuzz::Utf16(data, size));
    return 0;
}
