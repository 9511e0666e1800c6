// Starts morvella-lsp over stdio for every Morvella (".mvl") document.
import * as fs from 'fs';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, Middleware, ServerOptions, TransportKind } from 'vscode-languageclient/node';

// The server answers neither "shutdown" nor hover on anything but a directive. Stopping
// therefore waits this long for the shutdown reply and then lets the client kill the process.
const STOP_TIMEOUT_MS = 1000;

// VS Code shows "Loading..." for as long as a hover is unanswered, so a hover off a directive
// ends here with no result after this wait.
const HOVER_TIMEOUT_MS = 300;

// A directive name being typed at the start of a line: "@" and at least one letter.
const PARTIAL_DIRECTIVE = /^@[A-Za-z]+$/;

let client: LanguageClient | undefined;

// The setting wins when set; then the binary shipped in a platform .vsix; then PATH.
function serverCommand(context: vscode.ExtensionContext): string {
  const configured = vscode.workspace.getConfiguration('morvella').get<string>('server.path');
  if (configured) {
    return configured;
  }
  const bundled = context.asAbsolutePath('server/morvella-lsp');
  if (fs.existsSync(bundled)) {
    // Unpacking may drop the exec bit; restore it rather than fail to start.
    if ((fs.statSync(bundled).mode & 0o111) === 0) {
      fs.chmodSync(bundled, 0o755);
    }
    return bundled;
  }
  return 'morvella-lsp';
}

// The server offers the directives only right after a lone "@". While letters follow it, ask at
// the column after the "@" and let each item replace the "@" and the letters, filtered by its
// label: VS Code matches what was typed against the start of the filter text, so "@ea" keeps
// "@each".
const middleware: Middleware = {
  async provideCompletionItem(document, position, context, token, next) {
    const typed = document.lineAt(position.line).text.slice(0, position.character);
    if (!PARTIAL_DIRECTIVE.test(typed)) {
      return next(document, position, context, token);
    }
    const result = await next(document, new vscode.Position(position.line, 1), context, token);
    const items = Array.isArray(result) ? result : (result?.items ?? []);
    const range = new vscode.Range(position.line, 0, position.line, position.character);
    for (const item of items) {
      const label = typeof item.label === 'string' ? item.label : item.label.label;
      item.range = range;
      item.insertText = label;
      item.filterText = label;
    }
    return result;
  },

  provideHover(document, position, token, next) {
    let timer: NodeJS.Timeout | undefined;
    const timeout = new Promise<undefined>((resolve) => {
      timer = setTimeout(() => resolve(undefined), HOVER_TIMEOUT_MS);
    });
    return Promise.race([Promise.resolve(next(document, position, token)), timeout]).finally(() =>
      clearTimeout(timer)
    );
  },
};

function createClient(context: vscode.ExtensionContext): LanguageClient {
  const serverOptions: ServerOptions = { command: serverCommand(context), transport: TransportKind.stdio };
  const clientOptions: LanguageClientOptions = { documentSelector: [{ language: 'morvella' }], middleware };
  return new LanguageClient('morvella', 'Morvella', serverOptions, clientOptions);
}

async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  // A timed-out stop rejects; the process is killed all the same.
  await running?.stop(STOP_TIMEOUT_MS).catch(() => undefined);
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('morvella.server.path')) {
        await stopClient();
        client = createClient(context);
        await client.start();
      }
    })
  );
  client = createClient(context);
  await client.start();
}

export function deactivate(): Promise<void> {
  return stopClient();
}
