#include "jobs/restore_notes.h"

#include "platform/host_paths.h"

namespace jobs {

namespace {

std::u16string Number(int64_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Files(int64_t n) {
  return Number(n) + (n == 1 ? u" file" : u" files");
}

std::u16string Size(int64_t bytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  if (bytes >= kMiB) return Number((bytes + kMiB / 2) / kMiB) + u" MiB";
  return Number(bytes) + (bytes == 1 ? u" byte" : u" bytes");
}

}  // namespace

std::vector<std::u16string> UnixRestoreNotes(const engine::TUnixRestoreReport& report) {
  std::vector<std::u16string> notes;
  if (report.PermissionsLost > 0) {
    std::u16string line =
        u"This drive does not keep Linux permissions: " + Files(report.PermissionsLost);
    if (report.PrivateLost > 0) {
      line += u", among them " + Number(report.PrivateLost) +
              (report.PrivateLost == 1 ? u" private one" : u" private ones") + u" (e.g. " +
              platform::ShownPath(report.PrivateExample) + u"),";
    }
    line += report.PermissionsLost == 1 && report.PrivateLost == 0 ? u" is" : u" are";
    line += u" readable by anyone who can read the drive.";
    notes.push_back(std::move(line));
  }
  if (report.OwnersLost > 0) {
    notes.push_back(u"Owners could not be given back: " + Files(report.OwnersLost) +
                    u" belong to the user who restored them.");
  }
  if (report.HardLinksCopied > 0) {
    notes.push_back(u"Hard links could not be made: " + Number(report.HardLinksCopied) +
                    (report.HardLinksCopied == 1 ? u" name was" : u" names were") +
                    u" restored as separate copies, taking " + Size(report.HardLinkBytes) +
                    u" more.");
  }
  if (report.XattrsLost > 0) {
    notes.push_back(u"Extended attributes could not be kept: " + Files(report.XattrsLost) + u".");
  }
  if (report.AclsLost > 0) {
    notes.push_back(u"Access control lists (ACLs) could not be kept: " + Files(report.AclsLost) +
                    u".");
  }
  if (report.AbsoluteLinksBelow > 0) {
    notes.push_back(
        Number(report.AbsoluteLinksBelow) +
        (report.AbsoluteLinksBelow == 1 ? u" symbolic link points" : u" symbolic links point") +
        u" to an absolute path, kept as it was: outside the folder restored to.");
  }
  // One line per item written under another name: the user looks for it by its own.
  for (const auto& renamed : report.Renamed) {
    notes.push_back(u"\"" + renamed.Name + u"\" was restored as \"" +
                    platform::ShownPath(renamed.Path) + u"\": " +
                    (renamed.CaseTwin ? u"another item restored before it has this name on this drive (the same name in "
                                        u"other letter case, or the name it was given)."
                                      : u"this drive cannot hold its name as it is."));
  }
  return notes;
}

std::optional<std::u16string> SparseSpaceNote(int64_t needed, int64_t free) {
  if (free < 0 || free >= needed) return std::nullopt;
  return u"This restore needs " + Size(needed) +
         u" (sparse files expand on this drive, which cannot keep their holes), but " + Size(free) +
         u" are free: files will fail for want of room.";
}

engine::TUnixRestoreOptions UnixOptionsFor(const TRestoreRequest& request, bool restore) {
  engine::TUnixRestoreOptions options;
  const bool root = platform::MayGiveOwners();
  options.Owners = root && (restore || request.SameOwner);
  options.NumericOwner = request.NumericOwner;
  options.KeepSetId = request.KeepSetId;
  options.PrivilegedXattrs = restore || request.SameOwner;
  if (request.AssumeAbilities) {
    options.Probe = [can = *request.AssumeAbilities](const std::u16string&) { return can; };
  }
  return options;
}

}  // namespace jobs
