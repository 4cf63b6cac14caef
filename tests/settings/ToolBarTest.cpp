/*
 * Loads toolbar definitions from XML, most of them written to a temporary folder, and checks the
 * buttons built, the messages given and the file left on disk. A good load replaces the buttons,
 * while a refused one gives a single message and keeps the old ones. Loading can also write: an
 * outdated command name is renamed in memory and in the file, which sets Modified. Most tests
 * collect messages through OnMessage; the last leaves it unset and answers the message box that
 * then appears.
 */
#include "settings/ToolBar.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include "../shell/DlgTestSupport.h"
#include <gtest/gtest.h>

namespace {

// The members' order matters: they are destroyed from last to first, so the bar goes while the
// owner widget, the parent of its buttons, still exists.
struct ToolBarFile : ::testing::Test {
    TestDir dir;
    QWidget owner;
    TKRToolBar bar{&owner};
    QStringList messages;
    void SetUp() override
    {
        // Must be set before any load that can fail, since without it the message opens a modal
        // box and the test would wait for a click.
        bar.OnMessage = [this](const QString& t) { messages << t; };
    }
    QString Write(const QByteArray& xml) { return dir.createFileWithContent("toolbar.xml", xml); }
};

// Each entry tries one rule of the format. The seven children of the root become seven buttons,
// whatever their element names are; only the type attribute decides the kind. The three entries
// under subitems belong to the container and are not counted among the seven.
const char kSample[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<toolbar>
  <!-- left side -->
  <b type="internalcommand"><name>Back</name><command>Back</command><icon>$(SKINDIR)/tb_back.png</icon></b>
  <b type="Foo" align="Right"><NAME>first</NAME><name>Terminal</name><Command>x-terminal-emulator</Command></b>
  <sep type="Separator" align="right"><name>ignored</name><command>ignored</command></sep>
  <b type="UserCommand" align="right"><name><i>markup</i></name><command>run</command><other>x</other></b>
  <c type="Container">
    <name>Go</name>
    <subitems>
      <s type="InternalCommand" align="right"><name>Music</name><command>GoToMyMusic</command></s>
      <s type="Separator"><name>no</name></s>
      <s type="Container"><name>Inner</name><subitems><t type="InternalCommand"/></subitems></s>
    </subitems>
  </c>
  <b type="InternalCommand"><command>gotomymusic</command></b>
  <b><command>untyped</command></b>
</toolbar>
)";

} // namespace

TEST(ToolBarType, ParsesIgnoringCase)
{
    struct { const char* text; TKRToolButtonType type; } cases[] = {
        {"InternalCommand", tbtInternalCommand}, {"internalcommand", tbtInternalCommand},
        {"SEPARATOR", tbtSeparator}, {"container", tbtContainer}, {"UserCommand", tbtUserCommand},
        {"Foo", tbtUserCommand}, {"", tbtUserCommand},
    };
    // Text that names no known type, the empty text included, falls back to a user command, so an
    // entry is not lost for its type.
    for (const auto& c : cases)
        EXPECT_EQ(ParseButtonType(c.text), c.type) << c.text;
}

