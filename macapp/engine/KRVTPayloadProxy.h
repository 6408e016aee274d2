// The payload proxy file of an oldest-generation installer ("payloads/<item>/<item>.proxy.xml"):
// the installer properties of one payload, among them "ProductName" (the display name of
// the payload's product) and "KorvoCode" (the payload's code).
//
// Proxies lie in installer folders that the cleaner reads as root; they are parsed without
// DTDs, entity expansion or any network access (krvt::XmlRootNode).
//
// Thread safety: a proxy is read-only once made and may be shared between threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "macapp/support/XmlRootNode.h"

class KRVTPayloadProxy {
 public:
  // Reads and parses the file at a machine path; a file that cannot be read or parsed gives a
  // proxy without properties (nothing is reported).
  explicit KRVTPayloadProxy(std::string path);

  [[nodiscard]] const std::string& path() const { return _path; }
  // False when the file could not be read or parsed.
  [[nodiscard]] bool readable() const { return static_cast<bool>(_document); }

  // Property name -> value, from "//PayloadInfo/InstallerProperties/Property": a property
  // without a "name" attribute is skipped, one without text has no value (nullopt, never
  // ""), and a later property of the same name replaces the earlier one.
  [[nodiscard]] std::map<std::string, std::optional<std::string>> installerProperties() const;

  // Equal when the paths are equal as text.
  bool operator==(const KRVTPayloadProxy& other) const { return _path == other._path; }

 private:
  std::string _path;
  krvt::XmlRootNode _document;
};
