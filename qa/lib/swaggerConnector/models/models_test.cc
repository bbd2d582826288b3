// The v1 records' checks (exact texts and names), their JSON form, and the
// value lists made at first use.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "morvane/base/morvane.pb.h"
#include "qa/lib/swaggerConnector/models/models.rec.h"
#include "util/record/json.h"
#include "util/record/testing/sweep.h"
#include "util/record/validate.h"

namespace qa::lib::swaggerConnector::models {
namespace {

// Gives a server that passes every check, so a test can spoil one member and know that the
// resulting error comes from that member alone. Both audit flags are false to show that a required
// nullable member needs a value, not a true one.
SyslogServer GoodSyslog() {
  SyslogServer s;
  s.Address = "10.1.1.1";
  s.IsClusterAuditingEnabled = false;
  s.IsFilerAuditingEnabled = false;
  s.Port = 514;
  s.Protocol = "kUDP";
  return s;
}

// Code and name of each entry, nested composites in brackets.
std::string Entries(const record::ValidationError& e) {
  std::string s;
  for (const auto& x : e.errors) {
    if (!s.empty()) s += "; ";
    // A composite has entries of its own, so it is expanded by recursion and its own code is not
    // shown. A nested record lacking its port, followed by a bad status, gives "[602 port]; 606
    // status".
    if (x.IsComposite()) s += "[" + Entries(x) + "]";
    else s += std::to_string(x.code) + " " + x.name;
  }
  return s;
}

// Validates a record and puts the result in one line, "ok" or the entries in the order reported,
// so a test can compare a whole outcome at once. The code and message of the outermost error are
// the same for every failure and are tested here; those of nested composites are not.
template <class T>
std::string Check(const T& v) {
  auto e = record::Validate(v);
  if (!e) return "ok";
  EXPECT_EQ(e->code, 422);
  EXPECT_EQ(e->message, "validation failure list");
  return Entries(*e);
}

// Threads that validate before anything else made the lists: each list is
// made once and no thread sees it half made. Run under ThreadSanitizer too.
TEST(V1Lists, ConcurrentFirstUse) {
  // This test covers first use only while nothing in the process has validated yet. By default the
  // tests run in the order they are defined, so one placed above it that validates would leave the
  // lists already made.
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The threads wait on the flag, so that they reach the first validation close together and not
    // one by one as they are started. Their findings go into an atomic counter that is tested
    // after the join.
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      VserverNetworkInterface v;
      // The first protocol is allowed and the second is not, so the right answer is exactly one
      // error, at index 1, carrying the full list of eight values. A list seen half made would
      // give a shorter one or refuse the first element.
      v.DataProtocols = {"kManagement", "kX"};
      for (int i = 0; i < 50; ++i) {
        auto e = record::Validate(v);
        if (!e || e->errors.size() != 1 || e->errors[0].name != "dataProtocols.1" ||
            e->errors[0].values.size() != 8)
          wrong++;
        // The valid server covers the opposite slip: with its protocol list still empty, "kUDP"
        // would be refused.
        if (record::Validate(GoodSyslog())) wrong++;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Goes through the whole catalogue and not just the two lists used by the threads, so a list
  // that was declared but never filled is reported by its name.
  for (const auto& [family, list] : ModelsValueListCatalogue()) {
    SCOPED_TRACE(list->name);
    EXPECT_FALSE(list->values.empty());
  }
  EXPECT_EQ(lists::vserverNetworkInterfaceDataProtocolsItemsEnum.values.size(), 8u);
  EXPECT_EQ(lists::syslogServerTypeProtocolPropEnum.values, (std::vector<std::string>{"kUDP", "kTCP"}));
}

// Each check kind with its error text (the whole composite text).
TEST(V1Checks, KindsAndTexts) {
  struct Case {
    const char* what;
    // Builds its record afresh when called, so no case sees what another one changed.
    std::function<std::optional<record::ValidationError>()> run;
    const char* text;  // nullptr: valid
  };
  auto syslog = [](std::function<void(SyslogServer*)> f) {
    // The function is captured by copy, because the closure is kept in the table and runs long
    // after this call has returned.
    return [f] {
      SyslogServer s = GoodSyslog();
      f(&s);
      return record::Validate(s);
    };
  };
  auto vif = [](record::Slice<std::string> protocols) {
    return [protocols] {
      VserverNetworkInterface v;
      v.DataProtocols = protocols;
      return record::Validate(v);
    };
  };
  auto params = [](std::function<void(UpdateClusterParams*)> f) {
    return [f] {
      UpdateClusterParams p;
      f(&p);
      return record::Validate(p);
    };
  };
  // The allowed values as the error text prints them: in the order of the list, separated by
  // spaces. Reordering the schema's list changes the message and therefore this text.
  const char* kProtocols = "[kNfs kCifs kIscsi kFc kFcache kHttp kNdmp kManagement]";
  // The cases keep only pointers into these two strings, so both must stay alive and unchanged
  // until the loop below has finished.
  std::string bad1 = std::string("validation failure list:\ndataProtocols.1 in body should be one of ") + kProtocols;
  std::string bad_empty = std::string("validation failure list:\ndataProtocols.0 in body should be one of ") + kProtocols;
  std::vector<Case> cases = {
      {"valid syslog server", syslog([](SyslogServer*) {}), nullptr},
      {"required plain int zero", syslog([](SyslogServer* s) { s->Port = 0; }),
       "validation failure list:\nport in body is required"},
      {"one of, exact case", syslog([](SyslogServer* s) { s->Protocol = "kudp"; }),
       "validation failure list:\nprotocol in body should be one of [kUDP kTCP]"},
      {"required; one of: empty text gives only the required error",
       syslog([](SyslogServer* s) { s->Protocol = ""; }), "validation failure list:\nprotocol in body is required"},
      {"required nullable: false is present", syslog([](SyslogServer* s) { s->IsFilerAuditingEnabled.reset(); }),
       "validation failure list:\nisFilerAuditingEnabled in body is required"},
      {"one of skips the empty text", params([](UpdateClusterParams* p) { p->BondingMode = ""; }), nullptr},
      {"one of, a value outside", params([](UpdateClusterParams* p) { p->BondingMode = "802.3ad"; }),
       "validation failure list:\nbondingMode in body should be one of [ActiveBackup 802_3ad BalanceAlb]"},
      {"each one of: first bad element only", vif({"kNfs", "kNFS", "kCifs", "bogus"}), bad1.c_str()},
      {"each one of: an empty element is tested", vif({"", "kNfs"}), bad_empty.c_str()},
      {"each one of: present empty list", vif(record::Slice<std::string>::Empty()), nullptr},
      {"each nested: null elements skipped, the first bad one reported",
       params([](UpdateClusterParams* p) {
         // The list built here has nulls at 0 and 2, a good server at 1, a zero port at 3 and a
         // bad protocol at 4. Checking stops at index 3, so the protocol is never mentioned. The
         // heading appears twice in the expected text, once for the outer record and once for the
         // failing server.
         SyslogServer bad_port = GoodSyslog(), bad_proto = GoodSyslog();
         bad_port.Port = 0;
         bad_proto.Protocol = "kSCTP";
         p->SyslogServers = {nullptr, record::MakePtr(GoodSyslog()), nullptr, record::MakePtr(bad_port),
                             record::MakePtr(bad_proto)};
       }),
       "validation failure list:\nvalidation failure list:\nport in body is required"},
      {"two-level composite, every checked field in field order", params([](UpdateClusterParams* p) {
         // Four members fail at once and all of them are reported, because checking goes on from
         // member to member; only within a list does it stop at the first bad element. The cluster
         // audit part is present but empty and lacks both members, while the filer part has its
         // flag and lacks only the retention period.
         p->BondingMode = "x";
         p->ClusterAuditLogConfig.emplace();
         p->FilerAuditLogConfig.emplace().Enabled = true;
         p->SyslogServers = {record::MakePtr(SyslogServer{})};
       }),
       "validation failure list:\n"
       "bondingMode in body should be one of [ActiveBackup 802_3ad BalanceAlb]\n"
       "validation failure list:\nenabled in body is required\nretentionPeriodDays in body is required\n"
       "validation failure list:\nretentionPeriodDays in body is required\n"
       "validation failure list:\naddress in body is required\nisClusterAuditingEnabled in body is required\n"
       "isFilerAuditingEnabled in body is required\nport in body is required\nprotocol in body is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = c.run();
    if (!c.text) {
      // The text after the arrows is evaluated only when the expectation fails, so a valid
      // record's empty result is not dereferenced.
      EXPECT_FALSE(e) << e->Text();
      continue;
    }
    // A missing error ends the whole test here, since the checks below would dereference it.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 422);
    EXPECT_EQ(e->Text(), c.text);
  }
}

// The first v1 records: credentials, agents, alerts and bandwidth limits.
TEST(V1Checks, DirectoryAgentAlertAndBandwidthRecords) {
  EXPECT_EQ(Check(AccessTokenCredential{}), "602 password; 602 username");
  AccessTokenCredential empty;
  // Both members are nullable, so an empty text counts as given and satisfies the required check.
  // It is also written to JSON, where a plain text member that is not required would be left out.
  empty.Password = "";
  empty.Username = "";
  EXPECT_EQ(Check(empty), "ok");
  EXPECT_EQ(record::ToJsonString(empty), R"({"password":"","username":""})");

  AgentInformation agent;
  agent.Status = "kGood";
  // Differs from the allowed "kCurrent" only in the case of one letter, which is enough to be
  // refused.
  agent.Upgradability = "kcurrent";
  agent.UpgradeStatus = "kDone";
  EXPECT_EQ(Check(agent), "606 status; 606 upgradability; 606 upgradeStatus");
  // Entry 1 is the upgradability error, since errors follow member order. It carries the complete
  // list in schema order, not just the refused value.
  EXPECT_EQ(record::Validate(agent)->errors[1].values,
            (std::vector<std::string>{"kUpgradable", "kCurrent", "kUnknown", "kNonUpgradableInvalidVersion",
                                      "kNonUpgradableAgentIsNewer", "kNonUpgradableAgentIsOld"}));
  // The empty text passes because this environment is a plain optional member: empty means not
  // given, and the list is not consulted.
  for (const char* env : {"kPuppeteer", "kAcropolis", ""}) {
    AggregatedSubtreeInfo info;
    info.Environment = env;
    EXPECT_EQ(Check(info), "ok") << env;
  }

  Alert alert;
  // Neither a null element nor a property with nothing set is an error, so the alert stays valid
  // until its own two members are spoiled below.
  alert.PropertyList = {nullptr, record::MakePtr(AlertProperty{})};
  EXPECT_EQ(Check(alert), "ok");
  alert.AlertCategory = "kDisks";
  alert.Severity = "kFatal";
  EXPECT_EQ(Check(alert), "606 alertCategory; 606 severity");

  // Only the first failing override is reported, as a composite of its own.
  BandwidthLimitOverride good, bad;
  bad.TimePeriods.emplace().Days = {"kFunday"};
  BandwidthLimit limit;
  limit.BandwidthLimitOverrides = {record::MakePtr(good), record::MakePtr(bad), record::MakePtr(bad)};
  // The outer brackets are the override and the inner ones its time periods. The name starts again
  // at "days", with no path to the holder, and the second bad override leaves no trace.
  EXPECT_EQ(Check(limit), "[[606 days.0]]");

  ActiveDirectoryEntry ad;
  // These lists have no rule for their elements, so empty texts pass, unlike in a list with
  // allowed values, where an empty element is tested and refused.
  ad.MachineAccounts = {"", "m1"};
  ad.TrustedDomains = {""};
  EXPECT_EQ(Check(ad), "ok");
}

TEST(V1Checks, EnumErrorFields) {
  VserverNetworkInterface v;
  v.DataProtocols = {"kNfs", "kNFS", "kCifs"};
  auto e = record::Validate(v);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->errors.size(), 1u);
  const auto& x = e->errors[0];
  EXPECT_EQ(x.code, 606);
  EXPECT_EQ(x.name, "dataProtocols.1");
  EXPECT_EQ(x.in, "body");
  // The entry holds the offending element itself, not the list it came from. The name gives the
  // position, here 1, because "kNfs" at 0 passed.
  EXPECT_EQ(x.value, "kNFS");
  EXPECT_EQ(x.values, (std::vector<std::string>{"kNfs", "kCifs", "kIscsi", "kFc", "kFcache", "kHttp", "kNdmp",
                                                "kManagement"}));
  SyslogServer s = GoodSyslog();
  s.Port = 0;
  auto r = record::Validate(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errors[0].code, 602);
  // A required error carries neither a value nor a list, even though the port did hold a zero: for
  // a plain member the zero is taken as absence.
  EXPECT_FALSE(r->errors[0].has_value);
  EXPECT_TRUE(r->errors[0].values.empty());
}

// Inline-part records report under their fixed dotted names, wherever held.
TEST(V1Checks, CheckPrefixes) {
  // The errors come out as daily schedule, monthly schedule, then periodicity, which is the order
  // of the members and not the order of the assignments below.
  ProtectionPolicyFullSchedulingPolicy p;
  p.Periodicity = "kWeekly";
  // "kMonday" passes at index 0, so the reported name ends in ".days.1".
  p.DailySchedule.emplace().Days = {"kMonday", "kFunday"};
  p.MonthlySchedule.emplace().DayCount = "kFifth";
  EXPECT_EQ(Check(p),
            "[606 fullSchedulingPolicy.dailySchedule.days.1]; [606 fullSchedulingPolicy.monthlySchedule.dayCount]; "
            "606 fullSchedulingPolicy.periodicity");
  ProtectionPolicyIncrementalSchedulingPolicy inc;
  // The same kind of member passes here with "kDaily", so the misspelt day is the only error and
  // the outer record adds no entry of its own.
  inc.Periodicity = "kDaily";
  inc.MonthlySchedule.emplace().Day = "kfriday";
  EXPECT_EQ(Check(inc), "[606 incrementalSchedulingPolicy.monthlySchedule.day]");
  // Each check has its own list, even where the values are the same.
  EXPECT_NE(&lists::protectionPolicyFullSchedulingPolicyTypePeriodicityPropEnum,
            &lists::protectionPolicyIncrementalSchedulingPolicyTypePeriodicityPropEnum);
  // The prefix belongs to the record type and is not built up from its holders: validated on its
  // own, the schedule still reports the full path down from the policy.
  ProtectionPolicyFullSchedulingPolicyMonthlySchedule alone;
  alone.Day = "kMon";
  EXPECT_EQ(record::Validate(alone)->Text(),
            "validation failure list:\nfullSchedulingPolicy.monthlySchedule.day in body should be one of "
            "[kSunday kMonday kTuesday kWednesday kThursday kFriday kSaturday]");
}

// The two status records of a restore task carry their holder's key, also
// when validated alone; the search job status has the bare key.
TEST(V1Checks, RemoteVaultStatusPaths) {
  RemoteVaultRestoreTaskStatus s;
  s.CurrentIndexingStatus.emplace().IndexingTaskStatus = "kJobRunning";
  s.CurrentSnapshotStatus.emplace().SnapshotTaskStatus = "kJobCanceled";
  // The empty job information adds no error, so being present is enough for this part.
  s.RemoteProtectionJobInformation.emplace();
  EXPECT_EQ(Check(s), "ok");
  // The two values are near misses: one differs in letter case, the other by a doubled letter.
  // Each is reported in the composite of its own status record.
  s.CurrentIndexingStatus->IndexingTaskStatus = "kjobrunning";
  s.CurrentSnapshotStatus->SnapshotTaskStatus = "kJobCancelled";
  EXPECT_EQ(Check(s),
            "[606 currentIndexingStatus.indexingTaskStatus]; [606 currentSnapshotStatus.snapshotTaskStatus]");
  // Without its holder the status record loses the brackets but keeps the dotted name, so a caller
  // can tell the two statuses apart either way.
  EXPECT_EQ(Check(*s.CurrentSnapshotStatus), "606 currentSnapshotStatus.snapshotTaskStatus");
  RemoteVaultSearchJobInformation info;
  info.SearchJobStatus = "kJobDone";
  EXPECT_EQ(Check(info), "606 searchJobStatus");
  // The empty text passes although the list does not contain it, since this member is optional and
  // plain.
  info.SearchJobStatus = "";
  EXPECT_EQ(Check(info), "ok");
}

// Empty records report exactly their required members.
TEST(V1Checks, EmptyRecords) {
  // The record mixes plain members, where empty text and zero mean absent, with nullable ones,
  // where only a missing value does. With nothing set, both kinds give the same 602 entry.
  EXPECT_EQ(Check(SyslogServer{}),
            "602 address; 602 isClusterAuditingEnabled; 602 isFilerAuditingEnabled; 602 port; 602 protocol");
  EXPECT_EQ(Check(ClusterAuditLogConfiguration{}), "602 enabled; 602 retentionPeriodDays");
  // A record without required members is valid when empty, and nested parts that are absent are
  // not visited.
  EXPECT_EQ(Check(UpdateClusterParams{}), "ok");
  EXPECT_EQ(Check(ProtectionPolicyFullSchedulingPolicy{}), "ok");
}

// The agent upgrade request needs its list, even an empty one; the UUID
// choice is written only when given.
TEST(V1Checks, AgentUpgradeListAndUuidChoice) {
  UpgradePhysicalServerAgents none;
  EXPECT_EQ(record::ToJsonString(none), R"({"agentIds":null})");
  EXPECT_EQ(Check(none), "602 agentIds");
  UpgradePhysicalServerAgents empty;
  // A list that was never set and a list that is set but empty are different states. The first is
  // written as null and fails the required check; the second is written as [] and passes. Code
  // that fills this request must set the list even when it has no ids.
  empty.AgentIds = record::Slice<int64_t>::Empty();
  EXPECT_EQ(record::ToJsonString(empty), R"({"agentIds":[]})");
  EXPECT_EQ(Check(empty), "ok");
  UUIDConfigProto uuid;
  EXPECT_EQ(record::ToJsonString(uuid), "{}");
  // The member is nullable, so a false that was given is written and differs from no choice at
  // all. The key is spelled "preserveUuid", unlike the member.
  uuid.PreserveUUID = false;
  EXPECT_EQ(record::ToJsonString(uuid), R"({"preserveUuid":false})");
}

// Required members of the later families are nullable: a present empty text
// passes the required test and then meets the allowed values with no skip.
TEST(V1Checks, RequiredNullable) {
  struct Case {
    std::optional<std::string> name, type;
    const char* want;
  };
  // The type shows the three outcomes: absent gives 602, present but empty gives 606, and an
  // allowed value passes. The name has no list, so an empty one is accepted.
  for (const Case& c : {Case{"", "kRecoverVMs", "ok"}, Case{std::nullopt, "kRecoverVMs", "602 name"},
                        Case{"n", "", "606 type"}, Case{"n", std::nullopt, "602 type"},
                        Case{"n", "krecovervms", "606 type"}}) {
    RecoverTaskRequest r;
    r.Name = c.name;
    r.Type = c.type;
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Check(r), c.want);
  }
  // A required member without a value is written as null and not dropped, so the reader of the
  // JSON can see that it is missing.
  EXPECT_EQ(record::ToJsonString(RecoverTaskRequest{}), R"({"name":null,"type":null})");
}

// The recovery records fail only through their validated members: the first
// failing restore object, and a view's parameters as they report themselves.
TEST(V1Checks, RecoveryRequests) {
  // Makes a restore object whose only error is its vault type. This is the record of that name,
  // which has checks; the objects further down are messages of the same name from another
  // namespace, which bring none.
  auto bad_object = [](const char* vault) {
    auto o = record::MakePtr(RestoreObject{});
    o->ArchivalTarget.emplace().VaultType = vault;
    return o;
  };
  RecoverTaskRequest task;
  task.Name = "t";
  task.Type = "kMountVolumes";
  // Index 0 is null and skipped, index 1 fails and is reported, and index 2, although also bad, is
  // never mentioned. The result is one entry, equal to what the object at index 1 reports when
  // validated alone.
  task.Objects = {record::Ptr<RestoreObject>(), bad_object("kDisk"), bad_object("kShelf")};
  auto e = record::Validate(task);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->errors.size(), 1u) << Entries(*e);
  auto first = record::Validate(*task.Objects[1]);
  ASSERT_TRUE(first);
  EXPECT_EQ(Entries(e->errors[0]), Entries(*first));  // the first invalid object's, whole
  EXPECT_EQ(Entries(*first), "[606 archivalTarget.vaultType]");

