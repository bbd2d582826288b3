// Checks that a program's -h listing shows every flag of the flag tables
// registered in this (test) process, with type, default and help text as
// the tables give them.
#ifndef TESTING_FLAG_HELP_FLAG_HELP_H_
#define TESTING_FLAG_HELP_FLAG_HELP_H_

#include <string>
#include <utility>
#include <vector>

namespace tarvex::testing {

// Runs the program with args; returns its exit code and standard error.
std::pair<int, std::string> RunForStderr(const std::string& path, const std::vector<std::string>& args);

// The path of a program of the build's bin directory.
std::string ProgramPath(const std::string& program);

// Adds a test failure per table flag missing from `program -h` (a program
// of the build's bin directory); returns how many flags were checked.
size_t ExpectHelpListsEveryTableFlag(const std::string& program);

}  // namespace tarvex::testing

#endif  // TESTING_FLAG_HELP_FLAG_HELP_H_
