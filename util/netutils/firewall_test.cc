/*
 * Tests the firewall entry functions, the built-in names, the direct rules and their XML, the JSON
 * forms and the flags, largely through tables of cases. Small builders make the profiles and
 * attachments, and helpers flatten results to strings so that one comparison also covers order and
 * duplicates. Error texts are compared in full, including a trailing newline where there is one,
 * so rewording a message means changing its case here. Failing edits must also hand back the list
 * they were given.
 */
#include "util/netutils/firewall.h"

#include <gtest/gtest.h>

#include "util/goflag/goflag.h"
#include "util/record/json.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;

// Ports and directions belong together by position, so a case meant to get past the length check
// needs as many directions as ports.
FirewallProfile Profile(const std::string& name, Strings ports, Strings directions) {
  FirewallProfile p;
  p.Name = name;
  p.Ports.assign(ports.begin(), ports.end());
  p.Directions.assign(directions.begin(), directions.end());
  return p;
}

// The action is fixed to "allow"; a test that needs another one sets it afterwards, as the
// activation test does with "deny".
FirewallAttachment Attach(const std::string& profile, Strings interfaces, Strings ipsets) {
  FirewallAttachment a;
  a.Profile = profile;
  a.Interfaces.assign(interfaces.begin(), interfaces.end());
  a.IpsetNames.assign(ipsets.begin(), ipsets.end());
  a.Action = "allow";
  return a;
}

// List order is kept, so a comparison also proves where an added or removed profile stood.
Strings Names(const record::Slice<FirewallProfile>& ps) {
  Strings out;
  for (const auto& p : ps) out.push_back(p.Name);
  return out;
}

// Repeated names are kept: a list with A attached twice yields A twice, which the stop test
// depends on.
Strings Profiles(const record::Slice<FirewallAttachment>& as) {
  Strings out;
  for (const auto& a : as) out.push_back(a.Profile);
  return out;
}

// The cases also pin down the order of the checks. "web" with the port text "bad" must fail on the
// name, so the name is tested before any port. 80/icmp fails although force is on. The NAT_INPUT
// limits are inclusive: 63769 and 64000 pass, 63768 and 64001 do not. 64001/TCP is reported as
// 64001/tcp, so lower-casing comes before the range message.
TEST(Firewall, AddingProfiles) {
  const record::Slice<FirewallProfile> list = {Profile("web", {"23457/tcp"}, {"INPUT"})};
  struct Case {
    std::string name;
    FirewallProfile profile;
    bool force;
    std::string want;  // empty: added
  } cases[] = {
      {"customizable port", Profile("a", {"23460/TCP"}, {"INPUT"}), false, ""},
      {"not customizable", Profile("a", {"80/TCP"}, {"INPUT"}), false,
       "Port number 80 is not a customizable Tarvex service port. Please use force option for non-customized "
       "service port."},
      {"reserved", Profile("a", {"25750/tcp"}, {"INPUT"}), false,
       "Port number 25750 is reserved. Please use force option for reserved port."},
      {"forced", Profile("a", {"80/tcp", "25750/udp"}, {"INPUT", "OUTPUT"}), true, ""},
      {"second port stops", Profile("a", {"23460/tcp", "80/icmp"}, {"INPUT", "INPUT"}), true,
       "Port protocol icmp is not supported by firewall.\n"},
      {"NAT_INPUT low end", Profile("a", {"63769/tcp"}, {"NAT_INPUT"}), true, ""},
      {"NAT_INPUT high end", Profile("a", {"64000/udp"}, {"NAT_INPUT"}), true, ""},
      {"NAT_INPUT below", Profile("a", {"63768/tcp"}, {"NAT_INPUT"}), true,
       "Port 63768/tcp is out of range, must be from 63769 to 64000 when direction is NAT_INPUT.\n"},
      {"NAT_INPUT above", Profile("a", {"64001/TCP"}, {"NAT_INPUT"}), true,
       "Port 64001/tcp is out of range, must be from 63769 to 64000 when direction is NAT_INPUT.\n"},
      {"NAT_INPUT still needs force", Profile("a", {"63800/tcp"}, {"NAT_INPUT"}), false,
       "Port number 63800 is not a customizable Tarvex service port. Please use force option for non-customized "
       "service port."},
      {"lower-case direction: no range check", Profile("a", {"1/tcp"}, {"nat_input"}), true, ""},
      {"name taken before any port", Profile("web", {"bad"}, {"INPUT"}), false,
       "Firewall profile Name web is already in use."},
      {"directions shorter than ports", Profile("a", {"23460/tcp", "23457/tcp"}, {"INPUT"}), false,
       "Firewall profile a has 2 ports but 1 directions.\n"},
  };
  // The loop variable is not const because the call lower-cases the ports of c.profile in place.
  for (auto& c : cases) {
    auto [out, err] = AddFirewallProfileInFirewallEntry(c.profile, list, c.force);
    EXPECT_EQ(err.Message(), c.want) << c.name;
    if (c.want.empty()) {
      ASSERT_EQ(Names(out), (Strings{"web", "a"})) << c.name;
      // By now c.profile has been lower-cased too, so the first case compares 23460/tcp with
      // 23460/tcp. The literal spelling is checked at the end of this test.
      EXPECT_EQ(out.back().Ports, c.profile.Ports) << c.name << ": stored lower-cased";
    } else {
      EXPECT_EQ(Names(out), Strings{"web"}) << c.name << ": the list comes back unchanged";
    }
  }
  // The caller's texts are lower-cased in place, also when a later port fails.
  FirewallProfile p = Profile("b", {"23460/TCP", "80/UDP"}, {"INPUT", "INPUT"});
  // Without force the call fails at its second port, 80, which is not a customizable port.
  EXPECT_TRUE(AddFirewallProfileInFirewallEntry(p, list, false).second);
  EXPECT_EQ(p.Ports, (Strings{"23460/tcp", "80/udp"}));
}

