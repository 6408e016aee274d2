#include <pugixml.hpp>

#include <stdexcept>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/XmlText.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/front/Backups.h"
#include "wincleaner/Pellow/front/CleanupList.h"
#include "wincleaner/Pellow/front/SilentRoads.h"

namespace pellow {
namespace {

// Entities are decoded by decodeXmlText, which refuses every reference but the five of XML and
// character references; the parser itself expands nothing.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_doctype;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The text content of an element: its character data decoded, CDATA as written.
std::optional<std::string> elementText(const pugi::xml_node& element) {
  std::string text;
  for (const pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_pcdata) {
      const std::optional<std::string> decoded = macplat::decodeXmlText(child.value());
      if (!decoded) return std::nullopt;
      text += *decoded;
    }
  }
  return text;
}

bool isOldestSuite(std::string_view suite) { return suite == "LS3" || suite == "LS4"; }

std::string describe(const CleanupProduct& product) {
  std::string text = "Name: " + product.name + ", Version: " + product.version + ", Code: " + product.code;
  if (isOldestSuite(product.suite)) text += ", Session: " + product.session;
  return text;
}

std::string windowsError(int status) { return "Windows error " + std::to_string(status); }

// The list's bytes; throws with the reason when it cannot be read.
std::string readList(const std::string& file) {
  std::string machinePath;
  const int status = winplat::toMachinePath(winplat::utf8ToWide(file), &machinePath);
  if (status != 0) throw std::runtime_error("Error parsing XML. Ex: " + windowsError(status));
  const std::optional<std::string> bytes = machine::readFile(machinePath);
  if (!bytes) throw std::runtime_error("Error parsing XML. Ex: " + machine::lastError());
  return *bytes;
}

bool ztnuvExists() { return fileSizeAt(databaseFolder() + "\\ztnuv.db").has_value(); }

// Codes of a middle- or newest-generation product written without one: its payload ids in
// pdb.db, then the code of the first newest-generation product of that name and version.
std::vector<CleanupProduct> resolveCodes(RunState& state, const Generations& generations,
                                         const std::vector<CleanupProduct>& written) {
  std::vector<CleanupProduct> resolved;
  std::vector<CleanupProduct> copies;
  for (CleanupProduct product : written) {
    if (!product.code.empty()) {
      resolved.push_back(product);
      continue;
    }
    std::vector<std::string> codes;
    try {
      if (state.pdb) {
        for (const DbRow& row : state.pdb->allRows("SELECT PayloadID FROM payloads WHERE productName=? AND version=?",
                                                   {product.name, product.version})) {
          if (!trimmed(row.at(0)).empty()) codes.push_back(row.at(0));
        }
      }
      if (ztnuvExists()) {
        const std::vector<ListedProduct> newest = generations.getProductListZT(state, "SV15");
        state.log.write("Silent Cleanup After getTopLevelProductsZT ");
        for (const ListedProduct& candidate : newest) {
          if (candidate.name == product.name && candidate.version == product.version) {
            state.log.write("Silent Cleanup Matched product " + candidate.name + " " + candidate.version);
            codes.push_back(candidate.id);
            break;
          }
        }
      }
    } catch (const std::exception& error) {
      state.log.write(std::string("Error fetching GUID from XML details. Ex: ") + error.what(), Kind::Warning);
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
      CleanupProduct found = product;
      found.code = codes[i];
      (i == 0 ? resolved : copies).push_back(found);
    }
    if (codes.empty()) resolved.push_back(product);
  }
  resolved.insert(resolved.end(), copies.begin(), copies.end());
  return resolved;
}

// Sessions of an oldest-generation product: for each payload of its name and version, the
// last session it drives.
std::vector<CleanupProduct> resolveSessions(RunState& state, const Generations& generations,
                                            const std::vector<CleanupProduct>& written) {
  if (!state.vorn) return written;
  try {
    generations.deleteOrphanEntries(state);
  } catch (const std::exception& error) {
    state.log.write(std::string("Ex: ") + error.what(), Kind::Warning);
  }
  std::vector<CleanupProduct> resolved;
  std::vector<CleanupProduct> copies;
  for (CleanupProduct product : written) {
    bool first = true;
    try {
      for (const DbRow& payload : state.vorn->allRows(
               "SELECT payloadID FROM zelp_payload WHERE productName=? AND version=?", {product.name, product.version})) {
        CleanupProduct found = product;
        found.code = payload.at(0);
        found.session.clear();
        for (const DbRow& session : state.vorn->allRows(
                 "SELECT collectionID FROM zelp_collection WHERE collectionPayloadID=?", {payload.at(0)})) {
          found.session = session.at(0);
        }
        (first ? resolved : copies).push_back(found);
        first = false;
      }
    } catch (const std::exception& error) {
      state.log.write(std::string("Ex: ") + error.what(), Kind::Warning);
    }
    if (first) resolved.push_back(product);
  }
  resolved.insert(resolved.end(), copies.begin(), copies.end());
  return resolved;
}

void removeProduct(RunState& state, const Generations& generations, const CleanupProduct& product, bool ztnuv) {
  if (isOldestSuite(product.suite)) {
    state.gLSInstallerType = "LS4";
    if (product.session.empty()) {
      state.log.write("No installed session matches the product; it is passed over: " + describe(product),
                      Kind::Warning);
      return;
    }
    generations.RemoveSessionFromVorn(state, product.session, product.code);
    return;
  }
  if (product.name == kManagerPseudoName) {
    generations.removeYAVFiles(state);
  } else if (product.name == kDesktopPseudoName) {
    generations.removeKvq(state);
  } else if (product.name == kCredentialsPseudoName) {
    generations.removeRuz(state);
  } else {
    state.gLSInstallerType = "LS5";
    if (ztnuv && !product.code.empty() && generations.isZTProductInstalled(state, product.code)) {
      generations.RemoveZTSessionFromDB(state, product.code, product.name + "(" + product.version + ")");
    } else if (isBracedGuid(product.code)) {
      generations.RemoveLS5SessionFromDB(state, product.code);
    } else {
      // Only a payload id reaches the uninstall-order tool: anything else names no product.
      state.log.write("No installed product matches; it is passed over: " + describe(product), Kind::Warning);
    }
  }
}

}  // namespace

