// Makes the sample machine image of `make demo`: a Mac with a console user, the maker's
// common folder and a hosts file with redirected service names among ordinary entries.
#include <cstdio>
#include <exception>
#include <string>

#include "testing/ImageBuilder.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_image <empty folder>\n");
    return 2;
  }
  try {
    testing_support::ImageBuilder image(argv[1], testing_support::ImageBuilder::Os::MacOS,
                                        /*keep=*/true);
    image.addUser("alice", 501, 20)
        .setConsoleUser("alice")
        .folder("/Library/Application Support/Korvo/vorn")
        .folder("/Applications/Utilities")
        .folder("/Users/alice/Library/Logs")
        .file("/private/etc/hosts", kHostsFile)
        // The desktop application with its shared files and the user's stored credentials,
        // and what the family's installer left behind: what the cleaner's "All" removes.
        .folder("/Applications/Utilities/Korvo Skyvault/KVQ")
        .file("/Applications/Utilities/Korvo Skyvault/KVQ/Info.plist", "<plist/>\n")
        .file("/Library/Application Support/Korvo/Korvo Desktop Common/shared.dat", "shared\n")
        .file("/Library/LaunchAgents/com.korvo.KVQ.plist", "<plist/>\n")
        .file("/Users/alice/Library/Preferences/com.korvo.KVQ.plist", "<plist/>\n")
        .file("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "credentials\n")
        .file("/Library/Application Support/Korvo/Installers/Setup.log", "setup log\n")
        .file("/Library/Application Support/Korvo/Installers/Setup Framework/engine.bin", "engine\n")
        .owner("/Users/alice/Library/Preferences/com.korvo.KVQ.plist", 501, 20)
        .owner("/Users/alice/Library/Application Support/Korvo", 501, 20)
        .owner("/Users/alice/Library/Application Support/Korvo/VESK", 501, 20)
        .owner("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", 501, 20)
        // The administrator starts the cleaner as alice and grants it the right when asked.
        .setConfig("machine", "euid", "501")
        .file("/.machine/authorization", "allow\n");
    std::printf("make_demo_image: made a macOS machine image in %s\n", argv[1]);
    std::printf("  console user alice (501), the maker's common folder, a hosts file with\n"
                "  two redirected service names among ordinary entries, the desktop\n"
                "  application, alice's stored credentials and installer leftovers\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_demo_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
