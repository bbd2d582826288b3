/*
 * Finds a golden file under TARVEX_SOURCE_DIR, or under the parent of the working directory when
 * that is unset, and parses it; an unreadable file gives a null value.
 */
#pragma once

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Reads aws_sdk/tests/data/<name> as JSON.
inline Json::Value LoadGolden(const std::string& name) {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  const std::string path =
      std::string(root ? root : "..") + "/aws_sdk/tests/data/" + name;
  std::ifstream in(path);
  std::stringstream buf;
  buf << in.rdbuf();
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream s(buf.str());
  Json::parseFromStream(b, s, &v, &errors);
  return v;
}
