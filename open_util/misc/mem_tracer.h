// In-memory traces of asynchronous operations and their process-wide store.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/stats.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int32(mem_tracer_num_traces_per_bucket);
DECLARE_int32(mem_tracer_max_retained_traces_per_bucket);
DECLARE_int32(mem_tracer_num_trace_msgs_per_tracer);
DECLARE_bool(mem_tracer_enabled);
// Works together with a component's own histograms_enabled(): AddHistogramsToPage shows a banner
// instead of the table as soon as either of the two is false.
DECLARE_bool(mem_tracer_histograms_enabled);
DECLARE_bool(mem_tracer_enable_metrics_export);
DECLARE_bool(mem_tracer_print_full_timestamp);
DECLARE_bool(mem_tracer_enable_trace_id);
DECLARE_bool(mem_tracer_enable_retention_based_on_trace_id);
DECLARE_int32(mem_tracer_num_chars_per_trace_message);
DECLARE_bool(mem_tracer_enforce_char_limit_dcheck);
// Adds a page of error traces to the dump files. Active traces, finished traces and histograms are
// dumped whatever this flag says.
DECLARE_bool(mem_tracer_dump_error_traces);

namespace tarvex::misc {

class MemTracerProto;

// One trace of one operation. Messages are kept as callbacks and turned into text only when the
// trace is read, so printing stays cheap and the same message can later come out as text, as HTML
// or as an average per tag. A tracer may have no state_, in which case PrintfHelper drops messages
// and the accessors return neutral values.
class MemTracer : public std::enable_shared_from_this<MemTracer> {
 public:
  using Ptr = std::shared_ptr<MemTracer>;
  using PtrConst = std::shared_ptr<const MemTracer>;

  // Average latency per tag, tags kept in order of first appearance.
  class Stats {
   public:
    using Ptr = std::shared_ptr<Stats>;
    // Keeps the sum and the count rather than a running average, so the division and its rounding
    // happen once, when the value is read.
    struct AvgStatsEntry {
      std::string tag;
      int64_t count = 0;
      int64_t total_usecs = 0;
    };
    // Walks the tags in list order. It holds a plain pointer to the Stats, which must outlive it,
    // and the GetCurrent methods may be called only while Done() is false, since they dereference
    // the position.
    class Iterator {
     public:
      explicit Iterator(const Stats* stats) : stats_(stats), pos_(stats->order_.begin()) {}
      bool Done() const { return pos_ == stats_->order_.end(); }
      void Next() { ++pos_; }
      const std::string& GetCurrentTag() const { return (*pos_)->tag; }
      int64_t GetCurrentCount() const { return (*pos_)->count; }
      int64_t GetCurrentAvgLatency() const {
        // Integer division drops the fraction: 3 samples totalling 1000 usecs give 333. An entry
        // without samples gives 0 instead of dividing by zero.
        return (*pos_)->count <= 0 ? 0 : (*pos_)->total_usecs / (*pos_)->count;
      }

     private:
      const Stats* stats_;
      std::list<std::shared_ptr<AvgStatsEntry>>::const_iterator pos_;
    };

    void AddEntry(const std::string& tag, int64_t micros);
    // Forgets only which entry came last; the counts and totals gathered so far stay.
    void ClearLastEntry() { last_ = order_.end(); has_last_ = false; }
    std::shared_ptr<Iterator> MakeIterator() const { return std::make_shared<Iterator>(this); }
    size_t size() const { return entries_.size(); }

   private:
    // Maps a tag to its place in order_. This works because list iterators stay valid while other
    // elements are added, which would not hold for a vector or deque.
    std::unordered_map<std::string, std::list<std::shared_ptr<AvgStatsEntry>>::iterator> entries_;
    std::list<std::shared_ptr<AvgStatsEntry>> order_;
    // Must be declared after order_, because members are initialised in declaration order and this
    // initialiser calls order_.end().
    std::list<std::shared_ptr<AvgStatsEntry>>::iterator last_ = order_.end();
    bool has_last_ = false;
  };

