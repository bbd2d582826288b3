/*
 * Answers whether a port text may be used in a custom firewall profile, from tables built on first
 * use. ValidatePort checks shape, number, protocol and then the port tables, and returns at the
 * first failure. The force flag skips only the port tables, so a forced port still needs a number
 * from 0 to 65535 and a known protocol.
 */
#include "util/netutils/firewall_ports.h"

#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using util::errors::Error;

const std::set<std::string>& kProtocolMap() {
  static const std::set<std::string> m = {"tcp", "udp"};
  return m;
}

const std::set<std::string>& KDirectionMap() {
  static const std::set<std::string> m = {"INPUT", "OUTPUT", "FORWARD", "ALL", "NAT_INPUT"};
  return m;
}

const std::vector<ReservedPort>& ReservedPorts() {
  static const std::vector<ReservedPort> r = {{25701, 25799}, {30002, 31999}, {32679, 59999}};
  return r;
}

// The numbers are the defaults of a freshly constructed NodeConfigProto, not values loaded for a
// node. The map is never deleted, so the reference stays usable during shutdown.
const std::map<int32_t, std::string>& portMap() {
  static const auto* m = [] {
    const tarvex::configs::NodeConfigProto c;
    return new std::map<int32_t, std::string>{
        {c.os_util_min_port(), "os_util_min"},
        {c.os_util_max_port(), "os_util_max"},
        {c.ostrel_proxy_port(), "ostrel_proxy"},
        {c.vespin_port(), "vespin"},
        {c.pellix_proxy_port(), "pellix_proxy"},
        {c.re_ip_port(), "re_ip"},
        {c.gorsk_agent_port(), "gorsk_agent"},
        {c.report_server_port(), "report_server"},
        {c.testing_min_port(), "testing_min"},
        {c.testing_max_port(), "testing_max"},
        {c.ephemeral_min_port(), "ephemeral_min"},
        {c.ephemeral_max_port(), "ephemeral_max"},
        {c.ostrel_insecure_grpc_server_port(), "ostrel_insecure_grpc_server"},
    };
  }();
  return *m;
}

namespace {
Error Warn(const std::string& text) {
  glog::Warning(text);
  return Error::New(text);
}
}  // namespace

Error ValidatePort(const std::string& port, bool unlockPorts) {
  glog::Infof("Validating port %s for cluster firewall.\n", port);
  if (port.find('/') == std::string::npos)
    return Warn(glog::Sprintf("Port %s has a wrong format, expect to be port_number/protocol.\n", port));
  auto pieces = util::utils::Split(port, "/", false, false);
  auto [n, err] = util::utils::ParseToInt64(pieces[0]);
  if (err) {
    glog::Warning(err.Message());
    return err;
  }
  if (n < 0 || n > 65535)
    return Warn(glog::Sprintf("Port %s is out of range, must be a real number from 0 to 65535.\n", port));
  // The match is case-sensitive, so "TCP" is refused here and callers must lower-case the text
  // first.
  if (!kProtocolMap().count(pieces[1]))
    return Warn(glog::Sprintf("Port protocol %s is not supported by firewall.\n", pieces[1]));
  // A listed service port passes before the reserved ranges are tried. Otherwise 25750 is reported
  // as reserved, and 80 falls through to the last message.
  if (unlockPorts || portMap().count(static_cast<int32_t>(n))) return Error();
  for (const auto& r : ReservedPorts())
    if (n >= r.Start && n <= r.End)
      return Warn(glog::Sprintf("Port number %d is reserved. Please use force option for reserved port.", n));
  return Warn(glog::Sprintf(
      "Port number %d is not a customizable Tarvex service port. Please use force option for non-customized service "
      "port.",
      n));
}

}  // namespace util::netutils
