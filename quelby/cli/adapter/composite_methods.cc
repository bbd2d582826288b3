// Client methods that make more than one call or build their URL by hand.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "glog/glog.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "util/record/base64.h"
#include "util/record/json.h"
#include "util/record/query.h"
#include "util/utils/file_util.h"

namespace quelby::cli::adapter {

// Works in stages: one POST carries the caller's request, a GET then reads the tenants back, and
// each requested tenant that is not yet enabled gets its own PUT. Nothing is rolled back: the
// first failing call returns its error at once, and what the calls before it changed stays
// changed. A requested id that the service does not list is passed over without an error.
MaybeError QuelbyService::EnableTenantInternalTrevan(const pub::EnableTenantInternalTrevanRequest& req) {
  const std::string base = V1("public/trevan/vlans");
  if (MaybeError err = SendAndDecode(base + "/enable/tenant", "POST", BodyOf(req), nullptr, nullptr, RowOptions{}))
    return err;
  record::Slice<pub::Tenant> tenants;
  // Fetched after the enable call, so the loop judges each tenant by the state the service reports
  // at that point.
  if (MaybeError err = SendAndDecode(V1("public/tenants"), "GET", Body{}, record::TypeOf<record::Slice<pub::Tenant>>(),
                                     &tenants, RowOptions{.decode_log = "Error:%v while unmarshalling server response."}))
    return err;
  // As a set, ids given twice collapse into one, and the membership test stays cheap while the
  // loop runs over the whole tenant list.
  const std::set<std::string> wanted(req.TenantIds.begin(), req.TenantIds.end());
  for (const pub::Tenant& t : tenants) {
    const auto& id = t.TenantIdData.TenantId;
    const auto& params = t.TenantParameters.TenantCreateParameters.TenantUpdateParameters;
    // The id must be tested first because the lookup dereferences it. An unset TrevanEnabled
    // counts as not enabled, so a tenant with unset or false goes on to the PUT while one with
    // true is skipped. Calling the method again therefore sends no second PUT for tenants already
    // listed as enabled.
    if (!id || !wanted.count(*id) || (params.TrevanEnabled && *params.TrevanEnabled)) continue;
    glog::Infof("Enabling wyv for tenant: %s", *id);
    pub::TenantUpdate update;
    update.TenantIdData.TenantId = id;
    // The update record starts out empty, so the values to be kept are copied from the listed
    // tenant; without these lines the PUT would carry them unset. Any further field that has to
    // survive the update needs a copy here too.
    update.TenantUpdateParameters.Name = params.Name;
    update.TenantUpdateParameters.Description = params.Description;
    update.TenantUpdateParameters.ClusterIps = params.ClusterIps;
    update.TenantUpdateParameters.Active = true;
    update.TenantUpdateParameters.TrevanEnabled = true;
    // The first failed PUT ends the loop, which leaves the tenants later in the list untouched.
    if (MaybeError err = SendAndDecode(V1("public/tenants"), "PUT", BodyOf(update), nullptr, nullptr, RowOptions{}))
      return err;
  }
  return std::nullopt;
}

// Without a Sid the DELETE goes to the bare users/sessions path and names no session; with one,
// the escaped id follows as the single query item.
MaybeError QuelbyService::DeleteUserSessions(const ops::DeleteSessionParams& params) {
  std::string url = V2("users/sessions");
  // The session id is escaped so it cannot add parameters of its own.
  if (params.Sid) url += "?sid=" + record::QueryEscape(*params.Sid);
  return SendPlain(url, "DELETE");
}

namespace {

// A query value as typed: only the bytes that would end the item, start
// another or a fragment, or not reach the service as they are (% + blanks,
// controls, non-ASCII) are percent-escaped, so a value cannot add items.
std::string VerbatimQueryValue(std::string_view v) {
  // Indexed by one half of a byte at a time, so the order of the sixteen digits matters.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : v) {
    // Where char is signed, a byte from 0x80 up would be negative, and shifting it would index
    // before the start of kHex. The unsigned copy keeps both halves in 0 to 15.
    const unsigned char c = static_cast<unsigned char>(ch);
    // Example: "a b&c" becomes "a%20b%26c", since the blank is 0x20 and the ampersand 0x26.
    // Quotes, commas and slashes pass through unchanged.
    if (c <= 0x20 || c >= 0x7f || ch == '&' || ch == '#' || ch == '%' || ch == '+' || ch == '=') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Appends key=value& for one enumeration value written as its JSON name, the
// quotes staying as they are; a value without a name is skipped and logged.
template <class E>
void AppendEnumItem(std::string* q, const char* key, const E& v, const char* what) {
  std::string text, err;
  // On failure the item is dropped whole, so the query holds no key without a value and the
  // request still goes out with the remaining items.
  if (!record::ToJson(v, &text, &err)) {
    glog::Errorf("Error:%v while unmarshalling %s", err, what);
    return;
  }
  *q += std::string(key) + "=" + text + "&";
}

}  // namespace

// Builds the query by hand in a fixed key order: the lists repeat their key once per element, and
// an empty list or unset optional adds nothing. With alert types 1 and 2 and a maximum of 5 it
// reads "alertTypeList=1&alertTypeList=2&maxAlerts=5&".
ListResult<pub::Alert> QuelbyService::ListAlerts(pub::AlertParams params) {
  // Every item ends in "&", the last one too; values go as they are.
  std::string q;
  // Alert ids are free text and need the escaping; the numbers below consist of digits and at most
  // a sign, so they are appended directly.
  for (const auto& id : params.AlertIdList) q += "alertIdList=" + VerbatimQueryValue(id) + "&";
  for (int32_t t : params.AlertTypeList) q += "alertTypeList=" + std::to_string(t) + "&";
  for (int64_t r : params.ResolutionIdList) q += "resolutionIdList=" + std::to_string(r) + "&";
  // The test is for presence, not for a nonzero value, so a maximum of 0 that was set is still
  // sent.
  if (params.MaxAlerts) q += "maxAlerts=" + std::to_string(*params.MaxAlerts) + "&";
  if (params.StartTimeUsecs) q += "startDateUsecs=" + std::to_string(*params.StartTimeUsecs) + "&";
  if (params.EndTimeUsecs) q += "endDateUsecs=" + std::to_string(*params.EndTimeUsecs) + "&";
  for (const auto& v : params.AlertStateList) AppendEnumItem(&q, "alertStateList", v, "alert state");
  for (const auto& v : params.AlertCategoryList) AppendEnumItem(&q, "alertCategoryList", v, "alert category");
  for (const auto& v : params.AlertSeverityList) AppendEnumItem(&q, "alertSeverityList", v, "alert severity");
  record::Slice<pub::Alert> out;
  if (MaybeError err = SendAndDecode(WithQuery(V1Public("alerts"), q), "GET", Body{},
                                     record::TypeOf<record::Slice<pub::Alert>>(), &out, RowOptions{}))
    return {{}, std::move(err)};
  return {std::move(out), std::nullopt};
}

namespace {

// The first returned view that the lookup asked for: by name when the
// builder names views, else by id; none when it asks for neither.
v2::View* MatchingView(const views::GetViewsURL& builder, v2::GetViewsResult* found) {
  // An unset or zero Count means no match, whatever Views holds. The pointer returned further down
  // points into found, so the caller must keep that result alive while using the view.
  if (!found->Count || *found->Count == 0) return nullptr;
  const std::set<std::string> names(builder.ViewNames.begin(), builder.ViewNames.end());
  const std::set<int64_t> ids(builder.ViewIds.begin(), builder.ViewIds.end());
  for (auto& v : found->Views) {
    if (!v) continue;
    const auto& name = v->UpdateViewParam.Name;
    // Names take precedence: once the builder has a name, its ids are not looked at, even if no
    // name matches. With names {"a"} and ids {7}, a view "b" with id 7 is not a match. A view
    // lacking the compared field is passed over.
    if (!names.empty() ? (name && names.count(*name)) : (!ids.empty() && v->ViewID && ids.count(*v->ViewID)))
      return v.get();
  }
  return nullptr;
}

}  // namespace

// Looks the view up first, then sends the whole record back with its name replaced, so the other
// fields return to the service as they were decoded. Lookup and PUT are separate requests, and a
// change made between them by someone else is overwritten with the older values.
Result<v2::View> QuelbyService::RenameView(const views::GetViewsURL& builder,
                                           const std::optional<std::string>& newName) {
  // Refused before any request is sent, because the new name is dereferenced after the lookup.
  if (!newName) return {nullptr, server::utils::MakeCommandError("Invalid request.", ErrorCode::kAppError)};
  v2::GetViewsResult found;
  if (MaybeError err = SendAndDecode(V2BelowBase(builder.String()), "GET", Body{},
                                     record::TypeOf<v2::GetViewsResult>(), &found, RowOptions{}))
    return {nullptr, std::move(err)};
  v2::View* view = MatchingView(builder, &found);
  // A match without an id is treated like no match: the PUT address is built from the id.
  if (!view || !view->ViewID) {
    glog::Error("View Id not found");
    return {nullptr, server::utils::MakeCommandError("View Id not found", ErrorCode::kServerError)};
  }
  // Edits the record inside found, which has to stay in scope until the PUT body has been built
  // from it.
  view->UpdateViewParam.Name = *newName;
  const std::string url = V2("file-services/views") + "/" + std::to_string(*view->ViewID);
  record::Ptr<v2::View> out{v2::View()};
  if (MaybeError err = SendAndDecode(url, "PUT", BodyOf(*view), record::TypeOf<v2::View>(), out.get(), RowOptions{}))
    return {nullptr, std::move(err)};
  return {std::move(out), std::nullopt};
}

// Uses the same lookup as RenameView to turn a name or id into the numeric id the DELETE address
// needs. If several views match, the first one returned is deleted.
MaybeError QuelbyService::DeleteView(const views::GetViewsURL& builder) {
  v2::GetViewsResult found;
  if (MaybeError err = SendAndDecode(V2BelowBase(builder.String()), "GET", Body{},
                                     record::TypeOf<v2::GetViewsResult>(), &found, RowOptions{.decode_log = nullptr}))
    return err;
  v2::View* view = MatchingView(builder, &found);
  if (!view || !view->ViewID) {
    // front() is undefined on an empty list, so a lookup by id alone puts an empty name into the
    // message.
    const std::string name = builder.ViewNames.empty() ? "" : builder.ViewNames.front();
    return server::utils::MakeCommandError("View with name " + name + " not found.", ErrorCode::kServerError);
  }
  return SendPlain(V2("file-services/views") + "/" + std::to_string(*view->ViewID), "DELETE");
}

// Condenses the update into a single-flag request, built from the first gflag. Clear starts as
// true and is dropped once there is a value: value "5" gives Clear false, while an empty value or
// an empty gflag list leaves it true.
data::ServiceFlagRequest getUpdateGflagNowReqFromPellixReq(const pub::UpdateGflagParameters& params) {
  data::ServiceFlagRequest req;
  if (params.ServiceName) req.ServiceName = server::assemblers::converters::GetClusterServiceString(*params.ServiceName);
  req.Clear = true;
  if (params.Reason) req.Reason = *params.Reason;
  if (!params.Gflags.empty()) {
    const pub::Gflag& first = params.Gflags.front();
    req.FlagName = first.Name;
    req.FlagValue = first.Value;
    req.ProductModel = first.ProductModel;
    // Must follow the assignment from params.Reason: a reason given on the flag itself replaces
    // the one given for the whole update.
    if (first.Reason) req.Reason = *first.Reason;
  }
  if (!req.FlagValue.empty()) req.Clear = false;
  return req;
}

// Makes the regular update first and then posts the same change to flagz. If the first step fails,
// flagz is not called; if flagz fails, the first update stays in place and the caller gets the
// error with an empty list. On success the rows are those of the first step.
ListResult<pub::ServiceGflags> QuelbyService::ClusterUpdateGflagNowForService(const pub::UpdateGflagParameters* params) {
  if (!params) return {{}, server::utils::MakeCommandError("Invalid request.", ErrorCode::kAppError)};
  auto set = ClusterUpdateGflagForService(*params);
  if (set.second) return set;
  const data::ServiceFlagRequest now = getUpdateGflagNowReqFromPellixReq(*params);
  if (MaybeError err = SendAndDecode(V1("flagz"), "POST", BodyOf(now), nullptr, nullptr, RowOptions{}))
    return {{}, std::move(err)};
  return set;
}

// Tries the relay path below the public prefix, then below the plain one. Any failure starts the
// second attempt, a reply that does not decode included, so one call can cost two requests.
ListResult<pub::ViewBox> QuelbyService::ListRemoteViewBoxes(pub::QueryViewBoxParams params, int64_t clusterId) {
  const std::string relay = "remoteClusterApi/" + std::to_string(clusterId) + "/public/viewBoxes";
  const std::string query = record::BuildQueryParams(params);
  const RowOptions opts{.decode_log = "Error:%v while unmarshalling server response."};
  record::Slice<pub::ViewBox> out;
  const auto* type = record::TypeOf<record::Slice<pub::ViewBox>>();
  // One retry on the plain path; only its error reaches the caller.
  if (MaybeError first = SendAndDecode(WithQuery(V1Public(relay), query), "GET", Body{}, type, &out, opts)) {
    // Drops rows that a partly decoded first reply may have left, so they cannot mix with those of
    // the second.
    out = {};
    if (MaybeError err = SendAndDecode(WithQuery(V1(relay), query), "GET", Body{}, type, &out, opts))
      return {{}, std::move(err)};
  }
  return {std::move(out), std::nullopt};
}

ListResult<bundle::GenerateSupportBundleResult> QuelbyService::CreateSupportBundle(
    const bundle::GenerateSupportBundleParams& params) {
  const std::string url = WithQuery(V1("lanthorAgent/support/bundle"), record::BuildQueryParams(params));
  auto [reply, err] = server::utils::Call(Client, url, "GET", "");
  // The reply goes to the log as it came (the command prints only its
  // table or JSON).
  glog::V(2).Infof("Support bundle reply: %v", record::MaskJsonSecrets(reply));
  // Tested after the log line, so at verbosity 2 the reply of a failed call is logged as well.
  if (err) return {{}, std::move(err)};
  record::Slice<bundle::GenerateSupportBundleResult> out;
  std::string derr;
  if (!record::FromJson(reply, &out, &derr)) {
    glog::Errorf("Error:%v while unmarshalling server response.", derr);
    // The call itself succeeded here, so the error carries status 0 in place of an HTTP status.
    return {{}, server::utils::MakeCommandError(derr, ErrorCode::kServerError, 0)};
  }
  return {std::move(out), std::nullopt};
}

// The file content travels as Base64 inside the JSON body. A config passed in is modified, as its
// File field is overwritten; with a null config a local record holding nothing but the file is
// sent.
MaybeError QuelbyService::ImportClusterConfig(const std::string& path, pub::ImportConfigurations* config) {
  auto [content, rerr] = util::utils::ReadFile(path);
  if (rerr) return server::utils::MakeCommandError(rerr.Message(), ErrorCode::kConnectionError);
  pub::ImportConfigurations empty;
  if (!config) config = &empty;
  config->File = record::Base64Encode(content);
  // Whatever the send reports, just its message is kept, and the code becomes kConnectionError,
  // the same as for a file that cannot be read.
  if (MaybeError err = SendAndDecode(V1Public("import/config"), "PUT", BodyOf(*config), nullptr, nullptr, RowOptions{}))
    return server::utils::MakeCommandError(err->Message, ErrorCode::kConnectionError);
  return std::nullopt;
}

namespace {

// The file name a Content-Disposition value gives: the text after its last
// "filename=", quotes stripped, then its last path component. Empty when
// the result could leave the folder or be misread.
std::string ExportFileName(const std::string& disposition) {
  const std::string key = "filename=";
  const size_t at = disposition.rfind(key);
  std::string name = at == std::string::npos ? disposition : disposition.substr(at + key.size());
  // The length test matters for a lone quote, which is both first and last character; it is left
  // alone and refused by the final check.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\\"'") != std::string::npos) return "";
  return name;
}

}  // namespace

MaybeError QuelbyService::ExportClusterConfig(const std::string& folder) {
  server::utils::HttpRequest req{"POST", V1Public("export/config"), {{"Content-Type", "application/gzip"}}, ""};
  server::utils::HttpResponse resp;
  std::string err;
  if (!Client->Do(req, &resp, &err)) {
    glog::Errorf("Error:%v while reading response.", err);
    return server::utils::MakeCommandError(err, ErrorCode::kConnectionError);
  }
  // The status is checked before the read error, so a refusal is reported with its status even
  // when its body broke off.
  if (resp.status_code < 200 || resp.status_code > 299)
    return server::utils::MakeCommandError("Export failed: " + resp.status, ErrorCode::kServerError, resp.status_code);
  // Must come before the write, or a body that was cut short would be stored as a complete export.
  if (!resp.read_error.empty()) {
    glog::Errorf("Error:%v while reading response.", resp.read_error);
    return server::utils::MakeCommandError(resp.read_error, ErrorCode::kConnectionError);
  }
  auto it = resp.headers.find("Content-Disposition");
  // Without a usable header there is no name to store under: the method writes nothing and still
  // reports success.
  if (it == resp.headers.end() || it->second.empty() || it->second.front().empty()) return std::nullopt;
  const std::string name = ExportFileName(it->second.front());
  if (name.empty())
    return server::utils::MakeCommandError("Invalid file name in Content-Disposition: " + it->second.front(),
                                           ErrorCode::kServerError);
  if (auto werr = util::utils::WriteContentToFile(folder + "/" + name, resp.body))
    return server::utils::MakeCommandError(werr.Message(), ErrorCode::kAppError);
  return std::nullopt;
}

// The map sorts the keys, so ids precedes serviceName whatever the order of the assignments. Each
// id is escaped before joining, which keeps the commas between them literal: ids "a" and "b" give
// "ids=a,b".
Result<v2::GetCsrListResponseBody> QuelbyService::ListCsrs(const ops::GetCsrListParams& params) {
  std::map<std::string, std::string> values;
  if (params.ServiceName) values["serviceName"] = record::QueryEscape(*params.ServiceName);
  if (!params.Ids.empty()) {
    std::string ids;
    for (const auto& id : params.Ids) ids += (ids.empty() ? "" : ",") + record::QueryEscape(id);
    values["ids"] = ids;
  }
  std::string q;
  for (const auto& [k, v] : values) q += (q.empty() ? "" : "&") + k + "=" + v;
  const std::string url = q.empty() ? V2("csr") : V2("csr") + "?" + q;
  record::Ptr<v2::GetCsrListResponseBody> out{v2::GetCsrListResponseBody()};
  if (MaybeError err = SendAndDecode(url, "GET", Body{}, record::TypeOf<v2::GetCsrListResponseBody>(), out.get(),
                                     RowOptions{.decode_log = nullptr, .decode_prefix = "Incorrect API response="}))
    return {nullptr, std::move(err)};
  return {std::move(out), std::nullopt};
}

std::pair<util::proto::MessagePtr<tarvex::quelby::proxy::GetNfsConnectionsResult>, MaybeError>
QuelbyService::ListNfsConnections(const tarvex::quelby::proxy::GetConnectionsArg& arg) {
  // The filter's keys in ascending order; lists one pair per element, the
  // optional values only when set.
  std::string q;
  // The key is wrapped in a std::string because two C string pointers cannot be added. The
  // separator goes in front of every item but the first, so the query has no trailing "&".
  auto add = [&q](const char* key, const std::string& value) {
    q += (q.empty() ? "" : "&") + std::string(key) + "=" + record::QueryEscape(value);
  };
  for (const auto& ip : arg.client_ip_vec()) add("clientIpVec", ip);
  if (arg.has_max_results()) add("maxResults", std::to_string(arg.max_results()));
  for (const auto& ip : arg.node_ip_vec()) add("nodeIpVec", ip);
  if (arg.has_tenant_id()) add("tenantId", arg.tenant_id());
  for (int64_t id : arg.view_id_vec()) add("viewIdVec", std::to_string(id));
  for (const auto& name : arg.view_name_vec()) add("viewNameVec", name);
  using Out = util::proto::MessagePtr<tarvex::quelby::proxy::GetNfsConnectionsResult>;
  Out out;
  // The decoder gets the pointer type and the address of the pointer, where the methods returning
  // a Ptr pass the record type and out.get(). Type and target have to change together. On an error
  // the caller gets a fresh Out, not this one.
  out.emplace();
  if (MaybeError err = SendAndDecode(WithQuery(V1("nfsConnections"), q), "GET", Body{}, record::TypeOf<Out>(), &out,
                                     RowOptions{}))
    return {Out{}, std::move(err)};
  return {std::move(out), std::nullopt};
}

Result<v2::NodeGroupResponse> QuelbyService::ListNodeGroups(const groups::GetNodeGroupsURL& builder) {
  // Keys in ascending order: the non-empty names as one comma-joined value,
  // then the type.
  std::string names;
  for (const auto& n : builder.GroupNames)
    if (!n.empty()) names += (names.empty() ? "" : ",") + n;
  std::string q;
  // Escaped after joining, so the commas are escaped too, unlike in ListCsrs. Names "a", "" and
  // "b" join to "a,b"; a list of nothing but empty names adds no item at all.
  if (!names.empty()) q = "groupNames=" + record::QueryEscape(names);
  if (builder.GroupType) q += (q.empty() ? "" : "&") + std::string("groupType=") + std::to_string(*builder.GroupType);
  const std::string url = q.empty() ? V2("node-groups") : V2("node-groups") + "?" + q;
  glog::V(2).Infof("%s", url);
  record::Ptr<v2::NodeGroupResponse> out{v2::NodeGroupResponse()};
  if (MaybeError err = SendAndDecode(url, "GET", Body{}, record::TypeOf<v2::NodeGroupResponse>(), out.get(), RowOptions{}))
    return {nullptr, std::move(err)};
  return {std::move(out), std::nullopt};
}

// The id travels twice, in the path and in the body. With "x" as the id and both optional fields
// unset, the body is {"AccessClusterID":null,"ID":"x","RegionID":null}.
MaybeError QuelbyService::DeleteCsr(const ops::DeleteCsrParams& params) {
  // The parameters carry no JSON names: keys are the field names, unset
  // optional fields null.
  std::string body = "{\"AccessClusterID\":";
  body += params.AccessClusterID ? std::to_string(*params.AccessClusterID) : "null";
  body += ",\"ID\":";
  record::AppendJsonString(&body, params.ID);
  body += ",\"RegionID\":";
  if (params.RegionID)
    record::AppendJsonString(&body, *params.RegionID);
  else
    body += "null";
  body += "}";
  return SendRawText(JoinPathValue(V2("csr"), params.ID), "DELETE", body);
}

}  // namespace quelby::cli::adapter
