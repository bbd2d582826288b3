// IP settings of an interface on some or all nodes.
#include <string>
#include <vector>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/interface.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/network.rec.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

namespace {

// The items of a comma-separated text, trimmed, empty ones dropped.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t b = item.find_first_not_of(" \t");
    const size_t e = item.find_last_not_of(" \t");
    if (b != std::string::npos) items.push_back(item.substr(b, e - b + 1));
    start = end + 1;
  }
  return items;
}

}  // namespace

void ConfigureIp(ExecutionContext* ec) {
  pub::IpConfig config;
  context::FillRecord(ec, &config);
  for (const std::string& ip : SplitList(ec->GetString("interface-ips"))) config.Ips.push_back(ip);
  if (Failed(ec, Service(ec)->ConfigureIp(config))) return;
  output::Success(ec, "Ip configured successfully.\n");
}

void UnconfigureIp(ExecutionContext* ec) {
  pub::IpUnconfig config;
  context::FillRecord(ec, &config);
  if (Failed(ec, Service(ec)->UnconfigureIp(config))) return;
  output::Success(ec, "Ip unconfigured successfully.\n");
}

}  // namespace quelby::cli::commands
