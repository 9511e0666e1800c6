#!/usr/bin/env python3
"""Soak run: one server process, a million mixed messages through a pipe.

Streams opens, changes, hovers, completions, initialize requests, unknown methods and malformed
bodies to one morvella-lsp while a second thread reads its responses and a third samples its
resident memory. At the end it checks that every answerable request was answered exactly once
(counted by id), that every failure left exactly one log line of the right kind, that the
malformed frame at the very end stopped the read loop, and that resident memory stayed flat once
the set of documents stopped growing. The log is moved aside more than once in a run, and the
server keeps only the last file it moved: the run keeps a hard link to each one as it appears, and
counts lines across them and the live log. Its temporary folder goes, however the run ends. Not
part of CI: it takes a minute or more.

    scripts/soak.py [--messages N] [--documents D] [--server build/default/server/morvella-lsp]
"""

import argparse
import collections
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from demo import frame, read_frames  # the demo's framing, to and from the wire

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOG = "morvella-lsp.log"

# Every document starts with these two lines, so the outcome of a request at a position on them
# is known whatever the rest of the text: "@if" spans (0,0)-(0,2), the identifier "cond"
# (0,4)-(0,7), and line 1 is a lone "@" that triggers the directive list at (1,1).
HEAD = "@if(cond)\n@\n"

FILLER_LINES = [
    "<p>Hello, {{ user.name }}!</p>",
    "@each(post in posts)<li>{{ post.title }}</li>@end",
    "{{-- a comment with @if and {{ braces }} inside --}}",
    "<a href=\"{{ url }}\">caf\u00e9 \U0001F600 &amp; more</a>",
    "@component(\"card\", { title: t, n: 3 })@slot('footer')f@end@end",
    "\tindented\r",
    "Write to \\@support or \\{{ not code }}.",
    "@for(i = 0; i < 3; i++){{ i * 2 >= 4 ? \"a\" : 'b' }}@end",
    "</div>",
]


class Plan:
    """Builds the message stream and remembers what each message should cause."""

    def __init__(self, messages, documents, seed):
        self.rng = random.Random(seed)
        self.messages = messages
        self.documents = documents
        self.expected_ids = set()  # requests that must be answered
        self.expected_logs = collections.Counter()  # log-line kind -> count
        self.next_id = 1
        self.counts = collections.Counter()
        # Texts of 12 bytes to about 3 kB, JSON-encoded once.
        self.texts = []
        for _ in range(64):
            lines = [self.rng.choice(FILLER_LINES) for _ in range(self.rng.randrange(0, 60))]
            self.texts.append(json.dumps(HEAD + "\n".join(lines)).encode())

    def uri(self, k):
        return b"file:///soak/%d.mvl" % k

    def request(self, method, params, log=None):
        i = self.next_id
        self.next_id += 1
        self.expected_ids.add(i)
        if log:
            self.expected_logs[log] += 1
        return b'{"jsonrpc":"2.0","id":%d,"method":"%s","params":%s}' % (i, method, params)

    def position(self, uri, line, character):
        return b'{"textDocument":{"uri":"%s"},"position":{"line":%d,"character":%d}}' % (
            uri, line, character)

    def message(self, n):
        """The body of message number n (from 0)."""
        rng = self.rng
        if n < self.documents:  # first the documents are opened, one new URI each
            self.counts["didOpen (new)"] += 1
            return self.open(n)
        uri = self.uri(rng.randrange(self.documents))
        r = rng.random()
        if r < 0.30:
            self.counts["hover (answered)"] += 1
            line, char = rng.choice([(0, 0), (0, 1), (0, 2), (500, 0)])
            return self.request(b"textDocument/hover", self.position(uri, line, char))
        if r < 0.35:
            self.counts["hover (no metadata, logged)"] += 1
            return self.request(b"textDocument/hover", self.position(uri, 0, 5),
                                log="textDocument/hover error")
        if r < 0.53:
            self.counts["completion"] += 1
            line, char = rng.choice([(0, 0), (0, 0), (999, 0), (2, 3), (0, 4)])
            return self.request(b"textDocument/completion", self.position(uri, line, char))
        if r < 0.55:
            self.counts["completion (directive list)"] += 1
            return self.request(b"textDocument/completion", self.position(uri, 1, 1))
        if r < 0.70:
            self.counts["didChange"] += 1
            changes = b",".join(b'{"text":%s}' % rng.choice(self.texts)
                                for _ in range(rng.choice([1, 1, 2])))
            return (b'{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":'
                    b'{"uri":"%s","version":%d},"contentChanges":[%s]}}' % (uri, n, changes))
        if r < 0.75:
            self.counts["didOpen (replace)"] += 1
            return self.open(rng.randrange(self.documents))
        if r < 0.80:
            self.counts["initialize"] += 1
            return self.request(b"initialize", b'{"clientInfo":{"name":"soak","version":"1"}}')
        if r < 0.82:
            self.counts["shutdown"] += 1
            return self.request(b"shutdown", b"null")
        if r < 0.90:
            self.counts["ignored"] += 1
            return rng.choice([
                b'{"jsonrpc":"2.0","method":"initialized","params":{}}',
                b'{"jsonrpc":"2.0","method":"exit"}',
                b'{"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":'
                b'{"uri":"%s"}}}' % uri,
                b'{"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}}',
                b'{"jsonrpc":"2.0","id":3,"result":null}',
            ])
        self.counts["malformed"] += 1
        kind = rng.randrange(7)
        if kind == 0:
            self.expected_logs["Got an error"] += 1
            return b'{"jsonrpc":"2.0","method":"textDocument/hover"'
        if kind == 1:
            self.expected_logs["Got an error"] += 1
            return b'[1,2,3]'
        if kind == 2:
            self.expected_logs["Got an error"] += 1
            return b'{"jsonrpc":"2.0","method":42}'
        if kind == 3:
            self.expected_logs["textDocument/hover error"] += 1
            return (b'{"jsonrpc":"2.0","id":"9","method":"textDocument/hover","params":%s}'
                    % self.position(uri, 0, 0))
        if kind == 4:
            self.expected_logs["textDocument/didOpen error"] += 1
            return (b'{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":'
                    b'{"uri":"%s","version":"1","text":"x"}}}' % uri)
        if kind == 5:
            return self.request(b"textDocument/completion", self.position(uri, -1, 0),
                                log="textDocument/completion error")
        return self.request(b"initialize", b'{"clientInfo":"soak"}', log="initialize error")

    def open(self, k):
        return (b'{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":'
                b'{"uri":"%s","languageId":"morvella","version":1,"text":%s}}}'
                % (self.uri(k), self.rng.choice(self.texts)))


