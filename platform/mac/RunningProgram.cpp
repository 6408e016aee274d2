/*
 * Maps host paths to machine paths inside the image. machinePathOfHostPath resolves the image root
 * with realpath and strips it as a text prefix from the host path. runningExecutablePath feeds it
 * the target of the kernel's /proc/self/exe link.
 */
#include "platform/mac/RunningProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/image/MachineImage.h"

namespace macplat {

std::optional<std::string> machinePathOfHostPath(std::string_view hostPath) {
  const std::optional<std::string> root = machine::imageRoot();
  if (!root) return std::nullopt;
  // With a null buffer, realpath allocates the result with malloc, so std::free owns it. The root
  // is resolved because /proc/self/exe always names the resolved path.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root->c_str(), nullptr),
                                                        &std::free);
  if (!resolved) return std::nullopt;
  std::string_view prefix(resolved.get());
  while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
  if (hostPath.size() < prefix.size() || hostPath.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  const std::string_view rest = hostPath.substr(prefix.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() != '/') return std::nullopt;  // "/img2" is not inside "/img"
  return std::string(rest);
}

std::optional<std::string> runningExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminating NUL. A length that fills the whole buffer may be cut short, so it
  // is refused.
  if (length <= 0 || static_cast<size_t>(length) == buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(length));
  return machinePathOfHostPath(buffer);
}

}  // namespace macplat
