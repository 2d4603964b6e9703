/*
 * Checks the channel through its two ends: values come out in send order, and an empty queue reads
 * as Empty while a sender lives and as Closed once the last one is gone. Cases on one thread use
 * try_recv, so a wrong state shows as a status instead of a hang; the producer case blocks in
 * recv.
 */
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace twk;

TEST(Channel, DeliversInOrderThenEmptyThenClosedOnceDrained) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    tx.send(1);
    tx.send(2);
    {
        Sender<int> gone = std::move(tx); // the last sender ends here...
    }
    // ...but what it sent is still delivered before the channel reads as closed.
    Recv<int> a = rx.try_recv();
    ASSERT_EQ(a.status, RecvStatus::Message);
    EXPECT_EQ(*a.value, 1);
    EXPECT_EQ(*rx.try_recv().value, 2);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, ClosesOnlyWhenEveryCopyOfTheSenderIsGone) {
    auto [tx, rx] = make_channel<int>();
    // The copy sits behind a pointer so that its end can be placed between the two status checks.
    auto copy = std::make_unique<Sender<int>>(tx);
    { Sender<int> moved = std::move(tx); }
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    copy.reset();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, SendAfterReceiverDroppedIsANoOpAndReleasesTheValue) {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(7);
    tx.send(value); // queued, then discarded with the receiver
    { auto dropped = std::move(rx); }
    tx.send(value);
    // A single owner left means that neither the queued copy nor the late one survived.
    EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = make_channel<int>();
    constexpr int threads = 8, each = 1000;
    std::vector<std::thread> producers;
    // Each producer owns a copy of the sender, so once tx is gone the channel closes when the last
    // thread ends. The ranges do not overlap: thread 2 sends 2000 to 2999.
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([t, s = tx] {
            for (int i = 0; i < each; ++i) s.send(t * each + i);
        });
    { Sender<int> last = std::move(tx); }
    std::set<int> seen;
    for (;;) {
        Recv<int> r = rx.recv();
        if (r.status == RecvStatus::Closed) break;
        ASSERT_EQ(r.status, RecvStatus::Message);
        seen.insert(*r.value);
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(seen.size(), std::size_t{threads * each});
}

namespace {
std::atomic<int> g_wakes{0};
void count_wake() {
    ++g_wakes;
}
} // namespace

TEST(Channel, EverySendWakesTheFrameLoop) {
    set_wake_hook(&count_wake);
    g_wakes = 0;
    {
        auto [tx, rx] = make_channel<int>();
        tx.send(1);
        tx.send(2);
    }
    set_wake_hook(nullptr);
    EXPECT_GE(g_wakes.load(), 2);
}
