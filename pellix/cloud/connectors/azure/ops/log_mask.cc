#include "pellix/cloud/connectors/azure/ops/log_mask.h"

#include <json/json.h>

#include <sstream>
#include <strings.h>

#include "open_util/json/json_reader.h"

namespace tarvex::pellix::cloud::azure {

const char kSecretMask[] = "*****";

namespace {

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string JsonEscaped(const std::string& secret) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  std::string quoted = Json::writeString(w, Json::Value(secret));
  return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : secret;
}

// Go-style writers escape these for HTML safety.
std::string HtmlEscaped(std::string text) {
  ReplaceAll(&text, "&", "\\u0026");
  ReplaceAll(&text, "<", "\\u003c");
  ReplaceAll(&text, ">", "\\u003e");
  return text;
}

void MaskMembers(Json::Value* v, const std::string& key) {
  if (v->isObject()) {
    for (const std::string& name : v->getMemberNames()) {
      Json::Value& member = (*v)[name];
      if (strcasecmp(name.c_str(), key.c_str()) == 0) {
        if (member.isObject() && member.isMember("value")) {
          member["value"] = kSecretMask;
        } else if (!member.isObject() && !member.isArray()) {
          member = kSecretMask;
        } else {
          MaskMembers(&member, key);
        }
      } else {
        MaskMembers(&member, key);
      }
    }
  } else if (v->isArray()) {
    for (Json::Value& item : *v) MaskMembers(&item, key);
  }
}

}  // namespace

std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    ReplaceAll(&text, secret, kSecretMask);
    ReplaceAll(&text, JsonEscaped(secret), kSecretMask);
    ReplaceAll(&text, HtmlEscaped(JsonEscaped(secret)), kSecretMask);
  }
  return text;
}

std::string MaskJsonMember(const std::string& json, const std::string& key,
                           const std::vector<std::string>& secrets) {
  JsonReadOptions options;
  options.stack_limit = 200;
  Json::Value doc;
  if (!ParseJson(json, &doc, nullptr, options)) return MaskSecrets(json, secrets);
  MaskMembers(&doc, key);
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return MaskSecrets(Json::writeString(w, doc), secrets);
}

}  // namespace tarvex::pellix::cloud::azure
