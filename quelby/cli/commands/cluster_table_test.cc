// The cluster entity as the registry builds it: its operations reached
// through the alias tables, the parameter and rule refusals, help.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/utils/print_help_utils.h"

namespace quelby::cli::commands {
namespace {

using Executor = void (*)(context::ExecutionContext*);

std::string Capture(const std::function<void()>& fn) {
  char path[] = "/tmp/clustertabletestXXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  unlink(path);
  return out;
}

struct Row {
  const char* name;
  const char* shortName;
  bool hidden;
  const char* key;
  size_t params;
  size_t rules;
};

// The operations in registration order.
const Row kRows[] = {
    {"create", "add", false, "create", 37, 3},
    {"add-nodes", "join", false, "add-nodes", 15, 2},
    {"cloud-create", "cloud-add", true, "cloud-create", 15, 0},
    {"add-cloud-nodes", "cloud-join", true, "add-cloud-nodes", 1, 0},
    {"virtual-robo-create", "", false, "virtual-robo-create", 20, 0},
    {"destroy", "", true, "destroy", 4, 0},
    {"start-services", "start", true, "start-services", 2, 0},
    {"stop-services", "stop", true, "stop-services", 2, 0},
    {"reboot", "", true, "reboot", 3, 0},
    {"restart-services", "restart", true, "restart-services", 7, 2},
    {"upgrade", "", false, "upgrade", 10, 1},
    {"package-repository-list", "pkg-repos-list", true, "package-repository-list", 0, 0},
    {"package-repository-remove", "pkg-repos-remove", true, "package-repository-remove", 1, 0},
    {"package-repository-add", "pkg-repos-add", true, "package-repository-add", 4, 0},
    {"secure-shell", "", true, "secure-shell", 1, 0},
    {"split-key-host-access", "", true, "split-key-host-access", 2, 0},
    {"repo-enable", "pkg-repos-enable", true, "package-repository-enable", 2, 0},
    {"package-repository-set-option", "pkg-repos-set-option", true, "package-repository-set-option", 3, 0},
    {"package-custom-baseos-enable", "pkg-custom-baseos-enable", true, "package-custom-baseos-enable", 1, 0},
    {"package-custom-baseos-disable", "pkg-custom-baseos-disable", true, "package-custom-baseos-disable", 0, 0},
    {"package-custom-baseos-status", "pkg-custom-baseos-status", true, "package-custom-baseos-status", 0, 0},
    {"package-customer-managed-baseos-enable", "pkg-customer-mgd-baseos-enable", true, "package-customer-managed-baseos-enable", 0, 0},
    {"package-customer-managed-baseos-disable", "pkg-customer-mgd-baseos-disable", true, "package-customer-managed-baseos-disable", 0, 0},
    {"package-customer-managed-baseos-status", "pkg-customer-mgd-baseos-status", true, "package-customer-managed-baseos-status", 0, 0},
    {"package-custom-add", "pkg-custom-add", true, "package-custom-add", 1, 0},
    {"package-custom-remove", "pkg-custom-remove", true, "package-custom-remove", 1, 0},
    {"package-custom-list", "pkg-custom-list", true, "package-custom-list", 0, 0},
    {"package-update-list", "pkg-update-list", true, "package-update-list", 0, 0},
    {"package-update-add", "pkg-update-add", true, "package-update-add", 2, 1},
    {"package-update-remove", "pkg-update-remove", true, "package-update-remove", 2, 1},
    {"package-baseos-upgrade", "pkg-baseos-upgrade", true, "package-baseos-upgrade", 1, 0},
    {"get-info", "info", false, "get-info", 1, 0},
    {"status", "", false, "status", 0, 0},
    {"update", "edit", false, "update", 24, 1},
    {"get-subnets", "ls-subnets", false, "get-subnets", 0, 0},
    {"update-subnet", "edit-subnet", false, "update-subnet", 6, 1},
    {"get-dns-server", "ls-dns", false, "get-dns-server", 0, 0},
    {"update-dns-servers", "edit-dns", false, "update-dns-servers", 1, 0},
    {"get-domain-names", "ls-domains", false, "get-domain-names", 0, 0},
    {"update-domain-names", "edit-domains", false, "update-domain-names", 1, 0},
    {"upload-etc-hosts", "", false, "upload-etc-hosts", 1, 0},
    {"get-etc-hosts", "", false, "get-etc-hosts", 0, 0},
    {"clear-etc-hosts", "", false, "clear-etc-hosts", 0, 0},
    {"add-etc-hosts", "", false, "add-etc-hosts", 3, 0},
    {"delete-etc-hosts", "", false, "delete-etc-hosts", 2, 1},
    {"sync-ntp", "", false, "sync-ntp", 0, 0},
    {"get-ntp-servers", "ls-ntp", false, "get-ntp-servers", 0, 0},
    {"update-ntp-servers", "edit-ntp", false, "update-ntp-servers", 4, 0},
    {"get-proxy-servers", "ls-proxies", false, "get-proxy-servers", 0, 0},
    {"remove-proxy-server", "rm-proxy", false, "remove-proxy-server", 1, 0},
    {"update-proxy-server", "edit-proxy", false, "update-proxy-server", 7, 0},
    {"get-nfs-export-paths", "ls-nfs-export-paths", false, "get-nfs-export-paths", 0, 0},
    {"get-io-pref-tier", "ls-io-tier", false, "get-io-pref-tier", 0, 0},
    {"update-io-pref-tier", "edit-io-tier", true, "update-io-pref-tier", 11, 1},
    {"get-upgrade-status", "", false, "get-upgrade-status", 0, 0},
    {"list-packages", "ls-pkgs", false, "list-packages", 0, 0},
    {"update-upgrade-pkg-polling", "edit-pkg-poll", true, "update-upgrade-pkg-polling", 2, 0},
    {"update-active-monitoring", "edit-active-mon", false, "update-active-monitoring", 2, 0},
    {"delete-packages", "rm-pkgs", true, "delete-packages", 1, 0},
    {"get-subnet-whitelist", "ls-sn-wl", false, "get-subnet-whitelist", 0, 0},
    {"get-nfs-whitelist", "ls-nfs-wl", true, "get-nfs-whitelist", 0, 0},
    {"add-subnet-to-whitelist", "", false, "add-subnet-to-whitelist", 7, 1},
    {"add-to-nfs-whitelist", "", true, "add-to-nfs-whitelist", 7, 1},
    {"remove-subnet-from-whitelist", "", false, "remove-subnet-from-whitelist", 1, 0},
    {"remove-from-nfs-whitelist", "", true, "remove-from-nfs-whitelist", 1, 0},
    {"ls-feature-flags", "", true, "ls-feature-flags", 1, 0},
    {"list-service-gflags", "ls-gflags", true, "list-service-gflags", 1, 0},
    {"list-platform-gflags", "ls-platform-gflags", true, "list-platform-gflags", 0, 0},
    {"update-feature-flag", "", true, "update-feature-flag", 5, 1},
    {"update-gflag", "", true, "update-gflag", 8, 3},
    {"ls-masters", "", true, "ls-masters", 0, 0},
    {"list-interfaces", "ls-ifaces", false, "list-interfaces", 1, 0},
    {"update-interfaces", "edit-ifaces", false, "update-interfaces", 6, 2},
    {"list-ssl-cert-details", "ls-ssl-cert", false, "list-ssl-cert-details", 0, 0},
    {"update-ssl-certificate", "edit-ssl-cert", false, "update-ssl-certificate", 2, 0},
    {"delete-ssl-certificate", "rm-ssl-cert", false, "delete-ssl-certificate", 0, 0},
    {"generate-source-certificate", "gen-src-cert", false, "generate-source-certificate", 6, 0},
    {"list-source-certificates", "list-src-cert", false, "list-source-certificates", 0, 0},
    {"add-ssh-keys", "", false, "add-ssh-keys", 1, 0},
    {"remove-ssh-keys", "", false, "remove-ssh-keys", 1, 0},
    {"ls-ssh-keys", "", false, "ls-ssh-keys", 0, 0},
    {"update-ipmi-credential", "edit-ipmi-cred", false, "update-ipmi-credential", 3, 0},
    {"get-hollin-bw-limit", "", true, "get-hollin-bw-limit", 0, 0},
    {"update-hollin-bw-limit", "", true, "update-hollin-bw-limit", 2, 1},
    {"add-hollin-bw-override", "", true, "add-hollin-bw-override", 5, 3},
    {"delete-hollin-bw-override", "", true, "delete-hollin-bw-override", 6, 5},
    {"fru-locate", "", false, "fru-locate", 4, 0},
    {"fru-locate-list", "", false, "fru-locate-list", 0, 0},
    {"fru-list", "fru-ls", false, "fru-list", 1, 0},
    {"query-replacement-procedure", "qrp", false, "query-replacement-procedure", 4, 3},
    {"register", "claim", false, "register", 2, 0},
    {"toggle-protrpc-encryption", "tpenc", false, "toggle-protrpc-encryption", 1, 0},
    {"update-hardware-encryption", "", true, "update-hardware-encryption", 2, 0},
    {"create-snapshot", "", true, "create-snapshot", 2, 0},
    {"restore-snapshot", "", true, "restore-snapshot", 5, 1},
    {"create-snapshot-status", "", true, "create-snapshot-status", 0, 0},
    {"restore-snapshot-status", "", true, "restore-snapshot-status", 0, 0},
    {"route-snapfs-traffic-broker", "", false, "route-snapfs-traffic-broker", 1, 0},
    {"upgrade-check-run-tests", "", false, "upgrade-check-run-tests", 3, 0},
    {"upgrade-check-show-result", "", false, "upgrade-check-show-result", 1, 0},
    {"upgrade-check-list-tests", "", false, "upgrade-check-list-tests", 1, 0},
    {"rotate-ssh-key", "", false, "rotate-ssh-key", 0, 0},
};

// Each cluster operation's executor is swapped for one that notes which
// operation ran and with which parameters, so the tests see the dispatcher's
// choice whatever the executors do.
class ClusterTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EntityMap m = RegisterAllCommands();
    ctx_.EntitiesNameAliasMap = GenerateEntitiesAliasesMap(m);
    ctx_.OpsNameAliasMap = GenerateOpsAliasesMap(m);
    for (auto& [key, op] : m.at("cluster").Ops) {
      executors_[key] = op.Execute.target<Executor>() ? *op.Execute.target<Executor>() : nullptr;
      op.Execute = [this, k = key](context::ExecutionContext* ec) {
        ran_.push_back(k);
        params_ = *ec->ParamsMap;
        last_ = ec;
        if (probe_) probe_(ec);
      };
    }
    ctx_.SupportedEntities = std::move(m);
    ctx_.PrintFormat = "default";
    utils::SetShouldPrintHelpFunc(ShouldPrintHelp);
  }
  int Run(std::vector<std::string> words, std::string* out) {
    int code = 0;
    *out = Capture([&] { code = RunCommand(&ctx_, words); });
    return code;
  }
  const context::Operation& Op(const std::string& key) { return ctx_.SupportedEntities.at("cluster").Ops.at(key); }

