-- Morvella templates (*.mvl) with morvella-lsp in Neovim's built-in LSP client, from Neovim 0.7 on.
-- Installed as a plugin (editors/neovim: ftdetect/, ftplugin/, indent/ and lua/morvella/), it
-- works without a call; setup{} gives it options. Copied alone to ~/.config/nvim/lua/morvella/,
-- it needs `require('morvella').setup()`, which then detects templates itself.
--
-- setup{} takes, all optional:
--   cmd       = { 'morvella-lsp' }   the server command (a list)
--   cmd_env   = { APPDATA = ... }    extra environment; the server logs under $APPDATA/morvella/logs
--   on_attach = function(client, bufnr) ... end   replaces the default key map below (K)
--   html      = false                do not attach vscode-html-language-server to templates
--                                    (by default it is attached when it is on PATH, to templates
--                                    of up to 1 MiB)
-- :MorvellaRestart starts the servers again, attached to every template open.
local M = {}

local SERVER_NAME = 'morvella-lsp'
local HTML_NAME = 'morvella-html'
-- Above this size of a template the HTML server's help costs more than it gives (clients spend
-- seconds on its answers), so only morvella-lsp is attached. The same size in every kit.
local HTML_MAX_BYTES = 1024 * 1024
-- A document of this kit's own, never shown: the server lists the directives after its lone "@".
local SCRATCH_URI = 'morvella-kit:directives'

-- The directive items of each server, by client id, asked for once and kept while it runs.
local directive_lists = {}

local function directive_items(client, bufnr)
  if not directive_lists[client.id] then
    client.notify('textDocument/didOpen', {
      textDocument = { uri = SCRATCH_URI, languageId = 'morvella', version = 1, text = '@' },
    })
    local response = client.request_sync('textDocument/completion', {
      textDocument = { uri = SCRATCH_URI },
      position = { line = 0, character = 1 },
    }, 2000, bufnr)
    if not response or response.err or not response.result then
      return {} -- asked again next time
    end
    local items = vim.lsp.util.extract_completion_items(response.result)
    for _, item in ipairs(items) do
      -- The server puts the kind in the label details; menus read it from the item itself.
      item.kind = item.kind or (item.labelDetails or {}).kind
      item.labelDetails = nil
      -- Accepting replaces the "@" and the letters typed with the whole label.
      item.insertText = item.label
    end
    directive_lists[client.id] = items
  end
  return directive_lists[client.id]
end

-- Whether the end of `text` lies inside "{{ }}" or a "{{-- --}}" comment, where an "@" is no
-- directive. An escaped "\{{" opens nothing.
local function in_code(text)
  local from = 1
  while true do
    local open = text:find('{{', from, true)
    if not open then
      return false
    end
    if text:sub(open - 1, open - 1) == '\\' then
      from = open + 2
    else
      local closer = text:sub(open, open + 3) == '{{--' and '--}}' or '}}'
      local close = text:find(closer, open + 2, true)
      if not close then
        return true
      end
      from = close + #closer
    end
  end
end

-- Where a directive can begin before the cursor (zero-based `row`, byte `col`): the lexer reads
-- one at any "@" in HTML text that no backslash escapes. The kit also stays quiet right after a
-- letter, digit, "_", "." or "-", so that e-mail addresses and words open no menu. Returns the
-- zero-based byte column of the "@" that starts the letters before the cursor, or nil.
local function directive_start(bufnr, row, col)
  local line = vim.api.nvim_buf_get_lines(bufnr, row, row + 1, false)[1]:sub(1, col)
  local at = line:find('@%a*$')
  if not at or line:sub(at - 1, at - 1):match('[%w_.%-\\]') then
    return nil
  end
  local above = vim.api.nvim_buf_get_lines(bufnr, 0, row, false)
  table.insert(above, line:sub(1, at - 1))
  if in_code(table.concat(above, '\n')) then
    return nil
  end
  return at - 1
end

local function server_client(bufnr)
  for _, client in pairs(vim.lsp.buf_get_clients(bufnr)) do
    if client.name == SERVER_NAME then
      return client
    end
  end
end

local offered -- the directive items that the first call of omnifunc chose, for its second call