  // (out, reference usecs, stats or null, html) -> the message's own time.
  using MessageCallback =
      std::function<int64_t(std::string*, int64_t, const Stats::Ptr&, bool)>;

  class Component;

  // What a tracer needs beyond its two timestamps. It sits behind a shared pointer that may be
  // null, so code in MemTracer checks state_ before reading a field.
  struct State {
    std::string label;
    bool auto_scroll = true;
    uint64_t max_trace_msgs = 500;
    std::unordered_map<std::string, std::string> attrs;
    std::string anchor_link;
    // A plain pointer that does not keep the component alive.
    Component* component = nullptr;
    bool overflowed = false;
    // Holds callbacks, not text. A callback runs long after the call that added it, so it has to
    // own or outlive everything it reads.
    std::deque<MessageCallback> head_msgs;
    std::deque<MessageCallback> tail_msgs;
    // -1 stands for no id; MemTracer::trace_id() returns the same value for a tracer without
    // state, and the /tracez page refuses negative ids.
    int64_t trace_id = -1;
    // PrintfHelper copies this limit into each callback, so a later change affects only messages
    // printed after it.
    int32_t char_limit = 500;
    bool retain = false;
  };

  class Component : public std::enable_shared_from_this<Component> {
   public:
    using Ptr = std::shared_ptr<Component>;
    static constexpr const char* kAllComponentsName = "+all";
    // Ids 4 to 19 are left to the latency buckets: the page numbers bucket j as j + 4. A component
    // with more than 16 latency buckets would reach id 20, which already means all traces.
    struct BucketType {
      enum Type { kActive = 0, kError = 1, kAllFinished = 2, kStats = 3, kAllTraces = 20 };
    };

    // A group of traces that can be listed by age or looked up by trace id. It holds shared
    // pointers, so a trace filed here stays alive until it is removed from the index and from both
    // queues.
    class TracerBucket {
     public:
      using Ptr = std::shared_ptr<TracerBucket>;
      static Ptr CreatePtr() { return std::make_shared<TracerBucket>(); }
      void Add(const MemTracer::Ptr& tracer, int64_t trace_id, Component* component);
      int32_t Size() const;
      void AddAllTracers(std::vector<MemTracer::Ptr>* out) const;
      int64_t GetEarliestStartTime() const;
      void CalcAvg(const Stats::Ptr& overall, std::map<std::string, Stats::Ptr>* per_label,
                   int64_t earliest_start_usecs) const;
      std::vector<MemTracer::Ptr> TracesWithId(int64_t id) const;

     private:
      void Unfile(const MemTracer::Ptr& tracer, int64_t id);

      mutable std::mutex mu_;
      // The set keeps a tracer from being listed twice under one id, and several tracers may share
      // an id.
      std::unordered_map<int64_t, std::set<MemTracer::Ptr>> trace_id_index_;
      std::deque<MemTracer::Ptr> recent_traces_;
      std::deque<MemTracer::Ptr> retained_traces_;
    };

    Component(const std::string& name, const std::vector<int64_t>& bounds_ms,
              const int32_t* verbosity_source, bool export_metrics);

    void Start(MemTracer* tracer);
    void InsertTracer(const MemTracer::Ptr& tracer, int64_t trace_id);
    void EraseActiveTracer(const MemTracer* tracer, int64_t trace_id);
    void Finish(const MemTracer::Ptr& tracer, bool error);
    void AddEntryInHistogram(const std::string& label, int64_t latency_usecs, int64_t time_usecs);
    std::vector<MemTracer::Ptr> GetTracesByTraceId(int32_t kind, int64_t trace_id) const;
    // Reads through the pointer on each call, so a change of the source takes effect at once. The
    // source must outlive the component; a null source means level 0.
    int32_t DesiredVerbosity() const { return verbosity_source_ ? *verbosity_source_ : 0; }
    // Returns a map by value, ordered by label, so the caller can go through it without holding a
    // lock of the component.
    std::map<std::string, SlidingWindowHistogram> GetAllHistograms() const;
    // Adds this component's entry (its histograms over the last 5 and 30
    // seconds) to `proto`; nothing while histograms are disabled.
    void AddHistogramsToProto(MemTracerProto* proto) const;
    bool HasActive(int64_t trace_id) const;

