// Normal (Box-Muller) and beta variates from the calling thread's uniform
// stream. The beta draw picks one of four methods by its shape parameters:
// the closed-form inverse when either is 1, Johnk's method when both are
// below 1, Cheng's BB when both are above 1, and the switching method when
// one lies on each side. The rejection methods take uniforms in pairs from
// a block drawn ahead, so the stream consumed depends only on how many
// trials were needed.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "runtime/random/random.h"
#include "runtime/random/random_named.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::rng {
namespace {

constexpr mreal kTwoPi = 2.0 * std::numbers::pi;

// N normal values into out: uniforms in pairs, cosine then sine; an odd
// last pair writes only its cosine. `u` holds N rounded up to even
// uniforms on [0, 1) and may be out itself when N is even.
void boxMuller(mreal *out, mint n, const mreal *u, mreal mu, mreal sigma) noexcept {
  const mint pairs = n / 2;
  for (mint i = 0; i < pairs; ++i) {
    const mreal u1 = u[2 * i], u2 = u[2 * i + 1];
    const mreal t = std::sqrt(-2.0 * std::log(u1)) * sigma;
    const mreal theta = u2 * kTwoPi;
    out[2 * i] = std::cos(theta) * t + mu;
    out[2 * i + 1] = std::sin(theta) * t + mu;
  }
  if (n % 2 != 0) {
    const mreal t = std::sqrt(-2.0 * std::log(u[n - 1])) * sigma;
    out[n - 1] = std::cos(u[n] * kTwoPi) * t + mu;
  }
}

// ---- beta ----

// The four methods' trials on one pair of uniforms: true and *value set
// when the pair is accepted.
struct Johnk {
  mreal ia, ib;
  // The shapes scaled by 2^-e, e the exponent of the larger: 1 / a may
  // overflow for a subnormal shape, a / 2^e does not.
  mreal as, bs;
  int e;
  static Johnk of(mreal a, mreal b) noexcept {
    const int e = std::ilogb(a > b ? a : b);
    return Johnk{1.0 / a, 1.0 / b, std::ldexp(a, -e), std::ldexp(b, -e), e};
  }
  bool trial(mreal u1, mreal u2, mreal &value) const noexcept {
    const mreal x = std::pow(u1, ia), y = std::pow(u2, ib);
    const mreal s = x + y;
    if (s > 0.0) {
      if (!(s <= 1.0)) return false;
      value = x / s;
      return true;
    }
    // Both powers underflowed, which for shapes far below 1 is nearly every
    // pair: their sum is certainly at most 1, so the pair is accepted and
    // the ratio x / (x + y) = 1 / (1 + y / x) is taken from the logarithms,
    // log(y / x) = log(u2) / b - log(u1) / a, formed with the scaled shapes
    // so that neither quotient overflows before the difference is taken.
    // Only a pair of exact zeros (no ratio at all) is rejected.
    const mreal d = std::ldexp(std::log(u2) / bs - std::log(u1) / as, -e);
    if (std::isnan(d)) return false;
    value = 1.0 / (1.0 + std::exp(d));
    return true;
  }
};

struct ChengBB {
  mreal a0, b0, alpha, beta, gamma, log4;
  bool swapped;
  bool trial(mreal u1, mreal u2, mreal &value) const noexcept {
    const mreal v = beta * std::log(u1 / (1.0 - u1));
    const mreal w = a0 * std::exp(v);
    if (!(std::log(u1 * u1 * u2) <= alpha * std::log(alpha / (b0 + w)) + gamma * v - log4))
      return false;
    value = swapped ? b0 / (b0 + w) : w / (b0 + w);
    return true;
  }
};

struct Switching {
  mreal a0, b0, t, p;
  bool swapped;
  bool trial(mreal u1, mreal u2, mreal &value) const noexcept {
    mreal x;
    if (u1 <= p) {
      x = t * std::pow(u1 / p, 1.0 / a0);
      if (!((b0 - 1.0) * std::log(1.0 - x) > std::log(u2))) return false;
    } else {
      x = 1.0 - (1.0 - t) * std::pow((1.0 - u1) / (1.0 - p), 1.0 / b0);
      if (!((a0 - 1.0) * std::log(x / t) > std::log(u2))) return false;
    }
    value = swapped ? 1.0 - x : x;
    return true;
  }
};

ChengBB chengBB(mreal a, mreal b) noexcept {
  const bool swapped = a > b;
  const mreal a0 = swapped ? b : a, b0 = swapped ? a : b;
  const mreal alpha = a0 + b0;
  const mreal beta = std::sqrt((alpha - 2.0) / (2.0 * a0 * b0 - alpha));
  return ChengBB{a0, b0, alpha, beta, a0 + 1.0 / beta, std::log(4.0), swapped};
}

// Shapes so large that a0 + b0 or 2 a0 b0 overflows leave a constant
// infinite or beta zero; the acceptance test is then NaN for every pair and
// the draw would never end. Such shapes are refused before drawing.
bool chengUsable(const ChengBB &m) noexcept {
  return std::isfinite(m.alpha) && m.beta > 0.0 && std::isfinite(m.gamma);
}

// The rejection driver: 2N uniforms ahead, consumed in pairs; when fewer
// than two unused ones remain, 2 x (values still missing) are drawn anew.
// The draw's code; 403 without memory; 1000 when the abort hook stops it.
template <class Method>
mint rejectionFill(const Method &method, mreal *out, mint n) noexcept {
  if (n > TALVEX_MINT_MAX / 2) return TENSOR_ERR_SIZE;
  tensor::ScratchArray<mreal> u;
  if (!u.reserve(2 * static_cast<std::uint64_t>(n))) return TENSOR_ERR_SIZE;
  mint done = 0;
  mint available = 2 * n;
  if (const mint rc = rshape::drawReals(u.data(), available, 0.0, 1.0); rc != TALVEX_OK) return rc;
  mint next = 0;
  while (done < n) {
    if (available - next < 2) {
      if (support::abortRequested("RuntimeLibrary")) return TALVEX_NAMED_ERR_ABORTED;
      available = 2 * (n - done);
      if (const mint rc = rshape::drawReals(u.data(), available, 0.0, 1.0); rc != TALVEX_OK)
        return rc;
      next = 0;
    }
    mreal value;
    if (method.trial(u[next], u[next + 1], value)) out[done++] = value;
    next += 2;
  }
  return TALVEX_OK;
}

// True for shapes some method samples in finite time: positive, finite,
// and for two shapes above 1 not so large that Cheng's constants overflow.
bool betaShapesServed(mreal a, mreal b) noexcept {
  if (!(a > 0.0 && b > 0.0 && std::isfinite(a) && std::isfinite(b))) return false;
  return !(a > 1.0 && b > 1.0) || chengUsable(chengBB(a, b));
}

// N beta(a, b) values into out. 4 for shapes no method serves.
mint betaFill(mreal a, mreal b, mreal *out, mint n) noexcept {
  if (!betaShapesServed(a, b)) return TALVEX_ERR_NUMERICAL;
  if (n <= 0) return TALVEX_OK;
  if (a == 1.0 || b == 1.0) {
    if (const mint rc = rshape::drawReals(out, n, 0.0, 1.0); rc != TALVEX_OK) return rc;
    if (a == 1.0) {
      const mreal e = 1.0 / b;
      for (mint i = 0; i < n; ++i) out[i] = 1.0 - std::pow(1.0 - out[i], e);
    } else {
      const mreal e = 1.0 / a;
      for (mint i = 0; i < n; ++i) out[i] = std::pow(out[i], e);
    }
    return TALVEX_OK;
  }
  if (a < 1.0 && b < 1.0) return rejectionFill(Johnk::of(a, b), out, n);
  if (a > 1.0 && b > 1.0) return rejectionFill(chengBB(a, b), out, n);
  const bool swapped = a > 1.0;
  const mreal a0 = swapped ? b : a, b0 = swapped ? a : b;
  const mreal t = (1.0 - a0) / (b0 + 1.0 - a0);
  const mreal p = b0 * t / (b0 * t + a0 * std::pow(1.0 - t, b0));
  return rejectionFill(Switching{a0, b0, t, p, swapped}, out, n);
}

}  // namespace

