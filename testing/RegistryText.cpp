/*
 * Converts between the registry text format and the image's registry. importRegText reads the text
 * line by line and keeps one open key that the value and mark lines after it apply to.
 * exportRegText walks a key depth-first and writes the same format back. Values go through
 * readValue and writeValue, which are paired so that exported text reads back to the same type and
 * bytes, with hex(type) used whenever a readable form would not give that. On import, every
 * malformed line or failed registry call ends in fail, which throws with the line number.
 */
#include "testing/RegistryText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace testing_support {
namespace {

using winplat::RegKey;
using winplat::RegValue;

// Passed with every open, create and delete, so paths name the 64-bit stored view and no 32-bit
// redirection is applied.
constexpr std::uint32_t kStored = winplat::KEY_WOW64_64KEY;

// Marked noreturn so the parsers can end a path with fail and need no return after it.
[[noreturn]] void fail(size_t line, const std::string& what) {
  throw std::runtime_error("registry text line " + std::to_string(line) + ": " + what);
}

// Splits "ROOT\rest" into a predefined key and the rest; false for an unknown root.
bool splitRoot(std::string_view path, RegKey* root, std::wstring* rest) {
  // With no backslash, slash is npos, so the whole path is the root name and rest becomes empty:
  // "HKLM" gives the local machine root with an empty rest, and "HKCU\Software\X" gives the
  // current user root with L"Software\X".
  const size_t slash = path.find('\\');
  const std::string_view name = path.substr(0, slash);
  struct Root {
    const char* longName;
    const char* shortName;
    RegKey key;
  };
  static constexpr Root roots[] = {{"HKEY_LOCAL_MACHINE", "HKLM", winplat::HKEY_LOCAL_MACHINE},
                                   {"HKEY_USERS", "HKU", winplat::HKEY_USERS},
                                   {"HKEY_CLASSES_ROOT", "HKCR", winplat::HKEY_CLASSES_ROOT},
                                   {"HKEY_CURRENT_USER", "HKCU", winplat::HKEY_CURRENT_USER}};
  for (const Root& candidate : roots) {
    // Names compare case-sensitively, so "hklm" is an unknown root.
    if (name == candidate.longName || name == candidate.shortName) {
      *root = candidate.key;
      *rest = slash == std::string_view::npos ? std::wstring() : winplat::utf8ToWide(path.substr(slash + 1));
      return true;
    }
  }
  return false;
}

// Reads a quoted text at `at`; moves `at` past the closing quote.
std::string readQuoted(std::string_view line, size_t* at, size_t lineNumber) {
  if (*at >= line.size() || line[*at] != '"') fail(lineNumber, "expected a quoted text");
  std::string text;
  for (size_t index = *at + 1; index < line.size(); ++index) {
    // A backslash takes the next character literally, whatever it is, so \n reads as "n". A
    // backslash that is the last character is kept, and the loop then fails as unterminated.
    // Example: "a\"b" yields a"b, with at just past the closing quote.
    if (line[index] == '\\' && index + 1 < line.size()) {
      text.push_back(line[++index]);
    } else if (line[index] == '"') {
      *at = index + 1;
      return text;
    } else {
      text.push_back(line[index]);
    }
  }
  fail(lineNumber, "unterminated quoted text");
}

// Inverse of readQuoted: only quote and backslash get a backslash, which is all readQuoted needs
// to give the text back.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  for (char character : text) {
    if (character == '"' || character == '\\') quoted.push_back('\\');
    quoted.push_back(character);
  }
  return quoted + "\"";
}

