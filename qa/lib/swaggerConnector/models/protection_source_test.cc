// The protection source and its three copies: each copy is its own type with
// its own per-environment records, and reports under its own fixed paths.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "qa/lib/swaggerConnector/models/models.rec.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace qa::lib::swaggerConnector::models {
namespace {

// The copies hold their own per-environment records.
static_assert(std::is_same_v<decltype(ProtectionSourceNode::ProtectionSource),
                             record::Ptr<ProtectionSourceNodeProtectionSource>>);
// decltype reads the member's type without making an object, so these comparisons run while
// compiling. A field retyped to the record of another copy stops the build, before a test could
// run.
static_assert(std::is_same_v<decltype(ProtectionSourceNodeProtectionSource::VMWareProtectionSource),
                             record::Ptr<ProtectionSourceNodeProtectionSourceVMWareProtectionSource>>);
static_assert(std::is_same_v<decltype(ProtectionSourcesSummaryStatsProtectionSourceViewProtectionSource::ID),
                             record::Ptr<ProtectionSourcesSummaryStatsProtectionSourceViewProtectionSourceID>>);
static_assert(std::is_same_v<decltype(ProtectionSourcesJobRunsReportElementProtectionSource::PhysicalProtectionSource),
                             record::Ptr<ProtectionSourcesJobRunsReportElementProtectionSourcePhysicalProtectionSource>>);

// Names of the entries, nested composites in brackets.
std::string Names(const std::optional<record::ValidationError>& e) {
  // An empty optional means the record passed, so "ok" can stand in the expectations beside real
  // error lists.
  if (!e) return "ok";
  std::string s;
  for (const auto& x : e->errors) {
    if (!s.empty()) s += "; ";
    // A composite entry is turned into a filled optional and goes through this function again. A
    // leaf followed by a composite holding one leaf reads "606 environment; [606
    // nasProtectionSource.type]", so the brackets show which record an error was found in.
    s += x.IsComposite() ? "[" + Names(x) + "]" : std::to_string(x.code) + " " + x.name;
  }
  return s;
}

// One copy, filled through the members every copy has.
struct Copy {
  // Kept as a bare pointer, so the text must outlive the Copy; the callers pass string literals.
  const char* name;
  std::function<std::optional<record::ValidationError>(const std::string& env, const std::string& vm_type,
                                                       const std::string& acropolis_type)>
      validate;
};

// The copies are unrelated types that share member names, so the body is compiled once per type.
// The std::function in Copy then hides the type, which lets one vector and one loop cover them.
template <class PS>
Copy MakeCopy(const char* name) {
  return {name, [](const std::string& env, const std::string& vm_type, const std::string& acropolis_type) {
            PS ps;
            ps.Environment = env;
            // An empty argument leaves the part out altogether, so no nested entry can come from
            // it. The environment above is assigned even when it is empty.
            if (!vm_type.empty()) ps.VMWareProtectionSource.emplace().Type = vm_type;
            if (!acropolis_type.empty()) ps.AcropolisProtectionSource.emplace().Type = acropolis_type;
            return record::Validate(ps);
          }};
}

TEST(ProtectionSourceCopies, PathsPerCopy) {
  const std::vector<std::pair<Copy, std::string>> copies = {
      {MakeCopy<ProtectionSource>("ProtectionSource"), ""},
      {MakeCopy<ProtectionSourceNodeProtectionSource>("node"), "protectionSource."},
      {MakeCopy<ProtectionSourcesJobRunsReportElementProtectionSource>("job runs report"), "protectionSource."},
      {MakeCopy<ProtectionSourcesSummaryStatsProtectionSource>("summary stats"), "protectionSource."},
  };
  // The expectations are put together from the prefix. For "node" the second one becomes "606
  // protectionSource.environment", for the plain record just "606 environment".
  for (const auto& [copy, pre] : copies) {
    SCOPED_TRACE(copy.name);
    EXPECT_EQ(Names(copy.validate("kGenericNas", "", "")), "ok");
    // Values are compared with their case: kGenericNas passes two lines up in the list and
    // kGenericNAS is refused.
    EXPECT_EQ(Names(copy.validate("kGenericNAS", "", "")), "606 " + pre + "environment");
    // No tie between the environment and the parts present.
    EXPECT_EQ(Names(copy.validate("kSQL", "kVirtualMachine", "")), "ok");
    // kVMFolder is refused where kFolder is accepted. The brackets come from the nested VMware
    // record, while a refused environment stands outside them.
    EXPECT_EQ(Names(copy.validate("kSQL", "kVMFolder", "")), "[606 " + pre + "vmWareProtectionSource.type]");
    // Every check runs, in field order (acropolis before environment).
    EXPECT_EQ(Names(copy.validate("kVmware", "kFolder", "kHostSystem")),
              "[606 " + pre + "acropolisProtectionSource.type]; 606 " + pre + "environment");
    // kTagX starts with the accepted kTag, so this also shows that whole values are compared. The
    // heading appears twice in the text because there are two lists, the record's own and the
    // VMware part's inside it.
    auto e = copy.validate("kSQL", "kTagX", "");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Text(), "validation failure list:\nvalidation failure list:\n" + pre +
                             "vmWareProtectionSource.type in body should be one of [kVCenter kFolder kDatacenter "
                             "kComputeResource kClusterComputeResource kResourcePool kDatastore kHostSystem "
                             "kVirtualMachine kVirtualApp kStandaloneHost kStoragePod kNetwork "
                             "kDistributedVirtualPortgroup kTagCategory kTag]");
  }
}

