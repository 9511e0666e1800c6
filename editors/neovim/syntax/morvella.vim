" Morvella templates: HTML's highlighting with the directives, {{ }} expressions and {{-- --}}
" comments on top. They are found anywhere in HTML (in tags and attribute values too), as the
" server's lexer finds them, but not inside expressions, argument lists and comments.
if exists('b:current_syntax')
  finish
endif
runtime! syntax/html.vim
unlet! b:current_syntax

syn cluster morvellaCode contains=morvellaExpression,morvellaArguments,morvellaParens,morvellaComment,morvellaString,morvellaNumber,morvellaConstant,morvellaOperator

" Inside {{ }} and argument lists.
syn region morvellaString start=/"/ skip=/\\"/ end=/"/ contained
syn region morvellaString start=/'/ skip=/\\'/ end=/'/ contained
syn match morvellaNumber /\<\d\+\%(\.\d\+\)\=/ contained
syn keyword morvellaConstant true false nil contained
syn keyword morvellaOperator in contained
syn cluster morvellaInCode contains=morvellaString,morvellaNumber,morvellaConstant,morvellaOperator

syn region morvellaArguments matchgroup=morvellaDelimiter start=/(/ end=/)/ contained contains=morvellaParens,@morvellaInCode
syn region morvellaParens start=/(/ end=/)/ contained transparent contains=morvellaParens,@morvellaInCode

" A directive is any "@" that begins one of the names, whatever follows ("@iframe" begins "@if"),
" unless a backslash escapes it. Where two names start alike, the one defined later wins: "@else"
" comes first, "@elseif" after it. "@else", "@end", "@break" and "@continue" take no arguments,
" "@slot" only with "(" right after it, the others after any blanks.
syn match morvellaDirective /\\\@1<!@\%(continue\|break\|else\|end\)/ containedin=ALLBUT,@morvellaCode
syn match morvellaDirective /\\\@1<!@slot/ nextgroup=morvellaArguments containedin=ALLBUT,@morvellaCode
syn match morvellaDirective /\\\@1<!@\%(continueIf\|breakIf\|component\|reserve\|elseif\|insert\|each\|dump\|use\|for\|if\)/
      \ nextgroup=morvellaArguments skipwhite skipnl containedin=ALLBUT,@morvellaCode
syn match morvellaEscape /\\\%({{\|@\%(continueIf\|continue\|breakIf\|break\|component\|reserve\|elseif\|else\|insert\|each\|dump\|slot\|use\|for\|end\|if\)\)/
      \ containedin=ALLBUT,@morvellaCode

syn region morvellaExpression matchgroup=morvellaDelimiter start=/\\\@1<!{{/ end=/}}/ contains=@morvellaInCode
      \ containedin=ALLBUT,@morvellaCode
" Defined after the expression, so that at "{{--" the comment wins.
syn region morvellaComment start=/\\\@1<!{{--/ end=/--}}/ containedin=ALLBUT,@morvellaCode

hi def link morvellaDirective Statement
hi def link morvellaDelimiter PreProc
hi def link morvellaComment Comment
hi def link morvellaEscape Special
hi def link morvellaString String
hi def link morvellaNumber Number
hi def link morvellaConstant Constant
hi def link morvellaOperator Statement

let b:current_syntax = 'morvella'
