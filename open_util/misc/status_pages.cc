/*
 * Answers the trace, metrics and exported-variables pages and puts their handlers into the HTTP
 * server's default-page hooks. The trace and metrics handlers build the page and reply within the
 * call, while the variables handler replies from a callback once the values are collected. Each
 * install function swaps its handler in, replacing whatever the hook held.
 */
#include "open_util/misc/status_pages.h"

#include <memory>
#include <string>

#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/metrics_exporter.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/w3/http_uri.h"

namespace tarvex::misc {

namespace {

using net::HttpRpc;
using Hooks = net::HttpServer::HttpDefaultHandlers;

void TracezHandler(HttpRpc::Ptr rpc) {
  rpc->response()->Send(HttpRpc::Response::kOK, MemTracer::TracezPage(rpc->request()->uri));
}

void MetricsHandler(HttpRpc::Ptr rpc) {
  rpc->response()->Send(HttpRpc::Response::kOK, MetricsExporter::MetricsPage());
}

void VarzHandler(HttpRpc::Ptr rpc, std::shared_ptr<thread::ClosureRunner> runner) {
  w3::HttpUri uri;
  uri.Reset(rpc->request()->uri);
  const bool json = uri.HasParam("json");
  const bool proto = uri.HasParam("proto");
  // The lambda owns copies of rpc and both flags because it may run after this function has
  // returned, when fills were queued on a runner.
  VarExporter::GetExportedVariables(
      [rpc, json, proto](const std::shared_ptr<VarExporterProto>& vars) {
        rpc->response()->Send(HttpRpc::Response::kOK, VarzPage(*vars, json, proto));
      },
      std::move(runner), uri.GetParam("prefix"));
}

}  // namespace

void InstallTracezHandler() { Hooks::g_tracez_handler.exchange(&TracezHandler); }
void InstallVarzHandler() { Hooks::g_varz_handler.exchange(&VarzHandler); }
void InstallMetricsHandler() { Hooks::g_metricsz_handler.exchange(&MetricsHandler); }

}  // namespace tarvex::misc
