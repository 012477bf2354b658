// Part specifications (positions, position lists, "all", spans) through the
// service slots that extract and assign parts, and the host callbacks that
// read and write single elements and sub-tensors by position, against a
// small model of the position and selection rules.
//
// Invariants: the extraction's code and result equal the model's (also
// when the result variable is the source); an assignment that succeeds is
// read back by the same specifications when the value has the part's shape;
// every callback answers the model's code and value; arguments are
// unchanged unless written on purpose; no block is left behind.
#include <algorithm>

#include "fuzz/fuzz_support.hpp"

namespace {

using namespace fuzz;

enum : mint { kPosition = 0, kList = 1, kAll = 2, kSpan = 3 };

// One specification as the model reads it.
struct Spec {
  mint kind = kAll;
  mint position = 0;              // kPosition
  std::vector<mint> values;       // kList: the positions; kSpan: 1 or 3 words
  mint listType = TALVEX_TYPE_INTEGER;
  bool malformed = false;         // a list or span tensor the runtime must refuse
};

// A 1-based position against an extent, negative from the end: the
// zero-based index, or -1 when outside.
std::int64_t indexOf(std::int64_t p, std::int64_t d) {
  const std::int64_t z = p < 0 ? p + d : p - 1;
  return z >= 0 && z < d ? z : -1;
}

// The zero-based indices a specification selects in an extent d; false
// when it does not fit.
bool selects(const Spec &s, mint d, std::vector<std::int64_t> &out) {
  out.clear();
  switch (s.kind) {
    case kPosition:
    case kList: {
      const std::vector<mint> one{s.position};
      for (mint p : s.kind == kPosition ? one : s.values) {
        if (p == 0) return false;
        const std::int64_t z = indexOf(p, d);
        if (z < 0) return false;
        out.push_back(z);
      }
      return true;
    }
    case kAll:
      for (mint i = 0; i < d; ++i) out.push_back(i);
      return true;
    default: {
      std::int64_t start, end, step = 1;
      if (s.values.size() == 1) {
        const std::int64_t v = s.values[0];
        start = v >= 0 ? 1 : v;
        end = v >= 0 ? v : -1;
      } else {
        start = s.values[0];
        end = s.values[1];
        step = s.values[2];
      }
      if (start <= 0) start += d + 1;
      if (end < 0) end += d + 1;
      if (step == 0) return false;
      // A span may be empty exactly when it ends one step before it starts;
      // otherwise both ends lie in the extent.
      if (step > 0 && !(start >= 1 && end <= d && start <= end + 1)) return false;
      if (step < 0 && !(end >= 1 && start <= d && end <= start + 1)) return false;
      for (std::int64_t i = start; step > 0 ? i <= end : i >= end; i += step) out.push_back(i - 1);
      return true;
    }
  }
}

Spec readSpec(Bytes &in) {
  Spec s;
  s.kind = in.below(4);
  auto smallPosition = [&in]() -> mint {
    return in.below(6) == 0 ? in.integer() : static_cast<mint>(in.below(11)) - 5;
  };
  switch (s.kind) {
    case kPosition: s.position = smallPosition(); break;
    case kList: {
      const int n = in.below(5);
      for (int i = 0; i < n; ++i) s.values.push_back(smallPosition());
      if (in.below(10) == 0) {
        s.listType = TALVEX_TYPE_REAL;
        s.malformed = true;
      }
      break;
    }
    case kSpan: {
      const int n = in.below(8) == 0 ? 2 : in.coin() ? 1 : 3;
      for (int i = 0; i < n; ++i) s.values.push_back(smallPosition());
      s.malformed = n == 2;
      break;
    }
    default: break;
  }
  return s;
}

// The data argument of a specification, as generated code passes it.
void *specData(const Spec &s, Owned &owned, mint *positionCell) {
  switch (s.kind) {
    case kPosition: *positionCell = s.position; return positionCell;
    case kAll: return nullptr;
    default: {
      const mint n = static_cast<mint>(s.values.size());
      MTensor t = owned.keep(MTensor_newAllocatedCommon(s.listType, 1, &n, TENSOR_MODE_CHECKED));
      require(t != nullptr, "spec tensor");
      for (mint i = 0; i < n; ++i) {
        if (s.listType == TALVEX_TYPE_INTEGER)
          static_cast<mint *>(t->data->elements)[i] = s.values[static_cast<std::size_t>(i)];
        else
          static_cast<mreal *>(t->data->elements)[i] = s.values[static_cast<std::size_t>(i)];
      }
      return t;
    }
  }
}

// The model's extraction: code, shape and element bytes.
struct Expected {
  mint rc = TALVEX_OK;
  std::vector<mint> dims;
  std::vector<unsigned char> bytes;
};

Expected model(const Snapshot &src, const std::vector<Spec> &specs) {
  Expected e;
  const mint rank = src.rank;
  if (static_cast<mint>(specs.size()) > rank) {
    e.rc = TALVEX_ERR_NUMERICAL;
    return e;
  }
  std::vector<std::vector<std::int64_t>> picks(static_cast<std::size_t>(rank));
  for (mint i = 0; i < rank; ++i) {
    const mint d = src.dims[static_cast<std::size_t>(i)];
    if (i < static_cast<mint>(specs.size())) {
      const Spec &s = specs[static_cast<std::size_t>(i)];
      // A specified extent of 0 has nothing to select from.
      if (s.malformed || d == 0 || !selects(s, d, picks[static_cast<std::size_t>(i)]) ||
          picks[static_cast<std::size_t>(i)].empty()) {
        e.rc = TALVEX_ERR_NUMERICAL;
        return e;
      }
      if (s.kind != kPosition) e.dims.push_back(static_cast<mint>(picks[static_cast<std::size_t>(i)].size()));
    } else {
      for (mint j = 0; j < d; ++j) picks[static_cast<std::size_t>(i)].push_back(j);
      e.dims.push_back(d);
    }
  }
  // Every index tuple of the selection, last level fastest.
  const std::size_t size = elementBytes(src.type);
  std::vector<std::size_t> at(static_cast<std::size_t>(rank), 0);
  for (const auto &p : picks)
    if (p.empty()) return e;
  for (;;) {
    std::int64_t flat = 0;
    for (mint i = 0; i < rank; ++i)
      flat = flat * src.dims[static_cast<std::size_t>(i)] + picks[static_cast<std::size_t>(i)][at[static_cast<std::size_t>(i)]];
    const unsigned char *from = src.bytes.data() + static_cast<std::size_t>(flat) * size;
    e.bytes.insert(e.bytes.end(), from, from + size);
    mint i = rank - 1;
    for (; i >= 0; --i) {
      if (++at[static_cast<std::size_t>(i)] < picks[static_cast<std::size_t>(i)].size()) break;
      at[static_cast<std::size_t>(i)] = 0;
    }
    if (i < 0) break;
  }
  return e;
}

MTensor copyOf(MTensor t) {
  MTensor c = nullptr;
  require(MTensor_makeCopy(&c, t) != nullptr, "copy");
  return c;
}

// The callbacks' position rule: the flat index of k positions, or -1.
std::int64_t flatOf(const Snapshot &t, const mint *pos, mint k) {
  std::int64_t flat = 0;
  for (mint i = 0; i < k; ++i) {
    const std::int64_t z = indexOf(pos[i], t.dims[static_cast<std::size_t>(i)]);
    if (z < 0) return -1;
    flat = flat * t.dims[static_cast<std::size_t>(i)] + z;
  }
  return flat;
}

void extraction(Bytes &in, const TalvexServiceTable *st, MTensor src, Owned &owned) {
  const Snapshot before(src);
  const mint nspecs = in.below(src->properties->rank + 2);
  std::vector<Spec> specs;
  for (mint i = 0; i < nspecs; ++i) specs.push_back(readSpec(in));
  std::vector<mint> kinds;
  std::vector<void *> data;
  mint positions[TENSOR_MAX_RANK + 2];
  for (mint i = 0; i < nspecs; ++i) {
    kinds.push_back(specs[static_cast<std::size_t>(i)].kind);
    data.push_back(specData(specs[static_cast<std::size_t>(i)], owned, &positions[i]));
  }
  const Expected want = model(before, specs);
  const bool intoSource = in.below(4) == 0;
  MTensor copy = intoSource ? owned.keep(copyOf(src)) : nullptr;
  MTensor target = intoSource ? copy : nullptr;
  const mint rc = st->partBySpecs(&target, intoSource ? copy : src, nspecs, kinds.data(), data.data());
  if (!intoSource) owned.keep(target);
  if (rc != want.rc) fail("extraction code differs from the model", rc, want.rc);
  if (!intoSource) require(before.same(src), "source changed");
  if (rc != TALVEX_OK) return;
  requireConsistent(target);
  const Snapshot got(target);
  require(got.dims == want.dims, "extracted shape differs from the model");
  require(got.bytes == want.bytes, "extracted elements differ from the model");

  // Assigning the extracted part back into a private copy of the source
  // leaves the copy equal to the source; assigning a changed value is read
  // back by the same specifications.
  MTensor into = owned.keep(copyOf(src));
  MTensor value = owned.keep(copyOf(target));
  require(st->setPartBySpecs(&value, into, nspecs, kinds.data(), data.data()) == TALVEX_OK,
          "assigning an extracted part back fails");
  require(Snapshot(src).same(into), "assigning an extracted part back changes the tensor");
  if (value->length > 0) {
    auto *b = static_cast<unsigned char *>(value->data->elements);
    for (std::size_t i = 0; i < elementBytes(value->properties->type); ++i) b[i] ^= 0x5A;
  }
  const Snapshot changed(value);
  require(st->setPartBySpecs(&value, into, nspecs, kinds.data(), data.data()) == TALVEX_OK,
          "assigning a part fails");
  require(changed.same(value), "assigned value changed");
  // A position selected twice keeps the last value written there.
  for (mint i = 0; i < nspecs; ++i) {
    std::vector<std::int64_t> picked;
    (void)selects(specs[static_cast<std::size_t>(i)], before.dims[static_cast<std::size_t>(i)], picked);
    std::sort(picked.begin(), picked.end());
    if (std::adjacent_find(picked.begin(), picked.end()) != picked.end()) return;
  }
  MTensor back = nullptr;
  require(st->partBySpecs(&back, into, nspecs, kinds.data(), data.data()) == TALVEX_OK, "reread");
  owned.keep(back);
  require(changed.same(back), "assigned part not read back");
}

void callbacks(Bytes &in, const TalvexHostCallbacks &cb, MTensor t, Owned &owned) {
  const Snapshot before(t);
  const mint rank = before.rank;
  mint pos[TENSOR_MAX_RANK];
  for (mint i = 0; i < rank; ++i)
    pos[i] = in.below(8) == 0 ? in.integer() : static_cast<mint>(in.below(9)) - 4;
  // A single element: the type decides first, then the position.
  const mint asType = TALVEX_TYPE_INTEGER + in.below(3);
  const std::int64_t flat = flatOf(before, pos, rank);
  const mint want = asType != before.type ? TALVEX_ERR_TYPE
                    : flat < 0           ? TALVEX_ERR_DIMENSION
                                         : TALVEX_OK;
  mcomplex value{-7, -7};
  mint rc = asType == TALVEX_TYPE_INTEGER ? cb.tensorGetInteger(t, pos, reinterpret_cast<mint *>(&value))
            : asType == TALVEX_TYPE_REAL  ? cb.tensorGetReal(t, pos, &value.re)
                                          : cb.tensorGetComplex(t, pos, &value);
  require(rc == want, "element read code", rc, want);
  if (rc == TALVEX_OK)
    require(std::memcmp(&value, before.bytes.data() + static_cast<std::size_t>(flat) * elementBytes(asType),
                        elementBytes(asType)) == 0,
            "element read value");
  // Writing it back the way it was read changes nothing.
  if (rc == TALVEX_OK) {
    rc = asType == TALVEX_TYPE_INTEGER ? cb.tensorSetInteger(t, pos, *reinterpret_cast<mint *>(&value))
         : asType == TALVEX_TYPE_REAL  ? cb.tensorSetReal(t, pos, value.re)
                                       : cb.tensorSetComplex(t, pos, value);
    require(rc == TALVEX_OK && before.same(t), "element write-back");
  }
  // A sub-tensor of k leading positions.
  const mint k = in.below(rank + 2) - (in.below(8) == 0 ? 1 : 0);
  const std::int64_t subFlat = k >= 0 && k <= rank ? flatOf(before, pos, k) : -1;
  MTensor sub = nullptr;
  rc = cb.tensorGetSubTensor(t, pos, k, &sub);
  const mint wantSub = k < 0 || k > rank ? TALVEX_ERR_RANK : subFlat < 0 ? TALVEX_ERR_DIMENSION
                                                                          : TALVEX_OK;
  require(rc == wantSub, "sub-tensor code", rc, wantSub);
  require(before.same(t), "sub-tensor read changed the source");
  if (rc != TALVEX_OK || k == 0) return;
  owned.keep(sub);
  requireConsistent(sub);
  std::int64_t block = 1;
  for (mint i = k; i < rank; ++i) block *= before.dims[static_cast<std::size_t>(i)];
  const std::size_t size = elementBytes(before.type);
  const Snapshot got(sub);
  require(std::equal(got.bytes.begin(), got.bytes.end(),
                     before.bytes.begin() + static_cast<std::ptrdiff_t>(subFlat * block) * static_cast<std::ptrdiff_t>(size)) &&
              got.bytes.size() == static_cast<std::size_t>(block) * size,
          "sub-tensor elements");
  // Putting it back where it came from changes nothing.
  require(cb.tensorSetSubTensor(t, sub, pos, k) == TALVEX_OK, "sub-tensor write-back");
  require(before.same(t), "sub-tensor write-back changed the tensor");
}

long gBaseline = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (TalvexRTL_initialize() != 0) fail("start-up");
  gBaseline = talvex::mem::liveBlocks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  runOnRecord(
      [&in](TalvexLibraryData *lib, Owned &owned) {
        MTensor src = owned.keep(anyTensor(in, 3, 4));
        require(src != nullptr, "source");
        if (in.coin())
          extraction(in, lib->services, src, owned);
        else
          callbacks(in, lib->callbacks, src, owned);
      },
      gBaseline);
  return 0;
}
