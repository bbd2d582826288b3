#include "pellix/go/cloud/cluster_creator.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <thread>

#include "glog/flush.h"
#include "glog/glog.h"
#include "open_util/base/core_dumps.h"
#include "util/goflag/goflag.h"
#include "util/utils/cli/cluster_status.h"
#include "util/utils/cli/quelby_cli/execute.h"
#include "util/utils/cli/quelby_cli/quelby_cli.h"
#include "util/utils/cli/reachability.h"

namespace pellix::go::cloud {

namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

std::string* const cluster_name =
    goflag::String("cluster_name", "", "Name of the cloud cluster to create.");
std::string* const node_ips = goflag::String(
    "node_ips", "",
    "Comma separated list of node ips. All these nodes should be reachable from the node where "
    "this program is run.");
std::string* const subnet_gateway =
    goflag::String("subnet_gateway", "", "IP address of the subnet gateway.");
std::string* const subnet_mask = goflag::String("subnet_mask", "", "Subnet mask of the subnet.");
std::string* const dns_server = goflag::String("dns_server", "", "IP address of the DNS server.");
std::string* const ntp_servers =
    goflag::String("ntp_servers", "", "Comma separated list of NTP servers.");
std::string* const domain_name =
    goflag::String("domain_name", "", "Domain name for the Tarvex cluster.");
std::string* const host_name =
    goflag::String("host_name", "", "Host name of the default partition of the Tarvex cluster.");
uint64_t* const metadata_fault_tolerance = goflag::Uint64(
    "metadata_fault_tolerance", 1,
    "Fault tolerance for the Tarvex cluster. Valid values are 0, 1 or 2. Zero indicates that "
    "there will be data loss if any of the disks fails. One indicates that we can tolerate one "
    "disk failure. Two indicates we can tolerate two disks failing at the same time");
bool* const enable_encryption = goflag::Bool(
    "enable_encryption", false,
    "When set to true, data in all storage domains on the cluster will be encrypted. This cannot "
    "be changed later.");
uint64_t* const issue_quelby_cli_timeout_minutes =
    goflag::Uint64("issue_quelby_cli_timeout_minutes", 15,
                   "The timeout value in minutes for issuing cluster create command.");
uint64_t* const wait_cluster_creation_timeout_minutes =
    goflag::Uint64("wait_cluster_creation_timeout_minutes", 30,
                   "The timeout value in minutes for waiting for cluster get created.");
int64_t* const wait_node_reachable_timeout_seconds =
    goflag::Int64("wait_node_reachable_timeout_seconds", 1200,
                  "The timeout value in seconds waiting for the node to become reachable.");
std::string* const cluster_size = goflag::String("cluster_size", "", "Size of the cluster.");
std::string* const cluster_username =
    goflag::String("cluster_username", "admin", "Username of the cluster.");
std::string* const cluster_password =
    goflag::SecretString("cluster_password", "qorvu", "Password of the cluster.");
bool* const skip_password_prompt =
    goflag::Bool("skip_password_prompt", true,
                 "When set to true, skips password prompt while using quelby_cli.");
bool* const skip_force_password_change =
    goflag::Bool("skip_force_password_change", true,
                 "When set to true, skips force password change while using quelby_cli.");
std::string* const apps_subnet =
    goflag::String("apps_subnet", "", "IP address of the apps subnet.");
std::string* const apps_subnet_mask =
    goflag::String("apps_subnet_mask", "", "Mask of the apps subnet.");

// Ports, intervals and run bounds (the defaults are the road's fixed values).
int64_t* const node_reachable_port = goflag::Int(
    "node_reachable_port", 80,
    "Port on which each node must accept connections (the management service's HTTP port).");
nanoseconds* const node_reachable_poll_interval = goflag::Duration(
    "node_reachable_poll_interval", seconds(5), "Pause between two reachability probes of a node.");
nanoseconds* const node_connect_timeout = goflag::Duration(
    "node_connect_timeout", seconds(5), "Time limit of one reachability probe's connection.");
nanoseconds* const issue_retry_interval = goflag::Duration(
    "issue_retry_interval", seconds(20), "Pause between two attempts of the cluster create command.");
nanoseconds* const cluster_status_poll_interval = goflag::Duration(
    "cluster_status_poll_interval", seconds(20), "Pause between two cluster status polls.");
nanoseconds* const quelby_cli_min_run_time = goflag::Duration(
    "quelby_cli_min_run_time", minutes(1),
    "Shortest time one quelby_cli run is given, even when its phase has less time left; a run "
    "still going after max(time left in its phase, this) is killed.");

constexpr char kUsageExample[] =
    "tarvex_cloud_cluster_creator \\\n"
    "    -cluster_name=cloud-cluster \\\n"
    "    -node_ips=10.10.1.11,10.10.1.12,10.10.1.13,10.10.1.14 \\\n"
    "    -subnet_gateway=10.10.1.1 \\\n"
    "    -subnet_mask=255.255.255.0 \\\n"
    "    -dns_server=10.10.1.2 \\\n"
    "    -ntp_servers=0.pool.ntp.org,1.pool.ntp.org \\\n"
    "    -domain_name=example.com \\\n"
    "    -host_name=<cluster host name> \\\n"
    "    -metadata_fault_tolerance=1 \\\n"
    "    -enable_encryption=false \\\n"
    "    -cluster_size=large \\\n"
    "    -apps_subnet=192.168.0.0 \\\n"
    "    -apps_subnet_mask=255.255.0.0";

void Print(const std::string& line) { std::cout << line << std::endl; }

const char* BoolText(bool b) { return b ? "true" : "false"; }

std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t c = s.find(',', start);
    out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return out;
    start = c + 1;
  }
}

