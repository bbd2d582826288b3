#include "open_util/thread/crash_injector.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/city_hash.h"
#include "open_util/base/monotonic_time.h"
#include "open_util/base/random.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/fault_injector.pb.h"
#include "open_util/thread/module.h"
#include "open_util/thread/spin_lock.h"

DEFINE_bool(crash_injector_enabled, false, "Whether crash injection framework is active.");
DEFINE_int32(crash_injector_min_crash_delay_secs, 120,
             "To prevent crashing a process too frequently and introduce some randomness in the "
             "timing, crash injector will pick a random delay between min_crash_delay_secs and "
             "max_crash_delay_secs and disable crash injection before the random delay is "
             "reached after process initialization.");
DEFINE_int32(crash_injector_max_crash_delay_secs, 600,
             "To prevent crashing a process too frequently and introduce some randomness in the "
             "timing, crash injector will pick a random delay between min_crash_delay_secs and "
             "max_crash_delay_secs and disable crash injection before the random delay is "
             "reached after process initialization.");
DECLARE_string(cancel_injection_setting);

namespace tarvex::thread {

namespace {

enum InjectionType : int32_t {
  kOff = 0,
  kPanic = 1,
  kReturn = 2,
  kPrint = 3,
  kSleep = 4,
  kSkip = 5,
  kEnd = 6,
};

const char* const injection_strings[] = {"off", "panic", "return", "print", "sleep", "skip"};

std::string PrintInjectionType(int32_t type) {
  static const char* const kNames[] = {"Off", "Panic", "Return", "Print", "Sleep", "Skip", "End"};
  LOG_IF(FATAL, type < 0 || type > 6) << "Unrecognized InjectionType value: " << type;
  return kNames[type];
}

struct InjectionTerm {
  int32_t type = kOff;
  int32_t arg = 0;
  int32_t probability = 1000000;
  int32_t count = 0;
};

struct FaultSiteProperties {
  float probability = 0;
  float default_probability = 0;
  int64_t down_ms = 0;
  int64_t default_error_window_msec = 0;
  int64_t error_window_msec = 0;
  int64_t default_interval_window_msec = 0;
  int64_t interval_window_msec = 0;
  int64_t fault_count = 0;
  int64_t execution_count = 0;
  std::list<InjectionTerm> terms;
  bool has_spec = false;
};

typedef std::unordered_map<std::string, std::unordered_map<std::string, FaultSiteProperties>>
    SubsystemsMap;

SubsystemsMap* _crash_subsystems_map = nullptr;
SubsystemsMap* _error_subsystems_map = nullptr;
SubsystemsMap* _cancel_subsystems_map = nullptr;
std::unordered_map<std::string, std::set<std::string>>* _exercised_crash_subsystems_map = nullptr;
SpinLock* _fault_site_map_sl = nullptr;
ACMRandom* _acm_random = nullptr;
int64_t crash_injection_start_time_msecs = 0;
bool allow_crash_sites_without_destroy_func = false;
EventDriver* crash_ed = nullptr;
std::once_flag crash_ed_once;
std::function<int64_t()>* window_clock = nullptr;

SubsystemsMap* MapFor(FaultSiteType site_type) {
  switch (site_type) {
    case FaultSiteType::kCrashSite: return _crash_subsystems_map;
    case FaultSiteType::kErrorSite: return _error_subsystems_map;
    default: return _cancel_subsystems_map;
  }
}

FaultSiteProperties* GetFaultSitePropertiesLocked(FaultSiteType site_type,
                                                  std::string_view subsystem_name,
                                                  std::string_view site_name) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(_fault_site_map_sl->IsAcquired());
  SubsystemsMap* subsystems_map = MapFor(site_type);
  auto subsystem_iter = subsystems_map->find(std::string(subsystem_name));
  CHECK(subsystem_iter != subsystems_map->end())
      << subsystem_name << " is missing for site_type=" << static_cast<int>(site_type);
  auto site_iter = subsystem_iter->second.find(std::string(site_name));
  CHECK(site_iter != subsystem_iter->second.end())
      << site_name << " is missing for subsystem=" << subsystem_name
      << ", site_type=" << static_cast<int>(site_type);
  return &site_iter->second;
}

int64_t WindowNowMsecs() {
  if (window_clock && *window_clock) return (*window_clock)();
  return WallTime::ApproxNowUsecs() / 1000;
}

void UpdateFaultSitePropertyHelper(FaultSiteType site_type, std::string_view subsystem_name,
                                   std::string_view site_name, bool reset) {
  CHECK(FLAGS_crash_injector_enabled);
  ScopedSpinLocker sl(_fault_site_map_sl);
  auto update = [reset](FaultSiteProperties* p) {
    if (reset) {
      p->probability = p->default_probability;
      p->error_window_msec = p->default_error_window_msec;
      p->interval_window_msec = p->default_interval_window_msec;
    } else {
      p->probability = 0;
      p->error_window_msec = 0;
      p->interval_window_msec = 0;
    }
  };
  SubsystemsMap* subsystems_map = MapFor(site_type);
  if (subsystem_name.empty()) {
    for (auto& [subsystem, sites] : *subsystems_map) {
      for (auto& [site, props] : sites) update(&props);
    }
    return;
  }
  if (!site_name.empty()) {
    update(GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name));
    return;
  }
  auto subsystem_iter = subsystems_map->find(std::string(subsystem_name));
  CHECK(subsystem_iter != subsystems_map->end()) << subsystem_name;
  for (auto& [site, props] : subsystem_iter->second) update(&props);
}

