// Kernel application through the service slots: a unary kernel over a
// tensor, a binary kernel over two tensors whose shapes broadcast (the
// lower-rank operand, or a rank-zero one, matches the leading extents of
// the other), scalar operands, and a result variable that is one of the
// operands.
//
// Invariants: every answer is a documented code; a zero answer leaves a
// consistent result of the requested type in the broadcast shape whose
// elements equal the one-element kernel calls on the matching operand
// elements (for the result type the kernel itself writes); a result that
// is also an operand ends equal to the separately computed result; the
// other operands are unchanged; no block is left behind.
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace fuzz;

long gBaseline = 0;

mint naturalType(mint resultType, mint operandType) {
  return resultType >= TALVEX_TYPE_INTEGER && resultType <= TALVEX_TYPE_COMPLEX ? resultType
                                                                                 : operandType;
}

// A second operand whose shape broadcasts against `a`: a prefix of a's
// extents (rank zero included), a's whole shape, or, now and then, a shape
// that does not fit.
MTensor partnerOf(Bytes &in, MTensor a, mint type) {
  const mint rank = a->properties->rank;
  mint dims[3] = {0, 0, 0};
  mint r = in.below(rank + 1);
  for (mint d = 0; d < r; ++d) dims[d] = a->properties->dimensions[d];
  if (in.below(8) == 0 && r > 0) dims[r - 1] += 1;
  return filledTensor(in, type, r, dims);
}

void binaryCase(Bytes &in, const TalvexServiceTable *st, Owned &owned) {
  const mint code = MF_BINARY_BASE + in.below(MF_BINARY_COUNT);
  MTensor a = owned.keep(anyTensor(in, 3, 4));
  require(a != nullptr, "operand");
  MTensor b = owned.keep(partnerOf(in, a, TALVEX_TYPE_INTEGER + in.below(3)));
  require(b != nullptr, "operand");
  if (in.coin()) std::swap(a, b);
  const mint ta = a->properties->type, tb = b->properties->type;
  const MachBinaryFn fn = machfunsarray_2[code - MF_BINARY_BASE][ta - 2][tb - 2];
  const mint natural = naturalType(ReturnType2(code, ta, tb), ta);
  const mint resultType = in.below(3) == 0 ? TALVEX_TYPE_INTEGER + in.below(3) : natural;
  const unsigned flags = in.below(8);
  const Snapshot sa(a), sb(b);
  MTensor out = nullptr;
  const mint rc = st->applyBinaryToTensors(code, flags, a, b, resultType, &out);
  owned.keep(out);
  require(documentedCode(rc), "undocumented code", rc);
  require(sa.same(a) && sb.same(b), "operand changed");
  if (rc != TALVEX_OK) return;
  requireConsistent(out);
  const MTensor big = a->properties->rank >= b->properties->rank ? a : b;
  const MTensor small = big == a ? b : a;
  const Snapshot so(out);
  require(so.type == resultType, "result type", so.type, resultType);
  require(so.dims == Snapshot(big).dims, "result shape");
  require(fn != nullptr || out->length == 0, "a missing kernel answered 0");
  if (fn != nullptr && resultType == natural) {
    // Element k of the big operand meets element k / (elements per small
    // element) of the small one.
    const mint per = small->length == 0 ? 1 : big->length / small->length;
    static constexpr mint kUnit[3] = {1, 1, 1};
    for (mint k = 0; k < out->length; ++k) {
      const mint ka = big == a ? k : k / per;
      const mint kk = big == a ? k / per : k;
      unsigned char one[16];
      const mint r1 = fn(one, sa.bytes.data() + elementBytes(ta) * static_cast<std::size_t>(ka),
                         sb.bytes.data() + elementBytes(tb) * static_cast<std::size_t>(kk), 1,
                         kUnit, flags);
      require(r1 == 0, "element of a successful application fails alone", code, k);
      require(sameElement(one, so.bytes.data() + elementBytes(resultType) * static_cast<std::size_t>(k),
                        resultType),
              "element differs from the one-element kernel", code, k);
    }
  }
  // The same application into an operand: equal to the result above.
  for (int which = 0; which < 2; ++which) {
    MTensor x = owned.keep(MTensor_new());
    require(x != nullptr && MTensor_makeCopy(&x, which == 0 ? a : b) != nullptr, "copy");
    MTensor other = which == 0 ? b : a;
    MTensor target = x;
    const mint ra = which == 0 ? st->applyBinaryToTensors(code, flags, x, other, resultType, &target)
                               : st->applyBinaryToTensors(code, flags, other, x, resultType, &target);
    require(ra == rc, "answer into an operand differs", ra, rc);
    require(target == x, "result variable replaced");
    require(Snapshot(which == 0 ? b : a).same(other), "other operand changed");
    requireConsistent(x);
    const Snapshot sx(x);
    require(sx.type == so.type && sx.dims == so.dims, "shape into an operand");
    for (mint k = 0; k < out->length; ++k)
      require(sameElement(sx.bytes.data() + elementBytes(resultType) * static_cast<std::size_t>(k),
                        so.bytes.data() + elementBytes(resultType) * static_cast<std::size_t>(k),
                        resultType),
              "result into an operand differs", code, k);
  }
}

