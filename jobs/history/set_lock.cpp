#include "jobs/history/set_lock.h"

#include "engine/crypto/sha256.h"
#include "platform/text.h"
#include "platform/user_files.h"

namespace jobs::history {

std::string SetLockPath(const std::u16string& dest) {
  // A digest of the path names the set in one file name whatever its length and characters.
  engine::TSha256 hash;
  const std::string path = platform::Utf16ToUtf8(dest);
  hash.Update(path.data(), path.size());
  return platform::StateHome() + "/stashwick/sets/" + engine::HexOf(hash.Final()) + ".lock";
}

}  // namespace jobs::history
