// docs/named-operations.md against the running registry: every registered
// name appears once with its attribute word, in registration order, and
// nothing else does. Reads the registry itself (the hash table the start-up
// built), not a second list, so the reference cannot drift from it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"

namespace {

using talvex::named::HashEntry;
using talvex::named::NamedFunctionRecord;

// One parsed line of the reference table; the printed number is kept so that the test can compare
// it with the row's position.
struct Row {
  int number;
  std::string name;
  mint attributes;
};

std::vector<Row> referenceRows() {
  std::ifstream in(TALVEX_DOCS_DIR "/named-operations.md");
  EXPECT_TRUE(in.good()) << "cannot read " TALVEX_DOCS_DIR "/named-operations.md";
  // Matches a line that starts with a number, a backquoted name of letters only and a signed
  // integer, so "| 3 | `Sort` | 0 |" gives {3, "Sort", 0}. Heading and separator lines don't match
  // and are skipped, and so is a name containing a digit.
  const std::regex row(R"(^\| *(\d+) *\| *`([A-Za-z]+)` *\| *(-?\d+) *\|)");
  std::vector<Row> rows;
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, row))
      rows.push_back({std::stoi(m[1]), m[2], static_cast<mint>(std::stoi(m[3]))});
  return rows;
}

// Every entry of the registry's chains: name -> attribute word.
std::map<std::string, mint> registeredOperations() {
  std::map<std::string, mint> out;
  const talvex::named::HashTable *t = talvex::named::registry();
  // A null registry gives an empty map, which the caller's ASSERT_FALSE turns into a failure.
  if (t == nullptr) return out;
  for (mint b = 0; b < t->bucketCount; ++b)
    for (const HashEntry *e = t->buckets[b]; e != nullptr; e = e->next) {
      const auto *record = static_cast<const NamedFunctionRecord *>(e->value);
      // emplace keeps the first entry for a key and returns false for a second one, so a duplicate
      // is reported rather than silently merged.
      const bool fresh =
          out.emplace(static_cast<const char *>(e->key), record->attributes).second;
      EXPECT_TRUE(fresh) << "registered twice: " << static_cast<const char *>(e->key);
    }
  return out;
}

TEST(OperationsReference, ListsEveryRegisteredOperationWithItsAttributes) {
  // Must run before registeredOperations(), because start-up builds the table it walks.
  ASSERT_EQ(TalvexRTL_initialize(), 0);
  const std::vector<Row> rows = referenceRows();
  const std::map<std::string, mint> registered = registeredOperations();
  ASSERT_FALSE(registered.empty());
  EXPECT_EQ(rows.size(), registered.size());

  // Filled from the rows to catch repeats, then used by the last loop for the opposite check, that
  // each registered name was listed.
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.number, static_cast<int>(i) + 1) << "rows are numbered 1, 2, ... in order";
    EXPECT_TRUE(seen.emplace(r.name, r.number).second) << "listed twice";
    const auto it = registered.find(r.name);
    if (it == registered.end()) {
      ADD_FAILURE() << "listed but not registered";
      continue;
    }
    EXPECT_EQ(r.attributes, it->second) << "attribute word";
    // An unknown name yields the NamedFunction_notFound handler rather than null, so that handler
    // is what to compare with.
    EXPECT_NE(namedFunction(r.name.c_str()), NamedFunction_notFound);
    const char *inOrder = talvex::named::registeredName(static_cast<mint>(i));
    // A null name becomes an empty string, since std::string can't be built from null; row names
    // have at least one letter, so it fails the comparison.
    EXPECT_EQ(inOrder == nullptr ? std::string() : std::string(inOrder), r.name)
        << "registration order";
  }
  for (const auto &[name, attributes] : registered)
    EXPECT_TRUE(seen.count(name) == 1) << "registered but not listed: " << name;
}

}  // namespace
