// Drives the tarvex_aws_tool program (and the same program over a stand-in
// cluster manager) as a child process.

#include <dirent.h>
#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string BuildDir() {
  const char* dir = getenv("TARVEX_BUILD_DIR");
  return dir ? dir : "build";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::trunc);
  out << data;
}

struct Result {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string err;
};

class AwsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/aws_tool_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_dir_ = dir_ + "/logs";
    mkdir(log_dir_.c_str(), 0700);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs 'program' with 'args'; standard error is kept. With 'interrupt',
  // that signal is sent once the record file holds 'recorded'.
  Result Run(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, int interrupt = 0,
             const std::string& recorded = "") {
    const std::string err_path = dir_ + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      setenv("GLOG_log_dir", log_dir_.c_str(), 1);
      setenv("TARVEX_FAKE_MANAGER_RECORD", record_path().c_str(), 1);
      setenv("TARVEX_FAKE_MANAGER_CREDENTIALS", creds_path().c_str(), 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      alarm(60);  // a run that hangs ends with SIGALRM
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (interrupt) {
      for (int i = 0; i < 1000 && ReadAll(record_path()).find(recorded) == std::string::npos;
           ++i) {
        usleep(10 * 1000);
      }
      kill(pid, interrupt);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.err = ReadAll(err_path);
    return r;
  }

  std::string Driver() const { return BuildDir() + "/tests/aws_tool_fake_driver"; }
  std::string Tool() const { return BuildDir() + "/bin/tarvex_aws_tool"; }
  std::string record_path() const { return dir_ + "/record"; }
  std::string creds_path() const { return dir_ + "/credentials"; }
  std::string ParamsPath() const { return dir_ + "/params.json"; }

  // Every log file the runs wrote, concatenated.
  std::string AllLogs() {
    std::string all;
    DIR* d = opendir(log_dir_.c_str());
    if (!d) return all;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      all += ReadAll(log_dir_ + "/" + e->d_name);
    }
    closedir(d);
    return all;
  }

  std::string dir_;
  std::string log_dir_;
};

const char kSecret[] = "PLANTED-SECRET-7f3a";

// The last line of 'text', without its line end.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// A refused run or a failed operation: no crash, exit status 1, and
// 'message' as the text of the last line (after the log line's prefix); a
// message ending in "..." is the start of that text.
void ExpectEndsWith(const Result& r, const std::string& message) {
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string last = LastLine(r.err);
  const size_t prefix_end = last.find("] ");
  const std::string text = prefix_end == std::string::npos ? last : last.substr(prefix_end + 2);
  if (message.size() >= 3 && message.compare(message.size() - 3, 3, "...") == 0) {
    EXPECT_EQ(text.rfind(message.substr(0, message.size() - 3), 0), 0u) << r.err;
  } else {
    EXPECT_EQ(text, message) << r.err;
  }
  EXPECT_EQ(r.err.find("stack trace"), std::string::npos) << r.err;
}

const char kCommonText[] = "name: \"c1\"\nphysical_location: \"us-west-2\"\n";

// A parameters file that every command accepts.
Json::Value BaseParams() {
  Json::Value p;
  std::istringstream in(R"({
    "aws_credentials_access_key_id": "AKIDEXAMPLE",
    "aws_credentials_secret_access_key": "secret-key",
    "tarvex_aws_region": "us-west-2",
    "tarvex_aws_cluster_name": "c1",
    "tarvex_aws_zone": "us-west-2a",
    "tarvex_aws_num_vms": 3,
    "tarvex_aws_vm_ip_addresses": " 10.0.0.1, 10.0.0.2,,10.0.0.3 ",
    "tarvex_aws_vm_type": "m5.4xlarge",
    "tarvex_aws_ami_id": "ami-1",
    "tarvex_aws_vpn_vpc_id": "vpc-1",
    "tarvex_aws_vpn_subnet_id": "subnet-1",
    "tarvex_aws_security_group_id": "sg-1",
    "tarvex_aws_cluster_size": "large",
    "tarvex_aws_vm_prefix": "prefix1",
    "tarvex_aws_s3_bucket_name": "bucket1",
    "tarvex_aws_host_name": "host1",
    "tarvex_aws_tags": [{"key": "k1", "value": "v1"}]
  })");
  in >> p;
  return p;
}

std::string ToText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  return Json::writeString(b, v);
}

// 'base' with the members of 'set' replaced and the members named in
// 'remove' (comma-separated) taken out.
Json::Value Patched(Json::Value base, const std::string& set, const std::string& remove) {
  if (!set.empty()) {
    Json::Value patch;
    std::istringstream in(set);
    in >> patch;
    for (const std::string& key : patch.getMemberNames()) base[key] = patch[key];
  }
  std::istringstream names(remove);
  for (std::string key; std::getline(names, key, ',');) base.removeMember(key);
  return base;
}

TEST_F(AwsToolTest, NoCommandWordPrintsUsage) {
  for (const std::string& program : {Tool(), Driver()}) {
    Result r = Run(program, {"--tarvex_aws_params_file=" + ParamsPath()});
    EXPECT_EQ(r.exit_code, 1) << program;
    EXPECT_EQ(r.err.rfind("Insufficient arguments: 1\n\nUsage: tarvex_aws_tool <command> [options]\n"
                          "\nAvailable commands:\n  validate_cluster -tarvex_aws_params_file=<required> \n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("  delete_vms -tarvex_aws_params_file=<required> \n"), std::string::npos);
  }
}

// The help of a disk flag says where the cluster size overrides it.
TEST_F(AwsToolTest, DiskFlagHelpNamesTheSizeOverrides) {
  // The help goes to standard output.
  FILE* out = popen(("'" + Tool() + "' --helpon=aws_tool 2>/dev/null").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), out)) > 0;) text.append(buf, n);
  pclose(out);
  std::string help;  // white space runs made one blank
  for (char c : text) {
    if (c == '\n') c = ' ';
    if (c != ' ' || help.empty() || help.back() != ' ') help += c;
  }
  for (const char* entry :
       {"-tarvex_aws_num_hdds_per_vm (HDDs per VM, at most 16; 0 or below lets the cluster size "
        "choose (small and nextGen 1, medium 3, large and xlarge 6), except that large and xlarge "
        "refuse any such value but -1 outside test mode.) type: int32 default: -1",
        "-tarvex_aws_cluster_ssd_capacity_gb (SSD size in GB; negative means 1638; xlarge always "
        "gets 2047 and nextGen 1900.) type: int32 default: 1638",
        "-tarvex_aws_cluster_hdd_capacity_gb (HDD size in GB (2048 to 4096 outside test mode); "
        "negative means 2048; nextGen always gets 2000.) type: int64 default: 2048"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry << "\n" << help;
  }
}

