#include "util/record/visit.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "util/record/json.h"
#include "util/record/testdata/golden.rec.h"

namespace record::testdata {
namespace {

struct Seen {
  std::string text;
  TextKind kind;
  bool secret;
  bool operator==(const Seen& o) const { return text == o.text && kind == o.kind && secret == o.secret; }
};

std::vector<Seen> VisitAll(Person* p) {
  std::vector<Seen> seen;
  VisitTexts(p, [&](std::string* s, TextKind kind, bool secret) {
    seen.push_back({*s, kind, secret});
    if (kind != TextKind::kJson) *s = "<" + *s + ">";
  });
  return seen;
}

// Every text is reached once, in field order, through embedded and pointed
// records, lists and map values; the secret mark follows the field below
// which the text sits; nil values are not visited.
TEST(VisitTest, ReachesEveryTextWithItsSecretMark) {
  Person p;
  p.Params = MakePtr(Params{});
  p.Params->Username = "ann";
  p.Params->Password = "hunter2";
  p.Params->Roles = {"admin"};
  p.Note = "n";
  p.Tags = {"t1", "t2"};
  p.Labels = {{"k", "v"}};
  p.Blob = {'b', 'y'};
  Person friend_;
  friend_.Params = MakePtr(Params{});
  friend_.Params->Password = "pw2";
  p.Friends = {MakePtr(friend_), nullptr};
  p.Extra.json = R"({"a":1})";
  p.Hidden = "h";

  const std::vector<Seen> want = {
      {"ann", TextKind::kString, false},
      {"hunter2", TextKind::kString, true},
      {"admin", TextKind::kString, false},
      {"n", TextKind::kString, false},
      {"t1", TextKind::kString, false},
      {"t2", TextKind::kString, false},
      {"v", TextKind::kString, false},
      {"by", TextKind::kBytes, false},
      {"pw2", TextKind::kString, true},
      {R"({"a":1})", TextKind::kJson, false},
      {"h", TextKind::kString, false},
  };
  // Empty strings (a note, the unexported field) are visited too.
  std::vector<Seen> nonEmpty;
  for (const Seen& s : VisitAll(&p))
    if (!s.text.empty()) nonEmpty.push_back(s);
  EXPECT_EQ(nonEmpty, want);

  // The changes stay in the value; map keys stay as they were.
  EXPECT_EQ(*p.Params->Username, "<ann>");
  EXPECT_EQ(*p.Params->Password, "<hunter2>");
  EXPECT_EQ(p.Labels.at("k"), "<v>");
  EXPECT_EQ(std::string(p.Blob.begin(), p.Blob.end()), "<by>");
  EXPECT_EQ(*p.Friends[0]->Params->Password, "<pw2>");
  EXPECT_FALSE(p.Friends[1]);
}

TEST(VisitTest, NilValuesAreNotVisited) {
  Person p;
  std::vector<Seen> seen = VisitAll(&p);
  for (const Seen& s : seen) EXPECT_EQ(s.kind, TextKind::kString) << s.text;
  std::string json;
  ASSERT_TRUE(ToJson(p, &json));
  EXPECT_EQ(json.find("<"), std::string::npos) << json;
  EXPECT_EQ(json.find("blob"), std::string::npos) << json;
}

}  // namespace
}  // namespace record::testdata
