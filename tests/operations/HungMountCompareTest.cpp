// The compare window on a folder whose mount stops answering: it closes at once, whatever its
// worker waits for.
#include "operations/formCompareFolder.h"
#include "HangFs.h"
#include "TestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

TEST(HungMount, TheCompareWindowClosesWhileItsWorkerWaitsForTheMount)
{
    HangFs fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    TestDir other;
    other.createFile("a.txt", 1);
    fs.hold();
    HangFsWatchdog dog(fs);
    {
        auto dlg = std::make_unique<TfCompareFolder>();
        dlg->SetFolders(fs.slow(), other.path());
        dlg->show();
        dlg->btnOkClick();
        ASSERT_TRUE(dlg->Running());
        dlg->btnCancel->click();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(dlg->Running());
        dlg.reset(); // nor does the window's end wait
    }
    EXPECT_FALSE(dog.fired()) << "closing waited for the mount";
}