TEST_F(AwsToolTest, FlagsFromTheEnvironment) {
  WriteFile(ParamsPath(), ToText(BaseParams()));
  Result r = Run(Driver(), {"start_cluster"},
                 {"GFLAGS_TRYFROMENV=tarvex_aws_params_file,http_proxy_ip",
                  "FLAGS_tarvex_aws_params_file=" + ParamsPath()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadAll(record_path()), "== Initialize\n== StartupCloudCluster\n" + std::string(kCommonText));
}

TEST_F(AwsToolTest, UnknownCommandWordAfterInitialization) {
  WriteFile(ParamsPath(), ToText(BaseParams()));
  Result r = Run(Driver(), {"Create_cluster", "--tarvex_aws_params_file=" + ParamsPath()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Incorrect command\n\nUsage: tarvex_aws_tool", 0), 0u) << r.err;
  EXPECT_EQ(ReadAll(record_path()), "== Initialize\n");
}

// One row per refusal, in the order in which the checks run.
struct Refusal {
  const char* command;
  const char* set;     // members replaced in the base file
  const char* remove;  // members taken out of it
  std::vector<std::string> flags;
  std::string fatal;
};

std::string LongText(char c, int n) { return std::string(n, c); }

std::string ManyTags(int n) {
  std::string s = "{\"tarvex_aws_tags\": [";
  for (int i = 0; i < n; ++i) {
    s += (i ? "," : "") + std::string("{\"key\": \"k") + std::to_string(i) + "\", \"value\": \"v\"}";
  }
  return s + "]}";
}

const char kXlargeTarget[] =
    R"({"tarvex_aws_cluster_size": "xlarge", "tarvex_aws_enable_cluster_encryption": true,
        "tarvex_aws_external_target": [{"access_key_id": "a", "secret_access_key": "s",
        "region_name": "r", "bucket_name": "b", "tier_type": "Amazon-S3-standard"}]})";

std::string XlargeTargetWithout(const std::string& member) {
  Json::Value v = Patched(Json::Value(Json::objectValue), kXlargeTarget, "");
  v["tarvex_aws_external_target"][0].removeMember(member);
  return ToText(v);
}

// Every secret-region key, with files that exist, and 'key' set to 'value'.
std::string C2sWith(const std::string& dir, const std::string& key, const Json::Value& value) {
  Json::Value v(Json::objectValue);
  for (const char* k : {"role", "mission", "agency", "base_url", "password"}) {
    v[std::string("aws_credentials_c2s_") + k] = k;
  }
  for (const char* k : {"server_ca_certificate", "client_certificate", "client_private_key"}) {
    v[std::string("aws_credentials_c2s_") + k + "_path"] = dir + "/params.json";
  }
  v[key] = value;
  return ToText(v);
}

std::vector<Refusal> Refusals(const std::string& dir) {
  const std::string c2s_files =
      R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m",
          "aws_credentials_c2s_agency": "a", "aws_credentials_c2s_base_url": "c2s.invalid",
          "aws_credentials_c2s_password": "p",
          "aws_credentials_c2s_server_ca_certificate_path": ")" + dir + R"(/missing.pem"})";
  const std::string no_keys = "aws_credentials_access_key_id,aws_credentials_secret_access_key";
  static std::vector<std::string> keep;  // storage for the texts built here
  keep = {c2s_files, no_keys, LongText('a', 64), ManyTags(51),
          "{\"tarvex_aws_cluster_name\": \"" + LongText('a', 64) + "\"}",
          "{\"tarvex_aws_tags\": [{\"key\": \"" + LongText('k', 129) + "\", \"value\": \"v\"}]}",
          "{\"tarvex_aws_tags\": [{\"key\": \"k\", \"value\": \"" + LongText('v', 257) + "\"}]}",
          XlargeTargetWithout("access_key_id"), XlargeTargetWithout("secret_access_key"),
          XlargeTargetWithout("region_name"), XlargeTargetWithout("bucket_name"),
          XlargeTargetWithout("tier_type"), C2sWith(dir, "aws_credentials_c2s_role", "../../x"),
          C2sWith(dir, "aws_credentials_c2s_agency", "a/b"),
          C2sWith(dir, "aws_gov_cloud", true),
          C2sWith(dir, "aws_credentials_c2s_base_url", "https://c2s.example:8443")};
  const char* nk = keep[1].c_str();
  const std::string doc = "https://docs.aws.amazon.com/AWSCloudFormation/latest/UserGuide/"
                          "quickref-cloudformation.html";
  return {
      // Credentials, for every command.
      {"validate_cluster", "", "aws_credentials_secret_access_key", {},
       "Invalid value provided for 'aws_credentials_secret_access_key'"},
      {"validate_cluster", R"({"aws_credentials_secret_access_key": null})", "", {},
       "Invalid value provided for 'aws_credentials_secret_access_key'"},
      {"start_cluster", "", nk, {},
       "No AWS credentials in the parameters file: give 'aws_credentials_access_key_id' and "
       "'aws_credentials_secret_access_key', or 'aws_credentials_iam_role_arn', or the "
       "'aws_credentials_c2s_*' keys of the secret-region credential service"},
      {"start_cluster", R"({"aws_credentials_c2s_mission": "m"})", nk, {},
       "Invalid value provided for aws_credentials_c2s_role"},
      {"start_cluster", R"({"aws_credentials_c2s_role": "r"})", nk, {},
       "Invalid value provided for 'aws_credentials_c2s_mission'"},
      {"start_cluster", R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m"})",
       nk, {}, "Invalid value provided for 'aws_credentials_c2s_agency'"},
      {"start_cluster",
       R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m",
           "aws_credentials_c2s_agency": "a"})",
       nk, {}, "Invalid value provided for 'aws_credentials_c2s_base_url'"},
      {"start_cluster",
       R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m",
           "aws_credentials_c2s_agency": "a", "aws_credentials_c2s_base_url": "u"})",
       nk, {}, "Invalid value provided for 'aws_credentials_c2s_password'"},
      {"start_cluster",
       R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m",
           "aws_credentials_c2s_agency": "a", "aws_credentials_c2s_base_url": "u",
           "aws_credentials_c2s_password": "p"})",
       nk, {}, "Invalid value provided for 'aws_credentials_c2s_server_ca_certificate_path'"},
      {"start_cluster", keep[0].c_str(), nk, {}, "Failed to read the file: " + dir + "/missing.pem: No such file or directory"},
      // Agency, mission and role become a directory name; GovCloud has no
      // use for the secret-region service.
      {"start_cluster", keep[12].c_str(), nk, {},
       "Invalid value provided for 'aws_credentials_c2s_role': it names a directory of the "
       "certificates and may not hold '/'"},
      {"start_cluster", keep[13].c_str(), nk, {},
       "Invalid value provided for 'aws_credentials_c2s_agency': it names a directory of the "
       "certificates and may not hold '/'"},
      {"start_cluster", keep[15].c_str(), nk, {},
       "Invalid value provided for 'aws_credentials_c2s_base_url': give the host of the "
       "credential service, or host:port, without 'https://' or a path: https://c2s.example:8443"},
      {"start_cluster", keep[14].c_str(), nk, {},
       "'aws_gov_cloud' does not go with the 'aws_credentials_c2s_*' keys of the secret-region "
       "credential service: GovCloud needs 'aws_credentials_access_key_id' and "
       "'aws_credentials_secret_access_key', or 'aws_credentials_iam_role_arn'"},
      // Common parameters.
      {"start_cluster", R"({"aws_gov_cloud": true})", "", {},
       "'aws_gov_cloud' is true, but 'tarvex_aws_region' us-west-2 is no GovCloud region "
       "(us-gov-east-1, us-gov-west-1)"},
      {"validate_cluster", R"({"tarvex_aws_region": "us-gov-west-1"})", "", {},
       "'tarvex_aws_region' us-gov-west-1 is a GovCloud region: set \"aws_gov_cloud\": true"},
      // A value of the wrong kind is refused, not taken for a missing key.
      {"start_cluster", R"({"aws_gov_cloud": "true", "tarvex_aws_region": "us-gov-west-1"})", "",
       {}, "Invalid value provided for 'aws_gov_cloud': give true or false"},
      {"start_cluster", "", "tarvex_aws_region", {},
       "Missing 'tarvex_aws_region' in the parameters file"},
      {"stop_cluster", "", "tarvex_aws_cluster_name", {},
       "Invalid value provided for 'tarvex_aws_cluster_name'"},
      {"stop_cluster", R"({"tarvex_aws_cluster_name": ""})", "", {},
       "Invalid value provided for 'tarvex_aws_cluster_name'"},
      {"start_cluster", R"({"tarvex_aws_region": null})", "", {},
       "Invalid value provided for 'tarvex_aws_region'"},
      {"start_cluster", R"({"tarvex_aws_region": "us-esat-1"})", "", {},
       "Unknown AWS region 'us-esat-1' in 'tarvex_aws_region'; the known regions are: "
       "af-south-1, ..."},
      {"validate_cluster", R"({"tarvex_aws_region": "us-esat-1"})", "", {},
       "Unknown AWS region 'us-esat-1' in 'tarvex_aws_region'; the known regions are: "
       "af-south-1, ..."},
      {"restart_cluster", R"({"tarvex_aws_cluster_name": "-c1"})", "", {},
       "Cluster name validation failed. It can only contain 63 characters, alphanumeric and "
       "supports hyphen everywhere except at beginning and end: -c1"},
      {"destroy_cluster", keep[4].c_str(), "", {},
       "Cluster name cant exceed 63 characters: " + keep[2]},
      // VM configuration.
      {"create_vms", "", "tarvex_aws_zone", {}, "Invalid value provided for 'tarvex_aws_zone'"},
      {"create_vms", R"({"tarvex_aws_zone": null})", "", {},
       "Invalid value provided for 'tarvex_aws_zone'"},
      {"create_vms", R"({"tarvex_aws_num_vms": 601})", "", {},
       "Invalid value provided for 'tarvex_aws_num_vms'. The value should be in the range [0, 600]"},
      {"create_vms", R"({"tarvex_aws_num_vms": "3"})", "", {},
       "Invalid value provided for 'tarvex_aws_num_vms'. The value should be in the range [0, 600]"},
      {"create_vms", R"({"tarvex_aws_num_vms": 3.5})", "", {},
       "Invalid value provided for 'tarvex_aws_num_vms'. The value should be in the range [0, 600]"},
      {"create_vms", "", "tarvex_aws_vm_ip_addresses", {},
       "Invalid value provided for 'tarvex_aws_vm_ip_addresses'"},
      {"create_vms", R"({"tarvex_aws_vm_ip_addresses": "10.0.0.1,10.0.0.2"})", "", {},
       "Number of IP addresses: 2 don't match with the number of instances: 3 to be deployed"},
      {"create_vms", R"({"tarvex_aws_vm_ip_addresses": "10.0.0.1,10.0.0.2,10.0.0.3;rm"})", "", {},
       "Invalid IPv4 address in 'tarvex_aws_vm_ip_addresses': 10.0.0.3;rm"},
      {"create_vms", R"({"tarvex_aws_vm_ip_addresses": "10.0.0.1,10.0.0.2, 10.0.0.1"})", "", {},
       "Duplicate IP address in 'tarvex_aws_vm_ip_addresses': 10.0.0.1"},
      {"create_vms", "", "tarvex_aws_vm_type", {}, "Invalid value provided for 'tarvex_aws_vm_type'"},
      {"create_vms", R"({"tarvex_aws_vm_type": "t2.micro"})", "", {},
       "Instance type: t2.micro is not supported. Supported instance types are: m4.4xlarge,"
       "m4.10xlarge,m4.16xlarge,c4.4xlarge,c4.8xlarge,c3.4xlarge,c3.8xlarge,i3.4xlarge,"
       "i3.8xlarge,i3.16xlarge,d2.4xlarge,m5.4xlarge,m5n.4xlarge"},
      {"create_vms", "", "tarvex_aws_ami_id", {}, "Invalid value provided for 'tarvex_aws_ami_id'"},
      {"create_vms", R"({"tarvex_aws_ami_id": ""})", "", {},
       "Invalid value provided for 'tarvex_aws_ami_id'"},
      {"create_vms", "", "tarvex_aws_vpn_vpc_id", {},
       "Invalid value provided for 'tarvex_aws_vpn_vpc_id'"},
      {"create_vms", "", "tarvex_aws_vpn_subnet_id", {},
       "Invalid value provided for 'tarvex_aws_vpn_subnet_id'"},
      {"create_vms", "", "tarvex_aws_security_group_id", {},
       "Invalid value provided for 'tarvex_aws_security_group_id'"},
      {"create_vms", R"({"tarvex_aws_cluster_size": "Large"})", "", {},
       "Cluster size has to be one of 'small', 'medium', 'large', 'xlarge' or 'nextGen'"},
      {"create_vms", R"({"tarvex_aws_cluster_size": ["small"]})", "", {},
       "Cluster size has to be one of 'small', 'medium', 'large', 'xlarge' or 'nextGen'"},
      {"create_vms", "", "", {"--tarvex_aws_num_hdds_per_vm=0"},
       "Check failed: FLAGS_tarvex_aws_num_hdds_per_vm >= 6 (0 vs. 6) Number of disks per VM "
       "should have a minimum value of 6 for large and xlarge CE option."},
      {"create_vms", R"({"tarvex_aws_cluster_size": "small"})", "", {"--tarvex_aws_num_hdds_per_vm=17"},
       "Invalid value provided for 'aws_num_hdds_per_vm'. The value should be in the range [0, 16] "
       "(--tarvex_aws_num_hdds_per_vm)"},
      {"create_vms", "", "", {"--tarvex_aws_ssd_type="},
       "Invalid value specified for the flag: tarvex_aws_ssd_type"},
      {"create_vms", "", "", {"--tarvex_aws_ssd_type=st1"}, "SSD type: st1 is not supported."},
      {"create_vms", "", "", {"--tarvex_aws_ssd_type=io1"},
       "SSD type io1 needs --tarvex_aws_ssd_provisioned_iops in the range [100, 64000]; given: 0"},
      {"create_vms", "", "", {"--tarvex_aws_ssd_type=io1", "--tarvex_aws_ssd_provisioned_iops=64001"},
       "SSD type io1 needs --tarvex_aws_ssd_provisioned_iops in the range [100, 64000]; given: "
       "64001"},
      {"create_vms", "", "", {"--tarvex_aws_ssd_provisioned_iops=3000"},
       "--tarvex_aws_ssd_provisioned_iops is accepted only with the SSD type io1."},
      {"create_vms", "", "", {"--tarvex_aws_cluster_hdd_capacity_gb=500"},
       "Check failed: aws_cluster_info->hdd_capacity_gb() >= 512 (500 vs. 512) HDD capacity "
       "should be atleast 512GB."},
      {"create_vms", "", "",
       {"--tarvex_aws_cluster_hdd_capacity_gb=2048", "--tarvex_aws_cluster_ssd_capacity_gb=2048"},
       "Check failed: aws_cluster_info->hdd_capacity_gb() > aws_cluster_info->ssd_capacity_gb() "
       "(2048 vs. 2048) HDD capacity should be greater than SSD capacity."},
      {"create_vms", "", "", {"--tarvex_aws_cluster_hdd_capacity_gb=4097"},
       "HDD capacity: 4097 is out of range [2048,4096]"},
      {"create_vms", R"({"tarvex_aws_cluster_size": "nextGen"})", "", {},
       "HDD capacity: 2000 is out of range [2048,4096]"},
      {"create_vms", R"({"tarvex_aws_vm_prefix": "a-b"})", "", {},
       "VM prefix should be alphanumeric: a-b. Check the CloudFormation template page for more "
       "information. " + doc},
      {"create_vms", R"({"tarvex_aws_iam_resources_prefix": "x_y"})", "", {},
       "IAM prefix should be alphanumeric: x_y. Check the CloudFormation template page for more "
       "information. " + doc},
      {"create_vms", R"({"tarvex_aws_vm_prefix": ["p"]})", "", {},
       "Invalid value provided for 'tarvex_aws_vm_prefix': give a text"},
      {"create_vms", R"({"aws_instance_deletion_protection": "yes"})", "", {},
       "Invalid value provided for 'aws_instance_deletion_protection': give true or false"},
      {"create_vms", "", "tarvex_aws_s3_bucket_name", {},
       "Invalid value provided for tarvex_aws_s3_bucket_name"},
      // Tags.
      {"create_vms", R"({"tarvex_aws_tags": {"key": "k"}})", "", {},
       "Invalid value provided for field tarvex_aws_tags"},
      {"create_vms", R"({"tarvex_aws_tags": [{"key": "k"}]})", "", {},
       "Missing key or value in tarvex_aws_tags"},
      {"create_vms", R"({"tarvex_aws_tags": [{"key": {}, "value": "v"}]})", "", {},
       "Invalid key type in tarvex_aws_tags"},
      {"create_vms", R"({"tarvex_aws_tags": [{"key": "", "value": "v"}]})", "", {},
       "Empty key in tarvex_aws_tags"},
      {"create_vms", keep[5].c_str(), "", {},
       "Key " + LongText('k', 129) + " has more than 128 characters"},
      {"create_vms", R"({"tarvex_aws_tags": [{"key": "AWS:x", "value": "v"}]})", "", {},
       "Key AWS:x starts with invalid prefix  'aws:'"},
      {"create_vms", R"({"tarvex_aws_tags": [{"key": "k", "value": []}]})", "", {},
       "Invalid value type in tarvex_aws_tags"},
      {"create_vms", keep[6].c_str(), "", {},
       "Value " + LongText('v', 257) + " has more than 256 characters"},
      {"create_vms",
       R"({"tarvex_aws_tags": [{"key": "k", "value": "1"}, {"key": "K", "value": "2"},
           {"key": "k", "value": "3"}]})",
       "", {}, "Duplicate key k in tarvex_aws_tags"},
      {"create_vms", keep[3].c_str(), "", {}, "AWS does not allow more than 50 tags per resource"},
      // Cluster creation.
      {"create_cluster", R"({"tarvex_aws_replication_factor": 3})", "", {},
       "Invalid replication factor specified: 3 Allowed values are 1 or 2"},
      {"create_cluster", R"({"tarvex_aws_replication_factor": "1"})", "", {},
       "Invalid value provided for 'tarvex_aws_replication_factor': give 1 or 2"},
      {"create_cluster", "", "tarvex_aws_cluster_size", {},
       "Invalid cluster type: . Valid cluster types are small, medium, large, xlarge and nextGen"},
      {"create_cluster", kXlargeTarget, "", {"--tarvex_aws_skip_external_target_registration"},
       "External target details should not be provided if flag: "
       "tarvex_aws_skip_external_target_registration is true."},
      {"create_cluster", R"({"tarvex_aws_external_target": [{}]})", "", {},
       "External target details should not be provided in case of small, medium and large "
       "clusters."},
      {"create_cluster", R"({"tarvex_aws_cluster_size": "xlarge"})", "", {},
       "External target details must be provided in case of XL node and Next Gen clusters."},
      {"create_cluster", keep[7].c_str(), "", {},
       "Access key id must be provided for external target registration."},
      {"create_cluster", keep[8].c_str(), "", {},
       "Secret access key must be provided for external target registration."},
      {"create_cluster", keep[9].c_str(), "", {},
       "Region name must be provided for external target registration."},
      {"create_cluster", keep[10].c_str(), "", {},
       "Bucket name must be provided for external target registration."},
      {"create_cluster", keep[11].c_str(), "", {},
       "AWS Tier type must be provied for external target registration."},
      {"create_cluster",
       R"({"tarvex_aws_cluster_size": "xlarge", "tarvex_aws_external_target": [{"access_key_id":
           "a", "secret_access_key": "s", "region_name": "r", "bucket_name": "b",
           "tier_type": "amazon-s3-standard"}]})",
       "", {},
       "Invalid AWS tier type: amazon-s3-standard. It should be either Amazon-S3-standard or "
       "Amazon-S3-Intelligent."},
      {"create_cluster", kXlargeTarget, "", {"--tarvex_aws_external_target_name="},
       "Target name must be provided for external target registration."},
      {"create_cluster",
       R"({"tarvex_aws_num_vms": 2, "tarvex_aws_vm_ip_addresses": "10.0.0.1,10.0.0.2"})", "", {},
       "For replication factor 2, minimum number of VMs required to create a cluster is: 3"},
      {"create_cluster", R"({"tarvex_aws_replication_factor": 1})", "", {},
       "RF1 is supported only on one node clusters"},
      // Empty, they would reach the cluster creator, which refuses them only
      // once the stack is made.
      {"create_cluster", R"({"tarvex_aws_domain_name": ""})", "", {},
       "Invalid value provided for 'tarvex_aws_domain_name': it is empty; leave the key out for "
       "the default"},
      {"create_cluster", R"({"tarvex_aws_dns_server": null})", "", {},
       "Invalid value provided for 'tarvex_aws_dns_server': it is empty; leave the key out for "
       "the default"},
      {"create_cluster", R"({"tarvex_aws_ntp_servers": ""})", "", {},
       "Invalid value provided for 'tarvex_aws_ntp_servers': it is empty; leave the key out for "
       "the default"},
      {"create_cluster", "", "tarvex_aws_host_name", {},
       "Host name is not provided. Please provide a valid host name."},
      {"create_cluster", R"({"tarvex_aws_host_name": null})", "", {},
       "Host name is not provided. Please provide a valid host name."},
      {"create_cluster", R"({"tarvex_aws_apps_subnet": "10.1.0.0"})", "",
       {"--tarvex_aws_create_cluster_mandatory_apps_subnet"},
       "Apps subnet or subnet mask not provided. Please provide a valid apps subnet and subnet "
       "mask."},
      {"create_cluster", R"({"tarvex_aws_enable_cluster_encryption": "true"})", "", {},
       "Invalid value provided for 'tarvex_aws_enable_cluster_encryption': give true or false"},
      {"create_cluster", kXlargeTarget, "tarvex_aws_enable_cluster_encryption", {},
       "Creating XLarge cluster with encryption disabled is not recommended. This will affect "
       "the cloud tiering speed."},
      // The tool's own checks.
      {"delete_vms", "", "tarvex_aws_vm_ip_addresses", {},
       "Invalid value provided for 'tarvex_aws_vm_ip_addresses'"},
      {"delete_vms", R"({"tarvex_aws_vm_ip_addresses": ""})", "", {},
       "Invalid value provided for 'tarvex_aws_vm_ip_addresses'"},
      {"delete_vms", R"({"tarvex_aws_vm_ip_addresses": "10.0.0.1,host"})", "", {},
       "Invalid IPv4 address in 'tarvex_aws_vm_ip_addresses': host"},
      {"delete_vms", R"({"tarvex_aws_vm_ip_addresses": "10.0.0.1, 10.0.0.1"})", "", {},
       "Duplicate IP address in 'tarvex_aws_vm_ip_addresses': 10.0.0.1"},
      {"start_cluster", "", "", {"--http_proxy_ip=10.9.9.9"},
       "Check failed: FLAGS_http_proxy_port != -1 (-1 vs. -1) Please provide port where Proxy "
       "server listens to."},
      {"start_cluster", "", "", {"--http_proxy_ip=10.9.9.9", "--http_proxy_port=3128",
                                 "--http_proxy_username=bob"},
       "Check failed: !FLAGS_http_proxy_password.empty() Please provide the password for the "
       "Proxy Server User: bob"},
  };
}

