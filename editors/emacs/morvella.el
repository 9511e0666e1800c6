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
;; completion is C-M-i / completion-at-point, the client's own, answered by the server: the
;; directives where one can begin ("@ea" offers "@each"), the template names in @use("..."),
;; @component("...") and the reserved places in @insert("...").  M-. goes to a layout, a
;; component, or the @reserve of an @insert.  M-x morvella-restart starts the server again,
;; with either client.

;;; Code:

(require 'sgml-mode)
(require 'elec-pair)
(require 'seq)
(require 'subr-x)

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
;; block only with one argument (with two it fills its placeholder on one line); @component by
;; the server's rule, see `morvella--component-block-p'.
(defconst morvella--block-openers '("if" "elseif" "else" "for" "each" "slot" "insert" "component"))
(defconst morvella--block-closers '("end" "else" "elseif"))

(defconst morvella--void-elements
  '("area" "base" "br" "col" "embed" "hr" "img" "input" "link" "meta" "param" "source" "track"
    "wbr")
  "The HTML elements that have no end tag.")

(defconst morvella--directive-or-tag-regexp
  (concat "^[ \t]*@\\([A-Za-z]+\\)"
          "\\|<\\(/?\\)\\([A-Za-z][-A-Za-z0-9]*\\)\\(?:[^>\"']\\|\"[^\"]*\"\\|'[^']*'\\)*?\\(/?\\)>")
  "A directive that begins a line (group 1), or an HTML tag.
Of a tag: the \"/\" of an end tag (2), its name (3) and the \"/\" of a
self-closing one (4).")

(defun morvella--tag-step ()
  "How the tag just matched changes the depth of elements.
The match is of `morvella--directive-or-tag-regexp': 1 for a start
tag, -1 for an end tag, 0 for a void or self-closing one."
  (cond ((or (match-beginning 1)
             (member (downcase (match-string 3)) morvella--void-elements)
             (equal (match-string 4) "/"))
         0)
        ((equal (match-string 2) "/") -1)
        (t 1)))

(defun morvella--next-directive ()
  "The name of the next directive that begins a line after this one.
Nil if none follows before the element around this line closes."
  (save-excursion
    (end-of-line)
    (let ((depth 0) found)
      (while (and (not found) (>= depth 0)
                  (re-search-forward morvella--directive-or-tag-regexp nil t))
        (if (match-beginning 1)
            (setq found (match-string-no-properties 1))
          (setq depth (+ depth (morvella--tag-step)))))
      found)))

(defun morvella--block-around-p ()
  "Whether a block is open around the current line, inside the element around it."
  (save-excursion
    (beginning-of-line)
    (let ((ends 0) (tags 0) answer)
      (while (and (not answer) (re-search-backward morvella--directive-or-tag-regexp nil t))
        (if (match-beginning 1)
            (let ((name (match-string-no-properties 1)))
              (cond ((equal name "end") (setq ends (1+ ends)))
                    ((member name '("else" "elseif")) (when (zerop ends) (setq answer 'yes)))
                    ((morvella--opens-block-p nil)
                     (if (zerop ends) (setq answer 'yes) (setq ends (1- ends))))))
          (let ((step (morvella--tag-step)))
            (if (and (> step 0) (zerop tags))
                (setq answer 'no)
              (setq tags (- tags step))))))
      (eq answer 'yes))))

(defun morvella--component-block-p ()
  "Whether the @component call that begins the current line opens a block.
The server's rule: it does when the next directive, before the
element around it closes, is a @slot, or an @end that no other block
open around the call inside that element claims."
  (pcase (morvella--next-directive)
    ("slot" t)
    ("end" (not (morvella--block-around-p)))))

;; Completion is the client's own, asked of the server at point: the directives where one can
;; begin, the template names in `@use("' and `@component("', and the reserved places in `@insert("'.

(declare-function lsp-workspaces "lsp-mode")
(declare-function lsp--workspace-client "lsp-mode")
(declare-function lsp--client-server-id "lsp-mode")
(declare-function lsp--capability "lsp-mode")
(declare-function lsp--workspace-server-capabilities "lsp-mode")
(declare-function lsp--get-folding-ranges "lsp-mode")
(declare-function lsp--folding-range-beg "lsp-mode")
(declare-function lsp--folding-range-end "lsp-mode")
(defvar lsp--cur-workspace)
(defvar lsp-eldoc-render-all)

(defun morvella--lsp-workspace ()
  "The buffer's lsp-mode workspace of morvella-lsp, or nil."
  (and (bound-and-true-p lsp-mode)
       (seq-find (lambda (workspace)
                   (eq (lsp--client-server-id (lsp--workspace-client workspace)) 'morvella-lsp))
                 (lsp-workspaces))))

(defun morvella--lsp-completion (completion)
  "lsp-mode's COMPLETION at point, made one that Emacs's own completion finishes.
lsp-mode completes the text after the server's trigger characters,
which are a directive's letters too, and holds no candidate complete,
for company's menu to stay open: C-M-i put a sole candidate beside
the letters typed and left out the server's edit.  Here the text is
the symbol at point, and a candidate is complete, so that its edit is
made.  The edit is made as the server sends it, already indented, as
Eglot makes it: lsp-mode would indent its lines again, and the last
line of the buffer too (\"    @each\" went back to column 0)."
  (if (not (and (consp completion) (derived-mode-p 'morvella-mode)))
      completion
    (pcase-let* ((`(,start ,end ,table . ,properties) completion)
                 (exit (plist-get properties :exit-function)))
      `(,(min start (or (car (bounds-of-thing-at-point 'symbol)) start))
        ,end
        ,(lambda (probe pred action)
           (if (eq action 'lambda)
               (and (member probe (funcall table probe pred t)) t)
             (funcall table probe pred action)))
        ,@(plist-put (copy-sequence properties) :exit-function
                     (lambda (label status)
                       (let ((indent-line-function #'ignore))
                         (funcall exit label status))))))))

(defun morvella--closers-to-column (completion)
  "COMPLETION, a client's answer at point, putting a closer at its block's column.
An @end, @else or @elseif taken from it goes there, as a typed one does."
  (if (not (and (consp completion) (derived-mode-p 'morvella-mode)))
      completion
    (let* ((properties (nthcdr 3 completion))
           (exit (plist-get properties :exit-function)))
      (append (seq-take completion 3)
              (plist-put (copy-sequence properties) :exit-function
                         (lambda (label status)
                           (when exit (funcall exit label status))
                           (when (and (memq status '(finished exact))
                                      (member (car (morvella--line-directive))
                                              morvella--block-closers))
                             (indent-according-to-mode))))))))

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
            ;; A call just written may still get its @slot blocks: the line after it goes deeper
            ;; until the next line written says otherwise.
            ("component" (and (string-match-p ")[ \t]*\\'" rest)
                              (or new-line (morvella--component-block-p))))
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
    ;; not changed since: no line reads as a block or not by its indentation.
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

(defun morvella--server-fold-end ()
  "Where the server's fold that starts on this line ends, under lsp-mode.
The widest of lsp-mode's folding ranges that start on the line, or
the line's end if none does; nil if morvella-lsp does not fold for
lsp-mode (Eglot asks no server for folds)."
  (let ((workspace (morvella--lsp-workspace)))
    (when (and workspace
               (lsp--capability :foldingRangeProvider
                                (lsp--workspace-server-capabilities workspace)))
      (let ((start (line-beginning-position))
            (end (line-end-position)))
        ;; Each range runs from the end of its first line to the end of its last one.
        (dolist (range (lsp--get-folding-ranges))
          (when (= start (save-excursion (goto-char (lsp--folding-range-beg range))
                                         (line-beginning-position)))
            (setq end (max end (lsp--folding-range-end range)))))
        end))))

(defun morvella--fold-forward (&optional _count)
  "Move over the directive block or the element at point, for hideshow.
Under lsp-mode, to the end of the server's fold; else by the kit's own rules."
  (let ((server-end (morvella--server-fold-end)))
    (cond (server-end (goto-char server-end))
          ((not (eq (char-after) ?@)) (sgml-skip-tag-forward 1))
          ((morvella--opens-block-p nil) (morvella--branch-end))
          ;; A directive without a block (one-line @component, or one after other text).
          (t (end-of-line)))))

;; hideshow (`hs-minor-mode') folds elements and directive blocks, each branch on its own, so that
;; their @end stays in view: by the server's folding ranges under lsp-mode, else as mhtml-mode folds
;; elements and by the kit's block rules.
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
  ;; lsp-mode shows a hover in the echo area only in full, and reads this setting per buffer;
  ;; set here, it holds for the first template too, before lsp-mode is loaded.
  (setq-local lsp-eldoc-render-all t))

;; html-mode's own C-M-i checks the spelling of a word.
(define-key morvella-mode-map (kbd "C-M-i") #'completion-at-point)

;; A directive is one symbol with its "@": the clients complete the symbol at point, which the
;; server's edit for "@ea" replaces with "@each".
(modify-syntax-entry ?@ "_" morvella-mode-syntax-table)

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
(declare-function eglot-current-server "eglot")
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
  (advice-add 'eglot-completion-at-point :filter-return #'morvella--closers-to-column)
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
  (advice-add 'lsp-completion-at-point :filter-return #'morvella--lsp-completion)
  (advice-add 'lsp-completion-at-point :filter-return #'morvella--closers-to-column)
  ;; After any server's push, lsp-mode 8 gives Flymake the current buffer's problems as the server
  ;; that pushed knows them: the HTML server's push, or one for another project's file, would hide
  ;; morvella-lsp's.  A template's report takes those of all its servers.
  (advice-add 'lsp-diagnostics--flymake-update-diagnostics :around
              (lambda (update)
                (let ((lsp--cur-workspace (unless (derived-mode-p 'morvella-mode) lsp--cur-workspace)))
                  (funcall update)))
              '((name . morvella-all-servers)))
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
