// The main window's answers to the desktop: drive changes.
#include "main/formMain.h"

#include "controls/KRFileColorMap.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"

void TfMain::RefreshDriveLists()
{
    for (TKorvandelView* v : FViews)
        if (v)
            v->DrivesChanged();
}

void TfMain::ApplySettings(TKRFileColorMap* colors)
{
    setWindowOpacity(GlobalSetting->UseWndAlpha ? qBound(0, GlobalSetting->WndAlpha, 255) / 255.0 : 1.0);
    FillFunctionBar();
    for (TKorvandelView* v : FViews)
        if (v)
            v->ApplySettings(GlobalSetting, colors, false);
    GlobalSetting->SaveSettings(sfIni);
    if (colors)
        colors->SaveToFile(FUserDataDir + QStringLiteral("/korvandel.col"));
}