    // Rendered traces of one bucket kind, text or HTML (page and dump views).
    std::vector<std::string> ToString(int32_t kind, bool html) const;
    std::vector<MemTracer::Ptr> Traces(int32_t kind) const;
    int64_t NumActive() const;

    const std::string& name() const { return name_; }
    bool export_metrics() const { return export_metrics_; }
    bool histograms_enabled() const { return histograms_enabled_; }
    const std::vector<std::pair<int64_t, TracerBucket::Ptr>>& latency_buckets() const {
      return latency_buckets_;
    }
    const TracerBucket::Ptr& error_bucket() const { return error_bucket_; }

   private:
    const std::string name_;
    bool histograms_enabled_ = true;
    const bool export_metrics_;
    // The pointer is fixed at construction, but the number it points to may change.
    const int32_t* const verbosity_source_;
    mutable std::mutex active_mu_;
    // Active tracers by address; the weak reference serves the listings.
    std::unordered_map<const MemTracer*, std::weak_ptr<MemTracer>> active_bucket_;
    // Unlike the weak references in active_bucket_, these are owning, so a tracer left in this
    // index is never destroyed.
    std::unordered_map<int64_t, std::set<MemTracer::Ptr>> trace_id_index_;
    TracerBucket::Ptr error_bucket_;
    // Pairs a bound in milliseconds with its bucket. BucketString shows the bound as an exclusive
    // upper limit, except for the last bucket, which is open-ended and labelled with the bound of
    // the one before it.
    std::vector<std::pair<int64_t, TracerBucket::Ptr>> latency_buckets_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<SlidingWindowHistogram>> histograms_;
  };

  static constexpr const char* kDefaultComponentName = "";
  static constexpr const char* kTruncateTraceMsgHintFormat = " ...";
  // Must equal the length of the hint above: one space and three dots make 4.
  static constexpr int kTruncateTraceMsgHintLength = 4;

  static Ptr CreatePtr(const std::string& component_name, bool muted = false,
                       bool export_metrics = false,
                       uint64_t max_trace_msgs = 500, int32_t char_limit = 500);
  ~MemTracer();

  void Start(std::string label);
  void Finish(bool error = false);
  void Print(int32_t level, std::string message);
  void Print(std::string message) { Print(0, std::move(message)); }
  void MaybePrintf(int32_t level, std::string message);
  void AddTraceMsgCb(int32_t level, MessageCallback cb, bool silent_if_finished);
  int32_t DesiredVerbosity() const;
  static void SanityCheckFormat(const char* /*format*/, int /*num_args*/) {}

  // Stores a printf-style message for later formatting. The format is kept as a pointer, not
  // copied, so it must live as long as the trace, as a string literal does. Arguments are copied
  // by value; a pointer other than a C string is copied only as an address.
  template <typename... Args>
  void PrintfHelper(bool ignore_if_finished, int32_t verbosity, const char* format,
                    Args... args) {
    // Filters before the clock is read or any argument is copied, so a message above the wanted
    // level costs little.
    if (!state_ || DesiredVerbosity() < verbosity) return;
    SanityCheckFormat(format, sizeof...(Args));
    // Taken now because the callback runs at rendering time; reading the clock there would show
    // when the trace was viewed, not when the event happened.
    const int64_t msg_usecs = NowUsecs();
    const int32_t limit = state_->char_limit;
    // C strings are copied now: what they point into (often a member of the
    // operation) may be gone when the trace is printed.
    AddTraceMsgCb(
        verbosity,
        [limit, msg_usecs, format, kept = std::make_tuple(KeepTraceArg(args)...)](
            std::string* out, int64_t ref, const Stats::Ptr& stats, bool html) {
          // Unpacks the stored tuple back into separate arguments. The references stay valid
          // during the call because the tuple belongs to the callback.
          return std::apply(
              [&](const auto&... a) {
                return GenerateVarArgsMsgCb(out, limit, msg_usecs, ref, stats, html, format,
                                            TraceArgValue(a)...);
              },
              kept);
        },
        ignore_if_finished);
  }

