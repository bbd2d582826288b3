/*
 * Records timestamped messages for individual operations in memory and serves them grouped by
 * component, latency, error or trace id. A tracer registers with its component on Start, collects
 * message callbacks, and on Finish moves from the component's active set into a latency bucket,
 * plus an error bucket if it failed. Text is rendered when somebody asks for a dump, by running
 * the stored callbacks in order and passing each one the time of the message before it. Components
 * live in a process-wide store. Locks are taken from the outside in: a tracer's spin lock or a
 * bucket's mutex first, then the component's active-set mutex.
 */
#include "open_util/misc/mem_tracer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/mem_tracer.pb.h"
#include "open_util/net/http_default_handlers.h"

DEFINE_int32(mem_tracer_num_traces_per_bucket, 100,
             "Number of traces to store in each latency bucket. This is approximate as we are "
             "using lock free queues. Beyond this, prune trace only if there is no active trace "
             "with the same trace id.");
DEFINE_int32(mem_tracer_max_retained_traces_per_bucket, 100,
             "Maximum number of retained traces for each latency bucket. ");
DEFINE_int32(mem_tracer_num_trace_msgs_per_tracer, 500,
             "Number of trace messages to store per trace. For subsequent traces, if auto scroll "
             "is true, trace messages are removed from the middle to make space for new "
             "messages. Otherwise, a FIFO replacement policy to throw away the oldest traces "
             "messages.");
DEFINE_bool(mem_tracer_enabled, true,
            "Set to true to enable memory tracing. This flag should only be set at startup and "
            "must not be changed once a binary is up and running.");
DEFINE_bool(mem_tracer_histograms_enabled, true,
            "If true, enable histograms to track MemTracer latencies");
DEFINE_bool(mem_tracer_enable_metrics_export, true,
            "If false, disables the metrics export for monitoring.");
DEFINE_bool(mem_tracer_print_full_timestamp, true,
            "If true, timestamp is printed in addition to delta");
DEFINE_bool(mem_tracer_enable_trace_id, true,
            "Set to true to enable trace_id funtionality. This flag should only be set at "
            "startup and must not be changed once a binary is up and running.");
// Takes effect together with mem_tracer_enable_trace_id: HasActive returns false when either flag
// is off, and eviction then depends on ShouldRetain alone.
DEFINE_bool(mem_tracer_enable_retention_based_on_trace_id, false,
            "Set to true to enable retention of finished traces when there is some other active "
            "trace with the same trace id. This should be false if mem_tracer_enable_trace_id "
            "is false.");
DEFINE_int32(mem_tracer_num_chars_per_trace_message, 500,
             "Number of characters to store/dump per trace message. Post the character limit, "
             "the trace message will be truncated. This is a default limit used. If required, "
             "clients can choose to override this limit during mem tracer object creation. This "
             "value should be greater that length of kTruncateTraceMsgHintFormat. To avoid any "
             "char limit restrictions, the value should be set to -1.");
DEFINE_bool(mem_tracer_enforce_char_limit_dcheck, false,
            "If set to true, mem tracer will check for char limit per trace message and crash "
            "if exceeds the limit in debug mode.");
DEFINE_bool(mem_tracer_dump_error_traces, false,
            "If set to true, mem tracer will dump error traces along with active and finished "
            "traces.");

namespace tarvex::misc {

namespace {

// Upper bound of the last latency bucket, so that a trace slower than the configured bounds still
// has a bucket to go to.
constexpr int64_t kOpenBound = INT64_MAX;
// Exclusive upper bounds in milliseconds. The Component constructor appends the open bound, so
// these five values give six buckets.
const std::vector<int64_t> kDefaultBoundsMs = {1, 10, 100, 1000, 10000};

// An empty function means the real clock is in use. No lock guards it, so it has to be set while
// no other thread is tracing.
std::function<int64_t()>& TestClock() {
  static std::function<int64_t()> clock;
  return clock;
}

std::atomic<int64_t> hung_op_trace_id{-1};
std::atomic<bool> dump_installed{false};

// The pointer comparison breaks ties between equal start times, so two different tracers never
// compare as equivalent and a sort gives one definite order.
bool SortByStartTs(const MemTracer::Ptr& a, const MemTracer::Ptr& b) {
  if (a->start_usecs() != b->start_usecs()) return a->start_usecs() < b->start_usecs();
  return a.get() < b.get();
}

}  // namespace

// The trace page, installed into the HTTP server's default pages with the
// first trace component.
void TracezHandler(net::HttpRpc::Ptr rpc) {
  rpc->response()->Send(net::HttpRpc::Response::kOK, MemTracer::TracezPage(rpc->request()->uri));
}

// The process-wide store of trace components.
class GlobalTraceStore {
 public:
  static GlobalTraceStore* Singleton() {
    // The store is allocated once and never deleted, and components are never removed from it.
    // That is what lets a tracer's State keep a plain Component pointer, even while static objects
    // are being destroyed at exit.
    static GlobalTraceStore* store = [] {
      auto* s = new GlobalTraceStore();
      net::HttpServer::HttpDefaultHandlers::g_tracez_handler.exchange(&TracezHandler);
      return s;
    }();
    return store;
  }

  // Returns false when the name already exists. *out then points at the existing component, and
  // the bounds, verbosity source and export setting passed in are ignored.
  bool CreateComponent(const std::string& name, const std::vector<int64_t>& bounds,
                       const int32_t* verbosity_source, MemTracer::Component** out,
                       bool export_metrics) {
    std::unique_lock<std::shared_mutex> l(mu_);
    auto it = components_.find(name);
    if (it != components_.end()) {
      *out = it->second.get();
      return false;
    }
    auto c = std::make_shared<MemTracer::Component>(name, bounds, verbosity_source,
                                                    export_metrics);
    components_.emplace(name, c);
    component_names_.insert(name);
    *out = c.get();
    return true;
  }

  // Looks up under a shared lock first, since most calls find an existing component. A shared lock
  // can't be upgraded, so it is released before CreateComponent takes the exclusive one.
  // CreateComponent looks again, so if two threads race to create the same name, both end up with
  // the same component.
  MemTracer::Component* GetComponent(const std::string& name, bool create, bool export_metrics) {
    {
      std::shared_lock<std::shared_mutex> l(mu_);
      auto it = components_.find(name);
      if (it != components_.end()) return it->second.get();
    }
    if (!create) return nullptr;
    MemTracer::Component* out = nullptr;
    CreateComponent(name, kDefaultBoundsMs, nullptr, &out, export_metrics);
    return out;
  }

