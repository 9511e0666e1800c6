-- Runs in a headless Neovim that opened the fixture template with init.lua beside this file.
-- Prints one line per check and a closing "N passed, N failed" line, writes the server's pid
-- to MORVELLA_PID_FILE, and quits with status 1 on any failure. Every wait is bounded.
local WAIT_MS = 5000
local repo = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h:h:h:h')
local passed, failed = 0, 0

local function check(name, fn)
  local ok, err = pcall(fn)
  if ok then
    passed = passed + 1
    io.stdout:write('ok - ' .. name .. '\n')
  else
    failed = failed + 1
    io.stdout:write('FAILED - ' .. name .. ': ' .. tostring(err) .. '\n')
  end
end

local function expect(cond, message)
  if not cond then
    error(message, 2)
  end
end

local bufnr = vim.api.nvim_get_current_buf()
local client

-- Zero-based protocol position of byte `offset` of `needle` on the first line holding it.
local function position_of(needle, offset)
  for i, line in ipairs(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)) do
    local col = line:find(needle, 1, true)
    if col then
      return { line = i - 1, character = col - 1 + (offset or 0) }
    end
  end
  error('fixture lacks ' .. needle)
end

local function params_at(position)
  return { textDocument = vim.lsp.util.make_text_document_params(bufnr), position = position }
end

local function request_sync(method, position)
  local results, err = vim.lsp.buf_request_sync(bufnr, method, params_at(position), WAIT_MS)
  expect(results, method .. ' got no answer: ' .. tostring(err))
  local response = results[client.id]
  expect(response and not response.err, method .. ' failed: ' .. vim.inspect(response))
  return response.result
end

-- A hover on a token without a document is answered at once with nothing to show.
local function expect_null_hover(position)
  local result = request_sync('textDocument/hover', position)
  expect(result == nil or result == vim.NIL, 'hover at ' .. vim.inspect(position) .. ': ' .. vim.inspect(result))
end

local function floating_windows()
  local wins = {}
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then
      table.insert(wins, win)
    end
  end
  return wins
end

local function lone_at()
  for i, line in ipairs(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)) do
    if line == '@' then
      return { line = i - 1, character = 1 }
    end
  end
  error('fixture lacks a lone "@"')
end

check('the template gets filetype morvella and an initialized client', function()
  expect(vim.bo[bufnr].filetype == 'morvella', 'filetype is ' .. vim.bo[bufnr].filetype)
  expect(vim.wait(WAIT_MS, function()
    client = vim.lsp.get_active_clients()[1]
    return client ~= nil and client.initialized
  end, 20), 'no client initialized')
  expect(vim.lsp.buf_is_attached(bufnr, client.id), 'client not attached to the buffer')
  expect(client.server_capabilities.hoverProvider == true, 'no hoverProvider')
  local pid_file = os.getenv('MORVELLA_PID_FILE')
  if pid_file then
    local f = assert(io.open(pid_file, 'w'))
    f:write(tostring(client.rpc.pid))
    f:close()
  end
end)

local function press(keys)
  -- Normal-mode keys as typed, the kit's maps included.
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, true, true), 'mtx', false)
end

-- Presses K at `needle` + `offset` in the current buffer and returns the float's lines once it
-- shows, closing the float.
local function hover_lines(needle, offset)
  local found
  for i, line in ipairs(vim.api.nvim_buf_get_lines(0, 0, -1, false)) do
    found = line:find(needle, 1, true)
    if found then
      vim.api.nvim_win_set_cursor(0, { i, found - 1 + (offset or 0) })
      break
    end
  end
  expect(found, 'no ' .. needle .. ' in the buffer')
  press('K')
  local lines
  expect(vim.wait(WAIT_MS, function()
    local win = floating_windows()[1]
    lines = win and vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false)
    return lines ~= nil
  end, 20), 'no hover window')
  for _, win in ipairs(floating_windows()) do
    vim.api.nvim_win_close(win, true)
  end
  return lines
end

check('K on a directive opens its document in a float', function()
  local lines = hover_lines('@each', 2)
  expect(lines[1] == '(directive)', 'first line: ' .. vim.inspect(lines[1]))
end)

