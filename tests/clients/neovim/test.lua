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

-- Hovers with K's request at `needle` + `offset` and returns the float's lines once it shows,
-- closing the float.
local function hover_lines(needle, offset)
  local pos = position_of(needle, offset)
  vim.api.nvim_win_set_cursor(0, { pos.line + 1, pos.character })
  vim.lsp.buf.hover()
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
check('completion after a lone "@" offers the sixteen directives', function()
  items = request_sync('textDocument/completion', lone_at())
  expect(#items == 16, #items .. ' items')
  for _, item in ipairs(items) do
    expect(item.insertText == item.label:sub(2) and item.label:sub(1, 1) == '@', 'item ' .. item.label)
  end
  for _, item in ipairs(items) do
    expect(item.documentation:find('(directive)\n', 1, true) == 1, 'documentation of ' .. item.label)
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
      dump = item.documentation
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

check(string.format('the directive blocks of %s fold, each branch on its own', cases.folds.file), function()
  vim.cmd('edit ' .. vim.fn.fnameescape(repo .. '/' .. cases.folds.file))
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
  expect(vim.deep_equal(folds, cases.folds.ranges), 'the folds: ' .. vim.inspect(folds))
end)
vim.cmd('buffer ' .. bufnr)

check('a template of 1 MiB is served: hover on a directive at its end shows its document', function()
  local lines = {}
  for i = 1, 1024 do
    lines[i] = '<p>' .. string.rep('x', 1017) .. '</p>' -- 1 KiB with its newline
  end
  table.insert(lines, '@each(item in items)')
  local path = vim.fn.tempname() .. '.mvl'
  vim.fn.writefile(lines, path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local big = vim.api.nvim_get_current_buf()
  local results = vim.lsp.buf_request_sync(big, 'textDocument/hover', {
    textDocument = vim.lsp.util.make_text_document_params(big),
    position = { line = 1024, character = 2 },
  }, WAIT_MS)
  vim.cmd('buffer ' .. bufnr)
  vim.cmd('bwipeout! ' .. big)
  local response = (results or {})[client.id]
  expect(response and response.result and response.result.contents:find('(directive)\n', 1, true) == 1,
    'hover: ' .. vim.inspect(response))
end)

local function finish()
  check('"shutdown" is answered at once', function()
    local response = client.request_sync('shutdown', nil, 1000, bufnr)
    expect(response and response.err == nil, 'shutdown: ' .. vim.inspect(response))
  end)
  io.stdout:write(string.format('%d passed, %d failed\n', passed, failed))
  -- Quitting runs Neovim's LSP exit handler, which must end the server (checked by the caller).
  vim.cmd(failed == 0 and 'qall!' or 'cquit!')
end

if vim.fn.executable('vscode-html-language-server') == 0 then
  return finish()
end
-- The HTML server answers later: these keys run once this script has returned to Neovim's main
-- loop, and the check goes on in polls from there.
local first = vim.api.nvim_buf_line_count(bufnr)
vim.api.nvim_buf_set_lines(bufnr, first, first, false, { '' })
vim.api.nvim_win_set_cursor(0, { first + 1, 0 })
vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes('A<di<C-x><C-o>', true, false, true), 'nt', false)
local started = vim.loop.now()
local function poll()
  if vim.fn.pumvisible() == 1 or vim.loop.now() - started > WAIT_MS then
    check('typing "<di" then <C-x><C-o> offers the tag "div"', function()
      local words = vim.tbl_map(function(entry)
        return entry.word
      end, vim.fn.complete_info({ 'items' }).items)
      expect(vim.tbl_contains(words, 'div'), 'offered ' .. vim.inspect(words))
    end)
    vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes('<C-e><Esc>', true, false, true), 'nt', false)
    return vim.defer_fn(finish, 20)
  end
  vim.defer_fn(poll, 20)
end
vim.defer_fn(poll, 20)
