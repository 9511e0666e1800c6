-- Templates are the *.mvl files.
if vim.fn.has('nvim-0.8') == 1 then
  vim.filetype.add({ extension = { mvl = 'morvella' } })
else
  -- "set", not "setfiletype": the check of a file's first line ("<!DOCTYPE html>") runs first.
  vim.cmd('autocmd BufRead,BufNewFile *.mvl set filetype=morvella')
end
