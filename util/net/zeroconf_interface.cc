/*
 * Joins a service name and an instance id into one instance name, and splits it again at the last
 * dash so that a service name may itself contain dashes. ParseServiceName is a CHECK around
 * TryParseServiceName, so both accept the same names and differ only in what a bad one does.
 */
#include "util/net/zeroconf_interface.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::net {

std::string ZeroconfClientInterface::ConstructAvahiServiceName(const std::string& service_name,
                                                               int64_t instance_id) {
  const std::string avahi_service_name = service_name + "-" + std::to_string(instance_id);
  CHECK(avahi_service_name.length() <= kServiceNameLengthLimit)
      << "Avahi service name " << avahi_service_name << " is too long. Consider shortening the "
      << "service_name passed to Publish().";
  return avahi_service_name;
}

bool ZeroconfClientInterface::TryParseServiceName(const std::string& avahi_service_name,
                                                  std::pair<std::string, int64_t>* parsed) {
  // With the last dash as separator, "a--1" splits into "a-" and 1, never into "a" and -1.
  const size_t dash = avahi_service_name.rfind('-');
  const std::string last =
      dash == std::string::npos ? avahi_service_name : avahi_service_name.substr(dash + 1);
  int64_t instance_id = 0;
  if (!ToInteger(last.c_str(), &instance_id)) return false;
  // Written only after the number has parsed, so a failure leaves *parsed as it was.
  parsed->first = dash == std::string::npos ? std::string() : avahi_service_name.substr(0, dash);
  parsed->second = instance_id;
  return true;
}

std::pair<std::string, int64_t> ZeroconfClientInterface::ParseServiceName(
    const std::string& avahi_service_name) {
  std::pair<std::string, int64_t> parsed;
  CHECK(TryParseServiceName(avahi_service_name, &parsed))
      << "Check failed: ToInteger(tokens.back().c_str(), &instance_id) "
      << "Error parsing instance id from the last token of " << avahi_service_name;
  return parsed;
}

}  // namespace tarvex::net
