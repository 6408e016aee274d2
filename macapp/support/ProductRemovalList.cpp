/*
 * Reads the bundle's removal list without following links and answers lookups on the parsed
 * document: the root must be "Products", a product is found by its exact name and version
 * attributes, and its leaves are the texts of named elements inside named containers.
 */
#include "macapp/support/ProductRemovalList.h"

#include <optional>

#include "platform/image/MachineFs.h"

namespace krvt {
namespace {

// The element's whole text: its text and CDATA descendants joined, as the platform's reader
// gives an element's string value.
std::string textOf(pugi::xml_node element) {
  std::string text;
  // Walks the descendants in document order without recursion: it goes down to a first child when
  // there is one, otherwise up until an ancestor has a next sibling, and stops on returning to the
  // element. For <Path>a<![CDATA[b]]><i>c</i></Path> the text is "abc"; an element without
  // children gives "".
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

XmlRootNode readProductRemovalList(std::string_view path, std::string_view bundlePath) {
  const std::optional<std::string> text = machine::readFile(path, machine::noFollow(std::string(bundlePath)));
  if (!text) return {};
  return XmlRootNode::parse(*text);
}

bool isUsableProductRemovalList(const XmlRootNode& list) {
  const pugi::xml_node root = list.element();
  return std::string_view(root.name()) == "Products" && root.child("Product");
}

pugi::xml_node findListedProduct(const XmlRootNode& list, std::string_view name, std::string_view version) {
  const pugi::xml_node root = list.element();
  if (std::string_view(root.name()) != "Products") return {};
  for (pugi::xml_node product : root.children("Product")) {
    const pugi::xml_attribute productName = product.attribute("productName");
    const pugi::xml_attribute productVersion = product.attribute("version");
    // Both attributes must be present and equal byte for byte; the first matching Product wins, so
    // a later duplicate is never returned.
    if (productName && productVersion && name == productName.value() && version == productVersion.value()) {
      return product;
    }
  }
  return {};
}

std::vector<std::string> listedLeaves(pugi::xml_node product, std::string_view container, std::string_view leaf) {
  std::vector<std::string> leaves;
  for (pugi::xml_node folder : product.children()) {
    if (folder.type() != pugi::node_element || container != folder.name()) continue;
    for (pugi::xml_node element : folder.children()) {
      if (element.type() == pugi::node_element && leaf == element.name()) leaves.push_back(textOf(element));
    }
  }
  return leaves;
}

}  // namespace krvt
