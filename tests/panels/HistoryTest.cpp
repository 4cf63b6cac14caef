/*
 * Exercises a bounded back and forward history of folder paths: a list of entries plus a current
 * position. Add appends and makes the new entry current, while Back and Forward move the position
 * and return the entry reached, or an empty string when there is none.
 */
#include "panels/History.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(History, FreshHistoryHasNothingToStepTo)
{
    TKRStringHistory h(20);
    int events = 0;
    h.OnChange = [&](TKRStringHistory*) { ++events; };
    EXPECT_FALSE(h.CanBack());
    EXPECT_FALSE(h.CanForward());
    EXPECT_EQ(h.Back(), QString());
    EXPECT_EQ(h.Forward(), QString());
    EXPECT_EQ(h.Get(0), QString());
    EXPECT_EQ(events, 0);
}

TEST(History, SameFolderTwiceKeepsOneEntryButCaseMakesAnother)
{
    TKRStringHistory h(20);
    h.Add("/home/a");
    h.Add("/home/a");
    EXPECT_EQ(h.LastIndex(), 0);
    h.Add("/home/A"); // a different folder on a case-sensitive file system
    EXPECT_EQ(h.LastIndex(), 1);
}

TEST(History, FullHistoryDropsTheOldest)
{
    TKRStringHistory h(20);
    // Twenty-one adds exceed the capacity of 20, so "/f1" falls out and every later entry moves
    // down one index.
    for (int i = 1; i <= 21; ++i)
        h.Add(QString("/f%1").arg(i));
    EXPECT_EQ(h.LastIndex(), 19);
    EXPECT_EQ(h.Get(0), "/f2");
    EXPECT_EQ(h.Get(19), "/f21");
    // Eighteen steps from index 19 reach index 1, which leaves one step to "/f2".
    for (int i = 0; i < 18; ++i)
        h.Back();
    EXPECT_EQ(h.Back(), "/f2");
    int events = 0;
    h.OnChange = [&](TKRStringHistory*) { ++events; };
    EXPECT_EQ(h.Back(), QString()); // at the oldest: nothing, no event
    EXPECT_EQ(events, 0);
}

TEST(History, AddingAfterSteppingBackDropsTheForwardEntries)
{
    TKRStringHistory h(20);
    for (const char* p : {"/1", "/2", "/3", "/4", "/5"})
        h.Add(p);
    EXPECT_EQ(h.Back(), "/4");
    EXPECT_EQ(h.Back(), "/3");
    EXPECT_TRUE(h.CanForward());
    h.Add("/5"); // equal to the newest entry: nothing changes
    EXPECT_EQ(h.CurrentIndex(), 2);
    EXPECT_EQ(h.LastIndex(), 4);
    h.Add("/new");
    // "/new" lands at index 3, right after "/3", and replaces both "/4" and "/5".
    EXPECT_EQ(h.LastIndex(), 3);
    EXPECT_FALSE(h.CanForward());
    EXPECT_EQ(h.Get(3), "/new");
    EXPECT_EQ(h.Get(4), QString());
    EXPECT_EQ(h.Back(), "/3");
    EXPECT_EQ(h.Forward(), "/new");
}
