#include "wintools/Wendle/StandardAccess.h"

namespace wendle {

using namespace winplat;

// The folders and keys this list covers hold plug-in programs and the class registrations
// that name them; the console cleaner later runs those programs as administrator, and other
// users' processes load them. Any local user able to write there could replace them and gain
// administrator rights. So only SYSTEM and Administrators may change anything; Users and
// Everyone read and run. CREATOR OWNER only passes the creator's rights on to what an
// administrator creates below.
const std::vector<ExplicitAccess>& standardAccessEntries() {
  static const std::vector<ExplicitAccess> entries{
      {kSidSystem, TrusteeKind::User, GENERIC_ALL, AccessMode::Set, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {kSidAdministrators, TrusteeKind::WellKnownGroup, GENERIC_ALL, AccessMode::Set, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {kSidUsers, TrusteeKind::WellKnownGroup, GENERIC_READ | GENERIC_EXECUTE, AccessMode::Set,
       SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {kSidEveryone, TrusteeKind::WellKnownGroup, GENERIC_READ | GENERIC_EXECUTE, AccessMode::Set,
       SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {kSidCreatorOwner, TrusteeKind::User, GENERIC_ALL, AccessMode::Set, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
  };
  return entries;
}

const char* standardOwner() { return kSidAdministrators; }

}  // namespace wendle
