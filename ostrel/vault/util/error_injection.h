// Test-only failures and delays of vault adapter operations. The flag text
// "op1:kRetry,kTimeout;op2:kPermissionDenied" lists, per operation, the
// storage service error types that may be injected; with the default flags
// nothing is injected or delayed.
//
// AdapterErrorInjecter is shared by all adapter threads; it re-parses only
// when the text it is given changes. The random generator is the caller's.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/random.h"
#include "open_util/thread/spin_lock.h"
#include "ostrel/base/error.pb.h"

DECLARE_int32(ostrel_vault_adapter_inject_adapter_delay_msecs);
DECLARE_int32(ostrel_vault_adapter_delay_probability_pct);

namespace tarvex::ostrel::vault::util {

using ErrorTypeList = std::vector<ErrorProto::Type>;

// "kRetry,kTimeout": the named types in order; kNoError and unknown names
// (warned) are dropped.
ErrorTypeList ParseSupportedErrorTypeGflag(const std::string& text);
// "op:types;op:types": a later entry for an operation replaces an earlier
// one; an entry that is not "op:types" is dropped with a warning.
std::unordered_map<std::string, ErrorTypeList> ParseOpWiseSupportedErrorsGflag(
    const std::string& text);

class AdapterErrorInjecter {
 public:
  // Whether 'op' has an entry (an empty list counts) in 'flag_text'.
  bool ErrorInjectionSupported(const std::string& flag_text, const std::string& op);
  // One of op's types, each position equally likely; kNoError when op has
  // none (callers ask only after ErrorInjectionSupported).
  ErrorProto::Type GetRandomError(ACMRandom* random, const std::string& op) const;
  // How often the table was parsed.
  int parses() const { return parses_; }

 private:
  mutable thread::SpinLock lock_;
  std::string flag_text_;
  std::unordered_map<std::string, ErrorTypeList> table_;
  int parses_ = 0;
};

// True with the probability flag's percentage when both delay flags are
// above 0.
bool ShouldAddDelay(ACMRandom* random);

}  // namespace tarvex::ostrel::vault::util