  // Takes every argument that is not a C string and keeps it by value. The two overloads below win
  // for C strings, since a non-template function is preferred on an equal match.
  template <typename T>
  static T KeepTraceArg(T v) {
    return v;
  }
  // A null pointer becomes readable text here, because building a std::string from null is
  // undefined.
  static std::string KeepTraceArg(const char* s) { return s ? s : "(null)"; }
  // Needed besides the const version: for a char* argument the template would match exactly and
  // keep the bare pointer.
  static std::string KeepTraceArg(char* s) { return s ? s : "(null)"; }
  template <typename T>
  static const T& TraceArgValue(const T& v) {
    return v;
  }
  // Turns a kept string back into what %s expects. The pointer is good only while the kept string
  // exists, hence the reference parameter.
  static const char* TraceArgValue(const std::string& s) { return s.c_str(); }

  template <typename... Args>
  static int64_t GenerateVarArgsMsgCb(std::string* out, int32_t max_msg_len, int64_t msg_usecs,
                                      int64_t ref_usecs, const Stats::Ptr& stats, bool html,
                                      const char* format, Args... args) {
    // When averaging, the unformatted format serves as the tag and no text is written, so "read %d
    // blocks" with 3 and with 8 counts as two samples of one tag.
    if (stats) return GenerateAvgCb(format, msg_usecs, ref_usecs, stats);
    if (html) out->append("<tr><td>");
    TimeStr(msg_usecs, ref_usecs, out, html);
    if (html) out->append("</td><td>");
    // Marked after the time and the opening cells, so that the length limit is applied from the
    // start of the message and not to the markup before it.
    const size_t start = out->size();
    AppendFormatted(out, format, args...);
    MaybeTruncateTraceMsg(out, max_msg_len, start);
    out->append(html ? "</td></tr>\n" : "\n");
    // Hands back the message's own time, as the callback type requires.
    return msg_usecs;
  }

  void SetAttr(const std::string& key, const std::string& value);
  std::string AttrStr() const;
  void SetShouldRetainTrace(bool retain);
  void SetAnchorLink(const std::string& name);
  bool ShouldRetain() const { return state_ && state_->retain; }

  void ToString(std::string* out, bool html) const;
  std::string ToString(bool html) const {
    std::string out;
    ToString(&out, html);
    return out;
  }
  std::string SummaryString(uint64_t first, uint64_t last, bool html) const;
  void AddHeader(std::string* out, int64_t start, bool html) const;
  void AddFooter(std::string* out, int64_t base, bool html) const;
  static void TimeStr(int64_t usecs, int64_t base, std::string* out, bool html);
  static int64_t GenerateFixedMsgCb(int64_t t, int64_t base, const std::string& message,
                                    std::string* out, const Stats::Ptr& stats, bool html,
                                    int32_t char_limit);
  static int64_t GenerateAvgCb(const std::string& tag, int64_t t, int64_t base,
                               const Stats::Ptr& stats);
  static void MaybeTruncateTraceMsg(std::string* out, int32_t limit, int64_t start);
  void CalcAvg(const Stats::Ptr& overall, std::map<std::string, Stats::Ptr>* per_label) const;

  std::string ComponentName() const;
  std::string label() const { return state_ ? state_->label : std::string(); }
  // An atomic load, so a reader on another thread sees a whole value when the field is stored
  // atomically at the same moment.
  int64_t start_usecs() const { return __atomic_load_n(&start_usecs_, __ATOMIC_SEQ_CST); }
  int64_t finish_usecs() const { return finish_usecs_; }
  int64_t trace_id() const { return state_ ? state_->trace_id : -1; }
  bool has_state() const { return state_ != nullptr; }
  // finish_usecs_ starts at -1, so a positive value means that a finish time has been set.
  bool finished() const { return finish_usecs_ > 0; }

