// The air gap through quelby_cli against the stand-in service: the status
// written through the v2 API, the exception list read from the cluster
// status and written back whole.
#include "quelby/cli/main/flow_table.h"

namespace airgap_test {
namespace {

using cluster_test::Agent;
using cluster_test::Call;
using cluster_test::Flow;

// Updates go to this path with PUT, while the current settings are read from kStatus with GET. The
// two JSON shapes differ as well: the write body is the bare configuration, and the read nests it
// under airgapConfig.
const std::string kAirgap = "/v2/clusters/airgap";
const std::string kStatus = Agent("/cluster/status");

// The argument is pasted in as raw JSON, without quoting or escaping, so it must be a complete
// value. Status("{}") gives {"clusterId":5,"airgapConfig":{}}, where the key is present but its
// object is empty.
std::string Status(const std::string& airgap) { return R"({"clusterId":5,"airgapConfig":)" + airgap + "}"; }

// The third field is the service's reply and the fourth the body the command sends, which is empty
// for a GET.
Call Read(const std::string& airgap) { return {"GET", kStatus, Status(airgap), ""}; }
// The body serves as both the expected request and the reply, so the text a case prints is the
// echo of what was sent. A case whose reply must differ from the request spells out its own Call,
// as "reply without a status" does.
Call Write(const std::string& body) { return {"PUT", kAirgap, body, body}; }

class AirgapTest : public cluster_test::FlowTest {};

// Each case lists a single PUT with no GET before it, so update works from its arguments alone.
// The status loses its outer blanks and its case is evened out: " ENABLE " is sent as "Enable".
// Without exception-profile the list key is left out, whereas an empty value sends [""]. The
// printed lines follow the reply and not the request: "Enable" is sent, but a reply of {} prints
// <nil>.
TEST_F(AirgapTest, UpdateNormalisesTheStatusAndSendsTheList) {
  CheckFlows({
      {"status trimmed and capitalised", {"airgap-config", "update", "airgap-status= ENABLE "},
       {Write(R"({"airgapStatus":"Enable"})")}, "AIRGAP STATUS                 : Enable\n"},
      {"list kept in order", {"airgap-config", "update", "airgap-status=disable", "exception-profile=SSH,NFS,SSH"},
       {Write(R"({"airgapStatus":"Disable","exceptionProfiles":["SSH","NFS","SSH"]})")},
       "AIRGAP STATUS                 : Disable\nEXCEPTION PROFILES            : SSH, NFS, SSH\n"},
      {"an empty value is one empty name", {"airgap-config", "update", "airgap-status=Enable", "exception-profile="},
       {Write(R"({"airgapStatus":"Enable","exceptionProfiles":[""]})")},
       "AIRGAP STATUS                 : Enable\nEXCEPTION PROFILES            : \n"},
      {"as json", {"airgap-config", "update", "airgap-status=enable"}, {Write(R"({"airgapStatus":"Enable"})")},
       "{\"airgapStatus\":\"Enable\"}\n", 0, {"-output=json"}},
      {"reply without a status", {"airgap-config", "update", "airgap-status=enable"},
       {{"PUT", kAirgap, "{}", R"({"airgapStatus":"Enable"})"}}, "AIRGAP STATUS                 : <nil>\n"},
      {"service failure", {"airgap-config", "update", "airgap-status=enable"},
       {{"PUT", kAirgap, "cluster busy", "?", 500}}, "Error: cluster busy\n", 1},
  });
}

// Apart from case and outer blanks the whole word must match. "enabled" fails although it starts
// with an accepted word, and "En able" fails because the inner blank is kept. The empty call list
// stands for a refusal before any request.
TEST_F(AirgapTest, UpdateRefusesOtherWords) {
  for (const char* word : {"enabled", "on", "En able"}) {
    // The word doubles as the case's name.
    CheckFlows({
        {word, {"airgap-config", "update", std::string("airgap-status=") + word}, {},
         "Error: Airgap status can be 'Enable' or 'Disable' only.\n", 1},
    });
  }
}

// Every case reads first and then writes the complete new list, never a difference. The status
// read must be carried over into the write in its other spelling: "kEnable" comes in and "Enable"
// goes out. Names are compared with case, so removing "nfs" leaves "NFS" in place, yet the PUT is
// still sent. When removal empties the list, the key is dropped instead of sent as [].
TEST_F(AirgapTest, ExceptionsAreAReadModifyWriteOfTheReportedList) {
  // The duplicate on both sides of NFS separates the two operations: adding SSH gives four
  // entries, while removing SSH takes both and leaves only NFS.
  const std::string twoSsh = R"({"airgapStatus":"kEnable","exceptionProfiles":["SSH","NFS","SSH"]})";
  CheckFlows({
      {"add appends, also a name already there", {"airgap-config", "add-exception", "exception-profile= SSH "},
       {Read(twoSsh), Write(R"({"airgapStatus":"Enable","exceptionProfiles":["SSH","NFS","SSH","SSH"]})")},
       "AIRGAP STATUS                 : Enable\nEXCEPTION PROFILES            : SSH, NFS, SSH, SSH\n"},
      {"add keeps a disabled state", {"airgap-config", "add-exception", "exception-profile=S3"},
       {Read(R"({"airgapStatus":"kDisable"})"), Write(R"({"airgapStatus":"Disable","exceptionProfiles":["S3"]})")},
       "AIRGAP STATUS                 : Disable\nEXCEPTION PROFILES            : S3\n"},
      {"remove takes every entry of the name", {"airgap-config", "remove-exception", "exception-profile=SSH"},
       {Read(twoSsh), Write(R"({"airgapStatus":"Enable","exceptionProfiles":["NFS"]})")},
       "AIRGAP STATUS                 : Enable\nEXCEPTION PROFILES            : NFS\n"},
      {"remove of the only entry sends no list", {"airgap-config", "remove-exception", "exception-profile=NFS"},
       {Read(R"({"airgapStatus":"kDisable","exceptionProfiles":["NFS"]})"), Write(R"({"airgapStatus":"Disable"})")},
       "AIRGAP STATUS                 : Disable\n"},
      {"remove of an absent name sends the list unchanged", {"airgap-config", "remove-exception", "exception-profile=nfs"},
       {Read(twoSsh), Write(R"({"airgapStatus":"Enable","exceptionProfiles":["SSH","NFS","SSH"]})")},
       "AIRGAP STATUS                 : Enable\nEXCEPTION PROFILES            : SSH, NFS, SSH\n"},
  });
}

// The read decides whether a write follows. An empty configuration object counts as not configured
// and ends with exit status 1. A status without a list counts as configured, so remove has nothing
// to do and succeeds with exit status 0.
TEST_F(AirgapTest, ExceptionsWithoutConfigurationOrNameSendNothingFurther) {
  const std::string none = "{}";
  CheckFlows({
      // Refusals: nothing changed, so no "Success" and exit status 1.
      {"add without configuration", {"airgap-config", "add-exception", "exception-profile=SSH"}, {Read(none)},
       "Error: Airgap Config is not present. Please run airgap-config update command before adding exception "
       "profiles.\n", 1},
      {"remove without configuration", {"airgap-config", "remove-exception", "exception-profile=SSH"}, {Read(none)},
       "Error: Airgap Config is not present. Please run airgap-config update command before removing exception "
       "profiles.\n", 1},
      {"remove from an empty list", {"airgap-config", "remove-exception", "exception-profile=SSH"},
       {Read(R"({"airgapStatus":"kEnable"})")},
       "Success: No exception firewall profiles present in Airgap config. Nothing to remove.\n"},
      {"status unreadable", {"airgap-config", "add-exception", "exception-profile=SSH"},
       {{"GET", kStatus, "agent down", "?", 500}}, "Error: agent down\n", 1},
  });
}

// Unlike update, list prints the status as the agent spells it, with the leading k. An empty
// configuration shows as kDisable here, where add-exception and remove-exception refuse it.
TEST_F(AirgapTest, ListShowsTheNodeAgentsNames) {
  CheckFlows({
      {"not configured reads as disabled", {"airgap-config", "list"}, {Read("{}")},
       "AIRGAP STATUS                 : kDisable\n"},
      {"enabled with profiles", {"airgap-config", "ls"},
       {Read(R"({"airgapStatus":"kEnable","exceptionProfiles":["SSH","S3"]})")},
       "AIRGAP STATUS                 : kEnable\nEXCEPTION PROFILES            : SSH, S3\n"},
      {"as json", {"airgap-config", "ls"}, {Read(R"({"airgapStatus":"kEnable","exceptionProfiles":["SSH"]})")},
       "{\"airgapStatus\":\"kEnable\",\"exceptionProfiles\":[\"SSH\"]}\n", 0, {"-output=json"}},
  });
}

}  // namespace
}  // namespace airgap_test
