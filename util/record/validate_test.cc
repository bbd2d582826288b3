// Validation of v2 records: every error kind, path naming and nesting.
#include "util/record/validate.h"

#include <functional>

#include <gtest/gtest.h>

#include "util/record/testdata/v2.rec.h"

namespace record::v2test {
namespace {

// A composite as {entry; entry}, a field error as code|name|message.
std::string Describe(const std::optional<ValidationError>& e) {
  // Nested composites keep their braces, so the expected strings show the depth at which an error
  // was reported.
  if (!e) return "ok";
  if (e->IsComposite()) {
    // Checked here, the code and the message are verified for every composite at any depth without
    // appearing in the expected strings.
    EXPECT_EQ(e->code, 422);
    EXPECT_EQ(e->message, "validation failure list");
    std::string s = "{";
    for (size_t i = 0; i < e->errors.size(); ++i) s += (i ? "; " : "") + Describe(e->errors[i]);
    return s + "}";
  }
  EXPECT_EQ(e->in, "body");
  return std::to_string(e->code) + "|" + e->name + "|" + e->message;
}

// An omitted argument leaves the member unset, while "" sets it to an empty string; several cases
// depend on that difference.
Ptr<Tag> T(std::optional<std::string> name, std::optional<std::string> mode = std::nullopt) {
  return MakePtr(Tag{std::move(name), std::move(mode)});
}

// Passes validation with only the permissions filled in. Cases start from it and change one
// member, so the expected error comes from that change alone.
ACLGrant Valid() {
  ACLGrant g;
  g.Permissions = {"kRead"};
  return g;
}

class V2Validate : public ::testing::Test {
 protected:
  // Runs before each test in the fixture. Repeated registration is harmless, which
  // ListNamesAndOrder checks.
  void SetUp() override { RegisterV2ValueLists(); }
};

TEST_F(V2Validate, Kinds) {
  const std::string perm = "[kRead kWrite]";
  // Each case builds its record inside run, so nothing is validated until the loop at the end.
  struct Case {
    const char* what;
    std::function<std::optional<ValidationError>()> run;
    std::string want;
  } cases[] = {
      {"nothing wrong", [] { return Validate(Valid()); }, "ok"},
      {"required absent", [] { return Validate(Tag{}); }, "{602|name|name in body is required}"},
      {"required present empty passes, empty enum value fails",
       [] { return Validate(*T("", "")); },
       "{606|mode|mode in body should be one of [kRead kWrite]}"},
      {"letter case counts", [] { return Validate(*T("n", "KREAD")); },
       "{606|mode|mode in body should be one of [kRead kWrite]}"},
      {"required list absent", [] { return Validate(ACLGrant{}); },
       "{602|permissions|permissions in body is required}"},
      {"required list empty: too few items",
       [] {
         ACLGrant g;
         // Present but without elements: it passes the required rule and then fails the minimum
         // count of 1.
         g.Permissions = Slice<std::string>::Empty();
         return Validate(g);
       },
       "{612|permissions|permissions in body should have at least 1 items}"},
      {"first bad item only",
       [] {
         ACLGrant g;
         // Both "x" and "y" are wrong, but the walk returns at index 1.
         g.Permissions = {"kRead", "x", "y"};
         return Validate(g);
       },
       "{606|permissions.1|permissions.1 in body should be one of " + perm + "}"},
      {"pattern", [] { auto g = Valid(); g.Sid = "S-1-5-21"; return Validate(g); }, "ok"},
      {"pattern with a trailing line break",
       [] {
         auto g = Valid();
         // A $ that also matched before a final line break would let this value through.
         g.Sid = "S-1-5\n";
         return Validate(g);
       },
       "{605|sid|sid in body should match '^S-1-[0-9-]+$'}"},
      {"bounds inclusive", [] { auto g = Valid(); g.Days = 365; return Validate(g); }, "ok"},
      {"bounds lower", [] { auto g = Valid(); g.Days = 1; return Validate(g); }, "ok"},
      {"below minimum", [] { auto g = Valid(); g.Days = 0; return Validate(g); },
       "{609|days|days in body should be greater than or equal to 1}"},
      {"above maximum", [] { auto g = Valid(); g.Days = 366; return Validate(g); },
       "{608|days|days in body should be less than or equal to 365}"},
      {"unique records by content",
       [] {
         auto g = Valid();
         // Two calls to T make two separate tags, so the duplicate can only be found by comparing
         // what they point to.
         g.Tags = {T("a"), T("a")};
         return Validate(g);
       },
       "{610|tags|tags in body shouldn't contain duplicates}"},
      {"unique: two nulls are equal",
       [] {
         auto g = Valid();
         // Nulls are skipped when elements are validated, but not when they are compared for
         // uniqueness.
         g.Tags = {Ptr<Tag>(), Ptr<Tag>()};
         return Validate(g);
       },
       "{610|tags|tags in body shouldn't contain duplicates}"},
      {"unique: unset differs from set",
       [] {
         auto g = Valid();
         // The names agree, yet an unset mode is not equal to a set one.
         g.Tags = {T("a"), T("a", "kRead")};
         return Validate(g);
       },
       "ok"},
      {"unique strings",
       [] {
         auto g = Valid();
         // The equal pair is not adjacent: index 2 matches index 0.
         g.Labels = {"a", "b", "a"};
         return Validate(g);
       },
       "{610|labels|labels in body shouldn't contain duplicates}"},
      {"first failing element ends the walk, nulls skipped, composite unnamed",
       [] {
         auto g = Valid();
         // Index 0 is skipped as null, index 1 lacks its name and ends the walk, and the bad mode
         // at index 2 goes unreported. The outer braces are the grant's composite and the inner
         // ones the tag's, with no "tags.1" anywhere.
         g.Tags = {Ptr<Tag>(), T(std::nullopt, "kRead"), T("b", "bad")};
         return Validate(g);
       },
       "{{602|name|name in body is required}}"},
      {"enumeration type items named by key and index",
       [] {
         auto g = Valid();
         // The error for "Gone" starts out nameless and gets its path from NameError.
         g.States = {Health("Reachable"), Health("Gone")};
         return Validate(g);
       },
       "{606|states.1|states.1 in body should be one of [Reachable Flapping Incompatible]}"},
      {"enumeration type member named by key",
       [] {
         auto g = Valid();
         // Differs from the allowed "Reachable" only in its first letter, so the comparison must
         // be exact.
         g.State = Health("reachable");
         return Validate(g);
       },
       "{606|state|state in body should be one of [Reachable Flapping Incompatible]}"},
      {"nested record and an unchecked one",
       [] {
         auto g = Valid();
         // Both tags lack the required name, but only Main is entered, so a single error is
         // expected.
         g.Main = T(std::nullopt);
         g.Skipped = T(std::nullopt);
         return Validate(g);
       },
       "{{602|name|name in body is required}}"},
      {"every member checked, in member order",
       [] {
         ACLGrant g;
         // A set zero counts as present here and reaches the lower bound instead of being taken
         // for unset.
         g.Days = 0;
         g.State = Health("x");
         return Validate(g);
       },
       "{602|permissions|permissions in body is required; 609|days|days in body should be greater than or "
       "equal to 1; 606|state|state in body should be one of [Reachable Flapping Incompatible]}"},
      {"composite: own part then record part, not flattened",
       [] {
         Own o;
         // "C" breaks the own part's enumeration, and the untouched grant part lacks its
         // permissions. The grant's error stays inside its own composite, after the own field's
         // error.
         o.Kind = "C";
         return Validate(o);
       },
       "{606|kind|kind in body should be one of [A B]; {602|permissions|permissions in body is required}}"},
      {"composite of two record parts",
       [] { return Validate(Pair{}); },
       "{{602|permissions|permissions in body is required}; {602|name|name in body is required}}"},
      {"untyped part never checked",
       [] {
         Request r;
         r.Own.Grant = Valid();
         // This kind would fail the [A B] list of Own, but the part holds raw JSON, and Record
         // enters only parts that are records.
         r.RequestAllOf1.json = R"({"kind":"zzz"})";
         return Validate(r);
       },
       "ok"},
      {"nesting: list of composites in a record",
       [] {
         Request r;
         r.Own.Grant = Valid();
         // Four levels each add a pair of braces: the request, its Own part, the grant and the
         // tag.
         r.Own.Grant.Main = T(std::nullopt);
         return Validate(r);
       },
       "{{{{602|name|name in body is required}}}}"},
      {"enumeration type on its own: nameless", [] { return Validate(Health("x")); },
       "606|| in body should be one of [Reachable Flapping Incompatible]"},
      {"enumeration type on its own: passes", [] { return Validate(Health("Flapping")); }, "ok"},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the label tells which one failed.
  for (auto& c : cases) EXPECT_EQ(Describe(c.run()), c.want) << c.what;
}

TEST_F(V2Validate, EnumErrorCarriesValueAndList) {
  auto e = Validate(*T("n", "nope"));
  // An assertion, because the next line reads errors[0] and would be out of range on an empty
  // list.
  ASSERT_TRUE(e && e->errors.size() == 1);
  const ValidationError& f = e->errors[0];
  EXPECT_EQ(f.kind, ErrorKind::kEnum);
  EXPECT_EQ(f.value, "nope");
  EXPECT_EQ(f.values, (std::vector<std::string>{"kRead", "kWrite"}));
  EXPECT_EQ(e->Text(), "validation failure list:\nmode in body should be one of [kRead kWrite]");
}

TEST_F(V2Validate, ValidationLeavesTheRecordAlone) {
  auto g = Valid();
  g.Tags = {T("a"), Ptr<Tag>()};
  ACLGrant before = g;
  // The result is ignored; only the state of g after the call matters.
  Validate(g);
  EXPECT_TRUE(DeepEqual(*TypeOf<ACLGrant>(), &g, &before));
}

// Uses no fixture, so it must register the lists itself. Values appended again by the second call
// would make the exact comparison and the size check fail.
TEST(V2ValueLists, ListNamesAndOrder) {
  RegisterV2ValueLists();
  RegisterV2ValueLists();  // once only
  EXPECT_EQ(lists::aclGrantPermissionsItemsEnum.values, (std::vector<std::string>{"kRead", "kWrite"}));
  EXPECT_EQ(lists::healthEnum.values.size(), 3u);
  EXPECT_STREQ(lists::tagTypeModePropEnum.name, "tagTypeModePropEnum");
}

}  // namespace
}  // namespace record::v2test
