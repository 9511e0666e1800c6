// Packs the extension into a .vsix with vsce, asking nothing.
//   node scripts/package.mjs            -> morvella-0.1.0.vsix, without a server
//   node scripts/package.mjs TARGET     -> morvella-TARGET-0.1.0.vsix, with that target's server
// TARGET is one of linux-x64, linux-arm64, win32-x64, darwin-arm64, darwin-x64. The binary comes
// from $MORVELLA_SERVER (relative to where npm was started) or else from the target's build in
// ../../build (the release preset's for linux-x64, else the preset named for the target), and is
// stripped with the target's own strip.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const nodeMajor = Number(process.versions.node.split('.')[0]);
if (nodeMajor < 20) {
  console.error(`Packaging needs Node 20 or later (for @vscode/vsce); this is Node ${process.version}.`);
  process.exit(1);
}

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { name, version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const target = process.argv[2];
// Per target: the build that makes its server, the binary's name, and the strip that knows its
// format (none here for Mach-O: the macOS build links its server stripped).
const targets = {
  'linux-x64': { build: 'release', exe: 'morvella-lsp', strip: 'strip' },
  'linux-arm64': { build: 'linux-arm64', exe: 'morvella-lsp', strip: 'aarch64-linux-gnu-strip' },
  'win32-x64': { build: 'windows-x64', exe: 'morvella-lsp.exe', strip: 'x86_64-w64-mingw32-strip' },
  'darwin-arm64': { build: 'macos-arm64', exe: 'morvella-lsp' },
  'darwin-x64': { build: 'macos-x64', exe: 'morvella-lsp' },
};
if (target && !targets[target]) {
  console.error(`Unknown target ${target}: one of ${Object.keys(targets).join(', ')}.`);
  process.exit(2);
}
const serverDir = path.join(root, 'server');

// A binary left from an interrupted platform build must not end up in the plain package.
fs.rmSync(serverDir, { recursive: true, force: true });

const args = ['package', '--no-dependencies'];
if (target) {
  const { build, exe, strip } = targets[target];
  const source = process.env.MORVELLA_SERVER
    ? path.resolve(process.env.INIT_CWD ?? process.cwd(), process.env.MORVELLA_SERVER)
    : path.join(root, '../../build', build, 'server', exe);
  if (!fs.existsSync(source)) {
    console.error(`No server binary at ${source}: build it, or set MORVELLA_SERVER to its path.`);
    process.exit(1);
  }
  fs.mkdirSync(serverDir);
  const bundled = path.join(serverDir, exe);
  fs.copyFileSync(source, bundled);
  fs.chmodSync(bundled, 0o755);
  // The build tree's binary keeps its symbols for profiling; users need none of them.
  if (strip) {
    const stripped = spawnSync(strip, [bundled], { stdio: 'inherit' });
    if (stripped.error) console.warn(`Packing the server unstripped (no ${strip}: ${stripped.error.message}).`);
    else if (stripped.status !== 0) process.exit(stripped.status ?? 1);
  }
  args.push('--target', target, '--out', `${name}-${target}-${version}.vsix`);
} else {
  args.push('--out', `${name}-${version}.vsix`);
}

const vsce = path.join(root, 'node_modules', '.bin', 'vsce');
const run = spawnSync(vsce, args, { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
fs.rmSync(serverDir, { recursive: true, force: true });
if (run.error) {
  console.error(`Could not run ${vsce} (run npm ci first): ${run.error.message}`);
}
process.exit(run.status ?? 1);
