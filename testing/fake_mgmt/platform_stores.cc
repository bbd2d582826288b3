/*
 * Keeps racks and patches in memory as JSON and answers the routes that read and change them. Each
 * store's constructor registers handlers on the server; a handler parses the request, takes the
 * store's mutex, changes the JSON lists and answers from them. Patches move from the available
 * list to the applied one, and applying or reverting also adds to the history and replaces the
 * last-operation record. The handlers hold a pointer to their store, so a store must live as long
 * as its server can still receive requests.
 */
#include "testing/fake_mgmt/platform_stores.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <map>

namespace fake_mgmt {

namespace {

using Json = nlohmann::ordered_json;

// Undoes form encoding: "+" becomes a space and "%41" becomes "A". A "%" with fewer than two
// characters after it is kept as it is.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at "&" and "=" before decoding, so an encoded separator stays inside its value:
// "service=a%26b&x" gives service "a&b" and x "". When a name is repeated, the last value wins.
std::map<std::string, std::string> Query(const std::string& q) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < q.size()) {
    size_t amp = q.find('&', at);
    std::string kv = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    size_t eq = kv.find('=');
    out[Decode(kv.substr(0, eq))] = eq == std::string::npos ? "" : Decode(kv.substr(eq + 1));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

// The digest as lowercase hex, 32 characters for MD5. Import compares it as text, so a checksum in
// uppercase does not match.
std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Reply JsonReply(const Json& j) { return Reply::Json(200, j.dump()); }

// The string member key of j, or "" when j is not an object, the member is absent or it is not a
// string. The contains test must come first, since [] on a const object requires the key to exist.
std::string Text(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

}  // namespace

std::map<std::string, std::string> MultipartParts(const std::string& content_type, const std::string& body) {
  std::map<std::string, std::string> parts;
  size_t b = content_type.find("boundary=");
  if (b == std::string::npos) return parts;
  // Everything after "boundary=" (9 characters) counts as the boundary, so it has to be the last
  // parameter and stand without quotes.
  const std::string delim = "--" + content_type.substr(b + 9);
  size_t at = body.find(delim);
  while (at != std::string::npos) {
    at += delim.size();
    // Two dashes right after the delimiter mark the end of the form.
    if (body.compare(at, 2, "--") == 0) break;
    size_t head_end = body.find("\r\n\r\n", at);
    size_t next = body.find("\r\n" + delim, at);
    // A part needs a blank line after its headers and a delimiter after its content. Parts read
    // before a broken one are still returned.
    if (head_end == std::string::npos || next == std::string::npos || head_end > next) break;
    const std::string head = body.substr(at, head_end - at);
    size_t n = head.find("name=\"");
    // A part without a name is skipped; a repeated name keeps the last content. With boundary B, a
    // part named "a" whose content "hi" is followed by CRLF and "--B--" is stored as a = "hi",
    // without that CRLF.
    if (n != std::string::npos) {
      size_t e = head.find('"', n + 6);
      parts[head.substr(n + 6, e - n - 6)] = body.substr(head_end + 4, next - head_end - 4);
    }
    // Steps over the CRLF only, so that at stands on the delimiter again, as the top of the loop
    // expects.
    at = next + 2;
  }
  return parts;
}

// ---- Racks ----------------------------------------------------------------------

RackStore::RackStore(FakeMgmtServer* server) {
  server->On("GET", kRacksPath, [this](const RecordedRequest&) { return Reply::Json(200, Document()); });
  server->On("POST", kRacksPath, [this](const RecordedRequest& r) { return Create(r); });
  // The trailing slash keeps the list path itself out of the prefix routes and lets One cut the id
  // off at a fixed place.
  const std::string one = std::string(kRacksPath) + "/";
  server->OnPrefix("GET", one, [this](const RecordedRequest& r) { return One(r, false); });
  server->OnPrefix("PATCH", one, [this](const RecordedRequest& r) { return One(r, true); });
}

std::string RackStore::Document() const {
  std::lock_guard<std::mutex> l(mu_);
  return nlohmann::ordered_json{{"racks", racks_}}.dump();
}

Reply RackStore::Create(const RecordedRequest& r) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested before
  // anything else.
  Json body = Json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("racks") || !body["racks"].is_array())
    return Reply::Error(400, "The body holds no racks.");
  std::lock_guard<std::mutex> l(mu_);
  Json created = Json::array();
  for (Json rack : body["racks"]) {
    // The id is put in first and an "id" sent by the client is dropped, so ids come from the
    // counter alone. Two racks posted to a new store get 1 and 2, whatever they carried.
    Json kept = {{"id", next_id_++}};
    for (auto& [k, v] : rack.items())
      if (k != "id") kept[k] = v;
    racks_.push_back(kept);
    created.push_back(kept);
  }
  return JsonReply({{"racks", created}});
}

