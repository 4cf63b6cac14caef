// Name orders of the file lists: the natural order (runs of digits compare as numbers, letters
// without regard to case) and the plain case-insensitive order.  Both work on the UTF-16 units
// directly and allocate nothing per comparison.
//
// For sorting many names, each name can also be turned once into a sort key: a run of
// char16_t whose plain lexicographic order (CompareSortKeys) is exactly the order of the
// matching compare function, so a sort of n names folds their case only n times.
#pragma once

#include <QStringView>
#include <vector>

// Natural order: negative when a goes first, 0 when equal, positive otherwise.  Digit runs
// compare by value (leading zeros do not count, so "7" and "007" are equal); any other unit
// compares by its case-folded code, a digit run counting as '0' against it.
int NaturalCompare(QStringView a, QStringView b) noexcept;

// Case-insensitive order of the case-folded UTF-16 units.
int CaseInsensitiveCompare(QStringView a, QStringView b) noexcept;

// Appends the sort key of s to out: natural or case-insensitive order.
void AppendNaturalSortKey(QStringView s, std::vector<char16_t>& out);
void AppendCaseInsensitiveSortKey(QStringView s, std::vector<char16_t>& out);

// Lexicographic order of two sort keys (shorter first when one is a prefix of the other).
int CompareSortKeys(const char16_t* a, std::size_t na, const char16_t* b, std::size_t nb) noexcept;
