#include "bridge/ports.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "bridge/qt_queue.hpp"
#include "qt_testing.hpp"

namespace bridge {
namespace {

using ui_abi::Value;

// Holds tasks until the test runs or drops them.
class ManualQueue : public WindowQueue {
 public:
  void queue(std::function<void()> task) override {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(task));
  }
  std::size_t drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lk(mu_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    return tasks.size();
  }
  void drop() {
    std::lock_guard lk(mu_);
    tasks_.clear();
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

UiCObject int_message(std::int32_t i) {
  UiCObject o{};
  o.kind = UiCObject_kInt32;
  o.value.as_int32 = i;
  return o;
}

struct ReleaseCount {
  std::atomic<int> calls{0};
};

UiCObject external_message(std::uint8_t* data, ReleaseCount* count) {
  UiCObject o{};
  o.kind = UiCObject_kExternalTypedData;
  o.value.as_external_typed_data = {UiTypedData_kUint8, 4, data, count, [](intptr_t, void* peer) {
                                      ++static_cast<ReleaseCount*>(peer)->calls;
                                    }};
  return o;
}

TEST(PortDirectory, RefusesWhatItMustNotDeliver) {
  PortDirectory dir;
  auto queue = std::make_shared<ManualQueue>();
  WindowId w = dir.add_window(queue);
  std::vector<Value> got;
  auto handler = [&](Value v) { got.push_back(std::move(v)); };
  UiCObject one = int_message(1), two = int_message(2);

  struct Case {
    const char* what;
    std::function<bool()> post;  // the post under test; true means it was accepted
    bool accepted;
  };
  Port once = dir.open_port(w, true, handler);
  Port closed = dir.open_port(w, false, handler);
  dir.close_port(closed);
  const Case cases[] = {
      {"unknown port", [&] { return dir.post(9999, one); }, false},
      {"port 0", [&] { return dir.post(0, one); }, false},
      {"first post to a one-shot port", [&] { return dir.post(once, one); }, true},
      {"second post to a one-shot port", [&] { return dir.post(once, two); }, false},
      {"closed port", [&] { return dir.post(closed, one); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.post(), c.accepted) << c.what;
  queue->drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Value{std::int32_t{1}});  // the first result is kept
  EXPECT_EQ(dir.open_port(12345, false, handler), 0);
  EXPECT_EQ(dir.open_port_count(), 0u);
}

TEST(PortDirectory, ClosingAPortDropsWhatIsStillQueued) {
  PortDirectory dir;
  auto queue = std::make_shared<ManualQueue>();
  WindowId w = dir.add_window(queue);
  int delivered = 0;
  Port p = dir.open_port(w, false, [&](Value) { ++delivered; });
  UiCObject m = int_message(5);
  ASSERT_TRUE(dir.post(p, m));
  dir.close_port(p);  // a listener that cancels
  EXPECT_FALSE(dir.post(p, m));
  queue->drain();
  EXPECT_EQ(delivered, 0);
}

TEST(PortDirectory, AClosingWindowClosesItsPortsOnly) {
  PortDirectory dir;
  auto qa = std::make_shared<ManualQueue>(), qb = std::make_shared<ManualQueue>();
  WindowId a = dir.add_window(qa), b = dir.add_window(qb);
  Port pa = dir.open_port(a, false, [](Value) {});
  Port pb = dir.open_port(b, false, [](Value) {});
  dir.close_window(a);
  UiCObject m = int_message(1);
  EXPECT_FALSE(dir.post(pa, m));
  EXPECT_TRUE(dir.post(pb, m));
  EXPECT_EQ(dir.open_port(a, false, [](Value) {}), 0);
  EXPECT_EQ(dir.open_port_count(), 1u);
}

TEST(PortDirectory, ExternalDataPassesOnlyWhenAccepted) {
  PortDirectory dir;
  auto queue = std::make_shared<ManualQueue>();
  WindowId w = dir.add_window(queue);
  std::uint8_t data[4] = {1, 2, 3, 4};
  ReleaseCount count;
  UiCObject m = external_message(data, &count);
  EXPECT_FALSE(dir.post(777, m));
  EXPECT_EQ(count.calls, 0);  // refused: still the core's

  // Accepted, then the window goes before the message is handled: released once.
  Port p = dir.open_port(w, false, [](Value) {});
  ASSERT_TRUE(dir.post(p, m));
  dir.close_window(w);
  EXPECT_EQ(count.calls, 0);
  queue->drop();
  EXPECT_EQ(count.calls, 1);
}

TEST(PortDirectory, KeepsEachSendersOrderUnderConcurrentPosts) {
  PortDirectory dir;
  auto queue = std::make_shared<ManualQueue>();
  WindowId w = dir.add_window(queue);
  constexpr int kThreads = 6, kPosts = 400;
  std::vector<std::vector<int>> seen(kThreads);
  Port p = dir.open_port(w, false, [&](Value v) {
    int x = std::get<std::int32_t>(v.v);
    seen[x / kPosts].push_back(x % kPosts);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        UiCObject m = int_message(t * kPosts + i);
        EXPECT_TRUE(dir.post(p, m));
      }
    });
  for (auto& t : threads) t.join();
  queue->drain();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "sender " << t;
  }
}

TEST(PortDirectory, AOneShotPortAcceptsExactlyOneOfRacingPosts) {
  PortDirectory dir;
  auto queue = std::make_shared<ManualQueue>();
  WindowId w = dir.add_window(queue);
  for (int round = 0; round < 50; ++round) {
    int delivered = 0;
    Port p = dir.open_port(w, true, [&](Value) { ++delivered; });
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        UiCObject m = int_message(t);
        if (dir.post(p, m)) ++accepted;
      });
    for (auto& t : threads) t.join();
    queue->drain();
    ASSERT_EQ(accepted.load(), 1);
    ASSERT_EQ(delivered, 1);
  }
  EXPECT_EQ(dir.open_port_count(), 0u);
}

using testing::app;
using testing::process_until;

TEST(QtWindowQueue, DeliversOnTheWindowThreadInOrder) {
  app();
  PortDirectory dir;
  auto queue = std::make_shared<QtWindowQueue>();
  WindowId w = dir.add_window(queue);
  std::vector<int> got;
  std::thread::id main = std::this_thread::get_id();
  bool wrong_thread = false;
  Port p = dir.open_port(w, false, [&](Value v) {
    wrong_thread |= std::this_thread::get_id() != main;
    got.push_back(std::get<std::int32_t>(v.v));
  });
  std::thread core([&] {
    for (int i = 0; i < 200; ++i) {
      UiCObject m = int_message(i);
      dir.post(p, m);
    }
  });
  core.join();
  ASSERT_TRUE(process_until([&] { return got.size() == 200; }));
  EXPECT_FALSE(wrong_thread);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(got[i], i);
  dir.close_window(w);
}

TEST(QtWindowQueue, AWindowGoneBeforeItsEventsReleasesTheirData) {
  app();
  PortDirectory dir;
  auto queue = std::make_shared<QtWindowQueue>();
  WindowId w = dir.add_window(queue);
  Port p = dir.open_port(w, false, [](Value) { ADD_FAILURE() << "delivered after close"; });
  std::uint8_t data[4] = {};
  ReleaseCount count;
  UiCObject m = external_message(data, &count);
  ASSERT_TRUE(dir.post(p, m));
  ASSERT_TRUE(dir.post(p, m));
  dir.close_window(w);
  queue.reset();  // the receiver goes, and with it the pending calls
  EXPECT_EQ(count.calls, 2);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace bridge
