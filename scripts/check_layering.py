#!/usr/bin/env python3
"""Include rules of the floors, checked over the C++ sources under a root.

  - a file includes only files of its own floor or the floors below it
    (FLOORS, from the ground up; a program's start-up file may include
    anything);
  - no two modules include each other, a module being a path without its
    extension (a.cc includes b.h while b.cc includes a.h).
A schema's imports count as includes.

A generated header counts as its source: the build writes "dir/x.pb.h" (and
.grpc.pb.h, .rec.h, .gen.h, the generated op and record headers of the AWS
rows, the AWS layer's "aws/..." under aws_sdk/) under the directory of the
schema or table it is made from, so an include of it is read as one of a
file of that directory, on that directory's floor.

Exceptions stand in ALLOWED below, each with its reason; an entry that no
longer matches anything is itself reported, so the list stays true. Prints
each breach and exits 1 when there is one.
  check_layering.py [root]             scan root (default: the tree)
  check_layering.py --self-test [root] first show that planted breaches are found
  check_layering.py --allowed [root]   also list what the allow-list lets pass
"""
import fnmatch
import os
import re
import sys
import tempfile

SKIP_DIRS = {'.git', 'build', 'node_modules', 'third_party'}
EXTS = ('.h', '.hh', '.hpp', '.cc', '.cpp', '.c', '.inc', '.proto')
# An #include, or a schema's import (public or weak).
INCLUDE = re.compile(r'^\s*(?:#\s*include|import(?:\s+public|\s+weak)?)\s+"([^"]+)"')
# The shared test doubles and fixtures: a test (foo_test.*, or a file under a
# testing/ directory) of any floor may include them; their own includes keep
# the floors.
TEST_SUPPORT = 'testing/'

# The floors, from the ground up. A path is on the floor of the longest
# prefix (a directory with "/", or a file) that names it; a file of the tree
# on no floor is a breach, so a new top-level directory gets its place here.
FLOORS = [
    ('open_util', [
        'open_util/', 'cmake/',
        # The ProtoRpc-over-gRPC schema (it imports nothing): the coordination
        # service's directory holds it, open_util's gRPC service declares it.
        'zentor/base/grpc_transport.proto', 'zentor/base/grpc_transport.pb.h',
        'zentor/base/grpc_transport.grpc.pb.h',
    ]),
    ('go foundation', ['util/errors/', 'util/record/', 'util/goflag/']),
    ('glog', ['glog/']),
    ('util', [
        'util/', 'configs/',
        # The SMB utilities' error schema: it imports nothing, and the storage
        # errors of util/storage convert it.
        'durrik_util/',
        # The AWS call layer (over util/net/curl), where the SDK would stand.
        'aws_sdk/',
        # The data-management enumerations (they import only util's options),
        # which the directory walker's schema imports.
        'morvane/base/enums.p*',
        # Shared test support (a test of any floor may include it).
        'testing/',
    ]),
    # Message schemas of the services, over util's and configs' schemas.
    ('schemas', [
        'alerts/', 'bookkeeper/', 'calvex/', 'hollin/', 'kelvo/', 'lanthor/',
        'mondrel/', 'morvane/', 'nerix/', 'ospryn/', 'patch/', 'resource_manager/', 'rindle/',
        'stats/', 'tarvex/', 'trevan/', 'vantor/',
        # The management service's schemas.
        'quelby/base/',
        # The services' flag schema (over the cluster configuration's), which
        # the coordination server's in-server client reads.
        'pellix/base/services_gflags*',
        # Schemas that other services' schemas import; each imports only
        # util's and configs' schemas (or one another).
        'ostrel/base/error.p*', 'ostrel/s3_portal/base/s3_metadata.p*',
        'ostrel/s3_portal/keystone/keystone2.p*', 'ostrel/snap_fs/utils/track_data.p*',
        'ostrel/view_keeper/view_metadata.p*', 'pellix/cloud/base/credentials.p*',
        'pellix/gorsk_agent/base/pipe_data.p*',
    ]),
    ('zentor', ['zentor/']),
    # The services' feature enabler (over the coordination client), which
    # the storage service's helpers and pellix both read.
    ('feature enabler', [
        'pellix/base/feature_enabler*', 'pellix/base/feature_flag_state*',
        'pellix/base/ticket_approval_list*', 'pellix/base/testing/constituents_fixture*',
    ]),
    ('ostrel', [
        'ostrel/',
        # The map-reduce and statistics services' modules, over the storage
        # service's schemas.
        'hollin_mr/', 'stats/client/',
    ]),
    ('pellix', [
        'pellix/',
        # The creator's REST clients.
        'qa/',
    ]),
    # The stand-in management service serves quelby's records.
    ('quelby', ['quelby/', 'testing/fake_mgmt/', 'testing/cli_runner/']),
    # Composition roots: a program's start-up and main files, fuzz targets.
    ('startup', [
        'startup/', 'fuzz/', '*/main.cc', '*_main.cc',
        'quelby/cli/main/startup.cc', 'pellix/go/cloud/creator_startup.cc',
    ]),
]

