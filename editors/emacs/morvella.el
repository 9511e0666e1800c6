;;; morvella.el --- Morvella templates (*.mvl) with morvella-lsp through Eglot or lsp-mode -*- lexical-binding: t; -*-

;; Version: 0.1.0
;; Package-Requires: ((emacs "28.1"))
;; URL: https://example.invalid/morvella-lsp
;; Keywords: languages

;;; Commentary:

;; Put this file on `load-path' and add to your init file:
;;   (require 'morvella)
;;   (add-hook 'morvella-mode-hook #'eglot-ensure)   ; start the server by itself, with Eglot
;;   (add-hook 'morvella-mode-hook #'lsp)            ; or with lsp-mode
;; Eglot ships with Emacs 29; on Emacs 28 install it first (GNU ELPA, or Debian's elpa-eglot).
;; Hover shows in the echo area (eldoc), as Markdown when markdown-mode is installed;
;; completion is M-TAB / completion-at-point after an "@" where a directive can begin (at the
;; start of a line, after blanks or a tag's ">"), also once letters follow it ("@ea" offers
;; "@each").  M-x morvella-restart starts the server again, with either client.

;;; Code:

(require 'sgml-mode)
(require 'elec-pair)
(require 'seq)

(defgroup morvella nil
  "Morvella templates with morvella-lsp."
  :group 'languages)

(defcustom morvella-server-command '("morvella-lsp")
  "The server's command and arguments, for Eglot and for lsp-mode."
  :type '(repeat string))

(defconst morvella-html-size-limit 1048576
  "The largest template, in bytes, that lsp-mode gives the HTML server as it opens.
On larger ones, lsp-mode spends minutes reading that server's answers.")

(defconst morvella--directive-regexp
  ;; Longer names first, as the server reads them: "@elseif" before "@else" and so on.
  (concat "@" (regexp-opt '("continueIf" "continue" "breakIf" "break" "component" "reserve"
                            "elseif" "else" "insert" "each" "dump" "slot" "use" "for" "end" "if")
                          t))
  "Matches a Morvella directive with its \"@\".")

(defun morvella--outside-comments (regexp)
  "A font-lock matcher for REGEXP outside {{-- --}} comments."
  (lambda (limit)
    (let (found)
      (while (and (setq found (re-search-forward regexp limit t))
                  (nth 4 (save-excursion (syntax-ppss (match-beginning 0))))))
      found)))

(defconst morvella-font-lock-keywords
  `((,(morvella--outside-comments "\\\\\\(?:{{\\|@\\)") 0 font-lock-constant-face t)
    (,(morvella--outside-comments morvella--directive-regexp) 0 font-lock-keyword-face t)
    (,(morvella--outside-comments "{{\\|}}") 0 font-lock-preprocessor-face t))
  "Highlighting of Morvella escapes, directives and expression braces.
Comments are the syntax table's, see `morvella--syntax-propertize'.")

