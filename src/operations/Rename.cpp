// The rename rules and the preview (pure text work); the renaming on disk is in RenameApply.cpp.
#include "operations/Rename.h"

#include "platform/NameCodec.h"

#include <QCursor>
#include <QGuiApplication>
#include <QVarLengthArray>
#include <climits>

namespace {

// Takes the text behind the last "/", so "/a/b.txt" gives "b.txt". A path without a slash comes
// back whole, and one that ends in a slash gives an empty name.
QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Index of the extension's dot in name, or -1.
qsizetype extensionDot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A blank behind the last dot means the dot is punctuation: "Dr. Smith" has no extension,
    // while "a.b c.txt" has "txt".
    if (dot < 0 || name.indexOf(u' ', dot) >= 0)
        return -1;
    return dot;
}

// Blanks around the number are ignored. Text that is no number, or one outside the range of int,
// gives 0, so a damaged field never stops a rule from loading.
int toIntDef(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Shortens only texts longer than limit, to keep characters plus the dots: with 95 and 100, a text
// of 100 stays whole and one of 101 becomes 98. Used for the display texts only, since a rule's
// line must carry its text in full to be read back.
QString cut(const QString& s, int keep, int limit)
{
    return s.size() > limit ? s.left(keep) + QStringLiteral("...") : s;
}

// The inverse of readPosition: -1 and -2 are written as words and other positions as numbers, so a
// saved line loads to the same value.
QString positionWord(int position)
{
    return position == -1 ? QStringLiteral("first") : position == -2 ? QStringLiteral("last") : QString::number(position);
}

// A field that is neither word nor number becomes 0, which insertAt treats like position 1.
int readPosition(const QString& field)
{
    if (field.compare(u"first", Qt::CaseInsensitive) == 0)
        return -1;
    if (field.compare(u"last", Qt::CaseInsensitive) == 0)
        return -2;
    return toIntDef(field);
}

QString positionDisplay(int position)
{
    return position == -1 ? QStringLiteral("First")
         : position == -2 ? QStringLiteral("Last")
                          : QStringLiteral("Pos: %1").arg(position);
}

// The fields of a rule's line, or none when the count or the code does not match.
bool fieldsOf(const QString& line, const char* code, qsizetype count, QStringList& fields)
{
    // Empty fields are kept by the split, so "rep;a;;All;name" still has five fields and means
    // "replace with nothing". The list is overwritten even when the result is false.
    fields = line.split(u';');
    // The count includes the code itself: "ins;x;first;name" has 4 fields.
    return fields.size() == count && fields[0] == QLatin1StringView(code);
}

// The rules edit one part of a name in place: the characters [start, start + len) of the name,
// with len kept up to date, so a preview of many names allocates little.
using Region = qsizetype;

// Inserts text before the character at the 1-based position within the part. In a part "abc", "X"
// at 2 gives "aXbc" and at 4 gives "abcX". len grows with the text because applyToPart judges the
// extension by it afterwards.
void insertAt(QString& name, Region start, Region& len, const QString& text, int position)
{
    Region at = start + len; // an empty part, -2, or a position past its end: appended
    // -1 goes to the front. max lifts 0 to 1, so the insertion never lands before the part's
    // start, where another part of the name may be.
    if (len > 0 && position != -2 && position <= len)
        at = start + (position == -1 ? 0 : std::max(position, 1) - 1);
    name.insert(at, text);
    len += text.size();
}

// Applies edit(name, start, len) to the rule's part: the whole name for a folder, else the part
// before the extension (target 0) or the extension (1). The name is put together again: an
// extension that the edit emptied loses its dot, an empty one that the edit filled gets one, and
// a name that ended in "." keeps that dot.
template <class Edit>
QString& applyToPart(QString& name, bool wholeName, int target, Edit&& edit)
{
    const Region n = name.size();
    if (wholeName) {
        Region len = n;
        edit(name, 0, len);
        return name;
    }
    const Region dot = extensionDot(name);
    // The name part starts at 0 and ends before the dot. Without an extension it is the whole
    // name; for ".profile" it is empty, because everything behind the dot counts as extension.
    if (target != 1) {
        Region len = dot < 0 ? n : dot;
        edit(name, 0, len);
        return name;
    }
    if (dot < 0) {
        // There is no extension to edit in place, so the rule works on an empty string. The dot is
        // added only if something was written: inserting "md" turns "README" into "README.md",
        // while a delete leaves "README" alone.
        QString part;
        Region len = 0;
        edit(part, 0, len);
        if (!part.isEmpty())
            name += u'.' + part;
        return name;
    }
    Region len = n - dot - 1;
    // Must be noted before the edit, since afterwards an extension that was empty from the start
    // looks the same as one just emptied. "a.txt" without its "txt" becomes "a", but "a." stays
    // "a.".
    const bool trailingDot = len == 0;
    edit(name, dot + 1, len);
    if (len == 0 && !trailingDot)
        name.chop(1);
    return name;
}

// Win32's character case mapping is one character for one: so is this one, which also leaves
// the code units that stand for bytes of a name that is not valid UTF-8 as they are (Qt's
// whole-string mapping would make them U+FFFD, another name).
inline void setCase(QString& name, Region i, bool upper)
{
    const QChar c = name.at(i);
    const QChar m = upper ? c.toUpper() : c.toLower();
    if (m != c)
        name[i] = m;
}

} // namespace

