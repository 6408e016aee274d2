// The text of the cleanup list "cleanup.xml" that both editions write: root `Products`, a
// `Properties` element whose `Property` "eulaAccepted" holds "1", then one element per group,
// each product found installed a commented-out line `<!--<Product productName="…"
// version="…"/>-->`. An administrator selects a product by removing the two comment markers,
// which leaves a `Product` element with the exact name and version.
//
// The content and its escaping are the same for both editions; how the lines are laid out
// differs and is given by a CleanupListLayout.
//
// Thread safety: plain functions of their arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// A name or version as the text of an attribute inside a comment: "&", "<", ">" and '"' as
// entities; line ends and tabs as character references, so that the uncommented value keeps
// them (an attribute value's literal white space reads as a blank); every "-" as "&#45;", so
// that the comment holds no "-" of the text at all and no name can end it early or make it
// ill-formed, wherever the text stands. Decoding the result gives the text back exactly.
// Nullopt for a text holding a control character XML cannot carry, not even as a reference.
std::optional<std::string> escapeForComment(std::string_view text);

// Whether a list can carry the product: both its name and its version can be escaped.
bool cleanupListCanCarry(std::string_view name, std::string_view version);

struct CleanupListEntry {
  std::string name;
  std::string version;
};

struct CleanupListGroup {
  std::string_view name;
  std::vector<CleanupListEntry> entries;
};

// How an edition lays the list out.
struct CleanupListLayout {
  // The file starts with the UTF-8 byte-order mark.
  bool byteOrderMark = false;
  // What ends each line.
  std::string_view lineBreak = "\n";
  // Put before the tags of `Properties` and of each group.
  std::string_view groupIndent;
  // Put before each property and each product line.
  std::string_view entryIndent;
  // A group without entries is written as the empty element "<Name />"; otherwise it is left
  // out (a group whose entries XML cannot carry is still written, empty).
  bool emptyGroupsWritten = false;
  // The property "removeGlimraPlayer" is offered as a commented-out line after "eulaAccepted".
  bool playerRemovalOffered = false;
  // The last line, "</Products>", ends with a line break too.
  bool lineBreakAtEnd = false;
};

// The macOS edition's list, as its platform's pretty-printing XML writer lays it out: every
// group, nested lines indented by four blanks.
inline constexpr CleanupListLayout kMacCleanupListLayout{.byteOrderMark = false,
                                                         .lineBreak = "\n",
                                                         .groupIndent = "    ",
                                                         .entryIndent = "        ",
                                                         .emptyGroupsWritten = true,
                                                         .playerRemovalOffered = false,
                                                         .lineBreakAtEnd = true};

// The Windows edition's list, a text file of its target: byte-order mark, CR LF line ends,
// entries indented by a tab, only the groups that were filled, and the player's property.
inline constexpr CleanupListLayout kWindowsCleanupListLayout{.byteOrderMark = true,
                                                             .lineBreak = "\r\n",
                                                             .groupIndent = "",
                                                             .entryIndent = "\t",
                                                             .emptyGroupsWritten = false,
                                                             .playerRemovalOffered = true,
                                                             .lineBreakAtEnd = false};

// The whole text of a list with `groups` in the order given. A product the list cannot carry
// (see cleanupListCanCarry) is left out.
std::string cleanupListText(std::span<const CleanupListGroup> groups, const CleanupListLayout& layout);

}  // namespace formats