TEST_F(AwsToolTest, EveryRefusalEndsTheRunBeforeAnyClusterCall) {
  for (const Refusal& row : Refusals(dir_)) {
    SCOPED_TRACE(std::string(row.command) + " " + row.fatal);
    WriteFile(ParamsPath(), ToText(Patched(BaseParams(), row.set, row.remove)));
    unlink(record_path().c_str());
    std::vector<std::string> args = {row.command, "--tarvex_aws_params_file=" + ParamsPath()};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Run(Driver(), args);
    ExpectEndsWith(r, row.fatal);
    // At most the manager's initialisation ran; no cluster operation.
    std::string record = ReadAll(record_path());
    EXPECT_TRUE(record.empty() || record == "== Initialize\n") << record;
  }
}

TEST_F(AwsToolTest, RefusalsBeforeTheClusterManagerExistInTheRealProgram) {
  struct Row {
    std::string set, remove, fatal;
  } rows[] = {
      {"", "aws_credentials_secret_access_key",
       "Invalid value provided for 'aws_credentials_secret_access_key'"},
      {"", "aws_credentials_access_key_id,aws_credentials_secret_access_key",
       "No AWS credentials in the parameters file: ..."},
      // Empty keys: refused, not a failed check in the connector context.
      {R"({"aws_credentials_access_key_id": ""})", "",
       "Invalid value provided for 'aws_credentials_access_key_id'"},
      {R"({"aws_credentials_access_key_id": null})", "",
       "Invalid value provided for 'aws_credentials_access_key_id'"},
      {R"({"aws_credentials_iam_role_arn": ""})",
       "aws_credentials_access_key_id,aws_credentials_secret_access_key",
       "Invalid value provided for 'aws_credentials_iam_role_arn'"},
  };
  for (const Row& row : rows) {
    WriteFile(ParamsPath(), ToText(Patched(BaseParams(), row.set, row.remove)));
    Result r = Run(Tool(), {"--tarvex_aws_params_file=" + ParamsPath(), "create_cluster"});
    ExpectEndsWith(r, row.fatal);
  }
  // Not JSON: said so, not as a missing key.
  for (const char* text : {"not json {", "[1, 2]"}) {
    WriteFile(ParamsPath(), text);
    Result r = Run(Tool(), {"create_cluster", "--tarvex_aws_params_file=" + ParamsPath()});
    ExpectEndsWith(r, "The parameters file " + ParamsPath() + " is not one JSON object");
  }
  Result r = Run(Tool(), {"create_cluster"});
  ExpectEndsWith(r, "Cloud cluster parameters file is not specifed.");
}

