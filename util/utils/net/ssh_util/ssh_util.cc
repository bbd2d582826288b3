#include "util/utils/net/ssh_util/ssh_util.h"

#include <libssh/libssh.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/file_util.h"
#include "util/utils/net_util.h"
#include "util/utils/setup.h"

namespace util::utils::net::ssh_util {
namespace {

std::atomic<double> g_scale{1.0};

std::string DefaultKeyPath() {
  if (std::get<1>(util::utils::BuildInfo()) == "qa") {
    const char* top = std::getenv("TOP");
    std::string p = std::string(top ? top : "") + "main/pellix/installer/rpm/sprall/ssh_keys/id_rsa";
    if (util::utils::RegularFileExists(p)) {
      if (::chmod(p.c_str(), 0600) != 0) glog::Errorf("Error setting SSH key file mode: %v", std::strerror(errno));
      return p;
    }
  }
  return "/home/tarvex/.ssh/id_rsa";
}

constexpr goflag::FlagDef kSshFlags[] = {
    {"default_cluster_username", goflag::FlagType::kString, "tarvex", "Default cluster username to use."},
    {"default_cluster_password", goflag::FlagType::kString, "", "Default cluster password to use."},
    {"default_vm_username", goflag::FlagType::kString, "root", "Default vm username to use."},
    {"default_vm_password", goflag::FlagType::kString, "", "Default vm password to use."},
    {"default_ssh_connection_timeout_secs", goflag::FlagType::kInt, "5",
     "Default timeout for logging in via ssh in seconds"},
    {"ssh_known_hosts_file", goflag::FlagType::kString, "/home/tarvex/.ssh/known_hosts",
     "Known-hosts file against which the host key of every node is checked."},
    {"ocsp_request_get_limit", goflag::FlagType::kInt, "256",
     "Determines body size after which ocsp request should be sent as POST call instead of GET call"},
};

const bool kRegistered = (DefineFlags(), true);

std::chrono::duration<double> Secs(int s) { return std::chrono::duration<double>(s * g_scale.load()); }

// State shared by the caller and the worker of one node.
struct Node {
  std::mutex mu;
  std::condition_variable cv;
  int phase = 0;  // 1 connected, 2 session open, 3 command done
  Error err;      // failure of the last phase
  bool abandoned = false;
  std::string out, errout;
  int exit_status = 0;
};

void Post(Node& n, int phase, Error err = Error()) {
  std::lock_guard<std::mutex> l(n.mu);
  n.phase = phase;
  n.err = err;
  n.cv.notify_all();
}

bool Abandoned(Node& n) {
  std::lock_guard<std::mutex> l(n.mu);
  return n.abandoned;
}

std::string SshError(ssh_session s) { return ssh_get_error(s); }

void Worker(std::shared_ptr<Node> n, std::string host, int port, ClientConfig cfg, std::string cmd, std::string dest) {
  ssh_session s = ssh_new();
  if (!s) {
    Post(*n, 1, Error::New("ssh: cannot allocate session"));
    return;
  }
  struct SessionGuard {
    ssh_session s;
    ssh_channel ch = nullptr;
    ~SessionGuard() {
      if (ch) {
        ssh_channel_close(ch);
        ssh_channel_free(ch);
      }
      ssh_disconnect(s);
      ssh_free(s);
    }
  } guard{s};
  long timeout = std::max<long>(1, static_cast<long>(Secs(goflag::SaturatedInt(*Flags().default_ssh_connection_timeout_secs)).count() + 1));
  unsigned int uport = static_cast<unsigned int>(port);
  ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &uport);
  ssh_options_set(s, SSH_OPTIONS_USER, cfg.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, cfg.known_hosts_file.c_str());
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  int no = 0;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  if (ssh_connect(s) != SSH_OK) {
    Post(*n, 1, Error::New("dial tcp " + dest + ": " + SshError(s)));
    return;
  }
  // The host key must be known and match before any authentication.
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      Post(*n, 1, Error::New("ssh: handshake failed: knownhosts: key mismatch"));
      return;
    default:
      Post(*n, 1, Error::New("ssh: handshake failed: knownhosts: key is unknown"));
      return;
  }
  bool authed = false;
  if (cfg.key) authed = ssh_userauth_publickey(s, nullptr, static_cast<ssh_key>(cfg.key.get())) == SSH_AUTH_SUCCESS;
  if (!authed) authed = ssh_userauth_password(s, nullptr, cfg.password.c_str()) == SSH_AUTH_SUCCESS;
  if (!authed) {
    Post(*n, 1,
         Error::New("ssh: handshake failed: ssh: unable to authenticate, attempted methods [none publickey password], "
                    "no supported methods remain"));
    return;
  }
  Post(*n, 1);
  if (Abandoned(*n)) return;
  ssh_channel ch = ssh_channel_new(s);
  guard.ch = ch;
  if (!ch || ssh_channel_open_session(ch) != SSH_OK) {
    Post(*n, 2, Error::New("ssh: session: " + SshError(s)));
    return;
  }
  Post(*n, 2);
  if (Abandoned(*n)) return;
  glog::Info("Executing... ", cmd, " on ", dest);
  if (ssh_channel_request_exec(ch, cmd.c_str()) != SSH_OK) {
    Post(*n, 3, Error::New("ssh: exec: " + SshError(s)));
    return;
  }
  char buf[16384];
  while (!Abandoned(*n)) {
    bool got = false;
    for (int is_err = 0; is_err < 2; ++is_err) {
      int r = ssh_channel_read_timeout(ch, buf, sizeof buf, is_err, 20);
      if (r > 0) {
        std::lock_guard<std::mutex> l(n->mu);
        (is_err ? n->errout : n->out).append(buf, r);
        got = true;
      } else if (r == SSH_ERROR) {
        Post(*n, 3, Error::New("ssh: read: " + SshError(s)));
        return;
      }
    }
    if (!got && ssh_channel_is_eof(ch)) break;
  }
  if (Abandoned(*n)) return;
  int status = ssh_channel_get_exit_status(ch);
  {
    std::lock_guard<std::mutex> l(n->mu);
    n->exit_status = status;
  }
  if (status == 0) Post(*n, 3);
  else if (status > 0) Post(*n, 3, Error::New("Process exited with status " + std::to_string(status)));
  else Post(*n, 3, Error::New("wait: remote command exited without exit status or exit signal"));
}

}  // namespace