  ClientContext ctx_;
  std::map<std::string, Executor> executors_;
  std::vector<std::string> ran_;
  context::ParamMap params_;
  context::ExecutionContext* last_ = nullptr;
  std::function<void(context::ExecutionContext*)> probe_;
};

TEST_F(ClusterTableTest, EveryOperationThroughItsNameAndShortName) {
  const auto& ops = ctx_.SupportedEntities.at("cluster").Ops;
  ctx_.ShowHidden = true;
  EXPECT_EQ(ops.size(), std::size(kRows));
  EXPECT_EQ(ClusterEntityTable().ops.size(), std::size(kRows));
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(ops.count(r.key), 1u);
    const context::Operation& op = ops.at(r.key);
    EXPECT_EQ(op.Name, r.name);
    EXPECT_EQ(op.ShortName, r.shortName);
    EXPECT_EQ(op.Hidden, r.hidden);
    EXPECT_EQ(op.Params.size(), r.params);
    EXPECT_EQ(op.Rules.size(), r.rules);
    EXPECT_NE(executors_.at(r.key), nullptr);
    for (const char* word : {r.name, r.shortName}) {
      if (!*word) continue;
      EXPECT_EQ(ctx_.OpsNameAliasMap.at(word), r.key) << word;
      // Past the alias table, the dispatcher files the command under the key;
      // a help word shows the operation's help without running it.
      std::string out;
      ran_.clear();
      EXPECT_EQ(Run({"cluster", word, "help"}, &out), 0) << word;
      EXPECT_NE(out.find(op.HelpMessage), std::string::npos) << out;
      EXPECT_TRUE(ran_.empty());
    }
  }
  const auto& e = ctx_.SupportedEntities.at("cluster");
  EXPECT_EQ(e.Name, "cluster");
  EXPECT_EQ(e.ShortName, "");
  EXPECT_EQ(e.HelpMessage, "To run any Cluster related operations.");
  EXPECT_FALSE(e.Hidden);
}

