// The console program end to end: output byte for byte and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "talvexrtl_version.h"

namespace {

struct ProgramRun {
  std::string out;
  int status;
};

// Runs the program with the given argument text; stream 1 (stdout) or 2
// (stderr) is captured, the other discarded.
ProgramRun runProgram(const std::string &args, int stream = 1) {
  const std::string cmd = std::string(TALVEX_PAIRSUM_PATH) + " " + args +
                          (stream == 1 ? " 2>/dev/null" : " 2>&1 >/dev/null");
  FILE *p = popen(cmd.c_str(), "r");
  ProgramRun r{{}, -1};
  if (p == nullptr) return r;
  char buf[256];
  std::size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct Case {
  const char *args;
  const char *out;
  int status;
};
void PrintTo(const Case &c, std::ostream *os) { *os << "args \"" << c.args << '"'; }

const Case kCases[] = {
    {"3 4", "The sum is 7 \n", 0},
    {"-5 2", "The sum is -3 \n", 0},
    {"2147483647 1", "Error in adding 2147483647 to 1", 4},
    {"-2147483648 0", "Error in adding -2147483648 to 0", 4},
    {"-1073741824 -1073741824", "Error in adding -1073741824 to -1073741824", 4},
    {"2147483646 1", "The sum is 2147483647 \n", 0},
    {"12abc 1", "The sum is 13 \n", 0},
    {"' 7' +1", "The sum is 8 \n", 0},
};

class PairsumProgram : public ::testing::TestWithParam<Case> {};

TEST_P(PairsumProgram, PrintsAndExits) {
  const Case &c = GetParam();
  const ProgramRun r = runProgram(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairsumProgram, ::testing::ValuesIn(kCases));

// Missing arguments, arguments with no leading integer, and integers outside
// the 32-bit range: a usage line on stderr, nothing on stdout, status 2.
TEST(PairsumProgram, BadArgumentsPrintUsage) {
  for (const char *args : {"", "3", "abc 4", "3 x", "'' 4", "- 4", "2147483648 0", "0 -2147483649",
                           "99999999999999999999 1"}) {
    SCOPED_TRACE(args);
    const ProgramRun out = runProgram(args, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.status, 2);
    const ProgramRun err = runProgram(args, 2);
    EXPECT_NE(err.out.find("usage: pairsum"), std::string::npos);
    EXPECT_EQ(err.out.back(), '\n');
  }
}

// Help and version go to stdout with status 0 and nothing on stderr; the
// help starts with the same usage line that bad arguments print.
TEST(PairsumProgram, HelpAndVersionOnStandardOutput) {
  const ProgramRun usage = runProgram("", 2);
  for (const char *args : {"--help", "-h", "--help 3 4"}) {
    SCOPED_TRACE(args);
    const ProgramRun out = runProgram(args, 1);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out.rfind(usage.out, 0), 0u);
    EXPECT_GT(out.out.size(), usage.out.size());
    EXPECT_EQ(runProgram(args, 2).out, "");
  }
  const ProgramRun version = runProgram("--version", 1);
  EXPECT_EQ(version.out, "pairsum " TALVEX_VERSION_STRING "\n");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(runProgram("--version", 2).out, "");
  // Anything else that starts with a dash is still a bad argument.
  EXPECT_EQ(runProgram("--helpme", 1).status, 2);
}

}  // namespace
