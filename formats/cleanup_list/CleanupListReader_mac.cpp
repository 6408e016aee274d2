/*
 * Reads a parsed cleanup list with pugixml. licenceAccepted and selectedProducts query absolute
 * XPath paths from the document root, while unknownGroups walks the root's element children
 * against a fixed list of known names.
 */
#include "formats/cleanup_list/CleanupListReader_mac.h"

#include <algorithm>
#include <iterator>

namespace formats {
namespace {

constexpr std::string_view kKnownChildren[] = {"Properties", "Skyvault", "YAV", "KorvoIdCredentials",
                                               "LS6",        "LS5",      "LS4", "LS3"};

}  // namespace

bool licenceAccepted(pugi::xml_node root) {
  // The path is absolute, so a root not named "Products" yields no match and false.
  for (const pugi::xpath_node& property : root.select_nodes("/Products/Properties/Property")) {
    const pugi::xml_node node = property.node();
    if (std::string_view(node.attribute("name").value()) == "eulaAccepted" &&
        std::string_view(node.child_value()) == "1") {
      return true;
    }
  }
  return false;
}

std::vector<std::string> unknownGroups(pugi::xml_node root) {
  std::vector<std::string> unknown;
  for (const pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    // The match is exact and case-sensitive, so "products" is reported as unknown.
    if (std::ranges::find(kKnownChildren, std::string_view(child.name())) == std::end(kKnownChildren)) {
      unknown.emplace_back(child.name());
    }
  }
  return unknown;
}

pugi::xpath_node_set selectedProducts(pugi::xml_node root, std::string_view group) {
  const std::string query = "/Products/" + std::string(group) + "/Product";
  return root.select_nodes(query.c_str());
}

}  // namespace formats
