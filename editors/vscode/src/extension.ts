// Starts morvella-lsp over stdio for every Morvella (".mvl") document.
import * as fs from 'fs';
import * as path from 'path';
import * as vscode from 'vscode';
import {
  CloseAction,
  CloseHandlerResult,
  ErrorAction,
  LanguageClient,
  LanguageClientOptions,
  Middleware,
  ServerOptions,
  TransportKind,
} from 'vscode-languageclient/node';
import { blockFormatting, placeDirectives } from './blocks';
import { findExecutable } from './lookup';

const HTML_FEATURES = 'vscode.html-language-features';
// Templates larger than this take no part in the HTML language features, whose server reads the
// whole document again for every request, keystroke and fold: they get this language instead,
// the same as "morvella" but for that (the same size in every editor's kit).
const HTML_HELP_LIMIT = 1_048_576;
const LARGE = 'morvella-large';
const SELECTOR = [{ language: 'morvella' }, { language: LARGE }];
const RESTART_COMMAND = 'morvella.restartServer';

let client: LanguageClient | undefined;
let output: vscode.OutputChannel | undefined;

// The setting wins when set; then the binary shipped in a platform .vsix; then PATH.
function serverCommand(context: vscode.ExtensionContext): string {
  const configured = vscode.workspace.getConfiguration('morvella').get<string>('server.path');
  if (configured) {
    return configured;
  }
  const bundled = context.asAbsolutePath(
    process.platform === 'win32' ? 'server/morvella-lsp.exe' : 'server/morvella-lsp',
  );
  if (fs.existsSync(bundled)) {
    // Unpacking may drop the exec bit; restore it rather than fail to start.
    if ((fs.statSync(bundled).mode & 0o111) === 0) {
      fs.chmodSync(bundled, 0o755);
    }
    return bundled;
  }
  return 'morvella-lsp';
}

function runnable(file: string): boolean {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// A server that exits is started again, at most four times in three minutes (as the client
// library would, but that writes a stray "true" line to the Output at each restart); after the
// fifth exit it stays stopped and says so once.
function restartingHandler(restart: () => void): LanguageClientOptions['errorHandler'] {
  const exits: number[] = [];
  return {
    error: (_error, _message, count) => ({ action: count !== undefined && count <= 3 ? ErrorAction.Continue : ErrorAction.Shutdown }),
    closed: (): CloseHandlerResult => {
      const now = Date.now();
      exits.push(now);
      while (exits[0] < now - 3 * 60 * 1000) {
        exits.shift();
      }
      if (exits.length >= 5) {
        return {
          action: CloseAction.DoNotRestart,
          message: `Morvella: morvella-lsp stopped 5 times within 3 minutes and is left stopped; run "Morvella: Restart Server" to start it again.`,
        };
      }
      // The library marks the client stopped after this returns; start it once it has.
      setTimeout(restart);
      return { action: CloseAction.DoNotRestart, message: 'morvella-lsp stopped; starting it again.', handled: true };
    },
  };
}

function createClient(command: string): LanguageClient {
  const serverOptions: ServerOptions = { command, transport: TransportKind.stdio };
  // Completion is the server's, wherever a directive can begin; the kit only moves an accepted
  // directive to its block's column.
  const middleware: Middleware = {
    provideCompletionItem: async (document, position, context, token, next) => {
      const result = await next(document, position, context, token);
      placeDirectives(document, Array.isArray(result) ? result : (result?.items ?? []));
      return result;
    },
  };
  const created: LanguageClient = new LanguageClient('morvella', 'Morvella', serverOptions, {
    documentSelector: SELECTOR,
    middleware,
    outputChannel: output,
    errorHandler: restartingHandler(() => {
      if (client === created) {
        created.start().catch(() => undefined);
      }
    }),
  });
  return created;
}

// Starts the client, or says in one sentence what to install when there is no server to run.
async function startClient(context: vscode.ExtensionContext): Promise<void> {
  const command = serverCommand(context);
  const file = findExecutable(command, { path, env: process.env, runnable });
  if (!file) {
    void vscode.window.showErrorMessage(
      `Morvella: ${command} was not found; install morvella-lsp (its README says how) or set morvella.server.path.`
    );
    return;
  }
  client = createClient(file);
  await client.start();
}

// Stops the client whatever its state: one that gave up, or never started, has nothing to stop.
async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  await running?.dispose().catch(() => undefined);
}

// The server path setting and the restart command start a new client, one at a time. A start
// that fails has said why already (the client shows it).
let restarting = Promise.resolve();
function restartClient(context: vscode.ExtensionContext): Promise<void> {
  restarting = restarting
    .then(async () => {
      await stopClient();
      await startClient(context);
    })
    .catch(() => undefined);
  return restarting;
}

function leaveHtmlHelpOff(document: vscode.TextDocument): void {
  if (document.languageId === 'morvella' && Buffer.byteLength(document.getText()) > HTML_HELP_LIMIT) {
    void vscode.languages.setTextDocumentLanguage(document, LARGE);
  }
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  // VS Code starts its HTML language features for HTML and Handlebars only. Templates take part in
  // them (htmlLanguageParticipants in package.json) once they run; a failure there is VS Code's
  // to report, and leaves the template features here working.
  vscode.extensions.getExtension(HTML_FEATURES)?.activate().then(undefined, () => undefined);
  output = vscode.window.createOutputChannel('Morvella');
  context.subscriptions.push(
    output,
    vscode.workspace.onDidOpenTextDocument(leaveHtmlHelpOff),
    vscode.languages.registerOnTypeFormattingEditProvider(SELECTOR, blockFormatting, 'e', 'd', 'f', '('),
    vscode.commands.registerCommand(RESTART_COMMAND, () => restartClient(context)),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('morvella.server.path')) {
        void restartClient(context);
      }
    })
  );
  vscode.workspace.textDocuments.forEach(leaveHtmlHelpOff);
  await restartClient(context);
}

export function deactivate(): Promise<void> {
  return stopClient();
}
