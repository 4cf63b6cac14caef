// Memory for the few big buffers of a folder listing and for its many entries, taken in huge
// pages where the system gives them (transparent huge pages on request).  A first touch of a
// fresh page costs a fault, and on virtual machines a fault costs about as much as reading a
// directory entry, so a listing of 100,000 files spent more time faulting than reading; a
// 2 MiB page is one fault for what would be 512.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

// Blocks of at least this size are mapped on their own, rounded up to whole 2 MiB pages.
inline constexpr std::size_t kBigBlock = std::size_t(1) << 20;

// Any thread.  Below kBigBlock these are operator new and delete.
void* AllocateBlock(std::size_t bytes);
void FreeBlock(void* p, std::size_t bytes) noexcept;

// For containers whose buffers grow big (names, sort keys, records).
template <class T>
struct BigBlockAllocator {
    using value_type = T;
    BigBlockAllocator() noexcept = default;
    template <class U>
    BigBlockAllocator(const BigBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BigBlockAllocator<U>&) const noexcept { return true; }
};

// Buffers of finished work kept for the next: a big folder's listing needs megabytes of
// passing buffers, and fresh memory costs a page fault per page touched.  Each kind of
// buffer (a vector type) has one shared stock; a buffer is handed back empty, its capacity kept.
template <class V>
class TSpareBuffers {
public:
    static TSpareBuffers& Shared()
    {
        static auto* stock = new TSpareBuffers; // used by threads that outlive statics
        return *stock;
    }
    V Take()
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FSpare.empty())
            return V();
        V v = std::move(FSpare.back());
        FSpare.pop_back();
        FBytes -= bytesOf(v);
        return v;
    }
    void Give(V&& v)
    {
        const std::size_t bytes = bytesOf(v);
        if (bytes == 0 || bytes > kMaxOne)
            return;
        v.clear();
        std::lock_guard<std::mutex> g(FLock);
        if (FSpare.size() >= kMaxCount || FBytes + bytes > kMaxAll)
            return;
        FBytes += bytes;
        FSpare.push_back(std::move(v));
    }

private:
    static std::size_t bytesOf(const V& v) { return v.capacity() * sizeof(typename V::value_type); }
    static constexpr std::size_t kMaxCount = 24;
    static constexpr std::size_t kMaxOne = std::size_t(32) << 20;
    static constexpr std::size_t kMaxAll = std::size_t(64) << 20;
    std::mutex FLock;
    std::vector<V> FSpare;
    std::size_t FBytes = 0;
};

// Slots of one size for objects made and freed by the hundred thousand on several threads.
// Each thread takes and gives back slots through a small cache of its own; the slots are
// carved from 2 MiB pages (the first from a smaller one) and kept for reuse, never returned
// to the system.  The first touch of a fresh page takes milliseconds on some machines, so the
// next page is made ready by a thread that carves from the current one, outside the lock,
// while the others go on taking slots.  A slab must outlive every thread that used it (make
// it once and never destroy it); a process has at most four.
class TFixedSlab {
public:
    explicit TFixedSlab(std::size_t slotSize);
    TFixedSlab(const TFixedSlab&) = delete;
    TFixedSlab& operator=(const TFixedSlab&) = delete;

    void* Allocate();
    void Free(void* p) noexcept;
    std::size_t SlotSize() const { return FSlotSize; }
    // Slots handed out and not given back; any thread.
    std::size_t SlotsInUse() const;

    struct Slot {
        Slot* Next;
    };
    struct Cache;

private:
    friend struct Cache;
    Cache& LocalCache();
    void Refill(Cache& c);
    void TakeBack(Slot* head, Slot* tail, std::size_t count) noexcept;

    const std::size_t FSlotSize;
    const int FId;
    mutable std::mutex FLock;
    Slot* FFree = nullptr;
    std::size_t FFreeCount = 0;
    char* FCarve = nullptr;
    char* FCarveEnd = nullptr;
    std::size_t FPageBytes = 0; // of the page carved now
    char* FNextPage = nullptr; // made ready while the current page is carved
    bool FPreparing = false;   // a thread is making the next page ready
    std::size_t FCarved = 0;
    std::vector<Cache*> FCaches; // of the threads that took slots, for SlotsInUse
};

} // namespace platform
