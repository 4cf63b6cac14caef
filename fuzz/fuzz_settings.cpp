// korvandel.ini: the text decoding, line splitting and key lookup every settings file goes
// through, and the settings object reading its fields from it.
#include "FuzzSupport.h"

#include "settings/IniFile.h"
#include "settings/Setting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = SplitTextLines(DecodeSettingText(fuzz::Bytes(data, size)));
    const TKRIniValues values(lines);
    for (const QString& line : lines) {
        const QString key = LineName(line);
        (void)values.Int(key, 0);
        TKRFontSetting font;
        ParseFontValue(LineValue(line), font);
    }

    fuzz::WriteInput(QStringLiteral("korvandel.ini"), data, size);
    TKorvandelSetting setting(fuzz::ScratchDir());
    setting.LoadSettings(sfIni);
    for (int slot = 0; slot < 18; ++slot) {
        (void)setting.GetFuncKeyCaption(slot);
        (void)setting.GetFuncKeyCommand(slot);
    }
    return 0;
}