TEST_F(ClusterTableTest, RepoEnableIsReachedByItsWordsNotByItsKey) {
  EXPECT_EQ(Op("package-repository-enable").Name, "repo-enable");
  EXPECT_EQ(ctx_.SupportedEntities.at("cluster").Ops.count("repo-enable"), 0u);
  EXPECT_EQ(executors_.at("package-repository-enable"), &YumRepoEnable);
  std::string out;
  for (const char* word : {"repo-enable", "pkg-repos-enable"}) {
    ran_.clear();
    EXPECT_EQ(Run({"cluster", word, "repo-id=r1", "repo-enable=true"}, &out), 0) << out;
    EXPECT_EQ(ran_, std::vector<std::string>{"package-repository-enable"}) << word;
    EXPECT_EQ(params_.at("repo-id"), "r1");
  }
  ran_.clear();
  EXPECT_EQ(Run({"cluster", "package-repository-enable", "repo-id=r1", "repo-enable=true"}, &out), 1);
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ClusterTableTest, NfsAliasesAreTheirTwins) {
  const std::pair<const char*, const char*> twins[] = {
      {"get-nfs-whitelist", "get-subnet-whitelist"},
      {"add-to-nfs-whitelist", "add-subnet-to-whitelist"},
      {"remove-from-nfs-whitelist", "remove-subnet-from-whitelist"},
  };
  for (const auto& [alias, twin] : twins) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(executors_.at(alias), executors_.at(twin));
    const context::Operation& a = Op(alias);
    const context::Operation& t = Op(twin);
    EXPECT_EQ(a.HelpMessage, t.HelpMessage);
    ASSERT_EQ(a.Params.size(), t.Params.size());
    for (const auto& [name, p] : t.Params) EXPECT_EQ(a.Params.at(name).String(), p.String());
    ASSERT_EQ(a.Rules.size(), t.Rules.size());
    for (size_t i = 0; i < t.Rules.size(); ++i) EXPECT_EQ(a.Rules[i].String(), t.Rules[i].String());
    EXPECT_TRUE(a.Hidden);
    EXPECT_FALSE(t.Hidden);
  }
  EXPECT_EQ(executors_.at("add-to-nfs-whitelist"), &AddClusterClientSubnetToWhitelist);
  // The alias refuses what its twin refuses.
  std::string out;
  EXPECT_EQ(Run({"cluster", "add-to-nfs-whitelist", "subnet-ip=10.0.0.0"}, &out), 1);
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "Error: Exactly one of [subnet-mask-ip4 subnet-mask-bits] params should be specified.");
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(Run({"cluster", "add-to-nfs-whitelist", "subnet-ip=10.0.0.0", "subnet-mask-bits=8"}, &out), 0);
  EXPECT_EQ(ran_, std::vector<std::string>{"add-to-nfs-whitelist"});
}

