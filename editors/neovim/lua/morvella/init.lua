-- Morvella templates (*.mvl) with morvella-lsp in Neovim's built-in LSP client, from Neovim 0.7 on.
-- Installed as a plugin (editors/neovim: ftdetect/, ftplugin/, indent/ and lua/morvella/), it
-- works without a call; setup{} gives it options. Copied alone to ~/.config/nvim/lua/morvella/,
-- it needs `require('morvella').setup()`, which then detects templates itself.
--
-- setup{} takes, all optional:
--   cmd       = { 'morvella-lsp' }   the server command (a list)
--   cmd_env   = { APPDATA = ... }    extra environment; the server logs under $APPDATA/morvella/logs
--   on_attach = function(client, bufnr) ... end   replaces the default key maps below (K, gd)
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
local function client_named(bufnr, name)
  for _, client in pairs(vim.lsp.buf_get_clients(bufnr)) do
    if client.name == name then
      return client
    end
  end
end

local offered -- the menu that the first call of omnifunc made, for its second call

-- Where the items of a completion answer replace the text of `line` before byte `col`: the start
-- of their edits when they share one (in UTF-16 units), else the word before the cursor.
local function items_start(items, line, col)
  local start
  for _, item in ipairs(items) do
    local from = item.textEdit and (item.textEdit.range or item.textEdit.insert).start.character
    if not from or (start and start ~= from) then
      return vim.fn.match(line:sub(1, col), [[\k*$]])
    end
    start = from
  end
  return vim.str_byteindex(line, start, true)
end

-- 'omnifunc' for templates: morvella-lsp's items where it has some at the cursor (the directives
-- wherever one can begin, template names inside the quotes of @use, @component and @insert), else
-- the HTML server's (tags, attributes). Each is asked in turn and waited for, so that no late
-- answer opens a menu over what is typed next.
function M.omnifunc(findstart)
  if findstart == 0 then
    return offered
  end
  offered = {}
  local bufnr = vim.api.nvim_get_current_buf()
  local line, col = vim.api.nvim_get_current_line(), vim.api.nvim_win_get_cursor(0)[2]
  local params = vim.lsp.util.make_position_params()
  for _, name in ipairs({ SERVER_NAME, HTML_NAME }) do
    local client = client_named(bufnr, name)
    local response = client and client.request_sync('textDocument/completion', params, 2000, bufnr)
    local result = response and not response.err and response.result
    local items = type(result) == 'table' and vim.lsp.util.extract_completion_items(result) or {}
    if #items > 0 then
      local start = items_start(items, line, col)
      -- morvella-lsp's as it chose them (its names match in any letter case); the HTML server's
      -- those that begin with what was typed.
      local typed = name == SERVER_NAME and '' or line:sub(start + 1, col)
      offered = vim.lsp.util.text_document_completion_list_to_complete_items(items, typed)
      return start
    end
  end
  return -3
end

-- The template's blocks as the server reads them, cut down to what indenting and folding need.
-- The lexer reads a directive at any "@" that no backslash escapes, outside "{{ }}" and
-- "{{-- --}}" (in tags and <script> too); start and end tags pair as HTML elements, and an end
-- tag ends the blocks opened inside its element. A @component call opens a block when the next
-- directive after its argument list, before the element that holds the call closes, is a @slot,
-- or an @end while no other block is open around the call inside that element; otherwise it is
-- one line (so a call that nothing follows yet stays one line until a @slot or @end is typed).
-- @insert opens a block with one argument; with two it fills its placeholder on one line.

-- The directives, each longer name before the shorter one it begins with.
local NAMES = { 'if', 'elseif', 'else', 'end', 'for', 'use', 'each', 'breakIf', 'continueIf', 'insert',
  'reserve', 'break', 'continue', 'component', 'slot', 'dump' }

local function set(names)
  local members = {}
  for _, name in ipairs(names) do
    members[name] = true
  end
  return members
end

-- The directives that take no argument list (@slot takes one only when "(" follows at once), those
-- that always open a block, and those that end one or go on with it.
local WITHOUT_LIST = set({ 'else', 'end', 'break', 'continue' })
local BODY = set({ 'if', 'each', 'for', 'slot' })
local CLOSERS = { 'end', 'else', 'elseif' }
local VOID = set({ 'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param',
  'source', 'track', 'wbr' })
local RAW = set({ 'script', 'style', 'textarea' })
-- What stops a look through HTML: an "@", "{", a backslash, and what ends the HTML state.
local HTML_STOPS = { text = '[@{\\<]', tag = '[@{\\>"\']', raw = '[@{\\<]', comment = '[@{\\%-]' }

