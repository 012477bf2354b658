// The method registry and each thread's generators: per-method slots, the
// current slot, copy-on-write sharing with snapshots, seeding by method code
// and the random-block stack.
//
// A generator lives while it holds a share: each method slot that holds it
// holds one, each marked snapshot one. The current slot holds none; it always
// names the generator in its method's slot. Share counts are plain integers:
// only the owning thread and its own snapshots ever touch them.
#include <cstring>
#include <ctime>

#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/sync.hpp"

namespace talvex::rng {
namespace {

// Written only during start-up, before a second thread uses the runtime.
RandomGeneratorMethod *gRegistry = nullptr;
mint gMethodCount = 0;
sys::SlotKey *gCurrentSlot = nullptr;
char *gDefaultName = nullptr;

// ORDER METHODCODE: codes looked up first match wins; the last two rows are
// therefore never chosen.
struct MethodCode {
  mint code;
  const char *name;
};
constexpr MethodCode kMethodCodes[] = {
    {1, "ExtendedCA"}, {2, "MKL"},       {3, "MersenneTwister"},
    {4, "ParallelGenerator"}, {0, "Automatic"}, {1, "Default"},
};

char *copyName(const char *name) noexcept {
  const std::size_t len = std::strlen(name);
  auto *copy = static_cast<char *>(mem::allocate(len + 1));
  if (copy != nullptr) std::memcpy(copy, name, len + 1);
  return copy;
}

RandomGeneratorTag *newTag(mint id, const char *name) noexcept {
  auto *tag = static_cast<RandomGeneratorTag *>(mem::allocate(sizeof(RandomGeneratorTag)));
  char *copy = copyName(name);
  if (tag == nullptr || copy == nullptr) {
    mem::release(tag);
    mem::release(copy);
    return nullptr;
  }
  *tag = RandomGeneratorTag{id, copy, 0};
  return tag;
}

void freeTag(RandomGeneratorTag *tag) noexcept {
  if (tag == nullptr) return;
  mem::release(tag->methodName);
  mem::release(tag);
}

sys::SlotKey *methodSlot(const RandomGeneratorMethod *m) noexcept {
  return static_cast<sys::SlotKey *>(m->slotKey);
}

RandomGenerator *slotOf(const RandomGenerator *g) noexcept {
  RandomGeneratorMethod *m = methodById(g->tag->methodId);
  return m == nullptr ? nullptr : static_cast<RandomGenerator *>(sys::slotGet(methodSlot(m)));
}

void setSlotOf(const RandomGenerator *g, RandomGenerator *value) noexcept {
  if (RandomGeneratorMethod *m = methodById(g->tag->methodId)) sys::slotSet(methodSlot(m), value);
}

// Frees the tag and hands the generator to its method.
void destroy(RandomGenerator *g) noexcept {
  RandomGeneratorMethod *m = methodById(g->tag->methodId);
  freeTag(g->tag);
  g->tag = nullptr;
  if (m != nullptr && m->free != nullptr) m->free(g);
}

void addShare(RandomGenerator *g) noexcept {
  if (g->tag->shareCount >= 0) ++g->tag->shareCount;
}

void dropShare(RandomGenerator *g) noexcept {
  if (g->tag->shareCount > 0 && g->tag->shareCount-- == 1) destroy(g);
}

// A copy for a new owner, with a tag of its own and no shares; null when the
// method cannot clone.
RandomGenerator *fork(const RandomGenerator *g) noexcept {
  RandomGeneratorMethod *m = methodById(g->tag->methodId);
  if (m == nullptr || m->clone == nullptr) return nullptr;
  RandomGenerator *copy = m->clone(const_cast<RandomGenerator *>(g));
  if (copy == nullptr) return nullptr;
  copy->tag = newTag(g->tag->methodId, g->tag->methodName);
  if (copy->tag == nullptr) {
    if (m->free != nullptr) m->free(copy);
    return nullptr;
  }
  return copy;
}

void seedGenerator(RandomGenerator *g, const umint *seed, mint count) noexcept {
  if (g->seed == nullptr) return;
  if (count > 0) {
    g->seed(g, seed, count);
  } else {
    const umint clockWord = clockSeedWord();
    g->seed(g, &clockWord, 1);
  }
}

// A generator still shared with a snapshot is forked first, so the snapshot
// keeps the untouched one; a failed fork leaves the entry unseeded.
void seedEntry(RandomSnapshotEntry *e, const umint *seed, mint count) noexcept {
  if (e->generator->tag->shareCount > 1) {
    RandomGenerator *copy = fork(e->generator);
    if (copy == nullptr) return;
    e->generator = copy;
  }
  seedGenerator(e->generator, seed, count);
}

RandomStateSnapshot *newSnapshot() noexcept {
  auto *s = static_cast<RandomStateSnapshot *>(mem::allocate(sizeof(RandomStateSnapshot)));
  if (s != nullptr) *s = RandomStateSnapshot{nullptr, nullptr, 0};
  return s;
}

RandomSnapshotEntry *appendEntry(RandomStateSnapshot *s, RandomSnapshotEntry *last,
                                 RandomGenerator *g) noexcept {
  auto *e = static_cast<RandomSnapshotEntry *>(mem::allocate(sizeof(RandomSnapshotEntry)));
  if (e == nullptr) return nullptr;
  *e = RandomSnapshotEntry{0, g, nullptr, last};
  if (last == nullptr)
    s->first = e;
  else
    last->next = e;
  return e;
}

// Releases a thread's generators when the thread ends: the slots have no
// destructor of their own. Armed by the first install on the thread.
struct ThreadRelease {
  bool armed = false;
  ~ThreadRelease() {
    if (armed) RandomState_releaseThread();
  }
};
thread_local ThreadRelease tThreadRelease;

// A generator of no holder (made by select or forked by seeding, never
// installed) would otherwise be lost with its snapshot.
void releaseUnheld(RandomGenerator *g) noexcept {
  if (g->tag->shareCount == 0) destroy(g);
}

}  // namespace

RandomGeneratorMethod *methodRegistry() noexcept { return gRegistry; }

RandomGeneratorMethod *methodById(mint id) noexcept {
  for (RandomGeneratorMethod *m = gRegistry; m != nullptr; m = m->next)
    if (m->id == id) return m;
  return nullptr;
}

mint RandomGeneratorMethod_find(const char *name) noexcept {
  if (name == nullptr) return 0;
  for (RandomGeneratorMethod *m = gRegistry; m != nullptr; m = m->next)
    if (std::strcmp(m->name, name) == 0) return m->id;
  return 0;
}

const char *defaultMethodName() noexcept { return gDefaultName; }

umint clockSeedWord() noexcept { return static_cast<umint>(std::clock()); }

RandomGenerator *RandomGenerator_current() noexcept {
  auto *g = static_cast<RandomGenerator *>(sys::slotGet(gCurrentSlot));
  if (g == nullptr) {
    // A host thread's first draw: a clock-seeded default generator.
    RandomState_restore(RandomState_select("Default", nullptr, nullptr, -1));
    g = static_cast<RandomGenerator *>(sys::slotGet(gCurrentSlot));
    if (g == nullptr) return nullptr;
  }
  if (g->tag->shareCount <= 1) return g;
  // Shared with a snapshot (a random block): the draw needs a private copy.
  // Without one it must not draw at all, since advancing the shared
  // generator would advance the snapshot the block's end restores.
  RandomGenerator *copy = fork(g);
  if (copy == nullptr) return nullptr;
  addShare(copy);
  dropShare(g);
  setSlotOf(copy, copy);
  sys::slotSet(gCurrentSlot, copy);
  return copy;
}

RandomStateSnapshot *RandomState_capture(const umint *seed, mint count) noexcept {
  RandomStateSnapshot *s = newSnapshot();
  if (s == nullptr) return nullptr;
  RandomSnapshotEntry *last = nullptr;
  for (RandomGeneratorMethod *m = gRegistry; m != nullptr; m = m->next) {
    auto *g = static_cast<RandomGenerator *>(sys::slotGet(methodSlot(m)));
    if (g == nullptr) continue;
    RandomGenerator *current = RandomGenerator_current();
    if (current == nullptr) {  // the current generator could not be made private
      RandomState_release(s);
      return nullptr;
    }
    // The entry takes the slot's content after copy-on-write. Had it kept g
    // when the call above forked it, g would be held by the older snapshot
    // alone (share count 1), and seeding the entry would then reseed that
    // snapshot's generator in place instead of a private copy.
    g = static_cast<RandomGenerator *>(sys::slotGet(methodSlot(m)));
    RandomSnapshotEntry *e = appendEntry(s, last, g);
    if (e == nullptr) {
      RandomState_release(s);
      return nullptr;
    }
    last = e;
    if (seed != nullptr) seedEntry(e, seed, count);
    if (current != nullptr && current->tag->methodId == m->id) e->flags |= kEntryIsCurrent;
  }
  return s;
}

RandomStateSnapshot *RandomState_select(const char *name, void *params, const umint *seed,
                                        mint count) noexcept {
  if (name == nullptr) return RandomState_capture(seed, count);
  if (std::strcmp(name, "Default") == 0) {
    if (gDefaultName == nullptr) return nullptr;
    name = gDefaultName;
    if (count == 0) count = -1;
  }
  const mint id = RandomGeneratorMethod_find(name);
  if (id == 0) return nullptr;
  RandomGeneratorMethod *m = methodById(id);
  const bool seedFlag = seed != nullptr || count < 0;
  auto *g = static_cast<RandomGenerator *>(sys::slotGet(methodSlot(m)));
  const bool fresh = g == nullptr;
  if (fresh) {
    if (m->allocate == nullptr || (g = m->allocate(params)) == nullptr) return nullptr;
    g->tag = newTag(id, name);
    if (g->tag == nullptr) {
      if (m->free != nullptr) m->free(g);
      return nullptr;
    }
  }
  RandomStateSnapshot *s = newSnapshot();
  RandomSnapshotEntry *e = s == nullptr ? nullptr : appendEntry(s, nullptr, g);
  if (e == nullptr) {
    releaseUnheld(g);
    mem::release(s);
    return nullptr;
  }
  // A new generator is never made current unseeded: without a seed it
  // starts from the clock, as the start-up generator does.
  if (seedFlag)
    seedEntry(e, seed, count);
  else if (fresh)
    seedGenerator(g, nullptr, 0);
  e->flags |= kEntryIsCurrent;
  return s;
}

void RandomState_mark(RandomStateSnapshot *s) noexcept {
  if (s == nullptr || s->marked) return;
  for (RandomSnapshotEntry *e = s->first; e != nullptr; e = e->next) addShare(e->generator);
  s->marked = 1;
}

void RandomState_install(RandomStateSnapshot *s) noexcept {
  if (s == nullptr) return;
  tThreadRelease.armed = true;
  for (RandomSnapshotEntry *e = s->first; e != nullptr; e = e->next) {
    RandomGenerator *g = e->generator;
    RandomGenerator *held = slotOf(g);
    if (g != held) {
      addShare(g);
      setSlotOf(g, g);
      if (held != nullptr) {
        // The current slot must never name a destroyed generator.
        if (sys::slotGet(gCurrentSlot) == held) sys::slotSet(gCurrentSlot, g);
        dropShare(held);
      }
    }
    if (e->flags & kEntryIsCurrent) sys::slotSet(gCurrentSlot, g);
  }
}

void RandomState_release(RandomStateSnapshot *s) noexcept {
  if (s == nullptr) return;
  const bool marked = s->marked != 0;
  s->marked = 0;
  for (RandomSnapshotEntry *e = s->first; e != nullptr;) {
    RandomSnapshotEntry *next = e->next;
    if (marked)
      dropShare(e->generator);
    else
      releaseUnheld(e->generator);
    mem::release(e);
    e = next;
  }
  mem::release(s);
}

void RandomState_restore(RandomStateSnapshot *s) noexcept {
  RandomState_install(s);
  RandomState_release(s);
}

mint RandomState_seedByCode(const umint *seedWord, mint code) noexcept {
  const char *name = nullptr;
  if (code > 0) {
    for (const MethodCode &row : kMethodCodes) {
      if (row.code == code) {
        name = row.name;
        break;
      }
    }
    if (name == nullptr) return RANDOM_ERR_UNKNOWN_CODE;
  }
  const mint count = seedWord != nullptr ? 1 : 0;
  // Seeding every generator of a thread that has not drawn yet: it gets its
  // default generator now (as at its first draw), so the seed reaches it
  // instead of being dropped and the later draws coming from the clock.
  if (name == nullptr && seedWord != nullptr) (void)RandomGenerator_current();
  RandomState_restore(RandomState_select(name, nullptr, seedWord, count));
  return TALVEX_OK;
}

mint RandomState_blockBegin(TalvexListNode **stack) noexcept {
  // A thread that has not drawn yet gets its generator now, so that the
  // block restores it like any other.
  (void)RandomGenerator_current();
  RandomStateSnapshot *s = RandomState_capture(nullptr, 0);
  if (s == nullptr) return TALVEX_ERR_MEMORY;
  auto *node = static_cast<TalvexListNode *>(mem::allocate(sizeof(TalvexListNode)));
  if (node == nullptr) {
    RandomState_release(s);
    return TALVEX_ERR_MEMORY;
  }
  RandomState_mark(s);
  *node = TalvexListNode{s, *stack};
  *stack = node;
  return TALVEX_OK;
}

void RandomState_blockEnd(TalvexListNode **stack) noexcept {
  TalvexListNode *top = *stack;
  if (top == nullptr) return;
  *stack = top->next;
  RandomState_restore(static_cast<RandomStateSnapshot *>(top->payload));
  mem::release(top);
}

void RandomState_releaseThread() noexcept {
  tThreadRelease.armed = false;
  sys::slotSet(gCurrentSlot, nullptr);
  for (RandomGeneratorMethod *m = gRegistry; m != nullptr; m = m->next) {
    auto *g = static_cast<RandomGenerator *>(sys::slotGet(methodSlot(m)));
    if (g == nullptr) continue;
    sys::slotSet(methodSlot(m), nullptr);
    dropShare(g);
  }
}

mint RandomSubsystem_initialize(mint phase) noexcept {
  if (phase == 1) {
    if (gCurrentSlot == nullptr) gCurrentSlot = sys::slotKeyNew();
  } else if (phase == 2) {
    if (gDefaultName == nullptr) gDefaultName = copyName("ExtendedCA");
    RandomState_restore(RandomState_select("Default", nullptr, nullptr, -1));
  }
  return TALVEX_OK;
}

}  // namespace talvex::rng

using namespace talvex;

extern "C" mint RandomGeneratorMethod_add(const char *name, RandomAllocateFn allocate,
                                          RandomCloneFn clone, RandomFreeFn free) noexcept {
  if (name == nullptr) return 0;
  auto *m = static_cast<RandomGeneratorMethod *>(mem::allocateZeroed(sizeof(RandomGeneratorMethod)));
  char *copy = rng::copyName(name);
  sys::SlotKey *key = (m != nullptr && copy != nullptr) ? sys::slotKeyNew() : nullptr;
  if (key == nullptr) {
    mem::release(m);
    mem::release(copy);
    return 0;
  }
  m->name = copy;
  m->allocate = allocate;
  m->clone = clone;
  m->free = free;
  m->slotKey = key;
  m->id = ++rng::gMethodCount;
  m->next = rng::gRegistry;
  rng::gRegistry = m;
  return m->id;
}