// "/x/report.txt" gives "report" and "txt", "notes." gives "notes" and ".", and "README" gives an
// empty ext. The last component is copied first, so path and name may be the same string.
void SplitNameExt(const QString& path, QString& name, QString& ext)
{
    const QString file = lastComponent(path);
    const qsizetype dot = extensionDot(file);
    if (dot < 0) {
        name = file;
        ext.clear();
        return;
    }
    name = file.left(dot);
    ext = dot == file.size() - 1 ? QStringLiteral(".") : file.mid(dot + 1);
}

// Expects a bare name, not a path: the last dot is searched in the whole text, so "dir.d/readme"
// would come back as "dir".
QString RemoveExtension(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

// The tests run in order and the first that applies gives the reason, so the text names one
// problem even when a name has several.
QString InvalidNameReason(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name == u"." || name == u"..")
        return QStringLiteral("\"%1\" names a folder itself, not a file").arg(name);
    if (name.contains(u'/'))
        return QStringLiteral("a name cannot hold \"/\"");
    if (name.contains(QChar(0)))
        return QStringLiteral("a name cannot hold a NUL character");
    // The limit counts encoded bytes, not characters, so a name with many non-ASCII letters can be
    // too long with far fewer than NAME_MAX characters.
    if (platform::EncodeName(name).size() > NAME_MAX)
        return QStringLiteral("the name is longer than the file system allows (%1 bytes)").arg(NAME_MAX);
    return {};
}

// ---- rules -----------------------------------------------------------------------------------


void TKRRenameAction::ReadTarget(const QString& field, int& target)
{
    // Anything other than "ext", whatever its case, selects the name part, so an unknown word
    // falls back to the default target.
    target = field.compare(u"ext", Qt::CaseInsensitive) == 0 ? 1 : 0;
}

QString& TKRRenameInsert::Apply(QString& name, bool wholeName)
{
    return applyToPart(name, wholeName, Target, [this](QString& s, Region start, Region& len) {
        insertAt(s, start, len, Text, Position);
    });
}

QString TKRRenameInsert::GetText(bool display) const
{
    if (display)
        return cut(Text, 239, 240) + QStringLiteral(", ") + positionDisplay(Position);
    return QStringLiteral("ins;") + Text + u';' + positionWord(Position) + TargetWord();
}

// The fields are the code, the text, the position and the target, in the order GetText writes
// them. A line that does not fit leaves the rule as it was.
void TKRRenameInsert::SetText(const QString& line)
{
    QStringList f;
    if (!fieldsOf(line, "ins", 4, f))
        return;
    Text = f[1];
    Position = readPosition(f[2]);
    ReadTarget(f[3], Target);
}