-- run.sh puts the HTML server (from the node client's packages) on PATH.
if vim.fn.executable('vscode-html-language-server') == 1 then
  check('the HTML server joins, and K on a tag opens its HTML document', function()
    expect(vim.wait(WAIT_MS, function()
      for _, other in pairs(vim.lsp.buf_get_clients(bufnr)) do
        if other.name == 'morvella-html' and other.initialized then
          return true
        end
      end
    end, 20), 'no HTML client initialized')
    local lines = hover_lines('<h1>', 2)
    expect(lines[1]:find('h1 element', 1, true), 'first line: ' .. vim.inspect(lines[1]))
    -- Without its images: their data would fill the float.
    for _, line in ipairs(lines) do
      expect(not line:find('data:image', 1, true), 'an image: ' .. line:sub(1, 80))
    end
  end)
else
  io.stdout:write('skip - the HTML server: vscode-html-language-server is not on PATH\n')
end

check('hover on HTML text, an identifier or "(" gets a null result', function()
  expect_null_hover(position_of('<h1>', 1))
  expect_null_hover(position_of('user.name', 1))
  expect_null_hover(position_of('@if(', 3))
end)

check('hover where there is no token gets empty contents', function()
  for _, pos in ipairs({ position_of('{{ user', 2), position_of('one entry', 0) }) do
    local result = request_sync('textDocument/hover', pos)
    expect(result.contents == '', 'contents at ' .. vim.inspect(pos) .. ': ' .. vim.inspect(result))
  end
end)

local items
check('completion after a lone "@" offers the sixteen directives, each replacing the "@"', function()
  local at = lone_at()
  items = request_sync('textDocument/completion', at)
  expect(#items == 16, #items .. ' items')
  local over = { start = { line = at.line, character = 0 }, ['end'] = at }
  for _, item in ipairs(items) do
    expect(item.label:sub(1, 1) == '@' and item.kind == 15 and item.labelDetails.kind == 15
      and vim.deep_equal(item.textEdit, { range = over, newText = item.label })
      and item.insertTextFormat == nil, 'item ' .. vim.inspect(item))
    expect(item.documentation.kind == 'markdown' and item.documentation.value:find('(directive)\n', 1, true) == 1,
      'documentation of ' .. item.label)
  end
  local empty = request_sync('textDocument/completion', position_of('<h1>', 1))
  expect(vim.tbl_isempty(empty), 'completion inside HTML: ' .. vim.inspect(empty))
end)

check('an edit reaches the server', function()
  local pos = position_of('<p>Admin', 1)
  expect_null_hover(pos)
  vim.api.nvim_buf_set_lines(bufnr, pos.line, pos.line + 1, false, { '  @dump(user)' })
  local result = request_sync('textDocument/hover', pos)
  local dump
  for _, item in ipairs(items or {}) do
    if item.label == '@dump' then
      dump = item.documentation.value
    end
  end
  expect(dump and result.contents == dump, 'hover after the edit: ' .. vim.inspect(result))
end)

local function feed(keys)
  -- Executed at once, as typed: indentkeys and the completion menu react as they do to a user.
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, true, true), 'ntx', false)
end

-- Text as keys typed in Insert mode: "<" is no key name, and a tab goes in as itself.
local function keys_for(text)
  return (text:gsub('<', '<lt>'):gsub('\t', '<C-v><Tab>'))
end

-- Called from the keys typed while the completion menu may be open: notes the items it offers,
-- and accepts the first one when `accept` is set, else closes the menu.
local menu
function _G.morvella_test_menu(accept)
  menu = vim.fn.pumvisible() == 1 and vim.fn.complete_info({ 'items' }).items or {}
  if #menu > 0 then
    vim.api.nvim_select_popupmenu_item(accept and 0 or -1, accept, true, {})
  end
end

local cases = vim.fn.json_decode(table.concat(vim.fn.readfile(repo .. '/tests/clients/kit_cases.json'), '\n'))

-- A template of its own for the typing checks, emptied before each: what an author typed in one
-- row must not change what the next one meets.
vim.cmd('edit ' .. vim.fn.fnameescape(vim.fn.tempname() .. '.mvl'))
local scratch = vim.api.nvim_get_current_buf()
vim.o.completeopt = 'menuone,noinsert'