-- 'omnifunc' for templates: the server's directives where a directive can begin, else Neovim's
-- own (which also asks the HTML server when it is attached).
function M.omnifunc(findstart, base)
  if findstart == 0 then
    return vim.lsp.util.text_document_completion_list_to_complete_items(offered or {}, base)
  end
  local bufnr = vim.api.nvim_get_current_buf()
  local cursor = vim.api.nvim_win_get_cursor(0)
  local start = directive_start(bufnr, cursor[1] - 1, cursor[2])
  local client = start and server_client(bufnr)
  if not client then
    return vim.lsp.omnifunc(findstart, base)
  end
  offered = directive_items(client, bufnr)
  return start
end

-- The directives that open a block, and those that end one or go on with it. @insert opens a block
-- only with one argument (with two it fills its placeholder on one line); @component only when it
-- ends its line and the line after it is deeper (it is written the same way without a block).
local OPENERS = { 'if', 'elseif', 'else', 'for', 'each', 'slot', 'insert', 'component' }
local CLOSERS = { 'end', 'else', 'elseif' }

local function directive_of(lnum)
  local name, rest = vim.fn.getline(lnum):match('^%s*@(%a+)(.*)$')
  return name, rest
end

local function next_nonblank_indent(lnum)
  local next = vim.fn.nextnonblank(lnum + 1)
  return next > 0 and vim.fn.indent(next) or -1
end

local function opens_block(lnum, for_next_line)
  local name, rest = directive_of(lnum)
  if not vim.tbl_contains(OPENERS, name) then
    return false
  elseif name == 'insert' then
    return rest:match('^%s*%([^,]*%)%s*$') ~= nil
  elseif name == 'component' then
    return rest:match('%)%s*$') ~= nil
      and (for_next_line or next_nonblank_indent(lnum) > vim.fn.indent(lnum))
  end
  return true
end

-- The column of the line that opened the block that closer line `lnum` (@end, @else, @elseif)
-- ends or goes on with; -1 when no line above opened one.
local function block_column(lnum)
  local depth = 0
  for above = lnum - 1, 1, -1 do
    local name = directive_of(above)
    if name == 'end' then
      depth = depth + 1
    elseif name == 'else' or name == 'elseif' then
      if depth == 0 then
        return vim.fn.indent(above)
      end
    elseif opens_block(above, false) then
      if depth == 0 then
        return vim.fn.indent(above)
      end
      depth = depth - 1
    end
  end
  return -1
end

-- 'indentexpr': @end, @else and @elseif go back to the column of the line that opened their
-- block, and a line after one that opens a block goes one level deeper; every other line is
-- indented by Vim's HTML indenting, which counts from the lines above, directives included.
function M.indent()
  local lnum = vim.v.lnum
  if vim.tbl_contains(CLOSERS, (directive_of(lnum))) then
    return block_column(lnum) -- -1 leaves a closer without an opener as it is
  end
  local above = vim.fn.prevnonblank(lnum - 1)
  -- A @component above opens a block for a new line, but not for a line already written level
  -- with it.
  local blank = vim.fn.getline(lnum):match('^%s*$') ~= nil
  if above > 0 and opens_block(above, blank) then
    return vim.fn.indent(above) + vim.fn.shiftwidth()
  end
  return vim.fn.HtmlIndent()
end

-- The fold levels of a buffer's lines, worked out once per change of the buffer.
local fold_levels = {}

-- 'foldexpr': each directive block folds, and each branch of one (@elseif, @else) on its own,
-- from its opening line to the line before the next branch or its @end, which stays in view.
function M.fold()
  local bufnr = vim.api.nvim_get_current_buf()
  local tick = vim.b[bufnr].changedtick
  local cached = fold_levels[bufnr]
  if not cached or cached.tick ~= tick then
    cached = { tick = tick }
    local depth = 0
    for lnum = 1, vim.api.nvim_buf_line_count(bufnr) do
      local name = directive_of(lnum)
      if name == 'end' and depth > 0 then
        depth = depth - 1
        cached[lnum] = depth
      elseif (name == 'else' or name == 'elseif') and depth > 0 then
        cached[lnum] = '>' .. depth
      elseif opens_block(lnum, false) then
        depth = depth + 1
        cached[lnum] = '>' .. depth
      else
        cached[lnum] = depth
      end
    end
    fold_levels[bufnr] = cached
  end
  return cached[vim.v.lnum] or 0