QString& TKRRenameReplace::Apply(QString& name, bool wholeName)
{
    return applyToPart(name, wholeName, Target, [this](QString& s, Region start, Region& len) {
        const Region flen = FindText.size();
        // An empty search text would match everywhere and, with an empty replacement, never move
        // the loop below forward. A part shorter than the search text cannot match, and reading it
        // would run past its end.
        if (flen == 0 || len < flen)
            return;
        // The first character is compared on its own first: most positions fail there.
        const QChar first = FindText.at(0).toCaseFolded();
        auto matchAt = [&](Region i) {
            return s.at(i).toCaseFolded() == first && QStringView(s).mid(i, flen).compare(FindText, Qt::CaseInsensitive) == 0;
        };
        if (Mode == 2) {
            // Searches from the last place where the text still fits, so the first hit is the last
            // occurrence. In "abab", "ab" is tried at 2 first.
            for (Region i = start + len - flen; i >= start; --i)
                if (matchAt(i)) {
                    s.replace(i, flen, ReplaceText);
                    len += ReplaceText.size() - flen;
                    return;
                }
            return;
        }
        // The bound is computed anew in each round because len changes with every replacement.
        for (Region i = start; i + flen <= start + len;) {
            if (!matchAt(i)) {
                ++i;
                continue;
            }
            s.replace(i, flen, ReplaceText);
            len += ReplaceText.size() - flen;
            // Continues behind the inserted text, so a replacement that contains the search text
            // is not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends.
            i += ReplaceText.size();
            if (Mode == 1)
                return;
        }
    });
}

QString TKRRenameReplace::GetText(bool display) const
{
    static const char* const modes[3] = {"All", "First", "Last"};
    const char* mode = modes[Mode >= 0 && Mode <= 2 ? Mode : 0];
    if (display)
        return QStringLiteral("%1 -> %2, ").arg(cut(FindText, 95, 100), cut(ReplaceText, 95, 100)) + QLatin1StringView(mode);
    return QStringLiteral("rep;") + FindText + u';' + ReplaceText + u';' + QLatin1StringView(mode) + TargetWord();
}

void TKRRenameReplace::SetText(const QString& line)
{
    QStringList f;
    if (!fieldsOf(line, "rep", 5, f))
        return;
    FindText = f[1];
    ReplaceText = f[2];
    // Any word other than "First" and "Last" means every occurrence.
    Mode = f[3].compare(u"First", Qt::CaseInsensitive) == 0 ? 1 : f[3].compare(u"Last", Qt::CaseInsensitive) == 0 ? 2 : 0;
    ReadTarget(f[4], Target);
}

// Works out the two ends s and e of the range to delete, both inclusive, puts them in order,
// clamps them to the part and removes the range. With Start 2, Count 3 and Forward 1, "abcdef" has
// s = 2 and e = 4 and becomes "aef". Both text searches are case-sensitive, unlike the replace
// rule's.
QString& TKRRenameDelete::Apply(QString& name, bool wholeName)
{
    return applyToPart(name, wholeName, Target, [this](QString& str, Region start, Region& len) {
        // Positions below are 1-based within the part, as the rule counts them.
        const QStringView part = QStringView(str).mid(start, len);
        const Region n = len;
        Region s = 0;
        switch (Start) {
        case -1: s = 1; break;
        case -2: s = n; break;
        case -3: {
            const Region p = StartText.isEmpty() ? -1 : part.indexOf(StartText);
            if (p < 0)
                return;
            // p is 0-based and s is 1-based, so p alone is the character just before the text. For
            // "-" in "ab-cd", p is 2: forward starts at 4 ("c"), backward at 2 ("b").
            s = Forward == 1 ? p + 1 + StartText.size() : p; // after the text, or before it
            // The text stands at the very start, so going backward there is nothing before it to
            // delete.
            if (s == 0)
                return;
            break;
        }
        default: s = Start;
        }
        Region e = 0;
        if (!ToDelimiter.isEmpty()) {
            const Region q = part.indexOf(ToDelimiter);
            if (q < 0)
                return;
            // q is 0-based, so as a 1-based position it is the character before the delimiter and
            // q + 1 is the delimiter's first character. Going backward from the end of "ab-cd", e
            // is 3 and "ab" remains.
            e = Forward == 1 ? q : q + 1; // left to right the delimiter stays
        } else {
            if (Count == 0)
                return;
            // The start character counts as the first one: backward from 5 with Count 2 gives e =
            // 4, so characters 4 and 5 go.
            e = Forward == 1 ? s + Count - 1 : s - Count + 1;
        }
        // Counting backward puts e before s, while the removal needs the lower end first.
        if (e < s)
            std::swap(s, e);
        s = std::max<Region>(s, 1);
        // Limits a count that runs past the part, so deleting from the name never reaches into the
        // extension. A start behind the end, or an empty part, leaves s > e and nothing is
        // removed.
        e = std::min(e, n);
        if (s > e)
            return;
        str.remove(start + s - 1, e - s + 1);
        len -= e - s + 1;
    });
}

