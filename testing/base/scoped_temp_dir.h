#pragma once

#include <string>
#include <string_view>

namespace tarvex::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away. Aborts the test binary if it cannot be made.
class ScopedTempDir {
 public:
  // The directory is named "<prefix>.XXXXXX".
  explicit ScopedTempDir(std::string_view prefix = "tarvex_test");
  ~ScopedTempDir();

  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Path(std::string_view name) const;

  // Removes the directory now; later calls and the destructor do nothing.
  void Remove();

 private:
  std::string path_;
  bool removed_ = false;
};

// The directory new temporary entries go under: $TMPDIR if set, else /tmp.
std::string TempRoot();

}  // namespace tarvex::testing