local function type_into_empty(keys)
  vim.api.nvim_buf_set_lines(scratch, 0, -1, false, {})
  feed('i' .. keys .. '<Esc>')
  local lines = vim.api.nvim_buf_get_lines(scratch, 0, -1, false)
  if lines[#lines] == '' then
    table.remove(lines)
  end
  return lines
end

local labels = vim.tbl_map(function(item)
  return item.label
end, items or {})

for _, case in ipairs(cases.completion) do
  check(string.format('typing %q then <C-x><C-o>', case.typed), function()
    menu = nil
    local accept = case.accepted ~= nil
    local lines = type_into_empty(keys_for(case.typed) .. '<C-x><C-o><Cmd>lua morvella_test_menu('
      .. tostring(accept) .. ')<CR>')
    expect(menu, 'the menu was not read')
    local words = vim.tbl_map(function(entry)
      return entry.word
    end, menu)
    local directives = vim.tbl_filter(function(word)
      return word:sub(1, 1) == '@'
    end, words)
    local offers = vim.deepcopy(case.offers == 'all' and labels or case.offers)
    table.sort(directives)
    table.sort(offers)
    expect(vim.deep_equal(directives, offers), 'offered ' .. vim.inspect(words))
    for _, entry in ipairs(menu) do
      expect(entry.kind == 'Snippet', entry.word .. ' has the kind ' .. vim.inspect(entry.kind))
    end
    expect(not accept or lines[1] == case.accepted, 'the line reads ' .. vim.inspect(lines[1]))
  end)
end

-- Each block is typed line by line, as its row says, at the kit's width and at 2.
local function halved(line)
  local blanks = line:match('^ *')
  return string.rep(' ', #blanks / 2) .. line:sub(#blanks + 1)
end

for _, row in ipairs(cases.blocks) do
  local block = row.lines or row
  for _, width in ipairs({ 4, 2 }) do
    local expected = width == 4 and block or vim.tbl_map(halved, block)
    check(string.format('typing %q at a width of %d indents it', table.concat(block, '|'), width), function()
      vim.bo[scratch].shiftwidth = width
      local keys = {}
      for i, line in ipairs(expected) do
        if i == #expected and row.menu then
          table.insert(keys, keys_for(row.menu) .. '<C-x><C-o><Cmd>lua morvella_test_menu(true)<CR>')
        else
          table.insert(keys, keys_for((line:gsub('^%s+', ''))) .. '<CR>')
        end
      end
      local lines = type_into_empty(table.concat(keys))
      expect(vim.deep_equal(lines, expected), 'the lines read ' .. vim.inspect(lines))
    end)
  end
end
vim.bo[scratch].shiftwidth = 4

-- gg=G leaves these files as they are, and as they are with every indentation halved at a
-- width of 2.
for _, file in ipairs(cases.reindent) do
  for _, width in ipairs({ 4, 2 }) do
    check(string.format('gg=G leaves %s as it is at a width of %d', file, width), function()
      vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. file))
      local expected = vim.api.nvim_buf_get_lines(0, 0, -1, false)
      if width == 2 then
        expected = vim.tbl_map(halved, expected)
        vim.api.nvim_buf_set_lines(0, 0, -1, false, expected)
        vim.bo.shiftwidth = 2
      end
      feed('gg=G')
      local lines = vim.api.nvim_buf_get_lines(0, 0, -1, false)
      vim.cmd('bwipeout!')
      for i = 1, math.max(#lines, #expected) do
        expect(lines[i] == expected[i], string.format('line %d reads %q, not %q', i, lines[i], expected[i]))
      end
    end)
  end
end
vim.cmd('buffer ' .. bufnr)

-- From Neovim 0.11 on the folds are the server's, which fold HTML elements too: the directive
-- folds are among them once its answer has come.
local server_folds = vim.lsp.foldexpr ~= nil

check(string.format('the directive blocks of %s fold, each branch on its own', cases.folds.file), function()
  vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. cases.folds.file))
  if server_folds then
    local first = cases.folds.ranges[1][1]
    expect(vim.wait(WAIT_MS, function()
      return vim.fn.foldlevel(first) > 0
    end, 20), 'no fold from the server at line ' .. first)
  end
  -- The innermost fold that begins on each line, as :foldclose closes it.
  local folds = {}
  for lnum = 1, vim.api.nvim_buf_line_count(0) do
    vim.cmd('silent! ' .. lnum .. 'foldclose')
    if vim.fn.foldclosed(lnum) == lnum then
      table.insert(folds, { lnum, vim.fn.foldclosedend(lnum) })
    end
    vim.cmd('silent! %foldopen!')
  end
  vim.cmd('bwipeout!')
  if server_folds then
    for _, range in ipairs(cases.folds.ranges) do
      expect(vim.tbl_contains(folds, function(fold)
        return vim.deep_equal(fold, range)
      end, { predicate = true }), 'no fold ' .. vim.inspect(range) .. ' in ' .. vim.inspect(folds))
    end
  else
    expect(vim.deep_equal(folds, cases.folds.ranges), 'the folds: ' .. vim.inspect(folds))
  end