// The Hyper-V part: its two lists are its own (a value of one is refused by
// the other), the agent record's own error comes first and unprefixed, and
// every copy reports under its fixed path.
template <class PS>
std::string HyperV(const std::string& type, const std::string& host, const std::string& agent_status) {
  PS ps;
  auto& h = ps.HypervProtectionSource.emplace();
  // Both fields are assigned even when the argument is empty, but the agent record below is made
  // only for a non-empty status. So "" tests an empty value for the first two and an absent record
  // for the third.
  h.Type = type;
  h.HostType = host;
  if (!agent_status.empty()) h.AgentInfo.emplace().Status = agent_status;
  return Names(record::Validate(ps));
}

TEST(ProtectionSourceCopies, HyperVPart) {
  using F = std::string (*)(const std::string&, const std::string&, const std::string&);
  const std::vector<std::pair<F, std::string>> copies = {
      {&HyperV<ProtectionSource>, "hypervProtectionSource."},
      {&HyperV<ProtectionSourceNodeProtectionSource>, "protectionSource.hypervProtectionSource."},
      {&HyperV<ProtectionSourcesJobRunsReportElementProtectionSource>, "protectionSource.hypervProtectionSource."},
      {&HyperV<ProtectionSourcesSummaryStatsProtectionSource>, "protectionSource.hypervProtectionSource."},
  };
  for (const auto& [validate, pre] : copies) {
    SCOPED_TRACE(pre);
    EXPECT_EQ(validate("kHostCluster", "kWindows", ""), "ok");
    // An empty type or host type is not looked up in its list.
    EXPECT_EQ(validate("", "", ""), "ok");
    EXPECT_EQ(validate("kHostCluster", "kHost", ""), "[606 " + pre + "hostType]");
    EXPECT_EQ(validate("kLinux", "kLinux", ""), "[606 " + pre + "type]");
    // The outer brackets are the Hyper-V part and the inner ones its agent record. Both bad values
    // are reported, so a failing agent record does not end the check of the part that holds it.
    EXPECT_EQ(validate("kSCVMM", "", "kBroken"), "[[606 status]; 606 " + pre + "type]");
  }
  ProtectionSource ps;
  // A nested record that is present but empty passes and is still written, as {}, while the unset
  // strings around it are left out.
  ps.HypervProtectionSource.emplace().VMInfo.emplace();
  EXPECT_EQ(Names(record::Validate(ps)), "ok");
  EXPECT_EQ(record::ToJsonString(*ps.HypervProtectionSource), R"({"vmInfo":{}})");
}

// A copy's paths are fixed: they do not grow with the holder.
TEST(ProtectionSourceCopies, PathsDoNotGrowWithTheHolder) {
  ProtectionSourceNode node;
  node.ProtectionSource.emplace().Environment = "kKVM";
  // The holder's field has the same name as the copy's fixed prefix. If the holder added its own
  // name too, the paths below would start with protectionSource twice.
  node.ProtectionSource->NasProtectionSource.emplace().Type = "kVolume";
  node.RegistrationInfo.emplace().AuthenticationStatus = "kDone";
  EXPECT_EQ(Names(record::Validate(node)),
            "[606 protectionSource.environment; [606 protectionSource.nasProtectionSource.type]]; "
            "[606 registrationInfo.authenticationStatus]");

  // The null entry is passed over, and two equally bad entries give one error, so the check of a
  // list ends at its first failing element. The path names neither the list nor the index.
  AagAndDatabases aag;
  ProtectionSource bad;
  bad.VMWareProtectionSource.emplace().ConnectionState = "kInaccessible";
  aag.Databases = {nullptr, record::MakePtr(bad), record::MakePtr(bad)};
  EXPECT_EQ(Names(record::Validate(aag)), "[[606 vmWareProtectionSource.connectionState]]");
}

