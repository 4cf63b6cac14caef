// The locale table: the Windows locale identifiers (LCIDs) with their culture names, English
// language names, native names and ANSI code pages. Language files are named after the culture
// names, and the saved language setting is an LCID, so this table is what ties the two together.
#pragma once

#include <QString>
#include <cstdint>

struct TKRLocaleRow {
    std::uint32_t LCID;
    const char16_t* CultureName; // "de-DE"; neutral cultures have no territory ("de")
    const char16_t* EnglishName; // "German"
    const char16_t* NativeName;  // "Deutsch (Deutschland)"
    std::uint32_t CodePage;      // 0 for a locale without an ANSI code page
};

// All rows, ordered by English name with each neutral culture before its specific ones.
const TKRLocaleRow* LocaleTableRows();
int LocaleTableRowCount();

// Text of the first row with that LCID: column 1 culture name, 2 English name, 3 native name.
// Empty when no row has the LCID or the column is none of these.
QString LocaleTableText(std::uint32_t lcid, int column);
// ANSI code page of the first row with that LCID; 0 when no row has it.
std::uint32_t LocaleTableCodePage(std::uint32_t lcid);
// LCID of the row whose culture name equals `cultureName` ignoring case; 0 when none does.
std::uint32_t LocaleTableFind(const QString& cultureName);
