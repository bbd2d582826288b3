// qos-profile against a stand-in node agent that keeps one QoS entry: each
// change reads the whole entry and writes it back whole with one change
// flag; the refusals send nothing; a reply with an error code is a failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;
using nlohmann::json;

const std::string kList = std::string(fake_mgmt::kAgentPrefix) + "/qos/list";
const std::string kUpdate = std::string(fake_mgmt::kAgentPrefix) + "/qos/update";

// One stored profile and one attachment of it, every field set.
constexpr char kStored[] =
    R"({"qosEnable":true,"profiles":[{"name":"db","priority":7,"direction":"OUTPUT","ports":["5432/tcp"]}],)"
    R"("attachments":[{"profile":"db","ipsetNames":["10.0.0.0/24"],"action":"mark","actionValue":10,)"
    R"("description":"database","isImplicit":true}]})";

class QosProfileTest : public cli_runner::CliTest {
 protected:
  // Sets up the agent's state afresh for each test. The list handler wraps whatever entry_ holds
  // at the time of the request, so a command sees the result of the writes before it, or of a test
  // assigning entry_ directly.
  void SetUp() override {
    CliTest::SetUp();
    entry_ = json::parse(kStored);
    server().On("GET", kList, [this](const fake_mgmt::RecordedRequest&) {
      return Reply::Json(200, json{{"entry", entry_}}.dump());
    });
    // The sent entry replaces the stored one without any merging, so a profile or attachment the
    // client forgets to send back is gone for the next read. The code in the reply matters:
    // failures can come with HTTP status 200 too.
    server().On("PUT", kUpdate, [this](const fake_mgmt::RecordedRequest& r) {
      json req = json::parse(r.body);
      entry_ = req["entry"];
      return Reply::Json(200, json{{"code", "KNoError"}, {"message", ""}, {"updatedEntry", entry_}}.dump());
    });
  }
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "qos-profile");
    return Cli(words, flags);
  }
  // Needs at least one recorded PUT. It returns the whole request, the flags next to the entry.
  json LastUpdate() { return json::parse(LastBody("PUT", kUpdate)); }
  // The request's flags, in the order toggle, profile, attachment, revert.
  std::vector<bool> Flags(const json& req) {
    // A const json has to contain the key that is read, so a request must carry all four flags,
    // including those that are false.
    return {req["toggleQos"], req["updateProfile"], req["updateAttachment"], req["revertToDefault"]};
  }

  // The agent's current state. Scripted replies bypass the handlers and leave it alone.
  json entry_;
};

TEST_F(QosProfileTest, ListLayouts) {
  CliRun profiles = Run({"list"});
  EXPECT_EQ(profiles.code, 0);
  EXPECT_EQ(profiles.out,
            "FEATURE ENABLED               : true\n"
            "\n"
            "PROFILE NAME                  : db\n"
            "PRIORITY                      : 7\n"
            "DIRECTION                     : \"OUTPUT\"\n"
            "PORTS                         : 5432/tcp\n"
            "\n"
            "\n");
  // Lists the attachments instead of the profiles. The isImplicit field has no line in this
  // layout.
  CliRun active = Run({"ls-active"});
  EXPECT_EQ(active.out,
            "FEATURE ENABLED               : true\n"
            "\n"
            "PROFILE NAME                  : db\n"
            "IPSET NAME                    : 10.0.0.0/24\n"
            "ACTION                        : mark\n"
            "ACTION VALUE                  : 10\n"
            "DESCRIPTION                   : database\n"
            "\n"
            "\n");
  CliRun j = Run({"list"}, {"-output=json"});
  // JSON output is the agent's whole answer, so even the profile list contains the attachments.
  EXPECT_EQ(json::parse(j.out), json::parse(std::string(R"({"entry":)") + kStored + "}"));
  EXPECT_EQ(Count("PUT", kUpdate), 0);
}