// Reads a decimal number with an optional fraction; returns the position
// after it or null. `*fraction_millionths_of_pct` holds the fraction in
// ten-thousandths (rounded at the fifth digit).
const char* ParseNumber(const char* p, int64_t* integer, int64_t* fraction, bool* has_fraction) {
  *integer = 0;
  *fraction = 0;
  *has_fraction = false;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    if (*integer < 1000000000) *integer = *integer * 10 + (*p - '0');
    ++p;
    digits = true;
  }
  if (*p == '.') {
    ++p;
    if (!(*p >= '0' && *p <= '9')) return nullptr;
    *has_fraction = true;
    int n = 0;
    int64_t f = 0;
    bool round_up = false;
    while (*p >= '0' && *p <= '9') {
      if (n < 4) {
        f = f * 10 + (*p - '0');
      } else if (n == 4) {
        round_up = *p >= '5';
      }
      ++n;
      ++p;
    }
    for (int k = std::min(n, 4); k < 4; ++k) f *= 10;
    *fraction = f + (round_up ? 1 : 0);
    digits = true;
  }
  return digits ? p : nullptr;
}

const char* parse_term(FaultSiteProperties* props, const char* p) {
  InjectionTerm term;
  while ((*p >= '0' && *p <= '9') || *p == '.') {
    int64_t integer, fraction;
    bool has_fraction;
    p = ParseNumber(p, &integer, &fraction, &has_fraction);
    if (!p) return nullptr;
    if (*p == '%') {
      int64_t prob = std::min<int64_t>(integer, 100) * 10000 + fraction;
      term.probability = static_cast<int32_t>(std::min<int64_t>(prob, 1000000));
      ++p;
    } else if (*p == '*') {
      if (integer <= 0 || fraction != 0 || integer > 2147483647) return nullptr;
      term.count = static_cast<int32_t>(integer);
      ++p;
    } else {
      return nullptr;
    }
  }
  const char* word = p;
  while (*p >= 'a' && *p <= 'z') ++p;
  const std::string action(word, p - word);
  if (action.empty()) return nullptr;
  int type = -1;
  for (int i = 0; i < 6; ++i) {
    if (action == injection_strings[i]) type = i;
  }
  if (type < 0) return nullptr;
  term.type = type;
  if (*p == '(') {
    ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return nullptr;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(p, &end, 0);
    if (end == p || *end != ')' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
      return nullptr;
    }
    term.arg = static_cast<int32_t>(v);
    p = end + 1;
  }
  props->terms.push_back(term);
  return p;
}

