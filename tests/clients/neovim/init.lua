-- Minimal Neovim configuration for the end-to-end test: only the project's own editor
-- setup.
local here = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h')
local repo = vim.fn.fnamemodify(here, ':h:h:h')

vim.opt.swapfile = false
vim.opt.shadafile = 'NONE'
-- Keeps "-- INSERT --" and completion messages out of the test's output.
vim.opt.showmode = false
vim.opt.shortmess:append('c')

-- Loaded by name, as a user's configuration loads it: its 'omnifunc' refers to it so.
package.path = repo .. '/editors/neovim/?.lua;' .. package.path
-- As the README says; run.sh puts the server under test on PATH.
require('morvella').setup()
