/*
 * Sends one PUT that changes a single byte range of a page blob. StartImpl settles the destination
 * URL and, unless that URL carries its own signature, the signer; both are kept in members that
 * the two senders read later, so it has to run before them. One sender updates the range from
 * memory or clears it, the other has the service fetch the bytes itself. The op finishes in the
 * callback that receives the answer.
 */
#include "pellix/cloud/connectors/azure/ops/write_page_range_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/util.h"

DEFINE_int32(pellix_cloud_azure_max_page_size_mb, 4, "Maximum page size in mb to be written in one rest call.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

// The end of a byte range is inclusive, hence the minus one: offset 512 and length 512 give
// "bytes=512-1023".
std::string Range(int64_t first, int64_t length) {
  return "bytes=" + std::to_string(first) + "-" + std::to_string(first + length - 1);
}

}  // namespace

// The base class is initialized before params_, so it reads its arguments before the move empties
// params.
WritePageRangeOp::WritePageRangeOp(AzureConnectorInterface::WritePageRangeParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name), params_(std::move(params)) {}

// A signed URL already has a query, so the parameter is joined with "&"; a plain one starts its
// query here.
std::string WritePageRangeOp::Url() const {
  return params_.dest_blob_url + (params_.is_sas_dest ? "&comp=page" : "?comp=page");
}

std::string WritePageRangeOp::LoggedUrl() const {
  // The signature in a signed URL's query stays out of logs and traces.
  return params_.is_sas_dest ? WithoutQuery(params_.dest_blob_url) + "?comp=page" : Url();
}

void WritePageRangeOp::StartImpl() {
  if (params_.dest_blob_url.empty()) {
    if (params_.is_sas_dest) {
      FailOp(ErrorProto::kInvalidRequest, "A destination with a shared access signature needs its URL.");
      return;
    }
    if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.dest_blob_name)) {
      return;
    }
    // Stored back into params_ because Url() and LoggedUrl() read it from there. The names are
    // checked first, since they become path segments.
    params_.dest_blob_url = BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name +
                            "/" + params_.dest_blob_name;
  } else if (!CheckBlobUrl(params_.dest_blob_url, "destination blob URL")) {
    return;
  }
  // Without a signed URL the account name and key are needed even when the caller supplied the
  // destination URL.
  if (!params_.is_sas_dest) {
    signer_ = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
    if (!signer_) return;
  }
  // Copying from a URL takes precedence: clear_range and data are not looked at in that case.
  if (params_.write_from_url) {
    WritePageRangeUsingURL();
  } else {
    WriteDataToBlob();
  }
}

void WritePageRangeOp::WriteDataToBlob() {
  if (!params_.clear_range && !params_.data) {
    FailOp(ErrorProto::kInvalidRequest, "No data to write to the page range.");
    return;
  }
  Call call = BlobCall(util::net::kPut, Url(), signer_, false);
  call.log_line = "Initiating put page range with URL: " + LoggedUrl();
  call.headers.emplace_back("x-ms-version", "2019-02-02");
  const std::string range = Range(params_.dest_offset, params_.length);
  if (params_.clear_range) {
    call.headers.emplace_back("Content-Length", "0");
    call.headers.emplace_back("x-ms-page-write", "clear");
    call.headers.emplace_back("Range", range);
  } else {
    // The length comes from the buffer but the range from params_.length, so data has to hold
    // exactly length bytes.
    call.headers.emplace_back("Content-Length", std::to_string(params_.data->size()));
    call.headers.emplace_back("x-ms-page-write", "update");
    call.headers.emplace_back("x-ms-range", range);
    call.body_buf = params_.data;
  }
  // The callback captures this, so the op must stay alive until the answer arrives.
  Send(std::move(call), [this](const Rpc& rpc) {
    VLOG(1) << "WritePageRange Response: " << rpc->response()->ToString();
    if (!BlobAnswerOk(rpc, "WritePageRange failed with http status code: ")) return;
    CleanupAndFinishOp();
  });
}

void WritePageRangeOp::WritePageRangeUsingURL() {
  if (!CheckBlobUrl(params_.source_url, "source blob URL")) return;
  Call call = BlobCall(util::net::kPut, Url(), signer_, false);
  call.log_line = "Initiating put page range with URL: " + LoggedUrl();
  // No body on every cloud: a length announced without a body would leave
  // the service waiting for bytes that never come.
  call.headers = {{"x-ms-version", "2018-11-09"},
                  {"Content-Length", "0"},
                  {"x-ms-page-write", "update"},
                  {"x-ms-source-range", Range(params_.source_offset, params_.length)},
                  {"x-ms-copy-source", params_.source_url},
                  {"x-ms-range", Range(params_.dest_offset, params_.length)}};
  Send(std::move(call), [this](const Rpc& rpc) {
    VLOG(2) << "WritePageRange Response: " << rpc->response()->ToString();
    if (!BlobAnswerOk(rpc, "WritePageRange failed with http status code: ")) return;
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
