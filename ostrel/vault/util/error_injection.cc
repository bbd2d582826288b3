/*
 * Turns flag text into error lists per operation, draws errors from them and decides whether to
 * add a delay. Callers first ask ErrorInjectionSupported, which refreshes the cached table when
 * the text differs, and then GetRandomError, which reads the table without seeing the text.
 * Lookups share the spin lock; replacing the text and table takes it exclusively.
 */
#include "ostrel/vault/util/error_injection.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"


namespace tarvex::ostrel::vault::util {

ErrorTypeList ParseSupportedErrorTypeGflag(const std::string& text) {
  ErrorTypeList out;
  for (const std::string& piece : Split(text, ",", true, true)) {
    // The lookup is by exact enum name, case included, so "kretry" counts as unknown.
    const auto* value = ErrorProto_Type_descriptor()->FindValueByName(piece);
    if (!value) {
      LOG(WARNING) << "Could not parse error type string, ignoring: " << piece;
      continue;
    }
    if (value->number() != ErrorProto::kNoError) {
      out.push_back(static_cast<ErrorProto::Type>(value->number()));
    }
  }
  return out;
}

std::unordered_map<std::string, ErrorTypeList> ParseOpWiseSupportedErrorsGflag(
    const std::string& text) {
  std::unordered_map<std::string, ErrorTypeList> out;
  for (const std::string& entry : Split(text, ";", true, true)) {
    const auto pieces = Split(entry, ":", true, false);
    // An entry needs exactly two non-empty parts: "op1:kRetry:kTimeout" has three and is skipped
    // whole.
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
      LOG(WARNING) << "Unable to properly parse op wise supported errors";
      continue;
    }
    out[pieces[0]] = ParseSupportedErrorTypeGflag(pieces[1]);
  }
  return out;
}

bool AdapterErrorInjecter::ErrorInjectionSupported(const std::string& flag_text,
                                                   const std::string& op) {
  thread::ScopedSpinLocker locker(&lock_, /*shared=*/true);
  if (flag_text != flag_text_) {
    locker.Unlock();
    locker.Lock(/*shared=*/false);
    // Tested again because another thread may have parsed the same text while no lock was held.
    if (flag_text != flag_text_) {
      flag_text_ = flag_text;
      table_ = ParseOpWiseSupportedErrorsGflag(flag_text);
      ++parses_;
    }
    locker.Unlock();
    locker.Lock(/*shared=*/true);
  }
  return table_.count(op) > 0;
}

ErrorProto::Type AdapterErrorInjecter::GetRandomError(ACMRandom* random,
                                                      const std::string& op) const {
  ErrorTypeList list;
  {
    thread::ScopedSpinLocker locker(&lock_, /*shared=*/true);
    auto it = table_.find(op);
    if (it != table_.end()) list = it->second;
  }
  // An empty list must leave here, since the draw below would get -1 as its bound. For two types
  // the bound is 1, the last index.
  if (list.empty()) return ErrorProto::kNoError;
  return list[random->Uniform(static_cast<int32_t>(list.size()) - 1)];
}

bool ShouldAddDelay(ACMRandom* random) {
  if (FLAGS_ostrel_vault_adapter_inject_adapter_delay_msecs <= 0 ||
      FLAGS_ostrel_vault_adapter_delay_probability_pct <= 0) {
    return false;
  }
  // With draws from 1 to 100, a setting of 1 passes on a 1 alone and a setting of 100 passes on
  // every draw.
  return FLAGS_ostrel_vault_adapter_delay_probability_pct >= random->Uniform(1, 100);
}

}  // namespace tarvex::ostrel::vault::util