-- The lexer's directive at an "@" followed by `word`: the shortest name the word begins with, or
-- the longer "elseif", "breakIf" and "continueIf" when their "if" follows.
local function directive_name(word)
  for _, name in ipairs(NAMES) do
    if word:sub(1, #name) == name then
      return name
    end
  end
end

-- Reads the lines of a buffer once and gives, by line number:
--   lead[l]   the directive that begins line l: { name = ..., opener = the block it closes or
--             continues (an @end, @else or @elseif) }
--   opens[l]  whether line l begins with a directive whose block goes on below it
--   folds[l]  the fold level of line l ('>N' where a fold begins): each section of a closed block
--             (from its opener or a branch to the line before the next branch or its @end) that
--             spans two lines or more
local function read_blocks(lines)
  local lead, opens, folds = {}, {}, {}
  local blocks, frames = {}, {} -- frames: the open elements ({ element = name }) and blocks ({ block = b })
  local pending, pending_depth -- a @component call that the next directive decides, and #frames at it
  local mode = 'text' -- the lexer: 'text', 'code' ("{{ }}"), 'comment' ("{{-- --}}"), 'list'
  local html = 'text' -- HTML around the lexer's text: 'text', 'tag', 'raw' (script, style, textarea), 'comment'
  local tag, raw, list, quote

  -- Ends the frames above the first n: blocks left open, elements quietly.
  local function pop_to(n)
    for k = #frames, n + 1, -1 do
      frames[k] = nil
    end
    if pending and #frames < pending_depth then
      pending = nil -- the element that holds the call has closed
    end
  end

  local function innermost(takes)
    for k = #frames, 1, -1 do
      local b = frames[k].block
      if b and takes(b) then
        return k, b
      end
    end
  end

  local function on_directive(name, lnum, first)
    if pending then
      local around = pending_depth > 0 and frames[pending_depth].block ~= nil
      if name == 'slot' or (name == 'end' and not around) then
        pending.body = true
        table.insert(frames, pending_depth + 1, { block = pending })
      end
      pending = nil
    end
    local block, opener
    if BODY[name] or name == 'insert' or name == 'component' then
      block = { name = name, line = lnum, first = first, body = BODY[name], branches = {} }
      table.insert(blocks, block)
      if block.body then
        table.insert(frames, { block = block })
      end
    elseif name == 'else' or name == 'elseif' then
      local k, b = innermost(function(b)
        return b.name == 'if' or (name == 'else' and (b.name == 'each' or b.name == 'for'))
      end)
      if k then
        pop_to(k)
        table.insert(b.branches, lnum)
        opener = b
        opens[lnum] = first
      end
    elseif name == 'end' then
      local k, b = innermost(function()
        return true
      end)
      if k then
        pop_to(k - 1)
        b.end_line = lnum
        opener = b
      end
    end
    if first then
      lead[lnum] = { name = name, opener = opener }
    end
    return block
  end

  local function close_list()
    local b = list.block
    if b and b.name == 'insert' and not list.comma then
      b.body = true
      table.insert(frames, { block = b })
    elseif b and b.name == 'component' then
      pending, pending_depth = b, #frames
    end
    list, mode = nil, 'text'
  end

  local function on_end_tag(name)
    for k = #frames, 1, -1 do
      if frames[k].element == name then
        pop_to(k - 1)
        return
      end
    end
  end

  -- One byte of code at i, in "{{ }}" or an argument list; gives where to read on.
  local function read_code(line, i)
    local c = line:sub(i, i)
    if quote then
      if c == '\\' then
        return i + 2
      elseif c == quote then
        quote = nil
      end
    elseif c == '"' or c == "'" then
      quote = c
    elseif mode == 'code' then
      if line:sub(i, i + 3) == '{{--' then
        mode = 'comment'
        return i + 4
      elseif line:sub(i, i + 1) == '}}' then
        mode = 'text'
        return i + 2
      end
    elseif c == '(' then
      list.depth = list.depth + 1
    elseif c == ')' then
      list.depth = list.depth - 1
      if list.depth == 0 then
        close_list()
      end
    elseif c == '[' or c == '{' then
      list.nest = list.nest + 1
    elseif c == ']' or c == '}' then
      list.nest = list.nest - 1
    elseif c == ',' and list.depth == 1 and list.nest == 0 then
      list.comma = true
    end
    return i + 1
  end

  -- The HTML at i, up to the next thing that matters; gives where to read on.
  local function read_html(line, i, lnum, first_col)
    local at = line:find(HTML_STOPS[html], i)
    if not at then
      return #line + 1
    end
    local c = line:sub(at, at)
    if c == '\\' then
      return at + 2 -- an escaped "@" or "{{" is text
    elseif c == '@' then
      local name = directive_name(line:match('^%a*', at + 1))
      if not name then
        return at + 1
      end
      local block = on_directive(name, lnum, at == first_col)
      local after = at + 1 + #name
      local open = line:match('^%s*()%(', after)
      if WITHOUT_LIST[name] or (name == 'slot' and open ~= after) then
        open = nil -- @slot takes a list only when "(" follows at once
      end
      if open then
        list, mode = { block = block, depth = 1, nest = 0 }, 'list'
        return open + 1
      end
      return after
    elseif c == '{' then
      if line:sub(at, at + 3) == '{{--' then
        mode = 'comment'
        return at + 4
      elseif line:sub(at + 1, at + 1) == '{' then
        mode = 'code'
        return at + 2
      end
      return at + 1
    elseif html == 'comment' then
      if line:sub(at, at + 2) == '-->' then
        html = 'text'
        return at + 3
      end
      return at + 1
    elseif html == 'tag' then
      if c ~= '>' then -- a quote opens an attribute's value, or closes the one it opened
        if not tag.quote then
          tag.quote = c
        elseif tag.quote == c then
          tag.quote = nil
        end
      elseif not tag.quote then
        html = 'text'
        if tag.name and not VOID[tag.name] and line:sub(at - 1, at - 1) ~= '/' then
          table.insert(frames, { element = tag.name })
          if RAW[tag.name] then
            html, raw = 'raw', tag.name
          end
        end
      end
      return at + 1
    elseif line:sub(at, at + 3) == '<!--' and html == 'text' then
      html = 'comment'
      return at + 4
    end
    local closing, name = line:match('^<(/?)(%a[%w%-]*)', at)
    if not name or (html == 'raw' and (closing == '' or name:lower() ~= raw)) then
      return at + 1
    end
    name = name:lower()
    if closing == '/' then
      on_end_tag(name)
    end
    html, tag = 'tag', { name = closing == '' and name or nil }
    return at + 1 + #closing + #name
  end

  for lnum, line in ipairs(lines) do
    local first_col = mode == 'text' and line:find('%S') or nil
    local i = 1
    while i <= #line do
      if mode == 'comment' then
        local close = line:find('--}}', i, true)
        if not close then
          break
        end
        i, mode = close + 4, 'text'
      elseif mode == 'text' then
        i = read_html(line, i, lnum, first_col)
      else
        i = read_code(line, i)
      end
    end
    quote = nil -- a string ends with its line
  end

  local starts, levels = {}, {}
  local function section(from, to)
    if to > from then
      starts[from] = true
      for l = from, to do
        levels[l] = (levels[l] or 0) + 1
      end
    end
  end
  for _, b in ipairs(blocks) do
    if b.body and b.first and b.end_line ~= b.line then
      opens[b.line] = true
    end
    if b.body and b.end_line then
      local from = b.line
      for _, at in ipairs(b.branches) do
        section(from, at - 1)
        from = at
      end
      section(from, b.end_line - 1)
    end
  end
  for l = 1, #lines do
    folds[l] = starts[l] and '>' .. levels[l] or (levels[l] or 0)
  end
  return { lead = lead, opens = opens, folds = folds }
end

-- The blocks of a buffer, read once per change of it.
local blocks_of = {}

local function buffer_blocks(bufnr)
  local tick = vim.b[bufnr].changedtick
  local cached = blocks_of[bufnr]
  if not cached or cached.tick ~= tick then
    cached = read_blocks(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false))
    cached.tick = tick
    blocks_of[bufnr] = cached
  end
  return cached
