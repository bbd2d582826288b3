/*
 * Tests how FillRecord and FillNamedRecord copy command parameters into records, guided by the
 * field paths and flags of the parameter rows. Each test builds an operation from a small table,
 * gives it parameter texts through Call, fills a Route or a KMS request and compares the fields.
 * Records often start with stored values, so that a field kept, overwritten or cleared can be told
 * apart. Tests that watch for faults install a hook for the time of the fill and put the old one
 * back.
 */
#include "quelby/cli/context/record_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/commands/entity_table.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/protection_source_enums.rec.h"

namespace quelby::cli::commands {
namespace {

namespace pub = ::quelby::server::data::public_;
using context::ParamType;
using T = context::ParamType;

// Fills the handler column of the operation row; the tests call the fill functions directly and do
// not run it.
void Nothing(context::ExecutionContext*) {}

// Covers a row with a default (hop), rows without one, a number, and a row that names no field
// (unbound), whose value must go nowhere.
constexpr ParamRow kRouteParams[] = {
    Fills("DestNetwork", {"dest", T::KString, 0, "", ""}),
    Fills("NextHop", {"hop", T::KString, 0, "10.0.0.1", ""}),
    Fills("Description", {"desc", T::KString, 0, "", ""}),
    Fills("Mtu", {"mtu", T::KInt32, 0, "", ""}),
    {"unbound", T::KString, 0, "", ""},
};
// Port and address lead through the same pointer, CryptsoftKms, while the two lists sit directly
// in KmsConfiguration. Boxes and vaults differ in kNonNilList alone, which shows what that flag
// does when nothing is given.
constexpr ParamRow kKmsParams[] = {
    Fills("KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, 0, "", ""}),
    Fills("KmsConfiguration.CryptsoftKms.AdditionalServerAddress", {"address", T::KStringSlice, 0, "", ""}),
    Fills("KmsConfiguration.ViewBoxIdList", {"boxes", T::KInt64Slice, 0, "", ""}),
    Fills("KmsConfiguration.VaultIdList", {"vaults", T::KInt64Slice, kNonNilList, "", ""}),
};

// One simulated command call. The context points at this object's own parameter map, so a Call
// must stay where it was built and outlive the fill; a copy would still point into the first one.
struct Call {
  context::Operation op;
  context::ParamMap given;
  context::ExecutionContext ec;

  Call(std::span<const ParamRow> rows, context::ParamMap params) : given(std::move(params)) {
    // The operation's name, op, turns up again in the fault texts. No rules are passed, as the
    // tests look at filling alone.
    op = BuildOperation({"", "op", "", false, "", Nothing, rows, {}});
    ec.Op = op;
    ec.ParamsMap = &given;
  }
};

TEST(FillRecord, GivenAndDefaultValuesFillTheirFields) {
  Call r(kRouteParams, {{"dest", "10.1.0.0/16"}, {"mtu", "9000"}, {"unbound", "x"}});
  pub::Route route;
  context::FillRecord(&r.ec, &route);
  EXPECT_EQ(route.DestNetwork, "10.1.0.0/16");
  EXPECT_EQ(route.NextHop, "10.0.0.1");  // the default
  EXPECT_EQ(route.Mtu, 9000);
  EXPECT_FALSE(route.Description);  // not given, no default
}

TEST(FillRecord, AFieldWithoutAValueKeepsWhatTheRecordHolds) {
  // An update: the record read back keeps what no parameter names, and a
  // value that does not parse changes nothing.
  Call r(kRouteParams, {{"desc", "new"}, {"mtu", "many"}});
  pub::Route route;
  // Neither field gets a usable value: dest is not given and has no default, and "many" is not a
  // number. So both must survive the fill.
  route.DestNetwork = "stored";
  route.Mtu = 1500;
  context::FillRecord(&r.ec, &route);
  EXPECT_EQ(route.DestNetwork, "stored");
  EXPECT_EQ(route.Description, "new");
  EXPECT_EQ(route.Mtu, 1500);
}

TEST(FillRecord, PathsGoThroughRecordsAndMakeThePointersOnTheWay) {
  {
    // Its own block, so that the second half starts with a fresh call and an untouched record.
    Call r(kKmsParams, {});
    pub::KmsCreateRequestParameters req;
    context::FillRecord(&r.ec, &req);
    // Nothing given: no pointer made, lists nil unless the row says [].
    EXPECT_FALSE(req.KmsConfiguration.CryptsoftKms);
    EXPECT_TRUE(req.KmsConfiguration.ViewBoxIdList.IsNil());
    EXPECT_FALSE(req.KmsConfiguration.VaultIdList.IsNil());
    EXPECT_TRUE(req.KmsConfiguration.VaultIdList.empty());
  }
  Call r(kKmsParams, {{"port", "5696"}, {"address", "a,b"}, {"boxes", "3,4"}, {"vaults", "7"}});
  pub::KmsCreateRequestParameters req;
  context::FillRecord(&r.ec, &req);
  ASSERT_TRUE(req.KmsConfiguration.CryptsoftKms);
  // Both rows pass through CryptsoftKms. The port and the addresses are both there only if the
  // second row reuses the record the first one made.
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->ServerPort, 5696);
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->AdditionalServerAddress, (record::Slice<std::string>{"a", "b"}));
  EXPECT_EQ(req.KmsConfiguration.ViewBoxIdList, (record::Slice<int64_t>{3, 4}));
  EXPECT_EQ(req.KmsConfiguration.VaultIdList, (record::Slice<int64_t>{7}));
}

TEST(FillRecord, ARowTheRecordCannotTakeIsAFaultAndSkipped) {
  // One bad row and the fault it must raise, without the "op p: " in front that the check adds. In
  // the row with two entries, the one for the KMS request raises nothing when a Route is filled.
  struct Case {
    ParamRow row;
    std::string fault;
  } cases[] = {
      {Fills("NoSuch", {"p", T::KString, 0, "", ""}), "the record Route has no field NoSuch"},
      {Fills("Mtu.Inner", {"p", T::KString, 0, "", ""}), "the field path Mtu.Inner goes through a *int32"},
      {Fills("Mtu", {"p", T::KString, 0, "", ""}), "a [string] parameter cannot fill a field of type *int32"},
      {Fills("DestNetwork", {"p", T::KBool, 0, "", ""}), "a [bool] parameter cannot fill a field of type *string"},
      {Fills("DestNetwork", {"p", T::KStringSlice, 0, "", ""}),
       "a [list of strings] parameter cannot fill a field of type *string"},
      {FillsEnum("DestNetwork", ByName<pub::DisplayStringToAuthmenthodType>, {"p", T::KString, 0, "", ""}),
       "a [string] parameter read by display names cannot fill a field of type *string"},
      {Fills("Route:NoSuch KmsCreateRequestParameters:KeyName", {"p", T::KString, 0, "", ""}),
       "the record Route has no field NoSuch"},
      {Fills("DestNetwork", {"p", T::KString, kClears, "", ""}),
       "a [string] parameter cannot clear a field of type *string"},
      {Fills("DestNetwork", {"p", T::KString, kMergeList, "", ""}),
       "a [string] parameter cannot merge into a field of type *string"},
  };
  for (const Case& c : cases) {
    const ParamRow rows[] = {c.row};
    // The text 1 would be a valid number, so the string row for Mtu is refused for its type and
    // not for its value.
    Call r(rows, {{"p", "1"}});
    std::vector<std::string> faults;
    // The hook is shared state that outlasts the loop pass, and the lambda refers to the local
    // faults. It has to be replaced before faults goes out of scope.
    auto old = context::SetFieldFaultHook([&](const std::string& op, const std::string& param, const std::string& f) {
      faults.push_back(op + " " + param + ": " + f);
    });
    pub::Route route;
    context::FillRecord(&r.ec, &route);
    context::SetFieldFaultHook(std::move(old));
    // Compares the whole list, so a second report of the same fault would fail as well.
    EXPECT_EQ(faults, std::vector<std::string>{"op p: " + c.fault});
    EXPECT_FALSE(route.Mtu);
    EXPECT_FALSE(route.DestNetwork);
  }
}

TEST(FillRecord, ADisplayNameFillsItsEnumerationAndAnUnknownOneClearsIt) {
  constexpr ParamRow rows[] = {FillsEnum("KmsConfiguration.AwsKms.AuthMethod",
                                         ByName<pub::DisplayStringToAuthmenthodType>,
                                         {"auth", T::KString, 0, "", ""})};
  using M = pub::AwsAuthMethodType;
  // An unknown name gives an empty field, unlike a number that does not parse, which leaves the
  // stored value alone.
  struct Case {
    context::ParamMap given;
    std::optional<M> want;
  } cases[] = {
      {{{"auth", "sts"}}, M::kUseSTS},
      {{{"auth", "no-such-method"}}, std::nullopt},  // the stored value goes
      {{}, M::kUseIAMRole},                          // not given: the stored value stays
  };
  for (const Case& c : cases) {
    Call r(rows, c.given);
    pub::KmsCreateRequestParameters req;
    // The stored value differs from the one sts gives, so setting, clearing and keeping lead to
    // three different results.
    req.KmsConfiguration.AwsKms.emplace().AuthMethod = M::kUseIAMRole;
    context::FillRecord(&r.ec, &req);
    EXPECT_EQ(req.KmsConfiguration.AwsKms->AuthMethod, c.want) << (c.given.empty() ? "" : c.given.begin()->second);
  }
}

TEST(FillRecord, IntoExistingFillsOnlyThePartsTheHandlerMade) {
  constexpr ParamRow rows[] = {
      Fills("KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, kIntoExisting, "", ""}),
      Fills("KmsConfiguration.AwsKms.Region", {"region", T::KString, kIntoExisting, "us-east-1", ""}),
      Fills("KmsConfiguration.AwsKms.CmkArn", {"arn", T::KString, 0, "", ""}),
  };
  Call r(rows, {{"port", "5696"}, {"region", "eu-west-1"}});
  pub::KmsCreateRequestParameters req;
  // Made by hand, as a handler would, to choose this part; AwsKms is left out on purpose.
  req.KmsConfiguration.CryptsoftKms.emplace();
  context::FillRecord(&r.ec, &req);
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->ServerPort, 5696);
  EXPECT_FALSE(req.KmsConfiguration.AwsKms);  // neither the given value nor the default makes it
  // The region row stands before the arn row, yet region ends up with its default. Rows with
  // kIntoExisting must therefore be filled after the plain rows have made their records, whatever
  // the order in the table.
  Call arn(rows, {{"arn", "a"}});
  context::FillRecord(&arn.ec, &req);
  ASSERT_TRUE(req.KmsConfiguration.AwsKms);  // a row without the flag makes its way
  EXPECT_EQ(req.KmsConfiguration.AwsKms->CmkArn, "a");
  EXPECT_EQ(req.KmsConfiguration.AwsKms->Region, "us-east-1");  // now there: the default fills it
}

TEST(FillRecord, ATrueClearingBoolClearsItsFieldAfterTheOtherValues) {
  constexpr ParamRow rows[] = {
      Fills("KmsConfiguration.KeyName", {"key", T::KString, 0, "", ""}),
      Fills("KmsConfiguration.KeyName", {"no-key", T::KBool, kClears, "", ""}),
      Fills("KmsConfiguration.ViewBoxIdList", {"no-boxes", T::KBool, kClears, "", ""}),
      Fills("KmsConfiguration.CryptsoftKms.ServerIp", {"no-ip", T::KBool, kClears, "", ""}),
  };
  // Field boxes says whether the list is still non-nil after the fill. In the first case key and
  // no-key compete for KeyName and the clearing wins; in the second, false clears nothing and "k"
  // replaces "stored".
  struct Case {
    context::ParamMap given;
    std::optional<std::string> key;
    bool boxes;
  } cases[] = {
      {{{"key", "k"}, {"no-key", "true"}, {"no-boxes", "true"}, {"no-ip", "true"}}, std::nullopt, false},
      {{{"key", "k"}, {"no-key", "false"}, {"no-boxes", "false"}}, "k", true},
      {{}, "stored", true},
  };
  for (const Case& c : cases) {
    Call r(rows, c.given);
    pub::KmsCreateRequestParameters req;
    req.KmsConfiguration.KeyName = "stored";
    req.KmsConfiguration.ViewBoxIdList = {1, 2};
    context::FillRecord(&r.ec, &req);
    EXPECT_EQ(req.KmsConfiguration.KeyName, c.key);
    EXPECT_EQ(!req.KmsConfiguration.ViewBoxIdList.IsNil(), c.boxes);
    EXPECT_FALSE(req.KmsConfiguration.CryptsoftKms);  // nothing to clear is not made
  }
}

TEST(FillRecord, AMergedListAddsTheGivenItemsEachValueOnce) {
  constexpr ParamRow rows[] = {
      Fills("KmsConfiguration.ViewBoxIdList", {"add-boxes", T::KInt64Slice, kMergeList, "", ""}),
      Fills("KmsConfiguration.CryptsoftKms.AdditionalServerAddress",
            {"add-address", T::KStringSlice, kMergeList, "", ""}),
  };
  // Stored 1,2,2,1 merged with 3,1,4 gives 1,2,3,4: stored items come first, each value is kept at
  // its first place, and the new ones follow in the order given. Repeats in the stored list go
  // too, but not when nothing is given.
  struct Case {
    context::ParamMap given;
    record::Slice<int64_t> boxes;
    record::Slice<std::string> addresses;
  } cases[] = {
      {{{"add-boxes", "3,1,4"}, {"add-address", "b,c"}}, {1, 2, 3, 4}, {"a", "b", "c"}},
      {{}, {1, 2, 2, 1}, {"a", "b"}},  // nothing given: the stored lists stay as they are
  };
  for (const Case& c : cases) {
    Call r(rows, c.given);
    pub::KmsCreateRequestParameters req;
    req.KmsConfiguration.ViewBoxIdList = {1, 2, 2, 1};
    req.KmsConfiguration.CryptsoftKms.emplace().AdditionalServerAddress = {"a", "b"};
    context::FillRecord(&r.ec, &req);
    EXPECT_EQ(req.KmsConfiguration.ViewBoxIdList, c.boxes);
    EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->AdditionalServerAddress, c.addresses);
  }
}

