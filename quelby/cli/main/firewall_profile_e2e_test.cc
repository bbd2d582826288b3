// Firewall profiles through quelby_cli against the stand-in node agent: each
// change reads the whole entry and sends it back with one list replaced and
// its flag set.
#include "quelby/cli/main/flow_table.h"

namespace firewall_test {
namespace {

using cluster_test::Agent;
using cluster_test::Call;
using cluster_test::Flow;

// Commands that pass the parameter check start with a GET of this path, even those refused
// afterwards; the PUT to the update path follows when the change is accepted.
const std::string kList = Agent("/firewall/list");
const std::string kUpdate = Agent("/firewall/update");

// The profile, ipset and attachment strings serve both as the agent's answer and as parts of the
// update expected back. Their key order and spacing therefore have to match what the program
// writes, and an edit here changes both sides at once.
const std::string kSsh = R"({"name":"SSH","ports":["22/tcp"],"directions":["INPUT"]})";
const std::string kWeb = R"({"name":"web","ports":["8080/tcp","8443/tcp"],"directions":["INPUT","OUTPUT"]})";
// The one profile without an attachment. That makes it the one that can be deleted, and the one
// whose activation appends instead of replacing.
const std::string kIdle = R"({"name":"idle","ports":["100/udp"],"directions":["OUTPUT"]})";
const std::string kProfiles = "[" + kSsh + "," + kWeb + "," + kIdle + "]";
const std::string kIpsets = R"([{"name":"set1","subnets":["10.0.0.0/24","10.0.1.5"]}])";
// Marked isImplicit, which goes with the refusal to deactivate SSH. It names set1 but has no
// subnets of its own, and the listing shows "-" for its entries: they are not looked up in the
// ipset.
const std::string kSshOn =
    R"({"profile":"SSH","interfaces":[],"ifaceGroups":["g1"],"ipsetNames":["set1"],"subnets":[],"action":"allow","description":"built in","isImplicit":true})";
// Its ipset name "old" is not among kIpsets. Activation has no need to know it and must carry it
// over unchanged.
const std::string kWebOn =
    R"({"profile":"web","interfaces":[],"ifaceGroups":["g1","g2"],"ipsetNames":["old"],"subnets":["10.2.0.0/16"],"action":"deny","description":"","isImplicit":false})";
const std::string kAttachments = "[" + kSshOn + "," + kWebOn + "]";

// Joins JSON arrays given as text, with no escaping or checking, so each argument must be a
// complete array.
std::string Entry(const std::string& profiles, const std::string& ipsets, const std::string& attachments) {
  return R"({"profiles":)" + profiles + R"(,"ipsets":)" + ipsets + R"(,"attachments":)" + attachments + "}";
}
// Built from the strings above during static initialisation, which runs from top to bottom within
// a file, so it must stay below them.
const std::string kEntry = Entry(kProfiles, kIpsets, kAttachments);

// The GET that opens a flow, with an empty request body. Without an argument it answers with the
// full entry; tests of empty lists pass their own.
Call Read(const std::string& entry = kEntry) { return {"GET", kList, R"({"entry":)" + entry + "}", ""}; }

// The update of the entry with the flag of the list that changed.
Call Update(const std::string& entry, const char* flag) {
  // Left open on purpose: the flags are added next and the closing brace comes with the return.
  std::string body = R"({"entry":)" + entry;
  // Writes all four flags in a fixed order with the named one true. For "updateProfile" the body
  // goes on with
  // "updateProfile":true,"updateIpset":false,"updateAttachment":false,"revertToDefault":false. A
  // misspelt name would leave all four false. The text is wrapped in std::string so that
  // characters are compared, not pointers.
  for (const char* f : {"updateProfile", "updateIpset", "updateAttachment", "revertToDefault"})
    body += std::string(",\"") + f + "\":" + (std::string(f) == flag ? "true" : "false");
  // The code in the answer matters as well as the status: the program takes a 200 with a failing
  // code as an error.
  return {"PUT", kUpdate, R"({"code":"KNoError","message":"","updatedEntry":{}})", body + "}"};
}

// Adds nothing to the flow fixture. A change takes two calls, the read and the update, so each row
// lists its calls in order; a row with the read alone says that no update may follow.
class FirewallTest : public cluster_test::FlowTest {};

// The text form prints the one list asked for, and an empty list gives a lone newline. With
// -output=json the commands print the entire entry instead, whichever list was named.
TEST_F(FirewallTest, Listings) {
  // The same text that Read() scripts, since the JSON output is expected to equal the agent's
  // answer plus a newline.
  const std::string reply = R"({"entry":)" + kEntry + "}";
  CheckFlows({
      {"profiles", {"firewall-profile", "list"}, {Read()},
       "PROFILE NAME                  : SSH\nPORTS                         : 22/tcp\n"
       "DIRECTIONS                    : INPUT\n\n"
       "PROFILE NAME                  : web\nPORTS                         : 8080/tcp, 8443/tcp\n"
       "DIRECTIONS                    : INPUT, OUTPUT\n\n"
       "PROFILE NAME                  : idle\nPORTS                         : 100/udp\n"
       "DIRECTIONS                    : OUTPUT\n\n\n"},
      {"attachments", {"firewall-profile", "ls-active"}, {Read()},
       "PROFILE NAME                  : SSH\nINTERFACE GROUP NAME          : g1\nIPSET NAME                    : set1\n"
       "IPSET ENTRIES                 : -\nACTION                        : allow\n"
       "DESCRIPTION                   : built in\n\n"
       "PROFILE NAME                  : web\nINTERFACE GROUP NAME          : g1, g2\n"
       "IPSET NAME                    : old\nIPSET ENTRIES                 : 10.2.0.0/16\n"
       "ACTION                        : deny\nDESCRIPTION                   : \n\n\n"},
      {"ipsets", {"firewall-ipset", "ls"}, {Read()},
       "IPSET NAME                    : set1\nIPSET ENTRIES                 : 10.0.0.0/24, 10.0.1.5\n\n\n"},
      {"no profiles", {"firewall-profile", "ls"}, {Read(Entry("[]", "[]", "[]"))}, "\n"},
      {"json is the whole entry", {"firewall-profile", "ls-active"}, {Read()}, reply + "\n", 0, {"-output=json"}},
      {"ipsets as json", {"firewall-ipset", "list"}, {Read()}, reply + "\n", 0, {"-output=json"}},
      {"unreadable", {"firewall-ipset", "list"}, {{"GET", kList, "agent down", "?", 500}}, "Error: agent down\n", 1},
  });
}

// A new profile goes after the existing ones, and the ipsets and attachments are sent back
// untouched.
TEST_F(FirewallTest, CreateAppendsAProfile) {
  auto withNew = [](const std::string& profile) {
    return Update(Entry("[" + kSsh + "," + kWeb + "," + kIdle + "," + profile + "]", kIpsets, kAttachments),
                  "updateProfile");
  };
  const std::string ok = "Success: Successfully added firewall profile.\n";
  // Directions pair with ports by position, so two ports without directions get INPUT twice. The
  // blank after the comma is dropped and TCP is stored as tcp. Port 8080 needs force, while 23457
  // and 100 pass without it; 63800 needs it too and lies inside the NAT_INPUT range of 63769 to
  // 64000.
  CheckFlows({
      {"customizable port, upper case stored lower, INPUT by default",
       {"firewall-profile", "create", "name=p1", "ports=23457/TCP, 100/udp"},
       {Read(), withNew(R"({"name":"p1","ports":["23457/tcp","100/udp"],"directions":["INPUT","INPUT"]})")}, ok},
      {"directions upper-cased", {"firewall-profile", "add", "name=p2", "ports=8080/tcp", "directions=output", "force=true"},
       {Read(), withNew(R"({"name":"p2","ports":["8080/tcp"],"directions":["OUTPUT"]})")}, ok},
      {"nat input in its range with force",
       {"firewall-profile", "create", "name=p3", "ports=63800/tcp", "directions=NAT_INPUT", "force=true"},
       {Read(), withNew(R"({"name":"p3","ports":["63800/tcp"],"directions":["NAT_INPUT"]})")}, ok},
  });
}

// The force option lifts two checks, the one for customizable ports and the one for reserved
// ports. Range, protocol, format and the NAT_INPUT range hold regardless, as the rows that pass
// force=true and still fail show.
TEST_F(FirewallTest, CreateRefusalsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    // Without the "Error: " in front and the newline at the end, which the loop adds. Messages
    // that carry a newline of their own therefore end in two.
    std::string error;
  } cases[] = {
      {{"ports=8080/tcp"},
       "Port number 8080 is not a customizable Tarvex service port. Please use force option for non-customized "
       "service port."},
      {{"ports=30500/tcp"}, "Port number 30500 is reserved. Please use force option for reserved port."},
      {{"ports=70000/tcp", "force=true"}, "Port 70000/tcp is out of range, must be a real number from 0 to 65535.\n"},
      {{"ports=80/sctp", "force=true"}, "Port protocol sctp is not supported by firewall.\n"},
      {{"ports=80", "force=true"}, "Port 80 has a wrong format, expect to be port_number/protocol.\n"},
      {{"ports=63800/tcp", "directions=NAT_INPUT"},
       "Port number 63800 is not a customizable Tarvex service port. Please use force option for non-customized "
       "service port."},
      {{"ports=100/tcp", "directions=nat_input", "force=true"},
       "Port 100/tcp is out of range, must be from 63769 to 64000 when direction is NAT_INPUT.\n"},
      {{"ports=100/tcp,101/tcp", "directions=INPUT"}, "The number of the ports and directions must be the same."},
      {{"ports=100/tcp", "directions=nat"}, "NAT is not a valid direction."},
      {{"name=web", "ports=100/tcp"}, "Firewall profile Name web is already in use."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"firewall-profile", "create"};
    // Only the first argument is looked at, so a case with its own name must put it first. The
    // rest get p9, which is not in use; the web case has to keep its name to reach the duplicate
    // check.
    if (c.args[0].rfind("name=", 0) != 0) words.push_back("name=p9");
    words.insert(words.end(), c.args.begin(), c.args.end());
    // The first argument also labels the row, so two cases share the label ports=100/tcp and are
    // told apart by their error.
    CheckFlows({{c.args[0], words, {Read()}, "Error: " + c.error + "\n", 1}});
  }
}

// An attachment is found by profile name: web is replaced where it stands and idle is added at the
// end.
TEST_F(FirewallTest, ActivateReplacesOrAppendsTheAttachment) {
  const std::string ok = "Success: Successfully activate the profile.\n";
  // Replacing takes groups, subnets, action and description from the command but keeps the ipset
  // names. An appended attachment has empty arrays for what was not given, whereas a revert sends
  // null for all three lists and ignores the action and profile name, even invalid ones. The read
  // comes first in the revert as well.
  CheckFlows({
      {"replaces in place and keeps the ipset names",
       {"firewall-profile", "activate", "profile-name=web", "interface-groups=g3", "ipset-entries=10.9.0.0/16,10.9.1.1",
        "action=allow", "desc=new rules"},
       {Read(),
        Update(Entry(kProfiles, kIpsets,
                     "[" + kSshOn +
                         R"(,{"profile":"web","interfaces":[],"ifaceGroups":["g3"],"ipsetNames":["old"],"subnets":["10.9.0.0/16","10.9.1.1"],"action":"allow","description":"new rules","isImplicit":false}])"),
               "updateAttachment")},
       ok},
      {"appends for a profile without one", {"firewall-profile", "activate", "profile-name=idle", "action=deny"},
       {Read(),
        Update(Entry(kProfiles, kIpsets,
                     "[" + kSshOn + "," + kWebOn +
                         R"(,{"profile":"idle","interfaces":[],"ifaceGroups":[],"ipsetNames":[],"subnets":[],"action":"deny","description":"","isImplicit":false}])"),
               "updateAttachment")},
       ok},
      {"revert sends an empty entry whatever else is given",
       {"firewall-profile", "activate", "revert-to-default=true", "action=bogus", "profile-name=none"},
       {Read(), Update(R"({"profiles":null,"ipsets":null,"attachments":null})", "revertToDefault")}, ok},
      {"an answer with a failing code is an error", {"firewall-profile", "activate", "profile-name=idle", "action=deny"},
       {Read(), {"PUT", kUpdate, R"({"code":"KInvalidInput","message":"interface group g9 unknown"})", "?"}},
       "Error: interface group g9 unknown\n", 1},
      {"a failed write", {"firewall-profile", "activate", "profile-name=idle", "action=deny"},
       {Read(), {"PUT", kUpdate, "agent busy", "?", 500}}, "Error: agent busy\n", 1},
  });
}

TEST_F(FirewallTest, ActivateAndDeactivateRefusals) {
  // The profiles stay in place, so the refusal can only come from the empty attachment list. It
  // applies to a revert too, which otherwise ignores its other parameters.
  const std::string noAttachments = Entry(kProfiles, kIpsets, "[]");
  // An explicit revert-to-default=false counts as given and passes the parameter check, then fails
  // for want of an action. With neither parameter the command stops before the read, hence the
  // empty call list. In web,web the first name takes the attachment out, so the second finds none,
  // and the whole command is dropped without an update.
  CheckFlows({
      {"revert false and no action", {"firewall-profile", "activate", "revert-to-default=false"}, {Read()},
       "Error: Firewall action has to be either allow or deny.\n", 1},
      {"action is case-sensitive", {"firewall-profile", "activate", "profile-name=web", "action=Allow"}, {Read()},
       "Error: Firewall action has to be either allow or deny.\n", 1},
      {"unknown profile", {"firewall-profile", "activate", "profile-name=nope", "action=allow"}, {Read()},
       "Error: Profile nope does not exist.\n\n", 1},
      {"activate without attachments", {"firewall-profile", "activate", "revert-to-default=true"},
       {Read(noAttachments)}, "Error: Firewall rule sets in the cluster are invalid.\n", 1},
      {"deactivate without attachments", {"firewall-profile", "deactivate", "profile-names=web"},
       {Read(noAttachments)}, "Error: Firewall rule sets in the cluster are invalid.\n", 1},
      {"deactivate a built-in profile", {"firewall-profile", "deactivate", "profile-names=SSH"}, {Read()},
       "Error: Default profile SSH has been activated, cannot deactivate the default profile.\n\n", 1},
      {"deactivate a name twice", {"firewall-profile", "deactivate", "profile-names=web,web"}, {Read()},
       "Error: Active profile name web cannot be found.\n\n", 1},
      {"neither action nor revert", {"firewall-profile", "activate", "profile-name=web"}, {},
       "Error: At least one of [revert-to-default action] params should be specified.\n", 1, {}, "", true},
  });
}

// Deleting changes the profile list and deactivating the attachment list, each under its own flag,
// with the other lists sent back as read.
TEST_F(FirewallTest, DeleteAndDeactivate) {
  // SSH is both built in and activated, and its error names the former, so that check comes first.
  // A repeated name fails on its second turn because the first has already removed the profile
  // from the copy; nothing is sent, so idle stays on the agent.
  CheckFlows({
      {"delete keeps the others in order", {"firewall-profile", "rm", "names=idle"},
       {Read(), Update(Entry("[" + kSsh + "," + kWeb + "]", kIpsets, kAttachments), "updateProfile")},
       "Success: Successfully removed firewall profile.\n"},
      {"deactivate removes the attachment", {"firewall-profile", "deactivate", "profile-names=web"},
       {Read(), Update(Entry(kProfiles, kIpsets, "[" + kSshOn + "]"), "updateAttachment")},
       "Success: Successfully removed attachment to deactivate profile.\n"},
      {"delete a built-in profile", {"firewall-profile", "delete", "names=SSH"}, {Read()},
       "Error: Built in firewall profile SSH cannot be deleted.\n\n", 1},
      {"delete an activated profile", {"firewall-profile", "delete", "names=web"}, {Read()},
       "Error: Firewall profile web is activated, please deactivate it before deleting the profile.\n", 1},
      {"delete a name twice", {"firewall-profile", "delete", "names=idle,idle"}, {Read()},
       "Error: Firewall Profile idle cannot be found.\n", 1},
  });
}

}  // namespace
}  // namespace firewall_test
