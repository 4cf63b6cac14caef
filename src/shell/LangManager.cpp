/*
 * Turns a folder of ".lang" files into a sorted list of languages, loads the texts of the chosen
 * one, and puts them on Qt forms and into message strings. The folder scan has to come first,
 * because a language can be chosen only from the list it builds. Choosing one parses its file into
 * a fresh Tables object, which replaces the previous one under a lock; a reader takes a shared
 * pointer to the current tables and works on that without the lock. String lookups fall back to
 * the caller's default text. Form translation takes the lines of one section, finds child objects
 * by name, and lets the word before the dot decide what is set.
 */
#include "shell/LangManager.h"
#include "platform/SmallFile.h"

#include "shell/KRLangList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <functional>

// While this is null, LangText hands back the default text and the free TranslateForm does
// nothing.
TKRLangManager* GlobalLangManager = nullptr;

// The loaded texts of one language. Built whole, then published; never changed afterwards.
struct TKRLangManager::Tables {
    // Raw lines ahead of the first form header, in file order and with escapes unresolved; a
    // "[RES]" line is kept among them.
    QStringList ResStrings;
    // Raw lines from the first form header on. The header lines stay in, since GetFormSection
    // needs them as section borders.
    QStringList FormStrings;
    QHash<QString, QString> Texts; // lower-cased key -> text with its escapes resolved
};

// --- TKRLanguageInfo -------------------------------------------------------------------------

TKRLanguageInfo::TKRLanguageInfo(const QString& cultureName)
{
    SetCultureName(cultureName);
}

// The name serves as a search key and is not stored: CultureName later receives the table's own
// spelling for the id.
void TKRLanguageInfo::SetCultureName(const QString& name)
{
    SetLanguageId(LocaleTableFind(name));
}

// Looks at the application's default locale. The plain "C" locale counts as English.
static bool uiLanguageIsEnglish()
{
    const QLocale::Language l = QLocale().language();
    return l == QLocale::English || l == QLocale::C;
}

void TKRLanguageInfo::SetLanguageId(std::uint32_t lcid)
{
    // Setting the same id again recomputes nothing, so a DisplayName made under another default
    // locale stays as it was.
    if (lcid == LanguageId)
        return;
    LanguageId = lcid;
    CultureName = LocaleTableText(lcid, 1);
    const QString tableEnglish = LocaleTableText(lcid, 2);
    NativeName = LocaleTableText(lcid, 3);
    CodePage = LocaleTableCodePage(lcid);

    // Qt knows the English names of the languages; names in other interface languages it does
    // not, so there the native name is shown, as the menu of that language would show it.
    QString qtEnglish;
    QString qtEnglishFull;
    if (!CultureName.isEmpty()) {
        // Qt writes locale names with an underscore, so "pt-BR" becomes "pt_BR". A name Qt does
        // not know yields the C locale, which the next test rejects.
        const QLocale loc(QString(CultureName).replace(u'-', u'_'));
        if (loc.language() != QLocale::C && loc.language() != QLocale::AnyLanguage) {
            qtEnglish = QLocale::languageToString(loc.language());
            qtEnglishFull = qtEnglish;
            // QLocale fills in a likely territory even for a bare language, so the territory is
            // shown only when the culture name has a second part: "de" gives "German", "de-DE"
            // gives "German (Germany)".
            if (CultureName.count(u'-') >= 1 && loc.territory() != QLocale::AnyTerritory)
                qtEnglishFull += QStringLiteral(" (") + QLocale::territoryToString(loc.territory()) + u')';
        }
    }
    EnglishName = !qtEnglish.isEmpty() ? qtEnglish : tableEnglish;
    // The order of preference is Qt's English name with territory (English interface only), the
    // native name, the table's English name, and last the culture name.
    DisplayName = uiLanguageIsEnglish() && !qtEnglishFull.isEmpty() ? qtEnglishFull : NativeName;
    if (DisplayName.isEmpty())
        DisplayName = !tableEnglish.isEmpty() ? tableEnglish : CultureName;
}

// --- Free helpers ----------------------------------------------------------------------------

void SplitAtFirst(QChar delimiter, const QString& text, QString& left, QString& right)
{
    const qsizetype i = text.indexOf(delimiter);
    // "a=b=c" split at "=" gives "a" and "b=c". Without a delimiter the whole text goes left and
    // the right part is emptied.
    if (i < 0) {
        left = text;
        right.clear();
    } else {
        // The left part is written before text is read again, so left must not be the same object
        // as text.
        left = text.left(i);
        right = text.mid(i + 1);
    }
}