end)
vim.cmd('buffer ' .. bufnr)

-- Writes `lines` to a new template and opens it.
local function open_template(lines)
  local path = vim.fn.tempname() .. '.mvl'
  vim.fn.writefile(lines, path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  return path
end

local SEVERITIES = { error = vim.diagnostic.severity.ERROR, warning = vim.diagnostic.severity.WARN }

-- The problems Neovim shows for template buffer `buf` once morvella-lsp has looked at its text,
-- compared with `shows`. The server publishes once no message waits in its input: after the
-- bounded wait for its notification, a request answered and one sent after that answer make
-- sure that no later one was on its way.
local function expect_problems(buf, shows)
  vim.wait(WAIT_MS, function()
    return #vim.diagnostic.get(buf) == #shows
  end, 20)
  for _ = 1, 2 do
    local response = client.request_sync('textDocument/documentSymbol',
      { textDocument = vim.lsp.util.make_text_document_params(buf) }, WAIT_MS, buf)
    expect(response and not response.err, 'documentSymbol: ' .. vim.inspect(response))
  end
  local shown = vim.diagnostic.get(buf)
  table.sort(shown, function(a, b)
    return a.lnum < b.lnum
  end)
  local described = vim.tbl_map(function(d)
    return string.format('line %d, severity %d, %s: %s', d.lnum + 1, d.severity, d.source, d.message)
  end, shown)
  expect(#shown == #shows, 'shown: ' .. vim.inspect(described))
  for i, show in ipairs(shows) do
    local d = shown[i]
    expect(d.lnum + 1 == show.line and d.severity == SEVERITIES[show.severity] and d.source == 'morvella'
      and d.message:find(show.names, 1, true), 'shown: ' .. vim.inspect(described))
  end
end

for _, row in ipairs(cases.problems) do
  local name = row.file or table.concat(row.lines, '|')
  check(string.format('opening %q shows %d problems', name, #row.shows), function()
    if row.file then
      vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. row.file))
    else
      open_template(row.lines)
    end
    local buf = vim.api.nvim_get_current_buf()
    local ok, err = pcall(expect_problems, buf, row.shows)
    vim.cmd('bwipeout!')
    if not ok then
      error(err, 0)
    end
  end)
  if row.lines then
    check(string.format('typing %q shows %d problems', name, #row.shows), function()
      vim.cmd('buffer ' .. scratch)
      local keys = {}
      for _, line in ipairs(row.lines) do
        table.insert(keys, keys_for((line:gsub('^%s+', ''))) .. '<CR>')
      end
      type_into_empty(table.concat(keys))
      expect_problems(scratch, row.shows)
    end)
  end
end
vim.cmd('buffer ' .. scratch)
type_into_empty('') -- its problems gone with its text
vim.cmd('buffer ' .. bufnr)

-- The outline as an outline plugin asks for it: each entry's name and the entries in it.
local function outline_of(symbols)
  return vim.tbl_map(function(symbol)
    return { symbol.name, outline_of(symbol.children or {}) }
  end, symbols)
end

check(string.format('the outline of %s nests its blocks', cases.outline.file), function()
  vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. cases.outline.file))
  local buf = vim.api.nvim_get_current_buf()
  local results = vim.lsp.buf_request_sync(buf, 'textDocument/documentSymbol',
    { textDocument = vim.lsp.util.make_text_document_params(buf) }, WAIT_MS)
  vim.cmd('bwipeout!')
  local response = (results or {})[client.id]
  expect(response and response.result, 'documentSymbol: ' .. vim.inspect(response))
  local outline = outline_of(response.result)
  expect(vim.deep_equal(outline, cases.outline.symbols), 'the outline: ' .. vim.inspect(outline))
end)