std::uint64_t readHexNumber(std::string_view text, size_t lineNumber, int maxDigits) {
  // maxDigits bounds the length so the result fits: 8 digits for a DWORD, 16 for a QWORD, 2 for a
  // byte. Empty text fails, and so does any prefix or sign, since x, + and - are not hex digits.
  if (text.empty() || text.size() > static_cast<size_t>(maxDigits)) fail(lineNumber, "bad number");
  std::uint64_t number = 0;
  for (char digit : text) {
    const int value = std::isxdigit(static_cast<unsigned char>(digit)) == 0 ? -1
                      : digit <= '9'                                         ? digit - '0'
                                                                             : (std::tolower(digit) - 'a' + 10);
    if (value < 0) fail(lineNumber, "bad number");
    // Example "2a": 0*16+2 = 2, then 2*16+10 = 42.
    number = number * 16 + static_cast<std::uint64_t>(value);
  }
  return number;
}

std::string readHexBytes(std::string_view text, size_t lineNumber) {
  std::string bytes;
  size_t start = 0;
  while (start < text.size()) {
    // Pieces run up to each comma or the end: "01,02,ff" gives three bytes. Empty text gives no
    // bytes, a trailing comma is accepted, and an empty piece as in "01,,02" fails as a bad
    // number.
    const size_t comma = std::min(text.find(',', start), text.size());
    bytes.push_back(static_cast<char>(readHexNumber(text.substr(start, comma - start), lineNumber, 2)));
    start = comma + 1;
  }
  return bytes;
}

RegValue readValue(std::string_view data, size_t lineNumber) {
  // Returns what follows a prefix already matched by starts_with.
  auto after = [&](std::string_view prefix) { return data.substr(prefix.size()); };
  size_t at = 0;
  // A leading quote means plain REG_SZ, and nothing may follow the closing quote.
  if (!data.empty() && data[0] == '"') {
    const std::string text = readQuoted(data, &at, lineNumber);
    if (at != data.size()) fail(lineNumber, "text after the value");
    return RegValue::string(winplat::utf8ToWide(text));
  }
  if (data.starts_with("expand:")) {
    const std::string_view rest = after("expand:");
    const std::string text = readQuoted(rest, &at, lineNumber);
    if (at != rest.size()) fail(lineNumber, "text after the value");
    return RegValue::string(winplat::utf8ToWide(text), winplat::REG_EXPAND_SZ);
  }
  if (data.starts_with("multi:")) {
    const std::string_view rest = after("multi:");
    std::vector<std::wstring> texts;
    // Each item must be quoted and followed by a comma or the end. "multi:" alone gives an empty
    // list, and a comma after the last item is accepted.
    while (at < rest.size()) {
      texts.push_back(winplat::utf8ToWide(readQuoted(rest, &at, lineNumber)));
      if (at < rest.size() && rest[at++] != ',') fail(lineNumber, "expected a comma");
    }
    return RegValue::multiString(texts);
  }
  if (data.starts_with("dword:")) {
    // At most 8 digits were allowed, so the cast to 32 bits loses nothing.
    return RegValue::dword(static_cast<std::uint32_t>(readHexNumber(after("dword:"), lineNumber, 8)));
  }
  if (data.starts_with("qword:")) return RegValue::qword(readHexNumber(after("qword:"), lineNumber, 16));
  if (data.starts_with("hex:")) return RegValue::binary(readHexBytes(after("hex:"), lineNumber));
  if (data.starts_with("hex(")) {
    // The type sits between "hex(" (four characters) and the first "):", so "hex(7):61,00" gives
    // type 7 and the bytes 61 00.
    const size_t close = data.find("):");
    if (close == std::string_view::npos) fail(lineNumber, "bad hex type");
    const auto type = static_cast<std::uint32_t>(readHexNumber(data.substr(4, close - 4), lineNumber, 8));
    return RegValue::binary(readHexBytes(data.substr(close + 2), lineNumber), type);
  }
  fail(lineNumber, "unknown value kind");
}

std::string hexNumber(std::uint64_t number, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Fills right to left, one nibble at a time, so hexNumber(42, 8) is "0000002a". Bits beyond the
  // given digit count are dropped.
  std::string text(static_cast<size_t>(digits), '0');
  for (int index = digits - 1; index >= 0; --index, number >>= 4) text[static_cast<size_t>(index)] = kDigits[number & 0xF];
  return text;
}

