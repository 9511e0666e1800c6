;;; missing.el --- Templates opened where morvella-lsp is not installed -*- lexical-binding: t; -*-

;; Run: APPDATA=<dir> [MORVELLA_CLIENT=lsp-mode] emacs --batch -q -l missing.el, with no
;; morvella-lsp on PATH (and the HTML server on it, for lsp-mode). Set up as the README says, it
;; opens three templates with C-x C-f, typing in each, and checks that the kit's one sentence on
;; what to install shows once, that no error is reported, that the templates stay the buffers
;; shown, and that lsp-mode still starts the HTML server. Exits 1 otherwise.

(defvar test-root (expand-file-name "../../.." (file-name-directory load-file-name)))
(defvar test-lsp (equal (getenv "MORVELLA_CLIENT") "lsp-mode"))
(defvar test-failed 0)
(package-activate-all)
(when test-lsp
  (setq lsp-session-file (expand-file-name "lsp-session" (getenv "APPDATA"))
        lsp-auto-guess-root t
        lsp-enable-file-watchers nil))
(add-to-list 'load-path (expand-file-name "editors/emacs" test-root))
(require 'morvella)
(add-hook 'morvella-mode-hook (if test-lsp #'lsp #'eglot-ensure))

(defun test-report (ok name &optional detail)
  (unless ok (setq test-failed (1+ test-failed)))
  (princ (format "%s - %s%s\n" (if ok "ok" "FAILED") name (if (or ok (not detail)) "" (format ": %S" detail)))))

(defun test-html-started ()
  "Whether lsp-mode's HTML server serves the current buffer, waiting up to 10 s."
  (with-timeout (10 nil)
    (while (not (seq-find (lambda (workspace)
                            (and (eq (lsp--client-server-id (lsp--workspace-client workspace))
                                     'morvella-html)
                                 (eq (lsp--workspace-status workspace) 'initialized)))
                          (lsp-workspaces)))
      (accept-process-output nil 0.05))
    t))

(let ((sentence "Morvella: `morvella-lsp' was not found; install morvella-lsp (its README says how) or set `morvella-server-command'"))
  (dolist (file '("page.mvl" "nested.mvl" "typed.mvl"))
    (execute-kbd-macro (kbd (concat "C-x C-f " (expand-file-name file (expand-file-name "tests/clients/fixtures" test-root))
                                    " RET")))
    ;; Eglot would try to connect after the next command.
    (execute-kbd-macro (kbd "M-> x DEL"))
    (sit-for 0.2)  ; the kit's sentence comes from a timer
    (test-report (equal (buffer-name (window-buffer)) file) (format "%s stays the buffer shown" file))
    (when test-lsp
      (if (executable-find "vscode-html-language-server")
          (test-report (test-html-started) (format "lsp-mode starts the HTML server in %s" file))
        (princ "skip - the HTML server: vscode-html-language-server is not on PATH\n")))
    (set-buffer-modified-p nil))
  (let* ((messages (with-current-buffer "*Messages*" (buffer-string)))
         (said (with-temp-buffer
                 (insert messages)
                 (how-many (concat "^" (regexp-quote sentence) "$") (point-min) (point-max))))
         ;; As Eglot ("Error in post-command-hook") and a failing mode hook (Emacs's "File mode ...
         ;; error") report an error; flymake's warnings of its own, under lsp-mode, are not the kit's.
         (errors (seq-filter (lambda (line) (string-match-p "\\`Error\\|[a-z] error:" line))
                             (split-string messages "\n"))))
    (test-report (= said 1) "the kit's sentence shows once for three templates" (format "%d times" said))
    (test-report (null errors) "no error is reported" errors)))
(kill-emacs (if (zerop test-failed) 0 1))