(defun morvella--fence-comment ()
  "Fence the {{-- --}} comment whose \"{{--\" was just matched, and move past it.
Its first \"{\" and last \"}\" are the fences; sgml-mode's rules never
see its text, where a quote would make them skip its end."
  (put-text-property (match-beginning 0) (1+ (match-beginning 0))
                     'syntax-table (string-to-syntax "!"))
  (when (search-forward "--}}" nil t)
    (put-text-property (1- (point)) (point) 'syntax-table (string-to-syntax "!"))))

(defconst morvella--syntax-propertize
  (syntax-propertize-rules
   ("{{--" (0 (ignore (morvella--fence-comment))))
   ;; The end of a comment whose start an earlier pass marked.
   ("--}\\(}\\)" (1 "!"))
   sgml-syntax-propertize-rules)
  "sgml-mode's syntax rules, and the template comments.")

(defun morvella--syntax-propertize-function (start end)
  "Mark the template comments between START and END, and what sgml-mode marks."
  (sgml-syntax-propertize start end morvella--syntax-propertize))

;; The directives that open a block, and those that end one or go on with it. @insert opens a
;; block only with one argument (with two it fills its placeholder on one line); @component only
;; when it ends its line and the line after it is deeper (it is written the same way without one).
(defconst morvella--block-openers '("if" "elseif" "else" "for" "each" "slot" "insert" "component"))
(defconst morvella--block-closers '("end" "else" "elseif"))

;; The directives come from the server: once per server, completion is asked for in a document of
;; this kit's own, never shown, whose one line is the lone "@" after which the server lists them.
(defconst morvella--scratch-uri "morvella-kit:directives")

(defvar morvella--directive-lists (make-hash-table :test #'eq :weakness 'key)
  "Each server's directive items (label, kind, documentation), kept while it runs.")

(defconst morvella--kind-names
  ["Text" "Method" "Function" "Constructor" "Field" "Variable" "Class" "Interface" "Module"
   "Property" "Unit" "Value" "Enum" "Keyword" "Snippet" "Color" "File" "Reference" "Folder"
   "EnumMember" "Constant" "Struct" "Event" "Operator" "TypeParameter"]
  "The names of the protocol's completion item kinds, from kind 1 on.")

(declare-function eglot-current-server "eglot")
(declare-function jsonrpc-notify "jsonrpc")
(declare-function jsonrpc-request "jsonrpc")
(declare-function lsp-workspaces "lsp-mode")
(declare-function lsp--workspace-client "lsp-mode")
(declare-function lsp--client-server-id "lsp-mode")
(declare-function lsp-notify "lsp-mode")
(declare-function lsp-request "lsp-mode")
(defvar lsp--cur-workspace)
(defvar lsp-eldoc-render-all)
(defvar lsp-response-timeout)

(defun morvella--lsp-workspace ()
  "The buffer's lsp-mode workspace of morvella-lsp, or nil."
  (and (bound-and-true-p lsp-mode)
       (seq-find (lambda (workspace)
                   (eq (lsp--client-server-id (lsp--workspace-client workspace)) 'morvella-lsp))
                 (lsp-workspaces))))

(defun morvella--get (object key)
  "KEY (a keyword) of a JSON OBJECT.
Eglot reads objects as plists, lsp-mode as hash tables."
  (if (hash-table-p object)
      (gethash (substring (symbol-name key) 1) object)
    (plist-get object key)))

(defun morvella--ask-directives (eglot-server lsp-workspace)
  "Ask the server, through EGLOT-SERVER or LSP-WORKSPACE, for its directive items."
  (let* ((open (list :textDocument (list :uri morvella--scratch-uri :languageId "morvella"
                                         :version 1 :text "@")))
         (params (list :textDocument (list :uri morvella--scratch-uri)
                       :position (list :line 0 :character 1)))
         (result (condition-case nil
                     (if eglot-server
                         (progn (jsonrpc-notify eglot-server :textDocument/didOpen open)
                                (jsonrpc-request eglot-server :textDocument/completion params
                                                 :timeout 2))
                       (let ((lsp--cur-workspace lsp-workspace)
                             (lsp-response-timeout 2))
                         (lsp-notify "textDocument/didOpen" open)
                         (lsp-request "textDocument/completion" params)))
                   (error nil))))
    (mapcar (lambda (item)
              ;; The server puts the kind in the label details; it belongs to the item.
              (list (morvella--get item :label)
                    (or (morvella--get item :kind)
                        (morvella--get (morvella--get item :labelDetails) :kind))
                    (morvella--get item :documentation)))
            (if (or (hash-table-p result) (keywordp (car-safe result)))
                (morvella--get result :items)
              result))))

(defun morvella--directives ()
  "The directive items of the buffer's server, asked for once per server."
  (let* ((eglot-server (and (fboundp 'eglot-current-server) (eglot-current-server)))
         (lsp-workspace (and (not eglot-server) (morvella--lsp-workspace)))
         (server (or eglot-server lsp-workspace)))
    (when server
      (or (gethash server morvella--directive-lists)
          (let ((items (morvella--ask-directives eglot-server lsp-workspace)))
            (when items (puthash server items morvella--directive-lists)))))))

(defun morvella--in-code-p (end)
  "Whether END lies inside \"{{ }}\" or a \"{{-- --}}\" comment.
An \"@\" there is no directive.  An escaped \"\\{{\" opens nothing."
  (save-excursion
    (goto-char (point-min))
    (let (inside)
      (while (and (not inside) (search-forward "{{" end t))
        (unless (eq (char-before (- (point) 2)) ?\\)
          (let ((closer (if (looking-at-p "--") "--}}" "}}")))
            (unless (search-forward closer end t)
              (setq inside t)))))
      inside)))

(defun morvella--directive-start ()
  "Where the \"@\" of the letters before point is, if a directive can begin there.
The lexer reads one at any \"@\" in HTML text that no backslash
escapes.  Completion also stays quiet right after a letter, digit,
\"_\", \".\" or \"-\", so that e-mail addresses and words open no list."
  (save-excursion
    (skip-chars-backward "A-Za-z" (line-beginning-position))
    (when (eq (char-before) ?@)
      (let ((at (1- (point)))
            (before (char-before (1- (point)))))
        (unless (or (and before (string-match-p "[[:alnum:]_.\\-]" (string before)))
                    (morvella--in-code-p at))
          at)))))

(defun morvella-directive-completion ()
  "Complete a directive where one can begin: the \"@\" and the letters after it.
Eglot and lsp-mode would ask the server at point, which lists the
directives only after a lone \"@\" at the start of a line.  So the
list comes from the server once, and completes the \"@\" and the
letters together with the directives' labels: \"    @ea\" offers
\"@each\"."
  (let ((start (morvella--directive-start))
        (items :unasked))
    (when (and start (or (and (fboundp 'eglot-current-server) (eglot-current-server))
                         (morvella--lsp-workspace)))
      (let ((item (lambda (label)
                    (when (eq items :unasked) (setq items (morvella--directives)))
                    (assoc label items)))
            (kind (lambda (item)
                    (let ((number (nth 1 item)))
                      (and (integerp number) (<= 1 number (length morvella--kind-names))
                           (aref morvella--kind-names (1- number)))))))
        (list start (point)
              (lambda (probe pred action)
                (when (eq items :unasked) (setq items (morvella--directives)))
                (complete-with-action action (mapcar #'car items) probe pred))
              :exclusive 'no
              ;; An @end, @else or @elseif taken from the list goes to its block's column, as a
              ;; typed one does.
              :exit-function
              (lambda (label status)
                (when (and (eq status 'finished)
                           (member (substring label 1) morvella--block-closers))
                  (indent-according-to-mode)))
              :annotation-function
              (lambda (label) (let ((name (funcall kind (funcall item label))))
                                (and name (concat " " name))))
              :company-kind
              (lambda (label) (let ((name (funcall kind (funcall item label))))
                                (and name (intern (downcase name)))))
              :company-doc-buffer
              (lambda (label)
                (let ((documentation (nth 2 (funcall item label))))
                  (when (stringp documentation)
                    (with-current-buffer (get-buffer-create " *morvella-directive*")
                      (erase-buffer)
                      (insert documentation)
                      (when (fboundp 'gfm-view-mode) (gfm-view-mode))
                      (current-buffer))))))))))

(defun morvella--line-directive ()
  "The directive name that begins the current line, and the rest of it; or nil."
  (save-excursion
    (beginning-of-line)
    (when (looking-at "[ \t]*@\\([A-Za-z]+\\)\\(.*\\)$")
      (cons (match-string-no-properties 1) (match-string-no-properties 2)))))

(defun morvella--opens-block-p (new-line)
  "Whether the current line opens a block.
NEW-LINE non-nil asks for a line still to be written below it."
  (pcase (morvella--line-directive)
    (`(,name . ,rest)
     (and (member name morvella--block-openers)
          (pcase name
            ("insert" (string-match-p "\\`[ \t]*([^,]*)[ \t]*\\'" rest))
            ("component" (and (string-match-p ")[ \t]*\\'" rest)
                              (or new-line
                                  (let ((column (current-indentation)))
                                    (save-excursion
                                      (end-of-line)
                                      (and (re-search-forward "[^ \t\n]" nil t)
                                           (> (current-indentation) column)))))))
            (_ t))))))

(defun morvella--indent-column ()
  "The column of the current line by the blocks around it, or nil.
@end, @else and @elseif go back to the column of the line that
opened their block; a line after one that opens a block goes one
level deeper.  Nil leaves the line to sgml-mode's HTML indenting."
  (save-excursion
    (beginning-of-line)
    (let ((blank (looking-at-p "[ \t]*$")))
      (if (member (car (morvella--line-directive)) morvella--block-closers)
          (let ((depth 0) column)
            (while (and (not column) (zerop (forward-line -1)))
              (let ((name (car (morvella--line-directive))))
                (cond ((equal name "end") (setq depth (1+ depth)))
                      ((member name '("else" "elseif"))
                       (when (zerop depth) (setq column (current-indentation))))
                      ((morvella--opens-block-p nil)
                       (if (zerop depth)
                           (setq column (current-indentation))
                         (setq depth (1- depth)))))))
            column)
        (when (and (re-search-backward "[^ \t\n]" nil t)
                   (morvella--opens-block-p blank))
          (+ (current-indentation) sgml-basic-offset))))))

(defun morvella--html-line (current)
  "The line at point as the copy for sgml-mode reads it.
A block's directive is a tag of its own; CURRENT non-nil, the line
being indented, it reads as text."
  (let ((directive (car (morvella--line-directive))))
    (if (not directive)
        (buffer-substring-no-properties (point) (line-end-position))
      (concat (make-string (current-indentation) ?\s)
              (cond (current "text")
                    ((equal directive "end") "</mvl-block>")
                    ((member directive '("else" "elseif")) "</mvl-block><mvl-block>")
                    ((morvella--opens-block-p nil) "<mvl-block>")
                    (t "text"))))))

(defvar morvella--copy nil
  "While a region is re-indented, the copy that `morvella--html-column' keeps up.
A list (BUFFER SYNCED COPY-SYNCED): BUFFER holds the template's lines up to
the one at SYNCED, which starts at COPY-SYNCED in BUFFER.")

(defun morvella--new-copy ()
  "An empty copy for `morvella--html-column', in html-mode."
  (let ((offset sgml-basic-offset)
        (buffer (generate-new-buffer " *morvella-indent*" t)))
    (with-current-buffer buffer
      (delay-mode-hooks (html-mode))
      (setq-local sgml-basic-offset offset))
    (list buffer (point-min) 1)))

(defun morvella--html-column ()
  "sgml-mode's column for the current line, with directive blocks as elements.
sgml-mode reads a directive as text and aligns a line on the tags
before it.  So it is asked in a copy of the text up to this line
where each block is an element of its own, and its lines count one
level deeper.  A region's re-indent keeps one copy, `morvella--copy',
and copies each line once more after it was re-indented."
  (let* ((copy (or morvella--copy (morvella--new-copy)))
         (line (line-beginning-position))
         (lines nil))
    ;; A region is re-indented from its top line down: the lines above the last one copied have
    ;; not changed since.  (An @component above it reads by its next line's depth, which its
    ;; re-indent keeps: one level deeper if it was deeper, else sgml-mode's column, no deeper.)
    (when (< line (nth 1 copy))
      (setcdr copy (list (point-min) 1)))
    (save-excursion
      (goto-char (nth 1 copy))
      (while (progn (push (morvella--html-line (= (point) line)) lines)
                    (and (< (point) line) (zerop (forward-line 1))))))
    (unwind-protect
        (with-current-buffer (car copy)
          (delete-region (nth 2 copy) (point-max))
          (goto-char (point-max))
          (insert (mapconcat #'identity (nreverse lines) "\n"))
          (setcdr copy (list line (line-beginning-position)))
          (back-to-indentation)
          (sgml-calculate-indent))
      (unless morvella--copy (kill-buffer (car copy))))))

(defun morvella-indent-region (start end)
  "Indent the lines from START to END, each as `morvella-indent-line' does."
  (let ((morvella--copy (morvella--new-copy)))
    (unwind-protect (indent-region-line-by-line start end)
      (kill-buffer (car morvella--copy)))))

(defun morvella-indent-line ()
  "Indent the current line: directive blocks, then HTML.
See `morvella--indent-column' and `morvella--html-column'."
  (let ((column (or (morvella--indent-column) (morvella--html-column))))
    (if (<= (current-column) (current-indentation))
        (indent-line-to column)
      (save-excursion (indent-line-to column)))))

(defun morvella--closer-typed-p (_char)
  "Whether the line so far is an @end, @else or @elseif just typed.
Such a line is then reindented."
  (string-match-p (concat "\\`[ \t]*@" (regexp-opt morvella--block-closers) "\\'")
                  (buffer-substring-no-properties (line-beginning-position) (point))))

(defun morvella--branch-end ()
  "Move to the end of the last line of the block or branch opened on this line.
That is the line before the block's next branch (@elseif, @else) or its @end."
  (let ((depth 0) (done nil))
    (while (and (not done) (zerop (forward-line 1)))
      (pcase (car (morvella--line-directive))
        ("end" (if (zerop depth) (setq done t) (setq depth (1- depth))))
        ((or "else" "elseif") (when (zerop depth) (setq done t)))
        (_ (when (morvella--opens-block-p nil) (setq depth (1+ depth))))))
    (when done (forward-line -1))
    (end-of-line)))

(defun morvella--fold-forward (&optional _count)
  "Move over the directive block or the element at point, for hideshow."
  (cond ((not (eq (char-after) ?@)) (sgml-skip-tag-forward 1))
        ((morvella--opens-block-p nil) (morvella--branch-end))
        ;; A directive without a block (one-line @component, or one after other text).
        (t (end-of-line))))

;; hideshow (`hs-minor-mode') folds elements as it does in mhtml-mode, and directive blocks, each
;; branch on its own, so that their @end stays in view.
(defvar hs-special-modes-alist)
(with-eval-after-load 'hideshow
  (add-to-list 'hs-special-modes-alist
               `(morvella-mode
                 ,(concat "<[^/>]*?\\|@" (regexp-opt morvella--block-openers) "\\_>")
                 "</[^/>]*[^/]>" "{{--" morvella--fold-forward nil)))

;;;###autoload
(define-derived-mode morvella-mode html-mode "Morvella"
  "Major mode for Morvella templates: HTML with {{ }} expressions and @ directives."
  (setq-local comment-start "{{-- ")
  (setq-local comment-end " --}}")
  (setq-local comment-start-skip "{{--+[ \t]*")
  (setq-local comment-end-skip "[ \t]*--}}")
  (setq-local syntax-propertize-function #'morvella--syntax-propertize-function)
  (font-lock-add-keywords nil morvella-font-lock-keywords t)
  (setq-local indent-line-function #'morvella-indent-line)
  (setq-local indent-region-function #'morvella-indent-region)
  ;; The examples' width, in spaces.
  (setq-local sgml-basic-offset 4)
  (setq-local indent-tabs-mode nil)
  (add-hook 'electric-indent-functions #'morvella--closer-typed-p nil t)
  ;; With `electric-pair-mode' on, "{{" closes with "}}".
  (setq-local electric-pair-pairs (append electric-pair-pairs '((?{ . ?}))))
  (morvella--add-directive-completion)
  ;; lsp-mode shows a hover in the echo area only in full, and reads this setting per buffer;
  ;; set here, it holds for the first template too, before lsp-mode is loaded.
  (setq-local lsp-eldoc-render-all t))

(defun morvella--add-directive-completion ()
  "Put the directive completion ahead of Eglot's and lsp-mode's own."
  (add-hook 'completion-at-point-functions #'morvella-directive-completion -10 t))

;; lsp-mode's completion empties `completion-at-point-functions' when it takes a buffer over.
(defun morvella--keep-directive-completion ()
  "Put the directive completion back in a template that lsp-mode took over."
  (when (derived-mode-p 'morvella-mode) (morvella--add-directive-completion)))
(add-hook 'lsp-completion-mode-hook #'morvella--keep-directive-completion)

;; html-mode's own C-M-i checks the spelling of a word.
(define-key morvella-mode-map (kbd "C-M-i") #'completion-at-point)

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.mvl\\'" . morvella-mode))

(defun morvella--missing-sentence ()
  "What a template says when the server is not there."
  (format "Morvella: `%s' was not found; install morvella-lsp (its README says how) or set `morvella-server-command'"
          (car morvella-server-command)))

(defvar morvella--missing-said nil
  "Whether this session said that the server is missing: it says so once.")

(defun morvella--server-found-p ()
  "Whether `morvella-server-command' is there; if not, say so once a session."
  (or (executable-find (car morvella-server-command))
      (progn
        (unless morvella--missing-said
          (setq morvella--missing-said t)
          ;; After the messages of the file's opening, so that it is the one left in view.
          (run-at-time 0 nil #'message "%s" (morvella--missing-sentence)))
        nil)))

(defun morvella--server-command ()
  "`morvella-server-command' if its program is there, else an error saying so."
  (if (executable-find (car morvella-server-command))
      morvella-server-command
    (user-error "%s" (morvella--missing-sentence))))

(defun morvella--served-p ()
  "Whether morvella-lsp serves the current buffer, or is starting to."
  (or (and (fboundp 'eglot-current-server) (eglot-current-server))
      (morvella--lsp-workspace)))

(defun morvella--watch (process buffers requested)
  "Say when PROCESS, the server of BUFFERS, ends unasked and stays down.
BUFFERS and REQUESTED (whether the client asked it to end) are
functions; BUFFERS is asked before the client's own sentinel runs."
  (add-function :around (process-sentinel process)
                (lambda (sentinel process event)
                  (let ((served (funcall buffers)))
                    (funcall sentinel process event)
                    (when (and (not (process-live-p process))
                               (not (funcall requested))
                               (seq-some (lambda (buffer)
                                           (and (buffer-live-p buffer)
                                                (with-current-buffer buffer
                                                  (not (morvella--served-p)))))
                                         served))
                      (message "Morvella: morvella-lsp stopped (%s); M-x morvella-restart starts it again"
                               (string-trim event)))))))

(defun morvella-restart ()
  "Start morvella-lsp again for this template, through Eglot or lsp-mode."
  (interactive)
  (unless (derived-mode-p 'morvella-mode)
    (user-error "Morvella: not a template"))
  (morvella--server-command)
  (cond ((bound-and-true-p lsp-mode)
         (let ((workspace (morvella--lsp-workspace)))
           (if workspace (lsp-workspace-restart workspace) (lsp))))
        ((and (fboundp 'eglot-current-server) (eglot-current-server))
         (eglot-reconnect (eglot-current-server)))
        ((featurep 'eglot) (call-interactively #'eglot))
        (t (user-error "Morvella: neither Eglot nor lsp-mode serves this template"))))

(defvar eglot-server-programs)
(defvar lsp-language-id-configuration)
(defvar lsp-clients)
(declare-function eglot "eglot")
(declare-function eglot-reconnect "eglot")
(declare-function eglot--major-modes "eglot")
(declare-function eglot--managed-buffers "eglot")
(declare-function eglot--shutdown-requested "eglot")
(declare-function jsonrpc--process "jsonrpc")
(declare-function lsp "lsp-mode")
(declare-function lsp-workspace-restart "lsp-mode")
(declare-function lsp--workspace-proc "lsp-mode")
(declare-function lsp--workspace-buffers "lsp-mode")
(declare-function lsp--workspace-shutdown-action "lsp-mode")
(declare-function lsp--matching-clients? "lsp-mode")
(declare-function lsp--server-binary-present? "lsp-mode")
(declare-function lsp-register-client "lsp-mode")
(declare-function make-lsp-client "lsp-mode")
(declare-function lsp-stdio-connection "lsp-mode")
(declare-function lsp-activate-on "lsp-mode")

(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs
               `(morvella-mode . ,(lambda (&optional _interactive) (morvella--server-command))))
  ;; Without the server, Eglot would try it after the next key in each template and report the
  ;; failure as an error of `post-command-hook'.
  (advice-add 'eglot-ensure :before-until
              (lambda () (and (derived-mode-p 'morvella-mode) (not (morvella--server-found-p))))
              '((name . morvella-without-server)))
  (add-hook 'eglot-connect-hook
            (lambda (server)
              (when (memq 'morvella-mode (eglot--major-modes server))
                (morvella--watch (jsonrpc--process server)
                                 (lambda () (eglot--managed-buffers server))
                                 (lambda () (eglot--shutdown-requested server)))))))

(defun morvella--lsp-without-servers-p (&rest _)
  "Whether lsp-mode has no server to start for this template.
Then it would warn of each template that its servers are missing."
  (and (derived-mode-p 'morvella-mode)
       (not (morvella--server-found-p))
       (not (seq-some (lambda (client) (and (lsp--matching-clients? client)
                                            (lsp--server-binary-present? client)))
                      (hash-table-values lsp-clients)))))

(with-eval-after-load 'lsp-mode
  (add-to-list 'lsp-language-id-configuration '(morvella-mode . "morvella"))
  ;; Without morvella-lsp, the HTML server below still starts, on its own.
  (lsp-register-client
   (make-lsp-client :new-connection (lsp-stdio-connection #'morvella--server-command
                                                          #'morvella--server-found-p)
                    :activation-fn (lsp-activate-on "morvella")
                    :server-id 'morvella-lsp))
  (advice-add 'lsp :before-until #'morvella--lsp-without-servers-p)
  (add-hook 'lsp-after-initialize-hook
            (lambda ()
              (let ((workspace lsp--cur-workspace))
                (when (eq (lsp--client-server-id (lsp--workspace-client workspace)) 'morvella-lsp)
                  (morvella--watch (lsp--workspace-proc workspace)
                                   (lambda () (lsp--workspace-buffers workspace))
                                   ;; Set by lsp-mode's shutdown and restart commands.
                                   (lambda () (lsp--workspace-shutdown-action workspace)))))))
  ;; Tags and attributes, beside the directives, when the HTML server is installed (lsp-mode
  ;; starts an add-on only when its command is found) and the template is not too large for it;
  ;; `lsp-disabled-clients' turns it off.
  (lsp-register-client
   (make-lsp-client :new-connection (lsp-stdio-connection '("vscode-html-language-server" "--stdio"))
                    :activation-fn (let ((template-p (lsp-activate-on "morvella")))
                                     (lambda (file mode)
                                       (and (funcall template-p file mode)
                                            (<= (save-restriction
                                                  (widen)
                                                  (1- (position-bytes (point-max))))
                                                morvella-html-size-limit))))
                    :add-on? t
                    :server-id 'morvella-html)))

(provide 'morvella)
;;; morvella.el ends here