// Only C is attached and SSH is built in, so each of the two is refused for its own reason. Naming
// A twice fails because the first removal has already used up the only A. In every failing case
// the other name could have been removed, yet all four profiles come back.
TEST(Firewall, RemovingProfilesIsAllOrNothing) {
  FirewallEntry e;
  e.Profiles = {Profile("A", {}, {}), Profile("SSH", {}, {}), Profile("B", {}, {}), Profile("C", {}, {})};
  e.Attachments = {Attach("C", {"bond0"}, {})};
  struct Case {
    Strings names;
    std::string want;
    Strings left;
  } cases[] = {
      {{"B", "A"}, "", {"SSH", "C"}},
      {{"A", "A"}, "Firewall Profile A cannot be found.", {"A", "SSH", "B", "C"}},
      {{"B", "Z"}, "Firewall Profile Z cannot be found.", {"A", "SSH", "B", "C"}},
      {{"A", "SSH"}, "Built in firewall profile SSH cannot be deleted.\n", {"A", "SSH", "B", "C"}},
      {{"A", "C"}, "Firewall profile C is activated, please deactivate it before deleting the profile.",
       {"A", "SSH", "B", "C"}},
  };
  // All cases share one entry. The first case removes B and A successfully and later cases still
  // expect both, so the function must work on a copy.
  for (const auto& c : cases) {
    auto [out, err] = RemoveFirewallProfilesInFirewallEntry(c.names, e);
    // The label reads two names, so every case in this table needs at least two.
    EXPECT_EQ(err.Message(), c.want) << c.names[0] << "," << c.names[1];
    EXPECT_EQ(Names(out), c.left) << c.names[0] << "," << c.names[1];
  }
}

