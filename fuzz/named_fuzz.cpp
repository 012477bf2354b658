// Named operations: any of the registered names with 0 to 4 arguments of
// random kind (integer, real, complex scalar or a tensor of rank 0 to 3 with
// small extents, 0 included), boundary-heavy values, and a result variable
// that is empty, a fresh tensor or one of the arguments. Each input runs on
// its own library-data record, a few calls in a row.
//
// Invariants: every answer is a documented code; arguments that are not the
// result variable are unchanged; a zero answer that leaves a tensor in the
// result variable leaves a consistent one; after the record is freed no
// block of the runtime allocator is left behind.
#include "fuzz/fuzz_support.hpp"
#include "runtime/named/named_internal.hpp"

namespace {

using namespace fuzz;

// Storage of one argument or of the result: big enough for any scalar.
union Cell {
  MTensor tensor;
  mint integer;
  mreal real;
  mcomplex complex;
  unsigned char bytes[32];
};

long gBaseline = 0;
// FUZZ_TRACE=1 prints every call, to read a crashing input.
const bool gTrace = std::getenv("FUZZ_TRACE") != nullptr;

// The argument kinds each operation reads, as generated code passes them:
// T a tensor variable, I a mint, R an mreal, C an mcomplex (any scalar fits
// its cell), G a (kind tag, value) pair of the mixed minima and maxima.
// Nothing tells a scalar from a tensor variable at run time, so a scalar is
// only put where the operation reads one; a position not known to be a
// scalar gets a tensor, whose cell also reads safely as a scalar. Several
// forms are separated by '|'.
struct Signature {
  const char *name;
  const char *forms;
};
constexpr Signature kSignatures[] = {
    {"Dimensions", "T|TI"}, {"Sort", "T"}, {"Ordering", "T"}, {"IntegerDigits", "II|III"},
    {"Median", "T"}, {"MinI", "III"}, {"MinR", "RRR"}, {"MaxI", "III"}, {"MaxR", "RRR"},
    {"MinIG", "GG"}, {"MinRG", "GG"}, {"MaxIG", "GG"}, {"MaxRG", "GG"}, {"DotVV", "TTI"},
    {"Dot", "TTI"}, {"IteratorCountI", "II|III"}, {"IteratorCountR", "RR|RRR"},
    {"Flatten", "TI"}, {"Count", "TT|TTR"}, {"MemberQ", "TT|TTR"}, {"FreeQ", "TT|TTR"},
    {"Position", "TT|TTR"}, {"Total", "TI"}, {"TotalAll", "TI"}, {"Accumulate", "TI"},
    {"Norm", "TI|TII"}, {"Differences", "TTI"}, {"Ratios", "TTI"},
    {"RandomInteger", "T|II"}, {"RandomIntegers", "TT|IIT"}, {"RandomReal", "T|RR"},
    {"RandomReals", "TT|RRT"}, {"RandomComplex", "T|CC"}, {"RandomComplexes", "TT|CCT"},
    {"RandomSample", "T|TI"}, {"RandomSampleWeights", "TT|TTI"}, {"SeedRandom", "I|II|"},
    {"RandomNormal", "RR|RRT"}, {"RandomBeta", "RR|RRT"}, {"Bag", "I"},
    {"StuffBagScalar", "IC|ICI"}, {"StuffBag", "IT|ITI"}, {"BagPart", "II|IIT"},
    {"CompareTensor", "IRTT|IRTTT"}, {"CoerceTensor", "IT"},
};
const char *formsOf(const char *name) {
  for (const Signature &s : kSignatures)
    if (std::strcmp(s.name, name) == 0) return s.forms;
  return "T|TT|TTT|TTTT";
}

// The kinds of one form: form number `pick` of the list, wrapped around.
std::vector<char> kindsOf(const char *forms, int pick) {
  std::vector<std::vector<char>> all(1);
  for (const char *c = forms; *c != '\0'; ++c) {
    if (*c == '|')
      all.emplace_back();
    else
      all.back().push_back(*c);
  }
  return all[static_cast<std::size_t>(pick) % all.size()];
}

constexpr mint kMaxArgs = 6;

void callOnce(Bytes &in, TalvexLibraryData *lib, Owned &owned) {
  const char *name = talvex::named::registeredName(in.below(talvex::named::kRegisteredNameCount));
  const char *forms = formsOf(name);
  std::vector<char> kinds = kindsOf(forms, in.below(4));
  // Mostly the form itself; sometimes one argument fewer (a wrong count,
  // which must be refused before anything is read) unless that count is
  // another form's, or one more.
  switch (in.below(8)) {
    case 0: {
      bool another = false;
      for (int f = 0; f < 4; ++f) another |= kindsOf(forms, f).size() + 1 == kinds.size();
      if (!kinds.empty() && !another) kinds.pop_back();
      break;
    }
    case 1: kinds.push_back('T'); break;
    default: break;
  }
  // Expand the mixed pairs into their tag and a value of its kind.
  std::vector<char> expanded;
  std::vector<mint> tags;
  for (char k : kinds) {
    if (k != 'G') {
      expanded.push_back(k);
      continue;
    }
    static constexpr mint kTags[] = {0, 2, 3};
    const mint tag = kTags[in.below(3)];
    expanded.push_back('t');  // the tag itself, an integer
    tags.push_back(tag);
    expanded.push_back(tag == 0 ? 'T' : tag == 2 ? 'I' : 'R');
  }
  const mint argc = static_cast<mint>(expanded.size() < kMaxArgs ? expanded.size() : kMaxArgs);
  Cell cells[kMaxArgs];
  MTensor tensors[kMaxArgs] = {};
  // Exactly argc entries, so reading past the count is an overflow the
  // sanitizer reports.
  std::vector<void *> args(static_cast<std::size_t>(argc));
  std::size_t nextTag = 0;
  for (mint i = 0; i < argc; ++i) {
    std::memset(&cells[i], 0, sizeof(Cell));
    switch (expanded[i]) {
      case 'I': cells[i].integer = in.integer(); break;
      case 't': cells[i].integer = tags[nextTag++]; break;
      case 'R': cells[i].real = in.real(); break;
      case 'C': cells[i].complex = in.complex(); break;
      default:
        tensors[i] = owned.keep(anyTensor(in));
        cells[i].tensor = tensors[i];
        break;
    }
    args[i] = &cells[i];
  }
  // A short integer vector may be a shape: one whose product lies between
  // 2^22 and 2^31 asks, legitimately, for a long draw or copy that only
  // slows the search (a product past 2^31 is refused at once and stays in).
  for (mint i = 0; i < argc; ++i) {
    const MTensor t = tensors[i];
    if (t == nullptr || t->properties->type != TALVEX_TYPE_INTEGER || t->properties->rank != 1 ||
        t->length > 4)
      continue;
    double product = 1;
    for (mint k = 0; k < t->length; ++k)
      product *= std::fabs(static_cast<double>(static_cast<const mint *>(t->data->elements)[k]));
    if (product >= 4194304.0 && product < 2147483648.0) return;
  }
  Cell result;
  std::memset(&result, 0, sizeof result);
  MTensor preset = nullptr;
  switch (in.below(4)) {
    case 0: preset = owned.keep(anyTensor(in)); break;
    case 1: preset = argc > 0 ? tensors[in.below(argc)] : nullptr; break;
    default: break;
  }
  result.tensor = preset;
  std::vector<Snapshot> before;
  for (mint i = 0; i < argc; ++i)
    if (tensors[i] != nullptr) before.emplace_back(tensors[i]);

  const mint rc = namedFunction(name)(lib, argc, argc > 0 ? args.data() : nullptr, &result);
  if (gTrace) std::fprintf(stderr, "%s with %d arguments: %d\n", name, argc, rc);
  if (!documentedCode(rc)) {
    std::fprintf(stderr, "%s answered %d\n", name, rc);
    fail("undocumented code", rc);
  }
  for (mint i = 0, k = 0; i < argc; ++i) {
    if (tensors[i] == nullptr) continue;
    if (tensors[i] != preset && !before[k].same(tensors[i])) {
      std::fprintf(stderr, "%s changed argument %d (code %d)\n", name, i, rc);
      fail("argument changed", i, rc);
    }
    ++k;
  }
  // A tensor the call created belongs to this input from now on. Scalar
  // bytes in the cell are never a live block of the allocator.
  MTensor out = result.tensor;
  if (out != preset && looksLikeTensor(out) && !owned.holds(out)) owned.keep(out);
  if (rc == 0 && out != nullptr && owned.holds(out)) requireConsistent(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (TalvexRTL_initialize() != 0) fail("start-up");
  // State a thread keeps for the process once it has drawn or seeded: its
  // generators of every method and its rank-zero tensors.
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  for (mint method : {1, 3, 2, 0}) {
    mint seed = 1;
    void *args[2] = {&method, &seed};
    (void)namedFunction("SeedRandom")(lib, 2, args, nullptr);
  }
  mint x = 0, lo = 0, hi = 9;
  void *range[2] = {&lo, &hi};
  (void)namedFunction("RandomInteger")(lib, 2, range, &x);
  TalvexLibraryData_free(lib);
  gBaseline = talvex::mem::liveBlocks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  runOnRecord(
      [&in](TalvexLibraryData *lib, Owned &owned) {
        const int calls = 1 + in.below(3);
        for (int c = 0; c < calls; ++c) callOnce(in, lib, owned);
      },
      gBaseline);
  return 0;
}
