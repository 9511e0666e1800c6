;;; test.el --- Drives morvella-lsp from Eglot through editors/emacs/morvella.el -*- lexical-binding: t; -*-

;; Run: MORVELLA_LSP=<server> APPDATA=<dir> emacs --batch -q -l tests/clients/emacs/test.el
;; Prints one line per check and "N passed, N failed"; exits 1 on any failure.
;; Every request is bounded by a timeout.

(require 'eglot)

(defvar test-root (expand-file-name "../../.." (file-name-directory load-file-name)))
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

(defun test-hover (server)
  (jsonrpc-request server :textDocument/hover (eglot--TextDocumentPositionParams) :timeout 5))

(load-file (expand-file-name "editors/emacs/morvella.el" test-root))
(add-to-list 'eglot-server-programs `(morvella-mode . (,(getenv "MORVELLA_LSP"))))
(find-file (expand-file-name "tests/clients/fixtures/page.mvl" test-root))

(let (server process)
  (test-check "a .mvl file opens in morvella-mode and Eglot connects"
    (and (eq major-mode 'morvella-mode)
         (progn (apply #'eglot (eglot--guess-contact))
                (setq server (eglot-current-server)))
         (setq process (jsonrpc--process server))))
  (test-check "hover on a directive returns its document"
    (test-goto "@each" 2)
    (string-prefix-p "(directive)\n" (plist-get (test-hover server) :contents)))
  (test-check "hover on HTML text gets no answer"
    (test-goto "<h1>" 1)
    (condition-case nil
        (progn (jsonrpc-request server :textDocument/hover (eglot--TextDocumentPositionParams)
                                :timeout 1)
               nil)
      (jsonrpc-error t)))
  (test-check "completion after a lone \"@\" offers the sixteen directives"
    (test-goto "\n@\n" 2)
    (let ((items (jsonrpc-request server :textDocument/completion (eglot--CompletionParams)
                                  :timeout 5)))
      (and (= (length items) 16)
           (seq-find (lambda (item) (equal (plist-get item :insertText) "breakIf")) items))))
  (test-check "\"@ea\" typed at the start of a line offers \"@each\"; completing writes \"@each\""
    (goto-char (point-max))
    (unless (bolp) (insert "\n"))
    (insert "@ea")
    ;; The first function that answers, as `completion-at-point' takes it.
    (pcase-let ((`(,start ,end ,table . ,_)
                 (run-hook-with-args-until-success 'completion-at-point-functions)))
      (and (equal (all-completions (buffer-substring start end) table) '("@each"))
           (progn (completion-at-point)
                  (equal (buffer-substring (line-beginning-position) (point)) "@each")))))
  (test-check "an edit reaches the server"
    (test-goto "<p>Admin</p>" 0)
    (delete-region (point) (line-end-position))
    (insert "@dump(user)")
    ;; Eglot sends changes when idle or before its own requests; this test asks directly.
    (eglot--signal-textDocument/didChange)
    (test-goto "@dump" 1)
    (string-prefix-p "(directive)\n" (plist-get (test-hover server) :contents)))
  (test-check "eglot-shutdown ends the server although \"shutdown\" gets no answer"
    (ignore-errors (eglot-shutdown server))
    (with-timeout (5 nil)
      (while (process-live-p process) (accept-process-output nil 0.05))
      t)))

(princ (format "%d passed, %d failed\n" test-passed test-failed))
(set-buffer-modified-p nil)
(kill-emacs (if (zerop test-failed) 0 1))
