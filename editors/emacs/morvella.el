;;; morvella.el --- Morvella templates (*.mvl) with morvella-lsp through Eglot -*- lexical-binding: t; -*-

;;; Commentary:

;; Put this file on `load-path' and add to your init file:
;;   (require 'morvella)
;;   (add-hook 'morvella-mode-hook #'eglot-ensure)   ; start the server by itself
;; Eglot ships with Emacs 29; on Emacs 28 install it first (GNU ELPA, or Debian's elpa-eglot).
;; Hover shows in the echo area (eldoc); completion is M-TAB / completion-at-point after "@",
;; also once letters follow it ("@ea" offers "@each").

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

(declare-function eglot-current-server "eglot")
(declare-function eglot--TextDocumentIdentifier "eglot")
(declare-function jsonrpc-request "jsonrpc")

(defun morvella--directive-labels (server)
  "Ask SERVER for the directives as if the current line were a lone \"@\"."
  (condition-case nil
      (let ((result (jsonrpc-request
                     server :textDocument/completion
                     (list :textDocument (eglot--TextDocumentIdentifier)
                           :position (list :line (1- (line-number-at-pos nil t)) :character 1))
                     ;; Deferred requests send the buffer's pending changes first.
                     :deferred :textDocument/completion :cancel-on-input t)))
        (mapcar (lambda (item) (plist-get item :label))
                (if (vectorp result) result (plist-get result :items))))
    (error nil)))

(defun morvella-directive-completion ()
  "Complete a directive name typed after an \"@\" that starts the line.
The server lists the directives only right after such a lone \"@\",
while Eglot would ask at point and complete the letters alone.  So
ask there, and complete the \"@\" and the letters together with the
directives' labels: \"@ea\" still offers \"@each\"."
  (let ((start (line-beginning-position))
        (server (and (fboundp 'eglot-current-server) (eglot-current-server))))
    (when (and server
               (save-excursion
                 (skip-chars-backward "A-Za-z" start)
                 (and (eq (char-after start) ?@) (= (point) (1+ start)))))
      (let ((labels :unasked))
        (list start (point)
              (lambda (probe pred action)
                (when (eq labels :unasked)
                  (setq labels (morvella--directive-labels server)))
                (complete-with-action action labels probe pred))
              :exclusive 'no)))))

;;;###autoload
(define-derived-mode morvella-mode html-mode "Morvella"
  "Major mode for Morvella templates: HTML with {{ }} expressions and @ directives."
  (setq-local comment-start "{{-- ")
  (setq-local comment-end " --}}")
  (setq-local comment-start-skip "{{--+[ \t]*")
  (setq-local comment-end-skip "[ \t]*--}}")
  (font-lock-add-keywords nil morvella-font-lock-keywords t)
  ;; Ahead of Eglot's own, which it adds at the default depth when it takes the buffer over.
  (add-hook 'completion-at-point-functions #'morvella-directive-completion -10 t))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.mvl\\'" . morvella-mode))

(defvar eglot-server-programs)

;; Eglot's "shutdown" request times out (the server answers nothing to it) and Eglot then
;; ends the process, so quitting works as usual.
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(morvella-mode . ("morvella-lsp"))))

(provide 'morvella)
;;; morvella.el ends here
