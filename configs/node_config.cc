/*
 * Reads the node configuration from protobuf text and renders the "/portz" page of service links
 * from it. Load does the file work and records which step failed. ReadNodeConfigProto turns a
 * failure into words for its caller, while GetNodeConfigProto takes its path from the flag and
 * answers a failure with the copy kept from an earlier read, or ends the process. Those copies are
 * shared between threads under last_read_mu. A page request goes from the handler that
 * ExportPortzHandler registers through PortzHandler to PortzPage, which finds each port by field
 * name through protobuf reflection.
 */
#include "configs/node_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include "open_util/base/string_util.h"
#include "open_util/w3/html_common.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"

DEFINE_string(testing_read_node_config_from_path, "",
              "If set, this is the path from where the node config proto is read (it is "
              "expected to be an ASCII-serialized protobuf).");

namespace tarvex::configs {

namespace {
// The whole file; false on a short or failed read.
bool ReadAll(int fd, off_t size, std::string* out) {
  // The size is fixed before reading, so bytes appended to the file meanwhile are not read.
  out->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out->size()) {
    // read may return fewer bytes than asked for, so each round continues at offset 'done'. With
    // 100 bytes wanted and 60 delivered, the next call asks for 40 at offset 60.
    const ssize_t n = read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end came before 'size' bytes, as when the file was shortened after it was
    // measured.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// How reading a configuration file ended.
struct Loaded {
  std::shared_ptr<NodeConfigProto> proto;  // null on failure
  // The failed step selects the wording in FailureText and the fatal line in GetNodeConfigProto.
  enum Step { kDone, kOpen, kSize, kRead, kParse } failed = kDone;
  // An errno value, put into words for kOpen, kSize and kRead; the parse message does without it.
  int err = 0;
};

// Finds the size by seeking to the end, reads that many bytes and parses them. An empty file gives
// a message with no field set, which counts as success.
Loaded Load(const std::string& path) {
  Loaded r;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.failed = Loaded::kOpen;
    r.err = errno;
    return r;
  }
  std::string text;
  struct stat st {};
  // A directory opens, and its end lies far away.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    r.failed = Loaded::kRead;
    // No call has failed on this path, so errno is set by hand for the shared copy below; a
    // directory then reports "Is a directory".
    errno = EISDIR;
  } else {
    const off_t file_size = lseek(fd, 0, SEEK_END);
    // Without the seek back to the start, reading would begin at the end of the file and get
    // nothing.
    if (file_size < 0 || lseek(fd, 0, SEEK_SET) != 0) {
      r.failed = Loaded::kSize;
    } else if (!ReadAll(fd, file_size, &text)) {
      r.failed = Loaded::kRead;
    }
  }
  // Saved before close, which may itself change errno.
  r.err = errno;
  close(fd);
  if (r.failed != Loaded::kDone) return r;
  auto proto = std::make_shared<NodeConfigProto>();
  if (!google::protobuf::TextFormat::ParseFromString(text, proto.get())) {
    r.failed = Loaded::kParse;
    return r;
  }
  r.proto = std::move(proto);
  return r;
}

// The last configuration each file gave, for a later failed read.
std::mutex last_read_mu;
// Keyed by the path as spelled in the flag. Created under the lock on first need and not deleted,
// so no destructor runs at exit while another thread may still use it.
std::map<std::string, NodeConfigProto>* last_read = nullptr;

// Why reading 'path' failed, in words.
std::string FailureText(const std::string& path, const Loaded& r) {
  switch (r.failed) {
    case Loaded::kOpen:
      return "cannot open the node configuration file " + path + ": " + strerror(r.err);
    case Loaded::kSize:
    case Loaded::kRead:
      return "cannot read the node configuration file " + path + ": " + strerror(r.err);
    default:
      return "the node configuration file " + path +
             " is not a NodeConfigProto in protobuf text form";
  }
}

}  // namespace