QString TKRRenameDelete::GetText(bool display) const
{
    if (display) {
        QString from = Start == -1 ? QStringLiteral("First")
                     : Start == -2 ? QStringLiteral("Last")
                     : Start == -3 ? u'"' + cut(StartText, 99, 100) + u'"'
                                   : QString::number(Start);
        QString text = QStringLiteral("From: ") + from;
        text += ToDelimiter.isEmpty() ? QStringLiteral(", Count: %1").arg(Count)
                                      : QStringLiteral(", ToDelimiter: ") + cut(ToDelimiter, 99, 100);
        return text + (Forward == 1 ? QStringLiteral(", Forward") : QStringLiteral(", Backward"));
    }
    // The quotes and angle brackets keep the kinds of start apart when the line is read back: "12"
    // in quotes is a text to search for, without quotes a position.
    const QString start = Start == -1 ? QStringLiteral("<first>")
                        : Start == -2 ? QStringLiteral("<last>")
                        : Start == -3 ? u'"' + StartText + u'"'
                                      : QString::number(Start);
    return QStringLiteral("del;") + start + u';' + ToDelimiter + u';' + QString::number(Count) + u';'
         + (Forward == 1 ? QStringLiteral("forward") : QStringLiteral("backward")) + TargetWord();
}

void TKRRenameDelete::SetText(const QString& line)
{
    QStringList f;
    if (!fieldsOf(line, "del", 6, f))
        return;
    const QString& start = f[1];
    // Stays true for an empty field, which then loads as position 0.
    bool digits = true;
    for (const QChar c : start)
        digits = digits && c.isDigit();
    if (start.compare(u"<first>", Qt::CaseInsensitive) == 0) {
        Start = -1;
    } else if (start.compare(u"<last>", Qt::CaseInsensitive) == 0) {
        Start = -2;
    } else if (digits) {
        Start = toIntDef(start);
        StartText.clear();
    } else {
        // Everything else is a start text. One quote is taken from each end if present, so a text
        // written without quotes loads too.
        Start = -3;
        StartText = start;
        if (StartText.startsWith(u'"'))
            StartText.remove(0, 1);
        if (StartText.endsWith(u'"'))
            StartText.chop(1);
    }
    ToDelimiter = f[2];
    Count = toIntDef(f[3]);
    Forward = f[4].compare(u"forward", Qt::CaseInsensitive) == 0 ? 1 : 0;
    ReadTarget(f[5], Target);
}

QString& TKRRenameCase::Apply(QString& name, bool wholeName)
{
    if (Mode < 0 || Mode > 3)
        return name;
    // Changes case one character for one, so len stays as it is.
    return applyToPart(name, wholeName, Target, [this](QString& s, Region start, Region& len) {
        const Region end = start + len;
        for (Region i = start; i < end; ++i) {
            bool upper = Mode == 0;
            // A letter is a capital at the start of the part or behind one of these separators:
            // "my file_name" becomes "My File_Name". The start is tested first, so the character
            // before it is never looked at.
            if (Mode == 2)
                upper = i == start || QStringView(u" ()[]_.").contains(s.at(i - 1));
            else if (Mode == 3)
                upper = i == start;
            // upper is false for every other character, so modes 2 and 3 also lower the rest: mode
            // 3 turns "hELLO wORLD" into "Hello world".
            setCase(s, i, upper);
        }
    });
}