// Files that are not a parameters file end the run at once with their reason.
TEST_F(AwsToolTest, ParametersFileThatCannotBeRead) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string deep = dir_ + "/deep.json";
  WriteFile(deep, std::string(1001, '['));
  const std::string padding(1 << 20, ' ');
  const std::string big = dir_ + "/big.json";
  WriteFile(big, ToText(BaseParams()) + padding);
  // Read under a raised limit; it then fails on the certificate path it names.
  const std::string big_c2s = dir_ + "/big_c2s.json";
  WriteFile(big_c2s, ToText(Patched(BaseParams(), R"({"aws_credentials_c2s_role": "r",
          "aws_credentials_c2s_mission": "m", "aws_credentials_c2s_agency": "a",
          "aws_credentials_c2s_base_url": "u", "aws_credentials_c2s_password": "p",
          "aws_credentials_c2s_server_ca_certificate_path": "/nonexistent"})",
                                    "aws_credentials_access_key_id,"
                                    "aws_credentials_secret_access_key")) +
                         padding);
  struct Row {
    std::string path;
    std::vector<std::string> flags;
    std::string fatal;
    std::string also;  // another line the run must print, if any
  } rows[] = {
      {fifo, {}, "Failed to read the file: " + fifo + ": not a regular file", ""},
      {dir_, {}, "Failed to read the file: " + dir_ + ": not a regular file", ""},
      {"/dev/null", {}, "Failed to read the file: /dev/null: not a regular file", ""},
      {big, {},
       "Failed to read the file: " + big + ": its size of " +
           std::to_string(ToText(BaseParams()).size() + padding.size()) +
           " bytes exceeds the limit of 1048576 bytes (--tarvex_aws_params_file_max_size_bytes)",
       ""},
      {big_c2s, {"--tarvex_aws_params_file_max_size_bytes=2000000"},
       "Failed to read the file: /nonexistent: No such file or directory", ""},
      {deep, {}, "The parameters file " + deep + " is not one JSON object",
       "Invalid JSON: the document does not parse"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::vector<std::string> args = {"stop_cluster", "--tarvex_aws_params_file=" + row.path};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Run(Tool(), args);
    ExpectEndsWith(r, row.fatal);
    if (!row.also.empty()) { EXPECT_NE(r.err.find(row.also), std::string::npos) << r.err; }
  }
}

