/*
 * Answers questions about the target Mac's users from the image's machine configuration.
 * consoleUser first needs an image root, then looks up the configured console name in the users
 * table. userById and userByName return a copy of the entry that the table look-up finds.
 * usersTableConflict checks every pair of entries for a shared uid or for names that differ only
 * in case.
 */
#include "platform/mac/MacUsers.h"

#include <iterator>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/DiskNames.h"

namespace macplat {

std::optional<ConsoleUser> consoleUser() {
  if (!machine::imageRoot()) return std::nullopt;
  const machine::MachineConfig& config = machine::machineConfig();
  if (!config.consoleUser) return std::nullopt;
  // A console name with no matching entry gives nullopt, not a record with made-up ids.
  const machine::UserEntry* entry = config.userByName(*config.consoleUser);
  if (entry == nullptr) return std::nullopt;
  return ConsoleUser{entry->name, entry->uid, entry->gid, entry->home};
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

std::optional<std::string> usersTableConflict() {
  const std::vector<machine::UserEntry>& users = machine::machineConfig().users;
  // Each unordered pair is compared once, and the first conflict found is returned. For one pair,
  // a shared uid is reported before a case-only name match, so "Ann" and "ann" that both have uid
  // 501 get the uid message.
  for (auto first = users.begin(); first != users.end(); ++first) {
    for (auto second = std::next(first); second != users.end(); ++second) {
      if (first->uid == second->uid) {
        return "uid " + std::to_string(first->uid) + " has two entries, " + first->name + " and " + second->name;
      }
      if (sameDiskName(first->name, second->name)) {
        return "the names " + first->name + " and " + second->name + " are one name without regard to case";
      }
    }
  }
  return std::nullopt;
}

}  // namespace macplat
