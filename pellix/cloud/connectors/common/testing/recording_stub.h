// A recording stand-in for an outside program (gcloud, gsutil, an uploader,
// the cluster creator, the target registration): each run appends its arguments, one
// per line, and the cluster password variable of its environment to files
// of its directory, then exits with the next scripted status ("kill" makes
// it end by SIGKILL, "sleep" exits 0 after a second).
#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_STUB_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_STUB_H_

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace tarvex::pellix::cloud::connectors::testing {

class RecordingStub {
 public:
  RecordingStub(const std::string& dir, const std::string& name)
      : base_(dir + "/" + name), path_(base_) {
    std::ofstream out(path_);
    out << "#!/bin/sh\n"
        << "b='" << base_ << "'\n"
        << "printf '%s\\n' \"$@\" -- >> \"$b.args\"\n"
        << "printf '%s\\n' \"${TARVEX_CLUSTER_PASSWORD-<unset>}\" >> \"$b.env\"\n"
        << "n=$(grep -c '^--$' \"$b.args\")\n"
        << "code=$(sed -n \"${n}p\" \"$b.codes\" 2>/dev/null)\n"
        << "[ -n \"$code\" ] || code=$(tail -n 1 \"$b.codes\" 2>/dev/null)\n"
        << "if [ \"$code\" = kill ]; then kill -9 $$; fi\n"
        << "if [ \"$code\" = sleep ]; then sleep 1; exit 0; fi\n"
        << "exit ${code:-0}\n";
    out.close();
    chmod(path_.c_str(), 0755);
  }
  const std::string& path() const { return path_; }
  // How the runs end, in order: exit statuses, "kill" or "sleep"; the last
  // one stays.
  void SetEnds(const std::vector<std::string>& ends) const {
    std::ofstream out(base_ + ".codes");
    for (const auto& e : ends) out << e << "\n";
  }
  void SetCodes(const std::vector<int>& codes) const {
    std::vector<std::string> text;
    for (int c : codes) text.push_back(std::to_string(c));
    SetEnds(text);
  }
  // The argument vectors of every run, in order (the program not included).
  std::vector<std::vector<std::string>> Runs() const {
    std::ifstream in(base_ + ".args");
    std::vector<std::vector<std::string>> runs(1);
    std::string line;
    while (std::getline(in, line)) {
      if (line == "--") {
        runs.emplace_back();
      } else {
        runs.back().push_back(line);
      }
    }
    runs.pop_back();
    return runs;
  }
  // Per run, the password variable it saw ("<unset>" when none).
  std::vector<std::string> Passwords() const {
    std::ifstream in(base_ + ".env");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

 private:
  std::string base_;
  std::string path_;
};

}  // namespace tarvex::pellix::cloud::connectors::testing

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RECORDING_STUB_H_
