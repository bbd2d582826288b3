#!/usr/bin/python3
"""Stand-in for quelby_cli: records its arguments and answers from a script.

The directory named by QUELBY_RECORDER_DIR holds script.json, a map from the
command word after "cluster" (e.g. "cloud-create", "status") to a list of
answers {"output": text, "stderr": text, "exit": code, "hang": bool}; the
n-th call of a command gets the n-th answer (the last one once used up).
Every call appends {"args": [...], "cmdline": [...], "password": text or null,
"core_limit": [soft, hard], "pid": n} to calls.jsonl there: the arguments,
the process's own command line as other users see it in /proc, the
QUELBY_CLI_PASSWORD of its environment, the core-file size limit it was
started with, and its process id.
"""
import json
import os
import resource
import sys
import time

d = os.environ["QUELBY_RECORDER_DIR"]
args = sys.argv[1:]
words = [a for a in args if not a.startswith("-")]
cmd = words[1] if len(words) >= 2 and words[0] == "cluster" else " ".join(words)
with open(os.path.join(d, "calls.jsonl"), "a") as f:
    with open("/proc/self/cmdline", "rb") as c:
        cmdline = c.read().decode("utf-8", "replace").split("\0")[:-1]
    f.write(json.dumps({"args": args, "cmdline": cmdline,
                        "password": os.environ.get("QUELBY_CLI_PASSWORD"),
                        "core_limit": list(resource.getrlimit(resource.RLIMIT_CORE)),
                        "pid": os.getpid()}) + "\n")
with open(os.path.join(d, "script.json")) as f:
    script = json.load(f)
answers = script.get(cmd) or [{"exit": 1, "output": '{\n  "Error": "unscripted command"\n}'}]
count_path = os.path.join(d, "count." + cmd)
n = 0
if os.path.exists(count_path):
    with open(count_path) as f:
        n = int(f.read())
with open(count_path, "w") as f:
    f.write(str(n + 1))
answer = answers[min(n, len(answers) - 1)]
sys.stdout.write(answer.get("output", ""))
sys.stdout.flush()
if answer.get("stderr"):
    sys.stderr.write(answer["stderr"])
    sys.stderr.flush()
if answer.get("hang"):
    time.sleep(30)
sys.exit(answer.get("exit", 0))
