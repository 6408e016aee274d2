// One listed installation: its name (worked out from the installer's payload folder), its
// icon, its payload proxies, the start of its own uninstaller, and the shared product removal
// list every entry cleans with.
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "formats/removal_list/ProductRemovalList_mac.h"
#include "macapp/engine/KRVTConfigAccessor.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ProductRemovalList.h"
#include "platform/image/CaseFold.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/Bundle.h"
#include "platform/mac/Workspace.h"
#include "platform/path/LexicalPath.h"

namespace {

// A payload proxy is the file "<item>.proxy.xml" inside a payloads folder item named "<item>", so
// the folder "AB" is read through "AB/AB.proxy.xml".
constexpr std::string_view kProxyExtension = "proxy.xml";

// The payloads folder sits beside the installer: "/Vol/Inst/Setup.app" normalizes, loses its last
// component and gives "/Vol/Inst/payloads".
std::string payloadsFolderOf(std::string_view path) {
  return lexical::appendPathComponent(lexical::parentPath(lexical::normalizePath(path)), "payloads");
}

// A path that cannot be examined counts as no file, so a missing proxy or Setup.xml is simply
// passed over.
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return machine::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The proxy file of a payload folder item, when the item is a folder that holds one.
std::optional<std::string> proxyFileOf(const std::string& payloadsFolder, const std::string& item) {
  const std::string folder = lexical::appendPathComponent(payloadsFolder, item);
  if (!machine::isDirectory(folder)) return std::nullopt;
  // The proxy is named after the item, not found by listing the folder; an item folder without
  // that one file gives no proxy.
  const std::string proxy = lexical::appendPathComponent(folder, item + "." + std::string(kProxyExtension));
  if (!isRegularFile(proxy)) return std::nullopt;
  return proxy;
}

// Groups whose members are administrators, who may act as root anyway: "/Applications" is
// writable by the admin group on the target, and a bundle there must still launch.
constexpr gid_t kWheelGroup = 0;
constexpr gid_t kAdminGroup = 80;

// Root owns it and nobody else may change it: not a link, not writable by others, and writable
// by its group only when that group is made of administrators.
bool onlyRootCanChange(const std::string& path, std::string* why) {
  struct stat info {};
  // The path itself is judged, never what a link names; a failed read leaves the system error in
  // *why for the caller's log line.
  if (machine::lstat(path, &info, machine::noFollow()) != 0) {
    *why = machine::lastError();
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    *why = path + " is a symbolic link";
  } else if (info.st_uid != 0) {
    *why = path + " is not owned by root";
  } else if ((info.st_mode & S_IWOTH) != 0 ||
             ((info.st_mode & S_IWGRP) != 0 && info.st_gid != kWheelGroup && info.st_gid != kAdminGroup)) {
    *why = path + " is writable by other users";
  } else {
    return true;
  }
  return false;
}

// Every folder from the top down to the bundle, and everything inside the bundle (links in it,
// as bundles carry, only when root owns them; they are never followed).
bool bundleOnlyRootCanChange(const std::string& bundle, std::string* why) {
  // Each ancestor is checked before its child is appended, so for "/Applications/X.app" this
  // checks "/" and "/Applications"; the bundle itself is checked first by the walk below.
  std::string prefix = "/";
  for (const std::string& component : lexical::pathComponents(bundle)) {
    if (!onlyRootCanChange(prefix, why)) return false;
    prefix = lexical::appendPathComponent(prefix, component);
  }
  // The bundle is walked depth first with an explicit stack. A link owned by root is skipped, not
  // entered, so a link cycle cannot make the walk loop. The first path that fails ends the walk,
  // with the reason left in *why.
  std::vector<std::string> pending{bundle};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    struct stat info {};
    if (machine::lstat(path, &info, machine::noFollow()) != 0) {
      *why = machine::lastError();
      return false;
    }
    if (S_ISLNK(info.st_mode)) {
      if (info.st_uid == 0) continue;
      *why = path + " is not owned by root";
      return false;
    }
    if (!onlyRootCanChange(path, why)) return false;
    if (!S_ISDIR(info.st_mode)) continue;
    const std::optional<std::vector<std::string>> names = machine::list(path, machine::noFollow());
    if (!names) {
      *why = machine::lastError();
      return false;
    }
    for (const std::string& name : *names) pending.push_back(lexical::appendPathComponent(path, name));
  }
  return true;
}