  // The caller must hold mu_, shared or exclusive. Names from component_order_ come first,
  // skipping those not created yet, and the rest follow alphabetically. With order {b, x} and
  // components a, b and c, the result is b, a, c.
  std::vector<std::pair<std::string, MemTracer::Component::Ptr>> GetOrderedComponentsLocked() {
    std::vector<std::pair<std::string, MemTracer::Component::Ptr>> out;
    for (const auto& name : component_order_) {
      auto it = components_.find(name);
      if (it != components_.end()) out.emplace_back(name, it->second);
    }
    for (const auto& name : component_names_) {
      if (ordered_names_.count(name)) continue;
      out.emplace_back(name, components_.at(name));
    }
    return out;
  }

  MemTracerProto GenerateProto() {
    MemTracerProto proto;
    std::shared_lock<std::shared_mutex> l(mu_);
    for (const auto& [name, c] : GetOrderedComponentsLocked()) c->AddHistogramsToProto(&proto);
    return proto;
  }

  // Guards the component maps, the ordering fields, the trace handlers and the handler id counter.
  // Tag values have their own mutex, tag_mu_, so tag lookups don't contend with component lookups.
  std::shared_mutex mu_;
  std::unordered_map<std::string, MemTracer::Component::Ptr> components_;
  std::set<std::string> component_names_;
  // Holds the requested order, while ordered_names_ holds the same names as a set for quick
  // membership tests. Both have to be updated together.
  std::vector<std::string> component_order_;
  std::set<std::string> ordered_names_;
  std::unordered_map<std::string, std::unordered_map<int64_t, std::function<void(const std::string&)>>>
      trace_handlers_;
  // One counter serves the handlers of all components and is never reset, not even by
  // ClearAllTraceCallbackHandlers, so an old id can't remove a newer handler.
  int64_t next_handler_id_ = 0;
  std::mutex tag_mu_;
  std::unordered_map<std::string, std::shared_ptr<std::set<std::string>>> tag_values_;
};

// ---------------------------------------------------------------- Stats

void MemTracer::Stats::AddEntry(const std::string& tag, int64_t micros) {
  // entries_ maps a tag to its node in order_, so a repeated tag is updated in place and keeps its
  // position.
  auto it = entries_.find(tag);
  if (it != entries_.end()) {
    (*it->second)->count += 1;
    (*it->second)->total_usecs += micros;
    last_ = it->second;
    has_last_ = true;
    return;
  }
  auto entry = std::make_shared<AvgStatsEntry>();
  entry->tag = tag;
  entry->count = 1;
  entry->total_usecs = micros;
  // A new tag goes right after the entry touched last, or to the front if there is none. This
  // keeps the list close to the order of messages within a trace. If the list is A, B, C and the
  // next trace logs A, X, C, then X is placed after A and the list becomes A, X, B, C.
  auto pos = has_last_ ? std::next(last_) : order_.begin();
  auto node = order_.insert(pos, entry);
  entries_.emplace(tag, node);
  last_ = node;
  has_last_ = true;
}

// ---------------------------------------------------------------- Tracer

MemTracer::MemTracer(PrivateTag, std::shared_ptr<State> state) : state_(std::move(state)) {}

// Used by PrematureFinishLocked to carry over the original start time, so the latency of an
// aborted trace is measured from its real start.
MemTracer::MemTracer(PrivateTag, int64_t start_usecs, std::shared_ptr<State> state)
    : start_usecs_(start_usecs), state_(std::move(state)) {}

int64_t MemTracer::NowUsecs() {
  if (TestClock()) return TestClock()();
  return WallTime::NowUsecs();
}

void MemTracer::SetClockForTesting(std::function<int64_t()> clock) {
  TestClock() = std::move(clock);
}

// A muted or disabled tracer has a null state_, and the recording methods return early on that, so
// callers need no checks of their own. A muted call doesn't create the component either.
MemTracer::Ptr MemTracer::CreatePtr(const std::string& component_name, bool muted,
                                    bool export_metrics, uint64_t max_trace_msgs,
                                    int32_t char_limit) {
  if (muted) {
    // A single stateless tracer is shared by all muted callers, which saves an allocation per
    // call. The pointer is never deleted, so it stays usable during static destruction.
    static Ptr* muted_tracer = new Ptr(std::make_shared<MemTracer>(PrivateTag{}, nullptr));
    return *muted_tracer;
  }
  std::shared_ptr<State> state;
  if (FLAGS_mem_tracer_enabled) {
    state = std::make_shared<State>();
    state->max_trace_msgs = max_trace_msgs;
    state->char_limit = char_limit;
    state->component =
        GlobalTraceStore::Singleton()->GetComponent(component_name, true, export_metrics);
  }
  return std::make_shared<MemTracer>(PrivateTag{}, std::move(state));
}

MemTracer::~MemTracer() {
  if (!state_) return;
  sl_.ExclusiveAcquire();
  // Catches a tracer that was started but dropped without Finish. One that was never started isn't
  // in the active set, so there is nothing to clean up.
  if (start_usecs_ > 0 && finish_usecs_ <= 0) PrematureFinishLocked();
  sl_.Release();
}

// Reports an abandoned trace as an error. An object under destruction can't hand out a shared_ptr
// to itself, which Finish needs, so the state moves to a new tracer that is finished in its place.
// The caller holds this tracer's sl_; the heir has its own lock, so its Print and Finish don't
// deadlock.
void MemTracer::PrematureFinishLocked() {
  Component* component = state_->component;
  // Has to come before the move below, because it reads trace_id from state_ and the active set is
  // keyed by this object's address.
  component->EraseActiveTracer(this, state_->trace_id);
  auto heir = std::make_shared<MemTracer>(PrivateTag{}, start_usecs_, std::move(state_));
  // Registers the heir directly with the component. Calling heir->Start would overwrite the
  // original start time and the label.
  component->Start(heir.get());
  // Must come before Finish, since AddTraceMsgCb rejects messages once a finish time is set.
  heir->Print(0, "Premature abort");
  heir->Finish(true);
}

void MemTracer::Start(std::string label) {
  if (!state_) return;
  // The start time is published before the tracer is registered, so a dump that finds it in the
  // active set sees a valid start.
  __atomic_exchange_n(&start_usecs_, NowUsecs(), __ATOMIC_SEQ_CST);
  state_->label = std::move(label);
  state_->component->Start(this);
}

// Needs exactly one earlier Start and must not be called twice: the component logs FATAL when the
// tracer isn't in its active set.
void MemTracer::Finish(bool error) {
  if (!state_) return;
  sl_.ExclusiveAcquire();
  // Set under sl_ so that AddTraceMsgCb sees the trace as either open or finished. From here on
  // the message list no longer grows, which CalcAvg relies on to read it without a lock.
  finish_usecs_ = NowUsecs();
  sl_.Release();
  state_->component->Finish(shared_from_this(), error);
}

int32_t MemTracer::DesiredVerbosity() const {
  // With -1, messages of level 0 and above are filtered out before any work is done for them.
  if (!state_) return -1;
  return state_->component->DesiredVerbosity();
}

void MemTracer::Print(int32_t level, std::string message) {
  if (!state_ || DesiredVerbosity() < level) return;
  // The time is taken now, while the text is formatted when the trace is dumped. The callback
  // holds its own copies of the time, limit and message, so it doesn't depend on state_.
  const int64_t t = NowUsecs();
  const int32_t limit = state_->char_limit;
  AddTraceMsgCb(
      level,
      [t, limit, message = std::move(message)](std::string* out, int64_t base,
                                               const Stats::Ptr& stats, bool html) {
        return GenerateFixedMsgCb(t, base, message, out, stats, html, limit);
      },
      false);
}

// Same as Print, except that a message arriving after Finish is dropped silently instead of being
// logged.
void MemTracer::MaybePrintf(int32_t level, std::string message) {
  if (!state_ || DesiredVerbosity() < level) return;
  const int64_t t = NowUsecs();
  const int32_t limit = state_->char_limit;
  AddTraceMsgCb(
      level,
      [t, limit, message = std::move(message)](std::string* out, int64_t base,
                                               const Stats::Ptr& stats, bool html) {
        return GenerateFixedMsgCb(t, base, message, out, stats, html, limit);
      },
      true);
}

// Stores a message in two halves: the head keeps the start of the trace and the tail scrolls. With
// a maximum of 500, messages 1 to 250 go to the head and 251 to 500 to the tail; message 501 then
// pushes out number 251. The beginning and the most recent part of a long trace therefore survive,
// with the gap in the middle.
void MemTracer::AddTraceMsgCb(int32_t /*level*/, MessageCallback cb, bool silent_if_finished) {
  sl_.ExclusiveAcquire();
  if (state_ && finish_usecs_ <= 0) {
    // For an odd maximum the tail gets the extra slot: 5 gives a head of 2 and a tail of 3.
    const uint64_t half = state_->max_trace_msgs / 2;
    if (state_->head_msgs.size() < half) {
      state_->head_msgs.push_back(std::move(cb));
    } else if (state_->tail_msgs.size() < state_->max_trace_msgs - half) {
      state_->tail_msgs.push_back(std::move(cb));
    } else {
      // Tells ToString to print the overflow marker between head and tail, where messages are
      // missing.
      state_->overflowed = true;
      if (!state_->tail_msgs.empty()) state_->tail_msgs.pop_front();
      state_->tail_msgs.push_back(std::move(cb));
    }
    sl_.Release();
    return;
  }
  // The lock is released before the callback runs and the line is logged, so slow logging doesn't
  // hold up other users of the tracer.
  sl_.Release();
  if (silent_if_finished) return;
  std::string line;
  cb(&line, start_usecs_, nullptr, false);
  LOG(INFO) << "Can't add trace to a finished mem tracer object with label " << label()
            << "\nNew trace msg: " << line;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void MemTracer::AppendFormatted(std::string* out, const char* format) {
  // The first call measures the result and the second writes it. The buffer has one extra byte for
  // the terminating zero, which the resize removes again. Empty output and formatting errors
  // append nothing.
  int n = std::snprintf(nullptr, 0, format);
  if (n <= 0) return;
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(buf.data(), buf.size(), format);
  buf.resize(static_cast<size_t>(n));
  out->append(buf);
}
#pragma GCC diagnostic pop

// Serves two purposes. With stats it records the time since the previous message under the message
// text and writes nothing; otherwise it renders one line or table row. Both return t, which the
// caller passes as base to the next message, so the printed deltas are between neighbouring
// messages and not from the start of the trace.
int64_t MemTracer::GenerateFixedMsgCb(int64_t t, int64_t base, const std::string& message,
                                      std::string* out, const Stats::Ptr& stats, bool html,
                                      int32_t char_limit) {
  if (stats) return GenerateAvgCb(message, t, base, stats);
  if (html) out->append("<tr><td>");
  TimeStr(t, base, out, html);
  if (html) out->append("</td><td>");
  // Remembers where the message begins, so that the character limit doesn't count the time prefix
  // or markup.
  const size_t p = out->size();
  out->append(message);
  MaybeTruncateTraceMsg(out, char_limit, p);
  out->append(html ? "</td></tr>\n" : "\n");
  return t;
}

int64_t MemTracer::GenerateAvgCb(const std::string& tag, int64_t t, int64_t base,
                                 const Stats::Ptr& stats) {
  stats->AddEntry(tag, t - base);
  return t;
}

// Cuts the text that begins at start down to make room for the hint. With a limit of 500, a
// 600-character message keeps its first 500 - kTruncateTraceMsgHintLength characters, followed by
// the hint. A limit no larger than the hint length, such as -1, turns truncation off.
void MemTracer::MaybeTruncateTraceMsg(std::string* out, int32_t limit, int64_t start) {
  const int64_t n = static_cast<int64_t>(out->size()) - start;
  if (n <= limit || limit <= kTruncateTraceMsgHintLength) return;
  out->resize(static_cast<size_t>(start + limit - kTruncateTraceMsgHintLength));
  out->append(kTruncateTraceMsgHintFormat);
}

// A negative base prints an absolute date and time, and any other base prints the distance from
// it. The field widths are chosen so that messages line up in columns, so a change to one format
// needs matching changes in the others.
void MemTracer::TimeStr(int64_t t, int64_t base, std::string* out, bool html) {
  auto local_time = [out](int64_t usecs, const char* fmt) {
    // strftime handles whole seconds only, which is why callers append the microseconds
    // themselves.
    time_t secs = static_cast<time_t>(usecs / 1000000);
    struct tm tm_time;
    localtime_r(&secs, &tm_time);
    char tmpbuf[100];
      // strftime returns 0 when the result doesn't fit in the buffer, and the buffer contents are
      // then unspecified.
      CHECK(strftime(tmpbuf, sizeof(tmpbuf), fmt, &tm_time) != 0U);
    out->append(tmpbuf);
  };
  if (base < 0) {
    local_time(t, "%Y/%m/%d %T");
    StringPrintf(out, ".%06ld ", t % 1000000);
    // The date form is 27 characters wide, and a full-timestamp delta under an hour is 37. Ten
    // spaces make the Start line match.
    if (FLAGS_mem_tracer_print_full_timestamp) out->append(10, ' ');
    return;
  }
  const int64_t d = t - base;
  // Splits the delta into hours, minutes, seconds and microseconds. For d = 65000123 this gives us
  // = 123, s = 65 % 60 = 5, m = 1 and h = 0, printed as 1:05.000123.
  const int64_t us = d % 1000000;
  const int64_t s = (d / 1000000) % 60;
  const int64_t m = (d / 60000000) % 60;
  const int64_t h = d / 3600000000LL;
  if (!FLAGS_mem_tracer_print_full_timestamp) {
    if (d < 1000000) {
      // The four formats in this branch all come to 27 characters, the width of the absolute form,
      // so lines align whatever the size of the delta.
      StringPrintf(out, "+%25ld ", us);
    } else if (d < 60000000) {
      StringPrintf(out, "+%18ld.%06ld ", s, us);
    } else if (d < 3600000000LL) {
      StringPrintf(out, "+%15ld:%02ld.%06ld ", m, s, us);
    } else {
      StringPrintf(out, "+%12ld:%02d:%02d.%06ld ", h, static_cast<int>(m), static_cast<int>(s),
                   us);
    }
    return;
  }
  out->append("+");
  local_time(t, "%T");
  StringPrintf(out, ".%06ld ", t % 1000000);
  // Ends the wall clock cell and opens one for the delta. The caller opens the first cell and
  // closes the last, so a message row has three columns, as the overflow row's colspan expects.
  if (html) out->append("</td><td align=\"right\">");
  if (d < 1000000) {
    StringPrintf(out, "%19ld ", us);
  } else if (d < 60000000) {
    StringPrintf(out, "%12ld.%06ld ", s, us);
  } else if (d < 3600000000LL) {
    StringPrintf(out, "%9ld:%02ld.%06ld ", m, s, us);
  } else {
    StringPrintf(out, "+%12ld:%02d:%02d.%06ld ", h, static_cast<int>(m), static_cast<int>(s), us);
  }
}

void MemTracer::SetAttr(const std::string& key, const std::string& value) {
  if (!state_) return;
  sl_.ExclusiveAcquire();
  // Parses the id by hand: an optional sign, then digits up to the first other character. "12abc"
  // gives 12, "-5" gives -5 and text without leading digits gives 0. A negative id counts as
  // having none and isn't indexed.
  if (FLAGS_mem_tracer_enable_trace_id && key == "trace_id") {
    int64_t id = 0;
    size_t i = 0;
    bool neg = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) neg = value[i++] == '-';
    bool any = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
      any = true;
      // Stops before the multiplication could overflow and keeps the digits read so far. For
      // 9223372036854775808 the last digit is refused, leaving 922337203685477580.
      if (id > (INT64_MAX - (value[i] - '0')) / 10) break;
      id = id * 10 + (value[i] - '0');
    }
    if (!any) id = 0;
    if (neg) id = -id;
    state_->trace_id = id;
    // Called with sl_ held, so active_mu_ is taken inside sl_. Code that holds active_mu_ must not
    // take a tracer's sl_, or the two can deadlock.
    state_->component->InsertTracer(shared_from_this(), id);
  }
  // The trace id is stored as an ordinary attribute too, so it shows up in the header line of the
  // dump.
  state_->attrs[key] = value;
  sl_.Release();
}

