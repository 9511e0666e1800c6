;;; test.el --- Drives morvella-lsp from Eglot or lsp-mode through editors/emacs/morvella.el -*- lexical-binding: t; -*-

;; Run: APPDATA=<dir> [MORVELLA_CLIENT=lsp-mode] emacs --batch -q -l test.el, with morvella-lsp on
;; PATH, as a user has it.
;; MORVELLA_CLIENT is eglot (the default) or lsp-mode. Prints one line per check and
;; "N passed, N failed"; exits 1 on any failure. Every request is bounded by a timeout.

(defvar test-root (expand-file-name "../../.." (file-name-directory load-file-name)))
(defvar test-client (intern (or (getenv "MORVELLA_CLIENT") "eglot")))
(defvar test-passed 0)
(defvar test-failed 0)
(defvar test-directives nil "The labels of the server's directive list.")

(defmacro test-check (name &rest body)
  "Run BODY as the check NAME; a non-nil value passes, nil or an error fails.
A check that takes a second or more says how long."
  (declare (indent 1))
  `(let* ((started (float-time))
          (outcome (condition-case err (if (progn ,@body) t "returned nil")
                     (error (format "%S" err))))
          (took (- (float-time) started))
          (name (if (< took 1) ,name (format "%s (%.1f s)" ,name took))))
     (if (eq outcome t)
         (progn (setq test-passed (1+ test-passed)) (princ (format "ok - %s\n" name)))
       (setq test-failed (1+ test-failed))
       (princ (format "FAILED - %s: %s\n" name outcome)))))

(defun test-get (object key)
  "KEY (a keyword) of a JSON OBJECT.
Eglot reads objects as plists, lsp-mode as hash tables."
  (if (hash-table-p object)
      (gethash (substring (symbol-name key) 1) object)
    (plist-get object key)))

(defun test-goto (needle offset)
  "Put point OFFSET bytes into the first NEEDLE of the buffer."
  (goto-char (point-min))
  (search-forward needle)
  (goto-char (+ (match-beginning 0) offset)))

;; Installed packages (Debian's elpa-*) are made ready as an interactive Emacs does before it
;; reads the init file.
(package-activate-all)
;; Set up as the README says: the kit from load-path, then the hook. lsp-mode asks where a
;; project's root is; these settings answer that beforehand and keep its extras quiet.
(when (eq test-client 'lsp-mode)
  (setq lsp-session-file (expand-file-name "lsp-session" (getenv "APPDATA"))
        lsp-auto-guess-root t
        lsp-enable-file-watchers nil
        lsp-keep-workspace-alive nil
        lsp-restart 'ignore
        lsp-headerline-breadcrumb-enable nil
        lsp-modeline-code-actions-enable nil
        lsp-modeline-diagnostics-enable nil
        lsp-modeline-workspace-status-enable nil
        lsp-enable-snippet nil))
(add-to-list 'load-path (expand-file-name "editors/emacs" test-root))
(require 'morvella)
(add-hook 'morvella-mode-hook (if (eq test-client 'eglot) #'eglot-ensure #'lsp))
(add-hook 'morvella-mode-hook #'hs-minor-mode)

;; Completion's "No match" holds the echo area for 2 s by default; nobody here reads it.
(setq minibuffer-message-timeout 0.1)

(defun test-open (file)
  "Open FILE as an author does, with C-x C-f."
  (execute-kbd-macro (kbd (concat "C-x C-f " (expand-file-name file test-root) " RET"))))

(test-open "tests/clients/fixtures/page.mvl")

;; What differs between the two clients: starting, asking, rendering and stopping.
(defvar test-server nil "The Eglot server or the lsp-mode workspace.")

(defun test-connect ()
  (if (eq test-client 'eglot)
      (setq test-server (eglot-current-server))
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
  (test-get (test-request "textDocument/hover" 5) :contents))

(defun test-render (markdown)
  (if (eq test-client 'eglot)
      (eglot--format-markup markdown)
    ;; As lsp-mode's echo area renders it, by the buffer's own setting.
    (lsp--render-on-hover-content markdown lsp-eldoc-render-all)))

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

(defvar test-pushed nil "The files for which morvella-lsp pushed diagnostics.")
(if (eq test-client 'eglot)
    (cl-defmethod eglot-handle-notification :after
      (_server (_method (eql textDocument/publishDiagnostics)) &key uri &allow-other-keys)
      (push (eglot--uri-to-path uri) test-pushed))
  (advice-add 'lsp--on-diagnostics :after
              (lambda (workspace params)
                (when (eq (lsp--client-server-id (lsp--workspace-client workspace)) 'morvella-lsp)
                  (push (lsp--uri-to-path (test-get params :uri)) test-pushed)))))

(defun test-shown-problems (none)
  "The problems that Flymake shows in the buffer, each as (LINE SEVERITY MESSAGE), in order.
Once the server pushed the buffer's and every Flymake backend reported.  NONE non-nil, the
server pushes nothing for a template that never had a problem: then once it answered twice
since, a push it made would have come before."
  (when none
    (let ((test-server (if (eq test-client 'eglot) (eglot-current-server) (morvella--lsp-workspace))))
      (test-request "textDocument/hover" 5)
      (test-request "textDocument/hover" 5)))
  (with-timeout (10 (error "no diagnostics shown within 10 s (pushed for %S)" test-pushed))
    (while (not (and (or none
                         (seq-some (lambda (file) (file-equal-p file buffer-file-name)) test-pushed))
                     (flymake-running-backends)
                     (seq-every-p (lambda (backend) (memq backend (flymake-reporting-backends)))
                                  (flymake-running-backends))))
      (accept-process-output nil 0.05)))
  (mapcar (lambda (diagnostic)
            (list (line-number-at-pos (flymake-diagnostic-beg diagnostic))
                  (pcase (get (flymake-diagnostic-type diagnostic) 'flymake-category)
                    ('flymake-error "error")
                    ('flymake-warning "warning")
                    (_ "note"))
                  (flymake-diagnostic-text diagnostic)))
          (sort (flymake-diagnostics)
                (lambda (a b) (< (flymake-diagnostic-beg a) (flymake-diagnostic-beg b))))))

(defun test-sorted-paths (paths)
  "PATHS (lists of names) in one order."
  (sort paths (lambda (a b) (string< (string-join a "\0") (string-join b "\0")))))

(defun test-outline-paths (index)
  "Each entry of the imenu INDEX as the path of names to it, from the outermost."
  (test-sorted-paths
   (if (eq test-client 'eglot)
       ;; Grouped by kind, then by the names around an entry, as \"a::b\".
       (mapcan (lambda (group)
                 (mapcan (lambda (item)
                           (if (imenu--subalist-p item)
                               (mapcar (lambda (entry)
                                         (append (split-string (car item) "::") (list (car entry))))
                                       (cdr item))
                             (list (list (car item)))))
                         (cdr group)))
               index)
     ;; Nested as the entries nest: one with entries in it holds them in place of its position.
     (cl-labels ((walk (path items)
                   (mapcan (lambda (item)
                             (let ((here (append path (list (car item)))))
                               (cons here (and (imenu--subalist-p item) (walk here (cdr item))))))
                           items)))
       (walk nil index)))))

;; The table of cases that every kit's test reads.
(defvar test-cases
  (with-temp-buffer
    (insert-file-contents (expand-file-name "tests/clients/kit_cases.json" test-root))
    (json-parse-buffer :object-type 'plist :array-type 'list)))

(defun test-keys (text)
  "TEXT as typed keys: a tab goes in as itself."
  (replace-regexp-in-string "\t" "\C-q\t" text t t))

(defun test-type-into-empty (keys)
  "Empty the buffer, type KEYS and return its lines, but for an empty last one."
  (erase-buffer)
  (execute-kbd-macro keys)
  (let ((lines (split-string (buffer-substring-no-properties (point-min) (point-max)) "\n")))
    (if (equal (car (last lines)) "") (butlast lines) lines)))

(defun test-complete ()
  "Press C-M-i; return the *Completions* buffer's text when it lists several offers."
  (when (get-buffer "*Completions*") (kill-buffer "*Completions*"))
  (execute-kbd-macro (kbd "C-M-i"))
  (let ((buffer (get-buffer "*Completions*")))
    (when buffer
      (prog1 (with-current-buffer buffer (buffer-substring (point-min) (point-max)))
        (kill-buffer buffer)))))

(defun test-listed-directives (listing)
  "The directives that a *Completions* LISTING offers."
  (let (labels (start 0))
    (while (string-match "@[A-Za-z]+" listing start)
      (push (match-string 0 listing) labels)
      (setq start (match-end 0)))
    (sort labels #'string<)))

(defun test-listed-offers (listing)
  "The offers of a *Completions* LISTING, in its order, without their annotations."
  (let (offers (at 0))
    (while (setq at (text-property-not-all at (length listing) 'mouse-face nil listing))
      (let ((end (or (next-single-property-change at 'mouse-face listing) (length listing))))
        (push (substring-no-properties listing at end) offers)
        (setq at end)))
    (nreverse offers)))

(defun test-halved (line)
  "LINE with its indentation halved."
  (string-match "\\` *" line)
  (concat (make-string (/ (match-end 0) 2) ?\s) (substring line (match-end 0))))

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
            (string-match-p "h1 element" (test-get (test-get hover :contents) :value)))))
      (test-check "M-x lsp-describe-thing-at-point on a tag shows its HTML document at once"
        (test-goto "<h1>" 2)
        (when (get-buffer "*lsp-help*") (kill-buffer "*lsp-help*"))
        (let ((started (float-time)))
          (execute-kbd-macro (kbd "M-x lsp-describe-thing-at-point RET"))
          (and (< (- (float-time) started) 2)
               (get-buffer "*lsp-help*")
               (with-current-buffer "*lsp-help*" (string-match-p "h1 element" (buffer-string))))))))
  (test-check "hover on HTML text is answered at once with nothing to show"
    (test-goto "<h1>" 1)
    (null (test-request "textDocument/hover" 1)))
  (test-check "completion after a lone \"@\" offers the sixteen directives, each replacing the \"@\""
    (test-goto "\n@\n" 2)
    (let* ((items (test-request "textDocument/completion" 5))
           (items (if (vectorp items) (append items nil) items)))
      (setq test-directives (mapcar (lambda (item) (test-get item :label)) items))
      (and (= (length items) 16)
           (seq-every-p (lambda (item)
                          (let* ((edit (test-get item :textEdit))
                                 (start (test-get (test-get edit :range) :start)))
                            (and (equal (test-get edit :newText) (test-get item :label))
                                 (= (test-get start :character) 0)
                                 (= (test-get item :kind) 15))))
                        items))))

  ;; The table's rows, typed in a template of their own, emptied before each.
  (let ((page (current-buffer)))
    (test-open "tests/clients/fixtures/typed.mvl")
    (dolist (case (plist-get test-cases :completion))
      (let ((typed (plist-get case :typed))
            (offers (plist-get case :offers))
            (accepted (plist-get case :accepted)))
        (test-check (format "typing %S, then C-M-i" typed)
          (let* ((line (car (test-type-into-empty (test-keys typed))))
                 (listing (test-complete))
                 (shown (buffer-substring-no-properties (line-beginning-position) (point)))
                 (listed (and listing (test-listed-directives listing))))
            (cond ((equal offers "all")
                   (or (and (equal listed (sort (copy-sequence test-directives) #'string<))
                            ;; Each with its kind beside it.
                            ;; Each with its kind beside it: lsp-mode puts it in parentheses.
                            (string-match-p "@each +(?Snippet" listing))
                       (error "listed %S" listing)))
                  ((null offers)
                   (or (and (null listed) (equal shown line)) (error "listed %S, the line reads %S" listing shown)))
                  (t (or (and (null listing) (equal shown accepted))
                         (error "listed %S, the line reads %S" listing shown))))))))
    (dolist (width '(4 2))
      (dolist (row (plist-get test-cases :blocks))
        (let* ((block (if (plist-get row :lines) (plist-get row :lines) row))
               (menu (and (plist-get row :lines) (plist-get row :menu)))
               (expected (if (= width 4) block (mapcar #'test-halved block))))
          (test-check (format "typing %S at a width of %d indents it" (string-join block "|") width)
            (setq-local sgml-basic-offset width)
            (let* ((keys (seq-map-indexed
                          (lambda (line i)
                            (if (and menu (= i (1- (length expected))))
                                (vconcat menu (kbd "C-M-i"))
                              (concat (test-keys (string-trim-left line)) "\r")))
                          expected))
                   (lines (test-type-into-empty (apply #'vconcat keys))))
              (or (equal lines expected) (error "the lines read %S" lines)))))))
    (dolist (file (plist-get test-cases :reindent))
      (dolist (width '(4 2))
        (test-check (format "C-x h C-M-\\ leaves %s as it is at a width of %d" file width)
          (test-open file)
          (let ((expected (buffer-string)))
            (when (= width 2)
              (setq expected (mapconcat #'test-halved (split-string expected "\n") "\n"))
              (erase-buffer)
              (insert expected)
              (setq-local sgml-basic-offset 2))
            (execute-kbd-macro (kbd "C-x h C-M-\\"))
            (prog1 (or (equal (buffer-string) expected)
                       (error "it reads %S" (buffer-string)))
              (set-buffer-modified-p nil)
              (kill-buffer))))))
    (let ((text (with-temp-buffer
                  (dolist (file (plist-get test-cases :reindent))
                    (insert-file-contents (expand-file-name file test-root))
                    (goto-char (point-max)))
                  (buffer-string))))
      (test-check "C-x h C-M-\\ on templates indented at random indents as TAB on each line does"
        (let ((scrambled (with-temp-buffer
                           (insert text)
                           (goto-char (point-min))
                           (random "morvella")
                           (while (not (eobp))
                             (delete-horizontal-space)
                             (unless (eolp) (insert (make-string (random 13) ?\s)))
                             (forward-line 1))
                           (buffer-string)))
              (tabbed nil))
          (erase-buffer)
          (insert scrambled)
          (goto-char (point-min))
          ;; An empty line stays empty: the region's re-indent passes over it.
          (dotimes (_ (count-lines (point-min) (point-max)))
            (execute-kbd-macro (kbd (if (and (bolp) (eolp)) "C-n" "TAB C-n"))))
          (setq tabbed (buffer-string))
          (erase-buffer)
          (insert scrambled)
          (execute-kbd-macro (kbd "C-x h C-M-\\"))
          (or (equal (buffer-string) tabbed)
              (error "it reads %S, TAB on each line %S" (buffer-string) tabbed))))
      ;; Each line is copied for sgml-mode a bounded number of times, not once per line below it.
      (test-check "C-x h C-M-\\ reads each line as often in a template twice as long"
        (let ((reads (lambda (copies)
                       (erase-buffer)
                       (dotimes (_ copies) (insert text))
                       (let* ((count 0)
                              (counter (lambda (&rest _) (setq count (1+ count)))))
                         (advice-add 'morvella--line-directive :before counter)
                         (unwind-protect (execute-kbd-macro (kbd "C-x h C-M-\\"))
                           (advice-remove 'morvella--line-directive counter))
                         (/ count (float (count-lines (point-min) (point-max))))))))
          (let ((short (funcall reads 5))
                (long (funcall reads 10)))
            (or (< long (* 1.1 short))
                (error "%.1f reads per line at 5 copies of the templates, %.1f at 10"
                       short long))))))
    (test-check "a {{-- --}} comment over two lines, a quote in it, is coloured as one up to its end"
      (erase-buffer)
      (insert "<p>{{-- say \"hi\n  @if --}} @each(x)</p>\n")
      (font-lock-ensure)
      (let ((face (lambda (needle) (goto-char (point-min)) (search-forward needle)
                    (get-text-property (match-beginning 0) 'face))))
        (and (eq (funcall face "@if") 'font-lock-comment-face)
             (eq (funcall face "@each") 'font-lock-keyword-face))))
    (let ((folds (plist-get test-cases :folds)))
      (test-check (format "C-c @ C-h folds the directive blocks of %s, each branch on its own"
                          (plist-get folds :file))
        (test-open (plist-get folds :file))
        (let (found)
          ;; On each line that begins with a directive, the fold that hideshow makes there.
          (while (not (eobp))
            (back-to-indentation)
            (when (eq (char-after) ?@)
              (let ((line (line-number-at-pos)))
                (save-excursion (execute-kbd-macro (kbd "C-c @ C-h")))
                (dolist (overlay (overlays-in (point-min) (point-max)))
                  (when (and (overlay-get overlay 'hs)
                             (= (line-number-at-pos (overlay-start overlay)) line))
                    (push (list line (line-number-at-pos (overlay-end overlay))) found)))
                (hs-show-all)))
            (forward-line 1))
          (kill-buffer)
          (or (equal (nreverse found) (plist-get folds :ranges))
              (error "the folds: %S" found)))))
    (let ((dir (expand-file-name "problems" (getenv "APPDATA")))
          (row 0))
      (make-directory dir t)
      ;; Outside the project: lsp-mode serves a folder that is added to its session.
      (when (eq test-client 'lsp-mode) (lsp-workspace-folders-add dir))
      (dolist (case (plist-get test-cases :problems))
        (let ((file (if (plist-get case :file)
                        (expand-file-name (plist-get case :file) test-root)
                      (expand-file-name (format "row-%d.mvl" (setq row (1+ row))) dir))))
          (unless (plist-get case :file)
            (with-temp-file file (insert (string-join (plist-get case :lines) "\n") "\n")))
          (test-check (format "Flymake shows the problems of %s as the server finds them"
                              (if (plist-get case :file)
                                  (plist-get case :file)
                                (string-join (plist-get case :lines) "|")))
            (test-open file)
            ;; Eglot starts Flymake after the next command when it connected after the file
            ;; opened, as it does for the first template of the rows' folder; the author reads on.
            (execute-kbd-macro (kbd "C-a"))
            (prog1 (let ((shown (test-shown-problems (null (plist-get case :shows))))
                         (expected (mapcar (lambda (problem)
                                             (list (plist-get problem :line)
                                                   (plist-get problem :severity)
                                                   (plist-get problem :names)))
                                           (plist-get case :shows))))
                     (or (and (= (length shown) (length expected))
                              (seq-every-p
                               ;; The word named whole: "@endif" does not name "@end".
                               (pcase-lambda (`((,line ,severity ,word) (,at ,level ,text)))
                                 (and (= line at) (equal severity level)
                                      (string-match-p (concat (regexp-quote word)
                                                              "\\(?:[^A-Za-z]\\|\\'\\)")
                                                      text)))
                               (seq-mapn #'list expected shown)))
                         (error "shown: %S" shown)))
              (when (and (eq test-client 'eglot) (not (plist-get case :file)) (= row 2))
                ;; The rows' folder got a server of its own.
                (eglot-shutdown (eglot-current-server)))
              (kill-buffer))))))
    (let ((outline (plist-get test-cases :outline)))
      (test-check (format "imenu lists the outline of %s from the server" (plist-get outline :file))
        (test-open (plist-get outline :file))
        ;; lsp-mode lists the HTML server's elements beside them, by their tag names.
        (let ((shown (seq-filter (lambda (path) (string-prefix-p "@" (car path)))
                                 (test-outline-paths
                                  (remove imenu--rescan-item (imenu--make-index-alist t)))))
              (expected (test-sorted-paths
                         (cl-labels ((walk (path symbols)
                                       (mapcan (pcase-lambda (`(,name ,children))
                                                 (let ((here (append path (list name))))
                                                   (cons here (walk here children))))
                                               symbols)))
                           (walk nil (plist-get outline :symbols))))))
          (kill-buffer)
          (or (equal shown expected) (error "imenu shows %S" shown)))))
    (dolist (case (plist-get test-cases :definition))
      (let ((goes (expand-file-name (plist-get case :goes) test-root)))
        (test-check (format "M-. on %S in line %d of %s opens %s at line %d"
                            (plist-get case :on) (plist-get case :line) (plist-get case :file)
                            (plist-get case :goes) (plist-get case :at))
          (test-open (plist-get case :file))
          (goto-char (point-min))
          (forward-line (1- (plist-get case :line)))
          (search-forward (plist-get case :on) (line-end-position))
          (goto-char (1+ (match-beginning 0)))
          (execute-kbd-macro (kbd "M-."))
          (or (and buffer-file-name (file-equal-p buffer-file-name goes)
                   (= (line-number-at-pos) (plist-get case :at)))
              (error "M-. went to %s, line %d" buffer-file-name (line-number-at-pos))))))
    (dolist (case (plist-get test-cases :names))
      (let ((typed (plist-get case :typed))
            (offers (plist-get case :offers)))
        (test-check (format "in %s, typing %S on a new line, then C-M-i" (plist-get case :file) typed)
          (test-open (plist-get case :file))
          (let* ((listing (progn (test-type typed) (test-complete)))
                 (shown (buffer-substring-no-properties (line-beginning-position) (point)))
                 (listed (and listing (test-listed-offers listing))))
            (prog1 (if (cdr offers)
                       (or (equal listed offers) (error "listed %S" listed))
                     ;; A sole offer is taken at once.
                     (or (and (null listing) (equal shown (plist-get case :accepted)))
                         (error "listed %S, the line reads %S" listed shown)))
              (set-buffer-modified-p nil)
              (kill-buffer))))))
    ;; The workspace's templates that go-to opened.
    (dolist (buffer (buffer-list))
      (when (and (buffer-file-name buffer)
                 (file-in-directory-p (buffer-file-name buffer)
                                      (expand-file-name "tests/clients/fixtures/workspace" test-root)))
        (kill-buffer buffer)))
    (switch-to-buffer page))

  (test-check "an edit reaches the server"
    (test-goto "<p>Admin</p>" 0)
    (delete-region (point) (line-end-position))
    (insert "@dump(user)")
    ;; Eglot sends changes when idle or before its own requests; this test asks directly.
    (when (eq test-client 'eglot) (eglot--signal-textDocument/didChange))
    (test-goto "@dump" 1)
    (string-prefix-p "(directive)\n" (test-hover-contents)))
  (test-check "a template of 1 MiB is served: hover on a directive at its end shows its document"
    (let ((page (current-buffer)))
      (test-open "tests/clients/fixtures/big.mvl")
      ;; In one change: lsp-mode sends the whole text after each.
      (insert (apply #'concat (make-list 1024 (concat "<p>" (make-string 1017 ?x) "</p>\n")))
              "@each(item in items)")
      (when (eq test-client 'eglot) (eglot--signal-textDocument/didChange))
      (test-goto "@each" 2)
      (prog1 (string-prefix-p "(directive)\n" (test-hover-contents))
        (set-buffer-modified-p nil)
        (kill-buffer)
        (switch-to-buffer page))))
  ;; The HTML server's answers on a larger template kept lsp-mode busy for minutes.
  (test-check (format "a template over 1 MiB as it opens gets morvella-lsp%s"
                      (if (eq test-client 'lsp-mode) " and not the HTML server" ""))
    (let ((file (expand-file-name "large.mvl" (getenv "APPDATA")))
          (page (current-buffer))
          (test-server nil))
      (with-temp-file file
        (dotimes (_ 1025) (insert "<p>" (make-string 1017 ?x) "</p>\n"))
        (insert "@each(item in items)\n"))
      ;; Outside the project: lsp-mode serves a folder that is added to its session.
      (when (eq test-client 'lsp-mode) (lsp-workspace-folders-add (getenv "APPDATA")))
      (test-open file)
      (prog1 (and (test-connect)
                  (progn (test-goto "@each" 2)
                         (string-prefix-p "(directive)\n" (test-hover-contents)))
                  (or (not (eq test-client 'lsp-mode))
                      (not (seq-find (lambda (workspace)
                                       (eq (lsp--client-server-id (lsp--workspace-client workspace))
                                           'morvella-html))
                                     (lsp-workspaces)))))
        (test-shutdown)
        (kill-buffer)
        (switch-to-buffer page))))
  (when (eq test-client 'lsp-mode)
    (test-check "lsp-mode gives the HTML server a template of up to 1 MiB (1,048,576 bytes)"
      (let ((html (gethash 'morvella-html lsp-clients)))
        (with-temp-buffer
          (delay-mode-hooks (morvella-mode))
          (setq buffer-file-name (expand-file-name "sized.mvl" test-root))
          ;; Two bytes each: the limit counts bytes.
          (insert (make-string (/ 1048576 2) ?é))
          (prog1 (and (lsp--matching-clients? html)
                      (progn (insert "x") (not (lsp--matching-clients? html))))
            (setq buffer-file-name nil))))))
  (test-check "a killed morvella-lsp is said once, and M-x morvella-restart brings hover back"
    (let* ((mark (with-current-buffer "*Messages*" (point-max)))
           (said (lambda ()
                   (with-current-buffer "*Messages*"
                     (how-many "^Morvella: morvella-lsp stopped (.*); M-x morvella-restart starts it again$"
                               mark (point-max)))))
           (kill (lambda ()
                   (let ((dying (test-process)))
                     (setq mark (with-current-buffer "*Messages*" (point-max)))
                     (signal-process dying 'SIGTERM)
                     (with-timeout (5 (error "the server outlived SIGTERM"))
                       (while (process-live-p dying) (accept-process-output nil 0.05)))
                     (sit-for 0.1)))))
      (test-goto "@each" 2)
      (funcall kill)
      ;; Eglot starts a killed server again itself if it had lasted 3 s; the kit then says nothing,
      ;; and Eglot leaves the next one, killed at once, down.
      (when (and (eq test-client 'eglot) (test-connect))
        (unless (zerop (funcall said)) (error "the kit spoke of a server started again"))
        (funcall kill))
      (unless (= (funcall said) 1) (error "the kit said it %d times" (funcall said)))
      (execute-kbd-macro (kbd "M-x morvella-restart RET"))
      (test-connect)
      (setq process (test-process))
      (string-prefix-p "(directive)\n" (test-hover-contents))))
  ;; Snippets are announced as the server starts: it starts again with yasnippet on.
  (if (not (require 'yasnippet nil t))
      (princ "skip - snippets: yasnippet is not installed (elpa-yasnippet)\n")
    (test-check "with yasnippet, <div> RET @ea C-M-i inserts @each's snippet as the server places it"
      (yas-global-mode 1)
      (setq lsp-enable-snippet t)
      (execute-kbd-macro (kbd "M-x morvella-restart RET"))
      (test-connect)
      (setq process (test-process))
      ;; lsp-mode sets the buffer up again a moment after its server is back.
      (when (eq test-client 'lsp-mode)
        (with-timeout (5 (error "lsp-mode's completion did not come back"))
          (while (not (bound-and-true-p lsp-completion-mode)) (accept-process-output nil 0.05))))
      (let ((lines (test-type (vconcat "<div>\r@ea" (kbd "C-M-i")))))
        (or (and (equal lines '("<div>" "    @each(item in items)" "        " "    @end"))
                 ;; In the snippet's first field.
                 (looking-at-p "item in items"))
            (error "the lines read %S, point before %S" lines
                   (buffer-substring-no-properties (point) (line-end-position)))))))
  (test-check (format "shutting %s down ends the server, its answer waited for no longer" test-client)
    (let ((started (float-time)))
      (test-shutdown)
      (and (< (- (float-time) started) 1.0)
           (with-timeout (5 nil)
             (while (process-live-p process) (accept-process-output nil 0.05))
             t)))))

(princ (format "%d passed, %d failed\n" test-passed test-failed))
(set-buffer-modified-p nil)
(kill-emacs (if (zerop test-failed) 0 1))