mint handleRandomNormal(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 && argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mreal mu = *static_cast<const mreal *>(args[0]);
  const mreal sigma = *static_cast<const mreal *>(args[1]);
  if (argc == 2) {
    mreal u[2];
    if (const mint rc = rshape::drawReals(u, 2, 0.0, 1.0); rc != TALVEX_OK) return rc;
    const mreal t = std::sqrt(-2.0 * std::log(u[0])) * sigma;
    *static_cast<mreal *>(result) = std::cos(kTwoPi * u[1]) * t + mu;
    return TALVEX_OK;
  }
  rshape::Shape shape;
  if (const mint rc = rshape::readShape(args[2], shape); rc != TALVEX_OK) return rc;
  tensor::ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (const mint rc = rshape::allocateResult(slot, TALVEX_TYPE_REAL, shape); rc != TALVEX_OK)
    return rc;
  const MTensor t = slot.tensor();
  const mint n = t->length;
  if (n == 0) return slot.commit();
  mreal *out = tensor::elementsAs<mreal>(t);
  if (n % 2 == 0) {
    if (const mint rc = rshape::drawReals(out, n, 0.0, 1.0); rc != TALVEX_OK) return rc;
    boxMuller(out, n, out, mu, sigma);
    return slot.commit();
  }
  if (n == TALVEX_MINT_MAX) return TENSOR_ERR_SIZE;
  tensor::ScratchArray<mreal> u;
  if (!u.reserve(static_cast<std::uint64_t>(n) + 1)) return TENSOR_ERR_SIZE;
  if (const mint rc = rshape::drawReals(u.data(), n + 1, 0.0, 1.0); rc != TALVEX_OK) return rc;
  boxMuller(out, n, u.data(), mu, sigma);
  return slot.commit();
}

mint handleRandomBeta(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 && argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mreal a = *static_cast<const mreal *>(args[0]);
  const mreal b = *static_cast<const mreal *>(args[1]);
  if (argc == 2) return betaFill(a, b, static_cast<mreal *>(result), 1);
  rshape::Shape shape;
  if (const mint rc = rshape::readShape(args[2], shape); rc != TALVEX_OK) return rc;
  if (!betaShapesServed(a, b)) return TALVEX_ERR_NUMERICAL;
  tensor::ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (const mint rc = rshape::allocateResult(slot, TALVEX_TYPE_REAL, shape); rc != TALVEX_OK)
    return rc;
  const MTensor t = slot.tensor();
  return slot.finish(betaFill(a, b, tensor::elementsAs<mreal>(t), t->length));
}

}  // namespace talvex::rng