TEST_F(ClusterTableTest, HiddenOperationsRunButStayOutOfHelp) {
  std::string out;
  EXPECT_EQ(Run({"cluster", "destroy", "id=7", "totp=123456"}, &out), 0);
  EXPECT_EQ(Run({"cluster", "edit-io-tier", "seq-io-pref-tiers=SSD"}, &out), 0);
  EXPECT_EQ(Run({"cluster", "cloud-join", "node-ips=10.0.0.9"}, &out), 0);
  EXPECT_EQ(ran_, (std::vector<std::string>{"destroy", "update-io-pref-tier", "add-cloud-nodes"}));

  ASSERT_EQ(Run({"cluster", "help"}, &out), 0);
  std::string shown = out;
  ctx_.ShowHidden = true;
  ASSERT_EQ(Run({"cluster", "help"}, &out), 0);
  std::string all = out;
  for (const Row& r : kRows) {
    std::string line = std::string("\n    ") + r.name + (*r.shortName ? std::string(", ") + r.shortName : "") + " ";
    EXPECT_EQ(shown.find(line) != std::string::npos, !r.hidden) << line;
    EXPECT_NE(all.find(line), std::string::npos) << line;
  }
}

TEST_F(ClusterTableTest, HiddenOperationsStayOutOfCompletion) {
  EXPECT_EQ(ctx_.GetSuggestionsFor("cluster cloud-").second, std::vector<std::string>{});
  EXPECT_EQ(ctx_.GetSuggestionsFor("cluster sta").second, std::vector<std::string>{"status"});
  ctx_.ShowHidden = true;
  EXPECT_EQ(ctx_.GetSuggestionsFor("cluster cloud-").second,
            (std::vector<std::string>{"cloud-add", "cloud-create", "cloud-join"}));
  EXPECT_EQ(ctx_.GetSuggestionsFor("cluster sta").second,
            (std::vector<std::string>{"start", "start-services", "status"}));
}

