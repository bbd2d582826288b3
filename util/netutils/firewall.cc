/*
 * Edits the firewall profiles and attachments of a cluster entry, reads and writes direct iptables
 * rules as XML, and holds fixed ipset names, port lists and sidecar rules. The edit operations
 * check all the names or ports they are given before they build a changed list, and hand that list
 * back to the caller to store. Fixed tables are built on first use and some feed others: the ipset
 * names give the family map, and the sidecar port lists give two flag defaults. A separate group
 * of accessors hands out mutable state shared by the whole process.
 */
#include "util/netutils/firewall.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using util::errors::Error;
using util::errors::Result;

namespace {

// Logs the text and returns the same text as the error, so the log and the caller report a failure
// in the same words.
Error Warn(const std::string& text) {
  glog::Warning(text);
  return Error::New(text);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes from 0x80 up.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test must come first, because the subtraction is unsigned and would wrap for a string
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Consults the profile map in util::utils, not KDefaultProfileToIpsetMap below. Adding a name only
// to the latter does not protect that profile from deletion or deactivation.
bool IsBuiltIn(const std::string& profile) { return util::utils::KBuiltInProfileMap().count(profile) > 0; }

template <class F>
void Once(std::string_view name, F define) {
  // Runs define only when the name is still free, so the default value computed inside define is
  // not built for a flag that already exists.
  if (!goflag::CommandLine().Lookup(std::string(name))) define();
}

std::string Join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  // The separator goes before each element except the first: {"22", "2222"} with "," gives
  // "22,2222", and an empty list gives "".
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// The two rows of a rule: ipv4 first, then ipv6 with its own ipset suffix.
void AddBoth(std::vector<FirewallXmlEntry>& out, const std::string& priority, const std::string& chain,
             const std::string& args4, const std::string& args6) {
  // The values follow the field order of FirewallXmlEntry: priority, table, ipv, chain, args. All
  // five are strings, so a swapped pair would still compile. The table is nat because iptables
  // accepts the REDIRECT target only there.
  out.push_back({priority, "nat", "ipv4", chain, args4});
  out.push_back({priority, "nat", "ipv6", chain, args6});
}
void AddBoth(std::vector<FirewallXmlEntry>& out, const std::string& priority, const std::string& chain,
             const std::string& args) {
  // For arguments that name no address or ipset and so read the same in both families.
  AddBoth(out, priority, chain, args, args);
}

}  // namespace

// ---- Built-in vocabulary ----

const std::map<std::string, std::vector<std::string>>& KDefaultProfileToIpsetMap() {
  // Allocated once and not freed, so references stay valid even while other static objects are
  // destroyed at exit. Lookups need the exact key, such as "SPIRE traffic." with its full stop.
  // "Other External Data" has no sets, so check for an empty list before taking the first element.
  // Four profiles share the cluster sets, so a change to the content of those sets reaches all
  // four. Each set named here also appears in KDefaultIpsetNames, which is what gives it a family
  // in IpsetNameToType; a new name belongs in both.
  static const auto* m = new std::map<std::string, std::vector<std::string>>{
      {"Management", {"http_ipset", "http_ip6set"}},
      {"SSH", {"ssh_ipset", "ssh_ip6set"}},
      {"SNMP", {"snmp_ipset", "snmp_ip6set"}},
      {"DHCP", {"dhcp_ipset", "dhcp_ip6set"}},
      {"Avahi", {"avahi_ipset", "avahi_ip6set"}},
      {"NFS", {"nfs_ipset", "nfs_ip6set"}},
      {"SMB", {"smb_ipset", "smb_ip6set"}},
      {"S3", {"s3_ipset", "s3_ip6set"}},
      {"Data Protection", {"data_protection_ipset", "data_protection_ip6set"}},
      {"Replication", {"replication_ipset", "replication_ip6set"}},
      {"Archival", {"archival_ipset", "archival_ip6set"}},
      {"Other External Data", {}},
      {"Internal Data", {"cluster_ipset", "cluster_ip6set"}},
      {"Internal Data Insecured ports", {"insecured_ipset", "insecured_ip6set"}},
      {"Internal Communication", {"cluster_ipset", "cluster_ip6set"}},
      {"Rindle Internal", {"rindle_ipset", "rindle_ip6set"}},
      {"OSPF Routing Protocol", {"routing_ospf_ipset", "routing_ospf_ip6set"}},
      {"BGP Routing Protocol", {"routing_bgp_ipset", "routing_bgp_ip6set"}},
      {"RIP Routing Protocol", {"routing_rip_ipset", "routing_rip_ip6set"}},
      {"Teleport Support-Channel", {"cluster_ipset", "cluster_ip6set"}},
      {"ProxyVM", {"proxyvm_ipset", "proxyvm_ip6set"}},
      {"SPIRE traffic.", {"cluster_ipset", "cluster_ip6set"}},
      {"Reporting database", {"reporting_db_ipset", "reporting_db_ip6set"}},
  };
  return *m;
}

const std::set<std::string>& KDenyByDefaultProfiles() {
  // Both names are also keys of KDefaultProfileToIpsetMap and must be spelled the same in both
  // places.
  static const std::set<std::string> s = {"Reporting database", "Internal Data Insecured ports"};
  return s;
}

const std::vector<std::string>& KDefaultIpsetNames() {
  static const auto* v = [] {
    auto* out = new std::vector<std::string>;
    for (std::string service :
         {"cluster", "insecured", "rindle", "rindle_k8s_system", "rindle_system_services", "http", "ssh", "snmp",
          "dhcp", "avahi", "nfs", "smb", "s3", "data_protection", "replication", "archival",
          "tamble-service-interfaces", "external-app", "routing_ospf", "routing_bgp", "routing_rip", "proxyvm",
          "reporting_db"}) {
      // Services named with "-" join the suffix with "-" too.
      std::string sep = service.find('-') != std::string::npos ? "-" : "_";
      // "ssh" gives "ssh_ipset" and "ssh_ip6set", while "external-app" gives "external-app-ipset"
      // and "external-app-ip6set".
      out->push_back(service + sep + "ipset");
      out->push_back(service + sep + "ip6set");
    }
    return out;
  }();
  return *v;
}

const std::set<std::string>& KDefaultIpsetMap() {
  // The same names as KDefaultIpsetNames, held for lookup. A set sorts them, so use the vector
  // where the order of the services matters.
  static const auto* s = new std::set<std::string>(KDefaultIpsetNames().begin(), KDefaultIpsetNames().end());
  return *s;
}

namespace {
std::map<std::string, int> IpsetFamilies() {
  std::map<std::string, int> m;
  // "ssh_ip6set" maps to 2 and "ssh_ipset" to 1. KDefaultIpsetNames gives each of its names one of
  // these two endings, so 0 does not arise from the built-in list.
  for (const auto& name : KDefaultIpsetMap()) m[name] = EndsWith(name, "ip6set") ? 2 : EndsWith(name, "ipset") ? 1 : 0;
  return m;
}
}  // namespace

// Filled on first use, as if InitIpsetType had run at start.
std::map<std::string, int>& IpsetNameToType() {
  // The map is mutable, so reading an unknown name with [] inserts it with the value 0. Use find
  // or count to test for a name without changing the map.
  static auto* m = new std::map<std::string, int>(IpsetFamilies());
  return *m;
}

// Assigns into the existing map: references to the map stay valid, but entries that callers added
// are dropped and iterators into it become invalid.
void InitIpsetType() { IpsetNameToType() = IpsetFamilies(); }

// This accessor and those that follow, up to AdditionalFirewallSettings, return the one shared
// object itself. Creating it is thread-safe, as for any function-local static, but no lock covers
// later reads and writes, so concurrent callers must coordinate among themselves.
std::map<std::string, std::vector<std::string>>& DefaultIpsetMap() {
  static auto* m = new std::map<std::string, std::vector<std::string>>;
  return *m;
}
std::map<std::string, std::vector<std::string>>& CustomizedIpsetMap() {
  static auto* m = new std::map<std::string, std::vector<std::string>>;
  return *m;
}
std::map<std::string, std::vector<std::string>>& TenantVlanToSubnetsMap() {
  static auto* m = new std::map<std::string, std::vector<std::string>>;
  return *m;
}
std::vector<std::string>& ExceptionProfiles() {
  static auto* v = new std::vector<std::string>;
  return *v;
}
FirewallSettings& AdditionalFirewallSettings() {
  static auto* s = [] {
    auto* f = new FirewallSettings;
    // The struct's own defaults for these two ports are 0. Only this shared instance starts with
    // 161 and 162; a FirewallSettings made elsewhere does not.
    f->SnmpAgentPort = 161;
    f->SnmpTrapPort = 162;
    return f;
  }();
  return *s;
}

// ---- TLS sidecar ----

const std::vector<std::string>& TLSSidecarIncludePorts() {
  static const auto* v = [] {
    // A default-constructed message supplies the ports, so the list holds the defaults declared in
    // the proto and not the values a running node was configured with. The Elasticsearch entry
    // joins its minimum and maximum with ":" to form one range.
    const tarvex::configs::NodeConfigProto c;
    return new std::vector<std::string>{
        std::to_string(c.pellix_proxy_port()),
        std::to_string(c.rindle_port()),
        std::to_string(c.ovn_nb_port()),
        std::to_string(c.ovn_sb_port()),
        std::to_string(c.ovn_nb_raft_port()),
        std::to_string(c.ovn_sb_raft_port()),
        std::to_string(c.elasticsearch_min_port()) + ":" + std::to_string(c.elasticsearch_max_port()),
    };
  }();
  return *v;
}

const std::vector<std::string>& TLSSidecarExcludePorts() {
  static const auto* v = [] {
    const tarvex::configs::NodeConfigProto c;
    // Fixed ports come first, then the proto's default ports, then one fixed range. The entries
    // are strings so that single ports and "a:b" ranges can share a list, which
    // RegisterFirewallEntryFlags joins with commas.
    auto* out = new std::vector<std::string>{"22", "2222", "53", "443"};
    for (int32_t p : {c.pellix_port(), c.pellix_secure_port(), c.zentor_grpc_port(), c.wendle_port(),
                      c.newwendle_port(), c.rindle_etcd_peer_port(), c.rindle_etcd_client_port(),
                      c.rindle_kubernetes_apiserver_https_port(), c.ostrel_port(), c.iscsi_port(), c.smbrpc_port(),
                      c.nfs_sunrpc_port(), c.nfs_proxy_port(), c.socks_grpc_proxy_port(), c.socks_grpc_agent_port()})
      out->push_back(std::to_string(p));
    out->push_back("10001:10999");
    return out;
  }();
  return *v;
}

const std::vector<FirewallXmlEntry>& TLSSidecarInboundRules() {
  static const auto* v = [] {
    const tarvex::configs::NodeConfigProto c;
    auto* out = new std::vector<FirewallXmlEntry>;
    // Incoming TCP goes from PREROUTING to SIDECAR-INBOUND, where a RETURN ends the sidecar's
    // handling and lets the packet go on unredirected. The RETURN rules carry lower priorities
    // than the jump to SIDECAR-IN-REDIRECT-FILTER, because rules in a chain are tried in priority
    // order and an earlier jump would bypass them.
    AddBoth(*out, "0", "PREROUTING", "-p tcp -j SIDECAR-INBOUND");
    AddBoth(*out, "1", "SIDECAR-INBOUND",
            "-p tcp -m tcp --dport " + std::to_string(c.pellix_envoy_admin_port()) + " -j RETURN");
    // An ipset holds addresses of one family, so the ipv4 and ipv6 rows must name different sets.
    // The "!" inverts the match: sources outside the cluster set leave here, and only cluster
    // sources reach the next rule.
    AddBoth(*out, "2", "SIDECAR-INBOUND", "-m set ! --match-set cluster_ipset src -j RETURN",
            "-m set ! --match-set cluster_ip6set src -j RETURN");
    // Sources in the rindle set also leave, so what reaches priority 4 comes from a cluster
    // address that is not a rindle address.
    AddBoth(*out, "3", "SIDECAR-INBOUND", "-m set --match-set rindle_ipset src -j RETURN",
            "-m set --match-set rindle_ip6set src -j RETURN");
    AddBoth(*out, "4", "SIDECAR-INBOUND", "-p tcp -j SIDECAR-IN-REDIRECT-FILTER");
    // Priorities count within one chain, so this "3" does not compete with the "3" of
    // SIDECAR-INBOUND. The list supplies the jump into the filter chain and the redirect itself,
    // but no rules for the filter chain.
    AddBoth(*out, "3", "SIDECAR-IN-REDIRECT",
            "-p tcp -j REDIRECT --to-ports " + std::to_string(c.pellix_service_identity_inbound_handler()));
    return out;
  }();
  return *v;
}

const std::vector<FirewallXmlEntry>& TLSSidecarOutboundRules() {
  static const auto* v = [] {
    const tarvex::configs::NodeConfigProto c;
    auto* out = new std::vector<FirewallXmlEntry>;
    // Mirrors the inbound rules for locally generated traffic: it enters from OUTPUT, and the sets
    // are matched against the destination instead of the source.
    AddBoth(*out, "0", "OUTPUT", "-p tcp -j SIDECAR-OUTPUT");
    AddBoth(*out, "1", "SIDECAR-OUTPUT", "-m set ! --match-set cluster_ipset dst -j RETURN",
            "-m set ! --match-set cluster_ip6set dst -j RETURN");
    AddBoth(*out, "2", "SIDECAR-OUTPUT", "-m set --match-set rindle_ipset dst -j RETURN",
            "-m set --match-set rindle_ip6set dst -j RETURN");
    // Loopback traffic from this one source address returns before the jump at priority 20 and is
    // not redirected. The address has to be written separately for each family, since ip6tables
    // does not take an IPv4 address.
    AddBoth(*out, "10", "SIDECAR-OUTPUT", "-s 127.0.0.6/32 -o lo -j RETURN", "-s ::6/128 -o lo -j RETURN");
    AddBoth(*out, "20", "SIDECAR-OUTPUT", "-j SIDECAR-OUT-REDIRECT-FILTER");
    AddBoth(*out, "2", "SIDECAR-OUT-REDIRECT",
            "-p tcp -j REDIRECT --to-ports " + std::to_string(c.pellix_service_identity_outbound_handler()));
    return out;
  }();
  return *v;
}

// ---- Direct rules ----

std::string FirewallXmlEntry::Key() const { return Priority + Table + Chain + Ipv + Args; }

// Key joins the fields exactly as they stand, so sanitize rules from different origins before
// comparing their keys. Otherwise "-j RETURN " and "-j RETURN" count as two rules.
void FirewallXmlEntry::Sanitize() {
  Priority = util::utils::TrimSpace(Priority);
  Table = util::utils::TrimSpace(Table);
  Chain = util::utils::TrimSpace(Chain);
  Ipv = util::utils::TrimSpace(Ipv);
  // Quotes go before the trim so that blanks just inside them are trimmed too: "' -p tcp '"
  // becomes "-p tcp".
  Args.erase(std::remove(Args.begin(), Args.end(), '\''), Args.end());
  Args = util::utils::TrimSpace(Args);
}

uint32_t FirewallXmlEntry::GetDport() const {
  auto tokens = util::utils::Split(Args, " ", false, false);
  // Stopping at i + 1 keeps tokens[i + 1] in range, so a trailing "--dport" without a value is
  // ignored.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] != "--dport") continue;
    // With no ":" find returns npos and substr keeps the whole token. "--dport 9300:9400" gives
    // "9300", and "--dport 22" gives "22".
    std::string start = tokens[i + 1].substr(0, tokens[i + 1].find(':'));
    uint64_t port = 0;
    std::string err;
    if (goflag::ParseUint(start, 32, &port, &err)) return static_cast<uint32_t>(port);
    // A value that does not parse is logged and the search goes on, so a later "--dport" can still
    // supply the result. A return of 0 can therefore also mean that no value was readable.
    glog::Error(err);
  }
  return 0;
}

