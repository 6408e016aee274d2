/*
 * Turns XML property-list text into a tree of PlistValue using pugixml. Converter walks the parsed
 * nodes recursively: value picks a converter by element name, and dict and array call back into
 * value with a depth one higher. Every step returns nullopt on failure, and fail records only the
 * first message. parsePropertyList checks the document's shape before converting, and
 * readPropertyList reads the file from the image and puts the path in front of any parse error.
 */
#include "platform/mac/PropertyList.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <pugixml.hpp>

#include "formats/xml/XmlText.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/Base64.h"

namespace macplat {
namespace {

// Deeper nesting than any real property list has; the limit keeps hostile input from
// exhausting the stack.
constexpr int kMaximumDepth = 256;

// Comments, processing instructions and the document type are skipped. Escapes are decoded
// by decodeXmlText so that a reference to a declared entity fails instead of being left in
// the text. A text of white space alone is kept where it is an element's only content, so
// "<string> </string>" keeps its value.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_eol | pugi::parse_ws_pcdata_single;

// A message from its parts, appended in order: a short literal prepended to a temporary
// string ("<" + name) sends GCC 12's optimiser into a false -Wrestrict warning.
[[nodiscard]] std::string message(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// Its only state is the caller's error pointer, which it does not own and which may be null.
class Converter {
 public:
  explicit Converter(std::string* error) : error_(error) {}

  // The value inside <plist> has depth 1, and each level of nesting adds 1. A value at depth 257
  // fails, whether it is a container or a leaf.
  [[nodiscard]] std::optional<PlistValue> value(pugi::xml_node element, int depth) {
    if (depth > kMaximumDepth) return fail("nesting deeper than " + std::to_string(kMaximumDepth));
    const std::string_view name = element.name();
    if (name == "dict") return dict(element, depth);
    if (name == "array") return array(element, depth);
    // True and false are handled before textOf because they must be empty, not hold text.
    if (name == "true" || name == "false") return boolean(element);
    // Text is taken before unknown names are checked, so "<foo><bar/></foo>" reports "element
    // inside <foo>" rather than an unknown element.
    std::optional<std::string> text = textOf(element);
    if (!text) return std::nullopt;
    // A date's text is kept as it is, with no check of its form.
    if (name == "string" || name == "date") return PlistValue{std::move(*text)};
    if (name == "integer") return integer(*text);
    if (name == "real") return real(*text);
    if (name == "data") return data(*text);
    return fail(message({"unknown element <", name, ">"}));
  }

  // Returning nullopt_t lets any method that returns an optional write "return fail(...)".
  std::nullopt_t fail(std::string what) {
    // Since the error is cleared at the start of each parse, a non-empty string means an earlier
    // failure, and that first message is kept.
    if (error_ != nullptr && error_->empty()) *error_ = std::move(what);
    return std::nullopt;
  }

  // The element children of a container; text other than white space between them fails.
  [[nodiscard]] std::optional<std::vector<pugi::xml_node>> children(pugi::xml_node container) {
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node child : container.children()) {
      if (child.type() == pugi::node_element) {
        elements.push_back(child);
      } else if (child.type() != pugi::node_pcdata || !isBlank(child.value())) {
        return fail(message({"text inside <", container.name(), ">"}));
      }
    }
    return elements;
  }

 private:
  [[nodiscard]] static bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  }

  [[nodiscard]] static std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // For example, "  42\n" gives "42", and text of white space alone gives an empty view.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }

  [[nodiscard]] std::optional<PlistValue> dict(pugi::xml_node element, int depth) {
    std::optional<std::vector<pugi::xml_node>> elements = children(element);
    if (!elements) return std::nullopt;
    // A lone "<key>a</key>" fails here, before any key is read.
    if (elements->size() % 2 != 0) return fail("<dict> with a key and no value");
    PlistDict entries;
    for (std::size_t i = 0; i < elements->size(); i += 2) {
      // Keys must be at even positions, so "<string/><key>a</key>" fails on its first element.
      if (std::strcmp((*elements)[i].name(), "key") != 0) return fail("<dict> value without <key>");
      std::optional<std::string> key = textOf((*elements)[i]);
      if (!key) return std::nullopt;
      std::optional<PlistValue> item = value((*elements)[i + 1], depth + 1);
      if (!item) return std::nullopt;
      // emplace never overwrites an entry; a false .second means the key was already there. Keys
      // are compared exactly, so "A" and "a" are two keys.
      if (!entries.emplace(*key, std::move(*item)).second)
        return fail(message({"duplicate key \"", *key, "\""}));
    }
    return PlistValue{std::move(entries)};
  }

