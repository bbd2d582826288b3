/*
 * Checks that a run calls each initializer registered before it once, also when one calls another,
 * and that later registrations are accepted while a second run dies.
 */
#include "open_util/thread/module.h"

#include <gtest/gtest.h>

namespace {
int base_runs = 0;
int dependent_runs = 0;
}  // namespace

DECLARE_MODULE_INITIALIZER(module_test_base);

// Calls the base initializer directly, since the registry runs in no set order; the static flag in
// the macro keeps the registry's own call from counting twice.
REGISTER_MODULE_INITIALIZER(module_test_dependent, {
  ModuleInitializer_module_test_base();
  ++dependent_runs;
});

REGISTER_MODULE_INITIALIZER(module_test_base, { ++base_runs; });

namespace tarvex::thread {
namespace {

TEST(ModuleRegistryTest, RunsEachOnceWithDependencies) {
  EXPECT_FALSE(ModuleRegistry::HaveAllInitializersRun());
  ModuleRegistry::RunAllInitializers();
  EXPECT_TRUE(ModuleRegistry::HaveAllInitializersRun());
  EXPECT_EQ(base_runs, 1);
  EXPECT_EQ(dependent_runs, 1);
  // Late registrations are kept but never run.
  static int late_runs = 0;
  EXPECT_TRUE(ModuleRegistry::Register("module_test_late", [] { ++late_runs; }));
  EXPECT_EQ(late_runs, 0);
  EXPECT_DEATH(ModuleRegistry::RunAllInitializers(), "Check failed: !initializers_run_");
  EXPECT_DEATH(ModuleRegistry::Register("module_test_base", [] {}),
               "Module module_test_base already registered");
}

}  // namespace
}  // namespace tarvex::thread