const char kAwsPartText[] =
    "provider_cluster_info {\n"
    "  aws_cluster_info {\n"
    "    instance_type: \"m5.4xlarge\"\n"
    "    ami_id: \"ami-1\"\n"
    "    vpn_vpc_id: \"vpc-1\"\n"
    "    vpn_subnet_id: \"subnet-1\"\n"
    "    security_group_id: \"sg-1\"\n"
    "    num_hdds_per_vm: 6\n"
    "    hdd_capacity_gb: 2048\n"
    "    ssd_type: \"gp2\"\n"
    "    ssd_capacity_gb: 1638\n"
    "    availability_zone: \"us-west-2a\"\n"
    "    vm_prefix: \"prefix1\"\n"
    "    deletion_protection: false\n"
    "    s3_bucket_name: \"bucket1\"\n"
    "    max_cf_template_size_supported_inline: 51200\n"
    "    max_cf_template_size_supported_s3_bucket: 460800\n"
    "    tags {\n"
    "      key: \"k1\"\n"
    "      value: \"v1\"\n"
    "    }\n"
    "    iam_resources_prefix: \"\"\n"
    "  }\n"
    "}\n";

TEST_F(AwsToolTest, EachCommandCallsItsOperationWithTheDescription) {
  const std::string common = kCommonText;
  const std::string vms = common +
                          "num_vms: 3\n"
                          "vm_ip_addresses: \"10.0.0.1,10.0.0.2,10.0.0.3\"\n" +
                          kAwsPartText;
  const std::string create =
      common +
      "type: kLarge\n"
      "ntp_servers: \"0.pool.ntp.org,1.pool.ntp.org\"\n"
      "dns_server: \"8.8.8.8\"\n"
      "domain_name: \"10.0.0.1\"\n"
      "num_vms: 3\n"
      "vm_ip_addresses: \"10.0.0.1,10.0.0.2,10.0.0.3\"\n" +
      kAwsPartText +
      "replication_factor: 2\n"
      "is_encryption_enabled: false\n"
      "host_name: \"host1\"\n";
  struct Row {
    std::string command, op, description;
  } rows[] = {
      {"validate_cluster", "ValidateCloudTargetConfig", ""},
      {"create_cluster", "CreateCloudCluster", create},
      {"start_cluster", "StartupCloudCluster", common},
      {"stop_cluster", "ShutdownCloudCluster", common},
      {"restart_cluster", "RestartCloudCluster", common},
      {"destroy_cluster", "GarbageCollectCloudCluster", common},
      {"create_vms", "CreateTarvexVMs", vms},
      {"delete_vms", "DeleteTarvexVMs",
       common + "vm_ip_addresses: \" 10.0.0.1, 10.0.0.2,,10.0.0.3 \"\n"},
  };
  WriteFile(ParamsPath(), ToText(BaseParams()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    unlink(record_path().c_str());
    // Flags may stand before the command word.
    Result r = Run(Driver(), {"--tarvex_aws_params_file=" + ParamsPath(), row.command});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadAll(record_path()),
              "== Initialize\n== " + row.op + "\n" + row.description);
  }
  EXPECT_NE(AllLogs().find("Progress: CreateTarvexVMs is running"), std::string::npos);
  EXPECT_NE(AllLogs().find("VMs are created. Please use the following command to add them to "
                           "cluster.\nquelby_cli cluster cloud-join node-ips=<ip1>,<ip2>,...\n"),
            std::string::npos);
}

