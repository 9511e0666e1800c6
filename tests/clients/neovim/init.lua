-- Minimal Neovim configuration for the end-to-end test: only the project's own editor
-- setup, installed as the README says: editors/neovim as a package under pack/*/start, with no
-- call to setup (the servers' defaults: morvella-lsp from PATH, which run.sh sets).
local here = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h')
local repo = vim.fn.fnamemodify(here, ':h:h:h')

vim.opt.swapfile = false
vim.opt.shadafile = 'NONE'
-- Keeps "-- INSERT --" and completion messages out of the test's output.
vim.opt.showmode = false
vim.opt.shortmess:append('c')

local site = vim.fn.tempname()
vim.fn.mkdir(site .. '/pack/morvella/start', 'p')
assert(vim.loop.fs_symlink(repo .. '/editors/neovim', site .. '/pack/morvella/start/morvella'))
vim.opt.packpath:prepend(site)
