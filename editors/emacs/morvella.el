;;; morvella.el --- Morvella templates (*.mvl) with morvella-lsp through Eglot -*- lexical-binding: t; -*-

;;; Commentary:

;; Put this file on `load-path' and add to your init file:
;;   (require 'morvella)
;;   (add-hook 'morvella-mode-hook #'eglot-ensure)   ; start the server by itself
;; Eglot ships with Emacs 29; on Emacs 28 install it first (GNU ELPA, or Debian's elpa-eglot).
;; Hover shows in the echo area (eldoc); completion is M-TAB / completion-at-point after "@".

;;; Code:

(require 'sgml-mode)

(defconst morvella--directive-regexp
  ;; Longer names first, as the server reads them: "@elseif" before "@else" and so on.
  (concat "@" (regexp-opt '("continueIf" "continue" "breakIf" "break" "component" "reserve"
                            "elseif" "else" "insert" "each" "dump" "slot" "use" "for" "end" "if")
                          t))
  "Matches a Morvella directive with its \"@\".")

(defconst morvella-font-lock-keywords
  `(("{{--\\(?:.\\|\n\\)*?--}}" 0 font-lock-comment-face t)
    ("\\\\\\(?:{{\\|@\\)" 0 font-lock-constant-face t)
    (,morvella--directive-regexp 0 font-lock-keyword-face t)
    ("{{\\|}}" 0 font-lock-preprocessor-face t))
  "Highlighting of Morvella comments, escapes, directives and expression braces.")

;;;###autoload
(define-derived-mode morvella-mode html-mode "Morvella"
  "Major mode for Morvella templates: HTML with {{ }} expressions and @ directives."
  (setq-local comment-start "{{-- ")
  (setq-local comment-end " --}}")
  (setq-local comment-start-skip "{{--+[ \t]*")
  (setq-local comment-end-skip "[ \t]*--}}")
  (font-lock-add-keywords nil morvella-font-lock-keywords t))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.mvl\\'" . morvella-mode))

(defvar eglot-server-programs)

;; Eglot's "shutdown" request times out (the server answers nothing to it) and Eglot then
;; ends the process, so quitting works as usual.
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(morvella-mode . ("morvella-lsp"))))

(provide 'morvella)
;;; morvella.el ends here