namespace {

struct DocFree {
  // Frees the document together with every node linked into it, so nodes must not be used after
  // their document's unique_ptr is gone.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string AttrOf(xmlNode* n, const char* name) {
  // xmlGetProp returns a fresh allocation that must be released with xmlFree, or null when the
  // attribute is absent. An absent attribute and an empty one both come back as "".
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  if (!v) return "";
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

FirewallXmlEntry RuleOf(xmlNode* n) {
  FirewallXmlEntry e;
  e.Priority = AttrOf(n, "priority");
  e.Table = AttrOf(n, "table");
  e.Ipv = AttrOf(n, "ipv");
  e.Chain = AttrOf(n, "chain");
  // The content comes back with entities decoded, so "&lt;" in the file is "<" in Args. This too
  // is an allocation the caller has to free.
  if (xmlChar* text = xmlNodeGetContent(n)) {
    e.Args = reinterpret_cast<const char*>(text);
    xmlFree(text);
  }
  return e;
}

bool IsRule(xmlNode* n) {
  // The type test drops the whitespace text nodes that lie between elements in an indented file.
  // The name comparison is case-sensitive.
  return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "rule") == 0;
}

}  // namespace

std::string MarshalDirectRules(const std::vector<FirewallXmlEntry>& rules) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST "direct");
  // Once attached, the root and the rules added below it belong to the document and are freed with
  // it; freeing them separately would be a double free.
  xmlDocSetRootElement(doc.get(), root);
  for (const auto& r : rules) {
    // xmlNewTextChild and xmlNewProp escape what they are given.
    xmlNode* n = xmlNewTextChild(root, nullptr, BAD_CAST "rule", BAD_CAST r.Args.c_str());
    xmlNewProp(n, BAD_CAST "priority", BAD_CAST r.Priority.c_str());
    xmlNewProp(n, BAD_CAST "table", BAD_CAST r.Table.c_str());
    xmlNewProp(n, BAD_CAST "ipv", BAD_CAST r.Ipv.c_str());
    xmlNewProp(n, BAD_CAST "chain", BAD_CAST r.Chain.c_str());
  }
  xmlChar* buf = nullptr;
  int size = 0;
  // The 1 asks for indented output. The line breaks this adds between rules are text nodes, which
  // IsRule skips on the way back in. The buffer is separate from the document and needs its own
  // xmlFree.
  xmlDocDumpFormatMemoryEnc(doc.get(), &buf, &size, "utf-8", 1);
  std::string out(reinterpret_cast<const char*>(buf), size > 0 ? static_cast<size_t>(size) : 0);
  xmlFree(buf);
  return out;
}

