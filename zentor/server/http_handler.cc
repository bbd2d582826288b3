/*
 * Serves the node's status page, the master's location, lock details and the closing of a session
 * over HTTP. The constructor binds each URI through Register, which moves the work to the
 * controller's serial runner, so handlers can read the controller's state directly. Three of the
 * pages first pass through InvokeHttpHandlerAfterLocatingMaster and receive either the master's
 * endpoint or an error; closing a session skips that step. Database content is shown only if this
 * node is itself the master.
 */
#include "zentor/server/http_handler.h"

#include <glog/logging.h>
#include <unistd.h>

#include <utility>

#include "configs/node_config.pb.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/http_server.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "open_util/w3/http_uri.h"
#include "zentor/base/utils.h"
#include "zentor/server/db/db.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/paxos_controller.h"

namespace tarvex::zentor::server {

using net::HttpRpc;
using Resp = net::HttpRpc::Response;

namespace {

constexpr char kStatusPageUri[] = "/";
constexpr char kCloseSessionUri[] = "/close_session";

// "<a href=http://TARGET>TEXT</a>", both escaped.
w3::Markup Link(const std::string& target, const std::string& text) {
  return w3::Markup("<a href=http://" + w3::HtmlCommon::EscapeString(target) + ">" +
                    w3::HtmlCommon::EscapeString(text) + "</a>");
}

void SendProto(const HttpRpc::Ptr& rpc, const google::protobuf::Message& message) {
  rpc->response()->Send(Resp::kOK, ZeroCopyBuffer::FromProto(message));
}

}  // namespace

// The registered handlers keep a raw pointer to this object, so the controller's muter has to be
// muted before the object goes away.
Controller::HttpHandler::HttpHandler(Controller* controller, net::HttpServer* http_server,
                                     std::shared_ptr<MasterClient> client)
    : controller_(controller), client_(std::move(client)) {
  CHECK(controller_);
  CHECK(http_server);
  CHECK(client_);
  // An unfilled message returns its fields' declared defaults, so the paths come from the proto
  // definition and not from configuration.
  const stub::UrisProto& uris = stub::UrisProto::default_instance();
  RegisterAfterMaster(http_server, kStatusPageUri, &HttpHandler::DefaultHandlerAfterMasterLocated);
  RegisterAfterMaster(http_server, uris.lookup_master_uri(), &HttpHandler::GetZentorMasterDetailsHandler);
  RegisterAfterMaster(http_server, uris.lock_details_uri(), &HttpHandler::GetLockDetailsHttpHandler);
  Register(http_server, kCloseSessionUri, [this](HttpRpc::Ptr rpc) { CloseSessionHttpHandler(std::move(rpc)); });
}

void Controller::HttpHandler::Register(net::HttpServer* http_server, const std::string& uri,
                                       std::function<void(HttpRpc::Ptr)> handler) {
  // The muter goes on first and the runner around it, so a request already waiting on the runner
  // is dropped if the controller is muted in the meantime.
  controller_->muter_.Wrap(&handler);
  controller_->encapsulated_component_->Wrap(&handler, thread::WrapOptions());
  http_server->RegisterHandler(uri, std::move(handler), "");
}

void Controller::HttpHandler::RegisterAfterMaster(
    net::HttpServer* http_server, const std::string& uri,
    void (HttpHandler::*page)(HttpRpc::Ptr, std::shared_ptr<const stub::GetMasterResult>, ErrorProto::Type,
                              std::shared_ptr<const std::string>)) {
  // Adapts a member function to the generic handler type. The pages share one signature, and one
  // that has no use for the master's location simply ignores those arguments.
  Register(http_server, uri, [this, page](HttpRpc::Ptr rpc) {
    InvokeHttpHandlerAfterLocatingMaster(
        std::move(rpc), [this, page](HttpRpc::Ptr rpc, std::shared_ptr<const stub::GetMasterResult> master,
                                     ErrorProto::Type error, std::shared_ptr<const std::string> detail) {
          (this->*page)(std::move(rpc), std::move(master), error, std::move(detail));
        });
  });
}

void Controller::HttpHandler::InvokeHttpHandlerAfterLocatingMaster(HttpRpc::Ptr rpc, AfterMasterHandler handler) {
  // The answer may come on any thread; it is re-posted to the serial
  // runner, muted with the controller on both sides of the post.
  MasterClient::GetMasterDone done = [this, rpc, handler](std::shared_ptr<const stub::GetMasterResult> result,
                                                          ErrorProto::Type error,
                                                          std::shared_ptr<const std::string> detail) {
    std::function<void()> fn = [rpc, handler, result, error, detail] { handler(rpc, result, error, detail); };
    controller_->muter_.Wrap(&fn);
    controller_->encapsulated_component_->Add(std::move(fn));
  };
  controller_->muter_.Wrap(&done);
  // With an endpoint already known, the page runs right here, on the runner where Register put
  // this call. The handler can be moved from because done holds its own copy, which is then
  // discarded unused.
  if (std::shared_ptr<const stub::GetMasterResult> endpoint = client_->GetMasterHttpEndpoint()) {
    handler(std::move(rpc), std::move(endpoint), ErrorProto::kNoError, nullptr);
    return;
  }
  stub::GetMasterArg arg;
  arg.set_previous_incarnation_id(client_->last_master_incarnation_id());
  client_->GetMaster(arg, std::move(done));
}

std::string Controller::HttpHandler::LocalEndpointText() const {
  std::string ip = Utils::GetNonVipIpAddress();
  // Falling back to loopback still gives a complete page, but its links then work only from this
  // machine.
  if (ip.empty()) {
    LOG(ERROR) << "Unable to find local ip address, using loopback ip instead.";
    ip = "::1";
  }
  // Without a node config, the port is the default declared in the config message.
  const int32_t port =
      controller_->node_config_proto_ ? controller_->node_config_proto_->zentor_port() : configs::NodeConfigProto().zentor_port();
  return net::IpTransportEndpoint(net::Ip6Address(ip), static_cast<uint16_t>(port)).ToString();
}

// The page is rendered whatever the lookup returned. On a node that is not the master, an error
// becomes the text of one table row, and the response is still OK.
void Controller::HttpHandler::DefaultHandlerAfterMasterLocated(HttpRpc::Ptr rpc,
                                                               std::shared_ptr<const stub::GetMasterResult> master,
                                                               ErrorProto::Type error,
                                                               std::shared_ptr<const std::string> detail) {
  const std::string title = StringPrintf("Zentor Node Id: %ld", controller_->node_id_);
  auto page = std::make_shared<w3::HtmlPage>(title);
  page->AddBanner(title, "", "");
  const std::string endpoint = LocalEndpointText();
  const bool is_master = controller_->IsMaster();
  const std::shared_ptr<Db>& db = controller_->db_;

  // Label and value from row 1 on; row 0 stays empty. All rows on one page,
  // no head, no search box, no sorting.
  auto summary = std::make_shared<w3::HtmlTable>("");
  summary->num_header_rows_ = 0;
  summary->page_length_ = 0;
  summary->searchable_ = false;
  summary->SetColumnAttribute(0, "align", "right");
  summary->SetColumnAttribute(1, "align", "left");
  int row = 1;
  // Fills one row per call: the label is written at the current row, and the increment in the
  // second call moves on to the next. The two calls must stay in this order. The same holds for
  // add_link.
  auto add = [&summary, &row](const std::string& label, const std::string& value) {
    summary->SetCell(row, 0, label);
    summary->SetCell(row++, 1, value);
  };
  auto add_link = [&summary, &row](const std::string& label, const std::string& target, const std::string& text) {
    summary->SetCell(row, 0, label);
    summary->SetCellMarkup(row++, 1, Link(target, text));
  };
  add("Process Id", StringPrintf("%d", static_cast<int>(getpid())));
  add("Constituent Uptime",
      WallTime::UsecsToReadableString(controller_->WallNowUsecs() - controller_->start_time_usecs_, true));
  add_link("Tracez page", endpoint + "/tracez", endpoint + "/tracez");
  add_link("Flagz page", endpoint + "/flagz", endpoint + "/flagz");
  add("Mastership", is_master ? "Yes" : "No");
  // The node's own mastership is tested first, so on the master the result of the lookup is not
  // used at all, not even when it is an error.
  if (is_master) {
    add("Master Incarnation Id", StringPrintf("%ld", controller_->master_incarnation_id_));
  } else if (error != ErrorProto::kNoError || !master) {
    // A null master without an error also ends up here. The detail may be null as well, and
    // passing null to %s is undefined, hence the empty text.
    add("Master Location", StringPrintf("%s, Detail: %s", ErrorProto::Type_Name(error).c_str(),
                                        detail ? detail->c_str() : ""));
  } else {
    const std::string location = master->ip_address() + ":" + std::to_string(master->port());
    add_link("Master Location", location, location);
  }
  if (is_master && db) {
    add("Total Records", StringPrintf("%lu", db->num_elements()));
    // Each param is the query name tested further down in this handler, so the two must be changed
    // together: "locks" produces a link ending in "?locks=1", and that request makes
    // HasParam("locks") true.
    const struct {
      const char* label;
      const char* param;
      uint64_t count;
    } counts[] = {
        {"Session Records", "sessions", db->num_session_records()},
        {"Lock Records", "locks", db->num_lock_records()},
        {"Key Records", "keys", db->num_key_records()},
        {"Namespace Records", "namespaces", db->num_namespace_records()},
        {"Opclock Records", "opclocks", db->num_op_clock_records()},
        {"Opclock Cache Records", "opclockcache", db->num_op_clock_bucket_cache_records()},
    };
    for (const auto& count : counts) {
      add_link(count.label, endpoint + "?" + count.param + "=1", std::to_string(count.count));
    }
    // Both pointers are tested, so the row is left out when there is no Paxos controller or it has
    // no acceptor.
    if (controller_->paxos_controller_ && controller_->paxos_controller_->acceptor()) {
      add("Paxos View", controller_->paxos_controller_->acceptor()->GetLatestViewUnsafe());
    }
  }
  if (is_master) page->AddBanner("Zentor Master", "", "");
  page->AddComponent(summary);

  // On any other node the query parameters are ignored, and the visitor gets the summary table
  // alone.
  if (is_master && db) {
    w3::HttpUri uri;
    uri.Reset(rpc->request()->uri);
    // Base for the links to single records. The names appended below, such as lock_name, have to
    // match the parameters this handler reads, since those links lead back to this page.
    const std::string prefix = "http://" + endpoint + "?";
    // Only the presence of a parameter counts, so "sessions=0" shows the table too. The tests are
    // independent, so one request can ask for several tables, which are added in the order written
    // here.
    if (uri.HasParam("sessions")) db->AddSessionRecordsHtml(page);
    if (uri.HasParam("locks")) db->AddLockRecordsHtml(page, prefix + "lock_name");
    if (uri.HasParam("lock_name")) db->AddOneLockRecordHtml(page, uri.GetParam("lock_name"));
    if (uri.HasParam("keys")) db->AddKeyRecordsHtml(page, prefix + "key_name");
    if (uri.HasParam("key_name")) db->AddOneKeyRecordHtml(page, uri.GetParam("key_name"));
    if (uri.HasParam("namespaces")) db->AddNamespaceRecordsHtml(page, prefix + "ns_name");
    if (uri.HasParam("ns_name")) db->AddOneNamespaceRecordHtml(page, uri.GetParam("ns_name"));
    if (uri.HasParam("opclocks")) db->AddOpclockRecordsHtml(page);
    if (uri.HasParam("opclockcache")) db->AddOpclockCacheRecordsHtml(page);
  }
  rpc->response()->Send(Resp::kOK, page->ToString());
}

void Controller::HttpHandler::GetZentorMasterDetailsHandler(HttpRpc::Ptr rpc,
                                                            std::shared_ptr<const stub::GetMasterResult> master,
                                                            ErrorProto::Type error,
                                                            std::shared_ptr<const std::string> detail) {
  CHECK(!controller_->is_in_memory_);
  stub::ZentorMasterInfo info;
  // If the lookup failed, the message goes out with both fields unset and the status still OK. A
  // caller must therefore test the fields, because neither the error nor its detail is passed on.
  if (error == ErrorProto::kNoError && master) {
    info.set_ip_address(master->ip_address());
    info.set_port(master->port());
  }
  SendProto(rpc, info);
}

void Controller::HttpHandler::GetLockDetailsHttpHandler(HttpRpc::Ptr rpc,
                                                        std::shared_ptr<const stub::GetMasterResult> master,
                                                        ErrorProto::Type error,
                                                        std::shared_ptr<const std::string> detail) {
  // Decided by this node's own state; the located master is not used, and the request is refused,
  // not forwarded. Both tests must pass before GetLockInfoFromDb, which uses db_ without checking
  // it.
  if (!controller_->IsMaster() || !controller_->db_) {
    rpc->response()->Send(Resp::kBadRequest, "Current Node is not Zentor master");
    return;
  }
  stub::ZentorLockInfoReq request;
  // A request without a body stays empty and gets a response with no locks.
  if (rpc->request()->body) request.ParsePartialFromString(rpc->request()->body->ToString());
  SendProto(rpc, *GetLockInfoFromDb(request));
}

std::shared_ptr<stub::ZentorLockInfoResp> Controller::HttpHandler::GetLockInfoFromDb(
    const stub::ZentorLockInfoReq& request) const {
  auto response = std::make_shared<stub::ZentorLockInfoResp>();
  // Gives one entry per requested name, in request order and with repeats kept: asking for a, b, a
  // yields three entries.
  for (const std::string& lock_name : request.lock_names()) {
    stub::ZentorLockInfoResp::LockInfo* info = response->add_lock_info_vec();
    info->set_lock_name(lock_name);
    controller_->db_->GetLockInfo(lock_name, info);
  }
  return response;
}

void Controller::HttpHandler::CloseSessionHttpHandler(HttpRpc::Ptr rpc) {
  CHECK(!controller_->is_in_memory_);
  // Closing another program's session changes the service: only on
  // request, by POST, from this machine.
  if (!net::HttpServer::HttpDefaultHandlers::AllowStateChange(rpc, "Only a local peer may close a session.")) {
    // The helper was handed the rpc and the refusal text; this handler sends nothing of its own on
    // that path.
    return;
  }
  w3::HttpUri uri;
  uri.Reset(rpc->request()->uri);
  // A missing parameter is a bad request, while a name without a registered session is reported as
  // not found, so a caller can tell a malformed call from a session that is already gone.
  if (!uri.HasParam("program_name")) {
    rpc->response()->Send(Resp::kBadRequest, "Url parameter program_name not provided.");
    return;
  }
  const std::string program_name = uri.GetParam("program_name");
  auto it = controller_->registered_session_ids_.find(program_name);
  if (it == controller_->registered_session_ids_.end()) {
    rpc->response()->Send(Resp::kNotFound,
                          StringPrintf("Cannot find zentor client session for %s. Might have been already closed.",
                                       program_name.c_str()));
    return;
  }
  // The entry in registered_session_ids_ is not erased here, and the reply does not depend on the
  // outcome of the close: "ok" says that it was requested, not that it succeeded.
  client_->CloseSession(it->second);
  rpc->response()->Send(Resp::kOK, "ok");
}

}  // namespace tarvex::zentor::server
