// Directive completion wherever a directive can begin, from the list that the server itself gives.
import * as vscode from 'vscode';
import {
  CompletionItem as ProtocolItem,
  CompletionRequest,
  DidOpenTextDocumentNotification,
  LanguageClient,
  State,
} from 'vscode-languageclient/node';
import { OpenBlocks } from './structure';

// An "@" and the letters typed after it, where a directive can begin: the lexer reads one at any
// "@" in HTML text that no backslash escapes. Completion also stays quiet right after a letter,
// digit, "_", "." or "-", so that e-mail addresses ("help@ex") and words open no list.
const DIRECTIVE_BEFORE_CURSOR = /(?<![A-Za-z0-9_.\-\\])@[A-Za-z]*$/;

// Whether the end of `text` lies inside "{{ }}" or a "{{-- --}}" comment, where an "@" is no
// directive. An escaped "\{{" opens nothing.
function insideCode(text: string): boolean {
  let from = 0;
  for (;;) {
    const open = text.indexOf('{{', from);
    if (open < 0) {
      return false;
    }
    if (text[open - 1] === '\\') {
      from = open + 2;
      continue;
    }
    const closer = text.startsWith('{{--', open) ? '--}}' : '}}';
    const close = text.indexOf(closer, open + 2);
    if (close < 0) {
      return true;
    }
    from = close + closer.length;
  }
}

// The server lists the directives only where the line before the cursor is exactly "@". So each
// server is asked once, in a document of our own that the user never sees.
const SCRATCH_URI = 'morvella-directives:/directives.mvl';

interface Directive {
  label: string;
  kind: vscode.CompletionItemKind | undefined;
  documentation: vscode.MarkdownString;
}

export class DirectiveList {
  private fetched: Promise<Directive[]> | undefined;

  constructor(private readonly client: LanguageClient) {
    // A restarted server is a new process: it has not seen the scratch document.
    client.onDidChangeState((event) => {
      if (event.newState === State.Running) {
        this.fetched = undefined;
      }
    });
  }

  // The directives for a completion at `position`, each replacing the "@" and the letters after
  // it; undefined where no directive can begin.
  async itemsAt(document: vscode.TextDocument, position: vscode.Position): Promise<vscode.CompletionItem[] | undefined> {
    const before = document.lineAt(position.line).text.slice(0, position.character);
    const typed = DIRECTIVE_BEFORE_CURSOR.exec(before);
    if (!typed || insideCode(document.getText(new vscode.Range(0, 0, position.line, typed.index)))) {
      return undefined;
    }
    const range = new vscode.Range(position.line, typed.index, position.line, position.character);
    // Only blanks before the "@": they are the line's indentation.
    const lead = before.slice(0, typed.index);
    const indentation = /^[\t ]*$/.test(lead) ? lead : undefined;
    const indentationRange = new vscode.Range(position.line, 0, position.line, typed.index);
    const open = indentation === undefined ? undefined : new OpenBlocks(document.getText(new vscode.Range(0, 0, position.line, 0)));
    const directives = await this.directives();
    return directives.map((directive) => {
      const item = new vscode.CompletionItem(directive.label, directive.kind);
      item.range = range;
      item.insertText = directive.label;
      // VS Code matches the text from the range's start, "@" included, against the filter text.
      item.filterText = directive.label;
      item.documentation = directive.documentation;
      // An accepted directive goes to the column the block rule gives it, as a typed one does
      // through format on type (which an accepted item does not pass through).
      const target = open?.indentationFor(directive.label.slice(1));
      if (target !== undefined && target !== indentation) {
        item.additionalTextEdits = [vscode.TextEdit.replace(indentationRange, target)];
      }
      return item;
    });
  }

  private directives(): Promise<Directive[]> {
    if (!this.fetched) {
      const fetching = this.fetch();
      this.fetched = fetching;
      // A failed fetch (the server went down meanwhile) is tried again on the next completion.
      fetching.catch(() => {
        if (this.fetched === fetching) {
          this.fetched = undefined;
        }
      });
    }
    return this.fetched;
  }

  private async fetch(): Promise<Directive[]> {
    await this.client.sendNotification(DidOpenTextDocumentNotification.type, {
      textDocument: { uri: SCRATCH_URI, languageId: 'morvella', version: 1, text: '@' },
    });
    const answer = await this.client.sendRequest(CompletionRequest.type, {
      textDocument: { uri: SCRATCH_URI },
      position: { line: 0, character: 1 },
    });
    const items: ProtocolItem[] = Array.isArray(answer) ? answer : (answer?.items ?? []);
    return items.map((item) => ({
      label: item.label,
      kind: kindOf(item),
      // The server sends each directive's Markdown document as a plain string.
      documentation: new vscode.MarkdownString(
        typeof item.documentation === 'object' ? item.documentation.value : item.documentation
      ),
    }));
  }
}

// The server puts an item's kind inside its label details, where VS Code does not look; it
// belongs on the item. Protocol kinds count from 1, VS Code's from 0.
function kindOf(item: ProtocolItem): vscode.CompletionItemKind | undefined {
  const kind = item.kind ?? (item.labelDetails as { kind?: number } | undefined)?.kind;
  return kind === undefined ? undefined : kind - 1;
}
