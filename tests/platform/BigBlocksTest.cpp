#include "platform/BigBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using platform::BigBlockAllocator;
using platform::TFixedSlab;

TEST(BigBlocks, ContainersKeepTheirContentsAcrossTheBigBlockBound)
{
    // Growing past the bound moves the contents from the heap to mapped pages and on.
    std::vector<std::uint32_t, BigBlockAllocator<std::uint32_t>> v;
    for (std::uint32_t i = 0; i < 3'000'000; ++i)
        v.push_back(i * 7);
    for (std::uint32_t i = 0; i < 3'000'000; i += 9973)
        ASSERT_EQ(v[i], i * 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % (std::uintptr_t(2) << 20), 0u) << "a big block starts on a huge page";
    v.shrink_to_fit();
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v[9], 63u);
}

TEST(BigBlocks, SlabSlotsAreDistinctAlignedAndCountedAcrossThreads)
{
    // A slab lives as long as the threads that used it (their caches point to it).
    static TFixedSlab& slab = *new TFixedSlab(200);
    EXPECT_EQ(slab.SlotSize() % alignof(std::max_align_t), 0u);
    EXPECT_GE(slab.SlotSize(), 200u);

    // Made on eight threads, written through, freed on another thread (as old lists are).
    constexpr int kThreads = 8, kEach = 20'000;
    std::vector<std::vector<void*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                void* p = slab.Allocate();
                std::memset(p, t + 1, slab.SlotSize());
                made[std::size_t(t)].push_back(p);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(slab.SlotsInUse(), std::size_t(kThreads * kEach));

    std::set<void*> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (void* p : made[std::size_t(t)]) {
            distinct.insert(p);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
            // Nobody else wrote into this slot.
            const auto* bytes = static_cast<const unsigned char*>(p);
            ASSERT_TRUE(std::all_of(bytes, bytes + slab.SlotSize(), [&](unsigned char b) { return b == t + 1; }));
        }
    EXPECT_EQ(distinct.size(), std::size_t(kThreads * kEach));

    std::thread freer([&] {
        for (auto& list : made)
            for (void* p : list)
                slab.Free(p);
    });
    freer.join();
    EXPECT_EQ(slab.SlotsInUse(), 0u);

    // Freed slots are made again before new pages are taken: a second round reuses them all.
    std::vector<void*> again;
    for (int i = 0; i < kThreads * kEach; ++i)
        again.push_back(slab.Allocate());
    for (void* p : again)
        EXPECT_TRUE(distinct.count(p)) << "a fresh slot while freed ones were there";
    EXPECT_EQ(slab.SlotsInUse(), std::size_t(kThreads * kEach));
    for (void* p : again)
        slab.Free(p);
    EXPECT_EQ(slab.SlotsInUse(), 0u);
}

TEST(BigBlocks, SpareBuffersComeBackEmptyWithTheirRoom)
{
    using Buffer = std::vector<int, BigBlockAllocator<int>>;
    auto& stock = platform::TSpareBuffers<Buffer>::Shared();
    Buffer b(500'000, 1);
    const int* room = b.data();
    stock.Give(std::move(b));
    Buffer again = stock.Take();
    EXPECT_TRUE(again.empty());
    EXPECT_GE(again.capacity(), 500'000u);
    EXPECT_EQ(again.data(), room);
    EXPECT_EQ(stock.Take().capacity(), 0u) << "one buffer given, one taken";
}
