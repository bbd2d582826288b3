// Background-IO throttling schedule of hollin and its override windows.
// Every change is a read-modify-write of the whole schedule record.
#include <bitset>
#include <cerrno>
#include <cstdlib>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/bandwidth_window.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/cluster_enums.h"
#include "quelby/server/data/public/protection_job_enums.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;

namespace {

constexpr char kUpdated[] = "Hollin throttling settings updated successfully.\n";
constexpr char kWindowExists[] = "Bandwidth limit override window exists already.";
constexpr char kNoSuchWindow[] = "Bandwidth limit override window does not exist.";

// A decimal integer as Go's Atoi reads one: an optional sign and digits.
bool ParseDecimal(const std::string& s, int64_t* out) {
  // i is where the digits must start. An empty text and a lone sign both leave i equal to the size
  // and are refused.
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  // strtoll would skip leading blanks, so " 5" has to be stopped here, before the conversion.
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  *out = v;
  return true;
}

// No days means the whole week, so an empty list equals one naming all seven. Using bits makes the
// order of the days and repeated days irrelevant; values outside 0 to 6 are left out.
std::bitset<7> DayFlags(const pub::TimeOfAWeek& w) {
  std::bitset<7> f;
  if (w.Days.empty()) return f.set();
  for (pub::Day d : w.Days) {
    int n = static_cast<int>(d);
    if (n >= 0 && n < 7) f.set(n);
  }
  return f;
}

// Two missing times count as equal, a missing and a present one do not.
bool SameTime(const record::Ptr<pub::TimeOfDay>& a, const record::Ptr<pub::TimeOfDay>& b) {
  if (!a || !b) return !a && !b;
  return a->Hour == b->Hour && a->Minute == b->Minute;
}

// An existing override matches a new window only when both carry a rate and
// a window; one without either never matches.
bool SameOverride(const pub::BandwidthLimitOverride& existing, const pub::BandwidthLimitOverride& window) {
  return existing.IoRate && window.IoRate && *existing.IoRate == *window.IoRate && existing.TimePeriods &&
         window.TimePeriods && compareSchedule(*existing.TimePeriods, *window.TimePeriods);
}

// The schedule into *out (null when the service answered with no record);
// false after a failure has been printed.
bool Fetch(ExecutionContext* ec, record::Ptr<pub::BandwidthLimit>* out) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterHollinBandwidthLimit();
  if (err) {
    output::Error(ec, err->Message);
    return false;
  }
  *out = std::move(resp);
  return true;
}

void PrintSchedule(ExecutionContext* ec, const pub::BandwidthLimit& limit) {
  output::Show(ec, "cluster", limit, KHollinBandwidthLimitTemplate);
}

// Sends the schedule; on success the message and the returned schedule.
void Send(ExecutionContext* ec, const pub::BandwidthLimit& limit) {
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateClusterHollinBandwidthLimit(limit);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // The fixed message is printed first and the schedule after it. When the service answers with no
  // record, an empty schedule is printed.
  utils::HandleSuccessMessage(kUpdated, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
  PrintSchedule(ec, resp ? *resp : pub::BandwidthLimit{});
}

}  // namespace

std::optional<pub::TimeOfDay> getTimeOfDay(const std::string& text, const std::string& label, std::string* err) {
  // The text must split into exactly two decimal parts: "7:05" gives hour 7 and minute 5, while
  // "7:05:00" has three parts and is refused with the label in the message.
  std::vector<std::string> parts = util::utils::Split(text, ":", false, false);
  int64_t h = 0, m = 0;
  if (parts.size() != 2 || !ParseDecimal(parts[0], &h) || !ParseDecimal(parts[1], &m)) {
    *err = record::GoSprintf("%s time invalid %q.", {label, text});
    return std::nullopt;
  }
  pub::TimeOfDay t;
  t.Hour = static_cast<int32_t>(h);
  t.Minute = static_cast<int32_t>(m);
  return t;
}

