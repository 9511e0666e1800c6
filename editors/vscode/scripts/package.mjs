// Packs the extension into a .vsix with vsce, asking nothing.
//   node scripts/package.mjs            -> morvella-0.1.0.vsix, without a server
//   node scripts/package.mjs linux-x64  -> morvella-linux-x64-0.1.0.vsix, with the server binary
// The binary comes from $MORVELLA_SERVER (relative to where npm was started) or else from the
// release build, ../../build/release/server/morvella-lsp.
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
const serverDir = path.join(root, 'server');

// A binary left from an interrupted platform build must not end up in the plain package.
fs.rmSync(serverDir, { recursive: true, force: true });

const args = ['package', '--no-dependencies'];
if (target) {
  const source = process.env.MORVELLA_SERVER
    ? path.resolve(process.env.INIT_CWD ?? process.cwd(), process.env.MORVELLA_SERVER)
    : path.join(root, '../../build/release/server/morvella-lsp');
  if (!fs.existsSync(source)) {
    console.error(`No server binary at ${source}: build it, or set MORVELLA_SERVER to its path.`);
    process.exit(1);
  }
  fs.mkdirSync(serverDir);
  const bundled = path.join(serverDir, 'morvella-lsp');
  fs.copyFileSync(source, bundled);
  fs.chmodSync(bundled, 0o755);
  // The build tree's binary keeps its symbols for profiling; users need none of them.
  const strip = spawnSync('strip', [bundled], { stdio: 'inherit' });
  if (strip.error) console.warn(`Packing the server unstripped (no strip: ${strip.error.message}).`);
  else if (strip.status !== 0) process.exit(strip.status ?? 1);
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
