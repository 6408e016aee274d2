// The strings-file parser, shared by the resource sources and the build-time generator of
// tools/, which compiles this file into itself.
#include <charconv>
#include <map>
#include <string>
#include <string_view>

namespace winplat {

// Lines are counted from 1, including blank and comment lines, so an error names the line as it is
// in the file. A last line without a newline is still parsed, and empty text succeeds with an
// empty map.
bool parseResourceStrings(std::string_view text, std::map<int, std::string>* out, std::string* error) {
  out->clear();
  size_t lineNumber = 0;
  size_t start = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNumber) + ": " + what;
    out->clear();
    return false;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Accepts CRLF endings by dropping a single trailing carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a '#' in the first column makes a comment; " #x" is an error because it has no '='.
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates the id, so the text may contain more of them: "5=a=b" gives id
    // 5 and the text "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected <id>=<text>");
    int id = -1;
    const std::string_view number = line.substr(0, equals);
    // from_chars takes no sign or spaces, and the end-pointer test rejects "12a". "-1" parses but
    // is refused by id < 0.
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), id);
    if (number.empty() || parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || id < 0 ||
        id > 65535) {
      return fail("bad id \"" + std::string(number) + "\"");
    }
    std::string value;
    const std::string_view raw = line.substr(equals + 1);
    // The compiled table keeps zero-terminated texts.
    if (raw.find('\0') != std::string_view::npos) return fail("a zero byte in the text");
    for (size_t index = 0; index < raw.size(); ++index) {
      if (raw[index] != '\\') {
        value.push_back(raw[index]);
        continue;
      }
      // "abc\" is refused rather than keeping a lone backslash.
      if (++index == raw.size()) return fail("a backslash ends the line");
      switch (raw[index]) {
        case 'n': value.push_back('\n'); break;
        case 't': value.push_back('\t'); break;
        case '\\': value.push_back('\\'); break;
        default: return fail(std::string("unknown escape \\") + raw[index]);
      }
    }
    // emplace reports false for an id already present; fail clears *out, so a caller never sees
    // part of a file.
    if (!out->emplace(id, std::move(value)).second) return fail("id " + std::to_string(id) + " given twice");
  }
  return true;
}

}  // namespace winplat