  // Store front ends.
  static Component* GetComponent(const std::string& name, bool create,
                                 bool export_metrics = false);
  static bool CreateComponent(const std::string& name, const std::vector<int64_t>& bounds_ms,
                              const int32_t* verbosity_source, bool must_be_new,
                              bool export_metrics = false);
  static std::vector<std::string> ParseComponentNames(const std::string& list);
  static void SetComponentOrder(const std::vector<std::string>& names);
  static std::unordered_map<std::string, std::vector<std::string>> GetComponentTraces(
      const std::string& component_name, int32_t kind);
  // Components in listing order.
  static std::vector<std::pair<std::string, Component::Ptr>> GetOrderedComponents();
  // The histograms of every component, in the components' order, built
  // afresh under the store's lock.
  static MemTracerProto GenerateProto();
  static std::unordered_map<std::string, std::map<std::string, SlidingWindowHistogram>>
  GetMetricsForExport();
  static void UpdateTagValues(const std::string& tag, const std::set<std::string>& values);
  static bool HasTagValue(const std::string& tag, const std::string& value);
  static bool EraseTag(const std::string& tag);
  static int64_t InstallTraceCallbackHandlerDebug(const std::string& component,
                                                  std::function<void(const std::string&)> cb);
  static bool RemoveTraceCallbackHandler(const std::string& component, int64_t id);
  static void ClearAllTraceCallbackHandlers();
  static void RefreshTraceHandlerList() {}
  static void DumpTracesOnFailure();
  static bool IsDumpTracesOnFailureInstalled();
  static void SetDumpInstalled();
  static void SetHungOpTraceId(int64_t id);
  static int64_t HungOpTraceId();

  // The /tracez page for a request target (path and query): the histogram
  // export ("proto", "json") or the HTML views. Known secrets are hidden.
  static std::string TracezPage(const std::string& target);
  static std::string BucketString(const Component& component, int32_t id);

  // Writes the active and finished traces (and the error traces when the flag
  // asks for them) to files in the log or test-output directory. Returns the
  // names of the files written.
  static std::vector<std::string> DumpAllActiveAndFinishedTraces(int64_t tag);

  // Test hook: the clock of new messages, starts and finishes.
  static void SetClockForTesting(std::function<int64_t()> clock);

 private:
  // Lets the constructors below be public, as std::make_shared needs, while code outside the class
  // cannot name this type and so goes through CreatePtr.
  struct PrivateTag {};

 public:
  MemTracer(PrivateTag, std::shared_ptr<State> state);
  MemTracer(PrivateTag, int64_t start_usecs, std::shared_ptr<State> state);

 private:
  static int64_t NowUsecs();
  // Chosen for a message without arguments, as a non-template is preferred over the template with
  // an empty pack.
  static void AppendFormatted(std::string* out, const char* format);
  template <typename... Args>
  static void AppendFormatted(std::string* out, const char* format, Args... args) {
    // The first pass only measures: with a null buffer and size 0, snprintf returns the length the
    // text would have, without the closing zero.
    int n = std::snprintf(nullptr, 0, format, args...);
    // Covers both a formatting error, which is negative, and an empty result; neither adds
    // anything to the output.
    if (n <= 0) return;
    // One byte more than the text, because the second snprintf also writes a closing zero; the
    // resize below takes that byte off again. A 5-character result uses a 6-byte buffer.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), format, args...);
    buf.resize(static_cast<size_t>(n));
    out->append(buf);
  }
  void PrematureFinishLocked();
  void RenderRange(std::string* out, int64_t* base, size_t from, size_t to, bool html) const;
  const MessageCallback& MessageAt(size_t index) const;

  // Mutable so that const methods can lock it.
  mutable thread::SpinLock sl_;
  int64_t start_usecs_ = -1;
  int64_t finish_usecs_ = -1;
  std::shared_ptr<State> state_;
};

}  // namespace tarvex::misc