TEST(Firewall, ActivatingReplacesAnAttachmentInPlaceWithItsOldIpsets) {
  FirewallEntry e;
  e.Profiles = {Profile("A", {}, {}), Profile("B", {}, {})};
  // A stands before B so that replacing in place, which gives A, B, can be told from removing and
  // appending, which would give B, A.
  e.Attachments = {Attach("A", {"bond0"}, {"ssh_ipset"}), Attach("B", {"bond1"}, {"http_ipset"})};
  FirewallAttachment again = Attach("A", {"bond0", "bond0.10"}, {"other_ipset"});
  again.Action = "deny";
  auto [out, err] = ActivateFirewallProfileInFirewallEntry(again, e);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(Profiles(out), (Strings{"A", "B"}));
  EXPECT_EQ(out[0].Interfaces, (Strings{"bond0", "bond0.10"}));
  EXPECT_EQ(out[0].Action, "deny");
  // Interfaces and action come from the new attachment, but the ipset names stay those of the old
  // one, and other_ipset is dropped.
  EXPECT_EQ(out[0].IpsetNames, Strings{"ssh_ipset"});

  // With A no longer attached, the same call appends it after B, and this time the ipset names
  // passed in are kept.
  e.Attachments = {Attach("B", {}, {})};
  auto [appended, aerr] = ActivateFirewallProfileInFirewallEntry(Attach("A", {}, {"cluster_ipset"}), e);
  ASSERT_FALSE(aerr);
  ASSERT_EQ(Profiles(appended), (Strings{"B", "A"}));
  EXPECT_EQ(appended[1].IpsetNames, Strings{"cluster_ipset"});

  // Z is missing from the entry's profiles, so the call reports an error and returns the
  // attachments as they were.
  auto [same, merr] = ActivateFirewallProfileInFirewallEntry(Attach("Z", {}, {}), e);
  EXPECT_EQ(merr.Message(), "Profile Z does not exist.\n");
  EXPECT_EQ(Profiles(same), Strings{"B"});
}

// One name removes all attachments of that profile, but each listed name must still find one when
// its turn comes. {"A"} therefore clears both A attachments, while {"B", "B"} fails at the second
// B. An empty list of names is an error, not a call that does nothing.
TEST(Firewall, StoppingProfiles) {
  const record::Slice<FirewallAttachment> atts = {Attach("A", {"bond0"}, {}), Attach("SSH", {}, {}),
                                                  Attach("B", {}, {}), Attach("A", {"bond1"}, {})};
  struct Case {
    Strings names;
    std::string want;
    Strings left;
  } cases[] = {
      {{"A"}, "", {"SSH", "B"}},  // attached twice: both go
      {{}, "No profile name specified to remove.\n", {"A", "SSH", "B", "A"}},
      {{"B", "Q"}, "Active profile name Q cannot be found.\n", {"A", "SSH", "B", "A"}},
      {{"B", "B"}, "Active profile name B cannot be found.\n", {"A", "SSH", "B", "A"}},
      {{"B", "SSH"}, "Default profile SSH has been activated, cannot deactivate the default profile.\n",
       {"A", "SSH", "B", "A"}},
  };
  for (const auto& c : cases) {
    auto [out, err] = StopFirewallProfilesInFirewallEntry(c.names, atts);
    // The label is the expected text rather than the names, because one case has no names and
    // names[0] would read past its end.
    EXPECT_EQ(err.Message(), c.want) << c.want;
    EXPECT_EQ(Profiles(out), c.left) << c.want;
  }
  // The checked entry point and the worker agree where the list is not empty.
  EXPECT_EQ(Profiles(RemoveAttachmentsByNames({"B"}, atts).first), (Strings{"A", "SSH", "A"}));
}

