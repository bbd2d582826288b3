// Applies the injection-setting flags to the fault-site registry, lazily: a
// flag's text is applied at the first question of its type after it changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "open_util/thread/crash_injector.h"

namespace tarvex::thread {

class FaultInjectionParser {
 public:
  static void MaybeParseAndApplyGflag(FaultSiteType site_type);
  static void MaybeParseAndApplyCrashGflag();
  static void MaybeParseAndApplyErrorGflag();
  static void MaybeParseAndApplyCancelGflag();
  static void MaybeParseAndApplyGflag(FaultSiteType site_type, const std::string& setting,
                                      std::string* last_injection_setting);
  static void ParseFaultInjectionsFromGflag(
      const std::string& setting, const std::function<void(const std::vector<std::string>&)>& fn);
  static void ApplyFaultSiteEntry(FaultSiteType site_type,
                                  const std::vector<std::string>& entry_vec);
};

}  // namespace tarvex::thread
