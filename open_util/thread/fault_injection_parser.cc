/*
 * Turns three comma separated flag strings into calls on the fault-site registry, one flag per
 * site type. A question for a type ends in one shared step, which compares the flag's current text
 * with the text last applied and stops if they are equal. A changed text is recorded under a spin
 * lock that all three types share, then split at commas and colons and applied entry by entry
 * after the lock is dropped. The module initializer must have run before the first question that
 * finds FLAGS_crash_injector_enabled set. A malformed entry is logged and skipped, and the entries
 * after it still apply.
 */
#include "open_util/thread/fault_injection_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/thread/module.h"
#include "open_util/thread/spin_lock.h"

DEFINE_string(crash_injection_setting, "",
              "A comma separated sequence of crash injection settings. Each setting is one of "
              "DISABLE[:<subsystem_name>[:<site_name>]] RESET[:<subsystem_name>[:<site_name>]] "
              "SET:<subsystem_name>:<site_name>:<probability>. The sequence is applied in the "
              "order specified. If empty, all crash injection points will be disabled.");
DEFINE_string(error_injection_setting, "",
              "A comma separated sequence of error injection settings. Each setting is one of "
              "DISABLE[:<subsystem_name>[:<site_name>]] RESET[:<subsystem_name>[:<site_name>]] "
              "SET:<subsystem_name>:<site_name>:<probability> "
              "SET_INTERVAL:<subsystem_name>:<site_name>:<error_window_msec>:<interval_window_"
              "msec>. The sequence is applied in the order specified. If empty, all error "
              "injection points will be disabled.");
DEFINE_string(cancel_injection_setting, "",
              "A comma separated sequence of cancel injection settings. Each setting is one of "
              "DISABLE[:<subsystem_name>[:<site_name>]] RESET[:<subsystem_name>[:<site_name>]] "
              "SET:<subsystem_name>:<site_name>:<probability> "
              "SET_INTERVAL:<subsystem_name>:<site_name>:<error_window_msec>:<interval_window_"
              "msec>. The sequence is applied in the order specified. If empty, all cancel "
              "injection points will be disabled.");
DECLARE_bool(crash_injector_enabled);

