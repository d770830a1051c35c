#include "jobs/job_archiver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "platform/exception.h"
#include "platform/file_facts.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/text.h"

namespace jobs {

using engine::TZAAction;
using engine::TZAProcessOperation;
using engine::TZAProgressPhase;
using platform::TMsgButtons;
using platform::TMsgResult;

namespace {

constexpr int32_t kCannotOpenSource = 33;    // a file to add could not be opened
constexpr int32_t kSourceSizeChanged = 34;   // it did not read to the size it had
constexpr int32_t kItemCheckFailed = 8;      // an item's data failed its size or CRC check
constexpr int32_t kCannotCreateOutput = 19;  // a file to restore could not be created
constexpr int32_t kPathTooLong = 61;
constexpr int32_t kAbortAsked = 45;
// What one file costs beyond its bytes (creating, closing, naming it), and what a replaced
// one costs on top (its flush and move), in bytes' worth of time.
constexpr double kFileCost = 64 * 1024;
constexpr double kReplaceCost = 256 * 1024;

}  // namespace

bool TJobArchiver::CancelRequested() const {
  return observer_.Cancel != nullptr && observer_.Cancel->load();
}

void TJobArchiver::SetWork(int32_t files, int64_t bytes, int32_t replacing) {
  progress_.FilesTotal = files;
  progress_.BytesTotal = bytes;
  replacing_ = replacing;
}

void TJobArchiver::Report() {
  if (!observer_.Progress) return;
  TJobProgress& p = progress_;
  const int32_t waiting = static_cast<int32_t>(FPendingReplacements.size());
  p.FilesDone = FDeferring ? std::max(p.FilesDone, files_done_ + waiting) : files_done_;
  // An estimate that proved short grows to what was done.
  p.FilesTotal = std::max(p.FilesTotal, p.FilesDone);
  p.BytesTotal = std::max(p.BytesTotal, p.BytesDone);
  if (p.BytesTotal > 0) {
    p.Percent = 100.0 * static_cast<double>(p.BytesDone) / static_cast<double>(p.BytesTotal);
  } else if (p.FilesTotal > 0) {
    p.Percent = 100.0 * p.FilesDone / p.FilesTotal;
  } else {
    p.Percent = engine_percent_;
  }
  // All bytes read is not yet done while a file is still being finished.
  if (p.FilesDone < p.FilesTotal) p.Percent = std::min(p.Percent, 99.9);
  // Many small files take far longer than their bytes say, and a replaced one longer still:
  // the time left goes by this work, not by the bytes alone.
  const auto work = [](int64_t bytes, int32_t files, int32_t replaced) {
    return static_cast<double>(bytes) + static_cast<double>(files) * kFileCost +
           static_cast<double>(replaced) * kReplaceCost;
  };
  p.WorkDone = work(p.BytesDone, p.FilesDone, replaced_done_);
  p.WorkTotal =
      std::max(work(p.BytesTotal, p.FilesTotal, std::max(replacing_, replaced_done_)), p.WorkDone);
  observer_.Progress(p);
}

void TJobArchiver::DoOverallProgress(double progress, TZAProcessOperation operation,
                                     TZAProgressPhase phase, bool& cancel) {
  TZipArchiver::DoOverallProgress(progress, operation, phase, cancel);
  engine_percent_ = progress;
  Report();
  if (CancelRequested()) cancel = true;
}

void TJobArchiver::DoFileProgress(const std::u16string& fileName, double progress,
                                  TZAProcessOperation operation, TZAProgressPhase phase,
                                  bool& cancel) {
  // An item that ends with a cancel already made (the user's, or a full disk) or skipped for
  // want of its password was abandoned: it is not done.
  const bool abandoned = cancel || FSkipFile;
  TZipArchiver::DoFileProgress(fileName, progress, operation, phase, cancel);
  if (!counting_) {
    if (CancelRequested()) cancel = true;
    return;
  }
  if (phase == TZAProgressPhase::ppStart) {
    progress_.CurrentFile = platform::ShownPath(fileName);
    // A folder item's name ends in a separator when extracted; an added one is a folder on disk.
    current_is_folder_ =
        (!fileName.empty() && fileName.back() == u'\\') ||
        (operation == TZAProcessOperation::poAdd && platform::DirectoryExists(fileName));
  }
  // Files written and waiting for their batch to go into place count as done for the
  // display; it never goes back while they are moved.
  const int64_t waiting = FPendingBytes;
  int64_t shown = finishedBytes_ + waiting + (phase == TZAProgressPhase::ppStart ? 0 : FItemDone);
  if (phase == TZAProgressPhase::ppEnd && !abandoned) {
    finishedBytes_ += current_is_folder_ ? 0 : FItemSize;
    shown = finishedBytes_ + waiting;
    if (!current_is_folder_) ++files_done_;
  }
  progress_.BytesDone = FDeferring ? std::max(progress_.BytesDone, shown) : shown;
  Report();
  if (CancelRequested()) cancel = true;
}

void TJobArchiver::DoConfirmProcessFile(const std::u16string& fileName,
                                        TZAProcessOperation operation, bool& confirm) {
  TZipArchiver::DoConfirmProcessFile(fileName, operation, confirm);
  if (operation != TZAProcessOperation::poAdd) return;
  // After a cancel the search still runs to its end; it gathers nothing more. The archive
  // being replaced and another run's partial archive are never backed up.
  if (CancelRequested() || (!LeaveOut.empty() && fileName == LeaveOut) ||
      (!LeaveOutPrefix.empty() && fileName.starts_with(LeaveOutPrefix))) {
    confirm = false;
  }
}

std::u16string TJobArchiver::FailureText(const std::u16string& fileName,
                                         TZAProcessOperation operation, int32_t nativeError,
                                         const std::u16string& errorMessage) const {
  const std::u16string shown = u"\"" + platform::ShownPath(fileName) + u"\"";
  // The engine knows what failed and why: a full disk, a failing one and a refused
  // permission each need their own remedy.
  if (operation == TZAProcessOperation::poExtract && FFailureError == EISDIR)
    return u"Cannot restore " + shown + u": a folder of that name is in the way.";
  if (!FFailureCause.empty()) {
    const std::u16string verb =
        operation == TZAProcessOperation::poExtract ? u"Cannot restore " : u"Cannot back up ";
    return verb + shown + u": " + platform::HostPathsInMessage(FFailureCause) + u".";
  }
  if (nativeError == kCannotOpenSource) {
    const std::u16string why = platform::OpenFailure(fileName);
    if (!why.empty()) return u"Cannot open file " + shown + u": " + why + u".";
  }
  if (nativeError == kSourceSizeChanged && operation != TZAProcessOperation::poExtract) {
    return u"The file " + shown + u" changed while it was read.";
  }
  if (nativeError == kCannotCreateOutput && operation == TZAProcessOperation::poExtract) {
    const std::u16string why = platform::CreateFailure(fileName);
    if (!why.empty()) return u"Cannot restore " + shown + u": " + why + u".";
  }
  if (nativeError == kItemCheckFailed && operation == TZAProcessOperation::poExtract) {
    return u"The copy of " + shown +
           u" in the backup is damaged (its size or checksum does not match); it was not "
           u"restored.";
  }
  const std::u16string message = platform::HostPathsInMessage(errorMessage);
  // A message about something else (the folder an item needs) is not enough: every line names
  // the item it is about, or many lines would read alike.
  if (operation == TZAProcessOperation::poExtract && !fileName.empty() &&
      message.find(platform::ShownPath(fileName)) == std::u16string::npos) {
    std::u16string why = message;
    if (why.size() > 1 && why[0] >= u'A' && why[0] <= u'Z' && why[1] >= u'a' && why[1] <= u'z')
      why[0] = static_cast<char16_t>(why[0] - u'A' + u'a');
    return u"Cannot restore " + shown + u": " + why;
  }
  return message;
}

void TJobArchiver::DoProcessFileFailure(const std::u16string& fileName,
                                        TZAProcessOperation operation, int32_t nativeError,
                                        int32_t errorCode, const std::u16string& errorMessage,
                                        TZAAction& action) {
  const std::u16string text = FailureText(fileName, operation, nativeError, errorMessage);
  if (OnProcessFileFailure || nativeError == kAbortAsked) {
    TZipArchiver::DoProcessFileFailure(fileName, operation, nativeError, errorCode, errorMessage,
                                       action);
  } else if (ignore_all_) {
    action = TZAAction::fxaIgnore;
  } else {
    const bool retryable = nativeError != kPathTooLong;
    const TMsgResult answer = platform::Prompts()->MessageBox(
        text, retryable ? TMsgButtons::AbortRetryIgnoreAll : TMsgButtons::AbortIgnore);
    switch (answer) {
      case TMsgResult::Retry:
        action = TZAAction::fxaRetry;
        break;
      case TMsgResult::IgnoreAll:
        ignore_all_ = true;
        action = TZAAction::fxaIgnore;
        break;
      case TMsgResult::Ignore:
        action = TZAAction::fxaIgnore;
        break;
      default:
        action = TZAAction::fxaAbort;
        break;
    }
  }
  if (action == TZAAction::fxaIgnore) {
    if (operation == TZAProcessOperation::poAdd)
      unread_.push_back({fileName, result_.Skipped.size()});
    result_.Skipped.push_back(text);
  } else if (action == TZAAction::fxaAbort) {
    if (operation == TZAProcessOperation::poExtract) {
      result_.Skipped.push_back(text +
                                u" (aborted: this and the following items were not restored)");
    } else {
      result_.Skipped.push_back(text + u" (aborted: every file of " +
                                platform::ShownPath(CurrentFolder) + u" was left out)");
    }
  }
}

void TJobArchiver::DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                              bool& cancel) {
  TZipArchiver::DoDiskFull(volumeNumber, volumeFileName, cancel);
  if (cancel) disk_full_ = true;
}

