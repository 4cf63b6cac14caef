#include "platform/BigBlocks.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <sys/mman.h>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// `bytes` (a multiple of kHugePage) of fresh memory aligned to a huge page, asked to be
// backed by huge pages.  Null when the system has no memory left.
void* mapHuge(std::size_t bytes)
{
    void* raw = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + bytes + kHugePage;
    if (end > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE); // a hint: without it, small pages
#endif
    return reinterpret_cast<void*>(aligned);
}

constexpr std::size_t kBatch = 256; // slots a thread's cache takes or gives back at once
// A slab's first page: room for some batches, so that a few entries make no next page ready.
constexpr std::size_t kFirstPage = std::size_t(512) << 10;
constexpr int kMaxSlabs = 4;
std::atomic<int> slabIds{0};

} // namespace

void* AllocateBlock(std::size_t bytes)
{
    if (bytes < kBigBlock)
        return ::operator new(bytes);
    void* p = mapHuge(mappedSize(bytes));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void FreeBlock(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes < kBigBlock)
        ::operator delete(p);
    else
        ::munmap(p, mappedSize(bytes));
}

// --- TFixedSlab ---------------------------------------------------------------------------------

struct TFixedSlab::Cache {
    TFixedSlab* Owner = nullptr;
    Slot* Head = nullptr;
    std::atomic<std::size_t> Count{0}; // written by its thread only; read by SlotsInUse
    bool Gone = false;                 // the thread is ending: slots go straight to the slab
    ~Cache()
    {
        Gone = true;
        if (!Owner)
            return;
        // The thread ends: its slots go back to the slab.
        std::lock_guard<std::mutex> g(Owner->FLock);
        for (std::size_t i = 0; i < Owner->FCaches.size(); ++i)
            if (Owner->FCaches[i] == this) {
                Owner->FCaches[i] = Owner->FCaches.back();
                Owner->FCaches.pop_back();
                break;
            }
        while (Head) {
            Slot* next = Head->Next;
            Head->Next = Owner->FFree;
            Owner->FFree = Head;
            ++Owner->FFreeCount;
            Head = next;
        }
        Count.store(0, std::memory_order_relaxed);
    }
};

TFixedSlab::TFixedSlab(std::size_t slotSize)
    : FSlotSize((std::max(slotSize, sizeof(Slot)) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1)),
      FId(slabIds.fetch_add(1))
{
    if (FId >= kMaxSlabs)
        throw std::logic_error("too many slabs");
}

TFixedSlab::Cache& TFixedSlab::LocalCache()
{
    thread_local Cache caches[kMaxSlabs];
    Cache& c = caches[FId];
    if (!c.Owner) {
        std::lock_guard<std::mutex> g(FLock);
        FCaches.push_back(&c);
        c.Owner = this;
    }
    return c;
}

namespace {

// Fresh pages of the slab, touched (page by page, in case the system gave no huge page).
char* touchedPage()
{
    auto* page = static_cast<char*>(mapHuge(kHugePage));
    if (page)
        for (std::size_t at = 0; at < kHugePage; at += 4096)
            page[at] = 0;
    return page;
}

} // namespace

void TFixedSlab::Refill(Cache& c)
{
    std::unique_lock<std::mutex> g(FLock);
    std::size_t n = 0;
    if (FFree) {
        Slot* head = FFree;
        Slot* tail = head;
        for (n = 1; n < kBatch && tail->Next; ++n)
            tail = tail->Next;
        FFree = tail->Next;
        FFreeCount -= n;
        tail->Next = c.Head;
        c.Head = head;
    } else {
        if (FCarve == FCarveEnd) {
            char* page = std::exchange(FNextPage, nullptr);
            FPageBytes = kHugePage;
            if (!page && FCarved == 0) {
                // The first page is small pages, touched as it is carved: a process that makes
                // a few entries keeps a few pages, not a whole huge page.
                void* small = ::mmap(nullptr, kFirstPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                page = small == MAP_FAILED ? nullptr : static_cast<char*>(small);
                FPageBytes = kFirstPage;
            } else if (!page) {
                page = static_cast<char*>(mapHuge(kHugePage));
            }
            if (!page)
                throw std::bad_alloc();
            FCarve = page;
            FCarveEnd = FCarve + FPageBytes / FSlotSize * FSlotSize;
        }
        for (; n < kBatch && FCarve != FCarveEnd; ++n, FCarve += FSlotSize) {
            Slot* s = reinterpret_cast<Slot*>(FCarve);
            s->Next = c.Head;
            c.Head = s;
        }
        FCarved += n;
    }
    c.Count.store(c.Count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    // An eighth into the page (a slab in use for more than a few entries; half into the small
    // first page, which a few threads' first batches take): this thread makes the next one
    // ready, which takes as long as the others need for a good part of this one.
    const std::size_t left = FPageBytes == kFirstPage ? kFirstPage / 2 : FPageBytes / 8 * 7;
    const bool prepare = !FNextPage && !FPreparing && FCarve && std::size_t(FCarveEnd - FCarve) < left && FFree == nullptr;
    if (!prepare)
        return;
    FPreparing = true;
    g.unlock();
    char* page = touchedPage(); // null when the system has none: the page is mapped when needed
    g.lock();
    FPreparing = false;
    FNextPage = page;
}

void* TFixedSlab::Allocate()
{
    Cache& c = LocalCache();
    if (c.Gone) {
        // Made while the thread's own objects are destroyed: one slot straight from the slab.
        Cache one;
        Refill(one);
        Slot* s = one.Head;
        if (Slot* rest = s->Next) {
            Slot* tail = rest;
            while (tail->Next)
                tail = tail->Next;
            TakeBack(rest, tail, one.Count.load(std::memory_order_relaxed) - 1);
        }
        return s;
    }
    if (!c.Head)
        Refill(c);
    Slot* s = c.Head;
    c.Head = s->Next;
    c.Count.store(c.Count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return s;
}

void TFixedSlab::Free(void* p) noexcept
{
    if (!p)
        return;
    Cache& c = LocalCache();
    Slot* s = static_cast<Slot*>(p);
    if (c.Gone) {
        TakeBack(s, s, 1);
        return;
    }
    s->Next = c.Head;
    c.Head = s;
    std::size_t count = c.Count.load(std::memory_order_relaxed) + 1;
    if (count > 2 * kBatch) {
        // A thread that only frees (the one freeing old lists) hands its surplus back.
        Slot* head = c.Head;
        Slot* tail = head;
        for (std::size_t i = 1; i < kBatch; ++i)
            tail = tail->Next;
        c.Head = tail->Next;
        count -= kBatch;
        c.Count.store(count, std::memory_order_relaxed);
        TakeBack(head, tail, kBatch);
        return;
    }
    c.Count.store(count, std::memory_order_relaxed);
}

void TFixedSlab::TakeBack(Slot* head, Slot* tail, std::size_t count) noexcept
{
    std::lock_guard<std::mutex> g(FLock);
    tail->Next = FFree;
    FFree = head;
    FFreeCount += count;
}

std::size_t TFixedSlab::SlotsInUse() const
{
    std::lock_guard<std::mutex> g(FLock);
    std::size_t cached = 0;
    for (const Cache* c : FCaches)
        cached += c->Count.load(std::memory_order_relaxed);
    return FCarved - FFreeCount - cached;
}

} // namespace platform
