/*
 * Loads a serialized FileDescriptorSet into a descriptor pool that looks up its files in an
 * in-memory database. Failures to open, read, close, parse or register end the process through
 * CHECK, so a returned pointer is not null.
 */
#include "open_util/storage/proto_descriptor_pool_loader.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <unistd.h>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex::storage {

namespace {

// The pool together with the database it reads from.
struct PoolWithDatabase {
  // Declared before the pool so that it is destroyed after it: the pool keeps a raw pointer to
  // this database.
  std::unique_ptr<google::protobuf::SimpleDescriptorDatabase> db;
  std::unique_ptr<google::protobuf::DescriptorPool> pool;
};

}  // namespace

std::shared_ptr<google::protobuf::DescriptorPool> ProtoDescriptorPoolLoader::Load(
    const std::string& file_path) {
  int fd;
  do {
    fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  PCHECK(fd >= 0) << "Unable to open file " << file_path;
  ZeroCopyBuffer zcbuf(0);
  PCHECK(zcbuf.ReadFromDescriptor(fd, -1)) << "Unable to read from " << file_path;
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  PCHECK(rc == 0);
  google::protobuf::FileDescriptorSet fdset;
  CHECK(fdset.ParseFromString(zcbuf.ToString())) << "Unable to parse FileDescriptorSet from "
                                                 << file_path;
  auto holder = std::make_shared<PoolWithDatabase>();
  holder->db = std::make_unique<google::protobuf::SimpleDescriptorDatabase>();
  for (int i = 0; i < fdset.file_size(); ++i) CHECK(holder->db->Add(fdset.file(i)));
  holder->pool = std::make_unique<google::protobuf::DescriptorPool>(holder->db.get());
  // Aliasing constructor: the result points at the pool but owns the holder, so the database lives
  // as long as the last copy of the pointer.
  return std::shared_ptr<google::protobuf::DescriptorPool>(holder, holder->pool.get());
}

}  // namespace tarvex::storage
