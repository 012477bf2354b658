// Thread-local slots, mutexes, auto-reset events and the condition wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/support/sync.hpp"

namespace {

namespace sys = talvex::sys;

TEST(SlotKey, EachThreadSeesOnlyItsOwnValue) {
  sys::SlotKey *key = sys::slotKeyNew();
  ASSERT_NE(key, nullptr);
  int mine = 1, theirs = 2;
  EXPECT_EQ(sys::slotGet(key), nullptr);
  sys::slotSet(key, &mine);
  void *seenBefore = &mine, *seenAfter = nullptr;
  std::thread t([&] {
    seenBefore = sys::slotGet(key);  // never set on this thread
    sys::slotSet(key, &theirs);
    seenAfter = sys::slotGet(key);
  });
  t.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(sys::slotGet(key), &mine);
  sys::slotKeyFree(key);
}

TEST(Mutex, SerialisesIncrements) {
  sys::Mutex *m = sys::mutexNew();
  ASSERT_NE(m, nullptr);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      sys::MutexLock lock(m);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  sys::mutexClose(m);
}

TEST(Event, TwoSignalsBeforeAWaitLetOneWaitPass) {
  sys::Event *e = sys::eventNew();
  ASSERT_NE(e, nullptr);
  sys::eventSignal(e);
  sys::eventSignal(e);
  sys::eventWait(e);  // passes: the event was set
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    sys::eventWait(e);  // must block: the event reset itself
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed.load());
  sys::eventSignal(e);
  waiter.join();
  EXPECT_TRUE(passed.load());
  sys::eventClose(e);
}

// The waiter releases the mutex while it waits: the other thread can take
// it, signal and release, and the waiter returns holding the mutex.
TEST(ConditionWait, ReleasesTheMutexWhileWaiting) {
  sys::Mutex *m = sys::mutexNew();
  sys::Event *e = sys::eventNew();
  int shared = 0;
  sys::mutexLock(m);
  std::thread signaller([&] {
    sys::mutexLock(m);
    shared = 1;
    sys::eventSignal(e);
    sys::mutexUnlock(m);
  });
  while (shared == 0) sys::conditionWait(e, m);
  EXPECT_EQ(shared, 1);
  sys::mutexUnlock(m);  // we hold it again: unlocking is ours to do
  signaller.join();
  sys::eventClose(e);
  sys::mutexClose(m);
}

}  // namespace
