// The main window's answers to the desktop: drive changes.
#include "main/formMain.h"

#include "panels/View.h"

void TfMain::RefreshDriveLists()
{
    for (TKorvandelView* v : FViews)
        if (v)
            v->DrivesChanged();
}
