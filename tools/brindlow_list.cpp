// Writes the Windows product removal list "Brindlow.xml" that ships beside the console
// cleaner: the hand-written entries the cleaner's own flows ask for (installer pseudo products,
// the family's components, one product of each generation) exactly as written, then invented
// products of every generation until the list has the size and shape of the maker's list
// (336 products, about 52,700 leaves, about 6 MB), so that reading and searching it costs what
// it costs on a real machine.
//
//   brindlow_list <output> <hand-written entries>
//
// The output depends on nothing but the hand-written file: the pseudo-random choices come from
// a fixed seed. Lines end with CR LF, the list's own convention.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kProducts = 336;
constexpr int kFiles = 48442;
constexpr int kFolders = 1765;
constexpr int kRegs = 2476;

// A small linear congruential generator: the same list on every machine and compiler.
class Choices {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_ = 0x4b6f72766fULL;
};

const std::vector<std::string> kApplications = {
    "Quillmark",  "Lumenpress", "Fernwright", "Glassmere", "Tessellan",  "Rookvale",  "Marrowline",
    "Cindergate", "Hollowmark", "Veltrane",   "Ambergrain", "Slatewick", "Thistlecut", "Pennantry"};

struct Edition {
  const char* banner;
  const char* suffix;  // appended to the product name
  int major;           // version of the first application; the others count up from it
};

const std::vector<Edition> kBoxedEditions = {
    {"LS3", " LS3", 10}, {"LS4", " LS4", 11}, {"LS5", " LS5", 12}, {"LS5.5", " LS5.5", 12}, {"LS6", " LS6", 13}};

const std::vector<std::string> kFileFolders = {
    "Plug-ins\\Filters", "Presets\\Brushes", "Presets\\Swatches", "Required\\Resources", "Locales\\ja_JP",
    "Locales\\en_US",    "Help\\Topics",     "Scripting\\Samples", "Support Files\\Fonts", "Templates\\Print"};
const std::vector<std::string> kExtensions = {".dll", ".dat", ".xml", ".png", ".htm", ".jsx", ".otf", ".ini"};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct Product {
  std::string name;
  std::string version;
  std::string home;  // the product's own folder name
  bool newest = false;
  int files = 0;
  int folders = 0;
  int regs = 0;
  bool emptyFiles = false;
  bool noFolders = false;
};

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  void line(const std::string& text) { out_ << text << "\r\n"; }

 private:
  std::ostream& out_;
};

// A leaf path, written with "\" most of the time, "/" now and then, and a few with blanks
// around them: the shapes the maker's list has.
std::string shaped(Choices& choices, std::string path) {
  const int roll = choices.below(1000);
  if (roll < 76) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
  } else if (roll < 78) {
    path = " " + path;
  } else if (roll < 79) {
    path += " ";
  }
  return path;
}

std::string folderToken(Choices& choices, const Product& product) {
  if (!product.newest) {
    static const std::vector<std::string> tokens = {"[KorvoProgramFiles]", "[KorvoProgramFiles_x64]", "[INSTALLDIR]",
                                                    "[KorvoCommon]", "[ProgramFiles]"};
    return tokens[static_cast<size_t>(choices.below(static_cast<int>(tokens.size())))];
  }
  return choices.below(4) == 0 ? "[KorvoProgramFiles]" : "[INSTALLDIR]";
}