// Splits at ";" with optional quoting at the start of an item. For example "a;b";c""d; gives three
// items: a;b then c""d then an empty one. An empty value gives an empty list, and an unclosed
// quote takes in the rest of the value.
QStringList SplitLangList(const QString& value)
{
    QStringList items;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        QString item;
        if (value[i] == u'"') {
            ++i;
            while (i < n) {
                if (value[i] == u'"') {
                    // Inside quotes a doubled quote stands for one quote character; a single one
                    // closes the quoted part.
                    if (i + 1 < n && value[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += value[i++];
            }
            // Text between the closing quote and the next ";" belongs to the same item.
            while (i < n && value[i] != u';')
                item += value[i++];
        } else {
            while (i < n && value[i] != u';')
                item += value[i++];
        }
        items << item;
        if (i < n && value[i] == u';') {
            // A separator at the very end still promises an item, and the outer loop would stop
            // before producing it: "a;" must count as two items, because applyLine compares the
            // count with the number of entries.
            ++i;
            if (i == n)
                items << QString();
        }
    }
    return items;
}

// --- TKRLangManager --------------------------------------------------------------------------

TKRLangManager::TKRLangManager(const QString& folder, int languageId)
    : m_tables(std::make_shared<const Tables>())
{
    // The scan must run before SetLanguage, which searches the list it fills. A LanguageId of -1
    // means that nothing has been chosen yet, so each later step is tried only when the earlier
    // ones found no match. If 1033 is not listed either, the tables stay empty and lookups return
    // their defaults.
    SetLanguageFolder(folder);
    if (languageId != 0)
        SetLanguage(languageId);
    if (LanguageId == -1)
        SetLanguage(int(FindUserLanguage()));
    if (LanguageId == -1)
        SetLanguage(1033);
}

TKRLangManager::~TKRLangManager()
{
    ClearLanguages();
}

// An absolute folder is taken as it is; a relative one lies below the program folder, and an empty
// one means "lang" there. This renews the list of languages but leaves the current language and
// its loaded texts alone.
void TKRLangManager::SetLanguageFolder(const QString& folder)
{
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) {
        LangDir = folder;
    } else {
        // The program folder is the executable's own in a build tree and <prefix>/share/korvandel
        // when installed.
        const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        QString programDir = exeDir;
        const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/korvandel"));
        // The installed folder is chosen only when there is no "lang" folder beside the
        // executable, so a build tree uses its own files.
        if (!QFileInfo(QDir(exeDir).filePath(QStringLiteral("lang"))).isDir() && QFileInfo(installed).isDir())
            programDir = installed;
        LangDir = QDir(programDir).filePath(folder.isEmpty() ? QStringLiteral("lang") : folder);
    }
    LangDir = QDir::cleanPath(LangDir);
    ScanLanguages();
}

void TKRLangManager::ClearLanguages()
{
    // The list owns its entries, so pointers to them do not outlive a rescan.
    Languages.clear();
}

void TKRLangManager::ScanLanguages()
{
    ClearLanguages();
    // The suffix is compared as text: a name filter would build a regular expression for it.
    const QStringList files = QDir(LangDir).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".lang"), Qt::CaseInsensitive))
            continue;
        // Cuts the five characters of ".lang": "de-DE.lang" gives "de-DE".
        auto info = std::make_unique<TKRLanguageInfo>(file.left(file.size() - 5));
        // Files whose name the locale table cannot place are left out. No entry therefore has id
        // 0, which lets 0 mean "no language" in FindUserLanguage and the constructor.
        if (info->LanguageId != 0)
            Languages.push_back(std::move(info));
    }
    // Entries with equal display names keep the file name order of the directory listing.
    std::stable_sort(Languages.begin(), Languages.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->DisplayName, b->DisplayName) < 0;
    });
}

std::uint32_t TKRLangManager::GetUserDefaultLCID()
{
    const QString name = QLocale().name().replace(u'_', u'-');
    if (const std::uint32_t lcid = LocaleTableFind(name))
        return lcid;
    // A culture the table lacks still has its neutral culture ("xx-YY" -> "xx").
    return LocaleTableFind(name.section(u'-', 0, 0));
}

// Prefers the user's exact culture, then its neutral language, and returns 0 when neither is in
// the list. Another region of the same language is not considered.
std::uint32_t TKRLangManager::FindUserLanguage() const
{
    const std::uint32_t user = GetUserDefaultLCID();
    if (user == 0)
        return 0;
    for (const auto& l : Languages)
        if (l->LanguageId == user)
            return user;
    // The low ten bits of an LCID hold the primary language: 0x0C07 (de-AT) & 0x3FF = 0x007,
    // neutral German.
    const std::uint32_t primary = user & 0x3FF;
    for (const auto& l : Languages)
        if (l->LanguageId == primary)
            return primary;
    return 0;
}

