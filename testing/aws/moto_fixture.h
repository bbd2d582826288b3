#pragma once


#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "testing/net/helper_process.h"

namespace tarvex {
namespace testing {

// A local AWS (moto behind a scriptable shim, signature checks on) for one test binary.
// Started by Start(); stopped when the object goes away.
class MotoServer {
 public:
  struct Info {
    std::string endpoint;  // the shim, "http://127.0.0.1:port"
    std::string moto;      // moto itself
    std::string access_key;
    std::string secret_key;
    std::string account_id;
    std::string role_arn;     // a role the test user may assume
    std::string cp_role_arn;  // a second role, for chained assumption
  };

  // Null with *why set when moto is not installed. When it is installed but
  // the local AWS does not come up after three tries, the program stops.
  static std::unique_ptr<MotoServer> Start(std::string* why);
  ~MotoServer();

  const Info& info() const { return info_; }
  // Adds shim rules (a JSON list, see testing/aws/moto_harness.py); true on success.
  bool AddRules(const std::string& json_list);
  // Drops every rule and the request log.
  bool ClearRules();
  // The shim's request log as JSON text.
  std::string RequestLog();

 private:
  MotoServer() = default;
  bool Post(const std::string& path, const std::string& body, std::string* answer);

  Info info_;
  std::unique_ptr<HelperProcess> process_;
};

// The CloudFormation templates a program sent through the shim, kept in a
// scratch directory and checked with cfn-lint (testing/aws/template_lint.py).
class TemplateLint {
 public:
  TemplateLint();
  ~TemplateLint();
  TemplateLint(const TemplateLint&) = delete;
  TemplateLint& operator=(const TemplateLint&) = delete;

  // How many requests the shim has logged so far.
  static size_t LogSize(MotoServer& server);
  // Keeps the templates of the requests logged after the first 'skip'
  // (ValidateTemplate, CreateStack and UpdateStack bodies, and the uploads
  // their URLs name); false with *why set.
  bool Collect(MotoServer& server, size_t skip, std::string* why);
  // cfn-lint over every template kept; false with its report in *report.
  bool Lint(std::string* report);

 private:
  bool Run(const std::vector<std::string>& args, std::string* output);
  std::string dir_;
};

}  // namespace testing
}  // namespace tarvex
