// SPDX-License-Identifier: MIT
#include "publish/PublishQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vemora {
namespace {

SPublishMessage Message(bool reading, unsigned port = 1) {
    SPublishMessage message;
    message.reading = reading;
    message.port = port;
    return message;
}

std::vector<std::uint64_t> Seqs(const std::vector<SPublishMessage>& batch) {
    std::vector<std::uint64_t> seqs;
    for (const SPublishMessage& m : batch) {
        seqs.push_back(m.seq);
    }
    return seqs;
}

// A batch the link could not send goes back in front, in order; when readings came in
// meanwhile, what no longer fits is counted and told first, before the rest.
TEST(PublishQueue, WhatGoesBackKeepsItsOrderAndWhatDoesNotFitIsCounted) {
    CPublishQueue queue(4);
    ASSERT_EQ(queue.Error(), "");
    for (int i = 0; i < 4; ++i) {
        queue.Push(Message(true));  // seq 1 to 4
    }
    std::vector<SPublishMessage> batch;
    std::uint64_t dropped = 0;
    std::uint64_t droppedSeq = 0;
    ASSERT_EQ(queue.Take(1, 8, batch, dropped, droppedSeq), CPublishQueue::ETake::Messages);
    EXPECT_EQ(Seqs(batch), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    queue.Push(Message(true));  // 5
    queue.Push(Message(true));  // 6
    // 1 went out (the library has it); 2, 3 and 4 come back, and only two places are left.
    queue.PutBack(batch, 1);
    EXPECT_EQ(queue.DroppedTotal(), 1u);
    std::vector<SPublishMessage> next;
    ASSERT_EQ(queue.Take(1, 8, next, dropped, droppedSeq), CPublishQueue::ETake::Dropped);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(droppedSeq, 7u);
    ASSERT_EQ(queue.Take(1, 8, next, dropped, droppedSeq), CPublishQueue::ETake::Messages);
    EXPECT_EQ(Seqs(next), (std::vector<std::uint64_t>{3, 4, 5, 6}));
    EXPECT_EQ(queue.Take(1, 8, next, dropped, droppedSeq), CPublishQueue::ETake::Nothing);
}

// Messages of another port wait: the link first says goodbye on the old one.
TEST(PublishQueue, TakesOnlyThePortAskedFor) {
    CPublishQueue queue(8);
    queue.Push(Message(false, 1));
    queue.Push(Message(true, 1));
    queue.Push(Message(false, 3));
    std::vector<SPublishMessage> batch;
    std::uint64_t dropped = 0;
    std::uint64_t droppedSeq = 0;
    EXPECT_EQ(queue.Take(3, 8, batch, dropped, droppedSeq), CPublishQueue::ETake::OtherPort);
    EXPECT_TRUE(batch.empty());
    ASSERT_EQ(queue.Take(1, 8, batch, dropped, droppedSeq), CPublishQueue::ETake::Messages);
    EXPECT_EQ(Seqs(batch), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(queue.Look().frontPort, 3u);
}

}  // namespace
}  // namespace vemora
