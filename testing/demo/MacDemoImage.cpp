/*
 * Builds the sample Mac image. makeMacDemoImage adds the console user, the shared folders, the
 * hosts file and the installer leftovers, then calls one helper for each installer generation.
 * Each helper fills that generation's installer database through a fixture and lays out the files
 * the rows refer to: install folders, settings, uninstallers, inventories and the user's
 * preferences. Files under the home folder go through userFile so that they and their folders get
 * the user's uid and gid. The oldest-generation helper writes its installer before its session
 * rows, because the rows are keyed by a collection ID computed from that installer.
 */
#include "testing/demo/MacDemoImage.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/KRVTPayloadProxy.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace testing_support {
namespace {

// The same uid reappears as the text "501" in the machine's euid setting in makeMacDemoImage, so
// the two must change together.
constexpr uid_t kAliceUid = 501;
constexpr gid_t kAliceGid = 20;
// Passed to the fixtures as a membership kind and a dependency kind.
constexpr int kInstalled = 2;
constexpr int kRequired = 3;

const std::string kKorvo = "/Library/Application Support/Korvo";
const std::string kHome = "/Users/alice";
// Every path below is built from these bases, so moving a base moves everything under it.
const std::string kUserKorvo = kHome + "/Library/Application Support/Korvo";
const std::string kPreferences = kHome + "/Library/Preferences";
const std::string kInventories = kKorvo + "/YAVUpdaterInventory/1.0";
const std::string kUninstall = kKorvo + "/Uninstall";

constexpr const char* kHostsFile =
    "##\n"
    "# Host Database\n"
    "##\n"
    "127.0.0.1\tlocalhost\n"
    "255.255.255.255\tbroadcasthost\n"
    "::1             localhost\n"
    "127.0.0.1\tactivate.korvo.example\n"
    "0.0.0.0 licensing.korvo-services.example\n"
    "10.0.0.5\tbuildserver.local\n";

// A file in alice's home, owned by her together with every folder on the way to it.
void userFile(ImageBuilder& image, const std::string& path, std::string_view contents) {
  image.file(path, contents);
  // Walks from the file upward and stops once the path is no longer than the home folder. For
  // kHome + "/Library/Preferences/x.plist" this sets the owner of the file, Preferences and
  // Library, but not the home folder itself.
  for (std::filesystem::path item(path); item.string().size() > kHome.size(); item = item.parent_path()) {
    image.owner(item.string(), kAliceUid, kAliceGid);
  }
}

// An LS4 session: its installer folder, named by the session's collection ID, and its rows.
void addOldestSession(ImageBuilder& image) {
  // The same code names the payload in the installer, the session rows and the uninstall files.
  const std::string code = fixtureGuid('Q', 4);
  const std::string pending = kKorvo + "/Installers/pending";
  const std::string name(kDemoQuillmarkLS4.name);
  // The installer is written to "pending" first, because its final folder name is the collection
  // ID read back from the proxy file it contains.
  writeOldestInstaller(image, pending, {{"QuillmarkLS4", code, name}}, "QuillmarkLS4");
  const std::optional<std::string> id = KRVTInstaller::collectionIDForPayloads(
      {KRVTPayloadProxy(pending + "/payloads/QuillmarkLS4/QuillmarkLS4.proxy.xml")});
  if (!id) throw std::runtime_error("no collection ID for the oldest-generation session");
  // The rename works on the host paths that image.host gives for the two machine paths.
  std::filesystem::rename(image.host(pending), image.host(kKorvo + "/Installers/" + *id));
  {
    // The braces end the fixture's lifetime before the files below are laid out.
    VornFixture vorn;
    vorn.payload(code, name, std::string(kDemoQuillmarkLS4.version));
    vorn.collection(*id, code);
    vorn.membership(*id, code, kInstalled);
    vorn.collectionData(*id, 5, "setupVersion", "2.0");
    vorn.collectionData(*id, 5, "productName", name);
    // INSTALLDIR matches the application folder created below.
    vorn.payloadData(code, 0, "INSTALLDIR", "/Applications/Korvo Quillmark LS4");
  }
  image.file("/Applications/Korvo Quillmark LS4/Korvo Quillmark LS4.app/Contents/Info.plist", "<plist/>\n")
      .file(kKorvo + "/Quillmark/4.0/Settings.plist", "<plist/>\n")
      .file(kUninstall + "/" + code + ".js", "uninstall script\n")
      .file(kUninstall + "/" + code + ".db", "uninstall database\n");
  userFile(image, kPreferences + "/com.korvo.quillmark.LS4.plist", "<plist/>\n");
  userFile(image, kUserKorvo + "/Quillmark/4.0/Workspace.plist", "<plist/>\n");
}

// Two LS5 suites, each with a payload of its own, sharing the colour engine: the engine stays
// while either suite is installed.
void addMiddleGenerationSuites(ImageBuilder& image) {
  struct Payload {
    std::string id;
    std::string mediaName;
    MacDemoProduct product;
    std::string installFolder;
  };
  // Each suite ID is listed as a suite in the media fixture and as a payload in the pdb fixture.
  const std::string quillmarkSuite = fixtureGuid('P', 5), lumenpressSuite = fixtureGuid('P', 6);
  const Payload quillmark{fixtureGuid('A', 5), "QuillmarkLS5", kDemoQuillmarkLS5, "/Applications/Korvo Quillmark LS5"};
  const Payload lumenpress{fixtureGuid('B', 5), "LumenpressLS5", kDemoLumenpressLS5,
                           "/Applications/Korvo Lumenpress LS5"};
  // The shared engine's install folder is the shared support folder itself, not a folder under
  // /Applications.
  const Payload colourEngine{fixtureGuid('S', 5), "ColourEngineLS5", kDemoColourEngineLS5, kKorvo};
  {
    MediaFixture media;
    media.suite(quillmarkSuite, "Korvo Quillmark LS5 Suite");
    media.suite(lumenpressSuite, "Korvo Lumenpress LS5 Suite");
    for (const std::string& suite : {quillmarkSuite, lumenpressSuite}) media.payloadData(suite, 0, "DEVersion", "5");
    for (const Payload& payload : {quillmark, lumenpress, colourEngine}) {
      media.payload(payload.id, payload.mediaName);
      media.payloadData(payload.id, 0, "ChannelID", payload.mediaName);
    }
    // The engine is listed in both suites, while each suite's own payload is listed in that suite
    // alone.
    media.suitePayload(quillmarkSuite, quillmark.id);
    media.suitePayload(quillmarkSuite, colourEngine.id);
    media.suitePayload(lumenpressSuite, lumenpress.id);
    media.suitePayload(lumenpressSuite, colourEngine.id);

    PdbFixture pdb;
    pdb.payload(quillmarkSuite, "Korvo Quillmark LS5 Suite");
    pdb.payload(lumenpressSuite, "Korvo Lumenpress LS5 Suite");
    for (const Payload& payload : {quillmark, lumenpress, colourEngine}) {
      pdb.payload(payload.id, std::string(payload.product.name));
      // pdb.payload receives only an ID and a name here, so the version is set through a separate
      // UPDATE on the same row.
      pdb.exec("UPDATE payloads SET version = '%q' WHERE PayloadID = '%q'",
               std::string(payload.product.version).c_str(), payload.id.c_str());
      pdb.payloadData(payload.id, 0, "INSTALLDIR", payload.installFolder);
      // Every payload gets an inventory named by its media name and an uninstall database and
      // uninstaller named by its ID.
      image.file(kInventories + "/" + payload.mediaName + "/inventory.xml", "<inventory/>\n")
          .file(kUninstall + "/" + payload.id + ".db", "uninstall database\n")
          .file(kUninstall + "/" + payload.id + ".app/Contents/MacOS/Uninstall", "uninstaller\n");
    }
    // One dependency row from each suite's own payload ties the shared engine to both suites.
    pdb.dependency(quillmark.id, colourEngine.id, kRequired);
    pdb.dependency(lumenpress.id, colourEngine.id, kRequired);
    pdb.userAction(quillmarkSuite);
    pdb.userAction(lumenpressSuite);
  }
  // These folders match the INSTALLDIR rows written above, so the recorded installs exist on disk.
  image.file(quillmark.installFolder + "/Korvo Quillmark LS5.app/Contents/Info.plist", "<plist/>\n")
      .file(quillmark.installFolder + "/Plug-ins/Filters.plugin/Contents/Info.plist", "<plist/>\n")
      .file(kKorvo + "/Quillmark/5.0/Settings.plist", "<plist/>\n")
      .file("/Library/Fonts/KorvoQuillmarkSymbols.otf", "font\n")
      .file(lumenpress.installFolder + "/Korvo Lumenpress LS5.app/Contents/Info.plist", "<plist/>\n")
      .file(kKorvo + "/Lumenpress/7.0/Settings.plist", "<plist/>\n")
      .file(kKorvo + "/Colour Engine/5.0/engine.dylib", "engine\n")
      .file("/Library/ColorSync/Profiles/Korvo/Korvo RGB.icc", "profile\n")
      .file(kKorvo + "/Setup Engine/engine.dylib", "setup engine\n");
  userFile(image, kPreferences + "/com.korvo.quillmark.LS5.plist", "<plist/>\n");
  userFile(image, kUserKorvo + "/Quillmark/5.0/Workspace.plist", "<plist/>\n");
  userFile(image, kPreferences + "/com.korvo.lumenpress.7.plist", "<plist/>\n");
}

// An LS6-era product of the newest generation, installed straight into /Applications, and the
// desktop application's file-synchronisation product in /Applications/Utilities.
void addNewestGenerationProducts(ImageBuilder& image) {
  // Each product is its code plus the version from the demo table, and its meta rows give the name
  // and install folder the database records.
  const NuvProduct quillmark{"QMSV", std::string(kDemoQuillmarkSV2015.version)};
  const NuvProduct fileSync{"TOLP", std::string(kDemoFileSync.version)};
  NuvDatabaseContent()
      .product(quillmark)
      .meta(quillmark, "Name", std::string(kDemoQuillmarkSV2015.name))
      .meta(quillmark, "InstallDir", "/Applications")
      .product(fileSync)
      .meta(fileSync, "Name", std::string(kDemoFileSync.name))
      .meta(fileSync, "InstallDir", "/Applications/Utilities")
      .write();
  image.file("/Applications/Korvo Quillmark SV 2015.app/Contents/Info.plist", "<plist/>\n")
      .file(kKorvo + "/Quillmark/8.0/Settings.plist", "<plist/>\n")
      .file(kUninstall + "/QMSV_15_0_0.app/Contents/MacOS/Uninstall", "uninstaller\n")
      .file("/Applications/Utilities/Korvo Skyvault File Sync/Korvo Skyvault File Sync.app/Contents/Info.plist",
            "<plist/>\n");
  userFile(image, kPreferences + "/com.korvo.quillmark.SV2015.plist", "<plist/>\n");
  userFile(image, kUserKorvo + "/Quillmark/8.0/Workspace.plist", "<plist/>\n");
  userFile(image, kPreferences + "/com.korvo.filesync.plist", "<plist/>\n");
  userFile(image, kUserKorvo + "/FileSync/state.db", "sync state\n");
}

}  // namespace

