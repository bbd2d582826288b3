// Versioned keys and their watches as the coordination service keeps them,
// installed as the handlers of a ScriptedService: a key that never existed
// has version -1, every write raises the version by one, a write or delete
// must name the current version (kStale otherwise, with the stored bytes),
// a deleted key keeps its version. A change of a watched key is queued as a
// key-watch notification of every watch on it, with increasing ids.
//
// Threads: the fake runner's, like the service.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "zentor/client/testing/scripted_stub.h"

namespace tarvex::zentor::client::testing {

class KeyStore {
 public:
  struct Entry {
    int64_t version = -1;
    bool has_value = false;
    std::string value;
  };

  // Installs the key handlers on 'service'.
  explicit KeyStore(std::shared_ptr<ScriptedService> service);

  // Writes as a client of another session would: bumps the version and
  // notifies the watches.
  void Write(const std::string& key, const std::string& value);
  // Queues one key-watch notification for every watch of the key, as the
  // server would for the given state (also to repeat an old one).
  void Notify(const std::string& key, const Entry& entry);

  const Entry& Get(const std::string& key) { return entries_[key]; }
  // Request ids of the server watches of a key.
  const std::set<int64_t>& Watches(const std::string& key) { return watches_[key]; }

 private:
  std::shared_ptr<ScriptedService> service_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::set<int64_t>> watches_;
  int64_t next_notification_id_ = 1;
};

}  // namespace tarvex::zentor::client::testing
