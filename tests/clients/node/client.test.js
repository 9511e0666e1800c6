// Drives morvella-lsp the way VS Code does, through vscode-jsonrpc over the server's stdio.
// MORVELLA_LSP names the server binary. Every request is answered; every wait is still bounded, so
// that a missing answer fails the test rather than hanging it.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const SERVER = process.env.MORVELLA_LSP;
const FIXTURE = path.join(__dirname, '..', 'fixtures', 'page.mvl');
const URI = pathToFileURL(FIXTURE).href;
const DIRECTIVES = [
  '@if', '@else', '@elseif', '@end', '@for', '@use', '@each', '@breakIf',
  '@continueIf', '@insert', '@reserve', '@break', '@continue', '@component', '@slot', '@dump'
];
// Long enough for any answer on a loaded machine.
const REPLY_MS = 5000;

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The protocol position of the `offset`-th byte of `needle` on the first line holding it.
function positionOf(text, needle, offset = 0) {
  const lines = text.split('\n');
  const line = lines.findIndex((l) => l.includes(needle));
  assert.notEqual(line, -1, `fixture lacks ${JSON.stringify(needle)}`);
  return { line, character: lines[line].indexOf(needle) + offset };
}

describe('morvella-lsp driven by vscode-jsonrpc', () => {
  let server;
  let connection;
  let exited;
  let appData;
  let text = fs.readFileSync(FIXTURE, 'utf8');
  const hover = (position, token) =>
    connection.sendRequest(lsp.HoverRequest.type, { textDocument: { uri: URI }, position }, token);
  // Right behind the "@" that stands alone on its line.
  const loneAt = () => ({ line: text.split('\n').indexOf('@'), character: 1 });
  const complete = (position) =>
    connection.sendRequest(lsp.CompletionRequest.type, { textDocument: { uri: URI }, position });

  // Opens `body` as a document of its own and returns its URI.
  async function open(name, body) {
    const uri = pathToFileURL(path.join(appData, name)).href;
    await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'morvella', version: 1, text: body }
    });
    return uri;
  }
  const hoverIn = (uri, position) =>
    connection.sendRequest(lsp.HoverRequest.type, { textDocument: { uri }, position });

  before(async () => {
    assert.ok(SERVER, 'set MORVELLA_LSP to the morvella-lsp binary');
    appData = fs.mkdtempSync(path.join(os.tmpdir(), 'morvella-node-'));
    server = spawn(SERVER, [], { env: { ...process.env, APPDATA: appData }, stdio: ['pipe', 'pipe', 'inherit'] });
    exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
    connection = rpc.createMessageConnection(
      new rpc.StreamMessageReader(server.stdout),
      new rpc.StreamMessageWriter(server.stdin)
    );
    connection.listen();
  });

  after(() => {
    connection?.dispose();
    if (server && server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
    fs.rmSync(appData, { recursive: true, force: true });
  });

  it('initializes with full sync, hover and completion triggers', async () => {
    const result = await withTimeout(
      connection.sendRequest(lsp.InitializeRequest.type, {
        processId: process.pid,
        rootUri: null,
        capabilities: {},
        clientInfo: { name: 'node-test', version: '1' }
      }),
      REPLY_MS,
      'initialize'
    );
    const caps = result.capabilities;
    assert.equal(caps.textDocumentSync, lsp.TextDocumentSyncKind.Full);
    assert.equal(caps.hoverProvider, true);
    const letters = Array.from({ length: 26 }, (_, i) => String.fromCharCode(97 + i));
    assert.deepEqual(caps.completionProvider.triggerCharacters, ['.', '@', ...letters]);
    assert.equal(typeof result.serverInfo.name, 'string');

    await connection.sendNotification(lsp.InitializedNotification.type, {});
    await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: URI, languageId: 'morvella', version: 1, text }
    });
  });

  it('explains the directive under the cursor, from its "@" to its last letter', async () => {
    for (const [needle, offset] of [['@if', 0], ['@if', 2], ['@each', 4], ['@end', 3]]) {
      const result = await withTimeout(hover(positionOf(text, needle, offset)), REPLY_MS, `hover ${needle}`);
      assert.equal(typeof result.contents, 'string');
      assert.match(result.contents, /^\(directive\)\n/, `hover on ${needle}+${offset}`);
    }
  });

  it('answers null at once for hover on other tokens, and logs why', async () => {
    for (const position of [
      positionOf(text, '<h1>', 1), // HTML text
      positionOf(text, 'user.name', 1), // identifier
      positionOf(text, '@if(', 3) // the argument list's "("
    ]) {
      assert.equal(await withTimeout(hover(position), REPLY_MS, 'hover'), null, `hover at ${JSON.stringify(position)}`);
    }
    const log = fs.readFileSync(path.join(appData, 'morvella', 'logs', 'morvella-lsp.log'), 'utf8');
    assert.match(log, /textDocument\/hover error: no metadata found for token: \d+/);
  });

  it('answers empty contents where there is no token', async () => {
    const places = [
      positionOf(text, '{{ user', 2), // a blank inside an expression
      positionOf(text, 'one entry', 0), // inside a comment
      { line: 40, character: 0 } // behind the end of the text
    ];
    for (const position of places) {
      const result = await withTimeout(hover(position), REPLY_MS, 'hover');
      assert.deepEqual(result, { contents: '' }, `hover at ${JSON.stringify(position)}`);
    }
  });

  it('completes the sixteen directives after a lone "@", and nothing elsewhere', async () => {
    const items = await withTimeout(complete(loneAt()), REPLY_MS, 'completion');
    assert.equal(items.length, 16);
    assert.deepEqual(items.map((i) => i.label).sort(), [...DIRECTIVES].sort());
    for (const item of items) {
      assert.equal(item.insertText, item.label.slice(1));
      assert.deepEqual(item.labelDetails, { kind: lsp.CompletionItemKind.Snippet });
      assert.match(item.documentation, /^\(directive\)\n/);
    }
    assert.equal(items.find((i) => i.label === '@breakIf').insertText, 'breakIf');

    for (const position of [{ ...loneAt(), character: 0 }, positionOf(text, '@if', 3), positionOf(text, '<h1>', 1)]) {
      const result = await withTimeout(complete(position), REPLY_MS, 'completion');
      assert.deepEqual(result, [], `completion at ${JSON.stringify(position)}`);
    }
  });

  it('works from the new text after a full-text change', async () => {
    const adminLine = positionOf(text, '<p>Admin', 0);
    assert.equal(await withTimeout(hover({ line: adminLine.line, character: 3 }), REPLY_MS, 'hover'), null);

    text = text.replace('  <p>Admin</p>', '  @dump(user)');
    await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: URI, version: 2 },
      contentChanges: [{ text }]
    });
    const [hovered, items] = await Promise.all([
      withTimeout(hover({ line: adminLine.line, character: 3 }), REPLY_MS, 'hover after change'),
      withTimeout(complete(loneAt()), REPLY_MS, 'completion after change')
    ]);
    assert.equal(hovered.contents, items.find((i) => i.label === '@dump').documentation);
  });

  it('counts a position\'s character in UTF-16 code units, as JavaScript strings do', async () => {
    const body = '<p>é中😀</p>@each(x)\n😀@end';
    const uri = await open('wide.mvl', body);
    const lines = body.split('\n');
    const each = await withTimeout(hoverIn(uri, { line: 0, character: lines[0].indexOf('@each') + 4 }), REPLY_MS, 'hover');
    assert.match(each.contents, /^\(directive\)\nLoops/);
    const end = await withTimeout(hoverIn(uri, { line: 1, character: lines[1].indexOf('@end') }), REPLY_MS, 'hover');
    assert.match(end.contents, /^\(directive\)\nCloses/);
  });

  it('serves a template of a megabyte', async () => {
    const row = '<li class="item">{{ item.name }} costs {{ item.price }}</li>\n';
    const body = row.repeat(Math.ceil((1 << 20) / row.length)) + '@end';
    const uri = await open('large.mvl', body);
    const lastLine = body.split('\n').length - 1;
    const result = await withTimeout(hoverIn(uri, { line: lastLine, character: 1 }), REPLY_MS, 'hover in a large template');
    assert.match(result.contents, /^\(directive\)\nCloses/);
  });

  it('tells a request for a method it does not serve so', async () => {
    await assert.rejects(
      withTimeout(connection.sendRequest('textDocument/definition', { textDocument: { uri: URI }, position: { line: 0, character: 0 } }), REPLY_MS, 'definition'),
      (err) => err.code === rpc.ErrorCodes.MethodNotFound && err.message === 'method not found: textDocument/definition'
    );
  });

  it('answers "shutdown", outlives "exit", and ends with status 0 when its input closes', async () => {
    assert.equal(await withTimeout(connection.sendRequest(lsp.ShutdownRequest.type), REPLY_MS, 'shutdown'), null);
    await connection.sendNotification(lsp.ExitNotification.type);
    const probe = await withTimeout(hover(positionOf(text, '@end', 0)), REPLY_MS, 'hover after exit');
    assert.match(probe.contents, /^\(directive\)\n/);

    server.stdin.end();
    const { code, signal } = await withTimeout(exited, REPLY_MS, 'server exit');
    assert.equal(signal, null);
    assert.equal(code, 0);
  });
});