  RecoverArg arg;
  arg.Objects.push_back(util::proto::MessagePtr<tarvex::morvane::RestoreObject>(tarvex::morvane::RestoreObject()));
  // An empty holder among the objects must not upset the validation any more than a null record
  // does.
  arg.Objects.push_back({});
  // Each part is made present with nothing set, so validation has something to visit where the
  // part has checks. None of them has a required member, so the argument stays valid.
  arg.AcropolisParams.emplace();
  arg.HypervParams.emplace();
  arg.MountVolumesParams.emplace();
  arg.PowerStateConfig.emplace();
  arg.RenameRestoredObjectParam.emplace();
  arg.RestoreVlanParams.emplace();
  arg.RestoredObjectsNetworkConfig.emplace();
  arg.VmwareParams.emplace();
  arg.ViewParams.emplace();
  EXPECT_EQ(Check(arg), "ok");
  arg.ViewParams->ProtocolAccess = "kFTPOnly";
  // The view's parameters are validated alone first and then through their holder. The holder may
  // only wrap the same entries in brackets, which is what the next comparison tests.
  auto view = record::Validate(*arg.ViewParams);
  ASSERT_TRUE(view);
  EXPECT_EQ(Check(arg), "[" + Entries(*view) + "]");
  EXPECT_EQ(Check(arg), "[606 protocolAccess]");  // no viewParams prefix
  EXPECT_EQ(Check(ReadDirResult{}), "ok");
}

TEST(V1Json, Goldens) {
  // Required members are written even without a value: plain ones as their empty text or zero,
  // nullable ones as null. Nothing is left out.
  EXPECT_EQ(record::ToJsonString(SyslogServer{}),
            R"({"address":"","isClusterAuditingEnabled":null,"isFilerAuditingEnabled":null,"port":0,"protocol":""})");
  UpdateClusterParams p;
  // Of the four members set here only two are written. A false in a nullable member and a nested
  // record that is present survive, while a plain zero and an empty list that is not required are
  // left out.
  p.SmbAdDisabled = false;
  p.Mtu = 0;
  p.DNSServerIps = record::Slice<std::string>::Empty();
  p.FilerAuditLogConfig.emplace();
  EXPECT_EQ(record::ToJsonString(p), R"({"filerAuditLogConfig":{"enabled":null,"retentionPeriodDays":null},)"
                                     R"("smbAdDisabled":false})");
  EXPECT_EQ(record::ToJsonString(UpdateClusterParams{}), "{}");
}

TEST(V1Json, Reading) {
  struct Case {
    const char* json;
    bool ok;
    const char* back;  // re-encoded when ok
  };
  // Keys match regardless of letter case, unknown keys are skipped with whatever they hold, and a
  // null leaves a nullable member absent. Numbers are strict: quoted digits and fractions are
  // refused, and so is 2147483648, one more than a signed 32-bit integer holds. The key rotation
  // period is 64 bits wide and takes values up to 2^63-1.
  std::vector<Case> cases = {
      {R"({"MTU":1500,"BondingMode":"802_3ad","unknown":{"a":[1]}})", true, R"({"bondingMode":"802_3ad","mtu":1500})"},
      {R"({"syslogServers":[null,{"port":514}]})", true,
       R"({"syslogServers":[null,{"address":"","isClusterAuditingEnabled":null,"isFilerAuditingEnabled":null,)"
       R"("port":514,"protocol":""}]})"},
      {R"({"mtu":"1500"})", false, nullptr},
      {R"({"mtu":1.5})", false, nullptr},
      {R"({"mtu":2147483648})", false, nullptr},
      {R"({"encryptionKeyRotationPeriodSecs":9223372036854775807,"smbAdDisabled":null})", true,
       R"({"encryptionKeyRotationPeriodSecs":9223372036854775807})"},
      {R"({"encryptionKeyRotationPeriodSecs":9223372036854775808})", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    UpdateClusterParams p;
    std::string err;
    bool ok = record::FromJson(c.json, &p, &err);
    EXPECT_EQ(ok, c.ok) << err;
    // The text written back uses the schema's own key spelling and member order, whatever the
    // input used.
    if (ok && c.back) { EXPECT_EQ(record::ToJsonString(p), c.back); }
  }
  UpdateClusterParams p;
  // The null element is kept as null and skipped by validation. The other one gives a port of
  // zero, which is reported as missing just as if the key were absent.
  ASSERT_TRUE(record::FromJson(R"({"syslogServers":[null,{"port":0}]})", &p));
  ASSERT_EQ(p.SyslogServers.size(), 2u);
  EXPECT_FALSE(p.SyslogServers[0]);
  EXPECT_EQ(Check(p), "[602 address; 602 isClusterAuditingEnabled; 602 isFilerAuditingEnabled; 602 port; "
                      "602 protocol]");
}

// A record read from JSON: its checks (as Check gives them) and its JSON
// written back.
struct ReadBack {
  std::string checks, json;
};
// The record type cannot be deduced from the argument, so each use names it. All instances have
// the same signature, which lets one table hold them for many record types.
template <class T>
ReadBack ReadAndCheck(const char* in) {
  T r;
  std::string err;
  // This check cannot end the function, because it returns a value. After a failed read the record
  // is still checked and written in whatever state it was left, so look at this message first when
  // a case fails.
  EXPECT_TRUE(record::FromJson(in, &r, &err)) << in << ": " << err;
  return {Check(r), record::ToJsonString(r)};
}

// Keys, allowed values and check orders of single records, where a slip in
// one record's schema shows nowhere else: odd key spellings, look-alike
// lists, required members between nested ones, errors nested deep.
TEST(V1Records, KeysListsAndCheckOrders) {
  // To follow one case, take the clone task with a bad view, a bad object and neither name nor
  // type. The view gives "[606 cloneViewParameters.protocolAccess]", the name "602 name", the
  // object "[[606 archivalTarget.vaultType]]" and the type "602 type". The double brackets stand
  // for the object and its target, and the order is that of the record's members, so required
  // errors appear between nested ones.
  struct Case {
    const char* what;
    ReadBack (*read)(const char*);
    // When no separate text is given for the way back, this has to be exactly what the encoder
    // writes: no spaces, keys in member order and no member that would be left out.
    const char* in;
    // In the form that Entries gives. Dotted names appear only where the record type has a fixed
    // prefix, so most nested errors show the bare member name inside brackets.
    const char* checks;
    const char* back;  // nullptr: written back as read
  } cases[] = {
      {"view box: both required members, absent, written as null", ReadAndCheck<CreateViewBoxParams>, "{}",
       "602 clusterPartitionId; 602 name", R"({"clusterPartitionId":null,"name":null})"},
      {"view box: present zero and empty text pass", ReadAndCheck<CreateViewBoxParams>,
       R"({"clusterPartitionId":0,"name":""})", "ok", nullptr},
      {"lock info: the underscored key is read", ReadAndCheck<ClusterListMasterResp>,
       R"({"services_lock_info_vec":[{}]})", "ok", nullptr},
      {"lock info: camel case is another key", ReadAndCheck<ClusterListMasterResp>,
       R"({"servicesLockInfoVec":[{}]})", "ok", "{}"},
      {"copy run: the first failing task before the run's own status", ReadAndCheck<CopyRun>,
       R"({"copySnapshotTasks":[{},{"status":"kDone"},{"status":"kLost"}],"status":"kOops"})",
       "[606 status]; 606 status", nullptr},
      {"blackout day: letter case counts, times are free", ReadAndCheck<BlackoutPeriod>,
       R"({"day":"kmonday","endTime":{"hour":-1,"minute":99}})", "606 day", nullptr},
      {"credentials: the message is always written, bytes as base64", ReadAndCheck<Credentials>,
       R"({"encryptedPassword":"AAEC/w=="})", "ok", R"({"cloudCredentials":{},"encryptedPassword":"AAEC/w=="})"},
      {"vault search: only the absent name", ReadAndCheck<CreateRemoteVaultSearchJobParameters>,
       R"({"encryptionKeys":[null,{}],"vaultId":1})", "602 searchJobName",
       R"({"encryptionKeys":[null,{}],"searchJobName":null,"vaultId":1})"},
      {"connector: the puppeteer environment", ReadAndCheck<ConnectorParams>, R"({"environment":"kPuppeteer"})", "ok",
       nullptr},
      {"clone task: name and type required", ReadAndCheck<CloneTaskRequest>, "{}", "602 name; 602 type",
       R"({"name":null,"type":null})"},
      {"clone task: a present empty type meets its list", ReadAndCheck<CloneTaskRequest>,
       R"({"name":"n","type":""})", "606 type", nullptr},
      {"clone task: nested, required and list entries in member order", ReadAndCheck<CloneTaskRequest>,
       R"({"cloneViewParameters":{"protocolAccess":"kFTP"},"objects":[null,{"archivalTarget":{"vaultType":"kShelf"}}]})",
       "[606 cloneViewParameters.protocolAccess]; 602 name; [[606 archivalTarget.vaultType]]; 602 type",
       R"({"cloneViewParameters":{"protocolAccess":"kFTP"},"name":null,)"
       R"("objects":[null,{"archivalTarget":{"vaultType":"kShelf"}}],"type":null})"},
      {"backup run: a failing source between run type and status", ReadAndCheck<BackupRun>,
       R"({"environment":"kVmware","runType":"kDaily","sourceBackupStatus":[{"status":"kLost"}],"status":"kDone"})",
       "606 environment; 606 runType; [606 status]; 606 status", nullptr},
      {"backup policy: a present false is written", ReadAndCheck<BackupPolicyProto>, R"({"truncateLogs":false})", "ok",
       nullptr},
      {"job run state: errors four records deep, no prefix", ReadAndCheck<BackupJobRunStateProto>,
       R"({"activeAttempt":{"activeTasks":[null,{"parentSourceConnectionParams":{"environment":"kX"}}]}})",
       "[[[606 environment]]]", nullptr},
      {"netapp volume: an empty protocol fails at its index", ReadAndCheck<NetappVolumeInfo>,
       R"({"dataProtocols":["kNfs","","kHttp"]})", "606 dataProtocols.1", nullptr},
      {"netapp volume: kUnknown is not its type", ReadAndCheck<NetappVolumeInfo>,
       R"({"state":"kDodaRororurion","type":"kUnknown"})", "606 type", nullptr},
      {"netapp vserver: kUnknown is its type", ReadAndCheck<NetappVserverInfo>, R"({"type":"kUnknown"})", "ok", nullptr},
      {"nas job: the protocol list has versions", ReadAndCheck<NasEnvJobParameters>, R"({"nasProtocol":"kNfs"})",
       "606 nasProtocol", nullptr},
      {"snapshot document: the mixed-case key and an unsigned hash", ReadAndCheck<ObjectSnapshotDocument>,
       R"({"dEPRECATEDSnapshotType":2,"deprecatedSnapshotDir":"d","registeredSourceHash":18446744073709551615})",
       "ok", nullptr},
      {"policy: a day list element under the inline part's name", ReadAndCheck<ProtectionPolicy>,
       R"({"fullSchedulingPolicy":{"dailySchedule":{"days":["kMonday",""]}}})",
       "[[606 fullSchedulingPolicy.dailySchedule.days.1]]", nullptr},
      {"filesystem volume: letter case counts", ReadAndCheck<FilesystemVolume>, R"({"logicalVolumeType":"klvm"})",
       "606 logicalVolumeType", nullptr},
      {"protection run: nulls skipped, the first failing copy run only", ReadAndCheck<ProtectionRunInstance>,
       R"({"copyRun":[null,{"status":"kLost"},{"status":"kGone"}],"jobUid":{"id":-1}})", "[606 status]", nullptr},
      {"remote job: the environment list", ReadAndCheck<RemoteProtectionJobInformation>,
       R"({"environment":"kGENERICNAS"})", "606 environment", nullptr},
      {"remote cluster: a present false is written", ReadAndCheck<RemoteCluster>, R"({"isStale":false})", "ok",
       nullptr},
      {"rename: the new name required", ReadAndCheck<RenameViewParam>, "{}", "602 newViewName",
       R"({"newViewName":null})"},
      {"imported sources: a list of truth values", ReadAndCheck<ResolvedImportedSources>,
       R"({"resolvedList":[true,false]})", "ok", nullptr},
      {"archive retrieval: underscored keys", ReadAndCheck<RetrieveArchiveTaskStateProto>,
       R"({"fullViewName_DEPRECATED":"a","viewName_DEPRECATED":"b"})", "ok", nullptr},
      {"archive retrieval: the plain names are other keys", ReadAndCheck<RetrieveArchiveTaskStateProto>,
       R"({"fullViewName":"a","viewName":"b"})", "ok", "{}"},
      {"snmp user: engineID and usertype as spelled", ReadAndCheck<SnmpUser>, R"({"engineID":"e","usertype":"u"})",
       "ok", nullptr},
      {"source status: letter case counts", ReadAndCheck<SourceBackupStatus>, R"({"status":"kcanceling"})",
       "606 status", nullptr},
      {"value data: zero and empty text are left out", ReadAndCheck<ValueData>, R"({"int64Value":0,"stringValue":""})",
       "ok", "{}"},
      {"value data: bytes as base64", ReadAndCheck<ValueData>, R"({"bytesValue":"3q2+7w=="})", "ok", nullptr},
      {"stats: a fraction is written", ReadAndCheck<UsageAndPerformanceStats>, R"({"readLatencyMsecs":0.25})", "ok",
       nullptr},
      {"user: a present false is written", ReadAndCheck<UserParameters>,
       R"({"domain":"LOCAL","restricted":false,"username":"u"})", "ok", nullptr},
      {"vault: four lists in member order", ReadAndCheck<Vault>,
       R"({"compressionPolicy":"kHigh","encryptionPolicy":"kWeak","type":"kAmazonS3StandardIA","usageType":"kSpill"})",
       "606 compressionPolicy; 606 encryptionPolicy; 606 type; 606 usageType", nullptr},
      {"vault: tape for archival", ReadAndCheck<Vault>, R"({"type":"kQStarTape","usageType":"kArchival"})", "ok",
       nullptr},
      {"cluster: three lists, each its own", ReadAndCheck<Cluster>,
       R"({"bondingMode":"activeBackup","clusterType":"kPhysical","currentOperation":"kNONE"})",
       "606 bondingMode; 606 currentOperation", nullptr},
      {"cluster: the audit configuration's own errors, no prefix", ReadAndCheck<Cluster>,
       R"({"bondingMode":"802_3ad","clusterAuditLogConfig":{"enabled":false}})", "[602 retentionPeriodDays]",
       R"({"bondingMode":"802_3ad","clusterAuditLogConfig":{"enabled":false,"retentionPeriodDays":null}})"},
      {"file version info: a signed time", ReadAndCheck<CrackedFileDocumentVersionInfo>, R"({"mtimeUsecs":-1})", "ok",
       nullptr},
      {"file version: an unsigned time", ReadAndCheck<CrackedFileDocumentFileVersion>,
       R"({"mtimeUsecs":18446744073709551615})", "ok", nullptr},
      {"policy request: the record's own keys only", ReadAndCheck<ProtectionPolicyRequest>,
       R"({"id":"p1","lastModifiedTimeMsecs":5,"name":"n"})", "ok", R"({"name":"n"})"},
      {"policy request: both schedules under their fixed names", ReadAndCheck<ProtectionPolicyRequest>,
       R"({"fullSchedulingPolicy":{"periodicity":"kdaily"},"incrementalSchedulingPolicy":{)"
       R"("monthlySchedule":{"day":"kFunday","dayCount":"kSixth"},"periodicity":"kX"}})",
       "[606 fullSchedulingPolicy.periodicity]; [[606 incrementalSchedulingPolicy.monthlySchedule.day; "
       "606 incrementalSchedulingPolicy.monthlySchedule.dayCount]; 606 incrementalSchedulingPolicy.periodicity]",
       nullptr},
      {"summary stats: status, type, then the source", ReadAndCheck<ProtectionSourcesSummaryStats>,
       R"({"lastRunStatus":"kCanceled","lastRunType":"kIncremental","protectionSource":{"environment":"kQ"}})",
       "606 lastRunStatus; 606 lastRunType; [606 protectionSource.environment]", nullptr},
      {"source snapshot: a log run, an unsigned cookie", ReadAndCheck<ProtectionSourceSnapshotInformation>,
       R"({"paginationCookie":18446744073709551615,"runType":"kLog"})", "ok", nullptr},
      {"qstar: empty volume names kept, a present false written", ReadAndCheck<QStarServerCredentials>,
       R"({"integralVolumeNames":["",""],"useHttps":false})", "ok", nullptr},
      {"proxy: a zero port and an empty password are left out", ReadAndCheck<ProxyServer>,
       R"({"password":"","port":0})", "ok", "{}"},
      {"sql source: both lists under the source's prefix", ReadAndCheck<ProtectionSourceSqlProtectionSource>,
       R"({"id":{},"ownerId":0,"recoveryModel":"kBulkLogged","type":"kHost"})",
       "606 sqlProtectionSource.recoveryModel; 606 sqlProtectionSource.type",
       R"({"id":{},"recoveryModel":"kBulkLogged","type":"kHost"})"},
      {"registration: a VMware type beside another environment is not checked",
       ReadAndCheck<RegisterProtectionSourceParameters>, R"({"environment":"kKVM","vmwareType":"kTag"})",
       "606 environment", nullptr},
      {"registration: host type, mount credentials, NetApp type", ReadAndCheck<RegisterProtectionSourceParameters>,
       R"({"hostType":"kUnix","nasMountCredentials":{"nasProtocol":"kNfs4"},"netappType":"kFiler"})",
       "606 hostType; [606 nasMountCredentials.nasProtocol]; 606 netappType", nullptr},
      {"app restore: the capital key", ReadAndCheck<RestoreAppArg>, R"({"Action":1})", "ok", nullptr},
      {"smb open: an empty access right fails at its index", ReadAndCheck<SmbActiveOpen>,
       R"({"accessInfoList":["kFileReadData","kGenericRead","","kX"]})", "606 accessInfoList.2", nullptr},
      {"smb permission: access, mode, type", ReadAndCheck<SmbPermission>,
       R"({"access":"kRead","mode":"kFolder","type":"kAllowed"})", "606 access; 606 mode; 606 type", nullptr},
      {"archival copy: periodicity before the target", ReadAndCheck<SnapshotArchivalCopyPolicy>,
       R"({"periodicity":"kWeekly","target":{"vaultType":"kDisk"}})", "606 periodicity; [606 target.vaultType]",
       nullptr},
      {"snapshot info proto: the table keys", ReadAndCheck<SnapshotInfoProto>,
       R"({"wendleTableColumn":"c","wendleTableRow":"r"})", "ok", nullptr},
      {"storage policy: the two compression values only", ReadAndCheck<StoragePolicy>,
       R"({"compressionPolicy":"kCompressionHigh","encryptionPolicy":"kEncryptionStrong"})", "606 compressionPolicy",
       nullptr},
      {"view update: letter case counts", ReadAndCheck<UpdateViewParam>, R"({"protocolAccess":"kNfsOnly"})",
       "606 protocolAccess", nullptr},
      {"view: free members with null elements", ReadAndCheck<View>,
       R"({"aliases":[null,{}],"protocolAccess":"kNFSOnly","subnetWhitelist":[null]})", "ok", nullptr},
      {"view box: removal state list", ReadAndCheck<ViewBox>,
       R"({"clusterPartitionId":0,"name":"","removalState":"kRemove"})", "606 removalState", nullptr},
      {"view box: both required, written as null", ReadAndCheck<ViewBox>, "{}", "602 clusterPartitionId; 602 name",
       R"({"clusterPartitionId":null,"name":null})"},
      {"source node: items of any JSON kind, unchecked", ReadAndCheck<ProtectionSourceNode>,
       R"({"applicationNodes":[null,false],"nodes":[7,"s",{"Any Key":[true,null],"b":{"environment":"kNone"}}]})",
       "ok", nullptr},
      {"vm volumes: the largest cookie", ReadAndCheck<VMVolumesInformation>, R"({"cookie":18446744073709551615})",
       "ok", nullptr},
      {"restore summary: file items, name, objects and type in member order",
       ReadAndCheck<RestoreSourceSummaryByObjectTypeElement>,
       R"({"fileRestoreInfo":[{"filesystemVolume":{"logicalVolumeType":"klvm"}}],)"
       R"("objects":[{"archivalTarget":{"vaultType":"kDisk"}}],"type":"kNope"})",
       "[[606 logicalVolumeType]]; 602 name; [[606 archivalTarget.vaultType]]; 606 type",
       R"({"fileRestoreInfo":[{"filesystemVolume":{"logicalVolumeType":"klvm"}}],"name":null,)"
       R"("objects":[{"archivalTarget":{"vaultType":"kDisk"}}],"type":"kNope"})"},
      {"restore object: the tape target", ReadAndCheck<RestoreObject>, R"({"archivalTarget":{"vaultType":"kTape"}})",
       "ok", nullptr},
      {"restore object: the job's id and the source only", ReadAndCheck<RestoreObject>,
       R"({"jobUid":{},"protectionSourceId":5})", "ok", nullptr},
      {"restore object state: a status outside its list", ReadAndCheck<RestoreObjectState>,
       R"({"objectStatus":"kDone"})", "606 objectStatus", nullptr},
      {"restore object state: an empty status passes", ReadAndCheck<RestoreObjectState>, R"({"objectStatus":""})",
       "ok", "{}"},
      {"restore info: null entities between entities", ReadAndCheck<RestoreInfoProto>,
       R"({"restoreEntityVec":[null,{"status":3},null]})", "ok", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A record with errors is still written back, so each case tests the checks and the keys
    // independently of each other.
    ReadBack got = c.read(c.in);
    EXPECT_EQ(got.checks, c.checks);
    // A key the record does not know is skipped on reading without an error. Only this comparison
    // reveals it: the camel-case lock info key, for instance, reads well but comes back as "{}".
    EXPECT_EQ(got.json, c.back ? c.back : c.in);
  }
}

TEST(V1Records, Sweep) {
  // Each text returned by the sweep becomes a failure that does not stop the test, so one run
  // shows all of them; an empty result is a pass.
  for (const std::string& p : record::testing::SweepRecords(ModelsRecords())) ADD_FAILURE() << p;
}

// File restores: only the task request, its source object and its archival
// target have rules; the vault type reports under both holders' keys.
TEST(FileRestoreRecords, ValidationAndWriting) {
  RestoreFilesTaskRequest req;
  req.TargetHostType = "kWindows";
  EXPECT_EQ(Check(req), "ok");
  req.TargetHostType = "kCloud";
  EXPECT_EQ(Check(req), "606 targetHostType");
  // The bad host type set above is left in place, so the next check shows both errors together,
  // the nested one first.
  req.SourceObjectInfo.emplace().ArchivalTarget.emplace().VaultType = "kDisk";
  // An empty job id must add nothing to the errors, as it has no required members.
  req.SourceObjectInfo->JobUID.emplace();
  // The outer brackets are the source object and the inner ones its archival target. The name
  // comes from the target's own type, so it is the same when the target is validated alone on the
  // next line.
  EXPECT_EQ(Check(req), "[[606 sourceObjectInfo.archivalTarget.vaultType]]; 606 targetHostType");
  EXPECT_EQ(Check(*req.SourceObjectInfo->ArchivalTarget), "606 sourceObjectInfo.archivalTarget.vaultType");

  RestoreFilesTaskRequest written;
  // The overwrite choice is nullable, so a false is kept in the JSON. The password is plain, and
  // an empty one is left out.
  written.Overwrite = false;
  written.Password = "";
  EXPECT_EQ(record::ToJsonString(written), R"({"overwrite":false})");

  RestoreFileParams params;
  params.Filenames = {"/a"};
  // This host type is a plain number, so the zero counts as not given and its key must not appear
  // anywhere in the text.
  params.Params.emplace().TargetHostType = 0;
  params.Params->RestoredFileInfoVec = {record::MakePtr(RestoredFileInfo{})};
  params.SourceObjectInfo = util::proto::MessagePtr<tarvex::morvane::RestoreObject>(tarvex::morvane::RestoreObject());
  EXPECT_EQ(Check(params), "ok");
  const std::string json = record::ToJsonString(params);
  // A search backwards limited to position 0 tests for a prefix: the text must open with "Params".
  // The key has a capital letter, unlike the other keys, and it comes before "filenames".
  EXPECT_EQ(json.rfind(R"({"Params":{)", 0), 0u) << json;
  EXPECT_LT(json.find("\"Params\""), json.find("\"filenames\"")) << json;
  EXPECT_EQ(json.find("targetHostType"), std::string::npos) << json;
}

}  // namespace
}  // namespace qa::lib::swaggerConnector::models
