// The client's settings keep the names, types, defaults and help texts
// that operators know them by.

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "testing/base/flag_rows.h"

// The value of a flag is a global variable whose gflags namespace depends on its type. For the
// flags read in the test body, a declaration whose type differs from the definition therefore
// fails at link time, before the test can run. The other declarations are not read, so for them
// only the type column of the table speaks.
DECLARE_int32(zentor_port);
DECLARE_int64(zentor_client_session_setup_timeout_override_secs);
DECLARE_bool(zentor_test_client_session_timeout);
DECLARE_int64(zentor_client_max_keepalive_hold_time_ms);
DECLARE_bool(zentor_client_disable_crash_signal);
DECLARE_int64(zentor_client_hang_check_interval_ms);
DECLARE_bool(zentor_client_disable_hung_ops);
DECLARE_bool(zentor_client_disable_key_blacklist);
DECLARE_bool(zentor_client_disable_stale_update_callback_delay);
DECLARE_int64(zentor_client_key_update_max_callback_delay_ms);
DECLARE_bool(zentor_client_inject_cas_errors);
DECLARE_int64(zentor_client_max_key_size_bytes);
DECLARE_int64(zentor_client_max_atomic_increment_for_metadata_id);
DECLARE_uint64(zentor_client_request_threshold);
DECLARE_uint64(zentor_client_key_watch_notification_delay_msecs);

namespace {

// The test has two steps, and the first makes the second possible: a flag is in the gflags
// registry only if the object file that defines it is part of the program. The table then states
// the expected rows. A new default or a reworded help text needs the same edit here.
TEST(ClientFlagsTest, NamesTypesDefaultsAndTexts) {
  // Reading each flag links the file that defines it.
  const bool linked = FLAGS_zentor_port >= 0 || FLAGS_zentor_client_session_setup_timeout_override_secs >= 0 ||
                      FLAGS_zentor_client_disable_crash_signal || FLAGS_zentor_client_inject_cas_errors ||
                      FLAGS_zentor_client_request_threshold > 0;
  // The value itself says little: with zentor_port at its default of 0 the first comparison is
  // already true and the rest are not evaluated. What counts is that the expression names the
  // variables, which the linker must then resolve. Checking the result also keeps the variable
  // used.
  EXPECT_TRUE(linked);
  // A row is name, type, default and help text, all as strings, so a default stands as the text
  // "0" or "false". Adjacent literals are joined by the compiler: a help text split over lines is
  // one string, and the space that ends a piece is part of it. The key size limit of 5242880 is 5
  // x 1024 x 1024 bytes.
  tarvex::testing::ExpectFlagRows({
      {"zentor_port", "int32", "0",
       "Flag to override the port that zentor listens on. When the value of this flag is <= 0, "
       "the setting from node config is used."},
      {"zentor_client_session_setup_timeout_override_secs", "int64", "0",
       "Flag to override the default session setup timeout."},
      {"zentor_test_client_session_timeout", "bool", "false",
       "Set to true if the client side session timeout is being tested."},
      {"zentor_client_max_keepalive_hold_time_ms", "int64", "0",
       "If set, this value is used as max_keepalive_hold_time_ms for keep-alive sent to zentor "
       "master. Used by testing code to deal with frequent process restarts."},
      {"zentor_client_disable_crash_signal", "bool", "false",
       "Whether to disable the queueing of a timer signal for killing zentor client during a "
       "session failure. Set only from tests."},
      {"zentor_client_hang_check_interval_ms", "int64", "10000",
       "The frequency of checking for hangs in zentor client ops."},
      {"zentor_client_disable_hung_ops", "bool", "false",
       "Set to true during tests to disable hung ops check."},
      {"zentor_client_disable_key_blacklist", "bool", "false",
       "Disables blacklisting of unused keys."},
      {"zentor_client_disable_stale_update_callback_delay", "bool", "false",
       "To disable delaying delivery of callback on repeat kStale error on key update."},
      {"zentor_client_key_update_max_callback_delay_ms", "int64", "1000",
       "Maximum delay for key update callback. This flag gets exercised during time of update "
       "contention on a shared key."},
      {"zentor_client_inject_cas_errors", "bool", "false",
       "Flag to inject CAS errors during update key operations. This is used to catch flakiness "
       "in user code."},
      {"zentor_client_max_key_size_bytes", "int64", "5242880",
       "Maximum size of key supported for keys stored in zentor."},
      {"zentor_client_max_atomic_increment_for_metadata_id", "int64", "100000",
       "Maximum value that can be incremented for metadata_id key using zentor client atomic "
       "increment API."},
      {"zentor_client_request_threshold", "uint64", "1500",
       "Maximum number of requests that can be queued by a client. This is intended to catch "
       "clients that overload zentor."},
      {"zentor_client_key_watch_notification_delay_msecs", "uint64", "0",
       "If set, zentor client will delay the notification for key watches"},
  });
}

}  // namespace