void makeMacDemoImage(ImageBuilder& image) {
  // Each builder call returns the image, so the set-up chains. The euid setting equals kAliceUid,
  // so the cleaner runs as the console user.
  image.addUser("alice", kAliceUid, kAliceGid)
      .setConsoleUser("alice")
      .folder("/Library/Application Support/Korvo/vorn")
      .folder("/Applications/Utilities")
      .folder("/Users/alice/Library/Logs")
      .file("/private/etc/hosts", kHostsFile)
      // The desktop application with its shared files and what the family's installer left
      // behind.
      .file("/Applications/Utilities/Korvo Skyvault/KVQ/Info.plist", "<plist/>\n")
      .file(kKorvo + "/Korvo Desktop Common/shared.dat", "shared\n")
      .file("/Library/LaunchAgents/com.korvo.KVQ.plist", "<plist/>\n")
      .file(kKorvo + "/Installers/Setup.log", "setup log\n")
      .file(kKorvo + "/Installers/Setup Framework/engine.bin", "engine\n")
      // Another maker's application beside the products, and the user's own work: no list
      // names them.
      .file("/Applications/Notebook.app/Contents/Info.plist", "<plist/>\n")
      // The administrator starts the cleaner as alice and grants it the right when asked.
      .setConfig("machine", "euid", "501")
      .file("/.machine/authorization", "allow\n");
  // Files in the home folder are added after the chain, through userFile, so that they get the
  // user's ownership.
  userFile(image, kPreferences + "/com.korvo.KVQ.plist", "<plist/>\n");
  userFile(image, kUserKorvo + "/VESK/ruz.db", "credentials\n");
  userFile(image, kHome + "/Documents/Quillmark/cover.qmk", "alice's drawing\n");
  userFile(image, kPreferences + "/com.example.notebook.plist", "<plist/>\n");
  addApplicationSupport(image);
  // The generation helpers come last; addOldestSession throws std::runtime_error when no
  // collection ID can be computed.
  addOldestSession(image);
  addMiddleGenerationSuites(image);
  addNewestGenerationProducts(image);
}

}  // namespace testing_support
