#include "util/utils/version_util.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/misc/func_name.h"
#include "util/utils/panic.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

struct VersionFlags {
  bool* time_tracking_disabled;
};

VersionFlags& Flags() {
  static VersionFlags* f = [] {
    auto* x = new VersionFlags;
    x->time_tracking_disabled =
        goflag::Bool("time_tracking_service_disabled", !IsQaBuild(), "Flag to disable the time tracking service.");
    goflag::Bool("quelby_write_bytes_in_csv", false,
                 "When true write all CSV in actual bytes instead of conversion to GiB or human readable units");
    goflag::Bool("force_adapter_access_through_trevan", false,
                 "Force all the trevan supported adapter workflows to go through trevan");
    return x;
  }();
  return *f;
}

// Start-up: the flags, and the process-wide rand() seeded from the clock.
const bool kRegistered = [] {
  RegisterVersionFlags();
  std::srand(static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));
  return true;
}();

const std::regex& VersionRegex() {
  static const std::regex* re = new std::regex("(.*)_([a-z]+)-(\\d{8})_([0-9a-f]{8})$");
  return *re;
}

struct SemVer {
  int64_t part[3] = {0, 0, 0};
  int given = 0;
  std::string pre;
};

bool ParseSemVer(std::string s, SemVer* v) {
  s = TrimSpace(s);
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  auto plus = s.find('+');
  if (plus != std::string::npos) s = s.substr(0, plus);
  auto dash = s.find('-');
  if (dash != std::string::npos) {
    v->pre = s.substr(dash + 1);
    if (v->pre.empty()) return false;
    s = s.substr(0, dash);
  }
  auto parts = Split(s, ".", false, false);
  if (parts.empty() || parts.size() > 3) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].size() > 18) return false;
    for (char c : parts[i])
      if (c < '0' || c > '9') return false;
    v->part[i] = std::stoll(parts[i]);
  }
  v->given = static_cast<int>(parts.size());
  return true;
}

int Compare(const SemVer& a, const SemVer& b) {
  for (int i = 0; i < 3; ++i)
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  return a.pre < b.pre ? -1 : 1;
}

}  // namespace

void RegisterVersionFlags() { Flags(); }

Result<std::string> GetSwPackageVersion(const std::string& fileName) {
  std::string rest = fileName;
  const std::string ext = ".tar.gz";
  if (rest.size() >= ext.size() && rest.compare(rest.size() - ext.size(), ext.size(), ext) == 0)
    rest.resize(rest.size() - ext.size());
  if (rest.rfind("tarvex-", 0) != 0) {
    std::string msg = "Software package " + rest + " does not have 'tarvex' as a prefix";
    glog::Error(msg);
    return {"", Error::New(msg)};
  }
  rest = rest.substr(7);
  if (std::regex_search(rest, VersionRegex())) return {rest, Error()};
  std::string msg = "Malformed software package file: " + fileName;
  glog::Error(msg);
  return {"", Error::New(msg)};
}

std::string GetSwVersionFromPackageUrl(const std::string& url) {
  auto slash = url.rfind('/');
  auto [v, err] = GetSwPackageVersion(slash == std::string::npos ? url : url.substr(slash + 1));
  if (err) {
    glog::Errorln("Error getting package version from url:", url, "Error:", err.Message());
    return "";
  }
  return v;
}

bool CheckSemVersionConstraints(const std::string& version, const std::string& constraints) {
  if (constraints.empty()) return true;
  struct C {
    std::string op;
    SemVer v;
  };
  std::vector<C> cs;
  for (const auto& item : Split(constraints, ",", true, false)) {
    size_t i = 0;
    while (i < item.size() && std::string("=!<>~").find(item[i]) != std::string::npos) ++i;
    C c{item.substr(0, i), {}};
    if (c.op.empty()) c.op = "=";
    static const char* ops[] = {"=", "!=", ">", "<", ">=", "<=", "~>"};
    bool known = false;
    for (const char* o : ops) known |= c.op == o;
    if (!known || !ParseSemVer(item.substr(i), &c.v))
      Panic("improper constraint: " + constraints);
    cs.push_back(c);
  }
  SemVer v;
  if (!ParseSemVer(version, &v)) return false;
  for (const auto& c : cs) {
    int cmp = Compare(v, c.v);
    bool ok;
    if (c.op == "=") ok = cmp == 0;
    else if (c.op == "!=") ok = cmp != 0;
    else if (c.op == ">") ok = cmp > 0;
    else if (c.op == "<") ok = cmp < 0;
    else if (c.op == ">=") ok = cmp >= 0;
    else if (c.op == "<=") ok = cmp <= 0;
    else {
      // ~>: at least c.v and below the next value of its second-to-last given part.
      SemVer upper;
      int bump = std::max(0, c.v.given - 2);
      for (int k = 0; k < bump; ++k) upper.part[k] = c.v.part[k];
      upper.part[bump] = c.v.part[bump] + 1;
      ok = cmp >= 0 && Compare(v, upper) < 0;
    }
    if (!ok) return false;
  }
  return true;
}

int64_t CurrentTimeInMillis() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() /
         1000000;
}

void TimeTrack(std::chrono::steady_clock::time_point start, std::source_location loc) {
  if (*Flags().time_tracking_disabled) return;
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  std::string name = misc::FuncName(loc);
  if (!name.empty()) glog::Info("Spent " + goflag::FormatDuration(d) + " running " + name);
  else glog::Info("Spent " + goflag::FormatDuration(d));
  glog::Flush();
}

std::string ConvertBytesToHumanReadableUnits(const int64_t* bytes) {
  if (!bytes || *bytes < 0) return "-";
  int64_t b = *bytes;
  if (b < KKiBUnit) return std::to_string(b) + " bytes";
  struct U {
    int64_t size;
    const char* name;
  } units[] = {{KKiBUnit, "KiB"}, {KMiBUnit, "MiB"}, {KGiBUnit, "GiB"},
               {KTiBUnit, "TiB"}, {KPiBUnit, "PiB"}, {KEiBUnit, "EiB"}};
  size_t i = 0;
  while (i + 1 < std::size(units) && b >= units[i + 1].size) ++i;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(b) / static_cast<double>(units[i].size), units[i].name);
  return buf;
}

std::string ConvertBytesPerSecondToBandwidthString(const int64_t* bps) {
  if (!bps || *bps < 1) return "No Limit";
  return ConvertBytesToHumanReadableUnits(bps) + "ps";
}

Result<int64_t> GetTotalMemoryInKB() {
  auto [out, err] = Execute(Tools().grep, {"MemTotal", "/proc/meminfo"});
  if (err) return {0, err};
  auto f = Split(out, " ", true, true);
  if (f.size() < 2) return {0, Error::New("unexpected meminfo line: " + out)};
  int64_t v = 0;
  bool ok = !f[1].empty() && f[1].size() < 19;
  for (char c : f[1]) ok = ok && c >= '0' && c <= '9';
  if (!ok) return {0, Error::New("strconv.ParseInt: parsing \"" + f[1] + "\": invalid syntax")};
  for (char c : f[1]) v = v * 10 + (c - '0');
  return {v, Error()};
}

Result<int64_t> GetTotalMemoryInGB() {
  auto [kb, err] = GetTotalMemoryInKB();
  if (err) return {0, err};
  return {kb / 1048576, Error()};
}

}  // namespace util::utils