Result<std::vector<FirewallXmlEntry>> ParseDirectRules(std::string_view xml) {
  // No network access and no entity substitution: the text may come from
  // anywhere on the node.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "direct.xml",
                                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                  XML_PARSE_NOWARNING));
  // Empty input ends here as an error, whereas "<direct/>" parses and gives an empty list. NOERROR
  // and NOWARNING only stop libxml2 from printing; the last error is still recorded, and its
  // message usually ends in a newline, hence the trim.
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    std::string why = e && e->message ? util::utils::TrimSpace(e->message) : "not an XML document";
    return {{}, Error::New("Failed to parse direct firewall rules: " + why)};
  }
  std::vector<FirewallXmlEntry> out;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // A lone <rule> document is taken as a list of one. Otherwise only the direct children of the
  // root are read: the root's own name is not checked, and a rule nested deeper is not found.
  if (root && IsRule(root)) {
    out.push_back(RuleOf(root));
    return {out, Error()};
  }
  for (xmlNode* n = root ? root->children : nullptr; n; n = n->next)
    if (IsRule(n)) out.push_back(RuleOf(n));
  return {out, Error()};
}

// ---- Edit operations ----

Result<record::Slice<FirewallProfile>> AddFirewallProfileInFirewallEntry(FirewallProfile& profile,
                                                                        record::Slice<FirewallProfile> profiles,
                                                                        bool unlockPorts) {
  // Names are compared exactly, including case. The profile is taken by reference and its ports
  // are lower-cased in place below, so the caller's object can be partly changed even when an
  // error is returned.
  for (const auto& p : profiles)
    if (p.Name == profile.Name)
      return {profiles, Warn(glog::Sprintf("Firewall profile Name %s is already in use.", profile.Name))};
  // Every port needs its direction; a shorter list would leave ports
  // without one.
  if (profile.Directions.size() != profile.Ports.size())
    return {profiles, Warn(glog::Sprintf("Firewall profile %s has %d ports but %d directions.\n", profile.Name,
                                         profile.Ports.size(), profile.Directions.size()))};
  for (size_t i = 0; i < profile.Ports.size(); ++i) {
    std::string& port = profile.Ports[i];
    // Lower-casing comes before validation, so "8080/TCP" is both checked and stored as
    // "8080/tcp".
    port = Lower(port);
    if (Error e = ValidatePort(port, unlockPorts)) return {profiles, e};
    if (profile.Directions[i] == "NAT_INPUT") {
      // Only the part before "/" is parsed; without a slash the whole text is. Both limits are
      // inclusive: "63800/tcp" gives 63800 and passes, while "8080/tcp" gives 8080 and is refused.
      // Text that is not a number is refused with the same message.
      auto [n, err] = util::utils::ParseToInt64(port.substr(0, port.find('/')));
      if (err || n < 63769 || n > 64000)
        return {profiles, Warn(glog::Sprintf(
                              "Port %s is out of range, must be from 63769 to 64000 when direction is NAT_INPUT.\n",
                              port))};
    }
  }
  glog::Info("Adding firewall profile: ", profile.Name);
  // Reached only after every port has passed, so one bad port keeps the whole profile out. A
  // profile with neither ports nor directions is accepted.
  profiles.push_back(profile);
  return {profiles, Error()};
}

