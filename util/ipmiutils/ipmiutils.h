// The node's own BMC through ipmitool: FRU inventory, LAN settings, users,
// raw requests, power cycle and BMC reset, and the parsers of the tool's
// output that the remote operations share.
#ifndef UTIL_IPMIUTILS_IPMIUTILS_H_
#define UTIL_IPMIUTILS_IPMIUTILS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/ipmiutils/ipmi_records.rec.h"
#include "util/utils/exec_util.h"

namespace util::ipmiutils {

using util::errors::Error;
using util::errors::Result;

// Registers ipmi_command_timeout_secs.
void RegisterIpmiFlags();
// The time limit of every tool run (the flag, read at each run).
int64_t FLAGS_IpmiCommandTimeoutSecs();

// The waits for a power cycle and a BMC reset (60 seconds); tests replace it.
std::function<void(std::chrono::seconds)>& BmcWait();
// Directory of the tool's command files (the process's temporary directory
// unless set).
std::string& CommandFileDir();

// Privilege level of its text; a text outside the table is fatal.
uint32_t GetPrivLevelFromString(const std::string& levelStr);

IpmiFruInfo GetIpmiFruInfo(int64_t id);
IpmiLanInfo GetIpmiLanInfo(int64_t channel);
Error AddOrUpdateNetworkConfig(const IpmiLanInfo& info, bool ignoreFail);
// The settings on standard output.
void Print(const IpmiLanInfo& info);
// (found, its id); without a match (false, MaxUserId + 1). The parser keeps
// only ids 1-255, so the sum never overflows.
std::pair<bool, int64_t> HasUser(const IpmiUserList& list, const std::string& userName, bool caseSensitive);
Error AddOrUpdateUser(const IpmiUserList& list, const std::string& userName, const std::string& password,
                      uint32_t privLevel, bool enableIpmiAndLinkAccess, bool caseSensitive,
                      int64_t ipmiPasswordMaxlen);
Result<std::string> SendRawCommand(const std::vector<std::string>& args);
[[noreturn]] void PowerCycleNode();
Error ResetBmc(bool cold, bool async);

// The tool's output as its parsers read it: lines trimmed, reading stops at
// a line of 64 KiB or more.
std::vector<std::string> OutputLines(const std::string& output);
// The value of a label line: after the first ":", trimmed of blanks and
// dots. A line without ":", or whose label is not before it, is logged as an
// error and gives nothing.
std::optional<std::string> LabelValue(const std::string& line, const char* label);

IpmiFruInfo parseIpmiFruInfo(const std::string& output);
IpmiLanInfo parseIpmiLanInfo(const std::string& output);
IpmiUserList parseIpmiUserList(const std::string& output);

// One run of the tool with the given options before the command (none for
// the node's own BMC; the LAN options for a remote one), timed and with
// root rights.
using Runner = std::function<Result<std::string>(const util::utils::Args& command)>;
Runner LocalRunner();
// The user additions over a runner: the password reaches the tool in a
// command file when that form carries it unchanged, else as a masked
// argument.
Error AddOrUpdateUserWith(const Runner& run, const IpmiUserList& list, const std::string& userName,
                          const std::string& password, uint32_t privLevel, bool enableIpmiAndLinkAccess,
                          bool caseSensitive, int64_t ipmiPasswordMaxlen);
Error AddOrUpdateNetworkConfigWith(const Runner& run, const IpmiLanInfo& info, bool ignoreFail);
// Whether the tool's command files carry the password unchanged.
bool CommandFileCarries(const std::string& password);

}  // namespace util::ipmiutils

#endif  // UTIL_IPMIUTILS_IPMIUTILS_H_
