/*
 * Turns the toolbar definition into button widgets and back, through a small XML tree in memory.
 * Loading reads the whole file, parses it into nodes and, once that has succeeded, replaces the
 * buttons by ones built from the root's child elements. A renamed command is changed both in the
 * button and in the tree, and the Modified flag, handed down by reference, then makes the load
 * write the tree back. Saving builds a fresh tree from the buttons and takes nothing from the file
 * it replaces.
 */
#include "settings/ToolBar.h"
#include "settings/IniFile.h"
#include "shell/LangManager.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The document kept in memory so that a file whose older command names were renamed can be
// written back with everything else as it was.
struct XNode {
    // The kind decides which fields count: name, attrs and children for an element, text for the
    // other two.
    enum Kind { Element, Text, Comment } kind = Element;
    QString name;
    QXmlStreamAttributes attrs;
    QString text;
    std::vector<XNode> children;

    // True for an element without children too, so an empty field reads as an empty string. One
    // nested element or comment makes it false.
    bool TextOnly() const
    {
        for (const XNode& c : children)
            if (c.kind != Text)
                return false;
        return true;
    }
    // Joins the pieces because one value may arrive as several text nodes, for example around a
    // comment or a CDATA section. Check TextOnly first, since the text of comments would be added
    // as well.
    QString InnerText() const
    {
        QString s;
        for (const XNode& c : children)
            s += c.text;
        return s;
    }
    QString Attr(QLatin1StringView n) const { return attrs.value(n).toString(); }
    bool HasAttr(QLatin1StringView n) const { return attrs.hasAttribute(n); }
};

// A toolbar nests three levels (toolbar, button, sub-entry); the tree is read, written and freed
// recursively, so a deeper file is refused rather than allowed to overflow the stack.
constexpr std::size_t kMaxDepth = 32;
// Each entry becomes a widget: entries beyond this many per level are not read.
constexpr int kMaxEntries = 1000;

bool ReadDocument(QXmlStreamReader& r, XNode& root)
{
    // The open elements from the root down. Growing a children vector can move its nodes, but
    // these pointers stay good: a sibling is appended after the previous one was closed and its
    // pointer popped.
    std::vector<XNode*> stack;
    bool haveRoot = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // With 32 elements open, the start tag of the 33rd is refused. Raising the error makes
            // atEnd() true, so the loop ends there.
            if (stack.size() >= kMaxDepth) {
                r.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
                break;
            }
            XNode n;
            n.name = r.name().toString();
            n.attrs = r.attributes();
            if (stack.empty()) {
                root = std::move(n);
                haveRoot = true;
                stack.push_back(&root);
            } else {
                stack.back()->children.push_back(std::move(n));
                stack.push_back(&stack.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->children.push_back({XNode::Text, {}, {}, r.text().toString(), {}});
            break;
        case QXmlStreamReader::Comment:
            if (!stack.empty())
                stack.back()->children.push_back({XNode::Comment, {}, {}, r.text().toString(), {}});
            break;
        default:
            break;
        }
    }
    // The failure is put into the reader because LoadFromFile takes its message and line from
    // there.
    if (!r.hasError() && !haveRoot)
        r.raiseError(QStringLiteral("no document element"));
    return !r.hasError();
}

void WriteNode(QXmlStreamWriter& w, const XNode& n)
{
    switch (n.kind) {
    case XNode::Text: w.writeCharacters(n.text); return;
    case XNode::Comment: w.writeComment(n.text); return;
    case XNode::Element:
        w.writeStartElement(n.name);
        w.writeAttributes(n.attrs);
        for (const XNode& c : n.children)
            WriteNode(w, c);
        w.writeEndElement();
        return;
    }
}

// The document is made in memory first, so an XML error leaves the file on disk alone. A tree that
// came from a file is written without indenting, because its line breaks and blanks are still in
// it as text nodes.
bool WriteDocument(const QString& path, const XNode& root, bool indent)
{
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.setAutoFormatting(indent);
    w.writeStartDocument();
    WriteNode(w, root);
    w.writeEndDocument();
    return !w.hasError() && WriteSettingFile(path, data) == ERROR_SUCCESS;
}