Result<record::Slice<FirewallProfile>> RemoveFirewallProfilesInFirewallEntry(const std::vector<std::string>& names,
                                                                            const FirewallEntry& entry) {
  // index holds the names that remain, attached the profiles still in use. Each requested name
  // must exist, must not be built in and must not be attached, tested in that order, so an active
  // profile has to be deactivated before it can be deleted.
  std::set<std::string> index, attached;
  for (const auto& p : entry.Profiles) index.insert(p.Name);
  for (const auto& a : entry.Attachments) attached.insert(a.Profile);
  for (const auto& n : names) {
    if (!index.count(n)) return {entry.Profiles, Warn(glog::Sprintf("Firewall Profile %s cannot be found.", n))};
    if (IsBuiltIn(n))
      return {entry.Profiles, Warn(glog::Sprintf("Built in firewall profile %s cannot be deleted.\n", n))};
    if (attached.count(n))
      return {entry.Profiles,
              Warn(glog::Sprintf("Firewall profile %s is activated, please deactivate it before deleting the profile.",
                                 n))};
    // Erasing at once makes a repeated name fail: for {"a", "a"} the second "a" is reported as not
    // found and nothing is deleted.
    index.erase(n);
    glog::Info("Deleting firewall profile with name: ", n);
  }
  // Built only after all names have passed, so a request is applied in full or not at all. The
  // remaining profiles keep their order.
  record::Slice<FirewallProfile> out;
  for (const auto& p : entry.Profiles)
    if (index.count(p.Name)) out.push_back(p);
  return {out, Error()};
}

