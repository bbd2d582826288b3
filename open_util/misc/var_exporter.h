// Process-wide registry of exported variables, filled by pull.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_util/misc/var_exporter.pb.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::misc {

// A group of typed values exported under one group name.
struct ExportedVariables {
  std::vector<std::pair<std::string, int64_t>> ints;
  std::vector<std::pair<std::string, double>> doubles;
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, bool>> bools;
};

// The handle one registration's fill callback gets in one collection. The
// collection completes when the last handle is released.
class VarExporter {
 public:
  using Ptr = std::shared_ptr<VarExporter>;
  using FillCallback = std::function<void(const Ptr&)>;
  using DoneCallback = std::function<void(const std::shared_ptr<VarExporterProto>&)>;

  VarExporter(std::shared_ptr<const std::string> prefix, std::shared_ptr<thread::SpinLock> lock,
              std::shared_ptr<VarExporterProto> result);

  static int64_t Register(const std::string& name, FillCallback fill,
                          std::shared_ptr<thread::ClosureRunner> runner = nullptr);
  static void Unregister(int64_t registration_id);
  static void GetExportedVariables(DoneCallback done,
                                   std::shared_ptr<thread::ClosureRunner> runner = nullptr,
                                   const std::string& name_filter = std::string());

  // Writes the /varz page as HTML to "<program>.vars.<pid>[.<tag>].html" in
  // TEST_OUTPUT_DIR or the log directory.
  static void DumpAllExportedVars(int64_t tag);
  // Installs a failure functor "var_exporter" that dumps the variables.
  static void DumpVarsOnFailure();

  void Export(const std::string& name, bool value);
  void Export(const std::string& name, int value);
  void Export(const std::string& name, long value);
  void Export(const std::string& name, unsigned long value);
  void Export(const std::string& name, std::string value);
  void Export(const std::string& name, const char* value) { Export(name, std::string(value)); }
  void Export(const std::string& name, double value);
  void Export(const std::string& group, const ExportedVariables& vars);

 private:
  template <typename Fn>
  void Update(const std::string& name, Fn&& fn);

  std::shared_ptr<const std::string> prefix_;
  std::shared_ptr<thread::SpinLock> lock_;
  std::shared_ptr<VarExporterProto> result_;
};

// The /varz page body for a query ("json", "proto" or an HTML table), and the
// value text of one entry as the table shows it.
std::string VarzPage(const VarExporterProto& vars, bool json, bool proto);
std::string ValueToString(const VarExporterProto::ValueProto& value);

// Collects every registration, waits for the last handle and writes the HTML
// table to "<dir>/<file_name>". Returns the path, or an empty string.
std::string DumpExportedVariables(const std::string& dir, const std::string& file_name);

}  // namespace tarvex::misc
