// Starts morvella-lsp over stdio for every Morvella (".mvl") document.
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions, TransportKind } from 'vscode-languageclient/node';

// The server answers neither "shutdown" nor hover on anything but a directive. Stopping
// therefore waits this long for the shutdown reply and then lets the client kill the process.
const STOP_TIMEOUT_MS = 1000;

let client: LanguageClient | undefined;

function createClient(): LanguageClient {
  const command = vscode.workspace.getConfiguration('morvella').get<string>('server.path') || 'morvella-lsp';
  const serverOptions: ServerOptions = { command, transport: TransportKind.stdio };
  const clientOptions: LanguageClientOptions = { documentSelector: [{ language: 'morvella' }] };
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
        client = createClient();
        await client.start();
      }
    })
  );
  client = createClient();
  await client.start();
}

export function deactivate(): Promise<void> {
  return stopClient();
}