// "X_1_2_3" of ".../X_1_2_3.app".
std::string lastComponentWithoutExtension(std::string_view path) {
  // Only the last extension goes: "A.b.app" gives "A.b", and a component without a dot stays
  // whole.
  std::string component = lexical::lastPathComponent(path);
  const std::size_t dot = component.rfind('.');
  if (dot != std::string::npos) component.erase(dot);
  return component;
}

}  // namespace

// Every installer built here shares the one cached removal list rather than reading its own.
std::shared_ptr<KRVTInstaller> KRVTInstaller::installerWithPath(const std::string& path,
                                                                const std::optional<std::string>& defaultName,
                                                                Kind kind) {
  return std::make_shared<KRVTInstaller>(path, nameFromInstallerFolder(path, defaultName), sharedProductRemovalList(),
                                         kind);
}

std::shared_ptr<KRVTInstaller> KRVTInstaller::installerWithPathAndName(const std::string& path, const std::string& name,
                                                                       Kind kind) {
  return std::make_shared<KRVTInstaller>(path, name, sharedProductRemovalList(), kind);
}

std::string KRVTInstaller::nameFromInstallerFolder(std::string_view path,
                                                   const std::optional<std::string>& defaultName) {
  // Proxies are keyed by item folder name. Setup.xml, matched case-insensitively, may name the
  // driver folder whose proxy decides the name.
  const std::string payloadsFolder = payloadsFolderOf(path);
  std::map<std::string, std::string> proxies;  // item -> proxy file
  std::optional<std::string> driverFolder;
  if (const std::optional<std::vector<std::string>> items = machine::list(payloadsFolder)) {
    for (const std::string& item : *items) {
      if (std::optional<std::string> proxy = proxyFileOf(payloadsFolder, item)) {
        proxies.emplace(item, std::move(*proxy));
        continue;
      }
      const std::string file = lexical::appendPathComponent(payloadsFolder, item);
      if (machine::foldedEqual(item, "Setup.xml") && isRegularFile(file)) {
        const KRVTConfigAccessor configuration(file);
        if (!configuration.readable()) {
          krvt::appLog("Skipping the setup configuration %@: it cannot be read as XML", {file});
        }
        driverFolder = configuration.driverFolder();
      }
    }
  }
  const std::string* deciding = nullptr;
  if (driverFolder) {
    const auto driver = proxies.find(*driverFolder);
    if (driver != proxies.end()) deciding = &driver->second;
  }
  // Without a driver proxy, a lone proxy decides. With none, or several and no driver match, the
  // default name stands.
  if (deciding == nullptr && proxies.size() == 1) deciding = &proxies.begin()->second;

  std::optional<std::string> name = defaultName;
  if (deciding != nullptr) {
    const KRVTPayloadProxy proxy(*deciding);
    if (!proxy.readable()) krvt::appLog("Skipping the payload proxy %@: it cannot be read as XML", {*deciding});
    const auto properties = proxy.installerProperties();
    const auto productName = properties.find("ProductName");
    // A deciding proxy without ProductName drops the default too, so the name falls back to the
    // installer's file name, as in "Setup.app".
    name = productName != properties.end() ? productName->second : std::nullopt;
  }
  return name ? *name : lexical::lastPathComponent(path);
}

// The parsed list is cached once per process under the mutex. It is read again only when the
// resource's path, inode, size or modification time differs from the cached stat. A bundle or list
// that cannot be found returns an empty root and leaves the cache as it was.
krvt::XmlRootNode KRVTInstaller::sharedProductRemovalList() {
  struct Cached {
    std::string path;
    struct stat info {};
    krvt::XmlRootNode root;
  };
  static std::mutex mutex;
  static std::optional<Cached> cached;

  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  const std::optional<std::string> list = bundle ? bundle->pathForResource("Brindlow", "xml") : std::nullopt;
  struct stat info {};
  if (!list || machine::lstat(*list, &info) != 0) return {};
  std::lock_guard lock(mutex);
  if (cached && cached->path == *list && cached->info.st_ino == info.st_ino && cached->info.st_size == info.st_size &&
      cached->info.st_mtim.tv_sec == info.st_mtim.tv_sec && cached->info.st_mtim.tv_nsec == info.st_mtim.tv_nsec) {
    return cached->root;
  }
  cached = Cached{*list, info, krvt::readProductRemovalList(*list, bundle->bundlePath())};
  return cached->root;
}

