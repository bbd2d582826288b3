/*
 * Tests the exporter from single families up to the whole page. Most tests build an exporter,
 * change some metrics and look for exact lines in the text, so they also pin down label order and
 * number format. The listing of components is shared by the process, which is why each test picks
 * its own component name. The last test hands the complete page to promtool as an independent
 * judge of the format.
 */
#include "open_util/misc/metrics_exporter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/misc/mem_tracer.h"

namespace tarvex::misc {
namespace {

namespace fs = std::filesystem;

// Searches again from one character past each match, so overlapping matches count too.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(MetricsExporterTest, FamiliesCarryTheComponentLabel) {
  MetricsExporter exporter("queue");
  auto* g1 = exporter.CreateOrGetGauge("size", "Entries queued.", {{"queue_name", "q1"}});
  auto* g2 = exporter.CreateOrGetGauge("size", "Entries queued.", {{"queue_name", "q2"}});
  // The same name and labels must give back the same object, or two callers would update separate
  // values for one line of the page.
  EXPECT_EQ(exporter.CreateOrGetGauge("size", "Entries queued.", {{"queue_name", "q1"}}), g1);
  EXPECT_NE(g1, g2);
  g1->Set(3);
  g2->Set(4.5);
  const std::string text = exporter.GetAllMetrics();
  // Two gauges of one name form one family, and the header is written once per family.
  EXPECT_EQ(CountOf(text, "# TYPE queue_size gauge\n"), 1) << text;
  EXPECT_NE(text.find("queue_size{component=\"queue\",queue_name=\"q1\"} 3\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("queue_size{component=\"queue\",queue_name=\"q2\"} 4.5\n"),
            std::string::npos);
}

TEST(MetricsExporterTest, DuplicateComponentIsListedOnce) {
  auto first = std::make_unique<MetricsExporter>("dup");
  first->CreateOrGetCounter("a_total", "A.", {})->Increment(1);
  // Relies on the unique check being disabled; with it on, this second construction would end the
  // process. The second exporter can still create metrics, but they do not reach the listing.
  MetricsExporter second("dup");
  second.CreateOrGetCounter("b_total", "B.", {})->Increment(1);
  std::string page = MetricsExporter::GetAllMetricFamilies();
  EXPECT_NE(page.find("dup_a_total"), std::string::npos);
  EXPECT_EQ(page.find("dup_b_total"), std::string::npos);
  first.reset();  // removes the listing under the name, whoever made it
  page = MetricsExporter::GetAllMetricFamilies();
  EXPECT_EQ(page.find("dup_a_total"), std::string::npos);
}

TEST(MetricsExporterDeathTest, DuplicateComponentIsFatalWithTheCheckOn) {
  // Puts the flags back when the test ends, so the stricter check does not leak into other tests.
  gflags::FlagSaver saver;
  MetricsExporter first("dup_checked");
  FLAGS_metrics_exporter_disable_unique_check = false;
  // The statement runs in a child process, so its death leaves this process and its listing
  // intact.
  EXPECT_DEATH(MetricsExporter("dup_checked"),
               "A metric exporter with component name: dup_checked already exists in the "
               "service.");
}

TEST(MetricsExporterTest, TraceLatencySummary) {
  std::map<std::string, SlidingWindowHistogram> none;
  EXPECT_EQ(MetricsExporter::ConvertHistogramToSummary("c", none), "");
  std::map<std::string, SlidingWindowHistogram> two;
  for (const char* label : {"OpA", "OpB"}) {
    SlidingWindowHistogram h(30000000, 60, {1000, 2000, 5000});
    h.Add(1500, WallTime::NowUsecs());
    two.emplace(label, h);
  }
  const std::string text = MetricsExporter::ConvertHistogramToSummary("comp", two);
  EXPECT_EQ(CountOf(text, "# HELP comp_latency Op execution latency\n"), 1);
  EXPECT_EQ(CountOf(text, "# TYPE comp_latency summary\n"), 1);
  // Two header lines are shared by both labels and each label adds five lines, 12 in total.
  EXPECT_EQ(CountOf(text, "\n"), 2 + 2 * 5) << text;
  EXPECT_NE(text.find("comp_latency_count{component=\"comp\",tracer_label=\"OpA\",type=\"mem_"
                      "tracer\"} 1\n"),
            std::string::npos)
      << text;
  // Matches the form of the sum, six decimals, without fixing its value.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\ncomp_latency_sum\\{component=\"comp\",tracer_label=\"OpA\",type="
                       "\"mem_tracer\"\\} [0-9]+\\.[0-9]{6}\n")))
      << text;
  EXPECT_NE(text.find(",quantile=\"0.950000\"} "), std::string::npos);
}

// The whole page, with every kind of metric, the uptime gauge and the trace
// summaries, is valid exposition text for promtool.
TEST(MetricsExporterTest, PagePassesPromtool) {
  if (access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
  MetricsExporter exporter("svc");
  // The backslash, newline and quote force the help and label escaping to work, or promtool would
  // reject the page.
  exporter.CreateOrGetCounter("requests_total", "Requests \\ served\nso far.", {{"path", "/a\"b"}})
      ->Increment(2);
  exporter.CreateOrGetGauge("queue_size", "Queued.", {})->Set(-1);
  auto* h = exporter.CreateOrGetHistogram("latency_seconds", "Latency.", {0.1, 0.5, 1}, {});
  h->Observe(0.05);
  h->Observe(0.7);
  auto* s = exporter.CreateOrGetSummary("rpc_duration_seconds", "RPC time.", {}, 60, 5,
                                        {0.5, 0.9, 0.99});
  s->Observe(1);
  s->Observe(3);
  // A summary without observations prints NaN for its quantiles, which promtool must accept as
  // well.
  exporter.CreateOrGetSummary("idle_seconds", "Never observed.", {}, 60, 5, {0.5});
  MetricsExporter::AddUptime(false, "tool");
  MetricsExporter::AddUptime(true, "");
  MemTracer::CreateComponent("exported_ops", {1, 10}, nullptr, false, true);
  auto t = MemTracer::CreatePtr("exported_ops");
  t->Start("FooOp");
  t->Finish(false);

  const std::string page = MetricsExporter::MetricsPage();
  EXPECT_NE(page.find("process_start_time_seconds{component=\"process\",service=\"tool\"} "),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("process_start_time_seconds{component=\"process\",is_master=\"true\"} "),
            std::string::npos);
  EXPECT_NE(page.find("exported_ops_latency_count{"), std::string::npos);
  // Buckets are cumulative, so the +Inf bucket counts both observations, 0.05 and 0.7.
  EXPECT_NE(page.find("svc_latency_seconds_bucket{component=\"svc\",le=\"+Inf\"} 2\n"),
            std::string::npos);

  // The pid keeps test processes running at the same time from sharing a file.
  const fs::path file = fs::temp_directory_path() / ("metrics_" + std::to_string(getpid()));
  // The temporary stream closes at the end of this statement, so the page is fully written before
  // promtool opens it.
  std::ofstream(file) << page;
  const std::string cmd = "/usr/bin/promtool check metrics < " + file.string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof(buf), p)) output.append(buf, n);
  // The result is a wait status and not an exit code, hence the decoding with WIFEXITED and
  // WEXITSTATUS below.
  const int status = pclose(p);
  fs::remove(file);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << "\n" << page;
}

}  // namespace
}  // namespace tarvex::misc