TEST_F(ClusterTableTest, SecureParameters) {
  std::set<std::string> want;
  for (const char* opParam : {
      "create ipmi-password",
      "create ntp-auth-key-ids",
      "create ntp-auth-keys",
      "create cluster-destroy-hmac-key",
      "virtual-robo-create ntp-auth-key-ids",
      "virtual-robo-create ntp-auth-keys",
      "destroy totp",
      "update-ntp-servers ntp-auth-key-ids",
      "update-ntp-servers ntp-auth-keys",
      "update-proxy-server password",
      "update-upgrade-pkg-polling auth-key",
      "update-active-monitoring auth-key",
      "generate-source-certificate host-passwd",
      "update-ipmi-credential ipmi-password",
      "register token",
      "restore-snapshot remote-storage-api-token"
       }) {
    std::string s = opParam;
    std::string op = s.substr(0, s.find(' '));
    std::string param = s.substr(s.find(' ') + 1);
    for (const Row& r : kRows) {
      if (r.name != op) continue;
      want.insert("cluster " + op + " " + param);
      if (*r.shortName) want.insert("cluster " + std::string(r.shortName) + " " + param);
    }
  }
  std::set<std::string> got;
  for (const std::string& s : GenerateSecureParameterMap(ctx_.SupportedEntities))
    if (s.rfind("cluster ", 0) == 0) got.insert(s);
  EXPECT_EQ(got, want);
}

// Hidden parameters are marked in help and shown only with hidden items.
TEST_F(ClusterTableTest, HiddenParameters) {
  std::set<std::string> want = {
      "create enable-hardware-encryption",
      "create enable-fips-mode",
      "create services-gflags",
      "create force",
      "create metadata-fault-tolerance",
      "create enable-cluster-destroy-api",
      "create cluster-destroy-hmac-key",
      "create allow-api-based-fetch",
      "create force-aggregate",
      "add-nodes auto-update",
      "add-nodes force",
      "virtual-robo-create enable-fips-mode",
      "destroy force",
      "destroy enable-data-reuse",
      "upgrade parallel",
      "upgrade force",
      "upgrade cancel",
      "update locale",
      "update metadata-fault-tolerance",
      "update fault-tolerance-level",
      "update-proxy-server type",
      "update-upgrade-pkg-polling auth-key",
      "update-active-monitoring auth-key",
      "update-ipmi-credential force",
      "upgrade-check-show-result instance-id"
  };
  std::set<std::string> got;
  for (const auto& [key, op] : ctx_.SupportedEntities.at("cluster").Ops)
    for (const auto& [name, p] : op.Params)
      if (p.Hidden) got.insert(op.Name + " " + name);
  EXPECT_EQ(got, want);
  std::string out;
  ASSERT_EQ(Run({"cluster", "create", "help"}, &out), 0);
  EXPECT_EQ(out.find("enable-fips-mode"), std::string::npos) << out;
  ctx_.ShowHidden = true;
  ASSERT_EQ(Run({"cluster", "create", "help"}, &out), 0);
  EXPECT_NE(out.find("Enable FIPS mode paramter. WARNING: This option cannot be disabled later. "
                     "{{This is a hidden parameter.}}"),
            std::string::npos)
      << out;
}