TEST(Firewall, BuiltInVocabulary) {
  // Every built-in profile has its ipsets, and only built-in profiles do.
  std::set<std::string> builtIn, mapped;
  // The names are gathered into two sets and compared once, so a name missing on either side fails
  // the test.
  for (const auto& [name, id] : util::utils::KBuiltInProfileMap()) builtIn.insert(name);
  for (const auto& [name, sets] : KDefaultProfileToIpsetMap()) {
    mapped.insert(name);
    for (const auto& s : sets) EXPECT_TRUE(KDefaultIpsetMap().count(s)) << name << ": " << s;
    if (!sets.empty()) {
      // This must be an ASSERT, since sets[1] is read two lines below and would be out of bounds
      // for a shorter list.
      ASSERT_EQ(sets.size(), 2u) << name;
      EXPECT_EQ(IpsetNameToType().at(sets[0]), 1) << name << ": IPv4 set first";
      EXPECT_EQ(IpsetNameToType().at(sets[1]), 2) << name;
    }
  }
  EXPECT_EQ(mapped, builtIn);
  EXPECT_TRUE(KDefaultProfileToIpsetMap().at("Other External Data").empty());
  for (const auto& p : KDenyByDefaultProfiles()) EXPECT_TRUE(builtIn.count(p)) << p;

  // The number 46 is expected of the name list, the ipset map and, further down, the family table,
  // so adding an ipset means raising all three.
  EXPECT_EQ(KDefaultIpsetNames().size(), 46u);
  EXPECT_EQ(KDefaultIpsetMap().size(), 46u);
  // The family table has already been read above. The size check after the loop shows that this
  // call still leaves 46 entries.
  InitIpsetType();
  struct Case {
    const char* name;
    int family;
  } cases[] = {
      {"cluster_ipset", 1},
      {"cluster_ip6set", 2},
      {"external-app-ipset", 1},
      {"tamble-service-interfaces-ip6set", 2},
      {"rindle_k8s_system_ip6set", 2},
      {"reporting_db_ipset", 1},
  };
  for (const auto& c : cases) {
    // A missing name stops the test here with its own label, where at() would throw instead.
    ASSERT_TRUE(IpsetNameToType().count(c.name)) << c.name;
    EXPECT_EQ(IpsetNameToType().at(c.name), c.family) << c.name;
  }
  EXPECT_EQ(IpsetNameToType().size(), 46u);
  // The suffix keeps the separator style of the name: external-app-ipset is an entry, but the
  // spelling with an underscore before "ipset" is not.
  EXPECT_FALSE(IpsetNameToType().count("external-app_ipset"));

  EXPECT_EQ(AdditionalFirewallSettings().SnmpAgentPort, 161);
  EXPECT_EQ(AdditionalFirewallSettings().SnmpTrapPort, 162);
  EXPECT_FALSE(AdditionalFirewallSettings().ServiceIdentity.GlobalEnabled);
  EXPECT_EQ(std::string(KIpsetScratchpadRmPrefix), "/home/tarvex/data/pellix/tmp/ipset/scratchpad_rm_");
}

// Writes each rule as one line, priority|table|ipv|chain|args, so a single string comparison
// covers every field and the order of the rules.
std::string Rows(const std::vector<FirewallXmlEntry>& rules) {
  std::string out;
  for (const auto& r : rules) out += r.Priority + "|" + r.Table + "|" + r.Ipv + "|" + r.Chain + "|" + r.Args + "\n";
  return out;
}

