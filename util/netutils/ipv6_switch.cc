#include "util/netutils/ipv6_switch.h"

#include "glog/glog.h"
#include "util/netutils/ifcfg.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using util::errors::Error;
using util::utils::Paths;
using util::utils::Tools;

namespace {

// The setting name as an extended regular expression matched literally.
std::string LiteralPattern(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".[]\\*^$+?(){}|/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string Ipv6DisableSetting(const std::string& ifName) {
  std::string name = ifName;
  if (name.find('.') != std::string::npos) {
    auto parts = util::utils::Split(name, ".", false, false);
    name = parts[0] + "/" + parts[1];
  }
  return "net.ipv6.conf." + name + ".disable_ipv6";
}

Error toggleIPv6OnInterface(const std::string& ifName, bool disable) {
  if (Error e = CheckInterfaceName(ifName)) return e;
  std::string setting = Ipv6DisableSetting(ifName);
  std::string newRule = setting + "=" + (disable ? "1" : "0");
  std::string oldRule = setting + "=" + (disable ? "0" : "1");
  if (util::utils::ExUtils().SudoExecute(Tools().sysctl, {"-w", newRule}).second) {
    std::string part = setting.substr(14, setting.size() - 14 - 13);
    Error e = Error::New(glog::Sprintf("Unable to toggle ipv6 on interface. ifName = %s,disable = %t", part, disable));
    glog::Error(e.Message());
    return e;
  }
  makeIpv6RulePermanent(newRule, oldRule);
  return Error();
}

void makeIpv6RulePermanent(const std::string& newRule, const std::string& /*oldRule*/) {
  const std::string& conf = Paths().sysctl_conf;
  std::string key = newRule.substr(0, newRule.find('='));
  // Lines that set this key, whatever the blanks around "=".
  std::string line = "^[[:space:]]*" + LiteralPattern(key) + "[[:space:]]*=";
  auto [out, err] = util::utils::ExUtils().SudoExecute(Tools().grep, {"-E", line, conf});
  if (err) {
    std::string content;
    if (util::utils::FileExists(conf)) {
      auto [c, rerr] = util::utils::ReadFile(conf);
      if (rerr) {
        glog::Errorf("Failed to add ipv6 disable rule %v, Err: %v", newRule, rerr);
        return;
      }
      content = c;
    }
    if (Error e = util::utils::WriteToFileWithRootPermission(conf, content + "\n" + newRule + "\n"))
      glog::Errorf("Failed to add ipv6 disable rule %v, Err: %v", newRule, e);
    return;
  }
  glog::Info(util::utils::TrimSpace(out));
  if (util::utils::TrimSpace(out) == newRule) {
    glog::Info("same cmd return");
    return;
  }
  // Every line of the setting (the old rule among them) becomes the new
  // rule. The replacement is literal text: only "/", "\" and "&" are special there.
  std::string repl;
  for (char c : newRule) {
    if (c == '/' || c == '\\' || c == '&') repl += '\\';
    repl += c;
  }
  std::string expr = "s/" + line + ".*$/" + repl + "/";
  if (Error e = util::utils::ExUtils().SudoExecute(Tools().sed, {"-i", "-E", expr, conf}).second)
    glog::Errorf("Failed to replace in sysctlconf Err: %v", e);
}

}  // namespace util::netutils