// Answers a question of a site in chain mode; may release `sl` (sleep).
bool EvaluateTerms(std::string_view site_name, FaultSiteProperties* props, ScopedSpinLocker* sl) {
  VLOG(1) << "Evaluating " << site_name << "...";
  auto& terms = props->terms;
  for (auto it = terms.begin(); it != terms.end();) {
    const bool fires = it->probability > 999999 || (rand() % 1000000) <= it->probability;
    if (!fires) {
      ++it;
      continue;
    }
    ++props->fault_count;
    bool answer = false;
    bool stop = true;
    switch (it->type) {
      case kPanic:
        LOG(FATAL) << site_name << " fired! Crashing...";
        break;
      case kReturn:
        LOG(WARNING) << site_name << " fired! (returning " << it->arg << ")";
        answer = true;
        break;
      case kPrint:
        LOG(WARNING) << site_name << " fired!";
        stop = it->arg == 0;
        break;
      case kSkip:
        LOG(WARNING) << site_name << " skipped (" << it->count - 1 << " time(s) more)";
        break;
      case kSleep: {
        const int32_t arg = it->arg;
        terms.erase(it);
        sl->Unlock();
        if (arg != 0) {
          LOG(WARNING) << site_name << " sleeping for " << arg << " ms...";
          WallTime::SleepMsecs(arg);
        }
        return false;
      }
      default:
        // A fired "off" term answers false and lets the chain go on.
        stop = false;
        break;
    }
    bool removed = false;
    if (it->count > 0 && --it->count == 0) {
      it = terms.erase(it);
      removed = true;
    } else {
      ++it;
    }
    if (stop) {
      if (removed) {
        while (it != terms.end() && it->type == kOff) it = terms.erase(it);
      }
      return answer;
    }
  }
  return false;
}

}  // namespace

REGISTER_MODULE_INITIALIZER(open_util_thread_crash_injector, {
  _crash_subsystems_map = new SubsystemsMap();
  _error_subsystems_map = new SubsystemsMap();
  _cancel_subsystems_map = new SubsystemsMap();
  _exercised_crash_subsystems_map = new std::unordered_map<std::string, std::set<std::string>>();
  _fault_site_map_sl = new SpinLock("");
  _acm_random = new ACMRandom(ACMRandom::HostnamePidTimeSeed());
  window_clock = new std::function<int64_t()>();
});

void FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType site_type,
                                             const std::string& subsystem_name,
                                             const std::string& site_name,
                                             float default_probability,
                                             int64_t default_error_window_msec,
                                             int64_t default_interval_window_msec) {
  if (!FLAGS_crash_injector_enabled) return;
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl);
  FaultSiteProperties props;
  props.probability = default_probability;
  props.default_probability = default_probability;
  props.default_error_window_msec = default_error_window_msec;
  props.default_interval_window_msec = default_interval_window_msec;
  auto rv = (*MapFor(site_type))[subsystem_name].emplace(site_name, std::move(props));
  CHECK((site_type == FaultSiteType::kCancelSite) || rv.second) << "site_name: " << site_name;
}

void FaultSiteRegistry::SetFaultSiteProperties(FaultSiteType site_type,
                                               std::string_view subsystem_name,
                                               std::string_view site_name, float probability,
                                               int64_t down_ms, int64_t error_window_msec,
                                               int64_t interval_window_msec) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(site_type == FaultSiteType::kCrashSite || down_ms == 0);
  CHECK(site_type == FaultSiteType::kErrorSite || site_type == FaultSiteType::kCancelSite ||
        (error_window_msec == 0 && interval_window_msec == 0));
  CHECK_GE(probability * kMaxRandomForProbability, 0.0);
  CHECK_LE(probability, 1.0);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl);
  FaultSiteProperties* props = GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name);
  props->probability = probability;
  props->down_ms = down_ms;
  CHECK_LE(error_window_msec, interval_window_msec) << site_name;
  props->error_window_msec = error_window_msec;
  props->interval_window_msec = interval_window_msec;
}

void FaultSiteRegistry::ResetFaultSiteProbability(FaultSiteType site_type,
                                                  std::string_view subsystem_name,
                                                  std::string_view site_name) {
  if (!FLAGS_crash_injector_enabled) return;
  UpdateFaultSitePropertyHelper(site_type, subsystem_name, site_name, true);
}