// Inbound TCP jumps from PREROUTING to SIDECAR-INBOUND. There, traffic to port 25677, from outside
// the cluster set or from the rindle set returns early, and the rest goes on to the filter chain.
// Priorities count within a chain, which is why a 3 for SIDECAR-IN-REDIRECT follows the 4 of
// SIDECAR-INBOUND.
TEST(Firewall, SidecarRulesInOrder) {
  EXPECT_EQ(Rows(TLSSidecarInboundRules()),
            "0|nat|ipv4|PREROUTING|-p tcp -j SIDECAR-INBOUND\n"
            "0|nat|ipv6|PREROUTING|-p tcp -j SIDECAR-INBOUND\n"
            "1|nat|ipv4|SIDECAR-INBOUND|-p tcp -m tcp --dport 25677 -j RETURN\n"
            "1|nat|ipv6|SIDECAR-INBOUND|-p tcp -m tcp --dport 25677 -j RETURN\n"
            "2|nat|ipv4|SIDECAR-INBOUND|-m set ! --match-set cluster_ipset src -j RETURN\n"
            "2|nat|ipv6|SIDECAR-INBOUND|-m set ! --match-set cluster_ip6set src -j RETURN\n"
            "3|nat|ipv4|SIDECAR-INBOUND|-m set --match-set rindle_ipset src -j RETURN\n"
            "3|nat|ipv6|SIDECAR-INBOUND|-m set --match-set rindle_ip6set src -j RETURN\n"
            "4|nat|ipv4|SIDECAR-INBOUND|-p tcp -j SIDECAR-IN-REDIRECT-FILTER\n"
            "4|nat|ipv6|SIDECAR-INBOUND|-p tcp -j SIDECAR-IN-REDIRECT-FILTER\n"
            "3|nat|ipv4|SIDECAR-IN-REDIRECT|-p tcp -j REDIRECT --to-ports 25679\n"
            "3|nat|ipv6|SIDECAR-IN-REDIRECT|-p tcp -j REDIRECT --to-ports 25679\n");
  // The outbound rules match the sets on dst instead of src, because here the peer is the
  // destination. Priorities 10 and 20 follow 2 directly, so the numbers need not be consecutive.
  // Redirected traffic goes to 25678, whereas inbound traffic goes to 25679.
  EXPECT_EQ(Rows(TLSSidecarOutboundRules()),
            "0|nat|ipv4|OUTPUT|-p tcp -j SIDECAR-OUTPUT\n"
            "0|nat|ipv6|OUTPUT|-p tcp -j SIDECAR-OUTPUT\n"
            "1|nat|ipv4|SIDECAR-OUTPUT|-m set ! --match-set cluster_ipset dst -j RETURN\n"
            "1|nat|ipv6|SIDECAR-OUTPUT|-m set ! --match-set cluster_ip6set dst -j RETURN\n"
            "2|nat|ipv4|SIDECAR-OUTPUT|-m set --match-set rindle_ipset dst -j RETURN\n"
            "2|nat|ipv6|SIDECAR-OUTPUT|-m set --match-set rindle_ip6set dst -j RETURN\n"
            "10|nat|ipv4|SIDECAR-OUTPUT|-s 127.0.0.6/32 -o lo -j RETURN\n"
            "10|nat|ipv6|SIDECAR-OUTPUT|-s ::6/128 -o lo -j RETURN\n"
            "20|nat|ipv4|SIDECAR-OUTPUT|-j SIDECAR-OUT-REDIRECT-FILTER\n"
            "20|nat|ipv6|SIDECAR-OUTPUT|-j SIDECAR-OUT-REDIRECT-FILTER\n"
            "2|nat|ipv4|SIDECAR-OUT-REDIRECT|-p tcp -j REDIRECT --to-ports 25678\n"
            "2|nat|ipv6|SIDECAR-OUT-REDIRECT|-p tcp -j REDIRECT --to-ports 25678\n");
  // Entries are strings because some are ranges such as 25700:25800. The flag test expects both
  // lists again, in this order and joined by commas.
  EXPECT_EQ(TLSSidecarIncludePorts(), (Strings{"23457", "25681", "6641", "6642", "6643", "6644", "25700:25800"}));
  EXPECT_EQ(TLSSidecarExcludePorts(),
            (Strings{"22", "2222", "53", "443", "23456", "23464", "22223", "12345", "12222", "25688", "25687", "25696",
                     "11111", "3260", "445", "2049", "20009", "29997", "29998", "10001:10999"}));
}

