// Folding of directive blocks. Once the HTML language features fold a template's tags, VS Code
// folds by their ranges and no longer by indentation or markers, so the blocks are folded here;
// VS Code merges both providers' ranges.
import * as vscode from 'vscode';

// A directive at the start of a line that opens a block, starts a branch of one, or ends one.
const BLOCK_LINE = /^([\t ]*)@(if|for|each|insert|component|slot|elseif|else|end)\b/;
const OPENERS = new Set(['if', 'for', 'each', 'insert', 'component', 'slot']);

interface Open {
  line: number;
  indent: number;
}

// Each block, and each branch of one, folds from its opening line to the line before the next
// branch or its @end, so that line stays in view. Some openers also have a one-line form with no
// @end (@insert("title", "Home"), @component(...)); such a line, indented deeper than the @end
// or branch that comes next, is taken for one and skipped.
export function directiveBlocks(document: vscode.TextDocument): vscode.FoldingRange[] {
  const ranges: vscode.FoldingRange[] = [];
  const open: Open[] = [];
  for (let line = 0; line < document.lineCount; line++) {
    const directive = BLOCK_LINE.exec(document.lineAt(line).text);
    if (!directive) {
      continue;
    }
    const indent = directive[1].length;
    const name = directive[2];
    if (OPENERS.has(name)) {
      open.push({ line, indent });
      continue;
    }
    while (open.length > 0 && open[open.length - 1].indent > indent) {
      open.pop();
    }
    const block = name === 'end' ? open.pop() : open[open.length - 1];
    if (!block) {
      continue;
    }
    if (line - 1 > block.line) {
      ranges.push(new vscode.FoldingRange(block.line, line - 1));
    }
    if (name !== 'end') {
      block.line = line;
    }
  }
  return ranges;
}
