/*
 * Runs one cluster command from the command line: flags and a JSON parameters file become
 * credentials and a cluster description, which go to a cluster manager. AwsToolMain looks up the
 * command, builds an AwsTool, calls Initialize and then the command's method. A command parses
 * what it needs, starts one asynchronous operation and blocks on trigger_ until the done callback
 * fires. Refused input and failed operations do not return to the caller but end the process with
 * status 1, so code after a check may rely on it. Parsing writes into some FLAGS_ variables, so a
 * second parse in one process would see changed values.
 */
#include "pellix/cloud/aws/tool/aws_tool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gflags/gflags.h>
#include <signal.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "aws/core/endpoint/EndpointResolver.h"
#include "open_util/base/core_dumps.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/program.h"
#include "open_util/misc/secret_redactor.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/aws/aws_connector.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_enable_cloud_tier_request_op.h"

DEFINE_string(tarvex_aws_params_file, "", "Path of the JSON parameters file.");
DEFINE_int64(tarvex_aws_params_file_max_size_bytes, 1 << 20,
             "Largest parameters file (and certificate or key file it names) the tool reads.");
// Also serves as working state: when the value is 0 or below, ParseAndValidateVMsConfig writes the
// number it chose back into the flag. With -1 and size medium, the flag reads 3 afterwards.
DEFINE_int32(tarvex_aws_num_hdds_per_vm, -1,
             "HDDs per VM, at most 16; 0 or below lets the cluster size choose (small and nextGen "
             "1, medium 3, large and xlarge 6), except that large and xlarge refuse any such value "
             "but -1 outside test mode.");
DEFINE_string(tarvex_aws_ssd_type, "gp2", "SSD volume type: gp2 or io1.");
DEFINE_int64(tarvex_aws_ssd_provisioned_iops, 0,
             "Provisioned IOPS of each SSD volume; required, and only accepted, with the SSD type "
             "io1 (100 to 64000).");
// Some limits hold in test mode too: at most 16 disks per VM, at least 512 GB of HDD, and an HDD
// larger than the SSD.
DEFINE_bool(tarvex_aws_test_mode, false,
            "Skips the instance-type, HDD capacity range and disk-count checks.");
DEFINE_int32(tarvex_aws_cluster_ssd_capacity_gb, 1638,
             "SSD size in GB; negative means 1638; xlarge always gets 2047 and nextGen 1900.");
DEFINE_int64(tarvex_aws_cluster_hdd_capacity_gb, 2048,
             "HDD size in GB (2048 to 4096 outside test mode); negative means 2048; nextGen always "
             "gets 2000.");
DEFINE_string(tarvex_aws_dns_server, "8.8.8.8",
              "DNS server used when the parameters file names none.");
DEFINE_string(tarvex_aws_ntp_servers, "0.pool.ntp.org,1.pool.ntp.org",
              "NTP servers used when the parameters file names none.");
// The parameters file wins over the command line: ParseAndValidateClusterCreateParams reads the
// file's value straight into this flag and then checks the flag, whichever source it came from.
DEFINE_int64(tarvex_aws_replication_factor, 2,
             "Replication factor used when the parameters file gives none.");
DEFINE_int32(tarvex_aws_min_vms_in_fault_tolerant_cluster, 3,
             "Least number of VMs accepted with replication factor 2.");
DEFINE_int64(tarvex_aws_max_size_bytes_of_cf_template_inline, 51200,
             "Largest CloudFormation template size sent inline.");
DEFINE_int64(tarvex_aws_max_size_bytes_of_cf_template_s3_bucket, 460800,
             "Largest CloudFormation template size sent through an S3 object.");
DEFINE_string(http_proxy_ip, "", "Address of an HTTP proxy for all AWS requests.");
// -1 marks a port that was not given. It is refused when --http_proxy_ip is set and has no effect
// otherwise.
DEFINE_int64(http_proxy_port, -1, "HTTP proxy port.");
DEFINE_string(http_proxy_username, "", "HTTP proxy user name.");
DEFINE_string(http_proxy_password, "", "HTTP proxy password.");
DEFINE_string(tarvex_aws_external_target_name, "CloudTierTarget",
              "External target name registered for xlarge clusters.");
DEFINE_string(tarvex_nextgen_aws_external_target_name, "DefaultCloudTarget",
              "External target name registered for nextGen clusters.");
DEFINE_bool(tarvex_aws_check_xlarge_encryption_enabled, true,
            "Refuse an xlarge cluster without encryption.");
DEFINE_bool(tarvex_aws_create_cluster_mandatory_apps_subnet, false,
            "Read the apps subnet and its mask from the parameters file and require both.");
// When true, create_cluster refuses external target details for xlarge and nextGen as well,
// instead of requiring them.
DECLARE_bool(tarvex_aws_skip_external_target_registration);

namespace tarvex::pellix::cloud::aws {

using base::Error;
using base::ErrorProto;

namespace {

constexpr int kMaxVms = 600;
constexpr int kMaxHddsPerVm = 16;
constexpr int kMaxTags = 50;
constexpr char kTagsField[] = "tarvex_aws_tags";
constexpr char kRegionKey[] = "tarvex_aws_region";
// One key with this prefix is enough for ParseCredentials to take the secret-region path and name
// the first required key that is missing; without any, it lists all the ways to give credentials.
constexpr char kC2sKeyPrefix[] = "aws_credentials_c2s_";
constexpr char kDocAddress[] =
    "https://docs.aws.amazon.com/AWSCloudFormation/latest/UserGuide/quickref-cloudformation.html";

// Compared as whole texts with case, so "M5.4xlarge" is refused although "m5.4xlarge" is listed.
const char* const kSupportedInstanceTypes[] = {
    "m4.4xlarge", "m4.10xlarge", "m4.16xlarge", "c4.4xlarge", "c4.8xlarge",
    "c3.4xlarge", "c3.8xlarge",  "i3.4xlarge",  "i3.8xlarge", "i3.16xlarge",
    "d2.4xlarge", "m5.4xlarge",  "m5n.4xlarge"};

// Exit status of a run that was refused or whose operation failed.
constexpr int kFailureExitStatus = 1;

// Ends the run with 'reason' as its last line. A refusal or a failed cloud
// operation is no crash: no abort, no stack trace; the other threads are not
// waited for.
[[noreturn]] void EndRun(const std::string& reason) {
  // _exit skips exit handlers, static destructors and the flushing of stdio, which is why the log
  // files and all output streams are flushed by hand first. Without these steps the reason could
  // be lost in a buffer. Skipping the destructors matters because worker threads may still be
  // running at this point and would use objects that are being torn down.
  LOG(ERROR) << reason;
  google::FlushLogFiles(google::GLOG_INFO);
  fflush(nullptr);
  _exit(kFailureExitStatus);
}

// Refusal() << "text" << ...; ends the run with the text (EndRun).
class Refusal {
 public:
  // The run ends when the object is destroyed. As a temporary that is the end of the full
  // statement, after every << has added its text; a named Refusal would end the run only at the
  // end of its scope. Copying is deleted because the destruction of a copy would end the run as
  // well, with the text unfinished.
  Refusal() = default;
  Refusal(const Refusal&) = delete;
  Refusal& operator=(const Refusal&) = delete;
  [[noreturn]] ~Refusal() { EndRun(text_.str()); }

  template <typename T>
  Refusal& operator<<(const T& value) {
    // The text is only collected here, so values of any streamable type can be mixed, and the
    // reference returned keeps the whole chain on one object.
    text_ << value;
    return *this;
  }

