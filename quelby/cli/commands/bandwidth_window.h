// Override windows of the background-IO throttling schedule: reading one
// from the command's parameters, and deciding whether two are the same.
#pragma once

#include <optional>
#include <string>

#include "quelby/cli/context/context.h"
#include "quelby/server/data/public/schedules.rec.h"
#include "quelby/server/data/public/vaults.rec.h"

namespace quelby::cli::commands {

// "hh:mm": exactly two decimal integers split at ":", no range check
// ("25:99" is hour 25, minute 99). Otherwise none and *err is
// "<label> time invalid \"<text>\".".
std::optional<server::data::public_::TimeOfDay> getTimeOfDay(const std::string& text, const std::string& label,
                                                             std::string* err);

// A new override from io-rate, week-days, start-time, end-time and all-day;
// none after it has printed the error itself.
std::optional<server::data::public_::BandwidthLimitOverride> getBwLimitOverrideWindow(context::ExecutionContext* ec);

// The same days (an empty list is every day; order and repetition do not
// count) and equal start and end times (an absent time or part equals only
// an absent one). IsAllDay is not compared.
bool compareSchedule(const server::data::public_::TimeOfAWeek& a, const server::data::public_::TimeOfAWeek& b);

}  // namespace quelby::cli::commands
