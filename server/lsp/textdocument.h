#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/internal/json/mapper.h"

namespace morvella::protocol {

// A cursor position as the editor sends it; Character counts UTF-16 code units.
struct Position {
  uint64_t Line = 0;
  uint64_t Character = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

inline auto jsonFields(std::type_identity<Position>) {
  return json::fields(json::field("line", &Position::Line),
                      json::field("character", &Position::Character));
}

// From Start up to End, which is not in the range.
struct Range {
  Position Start;
  Position End;

  friend bool operator==(const Range&, const Range&) = default;
};

inline auto jsonFields(std::type_identity<Range>) {
  return json::fields(json::field("start", &Range::Start), json::field("end", &Range::End));
}

struct TextDocumentIdentifier {
  std::string URI;
};

inline auto jsonFields(std::type_identity<TextDocumentIdentifier>) {
  return json::fields(json::field("uri", &TextDocumentIdentifier::URI));
}

struct VersionTextDocumentIdentifier : TextDocumentIdentifier {
  int64_t Version = 0;
};

inline auto jsonFields(std::type_identity<VersionTextDocumentIdentifier>) {
  return json::fields(json::include<TextDocumentIdentifier>(),
                      json::field("version", &VersionTextDocumentIdentifier::Version));
}

struct TextDocumentItem {
  std::string URI;
  std::string LanguageID;
  int64_t Version = 0;
  std::string_view Text;  // the whole document, viewed in the message's body
};

inline auto jsonFields(std::type_identity<TextDocumentItem>) {
  return json::fields(json::field("uri", &TextDocumentItem::URI),
                      json::field("languageId", &TextDocumentItem::LanguageID),
                      json::field("version", &TextDocumentItem::Version),
                      json::field("text", &TextDocumentItem::Text));
}

// The params of a request about a whole document: its outline, its folding.
struct TextDocumentParams {
  TextDocumentIdentifier TextDocument;
};

inline auto jsonFields(std::type_identity<TextDocumentParams>) {
  return json::fields(json::field("textDocument", &TextDocumentParams::TextDocument));
}

struct TextDocumentPositionParams {
  TextDocumentIdentifier TextDocument;
  protocol::Position Position;
};

inline auto jsonFields(std::type_identity<TextDocumentPositionParams>) {
  return json::fields(json::field("textDocument", &TextDocumentPositionParams::TextDocument),
                      json::field("position", &TextDocumentPositionParams::Position));
}

}  // namespace morvella::protocol
