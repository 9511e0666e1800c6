;;; missing.el --- A template opened where morvella-lsp is not installed -*- lexical-binding: t; -*-

;; Run: APPDATA=<dir> [MORVELLA_CLIENT=lsp-mode] emacs --batch -q -l missing.el, with no
;; morvella-lsp on PATH. Set up as the README says, it opens a template with C-x C-f and checks
;; that the last message is the kit's one sentence on what to install, and that the template is
;; still the buffer shown. Exits 1 otherwise.

(defvar test-root (expand-file-name "../../.." (file-name-directory load-file-name)))
(package-activate-all)
(when (equal (getenv "MORVELLA_CLIENT") "lsp-mode")
  (setq lsp-session-file (expand-file-name "lsp-session" (getenv "APPDATA"))
        lsp-auto-guess-root t
        lsp-enable-file-watchers nil))
(add-to-list 'load-path (expand-file-name "editors/emacs" test-root))
(require 'morvella)
(add-hook 'morvella-mode-hook
          (if (equal (getenv "MORVELLA_CLIENT") "lsp-mode") #'lsp #'eglot-ensure))

(execute-kbd-macro (kbd (concat "C-x C-f " (expand-file-name "tests/clients/fixtures/page.mvl" test-root)
                                " RET")))
(sit-for 0.2)  ; the kit's sentence comes from a timer
(let ((last (with-current-buffer "*Messages*"
              (goto-char (point-max))
              (forward-line -1)
              (buffer-substring-no-properties (point) (line-end-position))))
      (sentence "Morvella: `morvella-lsp' was not found; install morvella-lsp (its README says how) or set `morvella-server-command'"))
  (princ (format "%s - the last message is the kit's sentence%s\n"
                 (if (equal last sentence) "ok" "FAILED")
                 (if (equal last sentence) "" (format ": %S" last))))
  (princ (format "%s - page.mvl stays the buffer shown\n"
                 (if (equal (buffer-name (window-buffer)) "page.mvl") "ok" "FAILED")))
  (kill-emacs (if (and (equal last sentence) (equal (buffer-name (window-buffer)) "page.mvl")) 0 1)))
