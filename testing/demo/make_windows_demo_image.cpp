// Makes the sample Windows machine image of `make demo` (testing/demo/WindowsDemoImage.h).
#include <cstdio>
#include <exception>
#include <string>

#include "testing/ImageBuilder.h"
#include "testing/demo/ImageFolderArgument.h"
#include "testing/demo/WindowsDemoImage.h"

// The exit statuses match the macOS maker: 2 for a wrong argument count or an empty folder name, 1
// for any thrown failure, 0 when the image is complete.
int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make_windows_demo_image <new or empty folder>\n");
    return 2;
  }
  try {
    // A relative folder is resolved against the working directory; the image-maker test gives
    // "./images/other/../windows/" and expects the image under images/windows.
    const std::string folder = testing_support::imageFolderArgument(argv[1]);
    testing_support::ImageBuilder image(folder, testing_support::ImageBuilder::Os::Windows, /*keep=*/true);
    testing_support::makeWindowsDemoImage(image);
    // The image-maker test searches standard output for " machine image in <folder>\n", so this
    // wording and its newline must stay.
    std::printf("make_windows_demo_image: made a Windows machine image in %s\n", folder.c_str());
    std::printf("  administrator admin, products of the oldest (vorn.db), middle (pdb.db and\n"
                "  Media_db.db) and newest (ztnuv.db) installer generations with their folders,\n"
                "  Uninstall keys and Windows Installer registrations, and a hosts file with two\n"
                "  redirected service names among ordinary entries\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_windows_demo_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
