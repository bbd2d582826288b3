// URL builders of the REST v2 operations the command-line client calls.
// Each builder is a generated record whose fields carry their query kind
// and key; one Build walks that field table. The builder adds the base path
// (default "/v2") and the operation path.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/errors/error.h"
#include "util/record/json.h"
#include "util/record/record.h"

namespace quelby::restApi::v2::urlparams::operations {

// A URL: scheme and host (empty for a relative one), path and query text.
struct URL {
  std::string Scheme;
  std::string Host;
  std::string Path;
  std::string RawQuery;
  // [scheme "://" host] escaped path ["?" query].
  std::string String() const;
};

inline constexpr char kDefaultBasePath[] = "/v2";

// path.Join of two slash-separated paths, cleaned lexically.
std::string JoinPath(std::string_view a, std::string_view b);
// path.Clean.
std::string CleanPath(std::string_view p);
// The path escaped as a URL path.
std::string EscapePath(std::string_view p);

// Query text of the fields that carry a query kind: keys in ascending
// order, keys and values query-escaped, lists joined with ",".
std::string EncodeQuery(const record::RecordInfo& info, const void* rec);

util::errors::Result<std::shared_ptr<URL>> BuildURL(const record::RecordInfo& info, const void* rec,
                                                    const std::string& basePath, std::string_view opPath);

// The URL itself, or a fatal error with err, or with "url can't be nil".
std::shared_ptr<URL> Must(const std::shared_ptr<URL>& url, const util::errors::Error& err);

// Missing scheme or host errors of BuildFull, naming the builder type.
util::errors::Error CheckFull(std::string_view scheme, std::string_view host, std::string_view typeName);

template <class Params, const char* OpPath>
class URLBuilder : public Params {
 public:
  URLBuilder& WithBasePath(std::string bp) {
    _basePath = std::move(bp);
    return *this;
  }
  void SetBasePath(std::string bp) { _basePath = std::move(bp); }

  util::errors::Result<std::shared_ptr<URL>> Build() const {
    return BuildURL(Params::Info(), static_cast<const Params*>(this), _basePath, OpPath);
  }
  std::string String() const {
    auto [url, err] = Build();
    return Must(url, err)->String();
  }
  util::errors::Result<std::shared_ptr<URL>> BuildFull(const std::string& scheme, const std::string& host) const {
    if (auto err = CheckFull(scheme, host, Params::Info().name)) return {nullptr, err};
    auto [url, err] = Build();
    if (err) return {nullptr, err};
    url->Scheme = scheme;
    url->Host = host;
    return {url, util::errors::Error()};
  }
  std::string StringFull(const std::string& scheme, const std::string& host) const {
    auto [url, err] = BuildFull(scheme, host);
    return Must(url, err)->String();
  }
  // The public fields, absent ones as null; the base path is not written.
  std::string Json() const { return record::ToJsonString(static_cast<const Params&>(*this)); }

 private:
  std::string _basePath;
};

}  // namespace quelby::restApi::v2::urlparams::operations