std::string MemTracer::AttrStr() const {
  // The caller must already hold sl_, because the attribute map is walked here without taking the
  // lock.
  CHECK(sl_.IsAcquired());
  std::string out;
  if (!state_) return out;
  for (const auto& [k, v] : state_->attrs) StringPrintf(&out, " %s=%s", k.c_str(), v.c_str());
  return out;
}

void MemTracer::SetShouldRetainTrace(bool retain) {
  if (!state_) return;
  sl_.ExclusiveAcquire();
  state_->retain = retain;
  sl_.Release();
}

void MemTracer::SetAnchorLink(const std::string& name) {
  if (!state_) return;
  sl_.ExclusiveAcquire();
  state_->anchor_link = name;
  sl_.Release();
}

std::string MemTracer::ComponentName() const {
  return state_ ? state_->component->name() : std::string();
}

// Needs sl_ held and a non-null state_. In HTML it closes the pre and b tags opened by the caller
// and opens the table that AddFooter closes, so the two must be used as a pair.
void MemTracer::AddHeader(std::string* out, int64_t start, bool html) const {
  out->append(state_->label);
  // A trace that is still running shows its latency up to now.
  const int64_t end = finish_usecs_ > 0 ? finish_usecs_ : NowUsecs();
  if (html && !state_->anchor_link.empty()) {
    StringPrintf(out, "<a name=\"%s\"></a>", state_->anchor_link.c_str());
  }
  StringPrintf(out, " Latency=%s", WallTime::UsecsToReadableString(end - start).c_str());
  StringPrintf(out, "%s\n", AttrStr().c_str());
  if (!html) {
    // A base of -1 asks TimeStr for the absolute date instead of a delta.
    TimeStr(start, -1, out, false);
    out->append("Start\n");
  } else {
    out->append("</b></pre>");
    out->append("<table class=\"memtracer_table\">");
    out->append("<tr><td>");
    TimeStr(start, -1, out, true);
    out->append("</td><td></td><td>");
    out->append("Start\n");
    out->append("</td></tr>\n");
  }
}