 private:
  std::ostringstream text_;
};

// Keeps the text of the last line logged at error severity: an operation
// whose error carries no detail has logged its cause there. A line that
// holds only an error type, such as " (kRetry)" (an empty detail and its
// type), names no cause and is passed over.
class LastErrorLine : public google::LogSink {
 public:
  // Called by the logging library on whichever thread logs, so the text is worked out in locals
  // first and the lock covers just the final assignment.
  void send(google::LogSeverity severity, const char* /*full_filename*/,
            const char* /*base_filename*/, int /*line*/, const std::tm* /*time*/,
            const char* message, size_t message_len) override {
    if (severity < google::GLOG_ERROR) return;
    const std::string text(message, message_len);
    const size_t b = text.find_first_not_of(" \t\n");
    // A blank line is passed over, so that it does not replace a useful cause kept earlier.
    if (b == std::string::npos) return;
    const size_t e = text.find_last_not_of(" \t\n");
    const std::string core = text.substr(b, e - b + 1);
    // Example: " (kRetry)" is trimmed to "(kRetry)", which begins with "(k", ends with a bracket
    // and holds no space, so it is skipped. "(kept 3 files)" has spaces and is kept as a cause.
    if (core.size() > 3 && core.compare(0, 2, "(k") == 0 && core.back() == ')' &&
        core.find(' ') == std::string::npos) {
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    text_ = text;
  }
  std::string text() const {
    // Returns a copy made under the lock; a reference would let the caller read the text while
    // another thread replaces it.
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Installed once, by the program entry; lives as long as the process.
LastErrorLine* LastError() {
  // The static's initialiser runs once even with several threads, so the sink is registered a
  // single time. It is not deleted because the logging library keeps the bare pointer and may
  // write to it until the process ends. Errors logged before the first call are not caught.
  static LastErrorLine* sink = [] {
    auto* s = new LastErrorLine;
    google::AddLogSink(s);
    return s;
  }();
  return sink;
}

// "<what>: <cause> (<type>)": the cause is the error's detail or, without
// one, the error logged last; a type without a name shows as its number.
std::string FailureLine(const std::string& what, const Error& error) {
  // Example: "Failed to stop the cluster" with a kTimeout error of detail "slow" gives "Failed to
  // stop the cluster: slow (kTimeout)". With an empty detail the last logged error takes the place
  // of "slow"; if there is none either, the line is "Failed to stop the cluster (kTimeout)". The
  // logged line is the latest from any thread, so the error's own detail is preferred.
  std::string type = Error::ToString(error.type());
  if (type.empty()) type = "error " + std::to_string(error.type());
  const std::string cause =
      error.error_detail().empty() ? LastError()->text() : error.error_detail();
  if (cause.empty()) return what + " (" + type + ")";
  return what + ": " + cause + " (" + type + ")";
}

std::string Trim(const std::string& s) {
  // Moves two ends towards each other, so a text of blanks only ends with b equal to e and gives
  // "". The casts in the loops are needed because isspace is undefined for negative char values,
  // which bytes above 127 can be.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Comma-separated pieces, trimmed, empty ones dropped.
std::vector<std::string> SplitAddresses(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string piece = Trim(list.substr(start, comma - start));
    if (!piece.empty()) out.push_back(piece);
    start = comma + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& pieces, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += sep;
    out += pieces[i];
  }
  return out;
}

// Every address must be an IPv4 address in dotted-quad form.
void CheckIpv4Addresses(const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    // Filled by inet_pton but not used: only its verdict counts. The function wants all four
    // decimal parts, so a short form such as "10.1" is refused.
    in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
      Refusal() << "Invalid IPv4 address in 'tarvex_aws_vm_ip_addresses': " << address;
    }
  }
}

// One address names one VM: an address given twice is refused.
void CheckDistinctAddresses(const std::vector<std::string>& addresses) {
  std::set<std::string> distinct;
  for (const std::string& address : addresses) {
    if (!distinct.insert(address).second) {
      Refusal() << "Duplicate IP address in 'tarvex_aws_vm_ip_addresses': " << address;
    }
  }
}

// An optional key that is present must be of its kind: a value of another
// kind is refused, not read as missing (which would put the default in its
// place without a word).
bool GetOptionalText(const JsonData& doc, const std::string& key, std::string* value) {
  // False means that the key is absent and *value is untouched, so a caller can set its default
  // beforehand or put it in place on false. True means that *value was read.
  if (!doc.IsMember(key)) return false;
  if (!doc.GetString(key, value)) {
    Refusal() << "Invalid value provided for '" << key << "': give a text";
  }
  return true;
}

bool GetOptionalBool(const JsonData& doc, const std::string& key, bool* value) {
  if (!doc.IsMember(key)) return false;
  if (!doc.GetBool(key, value)) {
    Refusal() << "Invalid value provided for '" << key << "': give true or false";
  }
  return true;
}

// A text the storage cluster needs, with a default when the key is left out:
// present, it must name something, since the cluster creator refuses an empty
// one only after the whole stack has been made.
bool GetOptionalNonEmptyText(const JsonData& doc, const std::string& key, std::string* value) {
  // An absent key still returns false, which leaves the default to the caller; the one case added
  // to GetOptionalText is a key that is present but empty.
  if (!GetOptionalText(doc, key, value)) return false;
  if (value->empty()) {
    Refusal() << "Invalid value provided for '" << key
              << "': it is empty; leave the key out for the default";
  }
  return true;
}

// Every key some command reads from the parameters file.
const std::set<std::string>& KnownParameterKeys() {
  // Feeds only the notice of NoteUnknownKeys and decides nothing about parsing. A key added to one
  // of the parsers has to be added here too, or the user is told it is ignored while its value is
  // in use. Keys inside the tags and external target elements are left out because only top-level
  // names are compared.
  static const std::set<std::string> keys = {
      "aws_credentials_access_key_id", "aws_credentials_secret_access_key",
      "aws_credentials_iam_role_arn", "aws_credentials_c2s_role", "aws_credentials_c2s_mission",
      "aws_credentials_c2s_agency", "aws_credentials_c2s_base_url",
      "aws_credentials_c2s_password", "aws_credentials_c2s_server_ca_certificate_path",
      "aws_credentials_c2s_client_certificate_path", "aws_credentials_c2s_client_private_key_path",
      "aws_gov_cloud", "aws_instance_deletion_protection", kRegionKey, "tarvex_aws_cluster_name",
      "tarvex_aws_zone", "tarvex_aws_num_vms", "tarvex_aws_vm_ip_addresses", "tarvex_aws_vm_type",
      "tarvex_aws_ami_id", "tarvex_aws_vpn_vpc_id", "tarvex_aws_vpn_subnet_id",
      "tarvex_aws_security_group_id", "tarvex_aws_cluster_size", "tarvex_aws_vm_prefix",
      "tarvex_aws_iam_resources_prefix", "tarvex_aws_s3_bucket_name", kTagsField,
      "tarvex_aws_replication_factor", "tarvex_aws_permission_boundary_arn",
      "tarvex_aws_external_target", "tarvex_aws_domain_name", "tarvex_aws_dns_server",
      "tarvex_aws_ntp_servers", "tarvex_aws_host_name", "tarvex_aws_apps_subnet",
      "tarvex_aws_apps_subnet_mask", "tarvex_aws_enable_cluster_encryption"};
  return keys;
}

// Other keys are ignored; one of the tool's own form is likely a misspelt
// key whose value would be dropped without a word, so it is named.
void NoteUnknownKeys(const JsonData& doc) {
  for (const std::string& key : doc.value().getMemberNames()) {
    // rfind with position 0 can match only at the start, so it is a prefix test.
    // "tarvex_aws_zones" gets a notice, "comment" is ignored without one, and in both cases the
    // run goes on.
    const bool own_form = key.rfind("tarvex_", 0) == 0 || key.rfind("aws_", 0) == 0;
    if (own_form && !KnownParameterKeys().count(key)) {
      std::cerr << "Ignored key '" << key << "' of the parameters file: no command reads it"
                << std::endl;
    }
  }
}

bool IsAlphanumeric(const std::string& s) {
  // An empty text passes, since there is no character to object to. The optional IAM prefix
  // depends on that: left out, it reaches this check as "".
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

int64_t NowMsecs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Program start-up: flags (removed from argv, so the command word is argv[1];
// the flags that GFLAGS_TRYFROMENV names are also taken from FLAGS_<name> in
// the environment), logging, failure handling and module initialisers; then
// the trace dump as the failure functor "mem_tracer".
void InitProgram(int* argc, char*** argv) {
  tarvex::misc::Program::Init(argc, argv, tarvex::misc::Program::InitParams());
  tarvex::misc::MemTracer::DumpTracesOnFailure();
}

// The notice an interrupted command writes; set before the handlers are.
char interrupt_notice[256];
// A plain array and a length, not a std::string, because the signal handler may interrupt any
// code, an allocation included, and so must not allocate or take locks itself.
size_t interrupt_notice_size = 0;

void OnInterrupt(int sig) {
  // write is one of the few calls POSIX allows in a signal handler; LOG and the streams are not.
  // The result is read only to be discarded, as nothing useful can be done about a failed write
  // here.
  ssize_t written = write(STDERR_FILENO, interrupt_notice, interrupt_notice_size);
  (void)written;
  // The signal is blocked while its handler runs, so the raised one is delivered as the handler
  // returns. The parent process then sees a death by signal, not an ordinary exit status.
  raise(sig);  // the default action again (SA_RESETHAND): the run ends by the signal
}

// Ctrl-C or a termination ends the run as before, but first says that
// what the command already asked of AWS is neither stopped nor undone.
void NoticeInterrupts(const std::string& command) {
  // A create may have made a stack by then.
  const char* more =
      command == "create_cluster" ? " A stack it made stays until destroy_cluster removes it." : "";
  const int n = snprintf(interrupt_notice, sizeof(interrupt_notice),
                         "\nInterrupted: %s stopped waiting, but what it had already asked AWS "
                         "to do goes on; nothing is undone.%s\n",
                         command.c_str(), more);
  // snprintf returns the length it wanted to write, which can exceed the buffer. A return of 300
  // is cut to 255, the characters that really are in the buffer without the closing zero; an error
  // gives 0 and an empty notice. The size has to be final before sigaction below makes the handler
  // reachable.
  interrupt_notice_size =
      n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(interrupt_notice) - 1);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

// Shown by both the flag library and PrintUsageAndDie. The command names repeat the table in
// AwsToolMain, so a new command needs an entry in each.
std::string UsageMessage() {
  return std::string("Usage: tarvex_aws_tool <command> [options]\n") +
         "\nAvailable commands:\n" +
         "  validate_cluster -tarvex_aws_params_file=<required> \n" +
         "  create_cluster -tarvex_aws_params_file=<required> \n" +
         "  start_cluster -tarvex_aws_params_file=<required> \n" +
         "  stop_cluster -tarvex_aws_params_file=<required> \n" +
         "  restart_cluster -tarvex_aws_params_file=<required> \n" +
         "  destroy_cluster -tarvex_aws_params_file=<required> \n" +
         "  create_vms -tarvex_aws_params_file=<required> \n" +
         "  delete_vms -tarvex_aws_params_file=<required> \n";
}

// Does not return, so callers need no branch after it. Unlike EndRun it leaves through exit(), and
// it writes to standard error instead of the log; the status is 1 in both cases. An empty message
// prints the usage alone.
void PrintUsageAndDie(const std::string& message) {
  if (!message.empty()) {
    std::cerr << message << std::endl << std::endl;
  }
  std::cerr << UsageMessage();
  std::cerr.flush();
  exit(1);
}

// The order of the steps matters. The getters must be in place before the manager is made, the
// file must be read before the credentials can be parsed, and each group of secrets is given to
// the redactor as soon as its values are known. No cloud operation is started here; that begins
// with Initialize.
AwsTool::AwsTool(std::shared_ptr<ComponentContext> component_context) {
  ed_ = std::make_shared<thread::EventDriver>(4, "", 1);
  // A component context given by the caller is changed in place: empty getters are filled here and
  // the destructor clears them, so the caller should not count on its getters after the tool is
  // gone.
  component_context_ =
      component_context ? std::move(component_context) : std::make_shared<ComponentContext>();
  // No connector is made when the caller brings its own cluster manager. Otherwise the getter's
  // lambda holds the connector, so every caller of the getter shares one connector that lives as
  // long as the getter does.
  if (!component_context_->aws_connector_getter && !component_context_->cluster_manager_creator) {
    std::shared_ptr<AwsConnectorInterface> connector = std::make_shared<AwsConnector>();
    component_context_->aws_connector_getter = [connector] { return connector; };
  }
  if (!component_context_->connector_factory_getter) {
    auto factory = std::make_shared<ConnectorContextFactory>(component_context_);
    component_context_->connector_factory_getter = [factory] { return factory; };
  }

  if (FLAGS_tarvex_aws_params_file.empty()) {
    Refusal() << "Cloud cluster parameters file is not specifed.";
  }
  // Secrets given by flags: trace pages, /varz and failure dumps hide them.
  for (const std::string* secret : {&FLAGS_cluster_password, &FLAGS_http_proxy_password,
                                    &FLAGS_tarvex_aws_cloud_tier_cluster_password}) {
    misc::SecretRedactor::Add(*secret);
  }
  params_ = std::make_shared<JsonData>(ReadFileText(FLAGS_tarvex_aws_params_file));
  // A file that does not parse and one that holds, say, an array are refused alike, because the
  // code that follows looks up members by name and lists them, which needs an object.
  if (!params_->valid() || !params_->value().isObject()) {
    Refusal() << "The parameters file " << FLAGS_tarvex_aws_params_file
              << " is not one JSON object";
  }
  // Comes before the credentials are parsed, so that a misspelt credential key is named on the
  // screen before the refusal it leads to.
  NoteUnknownKeys(*params_);
  ParseCredentials();
  const AwsCredentials& creds = cloud_credentials_->aws_credentials();
  // One list covers the different ways to sign in; fields that the chosen way does not set read as
  // empty. The const accessors matter: a mutable one would create the C2S message, and its
  // presence is what marks credentials as being of that kind.
  for (const std::string* secret :
       {&creds.access_key_id(), &creds.secret_access_key(),
        &creds.c2s_server_cap_info().decrypted_password(),
        &creds.c2s_server_cap_info().client_private_key()}) {
    misc::SecretRedactor::Add(*secret);
  }
  cloud_cluster_info_ = std::make_shared<CloudClusterInfo>();

  ClusterManagerInterface::Params params;
  params.event_driver = ed_;
  params.cloud_credentials = cloud_credentials_;
  params.component_context = component_context_;
  // Without an address the proxy config stays null and the other proxy flags are not looked at.
  if (!FLAGS_http_proxy_ip.empty()) {
    if (FLAGS_http_proxy_port == -1) {
      Refusal()
          << "Check failed: FLAGS_http_proxy_port != -1 (-1 vs. -1) Please provide port where "
             "Proxy server listens to.";
    }
    auto proxy = std::make_shared<ClusterManagerInterface::Params::ProxyConfig>();
    proxy->host = FLAGS_http_proxy_ip;
    proxy->port = FLAGS_http_proxy_port;
    // User name and password go together: a user without a password is refused, and a password
    // without a user is left out.
    if (!FLAGS_http_proxy_username.empty()) {
      proxy->username = FLAGS_http_proxy_username;
      if (FLAGS_http_proxy_password.empty()) {
        Refusal() << "Check failed: !FLAGS_http_proxy_password.empty() Please provide the password "
                     "for the Proxy Server User: "
                  << FLAGS_http_proxy_username;
      }
      proxy->password = FLAGS_http_proxy_password;
    }
    params.proxy_config = std::move(proxy);
  }
  // A creator in the component context replaces the usual choice of manager; otherwise CreatePtr
  // picks the implementation by the kind of credentials. Either way the params are moved and must
  // not be used afterwards.
  if (component_context_->cluster_manager_creator) {
    cluster_manager_ = component_context_->cluster_manager_creator(std::move(params));
  } else {
    cluster_manager_ = ClusterManagerInterface::CreatePtr(std::move(params));
  }
}

AwsTool::~AwsTool() {
  // The done callbacks capture this, so they are muted and waited for before any member is taken
  // apart.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  // A worker may still be freeing finished operations, which use the
  // cluster manager's id issuer and the connector: stop the workers first,
  // then let the manager go before the connector and the factory.
  ed_->Shutdown();
  cluster_manager_.reset();
  // The factory refers back to the component context; break the cycle.
  component_context_->connector_factory_getter = nullptr;
  component_context_->aws_connector_getter = nullptr;
}

std::shared_ptr<ZeroCopyBuffer> AwsTool::ReadFromFile(const std::string& file_path) {
  // An empty path is a mistake of the calling code, not of the user, hence a CHECK and not a
  // refusal: the constructor refuses an empty flag and GetRequiredText an empty path before they
  // get here.
  CHECK(!file_path.empty());
  // Non-blocking, so that a FIFO without a writer is refused instead of
  // waited on; a regular file reads the same either way.
  int fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Refusal() << "Failed to read the file: " << file_path << ": " << strerror(errno);
  }
  struct stat st;
  // Asks about the open descriptor, not the path, so type and size belong to the very file that is
  // read below even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    Refusal() << "Failed to read the file: " << file_path << ": " << strerror(errno);
  }
  // Opening a directory for reading succeeds, so it is caught here, together with FIFOs and
  // devices.
  if (!S_ISREG(st.st_mode)) {
    Refusal() << "Failed to read the file: " << file_path << ": not a regular file";
  }
  // Taken once, this size is both what the limit is applied to and where the loop stops. Bytes
  // appended to the file later are not read, so the buffer cannot grow past the limit.
  const int64_t size = st.st_size;
  if (size > FLAGS_tarvex_aws_params_file_max_size_bytes) {
    Refusal() << "Failed to read the file: " << file_path << ": its size of " << size
              << " bytes exceeds the limit of " << FLAGS_tarvex_aws_params_file_max_size_bytes
              << " bytes (--tarvex_aws_params_file_max_size_bytes)";
  }
  auto buffer = std::make_shared<ZeroCopyBuffer>(0);
  std::string chunk(64 * 1024, '\0');
  while (buffer->size() < size) {
    // Asks for the smaller of one chunk and what is left: a file of 150000 bytes takes reads of up
    // to 65536, 65536 and 18928 bytes. A shorter read just leads to another round, and one
    // interrupted by a signal is repeated.
    ssize_t n = read(fd, chunk.data(), std::min<int64_t>(chunk.size(), size - buffer->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Refusal() << "Failed to read the file: " << file_path << ": " << strerror(errno);
    if (n == 0) break;  // the file shrank while it was read
    buffer->Insert(buffer->size(), chunk.data(), n);
  }
  // The only close needed, because every refusal above ends the process and the descriptor with
  // it.
  close(fd);
  return buffer;
}

std::string AwsTool::ReadFileText(const std::string& file_path) {
  std::shared_ptr<ZeroCopyBuffer> buffer = ReadFromFile(file_path);
  return buffer->MakeAccessor()->FetchString(-1);
}

bool AwsTool::GetRequiredText(const JsonData& doc, const std::string& key, std::string* value) {
  // null reads as "" in the document; neither names anything.
  if (doc.IsMember(key) && doc.value()[key].isNull()) return false;
  // Reads into a local and moves it over on success only, so *value keeps its old content when the
  // result is false. Absent, null, empty and not a text all give false; the caller cannot tell
  // them apart and reports them with one message.
  std::string text;
  if (!doc.GetString(key, &text) || text.empty()) return false;
  *value = std::move(text);
  return true;
}

// The mutable accessors create the nested messages on the first call and return the same ones
// later, so the parsers can each fetch the pointer and add to one description.
AWSCloudClusterInfo* AwsTool::MutableAwsInfo() {
  return cloud_cluster_info_->mutable_provider_cluster_info()->mutable_aws_cluster_info();
}

// Three kinds of credentials are tried in a fixed order: access key, IAM role, secret-region
// service. The first whose key is found wins and the others are not read, so a file with both an
// access key and a role ARN signs in with the access key. The constructor calls this before it
// makes the manager, whose own checks would otherwise end the process with a less helpful message.
void AwsTool::ParseCredentials() {
  cloud_credentials_ = std::make_shared<Credentials>();
  AwsCredentials* aws = cloud_credentials_->mutable_aws_credentials();
  std::string value;
  // A key given as "" or null names no credentials: refused here, since the
  // connector context cannot be made without them.
  if (params_->GetString("aws_credentials_access_key_id", &value)) {
    if (value.empty()) Refusal() << "Invalid value provided for 'aws_credentials_access_key_id'";
    aws->set_access_key_id(value);
    if (!GetRequiredText(*params_, "aws_credentials_secret_access_key", &value)) {
      Refusal() << "Invalid value provided for "
                << "'aws_credentials_secret_access_key'";
    }
    aws->set_secret_access_key(value);
    aws->set_auth_method(kUseIAMUser);
  } else if (params_->GetString("aws_credentials_iam_role_arn", &value)) {
    if (value.empty()) Refusal() << "Invalid value provided for 'aws_credentials_iam_role_arn'";
    aws->set_iam_role_arn(value);
    aws->set_auth_method(kUseIAMRole);
  } else {
    // Without any key of the secret-region service, the keys are what is
    // missing, not the service's role.
    bool c2s_keys = false;
    for (const std::string& key : params_->value().getMemberNames()) {
      c2s_keys = c2s_keys || key.rfind(kC2sKeyPrefix, 0) == 0;
    }
    if (!c2s_keys) {
      Refusal() << "No AWS credentials in the parameters file: give "
                   "'aws_credentials_access_key_id' and 'aws_credentials_secret_access_key', or "
                   "'aws_credentials_iam_role_arn', or the '"
                << kC2sKeyPrefix << "*' keys of the secret-region credential service";
    }
    // Creates the message and so marks the credentials as being of this kind; that is why it is
    // done in this branch alone and after the check that at least one such key was given.
    C2SCAPServerInfo* c2s = aws->mutable_c2s_server_cap_info();
    // The order of the rows is the order in which missing keys are reported. The first three are
    // picked by index further down as parts of a directory name, so a new row has to go after
    // them.
    struct Key {
      const char* key;
      const char* message;
      std::string* dest;
    } keys[] = {
        {"aws_credentials_c2s_role", "Invalid value provided for aws_credentials_c2s_role",
         c2s->mutable_role()},
        {"aws_credentials_c2s_mission",
         "Invalid value provided for 'aws_credentials_c2s_mission'", c2s->mutable_mission()},
        {"aws_credentials_c2s_agency", "Invalid value provided for 'aws_credentials_c2s_agency'",
         c2s->mutable_agency()},
        {"aws_credentials_c2s_base_url",
         "Invalid value provided for 'aws_credentials_c2s_base_url'", c2s->mutable_base_url()},
        {"aws_credentials_c2s_password",
         "Invalid value provided for 'aws_credentials_c2s_password'",
         c2s->mutable_decrypted_password()},
    };
    for (const Key& k : keys) {
      if (!GetRequiredText(*params_, k.key, k.dest)) Refusal() << k.message;
    }
    // The service is asked at https://<base_url>/api/v1/...: a host, or host:port.
    if (c2s->base_url().find_first_of("/?#@ ") != std::string::npos) {
      Refusal() << "Invalid value provided for 'aws_credentials_c2s_base_url': give the host of "
                   "the credential service, or host:port, without 'https://' or a path: "
                << c2s->base_url();
    }
    // Agency, mission and role name the directory the certificates are
    // written to: none may lead out of it.
    for (const Key& k : {keys[0], keys[1], keys[2]}) {
      // The length 2 is given because a plain "/\0" would end at the zero byte and only the slash
      // would be looked for. A zero byte has to be refused as well, since it would cut the path
      // short once it is used as a C string.
      if (k.dest->find_first_of(std::string("/\0", 2)) != std::string::npos) {
        Refusal() << "Invalid value provided for '" << k.key
                  << "': it names a directory of the certificates and may not hold '/'";
      }
    }
    // These keys give paths, but the credentials hold the contents. The files are read once, here,
    // under the same size limit and regular-file rule as the parameters file.
    struct FileKey {
      const char* key;
      std::string* dest;
    } files[] = {
        {"aws_credentials_c2s_server_ca_certificate_path", c2s->mutable_server_ca_certificate()},
        {"aws_credentials_c2s_client_certificate_path", c2s->mutable_client_certificate()},
        {"aws_credentials_c2s_client_private_key_path", c2s->mutable_client_private_key()},
    };
    for (const FileKey& f : files) {
      std::string path;
      if (!GetRequiredText(*params_, f.key, &path)) {
        Refusal() << "Invalid value provided for "
                  << "'" << f.key << "'";
      }
      *f.dest = ReadFileText(path);
    }
    aws->set_subscription_type(kAWSC2S);
    aws->set_auth_method(kUseIAMRole);
  }
  // Read after the credentials, because it changes the subscription type they have set and must be
  // refused for one of them. A key that is present but false has the same effect as no key.
  bool gov_cloud = false;
  if (GetOptionalBool(*params_, "aws_gov_cloud", &gov_cloud) && gov_cloud) {
    // The secret-region service gives credentials for its own region only:
    // GovCloud with them would have no credentials to sign with.
    if (aws->subscription_type() == kAWSC2S) {
      Refusal() << "'aws_gov_cloud' does not go with the '" << kC2sKeyPrefix
                << "*' keys of the secret-region credential service: GovCloud needs "
                   "'aws_credentials_access_key_id' and 'aws_credentials_secret_access_key', or "
                   "'aws_credentials_iam_role_arn'";
    }
    aws->set_subscription_type(kAWSGovCloud);
  }
}

// *region is written before it is fully checked, which does no harm as a refusal does not return.
// The checks go from the general to the special: present, a non-empty text, a region the SDK
// knows, and last a match with the kind of account, so the credentials must have been parsed
// before.
void AwsTool::ParseRegion(std::string* region) {
  if (!params_->IsMember(kRegionKey)) {
    Refusal() << "Missing '" << kRegionKey << "' in the parameters file";
  }
  if (!GetRequiredText(*params_, kRegionKey, region)) {
    Refusal() << "Invalid value provided for '" << kRegionKey << "'";
  }
  const std::vector<std::string> known = Aws::Endpoint::KnownRegions();
  if (std::find(known.begin(), known.end(), *region) == known.end()) {
    Refusal() << "Unknown AWS region '" << *region << "' in '" << kRegionKey
              << "'; the known regions are: " << Join(known, ", ");
  }
  // GovCloud keys work only in GovCloud regions, and there the IAM calls
  // need the GovCloud endpoint.
  const std::vector<std::string> gov = Aws::Endpoint::PartitionRegions("aws-us-gov");
  const bool gov_region = std::find(gov.begin(), gov.end(), *region) != gov.end();
  // Commercial and GovCloud accounts are each held to their own regions: "us-gov-west-1" with a
  // commercial account is refused with a hint to set the flag. Secret-region credentials match
  // neither test below and take any region of the known list.
  const int type = cloud_credentials_->aws_credentials().subscription_type();
  if (type == kAWSGovCloud && !gov_region) {
    Refusal() << "'aws_gov_cloud' is true, but '" << kRegionKey << "' " << *region
              << " is no GovCloud region (" << Join(gov, ", ") << ")";
  }
  if (type == kAWSCommercial && gov_region) {
    Refusal() << "'" << kRegionKey << "' " << *region
              << " is a GovCloud region: set \"aws_gov_cloud\": true";
  }
}

void AwsTool::ParseAndValidateCommonParams() {
  // The region and the name together identify the CloudFormation stack, so this is all that start,
  // stop, restart and destroy have to read.
  ParseRegion(cloud_cluster_info_->mutable_physical_location());
  std::string name;
  if (!GetRequiredText(*params_, "tarvex_aws_cluster_name", &name)) {
    Refusal() << "Invalid value provided for 'tarvex_aws_cluster_name'";
  }
  // The first alternative is for names of one character; the second wants a letter or digit at
  // both ends. "a" and "a-b" match, "a-" and "-a" do not. The pattern sets no bound on the length,
  // so the limit is checked on its own afterwards: 63 characters pass, 64 are refused.
  static const std::regex kNamePattern(
      "^([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])$", std::regex::ECMAScript);
  if (!std::regex_match(name, kNamePattern)) {
    Refusal() << "Cluster name validation failed. It can only contain "
              << "63 characters, alphanumeric and supports hyphen everywhere except at "
                 "beginning and end: "
              << name;
  }
  if (name.size() > 63) Refusal() << "Cluster name cant exceed 63 characters: " << name;
  cloud_cluster_info_->set_name(name);
}

// Shared by create_cluster and create_vms, and finished before either asks AWS to make anything.
// Values go straight into the shared cluster description as they are read; since a refusal ends
// the process, a half-filled description is not used.
void AwsTool::ParseAndValidateVMsConfig() {
  AWSCloudClusterInfo* aws_cluster_info = MutableAwsInfo();
  if (!GetRequiredText(*params_, "tarvex_aws_zone", aws_cluster_info->mutable_availability_zone())) {
    Refusal() << "Invalid value provided for 'tarvex_aws_zone'";
  }
  int64_t num_vms = 0;
  // 2.5 VMs is no count: a number with a fraction is refused, not truncated.
  const bool integral = !params_->IsMember("tarvex_aws_num_vms") ||
                        params_->value()["tarvex_aws_num_vms"].isIntegral();
  // An absent key counts as integral above, so that the lookup by name is made only for a key that
  // exists; GetInt64 is then what refuses it.
  if (!integral || !params_->GetInt64("tarvex_aws_num_vms", &num_vms) || num_vms < 1 ||
      num_vms > kMaxVms) {
    Refusal() << "Invalid value provided for 'tarvex_aws_num_vms'. The "
              << "value should be in the range [0, " << kMaxVms << "]";
  }
  // The count is between 1 and 600 here, so the cast loses nothing, and later code may take it
  // that there is at least one VM.
  cloud_cluster_info_->set_num_vms(static_cast<int32_t>(num_vms));

  std::string address_list;
  if (!GetRequiredText(*params_, "tarvex_aws_vm_ip_addresses", &address_list)) {
    Refusal() << "Invalid value provided for 'tarvex_aws_vm_ip_addresses'";
  }
  std::vector<std::string> addresses = SplitAddresses(address_list);
  if (static_cast<int64_t>(addresses.size()) != num_vms) {
    Refusal() << "Number of IP addresses: " << addresses.size()
              << " don't match with the number of instances: " << num_vms << " to be deployed";
  }
  CheckIpv4Addresses(addresses);
  CheckDistinctAddresses(addresses);
  cloud_cluster_info_->set_vm_ip_addresses(Join(addresses, ","));

  if (!GetRequiredText(*params_, "tarvex_aws_vm_type", aws_cluster_info->mutable_instance_type())) {
    Refusal() << "Invalid value provided for 'tarvex_aws_vm_type'";
  }
  if (!FLAGS_tarvex_aws_test_mode) {
    const std::string& type = aws_cluster_info->instance_type();
    if (std::find(std::begin(kSupportedInstanceTypes), std::end(kSupportedInstanceTypes), type) ==
        std::end(kSupportedInstanceTypes)) {
      Refusal() << "Instance type: " << type << " is not supported. Supported instance types are: "
                << Join(std::vector<std::string>(std::begin(kSupportedInstanceTypes),
                                                 std::end(kSupportedInstanceTypes)),
                        ",");
    }
  }
  struct Required {
    const char* key;
    const char* message;
    std::string* dest;
  } required[] = {
      {"tarvex_aws_ami_id", "Invalid value provided for 'tarvex_aws_ami_id'",
       aws_cluster_info->mutable_ami_id()},
      {"tarvex_aws_vpn_vpc_id", "Invalid value provided for 'tarvex_aws_vpn_vpc_id'",
       aws_cluster_info->mutable_vpn_vpc_id()},
      {"tarvex_aws_vpn_subnet_id", "Invalid value provided for 'tarvex_aws_vpn_subnet_id'",
       aws_cluster_info->mutable_vpn_subnet_id()},
      {"tarvex_aws_security_group_id",
       "Invalid value provided for 'tarvex_aws_security_group_id'",
       aws_cluster_info->mutable_security_group_id()},
  };
  for (const Required& r : required) {
    if (!GetRequiredText(*params_, r.key, r.dest)) Refusal() << r.message;
  }

  // In this method the size only decides disk numbers and capacities, and a missing key means
  // "large". That serves create_vms; create_cluster reads the key again later and refuses a
  // missing one.
  std::string size = "large";
  if (params_->IsMember("tarvex_aws_cluster_size") &&
      !params_->GetString("tarvex_aws_cluster_size", &size)) {
    size.clear();  // refused just below
  }
  static const std::set<std::string> kSizes = {"small", "medium", "large", "xlarge", "nextGen"};
  if (!kSizes.count(size)) {
    Refusal() << "Cluster size has to be one of 'small', 'medium', 'large', 'xlarge' or "
                 "'nextGen'";
  }

  // A positive number skips this block and is taken for any size. With -1, small gives 1, medium 3
  // and large 6. For large and xlarge any other value of 0 or below is refused outside test mode;
  // within it the value stays as it is, so 0 means no HDDs and -5 is caught by the range check
  // that follows.
  if (FLAGS_tarvex_aws_num_hdds_per_vm <= 0) {
    if (size == "small" || size == "nextGen") {
      FLAGS_tarvex_aws_num_hdds_per_vm = 1;
    } else if (size == "medium") {
      FLAGS_tarvex_aws_num_hdds_per_vm = 3;
    } else if (FLAGS_tarvex_aws_num_hdds_per_vm == -1) {
      FLAGS_tarvex_aws_num_hdds_per_vm = 6;
    } else if (!FLAGS_tarvex_aws_test_mode) {
      if (FLAGS_tarvex_aws_num_hdds_per_vm < 6) {
        Refusal() << "Check failed: FLAGS_tarvex_aws_num_hdds_per_vm >= 6 ("
                  << FLAGS_tarvex_aws_num_hdds_per_vm
                  << " vs. 6) Number of disks per VM should have a minimum value of 6 for large "
                     "and xlarge CE option.";
      }
    }
  }
  if (FLAGS_tarvex_aws_num_hdds_per_vm < 0 || FLAGS_tarvex_aws_num_hdds_per_vm > kMaxHddsPerVm) {
    // The text's name is no key or flag: the flag that holds the value is named.
    Refusal() << "Invalid value provided for 'aws_num_hdds_per_vm'. The "
              << "value should be in the range [0, " << kMaxHddsPerVm
              << "] (--tarvex_aws_num_hdds_per_vm)";
  }
  aws_cluster_info->set_num_hdds_per_vm(FLAGS_tarvex_aws_num_hdds_per_vm);

  if (FLAGS_tarvex_aws_ssd_type.empty()) {
    Refusal() << "Invalid value specified for the flag: "
              << "tarvex_aws_ssd_type";
  }
  if (FLAGS_tarvex_aws_ssd_type != "gp2" && FLAGS_tarvex_aws_ssd_type != "io1") {
    Refusal() << "SSD type: " << FLAGS_tarvex_aws_ssd_type << " is not "
              << "supported.";
  }
  aws_cluster_info->set_ssd_type(FLAGS_tarvex_aws_ssd_type);
  // Both ends of the range are accepted. For gp2 any value other than 0 is refused, not dropped,
  // so that nobody believes the setting took effect.
  if (FLAGS_tarvex_aws_ssd_type == "io1") {
    if (FLAGS_tarvex_aws_ssd_provisioned_iops < 100 ||
        FLAGS_tarvex_aws_ssd_provisioned_iops > 64000) {
      Refusal() << "SSD type io1 needs --tarvex_aws_ssd_provisioned_iops in the range [100, "
                   "64000]; given: "
                << FLAGS_tarvex_aws_ssd_provisioned_iops;
    }
    aws_cluster_info->set_provisioned_iops(FLAGS_tarvex_aws_ssd_provisioned_iops);
  } else if (FLAGS_tarvex_aws_ssd_provisioned_iops != 0) {
    Refusal() << "--tarvex_aws_ssd_provisioned_iops is accepted only with the SSD type io1.";
  }

  // The two sizes overwrite the flag even when the user has set it; for other sizes a negative
  // value falls back to 1638.
  if (size == "xlarge") FLAGS_tarvex_aws_cluster_ssd_capacity_gb = 2047;
  if (size == "nextGen") FLAGS_tarvex_aws_cluster_ssd_capacity_gb = 1900;
  aws_cluster_info->set_ssd_capacity_gb(
      FLAGS_tarvex_aws_cluster_ssd_capacity_gb < 0 ? 1638 : FLAGS_tarvex_aws_cluster_ssd_capacity_gb);

  if (size == "nextGen") {
    FLAGS_tarvex_aws_cluster_hdd_capacity_gb = 2000;
    aws_cluster_info->set_hdd_capacity_gb(2000);
  } else {
    aws_cluster_info->set_hdd_capacity_gb(static_cast<int32_t>(
        FLAGS_tarvex_aws_cluster_hdd_capacity_gb < 0 ? 2048
                                                     : FLAGS_tarvex_aws_cluster_hdd_capacity_gb));
    // Not tied to test mode, so a small disk is refused there as well.
    if (aws_cluster_info->hdd_capacity_gb() < 512) {
      Refusal() << "Check failed: aws_cluster_info->hdd_capacity_gb() >= 512 ("
                << aws_cluster_info->hdd_capacity_gb() << " vs. 512) HDD capacity should be "
                << "atleast 512GB.";
    }
  }
  // Equal sizes are refused too. With the 2047 GB that xlarge gets for its SSD, the smallest HDD
  // that passes is 2048 GB.
  if (aws_cluster_info->hdd_capacity_gb() <= aws_cluster_info->ssd_capacity_gb()) {
    Refusal() << "Check failed: aws_cluster_info->hdd_capacity_gb() > "
                 "aws_cluster_info->ssd_capacity_gb() ("
              << aws_cluster_info->hdd_capacity_gb() << " vs. "
              << aws_cluster_info->ssd_capacity_gb()
              << ") HDD capacity should be greater than SSD capacity.";
  }
  if (!FLAGS_tarvex_aws_test_mode && (aws_cluster_info->hdd_capacity_gb() < 2048 ||
                                      aws_cluster_info->hdd_capacity_gb() > 4096)) {
    Refusal() << "HDD capacity: " << aws_cluster_info->hdd_capacity_gb() << " is out of range ["
              << 2048 << "," << 4096 << "]";
  }

  std::string vm_prefix;
  if (!GetOptionalText(*params_, "tarvex_aws_vm_prefix", &vm_prefix)) {
    // The time in milliseconds makes the default prefix differ from run to run, and since it adds
    // only digits to letters the result passes the check that follows.
    vm_prefix = "tarvexcluster" + std::to_string(NowMsecs());
  }
  if (!IsAlphanumeric(vm_prefix)) {
    Refusal() << "VM prefix should be alphanumeric: " << vm_prefix
              << ". Check the CloudFormation template page for more information. " << kDocAddress;
  }
  aws_cluster_info->set_vm_prefix(vm_prefix);

  std::string iam_prefix;
  // The result is not needed: without the key the prefix stays empty, which is accepted and
  // stored.
  GetOptionalText(*params_, "tarvex_aws_iam_resources_prefix", &iam_prefix);
  if (!IsAlphanumeric(iam_prefix)) {
    Refusal() << "IAM prefix should be alphanumeric: " << iam_prefix
              << ". Check the CloudFormation template page for more information. " << kDocAddress;
  }
  aws_cluster_info->set_iam_resources_prefix(iam_prefix);

  bool deletion_protection = false;
  GetOptionalBool(*params_, "aws_instance_deletion_protection", &deletion_protection);
  aws_cluster_info->set_deletion_protection(deletion_protection);

  if (!GetRequiredText(*params_, "tarvex_aws_s3_bucket_name",
                          aws_cluster_info->mutable_s3_bucket_name())) {
    Refusal() << "Invalid value provided for tarvex_aws_s3_bucket_name";
  }
  aws_cluster_info->set_max_cf_template_size_supported_inline(
      FLAGS_tarvex_aws_max_size_bytes_of_cf_template_inline);
  aws_cluster_info->set_max_cf_template_size_supported_s3_bucket(
      FLAGS_tarvex_aws_max_size_bytes_of_cf_template_s3_bucket);
  ParseTags();
}

// Called last by ParseAndValidateVMsConfig. Tags are optional, so an absent key is fine, but a key
// that is present must hold an array whose elements each have a key and a value of text type.
void AwsTool::ParseTags() {
  if (!params_->IsMember(kTagsField)) return;
  JsonData::CPtr tags;
  if (!params_->GetArray(kTagsField, tags)) {
    Refusal() << "Invalid value provided for field " << kTagsField;
  }
  AWSCloudClusterInfo* aws_cluster_info = MutableAwsInfo();
  JsonData::CPtr element;
  // The loop ends at the first index without an element. The bound keeps the index within 16 bits:
  // one step further the cast would wrap to 0 and the loop would start over with the first tag.
  for (int i = 0; i <= 0xffff && tags->At(static_cast<uint16_t>(i), element); ++i) {
    if (!element->IsMember("key") || !element->IsMember("value")) {
      Refusal() << "Missing key or value in " << kTagsField;
    }
    AWSCloudClusterInfo::Tag* tag = aws_cluster_info->add_tags();
    std::string key;
    if (!element->GetString("key", &key)) Refusal() << "Invalid key type in " << kTagsField;
    if (key.empty()) Refusal() << "Empty key in " << kTagsField;
    if (key.size() > 128) Refusal() << "Key " << key << " has more than 128 characters";
    // Lowered only for the prefix test, so "AWS:owner" and "Aws:owner" are refused as well; the
    // tag keeps the spelling the user gave.
    std::string lowered = key;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lowered.rfind("aws:", 0) == 0) {
      Refusal() << "Key " << key << " starts with invalid prefix "
                << " 'aws:'";
    }
    std::string value;
    if (!element->GetString("value", &value)) Refusal() << "Invalid value type in " << kTagsField;
    // An upper limit only: an empty value is accepted, unlike an empty key.
    if (value.size() > 256) Refusal() << "Value " << value << " has more than 256 characters";
    // The new tag was already added, still without its key, so the loop stops one short of the
    // end. For the third element tags_size() is 3 and j takes 0 and 1. Keys are compared with
    // case, so "Env" and "env" count as two tags.
    for (int j = 0; j + 1 < aws_cluster_info->tags_size(); ++j) {
      if (aws_cluster_info->tags(j).key() == key) {
        Refusal() << "Duplicate key " << key << " in " << kTagsField;
      }
    }
    tag->set_key(key);
    tag->set_value(value);
  }
  // Checked once all elements are in; exactly 50 tags pass.
  if (aws_cluster_info->tags_size() > kMaxTags) {
    Refusal() << "AWS does not allow more than " << kMaxTags << " tags per resource";
  }
}

// The two shared parsers must run first, because checks further down use the number of VMs and the
// address list they store. After that come the replication factor, the size, the external target,
// the names and servers, and encryption, so that a mistake in the file is found before a stack is
// made.
void AwsTool::ParseAndValidateClusterCreateParams() {
  ParseAndValidateCommonParams();
  ParseAndValidateVMsConfig();
  AWSCloudClusterInfo* aws_cluster_info = MutableAwsInfo();

  if (params_->IsMember("tarvex_aws_replication_factor") &&
      (!params_->value()["tarvex_aws_replication_factor"].isIntegral() ||
       !params_->GetInt64("tarvex_aws_replication_factor", &FLAGS_tarvex_aws_replication_factor))) {
    Refusal() << "Invalid value provided for 'tarvex_aws_replication_factor': give 1 or 2";
  }
  // Covers both sources: the flag holds either the value from the file or the one from the command
  // line.
  if (FLAGS_tarvex_aws_replication_factor != 1 && FLAGS_tarvex_aws_replication_factor != 2) {
    Refusal() << "Invalid replication factor specified: " << FLAGS_tarvex_aws_replication_factor
              << " Allowed values "
              << "are 1 or 2";
  }

  std::string size;
  // The result is not checked, because a missing or non-text value leaves size empty, which
  // matches no row of the table and is refused below.
  params_->GetString("tarvex_aws_cluster_size", &size);
  static const std::pair<const char*, CloudClusterInfo::Type> kTypes[] = {
      {"small", CloudClusterInfo::kSmall},   {"medium", CloudClusterInfo::kMedium},
      {"large", CloudClusterInfo::kLarge},   {"xlarge", CloudClusterInfo::kXLarge},
      {"nextGen", CloudClusterInfo::kNextGen}};
  auto type = std::find_if(std::begin(kTypes), std::end(kTypes),
                           [&](const auto& t) { return size == t.first; });
  if (type == std::end(kTypes)) {
    Refusal() << "Invalid cluster type: " << size
              << ". Valid cluster types are small, medium, large, xlarge and "
              << "nextGen";
  }
  cloud_cluster_info_->set_type(type->second);

  const bool big = size == "xlarge" || size == "nextGen";
  JsonData::CPtr targets;
  // External target details are wanted in one case only: xlarge or nextGen, with the skip flag
  // off. In the other cases they would go unused, so they are refused instead of silently dropped,
  // with a message that tells which rule applied.
  if (!big || FLAGS_tarvex_aws_skip_external_target_registration) {
    if (params_->IsMember("tarvex_aws_external_target") &&
        params_->GetArray("tarvex_aws_external_target", targets)) {
      if (big) {
        Refusal() << "External target details should not be provided if flag: "
                     "tarvex_aws_skip_external_target_registration is true.";
      }
      Refusal() << "External target details should not be provided in case of small, medium "
                   "and large clusters.";
    }
  } else {
    std::string boundary;
    if (GetOptionalText(*params_, "tarvex_aws_permission_boundary_arn", &boundary)) {
      LOG(INFO) << "Permission boundary will be attached to the IAM role created.";
      aws_cluster_info->set_permission_boundary_arn(boundary);
    }
    JsonData::CPtr target;
    // Only the first element of the array is read, so one target is registered per cluster; an
    // empty array is refused like a missing one.
    if (!params_->GetArray("tarvex_aws_external_target", targets) || !targets->At(0, target)) {
      Refusal() << "External target details must be provided in case of XL node and "
                << "Next Gen clusters.";
    }
    AWSCloudClusterInfo::ExternalTarget* external = aws_cluster_info->mutable_external_target();
    struct Required {
      const char* key;
      const char* message;
      std::string* dest;
    } required[] = {
        {"access_key_id", "Access key id must be provided for external target registration.",
         external->mutable_access_key_id()},
        {"secret_access_key",
         "Secret access key must be provided for external target registration.",
         external->mutable_secret_access_key()},
        {"region_name", "Region name must be provided for external target registration.",
         external->mutable_region_name()},
        {"bucket_name", "Bucket name must be provided for external target registration.",
         external->mutable_bucket_name()},
        {"tier_type", "AWS Tier type must be provied for external target registration.",
         external->mutable_tier_type()},
    };
    for (const Required& r : required) {
      if (!GetRequiredText(*target, r.key, r.dest)) Refusal() << r.message;
    }
    // These keys belong to the target and not to the account that makes the cluster, so the
    // constructor's redaction has not covered them. They are added as soon as they are known,
    // before the description is handed on.
    misc::SecretRedactor::Add(external->access_key_id());
    misc::SecretRedactor::Add(external->secret_access_key());
    if (external->tier_type() != "Amazon-S3-standard" &&
        external->tier_type() != "Amazon-S3-Intelligent") {
      Refusal() << "Invalid AWS tier type: " << external->tier_type()
                << ". It should be either Amazon-S3-standard or Amazon-S3-Intelligent.";
    }
    // The target follows the account: the same top-level key that chose GovCloud for the
    // credentials decides it here, and a missing key means false.
    bool gov = false;
    GetOptionalBool(*params_, "aws_gov_cloud", &gov);
    external->set_is_gov_target(gov);
    const std::string& target_name = size == "xlarge" ? FLAGS_tarvex_aws_external_target_name
                                                      : FLAGS_tarvex_nextgen_aws_external_target_name;
    if (target_name.empty()) {
      Refusal() << "Target name must be provided for external target registration.";
    }
    external->set_target_name(target_name);
  }

  cloud_cluster_info_->set_replication_factor(
      static_cast<int32_t>(FLAGS_tarvex_aws_replication_factor));
  // With the default flags a cluster of two VMs cannot be created: factor 2 wants at least 3, and
  // factor 1 wants exactly one.
  if (FLAGS_tarvex_aws_replication_factor == 2) {
    if (cloud_cluster_info_->num_vms() < FLAGS_tarvex_aws_min_vms_in_fault_tolerant_cluster) {
      Refusal() << "For replication factor 2, minimum number of VMs required "
                << "to create a cluster is: " << FLAGS_tarvex_aws_min_vms_in_fault_tolerant_cluster;
    }
  } else if (cloud_cluster_info_->num_vms() != 1) {
    Refusal() << "RF1 is supported only on one node clusters";
  }

  if (!GetOptionalNonEmptyText(*params_, "tarvex_aws_domain_name",
                               cloud_cluster_info_->mutable_domain_name())) {
    // front() has an element, because ParseAndValidateVMsConfig has matched the address count with
    // a VM count of at least 1. The cluster is then known by the address of its first VM.
    cloud_cluster_info_->set_domain_name(
        SplitAddresses(cloud_cluster_info_->vm_ip_addresses()).front());
  }
  if (!GetOptionalNonEmptyText(*params_, "tarvex_aws_dns_server",
                               cloud_cluster_info_->mutable_dns_server())) {
    cloud_cluster_info_->set_dns_server(FLAGS_tarvex_aws_dns_server);
  }
  if (!GetOptionalNonEmptyText(*params_, "tarvex_aws_ntp_servers",
                               cloud_cluster_info_->mutable_ntp_servers())) {
    cloud_cluster_info_->set_ntp_servers(FLAGS_tarvex_aws_ntp_servers);
  }
  if (!GetRequiredText(*params_, "tarvex_aws_host_name", cloud_cluster_info_->mutable_host_name())) {
    Refusal() << "Host name is not provided. Please provide a valid host name.";
  }
  // The two keys are read only with the flag set, and then both are required; without it they have
  // no effect even when they are in the file.
  if (FLAGS_tarvex_aws_create_cluster_mandatory_apps_subnet) {
    if (!GetRequiredText(*params_, "tarvex_aws_apps_subnet", cloud_cluster_info_->mutable_apps_subnet()) ||
        !GetRequiredText(*params_, "tarvex_aws_apps_subnet_mask",
                            cloud_cluster_info_->mutable_apps_subnet_mask())) {
      Refusal() << "Apps subnet or subnet mask not provided. Please provide a valid apps subnet "
                   "and subnet mask.";
    }
  }
  // Set to false first, so the field holds a definite value even when the key is absent.
  cloud_cluster_info_->set_is_encryption_enabled(false);
  bool encryption = false;
  if (GetOptionalBool(*params_, "tarvex_aws_enable_cluster_encryption", &encryption) &&
      encryption) {
    cloud_cluster_info_->set_is_encryption_enabled(true);
  }
  // Encryption is off unless the file turns it on, so an xlarge cluster is refused by default
  // until the file asks for it or the check is switched off by its flag.
  if (!cloud_cluster_info_->is_encryption_enabled() && size == "xlarge" &&
      FLAGS_tarvex_aws_check_xlarge_encryption_enabled) {
    Refusal() << "Creating XLarge cluster with encryption disabled is not recommended. This will "
                 "affect the cloud tiering speed.";
  }
}

// Takes the failure text as a function of the error, so that ValidateCluster can word it by error
// type. On an error the process ends right on the thread that reports it, while the main thread is
// still waiting; on success the trigger wakes the main thread. The callback captures this, and
// wrapping it in muter_ lets the destructor cut it off.
ClusterManagerInterface::DoneCb AwsTool::MakeDoneCb(FailureText failure_text) {
  ClusterManagerInterface::DoneCb done_cb = [this, failure_text](Error error) {
    if (error.type() != ErrorProto::kNoError) {
      // The trace pages help to find out why; the last line says it.
      misc::MemTracer::DumpAllActiveAndFinishedTraces(0);
      EndRun(FailureLine(failure_text(error), error));
    }
    trigger_.Invoke(1);
  };
  muter_.Wrap(&done_cb);
  return done_cb;
}

void AwsTool::RunClusterOp(ClusterOp op, const char* failure_text) {
  // The lambda keeps only the pointer, so the text must outlive the operation; the callers pass
  // string literals, which last as long as the program.
  RunClusterOp(op, [failure_text](const Error&) { return std::string(failure_text); });
}

// Turns an asynchronous operation into a blocking one. The description is passed as a bare
// pointer, which stays good because the method does not return before the operation has reported
// success. A failure ends the process in the done callback, so a caller may treat a return as
// success.
void AwsTool::RunClusterOp(ClusterOp op, FailureText failure_text) {
  ClusterManagerInterface::ProgressCb progress_cb = [](std::string progress) {
    LOG(INFO) << "Progress: " << progress;
  };
  muter_.Wrap(&progress_cb);
  ((*cluster_manager_).*op)(cloud_cluster_info_.get(), std::move(progress_cb),
                            MakeDoneCb(std::move(failure_text)));
  trigger_.Wait(1);
}

void AwsTool::Initialize() {
  // Must come before a command's operation, as it has the manager obtain the connector context for
  // its AWS calls. A failure here is reported like that of any operation and ends the run.
  cluster_manager_->Initialize(
      MakeDoneCb([](const Error&) { return std::string("Initialization failed"); }));
  trigger_.Wait(1);
}

void AwsTool::ValidateCluster() {
  // The region is not needed here, but a wrong one is better found now.
  if (params_->IsMember(kRegionKey)) {
    // Called for its refusals alone; the region read into this local is dropped. The rest of the
    // cluster parameters is not looked at, so a file with little more than credentials is enough
    // for this command.
    std::string region;
    ParseRegion(&region);
  }
  // The permission check refuses with kInvalidRequest; any other type is a
  // call that failed, so the permissions were never compared.
  cluster_manager_->ValidateCloudTargetConfig(MakeDoneCb([](const Error& error) {
    return std::string(error.type() == ErrorProto::kInvalidRequest
                           ? "The IAM user permissions don't match the permissions needed to "
                             "create a cluster"
                           : "Failed to check the IAM permissions needed to create a cluster");
  }));
  trigger_.Wait(1);
}

void AwsTool::CreateCluster() {
  // Does all the checks that need no AWS call first, so a mistake they can find costs no half-made
  // stack.
  ParseAndValidateClusterCreateParams();
  RunClusterOp(&ClusterManagerInterface::CreateCloudCluster, "Failed to create the cluster");
}

void AwsTool::StartCluster() {
  // Only the region and the name are read here, as for stop, restart and destroy, so other cluster
  // parameters in the same file have no influence, right or wrong. That lets one file serve to
  // create a cluster and to manage it later.
  ParseAndValidateCommonParams();
  RunClusterOp(&ClusterManagerInterface::StartupCloudCluster, "Failed to start the cluster");
}

void AwsTool::StopCluster() {
  ParseAndValidateCommonParams();
  RunClusterOp(&ClusterManagerInterface::ShutdownCloudCluster, "Failed to stop the cluster");
}

void AwsTool::RestartCluster() {
  ParseAndValidateCommonParams();
  RunClusterOp(&ClusterManagerInterface::RestartCloudCluster, "Failed to restart the cluster");
}

void AwsTool::DestroyCluster() {
  ParseAndValidateCommonParams();
  // The stack is found by region and name from the file, so these two must be the same as when the
  // cluster was created, or the request is about another stack.
  RunClusterOp(&ClusterManagerInterface::GarbageCollectCloudCluster,
               "Failed to destroy the cluster");
}

void AwsTool::CreateTarvexVMs() {
  ParseAndValidateCommonParams();
  // Needs the full VM settings but none of the checks on replication, names or encryption, which
  // belong to creating a cluster.
  ParseAndValidateVMsConfig();
  RunClusterOp(&ClusterManagerInterface::CreateTarvexVMs, "Failed to create VMs");
  // Reached only after success, since a failed operation ends the process inside RunClusterOp. The
  // new VMs are not part of a cluster yet, hence the hint.
  LOG(INFO) << "VMs are created. Please use the following command to add "
            << "them to cluster.\n"
            << "quelby_cli cluster cloud-join node-ips=<ip1>,<ip2>,...\n";
}

void AwsTool::DeleteTarvexVMs() {
  ParseAndValidateCommonParams();
  // The addresses say which VMs to delete. There is no VM count to compare them with here, so the
  // form of each address and the search for duplicates are what is checked.
  if (!GetRequiredText(*params_, "tarvex_aws_vm_ip_addresses",
                          cloud_cluster_info_->mutable_vm_ip_addresses())) {
    Refusal() << "Invalid value provided for 'tarvex_aws_vm_ip_addresses'";
  }
  const std::vector<std::string> addresses = SplitAddresses(cloud_cluster_info_->vm_ip_addresses());
  CheckIpv4Addresses(addresses);
  CheckDistinctAddresses(addresses);
  RunClusterOp(&ClusterManagerInterface::DeleteTarvexVMs, "Failed to delete VMs");
}

int AwsToolMain(int argc, char** argv, std::shared_ptr<ComponentContext> component_context) {
  // A fatal ends the process by abort; a core would hold the credentials.
  tarvex::DisableCoreDumps();
  // Comes before the flags are parsed, because the flag library prints this text for --help while
  // it parses.
  gflags::SetUsageMessage(UsageMessage());
  InitProgram(&argc, &argv);
  // Installs the sink for error lines once logging is set up and before a tool exists, so that a
  // cause logged by the very first operation can be quoted.
  LastError();
  // The flags are already removed from argv, so only the program name and the command word count:
  // a run with flags but no command reports "Insufficient arguments: 1".
  if (argc < 2) {
    char text[64];
    snprintf(text, sizeof(text), "Insufficient arguments: %d", argc);
    PrintUsageAndDie(text);
  }
  {
    // Pairs each command word with the method that runs it. Words are compared exactly, and
    // further words after the command are not looked at.
    static const std::pair<const char*, void (AwsTool::*)()> kCommands[] = {
        {"validate_cluster", &AwsTool::ValidateCluster},
        {"create_cluster", &AwsTool::CreateCluster},
        {"start_cluster", &AwsTool::StartCluster},
        {"stop_cluster", &AwsTool::StopCluster},
        {"restart_cluster", &AwsTool::RestartCluster},
        {"destroy_cluster", &AwsTool::DestroyCluster},
        {"create_vms", &AwsTool::CreateTarvexVMs},
        {"delete_vms", &AwsTool::DeleteTarvexVMs},
    };
    const std::string word = argv[1];
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const auto& c) { return word == c.first; });
    // The initialization already asks AWS (an assumed role, the secret-region
    // service); an unknown word is still refused only after it.
    if (command != std::end(kCommands)) NoticeInterrupts(word);
    // The inner block ends before the return, so the tool's destructor stops the workers and
    // releases the manager while the rest of the program still stands.
    AwsTool tool(std::move(component_context));
    tool.Initialize();
    if (command == std::end(kCommands)) PrintUsageAndDie("Incorrect command");
    (tool.*(command->second))();
  }
  // Reached only after a command has succeeded; a refusal or a failed operation has left through
  // EndRun, and a usage error through exit, both with status 1.
  return 0;
}

}  // namespace tarvex::pellix::cloud::aws
