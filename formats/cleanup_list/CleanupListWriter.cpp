/*
 * Builds the text of a cleanup list line by line. cleanupListText writes the fixed header and
 * properties, appendGroup adds each group with its products as commented-out Product lines, and
 * the lines are then joined with the layout's break. Names and versions pass through
 * escapeForComment, and an entry it refuses is dropped from its group.
 */
#include "formats/cleanup_list/CleanupListWriter.h"

#include <algorithm>

namespace formats {
namespace {

using Lines = std::vector<std::string>;

// A control character that XML cannot hold, not even as a character reference.
bool notCarried(char c) {
  // The unsigned cast keeps UTF-8 bytes of 0x80 and above, which are negative as signed char, from
  // counting as control characters.
  return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

void appendGroup(Lines& lines, const CleanupListGroup& group, const CleanupListLayout& layout) {
  const std::string indent(layout.groupIndent);
  const std::string name(group.name);
  if (group.entries.empty()) {
    if (layout.emptyGroupsWritten) lines.push_back(indent + "<" + name + " />");
    return;
  }
  // A group whose entries are all refused is still written with its open and close tags and
  // nothing between them.
  lines.push_back(indent + "<" + name + ">");
  for (const CleanupListEntry& entry : group.entries) {
    const std::optional<std::string> productName = escapeForComment(entry.name);
    const std::optional<std::string> version = escapeForComment(entry.version);
    if (!productName || !version) continue;
    lines.push_back(std::string(layout.entryIndent) + "<!--<Product productName=\"" + *productName +
                    "\" version=\"" + *version + "\"/>-->");
  }
  lines.push_back(indent + "</" + name + ">");
}

}  // namespace

// Works one character at a time; for example "a--b" becomes "a&#45;&#45;b" and "A & B" becomes "A
// &amp; B".
std::optional<std::string> escapeForComment(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '-':
        escaped += "&#45;";
        break;
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      default:
        if (notCarried(c)) return std::nullopt;
        escaped += c;
    }
  }
  return escaped;
}

bool cleanupListCanCarry(std::string_view name, std::string_view version) {
  // Tests exactly the characters that escapeForComment refuses, so the two agree.
  return std::none_of(name.begin(), name.end(), notCarried) && std::none_of(version.begin(), version.end(), notCarried);
}

std::string cleanupListText(std::span<const CleanupListGroup> groups, const CleanupListLayout& layout) {
  const std::string groupIndent(layout.groupIndent);
  const std::string entryIndent(layout.entryIndent);
  Lines lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<Products>", groupIndent + "<Properties>",
                 entryIndent + "<Property name=\"eulaAccepted\">1</Property>"};
  if (layout.playerRemovalOffered) {
    lines.push_back(entryIndent + "<!--<Property name=\"removeGlimraPlayer\">1</Property>-->");
  }
  lines.push_back(groupIndent + "</Properties>");
  for (const CleanupListGroup& group : groups) appendGroup(lines, group, layout);
  lines.emplace_back("</Products>");

  std::string text = layout.byteOrderMark ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines; with the Windows layout the text ends at "</Products>" with no
    // final CR LF.
    if (i > 0) text += layout.lineBreak;
    text += lines[i];
  }
  if (layout.lineBreakAtEnd) text += layout.lineBreak;
  return text;
}

}  // namespace formats
