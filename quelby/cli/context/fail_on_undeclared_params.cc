// Linked into the unit tests of the command model and the commands: a
// handler's read of a parameter its operation does not declare, and a
// parameter row whose record field cannot be filled, fail the running test,
// in every build type. A test that collects such reads sets
// its own hook and puts this one back afterwards.
#include <gtest/gtest.h>

#include "quelby/cli/context/context.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::context {
namespace {

class FailOnUndeclaredParams : public ::testing::Environment {
 public:
  void SetUp() override {
    SetUndeclaredParamHook([](const std::string& op, const std::string& name) {
      ADD_FAILURE() << "operation " << op << " reads parameter " << name << ", which it does not declare";
    });
    SetFieldFaultHook([](const std::string& op, const std::string& param, const std::string& fault) {
      ADD_FAILURE() << "operation " << op << ": parameter " << param << ": " << fault;
    });
  }
  void TearDown() override {
    SetUndeclaredParamHook(nullptr);
    SetFieldFaultHook(nullptr);
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new FailOnUndeclaredParams);

}  // namespace
}  // namespace quelby::cli::context
