#include "library/lsp/meta.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "library/lsp/documents.h"
#include "library/path/path.h"

namespace morvella::lsp {
namespace {

constexpr std::array<Locale, 1> validLocales{"en"};

// Built on first use; the keywords have documents but no row, so they are never served.
std::unordered_map<token::TokenType, std::string> fileNames;
std::once_flag fileNamesOnce;

bool isValidLocale(Locale locale) {
  return std::find(validLocales.begin(), validLocales.end(), locale) != validLocales.end();
}

void initFileNames() {
  for (const token::Directive& dir : token::Directives()) {
    std::string name(dir.Text.substr(1));
    // Directive names hold ASCII letters only, so "@breakIf" gives "breakif.md".
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    fileNames[dir.Type] = name + ".md";
  }
}

std::pair<std::string_view, Error> loadMeta(Locale locale, std::string_view fileName) {
  std::string path = path::Join({"metadata", locale, fileName});
  auto [text, err] = ReadDocument(path);
  if (err) return {{}, Errorf("failed to read file %s: %w", path, err)};
  return {text, Error()};
}

}  // namespace

std::pair<std::string_view, Error> GetTokenMeta(token::TokenType tok, Locale locale) {
  if (!isValidLocale(locale)) return {{}, Errorf(ErrInvalidLocale, locale)};
  std::call_once(fileNamesOnce, initFileNames);
  auto row = fileNames.find(tok);
  if (row == fileNames.end()) return {{}, Errorf(ErrNoMetadataFound, static_cast<int64_t>(tok))};
  return loadMeta(locale, row->second);
}

}  // namespace morvella::lsp
