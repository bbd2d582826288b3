// Vocabulary for describing a Linux tool's invocation as a record: per-field
// tags and the decisions made from them (skip, encoding, argument form), the
// execution options of one command and the waiter of a started command.
#ifndef UTIL_UTILS_CLI_WRAPPER_CLI_WRAPPER_H_
#define UTIL_UTILS_CLI_WRAPPER_CLI_WRAPPER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/exec/process.h"

namespace util::utils::cliwrapper {

using util::errors::Error;

using Encoding = std::string;
inline const Encoding kCmdArgs = "cmd-args";
inline const Encoding kNoEncoding = "-";

struct Tag {
  struct {
    Encoding Type;
  } Encoding;
  struct {
    std::string Name;
    bool GenerateDefault = false;
    bool Optional = false;
    bool Preopts = false;
  } Flag;
  struct {
    std::string Separator;
    bool Combine = false;
  } Join;
  struct {
    std::string Delimeter;
  } Separator;
};

// The kind and emptiness of a field's value, as the decisions need them.
struct FieldValue {
  enum class Kind { kBool, kInt, kUint, kFloat, kString, kList, kMap, kArray, kInterface, kPointer, kRecord, kFunc, kChan, kComplex };
  Kind kind = Kind::kString;
  bool b = false;
  double number = 0;  // integers and floats
  size_t len = 0;     // texts, lists, maps, arrays
  bool nil = false;   // interfaces and pointers
  static FieldValue Bool(bool v) { return {Kind::kBool, v}; }
  static FieldValue Int(int64_t v) { return {Kind::kInt, false, static_cast<double>(v)}; }
  static FieldValue Text(const std::string& s) { return {Kind::kString, false, 0, s.size()}; }
  static FieldValue List(size_t n) { return {Kind::kList, false, 0, n}; }
  static FieldValue Pointer(bool isNil) { return {Kind::kPointer, false, 0, 0, isNil}; }
  static FieldValue Record() { return {Kind::kRecord}; }
};

bool isDefaultValue(const FieldValue& v);

// A cancellation context: a deadline and a cancel signal shared by copies.
class Context {
 public:
  static Context Background() { return Context(); }
  Context WithTimeout(std::chrono::milliseconds d) const;
  Context WithCancel() const;
  void Cancel() const;
  bool Done() const;

 private:
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

struct ArgsGenOpts {
  Context Ctx;
  std::string Separator;
  bool GenerateDefaultVal = false;
  Encoding DefaultEncoding;
  bool GenPreOpts = false;
  std::vector<std::string> skippedOptionalParams;

  // Each works with or without a pass record (opts may be null).
  static Encoding EncodingOf(const ArgsGenOpts* opts, const Tag& t);
  static bool GenDefaultVal(const ArgsGenOpts* opts, const Tag& t);
  static bool Skip(const ArgsGenOpts* opts, const Tag& t, const FieldValue& v);
  static std::vector<std::string> GenArg(const ArgsGenOpts* opts, const Tag& tag, const std::string& value);
};

// The error of a field whose encoding the generator does not know.
const Error& ErrUnknownEncoding();

struct ExecOptions {
  bool RequiresPrevilage = false;
  int32_t LogLevel = 0;
  std::shared_ptr<std::string> Stdout;  // receives the standard output when set
  std::vector<std::string> Env;         // when not empty, the whole environment
};

class CmdExecuterWait {
 public:
  virtual ~CmdExecuterWait() = default;
  virtual Error Wait() = 0;
};

// A reader of a child's standard output.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd) {}
  ~OutputReader();
  util::errors::Result<std::string> ReadAll();

 private:
  int fd_;
};

// Starts name with args; the waiter collects the child's standard error.
struct Started {
  std::unique_ptr<CmdExecuterWait> wait;
  std::unique_ptr<OutputReader> stdout_reader;  // when opts.Stdout is not set
};
util::errors::Result<Started> StartCommand(const Context& ctx, const ExecOptions& opts, const std::string& name,
                                           const std::vector<std::string>& args);

// Starts a program (the system context's executor is one).
class CmdExecuter {
 public:
  virtual ~CmdExecuter() = default;
  virtual util::errors::Result<Started> Execute(const Context& c, const ExecOptions& opts, const std::string& name,
                                                const std::vector<std::string>& args) = 0;
};

}  // namespace util::utils::cliwrapper

#endif  // UTIL_UTILS_CLI_WRAPPER_CLI_WRAPPER_H_
