#!/usr/bin/env python3
"""Plays a short editor session against the server and tells, step by step, what the editor asks
and what a person would see of the answer, then explains each line of the server's log.

Usage: demo.py [--raw] <path-to-morvella-lsp> <template>
  --raw  print the frames that go to the server and come back instead, as they are on the wire
"""
import argparse
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap


def frame(message):
    """The frame of a message, given as a dict or as its JSON body in bytes."""
    body = message
    if not isinstance(body, bytes):
        body = json.dumps(message, ensure_ascii=False).encode()
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)


def read_frames(data):
    """Yields (header, body) for each frame of the server's output, given whole as bytes or as a
    buffered binary stream that is read as the frames arrive. Raises ValueError at a header that
    is not the server's "Content-Length: <n>" and at a frame cut short."""
    stream = io.BytesIO(data) if isinstance(data, (bytes, bytearray)) else data
    while True:
        line = stream.readline()
        if not line:
            return
        header = re.fullmatch(rb"Content-Length: (\d+)\r\n", line)
        if not header or stream.readline() != b"\r\n":
            raise ValueError("not a frame header: %r" % line[:80])
        length = int(header.group(1))
        body = stream.read(length)
        if len(body) < length:
            raise ValueError("a frame cut short: %r" % (line + body)[:80])
        yield line[:-2], body


def plan(uri, template, text):
    """The session: (method, id or None, params, what the editor does, in words)."""
    lines = text.split("\n")
    directive_line = next(i for i, l in enumerate(lines) if "@each" in l)
    directive_col = lines[directive_line].index("@each") + 2
    html_line = next(i for i, l in enumerate(lines) if "<h1>" in l)
    html_col = lines[html_line].index("<h1>") + len("<h1>")
    typed = text + ("" if text.endswith("\n") else "\n") + "@"
    at_line = typed.count("\n")

    def position(line, col):
        return {"textDocument": {"uri": uri}, "position": {"line": line, "character": col}}

    def where(line, col):
        return "line %d, column %d" % (line + 1, col + 1)

    return [
        ("initialize", 1, {"clientInfo": {"name": "demo"}},
         "The editor starts the server and asks what it can do."),
        ("textDocument/didOpen", None,
         {"textDocument": {"uri": uri, "languageId": "morvella", "version": 1, "text": text}},
         "The editor opens %s (%d lines) and sends its text."
         % (os.path.basename(template), len(text.splitlines()))),
        ("textDocument/hover", 2, position(directive_line, directive_col),
         "The mouse rests on \"@each\" (%s); the editor asks for a hover."
         % where(directive_line, directive_col)),
        ("textDocument/hover", 3, position(html_line, html_col),
         "The mouse rests on the HTML text \"Hello\" (%s); the editor asks again."
         % where(html_line, html_col)),
        ("textDocument/didChange", None,
         {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [{"text": typed}]},
         "The user types a lone \"@\" on a new last line; the editor sends the new text."),
        ("textDocument/completion", 4, position(at_line, 1),
         "The editor asks for completion right after that \"@\" (%s)." % where(at_line, 1)),
        ("shutdown", 5, None, "The user quits; the editor asks the server to shut down."),
    ]


def indented(text, mark="    | "):
    return "\n".join((mark + line).rstrip() for line in text.rstrip("\n").split("\n"))


def shortened(line, room=70):
    return line if len(line) <= room else line[:room - 3].rstrip() + "..."


def describe(method, answer):
    """What a person would see of the answer to `method`, or why there is none."""
    if answer is None:
        return "No answer."
    if "error" in answer:
        return "An error answer: %s" % answer["error"]["message"]
    result = answer.get("result")
    if method == "shutdown":
        return ("A null result: the server keeps nothing to save. It goes on until the editor\n"
                "closes its input.")
    if method == "initialize":
        info = result["serverInfo"]
        capabilities = result["capabilities"]
        triggers = " ".join(capabilities["completionProvider"]["triggerCharacters"])
        triggers = triggers.replace(" ".join("abcdefghijklmnopqrstuvwxyz"), "a-z")
        return ("The server introduces itself as \"%s\" %s. It offers hover, completion\n"
                "(which the editor asks for again at each typed %s) and full-text sync\n"
                "(the editor sends the whole text at every change)."
                % (info["name"], info["version"], triggers))
    if method == "textDocument/hover":
        if result is None:
            return ("A null result, by design: only directives have a document, so the editor\n"
                    "shows nothing (or another server's hover), and the server writes one line\n"
                    "to its log (below).")
        if not result["contents"]:
            return "An empty hover: there is no token under the cursor."
        return "The editor shows this document (Markdown):\n" + indented(result["contents"])
    if method == "textDocument/completion":
        if not result:
            return "An empty list: completion is offered only right after a lone \"@\"."
        width = max(len(item["label"]) for item in result)
        rows = ["%-*s  %s" % (width, item["label"], shortened(item["documentation"].split("\n")[1]))
                for item in result]
        return ("The editor lists %d directives, each with its document (first line shown);\n"
                "picking one inserts its name after the \"@\":\n" % len(result)
                + indented("\n".join(rows)))
    return json.dumps(result)


