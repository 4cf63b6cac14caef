// The language manager: the *.lang files of the program's "lang" folder, text lookup by key with
// the English text as default, and the translation of forms from their own sections.
//
// Threads: LookupString / LangText may run on any thread. The loaded texts are one immutable
// table, replaced as a whole by SetLanguage (main thread), so a lookup on a worker never reads a
// table that is being changed. Everything else runs on the main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QLabel;
class QWidget;

// One language that has a file in the language folder.
class TKRLanguageInfo {
public:
    explicit TKRLanguageInfo(const QString& cultureName);
    void SetCultureName(const QString& name);
    void SetLanguageId(std::uint32_t lcid);

    std::uint32_t LanguageId = 0; // 0 while the culture name is not in the locale table
    QString DisplayName;          // shown in the language menu; the sort key of the list
    QString EnglishName;
    QString CultureName;          // also the base name of the language file
    QString NativeName;
    std::uint32_t CodePage = 0;
};

// A widget whose item texts a language file may replace ("ButtonBar", "RadioGroupItems", ...)
// implements this so that the manager needs no knowledge of the higher-level control classes.
class IKRTranslatableItems {
public:
    virtual ~IKRTranslatableItems() = default;
    virtual int TranslatableItemCount() const = 0;
    virtual void SetTranslatableItemText(int index, const QString& text) = 0;
};

// Splits `text` at the first `delimiter`: left is everything before it, right everything after;
// without one, left is the whole text and right is empty.
void SplitAtFirst(QChar delimiter, const QString& text, QString& left, QString& right);
// Splits a list value of a language file at ";" (blanks kept, a trailing ";" adds an empty item,
// an item starting with a double quote runs to the closing quote, "" inside standing for one).
QStringList SplitLangList(const QString& value);

class TKRLangManager {
public:
    // `folder`: empty for "lang" beside the program, relative to the program folder, or absolute.
    // `languageId`: the saved language (0 when none was saved).
    TKRLangManager(const QString& folder = QString(), int languageId = 0);
    ~TKRLangManager();
    TKRLangManager(const TKRLangManager&) = delete;
    TKRLangManager& operator=(const TKRLangManager&) = delete;

    // Main thread. Selects and loads a language; nothing when the id is the current one or no
    // entry has it.
    void SetLanguage(int languageId);
    int GetLanguageCount() const { return int(Languages.size()); }
    TKRLanguageInfo* GetLanguage(int index) const { return Languages[size_t(index)].get(); }

    // Any thread. The resource text of the key (compared ignoring case; the first line of a key
    // wins) with "\n" and "\t" turned into line feed and tab, or the default.
    QString LookupString(const QString& key, const QString& defaultText) const;
    // Main thread. Applies the lines of "[section]" to the form and the objects it holds, found
    // by object name; with `only`, just the lines for that object (a control whose texts its
    // owner has just rebuilt).
    void TranslateForm(const QString& section, QWidget* form, const QObject* only = nullptr) const;

    // The lines of the loaded file (snapshots).
    QStringList ResStrings() const;
    QStringList FormStrings() const;
    // The lines of one form section, header excluded; empty when there is no such section.
    QStringList GetFormSection(const QString& section) const;

    QString LangDir;
    std::vector<std::unique_ptr<TKRLanguageInfo>> Languages; // ordered by DisplayName
    int LanguageId = -1;                                      // -1 while none is selected
    QString CultureName;

    // The LCID of the user's language (from the default QLocale); 0 when it is not in the table.
    static std::uint32_t GetUserDefaultLCID();

private:
    struct Tables;
    void SetLanguageFolder(const QString& folder);
    void ScanLanguages();
    void ClearLanguages();
    std::uint32_t FindUserLanguage() const;
    void LoadLanguageFile(const QString& cultureName);
    std::shared_ptr<const Tables> tables() const;

    mutable std::mutex m_tablesLock; // guards only the pointer swap
    std::shared_ptr<const Tables> m_tables;
};

// Set once by the main window at start-up; null before and after, when every lookup gives the
// default text.
extern TKRLangManager* GlobalLangManager;

// The text of `key` in the loaded language, or `defaultText`. Any thread.
QString LangText(const QString& key, const QString& defaultText);
// The same text cut to size-1 characters and terminated, copied into the caller's buffer.
void GetLangTextBuf(const QString& key, const QString& defaultText, char16_t* buffer, int size);
// TranslateForm on GlobalLangManager; nothing when there is none.
void TranslateForm(const QString& section, QWidget* form, const QObject* only = nullptr);
// A field's caption whose "&" letter moves the focus to `buddy` (a label without a buddy would
// draw the "&" and its Alt key would do nothing).
QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy, QWidget* parent);

// Fills a (possibly translated) text: each "%s", "%d", "%i" or "%u" takes the next argument as
// text, "%%" gives "%", and anything else (unknown conversions, conversions beyond the given
// arguments) stays literal. A translated text is never handed to printf.
QString LangFormatList(const QString& format, const QVariantList& args);
inline QVariant LangFormatArg(const QString& s) { return s; }
inline QVariant LangFormatArg(const char* s) { return QString::fromUtf8(s); }
template <typename T>
QVariant LangFormatArg(const T& v) { return QVariant::fromValue(v); }
template <typename... A>
QString LangFormat(const QString& format, const A&... args)
{
    return LangFormatList(format, QVariantList{LangFormatArg(args)...});
}
