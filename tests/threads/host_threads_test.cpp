// Several host threads at once, each with its own library-data record:
// named operations, scalar applications through the thread's rank-zero
// tensors, tolerance comparisons, random draws with the thread's own seeds
// and blocks, and wide "ExtendedCA" seedings, which all pass through the one
// shared seeding generator. Every thread's results must equal those of the
// same work done by a thread running alone. Built also under
// ThreadSanitizer, which reports any data race the work provokes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/random/random.h"
#include "runtime/tensor/tensor.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;

// Everything a thread computed, as bit patterns in order.
class Digest {
 public:
  void add(std::uint64_t v) { words_.push_back(v); }
  void add(mreal x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    words_.push_back(bits);
  }
  void add(MTensor t) {
    if (t == nullptr) {
      add(std::uint64_t{0xDEAD});
      return;
    }
    add(static_cast<std::uint64_t>(t->properties->type));
    for (mint d = 0; d < t->properties->rank; ++d)
      add(static_cast<std::uint64_t>(t->properties->dimensions[d]));
    const auto *bytes = static_cast<const unsigned char *>(t->data->elements);
    const std::size_t size = t->properties->type == TALVEX_TYPE_INTEGER   ? 4
                             : t->properties->type == TALVEX_TYPE_COMPLEX ? 16
                                                                          : 8;
    for (std::size_t i = 0; i < size * static_cast<std::size_t>(t->length); ++i)
      add(static_cast<std::uint64_t>(bytes[i]));
  }
  const std::vector<std::uint64_t> &words() const { return words_; }

 private:
  std::vector<std::uint64_t> words_;
};

class Worker {
 public:
  explicit Worker(umint seed) : seed_(seed), rng_(seed) {}

  Digest run() {
    lib_ = TalvexLibraryData_new(1);
    if (lib_ == nullptr || lib_->services == nullptr) {
      digest_.add(std::uint64_t{0xBAD});
      return digest_;
    }
    st_ = lib_->services;
    for (int round = 0; round < kRounds; ++round) {
      namedOperations();
      scalarApplications();
      toleranceComparisons();
      randomDraws(round);
      wideAutomaton(round);
    }
    TalvexLibraryData_free(lib_);
    return digest_;
  }

 private:
  MTensor ints(mint n) {
    MTensor t = nullptr;
    if (st_->allocateTensor(&t, TALVEX_TYPE_INTEGER, 1, &n) != 0) return nullptr;
    auto *p = static_cast<mint *>(t->data->elements);
    for (mint i = 0; i < n; ++i) p[i] = static_cast<mint>(rng_() % 2001) - 1000;
    return t;
  }
  MTensor reals(std::vector<mint> dims) {
    MTensor t = nullptr;
    if (st_->allocateTensor(&t, TALVEX_TYPE_REAL, static_cast<mint>(dims.size()), dims.data()) != 0)
      return nullptr;
    auto *p = static_cast<mreal *>(t->data->elements);
    for (mint i = 0; i < t->length; ++i) p[i] = static_cast<mreal>(rng_() % 100000) / 977.0 - 50;
    return t;
  }
  mint call(const char *name, std::vector<void *> args, void *result) {
    return st_->namedFunction(name)(lib_, static_cast<mint>(args.size()), args.data(), result);
  }
  // Records a result code; every call of this work is meant to succeed.
  void code(mint rc) {
    digest_.add(static_cast<std::uint64_t>(rc));
    if (rc != 0) ++failures_;
  }
  // Calls an operation with a tensor result, records code and result.
  void named(const char *name, std::vector<void *> args) {
    MTensor out = nullptr;
    code(call(name, std::move(args), &out));
    digest_.add(out);
    MTensor_delete(out);
  }

  void namedOperations() {
    MTensor v = ints(40), w = ints(25), m = reals({4, 5}), x = reals({5});
    mint flags = MF_CHECK_INTEGER_OVERFLOW, realFlags = MF_CHECK_OVERFLOW;
    named("Sort", {&v});
    named("Union", {&v, &w});
    named("Accumulate", {&w, &flags});
    named("Dot", {&m, &x, &realFlags});
    named("Transpose", {&m});
    named("RotateLeft", {&v});
    named("Tally", {&w});
    mint total = 0;
    code(call("TotalAll", {&v, &flags}, &total));
    digest_.add(static_cast<std::uint64_t>(total));
    for (MTensor t : {v, w, m, x}) MTensor_delete(t);
  }

