// Command-line flags with the rules of Go's flag package: one process-wide
// set that many libraries add to, "-name", "-name=value", "-name value".
#ifndef UTIL_GOFLAG_GOFLAG_H_
#define UTIL_GOFLAG_GOFLAG_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/goflag/table_set.h"

namespace goflag {

enum class ErrorHandling { kContinueOnError, kExitOnError, kPanicOnError };

// The text of the error returned for -h and -help without such a flag.
inline constexpr std::string_view kErrHelp = "flag: help requested";

// A flag's value. Set() returns false and fills *err on a bad value.
class Value {
 public:
  virtual ~Value();
  virtual std::string String() const = 0;
  virtual bool Set(const std::string& v, std::string* err) = 0;
  virtual bool IsBoolFlag() const { return false; }
};

// A flag described as data (name, type, default in command-line form, help
// text); see flag_table.h.
enum class FlagType { kBool, kInt, kInt64, kUint64, kFloat64, kString, kDuration };

struct FlagDef {
  std::string_view name;
  FlagType type;
  std::string_view def;  // as it would be given on the command line ("true", "30", "1s")
  std::string_view usage;
};

struct Flag {
  std::string name;
  std::string usage;
  std::string def_value;  // String() of the value when it was defined
  Value* value = nullptr;
};

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling eh);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defining a name twice, or a name that starts with '-' or holds '=',
  // is a programming error: the message goes to the output and the
  // process aborts.
  std::string* String(std::string_view name, std::string_view def, std::string_view usage);
  // A string flag holding a secret: its Value::String() and def_value are
  // empty, so usage texts and flag dumps never show it.
  std::string* SecretString(std::string_view name, std::string_view def, std::string_view usage);
  bool* Bool(std::string_view name, bool def, std::string_view usage);
  // Go's int is 64 bits: an Int flag takes what an Int64 flag takes, with
  // the same errors, and VarOf<int64_t> finds either.
  int64_t* Int(std::string_view name, int64_t def, std::string_view usage);
  int64_t* Int64(std::string_view name, int64_t def, std::string_view usage);
  uint64_t* Uint64(std::string_view name, uint64_t def, std::string_view usage);
  double* Float64(std::string_view name, double def, std::string_view usage);
  std::chrono::nanoseconds* Duration(std::string_view name, std::chrono::nanoseconds def,
                                     std::string_view usage);
  void Var(std::unique_ptr<Value> v, std::string_view name, std::string_view usage);
  // Adds the table's flags, in table order; a name the set already holds
  // keeps its first definition. Names and defaults are checked here (a bad
  // one aborts, as for Var), but a flag is only made when it is first looked
  // up, set, parsed or listed: a program with many linked tables pays at
  // start for the few flags a run names. The table must outlive the set.
  void AddTable(std::span<const FlagDef> table);

  // Parses flags from args (without the program name). Stops at the first
  // word that is not a flag, or after a lone "--". On an error the message
  // and the usage go to the output; then, by the error handling, returns
  // false with *err set, exits with 2, or throws std::runtime_error.
  // -h and -help (when not defined) print the usage and fail with kErrHelp.
  bool Parse(const std::vector<std::string>& args, std::string* err = nullptr);
  bool Parsed() const { return parsed_; }
  const std::vector<std::string>& Args() const { return args_; }
  int NArg() const { return static_cast<int>(args_.size()); }
  std::string Arg(int i) const;

  const Flag* Lookup(std::string_view name) const;
  // Sets a defined flag as if given on the command line.
  bool Set(std::string_view name, const std::string& value, std::string* err = nullptr);
  bool IsSet(std::string_view name) const;
  void VisitAll(const std::function<void(const Flag&)>& fn) const;  // sorted by name
  void Visit(const std::function<void(const Flag&)>& fn) const;     // only the set ones

  void PrintDefaults() const;
  void SetOutput(std::ostream* out) { out_ = out; }
  std::ostream& Output() const;
  const std::string& Name() const { return name_; }
  void Init(std::string name, ErrorHandling eh);
  ErrorHandling GetErrorHandling() const { return eh_; }

  // Called on a parse error and for -h; the default prints
  // "Usage of <name>:" (or "Usage:" without a name) and the defaults.
  std::function<void()> Usage;

 private:
  template <typename V, typename T>
  T* Define(std::string_view name, T def, std::string_view usage);
  // Parses args_[0]; returns 1 when a flag was consumed, 0 at the end of
  // the flags, -1 on an error (message in *err).
  int ParseOne(std::string* err);
  bool Fail(const std::string& msg, std::string* err);
  // The flag of that name, made from its table entry if it is still pending.
  Flag* Find(std::string_view name) const;
  const FlagDef* FindPending(std::string_view name) const;
  // The slot of pending_ holding that name, else the free slot it would take.
  size_t PendingSlot(std::string_view name) const;
  void GrowPending();
  void AddChunk(std::span<const FlagDef> chunk);
  // The entry a used slot of pending_ names.
  const FlagDef& Entry(uint32_t slot) const {
    return tables_[(slot - 1) >> 16][(slot - 1) & 0xFFFF];
  }
  Flag& Insert(std::unique_ptr<Value> v, std::string_view name, std::string_view usage) const;
  Flag& Make(const FlagDef& def) const;
  void MakeAllPending() const;
  void CallUsage();
  void DefaultUsage();

  std::string name_;
  ErrorHandling eh_;
  std::ostream* out_ = nullptr;
  bool parsed_ = false;
  // Pending table flags are made from const lookups too: the made flag
  // changes nothing a caller can observe. Lookups from several threads stay
  // safe: making, defining and listing hold mu_ (recursive: a listing's
  // callback may look flags up).
  mutable std::recursive_mutex mu_;
  mutable std::map<std::string, Flag, std::less<>> formal_;
  std::map<std::string, Flag*, std::less<>> actual_;
  mutable std::vector<std::unique_ptr<Value>> values_;
  // Added tables (a long one as chunks of at most 65,536 entries), and an
  // open-addressing index of their entries not yet made (the first entry of
  // each name). A slot is 0 when free, else 1 + (chunk << 16 | entry).
  std::vector<std::span<const FlagDef>> tables_;
  TableSet table_set_;  // the tables as added, found by address
  std::vector<uint32_t> pending_;
  size_t pending_count_ = 0;
  mutable size_t made_tables_ = 0;  // tables_[0, made_tables_) are all made
  std::vector<std::string> args_;
};

