// The blocks and elements open at a point of a template, read as the server reads its structure:
// the kit's indentation needs them at once, as a line is typed, without a round trip.

// What is open: an element by its tag name, or a directive block by its directive; `indentation`
// is that of the line where the block opened, or where its last branch stands.
export interface Frame {
  element?: string;
  directive?: string;
  indentation: string;
}

// A @component call whose form the next directive decides: `depth` frames were open around it.
interface Pending {
  indentation: string;
  depth: number;
}

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param',
  'source', 'track', 'wbr',
]);
const RAW_TEXT = new Set(['script', 'style', 'textarea']);
// The lexer's names: the longer of "@else"/"@elseif" and the other pairs when both fit.
const DIRECTIVE = /@(elseif|else|each|end|if|for|slot|insert|component|use|reserve|breakIf|break|continueIf|continue|dump)/y;
const WITHOUT_ARGUMENTS = new Set(['else', 'end', 'break', 'continue']);

// Where the text's line holding `at` starts, and its leading blanks.
function indentationAt(text: string, at: number): string {
  const start = text.lastIndexOf('\n', at - 1) + 1;
  return /^[\t ]*/.exec(text.slice(start))![0];
}

// The index just past the argument list that starts at the "(" at `at`, counting its top-level
// commas; the end of the text when it never closes.
function argumentList(text: string, at: number): { end: number; commas: number } {
  let depth = 0;
  let commas = 0;
  for (let i = at; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      i++;
      while (i < text.length && text[i] !== c) i += text[i] === '\\' ? 2 : 1;
    } else if (c === '(' || c === '[' || c === '{') {
      depth++;
    } else if (c === ')' || c === ']' || c === '}') {
      depth--;
      if (depth === 0) return { end: i + 1, commas };
    } else if (c === ',' && depth === 1) {
      commas++;
    }
  }
  return { end: text.length, commas };
}

export class OpenBlocks {
  readonly frames: Frame[] = [];
  private pending?: Pending;

  // Reads all of `text`, which ends where the questions below are asked.
  constructor(text: string) {
    let i = 0;
    const skipTo = (closer: string) => {
      const found = text.indexOf(closer, i);
      i = found < 0 ? text.length : found + closer.length;
    };
    while (i < text.length) {
      if (text.startsWith('{{--', i)) skipTo('--}}');
      else if (text.startsWith('{{', i)) skipTo('}}');
      else if (text.startsWith('<!--', i)) skipTo('-->');
      else if (text[i] === '<' && /[A-Za-z/]/.test(text[i + 1] ?? '')) i = this.tag(text, i);
      else if (text[i] === '@' && text[i - 1] !== '\\') i = this.directive(text, i);
      else i++;
    }
  }

  // The indentation that a line starting with the directive `name` (without its "@") belongs
  // at: that of its block for a branch or @end, that of a @component call for the directive that
  // makes the call one line. None where the kit has nothing to say.
  indentationFor(name: string): string | undefined {
    if (this.pending && name !== 'slot') {
      if (name === 'end' && !this.blockAround(this.pending)) return this.pending.indentation;
      if (!['else', 'elseif', 'end'].includes(name)) return this.pending.indentation;
    }
    return this.block(name)?.indentation;
  }

  // A start or end tag at `at`; returns the index past it.
  private tag(text: string, at: number): number {
    const closing = text[at + 1] === '/';
    const name = /^[A-Za-z][\w:.-]*/.exec(text.slice(at + (closing ? 2 : 1)))?.[0].toLowerCase();
    let i = at + 1;
    while (i < text.length && text[i] !== '>') {
      if (text[i] === '"' || text[i] === "'") {
        const end = text.indexOf(text[i], i + 1);
        i = end < 0 ? text.length : end;
      }
      i++;
    }
    if (!name) return i;
    if (closing) {
      const open = this.frames.map((f) => f.element).lastIndexOf(name);
      if (open >= 0) this.popTo(open);
      return i + 1;
    }
    if (VOID_ELEMENTS.has(name) || text[i - 1] === '/') return i + 1;
    if (RAW_TEXT.has(name)) {
      const end = text.toLowerCase().indexOf(`</${name}`, i);
      if (end >= 0) {
        this.frames.push({ element: name, indentation: indentationAt(text, at) });
        return end;
      }
      return text.length;
    }
    this.frames.push({ element: name, indentation: indentationAt(text, at) });
    return i + 1;
  }

  // A directive at the "@" at `at`; returns the index past it and its argument list.
  private directive(text: string, at: number): number {
    DIRECTIVE.lastIndex = at;
    const name = DIRECTIVE.exec(text)?.[1];
    if (!name) return at + 1;
    let end = at + 1 + name.length;
    const indentation = indentationAt(text, at);
    const pending = this.pending;
    this.pending = undefined;
    if (pending && (name === 'slot' || (name === 'end' && !this.blockAround(pending)))) {
      this.frames.splice(pending.depth, 0, { directive: 'component', indentation: pending.indentation });
    }
    let commas = 0;
    const parenAt = name === 'slot' ? end : /^[\t ]*/.exec(text.slice(end))![0].length + end;
    if (!WITHOUT_ARGUMENTS.has(name) && text[parenAt] === '(') {
      ({ end, commas } = argumentList(text, parenAt));
    }
    if (['if', 'each', 'for', 'slot'].includes(name) || (name === 'insert' && commas === 0)) {
      this.frames.push({ directive: name, indentation });
    } else if (name === 'component') {
      this.pending = { indentation, depth: this.frames.length };
    } else if (name === 'else' || name === 'elseif') {
      const block = this.block(name);
      if (block) {
        this.popTo(this.frames.indexOf(block) + 1);
        block.indentation = indentation;
      }
    } else if (name === 'end') {
      const block = this.block(name);
      if (block) this.popTo(this.frames.indexOf(block));
    }
    return end;
  }

  // Whether a block, not an element, is open right around the call.
  private blockAround(call: Pending): boolean {
    return call.depth > 0 && this.frames[call.depth - 1].directive !== undefined;
  }

  // The innermost block that the directive `name` continues or ends.
  private block(name: string): Frame | undefined {
    const serves = (f: Frame) =>
      name === 'end' ? f.directive !== undefined
        : name === 'elseif' ? f.directive === 'if'
          : name === 'else' && ['if', 'each', 'for'].includes(f.directive ?? '');
    for (let i = this.frames.length - 1; i >= 0; i--) {
      if (serves(this.frames[i])) return this.frames[i];
    }
    return undefined;
  }

  private popTo(size: number): void {
    this.frames.length = size;
    // The element that holds a pending call has closed: the call was one line.
    if (this.pending && this.pending.depth > size) this.pending = undefined;
  }
}
