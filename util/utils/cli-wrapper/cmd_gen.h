// Command lines from records: each field's cmd tag (see
// tools/recordgen/README.md) says whether and how it becomes arguments; the
// per-field decisions are those of ArgsGenOpts (Skip, Encoding, GenArg).
// A command is a record plus the interfaces below that it implements.
#ifndef UTIL_UTILS_CLI_WRAPPER_CMD_GEN_H_
#define UTIL_UTILS_CLI_WRAPPER_CMD_GEN_H_

#include <any>
#include <istream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "util/record/record.h"
#include "util/utils/cli-wrapper/cli_wrapper.h"
#include "util/utils/exec_util.h"

namespace util::utils::cliwrapper {

using util::errors::Result;

// Boundaries inside a CamelCase name: a lower-case letter or digit followed
// by a capital.
const std::regex& matchAllCap();

// "BlockSize" -> "block-size".
std::string KebabName(std::string_view go_name);

// Parses a cmd tag: NAME[;default][;optional][;preopts][;combine][;enc=E]
// [;join=S][;delim=D]. A trailing '*' of NAME is replaced by KebabName of
// go_name; the text "-" is encoding "-"; no text at all is the empty Tag.
Result<Tag> ParseTag(const char* text, std::string_view go_name);

// The arguments of one pass over rec (opts.GenPreOpts picks the pass).
// Fields come in declaration order; the fields of embedded and nested
// records, of set record pointers and of each record of a list are written
// in place. Secret fields give secret arguments. Optional fields left out
// for holding their default value are added to opts.skippedOptionalParams.
Result<util::utils::Args> GenerateArgs(const record::RecordInfo& info, const void* rec, ArgsGenOpts& opts);

// Both passes: the fields marked preopts, then the others.
Result<util::utils::Args> CommandArgs(const record::RecordInfo& info, const void* rec, ArgsGenOpts& opts);

template <class R>
Result<util::utils::Args> CommandArgs(const R& rec, ArgsGenOpts& opts) {
  return CommandArgs(R::Info(), &rec, opts);
}

// A command: a record whose fields make its arguments. It may also
// implement any of the interfaces below.
class Command {
 public:
  virtual ~Command() = default;
  virtual const record::RecordInfo& Info() const = 0;
  virtual const void* Value() const = 0;
};

template <class R>
class RecordCommand : public Command {
 public:
  RecordCommand() = default;
  explicit RecordCommand(R r) : rec(std::move(r)) {}
  const record::RecordInfo& Info() const override { return R::Info(); }
  const void* Value() const override { return &rec; }
  R rec;
};

// The program to run. A command without it cannot run.
class CmdName {
 public:
  virtual ~CmdName() = default;
  virtual Result<std::string> Name() const = 0;
};

// Its own arguments, in place of the field walk.
class CmdArgs {
 public:
  virtual ~CmdArgs() = default;
  virtual Result<util::utils::Args> Args(const ArgsGenOpts& opts) const = 0;
};

// How to run it; without it, ExecOptions{}.
class CmdExecOptions {
 public:
  virtual ~CmdExecOptions() = default;
  virtual Result<cliwrapper::ExecOptions> ExecOptions(const ArgsGenOpts& opts) const = 0;
};

// Turns the standard output into the run's value; without it the value is
// the output text.
class OutputParser {
 public:
  virtual ~OutputParser() = default;
  virtual Result<std::any> ParseOutput(const Context& ctx, std::istream& out) const = 0;
};

// The command's program and arguments with secrets masked.
Result<std::string> ShownCommandLine(const Command& cmd, ArgsGenOpts opts = {});

// Runs cmd: its name, its arguments (its own or both passes of the field
// walk), its execution options; started by the command itself when it is a
// CmdExecuter, else by executer, else directly; the line is logged at
// verbosity 2 with secrets masked, and every error text has them masked.
// The value is the parsed output (OutputParser) or the output text; when
// the execution options name a Stdout buffer, the output goes there and is
// parsed from it.
Result<std::any> Run(const Context& ctx, Command& cmd, ArgsGenOpts opts = {}, CmdExecuter* executer = nullptr);

}  // namespace util::utils::cliwrapper

#endif  // UTIL_UTILS_CLI_WRAPPER_CMD_GEN_H_