// Builds the window from the parameters that the add and delete operations share. Each nullopt
// follows a printed error, so callers just return.
std::optional<pub::BandwidthLimitOverride> getBwLimitOverrideWindow(ExecutionContext* ec) {
  std::optional<std::string> rate = ec->GetStringPtr("io-rate");
  std::vector<std::string> days = ec->GetStringSlice("week-days");
  std::optional<std::string> start = ec->GetStringPtr("start-time");
  std::optional<std::string> end = ec->GetStringPtr("end-time");
  std::optional<bool> all_day = ec->GetBoolPtr("all-day");

  pub::TimeOfAWeek week;
  week.IsAllDay = all_day;
  // A full day is stored as explicit times, 00:00 to 23:59, replacing start and end.
  // compareSchedule looks at days and times, so it matches a window typed with those same times.
  if (all_day.value_or(false)) {
    start = "00:00";
    end = "23:59";
  } else if (!start || !end) {
    output::Error(ec, "When all-day is not set to true, both start-time and end-time should be set.");
    return std::nullopt;
  }
  for (const auto& d : days) {
    std::string err;
    pub::Day day = pub::GetWeekDayEnum(d, &err);
    if (!err.empty()) {
      output::Error(ec, err);
      return std::nullopt;
    }
    week.Days.push_back(day);
  }
  std::string err;
  auto from = getTimeOfDay(*start, "Start", &err);
  // The end is parsed only after a good start, so err describes the first time that failed.
  auto to = from ? getTimeOfDay(*end, "End", &err) : std::nullopt;
  if (!from || !to) {
    output::Error(ec, err);
    return std::nullopt;
  }
  week.StartTime = record::MakePtr(*from);
  week.EndTime = record::MakePtr(*to);

  pub::BandwidthLimitOverride o;
  o.TimePeriods = record::MakePtr(std::move(week));
  // A window without a rate keeps IoRate unset, and SameOverride then matches it with nothing.
  if (rate) {
    std::string rerr;
    auto r = pub::GetBackgroundIORateEnum(*rate, &rerr);
    if (!r) {
      output::Error(ec, rerr);
      return std::nullopt;
    }
    o.IoRate = *r;
  }
  return o;
}

bool compareSchedule(const pub::TimeOfAWeek& a, const pub::TimeOfAWeek& b) {
  return DayFlags(a) == DayFlags(b) && SameTime(a.StartTime, b.StartTime) && SameTime(a.EndTime, b.EndTime);
}

void GetClusterHollinBandwidthLimit(ExecutionContext* ec) {
  record::Ptr<pub::BandwidthLimit> limit;
  if (!Fetch(ec, &limit) || !limit) return;
  PrintSchedule(ec, *limit);
}

void UpdateClusterHollinBandwidthLimit(ExecutionContext* ec) {
  record::Ptr<pub::BandwidthLimit> fetched;
  if (!Fetch(ec, &fetched)) return;
  // Starting from the fetched schedule keeps the overrides and the other fields that this command
  // does not name; with no stored record it starts from an empty one.
  pub::BandwidthLimit limit = fetched ? *fetched : pub::BandwidthLimit{};
  context::FillRecord(ec, &limit);
  // io-rate is typed as text but stored as an enum, so it is converted here instead of by
  // FillRecord.
  if (auto rate = ec->GetStringPtr("io-rate")) {
    std::string err;
    auto r = pub::GetBackgroundIORateEnum(*rate, &err);
    if (!r) {
      output::Error(ec, err);
      return;
    }
    limit.IoRate = *r;
  }
  Send(ec, limit);
}

void AddClusterHollinBandwidthOverride(ExecutionContext* ec) {
  // The window is built before the fetch, so bad input is refused without a service call.
  auto window = getBwLimitOverrideWindow(ec);
  if (!window) return;
  record::Ptr<pub::BandwidthLimit> fetched;
  if (!Fetch(ec, &fetched)) return;
  pub::BandwidthLimit limit = fetched ? *fetched : pub::BandwidthLimit{};
  for (const auto& o : limit.BandwidthLimitOverrides) {
    if (SameOverride(o, *window)) {
      output::Error(ec, kWindowExists);
      return;
    }
  }
  limit.BandwidthLimitOverrides.push_back(*window);
  Send(ec, limit);
}

void DeleteClusterHollinBandwidthOverride(ExecutionContext* ec) {
  record::Ptr<pub::BandwidthLimit> fetched;
  // A failed fetch is reported whatever clear-all says.
  if (!Fetch(ec, &fetched)) return;
  std::optional<bool> clear_all = ec->GetBoolPtr("clear-all");
  if (clear_all && !*clear_all) return;
  bool all = clear_all.value_or(false);
  // With nothing stored, clear-all has already reached its goal and stays silent, while a named
  // window is reported as missing.
  if (!fetched || fetched->BandwidthLimitOverrides.empty()) {
    if (!all) output::Error(ec, kNoSuchWindow);
    return;
  }
  pub::BandwidthLimit limit = *fetched;
  if (all) {
    limit.BandwidthLimitOverrides = record::Slice<pub::BandwidthLimitOverride>::Empty();
  } else {
    auto window = getBwLimitOverrideWindow(ec);
    if (!window) return;
    record::Slice<pub::BandwidthLimitOverride> kept = record::Slice<pub::BandwidthLimitOverride>::Empty();
    // Every override that matches is dropped, repeated ones included. An unchanged count therefore
    // means that nothing matched, and the schedule is not sent.
    for (const auto& o : limit.BandwidthLimitOverrides)
      if (!SameOverride(o, *window)) kept.push_back(o);
    if (kept.size() == limit.BandwidthLimitOverrides.size()) {
      output::Error(ec, kNoSuchWindow);
      return;
    }
    limit.BandwidthLimitOverrides = std::move(kept);
  }
  Send(ec, limit);
}

}  // namespace quelby::cli::commands
