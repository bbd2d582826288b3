// Every operation's handler reads only parameters its table declares: each
// handler runs against a management client that fails every call, once with
// no parameter given and once with every declared one given, and any read of
// an undeclared name is collected.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {
namespace {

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

// A value of the parameter's type the parser accepts.
std::string SampleValue(ParamType t, const std::string& file) {
  switch (t) {
    case ParamType::KBool: return "true";
    case ParamType::KInt32:
    case ParamType::KInt64:
    case ParamType::KUint32:
    case ParamType::KUint64:
    case ParamType::KInt64Slice:
    case ParamType::KInt32Slice:
    case ParamType::KUint32Slice: return "1";
    case ParamType::KFloat64:
    case ParamType::KFloat64Slice: return "1.5";
    case ParamType::KBoolSlice: return "true";
    case ParamType::KTime: return "2024-01-02T03:04";
    case ParamType::KFilePath: return file;
    case ParamType::KFileContent: return "content";
    default: return "sample";
  }
}

TEST(DeclaredParamsTest, EveryHandlerReadsOnlyDeclaredParameters) {
  char file[] = "/tmp/declaredparamsXXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x\n", 2), 2);
  close(fd);

  std::map<std::string, std::set<std::string>> undeclared;  // "entity op" -> names
  std::string current;
  context::SetUndeclaredParamHook(
      [&](const std::string&, const std::string& name) { undeclared[current].insert(name); });

  adapter::UnimplementedQuelbyServicer service;
  context::ClientContext ctx;
  ctx.SupportedEntities = RegisterAllCommands();
  ctx.PrintFormat = "default";
  ctx.QuelbyService = &service;
  size_t ran = 0;
  for (auto& [ename, entity] : ctx.SupportedEntities) {
    for (auto& [okey, op] : entity.Ops) {
      if (!op.Execute) continue;
      current = ename + " " + op.Name;
      context::ParamMap none;
      context::ParamMap all;
      for (const auto& [pname, p] : op.Params) all[pname] = SampleValue(p.Type, file);
      for (const context::ParamMap* given : {&none, &all}) {
        context::ExecutionContext ec;
        ec.Ctx = &ctx;
        ec.Op = op;
        ec.ParamsMap = given;
        Quietly([&, &op = op] {
          try {
            op.Execute(&ec);
          } catch (...) {
          }
        });
        ctx.PrintFormat = "default";
      }
      ++ran;
    }
  }
  context::SetUndeclaredParamHook(nullptr);
  unlink(file);

  EXPECT_GT(ran, 100u);
  std::string found;
  for (const auto& [op, names] : undeclared)
    for (const auto& n : names) found += "  " + op + ": " + n + "\n";
  EXPECT_TRUE(found.empty()) << "handlers read parameters their tables do not declare:\n" << found;
}

}  // namespace
}  // namespace quelby::cli::commands