Reply RackStore::One(const RecordedRequest& r, bool patch) {
  const std::string id_text = r.path.substr(std::string(kRacksPath).size() + 1);
  char* end = nullptr;
  const long long id = std::strtoll(id_text.c_str(), &end, 10);
  // *end is not zero when something follows the digits, so "12x" is a bad id (400), while a
  // well-formed id that matches no rack gives 404 below.
  if (id_text.empty() || *end) return Reply::Error(400, "Bad rack id " + id_text + ".");
  std::lock_guard<std::mutex> l(mu_);
  for (Json& rack : racks_) {
    if (rack["id"] != id) continue;
    if (patch) {
      Json body = Json::parse(r.body, nullptr, false);
      if (body.is_discarded() || !body.is_object()) return Reply::Error(400, "The request body is not JSON.");
      // Removed before the merge so that a patch can neither change nor, with null, delete the id
      // by which the rack is found.
      body.erase("id");
      rack.merge_patch(body);
    }
    return JsonReply(rack);
  }
  return Reply::Error(404, "Rack " + id_text + " not found.");
}

// ---- Patch management ------------------------------------------------------------

PatchStore::PatchStore(FakeMgmtServer* server, const std::string& available) {
  available_ = Json::parse(available, nullptr, false);
  // A start list that is not a JSON array, or not JSON at all, counts as no patches.
  if (!available_.is_array()) available_ = Json::array();
  const std::string base = kPatchesPath;
  server->On("GET", base + "/available-patches", [this](const RecordedRequest& r) { return List(r, false); });
  server->On("GET", base + "/applied-patches", [this](const RecordedRequest& r) { return List(r, true); });
  server->On("POST", base + "/available-patches", [this](const RecordedRequest& r) { return Apply(r); });
  server->On("POST", base + "/applied-patches", [this](const RecordedRequest& r) { return Revert(r); });
  server->On("PUT", base + "/available-patches", [this](const RecordedRequest& r) { return Import(r); });
  server->On("GET", base + "/patches-history", [this](const RecordedRequest& r) { return History(r); });
  server->On("GET", base + "/operation-status", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> l(mu_);
    return JsonReply(last_);
  });
}

std::string PatchStore::AvailableJson() const {
  std::lock_guard<std::mutex> l(mu_);
  return available_.dump();
}

std::string PatchStore::AppliedJson() const {
  std::lock_guard<std::mutex> l(mu_);
  return applied_.dump();
}

Reply PatchStore::List(const RecordedRequest& r, bool applied) {
  auto q = Query(r.query);
  std::lock_guard<std::mutex> l(mu_);
  Json out = Json::array();
  // p is a copy, so dropping the fixed issues below affects this answer and not the stored patch.
  for (Json p : applied ? applied_ : available_) {
    if (q.count("service") && Text(p, "service") != q["service"]) continue;
    if (q["includeDetails"] != "true") p.erase("fixedIssues");
    out.push_back(p);
  }
  return JsonReply(out);
}

// Applies every available patch, or those of one service, in list order. "all" must be the JSON
// value true; the string "true" does not count.
Reply PatchStore::Apply(const RecordedRequest& r) {
  Json body = Json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Reply::Error(400, "The request body is not JSON.");
  const bool all = body.contains("all") && body["all"] == true;
  const std::string service = Text(body, "service");
  std::lock_guard<std::mutex> l(mu_);
  Json levels = Json::array(), left = Json::array();
  for (Json& p : available_) {
    if (!all && Text(p, "service") != service) {
      left.push_back(p);
      continue;
    }
    std::string old;
    // At most one applied patch per service is kept: the new one takes the place of the old, whose
    // version is remembered. With 2.0 applied and 2.1 and 2.2 available for a service, the answer
    // lists 2.0 to 2.1 and 2.1 to 2.2, and only 2.2 stays applied.
    for (auto it = applied_.begin(); it != applied_.end(); ++it)
      if (Text(*it, "service") == Text(p, "service")) {
        old = Text(*it, "version");
        applied_.erase(it);
        // The erase makes the iterator invalid, so the loop has to end here.
        break;
      }
    Json a = p;
    a["versionReplaced"] = old;
    a["appliedTimeMsecs"] = kOperationTimeMsecs;
    applied_.push_back(a);
    levels.push_back({{"service", Text(p, "service")}, {"startVersion", old}, {"patchVersion", Text(p, "version")}});
    history_.push_back({{"service", Text(p, "service")}, {"component", Text(p, "component")},
                        {"version", Text(p, "version")}, {"versionReplaced", old}, {"operation", "Apply"},
                        {"operationTimeMsecs", kOperationTimeMsecs}, {"user", "admin"}, {"domain", "LOCAL"}});
  }
  // Returned before available_ and last_ are assigned, so a request that matches nothing leaves
  // the state unchanged.
  if (levels.empty()) return Reply::Error(404, "No available patch for service " + service + ".");
  available_ = left;
  last_ = {{"inProgress", false}, {"operation", "Apply"}, {"percentage", 100}, {"timeTakenSeconds", 75},
           {"operationMessage", "Applied the patches."}};
  return JsonReply(levels);
}

