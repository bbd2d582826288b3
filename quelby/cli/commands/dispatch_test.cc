// The dispatcher over the registry: aliases, the secure-parameter set, help
// and return codes, the session options.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/utils/print_help_utils.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {
namespace {

std::string Capture(const std::function<void()>& fn) {
  char path[] = "/tmp/dispatchtestXXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  unlink(path);
  return out;
}

// A management client that fails the first status call and then answers.
class StubService : public adapter::UnimplementedQuelbyServicer {
 public:
  int status_calls = 0;
  adapter::Result<server::data::public_::SessionUser> VerifyOtpCode(
      const server::data::public_::VerifyOtpCodeParams&) override {
    return {nullptr, std::nullopt};
  }
  adapter::MaybeError SendEmailOtp() override { return std::nullopt; }
  adapter::Result<server::data::public_::User> UpdateUser(const server::data::public_::User*) override {
    return {nullptr, std::nullopt};
  }
  adapter::Result<pellix::server::common::CloudClusterCreateResp> CreateCloudCluster(
      const pellix::server::common::CloudClusterCreateReq*) override {
    return {nullptr, server::utils::MakeCommandError("refused", server::utils::ErrorCode::kServerError, 500)};
  }
  adapter::Result<pellix::server::common::ClusterStatusResp> GetClusterStatus() override {
    if (status_calls++ == 0)
      return {nullptr, server::utils::MakeCommandError("down", server::utils::ErrorCode::kServerError, 503)};
    pellix::server::common::ClusterStatusResp r;
    r.ClusterId = 5;
    return {record::MakePtr(r), std::nullopt};
  }
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EntityMap m = RegisterAllCommands();
    ctx_.EntitiesNameAliasMap = GenerateEntitiesAliasesMap(m);
    ctx_.OpsNameAliasMap = GenerateOpsAliasesMap(m);
    ctx_.SupportedEntities = std::move(m);
    ctx_.PrintFormat = "default";
    ctx_.QuelbyService = &service_;
    utils::SetShouldPrintHelpFunc(ShouldPrintHelp);
  }
  int Run(std::vector<std::string> words, std::string* out) {
    int code = 0;
    *out = Capture([&] { code = RunCommand(&ctx_, words); });
    return code;
  }

  StubService service_;
  ClientContext ctx_;
};

TEST_F(DispatchTest, AliasesAndSecureSet) {
  EXPECT_EQ(ctx_.EntitiesNameAliasMap.at("set"), "set-option");
  EXPECT_EQ(ctx_.EntitiesNameAliasMap.at("sh"), "show-hidden");
  EXPECT_EQ(ctx_.OpsNameAliasMap.at("cloud-add"), "cloud-create");
  EXPECT_EQ(ctx_.SupportedEntities.count("set"), 0u);
  EntityMap m;
  context::Operation op{"update", "edit", "", false, {}, nullptr, {}};
  context::Param pw;
  pw.Name = "password";
  pw.Secure = true;
  op.Params["password"] = pw;
  m["user"] = context::Entity{"user", "u", "", {{"update", op}}, false};
  EXPECT_EQ(GenerateSecureParameterMap(m), (std::set<std::string>{"user update password", "user edit password",
                                                                   "u update password", "u edit password"}));
}

TEST_F(DispatchTest, ReturnCodeIsPerCommand) {
  std::string out;
  EXPECT_EQ(Run({"cluster", "status"}, &out), 1);
  EXPECT_EQ(out, "Error: down\n");
  EXPECT_EQ(Run({"cluster", "status"}, &out), 0);
  EXPECT_EQ(out.rfind("CLUSTER ID                    : 5\n", 0), 0u) << out;
  EXPECT_EQ(Run({}, &out), 0);
  EXPECT_EQ(out, "");
  // A hidden operation runs when named, by its short name too.
  EXPECT_EQ(Run({"cluster", "cloud-add", "name=a", "node-ips=10.0.0.1", "subnet-gateway=g", "subnet-mask=24",
                 "dns-server-ips=d", "ntp-servers=n", "domain-names=x", "cluster-size=s"},
                &out),
            1);
  EXPECT_EQ(out, "Error: refused\n");
  EXPECT_EQ(Run({"cluster", "ls"}, &out), 1);
  EXPECT_EQ(Run({"cluster", "status", "hello"}, &out), 1);  // "hello" is no help word
  EXPECT_EQ(out, "Error: Input param: hello does not contain valid separator: '='\n\n"
                 "  DESCRIPTION\n    To get the status of the Cluster.\n\n"
                 "  No parameters required to run this operation.\n\n");
  EXPECT_EQ(Run({"HELP"}, &out), 1);  // case matters in the dispatcher
  EXPECT_EQ(Run({"cluster", "status", "h"}, &out), 0);
}

TEST_F(DispatchTest, SessionOptions) {
  std::string out;
  EXPECT_EQ(Run({"set", "output", "format=xml"}, &out), 1);
  EXPECT_EQ(out, "Error: Invalid output format specified: xml\n");
  EXPECT_EQ(ctx_.PrintFormat, "default");
  EXPECT_EQ(Run({"set-option", "output", "format=JSON"}, &out), 0);
  EXPECT_EQ(out, "{\"message\":\"Output format has been changed to \\\"json\\\".\"}\n");
  EXPECT_EQ(ctx_.PrintFormat, "json");
  EXPECT_EQ(Run({"cluster"}, &out), 1);
  EXPECT_EQ(out, "");  // no help in the JSON formats
  EXPECT_EQ(Run({"show-hidden", "on"}, &out), 0);
  EXPECT_TRUE(ctx_.ShowHidden);
  EXPECT_EQ(Run({"hide-secure-param", "off"}, &out), 0);
  EXPECT_EQ(out, "{\"message\":\"Secure parameter will be shown as it is.\"}\n");
  EXPECT_FALSE(ctx_.HideSecure);
  ctx_.PrintFormat = "default";
  EXPECT_EQ(Run({"cluster", "help"}, &out), 0);
  EXPECT_NE(out.find("    cloud-create, cloud-add"), std::string::npos) << out;
  EXPECT_NE(out.find("To create a new Cloud Cluster. {{This is a hidden parameter.}}\n"), std::string::npos);
}

}  // namespace
}  // namespace quelby::cli::commands
