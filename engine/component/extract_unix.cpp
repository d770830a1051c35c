// The Unix side of extraction: each file's owner, mode, attributes and exact times applied on
// its temporary file before the move; hard links made again; symbolic links made in a final
// pass, never written through; folders made private and given their metadata last, deepest
// first; and a count of what the target could not keep.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/dos_time.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/records/unix_fields.h"
#include "platform/entry_metadata.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/host_names.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/text.h"

namespace engine {

namespace {

constexpr uint64_t kMaxLinkTarget = 4095;  // PATH_MAX less its terminator

uint32_t TypeOf(const platform::TUnixMetadata& meta) { return meta.Mode & platform::kModeTypeMask; }

bool IsLinkEntry(const platform::TUnixMetadata& meta) {
  return TypeOf(meta) == platform::kModeSymlink;
}

// A type no restore creates: a named pipe, a socket, a device. Empty for the others.
std::u16string SpecialKind(const platform::TUnixMetadata& meta) {
  switch (TypeOf(meta)) {
    case 0010000:
      return u"a named pipe";
    case 0140000:
      return u"a socket";
    case 0020000:
    case 0060000:
      return u"a device";
    default:
      return {};
  }
}

std::u16string Quoted(const std::u16string& path) {
  return u"\"" + platform::ShownPath(path) + u"\"";
}

std::u16string TargetText(const std::string& target) { return platform::Utf8ToUtf16(target); }

size_t Depth(const std::u16string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), u'\\'));
}

std::u16string WithoutTrailingSeparator(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

}  // namespace

platform::TUnixMetadata TZABaseArchiver::UnixMetadataOf(int32_t index) const {
  const TDirItem& item = Entries().ItemRef(index);
  platform::TUnixMetadata meta =
      ReadUnixMetadata(item.ExtraBlocks, item.Header.VersionMadeBy, item.Header.ExternalAttr);
  // A pipe's data (zip reading its standard input stores the pipe's mode) is a file's data,
  // as unzip restores it.
  if (!SpecialKind(meta).empty() && item.UnpackedSize() > 0)
    meta.Mode = platform::kModeRegular | (meta.Mode & 07777);
  AdjustUnixMetadata(index, meta);
  return meta;
}

void TZABaseArchiver::StartUnixPass() {
  FUnixPass = std::make_unique<TUnixPass>();
  FUnixReport = {};
  const TZADirArray& entries = Entries();
  const std::vector<std::u16string> dests = ExtractDestinations();
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const std::u16string& dest = dests[static_cast<size_t>(i)];
    if (!dest.empty()) {
      const std::u16string held = WithoutTrailingSeparator(dest);
      FUnixPass->Held.insert(held);
      FUnixPass->HeldFolders.insert(WithoutTrailingSeparator(DirPart(held)));
    }
    if (!IsLinkEntry(UnixMetadataOf(i))) continue;
    if (!dest.empty()) FUnixPass->LinksAt[WithoutTrailingSeparator(dest)] = i;
    // Read before any file: a link's target is small, and the pass reads ahead in order.
    // A link not chosen is read only to see whether it is on disk too; never a password
    // asked for it.
    const TDirItem& item = entries.ItemRef(i);
    if (!item.Marked && (item.Header.Flags & kFlagEncrypted) != 0) continue;
    if (item.UnpackedSize() > kMaxLinkTarget) {
      FUnixPass->LinkProblems[i] = u"its link target is longer than a path can be";
      continue;
    }
    platform::TMemoryStream target;
    try {
      if (ExpandItemAt(i, target)) {
        const auto& bytes = target.Bytes();
        FUnixPass->LinkTargets[i] = std::string(bytes.begin(), bytes.end());
      } else {
        FUnixPass->LinkProblems[i] =
            FItemProblem.empty() ? u"its link target cannot be read" : FItemProblem;
      }
    } catch (const std::exception&) {
      FUnixPass->LinkProblems[i] = u"its link target cannot be read";
    }
    if (FUnixPass->LinkTargets.contains(i) &&
        FUnixPass->LinkTargets[i].find('\0') != std::string::npos) {
      FUnixPass->LinkTargets.erase(i);
      FUnixPass->LinkProblems[i] = u"its link target holds a zero byte";
    }
  }
  FSkipFile = false;
}