QString TKRRenameCase::GetText(bool display) const
{
    static const char* const shown[4] = {"UpperCase", "LowerCase", "Capitalize Word", "First letter capital"};
    static const char* const words[4] = {"upper", "lower", "upperword", "upperfirst"};
    const int m = Mode >= 0 && Mode <= 3 ? Mode : 0;
    if (display)
        return QLatin1StringView(shown[m]);
    return QStringLiteral("cas;") + QLatin1StringView(words[m]) + TargetWord();
}

void TKRRenameCase::SetText(const QString& line)
{
    QStringList f;
    if (!fieldsOf(line, "cas", 3, f))
        return;
    static const char16_t* const words[4] = {u"upper", u"lower", u"upperword", u"upperfirst"};
    // An unknown word matches no entry and leaves Mode unchanged.
    for (int m = 0; m < 4; ++m)
        if (f[1].compare(QStringView(words[m]), Qt::CaseInsensitive) == 0)
            Mode = m;
    ReadTarget(f[2], Target);
}

// Inserts the current number and then advances it, so every call changes the rule's state and the
// numbers follow the order of the calls. Preview calls Restart before each pass for this reason.
QString& TKRRenameNumbering::Apply(QString& name, bool wholeName)
{
    // The C library's zero-padded decimal form: a minus sign counts within the width. Written
    // into a local buffer: a preview numbers many names.
    const qint64 value = Current;
    char16_t digits[24];
    int count = 0;
    // Collects the digits from the last to the first. The test for count == 0 makes the value 0
    // give one digit instead of none.
    for (quint64 v = quint64(value < 0 ? -value : value); count == 0 || v > 0; v /= 10)
        digits[count++] = char16_t(u'0' + v % 10);
    // Digits is a minimum width and never cuts a number: with 3, 42 gives "042", -7 gives "-07"
    // and 1234 stays "1234".
    const int width = std::max(Digits - (value < 0 ? 1 : 0), count);
    QVarLengthArray<char16_t, 32> number;
    if (value < 0)
        number.append(u'-');
    for (int i = count; i < width; ++i)
        number.append(u'0');
    while (count > 0)
        number.append(digits[--count]);
    // Uses number's buffer without copying it, so number must live until the insertion below has
    // copied the characters into the name.
    const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(number.constData()), number.size());
    applyToPart(name, wholeName, Target, [&](QString& s, Region start, Region& len) { insertAt(s, start, len, text, Position); });
    Current += Step;
    return name;
}

QString TKRRenameNumbering::GetText(bool display) const
{
    if (display)
        return QStringLiteral("Start: %1, Step: %2, Digit: %3, ").arg(Start).arg(Step).arg(Digits) + positionDisplay(Position);
    return QStringLiteral("num;%1;%2;%3;").arg(Start).arg(Step).arg(Digits) + positionWord(Position) + TargetWord();
}

void TKRRenameNumbering::SetText(const QString& line)
{
    QStringList f;
    if (!fieldsOf(line, "num", 6, f))
        return;
    Start = toIntDef(f[1]);
    Step = toIntDef(f[2]);
    Digits = toIntDef(f[3]);
    Position = readPosition(f[4]);
    ReadTarget(f[5], Target);
}

// Replaces the extension or adds one: with "md", "a.txt" becomes "a.md" and "README" becomes
// "README.md". An empty NewExtension removes the extension together with its dot. Target plays no
// part here.
QString& TKRRenameChangeExtension::Apply(QString& name, bool)
{
    const qsizetype dot = extensionDot(name);
    if (dot >= 0)
        name.truncate(dot);
    if (!NewExtension.isEmpty()) {
        name += u'.';
        name += NewExtension;
    }
    return name;
}

QString TKRRenameChangeExtension::GetText(bool display) const
{
    if (display)
        return QStringLiteral("New Extension: ") + NewExtension;
    return QStringLiteral("ext;") + NewExtension;
}

void TKRRenameChangeExtension::SetText(const QString& line)
{
    QStringList f;
    if (fieldsOf(line, "ext", 2, f))
        NewExtension = f[1];
}

