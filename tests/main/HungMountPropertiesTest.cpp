// The properties window counting a folder whose mount stops answering: it closes at once.
#include "main/formProperties.h"
#include "HangFs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

TEST(HungMount, ThePropertiesWindowClosesWhileItsCountWaitsForTheMount)
{
    HangFs fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    fs.hold();
    HangFsWatchdog dog(fs);
    {
        // Two items: the window looks at neither itself, its counter does.
        auto dlg = std::make_unique<TfProperties>(fs.path(), QStringList{"slow", "fast"});
        EXPECT_TRUE(dlg->Counting());
        dlg->show();
        dlg->reject();
        dlg.reset();
    }
    EXPECT_FALSE(dog.fired()) << "closing waited for the mount";
}
