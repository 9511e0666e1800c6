-- Runs in a headless Neovim, set up by init.lua, that opened two templates with no morvella-lsp
-- on PATH: the kit says so in one sentence, once. Quits with status 1 otherwise.
local sentence = "Morvella: `morvella-lsp` was not found; install morvella-lsp (its README says how) or pass setup({ cmd = { '/path/to/morvella-lsp' } })"
vim.cmd('next') -- the second template
local messages = vim.fn.execute('messages')
local _, count = messages:gsub(vim.pesc(sentence), '')
local ok = count == 1 and not messages:find('Spawning language server', 1, true)
io.stdout:write((ok and 'ok' or 'FAILED') .. ' - the missing server is told once, in one sentence'
  .. (ok and '' or ': ' .. messages) .. '\n')
vim.cmd(ok and 'qall!' or 'cquit!')
