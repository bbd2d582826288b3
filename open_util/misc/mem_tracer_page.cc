// The /tracez page, the histogram export and the failure dumps of the traces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/util/json_util.h>

#include "open_util/base/private_file.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/mem_tracer.pb.h"
#include "open_util/misc/program.h"
#include "open_util/misc/secret_redactor.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "open_util/w3/http_uri.h"

namespace tarvex::misc {

namespace {

using Component = MemTracer::Component;

constexpr const char* kTracezPath = "/tracez";

// Decimal integer of the whole text, or 'fallback'.
int64_t ParseInt(const std::string& text, int64_t fallback) {
  // The whole text must be a number: "12" gives 12, while "12x", an empty text or a value too
  // large for the type gives the fallback. Callers choose a fallback that their own range check
  // refuses or that is a sensible default.
  if (text.empty()) return fallback;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return fallback;
  return v;
}

// Works one character at a time, so the ampersands it writes are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Single quotes pass unchanged, so an attribute holding the result has to
// use double quotes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

using w3::HtmlPage;
using w3::HtmlTable;
using w3::Markup;

// A bucket label as plain text for a banner, which escapes what it shows.
std::string PlainLabel(const std::string& label) {
  // BucketString writes its comparison signs as HTML entities, which a banner would escape a
  // second time and show literally. "&gt= 0" becomes ">= 0"; a label with neither prefix, such as
  // "active", is returned as it is.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt ", "< "}, {"&gt= ", ">= "}}) {
    // rfind with position 0 tests for a prefix without searching the rest of the label.
    if (label.rfind(from, 0) == 0) return to + label.substr(from.size());
  }
  return label;
}

// A table without id: the title in (0, 0), then one rendered trace a row.
std::shared_ptr<HtmlTable> TraceTable(const std::string& title, const std::vector<std::string>& traces) {
  auto table = std::make_shared<HtmlTable>("");
  table->SetCell(0, 0, title);
  // The traces are already HTML, so they go in as markup; trace i lands in row i + 1, below the
  // title.
  for (size_t i = 0; i < traces.size(); ++i) table->SetCellMarkup(static_cast<int>(i) + 1, 0, Markup(traces[i]));
  return table;
}

// A duration with the HTML microsecond unit.
std::string HtmlDuration(int64_t usecs) {
  return WallTime::UsecsToReadableString(usecs, true, false, false, WallTime::kLocalTimeZone, true);
}

// The component name is escaped here, but the text is inserted as given, so callers pass HTML,
// such as the labels of BucketString. The fragment makes the browser jump to the banner above the
// traces.
std::string Link(const std::string& component, const char* param, int id, const std::string& text) {
  return "<a href=\"" +
         StringPrintf("%s?%s=%s&%s=%d#%s", kTracezPath, "component", Escape(component).c_str(),
                      param, id, "tracebanner") +
         "\">" + text + "</a> ";
}

std::string DurationMs(int64_t ms) { return WallTime::UsecsToReadableString(ms * 1000); }

// Builds one cell of the component table. Kinds other than active and error give the links for
// finished traces: histograms, stats, each latency bucket and all.
std::string GetBucketLinks(const Component& c, int kind) {
  if (kind == Component::BucketType::kActive) {
    return Link(c.name(), "bucket", 0, StringPrintf("[%ld %s]", c.NumActive(), "active"));
  }
  if (kind == Component::BucketType::kError) {
    return Link(c.name(), "bucket", 1,
                StringPrintf("[%d %s]", c.error_bucket()->Size(), "error"));
  }
  std::string out = Link(c.name(), "page", 0, "[Hist]");
  out += Link(c.name(), "bucket", 3, "[Stats]");
  for (size_t j = 0; j < c.latency_buckets().size(); ++j) {
    // The same offset of 4 is taken off again in BucketString, so the two must change together.
    out += Link(c.name(), "bucket", static_cast<int>(j) + 4,
                "[" + MemTracer::BucketString(c, static_cast<int>(j) + 4) + "]");
  }
  out += Link(c.name(), "bucket", 2, "[All]");
  return out;
}

void AddBucketToPage(const Component& c, int32_t id, HtmlPage* page) {
  // Rendered before the banner is written, so the number in the banner always matches the rows
  // below it, even while traces come and go.
  const std::vector<std::string> traces = c.ToString(id, true);
  page->AddBanner(StringPrintf("%ld traces in %s [%s]", static_cast<long>(traces.size()), c.name().c_str(),
                               PlainLabel(MemTracer::BucketString(c, id)).c_str()),
                  "tracebanner", "");
  // An empty bucket still gets its banner, which tells the reader that the component was looked
  // at.
  if (traces.empty()) return;
  page->AddComponent(TraceTable("Traces", traces));
}

void AddTraceIdBucketToPage(const Component& c, int32_t id, int64_t trace_id, HtmlPage* page) {
  auto list = c.GetTracesByTraceId(id, trace_id);
  // Unlike AddBucketToPage this leaves no banner, because the trace id page asks every component
  // and one without a match would only add noise.
  if (list.empty()) return;
  // Shows the traces in the opposite order to the one GetTracesByTraceId returns.
  std::reverse(list.begin(), list.end());
  page->AddBanner(StringPrintf("%ld traces in %s [%s]", static_cast<long>(list.size()), c.name().c_str(),
                               PlainLabel(MemTracer::BucketString(c, id)).c_str()),
                  "tracebanner", "");
  std::vector<std::string> traces;
  // The shared pointers in the list keep each tracer alive while it is rendered, even if its
  // component drops it meanwhile.
  for (const auto& t : list) traces.push_back(t->ToString(true));
  page->AddComponent(TraceTable(c.name(), traces));
}

// Two header rows (the window over its five figures), sorted by operation;
// figures centred, the operation left.
void AddHistogramsToPage(const Component& c, HtmlPage* page) {
  if (!FLAGS_mem_tracer_histograms_enabled || !c.histograms_enabled()) {
    page->AddBanner("Histograms disabled for component.", "", "");
    return;
  }
  auto histograms = c.GetAllHistograms();
  page->AddBanner(StringPrintf("%lu histograms in component %s", histograms.size(), c.name().c_str()), "", "");
  auto table = std::make_shared<HtmlTable>("");
  table->num_header_rows_ = 2;
  table->SetSortColumn(0, HtmlTable::kAscending);
  table->SetCell(0, 0, "Op Type");
  table->SetCellAttribute(0, 0, "rowspan", "2");
  // Each window takes seven columns, 1 to 7 and 8 to 14. Its title starts at the second of them
  // and spans the five latency figures, mean to 99th percentile, leaving the count and the
  // outstanding average outside.
  table->SetCell(0, 2, "Last 5 seconds");
  table->SetCellAttribute(0, 2, "colspan", "5");
  table->SetCell(0, 9, "Last 30 seconds");
  table->SetCellAttribute(0, 9, "colspan", "5");
  int col = 1;
  for (int k = 0; k < 2; ++k) {
    for (const char* h : {"Num Data Points", "Mean", "Median", "80th %ile", "95th %ile", "99th %ile",
                          "Avg. Outstanding"}) {
      table->SetCell(1, col++, h);
    }
  }
  table->SetDefaultDataRowAttribute("align", "center");
  table->SetColumnAttribute(0, "align", "left");
  // Read once, so that all rows and both windows refer to the same moment.
  const int64_t now = WallTime::NowUsecs();
  // Rows 0 and 1 are the headers.
  int row = 2;
  for (auto& [label, h] : histograms) {
    table->SetCell(row, 0, label);
    col = 1;
    // The histogram covers 30 seconds, so asking it for a moment 25 seconds ahead leaves only the
    // last 5 seconds of real samples in its window. The second number is the length of the window
    // in microseconds, used for the outstanding average.
    for (auto [at, window] : {std::pair<int64_t, double>{now + 25000000, 5000000.0},
                              std::pair<int64_t, double>{now, 30000000.0}}) {
      auto [count, sum] = h.GetBucketInfo(-1, at);
      table->SetCell(row, col, std::to_string(count));
      // Without samples only the zero count is shown; this also guards the division below.
      if (count > 0) {
        const int64_t mean = sum / count;
        table->SetCellMarkup(row, col + 1, Markup(HtmlDuration(mean)));
        int q_col = col + 2;
        for (double q : {0.5, 0.8, 0.95, 0.99}) table->SetCellMarkup(row, q_col++, Markup(HtmlDuration(h.GetQuantile(q, at))));
        // Operations times mean time, divided by the window, gives how many were running on
        // average: 200 operations of 50000 usecs in 5 seconds give 200 * 50000 / 5000000 = 2.00.
        table->SetCell(row, col + 6, StringPrintf("%.2lf", count * static_cast<double>(mean) / window));
      }
      // Advances for an empty window too, so the 30-second figures stay under their own headings.
      col += 7;
    }
    ++row;
  }
  page->AddComponent(table);
}

void GenerateBucketHtml(const std::vector<std::string>& names, int64_t id, HtmlPage* page) {
  if (names.size() == 1 && names[0] == Component::kAllComponentsName) {
    // The cast turns a negative id, such as the -1 of a failed parse, into a huge number, so one
    // comparison refuses both ends. Latency ids are refused as well, because they index the bounds
    // of one particular component.
    if (static_cast<uint64_t>(id) > 3) {
      page->AddBanner(StringPrintf("Invalid bucket type for all components: %d", static_cast<int>(id)), "", "");
      return;
    }
    for (const auto& [name, c] : MemTracer::GetOrderedComponents()) {
      AddBucketToPage(*c, static_cast<int32_t>(id), page);
    }
    return;
  }
  for (const auto& name : names) {
    // Looks up without creating, so a request with an unknown name adds no component; the name is
    // simply skipped.
    if (Component* c = MemTracer::GetComponent(name, false)) {
      AddBucketToPage(*c, static_cast<int32_t>(id), page);
    }
  }
}

// The environment variable takes precedence over the log directory flag as soon as it is set, even
// to an empty value.
std::string DumpDirectory() {
  if (const char* dir = getenv("TEST_OUTPUT_DIR")) return dir;
  return FLAGS_log_dir;
}

bool WriteDumpFile(const std::string& file_name, const std::string& body) {
  const std::string dir = DumpDirectory();
  // With an empty directory the path below would start at the root of the file system.
  if (dir.empty()) {
    LOG(INFO) << "log_dir not configured to dump traces";
    return false;
  }
  const std::string path = StringPrintf("%s/%s", dir.c_str(), file_name.c_str());
  LOG(INFO) << "************* Dumping traces to file " << path;
  // Dumps may hold what the process was given: for the owner only, and
  // never through whatever another user planted in a shared log directory.
  std::string err;
  if (!WritePrivateFile(path, body, &err)) {
    LOG(ERROR) << "Cannot write file " << path << ": " << err;
    return false;
  }
  LOG(INFO) << "************* Finished dumping traces to file " << path;
  return true;
}

}  // namespace