Reply PatchStore::Revert(const RecordedRequest& r) {
  Json body = Json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Reply::Error(400, "The request body is not JSON.");
  const std::string service = Text(body, "service");
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = applied_.begin(); it != applied_.end(); ++it) {
    if (Text(*it, "service") != service) continue;
    // Copied before the erase, because the history entry and the answer still need its versions.
    Json a = *it;
    applied_.erase(it);
    // The versions trade places compared with Apply: reverting 2.1, which had replaced 2.0,
    // records version 2.0 and versionReplaced 2.1.
    history_.push_back({{"service", service}, {"component", Text(a, "component")},
                        {"version", Text(a, "versionReplaced")}, {"versionReplaced", Text(a, "version")},
                        {"operation", "Revert"}, {"operationTimeMsecs", kOperationTimeMsecs}, {"user", "admin"},
                        {"domain", "LOCAL"}});
    last_ = {{"inProgress", false}, {"operation", "Revert"}, {"percentage", 100}, {"timeTakenSeconds", 30},
             {"operationMessage", "Reverted the patch."}};
    return JsonReply(Json::array(
        {{{"service", service}, {"startVersion", Text(a, "version")}, {"patchVersion", Text(a, "versionReplaced")}}}));
  }
  return Reply::Error(404, "No applied patch for service " + service + ".");
}

Reply PatchStore::Import(const RecordedRequest& r) {
  // Tested before the form is parsed, since the parts cannot be read from a body that was only
  // counted. This and a wrong checksum are answered with status 200 and told apart by the "status"
  // text.
  if (!r.body_kept) return JsonReply(Json::array({{{"status", "Too large"}}}));
  auto parts = MultipartParts(r.Header("Content-Type"), r.body);
  if (!parts.count("fileName") || !parts.count("checksum") || !parts.count("patch"))
    return Reply::Error(400, "The form lacks fileName, checksum or patch.");
  const std::string name = parts["fileName"];
  if (parts["checksum"] != Md5Hex(parts["patch"])) return JsonReply(Json::array({{{"status", "Checksum mismatch"}}}));
  // The service ends at the first dash and the version at the last ".tar". For "svc-5.1.tar.gz"
  // dash is 3 and dot is 7, so the version is the 3 characters from 4, "5.1". Without ".tar" the
  // version runs to the end of the name; without a dash the whole name is the service and the
  // version is empty.
  const size_t dash = name.find('-'), dot = name.rfind(".tar");
  const std::string service = name.substr(0, dash);
  const std::string version =
      dash == std::string::npos ? "" : name.substr(dash + 1, (dot == std::string::npos ? name.size() : dot) - dash - 1);
  std::lock_guard<std::mutex> l(mu_);
  std::string current;
  for (const Json& a : applied_)
    if (Text(a, "service") == service) current = Text(a, "version");
  available_.push_back({{"service", service}, {"component", service}, {"version", version}, {"count", 0},
                        {"dependencies", Json::array()}, {"fixedIssues", Json::array()}});
  Json detail = {{"service", service}, {"component", service}};
  // "version" is the one applied now and is left out when the service has none; the imported one
  // goes under "import_version".
  if (!current.empty()) detail["version"] = current;
  detail["import_version"] = version;
  detail["status"] = "Imported";
  return JsonReply(Json::array({detail}));
}

Reply PatchStore::History(const RecordedRequest& r) {
  auto q = Query(r.query);
  std::lock_guard<std::mutex> l(mu_);
  Json out = Json::array();
  for (const Json& h : history_)
    if (!q.count("service") || Text(h, "service") == q["service"]) out.push_back(h);
  return JsonReply(out);
}

}  // namespace fake_mgmt