void FaultSiteRegistry::DisableFaultSites(FaultSiteType site_type,
                                          std::string_view subsystem_name,
                                          std::string_view site_name) {
  if (!FLAGS_crash_injector_enabled) return;
  UpdateFaultSitePropertyHelper(site_type, subsystem_name, site_name, false);
}

bool FaultSiteRegistry::HasFaultSite(FaultSiteType site_type, std::string_view subsystem_name,
                                     std::string_view site_name) {
  if (!FLAGS_crash_injector_enabled || !_fault_site_map_sl) return false;
  ScopedSpinLocker sl(_fault_site_map_sl, true);
  SubsystemsMap* subsystems_map = MapFor(site_type);
  auto it = subsystems_map->find(std::string(subsystem_name));
  if (it == subsystems_map->end()) return false;
  return site_name.empty() || it->second.count(std::string(site_name)) > 0;
}

bool FaultSiteRegistry::ShouldInjectFault(FaultSiteType site_type,
                                          std::string_view subsystem_name,
                                          std::string_view site_name) {
  if (!FLAGS_crash_injector_enabled) return false;
  if (site_type == FaultSiteType::kCancelSite) {
    if (FLAGS_cancel_injection_setting.empty()) return false;
    InsertFaultSiteToMap(FaultSiteType::kCancelSite, std::string(subsystem_name),
                         std::string(site_name), 0, 0, 0);
  }
  MaybeParseAndApplyGflag(site_type);
  CHECK(subsystem_name.size() > 0);
  CHECK(site_name.size() > 0);
  ScopedSpinLocker sl(_fault_site_map_sl);
  FaultSiteProperties* props = GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name);
  ++props->execution_count;
  if (props->has_spec) return EvaluateTerms(site_name, props, &sl);
  bool fire;
  if (props->interval_window_msec > 0) {
    if (props->default_probability != 0 || props->probability != 0) {
      // A window set over a probability default: the window decides.
      LOG_FIRST_N(WARNING, 1) << "Windowed fault site " << site_name
                              << " also carries a probability; using the window";
    }
    if (props->error_window_msec <= 0) return false;
    fire = WindowNowMsecs() % props->interval_window_msec <= props->error_window_msec;
  } else {
    const int32_t r = _acm_random->Uniform(0, kMaxRandomForProbability - 1);
    fire = r < static_cast<int32_t>(1000000.0f * props->probability);
  }
  if (fire) ++props->fault_count;
  return fire;
}

bool FaultSiteRegistry::ShouldInjectErrorForEntity(std::string_view subsystem_name,
                                                   std::string_view site_name,
                                                   int64_t entity_id) {
  if (!FLAGS_crash_injector_enabled) return false;
  MaybeParseAndApplyGflag(FaultSiteType::kErrorSite);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl);
  FaultSiteProperties* props =
      GetFaultSitePropertiesLocked(FaultSiteType::kErrorSite, subsystem_name, site_name);
  ++props->execution_count;
  if (props->default_error_window_msec != 0 || props->error_window_msec != 0 ||
      props->default_interval_window_msec != 0 || props->interval_window_msec != 0) {
    LOG_FIRST_N(WARNING, 1) << "Per-entity question on windowed fault site " << site_name;
    return false;
  }
  const uint64_t h = CityHash::Hash(entity_id);
  const bool fire = static_cast<int64_t>(h % 1000000) <
                    static_cast<int64_t>(1000000.0f * props->probability);
  if (fire) ++props->fault_count;
  return fire;
}

int FaultSiteRegistry::UniformRandom(int lo, int hi) {
  ScopedSpinLocker sl(_fault_site_map_sl);
  return _acm_random->Uniform(lo, hi);
}

int64_t FaultSiteRegistry::GetSiteFaultCount(FaultSiteType site_type,
                                             std::string_view subsystem_name,
                                             std::string_view site_name) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl, true);
  return GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name)->fault_count;
}