// Command names of older versions and the names that replaced them (matched with case).
QString RenamedCommand(const QString& cmd)
{
    static const std::pair<const char*, const char*> renames[] = {
        {"GoToMyDocuments", "GoToDocuments"}, {"GoToMyPictures", "GoToPictures"},
        {"GoToMyMusic", "GoToMusic"}, {"GoToMyVideos", "GoToVideos"},
    };
    for (const auto& [from, to] : renames)
        if (cmd == QLatin1StringView(from))
            return QString::fromLatin1(to);
    return QString();
}

// Fields are taken in document order, so a repeated one overrides the earlier. Their names match
// in either case, and an element that holds more than text is passed over.
void ReadFields(XNode& el, TKRToolButtonInfo& info, bool& modified)
{
    for (XNode& c : el.children) {
        if (c.kind != XNode::Element || !c.TextOnly())
            continue;
        if (c.name.compare(QLatin1StringView("name"), Qt::CaseInsensitive) == 0) {
            info.Name = c.InnerText();
        } else if (c.name.compare(QLatin1StringView("icon"), Qt::CaseInsensitive) == 0) {
            info.Icon = c.InnerText();
        } else if (c.name.compare(QLatin1StringView("command"), Qt::CaseInsensitive) == 0) {
            info.Command = c.InnerText();
            const QString renamed = RenamedCommand(info.Command);
            if (!renamed.isEmpty()) {
                info.Command = renamed;
                modified = true;
                // The tree must change along with the button, because the file is written back
                // from the tree.
                c.children = {{XNode::Text, {}, {}, renamed, {}}};
            }
        }
    }
}

// Reads no deeper level: a sub-entry of type Container keeps its type and fields but gets no
// entries of its own.
std::unique_ptr<TKRToolButtonInfo> ParseSubItemNode(XNode& el, bool& modified)
{
    auto info = std::make_unique<TKRToolButtonInfo>();
    info->Type = ParseButtonType(el.Attr(QLatin1StringView("type")));
    if (info->Type != tbtSeparator)
        ReadFields(el, *info, modified);
    return info;
}

TKRToolButton* ParseButtonNode(XNode& el, QWidget* owner, bool& modified)
{
    auto* button = new TKRToolButton(owner);
    TKRToolButtonInfo& info = *button->Info;
    info.Type = ParseButtonType(el.Attr(QLatin1StringView("type")));
    // A separator has no fields and no alignment; whatever else the file gives it is ignored.
    if (info.Type == tbtSeparator)
        return button;
    button->RightAligned = el.Attr(QLatin1StringView("align")) == QLatin1StringView("right");
    ReadFields(el, info, modified);
    if (info.Type == tbtContainer) {
        for (XNode& c : el.children) {
            // This name is matched with case, unlike the field names. The break after the inner
            // loop means that a second such element is not read.
            if (c.kind != XNode::Element || c.name != QLatin1StringView("subitems"))
                continue;
            for (XNode& sub : c.children)
                if (sub.kind == XNode::Element && info.SubItemCount() < kMaxEntries)
                    info.AddSubItem(ParseSubItemNode(sub, modified));
            break;
        }
    }
    return button;
}

// The spellings must be ones ParseButtonType knows, or a saved entry would come back as a user
// command.
const char* TypeName(TKRToolButtonType t)
{
    switch (t) {
    case tbtInternalCommand: return "InternalCommand";
    case tbtSeparator: return "Separator";
    case tbtContainer: return "Container";
    case tbtUserCommand: break;
    }
    return "UserCommand";
}

XNode Field(const char* name, const QString& text)
{
    XNode n;
    n.name = QString::fromLatin1(name);
    n.children.push_back({XNode::Text, {}, {}, text, {}});
    return n;
}

// Sub-entries are built with withSubItems off, so the recursion ends after one level, which is as
// deep as the loader reads.
XNode EntryNode(const char* element, const TKRToolButtonInfo& info, bool rightAligned, bool withSubItems)
{
    XNode n;
    n.name = QString::fromLatin1(element);
    n.attrs.append(QStringLiteral("type"), QString::fromLatin1(TypeName(info.Type)));
    if (info.Type == tbtSeparator)
        return n;
    if (rightAligned)
        n.attrs.append(QStringLiteral("align"), QStringLiteral("right"));
    n.children.push_back(Field("name", info.Name));
    n.children.push_back(Field("command", info.Command));
    n.children.push_back(Field("icon", info.Icon));
    if (withSubItems && info.Type == tbtContainer) {
        XNode subs;
        subs.name = QStringLiteral("subitems");
        for (const auto& s : info.SubItems)
            subs.children.push_back(EntryNode("item", *s, false, false));
        n.children.push_back(std::move(subs));
    }
    return n;
}

} // namespace

