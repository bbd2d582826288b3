#include "util/utils/libovn/nb/nb_types.h"

#include <cctype>

namespace util::utils::libovn::nb {

namespace {
std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}
}  // namespace

std::string LogicalSwitchPortAddress::MACAddress() const {
  auto f = Fields(*this);
  return f.empty() ? "" : f.front();
}

std::vector<std::string> LogicalSwitchPortAddress::IPAddresses() const {
  auto f = Fields(*this);
  if (f.size() == 1 && (f[0] == "router" || f[0] == "unknown")) return f;
  if (f.empty()) return {};
  return std::vector<std::string>(f.begin() + 1, f.end());
}

const util::errors::Error& ErrNotImplemented() {
  static const auto* e = new util::errors::Error(util::errors::Error::WithValue("not implemented", NotImplementedTag{}));
  return *e;
}
const util::errors::Error& ErrUnknownTableName() {
  static const auto* e = new util::errors::Error(util::errors::Error::New("unknown table name"));
  return *e;
}
const util::errors::Error& ErrUnknownColumnName() {
  static const auto* e = new util::errors::Error(util::errors::Error::New("unknown column name"));
  return *e;
}
const util::errors::Error& ErrUnexpectedColumnFormat() { return db::ErrUnexpectedColumnFormat(); }

}  // namespace util::utils::libovn::nb
