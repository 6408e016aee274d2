/*
 * Reads the macOS removal list straight from a parsed pugixml tree, with no index.
 * findListedProduct walks only the root's direct `Product` children, and listedLeaves walks a
 * product's direct containers, collecting each leaf's full text through textOf. Nothing is cached,
 * so every result reflects the tree at call time.
 */
#include "formats/removal_list/ProductRemovalList_mac.h"

namespace formats {
namespace {

// The element's whole text: its text and CDATA descendants joined, as the platform's reader
// gives an element's string value.
std::string textOf(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node node = element.first_child(); node && node != element;) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    if (node != element) node = node.next_sibling();
  }
  return text;
}

}  // namespace

bool isUsableProductRemovalList(pugi::xml_node root) {
  // The tests show that a null root and a `Products` holding only a commented-out `Product` both
  // give false.
  return std::string_view(root.name()) == "Products" && root.child("Product");
}

pugi::xml_node findListedProduct(pugi::xml_node root, std::string_view name, std::string_view version) {
  if (std::string_view(root.name()) != "Products") return {};
  for (pugi::xml_node product : root.children("Product")) {
    const pugi::xml_attribute productName = product.attribute("productName");
    const pugi::xml_attribute productVersion = product.attribute("version");
    // A missing attribute never matches, even when the value asked for is empty.
    if (productName && productVersion && name == productName.value() && version == productVersion.value()) {
      return product;
    }
  }
  return {};
}

std::vector<std::string> listedLeaves(pugi::xml_node product, std::string_view container, std::string_view leaf) {
  std::vector<std::string> leaves;
  for (pugi::xml_node folder : product.children()) {
    // Containers are only direct children of the product, and leaves only direct children of a
    // container. A leaf nested one level deeper is skipped, while several containers of the same
    // name all contribute.
    if (folder.type() != pugi::node_element || container != folder.name()) continue;
    for (pugi::xml_node element : folder.children()) {
      if (element.type() == pugi::node_element && leaf == element.name()) leaves.push_back(textOf(element));
    }
  }
  return leaves;
}

}  // namespace formats
