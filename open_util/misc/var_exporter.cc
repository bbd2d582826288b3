/*
 * Collects named values from registered callbacks into one protobuf map and renders it as HTML,
 * JSON or serialized bytes, for a web page or a dump file. A collection copies the matching
 * registry entries under a lock, then gives each fill callback an exporter that writes into a
 * shared result. Completion is tracked by ownership: when the last exporter lets go of the shared
 * lock, the done callback runs. First use of the registry also installs the page handler.
 */
#include "open_util/misc/var_exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <glog/logging.h>
#include <google/protobuf/util/json_util.h>

#include "open_util/base/private_file.h"
#include "open_util/base/string_util.h"
#include "open_util/misc/program.h"
#include "open_util/misc/secret_redactor.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/http_uri.h"
#include "open_util/w3/html_table.h"

namespace tarvex::misc {

namespace {

// The prefix is the registered name plus a slash. A null runner leaves the choice to the caller of
// GetExportedVariables.
struct Entry {
  std::shared_ptr<const std::string> prefix;
  VarExporter::FillCallback fill;
  std::shared_ptr<thread::ClosureRunner> runner;
};

// The lock guards both the counter and the map. Ids start at 0 and are not reused after removal.
struct Registry {
  thread::SpinLock lock;
  int64_t next_id = 0;
  std::unordered_map<int64_t, Entry> registration_map;
};

// The exported-variables page ("json", "proto" and "prefix" parameters),
// installed with the registry.
void VarzHandler(net::HttpRpc::Ptr rpc, std::shared_ptr<thread::ClosureRunner> runner) {
  w3::HttpUri uri;
  uri.Reset(rpc->request()->uri);
  const bool json = uri.HasParam("json");
  const bool proto = uri.HasParam("proto");
  VarExporter::GetExportedVariables(
      [rpc, json, proto](const std::shared_ptr<VarExporterProto>& vars) {
        rpc->response()->Send(net::HttpRpc::Response::kOK, VarzPage(*vars, json, proto));
      },
      std::move(runner), uri.GetParam("prefix"));
}

// The local static makes concurrent first calls build one registry and install the handler once.
// It is never freed, so a dump during exit can still read it.
Registry* GetRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry();
    net::HttpServer::HttpDefaultHandlers::g_varz_handler.exchange(&VarzHandler);
    return r;
  }();
  return registry;
}

// printf has no 128-bit conversion, so digits are taken from the low end and reversed: 120 yields
// 0, 2, 1 and then "120". Zero needs its own case because the loop would leave the string empty.
std::string Int128ToString(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v > 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

// The page: a "Variable"/"Value" table of the entries sorted by name, the
// table's other settings at their defaults, alone on an "Exported Variables"
// page with the scripts and style sheets.
std::string VarzHtml(const VarExporterProto& vars) {
  // Protobuf maps iterate in no fixed order, so the rows are sorted to keep the page stable. The
  // pointers refer into vars and are valid only while it is unchanged.
  std::vector<std::pair<std::string, const VarExporterProto::ValueProto*>> rows;
  for (const auto& [k, v] : vars.key_value_pair_map()) rows.emplace_back(k, &v);
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  auto table = std::make_shared<w3::HtmlTable>("");
  table->SetCell(0, 0, "Variable");
  table->SetCell(0, 1, "Value");
  int row = 1;
  for (const auto& [name, value] : rows) {
    table->SetCell(row, 0, name);
    table->SetCell(row, 1, ValueToString(*value));
    ++row;
  }
  w3::HtmlPage page("Exported Variables", /*include_scripts=*/true, /*include_styles=*/true);
  page.AddComponent(table);
  return page.ToString();
}

}  // namespace

// Exporters of one collection share the lock and the result, so keeping an exporter alive holds
// back the done callback.
VarExporter::VarExporter(std::shared_ptr<const std::string> prefix,
                         std::shared_ptr<thread::SpinLock> lock,
                         std::shared_ptr<VarExporterProto> result)
    : prefix_(std::move(prefix)), lock_(std::move(lock)), result_(std::move(result)) {}

int64_t VarExporter::Register(const std::string& name, FillCallback fill,
                              std::shared_ptr<thread::ClosureRunner> runner) {
  auto prefix = std::make_shared<const std::string>(name + "/");
  Registry* r = GetRegistry();
  r->lock.ExclusiveAcquire();
  const int64_t id = r->next_id++;
  r->registration_map.emplace(id, Entry{std::move(prefix), std::move(fill), std::move(runner)});
  r->lock.Release();
  return id;
}

