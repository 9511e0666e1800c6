// Where the extension finds morvella-lsp, under Windows' path rules and POSIX ones.
import { strict as assert } from 'node:assert';
import * as path from 'node:path';
import { test } from 'node:test';
import { findExecutable } from '../../src/lookup';

// A file system holding `files`; Windows compares names without case, as NTFS does.
function lookupIn(platform: typeof path.win32, files: string[], env: { PATH?: string; PATHEXT?: string }) {
  const key = (file: string) => (platform === path.win32 ? platform.normalize(file).toLowerCase() : file);
  const present = new Set(files.map(key));
  return (command: string) => findExecutable(command, { path: platform, env, runnable: (file) => present.has(key(file)) });
}

test('Windows: a bare name on PATH, a forward-slash setting and PATHEXT', () => {
  const find = lookupIn(path.win32, ['C:\\Tools\\morvella\\bin\\morvella-lsp.exe', 'D:\\Other Tools\\other.cmd'], {
    PATH: 'C:\\Windows\\system32;;C:\\Tools\\morvella\\bin;"D:\\Other Tools"',
    PATHEXT: '.COM;.EXE;.BAT;.CMD',
  });
  const cases: [string, string | undefined][] = [
    ['morvella-lsp', 'C:\\Tools\\morvella\\bin\\morvella-lsp.EXE'],
    ['morvella-lsp.exe', 'C:\\Tools\\morvella\\bin\\morvella-lsp.exe'],
    ['MORVELLA-LSP.EXE', 'C:\\Tools\\morvella\\bin\\MORVELLA-LSP.EXE'],
    ['C:/Tools/morvella/bin/morvella-lsp.exe', 'C:/Tools/morvella/bin/morvella-lsp.exe'],
    ['C:\\Tools\\morvella\\bin\\morvella-lsp.exe', 'C:\\Tools\\morvella\\bin\\morvella-lsp.exe'],
    ['C:/Tools/morvella/bin/morvella-lsp', 'C:/Tools/morvella/bin/morvella-lsp.EXE'],
    ['other', 'D:\\Other Tools\\other.CMD'],
    ['C:/Tools/morvella/morvella-lsp.exe', undefined],
    ['morvella', undefined],
  ];
  for (const [command, file] of cases) assert.equal(find(command), file, command);
});

test('Windows: without PATHEXT, .exe is still tried', () => {
  const find = lookupIn(path.win32, ['C:\\bin\\morvella-lsp.exe'], { PATH: 'C:\\bin' });
  assert.equal(find('morvella-lsp'), 'C:\\bin\\morvella-lsp.EXE');
});

test('POSIX: a bare name on PATH, a path as it is, no extensions', () => {
  const find = lookupIn(path.posix, ['/opt/morvella/bin/morvella-lsp', '/usr/bin/morvella-lsp.exe'], {
    PATH: '/usr/local/bin::/opt/morvella/bin:/usr/bin',
    PATHEXT: '.EXE',
  });
  const cases: [string, string | undefined][] = [
    ['morvella-lsp', '/opt/morvella/bin/morvella-lsp'],
    ['/opt/morvella/bin/morvella-lsp', '/opt/morvella/bin/morvella-lsp'],
    ['/usr/local/bin/morvella-lsp', undefined],
    ['morvella-lsp.exe', '/usr/bin/morvella-lsp.exe'],
    // A backslash is part of a POSIX file name.
    ['C:\\Tools\\morvella-lsp.exe', undefined],
  ];
  for (const [command, file] of cases) assert.equal(find(command), file, command);
  assert.equal(lookupIn(path.posix, [], {})('morvella-lsp'), undefined);
});
