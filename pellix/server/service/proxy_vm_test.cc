/*
 * Runs the proxy VM package upgrade, the reading of the VM's executable list and the VM state
 * queries against real files and a fake virsh. The fixture points the process-wide node paths into
 * a temporary directory. Its packages are built in memory as ustar archives, gzipped to the
 * package path and unpacked by the upgrade through tar. The last two tests reach the same code
 * through the service hooks and the catalogue build. Paths, hooks, catalogue files, command runner
 * and retry sleeper are global state, so a test that replaces them has to put them back before the
 * next one runs.
 */
#include "pellix/server/service/proxy_vm.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "util/hal/platform.h"
#include "util/hal/node_model_seam.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/utils/exec_util.h"
#include "util/utils/fs.h"
#include "util/utils/node_paths.h"

namespace pellix::server::service {
namespace {

namespace fsys = std::filesystem;

// One member of a ustar archive.
struct Member {
  // Cut to 100 bytes, the size of the ustar name field. The prefix field is left empty, so a
  // longer path would lose its tail.
  std::string name;
  // Reaches the archive only for type '0'; for the other types the header gives size 0 and no data
  // follows.
  std::string content;
  char type = '0';  // '0' file, '5' directory, '2' symbolic link
  std::string link;
};

// Fills width - 1 bytes with zero-padded octal digits and puts the terminating NUL in the last
// one: width 8 and 0644 give "0000644". A value with more digits than fit would lose its low
// digits.
void Octal(char* field, size_t width, uint64_t v) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
}

// A ustar archive of the members, as GNU tar reads it.
std::string Ustar(const std::vector<Member>& members) {
  std::string out;
  for (const auto& m : members) {
    // Starts as zeros so that the fields not set below, such as the owner names and the prefix,
    // read as empty.
    char h[512] = {};
    std::memcpy(h, m.name.data(), std::min<size_t>(m.name.size(), 100));
    Octal(h + 100, 8, m.type == '5' ? 0755 : 0644);
    Octal(h + 108, 8, 0);
    Octal(h + 116, 8, 0);
    Octal(h + 124, 12, m.type == '0' ? m.content.size() : 0);
    // A fixed modification time makes the archive bytes depend on the members alone.
    Octal(h + 136, 12, 1700000000);
    h[156] = m.type;
    std::memcpy(h + 157, m.link.data(), std::min<size_t>(m.link.size(), 100));
    // Six bytes take in the NUL after "ustar", while the version "00" that follows has none.
    // Together they mark the POSIX layout, as opposed to the older GNU one.
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is defined over the header with its own field counted as eight spaces, so the
    // blanks must be in place before the sum is taken.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Writes six digits and a NUL; the eighth byte keeps its space from above, which is the
    // customary form of this field.
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (m.type == '0') {
      out += m.content;
      // Pads the data to a whole block: the 11 bytes of "new ramdisk" get 501 zeros. The outer
      // remainder keeps empty content, or content of exactly 512 bytes, from gaining a block of
      // padding.
      out.append((512 - m.content.size() % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// marks the test as failed but does not stop the caller.
void WriteGzip(const std::string& path, const std::string& data) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  // Closing flushes the last compressed data and the gzip trailer; without it the file would be
  // cut short.
  gzclose(gz);
}

// A file that cannot be opened gives an empty string, so comparing the result with non-empty text
// also proves that the file exists.
std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Names of every entry under dir, relative to it.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> out;
  if (!fsys::exists(dir)) return out;
  // The iterator lists symbolic links without descending into them. fsys::relative resolves links
  // first, so a link appears under its target's path: data/proxy_vm/lnk pointing to "../" is
  // listed from the root as "data".
  for (const auto& e : fsys::recursive_directory_iterator(dir)) out.insert(fsys::relative(e.path(), dir).string());
  return out;
}

// A file system that reports its remove of one path as not found after
// taking the file away itself, as if it vanished after the existence check.
class VanishingFs : public util::utils::FS {
 public:
  VanishingFs(std::shared_ptr<util::utils::FS> os, std::string vanishing)
      : os_(std::move(os)), vanishing_(std::move(vanishing)) {}
  Error Chmod(const std::string& n, uint32_t m) override { return os_->Chmod(n, m); }
  Error Chtimes(const std::string& n, std::chrono::system_clock::time_point a,
                std::chrono::system_clock::time_point m) override {
    return os_->Chtimes(n, a, m);
  }
  Result<std::unique_ptr<util::utils::File>> Create(const std::string& n) override { return os_->Create(n); }
  Error Mkdir(const std::string& n, uint32_t m) override { return os_->Mkdir(n, m); }
  Error MkdirAll(const std::string& p, uint32_t m) override { return os_->MkdirAll(p, m); }
  std::string Name() const override { return "vanishing"; }
  Result<std::unique_ptr<util::utils::File>> Open(const std::string& n) override { return os_->Open(n); }
  Result<std::unique_ptr<util::utils::File>> OpenFile(const std::string& n, int f, uint32_t m) override {
    return os_->OpenFile(n, f, m);
  }
  Error Remove(const std::string& n) override {
    // Takes the file away behind the wrapped file system, so the call below meets a missing path
    // and returns its genuine error. The match is on the exact text, so the path must be spelled
    // as the upgrade spells it.
    if (n == vanishing_) ::unlink(n.c_str());
    return os_->Remove(n);
  }
  Error RemoveAll(const std::string& p) override { return os_->RemoveAll(p); }
  Error Rename(const std::string& a, const std::string& b) override { return os_->Rename(a, b); }
  Result<util::utils::FileInfo> Stat(const std::string& n) override { return os_->Stat(n); }
  Result<std::vector<std::string>> ReadDir(const std::string& n) override { return os_->ReadDir(n); }

 private:
  std::shared_ptr<util::utils::FS> os_;
  std::string vanishing_;
};

// Gives each test its own software and data directories. The VM directory is deliberately not
// created, so a test can tell whether the upgrade made it.
class ProxyVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies the whole structure, so paths that a single test changes later, such as pigz, are
    // restored by the teardown as well.
    saved_ = util::utils::Paths();
    ::mkdir(dir_.Path("software").c_str(), 0755);
    ::mkdir(dir_.Path("data").c_str(), 0755);
    util::utils::Paths().proxy_vm_package = dir_.Path("software/proxyvm.tar.gz");
    util::utils::Paths().proxy_vm_dir = dir_.Path("data/proxy_vm");
    sc_.fs = util::utils::NewOsFs();
  }
  void TearDown() override { util::utils::Paths() = saved_; }

  std::string Pkg() const { return util::utils::Paths().proxy_vm_package; }
  std::string VmDir() const { return util::utils::Paths().proxy_vm_dir; }
  std::string InVm(const std::string& name) const { return VmDir() + "/" + name; }
  // Sets the mode explicitly after writing, because the upgrade refuses a package that group or
  // others can write, and a umask of 002 would leave the new file at 0664.
  void Package(const std::vector<Member>& members) {
    WriteGzip(Pkg(), Ustar(members));
    ::chmod(Pkg().c_str(), 0644);
  }
  // Also creates the missing parent directories, so putting a file under VmDir() stands for an
  // earlier installation.
  void Put(const std::string& path, const std::string& content) {
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path) << content;
  }
  Error Upgrade() { return ServiceHandlerChackAndUpgradeProxyVM(util::utils::Context::Background(), sc_); }

  ::tarvex::testing::ScopedTempDir dir_{"proxy_vm_test"};
  util::utils::NodePaths saved_;
  // Carries the file system the upgrade works through; a test can swap fs to inject a failure.
  util::utils::SystemContext sc_;
};

TEST_F(ProxyVmTest, NoPackageTouchesNothing) {
  // An Error converts to true when it holds a failure, so this expects success: a missing package
  // is the ordinary case.
  EXPECT_FALSE(Upgrade());
  EXPECT_FALSE(fsys::exists(VmDir()));
}

TEST_F(ProxyVmTest, WorkingRamdiskBecomesBase) {
  // With and without the parallel gzip.
  for (const std::string& pigz : {std::string("/usr/bin/pigz"), dir_.Path("no_pigz")}) {
    SCOPED_TRACE(pigz);
    util::utils::Paths().pigz = pigz;
    // A base ramdisk left by the first pass would be kept by the second, which would then prove
    // nothing about its own unpacking.
    fsys::remove_all(VmDir());
    Package({{"ramdisk.qcow2", "new ramdisk"}, {"exec_list.conf", "a\nb\n"}, {"cloudInit.qcow2", "new init"}});
    ASSERT_FALSE(Upgrade());
    EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "new ramdisk");
    EXPECT_EQ(Read(InVm("cloudInit.qcow2")), "new init");
    // The exact set shows that the ramdisk was renamed and not copied, since no ramdisk.qcow2 is
    // left beside the base.
    EXPECT_EQ(Tree(VmDir()), (std::set<std::string>{"ramdisk-base.qcow2", "exec_list.conf", "cloudInit.qcow2"}));
    EXPECT_FALSE(fsys::exists(Pkg()));
    EXPECT_EQ(fsys::status(VmDir()).permissions(), fsys::perms(0755));
    // A second run finds no package and changes nothing.
    EXPECT_FALSE(Upgrade());
    EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "new ramdisk");
  }
}