platform::TFsAbilities TZABaseArchiver::AbilitiesFor(const std::u16string& folder) {
  // The files of one folder come one after another: its device is looked up once.
  if (FUnixPass->AbilitiesFolder && FUnixPass->AbilitiesFolder->first == folder)
    return FUnixPass->AbilitiesFolder->second;
  const auto device = platform::DeviceOf(folder);
  if (!device) return {};
  const auto known = FUnixPass->Abilities.find(*device);
  const platform::TFsAbilities can =
      known != FUnixPass->Abilities.end()
          ? known->second
          : (UnixRestore.Probe ? UnixRestore.Probe(folder) : platform::ProbeFileSystem(folder));
  FUnixPass->Abilities.emplace(*device, can);
  FUnixPass->AbilitiesFolder.emplace(folder, can);
  return can;
}

platform::TApplyRules TZABaseArchiver::RulesFor(const platform::TFsAbilities& can) const {
  platform::TApplyRules rules;
  rules.Owners = UnixRestore.Owners;
  rules.NumericOwner = UnixRestore.NumericOwner;
  rules.SetIdWithoutOwner = UnixRestore.KeepSetId;
  rules.PrivilegedXattrs = UnixRestore.PrivilegedXattrs;
  rules.Permissions = can.Permissions;
  rules.Xattrs = can.Xattrs;
  if (FUnixPass) rules.Names = &FUnixPass->OwnerNames;
  return rules;
}

void TZABaseArchiver::NoteApplied(const platform::TApplyOutcome& outcome,
                                  const platform::TUnixMetadata& meta,
                                  const std::u16string& dest) {
  if (outcome.ModeLost) {
    ++FUnixReport.PermissionsLost;
    if (TypeOf(meta) == platform::kModeRegular && (meta.Mode & 077) == 0) {
      ++FUnixReport.PrivateLost;
      if (FUnixReport.PrivateExample.empty()) FUnixReport.PrivateExample = dest;
    }
  }
  if (outcome.OwnerLost) ++FUnixReport.OwnersLost;
  if (outcome.XattrsLost) ++FUnixReport.XattrsLost;
  if (outcome.AclsLost) ++FUnixReport.AclsLost;
}

bool TZABaseArchiver::CheckNoLinkBelow(const std::u16string& root, const std::u16string& path,
                                       bool inPlace, const std::u16string& dest, bool known) {
  const std::vector<std::u16string> onDisk =
      known ? std::vector<std::u16string>{} : platform::LinksBelow(root, path);
  // A folder this archive makes a link of (in its final pass) is no folder to fill now.
  for (size_t at = path.find(u'\\', root.size()); at != std::u16string::npos;
       at = path.find(u'\\', at + 1)) {
    const std::u16string folder = path.substr(0, at);
    const auto link = FUnixPass->LinksAt.find(folder);
    if (link == FUnixPass->LinksAt.end() || !Entries().ItemRef(link->second).Marked) continue;
    if (std::find(onDisk.begin(), onDisk.end(), folder) != onDisk.end()) continue;
    throw EZAException(19, this, {dest})
        .Because(Quoted(folder) +
                 u" is a symbolic link in this archive; nothing was written through it");
  }
  for (const std::u16string& link : onDisk) {
    if (inPlace) {
      // The user's own layout (~/Music -> /mnt/data/Music) is followed when the backup holds
      // the same link there.
      const auto held = FUnixPass->LinksAt.find(link);
      if (held != FUnixPass->LinksAt.end()) {
        const auto target = FUnixPass->LinkTargets.find(held->second);
        const auto onDisk = platform::ReadLink(link);
        if (target != FUnixPass->LinkTargets.end() && onDisk && *onDisk == target->second)
          continue;
      } else if (!FUnixPass->Held.contains(link) &&
                 !FUnixPass->HeldFolders.contains(WithoutTrailingSeparator(DirPart(link)))) {
        continue;  // above everything the backup holds: the way to it, as the system has it
      }
      throw EZAException(19, this, {dest})
          .Because(Quoted(link) +
                   u" is a symbolic link the backup does not hold there; nothing was written "
                   u"through it");
    }
    throw EZAException(19, this, {dest})
        .Because(Quoted(link) +
                 u" is a symbolic link inside the destination folder; nothing was written "
                 u"through it");
  }
  return onDisk.empty();
}