// Labels a bucket as an HTML fragment. With bounds of 10 and 100 ms and an open last bucket, id 4
// reads as under 10 ms, id 5 as under 100 ms and id 6 as 100 ms or more.
std::string MemTracer::BucketString(const Component& c, int32_t id) {
  switch (id) {
    case Component::BucketType::kActive: return "active";
    case Component::BucketType::kError: return "error";
    case Component::BucketType::kAllFinished: return "All";
    case Component::BucketType::kStats: return "Stats";
    case Component::BucketType::kAllTraces: return "All traces";
    default: break;
  }
  const auto& buckets = c.latency_buckets();
  const int j = id - 4;
  // An id outside the component's buckets gives an empty label, so callers need not check the
  // range first.
  if (j < 0 || j >= static_cast<int>(buckets.size())) return "";
  if (j + 1 < static_cast<int>(buckets.size())) {
    return StringPrintf("&lt %s", DurationMs(buckets[j].first).c_str());
  }
  // A single bucket has no earlier bound to read, and it covers everything from 0.
  if (j == 0) return "&gt= 0";
  return StringPrintf("&gt= %s", DurationMs(buckets[j - 1].first).c_str());
}

// Answers in a fixed order of precedence: an export first, then trace_id, active, finished, error
// and component. The first parameter present decides, and for active, finished and error only its
// presence counts, not its value. The HTML views all begin with the table of components.
std::string MemTracer::TracezPage(const std::string& target) {
  w3::HttpUri uri;
  uri.Reset(target);
  const auto& params = uri.query_params();
  auto has = [&params](const char* k) { return params.count(k) > 0; };
  // Handled before any HTML is built; if both parameters are given, the binary form wins.
  if (has("proto") || has("json")) {
    const MemTracerProto proto = GenerateProto();
    if (has("proto")) return proto.SerializeAsString();
    std::string out;
    CHECK(google::protobuf::util::MessageToJsonString(proto, &out).ok());
    return SecretRedactor::Redact(out);
  }
  HtmlPage page("Tracez");
  auto components = std::make_shared<HtmlTable>("");
  int col = 0;
  for (const char* title : {"Components", "Active", "Error", "Finished"}) components->SetCell(0, col++, title);
  int row = 1;
  for (const auto& [name, c] : GetOrderedComponents()) {
    components->SetCell(row, 0, name);
    components->SetCellMarkup(row, 1, Markup(GetBucketLinks(*c, 0)));
    components->SetCellMarkup(row, 2, Markup(GetBucketLinks(*c, 1)));
    // 4 is neither the active nor the error kind, so GetBucketLinks returns the links for finished
    // traces.
    components->SetCellMarkup(row, 3, Markup(GetBucketLinks(*c, 4)));
    ++row;
  }
  page.AddComponent(components);
  if (has("trace_id")) {
    const int64_t trace_id = ParseInt(params.at("trace_id"), -1);
    // Without a bucket parameter, or with one that is not a number, all traces with the id are
    // shown.
    int64_t id = 20;
    if (has("bucket")) {
      id = ParseInt(params.at("bucket"), 20);
    } else {
      LOG(INFO) << "************* Failed to read in bucket info";
    }
    // Accepts active, error, all finished and all traces. Stats and latency ids are refused, and
    // so is a trace id that failed to parse, since it became -1. The page then shows only the
    // component table.
    if ((static_cast<uint64_t>(id) > 2 && id != 20) || trace_id < 0) {
      LOG(ERROR) << "Invalid bucket type: " << id << " or trace_id: " << trace_id;
    } else {
      page.AddBanner("trace_id page", "tracebanner", "");
      for (const auto& [name, c] : GetOrderedComponents()) {
        AddTraceIdBucketToPage(*c, static_cast<int32_t>(id), trace_id, &page);
      }
    }
  } else if (has("active")) {
    GenerateBucketHtml({Component::kAllComponentsName}, 0, &page);
    LOG(INFO) << "************* Done preparing active traces.";
  } else if (has("finished")) {
    GenerateBucketHtml({Component::kAllComponentsName}, 2, &page);
    LOG(INFO) << "************* Done preparing finished traces.";
  } else if (has("error")) {
    GenerateBucketHtml({Component::kAllComponentsName}, 1, &page);
    LOG(INFO) << "************* Done preparing error traces.";
  } else if (has("component")) {
    const auto names = ParseComponentNames(params.at("component"));
    if (has("bucket")) {
      // A bucket that is not a number becomes -1, which GenerateBucketHtml refuses when all
      // components are asked for.
      GenerateBucketHtml(names, ParseInt(params.at("bucket"), -1), &page);
    } else if (has("page")) {
      const int64_t page_id = ParseInt(params.at("page"), -1);
      if (names.empty()) {
        page.AddBanner("A specific component must be specified", "", "");
      } else if (names.size() == 1 && names[0] == Component::kAllComponentsName) {
        if (page_id != 0) {
          page.AddBanner(StringPrintf("Invalid page id: %d", static_cast<int>(page_id)), "", "");
        } else {
          for (const auto& [name, c] : GetOrderedComponents()) AddHistogramsToPage(*c, &page);
        }
      } else {
        for (const auto& name : names) {
          if (Component* c = GetComponent(name, false)) AddHistogramsToPage(*c, &page);
        }
      }
    }
    LOG(INFO) << "************* Done preparing component traces and " << "histograms.";
  }
  // Applied once to the finished page, so that banners, names and traces all pass through it.
  return SecretRedactor::Redact(page.ToString());
}

