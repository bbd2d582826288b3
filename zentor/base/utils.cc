/*
 * Turns a constituent's up and down events into decaying uptime averages, converts counter values
 * to and from buffers, and answers questions about this node's network identity. The identity
 * answers come from platform scripts, JSON files, flags and the interface list. Script answers
 * travel from RunScript through a RunProductHelperAndGet method to KeptAnswer, which stores the
 * successful ones in the process-wide State. The bond and bridge maps feed the primary interface
 * name, which GetNonVipIpAddress uses to choose between several addresses. Each part of State has
 * its own mutex, and some are held while another is taken, so lock order matters when adding
 * calls.
 */
#include "zentor/base/utils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/value.h>

#include "configs/node_config.pb.h"
#include "configs/node_identity.h"
#include "open_util/base/string_util.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/net_interface_info.h"
#include "util/base/json_util.h"
#include "util/misc/process_util.h"

DECLARE_string(sunrpc_server_bind_address);

// Used only between the first and second run of the primary interface script; the other scripts
// are run once per request.
DEFINE_int32(command_retry_interval_msecs, 5000, "wait time before retrying a comamnd");
// Has two effects: GetNonVipIpAddress walks the real interfaces even in test mode, and
// GetIpPreference answers 1 without running its script.
DEFINE_bool(zentor_use_actual_ip_in_unit_test_mode, false,
            "Flag to indicate that actual machine IP need to be computed in test environment.");
DEFINE_bool(zentor_in_test_mode, false, "Flag to indicate zentor is in test mode.");

