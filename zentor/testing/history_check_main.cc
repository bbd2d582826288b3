// zentor_history_check <file>...: checks load-client history files as one
// history and prints the verdict; exits 0 when it holds, 1 on a violation,
// 2 on unreadable or malformed input or a usage error.
#include <iostream>
#include <string>
#include <vector>

#include "zentor/testing/history.h"

int main(int argc, char** argv) {
  return tarvex::zentor::testing::HistoryCheckMain(argv[0], std::vector<std::string>(argv + 1, argv + argc),
                                                   &std::cout, &std::cerr);
}