end

-- An @end, @else or @elseif taken from the menu goes to its block's column as a typed one does.
-- The line moves here, as the completion ends: keys fed for it would run after the key that
-- ended it, on the next line after <CR> and in Normal mode after <Esc>.
local function reindent_accepted_closer()
  local word = (vim.v.completed_item or {}).word or ''
  local line = vim.api.nvim_get_current_line()
  if not vim.tbl_contains(CLOSERS, word:sub(2)) or not line:match('^%s*@%a+$') then
    return
  end
  local row, col = unpack(vim.api.nvim_win_get_cursor(0))
  local column = block_column(row)
  if column < 0 or column == vim.fn.indent(row) then
    return
  end
  local before = #line:match('^%s*')
  vim.cmd(string.format('%dleft %d', row, column)) -- blanks as 'expandtab' and 'tabstop' say
  local after = #vim.api.nvim_get_current_line():match('^%s*')
  vim.api.nvim_win_set_cursor(0, { row, col + after - before })
end

-- K shows the directive under the cursor, or nothing where no server is attached (it would
-- otherwise open a man page).
local function hover()
  if not vim.tbl_isempty(vim.lsp.buf_get_clients(0)) then
    vim.lsp.buf.hover()
  end
end

-- The HTML server's hovers end with images (browser support icons, as base64 data) that a
-- terminal can only show as lines of that data: they are dropped.
local function html_hover(err, result, ctx, config)
  local contents = result and result.contents
  if type(contents) == 'table' and type(contents.value) == 'string' then
    contents.value = contents.value:gsub('!%b[]%b()', '')
  end
  return vim.lsp.handlers.hover(err, result, ctx, config)
end

local stopping = {} -- the clients that :MorvellaRestart stops, by id

-- Said once when a server ends while Neovim runs and the kit did not stop it (a signal, a crash,
-- its input closed): the buffers lose it until :MorvellaRestart.
local function server_exited(config, code, signal, client_id)
  directive_lists[client_id] = nil
  if stopping[client_id] or vim.v.exiting ~= vim.NIL then
    stopping[client_id] = nil
    return
  end
  vim.notify(string.format('Morvella: `%s` stopped (exit code %d, signal %d); :MorvellaRestart starts it again in every template',
    config.cmd[1], code, signal), vim.log.levels.WARN)
end

-- The servers to attach, as setup{} `opts` describe them.
local function server_configs(opts)
  local configs = {
    {
      name = SERVER_NAME,
      cmd = opts.cmd or { 'morvella-lsp' },
      cmd_env = opts.cmd_env,
      on_attach = opts.on_attach,
    },
  }
  if opts.html ~= false and vim.fn.executable('vscode-html-language-server') == 1 then
    -- Tags and attributes: completion, hover and the rest of what the HTML server offers.
    -- That server completes only for clients that take snippets; Neovim's menu inserts a
    -- snippet's plain text.
    local capabilities = vim.lsp.protocol.make_client_capabilities()
    capabilities.textDocument.completion.completionItem.snippetSupport = true
    table.insert(configs, {
      name = HTML_NAME,
      cmd = { 'vscode-html-language-server', '--stdio' },
      capabilities = capabilities,
      on_attach = opts.on_attach,
      handlers = { ['textDocument/hover'] = html_hover },
    })
  end
  for _, config in ipairs(configs) do
    config.on_exit = function(code, signal, client_id)
      -- Called in a loop callback: the editor is reached from the main loop.
      vim.schedule(function()
        server_exited(config, code, signal, client_id)
      end)
    end
  end
  return configs
end

local options = {} -- setup{}'s
local configs -- the servers of `options`, worked out at the first template
local client_ids = {} -- on Neovim 0.7 one client per server, shared by every template buffer
local missing_told = false -- whether the missing server was reported

-- Indentation for template buffer `bufnr`: Vim's HTML indenting for the lines that are not
-- about a block (its script defines HtmlIndent() and is read once per buffer), the blocks here.
function M.set_indent(bufnr)
  vim.api.nvim_buf_call(bufnr, function()
    vim.b.did_indent = nil
    vim.cmd('runtime! indent/html.vim')
  end)
  vim.bo[bufnr].indentexpr = "v:lua.require'morvella'.indent()"
  vim.bo[bufnr].indentkeys = '!^F,o,O,<>>,{,},=@end,=@else,=@elseif'
