/*
 * Keeps a process-wide table of start-up functions that static initialisers fill and a single
 * later run calls, with a flag set at the end that makes a second run fatal.
 */
#include "open_util/thread/module.h"

#include <unordered_map>
#include <utility>

#include <glog/logging.h>

#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

namespace {

struct ModuleRegistryImpl {
  SpinLock lock{""};
  bool initializers_run_ = false;
  std::unordered_map<const char*, void (*)()> module_initializer_map_;
};

ModuleRegistryImpl* Impl() {
  // Built on first use, so registration works in any static initialisation order.
  static ModuleRegistryImpl* impl = new ModuleRegistryImpl();
  return impl;
}

}  // namespace

bool ModuleRegistry::Register(const char* module_name, void (*func)()) {
  ModuleRegistryImpl* impl = Impl();
  ScopedSpinLocker sl(&impl->lock);
  auto& module_initializer_map_ = impl->module_initializer_map_;
  using std::make_pair;
  CHECK(module_initializer_map_.insert(make_pair(module_name, func)).second)
      << "Module " << module_name << " already registered";
  return true;
}

void ModuleRegistry::RunAllInitializers() {
  ModuleRegistryImpl* impl = Impl();
  const bool initializers_run_ = impl->initializers_run_;
  CHECK(!initializers_run_);
  // The map gives no order, so an initializer that needs another must call it itself.
  for (auto& [name, func] : impl->module_initializer_map_) func();
  impl->initializers_run_ = true;
}

bool ModuleRegistry::HaveAllInitializersRun() { return Impl()->initializers_run_; }

}  // namespace tarvex::thread
