// The coordination service inside the client's own process, for tests and
// the deployment tool's in-memory mode: with --zentor_use_in_memory_impl,
// ClientInterface::CreatePtr starts the process-wide in-process server
// (StartSingletonServer) and its clients take it as their master.
// DeleteAllData destroys that server and everything it stored.
//
// Threads: any thread; one lock serialises starting and deleting. Only
// after the program's module initialisers ran (Program's start-up, or
// thread::ModuleRegistry::RunAllInitializers in a test's main).
#pragma once

namespace tarvex::zentor::qa {

class InMemoryZentorClient {
 public:
  InMemoryZentorClient() = delete;

  // Starts the process-wide server unless one runs.
  static void StartSingletonServer();
  // Destroys the process-wide server, if any. No client may exist.
  static void DeleteAllData();
};

}  // namespace tarvex::zentor::qa
