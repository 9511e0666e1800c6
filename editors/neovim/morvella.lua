-- Morvella templates (*.mvl) with morvella-lsp in Neovim's built-in LSP client.
-- Works from Neovim 0.7 on. Install: copy this file to ~/.config/nvim/lua/morvella.lua
-- and add `require('morvella').setup()` to your init.lua.
--
-- setup{} takes, all optional:
--   cmd       = { 'morvella-lsp' }   the server command (a list)
--   cmd_env   = { APPDATA = ... }    extra environment; the server logs under $APPDATA/morvella/logs
--   on_attach = function(client, bufnr) ... end   replaces the default key maps below
local M = {}

-- K shows the directive under the cursor, <C-x><C-o> completes after a lone "@".
local function default_on_attach(_, bufnr)
  vim.bo[bufnr].omnifunc = 'v:lua.vim.lsp.omnifunc'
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
