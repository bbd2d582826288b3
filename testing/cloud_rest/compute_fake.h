// The checking GCP fakes (compute_server.py, gcp_check_server.py): every
// Compute, Cloud Functions and Cloud Storage request is checked against the
// published descriptions of testing/gcp_apis and refused as Google refuses
// it, and every answer must fit the method's response. Then scripted answers,
// and in the Compute mode an in-memory Compute Engine whose disks, images,
// snapshots, instances and operations move through their states as they are
// read. Helpers are called from the test's thread; they block on the control
// port.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "testing/cloud_rest/cloud_rest_fake.h"

namespace tarvex::testing {

// Null with *why set when the server cannot be started, or when the GCP API
// descriptions it checks requests against (testing/gcp_apis, installed by
// scripts/test.sh) are not installed.
std::unique_ptr<CloudRestFake> StartComputeFake(std::string* why);

// The same checks without the Compute model (gcp_check_server.py): only
// scripted answers, the others 404 "unscripted".
std::unique_ptr<CloudRestFake> StartGcpCheckFake(std::string* why);

// Where the installed descriptions are looked for.
std::string GcpApisDir();

// Reads a resource stays in each state, and the page size of listings (0:
// one page).
bool ComputeConfig(CloudRestFake* fake, int reads_per_state, int page_size = 0);
// Stores 'item' (with its "name") in a collection path such as
// "/compute/v1/projects/p/regions/r/addresses", as given.
bool ComputePut(CloudRestFake* fake, const std::string& collection, const Json::Value& item);
// Switches sign-in on: the token endpoint verifies assertions with this
// public key and these claims, and Compute calls need a token it issued.
bool ComputeAuth(CloudRestFake* fake, const std::string& public_key_pem, const std::string& aud,
                 const std::string& iss, const std::string& scope);
// The next Compute call answers 401 ACCESS_TOKEN_EXPIRED and its token stops
// working.
bool ComputeExpireToken(CloudRestFake* fake);
// The next insert into a collection of 'kind' ("disks", "instances", ...)
// fails with 'code' and 'message': where "operation", its operation ends
// DONE with the error in error.errors[] and nothing is made; where
// "resource", the resource also ends FAILED (disks, images, snapshots).
bool ComputeFail(CloudRestFake* fake, const std::string& kind, const std::string& where,
                 const std::string& code, const std::string& message);
// Every stored resource: collection path -> array of items.
Json::Value ComputeDump(CloudRestFake* fake);

}  // namespace tarvex::testing
