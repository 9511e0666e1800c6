// The column a typed directive belongs at, by the server's block rule (see structure.ts).
import * as vscode from 'vscode';
import { OpenBlocks } from './structure';

// Once the name of an @else, @elseif or @end is typed at the start of a line, or the "(" after
// another directive, the line goes to the column the block rule gives it: that of the block a
// branch or @end belongs to, and that of a @component call that the directive makes one line.
// VS Code's own rules only step one level back from the line above, which is too little after
// deeper lines (`@if(a)`, `    <p>`, `text`), and cannot tell a one-line call from a block.
export const blockFormatting: vscode.OnTypeFormattingEditProvider = {
  provideOnTypeFormattingEdits(document, position) {
    const text = document.lineAt(position.line).text;
    const typed = /^([\t ]*)@(?:(else|elseif|end)|(\w+)\()$/.exec(text.slice(0, position.character));
    if (!typed || (typed[2] && /^\w/.test(text.slice(position.character)))) {
      return [];
    }
    const [, indentation, closer, opener] = typed;
    const before = document.getText(new vscode.Range(0, 0, position.line, 0));
    const target = new OpenBlocks(before).indentationFor(closer ?? opener);
    if (target === undefined || target === indentation) {
      return [];
    }
    return [vscode.TextEdit.replace(new vscode.Range(position.line, 0, position.line, indentation.length), target)];
  },
};

// An accepted directive goes to the column the block rule gives it, as a typed one does through
// format on type (which an accepted item does not pass through): the items that the server
// offers at the start of a line get an edit of its indentation, and a snippet's further lines
// (its body and @end, placed under the "@") move with it.
export function placeDirectives(document: vscode.TextDocument, items: vscode.CompletionItem[]): void {
  let open: OpenBlocks | undefined;
  for (const item of items) {
    const label = typeof item.label === 'string' ? item.label : item.label.label;
    const range = item.range instanceof vscode.Range ? item.range : item.range?.replacing;
    if (!label.startsWith('@') || !range) continue;
    const line = range.start.line;
    const indentation = document.lineAt(line).text.slice(0, range.start.character);
    if (!/^[\t ]*$/.test(indentation)) continue;
    open ??= new OpenBlocks(document.getText(new vscode.Range(0, 0, line, 0)));
    const target = open.indentationFor(label.slice(1));
    if (target === undefined || target === indentation) continue;
    item.additionalTextEdits = [
      ...(item.additionalTextEdits ?? []),
      vscode.TextEdit.replace(new vscode.Range(line, 0, line, indentation.length), target),
    ];
    if (item.insertText instanceof vscode.SnippetString) {
      item.insertText = new vscode.SnippetString(item.insertText.value.split(`\n${indentation}`).join(`\n${target}`));
    }
  }
}
