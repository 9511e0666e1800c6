-- HTML indenting with the directive blocks on top (lua/morvella/init.lua).
if vim.b.did_indent then
  return
end
require('morvella').set_indent(vim.api.nvim_get_current_buf())
