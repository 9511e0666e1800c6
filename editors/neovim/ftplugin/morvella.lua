-- A template buffer: its options and its servers (lua/morvella/init.lua).
require('morvella').attach(vim.api.nvim_get_current_buf())
