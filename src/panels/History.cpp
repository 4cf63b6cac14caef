/*
 * Keeps the entries packed from index 0 to FLastIndex, with FCurrentIndex as the place that Back
 * and Forward move and that Add extends or branches from.
 */
#include "panels/History.h"

#include <algorithm>

TKRStringHistory::TKRStringHistory(int capacity)
    : FEntries(std::max(capacity, 1)), FCapacity(std::max(capacity, 1))
{
}

QString TKRStringHistory::Get(int index) const
{
    if (index < 0 || index > FLastIndex)
        return {};
    return FEntries[index];
}

void TKRStringHistory::Truncate(int index)
{
    if (index >= FLastIndex)
        return;
    // A negative index counts as 0, so the oldest entry survives.
    index = std::max(index, 0);
    for (int i = index + 1; i < FCapacity; ++i)
        FEntries[i].clear();
    FLastIndex = index;
}

void TKRStringHistory::Add(const QString& path)
{
    // Folder names are case-sensitive here: "Docs" and "docs" are two folders.
    if (FLastIndex >= 0 && FEntries[FLastIndex] == path)
        return;
    if (FCurrentIndex == FLastIndex) {
        if (FLastIndex < FCapacity - 1) {
            ++FLastIndex;
        } else {
            // Full: with capacity 3, A B C plus D becomes B C D and both indexes stay at 2.
            for (int i = 0; i < FCapacity - 1; ++i)
                FEntries[i] = FEntries[i + 1];
        }
        FEntries[FLastIndex] = path;
        FCurrentIndex = FLastIndex;
    } else {
        // Adding after a step back drops the forward entries: A B C at index 0 plus D leaves A D.
        ++FCurrentIndex;
        Truncate(FCurrentIndex);
        FEntries[FCurrentIndex] = path;
    }
    changed();
}

QString TKRStringHistory::Back()
{
    if (FCurrentIndex <= 0)
        return {};
    --FCurrentIndex;
    changed();
    return FEntries[FCurrentIndex];
}

QString TKRStringHistory::Forward()
{
    if (FCurrentIndex >= FLastIndex)
        return {};
    ++FCurrentIndex;
    changed();
    return FEntries[FCurrentIndex];
}

void TKRStringHistory::changed()
{
    if (OnChange)
        OnChange(this);
}
