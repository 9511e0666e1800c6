#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

// The protocol's completion item kinds.
enum CompletionItemKind : int64_t {
  CIKText = 1,
  CIKMethod = 2,
  CIKFunction = 3,
  CIKConstructor = 4,
  CIKField = 5,
  CIKVariable = 6,
  CIKClass = 7,
  CIKInterface = 8,
  CIKModule = 9,
  CIKProperty = 10,
  CIKUnit = 11,
  CIKValue = 12,
  CIKEnum = 13,
  CIKKeyword = 14,
  CIKSnippet = 15,
  CIKColor = 16,
  CIKFile = 17,
  CIKReference = 18,
  CIKFolder = 19,
  CIKEnumMember = 20,
  CIKConstant = 21,
  CIKStruct = 22,
  CIKEvent = 23,
  CIKOperator = 24,
  CIKTypeParameter = 25,
};

struct CompletionParams : TextDocumentPositionParams {};

inline auto jsonFields(std::type_identity<CompletionParams>) {
  return json::fields(json::include<TextDocumentPositionParams>());
}

struct CompletionItemLabelDetails {
  std::string Detail;
  std::string Description;
  CompletionItemKind Kind{};  // the item's kind travels here, not on the item

  bool operator==(const CompletionItemLabelDetails&) const = default;
};

inline auto jsonFields(std::type_identity<CompletionItemLabelDetails>) {
  return json::fields(json::fieldOmitEmpty("detail", &CompletionItemLabelDetails::Detail),
                      json::fieldOmitEmpty("description", &CompletionItemLabelDetails::Description),
                      json::fieldOmitEmpty("kind", &CompletionItemLabelDetails::Kind));
}

struct CompletionItem {
  std::string Label;
  std::optional<CompletionItemLabelDetails> LabelDetails;
  std::string InsertText;
  std::string Documentation;  // Markdown, sent as a plain string

  bool operator==(const CompletionItem&) const = default;
};

inline auto jsonFields(std::type_identity<CompletionItem>) {
  return json::fields(json::field("label", &CompletionItem::Label),
                      json::fieldOmitEmpty("labelDetails", &CompletionItem::LabelDetails),
                      json::fieldOmitEmpty("insertText", &CompletionItem::InsertText),
                      json::fieldOmitEmpty("documentation", &CompletionItem::Documentation));
}

struct MarkupContent {
  std::string Kind;  // "markdown"
  std::string Value;
};

inline auto jsonFields(std::type_identity<MarkupContent>) {
  return json::fields(json::field("kind", &MarkupContent::Kind),
                      json::field("value", &MarkupContent::Value));
}

// The text an item puts in place of `Range`.
struct TextEdit {
  protocol::Range Range;
  std::string NewText;

  bool operator==(const TextEdit&) const = default;
};

inline auto jsonFields(std::type_identity<TextEdit>) {
  return json::fields(json::field("range", &TextEdit::Range),
                      json::field("newText", &TextEdit::NewText));
}

enum InsertTextFormat : int64_t { ITFPlainText = 1, ITFSnippet = 2 };
// Whether the editor may re-indent an item's lines: a snippet that places its own lines says no.
enum InsertTextMode : int64_t { ITMAsIs = 1, ITMAdjustIndentation = 2 };

// An item for an editor that announced completion: it replaces what was typed of it, its kind
// stands on the item (and, as in the designed items, in its label details), and its document is
// Markdown the editor renders.
struct EditCompletionItem {
  std::string Label;
  CompletionItemKind Kind{};
  std::optional<CompletionItemLabelDetails> LabelDetails;
  std::optional<MarkupContent> Documentation;
  std::string SortText;  // where it sorts, when not by its label
  std::optional<protocol::TextEdit> TextEdit;
  protocol::InsertTextFormat InsertTextFormat{};
  protocol::InsertTextMode InsertTextMode{};
};

inline auto jsonFields(std::type_identity<EditCompletionItem>) {
  return json::fields(
      json::field("label", &EditCompletionItem::Label),
      json::fieldOmitEmpty("kind", &EditCompletionItem::Kind),
      json::fieldOmitEmpty("labelDetails", &EditCompletionItem::LabelDetails),
      json::fieldOmitEmpty("documentation", &EditCompletionItem::Documentation),
      json::fieldOmitEmpty("sortText", &EditCompletionItem::SortText),
      json::fieldOmitEmpty("textEdit", &EditCompletionItem::TextEdit),
      json::fieldOmitEmpty("insertTextFormat", &EditCompletionItem::InsertTextFormat),
      json::fieldOmitEmpty("insertTextMode", &EditCompletionItem::InsertTextMode));
}

}  // namespace morvella::protocol