void MemTracer::AddFooter(std::string* out, int64_t base, bool html) const {
  const bool done = finish_usecs_ > 0;
  const int64_t end = done ? finish_usecs_ : NowUsecs();
  const char* word = done ? "Finish" : "--active--";
  if (!html) {
    TimeStr(end, base, out, false);
    out->append(word);
    return;
  }
  out->append("<tr><td>");
  TimeStr(end, base, out, true);
  out->append("</td><td>");
  out->append(word);
  out->append("</td></tr>\n");
  out->append("\n</table><!-- memtracer_table end -->\n");
}

void MemTracer::ToString(std::string* out, bool html) const {
  if (html) out->append("<pre><b>");
  // Held for the whole rendering, because the callbacks are run straight from the message lists.
  // Threads adding messages to this tracer wait until the dump is done.
  sl_.ExclusiveAcquire();
  if (!state_) {
    out->append("Prematurely aborted");
    if (html) out->append("</b></pre>");
    sl_.Release();
    return;
  }
  int64_t base = start_usecs_;
  AddHeader(out, base, html);
  // Each callback returns its own time, which becomes the base for the next. The chain starts at
  // the start time and ends in the footer, whose delta is the time since the last message.
  for (const auto& cb : state_->head_msgs) base = cb(out, base, nullptr, html);
  if (state_->overflowed) {
    if (html) out->append("<tr><td colspan=\"3\">");
    StringPrintf(out, "                           ***MemTracer Overflow*** auto_scroll=%d\n",
                 state_->auto_scroll ? 1 : 0);
    if (html) out->append("</td></tr>\n");
  }
  for (const auto& cb : state_->tail_msgs) base = cb(out, base, nullptr, html);
  AddFooter(out, base, html);
  sl_.Release();
}

