// Every operation's handler reads only parameters its table declares: each
// handler runs with no parameter given, with each declared one alone and
// with all of them, against three management clients: one that fails every
// call, one that answers every call with an empty result and one that
// answers with every member filled (in rounds of different numbers), so the
// handlers go on past their calls into what they do with the answers. Any
// read of an undeclared name is collected.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/node_executors.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/utils/printer.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/record/testing/sweep.h"

namespace quelby::cli::commands {
namespace {

using adapter::MaybeError;
using context::ParamType;

// Runs fn with stdin from /dev/null and stdout/stderr thrown away.
void Quietly(const std::function<void()>& fn) {
  fflush(stdout);
  fflush(stderr);
  int null_in = open("/dev/null", O_RDONLY);
  int null_out = open("/dev/null", O_WRONLY);
  int saved[3] = {dup(0), dup(1), dup(2)};
  dup2(null_in, 0);
  dup2(null_out, 1);
  dup2(null_out, 2);
  fn();
  fflush(stdout);
  fflush(stderr);
  for (int fd = 0; fd < 3; ++fd) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  close(null_in);
  close(null_out);
}

// Filled answers hold texts "x" and integers n (record::testing::Fill), the
// sample values below, so a handler that looks up the record it was named
// finds it. Each n of kNumbers is one round, so a handler that wants a kind
// or state of one of these numbers meets it once.
constexpr char kText[] = "x";
constexpr int64_t kNumbers[] = {1, 2, 3, 4};

// A value of the parameter's type the parser accepts.
std::string SampleValue(ParamType t, const std::string& file, int64_t n) {
  switch (t) {
    case ParamType::KBool: return "true";
    case ParamType::KInt32:
    case ParamType::KInt64:
    case ParamType::KUint32:
    case ParamType::KUint64:
    case ParamType::KInt64Slice:
    case ParamType::KInt32Slice:
    case ParamType::KUint32Slice: return std::to_string(n);
    case ParamType::KFloat64:
    case ParamType::KFloat64Slice: return "1.5";
    case ParamType::KBoolSlice: return "true";
    case ParamType::KTime: return "2024-01-02T03:04";
    case ParamType::KFilePath: return file;
    case ParamType::KFileContent: return "content";
    default: return kText;
  }
}

// The answers of a client that serves every call: empty results (an empty
// record, list or message) or results with every member filled, maps with
// one entry.
struct Answers {
  bool filled = false;
  int64_t number = 1;  // of the filled integers

  template <class R>
  R Make(const char*) const {
    if constexpr (std::is_same_v<R, MaybeError>) {
      return std::nullopt;
    } else {
      return {Value<typename R::first_type>(), std::nullopt};
    }
  }

  template <class T>
  T Value() const {
    if constexpr (std::is_same_v<T, bool>) {
      return true;  // the call succeeded
    } else {
      T v{};
      if (filled) {
        record::testing::FillWithMaps(*record::TypeOf<T>(), &v, 3, number);
      } else if constexpr (requires { v.emplace(); }) {
        v.emplace();
      }
      return v;
    }
  }
};

using AnsweringServicer = adapter::AnsweringQuelbyServicer<Answers>;

TEST(DeclaredParamsTest, EveryHandlerReadsOnlyDeclaredParameters) {
  tarvex::testing::ScopedTempDir dir("declaredparams");
  // Handlers that write files named by a parameter write them here.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string file = dir.Path("input");
  {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x\n", 2), 2);
    close(fd);
  }
  // The node commands' waits and their clean-up script, so no handler
  // waits or runs anything of the machine's.
  RegisterNodeCommandFlags();
  for (const auto& [flag, value] :
       {std::pair{"node_upload_progress_wait_ms", "0"}, {"node_upload_poll_interval_ms", "0"},
        {"node_upload_validation_limit_secs", "0"}, {"node_cleanup_script", "/bin/true"}}) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(flag, value, &err)) << flag << ": " << err;
  }

  std::map<std::string, std::set<std::string>> undeclared;  // "entity op" -> names
  std::string current;
  auto previous = context::SetUndeclaredParamHook(
      [&](const std::string&, const std::string& name) { undeclared[current].insert(name); });

  adapter::UnimplementedQuelbyServicer failing;
  AnsweringServicer empty;
  AnsweringServicer filled;
  filled.answers.filled = true;
  context::ClientContext ctx;
  ctx.SupportedEntities = RegisterAllCommands();
  ctx.PrintFormat = "default";
  size_t ran = 0;
  for (auto& [ename, entity] : ctx.SupportedEntities) {
    for (auto& [okey, op] : entity.Ops) {
      if (!op.Execute) continue;
      current = ename + " " + op.Name;
      for (int64_t n : kNumbers) {
        // None given, each alone, and all given.
        std::vector<context::ParamMap> sets(1);
        context::ParamMap all;
        for (const auto& [pname, p] : op.Params) {
          all[pname] = SampleValue(p.Type, file, n);
          sets.push_back({{pname, all[pname]}});
        }
        sets.push_back(all);
        filled.answers.number = n;
        std::vector<adapter::QuelbyServicer*> services = {&filled};
        if (n == kNumbers[0]) services.insert(services.end(), {&failing, &empty});
        for (adapter::QuelbyServicer* service : services) {
          for (const context::ParamMap& given : sets) {
            ctx.QuelbyService = service;
            context::ExecutionContext ec;
            ec.Ctx = &ctx;
            ec.Op = op;
            ec.ParamsMap = &given;
            Quietly([&, &op = op] {
              try {
                op.Execute(&ec);
              } catch (...) {
              }
            });
            ctx.PrintFormat = "default";
          }
        }
      }
      ++ran;
    }
  }
  context::SetUndeclaredParamHook(std::move(previous));
  ASSERT_EQ(chdir(cwd), 0);

  EXPECT_GT(ran, 100u);
  std::string found;
  for (const auto& [op, names] : undeclared)
    for (const auto& n : names) found += "  " + op + ": " + n + "\n";
  EXPECT_TRUE(found.empty()) << "handlers read parameters their tables do not declare:\n" << found;
}

}  // namespace
}  // namespace quelby::cli::commands
