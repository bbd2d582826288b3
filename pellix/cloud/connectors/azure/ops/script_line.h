// One line of a shell script sent to a VM through Run Command: fixed text
// as written, every value shell-quoted, secrets masked in the form that
// logs show.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SCRIPT_LINE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SCRIPT_LINE_H_

#include <string>

namespace tarvex::pellix::cloud::azure {

class ScriptLine {
 public:
  // Fixed text of the script, as written.
  ScriptLine& Text(const std::string& fixed);
  // A value: reaches the command as one word, whatever it holds.
  ScriptLine& Value(const std::string& value);
  // A value that logs must not show.
  ScriptLine& Secret(const std::string& value);
  // 'inner' as the command string of "bash -c": quoted once more.
  static ScriptLine BashC(const ScriptLine& inner);

  const std::string& line() const { return line_; }
  const std::string& shown() const { return shown_; }

 private:
  std::string line_;
  std::string shown_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SCRIPT_LINE_H_