TEST_F(ClusterTableTest, TextsKeptExactly) {
  EXPECT_EQ(Op("package-custom-baseos-enable").HelpMessage, "To enable the custom-baseos ");
  EXPECT_EQ(Op("package-custom-baseos-disable").HelpMessage, "To disable the custom-baseos ");
  EXPECT_EQ(Op("package-custom-baseos-status").HelpMessage, "To get the status of custom-baseos ");
  EXPECT_EQ(Op("package-customer-managed-baseos-status").HelpMessage, "To fetch status ofcustomer-managed-baseos");
  EXPECT_EQ(Op("package-custom-baseos-enable").Params.at("rpm-url").HelpMessage, "Url of the Linux release rpm ");
  EXPECT_NE(Op("create").Params.at("dns-groups").HelpMessage.find("dns1/10.1.1.1:10.1.1.2/10.1.0.1|10.1.1.1,dns2"),
            std::string::npos);
  EXPECT_NE(Op("create").Params.at("services-gflags").HelpMessage.find(
                "\"<service_name>:<gflag_name>:<gflag_value>;...\" For example: "
                "\"ostrel:v:1;ostrel:minloglevel:2;wendle:v:1\""),
            std::string::npos);
}

// Command lines the parameter check or a rule refuses: the first line of the
// output, and the executor not run.
TEST_F(ClusterTableTest, Refusals) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"cluster", "create", "name=c", "node-ips=10.0.0.1", "ntp-servers=n", "hostname=h", "dns-server-ips=d"},
       "Exactly one of [subnet-mask subnet-mask-groups] params should be specified."},
      {{"cluster", "create", "name=c", "node-ips=10.0.0.1", "ntp-servers=n", "hostname=h", "subnet-mask=24",
        "subnet-mask-groups=z/10.0.0.1/24", "dns-server-ips=d"},
       "Exactly one of [subnet-mask subnet-mask-groups] params should be specified."},
      {{"cluster", "add", "name=c", "node-ips=10.0.0.1", "ntp-servers=n", "hostname=h", "subnet-mask=24",
        "dns-server-ips=d", "dns-groups=g/10.0.0.1/d"},
       "Exactly one of [dns-server-ips dns-groups] params should be specified."},
      // Written parameters count, whatever their value.
      {{"cluster", "create", "name=c", "node-ips=10.0.0.1", "ntp-servers=n", "hostname=h", "subnet-mask=24",
        "dns-server-ips=d", "cluster-destroy-hmac-key=k", "allow-api-based-fetch=false"},
       "At most one of [cluster-destroy-hmac-key allow-api-based-fetch] params should be specified."},
      {{"cluster", "join", "node-ips=10.0.0.1", "node-ipmi-subnet-gateways=10.1.0.1"},
       "All params from the set: node-ipmi-subnet-gateways, node-ipmi-subnet-masks need to be specified"},
      {{"cluster", "join", "node-ips=10.0.0.1", "node-ipmi-subnet-gateways=10.1.0.1", "node-ipmi-subnet-masks=24"},
       "All params from the set node-ipmi-ips must be specified, if parameter: node-ipmi-subnet-gateways is given."},
      {{"cluster", "destroy", "id=1"}, "Required parameter: totp is missing."},
      {{"cluster", "cloud-create", "name=a", "node-ips=10.0.0.1", "subnet-gateway=g", "subnet-mask=24",
        "dns-server-ips=d", "ntp-servers=n", "domain-names=x"},
       "Required parameter: cluster-size is missing."},
      // The required parameter is checked before any rule.
      {{"cluster", "update-subnet"}, "Required parameter: subnet-ip is missing."},
      {{"cluster", "edit"},
       "At least one of [new-name enc-key-rotation-period-secs locale time-zone cluster-audit-enabled "
       "cluster-audit-retention-days cluster-audit-verbosity filer-audit-enabled filer-audit-retention-days "
       "tiering-audit-enabled tiering-audit-retention-days smb-ad-disabled turbo-mode multi-tenancy viewbox-sharing "
       "ntp-servers-internal authentication-type metadata-fault-tolerance fault-tolerance-level "
       "local-auth-domain-name enable-local-groups pcie-ssd-rebalance-delay-secs use-grevik "
       "sata-hdd-admission-control] params should be specified."},
      {{"cluster", "delete-etc-hosts", "host-ip=10.0.0.1", "host-domain-name=a"},
       "Exactly one of [host-ip host-domain-name] params should be specified."},
      {{"cluster", "restart", "all-services=true", "service-names=ostrel"},
       "Exactly one of [all-services service-names cancel] params should be specified."},
      {{"cluster", "restart", "cancel=true", "quick-restart=true"},
       "Params from both sets: [all-services service-names quick-restart] and [cancel] cannot be specified "
       "together as they are mutually exclusive."},
      {{"cluster", "upgrade", "parallel=true"},
       "At least one of [target-version software-pkg-url cancel] params should be specified."},
      {{"cluster", "update-interfaces", "ids=1"},
       "At least one of [interface-ips subnet-mask-bits subnet-gateway unconfigure] params should be specified."},
      {{"cluster", "edit-ifaces", "ids=1", "unconfigure=false", "subnet-gateway=10.0.0.1"},
       "Params from both sets: [unconfigure] and [interface-ips subnet-mask-bits subnet-gateway] cannot be "
       "specified together as they are mutually exclusive."},
      {{"cluster", "update-gflag", "service-name=ostrel", "reason=r", "gflag-name=v"},
       "Exactly one of [gflag-value clear] params should be specified."},
      {{"cluster", "update-gflag", "service-name=ostrel", "reason=r", "product-model=m", "clear=true"},
       "All params from the set gflag-name must be specified, if parameter: product-model is given."},
      {{"cluster", "update-feature-flag", "feature-flag-name=f", "reason=r", "is-approved=true", "clear=true"},
       "Exactly one of [is-approved clear] params should be specified."},
      {{"cluster", "qrp", "task-id=t", "fru-id=f"},
       "Params from both sets: [task-id] and [fru-type fru-id] cannot be specified together as they are mutually "
       "exclusive."},
      {{"cluster", "qrp", "fru-type=disk"},
       "All params from the set fru-id must be specified, if parameter: fru-type is given."},
      {{"cluster", "qrp", "fru-id=f"},
       "All params from the set fru-type must be specified, if parameter: fru-id is given."},
      {{"cluster", "add-hollin-bw-override", "io-rate=1", "start-time=01:00"},
       "All params from the set: start-time, end-time need to be specified"},
      {{"cluster", "add-hollin-bw-override", "io-rate=1"},
       "At least one of [start-time end-time all-day] params should be specified."},
      {{"cluster", "delete-hollin-bw-override", "clear-all=true", "io-rate=1"},
       "Params from both sets: [clear-all] and [io-rate week-days start-time end-time all-day] cannot be specified "
       "together as they are mutually exclusive."},
      {{"cluster", "delete-hollin-bw-override", "all-day=true"},
       "At least one of [io-rate clear-all] params should be specified."},
      {{"cluster", "restore-snapshot", "cluster-id=1", "snapshot-version=v1", "restore-to-new-cluster=true"},
       "All params from the set: restore-to-new-cluster, remote-storage-mgt-ip, remote-storage-api-token need to "
       "be specified"},
      {{"cluster", "update-hollin-bw-limit"}, "At least one of [io-rate timezone] params should be specified."},
      {{"cluster", "pkg-update-add"}, "At least one of [pkg-name all] params should be specified."},
  };
  for (const Case& c : cases) {
    std::string out;
    ran_.clear();
    EXPECT_EQ(Run(c.words, &out), 1) << c.words[1];
    EXPECT_EQ(out.substr(0, out.find('\n')), "Error: " + c.error) << c.words[1] << "\n" << out;
    EXPECT_TRUE(ran_.empty()) << c.words[1];
  }
}