TEST_F(AwsToolTest, CreateClusterDescriptionVariants) {
  struct Row {
    std::string set, remove;
    std::vector<std::string> flags;
    std::vector<std::string> lines;  // each must appear in the description
  } rows[] = {
      {R"({"tarvex_aws_cluster_size": "xlarge", "tarvex_aws_enable_cluster_encryption": true,
           "aws_gov_cloud": true, "tarvex_aws_region": "us-gov-west-1",
           "tarvex_aws_zone": "us-gov-west-1a", "tarvex_aws_permission_boundary_arn": "arn:pb",
           "tarvex_aws_external_target": [{"access_key_id": "ta", "secret_access_key": "ts",
           "region_name": "tr", "bucket_name": "tb", "tier_type": "Amazon-S3-Intelligent",
           "target_name": "ignored"}, {"junk": 1}]})",
       "", {},
       {"type: kXLarge\n", "ssd_capacity_gb: 2047\n", "is_encryption_enabled: true\n",
        "    external_target {\n      access_key_id: \"ta\"\n      secret_access_key: \"ts\"\n"
        "      region_name: \"tr\"\n      bucket_name: \"tb\"\n      target_name: \"CloudTierTarget\"\n"
        "      tier_type: \"Amazon-S3-Intelligent\"\n      is_gov_target: true\n    }\n",
        "    permission_boundary_arn: \"arn:pb\"\n"}},
      {R"({"tarvex_aws_replication_factor": 1, "tarvex_aws_num_vms": 1,
           "tarvex_aws_vm_ip_addresses": "10.0.0.9", "tarvex_aws_domain_name": "example.test",
           "tarvex_aws_dns_server": "10.0.0.53", "tarvex_aws_ntp_servers": "ntp.test",
           "tarvex_aws_apps_subnet": "10.2.0.0", "tarvex_aws_apps_subnet_mask": "255.255.0.0",
           "tarvex_aws_cluster_size": "medium", "aws_instance_deletion_protection": true})",
       "tarvex_aws_vm_prefix,tarvex_aws_tags", {"--tarvex_aws_create_cluster_mandatory_apps_subnet"},
       {"type: kMedium\n", "replication_factor: 1\n", "domain_name: \"example.test\"\n",
        "dns_server: \"10.0.0.53\"\n", "ntp_servers: \"ntp.test\"\n", "apps_subnet: \"10.2.0.0\"\n",
        "apps_subnet_mask: \"255.255.0.0\"\n", "num_hdds_per_vm: 3\n",
        "deletion_protection: true\n", "vm_prefix: \"tarvexcluster"}},
      {R"({"tarvex_aws_cluster_size": "nextGen", "tarvex_aws_external_target": {"k": "v"}})", "",
       {"--tarvex_aws_test_mode", "--tarvex_aws_skip_external_target_registration",
        "--tarvex_aws_num_hdds_per_vm=4"},
       {"type: kNextGen\n", "num_hdds_per_vm: 4\n", "hdd_capacity_gb: 2000\n",
        "ssd_capacity_gb: 1900\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.set);
    WriteFile(ParamsPath(), ToText(Patched(BaseParams(), row.set, row.remove)));
    unlink(record_path().c_str());
    std::vector<std::string> args = {"create_cluster", "--tarvex_aws_params_file=" + ParamsPath()};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Run(Driver(), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string record = ReadAll(record_path());
    for (const std::string& line : row.lines) EXPECT_NE(record.find(line), std::string::npos) << line << record;
  }
}

TEST_F(AwsToolTest, FailedOperationEndsWithItsTextAndCause) {
  struct Row {
    std::string command, op, fatal;
  } rows[] = {
      {"start_cluster", "Initialize", "Initialization failed"},
      // A failure other than the permission check's own refusal.
      {"validate_cluster", "ValidateCloudTargetConfig",
       "Failed to check the IAM permissions needed to create a cluster"},
      {"create_cluster", "CreateCloudCluster", "Failed to create the cluster"},
      {"start_cluster", "StartupCloudCluster", "Failed to start the cluster"},
      {"stop_cluster", "ShutdownCloudCluster", "Failed to stop the cluster"},
      {"restart_cluster", "RestartCloudCluster", "Failed to restart the cluster"},
      {"destroy_cluster", "GarbageCollectCloudCluster", "Failed to destroy the cluster"},
      {"create_vms", "CreateTarvexVMs", "Failed to create VMs"},
      {"delete_vms", "DeleteTarvexVMs", "Failed to delete VMs"},
  };
  WriteFile(ParamsPath(), ToText(BaseParams()));
  for (const Row& row : rows) {
    std::string env = "TARVEX_FAKE_MANAGER_FAIL=" + row.op;
    Result r = Run(Driver(), {row.command, "--tarvex_aws_params_file=" + ParamsPath()}, {env});
    SCOPED_TRACE(row.command);
    // The cause follows what failed, on one line.
    ExpectEndsWith(r, row.fatal + ": planned failure (kCloudInternalError)");
  }
  // Without a detail, the cause is the last error line that names one, not a
  // line with only the type.
  Result r = Run(Driver(), {"create_cluster", "--tarvex_aws_params_file=" + ParamsPath()},
                 {"TARVEX_FAKE_MANAGER_FAIL=CreateCloudCluster:quiet"});
  ExpectEndsWith(r, "Failed to create the cluster: planned failure, logged (kCloudInternalError)");
}

// An interrupted command says that AWS goes on with what it was asked, and
// still ends by the signal.
TEST_F(AwsToolTest, InterruptedCommandSaysWhatGoesOn) {
  struct Row {
    std::string command, op;
    int sig;
    std::string more = "";
  } rows[] = {
      {"stop_cluster", "ShutdownCloudCluster", SIGINT},
      {"create_cluster", "CreateCloudCluster", SIGTERM,
       " A stack it made stays until destroy_cluster removes it."},
      {"destroy_cluster", "GarbageCollectCloudCluster", SIGTERM},
      // The initialization, which may assume a role, comes first.
      {"create_vms", "Initialize", SIGINT},
  };
  WriteFile(ParamsPath(), ToText(BaseParams()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    unlink(record_path().c_str());
    Result r = Run(Driver(), {row.command, "--tarvex_aws_params_file=" + ParamsPath()},
                   {"TARVEX_FAKE_MANAGER_FAIL=" + row.op + ":hang"}, row.sig, "== " + row.op);
    EXPECT_EQ(row.sig, r.signal) << r.err;
    EXPECT_EQ(LastLine(r.err), "Interrupted: " + row.command +
                                   " stopped waiting, but what it had already asked AWS to do "
                                   "goes on; nothing is undone." + row.more)
        << r.err;
  }
}

TEST_F(AwsToolTest, PlantedSecretsNeverReachLogsOrStderr) {
  const std::string key_path = dir_ + "/client.key";
  WriteFile(key_path, std::string("-----BEGIN PRIVATE KEY-----\n") + kSecret +
                          "\n-----END PRIVATE KEY-----\n");
  WriteFile(dir_ + "/ca.pem", "ca");
  WriteFile(dir_ + "/client.pem", "cert");
  Json::Value target(Json::objectValue);
  target["access_key_id"] = "ta";
  target["secret_access_key"] = kSecret;
  target["region_name"] = "tr";
  target["bucket_name"] = "tb";
  target["tier_type"] = "Amazon-S3-standard";
  Json::Value keys = Patched(BaseParams(), R"({"tarvex_aws_cluster_size": "xlarge",
      "tarvex_aws_enable_cluster_encryption": true})", "");
  keys["aws_credentials_secret_access_key"] = kSecret;
  keys["tarvex_aws_external_target"].append(target);
  Json::Value c2s = Patched(BaseParams(), "",
                            "aws_credentials_access_key_id,aws_credentials_secret_access_key");
  c2s["aws_credentials_c2s_role"] = "r";
  c2s["aws_credentials_c2s_mission"] = "m";
  c2s["aws_credentials_c2s_agency"] = "a";
  c2s["aws_credentials_c2s_base_url"] = "c2s.invalid";
  c2s["aws_credentials_c2s_password"] = kSecret;
  c2s["aws_credentials_c2s_server_ca_certificate_path"] = dir_ + "/ca.pem";
  c2s["aws_credentials_c2s_client_certificate_path"] = dir_ + "/client.pem";
  c2s["aws_credentials_c2s_client_private_key_path"] = key_path;
  // A secret where a number or an array is expected must not be shown in
  // the warning either.
  Json::Value misplaced_target = keys;
  misplaced_target["tarvex_aws_cluster_size"] = "large";
  misplaced_target["tarvex_aws_external_target"] = Json::Value(Json::objectValue);
  misplaced_target["tarvex_aws_external_target"]["secret_access_key"] = kSecret;
  Json::Value misplaced_count = keys;
  misplaced_count["tarvex_aws_num_vms"] = kSecret;

  struct Row {
    Json::Value params;
    std::string command;
    std::string fail;
  } rows[] = {
      {keys, "create_cluster", ""},
      {keys, "create_cluster", "CreateCloudCluster"},
      {c2s, "create_vms", ""},
      {c2s, "start_cluster", "StartupCloudCluster"},
      {misplaced_target, "create_cluster", ""},
      {misplaced_count, "create_vms", ""},
  };
  for (const Row& row : rows) {
    WriteFile(ParamsPath(), ToText(row.params));
    Result r = Run(Driver(), {row.command, "--tarvex_aws_params_file=" + ParamsPath(), "--v=3"},
                   {"TARVEX_FAKE_MANAGER_FAIL=" + row.fail});
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
  }
  const std::string logs = AllLogs();
  EXPECT_FALSE(logs.empty());
  EXPECT_EQ(logs.find(kSecret), std::string::npos) << logs;
  // The descriptions did reach the log, without their secrets.
  EXPECT_NE(logs.find("access_key_id: \"ta\""), std::string::npos);
  // The failing runs dumped their trace pages: the traced description is
  // there with its secrets hidden, and only the owner may read the files.
  int dumps = 0;
  bool hidden = false;
  DIR* d = opendir(log_dir_.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find("active_mem_traces") == std::string::npos) continue;
    ++dumps;
    const std::string path = log_dir_ + "/" + name;
    const std::string page = ReadAll(path);
    hidden = hidden || page.find("[hidden]") != std::string::npos;
    EXPECT_EQ(page.find(kSecret), std::string::npos) << name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  closedir(d);
  EXPECT_GE(dumps, 2);  // at least the two planned failures
  EXPECT_TRUE(hidden);
}

TEST_F(AwsToolTest, CredentialsFromTheParametersFile) {
  WriteFile(dir_ + "/ca.pem", "CA-PEM");
  WriteFile(dir_ + "/client.pem", "CLIENT-PEM");
  WriteFile(dir_ + "/client.key", "KEY-PEM");
  const std::string c2s =
      R"({"aws_credentials_c2s_role": "r", "aws_credentials_c2s_mission": "m",
          "aws_credentials_c2s_agency": "a", "aws_credentials_c2s_base_url": "c2s.invalid",
          "aws_credentials_c2s_password": "p",
          "aws_credentials_c2s_server_ca_certificate_path": ")" + dir_ + R"(/ca.pem",
          "aws_credentials_c2s_client_certificate_path": ")" + dir_ + R"(/client.pem",
          "aws_credentials_c2s_client_private_key_path": ")" + dir_ + R"(/client.key"})";
  const std::string no_keys = "aws_credentials_access_key_id,aws_credentials_secret_access_key";
  const std::string c2s_text =
      "  c2s_server_cap_info {\n    agency: \"a\"\n    mission: \"m\"\n    role: \"r\"\n"
      "    base_url: \"c2s.invalid\"\n    server_ca_certificate: \"CA-PEM\"\n"
      "    client_certificate: \"CLIENT-PEM\"\n  }\n";
  struct Row {
    std::string set, remove, text;
  } rows[] = {
      {"", "", "aws_credentials {\n  access_key_id: \"AKIDEXAMPLE\"\n  auth_method: kUseIAMUser\n}\n"},
      // A role is read only without an access key.
      {R"({"aws_credentials_iam_role_arn": "arn:r"})", "",
       "aws_credentials {\n  access_key_id: \"AKIDEXAMPLE\"\n  auth_method: kUseIAMUser\n}\n"},
      {R"({"aws_credentials_iam_role_arn": "arn:r", "aws_credentials_c2s_role": 1})", no_keys,
       "aws_credentials {\n  auth_method: kUseIAMRole\n  iam_role_arn: \"arn:r\"\n}\n"},
      {c2s, no_keys,
       "aws_credentials {\n  subscription_type: kAWSC2S\n  auth_method: kUseIAMRole\n" + c2s_text +
           "}\n"},
      {R"({"aws_credentials_iam_role_arn": "arn:r", "aws_gov_cloud": true,
           "tarvex_aws_region": "us-gov-west-1"})",
       no_keys,
       "aws_credentials {\n  subscription_type: kAWSGovCloud\n  auth_method: kUseIAMRole\n"
       "  iam_role_arn: \"arn:r\"\n}\n"},
  };
  for (const Row& row : rows) {
    WriteFile(ParamsPath(), ToText(Patched(BaseParams(), row.set, row.remove)));
    Result r = Run(Driver(), {"validate_cluster", "--tarvex_aws_params_file=" + ParamsPath()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadAll(creds_path()), row.text) << row.set;
  }
}