// The process-wide set; its name is taken from argv[0] by Parse(argc, argv).
FlagSet& CommandLine();

std::string* String(std::string_view name, std::string_view def, std::string_view usage);
std::string* SecretString(std::string_view name, std::string_view def, std::string_view usage);
bool* Bool(std::string_view name, bool def, std::string_view usage);
int64_t* Int(std::string_view name, int64_t def, std::string_view usage);
int64_t* Int64(std::string_view name, int64_t def, std::string_view usage);
uint64_t* Uint64(std::string_view name, uint64_t def, std::string_view usage);
double* Float64(std::string_view name, double def, std::string_view usage);
std::chrono::nanoseconds* Duration(std::string_view name, std::chrono::nanoseconds def,
                                   std::string_view usage);
void Var(std::unique_ptr<Value> v, std::string_view name, std::string_view usage);
// CommandLine().Parse(argv[1..]); exits with 2 on an error or -h.
void Parse(int argc, char** argv);
bool Parsed();
const std::vector<std::string>& Args();

// Go's text forms and parsers, shared with code that prints or reads the
// same values ("parse error" / "value out of range" in *err).
std::string FormatDuration(std::chrono::nanoseconds d);
bool ParseDuration(std::string_view s, std::chrono::nanoseconds* out, std::string* err);
std::string FormatFloat(double v);  // strconv 'g', shortest
std::string Quote(std::string_view s);  // strconv.Quote
bool ParseBool(std::string_view s, bool* out);
bool ParseInt(std::string_view s, int bits, int64_t* out, std::string* err);
bool ParseUint(std::string_view s, int bits, uint64_t* out, std::string* err);
bool ParseFloat(std::string_view s, double* out, std::string* err);

// An Int flag's value for a reader that keeps an int (a count, seconds made
// into a deadline): beyond the int range it stops at the limit of its sign.
int SaturatedInt(int64_t v);

}  // namespace goflag

namespace goflag {

// The variable of a flag defined with one of the built-in types above; null
// when the set has no such flag or it holds another type. T is one of bool,
// int64_t (Int and Int64 flags), uint64_t, double, std::string,
// std::chrono::nanoseconds.
template <typename T>
T* VarOf(std::string_view name, const FlagSet& set);
template <typename T>
T* VarOf(std::string_view name) {
  return VarOf<T>(name, CommandLine());
}

}  // namespace goflag

#endif  // UTIL_GOFLAG_GOFLAG_H_