end

-- The column of the line that opened the block that closer line `lnum` (@end, @else, @elseif)
-- ends or goes on with; -1 when it ends or goes on with none.
local function block_column(bufnr, lnum)
  local lead = buffer_blocks(bufnr).lead[lnum]
  return lead and lead.opener and vim.fn.indent(lead.opener.line) or -1
end

-- 'indentexpr': @end, @else and @elseif go back to the column of the line that opened their
-- block, and a line after one that opens a block goes one level deeper; every other line is
-- indented by Vim's HTML indenting, which counts from the lines above, directives included.
function M.indent()
  local bufnr, lnum = vim.api.nvim_get_current_buf(), vim.v.lnum
  local blocks = buffer_blocks(bufnr)
  local lead = blocks.lead[lnum]
  if lead and vim.tbl_contains(CLOSERS, lead.name) then
    return block_column(bufnr, lnum) -- -1 leaves a closer without an opener as it is
  end
  local above = vim.fn.prevnonblank(lnum - 1)
  if above > 0 and blocks.opens[above] then
    return vim.fn.indent(above) + vim.fn.shiftwidth()
  end
  return vim.fn.HtmlIndent()
end

-- Whether Neovim takes the folds of `bufnr` from morvella-lsp: from 0.11 on, it asks servers that
-- offer them.
local function server_folds(bufnr)
  return vim.lsp.foldexpr ~= nil
    and #vim.lsp.get_clients({ bufnr = bufnr, name = SERVER_NAME, method = 'textDocument/foldingRange' }) > 0
