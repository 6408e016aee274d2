// A folder on the host, outside every machine image, holding one file: the thing a fault in
// confinement would damage. Tests plant links to it inside an image and check it survives.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class HostSentinel {
 public:
  static constexpr const char* kContents = "host data, never to be touched\n";

  HostSentinel() {
    const char* tmpdir = std::getenv("TMPDIR");
    folder_ = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/host-sentinel.XXXXXX";
    if (::mkdtemp(folder_.data()) == nullptr) throw std::runtime_error("mkdtemp " + folder_);
    std::ofstream(file()) << kContents;
    ::chmod(file().c_str(), 0640);
  }
  HostSentinel(const HostSentinel&) = delete;
  HostSentinel& operator=(const HostSentinel&) = delete;
  ~HostSentinel() {
    ::unlink(file().c_str());
    DIR* directory = ::opendir(folder_.c_str());
    if (directory != nullptr) {
      while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "secret") ::unlink((folder_ + "/" + name).c_str());
      }
      ::closedir(directory);
    }
    ::rmdir(folder_.c_str());
  }

  [[nodiscard]] const std::string& folder() const { return folder_; }
  [[nodiscard]] std::string file() const { return folder_ + "/secret"; }

  // True when the folder holds exactly the one file, with its contents and mode.
  [[nodiscard]] bool intact() const {
    struct stat info;
    if (::lstat(file().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0640 ||
        info.st_uid != ::geteuid()) {
      return false;
    }
    std::ifstream in(file());
    std::stringstream contents;
    contents << in.rdbuf();
    if (contents.str() != kContents) return false;
    int entries = 0;
    DIR* directory = ::opendir(folder_.c_str());
    if (directory == nullptr) return false;
    while (const dirent* entry = ::readdir(directory)) entries += entry->d_name[0] != '.';
    ::closedir(directory);
    return entries == 1;
  }

 private:
  std::string folder_;
};