// An unknown or already removed id ends the process. A collection that copied the entry earlier
// may still call its fill after this returns, so what the callback uses must live on until then.
void VarExporter::Unregister(int64_t registration_id) {
  Registry* r = GetRegistry();
  r->lock.ExclusiveAcquire();
  const bool erased = r->registration_map.erase(registration_id) == 1;
  r->lock.Release();
  // Logged after the release because a failure functor may dump the variables, which takes this
  // same lock.
  if (!erased) LOG(FATAL) << "Check failed: registry->registration_map.erase(registration_id) ";
}

void VarExporter::GetExportedVariables(DoneCallback done,
                                       std::shared_ptr<thread::ClosureRunner> runner,
                                       const std::string& name_filter) {
  // The slash makes the filter match a whole registered name: "net" becomes "net/", which differs
  // from "network/". An empty filter selects every entry.
  const std::string key = name_filter.empty() ? std::string() : name_filter + "/";
  std::vector<Entry> selected;
  Registry* r = GetRegistry();
  r->lock.SharedAcquire();
  for (const auto& [id, e] : r->registration_map) {
    // Copied so that the fills run with the registry unlocked and may themselves register or
    // unregister.
    if (key.empty() || *e.prefix == key) selected.push_back(e);
  }
  r->lock.Release();

  auto result = std::make_shared<VarExporterProto>();
  // The deleter turns the reference count into a completion signal: done runs on whichever thread
  // drops the last reference. The local reference keeps it from firing between two inline fills,
  // and with nothing selected it fires at return with an empty result.
  std::shared_ptr<thread::SpinLock> lock(
      new thread::SpinLock(), [result, done = std::move(done)](thread::SpinLock* l) {
        delete l;
        done(result);
      });
  for (auto& e : selected) {
    auto handle = std::make_shared<VarExporter>(e.prefix, lock, result);
    auto fill_runner = e.runner ? e.runner : runner;
    if (fill_runner) {
      fill_runner->Add([fill = std::move(e.fill), handle]() mutable {
        // Moved to a local so that the reference goes when the call ends, even if the runner keeps
        // the closure longer.
        auto h = std::move(handle);
        fill(h);
      });
    } else {
      e.fill(handle);
    }
  }
}

template <typename Fn>
void VarExporter::Update(const std::string& name, Fn&& fn) {
  // Fills of one collection may run on several threads, and an insertion can rearrange the map. A
  // name exported twice with the same type keeps the later value.
  lock_->ExclusiveAcquire();
  fn(&(*result_->mutable_key_value_pair_map())[*prefix_ + name]);
  lock_->Release();
}

void VarExporter::Export(const std::string& name, bool value) {
  Update(name, [value](VarExporterProto::ValueProto* v) { v->set_val_bool(value); });
}

void VarExporter::Export(const std::string& name, int value) {
  Update(name, [value](VarExporterProto::ValueProto* v) { v->set_val_int64(value); });
}

void VarExporter::Export(const std::string& name, long value) {
  Update(name, [value](VarExporterProto::ValueProto* v) { v->set_val_int64(value); });
}

void VarExporter::Export(const std::string& name, unsigned long value) {
  Update(name, [value](VarExporterProto::ValueProto* v) { v->set_val_uint64(value); });
}

void VarExporter::Export(const std::string& name, std::string value) {
  // Captured by reference so the string can be moved, which works because Update calls the lambda
  // before it returns.
  Update(name, [&value](VarExporterProto::ValueProto* v) {
    v->set_val_string(std::move(value));
  });
}

void VarExporter::Export(const std::string& name, double value) {
  Update(name, [value](VarExporterProto::ValueProto* v) { v->set_val_double(value); });
}

void VarExporter::Export(const std::string& group, const ExportedVariables& vars) {
  // Group "rpc" and name "count" give "rpc/count", and Update then puts the registration prefix in
  // front.
  auto full = [&group](const std::string& n) {
    return StringPrintf("%s/%s", group.c_str(), n.c_str());
  };
  for (const auto& [n, v] : vars.bools) Export(full(n), v);
  for (const auto& [n, v] : vars.strings) Export(full(n), std::string(v));
  for (const auto& [n, v] : vars.ints) Export(full(n), static_cast<long>(v));
  for (const auto& [n, v] : vars.doubles) Export(full(n), v);
}

