#include "library/lsp/meta.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "library/lsp/documents.h"
#include "library/path/path.h"

namespace morvella::lsp {
namespace {

constexpr std::array<Locale, 1> validLocales{"en"};

// A directive's file name, and its document in each valid locale as loading it gave: the
// documents are compiled in and never change, so each is looked up once, when first asked for,
// rather than at every hover and completion.
struct Row {
  std::string fileName;
  std::array<std::once_flag, validLocales.size()> loadedOnce;
  std::array<std::pair<std::string_view, Error>, validLocales.size()> loaded;
};

// Built on first use; the keywords have documents but no row, so they are never served. Rows are
// built in place and never move: the map's nodes stay where they are.
std::unordered_map<token::TokenType, Row> rows;
std::once_flag rowsOnce;

std::optional<size_t> localeIndex(Locale locale) {
  auto it = std::find(validLocales.begin(), validLocales.end(), locale);
  if (it == validLocales.end()) return std::nullopt;
  return static_cast<size_t>(it - validLocales.begin());
}

std::pair<std::string_view, Error> loadMeta(Locale locale, std::string_view fileName) {
  std::string path = path::Join({"metadata", locale, fileName});
  auto [text, err] = ReadDocument(path);
  if (err) return {{}, Errorf("failed to read file %s: %w", path, err)};
  return {text, Error()};
}

void initRows() {
  for (const token::Directive& dir : token::Directives()) {
    std::string name(dir.Text.substr(1));
    // Directive names hold ASCII letters only, so "@breakIf" gives "breakif.md".
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    rows[dir.Type].fileName = name + ".md";
  }
}

}  // namespace

std::pair<std::string_view, Error> GetTokenMeta(token::TokenType tok, Locale locale) {
  const std::optional<size_t> index = localeIndex(locale);
  if (!index) return {{}, Errorf(ErrInvalidLocale, locale)};
  std::call_once(rowsOnce, initRows);
  auto row = rows.find(tok);
  if (row == rows.end()) return {{}, Errorf(ErrNoMetadataFound, static_cast<int64_t>(tok))};
  Row& r = row->second;
  std::call_once(r.loadedOnce[*index],
                 [&] { r.loaded[*index] = loadMeta(validLocales[*index], r.fileName); });
  return r.loaded[*index];
}

}  // namespace morvella::lsp
