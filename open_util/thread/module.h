// One-time start-up routines registered by static objects of their files and
// run once by the program initialisation.
#pragma once

namespace tarvex::thread {

class ModuleRegistry {
 public:
  // `module_name` must be a string constant; a duplicate name is fatal.
  static bool Register(const char* module_name, void (*func)());
  static void RunAllInitializers();
  static bool HaveAllInitializersRun();
};

}  // namespace tarvex::thread

#define DECLARE_MODULE_INITIALIZER(name) void ModuleInitializer_##name()

// Defines ModuleInitializer_<name>, which runs the body once, and registers it.
#define REGISTER_MODULE_INITIALIZER(name, ...)                                          \
  void ModuleInitializer_##name() {                                                       \
    static bool _module_initializer_##name##_initialized = false;                         \
    if (_module_initializer_##name##_initialized) return;                                 \
    _module_initializer_##name##_initialized = true;                                      \
    __VA_ARGS__;                                                                               \
  }                                                                                       \
  static bool register_module_initializer_##name =                                        \
      ::tarvex::thread::ModuleRegistry::Register(#name, &ModuleInitializer_##name);       \
  bool GetModuleInitializer##name() { return register_module_initializer_##name; }