// Each file is the page that TracezPage builds for a fixed target, so dumps and browser views look
// alike. The pages are rendered one after another, not from one snapshot, so an operation may be
// active in one file and finished in the next.
std::vector<std::string> MemTracer::DumpAllActiveAndFinishedTraces(int64_t tag) {
  std::vector<std::string> written;
  const std::string program = Program::ProgramName();
  const int pid = getpid();
  // The process id keeps processes of the same program from writing to one file. A positive tag is
  // added to tell dumps of one process apart; 0 or less leaves it out.
  auto name = [&](const char* base) {
    return tag > 0 ? StringPrintf("%s.%s.%d.%ld.html", program.c_str(), base, pid, tag)
                   : StringPrintf("%s.%s.%d.html", program.c_str(), base, pid);
  };
  struct Dump {
    std::string file;
    std::string target;
    std::string line;
  };
  std::vector<Dump> dumps = {
      {name("active_mem_traces"), "/tracez?active=true",
       "************* Preparing active traces for dumping to file."},
      {name("finished_mem_traces"), "/tracez?finished=true",
       "************* Preparing finished traces for dumping to file."}};
  if (FLAGS_mem_tracer_dump_error_traces) {
    dumps.push_back({name("error_mem_traces"), "/tracez?error=true",
                     "************* Preparing error traces for dumping to file."});
  }
  dumps.push_back({name("histogram_mem_traces"), "/tracez?component=+all&page=0",
                   "************* Preparing histograms for dumping to file."});
  const int64_t hung = HungOpTraceId();
  // A negative id means that no hung operation was recorded. An id of 7 adds a page for
  // "/tracez?trace_id=7&bucket=20", which covers all traces with that id.
  if (hung >= 0) {
    const std::string file =
        tag > 0 ? StringPrintf("%s.trace_id_mem_traces.%ld.%d.%ld.html", program.c_str(), hung,
                               pid, tag)
                : StringPrintf("%s.trace_id_mem_traces.%ld.%d.html", program.c_str(), hung, pid);
    dumps.push_back({file, StringPrintf("/tracez?trace_id=%ld&bucket=20", hung),
                     StringPrintf("************* Preparing trace_id %ld traces for dumping to file.",
                                  hung)});
  }
  for (const auto& d : dumps) {
    LOG(INFO) << d.line;
    // A file that cannot be written is left out of the result, and the remaining dumps still go
    // ahead.
    if (WriteDumpFile(d.file, TracezPage(d.target))) written.push_back(d.file);
  }
  if (hung < 0) LOG(INFO) << "************* Not dumping trace_id_tracez page.";
  return written;
}

void MemTracer::DumpTracesOnFailure() {
  // The functor captures nothing, so it depends on no object still being alive when the process
  // fails. Tag 0 gives file names without a tag.
  Program::InstallFailureFunctor([] { DumpAllActiveAndFinishedTraces(0); }, "mem_tracer", false);
  // Set after the functor is registered, so the mark does not appear before the dump is in place.
  SetDumpInstalled();
}

}  // namespace tarvex::misc