// An installed base takes precedence over the packaged ramdisk, which is discarded, yet the run
// counts as a success and uses up the package.
TEST_F(ProxyVmTest, ExistingBaseRamdiskKept) {
  Put(InVm("ramdisk-base.qcow2"), "old base");
  Put(InVm("cloudInit.qcow2"), "old init");
  Package({{"ramdisk.qcow2", "new ramdisk"}});
  ASSERT_FALSE(Upgrade());
  EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "old base");
  EXPECT_EQ(Tree(VmDir()), (std::set<std::string>{"ramdisk-base.qcow2"}));  // old cloud-init disk removed
  EXPECT_FALSE(fsys::exists(Pkg()));
}

// A not-found error from the removal must count as done, because the file is gone either way. The
// file is put in place first so that the upgrade gets as far as removing it.
TEST_F(ProxyVmTest, VanishedCloudInitDiskGoesOn) {
  Put(InVm("cloudInit.qcow2"), "old init");
  Package({{"ramdisk.qcow2", "new ramdisk"}});
  sc_.fs = std::make_shared<VanishingFs>(util::utils::NewOsFs(), InVm("cloudInit.qcow2"));
  ASSERT_FALSE(Upgrade());
  EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "new ramdisk");
  EXPECT_FALSE(fsys::exists(Pkg()));
}

