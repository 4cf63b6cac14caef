#include "operations/BaseOperation.h"

#include <algorithm>

namespace {
std::atomic<int> gOperationSerial{0};
}

TKRBaseOperation::TKRBaseOperation(TKRNotifyWindow notifyWindow)
    : NotifyWindow(std::move(notifyWindow)), Serial(++gOperationSerial)
{
}

TKRBaseOperation::~TKRBaseOperation() = default;

TKROperations::~TKROperations() { Clear(); }

int TKROperations::Add(TKRBaseOperation* operation)
{
    FList.emplace_back(operation);
    return int(FList.size()) - 1;
}

TKRBaseOperation* TKROperations::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? FList[size_t(index)].get() : nullptr;
}

void TKROperations::Remove(TKRBaseOperation* operation)
{
    const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& p) { return p.get() == operation; });
    if (it == FList.end())
        return;
    std::unique_ptr<TKRBaseOperation> owned = std::move(*it);
    FList.erase(it);
    owned.reset();
}

void TKROperations::Clear()
{
    for (const auto& op : FList)
        op->Stop();
    std::vector<std::unique_ptr<TKRBaseOperation>> list;
    list.swap(FList);
    list.clear();
}
