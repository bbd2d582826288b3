/*
 * Translates run statuses and week days between values and text by searching small constant
 * tables. Every converter clears the caller's error string on entry and fills it on a miss, so err
 * must not be null and an empty string afterwards means success. The Read and Write functions for
 * run statuses wrap the converters and turn that error text into a bool.
 */
#include "quelby/server/data/public/protection_job_enums.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "quelby/server/data/public/enum_util.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

using S = BackupRunStatus;
// Serves both directions, so a status without a row here can be neither read nor written.
constexpr std::pair<S, const char*> kRunStatuses[] = {
    {S::kAccepted, "kAccepted"}, {S::kRunning, "kRunning"},       {S::kCanceling, "kCanceling"},
    {S::kCanceled, "kCanceled"}, {S::kSuccess, "kSuccess"},       {S::kFailure, "kFailure"},
    {S::kWarning, "kWarning"},   {S::kOnHold, "kOnHold"},         {S::kMissed, "kMissed"},
    {S::kFinalizing, "kFinalizing"}, {S::kWaitingToRetry, "kWaitingToRetry"},
};

constexpr std::pair<Day, const char*> kWeekDays[] = {
    {Day::kSunday, "Sun"},   {Day::kMonday, "Mon"}, {Day::kTuesday, "Tue"}, {Day::kWednesday, "Wed"},
    {Day::kThursday, "Thu"}, {Day::kFriday, "Fri"}, {Day::kSaturday, "Sat"},
};

// Used for reading only, so one day may have several rows. Entries must be lower case, because the
// input is lowered before the search.
constexpr std::pair<Day, const char*> kDayAbbreviations[] = {
    {Day::kSunday, "su"},    {Day::kSunday, "sun"},    {Day::kMonday, "m"},    {Day::kMonday, "mo"},
    {Day::kMonday, "mon"},   {Day::kTuesday, "tu"},    {Day::kTuesday, "tue"}, {Day::kWednesday, "w"},
    {Day::kWednesday, "we"}, {Day::kWednesday, "wed"}, {Day::kThursday, "th"}, {Day::kThursday, "thu"},
    {Day::kFriday, "f"},     {Day::kFriday, "fr"},     {Day::kFriday, "fri"},  {Day::kSaturday, "sa"},
    {Day::kSaturday, "sat"},
};

}  // namespace

std::string ConvertRunStatusToString(BackupRunStatus v, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kRunStatuses, v)) return n;
  *err = "Invalid run status: " + std::to_string(static_cast<int32_t>(v));
  return "";
}

BackupRunStatus ConvertStringToRunStatus(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kRunStatuses, s)) return *v;
  *err = "Undefined run status: " + std::string(s);
  return S::kAccepted;
}

// *v is written only on success. Quotes come off first, so "kOnHold" is looked up without them,
// while a bare number such as 7 is searched for as a name and refused.
bool ReadBackupRunStatus(std::string_view raw, int64_t* v, std::string* err) {
  BackupRunStatus s = ConvertStringToRunStatus(StripQuotes(raw), err);
  // The status itself cannot be tested here, since a miss also yields a valid one.
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(s);
  return true;
}

// On failure *name is emptied, not left as it was.
bool WriteBackupRunStatus(int64_t v, std::string* name, std::string* err) {
  *name = ConvertRunStatusToString(static_cast<BackupRunStatus>(v), err);
  return err->empty();
}

std::string GetWeekDayString(Day d, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kWeekDays, d)) return n;
  *err = "Invalid week day value " + std::to_string(static_cast<int32_t>(d));
  return "";
}

Day GetWeekDayEnum(std::string_view text, std::string* err) {
  err->clear();
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // bytes outside ASCII, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The whole lowered text must match: "MON" becomes mon and finds Monday, but monday finds
  // nothing.
  if (auto d = ValueIn(kDayAbbreviations, lower)) return *d;
  *err = "Unknown week day " + record::GoQuote(text);
  return Day::kSunday;
}

}  // namespace quelby::server::data::public_