// The code only selects the class; SetText then checks the whole line. A line with a known code
// but the wrong number of fields therefore gives a rule with its default values, not null.
std::unique_ptr<TKRRenameAction> RenameActionFromLine(const QString& line)
{
    if (line.size() < 4)
        return nullptr;
    const QStringView code = QStringView(line).left(3);
    std::unique_ptr<TKRRenameAction> a;
    if (code == u"ins")
        a = std::make_unique<TKRRenameInsert>();
    else if (code == u"rep")
        a = std::make_unique<TKRRenameReplace>();
    else if (code == u"del")
        a = std::make_unique<TKRRenameDelete>();
    else if (code == u"cas")
        a = std::make_unique<TKRRenameCase>();
    else if (code == u"num")
        a = std::make_unique<TKRRenameNumbering>();
    else if (code == u"ext")
        a = std::make_unique<TKRRenameChangeExtension>();
    if (a)
        a->SetText(line);
    return a;
}

// ---- manager ---------------------------------------------------------------------------------

TKRRenameManager::TKRRenameManager() = default;
TKRRenameManager::~TKRRenameManager() = default;

void TKRRenameManager::SetFiles(const QStringList& paths, const std::vector<bool>& isFolder)
{
    FFiles = paths;
    FIsFolder = isFolder;
    // Items without a given kind count as files. The size must equal that of the paths before
    // FilesChanged runs, because Preview reads a kind for each name.
    FIsFolder.resize(std::size_t(paths.size()), false);
    FilesChanged();
}

void TKRRenameManager::FilesChanged()
{
    Names.clear();
    Names.reserve(FFiles.size());
    for (const QString& f : FFiles)
        Names.append(lastComponent(f));
    // Marks belong to the former items, so both lists start again with one empty entry for each
    // new item.
    Problems.assign(std::size_t(FFiles.size()), npNone);
    ProblemTexts = QStringList(FFiles.size());
    if (!Actions.empty())
        Preview();
}

// Takes ownership of the rule. It must not be null, as RenameActionFromLine can return, because
// Preview calls every rule in the list.
void TKRRenameManager::AddAction(std::unique_ptr<TKRRenameAction> action)
{
    Actions.push_back(std::move(action));
    Preview();
}

// Destroys the rule, so a pointer got earlier from GetAction for it is dead afterwards. An index
// out of range changes nothing.
void TKRRenameManager::DeleteAction(int index)
{
    if (index < 0 || index >= ActionCount())
        return;
    Actions.erase(Actions.begin() + index);
    Preview();
}

// The order of the rules matters, since each works on the result of the one before, so the names
// are computed again after a swap.
void TKRRenameManager::ExchangeActions(int a, int b)
{
    if (a < 0 || b < 0 || a >= ActionCount() || b >= ActionCount())
        return;
    std::swap(Actions[std::size_t(a)], Actions[std::size_t(b)]);
    Preview();
}

void TKRRenameManager::ClearActions()
{
    Actions.clear();
    NewNames.clear();
}

void TKRRenameManager::Preview()
{
    // Only where a user waits on the screen: the engine also runs without a window.
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Only grows the list, so GetError has an entry for every item before Execute has run; entries
    // already there keep their values.
    if (Errors.size() < std::size_t(Names.size()))
        Errors.resize(std::size_t(Names.size()), 0);
    NewNames = Names;
    // Each name gets its own copy once, with room for what the rules typically add.
    if (!Actions.empty())
        for (QString& name : NewNames)
            name.reserve(name.size() + 16);
    // One rule passes over all names before the next begins, so a later rule sees the earlier
    // one's result: inserting "x" and then upper case gives a capital "X".
    for (const auto& action : Actions) {
        if (auto* num = dynamic_cast<TKRRenameNumbering*>(action.get()))
            num->Restart();
        for (qsizetype j = 0; j < NewNames.size(); ++j)
            action->Apply(NewNames[j], FIsFolder[std::size_t(j)]);
    }
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
}

QStringList TKRRenameManager::InvalidNames() const
{
    QStringList out;
    // Bounded by both lists because ClearActions empties NewNames while Names stays filled.
    for (qsizetype i = 0; i < NewNames.size() && i < Names.size(); ++i)
        if (NewNames[i] != Names[i]) {
            const QString why = InvalidNameReason(NewNames[i]);
            if (!why.isEmpty())
                out.append(platform::VisibleName(NewNames[i]) + QStringLiteral(": ") + why);
        }
    return out;
}