TEST(Firewall, DirectRuleHelpers) {
  FirewallXmlEntry e{"0", "nat", "ipv4", "OUTPUT", "-j X"};
  // The key joins priority, table, chain, ipv and args without separators, so chain comes before
  // ipv, unlike in the field order of the initializer.
  EXPECT_EQ(e.Key(), "0natOUTPUTipv4-j X");
  // Blanks, tabs and newlines go from both ends of each field and the single quotes go from the
  // arguments, while the blanks between arguments stay.
  FirewallXmlEntry messy{" 1 ", "\tnat", "ipv6 ", " INPUT\n", "  -m comment --comment 'a b'  "};
  messy.Sanitize();
  EXPECT_EQ(messy.Key(), "1natINPUTipv6-m comment --comment a b");

  // Zero stands for "no usable port": no --dport, no value after it, or a number too large for
  // uint32_t such as 99999999999. A range yields its lower end, so 10001:10999 gives 10001.
  struct Case {
    const char* args;
    uint32_t want;
  } cases[] = {
      {"-p tcp -m tcp --dport 10001:10999 -j ACCEPT", 10001},
      {"-p tcp -j RETURN", 0},
      {"-p tcp --dport 22", 22},
      {"-p tcp --dport", 0},
      {"--dport x -p tcp --dport 443", 443},  // a bad value is passed over
      {"--dport 99999999999", 0},
      {"-p tcp  --dport 80", 80},  // split at single blanks: an empty token between
  };
  for (const auto& c : cases) EXPECT_EQ(FirewallXmlEntry({"", "", "", "", c.args}).GetDport(), c.want) << c.args;
}

TEST(Firewall, DirectRulesXml) {
  // The inbound rules come in IPv4 and IPv6 pairs, so index 4 is the IPv4 rule of priority 2. The
  // second rule carries markup characters in both an attribute and the text, to test escaping in
  // each place.
  std::vector<FirewallXmlEntry> rules = {TLSSidecarInboundRules()[4],
                                         {"5", "filter", "ipv4", "IN<\"x\">", "-m comment --comment a&b<c>"}};
  std::string xml = MarshalDirectRules(rules);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<direct>\n"
            "  <rule priority=\"2\" table=\"nat\" ipv=\"ipv4\" chain=\"SIDECAR-INBOUND\">"
            "-m set ! --match-set cluster_ipset src -j RETURN</rule>\n"
            "  <rule priority=\"5\" table=\"filter\" ipv=\"ipv4\" chain=\"IN&lt;&quot;x&quot;&gt;\">"
            "-m comment --comment a&amp;b&lt;c&gt;</rule>\n"
            "</direct>\n");
  auto [back, err] = ParseDirectRules(xml);
  ASSERT_FALSE(err) << err.Message();
  // Reading back must undo the escaping, so that a&amp;b becomes a&b again, and must keep the
  // order of the rules.
  EXPECT_EQ(Rows(back), Rows(rules));

  // A rule file as the firewall keeps it: other elements are passed over.
  auto [read, rerr] = ParseDirectRules(
      "<direct><chain ipv=\"ipv4\" table=\"nat\" chain=\"SIDECAR-OUTPUT\"/>"
      "<rule ipv=\"ipv6\" table=\"nat\" chain=\"OUTPUT\" priority=\"0\">-p tcp -j SIDECAR-OUTPUT</rule></direct>");
  ASSERT_FALSE(rerr);
  EXPECT_EQ(Rows(read), "0|nat|ipv6|OUTPUT|-p tcp -j SIDECAR-OUTPUT\n");
  // A lone rule element without the enclosing direct element is accepted as well.
  EXPECT_EQ(Rows(ParseDirectRules("<rule priority=\"1\" table=\"nat\" ipv=\"ipv4\" chain=\"C\">-j X</rule>").first),
            "1|nat|ipv4|C|-j X\n");

  // The loop allows two outcomes for each input: an error with the fixed prefix, or exactly one
  // rule whose arguments hold no text from the named file.
  for (const char* bad : {"", "<direct><rule>", "not xml",
                          "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><direct><rule>&e;</rule></direct>"}) {
    auto [none, perr] = ParseDirectRules(bad);
    if (perr) {
      // With start position 0, rfind can match only at the beginning, so this tests for a prefix.
      EXPECT_EQ(perr.Message().rfind("Failed to parse direct firewall rules: ", 0), 0u) << bad;
    } else {
      // An external entity is never read.
      ASSERT_EQ(none.size(), 1u) << bad;
      EXPECT_EQ(none[0].Args.find("root:"), std::string::npos) << bad;
    }
  }
}

