/*
 * Brings up a private D-Bus daemon and, on top of it, an avahi-daemon, both as PeerProcess
 * children, and runs avahi's client tools against them. The bus comes first: its config goes to a
 * temp dir, and the address it prints is kept and handed to the daemon and the clients in
 * DBUS_SYSTEM_BUS_ADDRESS. The daemon can be stopped and started again while the bus stays.
 */
#include "testing/net/avahi_harness.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarvex::testing {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(30);
}  // namespace

std::unique_ptr<AvahiHarness> AvahiHarness::Start(std::string* why) {
  if (geteuid() != 0) {
    *why = "the private avahi daemon needs root (network and mount namespaces)";
    return nullptr;
  }
  for (const char* tool : {"avahi-daemon", "avahi-publish", "avahi-browse", "unshare", "ip",
                           "mount"}) {
    // A name with a slash is checked as a path, which finds tools in the sbin directories when
    // PATH lacks them.
    if (!FindProgram(tool) && !FindProgram(std::string("/usr/sbin/") + tool) &&
        !FindProgram(std::string("/sbin/") + tool)) {
      *why = std::string(tool) + " not found (packages avahi-daemon, avahi-utils, dbus)";
      return nullptr;
    }
  }
  auto h = StartBusOnly(why);
  // When the daemon fails, h goes out of scope and takes the running bus with it.
  if (!h || !h->StartDaemon(why)) return nullptr;
  return h;
}

std::unique_ptr<AvahiHarness> AvahiHarness::StartBusOnly(std::string* why) {
  if (!FindProgram("dbus-daemon")) {
    *why = "dbus-daemon not found (package dbus)";
    return nullptr;
  }
  std::unique_ptr<AvahiHarness> h(new AvahiHarness);
  h->dir_ = std::make_unique<ScopedTempDir>("avahi_harness");
  const std::string dir = h->dir_->path();
  // The temporary stream closes at the end of the statement, so the file is written out before
  // dbus-daemon reads it.
  std::ofstream(dir + "/dbus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>system</type>\n  <listen>unix:path="
      << dir << "/bus</listen>\n  <auth>EXTERNAL</auth>\n"
      << "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n</busconfig>\n";
  // IPv4 only: no AAAA record of ::1 answers a resolve of a loopback instance.
  std::ofstream(dir + "/avahi.conf")
      << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
         "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
         "publish-workstation=no\npublish-aaaa-on-ipv4=no\npublish-a-on-ipv6=no\n[reflector]\nenable-reflector=no\n";
  h->dbus_ = PeerProcess::Start({"dbus-daemon", "--config-file=" + dir + "/dbus.conf",
                                 "--nofork", "--print-address"},
                                {}, why);
  if (!h->dbus_) return nullptr;
  std::vector<std::string> groups;
  if (!h->dbus_->WaitForLine(std::regex("^(unix:path=[^ ]+)$"), kStartLimit, &groups)) {
    *why = "dbus-daemon did not start: " + h->dbus_->output();
    return nullptr;
  }
  // groups[0] is the whole match, groups[1] the parenthesized address.
  h->bus_address_ = groups[1];
  return h;
}

bool AvahiHarness::StartDaemon(std::string* why) {
  avahi_.reset();
  // The namespaces keep the daemon on a loopback of its own and its pid file
  // and socket on a private tmpfs, so several can run at once.
  const std::string script =
      "ip link set lo up && mkdir -p /run/avahi-daemon && "
      "mount -t tmpfs tmpfs /run/avahi-daemon && "
      "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f \"$1\"";
  // The sh after the script becomes $0 and the config path $1. exec puts avahi-daemon in the
  // shell's place, so signals to the child reach it directly. The bus socket is a path in the file
  // system and stays reachable from the new network namespace.
  avahi_ = PeerProcess::Start({"unshare", "-n", "-m", "sh", "-c", script, "sh",
                               dir_->Path("avahi.conf")},
                              {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address_}, why);
  if (!avahi_) return false;
  if (!avahi_->WaitForLine(std::regex("Server startup complete"), kStartLimit)) {
    *why = "avahi-daemon did not start: " + avahi_->output();
    avahi_.reset();
    return false;
  }
  return true;
}

void AvahiHarness::StopDaemon() {
  if (!avahi_) return;
  avahi_->Signal(SIGTERM);
  // If ten seconds are not enough, the reset below sends SIGTERM again, waits two more and then
  // kills.
  avahi_->Wait(std::chrono::seconds(10));
  avahi_.reset();
}

std::unique_ptr<PeerProcess> AvahiHarness::Run(const std::vector<std::string>& argv,
                                               std::string* why) const {
  return PeerProcess::Start(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address_}, why);
}

std::vector<std::string> AvahiHarness::BrowseResolved() const {
  std::string why;
  auto browse = Run({"avahi-browse", "-r", "-p", "-t", "_tarvex._tcp"}, &why);
  std::vector<std::string> lines;
  if (!browse) return lines;
  // Wait does not read the pipe; the WaitForLine after it does. Its pattern can never match (an x
  // that is not an x), so it collects output until the pipe ends or five seconds pass.
  browse->Wait(std::chrono::seconds(20));
  // Reads what is left of the output.
  browse->WaitForLine(std::regex("(?!x)x"), std::chrono::seconds(5));
  std::istringstream in(browse->output());
  std::string line;
  while (std::getline(in, line)) {
    // Parsable output marks a resolved service with = and one merely found with +, so
    // "=;lo;IPv4;..." is kept and "+;lo;IPv4;..." dropped.
    if (line.rfind("=;", 0) == 0) lines.push_back(line);
  }
  return lines;
}

AvahiHarness::~AvahiHarness() {
  // The daemon is a client of the bus, and the bus has its socket in the directory, hence this
  // order.
  avahi_.reset();
  dbus_.reset();
  dir_.reset();
}

}  // namespace tarvex::testing
