/*
 * Turns a service prefix and a region into a host name and a signing region, using a JSON table of
 * partitions that is parsed on first use and then only read. ResolveEndpoint picks the partition,
 * lets service and endpoint entries override its host template, then fills in the placeholders.
 * The region lists come from the same table, while the instance metadata endpoint comes from the
 * environment or a built-in default.
 */
#include "aws/core/endpoint/EndpointResolver.h"

#include <json/json.h>

#include <cstdlib>
#include <mutex>
#include <regex>

#include "open_util/json/json_reader.h"

namespace Aws {
namespace Endpoint {

extern const char kEndpointsJson[];

namespace {

// The parsed document is never freed, so the pointer FindPartition returns into it stays valid
// until the process ends.
const Json::Value& Data() {
  static const Json::Value* data = [] {
    auto* v = new Json::Value;
    tarvex::ParseJson(kEndpointsJson, v);
    return v;
  }();
  return *data;
}

// A listed region wins over a pattern match, and a region that matches nothing gets the first
// partition. Null comes back only when the table has no partitions.
const Json::Value* FindPartition(const std::string& region) {
  const Json::Value& parts = Data()["partitions"];
  for (const Json::Value& p : parts) {
    for (const Json::Value& r : p["regions"]) {
      if (r.asString() == region) return &p;
    }
  }
  for (const Json::Value& p : parts) {
    if (std::regex_match(region, std::regex(p["regionRegex"].asString()))) return &p;
  }
  return parts.empty() ? nullptr : &parts[0];
}

std::string Expand(std::string templ, const std::string& service, const std::string& region,
                   const std::string& suffix) {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (size_t pos; (pos = templ.find(key)) != std::string::npos;) {
      templ.replace(pos, key.size(), value);
    }
  };
  replace("{service}", service);
  replace("{region}", region);
  replace("{dnsSuffix}", suffix);
  return templ;
}

}  // namespace

ResolvedEndpoint ResolveEndpoint(const std::string& prefix, const std::string& region) {
  ResolvedEndpoint out;
  out.signing_region = region;
  const Json::Value* p = FindPartition(region);
  if (!p) {
    out.host = prefix + "." + region + ".amazonaws.com";
    return out;
  }
  out.partition = (*p)["partition"].asString();
  const std::string suffix = (*p)["dnsSuffix"].asString();
  std::string templ = (*p)["defaults"].get("hostname", "{service}.{region}.{dnsSuffix}").asString();
  // On a const value, looking up a missing key gives a null value and adds nothing.
  const Json::Value& svc = (*p)["services"][prefix];
  std::string name = region;
  if (svc.isObject()) {
    if (svc.isMember("defaults") && svc["defaults"].isMember("hostname")) {
      templ = svc["defaults"]["hostname"].asString();
    }
    // Global services answer every region at the partition endpoint.
    if (svc.isMember("partitionEndpoint") && svc.get("isRegionalized", true).asBool() == false) {
      // The replacement name serves both as the key into "endpoints" and as {region} in the
      // template. The signing region stays the caller's unless that endpoint's credentialScope
      // names another.
      name = svc["partitionEndpoint"].asString();
    }
    const Json::Value& ep = svc["endpoints"][name];
    if (ep.isObject()) {
      if (ep.isMember("hostname")) templ = ep["hostname"].asString();
      const Json::Value& cs = ep["credentialScope"];
      if (cs.isObject() && cs.isMember("region")) out.signing_region = cs["region"].asString();
    }
  }
  // With the default template, "sqs", "eu-west-1" and the suffix "amazonaws.com" give
  // "sqs.eu-west-1.amazonaws.com".
  out.host = Expand(templ, prefix, name, suffix);
  // S3 in us-east-1 keeps its legacy global name unless the regional one is chosen.
  if (prefix == "s3" && region == "us-east-1") out.host = "s3.amazonaws.com";
  return out;
}

namespace {
// The regions of the named partition, or of every partition for nullptr.
std::vector<std::string> RegionsOf(const std::string* partition) {
  std::vector<std::string> out;
  for (const Json::Value& p : Data()["partitions"]) {
    if (partition && p["partition"].asString() != *partition) continue;
    for (const Json::Value& r : p["regions"]) out.push_back(r.asString());
  }
  return out;
}
}  // namespace

// An unknown partition name gives an empty list.
std::vector<std::string> PartitionRegions(const std::string& partition) { return RegionsOf(&partition); }

std::vector<std::string> KnownRegions() { return RegionsOf(nullptr); }

std::string InstanceMetadataEndpoint() {
  // A variable set to the empty string counts as unset.
  const char* v = std::getenv("AWS_EC2_METADATA_SERVICE_ENDPOINT");
  return v && *v ? v : "http://169.254.169.254";
}

}  // namespace Endpoint
}  // namespace Aws
