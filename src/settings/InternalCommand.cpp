#include "settings/InternalCommand.h"

#include "shell/LangManager.h"

const char16_t* const InternalCommandNames[InternalCommandCount] = {
#define KORV_INTERNAL_COMMAND_NAME(id, name, built) u"" #name,
    KORV_INTERNAL_COMMANDS(KORV_INTERNAL_COMMAND_NAME)
#undef KORV_INTERNAL_COMMAND_NAME
};

namespace {

// Each id is its row: the names are looked up by index, and the ids never move.
constexpr int kInternalCommandIds[] = {
#define KORV_INTERNAL_COMMAND_ROW(id, name, built) id,
    KORV_INTERNAL_COMMANDS(KORV_INTERNAL_COMMAND_ROW)
#undef KORV_INTERNAL_COMMAND_ROW
};

constexpr bool idsAreRows()
{
    for (int i = 0; i < InternalCommandCount; ++i)
        if (kInternalCommandIds[i] != i)
            return false;
    return true;
}
static_assert(idsAreRows(), "an internal command's id must be its row in KORV_INTERNAL_COMMANDS");

} // namespace

QString InternalCommandName(int id)
{
    if (id < 0 || id >= InternalCommandCount)
        return {};
    return QString::fromUtf16(InternalCommandNames[id]);
}

int InternalCommandIndex(const QString& name)
{
    for (int id = 0; id < InternalCommandCount; ++id)
        if (name.compare(QStringView(InternalCommandNames[id]), Qt::CaseInsensitive) == 0) // no copy per name
            return id;
    return 0;
}

// ASCII upper-casing: a locale's own rules (a Turkish dotted capital I) would make keys no
// language file has.
static QString asciiUpper(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString InternalCommandCaption(const QString& name)
{
    return LangText(QStringLiteral("FUNC_") + asciiUpper(name), name);
}
