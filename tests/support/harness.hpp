// Test support for every test folder: the runtime started once before any
// test measures live blocks, owners for the tensors a test makes, one
// argument builder and calls of named operations by name, and readers of a
// tensor's values, extents and record fields.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/allocation_walk.hpp"

// Global, where argument-dependent lookup finds it for the C record.
inline bool operator==(const mcomplex &a, const mcomplex &b) { return a.re == b.re && a.im == b.im; }

namespace talvex::testing {

// Runs the start-up once, before any test measures live blocks.
class StartedRuntime : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(TalvexRTL_initialize(), 0); }
};
inline ::testing::Environment *const kStartedRuntime =
    ::testing::AddGlobalTestEnvironment(new StartedRuntime);

// The element type of T; std::complex<double> has the layout of mcomplex,
// so a test may build and read complex tensors in either.
template <class T>
constexpr mint typeCode() {
  static_assert(std::is_same_v<T, mint> || std::is_same_v<T, mreal> ||
                std::is_same_v<T, mcomplex> || std::is_same_v<T, std::complex<double>>);
  if constexpr (std::is_same_v<T, mint>) return TALVEX_TYPE_INTEGER;
  if constexpr (std::is_same_v<T, mreal>) return TALVEX_TYPE_REAL;
  return TALVEX_TYPE_COMPLEX;
}
static_assert(sizeof(std::complex<double>) == sizeof(mcomplex) &&
              alignof(std::complex<double>) == alignof(mcomplex));

// A new tensor holding v with extents dims (a vector of v's length when
// dims is empty); zero-element shapes included.
template <class T>
MTensor newTensor(const std::vector<T> &v, std::vector<mint> dims = {}) {
  if (dims.empty()) dims.push_back(static_cast<mint>(v.size()));
  MTensor t = MTensor_newAllocatedCommon(typeCode<T>(), static_cast<mint>(dims.size()),
                                         dims.data(), TENSOR_MODE_CHECKED);
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return t;
  EXPECT_EQ(static_cast<size_t>(t->length), v.size());
  if (!v.empty()) std::memcpy(t->data->elements, v.data(), sizeof(T) * v.size());
  return t;
}
template <class T>
MTensor newScalar(T v) {
  return LoadNewRankZeroMTensor(&v, typeCode<T>());
}

// Owns one tensor for the length of a test.
class Owned {
 public:
  explicit Owned(MTensor t = nullptr) noexcept : t_(t) {}
  ~Owned() { MTensor_delete(t_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  MTensor get() const noexcept { return t_; }
  MTensor *address() noexcept { return &t_; }
  MTensorRecord *operator->() const noexcept { return t_; }
  MTensor release() noexcept {
    MTensor t = t_;
    t_ = nullptr;
    return t;
  }

 private:
  MTensor t_;
};

// Owns the tensors of one test, arguments and results alike.
class Tensors {
 public:
  Tensors() = default;
  Tensors(const Tensors &) = delete;
  Tensors &operator=(const Tensors &) = delete;
  ~Tensors() { clear(); }

  template <class T>
  MTensor make(const std::vector<T> &v, std::vector<mint> dims = {}) {
    return adopt(newTensor(v, std::move(dims)));
  }
  MTensor ints(const std::vector<mint> &v, std::vector<mint> dims = {}) { return make(v, dims); }
  MTensor reals(const std::vector<mreal> &v, std::vector<mint> dims = {}) {
    return make(v, dims);
  }
  MTensor complexes(const std::vector<mcomplex> &v, std::vector<mint> dims = {}) {
    return make(v, dims);
  }
  // An integer matrix from rows of equal length (rows x columns when empty).
  MTensor matrix(const std::vector<std::vector<mint>> &rows, mint columns = -1) {
    std::vector<mint> flat;
    for (const auto &r : rows) flat.insert(flat.end(), r.begin(), r.end());
    if (columns < 0) columns = rows.empty() ? 0 : static_cast<mint>(rows[0].size());
    return make(flat, {static_cast<mint>(rows.size()), columns});
  }
  template <class T>
  MTensor scalar(T v) {
    return adopt(newScalar(v));
  }
  // A result variable (null at first) whose tensor the test owns; it stays
  // where it is for the length of the test.
  MTensor *result() {
    owned_.push_back(nullptr);
    return &owned_.back();
  }
  // Takes ownership of a tensor made elsewhere (a result, say).
  MTensor adopt(MTensor t) {
    if (t != nullptr) owned_.push_back(t);
    return t;
  }
  // Frees every tensor owned so far, each once even where two variables
  // hold the same one.
  void clear() {
    for (auto i = owned_.begin(); i != owned_.end(); ++i) {
      bool seen = false;
      for (auto j = owned_.begin(); j != i && !seen; ++j) seen = *j == *i;
      if (!seen) MTensor_delete(*i);
    }
    owned_.clear();
  }

 private:
  std::deque<MTensor> owned_;
};

// A test whose tensors are freed at its end, and which then checks that
// no block is left alive.
class NoLeakTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = mem::liveBlocks(); }
  void TearDown() override {
    tensors.clear();
    EXPECT_EQ(mem::liveBlocks(), before_);
  }
  Tensors tensors;

 private:
  long before_ = 0;
};

// One argument list as generated code builds it: the argument array points
// at cells the builder owns (a deque, so that they never move).
class Args {
 public:
  Args &tensor(MTensor t) {
    tensors_.push_back(t);
    ptrs_.push_back(&tensors_.back());
    return *this;
  }
  Args &integer(mint v) {
    ints_.push_back(v);
    ptrs_.push_back(&ints_.back());
    return *this;
  }
  Args &real(mreal v) {
    reals_.push_back(v);
    ptrs_.push_back(&reals_.back());
    return *this;
  }
  mint count() const { return static_cast<mint>(ptrs_.size()); }
  void **data() { return ptrs_.data(); }
  // The variable behind argument i (a tensor argument).
  MTensor held(size_t i) const { return *static_cast<MTensor *>(ptrs_[i]); }