  [[nodiscard]] std::optional<PlistValue> array(pugi::xml_node element, int depth) {
    std::optional<std::vector<pugi::xml_node>> elements = children(element);
    if (!elements) return std::nullopt;
    PlistArray items;
    for (pugi::xml_node child : *elements) {
      std::optional<PlistValue> item = value(child, depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return PlistValue{std::move(items)};
  }

  [[nodiscard]] std::optional<PlistValue> boolean(pugi::xml_node element) {
    // A blank text that is the element's only content is kept by the parse options, so "<true>
    // </true>" fails here.
    if (element.first_child()) return fail(message({"<", element.name(), "> is not empty"}));
    return PlistValue{std::strcmp(element.name(), "true") == 0};
  }

  [[nodiscard]] std::optional<PlistValue> integer(std::string_view text) {
    text = trimmed(text);
    // from_chars does not take a leading '+', so it is removed first: " +17 " gives 17. "12abc"
    // fails because parsing stops before the end, and a value outside int64 fails with
    // result_out_of_range.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return fail(message({"bad <integer> \"", text, "\""}));
    }
    return PlistValue{number};
  }

  [[nodiscard]] std::optional<PlistValue> real(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0;
    // The same rules hold for reals, such as "3.5" or "1e3".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return fail(message({"bad <real> \"", text, "\""}));
    }
    return PlistValue{number};
  }

  [[nodiscard]] std::optional<PlistValue> data(std::string_view text) {
    std::optional<std::string> bytes = decodeBase64SkippingWhiteSpace(text);
    if (!bytes) return fail("bad base64 in <data>");
    return PlistValue{std::move(*bytes)};
  }

  // The character data of a leaf element, decoded; an element inside it fails.
  [[nodiscard]] std::optional<std::string> textOf(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child : element.children()) {
      // CDATA is taken word for word, while character data is decoded, and the pieces are joined
      // in order: "a<![CDATA[&]]>b" gives "a&b".
      if (child.type() == pugi::node_cdata) {
        text += child.value();
      } else if (child.type() == pugi::node_pcdata) {
        std::optional<std::string> decoded = formats::decodeXmlText(child.value());
        if (!decoded)
          return fail(message({"undefined or malformed reference in <", element.name(), ">"}));
        text += *decoded;
      } else {
        return fail(message({"element inside <", element.name(), ">"}));
      }
    }
    // An empty element gives "", so "<string/>" is an empty string and "<integer/>" later fails in
    // integer.
    return text;
  }

  std::string* error_;
};

}  // namespace

std::optional<PlistValue> parsePropertyList(std::string_view xmlText, std::string* error) {
  // Clearing the error is needed because fail writes only into an empty string.
  if (error != nullptr) error->clear();
  Converter converter(error);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xmlText.data(), xmlText.size(), kParseOptions, pugi::encoding_auto);
  if (!parsed) {
    return converter.fail(std::string("not XML: ") + parsed.description() + " at offset " +
                          std::to_string(parsed.offset));
  }
  // The document must hold exactly one element, and it must be named plist.
  std::optional<std::vector<pugi::xml_node>> top = converter.children(document);
  if (!top) return std::nullopt;
  if (top->size() != 1 || std::strcmp(top->front().name(), "plist") != 0) {
    return converter.fail("the document is not a <plist>");
  }
  std::optional<std::vector<pugi::xml_node>> values = converter.children(top->front());
  if (!values) return std::nullopt;
  // A plist with no value, or with two values, fails.
  if (values->size() != 1) return converter.fail("<plist> does not hold exactly one value");
  return converter.value(values->front(), 1);
}

std::optional<PlistValue> readPropertyList(std::string_view machinePath, std::string* error) {
  if (error != nullptr) error->clear();
  std::optional<std::string> text = machine::readFile(machinePath);
  if (!text) {
    // A read failure gives lastError as it stands, with no path added, unlike a parse failure.
    if (error != nullptr) *error = machine::lastError();
    return std::nullopt;
  }
  // Parsing goes into a local string so that the path can be put in front: "/x.plist: duplicate
  // key \"a\"".
  std::string parseError;
  std::optional<PlistValue> value = parsePropertyList(*text, &parseError);
  if (!value && error != nullptr) *error = std::string(machinePath) + ": " + parseError;
  return value;
}

}  // namespace macplat
