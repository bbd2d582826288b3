// Converters of the protection job enumerations: run status texts and the
// week days of schedules and override windows.
#pragma once

#include <string>
#include <string_view>

#include "quelby/server/data/public/protection_job_enums.rec.h"

namespace quelby::server::data::public_ {

// Exact, case-sensitive converter pair. On a miss the text is empty
// ("Invalid run status: %d") or the status is 0 ("Undefined run status: %s"),
// so callers test the error.
std::string ConvertRunStatusToString(BackupRunStatus v, std::string* err);
BackupRunStatus ConvertStringToRunStatus(std::string_view s, std::string* err);

// "Sun".."Sat"; empty with "Invalid week day value %d" otherwise.
std::string GetWeekDayString(Day d, std::string* err);
// A day from its abbreviation in any case ("m", "mo", "mon"); Sunday (0)
// with "Unknown week day %q" (the text as given) otherwise.
Day GetWeekDayEnum(std::string_view text, std::string* err);

}  // namespace quelby::server::data::public_
