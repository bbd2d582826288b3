// JSON data files of records (the record runtime's Go-compatible JSON).
#ifndef UTIL_UTILS_JSON_FILE_UTIL_H_
#define UTIL_UTILS_JSON_FILE_UTIL_H_

#include <string>

#include "glog/glog.h"
#include "util/errors/error.h"
#include "util/record/json.h"
#include "util/utils/file_util.h"
#include "util/utils/node_switches.h"

namespace util::utils {

// Decodes a JSON file into a record; with verifyFields, a file holding
// members the record does not keep is refused.
template <class T>
util::errors::Error ReadProtoFromJsonFile(T* record, const std::string& filePath, bool verifyFields) {
  auto [data, err] = ReadFile(filePath);
  if (err) return util::errors::Error::New("Could not read file " + filePath + "\n");
  std::string derr;
  if (!record::FromJson(data, record, &derr))
    return util::errors::Error::New("Error while unmarshalling package contents " + derr + "\n");
  if (!verifyFields) return util::errors::Error();
  std::string again;
  if (!record::ToJson(*record, &again) || !IsJsonSameSize(record::IndentJson(again, "", "  "), data))
    return util::errors::Error::New("Unrecognized field in " + filePath + "\n");
  return util::errors::Error();
}

template <class T>
util::errors::Error ReadDataFromJsonFile(const std::string& jsonFilePath, T* dataBuffer) {
  if (!RegularFileExists(jsonFilePath))
    return util::errors::Error::New("File " + jsonFilePath + " does not exist!");
  auto [data, err] = ReadFile(jsonFilePath);
  if (err) return util::errors::Error::New("Failed to read " + jsonFilePath + ".");
  std::string derr;
  if (!record::FromJson(data, dataBuffer, &derr))
    return util::errors::Error::New("Failed to parse Json with err=" + derr + ".");
  return util::errors::Error();
}

// Writes the record indented with one blank per level, then gives the file
// to the service user (an unrecoverable failure when that fails).
template <class T>
util::errors::Error WriteDataToJsonFile(const std::string& filePath, const T& dataType) {
  std::string out, err;
  if (!record::ToJson(dataType, &out, &err)) {
    std::string msg = "Marshal failed with error " + err + ".";
    glog::Info(msg);
    return util::errors::Error::New(msg);
  }
  return WriteJsonDataToFile(filePath, record::IndentJson(out, "", " "));
}

}  // namespace util::utils

#endif  // UTIL_UTILS_JSON_FILE_UTIL_H_