// An id that is not in the list leaves the current language in place. Asking for the current id
// returns at once, so it does not read the file again.
void TKRLangManager::SetLanguage(int languageId)
{
    if (languageId == LanguageId)
        return;
    for (const auto& l : Languages) {
        if (int(l->LanguageId) == languageId) {
            // Set before the load, because LoadLanguageFile looks at LanguageId to decide whether
            // to go on.
            LanguageId = languageId;
            CultureName = l->CultureName;
            LoadLanguageFile(CultureName);
            return;
        }
    }
}

static QStringList readTextLines(const QString& path)
{
    QByteArray data;
    // A failed read gives an empty list, just as an empty file does.
    if (platform::ReadWholeFile(path, platform::kMaxTextFileSize, data) != ERROR_SUCCESS)
        return {};
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            // "\r\n" is one line break; without this step it would yield an extra empty line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Keeps a last line that has no line break. A file that ends in one gets no empty line added.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

// "[RES]" in any case is not a form header, so what follows it still counts as resource lines.
static bool isFormHeader(const QString& line)
{
    return line.startsWith(u'[') && line.compare(QLatin1String("[RES]"), Qt::CaseInsensitive) != 0;
}

// Parses the file into new tables and publishes them at the end. A file that does not exist
// publishes empty tables, so lookups give defaults rather than the previous language's texts; the
// early return below keeps the old tables.
void TKRLangManager::LoadLanguageFile(const QString& cultureName)
{
    if (Languages.empty() || LanguageId == 0)
        return;
    auto t = std::make_shared<Tables>();
    const QString path = QDir(LangDir).filePath(cultureName + QStringLiteral(".lang"));
    if (QFileInfo::exists(path)) {
        const QStringList lines = readTextLines(path);
        // Starts past the last line, so a file without form headers consists of resource lines
        // throughout.
        qsizetype formStart = lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (isFormHeader(lines[i])) {
                formStart = i;
                break;
            }
        // Resource lines are kept even when no form section follows them.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            (i < formStart ? t->ResStrings : t->FormStrings) << line;
        }
        for (const QString& line : std::as_const(t->ResStrings)) {
            if (!line.contains(u'='))
                continue; // no key: such a line names nothing
            QString key, text;
            SplitAtFirst(u'=', line, key, text);
            // LookupString folds its key the same way; both sides must change together.
            const QString folded = key.toLower();
            // The first line of a repeated key wins.
            if (t->Texts.contains(folded))
                continue;
            // Escapes are resolved here, for resource texts; form lines reach the widgets as
            // written.
            text.replace(QLatin1String("\\n"), QLatin1String("\n"));
            text.replace(QLatin1String("\\t"), QLatin1String("\t"));
            t->Texts.insert(folded, text);
        }
    }
    // The lock covers just the pointer swap. A reader still holding the old tables keeps them
    // alive until it lets go.
    std::lock_guard lock(m_tablesLock);
    m_tables = std::move(t);
}

std::shared_ptr<const TKRLangManager::Tables> TKRLangManager::tables() const
{
    // The copied pointer is what makes reading after the unlock possible, as published tables do
    // not change.
    std::lock_guard lock(m_tablesLock);
    return m_tables;
}

QStringList TKRLangManager::ResStrings() const { return tables()->ResStrings; }
QStringList TKRLangManager::FormStrings() const { return tables()->FormStrings; }

// A key that is present with an empty text returns that empty text, not the default.
QString TKRLangManager::LookupString(const QString& key, const QString& defaultText) const
{
    const auto t = tables();
    const auto it = t->Texts.constFind(key.toLower());
    return it == t->Texts.constEnd() ? defaultText : *it;
}

// The section is given without brackets and matched ignoring case. The first section of that name
// counts, and it ends at the next line starting with "[".
QStringList TKRLangManager::GetFormSection(const QString& section) const
{
    const auto t = tables();
    const QString header = u'[' + section + u']';
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = t->FormStrings.size();
    while (i < n && !(t->FormStrings[i].startsWith(u'[') && t->FormStrings[i].compare(header, Qt::CaseInsensitive) == 0))
        ++i;
    // Steps past the header. If none was found, i is already n and the loop does not run, which
    // leaves the result empty.
    for (++i; i < n && !t->FormStrings[i].startsWith(u'['); ++i)
        out << t->FormStrings[i];
    return out;
}

