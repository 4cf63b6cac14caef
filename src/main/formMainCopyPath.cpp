// The main window's commands that copy the chosen entries' paths as text.
#include "main/formMain.h"

#include "panels/View.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "shell/Common.h"

#include <QGuiApplication>

// Puts the active pane's chosen entries on the clipboard as text, one per line: tag 1 gives the
// last component, 2 the parent folder, any other value the full path; Shift doubles each
// backslash, and the final CRLF is cut so one path pastes without a break.
void TfMain::CopyPathToClipboard(int tag)
{
    TKorvandelView* v = FActiveView;
    if (!v || !FWorkingList || v->FillWorkingFileList(FWorkingList.get(), false, false, false) <= 0)
        return;
    const bool doubled = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    QString text;
    for (const QString& path : FWorkingList->FileNames()) {
        QString line = tag == 1 ? platform::LastComponent(path) : tag == 2 ? KRFileSys::ParentOf(path) : path;
        if (doubled)
            line.replace(u'\\', QStringLiteral("\\\\"));
        text += line + QStringLiteral("\r\n");
    }
    while (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
    CopyTextToClipboard(text);
}