namespace tarvex::thread {

namespace {

// Guards the three strings below. All four pointers stay null until the module initializer has
// run.
SpinLock* last_injection_setting_sl = nullptr;
std::string* last_crash_injection_setting = nullptr;
std::string* last_error_injection_setting = nullptr;
std::string* last_cancel_injection_setting = nullptr;

// errno is cleared first because strtoll reports overflow only by setting it. A field with no
// number at its start, such as an empty one, leaves end at the beginning and is refused, and *out
// is written only on success.
bool ReadInt64(const std::string& text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return false;
  *out = v;
  return true;
}

bool ReadFloat(const std::string& text, float* out) {
  char* end = nullptr;
  errno = 0;
  const float v = strtof(text.c_str(), &end);
  if (end == text.c_str() || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Names in an entry must be registered for the type; the registry treats
// unknown names as fatal, and the flags are operator input.
bool KnownSite(FaultSiteType type, const std::string& subsystem, const std::string& site,
               const std::vector<std::string>& entry) {
  // An empty subsystem addresses the whole type, as in a bare DISABLE, so there is no name to look
  // up.
  if (subsystem.empty() || FaultSiteRegistry::HasFaultSite(type, subsystem, site)) return true;
  LOG(ERROR) << "Unknown fault site in injection entry: " << boost::algorithm::join(entry, ":");
  return false;
}

}  // namespace

// The starting text "RESET" differs from the flags' empty default, so the first question for each
// type counts as a change and applies DISABLE.
REGISTER_MODULE_INITIALIZER(open_util_thread_fault_injection_parser, {
  last_injection_setting_sl = new SpinLock("");
  last_crash_injection_setting = new std::string("RESET");
  last_error_injection_setting = new std::string("RESET");
  last_cancel_injection_setting = new std::string("RESET");
});

void FaultInjectionParser::MaybeParseAndApplyGflag(FaultSiteType site_type) {
  switch (site_type) {
    case FaultSiteType::kCrashSite: MaybeParseAndApplyCrashGflag(); break;
    case FaultSiteType::kErrorSite: MaybeParseAndApplyErrorGflag(); break;
    case FaultSiteType::kCancelSite: MaybeParseAndApplyCancelGflag(); break;
    default: break;
  }
}

// Declared with the registry, which asks before each lookup.
void FaultSiteRegistry::MaybeParseAndApplyGflag(FaultSiteType site_type) {
  FaultInjectionParser::MaybeParseAndApplyGflag(site_type);
}

void FaultInjectionParser::MaybeParseAndApplyCrashGflag() {
  MaybeParseAndApplyGflag(FaultSiteType::kCrashSite, FLAGS_crash_injection_setting,
                          last_crash_injection_setting);
}

void FaultInjectionParser::MaybeParseAndApplyErrorGflag() {
  MaybeParseAndApplyGflag(FaultSiteType::kErrorSite, FLAGS_error_injection_setting,
                          last_error_injection_setting);
}

void FaultInjectionParser::MaybeParseAndApplyCancelGflag() {
  MaybeParseAndApplyGflag(FaultSiteType::kCancelSite, FLAGS_cancel_injection_setting,
                          last_cancel_injection_setting);
}

void FaultInjectionParser::MaybeParseAndApplyGflag(FaultSiteType site_type,
                                                   const std::string& setting,
                                                   std::string* last_injection_setting) {
  // This one switch gates error and cancel sites as well as crash sites. While it is off nothing
  // is recorded, so a setting given in the meantime is applied at the first question after it is
  // turned on.
  if (!FLAGS_crash_injector_enabled) return;
  CHECK(last_injection_setting_sl);
  std::string effective;
  {
    // The text is recorded before its entries are applied, and the lock is dropped before the
    // registry is called. If applying an entry leads to another question of this type, that
    // question finds the texts equal and returns, instead of recursing or spinning on a lock its
    // own thread holds.
    ScopedSpinLocker sl(last_injection_setting_sl);
    CHECK(last_injection_setting);
    if (setting == *last_injection_setting) return;
    *last_injection_setting = setting;
    // The leading DISABLE clears what an earlier text had set, so "SET:a:b:0.5" becomes
    // "DISABLE,SET:a:b:0.5". An empty text gets no comma, since that would add an empty entry at
    // the end.
    effective = setting.empty() ? "DISABLE" : "DISABLE," + setting;
  }
  LOG(WARNING) << "Applying injection_setting: " << effective << " for site type "
               << static_cast<int>(site_type);
  ParseFaultInjectionsFromGflag(effective, [site_type](const std::vector<std::string>& parts) {
    ApplyFaultSiteEntry(site_type, parts);
  });
}

// Splits at commas, then at colons, and hands over the entries in text order.
// "DISABLE,SET:a:b:0.5" gives {"DISABLE"} and then {"SET", "a", "b", "0.5"}. Empty fields are
// kept, so positions within an entry do not shift.
void FaultInjectionParser::ParseFaultInjectionsFromGflag(
    const std::string& setting, const std::function<void(const std::vector<std::string>&)>& fn) {
  std::vector<std::string> items;
  boost::algorithm::split(items, setting, [](char c) { return c == ','; });
  for (const std::string& item : items) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, item, [](char c) { return c == ':'; });
    fn(parts);
  }
}

void FaultInjectionParser::ApplyFaultSiteEntry(FaultSiteType site_type,
                                               const std::vector<std::string>& entry_vec) {
  CHECK(!entry_vec.empty());
  const std::string& command = entry_vec[0];
  // Missing fields become empty names, which lets DISABLE and RESET cover a whole type or
  // subsystem with the same code that handles a single site.
  const std::string subsystem = entry_vec.size() > 1 ? entry_vec[1] : std::string();
  const std::string site = entry_vec.size() > 2 ? entry_vec[2] : std::string();
  // The field count is part of the match: a known command with the wrong number of fields falls
  // through to the warning at the end.
  if (command == "SET_INTERVAL" && entry_vec.size() == 5) {
    int64_t error_window = 0, interval_window = 0;
    if (!ReadInt64(entry_vec[3], &error_window) || !ReadInt64(entry_vec[4], &interval_window)) {
      LOG(ERROR) << "Invalid fault injection interval windows" << entry_vec[3] << " "
                 << entry_vec[4];
      return;
    }
    // Intervals are refused for crash sites. The error window must fit in the interval window: 200
    // and 1000 pass, 1000 and 200 do not.
    if (site_type == FaultSiteType::kCrashSite || error_window > interval_window ||
        subsystem.empty() || site.empty()) {
      LOG(ERROR) << "Invalid fault injection interval windows" << entry_vec[3] << " "
                 << entry_vec[4];
      return;
    }
    if (!KnownSite(site_type, subsystem, site, entry_vec)) return;
    FaultSiteRegistry::SetFaultSiteProperties(site_type, subsystem, site, 0, 0, error_window,
                                              interval_window);
    return;
  }
  if (command == "SET" && entry_vec.size() == 4) {
    float probability = 0;
    // The finite test is needed because strtof accepts "nan", and a NaN would pass both range
    // comparisons.
    if (!ReadFloat(entry_vec[3], &probability) || !std::isfinite(probability) ||
        probability < 0 || probability > 1) {
      LOG(ERROR) << "Invalid fault injection probability" << entry_vec[3];
      return;
    }
    if (subsystem.empty() || site.empty()) {
      LOG(WARNING) << "Invalid fault injection entry: " << boost::algorithm::join(entry_vec, ":");
      return;
    }
    // A cancel site is handed to the registry's insert before the known-site check below, so the
    // entry may name a site that has not been registered yet.
    if (site_type == FaultSiteType::kCancelSite) {
      FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType::kCancelSite, subsystem, site,
                                              probability, 0, 0);
    }
    if (!KnownSite(site_type, subsystem, site, entry_vec)) return;
    FaultSiteRegistry::SetFaultSiteProperties(site_type, subsystem, site, probability, 0, 0, 0);
    return;
  }
  if (command == "DISABLE") {
    if (!KnownSite(site_type, subsystem, site, entry_vec)) return;
    FaultSiteRegistry::DisableFaultSites(site_type, subsystem, site);
    return;
  }
  if (command == "RESET") {
    if (!KnownSite(site_type, subsystem, site, entry_vec)) return;
    FaultSiteRegistry::ResetFaultSiteProbability(site_type, subsystem, site);
    return;
  }
  LOG(WARNING) << "Invalid fault injection entry: " << boost::algorithm::join(entry_vec, ":");
}

}  // namespace tarvex::thread
