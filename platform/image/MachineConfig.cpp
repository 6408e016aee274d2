/*
 * Parses the INI-like machine.conf into a MachineConfig and caches it per image root. Parser reads
 * line by line, tracking the current section, its argument and a pending [user] entry that is
 * checked and stored when the next section or the end comes; parse() then applies OS defaults and
 * checks console_user against the users. load() reads the file from the state folder and falls
 * back to the defaults, got by parsing empty text, printing why on stderr. machineConfig() loads a
 * new generation when the image root changes or reloadMachineConfig() cleared the current one,
 * keeping every earlier generation in a list so references to them stay valid.
 */
#include "platform/image/MachineConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <list>
#include <mutex>

#include "platform/image/ImageState.h"
#include "platform/image/MachineImage.h"
#include "platform/image/MachinePath.h"

namespace machine {
namespace {

[[nodiscard]] std::string_view trim(std::string_view text) {
  // Only spaces, tabs and carriage returns are trimmed, so a CRLF file parses like an LF one.
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

[[nodiscard]] std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    // Only ASCII letters are lowered; other bytes are kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return result;
}

template <typename Number>
[[nodiscard]] bool parseNumber(std::string_view text, Number* out) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *out);
  // The whole text must be consumed: "12x", "" or a value out of the type's range fails.
  return error == std::errc() && at == end && !text.empty();
}

// "\n", "\t" and "\\" in a scripted process's output, which one INI line cannot hold raw.
[[nodiscard]] std::string unescape(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only "\n" and "\t" are special; any other escaped character stands for itself ("\\" gives
    // one backslash), and a final lone backslash is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      result += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      result += text[i];
    }
  }
  return result;
}

class Parser {
 public:
  Parser(std::string_view fileName, std::string* error) : fileName_(fileName), error_(error) {}

  [[nodiscard]] std::optional<MachineConfig> parse(std::string_view text) {
    // root is seeded first with uid 0, gid 0 and home "/var/root", so it is always users.front();
    // a [user root] section replaces it.
    config_.users.push_back(UserEntry{"root", 0, 0, std::string("/var/root")});
    size_t start = 0;
    // "<=" also parses a last line without "\n"; empty text is one empty line, which is why the
    // defaults can be parsed from "".
    while (start <= text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      ++line_;
      if (!parseLine(trim(text.substr(start, end - start)))) return std::nullopt;
      start = end + 1;
    }
    // The last [user] section has no following header to finish it.
    if (!finishUser()) return std::nullopt;
    if (config_.osVersion.empty()) config_.osVersion = config_.os == "windows" ? "10.0.19045" : "10.15.7";
    if (config_.os == "windows") {
      // On Windows root has no home, and addShellFolderDefaults runs after the file's own
      // [shell_folders] entries.
      config_.users.front().home.reset();
      addShellFolderDefaults(config_);
    }
    // Checked only after every user is known, and reported at the line where console_user was set.
    if (config_.consoleUser && config_.userByName(*config_.consoleUser) == nullptr) {
      return error(consoleUserLine_, "console_user", "no [user " + *config_.consoleUser + "] section");
    }
    return std::move(config_);
  }

 private:
  // Returns nullopt so parse() can return it directly; fails() wraps it as false for the line
  // functions.
  std::nullopt_t error(size_t line, std::string_view key, std::string_view what) {
    *error_ = std::string(fileName_) + ":" + std::to_string(line) + ": " + std::string(key) + ": " + std::string(what);
    return std::nullopt;
  }
  bool fails(std::string_view key, std::string_view what) {
    error(line_, key, what);
    return false;
  }

  [[nodiscard]] bool parseLine(std::string_view text) {
    // Blank lines and lines starting with "#" or ";" are skipped.
    if (text.empty() || text[0] == '#' || text[0] == ';') return true;
    if (text[0] == '[') return parseSection(text);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return fails(text, "expected \"key = value\"");
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (key.empty()) return fails(text, "empty key");
    // A key before any section header is an error.
    if (section_.empty()) return fails(key, "key outside a section");
    return parseKey(key, value);
  }

