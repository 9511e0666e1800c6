-- Runs in a headless Neovim, set up by init.lua, that opened two templates with no morvella-lsp
-- on PATH: the kit says so in one sentence, once, and K does nothing. Unmapped, K would run
-- 'keywordprg' (Neovim's man page reader): here a command that notes its call stands in for it.
-- Quits with status 1 otherwise.
local sentence = "Morvella: `morvella-lsp` was not found; install morvella-lsp (its README says how) or pass setup({ cmd = { '/path/to/morvella-lsp' } })"
vim.cmd('next') -- the second template
local looked_up
vim.api.nvim_create_user_command('LookUp', function(args)
  looked_up = args.args
end, { nargs = '*' })
vim.go.keywordprg = ':LookUp'
local template, windows = vim.api.nvim_get_current_buf(), #vim.api.nvim_list_wins()
vim.fn.search('entry')
local pressed, err = pcall(vim.api.nvim_feedkeys, 'K', 'mtx', false)
local messages = vim.fn.execute('messages')
local _, count = messages:gsub(vim.pesc(sentence), '')
local told = count == 1 and vim.trim(messages) == sentence
local quiet = pressed and not looked_up and vim.api.nvim_get_current_buf() == template and #vim.api.nvim_list_wins() == windows
io.stdout:write((told and 'ok' or 'FAILED') .. ' - the missing server is told once, in one sentence'
  .. (told and '' or ': ' .. messages) .. '\n')
io.stdout:write((quiet and 'ok' or 'FAILED') .. ' - K in a template does nothing'
  .. (quiet and '' or ': ' .. tostring(err) .. ', looked up ' .. tostring(looked_up)) .. '\n')
vim.cmd((told and quiet) and 'qall!' or 'cquit!')
