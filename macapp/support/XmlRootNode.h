// XML documents the application reads (the product removal list, the cleanup list), held as
// the root element of a document model.
//
// Reading is strict the first time: one root element, the declaration (when there is one) at
// the very start, and every text and attribute free of references other than the five
// predefined entities and character references (no entity is ever expanded). When that fails,
// the text is tidied and read once more: a byte-order mark and blank space before the first
// markup, and NUL bytes or blank space after the last, are dropped. Anything else that is not
// well-formed (a bare "&", an unclosed element) stays an error.
//
// Thread safety: a node is read-only once read; copies share the document and may be read on
// any thread.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string_view>

namespace krvt {

class XmlRootNode {
 public:
  // No document.
  XmlRootNode() = default;

  explicit operator bool() const { return document_ != nullptr; }
  // The root element; an empty node when there is no document.
  [[nodiscard]] pugi::xml_node element() const;

  // Reads the file at a machine path. On success returns its root element (texts and
  // attribute values decoded); on failure (no file, unreadable, not well-formed even after
  // tidying) returns no document.
  [[nodiscard]] static XmlRootNode read(std::string_view machinePath);
  // The same for XML text already in memory.
  [[nodiscard]] static XmlRootNode parse(std::string_view text);

 private:
  explicit XmlRootNode(std::shared_ptr<const pugi::xml_document> document) : document_(std::move(document)) {}

  std::shared_ptr<const pugi::xml_document> document_;
};

}  // namespace krvt