void unaryCase(Bytes &in, const TalvexServiceTable *st, Owned &owned) {
  const mint code = in.below(MF_UNARY_COUNT);
  MTensor a = owned.keep(anyTensor(in, 3, 4));
  require(a != nullptr, "operand");
  const mint ta = a->properties->type;
  const MachUnaryFn fn = machfunsarray_1[code][ta - 2];
  const mint natural = naturalType(ReturnType1(code, ta), ta);
  const mint resultType = in.below(3) == 0 ? TALVEX_TYPE_INTEGER + in.below(3) : natural;
  const unsigned flags = in.below(8);
  const Snapshot sa(a);
  const bool intoOperand = in.coin();
  MTensor x = intoOperand ? owned.keep(MTensor_new()) : nullptr;
  if (intoOperand) require(x != nullptr && MTensor_makeCopy(&x, a) != nullptr, "copy");
  MTensor out = x;
  const mint rc = st->applyUnaryToTensor(code, flags, intoOperand ? x : a, resultType, &out);
  if (!intoOperand) owned.keep(out);
  require(documentedCode(rc), "undocumented code", rc);
  if (!intoOperand) require(sa.same(a), "operand changed");
  if (intoOperand) require(out == x, "result variable replaced");
  if (rc != TALVEX_OK) return;
  requireConsistent(out);
  const Snapshot so(out);
  require(so.type == resultType && so.dims == sa.dims, "result type or shape");
  if (fn == nullptr || resultType != natural) return;
  static constexpr mint kUnit[2] = {1, 1};
  for (mint k = 0; k < out->length; ++k) {
    unsigned char one[16];
    require(fn(one, sa.bytes.data() + elementBytes(ta) * static_cast<std::size_t>(k), 1, kUnit,
               flags) == 0,
            "element of a successful application fails alone", code, k);
    require(sameElement(one, so.bytes.data() + elementBytes(resultType) * static_cast<std::size_t>(k),
                      resultType),
            "element differs from the one-element kernel", code, k);
  }
}

// Scalars through the scalar slots equal the rank-zero tensor application.
void scalarCase(Bytes &in, const TalvexServiceTable *st, Owned &owned) {
  const mint code = MF_BINARY_BASE + in.below(MF_BINARY_COUNT);
  const mint ta = TALVEX_TYPE_INTEGER + in.below(3), tb = TALVEX_TYPE_INTEGER + in.below(3);
  mcomplex x{}, y{};
  auto fill = [&in](mint type, mcomplex &v) {
    if (type == TALVEX_TYPE_INTEGER) {
      const mint i = in.integer();
      std::memcpy(&v, &i, 4);
    } else if (type == TALVEX_TYPE_REAL) {
      v.re = in.real();
    } else {
      v = in.complex();
    }
  };
  fill(ta, x);
  fill(tb, y);
  const mint resultType = naturalType(ReturnType2(code, ta, tb), ta);
  const unsigned flags = in.below(8);
  mcomplex r{};
  const mint rc = st->applyBinary(code, flags, ta, &x, tb, &y, resultType, &r);
  require(documentedCode(rc), "undocumented code", rc);
  MTensor a = owned.keep(LoadNewRankZeroMTensor(&x, ta));
  MTensor b = owned.keep(LoadNewRankZeroMTensor(&y, tb));
  require(a != nullptr && b != nullptr, "rank zero");
  MTensor out = nullptr;
  const mint rt = st->applyBinaryToTensors(code, flags, a, b, resultType, &out);
  owned.keep(out);
  require(rt == rc, "scalar answer differs from the rank-zero one", rc, rt);
  if (rc == TALVEX_OK)
    require(sameElement(reinterpret_cast<unsigned char *>(&r),
                      static_cast<unsigned char *>(out->data->elements), resultType),
            "scalar result differs from the rank-zero one", code);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (TalvexRTL_initialize() != 0) fail("start-up");
  // The thread's rank-zero tensors, made at their first use and kept.
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  mint one = 1, r = 0;
  (void)lib->services->applyBinary(MF_PLUS, 0, TALVEX_TYPE_INTEGER, &one, TALVEX_TYPE_INTEGER,
                                   &one, TALVEX_TYPE_INTEGER, &r);
  TalvexLibraryData_free(lib);
  gBaseline = talvex::mem::liveBlocks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  runOnRecord(
      [&in](TalvexLibraryData *lib, Owned &owned) {
        switch (in.below(3)) {
          case 0: binaryCase(in, lib->services, owned); break;
          case 1: unaryCase(in, lib->services, owned); break;
          default: scalarCase(in, lib->services, owned); break;
        }
      },
      gBaseline);
  return 0;
}
