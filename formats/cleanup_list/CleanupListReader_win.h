// The Windows edition's reading of a cleanup list "cleanup.xml" (the text of
// CleanupListWriter.h, some of its products uncommented): the properties under `Properties`
// and, per group, the `Product` elements with `productName`, `version` and an optional
// product code as the element's text. (The macOS edition reads the list's document with
// CleanupListReader_mac.h.)
//
// The list is read without a document type and without entities: a list that declares a
// document type is refused, and a text that refers to an entity other than the five of XML is
// passed over with the reason.
//
// Thread safety: plain functions of their arguments.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// A product of a list as written: its group, name and version, and its code (the element's
// text without surrounding blanks; empty when it has none).
struct CleanupListProduct {
  std::string suite;
  std::string name;
  std::string version;
  std::string code;
};

// A parsed list: its properties and, per group read, the products as written.
struct CleanupListDocument {
  std::map<std::string, std::string, std::less<>> properties;
  std::vector<std::string> propertyOrder;
  std::map<std::string, std::vector<CleanupListProduct>, std::less<>> products;
  // Entries passed over, with the reason (an undecodable text, a code `acceptsCode` refuses).
  std::vector<std::string> propertyErrors;
  std::vector<std::string> productErrors;
};

// Parses the bytes of a list, reading the products of `groups` in that order (each group
// gets an entry in `products`, empty when the list has none). A product whose code is not
// empty and not accepted by `acceptsCode` is passed over with the reason. On success fills
// *out and returns true; on failure returns false with the reason in *error.
bool parseCleanupList(std::string_view bytes, std::span<const std::string_view> groups,
                      bool (*acceptsCode)(std::string_view code), CleanupListDocument* out, std::string* error);

}  // namespace formats
