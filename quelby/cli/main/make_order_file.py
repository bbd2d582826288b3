#!/usr/bin/python3
"""Writes quelby_cli's link order file: the functions and data objects a run
touches, in first-touch order, so the link packs them into few pages.

  quelby/cli/main/make_order_file.py [build dir] [output]

Runs the built program under valgrind's lackey (every instruction and data
access) against the stand-in management service: one `cluster status`
(log in, status, log out), the top help (it exits 2), then the listings of
the list benchmark in text (a few elements each). Addresses are mapped to the
program's symbols (nm). Then come the .data objects the loader relocates but
no run touches, so every relocated page also holds touched data. The order
is only a layout hint: names the program no longer has are skipped by the
linker. Run it by hand after large changes; the build never runs it.
"""

import bisect
import json
import os
import re
import secrets
import select
import socket
import struct
import subprocess
import sys
import ssl
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools", "bench"))
import abbench  # noqa: E402
import quelby_cli_list_bench  # noqa: E402
import quelby_cli_status_bench  # noqa: E402

DATA_SECTIONS = (".rodata", ".data.rel.ro", ".data", ".bss", ".tdata", ".tbss", ".got")


def sections(binary):
    """{name: (address, end)} of the allocated sections."""
    out = subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True,
                         check=True).stdout
    secs = {}
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m and int(m.group(2), 16):
            addr = int(m.group(2), 16)
            secs[m.group(1)] = (addr, addr + int(m.group(4), 16))
    return secs


def entry_point(binary):
    out = subprocess.run(["readelf", "-hW", binary], capture_output=True, text=True,
                         check=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)


class Symbols:
    """The binary's sized symbols, looked up by address."""

    def __init__(self, binary):
        out = subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True,
                             text=True, check=True).stdout
        by_addr = {}
        for line in out.splitlines():
            p = line.split()
            if len(p) != 4 or p[2] in "aANn" or not int(p[1], 16):
                continue
            addr = int(p[0], 16)
            # Of several names at one address keep a global one.
            if addr not in by_addr or (p[2].isupper() and not by_addr[addr][2].isupper()):
                by_addr[addr] = (int(p[1], 16), p[3], p[2])
        self.starts = sorted(by_addr)
        self.items = [by_addr[a] for a in self.starts]

    def find(self, addr):
        i = bisect.bisect_right(self.starts, addr) - 1
        if i >= 0 and addr < self.starts[i] + self.items[i][0]:
            return self.starts[i], self.items[i][1]
        return None


def relocated_addresses(binary, secs):
    """Addresses the loader writes at start: RELR and RELA entries."""
    data = open(binary, "rb").read()
    out = subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True,
                         check=True).stdout
    addrs = []
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(RELR|RELA)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if not m:
            continue
        off, size = int(m.group(3), 16), int(m.group(4), 16)
        blob = data[off:off + size]
        if m.group(2) == "RELA":
            addrs.extend(r[0] for r in struct.iter_unpack("<QQq", blob))
            continue
        where = 0
        for (w,) in struct.iter_unpack("<Q", blob):
            if w & 1 == 0:
                addrs.append(w)
                where = w + 8
            else:
                for bit in range(63):
                    if w >> (bit + 1) & 1:
                        addrs.append(where + 8 * bit)
                where += 63 * 8
    return addrs


def mapped_base(pid, binary):
    """Load address of `binary` in process `pid` (offset 0 mapping)."""
    real = os.path.realpath(binary)
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            p = line.split()
            if len(p) >= 6 and p[5] == real and int(p[2], 16) == 0:
                return int(p[0].split("-")[0], 16)
    raise SystemExit("cannot find %s in the maps of %d" % (real, pid))


