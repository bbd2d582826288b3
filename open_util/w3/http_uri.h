// A request target: path and decoded query parameters.
#pragma once

#include <map>
#include <string>

namespace tarvex::w3 {

class HttpUri {
 public:
  HttpUri() = default;
  // False for text that is not an origin-form or absolute target.
  bool Parse(const std::string& uri);
  const std::string& path() const { return path_; }
  const std::map<std::string, std::string>& query_params() const { return params_; }
  bool HasParam(const std::string& name) const { return params_.count(name) > 0; }
  std::string GetParam(const std::string& name) const;

  static std::string UrlDecode(const std::string& text);
  static std::string UrlEncode(const std::string& text);

 private:
  std::string path_;
  std::map<std::string, std::string> params_;
};

}  // namespace tarvex::w3