class MovedLogs:
    """Keeps every file the server moves aside to LOG.1, by a hard link taken when it appears: the
    next move replaces LOG.1, and the lines in the file it replaced would be lost to the count."""

    def __init__(self, logs, keep_in):
        self.aside = os.path.join(logs, LOG + ".1")
        self.keep_in = keep_in
        self.kept = []  # in the order they were moved
        self.inodes = set()

    def keep(self):
        link = os.path.join(self.keep_in, "%d" % len(self.kept))
        try:
            os.link(self.aside, link)
        except FileNotFoundError:
            return
        inode = os.stat(link).st_ino  # the link's own, whatever was moved since
        if inode in self.inodes:
            os.unlink(link)
        else:
            self.inodes.add(inode)
            self.kept.append(link)


def rss_kib(pid):
    """VmRSS of the server, or None before it runs (the forked child is still python) or after."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            if f.read().strip() != "morvella-lsp":
                return None
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", type=int, default=1_000_000)
    parser.add_argument("--documents", type=int, default=1000)
    parser.add_argument("--server", default=os.path.join(ROOT, "build/default/server/morvella-lsp"))
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    # A kill by signal ends the run as Ctrl-C does, so that the temporary folder goes too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    appdata = tempfile.mkdtemp(prefix="morvella-soak-")
    server = None
    try:
        server = subprocess.Popen([args.server], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=dict(os.environ, APPDATA=appdata),
                                  bufsize=0)
        return soak(args, server, appdata)
    finally:
        if server and server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(appdata, ignore_errors=True)


def soak(args, server, appdata):
    plan = Plan(args.messages, args.documents, args.seed)
    logs = os.path.join(appdata, "morvella", "logs")
    os.mkdir(os.path.join(appdata, "kept"))
    moved = MovedLogs(logs, os.path.join(appdata, "kept"))

    sent = [0]  # messages written so far, read by the sampler
    samples = []  # (messages sent, VmRSS in KiB)
    answered = collections.Counter()
    bad_frames = []
    done = threading.Event()

    def read_responses():
        id_pattern = re.compile(rb'^\{"jsonrpc":"2\.0","id":(-?\d+),"(?:result|error)":')
        stream = io.BufferedReader(server.stdout, 1 << 20)
        try:
            for _, body in read_frames(stream):
                m = id_pattern.match(body)
                if m:
                    answered[int(m.group(1))] += 1
                else:
                    bad_frames.append(body[:80])
        except ValueError as e:
            bad_frames.append(str(e))
            # Read on, so that a server with more to write is not left blocked on a full pipe.
            while stream.read(1 << 20):
                pass

    def sample_memory():
        while not done.is_set():
            rss = rss_kib(server.pid)
            if rss is not None:
                samples.append((sent[0], rss))
            moved.keep()
            time.sleep(0.05)

    # Both end with the server: at the end of its output, or when the run is stopped.
    reader = threading.Thread(target=read_responses, daemon=True)
    sampler = threading.Thread(target=sample_memory, daemon=True)
    reader.start()
    sampler.start()

    start = time.monotonic()
    batch = []
    batch_bytes = 0
    for n in range(args.messages):
        batch.append(frame(plan.message(n)))
        batch_bytes += len(batch[-1])
        if batch_bytes >= 1 << 16:
            server.stdin.write(b"".join(batch))
            sent[0] = n + 1
            batch, batch_bytes = [], 0
    # One malformed frame at the very end stops the read loop: the request after it must not
    # be answered.
    late_id = plan.next_id
    batch.append(b"Content-Length: x\r\n\r\n")
    batch.append(frame(b'{"jsonrpc":"2.0","id":%d,"method":"initialize"}' % late_id))
    server.stdin.write(b"".join(batch))
    sent[0] = args.messages
    server.stdin.close()
    status = server.wait()
    elapsed = time.monotonic() - start
    done.set()
    reader.join()
    sampler.join()
    stderr = server.stderr.read()
    moved.keep()

    log_kinds = collections.Counter()
    log_lines = 0
    layout = re.compile(r"^\[ERROR\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ :]+:\d+: (.*)$")
    for path in moved.kept + [os.path.join(logs, LOG)]:
        with open(path, encoding="utf-8") as f:
            for line in f:
                log_lines += 1
                m = layout.match(line.rstrip("\n"))
                text = m.group(1) if m else "unexpected layout: " + line
                kind = "Got an error" if text.startswith("Got an error: ") else text.split(": ")[0]
                log_kinds[kind] += 1

    # Memory: the documents stop growing after the opens of new URIs; compare what follows.
    steady = [rss for count, rss in samples if count >= max(args.documents, args.messages // 10)]
    first_half = steady[: len(steady) // 2] or [0]
    second_half = steady[len(steady) // 2:] or [0]
    rss_all = [rss for _, rss in samples] or [0]
    opened = [rss for count, rss in samples if count >= args.documents] or [0]

    problems = []
    if status != 0:
        problems.append("exit status %d" % status)
    if stderr:
        problems.append("standard error: %r" % stderr[:200])
    if bad_frames:
        problems.append("malformed responses: %r" % bad_frames[:3])
    missing = plan.expected_ids - answered.keys()
    unexpected = answered.keys() - plan.expected_ids
    repeated = [i for i, c in answered.items() if c > 1]
    if missing:
        problems.append("%d requests unanswered, such as %s" % (len(missing), sorted(missing)[:5]))
    if unexpected:
        problems.append("%d unexpected answers, such as %s" % (len(unexpected),
                                                               sorted(unexpected)[:5]))
    if repeated:
        problems.append("%d requests answered more than once" % len(repeated))
    if late_id in answered:
        problems.append("the request after the malformed frame was answered")
    if log_kinds != plan.expected_logs:
        problems.append("log lines %s, expected %s" % (dict(log_kinds), dict(plan.expected_logs)))
    growth = max(second_half) - max(first_half)
    if growth > max(1024, max(first_half) // 20):
        problems.append("resident memory grew by %d KiB in the second half" % growth)

    print("messages:          %d (%s)" % (args.messages, ", ".join(
        "%s %d" % kv for kv in sorted(plan.counts.items()))))
    print("wall time:         %.1f s (%.0f messages/s)" % (elapsed, args.messages / elapsed))
    print("answered:          %d of %d answerable requests" % (
        len(answered.keys() & plan.expected_ids), len(plan.expected_ids)))
    print("log lines:         %d in %d files (%s)" % (log_lines, len(moved.kept) + 1, ", ".join(
        "%s %d" % kv for kv in sorted(log_kinds.items()))))
    print("VmRSS (KiB):       start %d, all documents open %d, peak %d, end %d" % (
        rss_all[0], opened[0], max(rss_all), rss_all[-1]))
    print("                   steady phase: max %d in its first half, %d in its second (%d samples)"
          % (max(first_half), max(second_half), len(samples)))
    print("exit status:       %d" % status)
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("OK")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
