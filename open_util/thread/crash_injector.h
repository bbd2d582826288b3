// Process-wide table of fault-injection sites; inert unless
// --crash_injector_enabled is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "open_util/thread/function.h"

namespace tarvex::thread {

// A forward declaration is enough here because ExportToProto takes only a pointer, so users of
// this header need not pull in the generated protobuf code.
class FaultInjectionSitesInfo;

// The numeric values appear in log text: the tests expect "for site type 1" when an error setting
// is applied, so renumbering changes messages that are matched literally.
enum class FaultSiteType : int32_t {
  kCrashSite = 0,
  kErrorSite = 1,
  kCancelSite = 2,
};

class FaultSiteRegistry {
 public:
  static constexpr int32_t kMaxRandomForProbability = 1000000;

  // The probability given here is the one ResetFaultSiteProbability returns to. Registering the
  // same crash site twice ends the process, and a registration made while the framework is off
  // leaves no trace.
  static void InsertFaultSiteToMap(FaultSiteType site_type, const std::string& subsystem_name,
                                   const std::string& site_name, float default_probability,
                                   int64_t default_error_window_msec = 0,
                                   int64_t default_interval_window_msec = 0);
  static void SetFaultSiteProperties(FaultSiteType site_type, std::string_view subsystem_name,
                                     std::string_view site_name, float probability,
                                     int64_t down_ms = 0, int64_t error_window_msec = 0,
                                     int64_t interval_window_msec = 0);
  static void ResetFaultSiteProbability(FaultSiteType site_type, std::string_view subsystem_name,
                                        std::string_view site_name);
  static void DisableFaultSites(FaultSiteType site_type, std::string_view subsystem_name,
                                std::string_view site_name);
  // A question also applies a changed setting flag and is counted as an execution even when the
  // site is disabled, e.g. 60 faults out of 110 questions.
  static bool ShouldInjectFault(FaultSiteType site_type, std::string_view subsystem_name,
                                std::string_view site_name);
  // The answer is tied to the entity id, not to a fresh draw: repeating an id repeats the answer,
  // while at 0.3 roughly 3000 of 10000 ids are hit.
  static bool ShouldInjectErrorForEntity(std::string_view subsystem_name,
                                         std::string_view site_name, int64_t entity_id);
  static int UniformRandom(int lo, int hi);
  static int64_t GetSiteFaultCount(FaultSiteType site_type, std::string_view subsystem_name,
                                   std::string_view site_name);
  static void MaybeParseAndApplyGflag(FaultSiteType site_type);
  static void ExportToProto(FaultInjectionSitesInfo* info);
  // Whether the subsystem (and, when `site_name` is not empty, the site) is
  // registered for the type; false while the framework is off.
  static bool HasFaultSite(FaultSiteType site_type, std::string_view subsystem_name,
                           std::string_view site_name);

  // Term chains, e.g. "50%3*print(1)->return(7)".
  static bool SetFaultSiteSpec(FaultSiteType site_type, std::string_view subsystem_name,
                               std::string_view site_name, std::string_view setting);
  // Clearing the chain does not bring the probability back: a site registered at 1.0 stays quiet
  // afterwards.
  static void ResetFaultSiteSpec(FaultSiteType site_type, std::string_view subsystem_name,
                                 std::string_view site_name);

  // Crash sites.
  static bool InjectCrash(std::string_view subsystem_name, std::string_view site_name,
                          std::function<void(int64_t)> destroy, bool inline_crash);
  // Until this is allowed, InjectCrash with a null destroy function returns false; afterwards such
  // a site ends the process with SIGKILL.
  static void AllowCrashSitesWithoutDestroyFunc(bool allow);
  static void RecordCrashSiteExecution(std::string_view subsystem_name,
                                       std::string_view site_name);
  static int64_t CrashSiteExecutionCount(std::string_view subsystem_name,
                                         std::string_view site_name);
  static void WaitForCrashSiteExecutionCount(std::string_view subsystem_name,
                                             std::string_view site_name, int64_t count);
  static void WaitForCrashes(int64_t count);
  static void WaitForCrashes(std::string_view subsystem_name, std::string_view site_name,
                             int64_t count);
  static void EnableCrashingForRandomSite(std::string_view subsystem_name);
  // Writes *crash_enabled both ways: false when no entry is usable, as for "a:0,b:x,c", and true
  // for "b:3".
  static void EnableCrashingForSpecifiedSites(std::string_view subsystem_name,
                                              std::string_view setting, bool* crash_enabled);
  static void ResetCrashSiteProperties();

  // Wall clock in milliseconds used by windowed sites; tests inject theirs.
  static void SetWindowClockForTesting(std::function<int64_t()> now_msecs);
};

}  // namespace tarvex::thread