bool TZABaseArchiver::MakeFolders(const std::u16string& folder) {
  const std::u16string path = WithoutTrailingSeparator(folder);
  if (path.empty() || platform::DirectoryExists(path)) return true;
  if (path.size() <= 3) return false;  // a drive root that is not there
  const std::u16string parent = DirPart(path);
  if (!parent.empty() && parent != path + u"\\" && !MakeFolders(parent)) return false;
  if (platform::CreatePrivateDir(path)) {
    FUnixPass->Folders.emplace(path, true);
    return true;
  }
  return errno == EEXIST && platform::DirectoryExists(path);
}

std::u16string TZABaseArchiver::HoldableDestination(const std::u16string& name,
                                                   const std::u16string& base,
                                                   const std::u16string& fileName, bool folder) {
  std::u16string held = HoldablePath(fileName);
  bool twin = false;
  // Folders differing only in case are one folder there: their files go in together.
  if (!folder && platform::HostFoldsCase()) {
    const std::u16string claimed = FUnixPass->CaseTwins.Claim(base + held, base + fileName);
    twin = claimed != base + held;
    held = claimed.substr(base.size());
  }
  // A colon or backslash inside a name arrives here escaped: on Windows that is a new name.
  const bool escaped =
      !platform::HostUnescapesNames() &&
      (fileName.find(platform::EscapedNameChar(u':')) != std::u16string::npos ||
       fileName.find(platform::EscapedNameChar(u'\\')) != std::u16string::npos);
  if (held != fileName || escaped) FUnixReport.Renamed.push_back({name, base + held, twin});
  return held;
}

bool TZABaseArchiver::PlaceUnixEntry(int32_t index, const std::u16string& name,
                                     const std::u16string& root, const std::u16string& dest,
                                     bool inPlace) {
  const platform::TUnixMetadata meta = UnixMetadataOf(index);
  if (const std::u16string kind = SpecialKind(meta); !kind.empty()) {
    throw EZAException(19, this, {dest})
        .Because(u"it is " + kind + u", and such items are never created");
  }
  if (!IsLinkEntry(meta)) return false;
  if (const auto problem = FUnixPass->LinkProblems.find(index);
      problem != FUnixPass->LinkProblems.end()) {
    throw EZAException(19, this, {dest}).Because(problem->second);
  }
  FUnixPass->Links.push_back({index, name, WithoutTrailingSeparator(dest), root, inPlace});
  FUnixPass->Deferred = true;
  return true;
}

void TZABaseArchiver::GiveFileFacts(int32_t index, platform::TReplacementFile& file,
                                    const std::u16string& dest, uint32_t attr, bool replacing) {
  const auto failed = [&](int systemError, std::u16string_view what) {
    return EZAException(19, this, {dest}).CausedBy(systemError, what);
  };
  const TDirItem& item = Entries().ItemRef(index);
  const platform::TUnixMetadata meta = UnixMetadataOf(index);
  const bool readOnly = Options.SetAttributes && (attr & platform::kAttrReadOnly) != 0;
  if (TypeOf(meta) == platform::kModeRegular && Options.SetAttributes) {
    const platform::TApplyOutcome outcome =
        platform::ApplyToFile(file.Stream(), meta, RulesFor(AbilitiesFor(DirPart(dest))));
    NoteApplied(outcome, meta, dest);
    if (outcome.TimeError != 0 && outcome.TimeError != EINVAL)
      throw failed(outcome.TimeError, u"its time cannot be set");
    if (meta.Modified) return;
  } else {
    // The archive says nothing of the mode: a new file gets what a new file gets; one
    // replaced keeps what it had (never loosened to the default).
    const bool kept =
        replacing ? platform::KeepExistingFacts(
                        file.Stream(), dest,
                        Options.SetAttributes ? std::optional<bool>(readOnly) : std::nullopt)
                  : platform::SetNewFileMode(file.Stream(), readOnly);
    if (!kept && Options.SetAttributes) throw failed(errno, u"its attributes cannot be set");
    if (meta.Modified) {
      platform::TUnixMetadata times;
      times.Modified = meta.Modified;
      times.Accessed = meta.Accessed;
      const platform::TApplyOutcome outcome =
          platform::ApplyToFile(file.Stream(), times, platform::TApplyRules{});
      if (outcome.TimeError != 0 && outcome.TimeError != EINVAL)
        throw failed(outcome.TimeError, u"its time cannot be set");
      return;
    }
  }
  const int32_t itemTime =
      static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
  // A date-time that is none (a foreign archive's zero date) leaves the time as it is; a
  // file system that refuses a valid one fails the item.
  if (const int error = SetFileDosTime(file.Stream(), itemTime); error != 0 && error != EINVAL)
    throw failed(error, u"its time cannot be set");
}

