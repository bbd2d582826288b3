// zentor_history_check <file>...: checks load-client history files as one
// history and prints the verdict; exits 0 when it holds, 1 on a violation,
// 2 on unreadable or malformed input.
#include <iostream>
#include <string>
#include <vector>

#include "zentor/testing/history.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <history file>...\n";
    return 2;
  }
  std::vector<std::string> paths(argv + 1, argv + argc);
  return tarvex::zentor::testing::CheckHistoryFiles(paths, &std::cout);
}