TEST_F(ToolBarFile, ReadsEntriesAsTheFormatSays)
{
    const QString path = Write(kSample);
    ASSERT_TRUE(bar.LoadFromFile(path));
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(bar.ButtonCount(), 7);
    auto info = [&](int i) { return bar.GetButton(i)->Info.get(); };

    EXPECT_EQ(info(0)->Type, tbtInternalCommand);
    // The icon keeps its $(SKINDIR) placeholder; loading does not put a folder in its place.
    EXPECT_EQ(info(0)->Icon, "$(SKINDIR)/tb_back.png");
    EXPECT_EQ(bar.GetButton(0)->parent(), &owner);

    EXPECT_EQ(info(1)->Type, tbtUserCommand);
    EXPECT_EQ(info(1)->Name, "Terminal") << "the later name counts";
    EXPECT_EQ(info(1)->Command, "x-terminal-emulator");
    EXPECT_FALSE(bar.GetButton(1)->RightAligned) << "only \"right\" exactly";

    EXPECT_EQ(info(2)->Type, tbtSeparator);
    EXPECT_TRUE(info(2)->Name.isEmpty());
    EXPECT_TRUE(info(2)->Command.isEmpty());
    // The sample gives this separator align="right", a name and a command, and all three are
    // ignored.
    EXPECT_FALSE(bar.GetButton(2)->RightAligned);

    EXPECT_TRUE(bar.GetButton(3)->RightAligned);
    EXPECT_TRUE(info(3)->Name.isEmpty()) << "a child holding more than text is ignored";
    EXPECT_EQ(info(3)->Command, "run");

    ASSERT_EQ(info(4)->Type, tbtContainer);
    ASSERT_EQ(info(4)->SubItemCount(), 3);
    // The sample says GoToMyMusic; the outdated name is replaced while loading, in sub-entries
    // too.
    EXPECT_EQ(info(4)->GetSubItem(0)->Command, "GoToMusic");
    EXPECT_EQ(info(4)->GetSubItem(1)->Type, tbtSeparator);
    EXPECT_TRUE(info(4)->GetSubItem(1)->Name.isEmpty());
    EXPECT_EQ(info(4)->GetSubItem(2)->SubItemCount(), 0) << "a sub-container has no sub-entries";

    EXPECT_EQ(info(5)->Command, "gotomymusic") << "older names are renamed with their case only";
    EXPECT_EQ(info(6)->Type, tbtUserCommand);
    EXPECT_TRUE(bar.Modified);

    // The file was written back with the new name and everything else kept.
    const QByteArray saved = dir.readFile("toolbar.xml");
    EXPECT_TRUE(saved.contains("<command>GoToMusic</command>"));
    EXPECT_FALSE(saved.contains("GoToMyMusic"));
    EXPECT_TRUE(saved.contains("gotomymusic"));
    EXPECT_TRUE(saved.contains("<!-- left side -->"));
    TKRToolBar again(&owner);
    again.OnMessage = bar.OnMessage;
    ASSERT_TRUE(again.LoadFromFile(path));
    // The rewritten file has no outdated name left, so a second load changes nothing. The
    // lowercase "gotomymusic" does not count as one.
    EXPECT_FALSE(again.Modified);
    EXPECT_EQ(again.ButtonCount(), 7);
}

TEST_F(ToolBarFile, MissingAndMalformedFilesKeepTheButtons)
{
    ASSERT_TRUE(bar.LoadFromFile(Write(kSample)));
    ASSERT_EQ(bar.ButtonCount(), 7);
    EXPECT_FALSE(bar.LoadFromFile(dir.filePath("none.xml")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "NOFILE");
    // An element left open, an empty file, plain text and two root elements: none is well-formed
    // XML.
    for (const char* bad : {"<toolbar><b type=\"Separator\"></toolbar>", "", "not xml at all", "<a/><b/>"}) {
        messages.clear();
        EXPECT_FALSE(bar.LoadFromFile(Write(bad))) << bad;
        EXPECT_EQ(messages.size(), 1) << bad;
        EXPECT_EQ(bar.ButtonCount(), 7) << bad;
    }
    // A second good load replaces the buttons.
    ASSERT_TRUE(bar.LoadFromFile(Write("<t><x type=\"Separator\"/></t>")));
    EXPECT_EQ(bar.ButtonCount(), 1);
    // The seven old buttons must be gone as soon as the load returns. With deleteLater they would
    // still be children of the owner here, as no events are processed in between.
    EXPECT_EQ(owner.findChildren<TKRToolButton*>().size(), 1);
}

TEST_F(ToolBarFile, NestingEntriesAndSizeAreBounded)
{
    ASSERT_TRUE(bar.LoadFromFile(Write(kSample)));
    // Nesting far deeper than a toolbar has is refused, not followed down the stack.
    const int depth = 200000;
    // The text comes to about 1.4 million bytes, well under the 8 MiB limit, so it is the depth
    // that gets it refused and not the size.
    QByteArray deep = "<toolbar>";
    for (int i = 0; i < depth; ++i)
        deep += "<b>";
    for (int i = 0; i < depth; ++i)
        deep += "</b>";
    deep += "</toolbar>";
    messages.clear();
    EXPECT_FALSE(bar.LoadFromFile(Write(deep)));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("nested")) << messages[0].toStdString();
    EXPECT_EQ(bar.ButtonCount(), 7);
    ASSERT_TRUE(bar.LoadFromFile(fixturePath("toolbar/nested.xml")));
    EXPECT_EQ(bar.ButtonCount(), 1);

    // A file beyond any toolbar's size is not read.
    messages.clear();
    // One byte over 8 MiB. Blanks alone would fail as XML too, so the message text below is what
    // shows that the size was the reason.
    EXPECT_FALSE(bar.LoadFromFile(Write(QByteArray(8 * 1024 * 1024 + 1, ' '))));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("too large")) << messages[0].toStdString();
    EXPECT_EQ(bar.ButtonCount(), 1);

    // Entries beyond a thousand are not made into buttons.
    QByteArray many = "<toolbar>";
    for (int i = 0; i < 1500; ++i)
        many += "<b type=\"Separator\"/>";
    ASSERT_TRUE(bar.LoadFromFile(Write(many + "</toolbar>")));
    // Unlike depth and size, too many entries do not fail the load: 500 of the 1500 are left out
    // and the rest are used.
    EXPECT_EQ(bar.ButtonCount(), 1000);
}

