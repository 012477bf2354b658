// The ownership rules docs/host-guide.md states, through the public record
// only, as a host sees them.
#include <gtest/gtest.h>

#include <initializer_list>

#include "runtime/host/host.h"
#include "runtime/named/named.h"

namespace {

class HostGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
    cb_ = &lib_->callbacks;
  }
  void TearDown() override { TalvexLibraryData_free(lib_); }
  MTensor realVector(std::initializer_list<mreal> values) {
    MTensor t = nullptr;
    const mint n = static_cast<mint>(values.size());
    EXPECT_EQ(cb_->tensorNew(TALVEX_TYPE_REAL, 1, &n, &t), 0);
    mint pos = 0;
    for (mreal v : values) {
      ++pos;
      EXPECT_EQ(cb_->tensorSetReal(t, &pos, v), 0);
    }
    return t;
  }
  mint sort(MTensor *in, MTensor *out) {
    void *args[1] = {in};
    return lib_->services->namedFunction("Sort")(lib_, 1, args, out);
  }
  mreal at(MTensor t, mint pos) {
    mreal v = 0;
    EXPECT_EQ(cb_->tensorGetReal(t, &pos, &v), 0);
    return v;
  }
  TalvexLibraryData *lib_ = nullptr;
  const TalvexHostCallbacks *cb_ = nullptr;
};

// Sorted input: the result shares the storage; a write through a callback
// gives the written tensor its own copy; each tensor is freed on its own.
TEST_F(HostGuide, SortedInputSharesStorageCopyOnWrite) {
  MTensor v = realVector({1.0, 2.0, 3.0});
  MTensor sorted = nullptr;
  ASSERT_EQ(sort(&v, &sorted), 0);
  ASSERT_NE(sorted, v);
  EXPECT_EQ(cb_->tensorRealData(sorted), cb_->tensorRealData(v));
  const mint first = 1;
  ASSERT_EQ(cb_->tensorSetReal(sorted, &first, -5.0), 0);
  EXPECT_NE(cb_->tensorRealData(sorted), cb_->tensorRealData(v));
  EXPECT_EQ(at(v, 1), 1.0);
  EXPECT_EQ(at(sorted, 1), -5.0);
  cb_->tensorFree(sorted);
  EXPECT_EQ(at(v, 3), 3.0);
  cb_->tensorFree(v);
}

// A result variable that holds a tensor gets that very tensor back,
// reshaped and refilled.
TEST_F(HostGuide, ResultVariableHoldingATensorIsReused) {
  MTensor v = realVector({3.0, 1.0, 2.0});
  MTensor reused = realVector({9.0});
  MTensor out = reused;
  ASSERT_EQ(sort(&v, &out), 0);
  EXPECT_EQ(out, reused);
  EXPECT_EQ(cb_->tensorLength(out), 3);
  EXPECT_EQ(at(out, 1), 1.0);
  cb_->tensorFree(out);
  cb_->tensorFree(v);
}

TEST_F(HostGuide, UnknownNamesAnswerTwelve) {
  NamedFunctionHandler h = lib_->services->namedFunction("NoSuchOperation");
  ASSERT_NE(h, nullptr);
  mint ignored = 0;
  EXPECT_EQ(h(lib_, 0, nullptr, &ignored), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(lib_->services->namedFunction(nullptr), h);
}

}  // namespace
