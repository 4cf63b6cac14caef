// A language file: its text lookups and the translation of a form from its sections.
#include "FuzzSupport.h"

#include "shell/LangManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

// Feeds the input to a TKRLangManager as a language file, looks up each resource string by the key
// before its first '=', and translates one shared form by every bracketed section name. Form()
// builds that form on its first call and returns the same one afterwards, so whatever a
// translation changes stays for later inputs.
QWidget& Form()
{
    // Held by pointer and never deleted, so no widget destructor runs during exit.
    static QWidget* form = [] {
        auto* w = new QWidget;
        for (const char* n : {"Label1", "Button1"}) {
            auto* l = new QLabel(w);
            l->setObjectName(QLatin1String(n));
        }
        (new QPushButton(w))->setObjectName(QStringLiteral("btnOk"));
        (new QCheckBox(w))->setObjectName(QStringLiteral("chkA"));
        auto* combo = new QComboBox(w);
        combo->setObjectName(QStringLiteral("cbKind"));
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        return w;
    }();
    return *form;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = fuzz::ScratchDir() + QStringLiteral("/lang");
    static const bool made = QDir().mkpath(folder);
    (void)made;
    fuzz::WriteInput(QStringLiteral("lang/de-DE.lang"), data, size);
    TKRLangManager manager(folder, 1031);
    for (const QString& line : manager.ResStrings()) {
        QString key, value;
        SplitAtFirst(u'=', line, key, value);
        (void)manager.LookupString(key, QString());
        (void)SplitLangList(value);
    }
    for (const QString& line : manager.FormStrings()) {
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // "[Main]" has 6 characters, so mid(1, 4) gives "Main"; "[]" gives an empty section
            // name.
            const QString section = line.mid(1, line.size() - 2);
            manager.TranslateForm(section, &Form());
        }
    }
    (void)LangFormatList(fuzz::Utf16(data, size), {QStringLiteral("a"), 1});
    return 0;
}