# Token kinds that a hover off a directive meets most, by their numbers in the log.
KIND_NAMES = {"2": "an identifier", "3": "HTML text"}

# What each kind of log line means; the first pattern that matches explains the line.
LOG_MEANINGS = [
    (r"textDocument/hover error: no metadata found for token: (\d+)",
     lambda kind: "the hover on a token that is not a directive (%s) got a null result; one such "
     "line per hover off a directive is expected, not a fault."
     % ", ".join(filter(None, [KIND_NAMES.get(kind), "token kind " + kind]))),
    (r"Got an error: ",
     lambda: "a message whose method could not be read; the server skipped it."),
    (r"Recovered from panic: ",
     lambda: "an unforeseen failure; the server stopped. Please report it."),
    (r"(\S+) error: ",
     lambda method: "the %s request failed; the editor got an error answer (nothing, when the "
     "request's id could not be read)." % method),
]


def explain(line):
    match = re.match(r"\[\w+\] \S+ \S+ \S+ (.*)", line)
    meaning = "(no explanation known for this line)"
    for pattern, says in LOG_MEANINGS:
        found = match and re.match(pattern, match.group(1))
        if found:
            meaning = says(*found.groups())
            break
    return "  %s\n%s" % (line, textwrap.fill(meaning, 92, initial_indent="  means: ",
                                             subsequent_indent=" " * 9))


def print_raw(steps, answers):
    for method, id_, _, words in steps:
        print("--> %s: %s" % (method, words))
        if id_ is None:
            continue
        if id_ not in answers:
            print("<-- (no response)")
            continue
        header, body = answers[id_]
        raw = (header + b"\r\n\r\n" + body).decode()
        if len(raw) > 600:
            raw = raw[:600] + "... (body of %d bytes in all)" % len(body)
        print("<-- " + raw)
        print()


def main():
    parser = argparse.ArgumentParser(description="Plays an editor session against the server.")
    parser.add_argument("--raw", action="store_true", help="print the frames as sent and received")
    parser.add_argument("server")
    parser.add_argument("template")
    args = parser.parse_args()

    uri = "file://" + os.path.abspath(args.template)
    text = open(args.template, encoding="utf-8").read()
    steps = plan(uri, args.template, text)
    stream = b""
    for method, id_, params, _ in steps:
        message = {"jsonrpc": "2.0", "method": method, "params": params}
        if id_ is not None:
            message["id"] = id_
        stream += frame(message)

    # A log of its own, so that the demo leaves the user's log alone.
    with tempfile.TemporaryDirectory() as appdata:
        env = dict(os.environ, APPDATA=appdata)
        done = subprocess.run([args.server], input=stream, capture_output=True, env=env,
                              timeout=30)
        log_path = os.path.join(appdata, "morvella", "logs", "morvella-lsp.log")
        log = open(log_path).read() if os.path.exists(log_path) else ""

    answers = {json.loads(body)["id"]: (header, body) for header, body in read_frames(done.stdout)}
    if args.raw:
        print_raw(steps, answers)
        print("server exit status: %d" % done.returncode)
        print("log file:\n" + (log or "(empty)"))
        return 0 if done.returncode == 0 else 1

    print("An editor session with morvella-lsp on %s (--raw shows the frames).\n" % args.template)
    for number, (method, id_, _, words) in enumerate(steps, 1):
        print("%d. %s\n   [%s]" % (number, words, method))
        if id_ is None:
            print("   A notification: the server keeps the text and answers nothing.\n")
            continue
        answer = json.loads(answers[id_][1]) if id_ in answers else None
        print("   " + describe(method, answer).replace("\n", "\n   ") + "\n")
    print("%d. The editor closes the server's input; the server ends with exit status %d%s.\n"
          % (len(steps) + 1, done.returncode, " (as it should)" if done.returncode == 0 else ""))
    if done.stderr:
        print("Standard error (empty when all is well):\n" + done.stderr.decode())
    print("The log (here in a temporary directory; see \"Where the log goes\" in README.md):")
    for line in log.splitlines():
        print(explain(line))
    if not log:
        print("  (empty)")
    return 0 if done.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
