#include "platform/mac/MacUsers.h"

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"

namespace macplat {

std::optional<ConsoleUser> consoleUser() {
  if (!machine::imageRoot()) return std::nullopt;
  const machine::MachineConfig& config = machine::machineConfig();
  if (!config.consoleUser) return std::nullopt;
  const machine::UserEntry* entry = config.userByName(*config.consoleUser);
  if (entry == nullptr) return std::nullopt;
  return ConsoleUser{entry->name, entry->uid, entry->gid};
}

std::optional<UserInfo> userById(uid_t uid) {
  const machine::UserEntry* entry = machine::machineConfig().userById(uid);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::optional<UserInfo> userByName(std::string_view name) {
  const machine::UserEntry* entry = machine::machineConfig().userByName(name);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

}  // namespace macplat
