// SPDX-License-Identifier: MIT
#include "publish/BoundedRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemora {
namespace {

std::vector<std::string> Drain(CBoundedRing<std::string>& ring) {
    std::vector<std::string> items;
    while (!ring.Empty()) {
        items.push_back(ring.PopFront());
    }
    return items;
}

// Past its capacity the ring keeps the newest, in order, however often it wraps.
TEST(BoundedRingTest, AFullRingDropsTheOldest) {
    CBoundedRing<std::string> ring(3);
    std::vector<bool> kept;
    for (int i = 1; i <= 8; ++i) {
        kept.push_back(ring.PushBack(std::to_string(i)));
    }
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, false, false, false, false}));
    EXPECT_EQ(Drain(ring), (std::vector<std::string>{"6", "7", "8"}));
    // Emptied part-way round, it fills again from where it stands.
    for (int i = 9; i <= 12; ++i) {
        ring.PushBack(std::to_string(i));
    }
    EXPECT_EQ(Drain(ring), (std::vector<std::string>{"10", "11", "12"}));
}

// What was taken for sending and is put back goes in front, before what came since;
// a full ring does not take it.
TEST(BoundedRingTest, PutBackGoesInFront) {
    CBoundedRing<std::string> ring(3);
    EXPECT_TRUE(ring.PushFront("2"));
    EXPECT_TRUE(ring.PushBack("3"));
    EXPECT_TRUE(ring.PushFront("1"));
    std::string refused = "0";
    EXPECT_FALSE(ring.PushFront(std::move(refused)));
    EXPECT_EQ(refused, "0");
    EXPECT_FALSE(ring.PushBack("4"));
    EXPECT_EQ(Drain(ring), (std::vector<std::string>{"2", "3", "4"}));
}

// Readings ("r...") go before events ("E..."), wherever the ring's head stands: the
// oldest reading, else the new reading, else the oldest event.
TEST(BoundedRingTest, AFullRingDropsTheOldestExpendableFirst) {
    const auto reading = [](const std::string& item) { return item[0] == 'r'; };
    struct Row {
        std::vector<std::string> before;  // pushed first (the ring holds 4)
        std::string pushed;
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {{"E1", "E2", "r1", "r2"}, "r3", {"E1", "E2", "r2", "r3"}},
        {{"E1", "r1", "E2", "r2"}, "E3", {"E1", "E2", "r2", "E3"}},
        {{"r1", "E1", "E2", "E3"}, "r2", {"E1", "E2", "E3", "r2"}},
        {{"E1", "E2", "E3", "r1"}, "E4", {"E1", "E2", "E3", "E4"}},
        {{"E1", "E2", "E3", "E4"}, "r1", {"E1", "E2", "E3", "E4"}},
        {{"E1", "E2", "E3", "E4"}, "E5", {"E2", "E3", "E4", "E5"}},
    };
    for (const Row& row : rows) {
        for (int turn = 0; turn < 4; ++turn) {  // the head at each place of the block
            CBoundedRing<std::string> ring(4);
            for (int i = 0; i < turn; ++i) {
                ring.PushBack("x");
                ring.PopFront();
            }
            for (std::string item : row.before) {
                EXPECT_TRUE(ring.PushBack(std::move(item), reading));
            }
            EXPECT_FALSE(ring.PushBack(std::string(row.pushed), reading));
            EXPECT_EQ(Drain(ring), row.after) << row.pushed << " turn " << turn;
        }
    }
}

}  // namespace
}  // namespace vemora
