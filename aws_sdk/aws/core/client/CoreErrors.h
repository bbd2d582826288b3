#pragma once

namespace Aws {
namespace Client {

enum class CoreErrors {
#define AWS_CORE_ERROR(name, value) name = value,
#include "aws/core/client/CoreErrors.def"
#undef AWS_CORE_ERROR
  SERVICE_EXTENSION_START_RANGE = 128,
};

// The core error number of an exception name ("Throttling", "AccessDeniedException", ...),
// UNKNOWN when the name is no core error.
int CoreErrorForName(const char* name);
// Whether an error of that number is worth sending again.
bool IsRetryableCoreError(int error);
// Exception names that mean throttling in any service.
bool IsThrottlingName(const char* name);

}  // namespace Client
}  // namespace Aws
