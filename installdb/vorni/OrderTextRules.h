// How the uninstall order holds, keys and compares texts in each flavour.
//
// macOS: texts are the databases' bytes; keys order by bytes; names and IDs compare with
// ASCII letters folded to lower case, then by unsigned bytes, a prefix first.
// Windows: the tool holds every text as UTF-16, so a database text that is not valid UTF-8
// becomes "" (a failed conversion); keys order by UTF-16 code units; names and IDs compare
// with each UTF-16 code unit mapped to its simple lower case (a deterministic stand-in for the
// system's locale-aware comparison), then by code units.
//
// Thread safety: immutable after construction.
#pragma once

#include <string>
#include <string_view>

#include "installdb/vorni/VorniFlavour.h"

class OrderTextRules {
 public:
  explicit OrderTextRules(VorniFlavour flavour) : flavour_(flavour) {}

  [[nodiscard]] VorniFlavour flavour() const { return flavour_; }
  // A database text as the order holds it (always UTF-8 for the databases and the output).
  [[nodiscard]] std::string held(std::string_view databaseText) const;
  // The key order of held texts.
  [[nodiscard]] bool keyLess(std::string_view a, std::string_view b) const;
  // A byte string whose byte order is the case-insensitive order of held texts.
  [[nodiscard]] std::string foldedForm(std::string_view heldText) const;

 private:
  VorniFlavour flavour_;
};
