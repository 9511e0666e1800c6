// Starts morvella-lsp over stdio for every Morvella (".mvl") document.
import * as fs from 'fs';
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

function createClient(context: vscode.ExtensionContext): LanguageClient {
  const serverOptions: ServerOptions = { command: serverCommand(context), transport: TransportKind.stdio };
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
