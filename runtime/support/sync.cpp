// POSIX implementation of the synchronisation layer.
#include "runtime/support/sync.hpp"

#include <pthread.h>

#include <cstdlib>

#include "runtime/support/support.h"

namespace talvex::support::sys {

// Wraps pthread keys, mutexes and condition variables in heap records that callers reach through
// opaque handles. A mutex call goes from handle to record to the pthread mutex that the kind
// selects; an event pairs a flag with its own lock and condition variable, so a signal is
// remembered until a wait consumes it. The condition wait joins the two, and one mutex made at
// start-up serves as the process-wide lock.
struct SlotKey {
  pthread_key_t key;
};

// Record layout kept from the two-kind design: kind 0 is the in-process
// "critical section"; a nonzero kind would name a kernel handle. Only the
// first kind is ever created here, but both are served.
struct MutexRecord {
  mint kind;
  pthread_mutex_t *section;
  void *handle;
};
struct Mutex {
  MutexRecord *record;
};

struct EventRecord {
  pthread_mutex_t lock;
  pthread_cond_t cond;
  bool signalled;
};
struct EventHolder {
  EventRecord *handle;
};
struct Event {
  EventHolder *holder;
};

SlotKey *slotKeyNew() noexcept {
  auto *k = static_cast<SlotKey *>(std::malloc(sizeof(SlotKey)));
  if (k == nullptr) return nullptr;
  // The null destructor means a thread's value is not released when the thread exits; whoever set
  // it must free it.
  if (pthread_key_create(&k->key, nullptr) != 0) {
    std::free(k);
    return nullptr;
  }
  return k;
}

void *slotGet(const SlotKey *key) noexcept {
  return key == nullptr ? nullptr : pthread_getspecific(key->key);
}

void slotSet(SlotKey *key, void *value) noexcept {
  if (key != nullptr) pthread_setspecific(key->key, value);
}

void slotKeyFree(SlotKey *key) noexcept {
  if (key == nullptr) return;
  pthread_key_delete(key->key);
  std::free(key);
}

Mutex *mutexNew() noexcept {
  auto *m = static_cast<Mutex *>(std::malloc(sizeof(Mutex)));
  auto *r = static_cast<MutexRecord *>(std::malloc(sizeof(MutexRecord)));
  auto *s = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
  // The tests short-circuit, so the init runs only once all three blocks exist; free accepts null,
  // so one branch cleans up after any failure.
  if (m == nullptr || r == nullptr || s == nullptr || pthread_mutex_init(s, nullptr) != 0) {
    std::free(m);
    std::free(r);
    std::free(s);
    return nullptr;
  }
  *r = MutexRecord{0, s, nullptr};
  m->record = r;
  return m;
}

void mutexLock(Mutex *m) noexcept {
  if (m == nullptr) return;
  MutexRecord *r = m->record;
  if (r->kind == 0) pthread_mutex_lock(r->section);
  else pthread_mutex_lock(static_cast<pthread_mutex_t *>(r->handle));
}

void mutexUnlock(Mutex *m) noexcept {
  if (m == nullptr) return;
  MutexRecord *r = m->record;
  if (r->kind == 0) pthread_mutex_unlock(r->section);
  else pthread_mutex_unlock(static_cast<pthread_mutex_t *>(r->handle));
}

void mutexClose(Mutex *m) noexcept {
  if (m == nullptr) return;
  MutexRecord *r = m->record;
  // The chosen mutex is freed as well as destroyed, so a handle of nonzero kind must also be a
  // malloc'd pthread mutex.
  auto *s = r->kind == 0 ? r->section : static_cast<pthread_mutex_t *>(r->handle);
  pthread_mutex_destroy(s);
  std::free(s);
  std::free(r);
  std::free(m);
}

Event *eventNew() noexcept {
  auto *e = static_cast<Event *>(std::malloc(sizeof(Event)));
  auto *h = static_cast<EventHolder *>(std::malloc(sizeof(EventHolder)));
  auto *r = static_cast<EventRecord *>(std::malloc(sizeof(EventRecord)));
  if (e == nullptr || h == nullptr || r == nullptr) {
    std::free(e);
    std::free(h);
    std::free(r);
    return nullptr;
  }
  pthread_mutex_init(&r->lock, nullptr);
  pthread_cond_init(&r->cond, nullptr);
  r->signalled = false;
  h->handle = r;
  e->holder = h;
  return e;
}

void eventSignal(Event *e) noexcept {
  if (e == nullptr) return;
  EventRecord *r = e->holder->handle;
  pthread_mutex_lock(&r->lock);
  // The flag stays set if nobody is waiting. Signals do not count up: two before the next wait let
  // one wait pass, and a second wait blocks.
  r->signalled = true;
  pthread_cond_signal(&r->cond);
  pthread_mutex_unlock(&r->lock);
}

void eventWait(Event *e) noexcept {
  if (e == nullptr) return;
  EventRecord *r = e->holder->handle;
  // The flag is tested and cleared under the lock, and the loop sends a spurious wakeup back to
  // sleep.
  pthread_mutex_lock(&r->lock);
  while (!r->signalled) pthread_cond_wait(&r->cond, &r->lock);
  r->signalled = false;  // auto-reset: exactly one waiter passes per signal
  pthread_mutex_unlock(&r->lock);
}

// No thread may still be waiting on or signalling the event.
void eventClose(Event *e) noexcept {
  if (e == nullptr) return;
  EventRecord *r = e->holder->handle;
  pthread_cond_destroy(&r->cond);
  pthread_mutex_destroy(&r->lock);
  std::free(r);
  std::free(e->holder);
  std::free(e);
}

// The caller must hold m. A signal sent between the unlock and the wait is not lost, because the
// event's flag keeps it. Other threads may take m meanwhile, so recheck the guarded state
// afterwards.
void conditionWait(Event *e, Mutex *m) noexcept {
  mutexUnlock(m);
  eventWait(e);
  mutexLock(m);
}

namespace {
Mutex *gRuntimeLock = nullptr;
}  // namespace

Mutex *runtimeLock() noexcept { return gRuntimeLock; }

void runtimeLockCreate() noexcept {
  // If creation fails the pointer stays null, and a later call tries again.
  if (gRuntimeLock == nullptr) gRuntimeLock = mutexNew();
}

}  // namespace talvex::support::sys
