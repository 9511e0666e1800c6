// The column a directive typed at the start of the next line belongs at, by the block rule.
import { strict as assert } from 'node:assert';
import { test } from 'node:test';
import { OpenBlocks } from '../../src/structure';

// The lines before, the directive typed next, and its indentation (undefined: nothing to say).
const CASES: [string[], string, string | undefined][] = [
  // A call followed by @slot or by an @end that no other block claims is a block.
  [['@component("card", {})', '    @slot("footer")', '        p'], 'end', '    '],
  [['@component("card", {})', '    @slot("footer")', '        p', '    @end'], 'end', ''],
  [['<li>', '    @component("card", {})'], 'end', '    '],
  [['@each(c in cards)', '    <li>', '        @component("card", c)'], 'end', '        '],
  [['@component("card", {})'], 'slot', undefined],
  // Otherwise it is one line: the @end goes to the loop around it, another directive to its column.
  [['@each(a in b)', '    @component("card", {})'], 'end', ''],
  [['@component("card", {})'], 'if', ''],
  [['    @component("card", {})'], 'each', '    '],
  [['@if(a)', '    @component("card", {})'], 'else', ''],
  [['@each(c in cards)', '    <li>@component("card", c)</li>'], 'end', ''],
  [['@component("card", {})', '@if(a)', '    x'], 'end', ''],
  // An @insert with two arguments is one line; with one, a block.
  [['@if(a)', '    @insert("title", "Home")'], 'end', ''],
  [['@insert("content")', '    r'], 'end', ''],
  // Branches find their own kind of block; an @end ends the elements left open in its block.
  [['@if(a)', '    <div>', '        text'], 'else', ''],
  [['@if(a)', '    @each(x in xs)', '        y'], 'elseif', ''],
  [['@if(a)', '    @each(x in xs)', '        y'], 'else', '    '],
  [['@if(a)', '    x', '  @else', '    y'], 'end', '  '],
  [['@each(x in xs)', '    <ul>', '        <li>'], 'end', ''],
  [['<div>', '    @if(a)', '    </div>'], 'end', undefined],
  // No directive inside comments, expressions, raw text, attributes or after a backslash.
  [['@if(a)', '    {{-- @end --}}', '    <!-- @end -->', '    {{ "@end" }}'], 'end', ''],
  [['@if(a)', '    <script>if (x) { @end }</script>', '    <p class="@end">\\@end</p>'], 'end', ''],
  [['@if(f("(", ")"))', '    <img src="a.png">', '    <br/>'], 'end', ''],
  [[], 'end', undefined],
  [['@if(a)', '@end'], 'end', undefined],
];

test('the column of a typed directive', () => {
  for (const [lines, name, indentation] of CASES) {
    const text = lines.map((line) => `${line}\n`).join('');
    assert.equal(new OpenBlocks(text).indentationFor(name), indentation, `${JSON.stringify(lines)} then @${name}`);
  }
});