Result<record::Slice<FirewallAttachment>> ActivateFirewallProfileInFirewallEntry(const FirewallAttachment& attachment,
                                                                                const FirewallEntry& entry) {
  glog::Info("Validating firewall profile: ", attachment.Profile);
  record::Slice<FirewallAttachment> out = entry.Attachments;
  // An attachment refers to its profile by name only, so the name must match a profile in the same
  // entry.
  bool known = std::any_of(entry.Profiles.begin(), entry.Profiles.end(),
                           [&](const FirewallProfile& p) { return p.Name == attachment.Profile; });
  if (!known) return {out, Warn(glog::Sprintf("Profile %s does not exist.\n", attachment.Profile))};
  FirewallAttachment stored = attachment;
  auto it = std::find_if(out.begin(), out.end(),
                         [&](const FirewallAttachment& a) { return a.Profile == attachment.Profile; });
  if (it != out.end()) {
    // Activating an already attached profile replaces its attachment in place, so there is at most
    // one new entry per profile. The ipset names already recorded are kept, and those in the
    // request are ignored; a first activation stores the request as given.
    stored.IpsetNames = it->IpsetNames;
    *it = stored;
  } else {
    out.push_back(stored);
  }
  glog::Info("Adding firewall attachment: ", record::FormatV(stored));
  return {out, Error()};
}

