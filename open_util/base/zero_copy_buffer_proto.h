// Protobuf zero-copy streams over a ZeroCopyBuffer.

#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

// Appends to the buffer, writing into the last page's free tail and new pages.
class ZeroCopyBuffer::ProtoSerializer
    : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  explicit ProtoSerializer(ZeroCopyBuffer* zcbuf)
      : zcbuf_(zcbuf), start_size_(zcbuf->size()) {}
  ~ProtoSerializer() override = default;

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override { return zcbuf_->size() - start_size_; }

 private:
  ZeroCopyBuffer* zcbuf_;
  int64_t start_size_;
};

// Reads [offset, offset + len) of the buffer (len -1: to the end).
class ZeroCopyBuffer::ProtoParser
    : public google::protobuf::io::ZeroCopyInputStream {
 public:
  ProtoParser(const ZeroCopyBuffer* zcbuf, int64_t offset, int64_t len);
  ~ProtoParser() override = default;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override {
    return accessor_->Tell() - start_offset_;
  }

 private:
  const ZeroCopyBuffer* zcbuf_;
  std::shared_ptr<Accessor> accessor_;
  int64_t remaining_;
  int64_t start_offset_;
};

}  // namespace tarvex