TEST_F(ToolBarFile, SavedDefinitionReadsBackTheSame)
{
    ASSERT_TRUE(bar.LoadFromFile(Write(kSample)));
    const QString out = dir.filePath("out.xml");
    ASSERT_TRUE(bar.SaveToFile(out));
    TKRToolBar back(&owner);
    back.OnMessage = bar.OnMessage;
    ASSERT_TRUE(back.LoadFromFile(out));
    // Stops the test on a difference, because the loop uses one index for both bars. The sub-entry
    // counts are asserted for the same reason.
    ASSERT_EQ(back.ButtonCount(), bar.ButtonCount());
    for (int i = 0; i < bar.ButtonCount(); ++i) {
        const auto* a = bar.GetButton(i);
        const auto* b = back.GetButton(i);
        EXPECT_EQ(a->Info->Type, b->Info->Type) << i;
        EXPECT_EQ(a->Info->Name, b->Info->Name) << i;
        EXPECT_EQ(a->Info->Command, b->Info->Command) << i;
        EXPECT_EQ(a->Info->Icon, b->Info->Icon) << i;
        EXPECT_EQ(a->RightAligned, b->RightAligned) << i;
        ASSERT_EQ(a->Info->SubItemCount(), b->Info->SubItemCount()) << i;
        for (int j = 0; j < a->Info->SubItemCount(); ++j) {
            EXPECT_EQ(a->Info->GetSubItem(j)->Type, b->Info->GetSubItem(j)->Type);
            EXPECT_EQ(a->Info->GetSubItem(j)->Command, b->Info->GetSubItem(j)->Command);
        }
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST(ShippedToolBar, DefaultDefinitionLoads)
{
    QWidget owner;
    TKRToolBar bar(&owner);
    QStringList messages;
    bar.OnMessage = [&](const QString& t) { messages << t; };
    ASSERT_TRUE(bar.LoadFromFile(QStringLiteral(KORV_DATA_DIR) + "/default/toolbar.xml"));
    EXPECT_TRUE(messages.isEmpty());
    // Modified would be set if the shipped definition still used an outdated command name.
    EXPECT_FALSE(bar.Modified);
    // Keeps the loop below from passing merely because there are few or no buttons to look at.
    ASSERT_GT(bar.ButtonCount(), 5);
    // Every icon named by the definition exists in the shipped skin.
    const QString skinDir = QStringLiteral(KORV_DATA_DIR) + "/skin/black";
    for (const TKRToolButton* b : bar.Buttons) {
        if (b->Info->Type == tbtSeparator)
            continue;
        QString icon = b->Info->Icon;
        icon.replace("$(SKINDIR)", skinDir);
        // A button without an icon fails here as well, since QFileInfo::exists is false for an
        // empty path. Separators are passed over because they need none.
        EXPECT_TRUE(QFileInfo::exists(icon)) << icon.toStdString();
    }
}

// A file that cannot be read is said with its path as written, never read as rich text.
TEST(ToolBarMessage, NamesTheFileAsWritten)
{
    TestDir dir;
    // The slash in "</b>" divides the path, so this is a file "b>.xml" in a folder "<b>bar<".
    // Shown as rich text, the full path would lose its tags.
    const QString file = dir.createFileWithContent("<b>bar</b>.xml", "not xml at all");
    TKRToolBar bar(nullptr);
    QString said;
    Qt::TextFormat format = Qt::AutoText;
    // Has to be set up before the load, which does not return until the box is closed. Text and
    // format are copied out before the click, while the box is certain to exist.
    WhenModal<QMessageBox>([&](QMessageBox* m) {
        said = m->text();
        format = m->textFormat();
        m->button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(bar.LoadFromFile(file));
    EXPECT_TRUE(said.contains(file)) << said.toStdString();
    EXPECT_EQ(format, Qt::PlainText);
}
