// Alert listing: the parameters become the filter the service applies.
#include "quelby/cli/commands/alert.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;

std::pair<pub::AlertState, std::string> getAlertStateFromExternalString(const std::string& state) {
  std::string upper;
  for (char c : state) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "OPEN") return {pub::AlertState::kOpen, ""};
  if (upper == "RESOLVED") return {pub::AlertState::kResolved, ""};
  if (upper == "NOTE") return {pub::AlertState::kNote, ""};
  return {pub::AlertState{}, record::GoSprintf("Undefined alert status %q.", {state})};
}

namespace {

std::optional<int64_t> Usecs(ExecutionContext* ec, const char* name) {
  std::optional<utils::TimePoint> t = ec->GetTime(name);
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}

}  // namespace

void ListAlerts(ExecutionContext* ec) {
  pub::AlertParams params;
  context::FillRecord(ec, &params);
  const int64_t max = ec->GetInt64("max-num");
  if (max < std::numeric_limits<int32_t>::min() || max > std::numeric_limits<int32_t>::max()) {
    output::Error(ec, record::GoSprintf("Invalid max-num %d: it must fit in a 32-bit signed integer.",
                                        {static_cast<long long>(max)}));
    return;
  }
  params.MaxAlerts = static_cast<int32_t>(max);
  params.StartTimeUsecs = Usecs(ec, "start-time");
  params.EndTimeUsecs = Usecs(ec, "end-time");
  if (std::optional<std::string> state = ec->GetStringPtr("state")) {
    auto [value, err] = getAlertStateFromExternalString(*state);
    if (!err.empty()) {
      output::Error(ec, err);
      return;
    }
    params.AlertStateList.push_back(value);
  }
  auto [alerts, err] = output::Service(ec)->ListAlerts(params);
  if (output::Failed(ec, err)) return;
  output::Show(ec, "alert", alerts, KAlertTemplate);
}

}  // namespace quelby::cli::commands