# Exceptions, each with the reason it stays. An upward include is keyed by
# (including file, included file), a module circle by its two modules in
# sorted order. "To be cut" marks a debt; the others are accepted shapes.
ALLOWED = {
    # Upward includes.
    ('pellix/go/cloud/cluster_creator_test.cc', 'quelby/server/utils/ad_utils.h'):
        'accepted: a test of the composed creator, whose help lists the Active Directory flag '
        'table that startup/ links into it',

    # Module circles of the coordination service: an owner and its helper,
    # mostly a class nested in its owner (Controller::SessionTracker) that
    # sits in its own files and reaches the owner's members.
    ('zentor/server/controller', 'zentor/server/session_tracker'):
        'accepted: Controller::SessionTracker, the controller\'s nested session tracker',
    ('zentor/server/controller', 'zentor/server/tasks/task_executor'):
        'accepted: Controller::TaskExecutor, the controller\'s nested task executor',
    ('zentor/server/controller', 'zentor/server/db_wrapper'):
        'accepted: Controller::DbWrapper, the controller\'s nested database wrapper',
    ('zentor/server/controller', 'zentor/server/http_handler'):
        'accepted: Controller::HttpHandler, the controller\'s nested status pages',
    ('zentor/server/client_in_server', 'zentor/server/controller'):
        'accepted: Controller::ClientInServer, the controller\'s nested in-process client',
    ('zentor/server/controller', 'zentor/server/op_clock_cache'):
        'accepted: the controller owns the op clock cache, which reads the controller\'s '
        'database wrapper',
    ('zentor/server/controller', 'zentor/server/zentor_server'):
        'accepted: the server owns the controller, which asks it to restart its gRPC server '
        'when the credentials change',
    ('zentor/server/tasks/task_executor', 'zentor/server/tasks/task_interface'):
        'accepted: Controller::TaskInterface and Controller::TaskExecutor, the tasks and their '
        'executor, to which a task reports its end',
    ('zentor/server/paxos/proposer/ops/init_round_state_op', 'zentor/server/paxos/proposer/proposer'):
        'accepted: Proposer::InitRoundStateOp, one of the proposer\'s nested ops',
    ('zentor/server/paxos/proposer/ops/send_gc_op', 'zentor/server/paxos/proposer/proposer'):
        'accepted: Proposer::SendGCOp, one of the proposer\'s nested ops',
    ('zentor/server/paxos/proposer/paxos_round_state', 'zentor/server/paxos/proposer/proposer'):
        'accepted: Proposer::PaxosRoundState, the proposer\'s nested round state',
    ('zentor/server/paxos/proposer/proposer', 'zentor/server/paxos/proposer/proposer_env'):
        'accepted: the proposer\'s environment (its delegate), whose file also holds the '
        'proposer\'s constructor over the real environment',
    ('zentor/server/paxos/acceptor/acceptor', 'zentor/server/paxos/acceptor/catchup_puller'):
        'accepted: Acceptor::CatchupPuller, the acceptor\'s nested catch-up puller',
    ('zentor/server/paxos/acceptor/acceptor', 'zentor/server/paxos/acceptor/garbage_collector'):
        'accepted: Acceptor::GarbageCollector, the acceptor\'s nested garbage collector',
    ('zentor/server/paxos/acceptor/acceptor', 'zentor/server/paxos/acceptor/instance_info_cache'):
        'accepted: Acceptor::InstanceInfoCache, the acceptor\'s nested instance cache',
    ('zentor/server/paxos/acceptor/acceptor',
     'zentor/server/paxos/acceptor/ops/read_chosen_record_op'):
        'accepted: Acceptor::ReadChosenRecordOp, one of the acceptor\'s nested ops',
    ('zentor/server/address_manager/address_manager',
     'zentor/server/address_manager/address_manager_ops'):
        'accepted: the address manager\'s nested ops (AddressManager::ProbeForMasterOp, ...)',
    ('zentor/client/client', 'zentor/client/ops/establish_session_op'):
        'accepted: Client::EstablishSessionOp, one of the client\'s nested ops',
    ('zentor/client/client', 'zentor/client/ops/get_master_op'):
        'accepted: Client::GetMasterOp, one of the client\'s nested ops',

    # Other module circles.
    ('open_util/net/http_default_handlers', 'open_util/net/http_server'):
        'accepted: one class, the server\'s nested HttpDefaultHandlers in its own header',
    ('open_util/thread/event_driver', 'open_util/thread/event_driver_impl'):
        'accepted: one class, the driver\'s private EventDriver::Impl in its own header',
    ('configs/data/cluster_config', 'configs/data/disks_config'):
        'accepted: the cluster configuration holds its disks, whose node deletion reads it',
    ('configs/data/cluster_config', 'configs/data/interface_config'):
        'accepted: one class, ClusterConfig\'s interface methods defined beside the interface '
        'records',
    ('configs/data/cluster_config', 'configs/data/interface_group_config'):
        'accepted: one class, ClusterConfig\'s interface-group methods defined beside the '
        'interface-group records',
    ('util/net/avahi_connector', 'util/net/zeroconf'):
        'accepted: the zeroconf client owns the resolve cache (declared with it in zeroconf.h) and '
        'the connector it makes fills it',
    ('util/net/curl/curl_http_client_interface', 'util/net/curl/curl_http_rpc'):
        'accepted: the client interface makes and runs its RPCs, and an RPC reaches its '
        'client through a weak pointer',
}


