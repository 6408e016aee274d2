// The Windows edition's reading of the product removal list "Brindlow.xml": for each product
// and version of the maker's families, the folders, files, registry keys and store packages it
// leaves behind. (The macOS edition's reading is ProductRemovalList_mac.h.)
//
// The list is about 6 MB with some 340 `Product` elements. It is read and parsed once per run
// and indexed by (name, version); every lookup then gives what a fresh read of the unchanged
// file would give. No document type declaration is accepted (so no entity can be declared or
// expanded), and any reference other than the five predefined entities and character
// references to characters XML allows makes the list unreadable.
//
// Thread safety: a loaded list is read-only and may be searched from any thread.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace formats {

// What one `Product` names, each list in document order, each text exactly as written
// (blanks and line breaks included). Leaves are collected at any depth, whatever container
// holds them; a leaf without text is passed over.
struct ProductContent {
  // The entry's own attributes, as written (a missing one is empty): what a lookup by
  // substring or by the " (32 Bit)" rule actually selected.
  std::string productName;
  std::string version;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::vector<std::string> regs;
  std::vector<std::string> appx;
  std::vector<std::string> provisionedAppx;
};

class ProductRemovalList {
 public:
  // Parses the text of a list. nullptr when it is not well-formed XML, has more or fewer than
  // one root element, declares a document type or holds a reference it does not accept.
  static std::unique_ptr<ProductRemovalList> parse(std::string_view text);

  ProductRemovalList(const ProductRemovalList&) = delete;
  ProductRemovalList& operator=(const ProductRemovalList&) = delete;

  // The first `Product` in document order whose `productName` and `version` equal `name` and
  // `version` byte for byte (a missing attribute reads as empty text).
  std::optional<ProductContent> findExact(std::string_view name, std::string_view version) const;

  // The lookup for a newest-generation product: for family 0 (32-bit) " (32 Bit)" is appended
  // to a name that does not already hold "32 Bit"; then the first `Product` with that name
  // whose `version` is contained in `version` as a substring (so "1.0" matches "11.0.1" too;
  // an empty `version` attribute matches every version). `lookedUpName`, when given, receives
  // the name searched for.
  std::optional<ProductContent> findNewest(std::string_view name, std::string_view version, int family,
                                           std::string* lookedUpName = nullptr) const;

  size_t productCount() const { return products_.size(); }

 private:
  struct Entry {
    std::string_view name;
    std::string_view version;
    pugi::xml_node node;
  };
  struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept;
  };

  ProductRemovalList() = default;
  static ProductContent contentOf(const Entry& entry);

  pugi::xml_document document_;
  std::vector<Entry> products_;
  // (name, version) to the first entry with that pair; name to its entries in document order.
  std::unordered_map<std::pair<std::string_view, std::string_view>, size_t, PairHash> byPair_;
  std::unordered_map<std::string_view, std::vector<size_t>> byName_;
};

}  // namespace formats
