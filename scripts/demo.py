#!/usr/bin/env python3
"""Plays a short editor session against the server and prints every frame that comes back.

Usage: demo.py <path-to-morvella-lsp> <template>
"""
import json
import os
import subprocess
import sys
import tempfile


def frame(message):
    body = json.dumps(message, ensure_ascii=False).encode()
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)


def read_frames(data):
    while data:
        header, _, rest = data.partition(b"\r\n\r\n")
        length = int(header[len(b"Content-Length: "):])
        yield header + b"\r\n\r\n" + rest[:length]
        data = rest[length:]


def main():
    server, template = sys.argv[1], sys.argv[2]
    uri = "file://" + os.path.abspath(template)
    text = open(template, encoding="utf-8").read()
    lines = text.split("\n")
    directive_line = next(i for i, l in enumerate(lines) if "@each" in l)
    html_line = next(i for i, l in enumerate(lines) if "<h1>" in l)

    def position(line, col):
        return {"textDocument": {"uri": uri}, "position": {"line": line, "character": col}}

    requests = [
        ("initialize", 1, {"clientInfo": {"name": "demo"}}, "initialize"),
        ("textDocument/didOpen", None,
         {"textDocument": {"uri": uri, "languageId": "morvella", "version": 1, "text": text}},
         "open " + os.path.basename(template)),
        ("textDocument/hover", 2, position(directive_line, lines[directive_line].index("@each") + 2),
         "hover on @each (line %d)" % (directive_line + 1)),
        ("textDocument/hover", 3, position(html_line, 5),
         "hover on HTML text (no answer: only directives are explained)"),
        ("textDocument/didChange", None,
         {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [{"text": text + "@"}]},
         "type a lone \"@\" on a new last line"),
        ("textDocument/completion", 4, position(len(lines) - 1, 1), "complete after the \"@\""),
    ]
    stream = b""
    for method, id_, params, _ in requests:
        message = {"jsonrpc": "2.0", "method": method, "params": params}
        if id_ is not None:
            message["id"] = id_
        stream += frame(message)

    with tempfile.TemporaryDirectory() as appdata:
        env = dict(os.environ, APPDATA=appdata)
        done = subprocess.run([server], input=stream, capture_output=True, env=env, timeout=30)
        log = open(os.path.join(appdata, "morvella", "logs", "morvella-lsp.log")).read()

    answers = {json.loads(f.partition(b"\r\n\r\n")[2])["id"]: f for f in read_frames(done.stdout)}
    for method, id_, _, what in requests:
        print("--> %s: %s" % (method, what))
        if id_ is None:
            continue
        if id_ not in answers:
            print("<-- (no response)")
            continue
        raw = answers[id_].decode()
        if len(raw) > 600:
            raw = raw[:600] + "... (%d bytes in all)" % len(answers[id_])
        print("<-- " + raw)
        print()
    print("server exit status: %d" % done.returncode)
    print("log file:\n" + (log or "(empty)"))
    return 0 if done.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
