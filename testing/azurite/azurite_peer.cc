/*
 * Starts azurite's Blob service as a child process and learns its port from what it prints. Start
 * finds the program, makes the data directory, launches with port 0 so that the system picks a
 * free one, and then waits up to 60 seconds for the listening line.
 */
#include "testing/azurite/azurite_peer.h"

#include <cstdlib>
#include <regex>
#include <vector>

namespace tarvex::testing {

std::unique_ptr<AzuritePeer> AzuritePeer::Start(const std::string& account, const std::string& key,
                                                const std::string& cert_file, const std::string& key_file,
                                                std::string* why) {
  std::string program;
  const char* build = std::getenv("TARVEX_BUILD_DIR");
  const std::string local = std::string(build ? build : "build") + "/azurite/node_modules/.bin/azurite-blob";
  // The copy under the build directory is tried first, the bare name second.
  if (!FindProgram(local, &program) && !FindProgram("azurite-blob", &program)) {
    *why = "azurite-blob not installed (scripts/test.sh installs it from testing/azurite)";
    return nullptr;
  }
  std::unique_ptr<AzuritePeer> peer(new AzuritePeer);
  peer->dir_ = std::make_unique<ScopedTempDir>("azurite_peer");
  // The key reaches azurite through its environment, not its arguments.
  peer->process_ = PeerProcess::Start({program, "--blobHost", "127.0.0.1", "--blobPort", "0", "--location",
                                       peer->dir_->path(), "--cert", cert_file, "--key", key_file,
                                       "--skipApiVersionCheck", "--disableProductStyleUrl"},
                                      {"AZURITE_ACCOUNTS=" + account + ":" + key}, why);
  if (!peer->process_) return nullptr;
  std::vector<std::string> groups;
  if (!peer->process_->WaitForLine(std::regex("listens on https://127\\.0\\.0\\.1:([0-9]+)"),
                                   std::chrono::seconds(60), &groups)) {
    *why = "azurite did not start: " + peer->process_->output();
    return nullptr;
  }
  peer->port_ = std::stoi(groups[1]);
  return peer;
}

// Lets go of the process before dir_, so the data directory is removed only after it.
AzuritePeer::~AzuritePeer() { process_.reset(); }

}  // namespace tarvex::testing
