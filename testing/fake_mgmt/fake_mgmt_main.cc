// The stand-in management service as a program, for scripts and the demo:
// serves on loopback until SIGINT/SIGTERM and prints its port.
#include <fstream>
#include <sstream>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/goflag/goflag.h"

namespace {

std::string* flag_host = goflag::String("host", "127.0.0.1", "Address to listen on.");
int64_t* flag_port = goflag::Int("port", 0, "Port to listen on; 0 picks a free one.");
std::string* flag_port_file = goflag::String("port_file", "", "File to write the port number to.");
std::string* flag_cert_file = goflag::String("cert_file", "", "File to write the server certificate (PEM) to.");
std::string* flag_user = goflag::String("user", "admin", "User name of the account served.");
std::string* flag_domain = goflag::String("domain", "LOCAL", "Domain of the account.");
std::string* flag_password = goflag::String("password", "", "Password of the account (required).");
bool* flag_force_change = goflag::Bool("force_password_change", false, "Ask for a password change at login.");
std::string* flag_totp = goflag::String("totp_code", "", "Enables MFA with this TOTP code.");
std::string* flag_cluster_status = goflag::String(
    "cluster_status_file", "", "File whose JSON is the answer of GET .../pellix/cluster/status (needs a session).");
bool* flag_log = goflag::Bool("log_requests", true, "Print method and path of each request on standard error.");
std::string* flag_ok_routes = goflag::String(
    "ok_routes", "", "Comma-separated routes (\"METHOD PATH\") answered 200 with {} once the body has been read.");
std::string* flag_ok_reply = goflag::String("ok_reply", "{}", "The JSON body of the answers of -ok_routes.");
std::string* flag_json_replies = goflag::String(
    "json_replies", "",
    "Comma-separated \"METHOD PATH=FILE\": the route (needs a session) answers 200 with the JSON in FILE.");
bool* flag_gzip_json_replies = goflag::Bool(
    "gzip_json_replies", true, "Answers of -json_replies are gzip-compressed for a client that asks for it.");
uint64_t* flag_max_kept_body =
    goflag::Uint64("max_kept_body", 64ull << 20, "Bodies above this size are only counted and hashed.");

// The whole file, or false with a message on standard error.
bool ReadWhole(const std::string& path, std::string* text) {
  // The file is read in full here. A file that cannot be opened leaves the input stream failed,
  // and *text is then left as it was.
  std::ifstream in(path);
  std::stringstream body;
  body << in.rdbuf();
  // The test is on the input stream and not on body: copying from an empty file marks only body as
  // failed, so an empty file is accepted and gives an empty text.
  if (!in) {
    std::cerr << "fake_mgmt: cannot read " << path << "\n";
    return false;
  }
  *text = body.str();
  return true;
}

}  // namespace