// Case is ignored. An unknown or empty text, and so a missing type attribute, counts as a user
// command.
TKRToolButtonType ParseButtonType(const QString& text)
{
    if (text.compare(QLatin1StringView("InternalCommand"), Qt::CaseInsensitive) == 0)
        return tbtInternalCommand;
    if (text.compare(QLatin1StringView("Separator"), Qt::CaseInsensitive) == 0)
        return tbtSeparator;
    if (text.compare(QLatin1StringView("Container"), Qt::CaseInsensitive) == 0)
        return tbtContainer;
    return tbtUserCommand;
}

TKRToolButton::TKRToolButton(QWidget* parent) : TKRImageButton(parent), Info(std::make_unique<TKRToolButtonInfo>())
{
}

void TKRToolButton::paintEvent(QPaintEvent* e)
{
    const QImage& back = Hot() && isEnabled() && !OverBackImage.isNull() ? OverBackImage : BackImage;
    if (!back.isNull()) {
        // The inner block ends this painter before the base class runs, since a widget can have
        // one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), back);
    }
    TKRImageButton::paintEvent(e);
}

TKRToolBar::TKRToolBar(QWidget* owner) : Owner(owner)
{
    OnMessage = [](const QString& text) {
        // The text names files: plain, never read as rich text.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Korvandel"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

// The owner must outlive the toolbar: a widget deletes its children, and the pointers held here
// would then be deleted a second time.
TKRToolBar::~TKRToolBar()
{
    ClearButtons();
}

// The toolbar takes the button over and deletes it in ClearButtons, so it must have been made with
// new.
void TKRToolBar::AddButton(TKRToolButton* button)
{
    Buttons.push_back(button);
}

void TKRToolBar::ClearButtons()
{
    for (TKRToolButton* b : Buttons)
        delete b;
    Buttons.clear();
}

bool TKRToolBar::LoadFromFile(const QString& path)
{
    QByteArray bytes;
    const DWORD err = platform::ReadWholeFile(path, platform::kMaxTextFileSize, bytes);
    if (err == ERROR_FILE_TOO_LARGE) {
        if (OnMessage)
            OnMessage(LangFormat(LangText(QStringLiteral("TOOLBAR_INVALID"),
                                          QStringLiteral("The toolbar definition \"%s\" could not be read: %s (line %d).")),
                                 path, Win32ErrorText(err), 0));
        return false;
    }
    if (err != ERROR_SUCCESS) {
        if (OnMessage)
            OnMessage(QStringLiteral("NOFILE"));
        return false;
    }
    QXmlStreamReader r(bytes);
    XNode root;
    if (!ReadDocument(r, root)) {
        // A broken file must not stop the program: say so and keep the buttons there are.
        if (OnMessage)
            OnMessage(LangFormat(LangText(QStringLiteral("TOOLBAR_INVALID"),
                                          QStringLiteral("The toolbar definition \"%s\" could not be read: %s (line %d).")),
                                 path, r.errorString(), int(r.lineNumber())));
        return false;
    }
    // Nothing after this point makes the load fail, so the old buttons may go now and not earlier.
    Modified = false;
    ClearButtons();
    for (XNode& entry : root.children)
        if (entry.kind == XNode::Element && ButtonCount() < kMaxEntries)
            AddButton(ParseButtonNode(entry, Owner, Modified));
    // Entries beyond kMaxEntries have no button but are still in the tree, so they survive this
    // write.
    if (Modified)
        WriteDocument(path, root, false);
    return true;
}

bool TKRToolBar::SaveToFile(const QString& path) const
{
    XNode root;
    root.name = QStringLiteral("toolbar");
    for (const TKRToolButton* b : Buttons)
        root.children.push_back(EntryNode("button", *b->Info, b->RightAligned, true));
    return WriteDocument(path, root, true);
}