TEST_F(QosProfileTest, ProfileCreatedActivatedDeactivatedDeleted) {
  // A copy taken before the first change; the last step must lead back to it exactly.
  const json before = entry_;
  // Input is normalised before it is stored: the protocol to lower case (8443/TCP becomes
  // 8443/tcp), the direction to upper case (input becomes INPUT).
  CliRun add = Run({"create", "name=web", "ports=8443/TCP,9443/udp", "direction=input", "priority=3", "force=true"});
  EXPECT_EQ(add.code, 0) << add.out;
  EXPECT_EQ(add.out, "Success: Successfully added qos profile.\n");
  json req = LastUpdate();
  EXPECT_EQ(Flags(req), (std::vector<bool>{false, true, false, false}));
  json want = before;
  // JSON arrays compare in order, so the new profile must come after the stored one.
  want["profiles"].push_back(
      json::parse(R"({"name":"web","priority":3,"direction":"INPUT","ports":["8443/tcp","9443/udp"]})"));
  EXPECT_EQ(req["entry"], want);

  CliRun act = Run({"activate", "profile-name=web", "ipset-entries=10.1.0.0/16,10.2.0.1", "desc=web tier",
                    "mark-dscp=63"});
  EXPECT_EQ(act.code, 0) << act.out;
  EXPECT_EQ(act.out, "Success: Successfully activate the profile.\n");
  req = LastUpdate();
  EXPECT_EQ(Flags(req), (std::vector<bool>{false, false, true, false}));
  // The mark-dscp value is stored as the action "mark" with the value 63, the highest one allowed.
  // An attachment made by a command is not implicit, unlike the stored one.
  want["attachments"].push_back(json::parse(R"({"profile":"web","ipsetNames":["10.1.0.0/16","10.2.0.1"],)"
                                            R"("action":"mark","actionValue":63,"description":"web tier",)"
                                            R"("isImplicit":false})"));
  EXPECT_EQ(req["entry"], want);

  // An active profile cannot be deleted.
  CliRun busy = Run({"delete", "names=web"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_EQ(busy.out, "Error: Qos profile web is activated, please deactivate it before deleting the profile.\n");

  // The attachment must go first: only then does the delete below get past the check that has just
  // refused it.
  CliRun deact = Run({"deactivate", "profile-names=web"});
  EXPECT_EQ(deact.code, 0) << deact.out;
  EXPECT_EQ(deact.out, "Success: Successfully removed attachment to deactivate profile.\n");
  req = LastUpdate();
  EXPECT_EQ(Flags(req), (std::vector<bool>{false, false, true, false}));
  // Index 1 is the attachment of web; index 0 is that of db, which must survive.
  want["attachments"].erase(1);
  EXPECT_EQ(req["entry"], want);

  CliRun del = Run({"rm", "names=web"});
  EXPECT_EQ(del.code, 0) << del.out;
  EXPECT_EQ(del.out, "Success: Successfully removed qos profile.\n");
  EXPECT_EQ(Flags(LastUpdate()), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(entry_, before);
  // Five commands ran and each read the entry once, but the refused delete wrote nothing: five
  // reads, four writes.
  EXPECT_EQ(Count("PUT", kUpdate), 4);
  EXPECT_EQ(Count("GET", kList), 5);
}

TEST_F(QosProfileTest, CreateDefaultsAndRefusals) {
  // Without a priority the profile gets 0, a value that is refused below when given explicitly, so
  // 0 can come from the default alone. The direction defaults to OUTPUT.
  CliRun plain = Run({"add", "name=web", "ports=443/tcp", "force=true"});
  EXPECT_EQ(plain.code, 0) << plain.out;
  json want = json::parse(kStored);
  want["profiles"].push_back(json::parse(R"({"name":"web","priority":0,"direction":"OUTPUT","ports":["443/tcp"]})"));
  EXPECT_EQ(LastUpdate()["entry"], want);
  // The upper limit itself is accepted, and so is a profile without ports.
  CliRun top = Run({"create", "name=top", "priority=32676", "force=true"});
  EXPECT_EQ(top.code, 0) << top.out;
  // The agent has kept the earlier writes: index 0 is db, 1 is web, 2 is top.
  EXPECT_EQ(LastUpdate()["entry"]["profiles"][2]["priority"], 32676);

  // The force option does not lift every check: a name in use and a port clash are refused in
  // spite of it. The clash needs the same port and the same priority. The port is lower-cased
  // first, so 5432/TCP with priority 7 meets the 5432/tcp of db, also at 7.
  struct Case {
    std::vector<std::string> params;
    std::string out;
  } cases[] = {
      {{"name=x", "direction=up"}, "Error: UP is not a valid direction.\n"},
      {{"name=x", "priority=0"}, "Error: Qos rule priority 0 out of range. Allowed range is 1 to 32676\n"},
      {{"name=x", "priority=32677"}, "Error: Qos rule priority 32677 out of range. Allowed range is 1 to 32676\n"},
      {{"name=db", "ports=1/tcp", "force=true"}, "Error: Qos profile Name db is already in use.\n"},
      {{"name=x", "ports=5432/TCP", "priority=7", "force=true"},
       "Error: Qos port 5432/tcp is in use in other profile with same priority. Please consider using different "
       "priority\n"},
      {{"name=x", "ports=25701/tcp"}, "Error: Port number 25701 is reserved. Please use force option for reserved port.\n"},
      {{"name=x", "ports=80"}, "Error: Port 80 has a wrong format, expect to be port_number/protocol.\n\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"create"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1) << c.params.back();
    EXPECT_EQ(r.out, c.out) << c.params.back();
  }
  // The two writes are the successful creates above; no refusal added one.
  EXPECT_EQ(Count("PUT", kUpdate), 2);
}

TEST_F(QosProfileTest, ActivateAndDeactivateRefusals) {
  // The two values just outside the range, 1 to 63.
  for (const char* dscp : {"0", "64"}) {
    CliRun r = Run({"activate", "profile-name=db", std::string("mark-dscp=") + dscp});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error: Qos DSCP value out of range. Allowed range is 1 to 63\n");
  }
  CliRun unknown = Run({"activate", "profile-name=nope", "mark-dscp=5"});
  EXPECT_EQ(unknown.out, "Error: Profile nope does not exist.\n\n");
  CliRun missing = Run({"deactivate", "profile-names=nope"});
  EXPECT_EQ(missing.out, "Error: Active profile name nope cannot be found.\n\n");
  CliRun gone = Run({"delete", "names=nope"});
  EXPECT_EQ(gone.out, "Error: Qos Profile nope cannot be found.\n");
  // None of the five refused commands so far has written anything.
  EXPECT_EQ(Count("PUT", kUpdate), 0);

  // Re-activating keeps the stored IP sets of the profile's attachment.
  CliRun again = Run({"activate", "profile-name=db", "ipset-entries=192.168.0.0/16", "mark-dscp=12"});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(LastUpdate()["entry"]["attachments"],
            json::parse(R"([{"profile":"db","ipsetNames":["10.0.0.0/24"],"action":"mark","actionValue":12,)"
                        R"("description":"","isImplicit":false}])"));

  // Empty lists: the profile check comes before the DSCP check.
  entry_ = json::parse(R"({"qosEnable":false,"profiles":[],"attachments":null})");
  // The value 99 is out of range as well, so the message shows which check ran first.
  CliRun empty = Run({"activate", "profile-name=db", "mark-dscp=99"});
  EXPECT_EQ(empty.out, "Error: Qos profile set in the cluster are empty.\n");
  // A null attachment list has its own error, distinct from the one for a name that is not among
  // the attachments.
  CliRun none = Run({"deactivate", "profile-names=db"});
  EXPECT_EQ(none.out, "Error: Qos rule sets in the cluster are invalid.\n");
  // The single write is the re-activation.
  EXPECT_EQ(Count("PUT", kUpdate), 1);
}

TEST_F(QosProfileTest, FeatureRevertAndFailedWrites) {
  CliRun off = Run({"feature", "enable=false"});
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(off.out, "Success: Successfully disabled qos feature.\n");
  json req = LastUpdate();
  EXPECT_EQ(Flags(req), (std::vector<bool>{true, false, false, false}));
  json want = json::parse(kStored);
  // Switching the feature off leaves the profiles and attachments in the entry as they were.
  want["qosEnable"] = false;
  EXPECT_EQ(req["entry"], want);
  CliRun on = Run({"feature", "enable=true"}, {"-output=json"});
  EXPECT_EQ(on.out, "{\"message\":\"Successfully enabled qos feature.\"}\n");

  // Reverting needs nothing from the stored entry, so it must not read the list. The count is
  // taken here because the two feature commands have each read it.
  int lists = Count("GET", kList);
  CliRun revert = Run({"revert-to-default"});
  EXPECT_EQ(revert.code, 0);
  EXPECT_EQ(revert.out, "Success: Successfully reverted all qos profiles.\n");
  EXPECT_EQ(Count("GET", kList), lists);
  // Compared as text, so the order of the keys and the null lists (not empty arrays) are part of
  // what is checked.
  EXPECT_EQ(LastBody("PUT", kUpdate),
            R"({"entry":{"qosEnable":false,"profiles":null,"attachments":null},"toggleQos":false,)"
            R"("updateProfile":false,"updateAttachment":false,"revertToDefault":true})");

  // The node agent refuses the write with an error code: a failure.
  entry_ = json::parse(kStored);
  // One reply for each of the next three writes, in order: a code with a message prints the
  // message, a code without one prints the code itself, and an HTTP error prints its own text. The
  // first two arrive with status 200, so the code must be checked.
  server().Script("PUT", kUpdate,
                  {Reply::Json(200, R"({"code":"KInvalidInput","message":"iptables rejected the rule"})"),
                   Reply::Json(200, R"({"code":"KInternalError","message":""})"), Reply::Error(500, "agent down")});
  CliRun refused = Run({"feature", "enable=true"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: iptables rejected the rule\n");
  CliRun bare = Run({"revert-to-default"});
  EXPECT_EQ(bare.code, 1);
  EXPECT_EQ(bare.out, "Error: KInternalError\n");
  CliRun down = Run({"deactivate", "profile-names=db"});
  EXPECT_EQ(down.code, 1);
  EXPECT_EQ(down.out, "Error: agent down\n");
  // The scripted replies took the place of the storing handler, so the entry is still the one
  // restored above.
  EXPECT_EQ(entry_, json::parse(kStored));

  // When the read fails the command ends with the agent's error, since there is no entry to add
  // the profile to.
  server().Script("GET", kList, {Reply::Error(503, "agent busy")});
  CliRun list = Run({"create", "name=x"});
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(list.out, "Error: agent busy\n");
}

}  // namespace