// Leaves 'error' untouched on success, and neither uses nor fills last_read: a failure here is
// reported even if GetNodeConfigProto has read the same file before.
std::shared_ptr<NodeConfigProto> ReadNodeConfigProto(const std::string& path, std::string* error) {
  Loaded r = Load(path);
  if (!r.proto) *error = FailureText(path, r);
  return r.proto;
}

std::shared_ptr<NodeConfigProto> GetNodeConfigProto() {
  // One copy serves the read, the map key and the messages, so they agree even if the flag changes
  // during the call.
  const std::string path = FLAGS_testing_read_node_config_from_path;
  if (path.empty()) return std::make_shared<NodeConfigProto>();
  Loaded r = Load(path);
  // Taken only after Load, so threads do not wait for each other's file access.
  std::lock_guard<std::mutex> l(last_read_mu);
  if (!last_read) last_read = new std::map<std::string, NodeConfigProto>();
  // The map stores its own copy, so a caller that changes the returned message does not alter what
  // a later failed read falls back on.
  if (r.proto) {
    (*last_read)[path] = *r.proto;
    return r.proto;
  }
  auto it = last_read->find(path);
  if (it != last_read->end()) {
    LOG(ERROR) << FailureText(path, r) << "; using what it held when last read";
    return std::make_shared<NodeConfigProto>(it->second);
  }
  // Reached only when no earlier call has read this path. LOG(FATAL) does not return, so the cases
  // do not run into each other.
  switch (r.failed) {
    case Loaded::kOpen:
      LOG(FATAL) << "Check failed: fd >= 0 " << path << ": " << strerror(r.err);
    case Loaded::kSize:
      LOG(FATAL) << "Check failed: file_size >= 0 " << path << ": " << strerror(r.err);
    case Loaded::kRead:
      LOG(FATAL) << "Check failed: zcbuf.ReadFromDescriptor(fd, file_size) " << path << ": "
                 << strerror(r.err);
    default:
      LOG(FATAL) << "Check failed: google::protobuf::TextFormat::Parse(zcbuf.MakeProtoParser().get(), "
                    "proto.get()) "
                 << path;
  }
  return nullptr;
}

// Joins the two parts without tidying slashes: a data_dirpath of "/data/" gives "/data//" before
// the relative path.
std::string GetKerberosConfigDir(const NodeConfigProto& node_config) {
  return StringPrintf("%s/%s", node_config.data_dirpath().c_str(),
                      node_config.ostrel_nfs_auth_kerberos_relative_path().c_str());
}

namespace {

// The services of the page, in its order: label, port field, https.
struct PortzRow {
  const char* label;
  const char* port_field;
  bool https;
};
// The field names are resolved at run time, so a misspelled one compiles but ends the process when
// the page is rendered. The tests check rows by position, so a new, removed or moved entry needs a
// matching change there.
constexpr PortzRow kPortzRows[] = {
    {"Zentor", "zentor_port", false},
    {"NewWendle", "newwendle_port", false},
    {"Ostrel", "ostrel_port", false},
    {"Ostrel Proxy", "ostrel_proxy_port", false},
    {"Morvane", "morvane_port", false},
    {"Calvex", "calvex_port", false},
    {"Hollin", "hollin_port", false},
    {"Stats", "stats_port", false},
    {"Kindel grpc", "kindel_grpc_port", false},
    {"Alerts", "alerts_port", false},
    {"Pellix", "pellix_port", false},
    {"Vantor", "vantor_port", false},
    {"Quelby Proxy", "quelby_proxy_port", false},
    {"OldWendle", "wendle_port", false},
    {"Storage Proxy", "storage_proxy_port", false},
    {"SMB2 Proxy", "smb2_proxy_http_port", false},
    {"Ospryn", "ospryn_port", false},
    {"Kelvo", "kelvo_port", false},
    {"Nerix", "nerix_port", false},
    {"Throttler", "throttler_port", false},
    {"Umbrin", "umbrin_port", false},
    {"Kostrel", "kostrel_port", false},
    {"Grevik", "grevik_port", false},
    {"Frimble", "frimble_port", false},
    {"Tolvar", "tolvar_port", false},
    {"Pushclient", "pushclient_port", false},
    {"Node Exporter", "node_exporter_port", false},
    {"Rindle", "rindle_port", false},
    {"Patch", "patch_exec_port", false},
    {"Dirvane", "dirvane_port", false},
    {"Quelby HTTPS", "quelby_https_port", true},
};

// Reads an int32 field by name. A field that is not set yields its schema default, so an empty
// configuration still gives a port for every row.
int32_t Port(const NodeConfigProto& config, const char* field_name) {
  const auto* field = NodeConfigProto::descriptor()->FindFieldByName(field_name);
  CHECK(field && field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_INT32)
      << field_name;
  return config.GetReflection()->GetInt32(config, field);
}

}  // namespace