// The exit status tells the kinds of failure apart: 2 for a flag value that is missing or
// malformed, 1 for a file that cannot be read or written or a server that does not start. Accounts
// and routes are registered before Start, so the first request already meets all of them.
int main(int argc, char** argv) {
  goflag::Parse(argc, argv);
  if (flag_password->empty()) {
    std::cerr << "fake_mgmt: -password is required\n";
    return 2;
  }
  // Checked on the 64-bit flag value, before the cast to int below could cut a large number down
  // to one that looks valid.
  if (*flag_port < 0 || *flag_port > 65535) {
    std::cerr << "fake_mgmt: -port must be 0 to 65535\n";
    return 2;
  }
  fake_mgmt::FakeMgmtServer::Options opts;
  opts.host = *flag_host;
  opts.port = static_cast<int>(*flag_port);
  opts.max_kept_body = *flag_max_kept_body;
  fake_mgmt::FakeMgmtServer server(opts);
  fake_mgmt::Account a;
  a.username = *flag_user;
  a.domain = *flag_domain;
  a.password = *flag_password;
  a.force_password_change = *flag_force_change;
  // A code given on the command line stands for a user who has already enrolled, so the method,
  // the MFA record and the finished setup are all set together with it.
  if (!flag_totp->empty()) {
    a.cluster_mfa_enabled = true;
    a.mfa_methods = {"totp"};
    a.has_mfa_info = true;
    a.totp_setup_done = true;
    a.totp_code = *flag_totp;
  }
  server.AddAccount(a);
  if (!flag_cluster_status->empty()) {
    std::string text;
    if (!ReadWhole(*flag_cluster_status, &text)) return 1;
    // The text is captured by value, so the file is read once at start and later changes to it are
    // not served. The server is captured by reference because the handler asks it, on each
    // request, whether the cookie belongs to a live session.
    server.On("GET", "/quelbyservices/api/v1/pellix/cluster/status",
              [&server, text](const fake_mgmt::RecordedRequest& r) {
                std::string who;
                if (!server.SessionOf(r, &who)) return fake_mgmt::Reply::Error(401, "Unauthorized");
                fake_mgmt::Reply reply = fake_mgmt::Reply::Json(200, text);
                // A type the server does not compress (see fake_mgmt.cc).
                if (!*flag_gzip_json_replies) reply.content_type = "application/json; charset=utf-8";
                return reply;
              });
  }
  // An empty flag gives no items, so the loop does not run. Items are cut at commas first, so
  // neither a path nor a file name can contain one.
  std::stringstream replies(*flag_json_replies);
  for (std::string item; std::getline(replies, item, ',');) {
    // The "=" is looked for only after the space. For "GET /a=/tmp/x.json" sp is 3 and eq is 6,
    // which gives the method "GET", the path "/a" (2 characters from 4) and the file
    // "/tmp/x.json". The first "=" ends the path, while the file name may hold further ones.
    const size_t sp = item.find(' '), eq = item.find('=', sp == std::string::npos ? 0 : sp);
    if (sp == std::string::npos || sp == 0 || eq == std::string::npos || eq == sp + 1 || eq + 1 == item.size()) {
      std::cerr << "fake_mgmt: -json_replies: not \"METHOD PATH=FILE\": " << item << "\n";
      return 2;
    }
    std::string text;
    if (!ReadWhole(item.substr(eq + 1), &text)) return 1;
    // On replaces an earlier handler of the same method and path, so an item here overrides the
    // cluster status route above, and a later item overrides an earlier one.
    server.On(item.substr(0, sp), item.substr(sp + 1, eq - sp - 1),
              [&server, text](const fake_mgmt::RecordedRequest& r) {
                std::string who;
                if (!server.SessionOf(r, &who)) return fake_mgmt::Reply::Error(401, "Unauthorized");
                fake_mgmt::Reply reply = fake_mgmt::Reply::Json(200, text);
                // A type the server does not compress (see fake_mgmt.cc).
                if (!*flag_gzip_json_replies) reply.content_type = "application/json; charset=utf-8";
                return reply;
              });
  }
  std::stringstream routes(*flag_ok_routes);
  for (std::string route; std::getline(routes, route, ',');) {
    size_t sp = route.find(' ');
    // Both sides of the space must be non-empty; an empty item between two commas has no space and
    // is refused too.
    if (sp == std::string::npos || sp == 0 || sp + 1 == route.size()) {
      std::cerr << "fake_mgmt: -ok_routes: not \"METHOD PATH\": " << route << "\n";
      return 2;
    }
    // Unlike the routes above, these ask for no session. They are registered last and so win over
    // a JSON reply for the same route.
    server.On(route.substr(0, sp), route.substr(sp + 1),
              [](const fake_mgmt::RecordedRequest&) { return fake_mgmt::Reply::Json(200, *flag_ok_reply); });
  }
  // The signals are blocked before Start and before the watcher is created, because new threads
  // inherit the mask. Were one thread to leave them unblocked, a signal could end the process
  // there instead of waiting for sigwait below.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::string err;
  if (!server.Start(&err)) {
    std::cerr << "fake_mgmt: " << err << "\n";
    return 1;
  }
  // The certificate is taken from the server and not from opts: the server got its own copy of the
  // options, and the certificate is made during Start.
  if (!flag_cert_file->empty() && !fake_mgmt::WriteFile(*flag_cert_file, server.server_cert().cert_pem)) {
    std::cerr << "fake_mgmt: cannot write " << *flag_cert_file << "\n";
    return 1;
  }
  // Written after Start, when a port of 0 has become a real number, and after the certificate
  // file, so a script that waits for the port file finds the certificate already in place.
  if (!flag_port_file->empty() && !fake_mgmt::WriteFile(*flag_port_file, std::to_string(server.port()) + "\n")) {
    std::cerr << "fake_mgmt: cannot write " << *flag_port_file << "\n";
    return 1;
  }
  std::cout << "fake management service listening on https://" << opts.host << ":" << server.port()
            << std::endl;
  std::atomic<bool> done{false};
  // Polls the recorded requests every 20 ms. seen is the number already handled, so each one is
  // printed once; this relies on nothing in this program clearing the list.
  std::thread watcher([&] {
    size_t seen = 0;
    while (!done) {
      auto reqs = server.Requests();
      for (; seen < reqs.size(); ++seen)
        if (*flag_log) std::cerr << "fake_mgmt: " << reqs[seen].method << " " << reqs[seen].path << std::endl;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  int sig = 0;
  sigwait(&set, &sig);
  done = true;
  // The watcher uses done and server by reference, so it has to end before the server is stopped
  // and both go out of scope.
  watcher.join();
  server.Stop();
  return 0;
}
