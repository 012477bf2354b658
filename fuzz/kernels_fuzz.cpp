// Every kernel of the unary and binary dispatch tables on boundary-heavy
// operands, counts across the block size, unit and other strides, every
// flag word, and an output that may be an operand.
//
// Invariants: the answer is 0 or a 1-based position in 1..n (0 for a count
// of 0 or less, which writes nothing); each element before the failure
// equals the one-element call on the same operands, which succeeds; the
// one-element call of the failing element fails; the failing element and
// everything after it are untouched; operands are unchanged (unless the
// output is one of them, where the result must equal the separate one).
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace fuzz;

constexpr unsigned char kFill = 0xA5;

// The type a kernel writes: the code generator's result type; the rounding
// kernels of integer operands (no result type there) copy their operand.
mint outTypeOf(mint resultType, mint operandType) {
  if (resultType == TALVEX_TYPE_INTEGER || resultType == TALVEX_TYPE_REAL ||
      resultType == TALVEX_TYPE_COMPLEX)
    return resultType;
  return operandType;
}

void fillOperand(Bytes &in, mint type, unsigned char *p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (type) {
      case TALVEX_TYPE_INTEGER: {
        const mint v = in.integer();
        std::memcpy(p + 4 * i, &v, 4);
        break;
      }
      case TALVEX_TYPE_REAL: {
        const mreal v = in.real();
        std::memcpy(p + 8 * i, &v, 8);
        break;
      }
      default: {
        const mcomplex v = in.complex();
        std::memcpy(p + 16 * i, &v, 16);
        break;
      }
    }
  }
}

