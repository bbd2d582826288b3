#include "util/ipmiutils/ipmiutils.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::ipmiutils {

using util::utils::Arg;
using util::utils::Args;

namespace {

constexpr size_t kMaxLine = 64 * 1024;

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (line.size() > kMaxLine) break;
    out.push_back(util::utils::TrimSpace(line));
    start = end + 1;
  }
  return out;
}

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The BMC's text: a line that does not parse is logged and skipped.
std::optional<std::string> Value(const std::string& line, const char* label) {
  return util::utils::GetPropertyValue(line, label, ":");
}

// The privilege level of a user-list column; nothing for a text outside
// the table.
std::optional<uint32_t> PrivLevel(const std::string& levelStr) {
  static const std::pair<const char*, uint32_t> kLevels[] = {
      {"CALLBACK", 1}, {"USER", 2}, {"OPERATOR", 3}, {"ADMINISTRATOR", 4}, {"OEM", 5}, {"NO ACCESS", 15},
  };
  for (const auto& [text, level] : kLevels)
    if (levelStr == text) return level;
  return std::nullopt;
}

// Ids a BMC's user table can hold.
constexpr int64_t kMinUserId = 1;
constexpr int64_t kMaxUserId = 255;

// Unicode simple case folding, as far as the C library's UTF-8 tables go.
std::u32string Fold(const std::string& s) {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u32string out;
  mbstate_t st{};
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, p, left, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      out.push_back(static_cast<unsigned char>(*p) | 0x110000);  // a byte of no character: kept apart
      st = mbstate_t{};
      ++p;
      --left;
      continue;
    }
    out.push_back(loc ? static_cast<char32_t>(towlower_l(towupper_l(wc, loc), loc)) : static_cast<char32_t>(wc));
    p += n;
    left -= n;
  }
  return out;
}

bool EqualFold(const std::string& a, const std::string& b) {
  // mbrtowc follows the thread's locale: the UTF-8 one for the scan.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  locale_t old = utf8 ? uselocale(utf8) : nullptr;
  bool eq = Fold(a) == Fold(b);
  if (utf8) {
    uselocale(old);
    freelocale(utf8);
  }
  return eq;
}

int64_t TimeoutSecs() { return FLAGS_IpmiCommandTimeoutSecs(); }

Result<std::string> RunLocal(const Args& command) {
  return util::utils::ExUtils().SudoTimedExecute(TimeoutSecs(), util::utils::Tools().ipmitool, command);
}

std::string RunOrFatal(const Args& command) {
  auto [out, err] = RunLocal(command);
  if (err) util::utils::RaiseFatal(err.Message());
  return out;
}

// A command file of one line, mode 0600, removed when this goes.
class CommandFile {
 public:
  explicit CommandFile(const std::string& line) {
    std::string dir = CommandFileDir().empty() ? std::filesystem::temp_directory_path().string() : CommandFileDir();
    std::string tmpl = dir + "/ipmiXXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
      err_ = Error::New("Failed to create an ipmitool command file in " + dir);
      return;
    }
    path_ = tmpl;
    fchmod(fd, 0600);
    std::string text = line + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) err_ = Error::New("Failed to write the ipmitool command file " + path_);
  }
  ~CommandFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  CommandFile(const CommandFile&) = delete;
  CommandFile& operator=(const CommandFile&) = delete;
  const std::string& path() const { return path_; }
  const Error& error() const { return err_; }

 private:
  std::string path_;
  Error err_;
};

}  // namespace

std::vector<std::string> OutputLines(const std::string& output) { return Lines(output); }
std::optional<std::string> LabelValue(const std::string& line, const char* label) { return Value(line, label); }

void RegisterIpmiFlags() {
  if (!goflag::CommandLine().Lookup("ipmi_command_timeout_secs"))
    goflag::Int("ipmi_command_timeout_secs", 60, "Default timeout for Ipmi related linux commands.");
}

int64_t FLAGS_IpmiCommandTimeoutSecs() {
  RegisterIpmiFlags();
  int64_t v = 60;
  std::string err;
  goflag::ParseInt(goflag::CommandLine().Lookup("ipmi_command_timeout_secs")->value->String(), 64, &v, &err);
  return v;
}

std::function<void(std::chrono::seconds)>& BmcWait() {
  static auto* f = new std::function<void(std::chrono::seconds)>([](std::chrono::seconds d) {
    std::this_thread::sleep_for(d);
  });
  return *f;
}

std::string& CommandFileDir() {
  static auto* d = new std::string;
  return *d;
}

uint32_t GetPrivLevelFromString(const std::string& levelStr) {
  if (auto level = PrivLevel(levelStr)) return *level;
  util::utils::RaiseFatal("Invalid priv level:" + levelStr);
}