bool isAcceptedProductCode(std::string_view code) {
  if (isBracedGuid(code)) return true;
  if (code.empty() || code.size() > 64) return false;
  for (const char c : code) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool parseCleanupList(std::string_view bytes, CleanupListDocument* out, std::string* error) {
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
  if (!result) {
    *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return false;
  }
  for (const pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_doctype) {
      *error = "the list declares a document type, which is not accepted";
      return false;
    }
  }
  const pugi::xml_node root = document.document_element();
  if (!root) {
    *error = "the list has no root element";
    return false;
  }
  *out = {};
  for (const pugi::xml_node properties : root.children("Properties")) {
    for (const pugi::xml_node property : properties.children("Property")) {
      const std::optional<std::string> name = macplat::decodeXmlText(property.attribute("name").value());
      const std::optional<std::string> value = elementText(property);
      if (!name || !value) {
        out->propertyErrors.push_back(std::string("a property holds a reference that is not accepted: ") +
                                      property.attribute("name").value());
        continue;
      }
      if (!out->properties.contains(*name)) out->propertyOrder.push_back(*name);
      out->properties[*name] = *value;
    }
  }
  for (const std::string_view suite : kReadOrder) {
    const std::string suiteName(suite);
    std::vector<CleanupProduct>& products = out->products[suiteName];
    for (const pugi::xml_node group : root.children(suiteName.c_str())) {
      for (const pugi::xml_node element : group.children("Product")) {
        const std::optional<std::string> name = macplat::decodeXmlText(element.attribute("productName").value());
        const std::optional<std::string> version = macplat::decodeXmlText(element.attribute("version").value());
        const std::optional<std::string> text = elementText(element);
        if (!name || !version || !text) {
          out->productErrors.push_back("[" + std::string(suite) +
                                       "] a product holds a reference that is not accepted: " +
                                       element.attribute("productName").value());
          continue;
        }
        const std::string code = trimmed(*text);
        if (!code.empty() && !isAcceptedProductCode(code)) {
          out->productErrors.push_back("[" + std::string(suite) + "] " + *name + ": the product code '" + code +
                                       "' is neither a braced GUID nor a product code");
          continue;
        }
        products.push_back({std::string(suite), *name, *version, code, {}});
      }
    }
  }
  return true;
}

void runCleanupXml(RunState& state, const std::string& file, const Generations& generations) {
  uint32_t attributes = 0;
  if (winplat::getAttributes(winplat::utf8ToWide(file), &attributes) != 0) {
    throw std::runtime_error("Cleanup XML: " + file + " does not exist.");
  }
  CleanupListDocument list;
  std::string error;
  if (!parseCleanupList(readList(file), &list, &error)) throw std::runtime_error("Error parsing XML. Ex: " + error);

  state.log.write("Fetching properties from XML:");
  for (const std::string& name : list.propertyOrder) state.log.write(name + " = " + list.properties[name]);
  for (const std::string& failure : list.propertyErrors) {
    state.log.write("Error fetching properties from XML. Ex: " + failure, Kind::Error);
  }
  const auto eula = list.properties.find("eulaAccepted");
  if (eula == list.properties.end() || eula->second != "1") {
    throw std::runtime_error("EULA has not been accepted, cannot continue.");
  }
  for (const std::string& failure : list.productErrors) {
    state.log.write("Error fetching LS5-LS5.5 product lists from XML. Ex: " + failure, Kind::Error);
  }

  std::vector<std::pair<std::string, std::vector<CleanupProduct>>> suites;
  bool backupTaken = false;
  bool backupComplete = true;
  for (const std::string_view suite : kReadOrder) {
    state.gLSInstallerType = std::string(suite);
    const std::vector<CleanupProduct>& written = list.products[std::string(suite)];
    if (written.empty()) {
      state.log.write("No " + std::string(suite) + " product marked to remove in XML.");
      continue;
    }
    if (!backupTaken) {
      backupTaken = true;
      takeDbBackups(state, &backupComplete);
      if (!backupComplete) {
        state.log.write("A backup of an installer database failed: nothing is removed.", Kind::Error);
        break;
      }
    }
    suites.emplace_back(std::string(suite), isOldestSuite(suite) ? resolveSessions(state, generations, written)
                                                                 : resolveCodes(state, generations, written));
  }

  if (backupComplete) {
    const bool ztnuv = ztnuvExists();
    for (const auto& [suite, products] : suites) {
      for (const CleanupProduct& product : products) {
        try {
          state.log.write("::Start:: [" + suite + "] Removing Product: " + describe(product));
          removeProduct(state, generations, product, ztnuv);
          state.log.write(":: End :: [" + suite + "] Removing Product: " + describe(product));
        } catch (const std::exception& failure) {
          state.log.write(std::string("Ex: ") + failure.what(), Kind::Error);
        }
      }
    }
    const auto glimra = list.properties.find("removeGlimraPlayer");
    if (glimra != list.properties.end() && glimra->second == "1") {
      state.log.write("removeGlimraPlayer=1, going to remove QP.");
      generations.removeQPCodes(state, false);
    }
  }
  if (!state.log.errorEncountered()) message(state, "\nExit Code: 0", true);
}

}  // namespace pellow