TEST(Firewall, JsonForms) {
  FirewallEntry e;
  // Lists that were never set are written as null, not as [].
  EXPECT_EQ(record::ToJsonString(e), R"({"profiles":null,"ipsets":null,"attachments":null})");
  e.Profiles = {Profile("web", {"23457/tcp"}, {"INPUT"})};
  FirewallIpset s;
  s.Name = "web_ipset";
  s.Subnets = {"10.0.0.0/8"};
  e.Ipsets = {s};
  e.Attachments = {Attach("web", {"bond0"}, {"web_ipset"})};
  std::string json = record::ToJsonString(e);
  // Fields left unset still appear in an attachment, here ifaceGroups, subnets, description and
  // isImplicit, so the expected text has to list them.
  EXPECT_EQ(json,
            R"({"profiles":[{"name":"web","ports":["23457/tcp"],"directions":["INPUT"]}],)"
            R"("ipsets":[{"name":"web_ipset","subnets":["10.0.0.0/8"]}],)"
            R"("attachments":[{"profile":"web","interfaces":["bond0"],"ifaceGroups":null,"ipsetNames":["web_ipset"],)"
            R"("subnets":null,"action":"allow","description":"","isImplicit":false}]})");
  FirewallEntry back;
  ASSERT_TRUE(record::FromJson(json, &back));
  EXPECT_EQ(record::ToJsonString(back), json);

  AirgapConfig a;
  // Unlike a firewall entry, this type leaves unset fields out, so a default object is just {}.
  EXPECT_EQ(record::ToJsonString(a), "{}");
  util::utils::HttpRequest req;
  req.body = R"({"airgapStatus":"Enabled","exceptionProfiles":["SSH","Management"]})";
  ASSERT_FALSE(UnmarshalHttp(a, req));
  EXPECT_EQ(a.AirgapStatus, "Enabled");
  EXPECT_EQ(record::ToJsonString(a), req.body);
  // An empty body, a cut-off object and a string in place of a list must each give an error. A new
  // object per round keeps leftovers of one failed read out of the next.
  for (const char* bad : {"", "{", R"({"exceptionProfiles":"SSH"})"}) {
    req.body = bad;
    AirgapConfig b;
    EXPECT_TRUE(UnmarshalHttp(b, req)) << bad;
  }
}

TEST(Firewall, Flags) {
  // Registering twice is deliberate: the second call must be harmless, and the flags are looked up
  // only after it.
  RegisterFirewallEntryFlags();
  RegisterFirewallEntryFlags();
  struct Case {
    const char* name;
    const char* def;
    const char* usage;
  } cases[] = {
      {"tenant_vlan_profile", "tenant_customized", "firewall profile which stores tenant vlan customized open ports."},
      {"tenant_vlan_whitelist_secure", "true", "enable tenant vlan whitelist secure."},
      {"tenant_vlan_whitelist_skip_interfaces", "",
       "tenant vlan whitelist skip interfaces seprated by comma. This is valid only when tenant_vlan_whitelist_secure "
       "is set to false"},
      {"enable_icmp_rate_limiting", "true", "If true, ICMP packets are rate limited at Ingress."},
      {"icmp_global_burst", "256", "Global ICMP Packets burst."},
      {"icmp_per_source_pps", "32", "Per source ICMP Packets per second."},
      {"enable_tls_sidecar_redirect", "false", "If true, traffic will be redirected to TLS sidecar."},
      {"tls_sidecar_include_ports", "23457,25681,6641,6642,6643,6644,25700:25800",
       "Comma separated list of ports which are included in TLS sidecar inbound handler."},
      {"tls_sidecar_exclude_ports",
       "22,2222,53,443,23456,23464,22223,12345,12222,25688,25687,25696,11111,3260,445,2049,20009,29997,29998,"
       "10001:10999",
       "Comma separated list of ports which are excluded from TLS sidecar inbound handler."},
  };
  for (const auto& c : cases) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(c.name);
    // The pointer is read right below, so a missing flag has to end the test here.
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->def_value, c.def) << c.name;
    EXPECT_EQ(f->usage, c.usage) << c.name;
  }
}

}  // namespace
}  // namespace util::netutils
