// The setup configuration "Setup.xml" of an oldest-generation installer's "payloads" folder,
// as far as the cleaner reads it: the folder of the driver payload ("//Setup/Driver" with its
// attribute "folder"). Parsed like a payload proxy: no DTDs, no entities, no network.
//
// Thread safety: read-only once made.
#pragma once

#include <optional>
#include <string>

#include "macapp/support/XmlRootNode.h"

class KRVTConfigAccessor {
 public:
  // Reads and parses the file at a machine path; a failure leaves no document.
  explicit KRVTConfigAccessor(std::string_view path);

  // False when the file could not be read or parsed.
  [[nodiscard]] bool readable() const { return static_cast<bool>(_document); }

  // The driver payload's folder name: none without a document, without exactly one "Driver"
  // element, or when it has no "folder" attribute.
  [[nodiscard]] std::optional<std::string> driverFolder() const;

 private:
  krvt::XmlRootNode _document;
};
