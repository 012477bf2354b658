// For every runtime folder.
// Thread-local slot keys, mutexes, auto-reset events and the condition wait.
// A thin layer over POSIX threads; the records live on the plain heap (not
// the aligned allocator), each behind a one-pointer holder so that owners
// keep a stable handle. Creation is assumed to succeed, as the operating
// system calls behind it do not fail in practice; a failed creation answers
// null and every operation ignores a null handle.
#pragma once

namespace talvex::support::sys {

struct SlotKey;
struct Mutex;
struct Event;

[[nodiscard]] SlotKey *slotKeyNew() noexcept;
void *slotGet(const SlotKey *key) noexcept;  // null until this thread sets it
void slotSet(SlotKey *key, void *value) noexcept;
void slotKeyFree(SlotKey *key) noexcept;

[[nodiscard]] Mutex *mutexNew() noexcept;  // always the critical-section kind
void mutexLock(Mutex *m) noexcept;
void mutexUnlock(Mutex *m) noexcept;
void mutexClose(Mutex *m) noexcept;

[[nodiscard]] Event *eventNew() noexcept;  // auto-reset, not signalled
void eventSignal(Event *e) noexcept;
void eventWait(Event *e) noexcept;  // passes once per signal; resets itself
void eventClose(Event *e) noexcept;

// Unlocks m, waits for e, locks m again.
void conditionWait(Event *e, Mutex *m) noexcept;

// The one process-wide lock, created in start-up phase 1 and never
// destroyed. It guards the shared seeding generator of the random subsystem
// only. Null before start-up.
Mutex *runtimeLock() noexcept;
// Start-up phase 1: creates the runtime lock. A second call keeps the lock
// that exists, as replacing it could strand a thread that holds it.
void runtimeLockCreate() noexcept;

// Scoped lock for C++ callers.
class MutexLock {
 public:
  explicit MutexLock(Mutex *m) noexcept : m_(m) { mutexLock(m_); }
  ~MutexLock() { mutexUnlock(m_); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

 private:
  Mutex *m_;
};

}  // namespace talvex::support::sys

// The short name the other folders use.
namespace talvex {
namespace sys = support::sys;
}