// Treats head and tail as one list: with 250 head messages, index 250 is the first tail message.
// The caller holds sl_ and keeps the index below the combined size.
const MemTracer::MessageCallback& MemTracer::MessageAt(size_t index) const {
  const size_t h = state_->head_msgs.size();
  return index < h ? state_->head_msgs[index] : state_->tail_msgs[index - h];
}

void MemTracer::RenderRange(std::string* out, int64_t* base, size_t from, size_t to,
                            bool html) const {
  for (size_t i = from; i < to; ++i) *base = MessageAt(i)(out, *base, nullptr, html);
}

// Renders the first and last messages of a trace without showing one twice. With 10 messages,
// first = 3 and last = 4, it prints 0 to 2, a skip marker and 6 to 9. With 5 messages, last
// shrinks to 2, so the ranges meet and nothing is skipped.
std::string MemTracer::SummaryString(uint64_t first, uint64_t last, bool html) const {
  std::string out;
  if (html) out.append("<pre><b>");
  sl_.ExclusiveAcquire();
  if (!state_) {
    out.append("Prematurely aborted");
    if (html) out.append("</b></pre>");
    sl_.Release();
    return out;
  }
  const uint64_t total = state_->head_msgs.size() + state_->tail_msgs.size();
  const uint64_t f = std::min(first, total);
  // Limited to what the first range left over. This also keeps total - l from going below f.
  const uint64_t l = std::min(last, total - f);
  int64_t base = start_usecs_;
  AddHeader(&out, base, html);
  RenderRange(&out, &base, 0, f, html);
  if (f + l < total) {
    if (html) out.append("<tr><td>");
    out.append("--skipped--\n");
    if (html) out.append("</td></tr>\n");
  }
  const size_t from = total - l;
  if (l > 0) {
    if (from == 0) {
      base = start_usecs_;
    } else {
      std::string scratch;
      // Runs the message just before the last range into a scratch string, purely to get its time.
      // Without this, the first message after the gap would show the time since the last message
      // before the gap.
      base = MessageAt(from - 1)(&scratch, base, nullptr, false);
    }
    RenderRange(&out, &base, from, total, html);
  }
  AddFooter(&out, base, html);
  sl_.Release();
  return out;
}

// Meant for finished tracers: it uses finish_usecs_ and reads the messages without sl_, which
// works because AddTraceMsgCb adds nothing after Finish. The total latency goes to overall under
// the label, and the time between messages goes to that label's own Stats.
void MemTracer::CalcAvg(const Stats::Ptr& overall,
                        std::map<std::string, Stats::Ptr>* per_label) const {
  if (!state_) return;
  overall->AddEntry(state_->label, finish_usecs_ - start_usecs_);
  Stats::Ptr& stats = (*per_label)[state_->label];
  if (!stats) stats = std::make_shared<Stats>();
  stats->ClearLastEntry();
  std::string scratch;
  int64_t base = start_usecs_;
  // Passing stats switches GenerateFixedMsgCb from rendering to averaging, so it leaves scratch
  // untouched.
  for (const auto& cb : state_->head_msgs) base = cb(&scratch, base, stats, false);
  for (const auto& cb : state_->tail_msgs) base = cb(&scratch, base, stats, false);
}

// ---------------------------------------------------------------- Component

MemTracer::Component::Component(const std::string& name, const std::vector<int64_t>& bounds_ms,
                                const int32_t* verbosity_source, bool export_metrics)
    : name_(name),
      export_metrics_(export_metrics),
      verbosity_source_(verbosity_source),
      error_bucket_(TracerBucket::CreatePtr()) {
  // Bounds must be in ascending order, because Finish picks the first bucket whose bound exceeds
  // the latency.
  for (int64_t b : bounds_ms) latency_buckets_.emplace_back(b, TracerBucket::CreatePtr());
  // Adds the open bucket unless the caller's list already ends with one.
  if (latency_buckets_.empty() || latency_buckets_.back().first != kOpenBound) {
    latency_buckets_.emplace_back(kOpenBound, TracerBucket::CreatePtr());
  }
}

void MemTracer::Component::Start(MemTracer* tracer) {
  std::lock_guard<std::mutex> l(active_mu_);
  // The active set holds weak references, so it doesn't keep an abandoned tracer alive; its
  // destructor can then run and report the premature abort. Starting the same tracer twice is
  // fatal.
  if (!active_bucket_.emplace(tracer, tracer->weak_from_this()).second) {
    LOG(FATAL) << "Check failed: active_bucket_.Insert(tracer, true) ";
  }
}

void MemTracer::Component::InsertTracer(const MemTracer::Ptr& tracer, int64_t trace_id) {
  if (trace_id < 0) return;
  std::lock_guard<std::mutex> l(active_mu_);
  // Unlike active_bucket_, this index holds strong references, so a tracer filed here stays alive
  // at least until EraseActiveTracer removes it.
  trace_id_index_[trace_id].insert(tracer);
}

// Removes the tracer from the active set and the trace id index under one lock. It takes a raw
// pointer because the destructor path has no shared_ptr to offer, and for the same reason the set
// is searched by address.
void MemTracer::Component::EraseActiveTracer(const MemTracer* tracer, int64_t trace_id) {
  std::lock_guard<std::mutex> l(active_mu_);
  if (active_bucket_.erase(tracer) != 1) LOG(FATAL) << "Check failed: active_bucket_.Erase(tracer) ";
  if (!FLAGS_mem_tracer_enable_trace_id || trace_id < 0) return;
  auto it = trace_id_index_.find(trace_id);
  if (it == trace_id_index_.end()) return;
  for (auto s = it->second.begin(); s != it->second.end(); ++s) {
    if (s->get() == tracer) {
      it->second.erase(s);
      // The erase invalidates the iterator, so the loop must not advance it.
      break;
    }
  }
  // Dropping empty sets keeps the index from growing with every trace id ever seen.
  if (it->second.empty()) trace_id_index_.erase(it);
}

bool MemTracer::Component::HasActive(int64_t trace_id) const {
  if (!FLAGS_mem_tracer_enable_trace_id || !FLAGS_mem_tracer_enable_retention_based_on_trace_id) {
    return false;
  }
  std::lock_guard<std::mutex> l(active_mu_);
  auto it = trace_id_index_.find(trace_id);
  return it != trace_id_index_.end() && !it->second.empty();
}

int64_t MemTracer::Component::NumActive() const {
  std::lock_guard<std::mutex> l(active_mu_);
  return static_cast<int64_t>(active_bucket_.size());
}