TEST_F(ProxyVmTest, PackageWithoutRamdiskFailsAndStays) {
  Package({{"exec_list.conf", "a\n"}});
  Error err = Upgrade();
  ASSERT_TRUE(err);
  // rfind with position 0 tests for a prefix; the system's own error text after the colon is left
  // open.
  EXPECT_EQ(err.Message().rfind("failed to move ramdisk " + InVm("ramdisk.qcow2") + " to " +
                                    InVm("ramdisk-base.qcow2") + ": ",
                                0),
            0u)
      << err.Message();
  EXPECT_TRUE(fsys::exists(Pkg()));
}

TEST_F(ProxyVmTest, MembersOutsideTheDirectoryLeaveNothingOutside) {
  const std::string outside = dir_.Path("data/outside");
  // Each member tries another way out of data/proxy_vm: a parent step, parent steps behind a
  // directory name, an absolute path, and a link to the parent followed by a member written
  // through that link.
  Package({{"../outside", "dotdot"},
           {"a/../../outside2", "dotdot2"},
           {dir_.Path("data/absolute"), "absolute"},
           {"lnk", "", '2', "../"},
           {"lnk/through_link", "link"},
           {"ramdisk.qcow2", "new ramdisk"}});
  // The result is kept and checked last, because a failed ASSERT_TRUE would end the test before
  // the files outside are looked for.
  Error err = Upgrade();
  EXPECT_EQ(Tree(dir_.Path("data")).count("outside"), 0u);
  EXPECT_EQ(Tree(dir_.Path("data")).count("outside2"), 0u);
  EXPECT_EQ(Tree(dir_.Path("data")).count("absolute"), 0u);
  EXPECT_EQ(Tree(dir_.Path("data")).count("through_link"), 0u);
  EXPECT_FALSE(fsys::exists(dir_.Path("outside")));
  // Catches stray entries under names the checks above do not foresee. The bare "data" is the
  // directory made in SetUp, and also how Tree lists the link lnk if it was extracted.
  for (const auto& name : Tree(dir_.path())) {
    EXPECT_TRUE(name.rfind("data/proxy_vm", 0) == 0 || name.rfind("software", 0) == 0 || name == "data") << name;
  }
  // tar reports the members it refused: the upgrade fails and keeps the package.
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("failed to extract proxy vm package " + Pkg() + ": Failed to execute [tar "),
            std::string::npos)
      << err.Message();
  EXPECT_TRUE(fsys::exists(Pkg()));
}