struct Operand {
  mint type = 0;
  std::vector<unsigned char> bytes;
  std::size_t size() const { return elementBytes(type); }
  unsigned char *at(std::ptrdiff_t k, mint stride) {
    return bytes.data() + static_cast<std::size_t>(k * stride) * size();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (TalvexRTL_initialize() != 0) fail("start-up");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  const bool binary = in.coin();
  mint code = 0;
  mint types[2] = {0, 0};
  MachUnaryFn unary = nullptr;
  MachBinaryFn binaryFn = nullptr;
  if (binary) {
    code = MF_BINARY_BASE + in.below(MF_BINARY_COUNT);
    types[0] = TALVEX_TYPE_INTEGER + in.below(3);
    types[1] = TALVEX_TYPE_INTEGER + in.below(3);
    binaryFn = machfunsarray_2[code - MF_BINARY_BASE][types[0] - 2][types[1] - 2];
    if (binaryFn == nullptr) return 0;
  } else {
    code = in.below(MF_UNARY_COUNT);
    types[0] = TALVEX_TYPE_INTEGER + in.below(3);
    unary = machfunsarray_1[code][types[0] - 2];
    if (unary == nullptr) return 0;
  }
  const mint outType = outTypeOf(
      binary ? ReturnType2(code, types[0], types[1]) : ReturnType1(code, types[0]), types[0]);
  static constexpr mint kCounts[] = {0, 1, 2, 3, 4, 7, 8, 31, 64, 255, 256, 257, 300, 513, -1, -7};
  const mint n = kCounts[in.below(16)];
  const unsigned flags = in.below(8);
  mint strides[3] = {1, 1, 1};
  if (in.below(4) == 0) {
    strides[0] = 1 + in.below(3);  // the output is never broadcast
    strides[1] = in.below(4);
    strides[2] = in.below(4);
  }
  const int operands = binary ? 2 : 1;
  const std::size_t reach = n > 0 ? static_cast<std::size_t>(n) : 1;
  Operand ops[2];
  for (int o = 0; o < operands; ++o) {
    ops[o].type = types[o];
    const std::size_t count = (reach - 1) * static_cast<std::size_t>(strides[o + 1]) + 1;
    ops[o].bytes.resize(count * ops[o].size());
    fillOperand(in, types[o], ops[o].bytes.data(), count);
  }
  const std::vector<unsigned char> before0 = ops[0].bytes;
  const std::vector<unsigned char> before1 = operands > 1 ? ops[1].bytes : before0;
  const std::size_t outSize = elementBytes(outType);
  const std::size_t outCount = (reach - 1) * static_cast<std::size_t>(strides[0]) + 1;
  std::vector<unsigned char> out(outCount * outSize, kFill);

  auto call = [&](void *o, const void *a, const void *b, mint count, const mint *s) {
    return binary ? binaryFn(o, a, b, count, s, flags) : unary(o, a, count, s, flags);
  };
  const mint rc = call(out.data(), ops[0].bytes.data(),
                       operands > 1 ? ops[1].bytes.data() : nullptr, n, strides);
  require(ops[0].bytes == before0 && (operands == 1 || ops[1].bytes == before1),
          "operand changed", code);
  if (n <= 0) {
    require(rc == 0, "answer for an empty count", rc);
    for (unsigned char c : out) require(c == kFill, "written for an empty count", code);
    return 0;
  }
  require(rc >= 0 && rc <= n, "answer out of range", rc, n);
  const mint good = rc == 0 ? n : rc - 1;
  static constexpr mint kUnit[3] = {1, 1, 1};
  for (mint k = 0; k < n; ++k) {
    unsigned char *slot = out.data() + static_cast<std::size_t>(k * strides[0]) * outSize;
    if (k >= good) {
      for (std::size_t b = 0; b < outSize; ++b)
        if (slot[b] != kFill) fail("element at or after the failure written", code, k);
      if (k > good) continue;
    }
    // The one-element path on the same operands.
    unsigned char one[16];
    std::memset(one, kFill, sizeof one);
    const mint r1 = call(one, ops[0].at(k, strides[1]), operands > 1 ? ops[1].at(k, strides[2]) : nullptr,
                         1, kUnit);
    if (k < good) {
      require(r1 == 0, "one-element call fails where the block succeeded", code, k);
      if (!sameElement(one, slot, outType)) {
        std::fprintf(stderr, "code %d types %d %d flags %u element %d of %d\n", code, types[0],
                     types[1], flags, k, n);
        for (std::size_t b = 0; b < outSize; b += 8) {
          mreal x, y;
          std::memcpy(&x, one + b, 8);
          std::memcpy(&y, slot + b, 8);
          std::fprintf(stderr, "  alone %a  in the block %a\n", x, y);
        }
        for (int o = 0; o < operands; ++o)
          for (std::size_t b = 0; b < ops[o].size(); b += 8) {
            mreal x;
            std::memcpy(&x, ops[o].at(k, strides[o + 1]) + b, 8);
            std::fprintf(stderr, "  operand %d: %a\n", o, x);
          }
        fail("one-element result differs from the block", code, k);
      }
      for (std::size_t b = outSize; b < sizeof one; ++b)
        require(one[b] == kFill, "one-element call writes past its element", code);
    } else {
      require(r1 == 1, "one-element call succeeds where the block failed", code, k);
    }
  }
  // An output that is also an operand of the same type and stride.
  for (int o = 0; o < operands; ++o) {
    if (types[o] != outType || strides[o + 1] != strides[0]) continue;
    std::vector<unsigned char> alias = ops[o].bytes;
    std::vector<unsigned char> other = operands > 1 ? ops[1 - o].bytes : alias;
    const void *a = o == 0 ? alias.data() : other.data();
    const void *b = operands > 1 ? (o == 1 ? alias.data() : other.data()) : nullptr;
    const mint ra = call(alias.data(), a, b, n, strides);
    require(ra == rc, "aliased answer differs", ra, rc);
    for (mint k = 0; k < good; ++k) {
      const std::size_t at = static_cast<std::size_t>(k * strides[0]) * outSize;
      require(sameElement(alias.data() + at, out.data() + at, outType), "aliased result differs",
              code, k);
    }
  }
  return 0;
}