end

-- 'foldexpr': the server's folds where Neovim takes them (its blocks, their branches, elements
-- and comments); else the kit's own: each directive block, and each branch of one (@elseif,
-- @else) on its own, from its opening line to the line before the next branch or its @end, which
-- stays in view.
function M.fold()
  local bufnr = vim.api.nvim_get_current_buf()
  if server_folds(bufnr) then
    return vim.lsp.foldexpr(vim.v.lnum)
  end
  return buffer_blocks(bufnr).folds[vim.v.lnum] or 0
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
  local column = block_column(vim.api.nvim_get_current_buf(), row)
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

-- gd goes to the template or the @reserve that the name under the cursor leads to, or does Vim's
-- own search where no server is attached.
local function definition()
  if vim.tbl_isempty(vim.lsp.buf_get_clients(0)) then
    vim.cmd('normal! gd')
  else
    vim.lsp.buf.definition()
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
  if stopping[client_id] or vim.v.exiting ~= vim.NIL then
    stopping[client_id] = nil
    return
  end
  vim.notify(string.format('Morvella: `%s` stopped (exit code %d, signal %d); :MorvellaRestart starts it again in every template',
    config.cmd[1], code, signal), vim.log.levels.WARN)
end

-- The servers to attach, as setup{} `opts` describe them.
local function server_configs(opts)
  -- The menu inserts an item's text as it stands, so morvella-lsp is asked for no snippets (which
  -- later Neovims announce by default).
  local plain = vim.lsp.protocol.make_client_capabilities()
  plain.textDocument.completion.completionItem.snippetSupport = false
  local configs = {
    {
      name = SERVER_NAME,
      cmd = opts.cmd or { 'morvella-lsp' },
      cmd_env = opts.cmd_env,
      capabilities = plain,
      on_attach = function(client, bufnr)
        -- Asking for the server's folds once makes Neovim fetch them, and fold anew when they come.
        if server_folds(bufnr) then
          vim.api.nvim_buf_call(bufnr, function()
            vim.lsp.foldexpr(1)
          end)
        end
        if opts.on_attach then
          opts.on_attach(client, bufnr)
        end
      end,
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
      -- Its folds are left out, as morvella-lsp folds the elements too, beside the blocks; and its
      -- outline, as Neovim's lists the symbols of the last server to answer: it is the template's.
      on_init = function(client)
        client.server_capabilities.foldingRangeProvider = nil
        client.server_capabilities.documentSymbolProvider = nil
        if vim.fn.has('nvim-0.8') == 0 then -- Neovim 0.7 asks its own digest of them
          client.resolved_capabilities.document_symbol = false
        end
      end,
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
  vim.bo[bufnr].indentkeys = '!^F,o,O,<>>,{,},=@end,=@else,=@elseif,=@slot'
end

-- No root is given: morvella-lsp looks for a template's names from its folder up to the first
-- folder that holds ".git" (or your home), so one server serves templates of every project.
local function attach_server(config, bufnr)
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
    -- <C-]> goes where gd goes (as from 0.8 on Neovim sets it itself), else to a tags file's entry.
    vim.bo[bufnr].tagfunc = 'v:lua.vim.lsp.tagfunc'
    -- A user's on_attach maps keys of its own.
    if not options.on_attach then
      vim.keymap.set('n', 'K', hover, { buffer = bufnr, desc = 'Morvella: hover' })
      vim.keymap.set('n', 'gd', definition, { buffer = bufnr, desc = 'Morvella: go to definition' })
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