TEST_F(ProxyVmTest, CorruptPackageStays) {
  Put(InVm("ramdisk-base.qcow2"), "old base");
  // Has the two gzip signature bytes but no valid header after them: a space stands where gzip
  // expects the compression method.
  std::ofstream(Pkg()) << "\x1f\x8b garbage that is not gzip";
  ::chmod(Pkg().c_str(), 0644);
  Error err = Upgrade();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("failed to extract proxy vm package " + Pkg() + ": Failed to execute [tar ", 0), 0u)
      << err.Message();
  EXPECT_TRUE(fsys::exists(Pkg()));
  // The failed extraction must leave the installed ramdisk as it was.
  EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "old base");
}

TEST_F(ProxyVmTest, UntrustedPackageRefused) {
  struct Case {
    std::string name;
    // Runs once a sound package is in place and spoils one property of it or of its directory.
    std::function<void()> make;
    std::string reason;
  };
  // The link case points at a valid archive, so the link itself is the only ground for refusal.
  const std::string real = dir_.Path("elsewhere.tar.gz");
  const std::string softwareDir = dir_.Path("software");
  const std::vector<Case> cases = {
      {"symbolic link",
       [&] {
         WriteGzip(real, Ustar({{"ramdisk.qcow2", "x"}}));
         ::symlink(real.c_str(), Pkg().c_str());
       },
       "it is a symbolic link"},
      {"group writable", [&] { ::chmod(Pkg().c_str(), 0664); }, "it is writable by group or others"},
      {"world writable", [&] { ::chmod(Pkg().c_str(), 0646); }, "it is writable by group or others"},
      {"another owner", [&] { ASSERT_EQ(::chown(Pkg().c_str(), 65534, 65534), 0); }, "it is owned by uid 65534"},
      {"writable directory", [&] { ::chmod(softwareDir.c_str(), 0777); },
       "its directory " + softwareDir + " is writable by group or others"},
      {"directory of another owner", [&] { ASSERT_EQ(::chown(softwareDir.c_str(), 65534, 65534), 0); },
       "its directory " + softwareDir + " is owned by uid 65534"},
      {"not a regular file",
       [&] {
         ::unlink(Pkg().c_str());
         ::mkfifo(Pkg().c_str(), 0644);
       },
       "it is not a regular file"},
  };
  // Each pass starts from a sound state. The old package is unlinked first, since writing to a
  // leftover symbolic link would go through to its target, and the directory gets its mode and
  // owner back so that an earlier case's reason is not reported again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reason.find("owned by") != std::string::npos && ::geteuid() != 0) continue;  // chown needs root
    ::unlink(Pkg().c_str());
    ::chmod(softwareDir.c_str(), 0755);
    ASSERT_EQ(::chown(softwareDir.c_str(), ::geteuid(), ::getegid()), 0);
    Package({{"ramdisk.qcow2", "x"}});
    // symlink fails when its path already exists, so the package just written has to go first.
    if (c.name == "symbolic link") ::unlink(Pkg().c_str());
    c.make();
    Error err = Upgrade();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "refusing proxy vm package " + Pkg() + ": " + c.reason);
    // The refusal comes before the VM directory is created, so nothing has been unpacked.
    EXPECT_FALSE(fsys::exists(VmDir()));
    // symlink_status does not follow links, so this checks the package path itself, be it a file,
    // a link or a FIFO.
    EXPECT_TRUE(fsys::exists(fsys::symlink_status(Pkg())));
  }
  ::unlink(Pkg().c_str());
  ::chmod(softwareDir.c_str(), 0755);
}

TEST(VmServiceListTest, NonEmptyLinesAsWritten) {
  ::tarvex::testing::ScopedTempDir dir("vm_list_test");
  std::ofstream(dir.Path("exec_list.conf")) << "proxy_server\n\nsmb_proxy \n";
  // The blank line is dropped, but "smb_proxy " keeps its trailing space: lines are not trimmed. A
  // missing file, below, gives an empty list and no error.
  auto [set, err] = getVMServiceList(dir.Path("exec_list.conf"));
  EXPECT_FALSE(err);
  EXPECT_EQ(set, (std::set<std::string>{"proxy_server", "smb_proxy "}));
  auto [none, err2] = getVMServiceList(dir.Path("missing"));
  EXPECT_FALSE(err2);
  EXPECT_TRUE(none.empty());
}

