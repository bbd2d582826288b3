#include "quelby/cli/context/record_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/commands/entity_table.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"

namespace quelby::cli::commands {
namespace {

namespace pub = ::quelby::server::data::public_;
using context::ParamType;
using T = context::ParamType;

void Nothing(context::ExecutionContext*) {}

constexpr ParamRow kRouteParams[] = {
    Fills("DestNetwork", {"dest", T::KString, 0, "", ""}),
    Fills("NextHop", {"hop", T::KString, 0, "10.0.0.1", ""}),
    Fills("Description", {"desc", T::KString, 0, "", ""}),
    Fills("Mtu", {"mtu", T::KInt32, 0, "", ""}),
    {"unbound", T::KString, 0, "", ""},
};
constexpr ParamRow kKmsParams[] = {
    Fills("KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, 0, "", ""}),
    Fills("KmsConfiguration.CryptsoftKms.AdditionalServerAddress", {"address", T::KStringSlice, 0, "", ""}),
    Fills("KmsConfiguration.ViewBoxIdList", {"boxes", T::KInt64Slice, 0, "", ""}),
    Fills("KmsConfiguration.VaultIdList", {"vaults", T::KInt64Slice, kNonNilList, "", ""}),
};

struct Call {
  context::Operation op;
  context::ParamMap given;
  context::ExecutionContext ec;

  Call(std::span<const ParamRow> rows, context::ParamMap params) : given(std::move(params)) {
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
  route.DestNetwork = "stored";
  route.Mtu = 1500;
  context::FillRecord(&r.ec, &route);
  EXPECT_EQ(route.DestNetwork, "stored");
  EXPECT_EQ(route.Description, "new");
  EXPECT_EQ(route.Mtu, 1500);
}

TEST(FillRecord, PathsGoThroughRecordsAndMakeThePointersOnTheWay) {
  {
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
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->ServerPort, 5696);
  EXPECT_EQ(req.KmsConfiguration.CryptsoftKms->AdditionalServerAddress, (record::Slice<std::string>{"a", "b"}));
  EXPECT_EQ(req.KmsConfiguration.ViewBoxIdList, (record::Slice<int64_t>{3, 4}));
  EXPECT_EQ(req.KmsConfiguration.VaultIdList, (record::Slice<int64_t>{7}));
}

TEST(FillRecord, ARowTheRecordCannotTakeIsAFaultAndSkipped) {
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
  };
  for (const Case& c : cases) {
    const ParamRow rows[] = {c.row};
    Call r(rows, {{"p", "1"}});
    std::vector<std::string> faults;
    auto old = context::SetFieldFaultHook([&](const std::string& op, const std::string& param, const std::string& f) {
      faults.push_back(op + " " + param + ": " + f);
    });
    pub::Route route;
    context::FillRecord(&r.ec, &route);
    context::SetFieldFaultHook(std::move(old));
    EXPECT_EQ(faults, std::vector<std::string>{"op p: " + c.fault});
    EXPECT_FALSE(route.Mtu);
    EXPECT_FALSE(route.DestNetwork);
  }
}

}  // namespace
}  // namespace quelby::cli::commands
