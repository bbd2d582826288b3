#pragma once

// One protobuf message per file: written durably in one indivisible step,
// optionally with a 12-byte Adler-32 header, or in text form. Every call is
// synchronous and may be made from any thread; concurrent writers of one
// file need different temporary suffixes.

#include <fcntl.h>
#include <glog/logging.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

class ProtoFileUtil {
 public:
  static constexpr uint32_t kChecksumMarker = 0x0F0F0F0F;

  // Writes `file_path` + `tmp_suffix`, syncs it, renames it over
  // `file_path` and syncs the directory. True once the new file is durably
  // in place. On a failure it is logged, `*error` (when given) says what
  // failed, the temporary file is removed and false is returned; the target
  // is then the old file, or, when only the directory sync failed, the new
  // one without a durable name.
  template <typename T>
  [[nodiscard]] static bool WriteProtoToFile(const T& proto, const std::string& file_path,
                                             const std::string& tmp_suffix, bool text_format,
                                             bool checksum, std::string* error = nullptr) {
    std::string bytes;
    bool serialized;
    if (text_format) {
      if (checksum) LOG(INFO) << "Checksum not supported with text format.";
      serialized = google::protobuf::TextFormat::PrintToString(proto, &bytes);
    } else {
      serialized = proto.SerializeToString(&bytes);
    }
    if (!serialized) return WriteFailed("Cannot serialize the message for " + file_path, error);
    auto zcbuf = ZeroCopyBuffer::FromString(std::move(bytes));
    if (!text_format && checksum) PrependChecksumToZcbuf(zcbuf, Checksum(*zcbuf));
    return WriteDurably(*zcbuf, file_path, tmp_suffix, error);
  }

  // Null for a missing file. With `error`, other failures also give null
  // and fill it; without, they end the process.
  template <typename T>
  static std::shared_ptr<T> LoadProtoFromFile(const std::string& file_path, bool text_format,
                                              std::string* error = nullptr) {
    std::string failure, fatal;
    ZeroCopyBuffer::Ptr content;
    const int rc = ReadWhole(file_path, &content, &failure, &fatal);
    if (rc == 0) return nullptr;
    if (rc < 0) return Fail<T>(failure, fatal, error);
    auto proto = std::make_shared<T>();
    if (text_format) {
      if (!google::protobuf::TextFormat::ParseFromString(content->ToString(), proto.get())) {
        return Fail<T>("Failed to parse file " + file_path, "Failed to parse file " + file_path, error);
      }
      return proto;
    }
    bool checksum_result = true;
    uint32_t stored = 0;
    if (ReadChecksumFromZcbuf(content, &stored)) checksum_result = stored == Checksum(*content);
    const bool parse_result = proto->ParseFromString(content->ToString());
    if (!checksum_result || !parse_result) {
      char text[512];
      snprintf(text, sizeof(text),
               "Failed to parse file %s, read_result %d, checksum_result: %d, parse_result %d",
               file_path.c_str(), 1, checksum_result ? 1 : 0, parse_result ? 1 : 0);
      return Fail<T>(text,
                     std::string("Check failed: ") + (checksum_result ? "parse_result" : "checksum_result") +
                         " file: " + file_path,
                     error);
    }
    return proto;
  }

  static void PrependChecksumToZcbuf(const ZeroCopyBuffer::Ptr& zcbuf, uint32_t checksum);
  static bool ReadChecksumFromZcbuf(const ZeroCopyBuffer::Ptr& zcbuf, uint32_t* checksum);

 private:
  static uint32_t Checksum(const ZeroCopyBuffer& zcbuf);
  static bool WriteDurably(const ZeroCopyBuffer& zcbuf, const std::string& file_path,
                           const std::string& tmp_suffix, std::string* error);
  static bool WriteFailed(const std::string& text, std::string* error);
  // 1 with the content, 0 for a missing file, -1 with the failure text
  // for an error string and the text that ends the process without one.
  static int ReadWhole(const std::string& file_path, ZeroCopyBuffer::Ptr* content,
                       std::string* failure, std::string* fatal);

  template <typename T>
  static std::shared_ptr<T> Fail(const std::string& text, const std::string& fatal,
                                 std::string* error) {
    if (!error) LOG(FATAL) << fatal;
    *error = text;
    return nullptr;
  }
};

}  // namespace tarvex