// Failed traces stay out of the latency histogram, but they are filed in a latency bucket as well
// as in the error bucket.
void MemTracer::Component::Finish(const MemTracer::Ptr& tracer, bool error) {
  const int64_t latency = tracer->finish_usecs() - tracer->start_usecs();
  const int64_t id = tracer->trace_id();
  if (error) {
    EraseActiveTracer(tracer.get(), id);
    error_bucket_->Add(tracer, id, this);
  } else {
    AddEntryInHistogram(tracer->label(), latency, tracer->finish_usecs());
    // Must happen before the trace is added to a bucket. Add calls HasActive to decide on
    // evictions, and a trace still listed as active would make older ones with its id look worth
    // keeping.
    EraseActiveTracer(tracer.get(), id);
  }
  const int64_t latency_ms = latency / 1000;
  for (const auto& [bound, bucket] : latency_buckets_) {
    // Bounds are exclusive and compared in whole milliseconds. A latency of 999 us rounds down to
    // 0 and lands in the 1 ms bucket, while 1500 us becomes 1 and lands in the 10 ms bucket.
    if (bound > latency_ms) {
      bucket->Add(tracer, id, this);
      break;
    }
  }
}

void MemTracer::Component::AddEntryInHistogram(const std::string& label, int64_t latency_usecs,
                                               int64_t time_usecs) {
  if (!FLAGS_mem_tracer_histograms_enabled || !histograms_enabled_) return;
  std::lock_guard<std::mutex> l(lock_);
  auto& h = histograms_[label];
  // A label's histogram is created on first use, so labels must come from a limited set or this
  // map keeps growing.
  if (!h) {
    h = std::make_shared<SlidingWindowHistogram>(
        30000000, 60,
        std::vector<int64_t>{1000, 2000, 5000, 10000, 20000, 50000, 100000, 500000, 1000000,
                             10000000});
  }
  h->Add(latency_usecs, time_usecs);
}

void MemTracer::Component::AddHistogramsToProto(MemTracerProto* proto) const {
  if (!FLAGS_mem_tracer_histograms_enabled || !histograms_enabled_) return;
  auto& value = (*proto->mutable_component_value_map())[name_];
  std::lock_guard<std::mutex> l(lock_);
  const int64_t now = WallTime::NowUsecs();
  for (const auto& [label, h] : histograms_) {
    auto& op = (*value.mutable_op_value_map())[label];
    // The 30-second histogram as of 25 seconds ahead holds the last 5 seconds.
    for (auto [key, at] : {std::pair<int32_t, int64_t>{5, now + 25000000}, {30, now}}) {
      auto& bucket = (*op.mutable_bucket_value_map())[key];
      auto [count, sum] = h->GetBucketInfo(-1, at);
      bucket.set_num_data_points(count);
      // Guards the division below when the window holds no data; the quantile fields are left
      // unset in that case.
      if (count > 0) {
        bucket.set_mean(sum / count);
        bucket.set_median(h->GetQuantile(0.5, at));
        bucket.set_eighty_ptl(h->GetQuantile(0.8, at));
        bucket.set_ninety_five_ptl(h->GetQuantile(0.95, at));
        bucket.set_ninety_nine_ptl(h->GetQuantile(0.99, at));
      }
    }
  }
}

std::map<std::string, SlidingWindowHistogram> MemTracer::Component::GetAllHistograms() const {
  std::lock_guard<std::mutex> l(lock_);
  std::map<std::string, SlidingWindowHistogram> out;
  // Copies the histograms, so the exporter can read them after lock_ is released while new
  // latencies keep arriving.
  for (const auto& [label, h] : histograms_) out.emplace(label, *h);
  return out;
}