Result<record::Slice<FirewallAttachment>> StopFirewallProfilesInFirewallEntry(
    const std::vector<std::string>& names, record::Slice<FirewallAttachment> attachments) {
  // The empty check belongs here because RemoveAttachmentsByNames treats an empty list as success
  // and returns the attachments unchanged.
  if (names.empty()) return {attachments, Warn("No profile name specified to remove.\n")};
  return RemoveAttachmentsByNames(names, std::move(attachments));
}

Result<record::Slice<FirewallAttachment>> RemoveAttachmentsByNames(const std::vector<std::string>& names,
                                                                  record::Slice<FirewallAttachment> attachments) {
  // Works like the removal of profiles: index shrinks as names are accepted, so a name given twice
  // fails the second time. Built-in profiles cannot be deactivated, and one bad name leaves all
  // attachments in place.
  std::set<std::string> index;
  for (const auto& a : attachments) index.insert(a.Profile);
  for (const auto& n : names) {
    if (!index.count(n)) return {attachments, Warn(glog::Sprintf("Active profile name %s cannot be found.\n", n))};
    if (IsBuiltIn(n))
      return {attachments,
              Warn(glog::Sprintf("Default profile %s has been activated, cannot deactivate the default profile.\n", n))};
    index.erase(n);
    glog::Info("Removing firewall attachment with name: ", n);
  }
  record::Slice<FirewallAttachment> out;
  for (const auto& a : attachments)
    if (index.count(a.Profile)) out.push_back(a);
  return {out, Error()};
}

