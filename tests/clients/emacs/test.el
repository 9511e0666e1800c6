;;; test.el --- Drives morvella-lsp from Eglot or lsp-mode through editors/emacs/morvella.el -*- lexical-binding: t; -*-

;; Run: MORVELLA_LSP=<server> APPDATA=<dir> [MORVELLA_CLIENT=lsp-mode] emacs --batch -q -l test.el
;; MORVELLA_CLIENT is eglot (the default) or lsp-mode. Prints one line per check and
;; "N passed, N failed"; exits 1 on any failure. Every request is bounded by a timeout.

(defvar test-root (expand-file-name "../../.." (file-name-directory load-file-name)))
(defvar test-client (intern (or (getenv "MORVELLA_CLIENT") "eglot")))
(defvar test-passed 0)
(defvar test-failed 0)

(defmacro test-check (name &rest body)
  "Run BODY as the check NAME; a non-nil value passes, nil or an error fails."
  (declare (indent 1))
  `(let ((outcome (condition-case err (if (progn ,@body) t "returned nil")
                    (error (format "%S" err)))))
     (if (eq outcome t)
         (progn (setq test-passed (1+ test-passed)) (princ (format "ok - %s\n" ,name)))
       (setq test-failed (1+ test-failed))
       (princ (format "FAILED - %s: %s\n" ,name outcome)))))

(defun test-goto (needle offset)
  "Put point OFFSET bytes into the first NEEDLE of the buffer."
  (goto-char (point-min))
  (search-forward needle)
  (goto-char (+ (match-beginning 0) offset)))

(require 'markdown-mode)
(if (eq test-client 'lsp-mode)
    (progn
      (require 'lsp-mode)
      (setq lsp-session-file (expand-file-name "lsp-session" (getenv "APPDATA"))
            lsp-auto-guess-root t
            lsp-client-packages nil
            lsp-enable-file-watchers nil
            lsp-keep-workspace-alive nil
            lsp-restart 'ignore
            lsp-headerline-breadcrumb-enable nil
            lsp-modeline-code-actions-enable nil
            lsp-modeline-diagnostics-enable nil
            lsp-modeline-workspace-status-enable nil
            lsp-enable-snippet nil))
  (require 'eglot))
(load-file (expand-file-name "editors/emacs/morvella.el" test-root))
(setq morvella-server-command (list (getenv "MORVELLA_LSP")))
(find-file (expand-file-name "tests/clients/fixtures/page.mvl" test-root))

;; What differs between the two clients: starting, asking, rendering and stopping.
(defvar test-server nil "The Eglot server or the lsp-mode workspace.")

(defun test-connect ()
  (if (eq test-client 'eglot)
      (progn (apply #'eglot (eglot--guess-contact))
             (setq test-server (eglot-current-server)))
    (lsp)
    (with-timeout (10 nil)
      (while (not (and (setq test-server (morvella--lsp-workspace))
                       (eq (lsp--workspace-status test-server) 'initialized)))
        (accept-process-output nil 0.05))
      test-server)))

(defun test-process ()
  (if (eq test-client 'eglot)
      (jsonrpc--process test-server)
    (lsp--workspace-proc test-server)))

(defun test-request (method seconds)
  "Ask METHOD at point and wait SECONDS at most; a missing answer signals an error."
  (if (eq test-client 'eglot)
      (jsonrpc-request test-server (intern (concat ":" method))
                       (eglot--TextDocumentPositionParams) :timeout seconds)
    (let ((lsp-response-timeout seconds)
          (lsp--cur-workspace test-server))
      (lsp-request method (lsp--text-document-position-params)))))

(defun test-hover-contents ()
  (morvella--get (test-request "textDocument/hover" 5) :contents))

(defun test-render (markdown)
  (if (eq test-client 'eglot)
      (eglot--format-markup markdown)
    (lsp--render-on-hover-content markdown t)))

(defun test-shutdown ()
  (if (eq test-client 'eglot)
      (eglot-shutdown test-server)
    (lsp-workspace-shutdown test-server)))

(defun test-keys-name (keys)
  "KEYS as a check's name shows them."
  (replace-regexp-in-string "[\r\d\C-q\t]"
                            (lambda (key) (cdr (assoc key '(("\r" . "<RET>") ("\d" . "<DEL>")
                                                            ("\C-q" . "<C-q>") ("\t" . "<TAB>")))))
                            keys t t))

(defun test-type (keys)
  "Type KEYS (\"\\r\" is RET) on a new line at the end of the buffer; return the lines typed."
  (goto-char (point-max))
  (unless (bolp) (insert "\n"))
  (let ((start (point)))
    (execute-kbd-macro keys)
    (split-string (buffer-substring-no-properties start (point-max)) "\n")))

(let (process)
  (test-check (format "a .mvl file opens in morvella-mode and %s connects" test-client)
    (and (eq major-mode 'morvella-mode)
         (test-connect)
         (setq process (test-process))))
  (test-check "hover on a directive returns its document, rendered from Markdown"
    (test-goto "@each" 2)
    (let* ((contents (test-hover-contents))
           (shown (test-render contents)))
      (and (string-prefix-p "(directive)\n" contents)
           ;; Rendered: the code fence is hidden or gone, and the code is coloured.
           (string-match "@each(item in items)" shown)
           (get-text-property (match-beginning 0) 'face shown)
           (not (string-match-p "```" (substring-no-properties
                                       (apply #'string
                                              (seq-remove (lambda (i) (get-text-property i 'invisible shown))
                                                          (number-sequence 0 (1- (length shown))))))))
           t)))
  ;; run.sh puts the HTML server (from the node client's packages) on PATH; Eglot runs one
  ;; server per buffer, lsp-mode adds it.
  (when (eq test-client 'lsp-mode)
    (if (not (executable-find "vscode-html-language-server"))
        (princ "skip - the HTML server: vscode-html-language-server is not on PATH\n")
      (test-check "the HTML server joins as an add-on, and hover on a tag shows its HTML document"
        (let ((html (with-timeout (10 nil)
                      (let (found)
                        (while (not (setq found
                                          (seq-find
                                           (lambda (workspace)
                                             (and (eq (lsp--client-server-id
                                                       (lsp--workspace-client workspace))
                                                      'morvella-html)
                                                  (eq (lsp--workspace-status workspace) 'initialized)))
                                           (lsp-workspaces))))
                          (accept-process-output nil 0.05))
                        found))))
          (test-goto "<h1>" 2)
          (let* ((lsp--cur-workspace html)
                 (lsp-response-timeout 5)
                 (hover (lsp-request "textDocument/hover" (lsp--text-document-position-params))))
            (string-match-p "h1 element" (morvella--get (morvella--get hover :contents) :value)))))))
  (test-check "hover on HTML text is answered at once with nothing to show"
    (test-goto "<h1>" 1)
    (null (test-request "textDocument/hover" 1)))
  (test-check "completion after a lone \"@\" offers the sixteen directives"
    (test-goto "\n@\n" 2)
    (let ((items (test-request "textDocument/completion" 5)))
      (and (= (length items) 16)
           (seq-every-p (lambda (item)
                          (equal (concat "@" (morvella--get item :insertText))
                                 (morvella--get item :label)))
                        items))))

  ;; Typed text; what completion offers there (16: all the directives); the line once the one
  ;; offer is completed.
  (dolist (case '(("@ea" ("@each") "@each")
                  ("    @ea" ("@each") "    @each")
                  ("<li>@comp" ("@component") "<li>@component")
                  ("\C-q\t@" 16)
                  ("@" 16)
                  ("help@ex" nil)
                  ("\\@e" nil)
                  ("a @e" nil)))
    (pcase-let ((`(,typed ,offers ,line) case))
      (test-check (format "typing %s, then completion-at-point" (test-keys-name typed))
        (test-type typed)
        ;; The first function that answers, as `completion-at-point' takes it.
        (pcase-let* ((`(,start ,end ,table . ,props)
                      (run-hook-with-args-until-success 'completion-at-point-functions))
                     (all (and start (all-completions (buffer-substring start end) table)))
                     (kind (plist-get props :company-kind)))
          (and (if (numberp offers) (= (length all) offers) (equal all offers))
               (seq-every-p (lambda (label) (eq (funcall kind label) 'snippet)) all)
               (or (null line)
                   (progn (completion-at-point)
                          (equal (buffer-substring (line-beginning-position) (point)) line))))))))

  ;; Typed lines ("\r" is RET, "\d" is DEL) and how they end up indented.
  (setq-local sgml-basic-offset 4)
  (setq-local indent-tabs-mode nil)
  (dolist (case '(("@if(a)\rx\r@elseif(b)\ry\r@else\rz\r@end"
                   ("@if(a)" "    x" "@elseif(b)" "    y" "@else" "    z" "@end"))
                  ("    @each(a in b)\r@if(c)\ry\r@end\r@end\rw"
                   ("    @each(a in b)" "        @if(c)" "            y" "        @end" "    @end"
                    "    w"))
                  ("@component(\"card\", {})\r@slot(\"footer\")\rp\r@end\r@end"
                   ("@component(\"card\", {})" "    @slot(\"footer\")" "        p" "    @end" "@end"))
                  ("@for(i = 0; i < 3; i++)\r@component(\"c\", {})\r\d\d\d\d<p>{{ i }}</p>\r@end"
                   ("@for(i = 0; i < 3; i++)" "    @component(\"c\", {})" "    <p>{{ i }}</p>" "@end"))
                  ("@insert(\"title\", \"Home\")\rq\r@insert(\"content\")\rr"
                   ("@insert(\"title\", \"Home\")" "q" "@insert(\"content\")" "    r"))
                  ("<li>@if(a)\rs" ("<li>@if(a)" "s"))))
    (pcase-let ((`(,keys ,expected) case))
      (test-check (format "typing %s indents the block" (test-keys-name keys))
        (let ((lines (test-type keys)))
          (or (equal lines expected) (error "the lines read %S" lines))))))

  (test-check "an edit reaches the server"
    (test-goto "<p>Admin</p>" 0)
    (delete-region (point) (line-end-position))
    (insert "@dump(user)")
    ;; Eglot sends changes when idle or before its own requests; this test asks directly.
    (when (eq test-client 'eglot) (eglot--signal-textDocument/didChange))
    (test-goto "@dump" 1)
    (string-prefix-p "(directive)\n" (test-hover-contents)))
  (test-check (format "shutting %s down ends the server" test-client)
    (ignore-errors (test-shutdown))
    (with-timeout (5 nil)
      (while (process-live-p process) (accept-process-output nil 0.05))
      t)))

(princ (format "%d passed, %d failed\n" test-passed test-failed))
(set-buffer-modified-p nil)
(kill-emacs (if (zerop test-failed) 0 1))