end

local function attach_server(config, bufnr)
  config.root_dir = vim.fn.getcwd()
  if vim.fn.executable(config.cmd[1]) == 0 then
    -- Said once, in place of Neovim's own message at every template opened.
    if not missing_told then
      missing_told = true
      vim.notify(string.format("Morvella: `%s` was not found; install morvella-lsp (its README says how) or pass setup({ cmd = { '/path/to/morvella-lsp' } })",
        config.cmd[1]), vim.log.levels.WARN)
    end
  elseif vim.lsp.start then -- Neovim 0.8 and later reuse a running client by name and root
    vim.lsp.start(config, { bufnr = bufnr })
  else
    local id = client_ids[config.name]
    if not id or vim.lsp.client_is_stopped(id) then
      id = vim.lsp.start_client(config)
      client_ids[config.name] = id
    end
    if id then
      vim.lsp.buf_attach_client(bufnr, id)
    end
  end
end

local function attach_servers(bufnr)
  configs = configs or server_configs(options)
  local size = vim.api.nvim_buf_get_offset(bufnr, vim.api.nvim_buf_line_count(bufnr))
  for _, config in ipairs(configs) do
    if config.name ~= HTML_NAME or size <= HTML_MAX_BYTES then
      attach_server(config, bufnr)
    end
  end
end

-- Makes template buffer `bufnr` ready: its options once, and the servers attached each time the
-- filetype plugin runs it (a reload with :e! or :checktime detaches them), as setup{}'s own
-- autocommand does for a kit copied without ftplugin/.
function M.attach(bufnr)
  if not vim.b[bufnr].morvella_ready then
    vim.b[bufnr].morvella_ready = true
    vim.bo[bufnr].commentstring = '{{-- %s --}}'
    vim.bo[bufnr].omnifunc = "v:lua.require'morvella'.omnifunc"
    M.set_indent(bufnr)
    -- The examples' width.
    vim.bo[bufnr].shiftwidth = 4
    vim.bo[bufnr].expandtab = true
    -- Directive blocks fold (zc, zo, za); Neovim has no folding of HTML elements to go beside.
    vim.api.nvim_buf_call(bufnr, function()
      vim.cmd([[setlocal foldmethod=expr foldexpr=v:lua.require'morvella'.fold() foldlevel=99]])
    end)
    vim.api.nvim_create_autocmd('CompleteDone', { buffer = bufnr, callback = reindent_accepted_closer })
    -- A user's on_attach maps keys of its own.
    if not options.on_attach then
      vim.keymap.set('n', 'K', hover, { buffer = bufnr, desc = 'Morvella: hover' })
    end
  end
  attach_servers(bufnr)
end

-- :MorvellaRestart: the kit's servers stopped, whatever state they are in, and started again
-- (found on PATH anew), attached to every template buffer.
function M.restart()
  local ids = {}
  for _, client in pairs(vim.lsp.get_active_clients()) do
    if client.name == SERVER_NAME or client.name == HTML_NAME then
      stopping[client.id] = true
      vim.lsp.stop_client(client.id, true)
      table.insert(ids, client.id)
    end
  end
  vim.wait(2000, function()
    for _, id in ipairs(ids) do
      if vim.lsp.get_client_by_id(id) then
        return false
      end
    end
    return true
  end, 20)
  configs, client_ids, missing_told = nil, {}, false
  for _, bufnr in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(bufnr) and vim.bo[bufnr].filetype == 'morvella' then
      attach_servers(bufnr)
    end
  end
end

vim.api.nvim_create_user_command('MorvellaRestart', M.restart, { desc = 'Morvella: start the servers again' })

-- Options for the servers; and, for a kit copied without ftdetect/ and ftplugin/, the detection
-- of templates and the autocommand that makes them ready.
function M.setup(opts)
  options = opts or {}
  configs = nil
  local group = vim.api.nvim_create_augroup('morvella', { clear = true })
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = '*.mvl',
    command = 'set filetype=morvella',
  })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'morvella',
    callback = function(args)
      M.attach(args.buf)
    end,
  })
end

return M
