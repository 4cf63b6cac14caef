// Language files reach the program's own controls: a "Caption" line sets the caption of a label,
// an image button and a PNG button, a "ButtonBar" line the items of the function-key bar.
#include "controls/KRAALabel.h"
#include "controls/KRButtonBar.h"
#include "controls/KRImageButton.h"
#include "shell/KRLabel.h"
#include "controls/KRPngButton.h"
#include "shell/LangManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Translation, CaptionAndButtonBarLinesReachTheProgramsOwnControls)
{
    TestDir dir;
    dir.createFileWithContent("en-US.lang", "[RES]\n[formTest]\n"
                                            "Caption.lName=Name:\n"
                                            "Caption.lSmooth=Glatt\n"
                                            "Caption.bImage=Bild\n"
                                            "Caption.bPng=Knopf\n"
                                            "caption.bPng=ignored: the kind is compared with case\n"
                                            "ButtonBar.bbFunctions=Umbenennen;F3=Ansehen\n");
    TKRLangManager m(dir.path(), 1033);
    ASSERT_EQ(m.LanguageId, 1033);
    QWidget form;
    auto* label = new TKRLabel(&form);
    label->setObjectName("lName");
    label->SetCaption("Name");
    auto* smooth = new TKRAALabel(&form);
    smooth->setObjectName("lSmooth");
    auto* image = new TKRImageButton(&form);
    image->setObjectName("bImage");
    auto* png = new TKRPngButton(&form);
    png->setObjectName("bPng");
    auto* bar = new TKRButtonBar(&form);
    bar->setObjectName("bbFunctions");
    bar->SetText("F2=Rename\nF3=View");

    m.TranslateForm("formTest", &form);

    EXPECT_EQ(label->Caption(), "Name:");
    EXPECT_EQ(smooth->Caption(), "Glatt");
    EXPECT_EQ(image->Caption(), "Bild");
    EXPECT_EQ(png->Caption(), "Knopf");
    // An entry without "=" keeps the key; one with it is the whole line.
    EXPECT_EQ(bar->Items(), QStringList({"F2=Umbenennen", "F3=Ansehen"}));
    EXPECT_EQ(bar->ItemKey(0), "F2");
    EXPECT_EQ(bar->ItemCaption(0), "Umbenennen");
}
