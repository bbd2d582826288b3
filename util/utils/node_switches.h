// Yes-or-no questions about the node (FIPS mode), integer flags settable
// only in QA builds, and the free-node alert list. Service identity is
// answered by IsServiceIdentityEnabled in http_util.h.
#ifndef UTIL_UTILS_NODE_SWITCHES_H_
#define UTIL_UTILS_NODE_SWITCHES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/goflag/goflag.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

bool IsDodinModeEnabled();

// An integer flag value that only QA builds accept from the command line.
class QaFlagInt : public goflag::Value {
 public:
  int64_t GetValue() const { return value_.value_or(-1); }
  void SetValue(int64_t v) { value_ = v; }
  std::string String() const override { return std::to_string(GetValue()); }
  bool Set(const std::string& v, std::string* err) override;
  // Build type used by Set (tests replace it).
  static void SetBuildTypeForTest(std::optional<std::string> type);
  // Tests: back to unset.
  void ResetForTest() { value_.reset(); }

 private:
  std::optional<int64_t> value_;
};

struct AlertInfo {
  int64_t id = 0;
  std::string description;
  bool action = false;
  bool operator==(const AlertInfo& o) const { return id == o.id && description == o.description && action == o.action; }
};
Result<std::vector<AlertInfo>> GetFreeNodeAlertInfo();
Error AddFreeNodeAlertInfo(const AlertInfo& alert);

// JSON data files: written indented with one blank per level and handed to
// the service user; read back whole.
Error WriteJsonDataToFile(const std::string& filePath, const std::string& json);

void RegisterNodeSwitchFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_NODE_SWITCHES_H_
