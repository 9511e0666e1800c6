-- Morvella templates (*.mvl) with morvella-lsp in Neovim's built-in LSP client.
-- Works from Neovim 0.7 on. Install: copy this file to ~/.config/nvim/lua/morvella.lua
-- and add `require('morvella').setup()` to your init.lua.
--
-- setup{} takes, all optional:
--   cmd       = { 'morvella-lsp' }   the server command (a list)
--   cmd_env   = { APPDATA = ... }    extra environment; the server logs under $APPDATA/morvella/logs
--   on_attach = function(client, bufnr) ... end   replaces the default key maps below
local M = {}

-- The server lists the directives only right after a lone "@" at the start of a line. While
-- letters follow that "@", ask there and let Vim filter: each item replaces the "@" and the
-- letters with its label, so "@ea" still offers "@each".
local function directive_items(result, line, typed)
  local items = vim.lsp.util.extract_completion_items(result)
  local range = { start = { line = line, character = 0 }, ['end'] = { line = line, character = #typed } }
  for _, item in ipairs(items) do
    item.textEdit = { range = range, newText = item.label }
    item.insertText = item.label
    item.filterText = item.label
  end
  return vim.lsp.util.text_document_completion_list_to_complete_items(items, typed)
end

-- 'omnifunc' for templates: Neovim's own, except on a line that so far is "@" and letters.
function M.omnifunc(findstart, base)
  local row, col = unpack(vim.api.nvim_win_get_cursor(0))
  local typed = vim.api.nvim_get_current_line():sub(1, col)
  if not typed:match('^@%a*$') then
    return vim.lsp.omnifunc(findstart, base)
  end
  local bufnr = vim.api.nvim_get_current_buf()
  local params = {
    textDocument = vim.lsp.util.make_text_document_params(bufnr),
    position = { line = row - 1, character = 1 },
  }
  vim.lsp.buf_request(bufnr, 'textDocument/completion', params, function(err, result)
    if err or not result or vim.fn.mode() ~= 'i' then
      return
    end
    vim.fn.complete(1, directive_items(result, row - 1, typed))
  end)
  -- The answer comes later, through complete(); -2 keeps Vim quiet meanwhile.
  return -2
end

-- K shows the directive under the cursor; <C-x><C-o> completes directives after "@".
local function default_on_attach(_, bufnr)
  vim.keymap.set('n', 'K', vim.lsp.buf.hover, { buffer = bufnr, desc = 'Morvella: hover' })
end

function M.setup(opts)
  opts = opts or {}
  local group = vim.api.nvim_create_augroup('morvella', { clear = true })

  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = '*.mvl',
    command = 'set filetype=morvella',
  })

  local client_id -- the one client on Neovim 0.7, shared by every template buffer
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'morvella',
    callback = function(args)
      local bufnr = args.buf
      -- Templates are HTML at heart: borrow its highlighting.
      vim.bo[bufnr].syntax = 'html'
      vim.bo[bufnr].commentstring = '{{-- %s --}}'
      vim.bo[bufnr].omnifunc = "v:lua.require'morvella'.omnifunc"

      local config = {
        name = 'morvella-lsp',
        cmd = opts.cmd or { 'morvella-lsp' },
        cmd_env = opts.cmd_env,
        root_dir = vim.fn.getcwd(),
        on_attach = opts.on_attach or default_on_attach,
        -- The server never answers "shutdown"; on quit Neovim waits this long, then
        -- stops it (closing its input also ends it).
        flags = { exit_timeout = 500 },
      }
      if vim.lsp.start then -- Neovim 0.8 and later reuse a running client by name and root
        vim.lsp.start(config, { bufnr = bufnr })
        return
      end
      if not client_id or vim.lsp.client_is_stopped(client_id) then
        client_id = vim.lsp.start_client(config)
      end
      if client_id then
        vim.lsp.buf_attach_client(bufnr, client_id)
      end
    end,
  })
end

return M