void writeProduct(Writer& out, Choices& choices, const Product& product) {
  out.line("\t<Product productName=\"" + product.name + "\" version=\"" + product.version + "\">");
  const std::string stem = lower(product.home.substr(0, 2));
  if (product.folders > 0) {
    out.line("\t\t<Folders>");
    static const std::vector<std::string> places = {"[KorvoCommon]\\", "[UserRoamingAppData]\\Korvo\\",
                                                    "[UserLocalAppData]\\Korvo\\", "[SharedApplicationData]\\Korvo\\",
                                                    "[KorvoCommon_x64]\\", "[UserPreferences]\\Korvo\\",
                                                    "[UserDocuments]\\Korvo\\", "[StartMenuSubFolder]\\Korvo\\"};
    for (int i = 0; i < product.folders; ++i) {
      std::string path;
      if (i == 0) {
        path = folderToken(choices, product) + "\\" + product.home;
      } else {
        path = places[static_cast<size_t>(choices.below(static_cast<int>(places.size())))] + product.home + "\\" +
               kFileFolders[static_cast<size_t>(choices.below(static_cast<int>(kFileFolders.size())))];
      }
      out.line("\t\t\t<folder>" + shaped(choices, path) + "</folder>");
    }
    out.line("\t\t</Folders>");
  }
  if (product.emptyFiles) {
    out.line("\t\t<Files />");
  } else if (product.files > 0) {
    out.line("\t\t<Files>");
    const std::string root = folderToken(choices, product) + "\\" + product.home + "\\";
    for (int i = 0; i < product.files; ++i) {
      const std::string& folder = kFileFolders[static_cast<size_t>(i * 7 / (product.files + 1) % 10)];
      char number[16];
      std::snprintf(number, sizeof number, "%05d", i);
      const std::string extension = kExtensions[static_cast<size_t>(choices.below(static_cast<int>(kExtensions.size())))];
      const std::string path = root + folder + "\\Item Set " + std::to_string(i / 40) + "\\" + stem + "_shared_component_resource_" + number + extension;
      out.line("\t\t\t<file>" + shaped(choices, path) + "</file>");
    }
    out.line("\t\t</Files>");
  }
  if (product.regs > 0) {
    out.line("\t\t<RegistryEntry>");
    for (int i = 0; i < product.regs; ++i) {
      const std::string key = "SOFTWARE\\Korvo\\" + product.home + "\\" + product.version + "\\Settings " + std::to_string(i);
      const int roll = choices.below(100);
      std::string text;
      if (roll < 7) {
        text = key;  // no root: passed over by the Windows reader
      } else if (roll < 9) {
        text = "HKLM\\" + key + "\\[INSTALLDIR]";
      } else if (roll < 20) {
        text = "HKEY_LOCAL_MACHINE\\" + key;
      } else if (roll < 30) {
        text = "HKCR\\Korvo." + product.home + "." + std::to_string(i);
      } else if (roll < 40) {
        text = "HKCU\\" + key;
      } else {
        text = "HKLM\\" + key;
      }
      out.line("\t\t\t<reg>" + text + "</reg>");
    }
    out.line("\t\t</RegistryEntry>");
  }
  if (product.name == "Korvo Fernwright" && product.version == "14.0") out.line("\t\t<AppxProvisionedEntry />");
  out.line("\t</Product>");
}