def floor_table(floors):
    """(exact paths, prefixes longest first, patterns) -> floor index."""
    exact, prefixes, patterns = {}, [], []
    for i, (_, paths) in enumerate(floors):
        for p in paths:
            if any(c in p for c in '*?['):
                patterns.append((p, i))
            elif p.endswith('/'):
                prefixes.append((p, i))
            else:
                exact[p] = i
    prefixes.sort(key=lambda e: -len(e[0]))
    return exact, prefixes, patterns


def floor_of(table, path):
    exact, prefixes, patterns = table
    for pat, i in patterns:
        if fnmatch.fnmatchcase(path, pat):
            return i
    if path in exact:
        return exact[path]
    for p, i in prefixes:
        if path.startswith(p):
            return i
    return None


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIP_DIRS and not d.startswith('build-'))
        for name in sorted(filenames):
            if name.endswith(EXTS):
                path = os.path.join(dirpath, name)
                yield os.path.relpath(path, root).replace(os.sep, '/')


def includes(root, rel):
    """[(line number, included path)] of one file."""
    out = []
    try:
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    out.append((n, m.group(1)))
    except OSError:
        pass
    return out


def resolve(rel, inc, present):
    """The tree path an include names: the AWS layer's "aws/..." lives under
    aws_sdk/, a name beside the including file is that file."""
    if inc in present:
        return inc
    if inc.startswith('aws/'):
        return 'aws_sdk/' + inc
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, '/')
    if beside in present:
        return beside
    return inc


def is_test(path):
    name = path.rsplit('/', 1)[-1]
    return '_test.' in name or '/testing/' in '/' + path


def module(path):
    return os.path.splitext(path)[0]


def scan(root, floors=FLOORS, allowed=ALLOWED):
    """(breaches, allowed entries that matched) of the tree under root."""
    table = floor_table(floors)
    files = list(sources(root))
    present = set(files)
    breaches, used = [], set()
    edges = {}  # (module, module) -> first (file, line, included file)
    for rel in files:
        own = floor_of(table, rel)
        if own is None:
            breaches.append('%s: on no floor (add its directory to FLOORS)' % rel)
            continue
        for line, inc in includes(root, rel):
            target = resolve(rel, inc, present)
            theirs = floor_of(table, target)
            if theirs is not None and theirs > own and not (
                    is_test(rel) and target.startswith(TEST_SUPPORT)):
                key = (rel, inc)
                if key in allowed:
                    used.add(key)
                else:
                    breaches.append('%s:%d: includes %s, floor %s above %s' % (
                        rel, line, inc, floors[theirs][0], floors[own][0]))
            a, b = module(rel), module(target)
            if a != b and target in present:
                edges.setdefault((a, b), (rel, line, inc))
    for (a, b), (f1, l1, i1) in sorted(edges.items()):
        if a < b and (b, a) in edges:
            f2, l2, i2 = edges[(b, a)]
            if (a, b) in allowed:
                used.add((a, b))
            else:
                breaches.append('%s and %s include each other: %s:%d includes %s, %s:%d includes %s'
                                % (a, b, f1, l1, i1, f2, l2, i2))
    for key in sorted(set(allowed) - used):
        breaches.append('allowed but not found (remove it from ALLOWED): %s, %s' % key)
    return breaches, used