def trace(binary, args, env, secs, entry, code_ok=0):
    """Runs binary under lackey; returns (code addresses, data addresses) of
    the program's own sections, in first-touch order, link-time addresses,
    from the program's entry point on (the loader's relocation writes are
    not a run's touches). mawk drops repeated lines before Python reads
    them: the trace has a line per access."""
    lo = min(a for a, _ in secs.values())
    hi = max(e for _, e in secs.values())
    text_lo, text_hi = secs[".text"]
    rfd, wfd = os.pipe()
    proc = subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-fd=%d" % wfd,
                             binary] + args, env=env, pass_fds=(wfd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(wfd)
    dedup = subprocess.Popen(["mawk", "!seen[$0]++"], stdin=rfd, stdout=subprocess.PIPE)
    os.close(rfd)
    # The load address, read while the program runs.
    found = {}

    def find_base():
        while "base" not in found and proc.poll() is None:
            try:
                found["base"] = mapped_base(proc.pid, binary)
            except (SystemExit, OSError):
                time.sleep(0.01)
    finder = threading.Thread(target=find_base, daemon=True)
    finder.start()
    code, data = {}, {}
    base = None
    started = False
    for raw in dedup.stdout:
        line = raw.decode(errors="replace")
        kind = line[:2]
        if kind == "I ":
            if base is None:
                finder.join()
                if "base" not in found:
                    raise SystemExit("cannot find %s in the maps of %d" % (binary, proc.pid))
                base = found["base"]
                start = base + entry
            a = int(line[3:].split(",", 1)[0], 16)
            if not started:
                started = a == start
                if not started:
                    continue
            a -= base
            if text_lo <= a < text_hi and a not in code:
                code[a] = None
        elif started and kind in (" L", " S", " M"):
            a = int(line[3:].split(",", 1)[0], 16) - base
            if lo <= a < hi:
                a &= ~7
                if a not in data:
                    data[a] = None
    dedup.wait()
    err = proc.stderr.read().decode(errors="replace")
    if proc.wait() != code_ok:
        raise SystemExit("%s %s failed under valgrind: %s" % (binary, " ".join(args), err[-2000:]))
    return list(code), list(data)


def trace_all(binary, runs, env, secs, entry):
    """trace() of each (args, exit code, required) at once; results in the
    given order. A run that is not required may fail (its trace is left
    out, with a note)."""
    results = [None] * len(runs)
    failures = []

    def one(i, args, code_ok, required):
        try:
            results[i] = trace(binary, args, env, secs, entry, code_ok)
        except SystemExit as e:
            if required:
                failures.append(str(e))
            else:
                print("left out: %s: %s" % (" ".join(args[-2:]), str(e)[-300:]), file=sys.stderr)
    threads = [threading.Thread(target=one, args=(i,) + run) for i, run in enumerate(runs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise SystemExit(failures[0])
    return [r for r in results if r is not None]


class Relay:
    """TLS relay in front of the stand-in without its read timeouts: under
    lackey a handshake takes longer than the stand-in waits. A request after
    a finished answer goes out on a fresh upstream connection, so the
    stand-in's keep-alive limit cannot cut it either."""

    def __init__(self, work, upstream_port, upstream_cert):
        self.cert, key = os.path.join(work, "relay.pem"), os.path.join(work, "relay.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert],
                       check=True, capture_output=True)
        self.server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.server_ctx.load_cert_chain(self.cert, key)
        self.client_ctx = ssl.create_default_context(cafile=upstream_cert)
        self.upstream = ("127.0.0.1", int(upstream_port))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = str(self.listener.getsockname()[1])
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        """One thread a connection, both directions: an SSL socket must not
        be read and written from two threads at once."""
        up = None
        answered = False
        try:
            client = self.server_ctx.wrap_socket(conn, server_side=True)
            while True:
                socks = [client] + ([up] if up is not None else [])
                ready = [s for s in socks if s.pending()]
                if not ready:
                    ready, _, _ = select.select(socks, [], [])
                for s in ready:
                    data = s.recv(65536)
                    if s is up:
                        if not data:
                            up.close()
                            up = None
                            continue
                        client.sendall(data)
                        answered = True
                        continue
                    if not data:
                        return
                    if up is None or answered:
                        if up is not None:
                            up.close()
                        up = self.client_ctx.wrap_socket(socket.create_connection(self.upstream),
                                                         server_hostname="127.0.0.1")
                        answered = False
                    up.sendall(data)
        except (OSError, ssl.SSLError):
            pass
        finally:
            if up is not None:
                up.close()
            conn.close()

    def close(self):
        self.listener.close()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "quelby_cli.order")
    bindir = os.path.join(build, "bin")
    binary = os.path.join(bindir, "quelby_cli")
    secs = sections(binary)
    entry = entry_point(binary)
    syms = Symbols(binary)
    with tempfile.TemporaryDirectory() as work:
        password = "Order-" + secrets.token_hex(6)
        with open(os.path.join(work, "status.json"), "w") as f:
            f.write(quelby_cli_status_bench.STATUS)
        audit_path = os.path.join(work, "audit.sock")
        audit = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        audit.bind(audit_path)

        def drain():
            while True:
                try:
                    audit.recv(65536)
                except OSError:
                    return
        threading.Thread(target=drain, daemon=True).start()
        replies = []
        for name, _, route, make, _ in quelby_cli_list_bench.LISTINGS:
            path = os.path.join(work, name + ".json")
            with open(path, "w") as f:
                f.write(json.dumps(make(3), separators=(",", ":")))
            replies.append("GET %s=%s" % (route, path))
        server, port, cert = abbench.start_stand_in(
            bindir, work, password, "-cluster_status_file=" + os.path.join(work, "status.json"),
            "-json_replies=" + ",".join(replies))
        relay = None
        try:
            relay = Relay(work, port, cert)
            os.makedirs(os.path.join(work, "logs"))
            env = dict(os.environ, SSL_CERT_FILE=relay.cert, TMPDIR=work, HOME=work,
                       QUELBY_CLI_SYSLOG_SOCKET=audit_path)
            login = ["-log_dir=" + os.path.join(work, "logs"), "-port=" + relay.port,
                     "-skip-verify-cert=false", "-username=admin", "-skip_password_prompt=true",
                     "-password=" + password, "-cli_read_timeout=1800"]
            todo = [(login + ["-output=prettyjson", "cluster", "status"], 0, True), (["-h"], 2, True)]
            todo += [(login + words, 0, False) for _, words, _, _, _ in quelby_cli_list_bench.LISTINGS]
            runs = trace_all(binary, todo, env, secs, entry)
        finally:
            if relay:
                relay.close()
            server.terminate()
            server.wait()
            audit.close()

    names, seen = [], set()

    def add(addr):
        hit = syms.find(addr)
        if hit and hit[1] not in seen:
            seen.add(hit[1])
            names.append(hit[1])
    for code, data in runs:
        for a in code:
            add(a)
        for a in data:
            add(a)
    touched = len(names)
    data_lo, data_hi = secs[".data"]
    for a in sorted(relocated_addresses(binary, secs)):
        if data_lo <= a < data_hi:
            add(a)
    with open(out_path, "w") as f:
        f.write("".join(n + "\n" for n in names))
    print("%s: %d symbols touched, %d more relocated in .data" %
          (out_path, touched, len(names) - touched))


if __name__ == "__main__":
    main()