void TJobArchiver::DoPassword(const std::u16string& fileName, std::string& newPassword,
                              bool& skipFile) {
  TZipArchiver::DoPassword(fileName, newPassword, skipFile);
  if (skipFile) {
    // No password at all is a different trouble from a wrong one, with a different remedy.
    result_.Skipped.push_back(platform::ShownPath(fileName) +
                              (newPassword.empty() ? u": skipped, no password was given"
                                                   : u": skipped, the password was not accepted"));
  }
}

void TJobArchiver::DoSourceChanged(const std::u16string& fileName) {
  TZipArchiver::DoSourceChanged(fileName);
  // Stored all the same, but not as the file now is: the user must know.
  result_.Skipped.push_back(u"The file \"" + platform::ShownPath(fileName) +
                            u"\" changed while it was read; the backup holds the part read "
                            u"before the change.");
}

void TJobArchiver::DoMetadataLeftOut(const std::u16string& fileName, const std::u16string& why) {
  TZipArchiver::DoMetadataLeftOut(fileName, why);
  // The data is in the backup; a restore cannot give back what was left out.
  result_.Skipped.push_back(platform::ShownPath(fileName) + u": backed up, but " + why + u".");
}

void TJobArchiver::DoSearchSkip(const std::u16string& path, const std::u16string& reason) {
  TZipArchiver::DoSearchSkip(path, reason);
  // What could not be looked at (as against what is no file to back up, a pipe say).
  if (reason.starts_with(u"cannot be")) unread_.push_back({path, result_.Skipped.size()});
  result_.Skipped.push_back(platform::ShownPath(path) + u": left out, " + reason);
}

TWorkCount FilesInArchive(TJobArchiver& archiver) {
  TWorkCount files;
  const engine::TZADirArray& entries = archiver.DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (item.IsDirectory()) continue;
    ++files.Files;
    files.Bytes += static_cast<int64_t>(item.UnpackedSize());
  }
  return files;
}

int HandledSystemError() {
  try {
    throw;
  } catch (const platform::Exception& e) {
    return e.SystemError();
  } catch (...) {
    return 0;
  }
}

std::u16string HandledErrorMessage() {
  std::u16string message;
  try {
    throw;
  } catch (const platform::Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = platform::Utf8ToUtf16(e.what());
  } catch (...) {
    message = u"An unknown error stopped the job.";
  }
  return platform::HostPathsInMessage(message);
}

}  // namespace jobs