def self_test():
    """Planted breaches are found, sound includes pass, on a small tree."""
    floors = [('low', ['low/']), ('high', ['high/', 'testing/']), ('startup', ['*_main.cc'])]
    planted = {
        # An upward include, and one of a generated header (on its schema's floor).
        'low/up.cc': '#include "low/up.h"\n#include "high/a.h"\n',
        'low/up.h': '',
        'low/gen.cc': '#include "high/schema.pb.h"\n',
        'low/imp.proto': 'syntax = "proto3";\nimport "high/schema.proto";\n',
        # A module circle: a.cc includes b.h while b.cc includes a.h.
        'low/a.cc': '#include "low/a.h"\n#include "low/b.h"\n',
        'low/a.h': '',
        'low/b.cc': '#include "low/b.h"\n#include "low/a.h"\n',
        'low/b.h': '',
        # Test support of a higher floor: a test may include it, a library not.
        'low/lib.cc': '#include "testing/fake.h"\n',
        'low/lib_test.cc': '#include "low/lib.h"\n#include "testing/fake.h"\n',
        'low/lib.h': '',
        'testing/fake.h': '#include "high/a.h"\n',
        # Sound: a chain downwards, an allowed include, a start-up file.
        'low/c.h': '#include "low/a.h"\n',
        'low/ok.cc': '#include "low/c.h"\n#include "low/ok.pb.h"\n',
        'low/kept.cc': '#include "high/a.h"\n',
        'high/a.h': '#include "low/a.h"\n',
        'high/tool_main.cc': '#include "high/a.h"\n#include "low/c.h"\n',
        'other/x.h': '',
    }
    allowed = {('low/kept.cc', 'high/a.h'): 'planted', ('low/gone.cc', 'high/a.h'): 'planted'}
    with tempfile.TemporaryDirectory() as work:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(work, rel)), exist_ok=True)
            with open(os.path.join(work, rel), 'w') as f:
                f.write(text)
        found, _ = scan(work, floors, allowed)
    text = '\n'.join(found)
    want = [
        'low/up.cc:2: includes high/a.h, floor high above low',
        'low/gen.cc:1: includes high/schema.pb.h, floor high above low',
        'low/imp.proto:2: includes high/schema.proto, floor high above low',
        'low/a and low/b include each other: low/a.cc:2 includes low/b.h, '
        'low/b.cc:2 includes low/a.h',
        'low/lib.cc:1: includes testing/fake.h, floor high above low',
        'other/x.h: on no floor',
        'allowed but not found (remove it from ALLOWED): low/gone.cc, high/a.h',
    ]
    ok = True
    for w in want:
        if w not in text:
            print('FAIL: planted breach not found: ' + w)
            ok = False
    if len(found) != len(want):
        print('FAIL: %d breaches, want the %d planted:\n%s' % (len(found), len(want), text))
        ok = False
    for key, reason in ALLOWED.items():
        if not reason.startswith(('accepted: ', 'to be cut')):
            print('FAIL: ALLOWED entry without "accepted: " or "to be cut" and its reason: '
                  '%s, %s' % key)
            ok = False
    return ok


def main(argv):
    args = argv[1:]
    show_allowed = False
    if args and args[0] == '--self-test':
        if not self_test():
            return 1
        args = args[1:]
    elif args and args[0] == '--allowed':
        show_allowed = True
        args = args[1:]
    if args and (args[0].startswith('-') or len(args) > 1 or not os.path.isdir(args[0])):
        print('usage: check_layering.py [--self-test | --allowed] [TREE]\n'
              'Checks the include floors and module circles of TREE (default: this checkout).',
              file=sys.stderr)
        return 0 if args[0] in ('-h', '--help') else 2
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    breaches, used = scan(root)
    if show_allowed:
        for key in sorted(used):
            print('allowed: %s, %s: %s' % (key[0], key[1], ALLOWED[key]))
    for b in breaches:
        print(b)
    if breaches:
        print('%d layering breach(es)' % len(breaches))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