TEST_F(AwsToolTest, ProxySettings) {
  struct Row {
    std::vector<std::string> flags;
    std::string proxy;  // last line of the credentials file, empty for none
  } rows[] = {
      {{}, ""},
      {{"--http_proxy_ip=10.9.9.9", "--http_proxy_port=3128", "--http_proxy_password=pw"},
       "proxy 10.9.9.9:3128 user '' password empty\n"},
      {{"--http_proxy_ip=10.9.9.9", "--http_proxy_port=3128", "--http_proxy_username=bob",
        "--http_proxy_password=pw"},
       "proxy 10.9.9.9:3128 user 'bob' password set\n"},
  };
  WriteFile(ParamsPath(), ToText(BaseParams()));
  for (const Row& row : rows) {
    std::vector<std::string> args = {"validate_cluster", "--tarvex_aws_params_file=" + ParamsPath()};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Run(Driver(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string creds = ReadAll(creds_path());
    size_t at = creds.find("proxy ");
    EXPECT_EQ(at == std::string::npos ? "" : creds.substr(at), row.proxy);
  }
}

// A key of the tool's own form that no command reads is likely misspelt:
// named on standard error, the run goes on; other keys pass in silence.
TEST_F(AwsToolTest, MisspeltKeysAreNamed) {
  WriteFile(ParamsPath(), ToText(Patched(BaseParams(),
                                         R"({"tarvex_aws_enable_cluster_encrytion": true,
                                             "aws_instance_deletion_protect": true,
                                             "comment": "made by hand"})",
                                         "")));
  Result r = Run(Driver(), {"create_cluster", "--tarvex_aws_params_file=" + ParamsPath()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "Ignored key 'aws_instance_deletion_protect' of the parameters file: no command reads "
            "it\nIgnored key 'tarvex_aws_enable_cluster_encrytion' of the parameters file: no "
            "command reads it\n");
  EXPECT_NE(ReadAll(record_path()).find("is_encryption_enabled: false\n"), std::string::npos);
}

TEST_F(AwsToolTest, AcceptedEdgeValues) {
  std::string ips;
  for (int i = 0; i < 600; ++i) ips += (i ? "," : "") + std::string("10.0.") + std::to_string(i / 250) + "." + std::to_string(i % 250);
  struct Row {
    std::string command, set;
    std::vector<std::string> flags;
    std::string line;  // must appear in the description
  } rows[] = {
      {"start_cluster", R"({"tarvex_aws_cluster_name": "a"})", {}, "name: \"a\"\n"},
      {"start_cluster", R"({"tarvex_aws_cluster_name": "A-1-b"})", {}, "name: \"A-1-b\"\n"},
      {"start_cluster", "{\"tarvex_aws_cluster_name\": \"" + std::string(63, 'x') + "\"}", {},
       std::string(63, 'x')},
      {"create_vms", R"({"tarvex_aws_num_vms": 1, "tarvex_aws_vm_ip_addresses": "10.0.0.7"})", {},
       "num_vms: 1\n"},
      {"create_vms", "{\"tarvex_aws_num_vms\": 600, \"tarvex_aws_vm_ip_addresses\": \"" + ips + "\"}",
       {}, "num_vms: 600\n"},
      {"create_vms", ManyTags(50), {}, "key: \"k49\"\n"},
      {"create_vms",
       "{\"tarvex_aws_tags\": [{\"key\": \"xaws:y\", \"value\": \"" + std::string(256, 'v') + "\"}]}",
       {}, "key: \"xaws:y\"\n"},
      {"create_vms", R"({"tarvex_aws_vm_prefix": ""})", {}, "vm_prefix: \"\"\n"},
      {"create_vms", "", {"--tarvex_aws_cluster_hdd_capacity_gb=4096"}, "hdd_capacity_gb: 4096\n"},
      {"create_vms", R"({"tarvex_aws_cluster_size": "xlarge"})",
       {"--tarvex_aws_cluster_ssd_capacity_gb=100"}, "ssd_capacity_gb: 2047\n"},
      {"create_vms", R"({"tarvex_aws_vm_type": "t2.micro"})", {"--tarvex_aws_test_mode"},
       "instance_type: \"t2.micro\"\n"},
      {"create_cluster", R"({"tarvex_aws_cluster_size": "xlarge"})",
       {"--notarvex_aws_check_xlarge_encryption_enabled",
        "--tarvex_aws_skip_external_target_registration"},
       "type: kXLarge\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.set);
    WriteFile(ParamsPath(), ToText(Patched(BaseParams(), row.set, "")));
    unlink(record_path().c_str());
    std::vector<std::string> args = {row.command, "--tarvex_aws_params_file=" + ParamsPath()};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Run(Driver(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(ReadAll(record_path()).find(row.line), std::string::npos);
  }
}

}  // namespace