// Command lines every check lets through, and what the executor reads.
TEST_F(ClusterTableTest, AcceptedLines) {
  struct Case {
    std::vector<std::string> words;
    std::function<void(context::ExecutionContext*)> check;
  };
  const Case cases[] = {
      {{"cluster", "cloud-create", "name=a", "node-ips=10.0.0.1", "subnet-gateway=g", "subnet-mask=24",
        "dns-server-ips=d", "ntp-servers=n", "domain-names=x", "cluster-size=s"},
       [](auto* ec) {
         EXPECT_EQ(ec->GetString("hostname"), "");
         EXPECT_EQ(ec->GetInt32("rotation-period-days"), 90);
         EXPECT_EQ(ec->GetInt32Ptr("metadata-fault-tolerance"), 0);
       }},
      {{"cluster", "create", "name=c", "node-ips=10.0.0.1,10.0.0.2", "ntp-servers=n", "hostname=h",
        "subnet-mask-groups=z/10.0.0.1:10.0.0.2/24", "dns-groups=g/10.0.0.1:10.0.0.2/10.0.0.53"},
       [](auto* ec) {
         EXPECT_FALSE(ec->GetInt32Ptr("metadata-fault-tolerance"));
         EXPECT_EQ(ec->GetBool("force"), false);
         EXPECT_EQ(ec->GetInt32("ip-preference"), 1);
       }},
      {{"cluster", "join", "node-ips=10.0.0.1"}, [](auto* ec) { EXPECT_EQ(ec->GetBool("force"), true); }},
      // A bare optional boolean flips its default.
      {{"cluster", "ls-ifaces", "cache"}, [](auto* ec) { EXPECT_EQ(ec->GetBool("cache"), false); }},
      {{"cluster", "ls-ifaces"}, [](auto* ec) { EXPECT_EQ(ec->GetBool("cache"), true); }},
      {{"cluster", "upload-etc-hosts"}, [](auto* ec) { EXPECT_EQ(ec->GetString("file-path"), "/etc/hosts"); }},
      {{"cluster", "edit-dns", "dns-server-ips=10.0.0.1,10.0.0.2"},
       [](auto* ec) { EXPECT_EQ(ec->GetString("dns-server-ips"), "10.0.0.1,10.0.0.2"); }},
      {{"cluster", "virtual-robo-create", "name=v", "node-ips=10.0.0.1,10.0.0.2", "subnet-mask=24",
        "dns-server-ips=d", "ntp-servers=n", "domain-names=x", "hostname=h"},
       [](auto* ec) { EXPECT_EQ(ec->GetString("node-ips"), "10.0.0.1,10.0.0.2"); }},
      {{"cluster", "upgrade", "target-version=7.1", "skip-tests=a,b"},
       [](auto* ec) { EXPECT_EQ(ec->GetString("skip-tests"), "a,b"); }},
      {{"cluster", "upgrade-check-run-tests", "type=preupgrade", "skip-tests=a,b"},
       [](auto* ec) { EXPECT_EQ(ec->GetStringSlice("skip-tests"), (std::vector<std::string>{"a", "b"})); }},
      {{"cluster", "delete-hollin-bw-override", "clear-all=true"},
       [](auto* ec) { EXPECT_TRUE(ec->GetBool("clear-all")); }},
      {{"cluster", "add-hollin-bw-override", "io-rate=1", "all-day=true", "week-days=m,tu"},
       [](auto* ec) { EXPECT_EQ(ec->GetStringSlice("week-days"), (std::vector<std::string>{"m", "tu"})); }},
      {{"cluster", "restart", "cancel=true"}, [](auto* ec) { EXPECT_TRUE(ec->GetBool("cancel")); }},
      {{"cluster", "split-key-host-access", "enable=true"}, [](auto* ec) { EXPECT_FALSE(ec->GetBoolPtr("force")); }},
      {{"cluster", "pkg-baseos-upgrade", "set-operation=true"},
       [](auto* ec) { EXPECT_TRUE(ec->GetBool("set-operation")); }},
  };
  for (const Case& c : cases) {
    std::string out;
    ran_.clear();
    probe_ = c.check;
    EXPECT_EQ(Run(c.words, &out), 0) << c.words[1] << "\n" << out;
    EXPECT_EQ(ran_.size(), 1u) << c.words[1] << "\n" << out;
  }
}

// Booleans without a default, and required ones, need a value.
TEST_F(ClusterTableTest, BareBooleansWithoutDefaultRefused) {
  const std::vector<std::string> lines[] = {
      {"cluster", "update-gflag", "service-name=ostrel", "reason=r", "clear"},
      {"cluster", "update-feature-flag", "feature-flag-name=f", "reason=r", "clear"},
      {"cluster", "split-key-host-access", "enable=true", "force"},
      {"cluster", "pkg-baseos-upgrade", "set-operation"},
  };
  for (const auto& words : lines) {
    std::string out;
    ran_.clear();
    EXPECT_EQ(Run(words, &out), 1) << words[1] << "\n" << out;
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    EXPECT_TRUE(ran_.empty()) << words[1];
  }
}

}  // namespace
}  // namespace quelby::cli::commands
