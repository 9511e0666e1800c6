#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/structure/structure.h"
#include "server/analysis/state.h"
#include "server/platform/files.h"

namespace morvella::analysis {

// A template file larger than this is never read.
inline constexpr uint64_t maxTemplateSize = uint64_t{16} << 20;

// A template that a name leads to.
struct Template {
  std::string Path;      // absolute
  std::string URI;       // the editor's URI when it has it open
  std::string Relative;  // from the workspace's root, ".mvl" included
  // nullopt when it is not read: larger than maxTemplateSize, or gone since it was found.
  std::optional<std::string_view> Text;
};

// A quoted name in a directive's argument list: of a layout (@use), a component (@component), a
// place filled (@insert) or reserved (@reserve). Begin and End are byte offsets of the name
// inside its quotes.
struct NameRef {
  structure::BlockKind Kind = structure::BlockKind::Use;
  std::string_view Name;
  size_t Begin = 0;
  size_t End = 0;
};

// The quoted names of `text`'s blocks, in the order of the text, from one structure pass.
std::vector<NameRef> NameRefs(std::string_view text);

// A name offered for completion: a folder or a template (without ".mvl").
struct NameEntry {
  std::string Name;
  bool Folder = false;
};

// Where templates are, and what is kept of the files read from disk. A template name such as
// "layouts/main" is the file "layouts/main.mvl" in the naming template's folder or the nearest
// folder above it that has one, up to the workspace's root. Nothing outside the root is read: a
// name that is no plain relative path, and a file or folder whose links lead out of the root,
// lead nowhere. Without a root, the search stops at the first folder that holds ".git" or is the
// user's home, or else at the template's own folder. A template open in the editor is read from
// the editor's text; a file from disk is kept while its size, modification time and identity
// hold.
class Workspace {
 public:
  explicit Workspace(State& state) : state(state) {}

  // The root, as a path; "" for none.
  void SetRoot(std::string_view path);
  // A document the editor opened or changed: its text stands for its file from now on, and what
  // was kept of its old text goes.
  void Opened(const std::string& uri);

  // The template that `name`, written in the template at `fromURI`, leads to.
  std::optional<Template> Resolve(const std::string& fromURI, std::string_view name) const;
  // The folders and templates in `folder` ("" or a relative path ending in "/") as the template
  // at `fromURI` can name them, the nearest folder's first where names repeat.
  std::vector<NameEntry> NamesIn(const std::string& fromURI, std::string_view folder) const;
  // The names of every template that `fromURI` can name with at most `depth` elements, for telling
  // a misspelt name what was meant; at most `limit` of them.
  std::vector<std::string> AllNames(const std::string& fromURI, size_t depth, size_t limit) const;
  // Whether names in the template at `uri` are looked for at all: it is a file inside the root.
  bool Searches(const std::string& uri) const { return search(uri).has_value(); }

  // The names in `text`, the text of the template at `uri`: kept for an open document's text and
  // for a file read from disk, until they change.
  std::vector<NameRef> NamesOf(const std::string& uri, std::string_view text) const;

  // The URIs of the documents the editor opened, in no order.
  std::vector<std::string> OpenURIs() const;
  // The text of an open document.
  std::string_view OpenText(const std::string& uri) const { return state.Text(uri); }

 private:
  // The folders where a template's names are looked for, nearest first, with the folder they
  // end at as written (for paths relative to it) and with its links resolved (what no file read
  // may leave).
  struct Search {
    std::vector<std::string> folders;
    std::string base;
    std::string realBase;
  };
  struct KeptFile {
    platform::FileStamp stamp;
    std::string text;
    std::optional<std::vector<NameRef>> names;
  };
  struct KeptFolder {
    platform::FileStamp stamp;
    std::vector<NameEntry> names;  // folders first, each kind sorted by name
  };

  std::optional<Search> search(const std::string& uri) const;
  // Whether what `path` leads to, in state `st`, lies inside `realBase`.
  bool inside(const std::string& path, const platform::FileStat& st,
              const std::string& realBase) const;
  std::optional<Template> find(const std::string& path, const Search& s) const;
  const std::vector<NameEntry>* folderNames(const std::string& path, const Search& s) const;

  State& state;          // not const: reading a text closes the gap an edit left in it
  std::string root;      // as given, cleaned; "" for none
  std::string realRoot;  // its links resolved
  std::unordered_map<std::string, std::string> openByPath;
  // What was read, and which paths were found to lead inside, each while its stamp holds.
  mutable std::unordered_map<std::string, KeptFile> files;
  mutable std::unordered_map<std::string, KeptFolder> folders;
  mutable std::unordered_map<std::string, platform::FileStamp> insidePaths;
  mutable std::unordered_map<std::string, std::vector<NameRef>> openNames;
};

// Whether `name` is a template name at all: elements separated by "/", none empty, "." or "..",
// and no "\", ":" or control byte anywhere (so no absolute path and no drive).
bool ValidName(std::string_view name);

}  // namespace morvella::analysis