// --- Form translation ------------------------------------------------------------------------

QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    // The buddy is what makes "&" in a label a shortcut, and labelText checks for it before
    // stripping the character.
    l->setBuddy(buddy);
    return l;
}

namespace {

bool setProperty(QObject* o, const char* name, const QString& value)
{
    // QObject::setProperty would quietly add a dynamic property for an undeclared name. Checking
    // first lets a false result tell setCaption to try the next name.
    if (o->metaObject()->indexOfProperty(name) < 0)
        return false;
    return o->setProperty(name, value);
}

// A label without a buddy would show a Windows-style accelerator "&" literally.
QString labelText(const QLabel* l, const QString& value)
{
    if (l->buddy())
        return value;
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // "&&" becomes "&" and a single "&" is dropped: "A && B &C" shows as "A & B C".
        if (value[i] == u'&') {
            if (i + 1 < value.size() && value[i + 1] == u'&')
                out += u'&', ++i;
            continue;
        }
        out += value[i];
    }
    return out;
}

// Goes from specific types to general ones: QMenu is a QWidget too, so it must be tested before
// the window title fallback. For other objects, the first declared property that accepts the text
// ends the search.
void setCaption(QObject* o, const QString& v)
{
    if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(labelText(l, v));
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(v);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(v);
    else if (auto* a = qobject_cast<QAction*>(o)) {
        a->setText(v);
        // A menu item that keeps its designed caption beside its text (to add the key text of
        // its binding) keeps the translated one instead.
        if (a->property("Caption").isValid())
            a->setProperty("Caption", v);
    } else if (auto* m = qobject_cast<QMenu*>(o))
        m->setTitle(v);
    else if (setProperty(o, "Caption", v) || setProperty(o, "text", v) || setProperty(o, "title", v))
        ;
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setWindowTitle(v);
}

bool setTabText(QObject* o, const QString& v)
{
    auto* page = qobject_cast<QWidget*>(o);
    if (!page)
        return false;
    // QTabWidget keeps its pages inside an inner stack, so the page's direct parent is not the tab
    // widget and the chain has to be climbed.
    for (QObject* p = page->parent(); p; p = p->parent())
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            const int i = tabs->indexOf(page);
            if (i >= 0) {
                tabs->setTabText(i, v);
                return true;
            }
        }
    return false;
}

// The entries a list line may rename: a count and a setter.
struct ListTarget {
    // -1 means the object has no list to rename, which differs from a list with 0 entries.
    int count = -1;
    // Holds plain pointers to the object's parts, so it is to be used while the object lives and
    // its entries stay unchanged.
    std::function<void(int, const QString&)> set;
};

ListTarget listTarget(const QString& kind, QObject* o)
{
    ListTarget t;
    // An object that offers its items through the interface is served here whatever the kind says.
    // "ButtonBar" has no branch below, so this is its one way to a target.
    if (auto* items = dynamic_cast<IKRTranslatableItems*>(o)) {
        t.count = items->TranslatableItemCount();
        t.set = [items](int k, const QString& s) { items->SetTranslatableItemText(k, s); };
        return t;
    }
    if (kind == u"RadioGroupItems") {
        if (auto* g = qobject_cast<QGroupBox*>(o)) {
            // The search includes nested children and follows child order, not screen position;
            // the texts in the language file must use the same order.
            const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>();
            t.count = int(buttons.size());
            t.set = [buttons](int k, const QString& s) { buttons[k]->setText(s); };
        }
    } else if (kind == u"ComboBox") {
        if (auto* c = qobject_cast<QComboBox*>(o)) {
            t.count = c->count();
            t.set = [c](int k, const QString& s) { c->setItemText(k, s); };
        }
    } else if (kind == u"ListBox") {
        if (auto* l = qobject_cast<QListWidget*>(o)) {
            t.count = l->count();
            t.set = [l](int k, const QString& s) { l->item(k)->setText(s); };
        } else if (auto* v = qobject_cast<QAbstractItemView*>(o); v && v->model()) {
            QAbstractItemModel* m = v->model();
            // Counts top-level rows, and the texts go to column 0.
            t.count = m->rowCount();
            t.set = [m](int k, const QString& s) { m->setData(m->index(k, 0), s, Qt::DisplayRole); };
        }
    } else if (kind == u"ListViewCols") {
        if (auto* v = qobject_cast<QAbstractItemView*>(o); v && v->model()) {
            QAbstractItemModel* m = v->model();
            t.count = m->columnCount();
            t.set = [m](int k, const QString& s) { m->setHeaderData(k, Qt::Horizontal, s, Qt::DisplayRole); };
        }
    }
    return t;
}