IpmiFruInfo parseIpmiFruInfo(const std::string& output) {
  IpmiFruInfo f;
  const std::pair<const char*, std::string IpmiFruInfo::*> kLabels[] = {
      {"Chassis Type", &IpmiFruInfo::ChassisType},
      {"Chassis Part Number", &IpmiFruInfo::ChassisPN},
      {"Chassis Serial", &IpmiFruInfo::ChassisSerial},
      {"Chassis Extra", &IpmiFruInfo::ChassisExtra},
      {"Board Mfg Date", &IpmiFruInfo::BoardMfgDate},
      {"Board Mfg", &IpmiFruInfo::BoardMfg},
      {"Board Product", &IpmiFruInfo::BoardProduct},
      {"Board Serial", &IpmiFruInfo::BoardSerial},
      {"Board Part Number", &IpmiFruInfo::BoardPN},
      {"Product Manufacturer", &IpmiFruInfo::ProductMfg},
      {"Product Name", &IpmiFruInfo::ProductName},
      {"Product Part Number", &IpmiFruInfo::ProductPN},
      {"Product Version", &IpmiFruInfo::ProductVersion},
      {"Product Serial", &IpmiFruInfo::ProductSerial},
  };
  for (const auto& line : OutputLines(output))
    for (const auto& [label, field] : kLabels)
      if (StartsWith(line, label))
        if (auto v = Value(line, label)) f.*field = *v;
  return f;
}

IpmiLanInfo parseIpmiLanInfo(const std::string& output) {
  IpmiLanInfo l;
  const std::pair<const char*, std::string IpmiLanInfo::*> kLabels[] = {
      {"IP Address", &IpmiLanInfo::Ip},
      {"Subnet Mask", &IpmiLanInfo::SubnetMask},
      {"IP Address Source", &IpmiLanInfo::IpSrc},
      {"Default Gateway IP", &IpmiLanInfo::DefaultGatewayIp},
  };
  for (const auto& line : OutputLines(output))
    for (const auto& [label, field] : kLabels)
      if (StartsWith(line, label))
        if (auto v = Value(line, label)) l.*field = *v;
  for (std::string* v : {&l.Ip, &l.SubnetMask, &l.DefaultGatewayIp})
    if (*v == "0.0.0.0") v->clear();
  return l;
}

IpmiUserList parseIpmiUserList(const std::string& output) {
  IpmiUserList list;
  for (const auto& line : OutputLines(output)) {
    if (StartsWith(line, "ID ")) continue;
    size_t want = EndsWith(line, "NO ACCESS") || EndsWith(line, "Unknown (0x00)") ? 7 : 6;
    auto tokens = util::utils::Split(line, " ", true, true);
    if (tokens.size() != want) {
      if (glog::V(2)) glog::Infoln("Skip line", line, tokens.size(), want);
      continue;
    }
    int64_t id = 0;
    std::string perr;
    if (!goflag::ParseInt(tokens[0], 64, &id, &perr)) {
      if (glog::V(2)) glog::Infoln("Skip line", line, "error", perr);
      continue;
    }
    if (id < kMinUserId || id > kMaxUserId) {
      glog::Errorln("Skip line", line, "error", "user id out of range 1-255");
      continue;
    }
    if (id > list.MaxUserId) list.MaxUserId = id;
    IpmiUserInfo u;
    u.Id = id;
    u.Name = tokens[1];
    bool b = false;
    u.CallIn = goflag::ParseBool(tokens[2], &b) && b;
    bool link = false, msg = false;
    if (!goflag::ParseBool(tokens[3], &link)) {
      glog::Infoln("Skip line", line, "error", "invalid syntax: " + tokens[3]);
      continue;
    }
    if (!goflag::ParseBool(tokens[4], &msg)) {
      glog::Infoln("Skip line", line, "error", "invalid syntax: " + tokens[4]);
      continue;
    }
    u.LinkAuth = link;
    u.IpmiMsg = msg;
    u.Priv = 15;
    if (want == 6) {
      auto level = PrivLevel(tokens[5]);
      if (!level) {
        glog::Errorln("Skip line", line, "error", "Invalid priv level:" + tokens[5]);
        continue;
      }
      u.Priv = *level;
    }
    list.UserList.push_back(u);
  }
  return list;
}

IpmiFruInfo GetIpmiFruInfo(int64_t id) {
  IpmiFruInfo f = parseIpmiFruInfo(RunOrFatal({"fru", "print", std::to_string(id)}));
  f.Id = id;
  return f;
}

IpmiLanInfo GetIpmiLanInfo(int64_t channel) {
  IpmiLanInfo l = parseIpmiLanInfo(RunOrFatal({"lan", "print", std::to_string(channel)}));
  l.Channel = channel;
  return l;
}

Runner LocalRunner() { return RunLocal; }

Error AddOrUpdateNetworkConfigWith(const Runner& run, const IpmiLanInfo& info, bool ignoreFail) {
  glog::Info("Set IPMI network config...");
  const std::string ch = std::to_string(info.Channel);
  std::vector<Args> commands = {
      {"lan", "set", ch, "ipsrc", "static"},
      {"lan", "set", ch, "ipaddr", info.Ip},
      {"lan", "set", ch, "netmask", info.SubnetMask},
      {"lan", "set", ch, "defgw", "ipaddr", info.DefaultGatewayIp},
  };
  if (!info.DefaultGatewayMac.empty()) commands.push_back({"lan", "set", ch, "defgw", "macaddr", info.DefaultGatewayMac});
  for (const auto& c : commands) {
    Error e = run(c).second;
    if (e && !ignoreFail) return e;
  }
  return Error();
}