bool TZABaseArchiver::LinkToFirst(int32_t index, const std::u16string& dest) {
  const platform::TUnixMetadata meta = UnixMetadataOf(index);
  if (!meta.LinkGroup || TypeOf(meta) != platform::kModeRegular) return false;
  const auto first =
      FUnixPass->LinkGroups.find({meta.LinkGroup->Device, meta.LinkGroup->Inode});
  if (first == FUnixPass->LinkGroups.end()) return false;
  const TDirItem& item = Entries().ItemRef(index);
  // Only the same data is one file: anything else is restored as what is stored.
  if (first->second.Size != item.UnpackedSize() || first->second.Crc != item.Header.Crc32)
    return false;
  const auto copied = [&] {
    ++FUnixReport.HardLinksCopied;
    FUnixReport.HardLinkBytes += static_cast<int64_t>(item.UnpackedSize());
    return false;
  };
  if (!AbilitiesFor(DirPart(dest)).HardLinks) return copied();
  // What is at dest is set aside first; one that cannot be is left as it is and the copy
  // fails the same way.
  if (HoldBeforePlacing(dest) != 0) return copied();
  // Another file system, or one that refuses: the copy is what is stored.
  const bool linked = platform::HardLinkOver(first->second.Dest, dest) == 0;
  if (HoldAfterPlacing(dest, linked) != 0 || !linked) return copied();
  return true;
}

void TZABaseArchiver::NoteLinkGroup(int32_t index, const std::u16string& dest) {
  const platform::TUnixMetadata meta = UnixMetadataOf(index);
  if (!meta.LinkGroup || TypeOf(meta) != platform::kModeRegular) return;
  const TDirItem& item = Entries().ItemRef(index);
  FUnixPass->LinkGroups.emplace(std::make_pair(meta.LinkGroup->Device, meta.LinkGroup->Inode),
                                TUnixPass::TLinkFirst{dest, item.UnpackedSize(), item.Header.Crc32});
}

