/*
 * Tests the history parser, formatter, checker and command line. A table of small hand-written
 * histories goes through ParseHistory and CheckHistory, and each must pass or show the wanted
 * violation kind. A seeded generator then builds valid histories, sends them through the text
 * format and back, and has mutations break fresh copies in known ways, so both false alarms and
 * missed violations show up. The remaining tests pin error texts, exit codes and output, using
 * files in a temporary directory.
 */
#include "zentor/testing/history.h"

#include "testing/base/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvex::zentor::testing {
namespace {

// Fields: client op call answer result name version digest sequencer.
struct Case {
  // Becomes the test's name once punctuation and spaces are replaced, so two cases must differ in
  // more than those.
  const char* name;
  // Complete lines in the file format, each ended by a newline. They must parse, or the test stops
  // before it checks anything.
  const char* history;
  std::optional<ViolationKind> want;  // none: the history must pass
};

// In "a update 10 20 ok k 1 d1 -" client a sends at 10, is answered at 20, and writes version 1 of
// k with digest d1; "-" marks an absent field. Many failing cases turn on the order of times: in
// "stale read" version 2 is acknowledged at 40, so a read sent at 50 that sees version 1 is wrong,
// while the passing read sent at 40 and answered at 50 overlaps a write running from 30 to 60 and
// may see either version.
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
    {"watch told of the version read, changes folded into it",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "b watch - 45 ok k 2 d2 -\n"
     "b watchsync 50 60 ok k 2 d2 -\n",
     std::nullopt},
    {"watch sync on a never-written key",
     "b watchsync 50 60 ok k 0 - -\n",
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
    {"unknown write with its end time, taken after it",
     "a update 10 20 unknown k 1 da -\n"
     "b lookup 30 40 ok k 0 - -\n"
     "c lookup 50 60 ok k 1 da -\n"
     "z final - - ok k 1 da -\n",
     std::nullopt},
    {"stale refusal after another client's write",
     "a lookup 1 2 ok k 0 - -\n"
     "b update 3 4 ok k 1 db -\n"
     "a update 5 6 error:stale k 1 da -\n"
     "a lookup 7 8 ok k 1 db -\n",
     std::nullopt},
    {"stale refusal concurrent with another client's write",
     "a lookup 1 2 ok k 0 - -\n"
     "a update 5 10 error:stale k 1 da -\n"
     "b update 6 9 ok k 1 db -\n"
     "a lookup 11 12 ok k 1 db -\n",
     std::nullopt},
    {"stale refusal while another write is unknown, taken",
     "a lookup 1 2 ok k 0 - -\n"
     "b update 3 4 unknown k 1 db -\n"
     "a update 5 6 error:stale k 1 da -\n"
     "c lookup 7 8 ok k 1 db -\n",
     std::nullopt},
    {"stale refusal answering a re-send whose first send ran",
     "a lookup 1 2 ok k 0 - -\n"
     "a update 5 9 error:stale k 1 da -\n"
     "b lookup 10 11 ok k 1 da -\n"
     "z final - - ok k 1 da -\n",
     std::nullopt},
    {"non-existent refusal answering a re-sent delete whose first send ran",
     "a update 1 2 ok k 1 d1 -\n"
     "a delete 3 6 error:nonexistent k 2 - -\n"
     "b lookup 7 8 ok k 2 - -\n",
     std::nullopt},
    {"stale refusal of a version the key never had",
     "a lookup 1 2 ok k 0 - -\n"
     "a update 5 6 error:stale k 7 dx -\n"
     "a lookup 7 8 ok k 0 - -\n",
     std::nullopt},
    {"late grant while nobody held the lock",
     "a acquire 10 20 unknown l - - -\n"
     "a lategrant 10 22 ok l - - 5\n"
     "b acquire 21 30 ok l - - 6\n"
     "b release 40 45 ok l - - -\n",
     std::nullopt},
    {"late grant delivered after a later holder's",
     "a acquire 10 20 unknown l - - -\n"
     "b acquire 15 30 ok l - - 6\n"
     "b release 35 36 ok l - - -\n"
     "a lategrant 10 40 ok l - - 5\n",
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
    {"write acknowledged below an earlier acknowledged one",
     "a update 10 - unknown k 1 d1 -\n"
     "a update 12 20 ok k 2 d2 -\n"
     "b update 30 40 ok k 1 db -\n",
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
    {"read of a value without a version",
     "b lookup 30 40 ok k - dz -\n",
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
    {"stale refusal of a key never written, read so before and after",
     "a lookup 1 2 ok k 0 - -\n"
     "a update 3 4 error:stale k 1 d1 -\n"
     "b lookup 5 6 ok k 0 - -\n",
     ViolationKind::kStaleRefusalAtExpectedVersion},
    {"stale refusal between two acknowledged writes of its client",
     "a update 1 2 ok k 1 d1 -\n"
     "b update 3 4 error:stale k 2 d2 -\n"
     "a update 5 6 ok k 2 d3 -\n",
     ViolationKind::kStaleRefusalAtExpectedVersion},
    {"stale-refused write read with another value than the acknowledged one",
     "a update 1 2 ok k 1 da -\n"
     "b update 3 4 error:stale k 1 db -\n"
     "c lookup 5 6 ok k 1 db -\n",
     ViolationKind::kTwoValuesForVersion},
    {"watch never told of the version read",
     "a update 10 20 ok k 1 d1 -\n"
     "a update 30 40 ok k 2 d2 -\n"
     "b watch - 25 ok k 1 d1 -\n"
     "b watchsync 50 60 ok k 2 d2 -\n",
     ViolationKind::kMissedNotification},
    {"another client's notification does not count",
     "a update 10 20 ok k 1 d1 -\n"
     "a watch - 25 ok k 1 d1 -\n"
     "b watchsync 50 60 ok k 1 d1 -\n",
     ViolationKind::kMissedNotification},
    {"late grant inside another client's hold",
     "b acquire 1 5 ok l - - 5\n"
     "a acquire 10 20 unknown l - - -\n"
     "a lategrant 10 22 ok l - - 6\n"
     "b release 30 35 ok l - - -\n",
     ViolationKind::kTwoHolders},
    {"late grant's sequencer below an earlier grant's",
     "b acquire 1 5 ok l - - 7\n"
     "b release 6 7 ok l - - -\n"
     "a acquire 10 20 unknown l - - -\n"
     "a lategrant 10 22 ok l - - 6\n",
     ViolationKind::kSequencerBack},
};

// Holds no state: the events and the verdict are local to the test body, so cases cannot affect
// one another.
class HistoryCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(HistoryCaseTest, Verdict) {
  const Case& c = GetParam();
  std::vector<HistoryEvent> events;
  std::string error;
  ASSERT_TRUE(ParseHistory(c.history, "h", &events, &error)) << error;
  HistoryVerdict v = CheckHistory(events);
  std::string found;
  // Gathers all violations found, so that a failure message shows what the checker reported
  // instead.
  for (const Violation& x : v.violations) {
    found += std::string(ViolationKindName(x.kind)) + ": " + x.message + "\n";
  }
  if (!c.want) {
    EXPECT_TRUE(v.ok()) << found;
  } else {
    // Asks only that the wanted kind is among the violations. A broken history may break several
    // rules at once, and further kinds do not fail the case.
    EXPECT_TRUE(v.Has(*c.want)) << "want " << ViolationKindName(*c.want) << ", got:\n" << found;
  }
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique, so
// other characters become underscores: "late grant's" turns into "late_grant_s".
INSTANTIATE_TEST_SUITE_P(Table, HistoryCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast matters because isalnum is undefined for a negative char
                             // other than EOF.
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

// Each bad line is parsed alone behind the same two-line header, so one refusal cannot hide
// another.
TEST(HistoryParseTest, RefusesMalformedLines) {
  const struct {
    const char* line;
    // A part of the expected reason, searched for anywhere in the error text.
    const char* why;
  } kBad[] = {
      {"a update 10 20 ok k 1 d1", "want 9 fields"},
      {"a frob 10 20 ok k 1 d1 -", "unknown op"},
      {"a update x 20 ok k 1 d1 -", "bad call time"},
      {"a update 10 20 maybe k 1 d1 -", "bad result"},
      {"a lategrant - 20 ok l - - 5", "missing call time"},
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
    // The comment line and the blank line put the bad line third. The "f:3: " expected below thus
    // also proves that skipped lines are counted in line numbers.
    EXPECT_FALSE(ParseHistory(std::string("# header\n\n") + b.line, "f", &events, &error))
        << b.line;
    EXPECT_NE(error.find("f:3: "), std::string::npos) << error;
    EXPECT_NE(error.find(b.why), std::string::npos) << b.line << " -> " << error;
  }
}

// The values are picked to clash with the format: a space separates fields, "%" starts an escape,
// and a lone "-" means absent.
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
  // A digest that really is "-" must come back as "-", not as the empty digest that the bare mark
  // stands for.
  e.digest = "-";
  std::vector<HistoryEvent> events;
  std::string error;
  // The formatted line has no newline at its end, so this also needs the parser to accept an
  // unterminated last line.
  ASSERT_TRUE(ParseHistory(FormatHistoryEvent(e), "f", &events, &error)) << error;
  // An ASSERT, because the lines below index events[0].
  ASSERT_EQ(events.size(), 1u);
  // The fields that need escaping, then the whole line read back the same.
  EXPECT_EQ(events[0].client, e.client);
  EXPECT_EQ(events[0].name, e.name);
  EXPECT_EQ(events[0].digest, e.digest);
  EXPECT_EQ(events[0].error, e.error);
  // Comparing the two formatted lines covers the remaining fields of the format, such as the op,
  // the times and the version, without naming each one.
  EXPECT_EQ(FormatHistoryEvent(events[0]), FormatHistoryEvent(e));
}

// A simulated linearizable store: each call takes effect at a point between
// its call and its answer, in the order of those points; some answers are
// lost (unknown), their writes taken or not. One lock changes hands in turn.
// The final pass reads every key after everything.
class HistoryGenerator {
 public:
  // The seed fixes the whole sequence of draws, so a failing seed can be run again with the same
  // standard library.
  explicit HistoryGenerator(uint64_t seed) : rng_(seed) {}

  // Works in stages: plan the calls of four clients, sort them by the point where they take
  // effect, apply them in that order to fill in answers, read the final state, then add the lock's
  // history. Call it once per generator: keys_ keeps its versions, so a second history would start
  // from the first one's final state while its times begin again near zero.
  std::vector<HistoryEvent> Generate() {
    struct Pending {
      HistoryEvent e;
      // When the call takes effect, strictly between its call and answer times. This is what makes
      // the history linearizable by construction.
      int64_t point;
      // The client never learns the answer. It is drawn while planning but acted on only after the
      // call has been applied to the store.
      bool unknown;
    };
    std::vector<Pending> calls;
    for (int c = 0; c < 4; ++c) {
      // The time the client's last answer arrived. A client's next call starts no earlier, so its
      // own calls never overlap, while those of different clients do.
      int64_t t = Rand(0, 20);
      for (int i = 0; i < 40; ++i) {
        HistoryEvent e;
        e.client = "c" + std::to_string(c);
        // Only three keys for 160 calls, so that clients often meet on the same key.
        e.name = "k" + std::to_string(Rand(0, 2));
        int kind = Rand(0, 9);
        // Of ten equally likely draws, 0 to 3 give an update, 4 a delete and 5 to 9 a lookup.
        e.op = kind < 4 ? HistoryOp::kUpdate : kind < 5 ? HistoryOp::kDelete : HistoryOp::kLookup;
        e.call_ns = t + Rand(0, 5);
        // For example, a call sent at 15 with draws 4 and 6 takes effect at 19 and is answered at
        // 25; the client's next call is then sent between 25 and 30.
        int64_t point = *e.call_ns + Rand(1, 10);
        e.answer_ns = point + Rand(1, 10);
        t = *e.answer_ns;
        calls.push_back({e, point, Rand(0, 9) == 0});
      }
    }
    // Two clients' calls may share a point, and either order is then valid; the stable sort keeps
    // the planned order so that a seed gives one result.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Pending& a, const Pending& b) { return a.point < b.point; });
    std::vector<HistoryEvent> out;
    int64_t end = 0;
    for (Pending& p : calls) {
      HistoryEvent& e = p.e;
      // The first call on a key creates it at version 0 without a value. The reference lets a
      // taken write change the store in place.
      Value& now = keys_[e.name];
      // Must come before the answer time is dropped for unknown calls below. It also counts those
      // calls' planned answers, so the final pass lies after them too.
      end = std::max(end, *e.answer_ns);
      if (e.op == HistoryOp::kLookup) {
        e.version = now.version;
        e.digest = now.digest;
        // A key without a value may be read with its version or without one. Half of such reads
        // drop it, so the checker meets both forms.
        if (e.digest.empty() && Rand(0, 1) == 0) e.version.reset();
      } else {
        // A write that does not match names an older version, or a newer
        // one when the key has none older.
        bool matches = Rand(0, 3) != 0;
        // With the key at 3, a matching write names version 4 and a mismatched one 1 to 3. With
        // the key at 0, a match names 1 and a mismatch 2 to 4. About a quarter of the writes are
        // mismatched.
        e.version = matches ? now.version + 1
                    : now.version == 0 ? Rand(2, 4)
                                       : Rand(1, static_cast<int>(now.version));
        // A digest is used by one update only, so a value read points to a single write. Deletes
        // keep the empty digest but still raise the version when taken.
        if (e.op == HistoryOp::kUpdate) e.digest = "v" + std::to_string(++values_);
        // A matching write whose answer is lost takes effect half of the time, so later reads may
        // or may not show it.
        bool taken = matches && *e.version == now.version + 1 && (!p.unknown || Rand(0, 1) == 0);
        if (taken) now = {*e.version, e.digest};
        e.result = taken ? HistoryResult::kOk : HistoryResult::kError;
        e.error = taken ? "" : "stale";
      }
      // Replaces the ok or stale result set above, since the client saw neither. The store keeps
      // the change if the write was taken.
      if (p.unknown) {
        e.result = HistoryResult::kUnknown;
        e.error.clear();
        e.answer_ns.reset();
        // An unanswered read saw nothing that could be checked, so it is left out of the history.
        if (e.op == HistoryOp::kLookup) continue;
      }
      out.push_back(e);
    }
    for (const auto& [key, value] : keys_) {
      HistoryEvent f;
      f.client = "final";
      f.op = HistoryOp::kFinal;
      f.name = key;
      // One past the latest answer, so the final reads overlap no call and must show the last
      // state of each key.
      f.call_ns = end + 1;
      f.answer_ns = end + 2;
      f.version = value.version;
      f.digest = value.digest;
      out.push_back(f);
    }
    // Lock times start afresh near zero. The lock's clients are named l0 to l3, apart from the key
    // clients c0 to c3, so the two parts do not mix.
    int64_t t = Rand(0, 20);
    int64_t seq = Rand(1, 100);
    for (int i = 0; i < 12; ++i) {
      std::string holder = "l" + std::to_string(Rand(0, 3));
      // Answered at t, but a grant only if it gets the sequencer below. Without one the lock comes
      // later through the notification.
      HistoryEvent acquire{.client = holder, .op = HistoryOp::kAcquire, .call_ns = t - Rand(0, 5),
                           .answer_ns = t, .name = "lock"};
      HistoryEvent grant{.client = holder, .op = HistoryOp::kGrant, .answer_ns = t + Rand(0, 5),
                         .name = "lock"};
      // Always grows by at least one, also when the same client gets the lock twice in a row.
      seq += Rand(1, 3);
      if (Rand(0, 1) == 0) {
        acquire.sequencer = seq;
      } else {
        grant.sequencer = seq;
      }
      // The hold begins when the event that carries the sequencer is delivered, and the release is
      // sent at least 1 ns later.
      int64_t start = *(acquire.sequencer ? acquire.answer_ns : grant.answer_ns);
      HistoryEvent release{.client = holder, .op = HistoryOp::kRelease,
                           .call_ns = start + Rand(1, 20), .name = "lock"};
      release.answer_ns = *release.call_ns + Rand(1, 5);
      out.push_back(acquire);
      if (grant.sequencer) out.push_back(grant);
      out.push_back(release);
      // Counted from when the release is sent, not from its answer, because that is when the hold
      // ends. With a release sent at 50 and answered at 55, the next grant may arrive at 52 and
      // the history is still valid.
      t = *release.call_ns + Rand(1, 10);
    }
    return out;
  }

 private:
  // Version 0 with an empty digest is a key never written; a deleted key has an empty digest and a
  // version above 0.
  struct Value {
    int64_t version = 0;
    std::string digest;
  };
  // Both bounds are included, so Rand(0, 9) == 0 holds once in ten draws on average. The standard
  // leaves this distribution's algorithm open, so another library may build a different history
  // from the same seed.
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::mt19937_64 rng_;
  // The store's present state, changed only by taken writes and read out by the final pass.
  std::map<std::string, Value> keys_;
  int values_ = 0;
};

bool IsAcked(const HistoryEvent& e, HistoryOp op) {
  return e.op == op && e.result == HistoryResult::kOk;
}

// Each mutation breaks a valid history in one way, or returns false when
// the history offers no place for it.
using Mutation = bool (*)(std::vector<HistoryEvent>*);

// Turns a final read back by one version, say from 3 to 2, when an acknowledged write made version
// 3.
bool LoseWrite(std::vector<HistoryEvent>* h) {
  for (HistoryEvent& f : *h) {
    if (f.op != HistoryOp::kFinal || !f.version || *f.version == 0) continue;
    bool acked = std::any_of(h->begin(), h->end(), [&](const HistoryEvent& w) {
      return w.name == f.name && w.version == f.version && w.result == HistoryResult::kOk &&
             (w.op == HistoryOp::kUpdate || w.op == HistoryOp::kDelete);
    });
    if (!acked) continue;  // the newest version may be an unanswered write's
    f.version = *f.version - 1;
    f.digest.clear();  // whatever it reads, the newest acknowledged write is gone
    return true;
  }
  return false;
}

// Makes a read see the never-written state although an update of its key was acknowledged before
// the read was sent. Reads recorded without a version are passed over.
bool StaleRead(std::vector<HistoryEvent>* h) {
  for (HistoryEvent& r : *h) {
    if (!IsAcked(r, HistoryOp::kLookup) || !r.version) continue;
    for (const HistoryEvent& w : *h) {
      if (IsAcked(w, HistoryOp::kUpdate) && w.name == r.name && *w.answer_ns < *r.call_ns &&
          *w.version >= 1) {
        r.version = 0;
        r.digest.clear();
        return true;
      }
    }
  }
  return false;
}

// Adds a copy of an acknowledged update, with the same version and times but another client and
// digest. The digest "other" cannot equal a generated one, as those are "v" and a number.
bool SecondValue(std::vector<HistoryEvent>* h) {
  for (const HistoryEvent& w : *h) {
    if (!IsAcked(w, HistoryOp::kUpdate)) continue;
    HistoryEvent twin = w;
    twin.client = "intruder";
    twin.digest = "other";
    // May move the vector's storage and so invalidate the loop's iterators and w; the function has
    // to return right after it.
    h->push_back(twin);
    return true;
  }
  return false;
}

// Picks events by their sequencer, which the generator sets on granting events only. The pointers
// hold only while nothing is added to or removed from the vector.
std::vector<HistoryEvent*> Grants(std::vector<HistoryEvent>* h) {
  std::vector<HistoryEvent*> grants;
  for (HistoryEvent& e : *h) {
    if (e.sequencer) grants.push_back(&e);
  }
  return grants;  // in grant order: the generator writes them so
}

// Moves a grant back to the moment the previous holder got the lock. That holder's release comes
// at least 1 ns later, so the two holds overlap.
bool TwoHolders(std::vector<HistoryEvent>* h) {
  std::vector<HistoryEvent*> g = Grants(h);
  for (size_t i = 0; i + 1 < g.size(); ++i) {
    // A client that gets the lock twice running would overlap only with itself, which is no second
    // holder.
    if (g[i]->client == g[i + 1]->client) continue;
    *g[i + 1]->answer_ns = *g[i]->answer_ns;  // granted while the other still holds it
    // Keeps the request from being sent after its own answer: a request of 33 answered at 35 and
    // moved to 20 is now sent at 20. Grant notifications have no call time.
    if (g[i + 1]->call_ns) g[i + 1]->call_ns = std::min(*g[i + 1]->call_ns, *g[i]->answer_ns);
    return true;
  }
  return false;
}

// A write refused as stale while the key stood at its expected version:
// between an op answered at a version and the next op on the key that
// still sees it.
bool StaleRefusalAtExpectedVersion(std::vector<HistoryEvent>* h) {
  for (const HistoryEvent& before : *h) {
    if (before.result != HistoryResult::kOk || !before.version || !before.answer_ns) continue;
    for (const HistoryEvent& after : *h) {
      // The gap must exceed 2 ns so that the refused call fits inside with some length. An answer
      // at 10 and a next call at 13 leave room for a refusal from 11 to 12.
      if (after.result != HistoryResult::kOk || after.name != before.name || !after.version ||
          !after.call_ns || *after.call_ns <= *before.answer_ns + 2) {
        continue;
      }
      const bool write = after.op == HistoryOp::kUpdate || after.op == HistoryOp::kDelete;
      // An acknowledged write shows the version it replaced, one below its own. After an answer at
      // version 3, a read of 3 or a write of 4 proves the key stayed at 3 between them, so a
      // refused write of 4 had the right expectation.
      if ((write ? *after.version - 1 : *after.version) != *before.version) continue;
      HistoryEvent refused{.client = "intruder", .op = HistoryOp::kUpdate,
                           .call_ns = *before.answer_ns + 1, .answer_ns = *after.call_ns - 1,
                           .result = HistoryResult::kError, .error = "stale", .name = before.name,
                           .version = *before.version + 1, .digest = "refused"};
      h->push_back(refused);
      return true;
    }
  }
  return false;
}

// Swaps the numbers of the first two grants and leaves their times alone: 41 then 43 becomes 43
// then 41. The swap goes through pointers into the vector, which is safe here as nothing is
// inserted.
bool SequencerBack(std::vector<HistoryEvent>* h) {
  std::vector<HistoryEvent*> g = Grants(h);
  if (g.size() < 2) return false;
  std::swap(g[0]->sequencer, g[1]->sequencer);
  return true;
}

// The unbroken history must pass before any mutation is tried, so a violation found afterwards
// comes from the mutation.
TEST(HistoryGeneratorTest, AcceptsValidAndRejectsEachMutation) {
  const struct {
    const char* name;
    Mutation mutate;
    ViolationKind want;
  } kMutations[] = {
      {"lost write", LoseWrite, ViolationKind::kLostWrite},
      {"stale read", StaleRead, ViolationKind::kStaleRead},
      {"second value", SecondValue, ViolationKind::kTwoValuesForVersion},
      {"two holders", TwoHolders, ViolationKind::kTwoHolders},
      {"sequencer back", SequencerBack, ViolationKind::kSequencerBack},
      {"stale refusal at the expected version", StaleRefusalAtExpectedVersion,
       ViolationKind::kStaleRefusalAtExpectedVersion},
  };
  // Counts how many seeds offered a place for each mutation.
  std::map<std::string, int> applied;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<HistoryEvent> valid = HistoryGenerator(seed).Generate();
    // Through the file format, as the load clients hand it over.
    std::string text;
    for (const HistoryEvent& e : valid) text += FormatHistoryEvent(e) + "\n";
    std::vector<HistoryEvent> parsed;
    std::string error;
    ASSERT_TRUE(ParseHistory(text, "gen", &parsed, &error)) << error;
    HistoryVerdict v = CheckHistory(parsed);
    // The message reads violations[0], which exists only on failure; GoogleTest evaluates the
    // streamed part only then.
    ASSERT_TRUE(v.ok()) << ViolationKindName(v.violations[0].kind) << ": "
                        << v.violations[0].message;
    for (const auto& m : kMutations) {
      // A fresh copy each time, so that mutations do not pile up.
      std::vector<HistoryEvent> broken = parsed;
      if (!m.mutate(&broken)) continue;
      ++applied[m.name];
      EXPECT_TRUE(CheckHistory(broken).Has(m.want)) << m.name;
    }
  }
  // A mutation that finds no place is skipped silently above. Asking for more than 10 of the 30
  // seeds keeps the test from passing without having tried it.
  for (const auto& m : kMutations) EXPECT_GT(applied[m.name], 10) << m.name;
}

// One file per client: the violation shows only when they are read together.
TEST(HistoryFilesTest, ChecksFilesAsOneHistory) {
  ::tarvex::testing::ScopedTempDir dir;
  auto write = [&](const char* name, const char* text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(dir.Path(name)) << text;
    return dir.Path(name);
  };
  std::string a = write("a", "# client a\na acquire 10 20 ok l - - 5\na release 30 35 ok l - - -\n");
  // Granted at 25, while client a holds the lock from 20 to 30. Each file is valid alone, and the
  // overlap appears only when both are read.
  std::string b = write("b", "b grant - 25 ok l - - 6\nb release 40 45 ok l - - -\n");
  std::string c = write("c", "c grant - 50 ok l - - 7\nz final - - ok k 0 - -\n");
  std::string bad = write("bad", "c grant - 50 ok l - -\n");
  // Files a and c give 4 events, as the comment line in a does not count. File a alone still
  // returns 0 but must say that no final pass was there. The bad line has 8 fields, and the last
  // run passes the directory itself as a path.
  const struct {
    std::vector<std::string> paths;
    int code;
    const char* says;
  } kRuns[] = {
      {{a, c}, 0, "history holds: 4 events, 1 keys, 1 locks, 0 violations"},
      {{a}, 0, "no final pass"},
      {{a, b}, 1, "two lock holders: lock l: "},
      {{a, bad}, 2, "/bad:1: want 9 fields"},
      {{a, dir.Path("missing")}, 2, "/missing: No such file or directory"},
      {{a, dir.path()}, 2, ": not a regular file"},
  };
  for (const auto& run : kRuns) {
    std::ostringstream out;
    EXPECT_EQ(CheckHistoryFiles(run.paths, &out), run.code) << out.str();
    EXPECT_NE(out.str().find(run.says), std::string::npos) << out.str();
  }
}

// The command line: help, no file, and a flag it does not take.
TEST(HistoryFilesTest, CommandLine) {
  // Both streams are compared whole, so text on the wrong one fails the run. In the last run
  // a.hist is never created, and the expected output names only the flag: arguments are judged
  // before files are read.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;
    const char* err;
  } kRuns[] = {
      {{"--help"}, 0, "usage: zhc <history file>...\n", ""},
      {{"-h"}, 0, "usage: zhc <history file>...\n", ""},
      {{}, 2, "", "usage: zhc <history file>...\n"},
      {{"a.hist", "--verbose"}, 2, "", "unknown flag --verbose\nusage: zhc <history file>...\n"},
  };
  for (const auto& run : kRuns) {
    std::ostringstream out, err;
    EXPECT_EQ(HistoryCheckMain("zhc", run.args, &out, &err), run.code);
    EXPECT_EQ(out.str(), run.out);
    EXPECT_EQ(err.str(), run.err);
  }
}

}  // namespace
}  // namespace tarvex::zentor::testing
