#include "jobs/partial_archive.h"

#include <cerrno>

#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/held_files.h"
#include "platform/host_paths.h"
#include "platform/locked_file.h"
#include "platform/text.h"

namespace jobs {

namespace {

constexpr char kMarker[] = ".partial-";

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw platform::Exception(
      platform::Utf8ToUtf16(what + " \"" + path + "\": ") + platform::CauseText(error), error);
}

}  // namespace

bool IsPartialArchiveName(const std::string& hostName) {
  const size_t marker = hostName.rfind(kMarker);
  if (hostName.empty() || hostName[0] != '.' || marker == std::string::npos || marker < 2) {
    return false;
  }
  const std::string pid = hostName.substr(marker + sizeof kMarker - 1);
  return !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos;
}

TPartialArchive::TPartialArchive(const std::u16string& destination) {
  const auto host = platform::HostPathOf(destination);
  if (!host) {
    throw platform::Exception(u"Cannot create file \"" + platform::ShownPath(destination) +
                              u"\": the path names no place on this computer");
  }
  destination_ = *host;
  // A link to the archive stays a link: the file it points at is the one replaced.
  destination_ = platform::ResolveFinalLink(destination_);
  const std::string folder = platform::HostFolderOf(destination_);
  const std::string prefix = "." + platform::HostLastName(destination_) + kMarker;
  // Partial files of runs to the same destination that no longer hold them.
  platform::RemoveUnlocked(folder, prefix);
  partial_ = folder + "/" + prefix + std::to_string(platform::ProcessId());
  // Private until it is known who may read it: a backup holds every file it was given.
  const int created = lock_.Create(partial_);
  if (created == EEXIST) {
    // Still there after the clean-up: still locked, by another job of this process.
    throw platform::Exception(u"Another backup to \"" + platform::ShownPath(destination) +
                              u"\" is still running.");
  }
  // Named by the file the user asked for: the partial name means nothing to them.
  if (created != 0) Fail("Cannot create file", destination_, created);
  // The new archive keeps the permissions the user gave the old one (a private backup stays
  // private, a shared one shared); a new one stays private.
  if (const int error = lock_.CopyPermissionsFrom(destination_); error != 0) {
    lock_.Close();
    platform::RemoveName(partial_);
    Fail("Cannot give the new backup the permissions of", destination_, error);
  }
  path_ = platform::HostToEnginePath(partial_);
  prefix_ = platform::HostToEnginePath(folder + "/" + prefix);
}

TPartialArchive::~TPartialArchive() {
  if (!committed_) platform::RemoveName(partial_);
}

std::u16string TPartialArchive::Commit() {
  // The data must be on the disk before the name points at it, or a crash could leave the
  // destination naming an empty or partial file.
  // Its lock is held to the end: a run that starts meanwhile must not take it for stale.
  if (const int error = lock_.Sync(); error != 0) {
    Fail("Cannot write the new backup", destination_, error);
  }
  if (const int error = lock_.MoveOver(destination_); error != 0) {
    Fail("Cannot move the new backup into place as", destination_, error);
  }
  committed_ = true;
  lock_.Close();  // flushed above: nothing of it can be lost now
  const std::string folder = platform::HostFolderOf(destination_);
  if (const int error = platform::FlushHostFolder(folder); error != 0) {
    return u"The new backup \"" + platform::Utf8ToUtf16(destination_) +
           u"\" is in place, but the system could not confirm it is on disk: " +
           platform::CauseText(error) + u".";
  }
  return {};
}

}  // namespace jobs