// Shares `total` among the products that `takes` selects, each at least one, in proportion to
// pseudo-random weights, the remainder to the first.
template <typename Takes, typename Field>
void share(std::vector<Product>& products, Choices& choices, int total, Takes takes, Field field) {
  std::vector<Product*> chosen;
  std::vector<int> weights;
  long sum = 0;
  for (Product& product : products) {
    if (!takes(product)) continue;
    chosen.push_back(&product);
    weights.push_back(1 + choices.below(100));
    sum += weights.back();
  }
  if (chosen.empty()) return;
  int given = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const int count = 1 + static_cast<int>((static_cast<long>(total - static_cast<int>(chosen.size())) * weights[i]) / sum);
    field(*chosen[i]) = count;
    given += count;
  }
  field(*chosen.front()) += total - given;
}

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: brindlow_list <output> <hand-written entries>\n";
    return 2;
  }
  std::ifstream handFile(argv[2], std::ios::binary);
  if (!handFile) {
    std::cerr << "brindlow_list: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::stringstream handText;
  handText << handFile.rdbuf();
  // The hand-written file may be checked out with either line end; the list uses CR LF.
  std::vector<std::string> handLines;
  {
    std::string line;
    while (std::getline(handText, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handLines.push_back(line);
    }
  }
  std::string hand;
  for (const std::string& line : handLines) hand += line + "\n";
  const int handProducts = countOf(hand, "<Product ") - countOf(hand, "<!--\t<Product ");
  const int handFiles = countOf(hand, "<file>");
  const int handFolders = countOf(hand, "<folder>");
  const int handRegs = countOf(hand, "<reg>");

  Choices choices;
  std::vector<Product> products;
  for (size_t e = 0; e < kBoxedEditions.size(); ++e) {
    for (size_t a = 0; a < kApplications.size(); ++a) {
      const Edition& edition = kBoxedEditions[e];
      Product product;
      product.name = "Korvo " + kApplications[a] + edition.suffix;
      if (product.name == "Korvo Quillmark LS3" || product.name == "Korvo Lumenpress LS3" ||
          product.name == "Korvo Quillmark LS4" || product.name == "Korvo Quillmark LS5") {
        continue;  // hand-written
      }
      const bool pointRelease = std::string(edition.banner) == "LS5.5";
      product.version = std::to_string(edition.major + static_cast<int>(a) % 3) + (pointRelease ? ".1" : ".0");
      product.home = product.name;
      products.push_back(product);
      if (a % 4 == 1) {
        Product pack = product;
        pack.name += " Language Pack ja_JP";
        pack.home = product.home + " ja_JP";
        products.push_back(pack);
      }
    }
  }
  for (int version = 14; static_cast<int>(products.size()) + handProducts < kProducts; ++version) {
    for (size_t a = 0; a < kApplications.size() && static_cast<int>(products.size()) + handProducts < kProducts; ++a) {
      if (kApplications[a] == "Quillmark" && version == 19) continue;  // hand-written
      Product product;
      product.name = "Korvo " + kApplications[a];
      product.version = std::to_string(version) + ".0";
      product.home = product.name;
      product.newest = true;
      products.push_back(product);
      if ((a + static_cast<size_t>(version)) % 3 == 0 && static_cast<int>(products.size()) + handProducts < kProducts) {
        Product bits32 = product;
        bits32.name += " (32 Bit)";
        bits32.home += " (32 Bit)";
        products.push_back(bits32);
      }
    }
  }

  // Three products list no folders, about a third no files, more than half no keys.
  for (size_t i = 0; i < products.size(); ++i) {
    products[i].emptyFiles = i % 27 == 5;
    products[i].noFolders = i == 40 || i == 140;
  }
  share(products, choices, kFolders - handFolders, [](const Product& p) { return !p.noFolders; },
        [](Product& p) -> int& { return p.folders; });
  share(products, choices, kFiles - handFiles, [](const Product& p) { return !p.emptyFiles && p.name.size() % 3 != 0; },
        [](Product& p) -> int& { return p.files; });
  share(products, choices, kRegs - handRegs, [](const Product& p) { return (p.files + p.folders) % 9 < 4; },
        [](Product& p) -> int& { return p.regs; });

  std::ostringstream body;
  Writer out(body);
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.line("<Products xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"Brindlow.xsd\">");
  for (const std::string& line : handLines) out.line(line);
  std::string banner;
  for (const Product& product : products) {
    const std::string section = product.newest ? "Subscription " + product.version
                                               : product.name.substr(product.name.rfind(" CS") + 1, 5);
    if (section != banner) {
      banner = section;
      out.line("\t<!-- ==================== " + section + " ==================== -->");
    }
    writeProduct(out, choices, product);
  }
  // An entry switched off: the readers see only a comment.
  out.line("\t<!-- Withdrawn: the trial installs into the full product's folders.");
  out.line("\t<Product productName=\"Korvo Fernwright Trial\" version=\"14.0\">");
  out.line("\t\t<Folders>");
  out.line("\t\t\t<folder>[KorvoProgramFiles]\\Korvo Fernwright</folder>");
  out.line("\t\t</Folders>");
  out.line("\t\t<AppxProvisionedEntry />");
  out.line("\t</Product>");
  out.line("\t-->");
  out.line("</Products>");

  const std::string temporary = std::string(argv[1]) + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << body.str();
    if (!file.flush()) {
      std::cerr << "brindlow_list: cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[1]) != 0) {
    std::cerr << "brindlow_list: cannot rename " << temporary << "\n";
    return 1;
  }
  return 0;
}
