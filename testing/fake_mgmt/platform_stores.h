// State-keeping routes of the stand-in for the v2 racks and patch management:
// each store installs its routes on a server and keeps what they write, so
// a test can run a sequence of commands (create, list, update; import,
// apply, revert, history) against one state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/fake_mgmt/fake_mgmt.h"

namespace fake_mgmt {

inline constexpr char kRacksPath[] = "/v2/racks";
inline constexpr char kPatchesPath[] = "/v2/patch-management";

// POST /v2/racks {"racks":[...]} gives each rack the next id and answers the
// created racks; GET lists them ({"racks":[...]}); GET and PATCH (JSON merge
// patch) of /v2/racks/<id> read and change one (404 for an unknown id).
class RackStore {
 public:
  explicit RackStore(FakeMgmtServer* server);
  std::string Document() const;  // {"racks":[...]}

 private:
  Reply Create(const RecordedRequest& r);
  Reply One(const RecordedRequest& r, bool patch);
  mutable std::mutex mu_;
  nlohmann::ordered_json racks_ = nlohmann::ordered_json::array();
  int64_t next_id_ = 1;
};

// The patch-management routes under /v2/patch-management:
// available-patches (GET: the list, "service" and "includeDetails" queries,
// fixed issues only with details; POST {service|all}: applies; PUT: imports
// a multipart patch file), applied-patches (GET; POST {service}: reverts),
// patches-history (GET, "service" query) and operation-status (GET: the last
// operation). An import reads the parts "fileName", "checksum" and "patch";
// a file named <service>-<version>.<ext> becomes an available patch of that
// service, status "Imported", unless the checksum is not the MD5 of the
// part ("Checksum mismatch"). A body the server did not keep gives "Too large".
class PatchStore {
 public:
  // available: the JSON list of the available patches at start.
  explicit PatchStore(FakeMgmtServer* server, const std::string& available = "[]");
  std::string AvailableJson() const;
  std::string AppliedJson() const;

  // Milliseconds since the epoch written into applied patches and history.
  static constexpr int64_t kOperationTimeMsecs = 1700000000000;

 private:
  Reply List(const RecordedRequest& r, bool applied);
  Reply Apply(const RecordedRequest& r);
  Reply Revert(const RecordedRequest& r);
  Reply Import(const RecordedRequest& r);
  Reply History(const RecordedRequest& r);
  mutable std::mutex mu_;
  nlohmann::ordered_json available_, applied_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json history_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json last_ = nlohmann::ordered_json::object();
};

// The parts of a multipart/form-data body by name (the content of each).
// Empty when the boundary is not found.
std::map<std::string, std::string> MultipartParts(const std::string& content_type, const std::string& body);

}  // namespace fake_mgmt
