#!/usr/bin/env bash
# Builds the tree with a sanitizer into a build directory of its own and runs
# the tests there.
#
#   scripts/sanitize.sh asan [REGEX]   AddressSanitizer + UndefinedBehaviorSanitizer
#                                      into build-asan/; the whole suite
#   scripts/sanitize.sh tsan [REGEX]   ThreadSanitizer into build-tsan/; the
#                                      threaded libraries and their tests
#
# REGEX (a ctest -R pattern) narrows the run; then only the test programs it
# names are built (with what they need). TSAN_EXCLUDE (a ctest -E pattern)
# names the tests the tsan run leaves out (its default is given below).
# JOBS (default 5) bounds the build, LINK_JOBS (default 2) its links, which
# take gigabytes each under a sanitizer (up to 7.5 GB for the cloud programs:
# on 23 GB, three links beside compiles run out of memory), TEST_JOBS
# (default 4) the tests; all run at nice 10. The asan tree of the whole suite
# takes about 65 GB of disk (half a gigabyte a test program). The first
# report ends its test. Suppressions live in scripts/sanitize/, one reason
# per entry.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
regex=${2:-}
supp="$PWD/scripts/sanitize"
case "$kind" in
  asan)
    sanitize=address
    # Leaks are reported too; a report ends the program (UBSan included).
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:print_summary=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:report_error_type=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    ;;
  tsan)
    sanitize=thread
    # A death test's child (forked from a threaded test) may start threads
    # before it dies: let it (TSan's default ends it at once).
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp:print_suppressions=0"
    # The threaded libraries and the tests over them.
    regex=${regex:-'^(open_util_(thread|net|misc)_|util_net_curl_|pellix_cloud_connectors_(aws|azure|gcp)_ops_|pellix_cloud_aws_tool_)'}
    # Left out: the gRPC transport runs on Debian's libgrpc, whose locking TSan
    # cannot see (not built with it): hundreds of reports through libgrpc,
    # libgpr, libabsl and libcrypto, and frames slowed past their time-outs.
    exclude=${TSAN_EXCLUDE-'^open_util_net_protorpc_over_grpc_transport_test$'}
    ;;
  *)
    echo "usage: $0 asan|tsan [ctest regex]" >&2
    exit 2
    ;;
esac
BUILD=${SANITIZE_BUILD_DIR:-build-$kind}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_SANITIZE="$sanitize" \
    -DTARVEX_LINK_JOBS="${LINK_JOBS:-2}"
fi
start=$(date +%s)
if [ -z "$regex" ]; then
  nice -n 10 ninja -C "$BUILD" -j "${JOBS:-5}"
else
  # Test programs carry their test's name.
  mapfile -t targets < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p' |
                         grep -E "$regex" | { if [ -n "${exclude:-}" ]; then grep -vE "$exclude"; else cat; fi; } |
                         sort -u)
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no test program matches $regex" >&2
    exit 2
  fi
  nice -n 10 ninja -C "$BUILD" -j "${JOBS:-5}" "${targets[@]}"
fi
built=$(date +%s)
echo "built $BUILD in $((built - start)) s"
status=0
nice -n 10 ctest --test-dir "$BUILD" --output-on-failure -j "${TEST_JOBS:-4}" \
  ${regex:+-R "$regex"} ${exclude:+-E "$exclude"} || status=$?
echo "tests in $BUILD took $(( $(date +%s) - built )) s"
exit $status
