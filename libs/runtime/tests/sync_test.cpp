#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/fair_mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/semaphore.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;

// Threads queue on the lock one at a time while it is held; each must get it
// in the order in which it started waiting.
TEST(FairMutex, GrantsTheLockInArrivalOrder) {
  FairMutex mutex;
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;

  mutex.lock();
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_add(1);
      mutex.lock();
      {
        std::lock_guard lk(order_mutex);
        order.push_back(i);
      }
      mutex.unlock();
    });
    // Let thread i take its ticket before thread i+1 starts.
    while (waiting.load() != i + 1) std::this_thread::yield();
    std::this_thread::sleep_for(2ms);
  }
  mutex.unlock();
  for (auto& t : threads) t.join();

  std::vector<int> expected(32);
  for (int i = 0; i < 32; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(TimedSemaphore, FourthAcquireWaitsUntilAPermitIsReturned) {
  auto sem = TimedSemaphore::create(3);
  std::vector<TimedSemaphore::Permit> held;
  for (int i = 0; i < 3; ++i) {
    auto p = sem->acquire_for(10ms);
    ASSERT_TRUE(p);
    held.push_back(std::move(*p));
  }
  EXPECT_FALSE(sem->acquire_for(20ms));

  // A permit handed to another thread and released there frees a slot.
  std::thread([p = std::move(held.back())]() mutable { p.release(); }).join();
  held.pop_back();
  EXPECT_TRUE(sem->acquire_for(10ms));
}

TEST(TimedSemaphore, DroppedPermitReturnsItsSlot) {
  auto sem = TimedSemaphore::create(1);
  { auto p = sem->try_acquire(); ASSERT_TRUE(p); EXPECT_FALSE(sem->try_acquire()); }
  EXPECT_TRUE(sem->try_acquire());
}

TEST(BoundedChannel, DeliversInOrderAndBlocksWhenFull) {
  BoundedChannel<int> ch(2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));  // full

  std::thread producer([&] { EXPECT_TRUE(ch.send(3)); });  // blocks until a slot frees
  EXPECT_EQ(ch.recv(), 1);
  producer.join();
  EXPECT_EQ(ch.recv(), 2);
  EXPECT_EQ(ch.recv(), 3);
}

TEST(BoundedChannel, TimedReceiveAndClose) {
  BoundedChannel<int> ch(4);
  int out = 0;
  EXPECT_EQ(ch.recv_for(10ms, out), RecvStatus::kTimeout);
  ch.try_send(5);
  ch.close();
  EXPECT_FALSE(ch.send(6));
  EXPECT_EQ(ch.recv_for(10ms, out), RecvStatus::kValue);  // what was queued still drains
  EXPECT_EQ(out, 5);
  EXPECT_EQ(ch.recv_for(10ms, out), RecvStatus::kClosed);
}

TEST(BoundedChannel, ReceiveWithoutWaiting) {
  BoundedChannel<int> ch(4);
  int out = 0;
  EXPECT_EQ(ch.try_recv(out), RecvStatus::kTimeout);
  ch.try_send(5);
  ch.try_send(6);
  EXPECT_EQ(ch.try_recv(out), RecvStatus::kValue);
  EXPECT_EQ(out, 5);
  ch.close();
  EXPECT_EQ(ch.try_recv(out), RecvStatus::kValue);  // what was queued still drains
  EXPECT_EQ(out, 6);
  EXPECT_EQ(ch.try_recv(out), RecvStatus::kClosed);
}

TEST(OneShot, ValueTimeoutAndDroppedSender) {
  {
    auto [tx, rx] = make_oneshot<int>();
    std::thread([tx = std::move(tx)]() mutable { tx.send(42); }).join();
    int out = 0;
    EXPECT_EQ(rx.recv_for(10ms, out), RecvStatus::kValue);
    EXPECT_EQ(out, 42);
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    int out = 0;
    EXPECT_EQ(rx.recv_for(10ms, out), RecvStatus::kTimeout);
    { auto dropped = std::move(tx); }
    EXPECT_EQ(rx.recv_for(1s, out), RecvStatus::kClosed);
  }
}

}  // namespace
}  // namespace quorvane::runtime