std::string Join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) out += (i ? sep : "") + v[i];
  return out;
}

std::string CommandText(const std::vector<std::string>& args) {
  return "Issuing quelby_cli command: [" +
         Join(util::utils::cli::quelby_cli::MaskPasswordArgs(args), " ") + "]";
}

// "20 seconds" for whole seconds, else the duration's text.
std::string IntervalText(nanoseconds d) {
  if (d.count() % 1000000000 == 0) {
    return std::to_string(d.count() / 1000000000) + " seconds";
  }
  return goflag::FormatDuration(d);
}

std::vector<std::string> LoginArgs(const std::string& first_node) {
  // The password goes to quelby_cli through its environment (LocalCliExec).
  return {"--username=" + *cluster_username,
          std::string("--skip_password_prompt=") + BoolText(*skip_password_prompt),
          std::string("--skip_force_password_change=") + BoolText(*skip_force_password_change),
          "--server=" + first_node};
}

// A deadline on the steady clock; each run of quelby_cli gets the time left,
// but never less than the minimum run time.
struct Phase {
  Clock::time_point deadline;
  explicit Phase(nanoseconds limit) : deadline(Clock::now() + limit) {}
  bool Passed() const { return Clock::now() >= deadline; }
  nanoseconds RunLimit() const {
    auto left = std::chrono::duration_cast<nanoseconds>(deadline - Clock::now());
    return std::max({left, *quelby_cli_min_run_time, nanoseconds(std::chrono::milliseconds(1))});
  }
};

nanoseconds Minutes(uint64_t m) {
  // Far beyond any real run; keeps the clock arithmetic from overflowing.
  constexpr uint64_t kMax = 100ull * 365 * 24 * 60;
  return minutes(std::min(m, kMax));
}

bool IssueClusterCreateRequest(const std::vector<std::string>& nodes) {
  const std::string& first = nodes[0];
  Print("Creating cluster...");
  std::vector<std::string> args = CloudCreateArgs(nodes);
  Print(CommandText(args));
  Phase phase(Minutes(*issue_quelby_cli_timeout_minutes));
  for (;;) {
    auto res = util::utils::cli::quelby_cli::LocalCliExec(args, phase.RunLimit(), cluster_password);
    if (res.ok) {
      Print("Issued cluster create command to the node: " + first +
            " Received response: " + res.output);
      return true;
    }
    Print("Failed to issue cluster create command to the node: " + first +
          " with the error: " + res.error);
    if (phase.Passed()) {
      // The node did answer the probes: say what really ran out first.
      Print("The cluster create command was not accepted within " +
            std::to_string(*issue_quelby_cli_timeout_minutes) +
            " minutes (-issue_quelby_cli_timeout_minutes); its last error is above.");
      Print("Node " + first + " is not reachable");
      return false;
    }
    std::this_thread::sleep_for(*issue_retry_interval);
    Print("Unable to issue cluster create request to the node " + first);
    Print("Retrying after " + IntervalText(*issue_retry_interval) + "...");
  }
}

