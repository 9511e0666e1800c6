/*
 * Finds the templates that names lead to and lists the names a template can use. Both start from
 * search, which gives the folders to look in, nearest first, and the base they lie under. find and
 * folderNames then look at the disk through caches keyed by path, reusing an entry while its stamp
 * is unchanged, and inside checks that the real path lies under the real base. Open documents come
 * before files on disk.
 */
#include "server/analysis/workspace.h"

#include <algorithm>
#include <unordered_set>

#include "library/path/path.h"
#include "server/analysis/uri.h"

namespace morvella::analysis {
namespace {

constexpr std::string_view extension = ".mvl";

// A search up from a template's folder without a root stops this many folders up at the most.
constexpr size_t maxSearchDepth = 64;

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// Compares text only, so both paths must be written alike. "/w/site" and "/w/site/a" are under
// "/w/site", but "/w/site2" is not, as the next character must be a slash.
bool isUnder(std::string_view path, std::string_view folder) {
  if (folder.ends_with('/')) return path.starts_with(folder);
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The folder above `folder`, or nullopt at the top.
std::optional<std::string> parent(const std::string& folder) {
  std::string up = path::Dir(folder);
  if (up == folder || up == "." || up.empty()) return std::nullopt;
  // "C:" is the top of a drive, written "C:/".
  if (up.size() == 2 && up[1] == ':') up += '/';
  if (up == folder) return std::nullopt;
  return up;
}

bool hidden(std::string_view name) { return name.starts_with('.'); }

bool foldersFirst(const NameEntry& a, const NameEntry& b) {
  if (a.Folder != b.Folder) return a.Folder;
  return a.Name < b.Name;
}

}  // namespace

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 1024) return false;
  for (char c : name) {
    // The cast lets the bytes of UTF-8 letters through, which a signed char would make negative
    // and so less than 0x20.
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    // At the last element `slash` is npos, and substr cuts the huge count down to what is left.
    const std::string_view element = name.substr(start, slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Drops the kept files, folders and checked paths, since inside accepted them against the former
// root. Open documents stay.
void Workspace::SetRoot(std::string_view path) {
  root.clear();
  realRoot.clear();
  files.clear();
  folders.clear();
  insidePaths.clear();
  if (path.empty()) return;
  root = path::Clean(path);
  if (root.size() == 2 && root[1] == ':') root += '/';
  // A root that does not exist keeps its name: nothing inside it exists either, and nothing
  // outside it is read.
  realRoot = platform::RealPath(root).value_or(root);
}

void Workspace::Opened(const std::string& uri) {
  // The kept names belong to the earlier text; left here, NamesOf would return them for the new
  // one.
  openNames.erase(uri);
  if (std::optional<std::string> path = PathOfURI(uri)) openByPath[path::Clean(*path)] = uri;
}

std::vector<NameRef> Workspace::NamesOf(const std::string& uri, std::string_view text) const {
  // Kept only for the very text kept: the store's or the file's, viewed where it lies.
  if (state.Text(uri).data() == text.data() && !text.empty()) {
    auto kept = openNames.find(uri);
    if (kept == openNames.end()) kept = openNames.emplace(uri, NameRefs(text)).first;
    return kept->second;
  }
  if (std::optional<std::string> path = PathOfURI(uri)) {
    auto kept = files.find(path::Clean(*path));
    // The same data pointer means that `text` is a view of this entry's text, so the names can be
    // kept with it and go when the file is read anew.
    if (kept != files.end() && kept->second.text.data() == text.data()) {
      if (!kept->second.names) kept->second.names = NameRefs(text);
      return *kept->second.names;
    }
  }
  return NameRefs(text);
}

std::vector<std::string> Workspace::OpenURIs() const {
  std::vector<std::string> out;
  out.reserve(openByPath.size());
  for (const auto& [path, uri] : openByPath) out.push_back(uri);
  return out;
}

std::optional<Workspace::Search> Workspace::search(const std::string& uri) const {
  std::optional<std::string> path = PathOfURI(uri);
  if (!path) return std::nullopt;
  std::optional<std::string> folder = parent(path::Clean(*path));
  if (!folder) return std::nullopt;
  Search s;
  if (!root.empty()) {
    // The template's folder as written, or, when only its links lead into the root, resolved.
    if (!isUnder(*folder, root)) {
      folder = platform::RealPath(*folder);
      if (!folder || !isUnder(*folder, realRoot)) return std::nullopt;
      s.base = realRoot;
    } else {
      s.base = root;
    }
    s.realBase = realRoot;
    // Nearest first: with the root "/w", a template "/w/a/b/page.mvl" gives "/w/a/b", "/w/a" and
    // "/w".
    for (std::optional<std::string> f = folder; f && isUnder(*f, s.base); f = parent(*f)) {
      s.folders.push_back(*f);
    }
    return s;
  }
  const std::string home = platform::HomeFolder();
  std::optional<std::string> f = folder;
  for (size_t n = 0; f && n < maxSearchDepth; ++n, f = parent(*f)) {
    s.folders.push_back(*f);
    // An entry named ".git" of whatever kind ends the climb, as does the home folder; the folder
    // where it ends is searched too.
    if (*f == home || platform::StatFile(join(*f, ".git")).Kind != platform::FileKind::None) {
      s.base = *f;
      break;
    }
  }
  // No such folder was met, so the folders gathered on the way up are dropped and only the
  // template's own is searched.
  if (s.base.empty()) {
    s.folders.resize(1);
    s.base = *folder;
  }
  std::optional<std::string> real = platform::RealPath(s.base);
  if (!real) return std::nullopt;
  s.realBase = *real;
  return s;
}

bool Workspace::inside(const std::string& path, const platform::FileStat& st,
                       const std::string& realBase) const {
  // Only acceptances are kept, each for the stamp it was made with; a refused path is resolved
  // again on each call.
  auto kept = insidePaths.find(path);
  if (kept != insidePaths.end() && kept->second == st.Stamp) return true;
  std::optional<std::string> real = platform::RealPath(path);
  if (!real || !isUnder(*real, realBase)) return false;
  insidePaths[path] = st.Stamp;
  return true;
}

std::optional<Template> Workspace::find(const std::string& path, const Search& s) const {
  const std::string relative = path.substr(std::min(path.size(), s.base.size() + 1));
  // Comes before the disk is asked, so that unsaved text is what others see, and a template not
  // yet saved can be found.
  if (auto open = openByPath.find(path); open != openByPath.end()) {
    return Template{path, open->second, relative, state.Text(open->second)};
  }
  const platform::FileStat st = platform::StatFile(path);
  if (st.Kind != platform::FileKind::Regular || !inside(path, st, s.realBase)) return std::nullopt;
  Template t{path, URIOfPath(path), relative, std::nullopt};
  // A file over the limit is still found, but without text; so is one that cannot be read. Callers
  // must tell this from nullopt, which means no such template.
  if (st.Stamp.Size > maxTemplateSize) return t;
  auto kept = files.find(path);
  if (kept == files.end() || kept->second.stamp != st.Stamp) {
    std::optional<platform::FileText> read = platform::ReadRegularFile(path, maxTemplateSize);
    if (!read) {
      files.erase(path);
      return t;
    }
    // Takes the stamp that came with the read, not the one from above, so that stamp and text
    // belong together if the file changed in between. The names start out unset and NamesOf fills
    // them in when asked.
    kept = files.insert_or_assign(path, KeptFile{read->Stamp, std::move(read->Text), std::nullopt})
               .first;
  }
  t.Text = kept->second.text;
  return t;
}

std::optional<Template> Workspace::Resolve(const std::string& fromURI,
                                           std::string_view name) const {
  if (!ValidName(name)) return std::nullopt;
  std::optional<Search> s = search(fromURI);
  if (!s) return std::nullopt;
  const std::string file = std::string(name) + std::string(extension);
  // The first folder with the file wins, so a template beside the page hides one of the same name
  // nearer the base.
  for (const std::string& folder : s->folders) {
    if (std::optional<Template> t = find(join(folder, file), *s)) return t;
  }
  return std::nullopt;
}

const std::vector<NameEntry>* Workspace::folderNames(const std::string& path,
                                                     const Search& s) const {
  const platform::FileStat st = platform::StatFile(path);
  if (st.Kind != platform::FileKind::Folder || !inside(path, st, s.realBase)) return nullptr;
  KeptFolder& kept = folders[path];
  // A folder's modification time changes when an entry comes or goes.
  if (kept.stamp == st.Stamp && st.Stamp.Modified != 0) return &kept.names;
  kept.stamp = st.Stamp;
  kept.names.clear();
  for (platform::FolderEntry& e : platform::ListFolder(path)) {
    if (hidden(e.Name)) continue;
    if (e.Kind == platform::FileKind::Folder) {
      kept.names.push_back({std::move(e.Name), true});
    } else if (e.Kind == platform::FileKind::Regular && e.Name.ends_with(extension) &&
               e.Name.size() > extension.size()) {
      // "card.mvl" has 8 characters and keeps 4: "card".
      e.Name.resize(e.Name.size() - extension.size());
      kept.names.push_back({std::move(e.Name), false});
    }
  }
  std::ranges::sort(kept.names, foldersFirst);
  kept.names.shrink_to_fit();
  return &kept.names;
}

std::vector<NameEntry> Workspace::NamesIn(const std::string& fromURI,
                                          std::string_view folder) const {
  std::vector<NameEntry> out;
  // `folder` is empty for the search folders themselves or ends in a slash: "parts/" is checked
  // and joined as "parts", while "parts" alone gives an empty list.
  if (!folder.empty() &&
      (!folder.ends_with('/') || !ValidName(folder.substr(0, folder.size() - 1)))) {
    return out;
  }
  std::optional<Search> s = search(fromURI);
  if (!s) return out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& f : s->folders) {
    const std::vector<NameEntry>* names =
        folderNames(folder.empty() ? f : join(f, folder.substr(0, folder.size() - 1)), *s);
    if (!names) continue;
    for (const NameEntry& e : *names) {
      // The set views the kept entry's name, not the copy in `out`, whose strings may move as it
      // grows.
      if (seen.insert(e.Name).second) out.push_back(e);
    }
  }
  // One folder's names come sorted from folderNames; those of several were appended one after
  // another and need a common order.
  if (s->folders.size() > 1) std::ranges::stable_sort(out, foldersFirst);
  return out;
}

std::vector<std::string> Workspace::AllNames(const std::string& fromURI, size_t depth,
                                             size_t limit) const {
  std::vector<std::string> out;
  std::optional<Search> s = search(fromURI);
  if (!s) return out;
  // Each search folder's tree, breadth first, as deep as the name.
  for (const std::string& top : s->folders) {
    // The empty prefix stands for the search folder itself, so a depth of 1 gives "card" and a
    // depth of 2 also "parts/card". Since the search folders nest, one file can come under several
    // names: "/w/a/card.mvl" is "card" from "/w/a" and "a/card" from "/w".
    std::vector<std::string> level = {""};
    for (size_t d = 0; d < depth && !level.empty(); ++d) {
      std::vector<std::string> next;
      for (const std::string& prefix : level) {
        const std::string folder = prefix.empty() ? top : join(top, prefix);
        const std::vector<NameEntry>* names = folderNames(folder, *s);
        if (!names) continue;
        for (const NameEntry& e : *names) {
          std::string name = prefix.empty() ? e.Name : prefix + "/" + e.Name;
          if (e.Folder) {
            next.push_back(std::move(name));
          } else {
            out.push_back(std::move(name));
            // Ends the whole walk, so the names nearest the template are the ones kept when there
            // are too many.
            if (out.size() >= limit) return out;
          }
        }
      }
      level = std::move(next);
    }
  }
  return out;
}

}  // namespace morvella::analysis