// A command runner whose virsh prints a fixed listing or fails.
class FakeVirsh : public util::utils::ExecuteUtilServicer {
 public:
  std::string listing;
  bool fail = false;
  // Counts the commands run, so a test can tell that virsh was not asked at all.
  int calls = 0;
  Result<std::string> Execute(const std::string& name, const util::utils::Args&) override {
    ++calls;
    // A program other than /usr/bin/virsh fails too, so a query through the wrong path cannot pass
    // as a running VM.
    if (name != "/usr/bin/virsh" || fail) return {"error: failed to connect", Error::New("exit status 1")};
    return {listing, Error()};
  }
  // The sudo and timed forms all end in Execute, so the count and the failure switch apply
  // whichever form the tested code picks.
  Result<std::string> SudoExecute(const std::string& n, const util::utils::Args& a) override { return Execute(n, a); }
  std::string SudoExecuteOrPanic(const std::string& n, const util::utils::Args& a) override { return Execute(n, a).first; }
  Result<std::string> SudoTimedExecute(int64_t, const std::string& n, const util::utils::Args& a) override {
    return Execute(n, a);
  }
  Result<std::string> TimedExecute(int64_t, const std::string& n, const util::utils::Args& a) override {
    return Execute(n, a);
  }
  std::tuple<std::string, std::string, Error> ExecutePipedCommands(
      const std::vector<util::utils::PipedCommand>&) override {
    return {"", "", Error::New("no pipes here")};
  }
};

TEST(CheckVmRunningTest, StateFromVirsh) {
  FakeVirsh virsh;
  // The runner is a local object behind a global pointer, so the old one must be put back before
  // this test returns.
  auto* old = util::utils::SetExUtilsForTest(&virsh);
  // Replaces the waits between retries with nothing, so the failing command below does not slow
  // the test.
  util::utils::SetRetrySleeperForTest([](std::chrono::milliseconds) {});
  virsh.listing =
      " Id   Name    State\n-----------------------\n 1    proxy   running\n -    other   shut off\n";
  EXPECT_TRUE(CheckVMRunning("proxy"));
  EXPECT_FALSE(CheckVMRunning("other"));
  EXPECT_FALSE(CheckVMRunning("absent"));
  // A failed query counts as not running, although the listing still shows the VM as running.
  virsh.fail = true;
  EXPECT_FALSE(CheckVMRunning("proxy"));
  util::utils::SetExUtilsForTest(old);
  util::utils::SetRetrySleeperForTest(nullptr);
}

TEST(VmServiceStatusTest, Table) {
  struct Case {
    std::string name;
    // These are the three inputs: what the node model answers, whether the marker file exists, and
    // whether virsh lists the VM as running.
    bool canLaunch, marker, running;
    std::string err;
  };
  // Only the last row gives an error: the node can launch the VM, no marker switches it off, and
  // virsh does not list it.
  const std::vector<Case> cases = {
      {"no virtualisation, no VM", false, false, false, ""},
      {"no virtualisation, marker", false, true, false, ""},
      {"switch off", true, true, false, ""},
      {"running", true, false, true, ""},
      {"down", true, false, false, "VM is down."},
  };
  ::tarvex::testing::ScopedTempDir dir("vm_status_test");
  auto saved = util::utils::Paths();
  util::utils::Paths().ovs_disabled_marker = dir.Path("OvsDisabled");
  FakeVirsh virsh;
  auto* old = util::utils::SetExUtilsForTest(&virsh);
  util::utils::SetRetrySleeperForTest([](std::chrono::milliseconds) {});
  Service entry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures the loop's row by reference, so the function is valid for this pass only; the reset
    // after the loop removes it.
    util::hal::NodeModel().CanLaunchTarvexServiceAsVM = [&] { return c.canLaunch; };
    ::unlink(dir.Path("OvsDisabled").c_str());
    if (c.marker) std::ofstream(dir.Path("OvsDisabled")) << "";
    virsh.listing = std::string(" Id   Name    State\n---\n") + (c.running ? " 1    proxy   running\n" : "");
    virsh.calls = 0;
    auto [pids, err] = entry.VMServiceStatus();
    EXPECT_TRUE(pids.empty());
    EXPECT_EQ(err.Message(), c.err);
    // virsh may be asked only when the node can launch the VM and no marker exists. The count was
    // cleared above, so it covers this row alone.
    EXPECT_EQ(virsh.calls > 0, c.canLaunch && !c.marker);
  }
  util::utils::SetExUtilsForTest(old);
  util::utils::SetRetrySleeperForTest(nullptr);
  util::hal::ResetNodeModelForTest();
  util::utils::Paths() = saved;
}