int WaitForClusterCreation(const std::string& first) {
  Print("Waiting for cluster create to finish...");
  Phase phase(Minutes(*wait_cluster_creation_timeout_minutes));
  // The last record read that was not yet in sync: at the time limit it
  // shows which nodes or services the cluster still waited for.
  std::string last_status;
  for (;;) {
    std::vector<std::string> args = StatusArgs(first);
    Print(CommandText(args));
    auto res = util::utils::cli::quelby_cli::LocalCliExec(args, phase.RunLimit(), cluster_password);
    if (!res.ok) Print(res.error);
    if (!res.timed_out) {
      util::utils::cli::ClusterStatusResp status;
      std::string err;
      // Only standard output carries the record: log lines on standard
      // error would spoil the JSON.
      if (!util::utils::cli::ParseClusterStatusJson(res.stdout_output, &status, &err)) {
        Print(err);
      } else if (status.is_service_state_synced) {
        Print(status.ToString());
        Print("Cluster creation completed.");
        return kExitOk;
      } else {
        last_status = status.ToString();
      }
    }
    if (phase.Passed()) {
      if (!last_status.empty()) Print("Last cluster status, not in sync: " + last_status);
      Print("Waiting for cluster create. Timed out.");
      return kExitTimeout;
    }
    std::this_thread::sleep_for(*cluster_status_poll_interval);
    Print("Sleeping for " + IntervalText(*cluster_status_poll_interval) + "...");
  }
}

}  // namespace

bool ValidateFlags() {
  bool ok = true;
  auto check = [&](bool bad, const std::string& line) {
    if (bad) {
      Print(line);
      ok = false;
    }
  };
  check(cluster_name->empty(), "Cluster name must be specified.");
  check(node_ips->empty(), "Node IPs must be specified.");
  check(subnet_gateway->empty(), "Subnet gateway must be specified.");
  check(subnet_mask->empty(), "Subnet mask must be specified.");
  check(dns_server->empty(), "DNS server must be specified.");
  // The cluster refuses a create request without NTP servers, so an empty
  // flag could only end in retries until the time limit.
  check(ntp_servers->empty(), "NTP servers must be specified.");
  check(domain_name->empty(), "Domain name must be specified.");
  check(host_name->empty(), "Host name must be specified.");
  check(*metadata_fault_tolerance > 2, "Invalid metadata fault tolerance specified.");
  check(cluster_size->empty(), "Cluster Size should be specified.");
  // No login succeeds without a password: refused now rather than retried
  // until the create time limit.
  check(cluster_password->empty(),
        "Cluster password must not be empty (-cluster_password, else " +
            std::string(kClusterPasswordEnvVar) + ").");
  check(*node_reachable_port < 1 || *node_reachable_port > 65535,
        "Invalid node reachable port specified.");
  // A text that is no address fails every probe: refused now rather than
  // after its whole reachability wait.
  if (!node_ips->empty()) {
    std::vector<std::string> seen;
    for (const auto& ip : SplitComma(*node_ips)) {
      check(!util::utils::cli::IsIpAddress(ip), "Invalid node IP specified: \"" + ip + "\"");
      // The cluster refuses a node named twice: each create attempt would
      // fail until the create time limit.
      if (util::utils::cli::IsIpAddress(ip)) {
        check(std::find(seen.begin(), seen.end(), ip) != seen.end(),
              "Duplicate node IP specified: \"" + ip + "\"");
      }
      seen.push_back(ip);
    }
  }
  return ok;
}