// Kinds are compared with exact case, unlike object names, and an unknown kind is ignored.
void applyLine(const QString& kind, QObject* o, const QString& value)
{
    if (kind == u"Caption" || kind == u"ToolButton" || kind == u"Menu" || kind == u"Action" || kind == u"GroupBox"
        || kind == u"RadioGroup") {
        setCaption(o, value);
    } else if (kind == u"TabSheet") {
        // A page that belongs to no tab widget gets the text as an ordinary caption.
        if (!setTabText(o, value))
            setCaption(o, value);
    } else if (kind == u"Hint") {
        if (auto* w = qobject_cast<QWidget*>(o))
            w->setToolTip(value);
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setToolTip(value);
    } else if (kind == u"TextHint") {
        if (auto* e = qobject_cast<QLineEdit*>(o))
            e->setPlaceholderText(value);
        else
            setProperty(o, "placeholderText", value);
    } else if (kind == u"RadioGroupItems" || kind == u"ListViewCols" || kind == u"ComboBox" || kind == u"ButtonBar"
               || kind == u"ListBox") {
        ListTarget t = listTarget(kind, o);
        if (t.count < 0 || !t.set)
            return;
        const QStringList items = SplitLangList(value);
        // A list with too few texts is dropped whole, so that no control ends up half translated.
        // With three entries, "A;B" changes nothing, while "A;B;C;D" uses the first three.
        if (items.size() < t.count)
            return;
        for (int k = 0; k < t.count; ++k)
            t.set(k, items[k]);
    }
}

} // namespace

// With `only` given, just that object is translated and the window title is left alone.
void TKRLangManager::TranslateForm(const QString& section, QWidget* form, const QObject* only) const
{
    if (!form)
        return;
    const QStringList lines = GetFormSection(section);
    if (lines.isEmpty())
        return;
    // Names are matched ignoring case; the first object of a name wins.
    QHash<QString, QObject*> byName;
    // The search returns descendants but not the form itself, which is why its title has a key of
    // its own.
    const QList<QObject*> children = form->findChildren<QObject*>();
    for (QObject* c : children) {
        const QString n = c->objectName().toLower();
        if (!n.isEmpty() && !byName.contains(n))
            byName.insert(n, c);
    }
    for (const QString& line : lines) {
        QString key, value;
        SplitAtFirst(u'=', line, key, value);
        // Handled before the split at the dot, which would take "Form" for a kind and "Caption"
        // for an object name.
        if (key.compare(QLatin1String("Form.Caption"), Qt::CaseInsensitive) == 0) {
            if (!only)
                form->setWindowTitle(value);
            continue;
        }
        QString kind, name;
        // "Caption.lblName=Name:" ends up as kind "Caption", name "lblName" and value "Name:".
        SplitAtFirst(u'.', key, kind, name);
        // A name without an object on the form gives null, and the line is passed over.
        QObject* target = byName.value(name.toLower());
        if (target && (!only || target == only))
            applyLine(kind, target, value);
    }
}

// --- Free lookups ----------------------------------------------------------------------------

QString LangText(const QString& key, const QString& defaultText)
{
    const TKRLangManager* m = GlobalLangManager;
    return m ? m->LookupString(key, defaultText) : defaultText;
}

// The size counts UTF-16 units including the final zero. Longer text is cut: with size 5,
// "Language" becomes "Lang" plus the zero. A null buffer or a size below 1 writes nothing.
void GetLangTextBuf(const QString& key, const QString& defaultText, char16_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const QString text = LangText(key, defaultText);
    const int n = std::min<int>(int(text.size()), size - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
    buffer[n] = u'\0';
}

void TranslateForm(const QString& section, QWidget* form, const QObject* only)
{
    if (GlobalLangManager)
        GlobalLangManager->TranslateForm(section, form, only);
}

// Fills placeholders from left to right; s, d, i and u all insert the next argument as text. "%d
// of %s%%" with 3 and 10 gives "3 of 10%". Inserted text is not scanned again, and surplus
// arguments are ignored.
QString LangFormatList(const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        // A lone "%" at the end has no letter after it and is copied.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar t = format[i + 1];
        if (t == u'%') {
            out += u'%';
            ++i;
        } else if ((t == u's' || t == u'd' || t == u'i' || t == u'u') && next < args.size()) {
            out += args[next++].toString();
            ++i;
        } else {
            // Copies just the "%"; the next rounds copy what follows. "%5d", or a placeholder with
            // no argument left, thus appears unchanged.
            out += c;
        }
    }
    return out;
}
