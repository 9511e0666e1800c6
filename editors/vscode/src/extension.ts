// Starts morvella-lsp over stdio for every Morvella (".mvl") document.
import * as fs from 'fs';
import * as path from 'path';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, Middleware, ServerOptions, TransportKind } from 'vscode-languageclient/node';
import { DirectiveList } from './directives';
import { directiveBlocks } from './blocks';

const HTML_FEATURES = 'vscode.html-language-features';

let client: LanguageClient | undefined;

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

// Whether `command` is an executable: a path, or a bare name looked up on PATH.
function found(command: string): boolean {
  const candidates = command.includes(path.sep)
    ? [command]
    : (process.env.PATH ?? '').split(path.delimiter).map((dir) => path.join(dir, command));
  return candidates.some((file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

function createClient(command: string): LanguageClient {
  const serverOptions: ServerOptions = { command, transport: TransportKind.stdio };
  const middleware: Middleware = {};
  const created = new LanguageClient('morvella', 'Morvella', serverOptions, {
    documentSelector: [{ language: 'morvella' }],
    middleware,
  });
  // Where a directive can begin, the directives come from the list kept for this server (the
  // server answers there only after a lone "@" at the start of a line); elsewhere the server is
  // asked as usual. The list needs the client, hence the late assignment.
  const directives = new DirectiveList(created);
  middleware.provideCompletionItem = async (document, position, context, token, next) =>
    (await directives.itemsAt(document, position)) ?? next(document, position, context, token);
  return created;
}

// Starts the client, or says in one sentence what to install when there is no server to run.
async function startClient(context: vscode.ExtensionContext): Promise<void> {
  const command = serverCommand(context);
  if (!found(command)) {
    void vscode.window.showErrorMessage(
      `Morvella: ${command} was not found; install morvella-lsp (its README says how) or set morvella.server.path.`
    );
    return;
  }
  client = createClient(command);
  await client.start();
}

async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  await running?.stop();
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  // VS Code starts its HTML language features for HTML and Handlebars only. Templates take part in
  // them (htmlLanguageParticipants in package.json) once they run; a failure there is VS Code's
  // to report, and leaves the template features here working.
  vscode.extensions.getExtension(HTML_FEATURES)?.activate().then(undefined, () => undefined);
  context.subscriptions.push(
    vscode.languages.registerFoldingRangeProvider({ language: 'morvella' }, { provideFoldingRanges: directiveBlocks }),
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('morvella.server.path')) {
        await stopClient();
        await startClient(context);
      }
    })
  );
  await startClient(context);
}

export function deactivate(): Promise<void> {
  return stopClient();
}