Error UnmarshalHttp(AirgapConfig& config, const util::utils::HttpRequest& request) {
  std::string err;
  // A parse failure that comes without a text is reported as "EOF", so the returned error always
  // has a message.
  if (!record::FromJson(request.body, &config, &err)) return Error::New(err.empty() ? "EOF" : err);
  return Error();
}

// ---- Settings ----

namespace {

// Defaults are written as text whatever the flag's type. The two sidecar port lists are not in
// this table because their defaults are computed at registration.
constexpr goflag::FlagDef kFirewallEntryFlags[] = {
    {"tenant_vlan_profile", goflag::FlagType::kString, "tenant_customized",
     "firewall profile which stores tenant vlan customized open ports."},
    {"tenant_vlan_dst_subnet_secure", goflag::FlagType::kBool, "false",
     "enable tenant vlan destination subnet secure."},
    {"tenant_vlan_whitelist_secure", goflag::FlagType::kBool, "true", "enable tenant vlan whitelist secure."},
    {"tenant_vlan_whitelist_skip_interfaces", goflag::FlagType::kString, "",
     "tenant vlan whitelist skip interfaces seprated by comma. This is valid only when "
     "tenant_vlan_whitelist_secure is set to false"},
    {"enable_traffic_redirect", goflag::FlagType::kBool, "false",
     "If true, Pellix enables the customized firewall traffic redirect."},
    {"enable_traffic_logging", goflag::FlagType::kBool, "false",
     "If true, Pellix enables the customized firewall traffic logging."},
    {"enable_icmp_rate_limiting", goflag::FlagType::kBool, "true",
     "If true, ICMP packets are rate limited at Ingress."},
    {"icmp_per_source_pps", goflag::FlagType::kInt64, "32", "Per source ICMP Packets per second."},
    {"icmp_per_source_burst", goflag::FlagType::kInt64, "16", "Per source ICMP Packets burst."},
    {"icmp_global_pps", goflag::FlagType::kInt64, "512", "Global ICMP Packets per second."},
    {"icmp_global_burst", goflag::FlagType::kInt64, "256", "Global ICMP Packets burst."},
    {"enable_tls_sidecar_redirect", goflag::FlagType::kBool, "false",
     "If true, traffic will be redirected to TLS sidecar."},
    {"tls_sidecar_default_include_all_ports", goflag::FlagType::kBool, "false",
     "If true, traffic will be by default include all the port in redirect except excluded ports."},
};

}  // namespace

void RegisterFirewallEntryFlags() {
  // Initialising a static local runs the lambda exactly once, even with concurrent callers, so
  // calling this function again does nothing.
  static const bool done = [] {
    // A name some other module defined first keeps that definition.
    goflag::RegisterFlagTable(kFirewallEntryFlags);
    // Defaults made from the port lists.
    Once("tls_sidecar_exclude_ports", [] {
      goflag::String("tls_sidecar_exclude_ports", Join(TLSSidecarExcludePorts(), ","),
                     "Comma separated list of ports which are excluded from TLS sidecar inbound handler.");
    });
    Once("tls_sidecar_include_ports", [] {
      goflag::String("tls_sidecar_include_ports", Join(TLSSidecarIncludePorts(), ","),
                     "Comma separated list of ports which are included in TLS sidecar inbound handler.");
    });
    return true;
  }();
  (void)done;
}

}  // namespace util::netutils