std::string hexBytes(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) {
    if (!text.empty()) text.push_back(',');
    text += hexNumber(static_cast<unsigned char>(byte), 2);
  }
  return text;
}

std::string writeValue(const RegValue& value) {
  const auto textOf = [](const std::wstring& text) { return quote(winplat::wideToUtf8(text)); };
  // True when the data is a whole number of two-byte units ending in two zero bytes.
  const bool terminated = value.data.size() >= 2 && value.data.size() % 2 == 0 &&
                          value.data.compare(value.data.size() - 2, 2, std::string(2, '\0')) == 0;
  switch (value.type) {
    case winplat::REG_SZ:
      // The quoted form is written only when RegValue::string rebuilds an equal value. A string
      // without the terminator, or with extra bytes, goes out in the hex form with its type
      // instead.
      if (terminated && RegValue::string(value.asString()) == value) return textOf(value.asString());
      break;
    case winplat::REG_EXPAND_SZ:
      if (terminated && RegValue::string(value.asString(), value.type) == value) return "expand:" + textOf(value.asString());
      break;
    case winplat::REG_MULTI_SZ:
      if (RegValue::multiString(value.asMultiString()) == value) {
        std::string text;
        for (const std::wstring& part : value.asMultiString()) {
          if (!text.empty()) text.push_back(',');
          text += textOf(part);
        }
        return "multi:" + text;
      }
      break;
    case winplat::REG_DWORD:
      // A DWORD or QWORD of the wrong length falls through to the hex(type) form.
      if (value.data.size() == 4) return "dword:" + hexNumber(value.asDword(), 8);
      break;
    case winplat::REG_QWORD:
      if (value.data.size() == 8) return "qword:" + hexNumber(value.asQword(), 16);
      break;
    case winplat::REG_BINARY:
      // REG_BINARY needs no check: hex: writes every byte, and readValue takes every byte back as
      // it is.
      return "hex:" + hexBytes(value.data);
    default:
      break;
  }
  // Bytes that the readable forms would not give back exactly.
  char type[16];
  // "hex(", at most eight hex digits and "):" fit the 16-byte buffer together with the terminator.
  std::snprintf(type, sizeof type, "hex(%x):", value.type);
  return type + hexBytes(value.data);
}

void exportKey(RegKey key, const std::string& path, std::string* out) {
  *out += "[" + path + "]\n";
  bool undeletable = false;
  // The status is not checked: if the call fails, undeletable stays false and no mark is written.
  winplat::regIsUndeletable(key, &undeletable);
  if (undeletable) *out += "!undeletable\n";
  std::wstring name;
  RegValue value;
  // Values are read by index until the enumeration stops returning success. The empty name is the
  // default value and is written as @.
  for (std::uint32_t index = 0; winplat::regEnumValue(key, index, &name, &value) == winplat::ERROR_SUCCESS; ++index) {
    *out += (name.empty() ? std::string("@") : quote(winplat::wideToUtf8(name))) + "=" + writeValue(value) + "\n";
  }
  for (std::uint32_t index = 0; winplat::regEnumKey(key, index, &name) == winplat::ERROR_SUCCESS; ++index) {
    RegKey child = 0;
    // A sub-key that cannot be opened is left out of the text, with no error.
    if (winplat::regOpenKey(key, name, winplat::KEY_READ | kStored, &child) != winplat::ERROR_SUCCESS) continue;
    // Recursion writes each sub-key's whole subtree before the next sibling, with names joined to
    // the parent path by backslashes.
    exportKey(child, path + "\\" + winplat::wideToUtf8(name), out);
    winplat::regCloseKey(child);
  }
}

}  // namespace

