#include "testing/cloud_rest/cloud_rest_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

namespace tarvex::testing {
namespace {

bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream is(text);
  return Json::parseFromStream(b, is, out, &errors);
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

}  // namespace

std::unique_ptr<CloudRestFake> CloudRestFake::Start(std::string* why, const std::string& script) {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/testing/cloud_rest/" + script;
  std::string line;
  auto process = HelperProcess::Start("/usr/bin/python3", path, false, &line, why);
  if (!process) return nullptr;
  Json::Value info;
  if (line.empty() || !ParseJson(line, &info) || !info.isObject()) {
    *why = "the cloud REST fake did not start (openssl and python3 needed)";
    return nullptr;
  }
  std::unique_ptr<CloudRestFake> f(new CloudRestFake);
  f->process_ = std::move(process);
  f->https_port_ = info["https"].asInt();
  f->control_port_ = info["control"].asInt();
  f->ca_file_ = info["ca"].asString();
  f->cert_file_ = info["cert"].asString();
  f->key_file_ = info["key"].asString();
  return f;
}

CloudRestFake::~CloudRestFake() = default;

Json::Value CloudRestFake::Answer(int status, const std::string& body, const Json::Value& headers) {
  Json::Value a(Json::objectValue);
  a["status"] = status;
  a["body"] = body;
  if (!headers.empty()) a["headers"] = headers;
  return a;
}

bool CloudRestFake::Control(const std::string& method, const std::string& path,
                            const std::string& body, std::string* answer) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(control_port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return false;
  }
  const std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    const ssize_t n = write(fd, req.data() + sent, req.size() - sent);
    if (n <= 0) {
      close(fd);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  const size_t head_end = reply.find("\r\n\r\n");
  if (reply.compare(0, 12, "HTTP/1.0 200") != 0 && reply.compare(0, 12, "HTTP/1.1 200") != 0) {
    return false;
  }
  if (answer) *answer = head_end == std::string::npos ? "" : reply.substr(head_end + 4);
  return true;
}

bool CloudRestFake::Script(const std::string& method, const std::string& path,
                           const Json::Value& answers) {
  Json::Value s(Json::objectValue);
  s["method"] = method;
  s["path"] = path;
  if (answers.isArray()) {
    s["answers"] = answers;
  } else {
    s["answers"] = Json::Value(Json::arrayValue);
    s["answers"].append(answers);
  }
  return Control("POST", "/script", Compact(s), nullptr);
}

Json::Value CloudRestFake::Requests() {
  std::string text;
  Json::Value v(Json::arrayValue);
  if (Control("GET", "/requests", "", &text)) ParseJson(text, &v);
  return v;
}

int CloudRestFake::Held() {
  std::string text;
  return Control("GET", "/held", "", &text) ? std::atoi(text.c_str()) : -1;
}

bool CloudRestFake::Release() { return Control("POST", "/release", "", nullptr); }
bool CloudRestFake::Reset() { return Control("POST", "/reset", "", nullptr); }

}  // namespace tarvex::testing
