#!/usr/bin/env bash
# Builds the release preset, makes the packages, and checks them as a user would meet them: the
# .deb's files and control fields, the .tar.gz's files, and one editor session against the server
# unpacked from the .deb. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only

# A package left from an earlier version must not stand in for the one made now.
rm -f build/release/*.deb build/release/*.tar.gz
# Configure, build and pack, as the README's install section does; two jobs at most, like the
# other builds on a shared machine.
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} cmake --workflow --preset release >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=build/release/morvella-lsp_${version}_amd64.deb
tgz=build/release/morvella-lsp-${version}-Linux.tar.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
[[ -f $deb ]] || fail "no $deb"
[[ -f $tgz ]] || fail "no $tgz"

# Every file, exactly: the server, the documents, and the tracked editor setups; the .deb also
# Debian's changelog and lintian's overrides.
{
  echo usr/bin/morvella-lsp
  printf 'usr/share/doc/morvella-lsp/%s\n' README.md LICENSE copyright
  git ls-files editors/neovim editors/emacs editors/helix | sed 's|^editors/|usr/share/morvella-lsp/|'
} | sort >"$work/expected"
{
  cat "$work/expected"
  echo usr/share/doc/morvella-lsp/changelog.gz
  echo usr/share/lintian/overrides/morvella-lsp
} | sort >"$work/expected-deb"
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print substr($6, 3) }' "$work/contents" | sort >"$work/deb"
diff -u "$work/expected-deb" "$work/deb" || fail "$deb holds other files than expected"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/morvella-lsp$' "$work/contents" ||
  fail "the server in $deb is not an executable owned by root"
tar -tzf "$tgz" | grep -v '/$' | sed "s|^morvella-lsp-$version-Linux/|usr/|" | sort >"$work/tgz"
diff -u "$work/expected" "$work/tgz" || fail "$tgz holds other files than expected"

# The static server needs no library, so the package depends on nothing.
for expected in Package=morvella-lsp "Version=$version" Architecture=amd64 Section=devel Depends= \
  "Maintainer=The morvella-lsp authors <morvella-lsp@example.invalid>"; do
  name=${expected%%=*}
  actual=$(dpkg-deb -f "$deb" "$name")
  [[ $actual == "${expected#*=}" ]] || fail "$name is '$actual', not '${expected#*=}'"
done
summary=$(dpkg-deb -f "$deb" Description)
[[ ${summary%%$'\n'*} == "Language server for the Morvella HTML template language" ]] ||
  fail "the Description does not begin with the summary"
for editor in Neovim Eglot lsp-mode Helix "VS Code"; do
  [[ $summary == *"$editor"* ]] || fail "the Description does not name $editor"
done
# Debian's own checks: an error fails, warnings are shown. The changelog's entry is this version.
command -v lintian >/dev/null || fail "no lintian (scripts/install-deps.sh installs it)"
lintian --fail-on error --allow-root "$deb" || fail "lintian finds errors in $deb"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/morvella-lsp/changelog.gz | gzip -dc)
[[ ${changelog%%$'\n'*} == "morvella-lsp ($version) "* ]] ||
  fail "the changelog's latest entry is not $version: ${changelog%%$'\n'*}"

dpkg-deb -x "$deb" "$work/root"
server=$work/root/usr/bin/morvella-lsp
readelf -lSW "$server" >"$work/elf"
grep -q INTERP "$work/elf" && fail "the packaged server is not static"
grep -q '\.symtab' "$work/elf" && fail "the packaged server is not stripped"

mkdir "$work/appdata"
APPDATA=$work/appdata python3 - "$server" library/lsp/metadata/en/each.md <<'EOF' || fail "editor session"
import json, os, subprocess, sys

sys.path.insert(0, "scripts")
from demo import frame, read_frames  # the demo's framing, to and from the wire

server, each_document = sys.argv[1], open(sys.argv[2], encoding="utf-8").read()
uri = "file:///list.mvl"
text = "<ul>\n@each(item in items)\n  <li>{{ item }}</li>\n@end\n</ul>\n@\n"

def position(line, character):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}

session = b"".join(frame(dict(m, jsonrpc="2.0")) for m in [
    {"id": 1, "method": "initialize", "params": {"processId": None, "capabilities": {}}},
    {"method": "initialized", "params": {}},
    {"method": "textDocument/didOpen",
     "params": {"textDocument": {"uri": uri, "languageId": "morvella", "version": 1, "text": text}}},
    {"id": 2, "method": "textDocument/hover", "params": position(1, 3)},
    {"id": 3, "method": "textDocument/completion", "params": position(5, 1)},
])
done = subprocess.run([server], input=session, capture_output=True, timeout=30)

answers = {}
for _, body in read_frames(done.stdout):
    answer = json.loads(body)
    answers[answer["id"]] = answer.get("result")

directives = ["@break", "@breakIf", "@component", "@continue", "@continueIf", "@dump", "@each",
              "@else", "@elseif", "@end", "@for", "@if", "@insert", "@reserve", "@slot", "@use"]
completion = answers.get(3) or []
checks = [
    ("exit status 0", done.returncode == 0),
    ("three answers", sorted(answers) == [1, 2, 3]),
    ("initialize names the server", answers.get(1, {}).get("serverInfo", {}).get("name") == "varorudadaz"),
    ("initialize offers hover", answers.get(1, {}).get("capabilities", {}).get("hoverProvider") is True),
    ("hover on @each shows its document", answers.get(2) == {"contents": each_document}),
    ("completion after @ lists the sixteen directives",
     sorted(item["label"] for item in completion) == sorted(directives)),
    ("each completion inserts the name after @",
     all(item["insertText"] == item["label"][1:] and item["documentation"] for item in completion)),
    ("an empty log in APPDATA",
     open(os.path.join(os.environ["APPDATA"], "morvella/logs/morvella-lsp.log")).read() == ""),
]
for what, ok in checks:
    print("%s: %s" % ("ok" if ok else "FAILED", what))
sys.exit(0 if all(ok for _, ok in checks) else 1)
EOF

echo "package-check: ok: $deb ($(stat -c %s "$deb") bytes), $tgz ($(stat -c %s "$tgz") bytes)," \
  "server $(stat -c %s "$server") bytes"