// The first field found set, in the order tested here, decides the form. A value with none of the
// scalar fields set is printed as a list, "[]" when it is empty.
std::string ValueToString(const VarExporterProto::ValueProto& value) {
  if (value.has_val_bool()) return value.val_bool() ? "true" : "false";
  if (value.has_val_int64()) {
    if (!value.has_val_int128_msb()) return StringPrintf("%ld", value.val_int64());
    // The signed field holds the low 64 bits. Passing it through uint64_t stops a negative low
    // half from being sign-extended over the high half.
    __int128 v = static_cast<__int128>(
        (static_cast<unsigned __int128>(static_cast<uint64_t>(value.val_int128_msb())) << 64) |
        static_cast<uint64_t>(value.val_int64()));
    // Adding 1 before negating avoids overflow for the smallest value, which has no positive
    // counterpart: -5 becomes -4, then 4, then 5, printed as "-5".
    if (v < 0) return "-" + Int128ToString(static_cast<unsigned __int128>(-(v + 1)) + 1);
    return Int128ToString(static_cast<unsigned __int128>(v));
  }
  if (value.has_val_uint64()) {
    if (!value.has_val_uint128_msb()) return StringPrintf("%lu", value.val_uint64());
    return Int128ToString((static_cast<unsigned __int128>(value.val_uint128_msb()) << 64) |
                          value.val_uint64());
  }
  if (value.has_val_string()) return "\"" + std::string(value.val_string().c_str()) + "\"";
  if (value.has_val_double()) return StringPrintf("%.2lf", value.val_double());
  std::string out = "[";
  // One key is enough to make the list a map, paired by index: keys 1, 2 and values 7, 8 print as
  // [{1 : 7}, {2 : 8}]. A value past the last key gets an empty key.
  const bool is_map = value.val_mapkey_vec_size() > 0;
  for (int i = 0; i < value.val_vec_size(); ++i) {
    if (i > 0) out += ", ";
    if (is_map) {
      const std::string key =
          i < value.val_mapkey_vec_size() ? ValueToString(value.val_mapkey_vec(i)) : "";
      out += "{" + key + " : " + ValueToString(value.val_vec(i)) + "}";
    } else {
      out += ValueToString(value.val_vec(i));
    }
  }
  return out + "]";
}

// A tag below 1 is left out of the name: for process 42, tag -1 ends in .vars.42.html and tag 3 in
// .vars.42.3.html.
void VarExporter::DumpAllExportedVars(int64_t tag) {
  const std::string name =
      tag < 1 ? StringPrintf("%s.vars.%d.html", Program::ProgramName().c_str(), getpid())
              : StringPrintf("%s.vars.%d.%ld.html", Program::ProgramName().c_str(), getpid(), tag);
  // Wins over the log directory whenever it is set; set but empty, it means no dump is made.
  const char* test_dir = getenv("TEST_OUTPUT_DIR");
  DumpExportedVariables(test_dir ? std::string(test_dir) : FLAGS_log_dir, name);
}

void VarExporter::DumpVarsOnFailure() {
  Program::InstallFailureFunctor([] { DumpAllExportedVars(-1); }, "var_exporter", false);
}

std::string VarzPage(const VarExporterProto& vars, bool json, bool proto) {
  // Tested first, so JSON wins when both forms are asked for.
  if (json) {
    std::string out;
    google::protobuf::util::JsonPrintOptions options;
    (void)google::protobuf::util::MessageToJsonString(vars, &out, options);
    return SecretRedactor::Redact(out);
  }
  if (proto) return vars.SerializeAsString();
  return SecretRedactor::Redact(VarzHtml(vars));
}

// Blocks until every exporter of the collection is released, and returns the path, or an empty
// string when dir is empty or the write fails. It must not run on the only thread of a runner that
// some fill is registered with, since that fill could then never start.
std::string DumpExportedVariables(const std::string& dir, const std::string& file_name) {
  if (dir.empty()) {
    LOG(INFO) << "No valid place to dump vars.";
    return "";
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string body;
  // Capturing locals by reference works because the wait below keeps this frame alive until done
  // is set. With a null runner, fills that have none of their own run inline on this thread.
  VarExporter::GetExportedVariables(
      [&](const std::shared_ptr<VarExporterProto>& vars) {
        std::string page = SecretRedactor::Redact(VarzHtml(*vars));
        std::lock_guard<std::mutex> l(mu);
        body = std::move(page);
        done = true;
        // Notified with mu held, so the waiter cannot return and destroy cv during the call.
        cv.notify_all();
      },
      nullptr, "");
  {
    std::unique_lock<std::mutex> l(mu);
    // The predicate covers a callback that already ran inline before the wait, as well as spurious
    // wakeups.
    cv.wait(l, [&] { return done; });
  }
  const std::string path = dir + "/" + file_name;
  LOG(INFO) << "************* Dumping traces to file " << path;
  // Dumps may hold what the process was given: for the owner only, and
  // never through whatever another user planted in a shared log directory.
  std::string err;
  if (!WritePrivateFile(path, body, &err)) {
    LOG(ERROR) << "Cannot write file " << path << ": " << err;
    return "";
  }
  LOG(INFO) << "************* Finished dumping traces to file " << path;
  return path;
}

}  // namespace tarvex::misc