-- Neovim's own outline (:lua vim.lsp.buf.document_symbol()) lists the entries one under another.
local function listed(entries, names)
  for _, entry in ipairs(entries) do
    table.insert(names, entry[1])
    listed(entry[2], names)
  end
  return names
end

check(string.format(':lua vim.lsp.buf.document_symbol() lists the outline of %s', cases.outline.file), function()
  vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. cases.outline.file))
  vim.fn.setqflist({}, 'r')
  feed(':lua vim.lsp.buf.document_symbol()<CR>')
  vim.wait(WAIT_MS, function()
    return #vim.fn.getqflist() > 0
  end, 20)
  vim.wait(200) -- time for a second server's list, were it to replace the first
  local names = vim.tbl_map(function(item)
    return (item.text:gsub('^%[%a+%] ', ''))
  end, vim.fn.getqflist())
  vim.cmd('cclose')
  vim.cmd('bwipeout!')
  expect(vim.deep_equal(names, listed(cases.outline.symbols, {})), 'listed: ' .. vim.inspect(names))
end)
vim.cmd('buffer ' .. bufnr)

-- Each row of `definition` with gd and with <C-]>: the cursor inside its name, the key pressed as
-- typed, and the template that opens with the cursor on its line.
for _, row in ipairs(cases.definition) do
  for _, key in ipairs({ 'gd', '<C-]>' }) do
    check(string.format('%s on %q in %s opens %s at line %d', key, row.on, row.file, row.goes, row.at), function()
      vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. row.file))
      local from = vim.api.nvim_get_current_buf()
      local col = vim.fn.getline(row.line):find(row.on, 1, true)
      expect(col, 'line ' .. row.line .. ' lacks ' .. row.on)
      vim.api.nvim_win_set_cursor(0, { row.line, col })
      press(key)
      local goes = repo .. '/' .. row.goes
      local opened = vim.wait(WAIT_MS, function()
        return vim.api.nvim_buf_get_name(0) == goes and vim.fn.line('.') == row.at
      end, 20)
      local name, line = vim.api.nvim_buf_get_name(0), vim.fn.line('.')
      for _, buf in ipairs({ vim.api.nvim_get_current_buf(), from }) do
        if vim.api.nvim_buf_is_valid(buf) then
          vim.cmd('bwipeout! ' .. buf)
        end
      end
      expect(opened, string.format('%s at line %d is open', name, line))
    end)
  end
end
vim.cmd('buffer ' .. bufnr)

check('K on a layout\'s name shows its path and the places it reserves', function()
  vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. cases.definition[1].file))
  local text = table.concat(hover_lines('layouts/main', 2), '\n')
  vim.cmd('bwipeout!')
  expect(text:find('fixtures/workspace/layouts/main.mvl', 1, true) and text:find('title', 1, true)
    and text:find('body', 1, true), 'the float reads ' .. vim.inspect(text))
end)
vim.cmd('buffer ' .. bufnr)

-- Each row of `names`: a new line at the end of its file, typed, then <C-x><C-o>.
for _, row in ipairs(cases.names) do
  check(string.format('typing %q at the end of %s then <C-x><C-o>', row.typed, row.file), function()
    vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. row.file))
    menu = nil
    feed('Go' .. keys_for(row.typed) .. '<C-x><C-o><Cmd>lua morvella_test_menu(true)<CR><Esc>')
    local line = vim.fn.getline('$')
    vim.cmd('bwipeout!')
    local words = vim.tbl_map(function(entry)
      return entry.word
    end, menu or {})
    expect(vim.deep_equal(words, row.offers), 'offered ' .. vim.inspect(words))
    expect(line == row.accepted, 'the line reads ' .. vim.inspect(line))
  end)
end
vim.cmd('buffer ' .. bufnr)