void DefineFlags() {
  static const bool done = [] {
    goflag::RegisterFlagTable(kSshFlags);
    // Its default depends on the build.
    goflag::String("default_private_ssh_key_path", DefaultKeyPath(), "Path to the default private SSH key to use.");
    return true;
  }();
  (void)done;
}

// The flags this file reads, made on first use.
const SshFlags& Flags() {
  static SshFlags* f = [] {
    DefineFlags();
    auto* x = new SshFlags;
    x->default_cluster_username = &goflag::MustVar<std::string>("default_cluster_username");
    x->default_private_ssh_key_path = &goflag::MustVar<std::string>("default_private_ssh_key_path");
    x->default_cluster_password = &goflag::MustVar<std::string>("default_cluster_password");
    x->default_ssh_connection_timeout_secs = &goflag::MustVar<int64_t>("default_ssh_connection_timeout_secs");
    x->known_hosts_file = &goflag::MustVar<std::string>("ssh_known_hosts_file");
    return x;
  }();
  return *f;
}

void SetTimeScaleForTest(double scale) { g_scale.store(scale); }

util::errors::Result<Signer> PrivateKeyFile(const std::string& path) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key)
    return {Signer(), Error::New("ssh: cannot read or parse private key " + path)};
  return {Signer(std::shared_ptr<void>(key, [](void* k) { ssh_key_free(static_cast<ssh_key>(k)); })), Error()};
}

ClientConfig Config(const std::string& user, const std::string& password, const std::string& keyPath) {
  ClientConfig c;
  c.user = user;
  c.password = password;
  c.known_hosts_file = *Flags().known_hosts_file;
  auto [key, err] = PrivateKeyFile(keyPath);
  if (err) {
    glog::Infoln("Could not parse private key. Using username/password", "authentication instead. Err:", err.Message());
  } else {
    c.key = key;
  }
  return c;
}

std::string Destination(const std::string& address, bool skip, std::optional<int32_t> port) {
  std::string host = address;
  if (!skip && !(address.find('[') != std::string::npos && address.find('%') != std::string::npos))
    host = util::utils::CanonicalizeIp(address);
  host = util::utils::UrlHost(host);
  return host + ":" + std::to_string(port.value_or(22));
}

Result ExecCommandDualIpStack(const std::string& cmd, const std::string& address, const ClientConfig& config,
                              int timeoutSecs, bool skip, std::optional<int32_t> port) {
  std::string dest = Destination(address, skip, port);
  glog::Info("SSH destination: " + dest);
  std::string host = dest.substr(0, dest.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto n = std::make_shared<Node>();
  std::thread(Worker, n, host, port.value_or(22), config, cmd, dest).detach();
  Result r;
  std::unique_lock<std::mutex> l(n->mu);
  auto login = Secs(goflag::SaturatedInt(*Flags().default_ssh_connection_timeout_secs));
  for (int phase = 1; phase <= 2; ++phase) {
    if (!n->cv.wait_for(l, login, [&] { return n->phase >= phase; })) {
      n->abandoned = true;
      r.Err = Error::New("Login Timed Out.");
      return r;
    }
    if (n->err) {
      r.Err = n->err;
      return r;
    }
  }
  r.CommandCompleted = true;
  if (!n->cv.wait_for(l, Secs(timeoutSecs), [&] { return n->phase >= 3; })) {
    n->abandoned = true;
    r.Stdout = n->out;
    r.Stderr = n->errout;
    r.Err = Error::New("Timeout " + std::to_string(timeoutSecs) + " secs executing " + cmd + " on " + dest);
    return r;
  }
  r.Stdout = n->out;
  r.Stderr = n->errout;
  if (n->err) {
    if (!r.Stderr.empty()) glog::Warning(r.Stderr);
    r.Err = n->err;
    if (n->exit_status > 0) r.Rv = n->exit_status;
  }
  return r;
}

std::vector<Result> ExecuteMixedDualIpStack(const std::vector<std::string>& cmds,
                                            const std::vector<std::string>& addresses, const ClientConfig& config,
                                            int timeoutSecs, bool skip, std::optional<int32_t> port) {
  if (cmds.size() != addresses.size()) {
    glog::Errorf("Number of commands %d and number of IPs %d does not match.", cmds.size(), addresses.size());
    return std::vector<Result>(addresses.size());
  }
  std::vector<Result> results(addresses.size());
  std::vector<std::thread> tasks;
  tasks.reserve(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    tasks.emplace_back([&, i] { results[i] = ExecCommandDualIpStack(cmds[i], addresses[i], config, timeoutSecs, skip, port); });
  }
  for (auto& t : tasks) t.join();
  return results;
}

std::vector<Result> ExecuteDualIpStack(const std::string& cmd, const std::vector<std::string>& addresses,
                                       const ClientConfig& config, int timeoutSecs, bool skip,
                                       std::optional<int32_t> port) {
  return ExecuteMixedDualIpStack(std::vector<std::string>(addresses.size(), cmd), addresses, config, timeoutSecs,
                                 skip, port);
}

}  // namespace util::utils::net::ssh_util