void FaultSiteRegistry::ExportToProto(FaultInjectionSitesInfo* info) {
  // Before the module initializer ran no site can have been registered.
  if (_fault_site_map_sl == nullptr) return;
  ScopedSpinLocker sl(_fault_site_map_sl);
  for (auto& [subsystem, sites] : *_crash_subsystems_map) {
    for (auto& [site, p] : sites) {
      CrashInjectionSiteInfo* c = info->add_crash_vec();
      c->set_subsystem_name(subsystem);
      c->set_site_name(site);
      c->set_probability(p.probability);
      c->set_crash_count(p.fault_count);
      c->set_execution_count(p.execution_count);
      c->set_default_probability(p.default_probability);
    }
  }
  for (auto& [subsystem, sites] : *_error_subsystems_map) {
    for (auto& [site, p] : sites) {
      ErrorInjectionSiteInfo* e = info->add_error_vec();
      e->set_subsystem_name(subsystem);
      e->set_site_name(site);
      e->set_probability(p.probability);
      e->set_default_probability(p.default_probability);
      e->set_error_count(p.fault_count);
      e->set_execution_count(p.execution_count);
      e->set_default_error_window_msec(p.default_error_window_msec);
      e->set_error_window_msec(p.error_window_msec);
      e->set_default_interval_window_msec(p.default_interval_window_msec);
      e->set_interval_window_msec(p.interval_window_msec);
    }
  }
}

bool FaultSiteRegistry::SetFaultSiteSpec(FaultSiteType site_type, std::string_view subsystem_name,
                                         std::string_view site_name, std::string_view setting_view) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(subsystem_name.size() > 0);
  CHECK(site_name.size() > 0);
  ScopedSpinLocker sl(_fault_site_map_sl);
  FaultSiteProperties* props = GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name);
  const std::string setting(setting_view);
  CHECK_EQ(setting.size(), strlen(&setting.front()));
  auto fail = [&]() {
    LOG(ERROR) << "Failed to set " << site_name << " to '" << setting << "'";
    return false;
  };
  const char* p = parse_term(props, setting.c_str());
  if (!p) return fail();
  auto log_term = [&]() {
    const InjectionTerm& t = props->terms.back();
    VLOG(2) << "Parsed a single injection term: " << PrintInjectionType(t.type)
            << ", arg: " << t.arg << ", count: " << t.count;
  };
  log_term();
  while (*p) {
    if (strncmp(p, "->", 2) != 0 || !(p = parse_term(props, p + 2))) {
      props->terms.clear();
      return fail();
    }
    log_term();
  }
  props->terms.remove_if([](const InjectionTerm& t) { return t.probability == 0; });
  while (!props->terms.empty() && props->terms.back().type == kOff) props->terms.pop_back();
  LOG(WARNING) << "Successfully set " << site_name << " to '" << setting << "'";
  props->has_spec = true;
  return true;
}

void FaultSiteRegistry::ResetFaultSiteSpec(FaultSiteType site_type,
                                           std::string_view subsystem_name,
                                           std::string_view site_name) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(subsystem_name.size());
  CHECK(site_name.size());
  ScopedSpinLocker sl(_fault_site_map_sl);
  GetFaultSitePropertiesLocked(site_type, subsystem_name, site_name)->terms.clear();
}