check('templates are coloured: HTML, with directives, {{ }} and {{-- --}} on top', function()
  open_template({
    '<div title="{{ url }}" class="@if(on)on@end">',
    '@if(count < 3)',
    '<p>{{ "}}" }}</p>',
    '{{-- @if(x) {{ y }} --}}',
    '\\@if \\{{ x }} @iframe',
  })
  -- The highlight group at the first `needle` on line `lnum`, `offset` bytes into it.
  local function group(lnum, needle, offset)
    local col = vim.fn.getline(lnum):find(needle, 1, true)
    return vim.fn.synIDattr(vim.fn.synID(lnum, col + (offset or 0), 1), 'name')
  end
  local cases = {
    { 1, 'div', 0, 'htmlTagName' },
    { 1, '{{ url', 0, 'morvellaDelimiter' },
    { 1, 'url', 0, 'morvellaExpression' },
    { 1, '}}"', 1, 'morvellaDelimiter' },
    { 1, '@if(on)', 1, 'morvellaDirective' },
    { 1, '@end', 0, 'morvellaDirective' },
    { 2, '@if', 0, 'morvellaDirective' },
    { 2, '< 3', 0, 'morvellaArguments' }, -- no tag opens inside the argument list
    { 3, '<p>', 1, 'htmlTagName' },
    { 3, '"}}"', 1, 'morvellaString' }, -- a "}}" in a string does not end the expression
    { 3, '" }}', 2, 'morvellaDelimiter' },
    { 3, '</p>', 2, 'htmlTagName' },
    { 4, '{{--', 0, 'morvellaComment' },
    { 4, '@if', 0, 'morvellaComment' },
    { 4, '--}}', 3, 'morvellaComment' },
    { 5, '\\@if', 1, 'morvellaEscape' },
    { 5, '\\{{', 2, 'morvellaEscape' },
    { 5, 'x }}', 0, '' }, -- an escaped "{{" opens no expression
    { 5, '@iframe', 2, 'morvellaDirective' }, -- the lexer reads "@if" here
    { 5, '@iframe', 3, '' },
  }
  local wrong = {}
  for _, case in ipairs(cases) do
    local name = group(case[1], case[2], case[3])
    if name ~= case[4] then
      table.insert(wrong, string.format('line %d at %q+%d: %q, not %q', case[1], case[2], case[3], name, case[4]))
    end
  end
  local colours = {}
  for _, name in ipairs({ 'morvellaDirective', 'morvellaDelimiter', 'morvellaComment', 'morvellaEscape', 'morvellaString' }) do
    colours[name] = vim.fn.execute('highlight ' .. name):match('links to (%w+)')
  end
  vim.cmd('bwipeout!')
  expect(#wrong == 0, table.concat(wrong, '; '))
  expect(vim.deep_equal(colours, {
    morvellaDirective = 'Statement',
    morvellaDelimiter = 'PreProc',
    morvellaComment = 'Comment',
    morvellaEscape = 'Special',
    morvellaString = 'String',
  }), 'the groups link to ' .. vim.inspect(colours))
end)

-- The kit's clients attached to buffer `buf`, by name.
local function clients_of(buf)
  local names = {}
  for _, other in pairs(vim.lsp.buf_get_clients(buf)) do
    names[other.name] = true
  end
  return names
end

check('a template reloaded with :e! or :checktime is still served', function()
  local path = open_template(vim.fn.readfile(repo .. '/tests/clients/fixtures/nested.mvl'))
  vim.bo.shiftwidth = 2
  feed('gg=G')
  expect(vim.bo.modified, 'gg=G at a width of 2 left the file as it was')
  vim.cmd('edit!')
  expect(not vim.bo.modified, ':e! did not revert the file')
  local lines = hover_lines('@each(entry', 2)
  expect(lines[1] == '(directive)', 'hover after :e!: ' .. vim.inspect(lines))
  -- Changed outside Neovim: one line more, whose directive only the reloaded text has.
  local changed = vim.fn.readfile(path)
  table.insert(changed, 1, '@reserve("head")')
  vim.fn.writefile(changed, path)
  vim.cmd('checktime')
  expect(vim.fn.getline(1) == changed[1], ':checktime did not reload the file')
  lines = hover_lines('@reserve', 2)
  expect(lines[1] == '(directive)', 'hover after :checktime: ' .. vim.inspect(lines))
  vim.cmd('bwipeout!')
end)
vim.cmd('buffer ' .. bufnr)

-- The HTML server's help costs more than it gives on very large templates: above 1 MiB only
-- morvella-lsp is attached.
local MIB = 1024 * 1024
local html_on_path = vim.fn.executable('vscode-html-language-server') == 1

check('a template over 1 MiB gets morvella-lsp only: hover on a directive at its end shows its document', function()
  local lines = {}
  for i = 1, 1024 do
    lines[i] = '<p>' .. string.rep('x', 1016) .. '</p>' -- 1 KiB with its newline
  end
  table.insert(lines, '@each(item in items)')
  open_template(lines)
  local big = vim.api.nvim_get_current_buf()
  local results = vim.lsp.buf_request_sync(big, 'textDocument/hover', {
    textDocument = vim.lsp.util.make_text_document_params(big),
    position = { line = 1024, character = 2 },
  }, WAIT_MS)
  local attached = clients_of(big)
  vim.cmd('buffer ' .. bufnr)
  vim.cmd('bwipeout! ' .. big)
  local response = (results or {})[client.id]
  expect(response and response.result and response.result.contents:find('(directive)\n', 1, true) == 1,
    'hover: ' .. vim.inspect(response))
  expect(attached['morvella-lsp'] and not attached['morvella-html'], 'attached: ' .. vim.inspect(attached))
end)

if html_on_path then
  check('a template of exactly 1 MiB gets the HTML server too', function()
    local lines = {}
    for i = 1, 1024 do
      lines[i] = '<p>' .. string.rep('x', 1016) .. '</p>'
    end
    open_template(lines)
    local big = vim.api.nvim_get_current_buf()
    expect(vim.fn.getfsize(vim.api.nvim_buf_get_name(big)) == MIB, 'the file is not 1 MiB')
    local attached = clients_of(big)
    vim.cmd('buffer ' .. bufnr)
    vim.cmd('bwipeout! ' .. big)
    expect(attached['morvella-lsp'] and attached['morvella-html'], 'attached: ' .. vim.inspect(attached))
  end)
end

local function finish()
  check('"shutdown" is answered at once', function()
    local response = client.request_sync('shutdown', nil, 1000, bufnr)
    expect(response and response.err == nil, 'shutdown: ' .. vim.inspect(response))
  end)
  io.stdout:write(string.format('%d passed, %d failed\n', passed, failed))
  -- Quitting runs Neovim's LSP exit handler, which must end the server (checked by the caller).
  vim.cmd(failed == 0 and 'qall!' or 'cquit!')
end

-- The checks below need Neovim's main loop, as a person's typing and a server's exit do: keys go
-- into the typeahead, and this coroutine waits in timers while Neovim reads them.
local steps

local function resume()
  local ok, err = coroutine.resume(steps)
  if not ok then
    io.stdout:write('FAILED - the steps in the main loop: ' .. tostring(err) .. '\n')
    vim.cmd('cquit!')
  end
end

local function pause(ms)
  vim.defer_fn(resume, ms)
  coroutine.yield()
end

-- Waits until `cond()` holds, at most WAIT_MS; returns whether it held.
local function settle(cond)
  local started = vim.loop.now()
  while not cond() do
    if vim.loop.now() - started > WAIT_MS then
      return false
    end
    pause(20)
  end
  return true
end

-- Keys typed: Neovim reads them once this coroutine waits.
local function type_keys(keys)
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, true, true), 'nt', false)
  pause(50)
