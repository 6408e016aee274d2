/*
 * Parses string table text in one pass with a cursor over the text. Before each token it skips
 * white space and comments, then reads a quoted key, '=', a quoted value and ';' for every entry
 * into a std::map. Each failure goes through fail, which writes the 1-based line of the current
 * position into the caller's error string; the parse then returns nullopt.
 */
#include "platform/mac/StringsTable.h"

#include <algorithm>

namespace macplat {
namespace {

class StringsParser {
 public:
  StringsParser(std::string_view text, std::string* error) : text_(text), error_(error) {
    // Skips a leading UTF-8 byte-order mark by starting at byte 3.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
  }

  [[nodiscard]] std::optional<StringsTable> parse() {
    StringsTable table;
    // skipSpaceAndComments is false only for an unclosed comment, so the loop then falls through
    // to nullopt.
    while (skipSpaceAndComments()) {
      if (atEnd()) return table;
      std::optional<std::string> key = quoted("key");
      if (!key || !expect('=')) return std::nullopt;
      std::optional<std::string> value = quoted("value");
      if (!value || !expect(';')) return std::nullopt;
      // A later entry with the same key replaces the earlier one.
      table.insert_or_assign(std::move(*key), std::move(*value));
    }
    return std::nullopt;
  }

 private:
  [[nodiscard]] bool atEnd() const { return position_ >= text_.size(); }

  bool fail(std::string_view what) {
    if (error_ != nullptr) {
      const std::string_view before = text_.substr(0, position_);
      const auto line = std::count(before.begin(), before.end(), '\n') + 1;
      *error_ = "line " + std::to_string(line) + ": " + std::string(what);
    }
    return false;
  }

  // Skips white space and comments; false on a comment that is never closed.
  [[nodiscard]] bool skipSpaceAndComments() {
    while (!atEnd()) {
      const char c = text_[position_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++position_;
      } else if (text_.substr(position_, 2) == "//") {
        const std::size_t end = text_.find('\n', position_);
        // A // comment without a final newline ends the text.
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(position_, 2) == "/*") {
        const std::size_t end = text_.find("*/", position_ + 2);
        if (end == std::string_view::npos) return fail("comment not closed");
        position_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  [[nodiscard]] bool expect(char wanted) {
    if (!skipSpaceAndComments()) return false;
    if (atEnd() || text_[position_] != wanted)
      return fail(std::string("expected '") + wanted + "'");
    ++position_;
    return true;
  }

  [[nodiscard]] std::optional<std::string> quoted(std::string_view what) {
    if (!skipSpaceAndComments()) return std::nullopt;
    if (atEnd() || text_[position_] != '"') {
      fail(std::string("expected a quoted ") + std::string(what));
      return std::nullopt;
    }
    ++position_;
    std::string out;
    while (!atEnd()) {
      const char c = text_[position_++];
      if (c == '"') return out;
      // Only '"' and '\\' are special inside quotes, so a raw newline is kept in the string.
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte ends the loop and is reported as "not closed".
      if (atEnd()) break;
      const char escaped = text_[position_++];
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        default:
          fail(std::string("unknown escape \\") + escaped);
          return std::nullopt;
      }
    }
    fail(std::string(what) + " not closed");
    return std::nullopt;
  }

  std::string_view text_;
  std::string* error_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<StringsTable> parseStringsTable(std::string_view text, std::string* error) {
  return StringsParser(text, error).parse();
}

}  // namespace macplat