bool FaultSiteRegistry::InjectCrash(std::string_view subsystem_name, std::string_view site_name,
                                    std::function<void(int64_t)> destroy, bool inline_crash) {
  if (!FLAGS_crash_injector_enabled) return false;
  if (!destroy && !allow_crash_sites_without_destroy_func) return false;
  MaybeParseAndApplyGflag(FaultSiteType::kCrashSite);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl);
  const int64_t now_msecs = ApproxMonotonicTime::NowUsecs() / 1000;
  if (crash_injection_start_time_msecs < 1) {
    const int lo = std::max(FLAGS_crash_injector_min_crash_delay_secs, 0);
    const int hi = std::max(FLAGS_crash_injector_max_crash_delay_secs, lo);
    const int delay = _acm_random->Uniform(lo, hi);
    LOG(WARNING) << "Setting crash injection delay to " << delay << " secs";
    crash_injection_start_time_msecs = now_msecs + delay * 1000LL;
  }
  if (now_msecs < crash_injection_start_time_msecs) return false;
  (*_exercised_crash_subsystems_map)[std::string(subsystem_name)].insert(std::string(site_name));
  FaultSiteProperties* props =
      GetFaultSitePropertiesLocked(FaultSiteType::kCrashSite, subsystem_name, site_name);
  if (props->probability == 0) return false;
  const int32_t r = _acm_random->Uniform(0, kMaxRandomForProbability - 1);
  if (r >= static_cast<int32_t>(1000000.0f * props->probability)) return false;
  ++props->fault_count;
  if (!destroy) {
    const std::string when =
        WallTime::UsecsToReadableString(WallTime::NowUsecs(), false, true, true,
                                        WallTime::kLocalTimeZone, false);
    char buf[512];
    snprintf(buf, sizeof(buf), "%s Gracefully exiting the process at crash site (%s, %s)",
             when.c_str(), std::string(subsystem_name).c_str(), std::string(site_name).c_str());
    LOG(WARNING) << buf;
    fprintf(stderr, "%s\n", buf);
    fflush(stderr);
    google::FlushLogFiles(google::GLOG_INFO);
    kill(getpid(), SIGKILL);
    WallTime::SleepMsecs(20000);
    LOG(FATAL) << "Control should never reach here.";
  }
  LOG(WARNING) << "Crashing at crash site (" << subsystem_name << ", " << site_name
               << ". Current crash count " << props->fault_count;
  const int64_t down_ms = props->down_ms;
  if (inline_crash) {
    LOG(INFO) << "Activating inline crash.";
    destroy(down_ms);
    return true;
  }
  std::call_once(crash_ed_once, []() { crash_ed = new EventDriver(1, "fault_site_registry", 1); });
  crash_ed->Add([destroy = std::move(destroy), down_ms]() { destroy(down_ms); });
  return true;
}

void FaultSiteRegistry::AllowCrashSitesWithoutDestroyFunc(bool allow) {
  if (FLAGS_crash_injector_enabled) allow_crash_sites_without_destroy_func = allow;
}

void FaultSiteRegistry::RecordCrashSiteExecution(std::string_view subsystem_name,
                                                 std::string_view site_name) {
  if (!FLAGS_crash_injector_enabled) return;
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl);
  ++GetFaultSitePropertiesLocked(FaultSiteType::kCrashSite, subsystem_name, site_name)
        ->execution_count;
}

int64_t FaultSiteRegistry::CrashSiteExecutionCount(std::string_view subsystem_name,
                                                   std::string_view site_name) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  ScopedSpinLocker sl(_fault_site_map_sl, true);
  return GetFaultSitePropertiesLocked(FaultSiteType::kCrashSite, subsystem_name, site_name)
      ->execution_count;
}

void FaultSiteRegistry::WaitForCrashSiteExecutionCount(std::string_view subsystem_name,
                                                       std::string_view site_name,
                                                       int64_t count) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  int64_t last_log = 0;
  for (bool first = true;; first = false) {
    int64_t current;
    {
      ScopedSpinLocker sl(_fault_site_map_sl, true);
      current = GetFaultSitePropertiesLocked(FaultSiteType::kCrashSite, subsystem_name, site_name)
                    ->execution_count;
    }
    if (current >= count) return;
    const int64_t now = WallTime::NowUsecs() / 1000;
    if (first || now - last_log > 60000) {
      last_log = now;
      LOG(WARNING) << "Waiting for " << count << " executions at (" << subsystem_name << ", "
                   << site_name << "). Current execution count " << current;
    }
  }
}

void FaultSiteRegistry::WaitForCrashes(int64_t count) {
  CHECK(FLAGS_crash_injector_enabled);
  for (int64_t pass = 1;; ++pass) {
    int64_t sum = 0;
    {
      ScopedSpinLocker sl(_fault_site_map_sl, true);
      for (auto& [subsystem, sites] : *_crash_subsystems_map) {
        for (auto& [site, p] : sites) sum += p.fault_count;
      }
    }
    if (sum >= count) return;
    if (pass % 100 == 0) {
      LOG(WARNING) << "Waiting for " << count << " crashes. Current crash " << "count " << sum;
    }
    WallTime::SleepMsecs(600);
  }
}