end

steps = coroutine.create(function()
  if html_on_path then
    check('typing "<di" then <C-x><C-o> offers the tag "div"', function()
      local first = vim.api.nvim_buf_line_count(bufnr)
      vim.api.nvim_buf_set_lines(bufnr, first, first, false, { '' })
      vim.api.nvim_win_set_cursor(0, { first + 1, 0 })
      type_keys('A<lt>di<C-x><C-o>')
      settle(function()
        return vim.fn.pumvisible() == 1
      end)
      local words = vim.tbl_map(function(entry)
        return entry.word
      end, vim.fn.complete_info({ 'items' }).items)
      type_keys('<C-e><Esc>')
      vim.api.nvim_buf_set_lines(bufnr, first, -1, false, {})
      expect(vim.tbl_contains(words, 'div'), 'offered ' .. vim.inspect(words))
    end)
  end

  -- However the menu is answered, an @end taken from it goes to its block's column, the key that
  -- took it does its own work (a line break, a blank, leaving Insert mode), and no key runs where
  -- it was not typed (a CTRL-F in Normal mode scrolls a page).
  vim.cmd('buffer ' .. scratch)
  for _, case in ipairs({
    { completeopt = 'menu,preview', keys = '<CR>', lines = { '@end', '' } },
    { completeopt = 'menu,preview', keys = '<Esc>', lines = { '@end' } },
    { completeopt = 'menu,preview', keys = '<Space>', lines = { '@end ' } },
    { completeopt = 'menuone,noinsert', keys = '<C-y>', lines = { '@end' } },
    { completeopt = 'menuone,noinsert', keys = '<CR>', lines = { '@end' } },
    { completeopt = 'menuone,noselect', keys = '<C-n><CR>', lines = { '@end', '' } },
    { completeopt = 'menuone,noselect', keys = '<C-n><Esc>', lines = { '@end' } },
  }) do
    check(string.format('@en<C-x><C-o> then %s takes @end to its column (completeopt=%s)', case.keys, case.completeopt), function()
      vim.o.completeopt = case.completeopt
      local filler = {}
      for i = 1, 100 do
        filler[i] = 'line ' .. i
      end
      vim.api.nvim_buf_set_lines(scratch, 0, -1, false, filler)
      vim.api.nvim_win_set_cursor(0, { 1, 0 })
      type_keys('O@if(a)<CR><lt>p>x<lt>/p><CR>@en<C-x><C-o>')
      expect(settle(function()
        return vim.fn.complete_info({ 'mode' }).mode == 'omni'
      end), 'no completion')
      type_keys(case.keys)
      local typed = vim.api.nvim_buf_get_lines(scratch, 0, 2 + #case.lines, false)
      local mode, row, top = vim.api.nvim_get_mode().mode, vim.fn.line('.'), vim.fn.line('w0')
      type_keys('<Esc>')
      local expected = vim.list_extend({ '@if(a)', '    <p>x</p>' }, case.lines)
      expect(vim.deep_equal(typed, expected), 'the lines read ' .. vim.inspect(typed))
      expect(row == #typed and top == 1, string.format('the cursor is on line %d, line %d at the top', row, top))
      expect((mode == 'n') == (case.keys:sub(-5) == '<Esc>'), 'the mode is ' .. mode)
    end)
  end
  vim.o.completeopt = 'menuone,noinsert'
  vim.cmd('buffer ' .. bufnr)

  check('after SIGTERM: one sentence, and :MorvellaRestart serves every template again', function()
    local old = client
    vim.cmd('messages clear')
    vim.loop.kill(old.rpc.pid, 15)
    expect(settle(function()
      return vim.lsp.get_client_by_id(old.id) == nil
    end), 'the client did not stop')
    pause(200) -- time for a message
    local messages = vim.split(vim.trim(vim.fn.execute('messages')), '\n')
    expect(#messages == 1 and messages[1]:find(':MorvellaRestart', 1, true), 'messages: ' .. vim.inspect(messages))
    expect(vim.tbl_isempty(vim.lsp.buf_get_clients(scratch)) or not clients_of(scratch)['morvella-lsp'],
      'the scratch template still has a client')
    feed(':MorvellaRestart<CR>')
    expect(settle(function()
      client = nil
      for _, other in pairs(vim.lsp.get_active_clients()) do
        if other.name == 'morvella-lsp' and other.initialized then
          client = other
        end
      end
      return client and clients_of(bufnr)['morvella-lsp'] and clients_of(scratch)['morvella-lsp']
    end), 'morvella-lsp is not attached to both templates again')
    local pid_file = os.getenv('MORVELLA_PID_FILE')
    if pid_file then
      local f = assert(io.open(pid_file, 'w'))
      f:write(tostring(client.rpc.pid))
      f:close()
    end
    local lines = hover_lines('@each', 2)
    expect(lines[1] == '(directive)', 'hover after the restart: ' .. vim.inspect(lines))
  end)
  finish()
end)

vim.defer_fn(resume, 0)
