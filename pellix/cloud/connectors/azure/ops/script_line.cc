#include "pellix/cloud/connectors/azure/ops/script_line.h"

#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "util/misc/subprocess.h"

namespace tarvex::pellix::cloud::azure {

ScriptLine& ScriptLine::Text(const std::string& fixed) {
  line_ += fixed;
  shown_ += fixed;
  return *this;
}

ScriptLine& ScriptLine::Value(const std::string& value) {
  const std::string quoted = util::misc::ShellQuote(value);
  line_ += quoted;
  shown_ += quoted;
  return *this;
}

ScriptLine& ScriptLine::Secret(const std::string& value) {
  line_ += util::misc::ShellQuote(value);
  shown_ += kSecretMask;
  return *this;
}

ScriptLine ScriptLine::BashC(const ScriptLine& inner) {
  ScriptLine out;
  out.line_ = "bash -c " + util::misc::ShellQuote(inner.line_);
  out.shown_ = "bash -c " + util::misc::ShellQuote(inner.shown_);
  return out;
}

}  // namespace tarvex::pellix::cloud::azure
