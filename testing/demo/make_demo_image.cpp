// Makes the sample macOS machine image of `make demo` (testing/demo/MacDemoImage.h).
#include <cstdio>
#include <exception>
#include <string>

#include "testing/ImageBuilder.h"
#include "testing/demo/ImageFolderArgument.h"
#include "testing/demo/MacDemoImage.h"

// Exactly one non-empty argument, the image folder, is accepted; any other count or an empty
// string exits with status 2 before anything is made.
int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make_demo_image <new or empty folder>\n");
    return 2;
  }
  try {
    const std::string folder = testing_support::imageFolderArgument(argv[1]);
    // keep=true leaves the made image in the folder after the builder is destroyed, so it outlives
    // this program.
    testing_support::ImageBuilder image(folder, testing_support::ImageBuilder::Os::MacOS, /*keep=*/true);
    testing_support::makeMacDemoImage(image);
    std::printf("make_demo_image: made a macOS machine image in %s\n", folder.c_str());
    std::printf("  console user alice (501), an installation of each installer generation (an\n"
                "  LS4 session in vorn.db, two LS5 suites sharing a payload in pdb.db and\n"
                "  Media_db.db, a product in ztnuv.db), the desktop application with its\n"
                "  file-synchronisation product, alice's stored credentials, installer\n"
                "  leftovers, and a hosts file with two redirected service names\n");
  } catch (const std::exception& error) {
    // Any failure, whether from the folder argument or from a set-up step, prints its message and
    // exits with status 1; 0 means the whole image was made.
    std::fprintf(stderr, "make_demo_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
