// Directive blocks: their folding, and the column that an @else, @elseif or @end belongs at.
import * as vscode from 'vscode';

// Directives that open a block, and those that start a further branch of one or end it; a line
// that starts with one of them (after blanks) matters here.
const OPENERS = new Set(['if', 'for', 'each', 'insert', 'component', 'slot']);
const CLOSERS = new Set(['elseif', 'else', 'end']);
const BLOCK_LINE = new RegExp(`^([\\t ]*)@(${[...OPENERS, ...CLOSERS].join('|')})\\b`);

interface Open {
  line: number;
  indentation: string;
}

// Walks the directive lines before `until` and returns the blocks still open there, innermost
// last; `closed` gets each block and each branch of one that ends on the way. Some openers also
// have a one-line form with no @end (@insert("title", "Home"), @component(...)); such a line,
// indented deeper than the branch or @end that comes next, is taken for one and dropped.
function openBlocks(document: vscode.TextDocument, until: number, closed?: (from: number, to: number) => void): Open[] {
  const open: Open[] = [];
  for (let line = 0; line < until; line++) {
    const directive = BLOCK_LINE.exec(document.lineAt(line).text);
    if (!directive) {
      continue;
    }
    const [, indentation, name] = directive;
    if (OPENERS.has(name)) {
      open.push({ line, indentation });
      continue;
    }
    while (open.length > 0 && open[open.length - 1].indentation.length > indentation.length) {
      open.pop();
    }
    const block = name === 'end' ? open.pop() : open[open.length - 1];
    if (block) {
      closed?.(block.line, line);
      block.line = line;
    }
  }
  return open;
}

// Each block, and each branch of one, folds from its opening line to the line before the next
// branch or its @end, so that line stays in view. VS Code merges these ranges with the HTML
// language features' ones for the tags; with those taking part it no longer folds by indentation.
export function directiveBlocks(document: vscode.TextDocument): vscode.FoldingRange[] {
  const ranges: vscode.FoldingRange[] = [];
  openBlocks(document, document.lineCount, (from, to) => {
    if (to - 1 > from) {
      ranges.push(new vscode.FoldingRange(from, to - 1));
    }
  });
  return ranges;
}

// The indentation of the block that the directive `name` (without its "@") would continue or
// end at the start of `line`: that of the line opening the block, or of its last branch. None
// for a directive that is no branch or @end, or outside any block.
export function closingIndentation(document: vscode.TextDocument, line: number, name: string): string | undefined {
  return CLOSERS.has(name) ? openBlocks(document, line).at(-1)?.indentation : undefined;
}

// Once the name of an @else, @elseif or @end is typed at the start of a line, the line goes to its
// block's column. VS Code's indentation rules alone step one level back from the indentation
// they would give the line, which is too little after deeper lines (`@if(a)`, `    <p>`, `text`).
export const closerFormatting: vscode.OnTypeFormattingEditProvider = {
  provideOnTypeFormattingEdits(document, position) {
    const text = document.lineAt(position.line).text;
    const typed = /^([\t ]*)@(else|elseif|end)$/.exec(text.slice(0, position.character));
    if (!typed || /^\w/.test(text.slice(position.character))) {
      return [];
    }
    const [, indentation, name] = typed;
    const target = closingIndentation(document, position.line, name);
    if (target === undefined || target === indentation) {
      return [];
    }
    return [vscode.TextEdit.replace(new vscode.Range(position.line, 0, position.line, indentation.length), target)];
  },
};
