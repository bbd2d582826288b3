#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

#include <map>
#include <optional>
#include <vector>

#include "util/record/query.h"
#include "util/utils/setup.h"

namespace quelby::restApi::v2::urlparams::operations {

using util::errors::Error;

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    if (e.empty() || e == ".") {
    } else if (e == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
      }
    } else {
      out.push_back(e);
    }
    i = j + 1;
  }
  std::string s = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) s += "/";
    s += out[k];
  }
  return s.empty() ? "." : s;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(std::string(a) + "/" + std::string(b));
}

std::string EscapePath(std::string_view p) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : p) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos) keep = true;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (!Scheme.empty() || !Host.empty()) {
    out += "//" + Host;
    if (!Path.empty() && Path[0] != '/') out += "/";
  }
  out += EscapePath(Path);
  if (!RawQuery.empty()) out += "?" + RawQuery;
  return out;
}

std::string EncodeQuery(const record::RecordInfo& info, const void* rec) {
  std::map<std::string, std::string> values;
  void* r = const_cast<void*>(rec);
  for (const record::FieldInfo& f : info.fields) {
    if (f.query_kind == record::QueryKind::kNone) continue;
    const void* v = f.get(r);
    std::optional<std::string> text;
    switch (f.query_kind) {
      case record::QueryKind::kStringList: {
        std::string joined;
        bool any = false;
        for (const auto& item : *static_cast<const record::Slice<std::string>*>(v)) {
          if (item.empty()) continue;
          if (any) joined += ",";
          joined += item;
          any = true;
        }
        if (any) text = joined;
        break;
      }
      case record::QueryKind::kInt64List: {
        const auto& list = *static_cast<const record::Slice<int64_t>*>(v);
        if (list.empty()) break;
        std::string joined;
        for (size_t i = 0; i < list.size(); ++i) joined += (i ? "," : "") + std::to_string(list[i]);
        text = joined;
        break;
      }
      case record::QueryKind::kOptionalBool: {
        const auto& o = *static_cast<const std::optional<bool>*>(v);
        if (o) text = *o ? "true" : "false";
        break;
      }
      case record::QueryKind::kOptionalInt64: {
        const auto& o = *static_cast<const std::optional<int64_t>*>(v);
        if (o) text = std::to_string(*o);
        break;
      }
      case record::QueryKind::kOptionalInt32: {
        const auto& o = *static_cast<const std::optional<int32_t>*>(v);
        if (o) text = std::to_string(*o);
        break;
      }
      case record::QueryKind::kOptionalString: {
        const auto& o = *static_cast<const std::optional<std::string>*>(v);
        if (o && !o->empty()) text = *o;
        break;
      }
      case record::QueryKind::kString: {
        const auto& s = *static_cast<const std::string*>(v);
        if (!s.empty()) text = s;
        break;
      }
      case record::QueryKind::kNone:
        break;
    }
    if (text) values[f.query_key] = *text;
  }
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += "&";
    out += record::QueryEscape(k) + "=" + record::QueryEscape(v);
  }
  return out;
}

util::errors::Result<std::shared_ptr<URL>> BuildURL(const record::RecordInfo& info, const void* rec,
                                                    const std::string& basePath, std::string_view opPath) {
  auto url = std::make_shared<URL>();
  url->Path = JoinPath(basePath.empty() ? std::string_view(kDefaultBasePath) : std::string_view(basePath), opPath);
  url->RawQuery = EncodeQuery(info, rec);
  return {url, Error()};
}

std::shared_ptr<URL> Must(const std::shared_ptr<URL>& url, const Error& err) {
  if (err) util::utils::RaiseFatal(err.Message());
  if (!url) util::utils::RaiseFatal("url can't be nil");
  return url;
}

Error CheckFull(std::string_view scheme, std::string_view host, std::string_view typeName) {
  if (scheme.empty()) return Error::New("scheme is required for a full url on " + std::string(typeName));
  if (host.empty()) return Error::New("host is required for a full url on " + std::string(typeName));
  return Error();
}

}  // namespace quelby::restApi::v2::urlparams::operations