namespace tarvex::zentor {

// ---- Constituent statistics and counter values ----

namespace {

// 10^(1/W) for a window of W seconds: a period's weight falls tenfold per
// window length.
struct UptimeWindows {
  double base_5_min = std::pow(10.0, 1.0 / 300);
  double base_1_hour = std::pow(10.0, 1.0 / 3600);
  double base_1_day = std::pow(10.0, 1.0 / 86400);
  double base_1_week = std::pow(10.0, 1.0 / 604800);
};

// The four roots are computed once, on first use; initialisation of a function-local static is
// thread-safe.
const UptimeWindows& Windows() {
  static const UptimeWindows windows;
  return windows;
}

// The -1.0 separates "no periods counted" from a real average, which cannot be negative when the
// totals are built from non-negative lengths.
double Average(double total, double count) { return count > 0 ? total / count : -1.0; }

// All four bytes are equal, so the comparison gives the same result in either byte order.
constexpr uint32_t kChecksumMarker = 0x0F0F0F0F;
constexpr size_t kChecksumPrefixBytes = 12;

}  // namespace

// An up event only records the session and its start. The totals change at the matching down
// event, when the length of the period is known.
void Utils::UpdateConstituentStats(int64_t session_id, bool is_up, ConstituentStatsProto* stats,
                                   int64_t now_usecs) {
  CHECK(stats);
  // Keeps event times strictly increasing even if the clock steps back: with a last down time of
  // 1000 and now_usecs of 900, t is 1001. UpdateAverageUptime compares the up and down times to
  // tell whether a period is open, so a tie would hide one.
  const int64_t t = std::max({now_usecs, stats->last_up_time_usecs() + 1,
                              stats->last_down_time_usecs() + 1});
  if (is_up) {
    CHECK(!stats->has_last_known_session_id() || session_id > stats->last_known_session_id())
        << "session " << session_id << " stats " << stats->ShortDebugString();
    stats->set_last_known_session_id(session_id);
    stats->set_last_up_time_usecs(t);
    return;
  }
  // A down event for a constituent that was never recorded as up has no period to close and leaves
  // the record untouched.
  if (!stats->has_last_up_time_usecs()) return;
  CHECK(stats->has_last_known_session_id() && stats->last_known_session_id() == session_id)
      << "session " << session_id << " stats " << stats->ShortDebugString();
  // Must run before the new down time is stored. It needs the previous down time both as the start
  // of the decay and to see that the up period is still open.
  UpdateAverageUptime(stats, t);
  stats->set_last_down_time_usecs(t);
}

// Seconds and counts are decayed by the same factor, so decay alone leaves the average unchanged
// and only reduces the weight of old periods against the new one. For the 5-minute window, 100 s
// over 1 period becomes 10 s over 0.1 after 300 s; adding a 200 s period gives 210 / 1.1, about
// 191 s. Each call adds a period and does not move the down time, so calling twice on one record
// counts it twice.
void Utils::UpdateAverageUptime(ConstituentStatsProto* stats, int64_t time_usecs) {
  CHECK(stats);
  if (!stats->has_last_up_time_usecs()) return;
  const int64_t up = stats->last_up_time_usecs();
  const int64_t down = stats->last_down_time_usecs();
  const UptimeWindows& w = Windows();
  // Without an earlier down event there are no finished periods to decay.
  if (stats->has_last_down_time_usecs()) {
    const double e = static_cast<double>(time_usecs - down) / 1000000;
    // Elapsed time is clamped to at least one second and negated. The exponent is therefore never
    // above -1, and a time before the last down event cannot make the totals grow.
    const double x = e > 1 ? -e : -1;
    const double f5m = std::pow(w.base_5_min, x);
    const double f1h = std::pow(w.base_1_hour, x);
    const double f1d = std::pow(w.base_1_day, x);
    const double f1w = std::pow(w.base_1_week, x);
    stats->set_total_up_time_secs_5_min(stats->total_up_time_secs_5_min() * f5m);
    stats->set_total_up_count_5_min(stats->total_up_count_5_min() * f5m);
    stats->set_total_up_time_secs_1_hour(stats->total_up_time_secs_1_hour() * f1h);
    stats->set_total_up_count_1_hour(stats->total_up_count_1_hour() * f1h);
    stats->set_total_up_time_secs_1_day(stats->total_up_time_secs_1_day() * f1d);
    stats->set_total_up_count_1_day(stats->total_up_count_1_day() * f1d);
    stats->set_total_up_time_secs_1_week(stats->total_up_time_secs_1_week() * f1w);
    stats->set_total_up_count_1_week(stats->total_up_count_1_week() * f1w);
  }
  double s = 0;
  // An unset down time reads as 0, so the first up period also passes this test. Periods shorter
  // than a second count as one second; if the last event was a down, s stays 0 while the counts
  // below still rise by one.
  if (down < up) s = std::max(1.0, static_cast<double>(time_usecs - up) / 1000000);
  stats->set_total_up_time_secs_5_min(stats->total_up_time_secs_5_min() + s);
  stats->set_total_up_time_secs_1_hour(stats->total_up_time_secs_1_hour() + s);
  stats->set_total_up_time_secs_1_day(stats->total_up_time_secs_1_day() + s);
  stats->set_total_up_time_secs_1_week(stats->total_up_time_secs_1_week() + s);
  stats->set_total_up_count_5_min(stats->total_up_count_5_min() + 1);
  stats->set_total_up_count_1_hour(stats->total_up_count_1_hour() + 1);
  stats->set_total_up_count_1_day(stats->total_up_count_1_day() + 1);
  stats->set_total_up_count_1_week(stats->total_up_count_1_week() + 1);
}

double Utils::AverageUptime5Min(const ConstituentStatsProto& s) {
  return Average(s.total_up_time_secs_5_min(), s.total_up_count_5_min());
}
double Utils::AverageUptime1Hour(const ConstituentStatsProto& s) {
  return Average(s.total_up_time_secs_1_hour(), s.total_up_count_1_hour());
}
double Utils::AverageUptime1Day(const ConstituentStatsProto& s) {
  return Average(s.total_up_time_secs_1_day(), s.total_up_count_1_day());
}
double Utils::AverageUptime1Week(const ConstituentStatsProto& s) {
  return Average(s.total_up_time_secs_1_week(), s.total_up_count_1_week());
}

void Utils::ExtractInt64(const std::shared_ptr<const ZeroCopyBuffer>& zcbuf, int64_t* value) {
  CHECK(zcbuf);
  CHECK(zcbuf->size() == sizeof(*value));
  CHECK(value);
  // FetchData is handed scratch as backing storage, so it has to stay alive until the bytes are
  // copied out.
  std::string scratch;
  const char* data = zcbuf->MakeAccessor()->FetchData(sizeof(*value), &scratch);
  std::memcpy(value, data, sizeof(*value));
}

void Utils::StoreInt64(int64_t value, const std::shared_ptr<ZeroCopyBuffer>& zcbuf) {
  CHECK(zcbuf);
  CHECK(zcbuf->size() == 0);
  zcbuf->Insert(zcbuf->size(), &value, sizeof(value));
}

// Strings shorter than the prefix, or with only one of the two markers, are left as they are. A
// string of exactly 12 bytes that matches becomes empty.
void Utils::MaybeSkipChecksumInString(std::string* str) {
  CHECK(str);
  if (str->size() < kChecksumPrefixBytes) return;
  uint32_t first = 0;
  uint32_t second = 0;
  // Copying with memcpy avoids reading a uint32_t from a possibly misaligned address. Bytes 4 to
  // 7, between the markers, are not examined.
  std::memcpy(&first, str->data(), sizeof(first));
  std::memcpy(&second, str->data() + 8, sizeof(second));
  if (first != kChecksumMarker || second != kChecksumMarker) return;
  str->erase(0, kChecksumPrefixBytes);
}

namespace {

using StringMap = std::unordered_map<std::string, std::string>;

// A script answer kept once a run gave one; runs are serialised.
template <class T>
struct Kept {
  std::mutex mu;
  std::optional<T> value;
};

struct State {
  std::mutex paths_mu;
  // Evaluated when S() first builds the State. DefaultNodePaths must therefore not call S()
  // itself, as that would re-enter the static's initialisation.
  Utils::NodePaths paths = Utils::DefaultNodePaths();
  Kept<std::string> primary_interface;
  Kept<std::pair<StringMap, StringMap>> bond_bridge;
  Kept<int32_t> ip_preference;
  std::mutex node_id_mu;
  // Optional, so that a stored -1 still counts as read and the file is not opened again.
  std::optional<int64_t> node_id;
  std::mutex non_vip_mu;
  // Holds an empty name too once the lookup was made, unlike the Kept fields, which stay unset
  // after a failed run.
  std::optional<std::string> non_vip_primary_name;
};

// The State is allocated once and not destroyed, so threads still running during process exit can
// go on using its mutexes.
State& S() {
  static State* const state = new State();
  return *state;
}

// Returns a copy, so callers can use the paths after the lock is released while a test replaces
// them.
Utils::NodePaths Paths() {
  std::lock_guard<std::mutex> l(S().paths_mu);
  return S().paths;
}

struct RunResult {
  int32_t status = -1;
  std::string out;
  std::string err;
  // The script is not there (a machine without the node platform): not run.
  bool missing = false;
  std::string path;
};

// Runs 'script' of the scripts directory under the timeout tool.
RunResult RunScript(const std::string& script, int32_t timeout_secs, int32_t kill_after_secs) {
  RunResult r;
  r.path = Paths().scripts_dir + "/" + script;
  if (access(r.path.c_str(), X_OK) != 0) {
    r.missing = true;
    // 127 is the shell's status for a command that was not found. Being non-zero, it sends callers
    // down their ordinary failure path.
    r.status = 127;
    r.err = strerror(errno);
    return r;
  }
  // With 5 and 5 this runs "timeout --kill-after 5 5 path": a terminate signal after 5 s, then a
  // kill 5 s later if the script is still there. One run can thus take the sum of both values.
  std::vector<std::string> argv = {"/usr/bin/timeout", "--kill-after",
                                   std::to_string(kill_after_secs), std::to_string(timeout_secs),
                                   r.path};
  r.status = util::misc::UncheckedSystemCall(argv, true, "", &r.out, &r.err);
  r.out = Strip(r.out);
  return r;
}

std::string FailureText(const char* what, const RunResult& r) {
  return std::string("Failed to get ") + what + " with exit " + "status: " +
         std::to_string(r.status) + " Error message: " + r.err + " " + r.out;
}

// A failed run as a warning; a missing script (an optional tool of the
// node platform) once per path, then at verbosity 1 only.
void LogFailure(const char* what, const RunResult& r, const char* answer) {
  if (!r.missing) {
    LOG(WARNING) << FailureText(what, r);
    return;
  }
  static std::mutex mu;
  static std::set<std::string>* logged = new std::set<std::string>();
  bool first;
  {
    std::lock_guard<std::mutex> l(mu);
    // insert reports true only for a path not seen before. The lock covers just the set, so
    // logging happens outside it.
    first = logged->insert(r.path).second;
  }
  const std::string text = std::string("No ") + what + ": the node platform script " + r.path +
                           " cannot be run (" + r.err + "); " + answer;
  if (first) {
    LOG(WARNING) << text << " (said once)";
  } else {
    VLOG(1) << text;
  }
}

// The answer of 'run', kept once a run says it is worth keeping.
template <class T, class Run>
T KeptAnswer(Kept<T>* kept, Run run) {
  std::lock_guard<std::mutex> l(kept->mu);
  if (kept->value) return *kept->value;
  bool ok = false;
  T answer = run(&ok);
  if (ok) kept->value = answer;
  return answer;
}

// Parses space-separated "physical:bridge" tokens into a forward and a reverse map. "bond0:br0
// bond1:br1" gives bond0 to br0 in first and br0 to bond0 in second. A repeated key takes the last
// token's value.
std::pair<StringMap, StringMap> BondBridgeMaps() {
  return KeptAnswer(&S().bond_bridge, [](bool* ok) {
    const std::string text = Utils::RunProductHelperAndGetBondBridgeMapping(ok);
    std::pair<StringMap, StringMap> maps;
    size_t start = 0;
    // The last token ends at text.size(), which moves start one past it and stops the loop. Empty
    // text makes a single pass with an empty token, which has no colon and is skipped, as are the
    // gaps between doubled spaces.
    while (start <= text.size()) {
      size_t space = text.find(' ', start);
      if (space == std::string::npos) space = text.size();
      const std::string token = text.substr(start, space - start);
      const size_t colon = token.find(':');
      if (colon != std::string::npos) {
        const std::string physical = token.substr(0, colon), bridge = token.substr(colon + 1);
        maps.first[physical] = bridge;
        maps.second[bridge] = physical;
      }
      start = space + 1;
    }
    return maps;
  });
}

// 'name' with its base mapped through 'map', the VLAN suffix kept.
std::string ConvertThrough(const StringMap& map, const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string suffix = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto it = map.find(base);
  if (it == map.end()) return "";
  std::string answer = it->second;
  if (!suffix.empty()) answer += "." + suffix;
  LOG(INFO) << name << " mapped to " << answer;
  return answer;
}

// The file is read on each call, so a state change is seen at once. An unreadable file, a root
// that is not an object, and an absent or non-string key all give the fallback.
std::string ReadState(std::string path, const std::string& default_path, const char* key,
                      const char* fallback) {
  if (path.empty()) path = default_path;
  Json::Value value;
  if (!JsonUtil::ReadFile(path, &value) || !value.isObject() || !value.isMember(key) ||
      !value[key].isString()) {
    return fallback;
  }
  return value[key].asString();
}

// Forwards the configuration wrapper's virtual calls to the static helpers, so both share the same
// kept answers. The empty path selects the node's own reset state file.
class UtilsNodeIdentity : public configs::NodeIdentity {
 public:
  int64_t GetCurrentNodeId() override { return Utils::GetCurrentNodeId(); }
  std::string GetPrimaryInterfaceNameFromProductHelper() override {
    return Utils::GetPrimaryInterfaceNameFromProductHelper();
  }
  std::string GetPrimaryInterfaceName(const std::string& name) override {
    return Utils::GetPrimaryInterfaceName(name);
  }
  std::string GetNonVipIpAddress() override { return Utils::GetNonVipIpAddress(); }
  bool IsNetworkInPreRebootStateOrNotInResetState() override {
    return Utils::IsNetwokInPreRebootStateOrNotInResetState("");
  }
};

}  // namespace

Utils::NodePaths Utils::DefaultNodePaths() {
  // An unset message returns its field defaults. The initialiser below is positional and all
  // members are strings, so its order must follow NodePaths; a swap would still compile.
  const configs::NodeConfigProto defaults;
  return {defaults.software_bin_dirpath(), defaults.node_id_filepath(),
          defaults.cluster_reset_state_filepath(), defaults.cluster_disaggregate_state_filepath()};
}

// The paths are replaced before the answers are dropped; otherwise a concurrent call could store
// an answer from the old paths again. Locks are taken one at a time, which avoids a deadlock with
// callers that nest them, and taking each waits for a run in progress.
void Utils::SetNodePathsForTesting(const NodePaths& paths) {
  State& s = S();
  {
    std::lock_guard<std::mutex> l(s.paths_mu);
    s.paths = paths;
  }
  auto forget = [](auto* kept) {
    std::lock_guard<std::mutex> l(kept->mu);
    kept->value.reset();
  };
  forget(&s.primary_interface);
  forget(&s.bond_bridge);
  forget(&s.ip_preference);
  {
    std::lock_guard<std::mutex> l(s.node_id_mu);
    s.node_id.reset();
  }
  // Dropped after the interface and bridge answers because it is derived from them; cleared
  // earlier, it could be rebuilt from the old ones.
  std::lock_guard<std::mutex> l(s.non_vip_mu);
  s.non_vip_primary_name.reset();
}

void Utils::SetZentorInTestMode() { FLAGS_zentor_in_test_mode = true; }
bool Utils::IsZentorInTestMode() { return FLAGS_zentor_in_test_mode; }

std::string Utils::RunProductHelperAndGetPrimaryInterfaceName(bool* ok) {
  RunResult r = RunScript("primary_interface_name.sh", 5, 5);
  // An empty answer is retried like a failure, but a missing script is not, since waiting would
  // not make it appear. With the default pause the worst case is 10 + 5 + 15 = 30 s.
  if ((r.status != 0 || r.out.empty()) && !r.missing) {
    std::this_thread::sleep_for(std::chrono::milliseconds(FLAGS_command_retry_interval_msecs));
    r = RunScript("primary_interface_name.sh", 10, 5);
  }
  // Exit status 0 with no output returns an empty name but is not kept, so the next call asks
  // again.
  if (ok) *ok = r.status == 0 && !r.out.empty();
  if (r.status != 0) {
    LogFailure("primary interface name", r, "no interface is used");
    return "";
  }
  LOG(INFO) << "Primary interface name is '" << r.out << "'";
  return r.out;
}

std::string Utils::RunProductHelperAndGetBondBridgeMapping(bool* ok) {
  const RunResult r = RunScript("get_bond_bridge_mapping.sh", 5, 5);
  // Unlike the interface name, empty output with status 0 is a valid answer here: no bridges, and
  // that is kept.
  if (ok) *ok = r.status == 0;
  if (r.status != 0) {
    LogFailure("bond bridge mapping", r, "no interface is bridged");
    return "";
  }
  LOG(INFO) << "Bond bridge mapping output is '" << r.out << "'";
  return r.out;
}

int32_t Utils::RunProductHelperAndGetIpPreference(bool* ok) {
  const RunResult r = RunScript("get_ip_preference.sh", 5, 5);
  // Set first so that both early returns report an answer not worth keeping.
  if (ok) *ok = false;
  if (r.status != 0) {
    LogFailure("IP preference", r, "IPv4 is preferred");
    return 1;
  }
  LOG(INFO) << "IP preference is '" << r.out << "'";
  char* end = nullptr;
  // Leading digits are enough: "2 x" gives 2. The range is not checked here; GetNonVipIpAddress
  // rejects values other than 1 and 2.
  const long value = std::strtol(r.out.c_str(), &end, 10);
  // No number: IPv4, and the script is asked again next time.
  if (end == r.out.c_str()) return 1;
  if (ok) *ok = true;
  return static_cast<int32_t>(value);
}

std::string Utils::GetPrimaryInterfaceNameFromProductHelper() {
  return KeptAnswer(&S().primary_interface,
                    [](bool* ok) { return RunProductHelperAndGetPrimaryInterfaceName(ok); });
}

std::string Utils::GetPrimaryInterfaceName(std::string name) {
  if (name.empty()) name = GetPrimaryInterfaceNameFromProductHelper();
  if (IsInterfaceBridged(name)) return ConvertPhysicalInterfaceNameToBridgeName(name);
  return name;
}

// Both pointers must be non-null; their previous contents are replaced. The maps moved out are
// this call's own copy, so the kept ones stay intact.
void Utils::GetBondBridgeMapping(StringMap* bond_map, StringMap* bridge_map) {
  auto maps = BondBridgeMaps();
  *bond_map = std::move(maps.first);
  *bridge_map = std::move(maps.second);
}

bool Utils::IsInterfaceBridged(const std::string& name) {
  // Names that do not begin with "bond" are answered without touching the maps, so no script runs
  // for them.
  if (name.rfind("bond", 0) != 0) {
    LOG(INFO) << "IsInterfaceBridged" << ": passed interface not bond." << name;
    return false;
  }
  const bool bridged = BondBridgeMaps().first.count(name) > 0;
  LOG(INFO) << "IsInterfaceBridged " << name << (bridged ? " is bridged." : " is not bridged.");
  return bridged;
}

std::string Utils::ConvertPhysicalInterfaceNameToBridgeName(const std::string& name) {
  return ConvertThrough(BondBridgeMaps().first, name);
}

std::string Utils::ConvertBridgeNameToPhysicalInterfaceName(const std::string& name) {
  return ConvertThrough(BondBridgeMaps().second, name);
}

int32_t Utils::GetIpPreference() {
  if (FLAGS_zentor_use_actual_ip_in_unit_test_mode) return 1;
  return KeptAnswer(&S().ip_preference,
                    [](bool* ok) { return RunProductHelperAndGetIpPreference(ok); });
}

// Takes the first interface with a usable address and consults the primary interface name only
// when a second one turns up. A single-address node therefore never needs that script here.
std::string Utils::GetNonVipIpAddress() {
  if (FLAGS_zentor_in_test_mode && !FLAGS_zentor_use_actual_ip_in_unit_test_mode) {
    // Test servers sharing a port on 127.0.0.1 to .3 are each their bind
    // address.
    const std::string& bind = FLAGS_sunrpc_server_bind_address;
    net::Ip6Address address;
    if (bind.rfind("127.", 0) == 0 && address.Reset(bind)) return bind;
    return "127.0.0.1";
  }
  const int32_t preference = GetIpPreference();
  if (preference != 1 && preference != 2) {
    LOG(ERROR) << "Invalid ip preference " << preference;
    return "";
  }
  const bool v6 = preference == 2;
  const auto map = net::NetInterfaceInfo::GetInterfaceMap(true);
  std::string answer;
  for (const auto& [name, iface] : *map) {
    // Alias names such as "eth0:1" are skipped, then interfaces whose names start with one of the
    // listed prefixes.
    if (name.find(':') != std::string::npos) continue;
    bool skipped = false;
    for (const char* prefix : {"virbr", "docker", "flannel", "cni", "asa"})
      if (name.rfind(prefix, 0) == 0) skipped = true;
    if (skipped) continue;
    const std::string address = v6 ? iface->GetGlobalIpv6Address().IpAddrStr(false)
                                   : iface->GetGlobalIpv4Address().ToString();
    // These are the unspecified addresses, taken to mean that the interface has none in the chosen
    // family.
    if (address == "::" || address == "0.0.0.0") continue;
    LOG(INFO) << "interface " << name << " address " << address;
    if (answer.empty()) {
      answer = address;
      continue;
    }
    LOG(WARNING) << "Found a node with multiple non vip non vlan ip " << "addresses.";
    std::string primary;
    {
      std::lock_guard<std::mutex> l(S().non_vip_mu);
      // Runs with non_vip_mu held and takes the interface, bridge and path locks inside, so code
      // holding one of those must not take non_vip_mu.
      if (!S().non_vip_primary_name) S().non_vip_primary_name = GetPrimaryInterfaceName("");
      primary = *S().non_vip_primary_name;
    }
    if (!primary.empty() && name != primary) {
      LOG(INFO) << "Skipping non primary interface address: " << address << " of interface "
                << name;
      continue;
    }
    answer = address;
  }
  return answer;
}

int64_t Utils::GetCurrentNodeId() {
  // Held across the file read, so simultaneous first callers cause one read; Paths() takes
  // paths_mu inside it.
  std::lock_guard<std::mutex> l(S().node_id_mu);
  if (!S().node_id) S().node_id = JsonUtil::LoadIdFromJsonFile(Paths().node_id_file);
  return *S().node_id;
}

std::string Utils::GetClusterNetworkResetState(std::string path) {
  return ReadState(std::move(path), Paths().reset_state_file, "resetState", "kNotInResetState");
}

// A missing or unreadable state file reads as kNotInResetState and so gives true; any other state
// string gives false.
bool Utils::IsNetwokInPreRebootStateOrNotInResetState(const std::string& path) {
  const std::string state = GetClusterNetworkResetState(path);
  return state == "kPreReboot" || state == "kNotInResetState";
}

std::string Utils::GetClusterDisaggregateState(std::string path) {
  return ReadState(std::move(path), Paths().disaggregate_state_file, "disaggregateState",
                   "kNotInDisaggregatedState");
}

void Utils::InstallNodeIdentity() {
  // One instance lives for the rest of the process, so the pointer handed over stays valid and
  // repeated calls install the same object.
  static UtilsNodeIdentity* const identity = new UtilsNodeIdentity();
  configs::SetNodeIdentity(identity);
}

}  // namespace tarvex::zentor