// Collects from the active index, the latency buckets or the error bucket depending on kind, and
// sorts the result by start time, oldest first. A negative id, or trace ids being disabled, gives
// an empty list.
std::vector<MemTracer::Ptr> MemTracer::Component::GetTracesByTraceId(int32_t kind,
                                                                     int64_t trace_id) const {
  std::vector<MemTracer::Ptr> out;
  if (!FLAGS_mem_tracer_enable_trace_id || trace_id < 0) return out;
  if (kind == BucketType::kActive || kind == BucketType::kAllTraces) {
    std::lock_guard<std::mutex> l(active_mu_);
    auto it = trace_id_index_.find(trace_id);
    if (it != trace_id_index_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  if (kind == BucketType::kAllFinished || kind == BucketType::kAllTraces) {
    for (const auto& [bound, bucket] : latency_buckets_) {
      auto v = bucket->TracesWithId(trace_id);
      out.insert(out.end(), v.begin(), v.end());
    }
  }
  if (kind == BucketType::kError || kind == BucketType::kAllTraces) {
    auto v = error_bucket_->TracesWithId(trace_id);
    out.insert(out.end(), v.begin(), v.end());
  }
  std::sort(out.begin(), out.end(), SortByStartTs);
  return out;
}

// Active traces come back oldest first, the finished ones newest first. Kinds from 4 up select a
// latency bucket by index, so with the default bounds 4 is the 1 ms bucket and 9 the open one.
// Unknown kinds give an empty list.
std::vector<MemTracer::Ptr> MemTracer::Component::Traces(int32_t kind) const {
  std::vector<MemTracer::Ptr> out;
  const int32_t n = static_cast<int32_t>(latency_buckets_.size());
  if (kind == BucketType::kActive) {
    std::lock_guard<std::mutex> l(active_mu_);
    for (const auto& [addr, weak] : active_bucket_) {
      if (auto p = weak.lock()) out.push_back(std::move(p));
    }
    std::sort(out.begin(), out.end(), SortByStartTs);
  } else if (kind == BucketType::kError) {
    error_bucket_->AddAllTracers(&out);
    // A bucket lists its traces in the order they were filed, so reversing puts the latest first.
    std::reverse(out.begin(), out.end());
  } else if (kind == BucketType::kAllFinished) {
    for (const auto& [bound, bucket] : latency_buckets_) bucket->AddAllTracers(&out);
    std::sort(out.begin(), out.end(), SortByStartTs);
    std::reverse(out.begin(), out.end());
  } else if (kind >= 4 && kind < n + 4) {
    latency_buckets_[kind - 4].second->AddAllTracers(&out);
    std::reverse(out.begin(), out.end());
  }
  return out;
}

std::vector<std::string> MemTracer::Component::ToString(int32_t kind, bool html) const {
  std::vector<std::string> out;
  const int32_t n = static_cast<int32_t>(latency_buckets_.size());
  if (kind < 0 || kind >= n + 4) {
    LOG(ERROR) << "Invalid bucket " << kind << " for component " << name_;
    return out;
  }
  if (kind == BucketType::kStats) {
    // Buckets fill at different rates, so a busy one may reach back minutes and a quiet one hours.
    // The cutoff is the latest of their oldest start times, and older traces are left out of the
    // averages. With oldest starts of 100 and 500 and an empty bucket at -1, the cutoff is 500.
    int64_t cutoff = -1;
    for (const auto& [bound, bucket] : latency_buckets_) {
      cutoff = std::max(cutoff, bucket->GetEarliestStartTime());
    }
    auto overall = std::make_shared<Stats>();
    std::map<std::string, Stats::Ptr> per_label;
    for (const auto& [bound, bucket] : latency_buckets_) {
      bucket->CalcAvg(overall, &per_label, cutoff);
    }
    // Each entry in overall is one label, because CalcAvg files total latencies under the label.
    // The inner loop then lists the average step times for that label.
    for (auto it = overall->MakeIterator(); !it->Done(); it->Next()) {
      std::string s;
      if (html) s.append("<pre><b>");
      s.append(it->GetCurrentTag());
      const int64_t avg = it->GetCurrentAvgLatency();
      if (avg <= 1000) {
        StringPrintf(&s, " Avg Latency=%ld us", avg);
      } else {
        StringPrintf(&s, " Avg Latency=%s", WallTime::UsecsToReadableString(avg).c_str());
      }
      StringPrintf(&s, " Total Num=%ld", it->GetCurrentCount());
      if (html) s.append("</b>");
      s.append("\nStart\n");
      auto found = per_label.find(it->GetCurrentTag());
      if (found != per_label.end()) {
        for (auto m = found->second->MakeIterator(); !m->Done(); m->Next()) {
          const std::string tag = m->GetCurrentTag() == "%s" ? "Other" : m->GetCurrentTag();
          StringPrintf(&s, "+%10ld %100s%10ld\n", m->GetCurrentAvgLatency(), tag.c_str(),
                       m->GetCurrentCount());
        }
      }
      s.append("Finish\n");
      if (html) s.append("</pre>");
      out.push_back(std::move(s));
    }
    return out;
  }
  for (const auto& t : Traces(kind)) out.push_back(t->ToString(html));
  return out;
}

// ---------------------------------------------------------------- Bucket

void MemTracer::Component::TracerBucket::Unfile(const MemTracer::Ptr& tracer, int64_t id) {
  // The caller must hold mu_. Sets that become empty are removed with their key, so the index
  // covers just the ids still in this bucket.
  if (!FLAGS_mem_tracer_enable_trace_id) return;
  auto it = trace_id_index_.find(id);
  if (it == trace_id_index_.end()) return;
  it->second.erase(tracer);
  if (it->second.empty()) trace_id_index_.erase(it);
}

void MemTracer::Component::TracerBucket::Add(const MemTracer::Ptr& tracer, int64_t trace_id,
                                             Component* component) {
  // Being declared before the lock guard, this is destroyed after it, so evicted tracers and their
  // messages are freed once mu_ has been released.
  std::vector<MemTracer::Ptr> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> l(mu_);
  const size_t max_recent =
      static_cast<size_t>(std::max(0, FLAGS_mem_tracer_num_traces_per_bucket));
  // Makes room before the new trace is added: at a limit of 100 it evicts down to 99. The check
  // for an empty list matters when the limit is 0, where the size test alone would keep popping.
  while (!recent_traces_.empty() && recent_traces_.size() >= max_recent) {
    MemTracer::Ptr o = std::move(recent_traces_.front());
    recent_traces_.pop_front();
    const int64_t oid = o->trace_id();
    // A trace without an id was never indexed, so it is dropped without Unfile and without asking
    // whether it should be retained.
    if (oid < 0) {
      dropped.push_back(std::move(o));
    } else if (o->ShouldRetain() || component->HasActive(oid)) {
      retained_traces_.push_back(std::move(o));
    } else {
      Unfile(o, oid);
      dropped.push_back(std::move(o));
    }
  }
  const size_t max_retained =
      static_cast<size_t>(std::max(0, FLAGS_mem_tracer_max_retained_traces_per_bucket));
  // Evicts the oldest retained traces whatever their retain setting, so that list can't grow
  // without limit.
  while (!retained_traces_.empty() && retained_traces_.size() >= max_retained) {
    MemTracer::Ptr o = std::move(retained_traces_.front());
    retained_traces_.pop_front();
    if (o->trace_id() >= 0) Unfile(o, o->trace_id());
    dropped.push_back(std::move(o));
  }
  recent_traces_.push_back(tracer);
  if (FLAGS_mem_tracer_enable_trace_id && trace_id >= 0) trace_id_index_[trace_id].insert(tracer);
}

int32_t MemTracer::Component::TracerBucket::Size() const {
  std::lock_guard<std::mutex> l(mu_);
  return static_cast<int32_t>(recent_traces_.size() + retained_traces_.size());
}

void MemTracer::Component::TracerBucket::AddAllTracers(std::vector<MemTracer::Ptr>* out) const {
  std::lock_guard<std::mutex> l(mu_);
  // Retained traces were pushed out of the recent list earlier, so listing them first keeps the
  // result in rough filing order.
  out->insert(out->end(), retained_traces_.begin(), retained_traces_.end());
  out->insert(out->end(), recent_traces_.begin(), recent_traces_.end());
}

// Returns the start time of the trace filed longest ago, looking at retained traces first, or -1
// for an empty bucket, which never raises the cutoff computed in ToString.
int64_t MemTracer::Component::TracerBucket::GetEarliestStartTime() const {
  std::lock_guard<std::mutex> l(mu_);
  if (!retained_traces_.empty()) return retained_traces_.front()->start_usecs();
  if (!recent_traces_.empty()) return recent_traces_.front()->start_usecs();
  return -1;
}

void MemTracer::Component::TracerBucket::CalcAvg(const Stats::Ptr& overall,
                                                 std::map<std::string, Stats::Ptr>* per_label,
                                                 int64_t earliest_start_usecs) const {
  std::vector<MemTracer::Ptr> all;
  // Takes its own lock on mu_, which isn't recursive, so this method must not hold it. Averaging
  // then runs on the copy without blocking Add.
  AddAllTracers(&all);
  for (const auto& t : all) {
    if (t->start_usecs() >= earliest_start_usecs) t->CalcAvg(overall, per_label);
  }
}

std::vector<MemTracer::Ptr> MemTracer::Component::TracerBucket::TracesWithId(int64_t id) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = trace_id_index_.find(id);
  if (it == trace_id_index_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

// ---------------------------------------------------------------- Store front ends

MemTracer::Component* MemTracer::GetComponent(const std::string& name, bool create,
                                              bool export_metrics) {
  return GlobalTraceStore::Singleton()->GetComponent(name, create, export_metrics);
}

bool MemTracer::CreateComponent(const std::string& name, const std::vector<int64_t>& bounds_ms,
                                const int32_t* verbosity_source, bool must_be_new,
                                bool export_metrics) {
  Component* out = nullptr;
  const bool ret = GlobalTraceStore::Singleton()->CreateComponent(name, bounds_ms,
                                                                  verbosity_source, &out,
                                                                  export_metrics);
  // With must_be_new, a duplicate name ends the process; otherwise the caller learns of it from
  // the false return value.
  if (must_be_new) CHECK(ret);
  return ret;
}

// Keeps the first occurrence of each name in order, so "a,b,a" gives a and b. If the name for all
// components appears anywhere, it replaces the whole list, since it covers the others.
std::vector<std::string> MemTracer::ParseComponentNames(const std::string& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& piece : Split(list, ",", true, true)) {
    if (!seen.insert(piece).second) continue;
    if (piece == Component::kAllComponentsName) return {piece};
    out.push_back(piece);
  }
  return out;
}

void MemTracer::SetComponentOrder(const std::vector<std::string>& names) {
  auto* store = GlobalTraceStore::Singleton();
  std::unique_lock<std::shared_mutex> l(store->mu_);
  for (const auto& n : names) {
    // Adds to the order set by earlier calls instead of replacing it. A repeated name keeps its
    // first position, and a name may be listed before its component exists.
    if (store->ordered_names_.insert(n).second) store->component_order_.push_back(n);
  }
}

MemTracerProto MemTracer::GenerateProto() { return GlobalTraceStore::Singleton()->GenerateProto(); }

std::vector<std::pair<std::string, MemTracer::Component::Ptr>> MemTracer::GetOrderedComponents() {
  auto* store = GlobalTraceStore::Singleton();
  std::shared_lock<std::shared_mutex> l(store->mu_);
  // The result holds shared pointers, so the caller can go on using the components after mu_ is
  // released.
  return store->GetOrderedComponentsLocked();
}

std::unordered_map<std::string, std::vector<std::string>> MemTracer::GetComponentTraces(
    const std::string& component_name, int32_t kind) {
  std::unordered_map<std::string, std::vector<std::string>> traces;
  if (component_name != Component::kAllComponentsName) {
    // Asking for an unknown component creates it with the default bounds and without metrics
    // export, so the result is an entry with no traces and not an error.
    Component* c = GetComponent(component_name, true, false);
    if (!traces.emplace(component_name, c->ToString(kind, false)).second) {
      LOG(FATAL) << "Check failed: traces.emplace(component_name, move(tmp)).second ";
    }
    return traces;
  }
  // From 4 up, a kind is an index into a component's own latency bounds, which can differ between
  // components, so it has no common meaning here.
  if (kind < 0 || kind > 3) {
    LOG(ERROR) << "Invalid bucket type for all components: " << kind;
    return traces;
  }
  for (const auto& [name, c] : GetOrderedComponents()) {
    if (!traces.emplace(name, c->ToString(kind, false)).second) LOG(FATAL) << "Failed to add traces.";
  }
  return traces;
}

std::unordered_map<std::string, std::map<std::string, SlidingWindowHistogram>>
MemTracer::GetMetricsForExport() {
  std::unordered_map<std::string, std::map<std::string, SlidingWindowHistogram>> out;
  if (!FLAGS_mem_tracer_enable_metrics_export) return out;
  auto* store = GlobalTraceStore::Singleton();
  std::shared_lock<std::shared_mutex> l(store->mu_);
  for (const auto& [name, c] : store->components_) {
    // GetAllHistograms takes the component's lock_ while mu_ is held shared, so code that holds
    // lock_ must not go on to take mu_.
    if (c->export_metrics()) out.emplace(name, c->GetAllHistograms());
  }
  return out;
}

void MemTracer::UpdateTagValues(const std::string& tag, const std::set<std::string>& values) {
  auto* store = GlobalTraceStore::Singleton();
  std::lock_guard<std::mutex> l(store->tag_mu_);
  // An empty set removes the tag. Otherwise the new values replace the old ones and are not merged
  // with them.
  if (values.empty()) {
    store->tag_values_.erase(tag);
    return;
  }
  // For a new tag, operator[] inserts a null pointer, which is filled in below before tag_mu_ is
  // released.
  auto& set = store->tag_values_[tag];
  if (set) {
    *set = values;
  } else {
    set = std::make_shared<std::set<std::string>>(values);
  }
}

bool MemTracer::HasTagValue(const std::string& tag, const std::string& value) {
  auto* store = GlobalTraceStore::Singleton();
  std::lock_guard<std::mutex> l(store->tag_mu_);
  auto it = store->tag_values_.find(tag);
  return it != store->tag_values_.end() && it->second && it->second->count(value) > 0;
}

bool MemTracer::EraseTag(const std::string& tag) {
  auto* store = GlobalTraceStore::Singleton();
  std::lock_guard<std::mutex> l(store->tag_mu_);
  return store->tag_values_.erase(tag) > 0;
}

int64_t MemTracer::InstallTraceCallbackHandlerDebug(const std::string& component,
                                                    std::function<void(const std::string&)> cb) {
  // Fails at installation, where the culprit is known, because calling an empty std::function
  // later would throw.
  if (!cb) LOG(FATAL) << "Check failed: func " << "Empty trace handler being installed for: " << component;
  auto* store = GlobalTraceStore::Singleton();
  std::unique_lock<std::shared_mutex> l(store->mu_);
  const int64_t id = store->next_handler_id_++;
  store->trace_handlers_[component][id] = std::move(cb);
  return id;
}

// Returns false if the component has no handlers or the id isn't among them, so removing the same
// handler twice is harmless.
bool MemTracer::RemoveTraceCallbackHandler(const std::string& component, int64_t id) {
  auto* store = GlobalTraceStore::Singleton();
  std::unique_lock<std::shared_mutex> l(store->mu_);
  auto it = store->trace_handlers_.find(component);
  if (it == store->trace_handlers_.end()) return false;
  return it->second.erase(id) > 0;
}

void MemTracer::ClearAllTraceCallbackHandlers() {
  auto* store = GlobalTraceStore::Singleton();
  std::unique_lock<std::shared_mutex> l(store->mu_);
  store->trace_handlers_.clear();
}

bool MemTracer::IsDumpTracesOnFailureInstalled() { return dump_installed.load(); }

void MemTracer::SetDumpInstalled() { dump_installed.store(true); }

void MemTracer::SetHungOpTraceId(int64_t id) { hung_op_trace_id.exchange(id); }

int64_t MemTracer::HungOpTraceId() { return hung_op_trace_id.load(); }

}  // namespace tarvex::misc
