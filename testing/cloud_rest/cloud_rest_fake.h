// The scriptable loopback HTTPS stand-in of testing/cloud_rest/cloud_rest_server.py
// for cloud REST calls: per-test answer sequences keyed by method and path,
// answers held back on demand, every request recorded.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "testing/net/helper_process.h"

namespace tarvex::testing {

class CloudRestFake {
 public:
  // Null with *why set when the server cannot be started. 'script' names a
  // server of this directory built on cloud_rest_server.py.
  static std::unique_ptr<CloudRestFake> Start(std::string* why,
                                              const std::string& script = "cloud_rest_server.py");
  ~CloudRestFake();

  // "127.0.0.1:<port>" of the HTTPS side, and its CA file.
  std::string host() const { return "127.0.0.1:" + std::to_string(https_port_); }
  const std::string& ca_file() const { return ca_file_; }
  // The server certificate (for 127.0.0.1) and its key, issued by the CA of
  // ca_file(); other loopback peers of a test may serve with them.
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }

  // Appends answers (see the script's doc) for a method and path.
  bool Script(const std::string& method, const std::string& path, const Json::Value& answers);
  // One answer: status, body and optional headers.
  static Json::Value Answer(int status, const std::string& body = "",
                            const Json::Value& headers = Json::Value(Json::objectValue));
  Json::Value Requests();
  int Held();
  bool Release();
  bool Reset();
  // One request to the control port; true on a 200 answer, whose body goes
  // to *answer when given.
  bool Control(const std::string& method, const std::string& path, const std::string& body,
               std::string* answer);

 private:
  CloudRestFake() = default;

  std::unique_ptr<HelperProcess> process_;
  int https_port_ = 0;
  int control_port_ = 0;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace tarvex::testing