void importRegText(std::string_view text) {
  // Closer closes whatever key is open when the function leaves, including when fail throws
  // partway through.
  RegKey current = 0;
  struct Closer {
    RegKey* key;
    ~Closer() {
      if (*key != 0) winplat::regCloseKey(*key);
    }
  } closer{&current};
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline ends at the end of the text.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so error numbers match the lines of the
    // text.
    ++lineNumber;
    // Stripping a trailing CR makes CRLF text parse like LF text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') fail(lineNumber, "unterminated key");
      // The previous key is closed at each section line. After a delete section current stays 0,
      // so a value line there fails as outside a key.
      if (current != 0) winplat::regCloseKey(current), current = 0;
      const bool remove = line.size() > 1 && line[1] == '-';
      RegKey root = 0;
      std::wstring rest;
      // Strips the brackets and, for a delete, the dash: "[-HKLM\A]" (9 characters) gives
      // substr(2, 6) = "HKLM\A". "[]" and "[-]" leave an empty name, which fails as an unknown
      // root.
      if (!splitRoot(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)), &root, &rest)) {
        fail(lineNumber, "unknown root");
      }
      if (remove) {
        const int status = winplat::detail::regDeleteTreeAsService(root, rest, kStored);
        // A key that is already gone counts as deleted, so the same text can be imported twice.
        if (status != winplat::ERROR_SUCCESS && status != winplat::ERROR_FILE_NOT_FOUND) {
          fail(lineNumber, "cannot delete the key: " + std::to_string(status));
        }
        continue;
      }
      // The key stays open in current for the value and mark lines that follow it.
      const int status = winplat::regCreateKey(root, rest, winplat::KEY_ALL_ACCESS | kStored, &current);
      if (status != winplat::ERROR_SUCCESS) fail(lineNumber, "cannot create the key: " + std::to_string(status));
      continue;
    }
    if (current == 0) fail(lineNumber, "a value outside a key");
    if (line == "!undeletable") {
      // The empty sub-key name marks current itself.
      if (winplat::regSetUndeletable(current, L"", kStored, true) != winplat::ERROR_SUCCESS) {
        fail(lineNumber, "cannot mark the key");
      }
      continue;
    }
    size_t at = 0;
    std::string name;
    // A bare @ gives the empty name, which is the default value. A quoted "@" is an ordinary value
    // named @.
    if (line[0] == '@') {
      at = 1;
    } else {
      name = readQuoted(line, &at, lineNumber);
    }
    if (at >= line.size() || line[at] != '=') fail(lineNumber, "expected \"=\"");
    const std::string_view data = line.substr(at + 1);
    const std::wstring wideName = winplat::utf8ToWide(name);
    int status;
    if (data == "-") {
      status = winplat::regDeleteValue(current, wideName);
      // Deleting an absent value is not an error.
      if (status == winplat::ERROR_FILE_NOT_FOUND) status = winplat::ERROR_SUCCESS;
    } else {
      // readValue throws on a malformed value before anything is written.
      status = winplat::regSetValue(current, wideName, readValue(data, lineNumber));
    }
    if (status != winplat::ERROR_SUCCESS) fail(lineNumber, "cannot write the value: " + std::to_string(status));
  }
}

std::string exportRegText(std::string_view keyPath) {
  RegKey root = 0;
  std::wstring rest;
  // An unknown root throws std::invalid_argument, not the runtime_error that import uses.
  if (!splitRoot(keyPath, &root, &rest)) throw std::invalid_argument("unknown registry root in " + std::string(keyPath));
  RegKey key = 0;
  // Any failure to open, not only a missing key, gives empty text.
  if (winplat::regOpenKey(root, rest, winplat::KEY_READ | kStored, &key) != winplat::ERROR_SUCCESS) return {};
  std::string out;
  // keyPath is used verbatim as the first header, so a short root name stays short:
  // "HKLM\SOFTWARE" exports as "[HKLM\SOFTWARE]", and its sub-keys appear under that prefix.
  exportKey(key, std::string(keyPath), &out);
  winplat::regCloseKey(key);
  return out;
}

}  // namespace testing_support
