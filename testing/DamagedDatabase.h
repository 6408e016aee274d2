// Database files that SQLite cannot read, in the forms a damaged or tampered machine shows
// them: bytes that are no database at all, a database cut short, and a text file under a
// database's name. Each form comes with the text SQLite reports for it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "testing/ImageBuilder.h"

namespace testing_support {

enum class Damage {
  RandomBytes,  // 8 KiB from a fixed seed, without SQLite's header
  Truncated,    // the first half of the database's own bytes
  Text,         // a few lines of text
};

inline constexpr Damage kEveryDamage[] = {Damage::RandomBytes, Damage::Truncated, Damage::Text};

// Replaces the file at `machinePath` in `image` (a database the test wrote first, for
// Truncated) with its damaged form and returns the bytes now in the file.
std::string damageDatabase(ImageBuilder& image, std::string_view machinePath, Damage damage);

// What SQLite says when it reads the damaged form: "file is not a database" or "database disk
// image is malformed".
std::string_view sqliteTextFor(Damage damage);

// "RandomBytes", "Truncated" or "Text", for test names.
std::string_view nameOf(Damage damage);
inline void PrintTo(Damage damage, std::ostream* out) { *out << nameOf(damage); }

}  // namespace testing_support