  [[nodiscard]] bool parseSection(std::string_view text) {
    // The line is known to start with "[", so it is not empty; "[" alone fails here.
    if (text.back() != ']') return fails(text, "section header without \"]\"");
    // The user being read is finished before the section changes, even if this header then turns
    // out to be bad.
    if (!finishUser()) return false;
    const std::string_view inner = trim(text.substr(1, text.size() - 2));
    const size_t space = inner.find_first_of(" \t");
    // The section name is lowered and the argument kept as written: "[User  alice ]" gives "user"
    // and "alice".
    section_ = lower(inner.substr(0, space));
    argument_ = space == std::string_view::npos ? std::string() : std::string(trim(inner.substr(space)));
    const bool needsArgument = section_ == "user" || section_ == "scripted_process";
    const bool known = needsArgument || section_ == "machine" || section_ == "environment" ||
                       section_ == "shell_folders" || section_ == "processes" ||
                       section_ == "locked_files" || section_ == "volumes";
    if (!known) return fails(text, "unknown section");
    if (needsArgument && argument_.empty()) return fails(text, "section needs a name");
    if (!needsArgument && !argument_.empty()) return fails(text, "section takes no name");
    if (section_ == "user") {
      // A repeated user fails, except root, which only replaces the seeded entry.
      if (argument_ != "root" && config_.userByName(argument_) != nullptr) return fails(text, "user defined twice");
      user_ = UserEntry{argument_, 0, 0, std::nullopt};
      userLine_ = line_;
      userKeys_ = 0;
    }
    // A repeated [scripted_process] section starts that process over from an empty entry.
    if (section_ == "scripted_process") config_.scriptedProcesses[argument_] = ScriptedProcess{};
    return true;
  }

  [[nodiscard]] bool finishUser() {
    if (!user_) return true;
    // Bit 1 records uid and bit 2 gid; both are required, and a missing one is reported at the
    // section's header line.
    for (const auto& [bit, key] : {std::pair{1u, "uid"}, std::pair{2u, "gid"}}) {
      if ((userKeys_ & bit) == 0) {
        error(userLine_, key, "missing in [user " + user_->name + "]");
        return false;
      }
    }
    if (user_->name == "root") {
      config_.users.front() = std::move(*user_);
    } else {
      config_.users.push_back(std::move(*user_));
    }
    user_.reset();
    return true;
  }

  // Only checks the value as a machine path; callers store the value themselves, before the check.
  [[nodiscard]] bool machinePath(std::string_view key, std::string_view value) {
    std::string reason;
    if (parseMachinePath(value, &reason)) return true;
    return fails(key, reason);
  }

  [[nodiscard]] bool parseKey(std::string_view key, std::string_view value) {
    const std::string name = lower(key);
    if (section_ == "machine") return parseMachineKey(name, value);
    if (section_ == "user") {
      if (name == "uid") {
        // The bit is set even when the number fails, but that failure ends the parse anyway.
        userKeys_ |= 1;
        return parseNumber(value, &user_->uid) || fails(key, "expected a user id");
      }
      if (name == "gid") {
        userKeys_ |= 2;
        return parseNumber(value, &user_->gid) || fails(key, "expected a group id");
      }
      if (name == "home") {
        user_->home = std::string(value);
        return machinePath(key, value);
      }
      return fails(key, "unknown key");
    }
    if (section_ == "environment") {
      // Environment and shell folder keys keep their case; every other section matches its keys in
      // lower case.
      config_.environment[std::string(key)] = std::string(value);
      return true;
    }
    if (section_ == "shell_folders") {
      config_.shellFolders[std::string(key)] = std::string(value);
      return true;
    }
    if (section_ == "processes") {
      if (name != "running" && name != "unstoppable") return fails(key, "unknown key");
      std::vector<std::string>& names = name == "running" ? config_.runningProcesses : config_.unstoppableProcesses;
      size_t start = 0;
      // A comma list: "a, b,,c" gives a, b and c, with empty items skipped.
      while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view process = trim(value.substr(start, comma - start));
        if (!process.empty()) names.emplace_back(process);
        start = comma + 1;
      }
      return true;
    }
    if (section_ == "locked_files") {
      if (name != "path") return fails(key, "unknown key");
      config_.lockedFiles.emplace_back(value);
      return machinePath(key, value);
    }
    if (section_ == "volumes") {
      config_.volumes[std::string(key)] = std::string(value);
      // The key, not the value, is checked as a machine path for volumes.
      return machinePath(key, key);
    }
    // Only [scripted_process] remains here, since parseSection accepts no other section.
    ScriptedProcess& process = config_.scriptedProcesses[argument_];
    if (name == "exit") return parseNumber(value, &process.exitStatus) || fails(key, "expected an exit status");
    if (name == "stdout") {
      process.standardOutput = unescape(value);
      return true;
    }
    return fails(key, "unknown key");
  }

  [[nodiscard]] bool parseMachineKey(const std::string& name, std::string_view value) {
    if (name == "os") {
      config_.os = lower(value);
      return config_.os == "macos" || config_.os == "windows" || fails(name, "expected macos or windows");
    }
    if (name == "os_version") {
      config_.osVersion = std::string(value);
      return !value.empty() || fails(name, "empty version");
    }
    if (name == "64bit") {
      if (value != "0" && value != "1") return fails(name, "expected 0 or 1");
      config_.is64Bit = value == "1";
      return true;
    }
    if (name == "console_user") {
      // An empty value clears console_user.
      config_.consoleUser = value.empty() ? std::nullopt : std::optional<std::string>(value);
      consoleUserLine_ = line_;
      return true;
    }
    if (name == "euid") return parseNumber(value, &config_.startingEuid) || fails(name, "expected a user id");
    if (name == "ansi_codepage") return parseNumber(value, &config_.ansiCodePage) || fails(name, "expected a code page number");
    if (name == "oem_codepage") return parseNumber(value, &config_.oemCodePage) || fails(name, "expected a code page number");
    if (name == "console_codepage") return parseNumber(value, &config_.consoleCodePage) || fails(name, "expected a code page number");
    if (name == "process_bits") {
      if (value != "32" && value != "64") return fails(name, "expected 32 or 64");
      config_.processBits = value == "64" ? 64 : 32;
      return true;
    }
    if (name == "session_id") return parseNumber(value, &config_.sessionId) || fails(name, "expected a session number");
    return fails(name, "unknown key");
  }

  std::string_view fileName_;
  std::string* error_;
  MachineConfig config_;
  size_t line_ = 0;
  std::string section_;
  std::string argument_;
  std::optional<UserEntry> user_;
  size_t userLine_ = 0;
  unsigned userKeys_ = 0;
  size_t consoleUserLine_ = 0;
};

