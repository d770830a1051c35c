/*
 * Picks a random sample of the backup's files, has a child process restore them into a scratch
 * folder and compares each restored copy's SHA-256 with the recorded one. RunDrill first reads the
 * backup's state, then draws the sample, groups it by the run whose archive holds the data, and
 * works through the groups one at a time: restore in batches, then hash. A file that fails adds a
 * line to Problems and the drill goes on; a cancel or a platform exception ends it with a
 * FatalMessage. The helpers above RunDrill turn stored names into host paths and hash what was
 * restored.
 */
#include "jobs/verify/drill.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "engine/crypto/sha256.h"
#include "jobs/verify/backup_state.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/unix_metadata.h"

namespace jobs::verify {

namespace {

// Restore patterns per process, well below the argument space of any system.
constexpr size_t kPatternsPerRestore = 400;

// Hashes the file in 64 KiB pieces, so its size does not matter for memory. An empty result means
// it could not be opened or read to its end, which RunDrill reports as "not restored", apart from
// a digest that differs.
std::optional<engine::TSha256Digest> RestoredDigest(const std::string& hostPath) {
  try {
    platform::TFileStream file(platform::HostToEnginePath(hostPath),
                               platform::fmOpenRead | platform::fmShareDenyNone |
                                   platform::fmBackupSource);
    engine::TSha256 sha;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      const int64_t n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n <= 0) break;
      sha.Update(buffer.data(), static_cast<size_t>(n));
    }
    return sha.Final();
  } catch (const platform::Exception&) {
    return std::nullopt;
  }
}

// Without a line break, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return text.substr(0, end);
}

// The host path the stored name stands for ("C:/home/a" -> "/home/a").
std::string HostOfStored(const std::u16string& stored) {
  // HostPathOf is given backslashes, so "C:/home/a" is looked up as "C:\home\a". A name it has no
  // host path for is used as stored, in UTF-8.
  std::u16string disk = stored;
  std::replace(disk.begin(), disk.end(), u'/', u'\\');
  return platform::HostPathOf(disk).value_or(platform::Utf16ToUtf8(stored));
}

}  // namespace

TDrillReport RunDrill(const TDrillRequest& request) {
  TDrillReport report;
  std::u16string why;
  const std::optional<TBackupState> state =
      ReadBackupState(request.Dest, request.At, request.Password, why);
  if (!state) {
    report.FatalMessage = why;
    return report;
  }
  std::vector<const TStateFile*> files;
  for (const TStateFile& file : state->Files) {
    // Folders and links have no content to hash here, and a file without a recorded digest has
    // nothing to be compared with.
    const bool link = (file.Mode & platform::kModeTypeMask) == platform::kModeSymlink;
    if (!file.Folder && !link && file.Sha256) files.push_back(&file);
  }
  report.Files = static_cast<int32_t>(files.size());
  if (files.empty()) {
    report.FatalMessage = u"The backup holds no file with a recorded SHA-256 to restore.";
    return report;
  }
  // A given seed repeats the same sample only while the state lists the same files in the same
  // order, since the shuffle starts from that order.
  std::mt19937 random(request.Seed ? *request.Seed : std::random_device{}());
  std::shuffle(files.begin(), files.end(), random);
  // Rounded up: 10 percent of 25 files is 2.5, so 3 are taken. At 0 percent the clamp below still
  // leaves one file; its bounds are valid only because an empty list has returned above.
  const auto wanted = static_cast<size_t>(
      std::ceil(static_cast<double>(files.size()) * std::clamp(request.Percent, 0.0, 100.0) / 100));
  files.resize(std::clamp<size_t>(wanted, 1, files.size()));
  // The shuffle has done its work; sorting by path puts the problems within each run in a readable
  // order.
  std::sort(files.begin(), files.end(),
            [](const TStateFile* a, const TStateFile* b) { return a->HostPath < b->HostPath; });
  report.Sampled = static_cast<int32_t>(files.size());

  try {
    // Made inside the try, so a platform exception while creating it becomes the FatalMessage. The
    // restored files must be hashed before scratch goes out of scope.
    platform::TPrivateFolder scratch("stashwick-drill-");
    report.Folder = scratch.Path();
    const std::string target = scratch.Path() + "/restored";
    const std::string config = scratch.Path() + "/config";
    // The child finds no settings of ours (no saved password) and no password in its
    // environment: it has what a disaster restore on a new machine has.
    platform::TRunOptions options;
    options.Unset = {"STASHWICK_PASSWORD"};
    options.Set = {"XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + config};
    // The password goes in as one line on standard input, not as an argument. The condition must
    // match the one that adds --password-stdin below.
    if (!request.Password.empty()) options.Input = request.Password + "\n";
    // One restore command names one archive, so the files are grouped by the run that holds their
    // data.
    std::map<uint32_t, std::vector<const TStateFile*>> byRun;
    for (const TStateFile* file : files) byRun[file->DataRun].push_back(file);
    for (const auto& [run, chosen] : byRun) {
      const auto archive = state->Archives.find(run);
      if (archive == state->Archives.end()) {
        // Only this run's files are given up, each with its own line; the other runs are still
        // drilled.
        for (const TStateFile* file : chosen)
          report.Problems.push_back("not restored: " + file->HostPath + " (its archive is missing)");
        continue;
      }
      const std::string archiveHost =
          platform::HostPathOf(archive->second).value_or(platform::Utf16ToUtf8(archive->second));
      // A run with 900 chosen files takes three commands, for files 0 to 399, 400 to 799 and 800
      // to 899.
      for (size_t from = 0; from < chosen.size(); from += kPatternsPerRestore) {
        std::vector<std::string> argv = {request.Program, "restore", "--quiet", archiveHost,
                                         "--to", target};
        if (!request.Password.empty()) argv.push_back("--password-stdin");
        const size_t to = std::min(chosen.size(), from + kPatternsPerRestore);
        for (size_t i = from; i < to; ++i) argv.push_back(HostOfStored(chosen[i]->StoredName));
        // This leaves only the batch loop. The check after the loop turns the cancel into the
        // report's result, also when it arrives during the last batch.
        if (request.Cancel && request.Cancel->load()) break;
        std::string output;
        const int status = platform::RunProgramWith(argv, options, &output);
        // A failed command does not end the run: its files are still looked for below, so those it
        // did restore can count as matched.
        if (status != 0) {
          report.Problems.push_back("restore from " + archiveHost + " failed (status " +
                                    std::to_string(status) + "): " + FirstLine(output));
        }
      }
      if (request.Cancel && request.Cancel->load()) {
        report.Cancelled = true;
        report.FatalMessage = u"The drill was cancelled.";
        return report;  // the folder goes with scratch
      }
      for (const TStateFile* file : chosen) {
        // The restore keeps the full path below the target, so "C:/home/a" is expected at
        // "/restored/home/a" inside the scratch folder.
        const std::string restored = target + HostOfStored(file->StoredName);
        const std::optional<engine::TSha256Digest> digest = RestoredDigest(restored);
        if (!digest) {
          report.Problems.push_back("not restored: " + file->HostPath);
        } else if (*digest != *file->Sha256) {
          report.Problems.push_back("damaged: " + file->HostPath +
                                    " (the restored copy's SHA-256 differs)");
        } else {
          ++report.Matched;
        }
      }
    }
  } catch (const platform::Exception& e) {
    // Counts and problems gathered so far stay in the report, with Completed still false.
    report.FatalMessage = e.Message();
    return report;
  }
  // Completed means that the whole sample was worked through, not that it matched; a caller must
  // look at Problems as well.
  report.Completed = true;
  return report;
}

}  // namespace jobs::verify