TEST(FillRecord, GivenOnlyLeavesTheDefaultOut) {
  // Both rows have a default, but only mtu is given. The flag holds back the default of hop, which
  // would otherwise replace the stored value, and does not stop the given 9000.
  constexpr ParamRow rows[] = {Fills("NextHop", {"hop", T::KString, kGivenOnly, "10.0.0.1", ""}),
                               Fills("Mtu", {"mtu", T::KInt32, kGivenOnly, "1500", ""})};
  Call r(rows, {{"mtu", "9000"}});
  pub::Route route;
  route.NextHop = "stored";
  context::FillRecord(&r.ec, &route);
  EXPECT_EQ(route.NextHop, "stored");
  EXPECT_EQ(route.Mtu, 9000);
}

// Fills a route, then a KMS request (by the rows naming its record only, when
// 'named'), from desc=d, mtu=9000, port=5696: each gets its values, no fault.
void ExpectRouteAndKmsFilled(Call* r, bool named) {
  // Collects the faults of both fills, so a row meant for one record must stay silent while the
  // other is filled.
  std::vector<std::string> faults;
  auto old = context::SetFieldFaultHook(
      [&](const std::string&, const std::string& param, const std::string& f) { faults.push_back(param + ": " + f); });
  pub::Route route;
  context::FillRecord(&r->ec, &route);
  pub::KmsCreateRequestParameters req;
  if (named) {
    context::FillNamedRecord(&r->ec, &req);
  } else {
    context::FillRecord(&r->ec, &req);
  }
  // Put back before the first check, because the hook refers to the local faults and the ASSERT
  // below can leave the function early.
  context::SetFieldFaultHook(std::move(old));
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(route.Description, "d");
  EXPECT_EQ(route.Mtu, 9000);
  EXPECT_EQ(req.KmsConfiguration.KeyName, "d");
  // A failure here returns from this helper alone; it guards the dereference in the next line.
  ASSERT_TRUE(req.KmsConfiguration.CryptsoftKms);
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->ServerPort, 5696);
}