struct Cache {
  std::mutex mutex;
  // Every configuration handed out stays alive, so a reference taken before a reload stays
  // valid; a process reloads only when a test changes the file.
  std::list<MachineConfig> generations;
  // Null means the next machineConfig() call loads a new generation.
  const MachineConfig* current = nullptr;
  std::string imageRoot;
  std::string error;  // of the current generation
};

[[nodiscard]] Cache& cache() {
  static Cache instance;
  return instance;
}

// The configuration of the current image; *error says why the file was not used.
[[nodiscard]] MachineConfig load(std::string* error) {
  std::string reason;
  // The defaults come from the same parser given empty text, so they hold the seeded root and the
  // default version.
  MachineConfig defaults = *parseMachineConfig("", "", &reason);
  // Without an image the defaults are used and no error is recorded.
  if (!imageRoot()) return defaults;
  const std::string fileName = stateFolder() + "/machine.conf";
  UniqueFd fd = openStateFile("machine.conf", O_RDONLY, 0);
  std::optional<std::string> text;
  if (fd.valid()) text = readAll(fd.get());
  if (!text) {
    // A missing file is no error; EINVAL from openStateFile means the name is not a regular file.
    if (errno == ENOENT) return defaults;
    *error = fileName + ": " + (errno == EINVAL ? "not a regular file" : describeError(errno));
  } else if (std::optional<MachineConfig> parsed = parseMachineConfig(*text, fileName, &reason)) {
    return std::move(*parsed);
  } else {
    *error = reason;
  }
  // Printed once per load, when the file existed but could not be used.
  std::fprintf(stderr, "machine image: %s; using the defaults\n", error->c_str());
  return defaults;
}

}  // namespace

const UserEntry* MachineConfig::userById(uid_t uid) const {
  for (const UserEntry& user : users) {
    if (user.uid == uid) return &user;
  }
  return nullptr;
}

const UserEntry* MachineConfig::userByName(std::string_view name) const {
  for (const UserEntry& user : users) {
    if (user.name == name) return &user;
  }
  return nullptr;
}

std::optional<MachineConfig> parseMachineConfig(std::string_view text, std::string_view fileName, std::string* error) {
  return Parser(fileName, error).parse(text);
}

const MachineConfig& machineConfig() {
  Cache& state = cache();
  std::lock_guard lock(state.mutex);
  // A missing image compares as an empty root, so setting or changing the image triggers a load.
  const std::string root = imageRootInUse().value_or(std::string());
  if (state.current == nullptr || state.imageRoot != root) {
    state.error.clear();
    // The new generation is appended and older ones kept, so earlier references stay valid.
    state.generations.push_back(load(&state.error));
    state.current = &state.generations.back();
    state.imageRoot = root;
  }
  return *state.current;
}

std::string machineConfigError() {
  (void)machineConfig();  // loads the configuration, which records the error
  Cache& state = cache();
  std::lock_guard lock(state.mutex);
  return state.error;
}

void reloadMachineConfig() {
  Cache& state = cache();
  std::lock_guard lock(state.mutex);
  // The generations stay; only the pointer is dropped, so the next machineConfig() reloads.
  state.current = nullptr;
}

}  // namespace machine