void FaultSiteRegistry::WaitForCrashes(std::string_view subsystem_name,
                                       std::string_view site_name, int64_t count) {
  CHECK(FLAGS_crash_injector_enabled);
  CHECK(!subsystem_name.empty());
  CHECK(!site_name.empty());
  for (int64_t pass = 1;; ++pass) {
    {
      ScopedSpinLocker sl(_fault_site_map_sl, true);
      FaultSiteProperties* site_properties =
          GetFaultSitePropertiesLocked(FaultSiteType::kCrashSite, subsystem_name, site_name);
      CHECK_GT(site_properties->probability, 0)
          << "Waiting for crashes without setting properties for crash site.";
      if (pass % 100 == 0) {
        LOG(WARNING) << "Waiting for " << count << " crashes at (" << subsystem_name << ", "
                     << site_name << "). Current crash " << "count "
                     << site_properties->fault_count;
      }
      if (site_properties->fault_count >= count) return;
    }
    WallTime::SleepMsecs(600);
  }
}

void FaultSiteRegistry::EnableCrashingForRandomSite(std::string_view subsystem_name) {
  if (!FLAGS_crash_injector_enabled) return;
  CHECK(!subsystem_name.empty());
  std::string site_name;
  {
    ScopedSpinLocker sl(_fault_site_map_sl, true);
    auto it = _exercised_crash_subsystems_map->find(std::string(subsystem_name));
    if (it == _exercised_crash_subsystems_map->end() || it->second.empty()) {
      LOG(WARNING) << "No crash site is executed yet.";
      return;
    }
    const std::set<std::string>& crash_site_set = it->second;
    const int i = _acm_random->Uniform(0, static_cast<int>(crash_site_set.size()) - 1);
    auto site_iter = crash_site_set.begin();
    std::advance(site_iter, i);
    CHECK(site_iter != crash_site_set.end());
    site_name = *site_iter;
  }
  LOG(WARNING) << "Setting crash site (" << subsystem_name << ", " << site_name
               << ") probability to 1";
  SetFaultSiteProperties(FaultSiteType::kCrashSite, subsystem_name, site_name, 1.0, 0, 0, 0);
}

void FaultSiteRegistry::EnableCrashingForSpecifiedSites(std::string_view subsystem_name,
                                                        std::string_view setting,
                                                        bool* crash_enabled) {
  *crash_enabled = false;
  if (!FLAGS_crash_injector_enabled || setting.empty()) return;
  LOG(WARNING) << "Crash Injection Probabilities - " << setting;
  std::vector<std::pair<std::string, int64_t>> kept;
  int64_t total = 0;
  size_t start = 0;
  const std::string text(setting);
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    const size_t colon = item.find(':');
    bool valid = colon != std::string::npos && item.find(':', colon + 1) == std::string::npos &&
                 colon > 0 && colon + 1 < item.size();
    int weight = 0;
    if (valid) {
      char* end = nullptr;
      const std::string w = item.substr(colon + 1);
      const long v = strtol(w.c_str(), &end, 10);
      valid = end != w.c_str() && v > 0 && v <= INT32_MAX;
      weight = static_cast<int>(v);
    }
    if (!valid) {
      LOG(ERROR) << "Invalid crash probability entry: " << item;
      continue;
    }
    total += weight;
    kept.emplace_back(item.substr(0, colon), total);
  }
  if (total <= 0) return;
  ACMRandom random(ACMRandom::HostnamePidTimeSeed());
  const int64_t r = random.Uniform(0, static_cast<int32_t>(total - 1));
  for (auto& [site, running] : kept) {
    if (running > r) {
      LOG(WARNING) << "Setting crash property with probability 1" << " for crash site " << site;
      SetFaultSiteProperties(FaultSiteType::kCrashSite, subsystem_name, site, 1.0, 0, 0, 0);
      *crash_enabled = true;
      return;
    }
  }
}

void FaultSiteRegistry::ResetCrashSiteProperties() {
  ScopedSpinLocker sl(_fault_site_map_sl);
  for (auto& [subsystem, sites] : *_crash_subsystems_map) {
    for (auto& [site, p] : sites) {
      p.probability = p.default_probability;
      p.down_ms = 0;
      p.fault_count = 0;
      p.execution_count = 0;
    }
  }
}

void FaultSiteRegistry::SetWindowClockForTesting(std::function<int64_t()> now_msecs) {
  ScopedSpinLocker sl(_fault_site_map_sl);
  *window_clock = std::move(now_msecs);
}

}  // namespace tarvex::thread