// The catalogue build reaches the upgrade, the executable list and the
// waits through its hooks.
TEST_F(ProxyVmTest, HooksGiveTheBuildItsParts) {
  ServiceHandlerHooks saved = Hooks();
  // Starts from an empty table, so the hooks found below can only come from the install call.
  Hooks() = ServiceHandlerHooks();
  InstallServiceHandlerHooks();
  ASSERT_TRUE(Hooks().ServiceHandlerChackAndUpgradeProxyVM);
  ASSERT_TRUE(Hooks().getVMServiceList);
  EXPECT_TRUE(Hooks().waitForLocalhostInitFunc);
  EXPECT_TRUE(Hooks().defaultWaitForInitFunc);
  Package({{"ramdisk.qcow2", "new ramdisk"}, {"exec_list.conf", "svc_a\nsvc_b\n"}});
  EXPECT_FALSE(Hooks().ServiceHandlerChackAndUpgradeProxyVM(sc_));
  EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "new ramdisk");
  EXPECT_EQ(Hooks().getVMServiceList(InVm("exec_list.conf")), (std::set<std::string>{"svc_a", "svc_b"}));
  Hooks() = saved;
}

// The catalogue build with the real hooks: it installs a waiting package and
// reads the executable list it brought; a refused package stays and the
// build goes on.
TEST_F(ProxyVmTest, CatalogueBuildInstallsWaitingPackage) {
  pellix::server::utils::InitServerUtils();
  ServiceHandlerHooks savedHooks = Hooks();
  CatalogueFiles savedFiles = Files();
  Hooks() = ServiceHandlerHooks();
  InstallServiceHandlerHooks();
  Files().scripts_dir = dir_.Path("bin");
  Files().vm_exec_list = InVm("exec_list.conf");
  Files().cluster_id_file = dir_.Path("cluster_id.json");
  Files().platform_cluster_id_file = dir_.Path("cluster_id.json");
  Files().system_service_json = dir_.Path("system_service.json");
  Files().system_service_vec = dir_.Path("system_service_vec_proto");
  util::hal::SetNetworkConfigJsonFilePathForTest(dir_.Path("network_config.json"));
  Services().KSupportAllServices = true;

  // The package is sound but is then made writable by everyone, which is a ground for refusal.
  Package({{"ramdisk.qcow2", "new ramdisk"}, {"exec_list.conf", "svc_a\nsvc_b\n"}});
  ::chmod(Pkg().c_str(), 0666);
  // Returns nothing, so the refusal shows only in its effects: the package stays, no VM directory
  // appears and the executable list is empty, while the catalogue still has its 43 entries.
  ServiceHandlerInitServices();
  EXPECT_TRUE(fsys::exists(Pkg()));  // refused
  EXPECT_FALSE(fsys::exists(VmDir()));
  EXPECT_EQ(Services().KAllServices.size(), 43u);
  EXPECT_TRUE(Services().KVMServiceListMap.empty());

  ::chmod(Pkg().c_str(), 0644);
  // The same package is accepted once its mode is back at 0644, and the rebuilt catalogue reads
  // the list unpacked a moment earlier.
  ServiceHandlerInitServices();
  EXPECT_FALSE(fsys::exists(Pkg()));
  EXPECT_EQ(Read(InVm("ramdisk-base.qcow2")), "new ramdisk");
  EXPECT_EQ(Services().KVMServiceListMap, (std::set<std::string>{"svc_a", "svc_b"}));
  EXPECT_EQ(Services().KAllServices.size(), 43u);

  util::hal::SetNetworkConfigJsonFilePathForTest("");
  Services().KSupportAllServices = false;
  Files() = savedFiles;
  Hooks() = savedHooks;
}

}  // namespace
}  // namespace pellix::server::service