TEST(FillRecord, APathThatNamesItsRecordFillsOnlyThatRecord) {
  // One operation, two records: each row names the record it fills.
  constexpr ParamRow rows[] = {
      Fills("Route:Description KmsCreateRequestParameters:KmsConfiguration.KeyName",
            {"desc", T::KString, 0, "", ""}),
      Fills("Route:Mtu", {"mtu", T::KInt32, 0, "", ""}),
      Fills("KmsCreateRequestParameters:KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, 0, "", ""}),
  };
  // The desc row has two entries parted by a blank, so the one text "d" lands in Route.Description
  // and in the request's KeyName.
  Call r(rows, {{"desc", "d"}, {"mtu", "9000"}, {"port", "5696"}});
  ExpectRouteAndKmsFilled(&r, false);
}

TEST(FillRecord, ANamedFillTakesOnlyTheRowsThatNameItsRecord) {
  // The main record's rows name no record; the second record's rows name it,
  // also after an entry for the main one.
  constexpr ParamRow rows[] = {
      Fills("Mtu", {"mtu", T::KInt32, 0, "", ""}),
      Fills("Description KmsCreateRequestParameters:KmsConfiguration.KeyName", {"desc", T::KString, 0, "", ""}),
      Fills("KmsCreateRequestParameters:KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, 0, "", ""}),
  };
  // Mtu names no record, and a plain FillRecord of the KMS request would try it there and report a
  // fault. The named fill passes over it, and from the desc row takes just the entry for its own
  // record.
  Call r(rows, {{"desc", "d"}, {"mtu", "9000"}, {"port", "5696"}});
  ExpectRouteAndKmsFilled(&r, true);
}

}  // namespace
}  // namespace quelby::cli::commands
