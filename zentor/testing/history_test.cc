#include "zentor/testing/history.h"

#include "testing/base/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::zentor::testing {
namespace {

// Fields: client op call answer result name version digest sequencer.
struct Case {
  const char* name;
  const char* history;
  std::optional<ViolationKind> want;  // none: the history must pass
};

const Case kCases[] = {
    // ---- passing ----
    {"sequential writes and reads",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "b lookup 50 60 ok k 2 d2 -\n"
     "z final - - ok k 2 d2 -\n",
     std::nullopt},
    {"concurrent writes with unknown outcomes, one taken",
     "a update 10 - unknown k 1 da -\n"
     "b update 11 - unknown k 1 db -\n"
     "c lookup 30 40 ok k 1 db -\n"
     "z final - - ok k 1 db -\n",
     std::nullopt},
    {"unknown write never taken",
     "a update 10 - unknown k 1 da -\n"
     "z final 100 110 ok k 0 - -\n",
     std::nullopt},
    {"read concurrent with a write sees the old value",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 60 ok k 2 d2 -\n"
     "b lookup 40 50 ok k 1 d1 -\n"
     "z final - - ok k 2 d2 -\n",
     std::nullopt},
    {"read concurrent with a write sees the new value",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 60 ok k 2 d2 -\n"
     "b lookup 40 50 ok k 2 d2 -\n"
     "z final - - ok k 2 d2 -\n",
     std::nullopt},
    {"failed write leaves no trace",
     "a update 10 20 ok k 1 d1 -\n"
     "b update 30 40 error:stale k 1 dx -\n"
     "z final - - ok k 1 d1 -\n",
     std::nullopt},
    {"deleted key read absent without a version",
     "a update 10 20 ok k 1 d1 -\n"
     "a delete 30 40 ok k 2 - -\n"
     "b lookup 50 60 ok k - - -\n"
     "z final - - ok k - - -\n",
     std::nullopt},
    {"late watch notification of an old version",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "b watch - 90 ok k 1 d1 -\n",
     std::nullopt},
    {"lock handed over after release",
     "a acquire 10 20 ok l - - 5\n"
     "b acquire 15 16 ok l - - -\n"
     "a release 30 35 ok l - - -\n"
     "b grant - 40 ok l - - 6\n",
     std::nullopt},
    {"lock of a dead holder taken after its last event",
     "a acquire 10 20 ok l - - 5\n"
     "a lookup 25 30 ok k 0 - -\n"
     "b grant - 90 ok l - - 6\n",
     std::nullopt},
    {"duplicate grant delivery to one holder",
     "a grant - 20 ok l - - 5\n"
     "a grant - 21 ok l - - 5\n"
     "a release 30 35 ok l - - -\n",
     std::nullopt},
    {"session close ends the hold",
     "a acquire 10 20 ok l - - 5\n"
     "a close 30 35 ok - - - -\n"
     "b grant - 40 ok l - - 6\n",
     std::nullopt},

    // ---- failing ----
    {"lost write",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "z final - - ok k 1 d1 -\n",
     ViolationKind::kLostWrite},
    {"lost write of a key the final pass did not read",
     "a update 10 20 ok k 1 d1 -\n"
     "z final - - ok other 0 - -\n",
     ViolationKind::kLostWrite},
    {"stale read",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "b lookup 50 60 ok k 1 d1 -\n",
     ViolationKind::kStaleRead},
    {"stale absent read",
     "a update 10 20 ok k 1 d1 -\n"
     "b lookup 30 40 ok k - - -\n",
     ViolationKind::kStaleRead},
    {"version goes back between reads",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 - unknown k 2 d2 -\n"
     "b lookup 40 50 ok k 2 d2 -\n"
     "c lookup 60 70 ok k 1 d1 -\n",
     ViolationKind::kVersionBack},
    {"write accepted on a version already read",
     "a update 10 - unknown k 1 d1 -\n"
     "b lookup 20 30 ok k 1 d1 -\n"
     "c update 40 50 ok k 1 d3 -\n",
     ViolationKind::kVersionBack},
    {"two acknowledged values for one version",
     "a update 10 20 ok k 1 da -\n"
     "b update 11 21 ok k 1 db -\n",
     ViolationKind::kTwoValuesForVersion},
    {"read of another value than the acknowledged one",
     "a update 10 20 ok k 1 da -\n"
     "b lookup 30 40 ok k 1 dz -\n",
     ViolationKind::kTwoValuesForVersion},
    {"read of a value never written",
     "b lookup 30 40 ok k 3 dz -\n",
     ViolationKind::kUnwrittenValue},
    {"read of a write sent after it was answered",
     "b lookup 30 40 ok k 1 da -\n"
     "a update 50 - unknown k 1 da -\n",
     ViolationKind::kUnwrittenValue},
    {"two lock holders",
     "a acquire 10 20 ok l - - 5\n"
     "b grant - 25 ok l - - 6\n"
     "a release 30 35 ok l - - -\n",
     ViolationKind::kTwoHolders},
    {"sequencer goes back",
     "a acquire 10 20 ok l - - 7\n"
     "a release 30 35 ok l - - -\n"
     "b grant - 40 ok l - - 6\n",
     ViolationKind::kSequencerBack},
    {"sequencer repeated for another holder",
     "a acquire 10 20 ok l - - 7\n"
     "a release 30 35 ok l - - -\n"
     "b grant - 40 ok l - - 7\n",
     ViolationKind::kSequencerBack},
};

class HistoryCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(HistoryCaseTest, Verdict) {
  const Case& c = GetParam();
  std::vector<HistoryEvent> events;
  std::string error;
  ASSERT_TRUE(ParseHistory(c.history, "h", &events, &error)) << error;
  HistoryVerdict v = CheckHistory(events);
  std::string found;
  for (const Violation& x : v.violations) {
    found += std::string(ViolationKindName(x.kind)) + ": " + x.message + "\n";
  }
  if (!c.want) {
    EXPECT_TRUE(v.ok()) << found;
  } else {
    EXPECT_TRUE(v.Has(*c.want)) << "want " << ViolationKindName(*c.want) << ", got:\n" << found;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) {
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

TEST(HistoryParseTest, RefusesMalformedLines) {
  const struct {
    const char* line;
    const char* why;
  } kBad[] = {
      {"a update 10 20 ok k 1 d1", "want 9 fields"},
      {"a frob 10 20 ok k 1 d1 -", "unknown op"},
      {"a update x 20 ok k 1 d1 -", "bad call time"},
      {"a update 10 20 maybe k 1 d1 -", "bad result"},
      {"a update 10 20 unknown k 1 d1 -", "unknown outcome has no answer time"},
      {"a update 20 10 ok k 1 d1 -", "answered before it was sent"},
      {"a update 10 20 ok k - d1 -", "needs the version"},
      {"a update 10 20 ok k 1 - -", "needs a value"},
      {"a grant - - ok l - - 5", "needs its delivery time"},
      {"a lookup 10 20 ok %4 0 - -", "bad name"},
      {"a lookup 10 20 ok - 0 - -", "missing key or lock name"},
  };
  for (const auto& b : kBad) {
    std::vector<HistoryEvent> events;
    std::string error;
    EXPECT_FALSE(ParseHistory(std::string("# header\n\n") + b.line, "f", &events, &error))
        << b.line;
    EXPECT_NE(error.find("f:3: "), std::string::npos) << error;
    EXPECT_NE(error.find(b.why), std::string::npos) << b.line << " -> " << error;
  }
}

TEST(HistoryParseTest, FormatReadsBack) {
  HistoryEvent e;
  e.client = "client 1";
  e.op = HistoryOp::kUpdate;
  e.call_ns = 5;
  e.answer_ns = 9;
  e.result = HistoryResult::kError;
  e.error = "stale";
  e.name = "/a b/%c";
  e.version = 3;
  e.digest = "-";
  std::vector<HistoryEvent> events;
  std::string error;
  ASSERT_TRUE(ParseHistory(FormatHistoryEvent(e), "f", &events, &error)) << error;
  ASSERT_EQ(events.size(), 1u);
  // The fields that need escaping, then the whole line read back the same.
  EXPECT_EQ(events[0].client, e.client);
  EXPECT_EQ(events[0].name, e.name);
  EXPECT_EQ(events[0].digest, e.digest);
  EXPECT_EQ(events[0].error, e.error);
  EXPECT_EQ(FormatHistoryEvent(events[0]), FormatHistoryEvent(e));
}

// One file per client: the violation shows only when they are read together.
TEST(HistoryFilesTest, ChecksFilesAsOneHistory) {
  ::tarvex::testing::ScopedTempDir dir;
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir.Path(name)) << text;
    return dir.Path(name);
  };
  std::string a = write("a", "# client a\na acquire 10 20 ok l - - 5\na release 30 35 ok l - - -\n");
  std::string b = write("b", "b grant - 25 ok l - - 6\nb release 40 45 ok l - - -\n");
  std::string c = write("c", "c grant - 50 ok l - - 7\nz final - - ok k 0 - -\n");
  std::string bad = write("bad", "c grant - 50 ok l - -\n");
  const struct {
    std::vector<std::string> paths;
    int code;
    const char* says;
  } kRuns[] = {
      {{a, c}, 0, "history holds: 4 events, 1 keys, 1 locks, 0 violations"},
      {{a}, 0, "no final pass"},
      {{a, b}, 1, "two lock holders: lock l: "},
      {{a, bad}, 2, "/bad:1: want 9 fields"},
      {{a, dir.Path("missing")}, 2, "cannot read "},
  };
  for (const auto& run : kRuns) {
    std::ostringstream out;
    EXPECT_EQ(CheckHistoryFiles(run.paths, &out), run.code) << out.str();
    EXPECT_NE(out.str().find(run.says), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace tarvex::zentor::testing