krvt::XmlRootNode KRVTInstaller::productRemovalListForRun() {
  krvt::XmlRootNode list = sharedProductRemovalList();
  // An unusable list becomes an empty one, so no removal runs against it. The path is rebuilt only
  // for the log line.
  if (formats::isUsableProductRemovalList(list.element())) return list;
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  const std::string path = bundle ? lexical::appendPathComponent(bundle->resourcePath(), "Brindlow.xml") : "Brindlow.xml";
  krvt::appLog("ERROR: The product removal list '%@' cannot be used (missing, a link, not a file, not well-formed or "
               "without products); nothing is removed",
               {path});
  return {};
}

// The look-up runs once per installer: a missing icon is cached as well and not searched for
// again. "Setup.icns" splits at its last dot into "Setup" and "icns". A name with no dot, or only
// a leading one, is asked for as an "icns" resource under its whole name.
const std::optional<std::string>& KRVTInstaller::image() const {
  if (!_image) {
    std::optional<std::string> icon;
    if (const std::optional<macplat::Bundle> bundle = macplat::Bundle::at(_path)) {
      const std::string file = bundle->info("CFBundleIconFile").value_or("Setup.icns");
      const std::size_t dot = file.rfind('.');
      icon = dot == std::string::npos || dot == 0 ? bundle->pathForResource(file, "icns")
                                                  : bundle->pathForResource(file.substr(0, dot), file.substr(dot + 1));
    }
    _image = std::move(icon);
  }
  return *_image;
}

bool KRVTInstaller::launch() const {
  const std::string normalized = lexical::normalizePath(_path);
  const std::string uninstaller = lexical::appendPathComponent(lexical::parentPath(normalized), "Uninstall.app");
  // Anything that exists at the sibling "Uninstall.app", a link included, takes the place of the
  // installer. The checks below then decide whether it launches.
  const std::string target = machine::lexists(uninstaller) ? uninstaller : normalized;
  if (!lexical::isAbsolutePath(target) || !macplat::Bundle::at(target)) {
    krvt::appLog("Not launching %@: it is not an application", {target});
    return false;
  }
  std::string why;
  // Launching needs root to own the bundle, its contents and every folder above it, so no other
  // user can swap what runs.
  if (!bundleOnlyRootCanChange(target, &why)) {
    krvt::appLog("Not launching %@: %@", {target, why});
    return false;
  }
  return macplat::launchApplication(target);
}

std::vector<KRVTPayloadProxy> KRVTInstaller::payloads() const {
  std::vector<KRVTPayloadProxy> proxies;
  const std::string payloadsFolder = payloadsFolderOf(_path);
  const std::optional<std::vector<std::string>> items = machine::list(payloadsFolder);
  if (!items) return proxies;
  for (const std::string& item : *items) {
    if (std::optional<std::string> proxy = proxyFileOf(payloadsFolder, item)) proxies.emplace_back(std::move(*proxy));
  }
  return proxies;
}

bool KRVTInstaller::cleanFromVorn(krvt::RunLedger& ledger) const {
  // The vorn.db product ID is the name of the folder holding the installer: "/X/Prod/Setup.app"
  // gives "Prod".
  return cleanupLS3_LS4(ledger, lexical::lastPathComponent(lexical::parentPath(lexical::normalizePath(_path))),
                        _rootNode);
}

bool KRVTInstaller::cleanFromPdb(krvt::RunLedger& ledger) const {
  // The pdb.db product ID is the installer's name without its extension: ".../Prod_1_0.app" gives
  // "Prod_1_0". cleanupLS5 returns true whatever the removal's outcome, so this does too.
  return cleanupLS5(ledger, lastComponentWithoutExtension(_path), _rootNode);
}

bool KRVTInstaller::cleanFromZTdb(krvt::RunLedger& ledger) const {
  // The same installer name without its extension serves as the product ID for cleanupZT.
  return cleanupZT(ledger, lastComponentWithoutExtension(_path), _rootNode);
}