  // The thread's shared rank-zero tensors carry scalar operands into the
  // tensor kernels, as generated code does for a scalar application.
  void scalarApplications() {
    for (int k = 0; k < 8; ++k) {
      const mreal a = static_cast<mreal>(rng_() % 1000) / 7.0;
      const mreal b = static_cast<mreal>(rng_() % 1000) / 11.0 + 1;
      MTensor ta = st_->rankZeroTensor(&a, TALVEX_TYPE_REAL, 0);
      MTensor tb = st_->rankZeroTensor(&b, TALVEX_TYPE_REAL, 1);
      MTensor out = nullptr;
      code(st_->applyBinaryToTensors(MF_DIV, 0, ta, tb, TALVEX_TYPE_REAL, &out));
      digest_.add(out);
      MTensor_delete(out);
      out = nullptr;
      code(st_->applyUnaryToTensor(MF_SIN, 0, ta, TALVEX_TYPE_REAL, &out));
      digest_.add(out);
      MTensor_delete(out);
      const mint i = static_cast<mint>(rng_() % 46000), j = static_cast<mint>(rng_() % 46000);
      mint product = 0;
      code(st_->applyBinary(MF_TIMES, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &i,
                            TALVEX_TYPE_INTEGER, &j, TALVEX_TYPE_INTEGER, &product));
      digest_.add(static_cast<std::uint64_t>(product));
    }
  }

  void toleranceComparisons() {
    for (int k = 0; k < 16; ++k) {
      const mreal x = 1.0 + static_cast<mreal>(rng_() % 64) * 0x1p-52;
      const mreal y = 1.0 + static_cast<mreal>(rng_() % 64) * 0x1p-52;
      const mreal t = static_cast<mreal>(rng_() % 12);
      digest_.add(static_cast<std::uint64_t>(CompareMRealMReal(t, x, y)));
      const mreal chain[3] = {x, y, x};
      digest_.add(static_cast<std::uint64_t>(st_->relationHoldsReal(1, t, 3, chain)));
    }
  }

  // Seeds of the thread's own, a block whose draws are forgotten, draws
  // after it.
  void randomDraws(int round) {
    mint method = round % 2 == 0 ? 3 : 1;  // the twister, then "ExtendedCA"
    mint seedWord = static_cast<mint>(seed_ * 31 + static_cast<umint>(round));
    code(call("SeedRandom", {&method, &seedWord}, nullptr));
    mint lo = 0, hi = 1 << 30;
    MTensor dims = nullptr;
    mint four = 4;
    if (st_->allocateTensor(&dims, TALVEX_TYPE_INTEGER, 1, &four) == 0)
      for (mint k = 0; k < 4; ++k) static_cast<mint *>(dims->data->elements)[k] = 3 + k % 2;
    code(call("BlockRandomBegin", {}, nullptr));
    named("RandomIntegers", {&lo, &hi, &dims});
    code(call("BlockRandomEnd", {}, nullptr));
    named("RandomIntegers", {&lo, &hi, &dims});
    mreal mu = 0, sigma = 1, a = 2.5, b = 0.5;
    named("RandomNormal", {&mu, &sigma, &dims});
    named("RandomBeta", {&a, &b, &dims});
    MTensor list = ints(9);
    named("RandomSample", {&list});
    MTensor_delete(list);
    MTensor_delete(dims);
  }

  // A state wider than 80 cells starts from the shared seeding generator,
  // reseeded and drawn under the runtime lock for every seeding.
  void wideAutomaton(int round) {
    CA5Parameters p{120 + 40 * (round % 3), 4, 0};
    RandomGenerator *g = CA5BufferState_alloc(&p);
    if (g == nullptr) {
      digest_.add(std::uint64_t{0xBAD});
      return;
    }
    const umint words[2] = {seed_, static_cast<umint>(round)};
    g->seed(g, words, 2);
    for (int k = 0; k < 16; ++k) digest_.add(static_cast<std::uint64_t>(g->ops->bits(32, g)));
    CA5BufferState_free(g);
  }

  umint seed_;
  std::mt19937 rng_;
  TalvexLibraryData *lib_ = nullptr;
  const TalvexServiceTable *st_ = nullptr;
  Digest digest_;

 public:
  int failures_ = 0;
};

umint seedOf(int thread) { return 1000u + 7919u * static_cast<umint>(thread); }

TEST(HostThreads, EachThreadComputesWhatItWouldAlone) {
  ASSERT_EQ(TalvexRTL_initialize(), 0);
  // Every thread's work done alone, one thread after the other.
  std::vector<std::vector<std::uint64_t>> alone(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::thread worker([&alone, t] {
      Worker w(seedOf(t));
      alone[t] = w.run().words();
      EXPECT_EQ(w.failures_, 0) << "thread " << t;
    });
    worker.join();
  }
  for (int t = 1; t < kThreads; ++t) ASSERT_NE(alone[t], alone[0]);  // the seeds matter
  // The same work, all threads at once, twice.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::vector<std::uint64_t>> together(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([&together, t] { together[t] = Worker(seedOf(t)).run().words(); });
    for (std::thread &w : workers) w.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
  }
}

}  // namespace