std::string PortzPage(const NodeConfigProto& node_config, const std::string& host) {
  w3::HtmlPage page("Portz");
  page.AddBanner("Portz", "", "");
  // Every service on one page, sorted by name, 800 pixels wide.
  auto table = std::make_shared<w3::HtmlTable>("");
  table->num_header_rows_ = 1;
  table->SetColumnAttribute(0, "align", "left");
  table->SetColumnAttribute(1, "align", "center");
  table->SetSortColumn(0, w3::HtmlTable::kAscending);
  table->searchable_ = false;
  table->page_length_ = 0;
  table->width_px_ = 800;
  table->SetCell(0, 0, "Service");
  table->SetCell(0, 1, "URI");
  // Row 0 holds the headings.
  int row = 1;
  for (const auto& service : kPortzRows) {
    // Formatted as host and port first, then escaped as a whole, because the text goes into raw
    // markup below. The host "fd00::5" with port 22222 becomes "[fd00::5]:22222".
    const std::string address = w3::HtmlCommon::EscapeString(StringPrintf(
        "%s:%d", net::GetFormattedHost(host).c_str(), Port(node_config, service.port_field)));
    table->SetCell(row, 0, service.label);
    table->SetCellMarkup(row, 1,
                         w3::Markup(StringPrintf(service.https ? "<a href=https://%s>%s</a>"
                                                               : "<a href=http://%s>%s</a>",
                                                 address.c_str(), address.c_str())));
    ++row;
  }
  page.AddComponent(table);
  return page.ToString();
}

void PortzHandler(const net::HttpRpc::Ptr& rpc,
                  const std::shared_ptr<const NodeConfigProto>& node_config_proto,
                  const std::string& host) {
  CHECK(node_config_proto);
  rpc->response()->Send(net::HttpRpc::Response::kOK, PortzPage(*node_config_proto, host));
}

// The host text is computed once, here, from 'ip'; links therefore show that address whatever host
// a request was sent to. The handler shares ownership of the configuration, which keeps it alive
// as long as the handler exists.
void ExportPortzHandler(const std::shared_ptr<net::HttpServer>& server,
                        const thread::CallbackMuter* cb_muter, const net::Ip6Address& ip,
                        std::shared_ptr<const NodeConfigProto> node_config_proto) {
  CHECK(cb_muter);
  CHECK(node_config_proto);
  std::function<void(net::HttpRpc::Ptr)> handler =
      [node_config_proto, host = ip.IpAddrStr(true)](net::HttpRpc::Ptr rpc) {
        PortzHandler(rpc, node_config_proto, host);
      };
  // Wrapping changes 'handler' in place, so it has to happen before the handler is moved into the
  // server; otherwise the server would hold a callback that the muter does not control.
  cb_muter->Wrap(&handler);
  server->RegisterHandler("/portz", std::move(handler),
                          "HTML page with links to all Tarvex services", false);
}

}  // namespace tarvex::configs