// Each copy has lists of its own, even with the same values.
TEST(ProtectionSourceCopies, OwnLists) {
  ProtectionSourceNodeProtectionSource ps;
  ps.Environment = "x";
  ASSERT_TRUE(record::Validate(ps));
  // Different addresses with equal values: a value added to one list does not reach the other, and
  // the comparison below then fails until both are changed.
  EXPECT_NE(&lists::protectionSourceTypeEnvironmentPropEnum,
            &lists::protectionSourceNodeProtectionSourceTypeEnvironmentPropEnum);
  EXPECT_EQ(lists::protectionSourceNodeProtectionSourceTypeEnvironmentPropEnum.values,
            lists::protectionSourceTypeEnvironmentPropEnum.values);
  EXPECT_EQ(lists::protectionSourceTypeEnvironmentPropEnum.values.size(), 10u);
}

TEST(ProtectionSourceCopies, Json) {
  ProtectionSource ps;
  // A zero ID is treated as unset and left out, so the record prints as {} although two fields
  // were assigned. A false IsTopLevel further down is written.
  ps.ID = 0;
  ps.ParentID = 0;
  EXPECT_EQ(record::ToJsonString(ps), "{}");
  ProtectionSourceNodeProtectionSource node_ps;
  node_ps.ViewProtectionSource.emplace().ID.emplace();
  node_ps.NetappProtectionSource.emplace().IsTopLevel = false;
  // The netapp part comes first although it was filled last; the order of the keys does not follow
  // the order of the assignments.
  const std::string text = R"({"netappProtectionSource":{"isTopLevel":false},"viewProtectionSource":{"id":{}}})";
  EXPECT_EQ(record::ToJsonString(node_ps), text);
  ProtectionSourceNodeProtectionSource back;
  // Keys are matched without regard to case when reading. Writing the record back gives the usual
  // spelling again.
  ASSERT_TRUE(record::FromJson(R"({"NETAPPPROTECTIONSOURCE":{"isTopLevel":false},"viewProtectionSource":{"id":{}}})",
                               &back));
  EXPECT_EQ(record::ToJsonString(back), text);
}

// The physical part: its two value lists, reported on each copy's own path.
TEST(ProtectionSourceCopies, PhysicalPart) {
  struct Case {
    const char* type;
    const char* host_type;
    const char* want;
  } cases[] = {
      {"kWindowsCluster", "kWindows", "ok"},
      {"kHost", "kLinux", "ok"},
      {"kWindows", "", "606 PRE.type"},
      {"", "kHost", "606 PRE.hostType"},
      {"kWindows", "kUnix", "606 PRE.hostType; 606 PRE.type"},
  };
  // The search starts again from the front after each replacement, so it ends only because no
  // prefix contains PRE in capitals. "606 PRE.hostType; 606 PRE.type" takes two rounds.
  auto with_prefix = [](std::string want, const std::string& pre) {
    for (size_t at = want.find("PRE"); at != std::string::npos; at = want.find("PRE"))
      want.replace(at, 3, pre);
    return want;
  };
  for (const auto& c : cases) {
    ProtectionSourcePhysicalProtectionSource first;
    first.Type = c.type;
    first.HostType = c.host_type;
    // The volume and the negative cluster id add no entry: the same expectation holds for the
    // summary copy below, which has neither.
    first.Volumes = {record::MakePtr(PhysicalVolume{})};
    first.ID.emplace().ClusterID = -7;
    EXPECT_EQ(Names(record::Validate(first)), with_prefix(c.want, "physicalProtectionSource")) << c.type;
    ProtectionSourcesSummaryStatsProtectionSourcePhysicalProtectionSource stats;
    stats.Type = c.type;
    stats.HostType = c.host_type;
    EXPECT_EQ(Names(record::Validate(stats)), with_prefix(c.want, "protectionSource.physicalProtectionSource"))
        << c.type;
  }
  ProtectionSourcePhysicalProtectionSource ps;
  ps.HostType = "kLinux";
  // An id without members is written as {}, and the cluster id shows up once it is set to a
  // non-zero value.
  ps.ID.emplace();
  EXPECT_EQ(record::ToJsonString(ps), R"({"hostType":"kLinux","id":{}})");
  ps.ID->ClusterID = 3;
  EXPECT_EQ(record::ToJsonString(ps), R"({"hostType":"kLinux","id":{"clusterId":3}})");
}

}  // namespace
}  // namespace qa::lib::swaggerConnector::models