void TZABaseArchiver::FinishLinks(TZAProcessOperation operation, TZAAction& action) {
  if (!FUnixPass) return;
  std::vector<TUnixPass::TPendingLink> links = std::move(FUnixPass->Links);
  FUnixPass->Links.clear();
  for (const TUnixPass::TPendingLink& link : links) {
    if (FCancelRequest || action == TZAAction::fxaAbort) break;
    TZAAction answer = TZAAction::fxaIgnore;
    do {
      answer = TZAAction::fxaIgnore;
      try {
        const std::string& target = FUnixPass->LinkTargets.at(link.Index);
        // Links made earlier in this pass count as any other: nothing goes through them.
        CheckNoLinkBelow(link.Root, link.Dest, link.InPlace, link.Dest);
        const std::u16string folder = DirPart(link.Dest);
        if (!AbilitiesFor(folder).Symlinks) {
          throw EZAException(19, this, {link.Dest})
              .Because(u"a link to \"" + TargetText(target) +
                       u"\", not restored: this drive cannot hold symbolic links");
        }
        platform::TLinkFacts facts;
        if (platform::LookAt(link.Dest, facts) == 0 && facts.IsDirectory) {
          throw EZAException(19, this, {link.Dest}).CausedBy(EISDIR, u"a folder is in the way");
        }
        bool cancel = false;
        DoFileProgress(link.Name, 0.0, operation, TZAProgressPhase::ppStart, cancel);
        if (const int held = HoldBeforePlacing(link.Dest); held != 0) {
          throw EZAException(19, this, {link.Dest})
              .CausedBy(held, u"the file in its place could not be set aside");
        }
        if (const int error = platform::MakeLinkOver(link.Dest, target); error != 0) {
          if (const int back = HoldAfterPlacing(link.Dest, false); back != 0) {
            throw EZAException(19, this, {link.Dest})
                .CausedBy(back, u"the file in its place was set aside and could not be put back");
          }
          throw EZAException(19, this, {link.Dest}).CausedBy(error, u"the link cannot be made");
        }
        const platform::TUnixMetadata meta = UnixMetadataOf(link.Index);
        const platform::TApplyOutcome outcome =
            platform::ApplyToLink(link.Dest, meta, RulesFor(AbilitiesFor(folder)));
        HoldAfterPlacing(link.Dest, true);
        if (outcome.OwnerLost) ++FUnixReport.OwnersLost;
        if (!target.empty() && target[0] == '/' && !link.InPlace) ++FUnixReport.AbsoluteLinksBelow;
        FItemSize = static_cast<int64_t>(Entries().ItemRef(link.Index).UnpackedSize());
        FItemDone = FItemSize;
        const bool startCancel = cancel;
        cancel = false;
        DoFileProgress(link.Name, 100.0, operation, TZAProgressPhase::ppEnd, cancel);
        FCancelRequest = FCancelRequest || startCancel || cancel;
        ++FProcessedCount;
      } catch (const EZAException& e) {
        ReportItemFailure(link.Name, operation, e, answer);
      }
    } while (answer == TZAAction::fxaRetry);
    if (answer == TZAAction::fxaAbort) action = TZAAction::fxaAbort;
  }
}

void TZABaseArchiver::FinishFolders() noexcept {
  if (!FUnixPass) return;
  try {
    std::vector<std::pair<std::u16string, bool>> folders(FUnixPass->Folders.begin(),
                                                         FUnixPass->Folders.end());
    for (const auto& [folder, index] : FUnixPass->FolderEntries) {
      if (!FUnixPass->Folders.contains(folder)) folders.emplace_back(folder, false);
    }
    // Deepest first: a folder's own time and mode come after everything inside it.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
      return Depth(a.first) != Depth(b.first) ? Depth(a.first) > Depth(b.first)
                                              : a.first < b.first;
    });
    for (const auto& [folder, made] : folders) {
      const auto entry = FUnixPass->FolderEntries.find(folder);
      platform::TUnixMetadata meta;
      if (entry != FUnixPass->FolderEntries.end()) meta = UnixMetadataOf(entry->second);
      const bool hasMode = TypeOf(meta) == platform::kModeDirectory && Options.SetAttributes;
      if (made && !hasMode) platform::SetNewFolderMode(folder);
      if (!hasMode) meta.Mode = 0;
      if (hasMode || meta.Modified || !meta.Xattrs.empty() || meta.Uid) {
        NoteApplied(platform::ApplyToFolder(folder, meta, RulesFor(AbilitiesFor(folder))), meta,
                    folder);
      } else if (made && entry != FUnixPass->FolderEntries.end()) {
        // Today's entries: the folder made here takes the entry's DOS time.
        const TDirItem& item = Entries().ItemRef(entry->second);
        const auto utc = platform::DosTimeToUtc(
            static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time));
        if (utc) platform::SetFolderTimes(folder, platform::TTimeSpec{*utc, 0}, std::nullopt);
      }
      // Hidden and system come back with a folder as with a file; a Unix host has no system
      // bit, and hiding there is the name's own.
      if (entry != FUnixPass->FolderEntries.end() && Options.SetAttributes &&
          !platform::HostKeepsUnixMetadata()) {
        const uint32_t kept = Entries().ItemRef(entry->second).Header.ExternalAttr &
                              (platform::kAttrHidden | platform::kAttrSystem);
        const int32_t now = platform::GetFileAttr(folder);
        if (kept != 0 && now >= 0)
          platform::SetFileAttr(folder, static_cast<uint32_t>(now) | kept);
      }
    }
  } catch (...) {
    // A folder left private is safe; nothing here may end the pass.
  }
  FUnixPass->Folders.clear();
  FUnixPass->FolderEntries.clear();
}

}  // namespace engine