 private:
  std::vector<void *> ptrs_;
  std::deque<MTensor> tensors_;
  std::deque<mint> ints_;
  std::deque<mreal> reals_;
};

// The address of one argument variable. A tensor is not the address of its
// variable, so passing one is refused where it would otherwise compile.
struct ArgRef {
  template <class T>
  ArgRef(T *p) : p(const_cast<std::remove_cv_t<T> *>(p)) {  // NOLINT: implicit on purpose
    static_assert(!std::is_same_v<std::remove_cv_t<T>, MTensorRecord>,
                  "pass the address of the tensor variable, or use callTensors");
  }
  void *p;
};

// Calls a named operation with the addresses of the caller's own variables.
inline mint call(const char *name, const std::vector<void *> &args, void *result,
                 TalvexLibraryData *lib = nullptr) {
  return namedFunction(name)(lib, static_cast<mint>(args.size()),
                             const_cast<void **>(args.data()), result);
}
inline mint call(const char *name, std::initializer_list<ArgRef> args, void *result,
                 TalvexLibraryData *lib = nullptr) {
  std::vector<void *> ptrs;
  for (ArgRef a : args) ptrs.push_back(a.p);
  return call(name, ptrs, result, lib);
}
inline mint call(const char *name, Args &args, void *result, TalvexLibraryData *lib = nullptr) {
  return namedFunction(name)(lib, args.count(), args.data(), result);
}
// Calls a named operation whose arguments are all tensors.
inline mint callTensors(const char *name, const std::vector<MTensor> &tensors, void *result,
                        TalvexLibraryData *lib = nullptr) {
  Args args;
  for (MTensor t : tensors) args.tensor(t);
  return call(name, args, result, lib);
}

inline mint rankOf(MTensor t) { return t->properties->rank; }
inline mint typeOf(MTensor t) { return t->properties->type; }
inline mint extent(MTensor t, int i) { return t->properties->dimensions[i]; }
inline std::vector<mint> dimsOf(MTensor t) {
  return std::vector<mint>(t->properties->dimensions,
                           t->properties->dimensions + t->properties->rank);
}
template <class T>
std::vector<T> valuesOf(MTensor t) {
  std::vector<T> v(static_cast<size_t>(t->length));
  if (!v.empty()) std::memcpy(v.data(), t->data->elements, sizeof(T) * v.size());
  return v;
}
template <class T>
T *elements(MTensor t) {
  return static_cast<T *>(t->data->elements);
}
inline umint capacityOf(MTensor t) { return t->data->capacity; }
inline mint shareCountOf(MTensor t) { return t->data->shareCount; }

// The usual allocation walk: a call that writes a new tensor into a result
// variable that starts out null. A failed call must answer one of codes and
// leave the variable null and the arguments as they were (unchanged, when
// given); a call that gets through hands its result to done (when given).
// Every run, failed or not, leaves no block behind once its result is
// freed. Answers the number of allocations of the call, or -1 when it
// never got through within limit runs.
class ResultWalk {
 public:
  ResultWalk(std::function<mint(MTensor *)> op, std::function<void(MTensor)> done,
             std::function<void()> unchanged)
      : op_(std::move(op)), done_(std::move(done)), unchanged_(std::move(unchanged)) {}
  void prepare() {
    out_ = nullptr;
    live_ = mem::liveBlocks();
  }
  mint call() { return op_(&out_); }
  void expectUnchanged() {
    EXPECT_EQ(out_, nullptr) << "a failed call replaced the result variable";
    if (unchanged_) unchanged_();
  }
  void release() {
    if (out_ != nullptr && done_) done_(out_);
    MTensor_delete(out_);
    out_ = nullptr;
    EXPECT_EQ(mem::liveBlocks(), live_) << "blocks left behind once the result was freed";
  }

 private:
  std::function<mint(MTensor *)> op_;
  std::function<void(MTensor)> done_;
  std::function<void()> unchanged_;
  MTensor out_ = nullptr;
  long live_ = 0;
};
inline int walkResult(std::function<mint(MTensor *)> op, const std::vector<mint> &codes,
                      int limit = 4096, std::function<void(MTensor)> done = {},
                      std::function<void()> unchanged = {}) {
  ResultWalk run(std::move(op), std::move(done), std::move(unchanged));
  return walkAllocations(run, codes, TALVEX_OK, limit);
}

// The allocation walk of a constructor that answers null when it fails: a
// failure must leave no block behind; done sees what a run that got through
// made, before free takes it. Answers the number of allocations of make.
template <class T>
int walkNew(std::function<T *()> make, std::function<void(T *)> free,
            std::function<void(T *)> done = {}) {
  struct Run {
    std::function<T *()> make;
    std::function<void(T *)> free, done;
    T *made = nullptr;
    void prepare() { made = nullptr; }
    mint call() {
      made = make();
      return made != nullptr ? TALVEX_OK : TALVEX_ERR_MEMORY;
    }
    void expectUnchanged() {}
    void release() {
      if (made != nullptr && done) done(made);
      if (made != nullptr) free(made);
      made = nullptr;
    }
  } run{std::move(make), std::move(free), std::move(done)};
  return walkAllocations(run, {TALVEX_ERR_MEMORY});
}

// Bitwise equality of two element vectors (NaN payloads and signed zeros
// included).
template <class T>
bool sameElements(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

}  // namespace talvex::testing