std::vector<std::string> CloudCreateArgs(const std::vector<std::string>& nodes) {
  std::vector<std::string> args = LoginArgs(nodes[0]);
  args.insert(args.end(),
              {"cluster", "cloud-create", "name=" + *cluster_name, "node-ips=" + Join(nodes, ","),
               "subnet-gateway=" + *subnet_gateway, "subnet-mask=" + *subnet_mask,
               "dns-server-ips=" + *dns_server, "ntp-servers=" + *ntp_servers,
               "domain-names=" + *domain_name, "hostname=" + *host_name,
               "metadata-fault-tolerance=" + std::to_string(*metadata_fault_tolerance),
               std::string("enable-software-encryption=") + BoolText(*enable_encryption),
               "cluster-size=" + *cluster_size});
  if (!apps_subnet->empty() && !apps_subnet_mask->empty()) {
    args.push_back("apps-subnet=" + *apps_subnet);
    args.push_back("apps-subnet-mask=" + *apps_subnet_mask);
  }
  return args;
}

std::vector<std::string> StatusArgs(const std::string& first_node) {
  std::vector<std::string> args = LoginArgs(first_node);
  args.push_back("cluster");
  args.push_back("status");
  return args;
}

namespace {

int RunRoad(int argc, char** argv) {
  goflag::Parse(argc, argv);
  // The cluster password is held from here on: no core file may keep it.
  tarvex::DisableCoreDumps();
  util::utils::cli::quelby_cli::KillChildOnTerminatingSignals();
  // The flag wins over the environment; the variable goes no further.
  if (const char* pw = getenv(kClusterPasswordEnvVar)) {
    if (!goflag::CommandLine().IsSet("cluster_password")) *cluster_password = pw;
    unsetenv(kClusterPasswordEnvVar);
  }
  // Parsing stops at the first word without a dash ("-enable_encryption
  // false" sets true and drops the rest): refuse rather than run on.
  if (!goflag::Args().empty()) {
    Print("Unexpected argument \"" + goflag::Args()[0] +
          "\": settings are flags written -name=value; the arguments from here on were not read.");
    Print(kUsageExample);
    return kExitBadInput;
  }
  if (!ValidateFlags()) {
    Print(kUsageExample);
    return kExitBadInput;
  }
  // Every command goes through quelby_cli: without it the road could only
  // wait for the nodes and then retry until the create time limit.
  std::string why;
  if (!util::utils::cli::quelby_cli::LocalCliRunnable(&why)) {
    Print("Cannot run quelby_cli (set -quelby_cli_file_path): " + why);
    return kExitBadInput;
  }
  // The runner's login flags yield to the creator's own.
  for (const char* name : {"quelby_user", "quelby_password"}) {
    if (goflag::CommandLine().IsSet(name)) {
      Print(std::string("-") + name +
            " is ignored: this program logs in with -cluster_username and -cluster_password.");
    }
  }
  // One of the pair alone is left out of the create command: say so.
  if (apps_subnet->empty() != apps_subnet_mask->empty()) {
    Print(std::string(apps_subnet->empty() ? "-apps_subnet_mask" : "-apps_subnet") +
          " is ignored: the apps subnet needs both -apps_subnet and -apps_subnet_mask.");
  }
  const std::vector<std::string> nodes = SplitComma(*node_ips);
  util::utils::cli::WaitOptions wait;
  wait.probe.connect_timeout = *node_connect_timeout;
  constexpr int64_t kMaxSeconds = int64_t{100} * 365 * 24 * 3600;
  const seconds node_timeout(std::clamp<int64_t>(*wait_node_reachable_timeout_seconds,
                                                 -kMaxSeconds, kMaxSeconds));
  for (const auto& ip : nodes) {
    Print("Waiting for " + ip + " to become reachable.");
    std::string err;
    if (!util::utils::cli::WaitForIpReachableOnPort(ip, *node_reachable_port, node_timeout,
                                                    *node_reachable_poll_interval, &err, wait)) {
      Print("Node " + ip + " is not reachable");
      return kExitTimeout;
    }
  }
  if (!IssueClusterCreateRequest(nodes)) return kExitBadInput;
  return WaitForClusterCreation(nodes[0]);
}

}  // namespace

int RunClusterCreator(int argc, char** argv) {
  const int code = RunRoad(argc, argv);
  // The logger writes its files only every 30 seconds: the last lines of a
  // run, those that tell why it failed, would be lost.
  if (code != kExitOk) {
    glog::Flush();
  } else {
    glog::FlushWithoutSync();
  }
  return code;
}

}  // namespace pellix::go::cloud
