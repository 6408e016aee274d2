/*
 * Writes one of three damaged forms over a database file in a test image, pairs each form with the
 * text SQLite reports for it, and names each form for test output. damageDatabase reads the
 * current file only for Truncated, then replaces the file through ImageBuilder::file.
 */
#include "testing/DamagedDatabase.h"

#include <cstdint>
#include <stdexcept>

namespace testing_support {
namespace {

// Takes the top byte of each step of a fixed-seed linear congruential generator, so every run
// yields the same bytes.
std::string randomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x2545F491u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  // SQLite's header begins "SQLite format 3"; these bytes never do, so SQLite reads them as no
  // database rather than as a damaged one.
  bytes[0] = 'X';
  return bytes;
}

}  // namespace

std::string damageDatabase(ImageBuilder& image, std::string_view machinePath, Damage damage) {
  std::string bytes;
  switch (damage) {
    case Damage::RandomBytes: bytes = randomBytes(8192); break;
    case Damage::Truncated: {
      const std::optional<std::string> whole = image.read(machinePath);
      // A missing file throws rather than being written as empty; fewer than 2 bytes would halve
      // to nothing.
      if (!whole || whole->size() < 2) {
        throw std::runtime_error("damageDatabase: no database to cut short at " + std::string(machinePath));
      }
      bytes = whole->substr(0, whole->size() / 2);
      break;
    }
    case Damage::Text: bytes = "These are the installer's notes.\r\nNothing here is a database.\r\n"; break;
  }
  image.file(machinePath, bytes);
  return bytes;
}

std::string_view sqliteTextFor(Damage damage) {
  return damage == Damage::Truncated ? "database disk image is malformed" : "file is not a database";
}

std::string_view nameOf(Damage damage) {
  switch (damage) {
    case Damage::RandomBytes: return "RandomBytes";
    case Damage::Truncated: return "Truncated";
    case Damage::Text: return "Text";
  }
  return "";
}

}  // namespace testing_support