Error AddOrUpdateNetworkConfig(const IpmiLanInfo& info, bool ignoreFail) {
  return AddOrUpdateNetworkConfigWith(LocalRunner(), info, ignoreFail);
}

void Print(const IpmiLanInfo& info) {
  std::cout << "Ipmi LAN Info:\n"
            << "Channel : " << info.Channel << "\n"
            << "IP Address Source : " << info.IpSrc << "\n"
            << "IP Address : " << info.Ip << "\n"
            << "Subnet Mask : " << info.SubnetMask << "\n"
            << "Default Gateway IP : " << info.DefaultGatewayIp << "\n\n";
  std::cout.flush();
}

std::pair<bool, int64_t> HasUser(const IpmiUserList& list, const std::string& userName, bool caseSensitive) {
  for (const auto& u : list.UserList)
    if (caseSensitive ? u.Name == userName : EqualFold(u.Name, userName)) return {true, u.Id};
  return {false, list.MaxUserId + 1};
}

bool CommandFileCarries(const std::string& password) {
  // The tool's command files end a line at "#", split it at blanks (a
  // quoted word may hold single blanks) and take quotes away.
  if (password.empty() || password.front() == ' ' || password.back() == ' ') return false;
  if (password.find("  ") != std::string::npos) return false;
  bool blank = password.find(' ') != std::string::npos;
  if (blank && password.find('~') != std::string::npos) return false;
  for (unsigned char c : password)
    if (c == '#' || c == '"' || c == '\'' || c < 0x20 || c == 0x7f) return false;
  return true;
}

namespace {

Error SetPassword(const Runner& run, const std::string& id, const std::string& password, const std::string& len) {
  if (!CommandFileCarries(password))
    return run({"user", "set", "password", id, Arg::Secret(password), len}).second;
  std::string word = password.find(' ') != std::string::npos ? "\"" + password + "\"" : password;
  CommandFile file("user set password " + id + " " + word + " " + len);
  if (file.error()) return file.error();
  auto [out, err] = run({"exec", file.path()});
  if (err) return util::utils::MaskErrorSecrets(err, {Arg::Secret(password)});
  return Error();
}

}  // namespace

Error AddOrUpdateUserWith(const Runner& run, const IpmiUserList& list, const std::string& userName,
                          const std::string& password, uint32_t privLevel, bool enableIpmiAndLinkAccess,
                          bool caseSensitive, int64_t ipmiPasswordMaxlen) {
  glog::Infoln("Adding IPMI user", userName, "with privilege level", privLevel);
  auto [found, uid] = HasUser(list, userName, caseSensitive);
  const std::string id = std::to_string(uid), priv = std::to_string(privLevel),
                    len = std::to_string(ipmiPasswordMaxlen), ch = std::to_string(list.Channel);
  if (found) {
    if (Error e = SetPassword(run, id, password, len)) return e;
    return run({"user", "enable", id}).second;
  }
  if (Error e = run({"user", "set", "name", id, userName}).second) return e;
  if (Error e = SetPassword(run, id, password, len)) return e;
  if (Error e = run({"user", "priv", id, priv, ch}).second) return e;
  if (enableIpmiAndLinkAccess) {
    if (Error e = run({"channel", "setaccess", ch, id, "link=on", "ipmi=on", "callin=on",
                       "privilege=" + std::to_string(privLevel)})
                      .second)
      return e;
  }
  if (Error e = run({"user", "enable", id}).second) return e;
  glog::Infoln("Successfuly add user", userName, privLevel);
  return Error();
}

Error AddOrUpdateUser(const IpmiUserList& list, const std::string& userName, const std::string& password,
                      uint32_t privLevel, bool enableIpmiAndLinkAccess, bool caseSensitive,
                      int64_t ipmiPasswordMaxlen) {
  return AddOrUpdateUserWith(LocalRunner(), list, userName, password, privLevel, enableIpmiAndLinkAccess,
                             caseSensitive, ipmiPasswordMaxlen);
}

Result<std::string> SendRawCommand(const std::vector<std::string>& args) {
  Args a = {"raw"};
  for (const auto& s : args) a.emplace_back(s);
  return RunLocal(a);
}

void PowerCycleNode() {
  glog::Info("Power cycle the node ...");
  if (Error e = RunLocal({"power", "cycle"}).second) util::utils::RaiseFatal(e.Message());
  BmcWait()(std::chrono::seconds(60));
  util::utils::RaiseFatal("Node did not power cycle");
}

Error ResetBmc(bool cold, bool async) {
  glog::Info(cold ? "Cold resetting the BMC..." : "Warm resetting the BMC...");
  if (Error e = RunLocal({"bmc", "reset", cold ? "cold" : "warm"}).second) return e;
  if (!async) BmcWait()(std::chrono::seconds(60));
  return Error();
}

}  // namespace util::ipmiutils
