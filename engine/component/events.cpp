// The component's event dispatch: each Do... operation raises its event, or supplies the
// built-in default (often a modal prompt) when no handler is assigned.
#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/errors/za_exception.h"
#include "platform/file_system.h"
#include "platform/prompts.h"

namespace engine {

namespace {

using platform::TMsgButtons;
using platform::TMsgResult;

// Blocks until the user answers, so a default that comes through here holds up the whole
// operation.
TMsgResult Ask(const std::u16string& text, TMsgButtons buttons) {
  return platform::Prompts()->MessageBox(text, buttons);
}

// The braced list lets a call mix strings and integers; values fill the placeholders in order, and
// integers are passed as int64_t.
std::u16string Format(std::u16string_view text, std::initializer_list<TFormatArg> args) {
  return FormatMessage(text, std::vector<TFormatArg>(args));
}

}  // namespace

// With a handler, cancel keeps the value the caller passed unless the handler changes it; without
// one it is forced to false. ReportItemProgress therefore resets it between its two events and
// latches a true into FCancelRequest, which a later false does not withdraw.
void TZABaseArchiver::DoOverallProgress(double progress, TZAProcessOperation operation,
                                        TZAProgressPhase phase, bool& cancel) {
  if (OnOverallProgress)
    OnOverallProgress(*this, progress, operation, phase, cancel);
  else
    cancel = false;
}

// The progress value is a percentage: ReportItemProgress with 50 of 200 bytes done passes 25.0,
// and an item of size zero passes 0.0.
void TZABaseArchiver::DoFileProgress(const std::u16string& fileName, double progress,
                                     TZAProcessOperation operation, TZAProgressPhase phase,
                                     bool& cancel) {
  if (OnFileProgress)
    OnFileProgress(*this, fileName, progress, operation, phase, cancel);
  else
    cancel = false;
}

void TZABaseArchiver::DoCopyTempFileProgress(double progress, TZAProgressPhase phase,
                                             bool& cancel) {
  // Cleared before the event, so a handler that ignores cancel lets the copy go on whatever the
  // caller passed in.
  cancel = false;
  if (OnCopyTempFileProgress) OnCopyTempFileProgress(*this, progress, phase, cancel);
}

void TZABaseArchiver::DoConfirmOverwrite(const std::u16string& sourceFileName,
                                         std::u16string& destFileName, bool& confirm) {
  if (OnConfirmOverwrite) {
    // The handler's answer covers this file alone unless it changes Options itself; confirm
    // arrives as the caller set it.
    OnConfirmOverwrite(*this, sourceFileName, destFileName, confirm);
    return;
  }
  // The destination comes first: destination a.txt and source b.txt ask to overwrite "a.txt" with
  // "b.txt".
  const auto answer =
      Ask(Format(u"Overwrite file \"%s\" with \"%s\"", {destFileName, sourceFileName}),
          TMsgButtons::YesNoNoToAllYesToAll);
  switch (answer) {
    case TMsgResult::Yes:
      confirm = true;
      break;
    // Both "to all" answers are also stored in Options.OverwriteMode, so they outlast this call,
    // while a plain yes or no leaves the mode alone.
    case TMsgResult::NoToAll:
      confirm = false;
      Options.OverwriteMode = TZAOverwriteMode::omNever;
      break;
    case TMsgResult::YesToAll:
      confirm = true;
      Options.OverwriteMode = TZAOverwriteMode::omAlways;
      break;
    // No, and any result not listed above, keeps the existing file.
    default:
      confirm = false;
      break;
  }
}

void TZABaseArchiver::DoConfirmProcessFile(const std::u16string& fileName,
                                           TZAProcessOperation operation, bool& confirm) {
  // Files are processed by default; a handler has to refuse explicitly.
  confirm = true;
  if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, operation, confirm);
}

void TZABaseArchiver::DoPassword(const std::u16string& fileName, std::string& newPassword,
                                 bool& skipFile) {
  if (OnPassword) {
    OnPassword(*this, fileName, newPassword, skipFile);
    return;
  }
  // The box starts with the archive's own password and edits this copy, so FPassword stays as it
  // was whatever is typed.
  std::string text = FPassword;
  if (platform::Prompts()->InputBox(Format(u"Password for \"%s\"", {fileName}), u"Enter password: ",
                                    text)) {
    newPassword = text;
    skipFile = false;
  } else {
    // On a cancelled box newPassword is left untouched; the caller must look at skipFile first.
    skipFile = true;
  }
}

void TZABaseArchiver::DoProcessFileFailure(const std::u16string& fileName,
                                           TZAProcessOperation operation, int32_t nativeError,
                                           int32_t errorCode, const std::u16string& errorMessage,
                                           TZAAction& action) {
  // Preset for the handler: one that returns without choosing an action gets the item ignored, not
  // retried or aborted.
  action = TZAAction::fxaIgnore;
  if (OnProcessFileFailure) {
    OnProcessFileFailure(*this, fileName, operation, nativeError, errorCode, errorMessage, action);
    return;
  }
  TMsgResult answer;
  // This error aborts without a prompt, but only when no handler is assigned; a handler receives
  // it like any other and may decide differently.
  if (nativeError == 45) {
    action = TZAAction::fxaAbort;
    return;
  }
  // Here Retry is not offered, and the message is shown without the hint about a full disk.
  if (nativeError == 61)
    answer = Ask(errorMessage, TMsgButtons::AbortIgnore);
  else
    answer = Ask(Format(u"%s. File processing error, possibly disk is full", {errorMessage}),
                 TMsgButtons::AbortRetryIgnore);
  // Anything other than Retry or Ignore ends in an abort.
  if (answer == TMsgResult::Retry)
    action = TZAAction::fxaRetry;
  else if (answer == TMsgResult::Ignore)
    action = TZAAction::fxaIgnore;
  else
    action = TZAAction::fxaAbort;
}

// Publishes the exception's cause and system error in fields for the length of the event, since
// the event's parameters do not carry them. They are valid only while DoProcessFileFailure runs.
void TZABaseArchiver::ReportItemFailure(const std::u16string& fileName,
                                        TZAProcessOperation operation, const EZAException& e,
                                        TZAAction& action) {
  FFailureCause = e.Cause;
  FFailureError = e.SystemError();
  try {
    DoProcessFileFailure(fileName, operation, e.NativeError, e.ErrorCode, e.Message(), action);
  } catch (...) {
    // A handler may throw. The fields are cleared on this path too, so that details of this
    // failure do not linger, and the exception then travels on unchanged.
    FFailureCause.clear();
    FFailureError = 0;
    FKeptDamaged.clear();
    throw;
  }
  FFailureCause.clear();
  FFailureError = 0;
  // FKeptDamaged is only cleared here, never set, so a value set before the call lasts until the
  // event is over.
  FKeptDamaged.clear();
}

void TZABaseArchiver::DoRequestBlankVolume(int32_t volumeNumber, std::u16string& volumeFileName,
                                           bool& cancel) {
  // With no handler and no disk spanning this stays false, and the volume name is used as given.
  cancel = false;
  if (OnRequestBlankVolume) {
    OnRequestBlankVolume(*this, volumeNumber, volumeFileName, cancel);
  } else if (FSpanningMode == TZASpanningMode::smSpanning) {
    cancel = Ask(Format(u"Please insert a blank disk #%d", {int64_t{volumeNumber}}),
                 TMsgButtons::OkCancel) != TMsgResult::Ok;
  }
}

void TZABaseArchiver::DoRequestFirstVolume(std::u16string& volumeFileName, bool& cancel) {
  cancel = false;
  if (OnRequestFirstVolume) {
    OnRequestFirstVolume(*this, volumeFileName, cancel);
  } else if (FSpanningMode == TZASpanningMode::smSpanning) {
    cancel = Ask(u"Please insert the first disk", TMsgButtons::OkCancel) != TMsgResult::Ok;
  } else {
    // A missing first volume is acceptable only in create mode, where the file need not exist yet;
    // in other modes it cancels.
    cancel = !platform::FileExists(volumeFileName) && FFileMode != kModeCreate;
  }
}

void TZABaseArchiver::DoRequestLastVolume(std::u16string& volumeFileName, bool& cancel) {
  cancel = false;
  if (OnRequestLastVolume) {
    OnRequestLastVolume(*this, volumeFileName, cancel);
  } else if (FSpanningMode == TZASpanningMode::smSpanning) {
    cancel = Ask(u"Please insert the last disk", TMsgButtons::OkCancel) != TMsgResult::Ok;
    // OK alone is not enough here, unlike for the first and middle disks: the prompt repeats until
    // the file is found or the user cancels.
    while (!cancel && !platform::FileExists(volumeFileName)) {
      cancel = Ask(Format(u"File '%s' not found on inserted disk. Please insert last disk with "
                          u"required file",
                          {volumeFileName}),
                   TMsgButtons::OkCancel) != TMsgResult::Ok;
    }
  } else {
    cancel = !platform::FileExists(volumeFileName);
  }
}

void TZABaseArchiver::DoRequestMiddleVolume(int32_t volumeNumber, std::u16string& volumeFileName,
                                            bool& cancel) {
  cancel = false;
  if (OnRequestMiddleVolume) {
    OnRequestMiddleVolume(*this, volumeNumber, volumeFileName, cancel);
  } else if (FSpanningMode == TZASpanningMode::smSpanning) {
    cancel = Ask(Format(u"Please insert disk #%d", {int64_t{volumeNumber}}),
                 TMsgButtons::OkCancel) != TMsgResult::Ok;
  } else {
    // Without spanning there is no disk to swap, so the file's existence decides.
    cancel = !platform::FileExists(volumeFileName);
  }
}

void TZABaseArchiver::DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                                 bool& cancel) {
  cancel = false;
  if (OnDiskFull) {
    OnDiskFull(*this, volumeNumber, volumeFileName, cancel);
  } else if (FSpanningMode == TZASpanningMode::smSpanning) {
    // Volume numbers 0 and 1 both pass true here; 2 and above pass false.
    const int64_t required = SpanningOptions.VolumeSizeBytes(volumeNumber <= 1);
    const int64_t available = platform::FreeSpace(volumeFileName);
    // OK means carry on; the free space is not measured again here.
    cancel = Ask(Format(u"Disk is full. Required free space: %d bytes, but available only: %d "
                        u"bytes. Clean the disk or find another blank disk",
                        {required, available}),
                 TMsgButtons::OkCancel) != TMsgResult::Ok;
  } else {
    cancel = true;
  }
}

// The handler edits the name, attributes and comment in place; without one they stay as passed in.
// The original name is for reference only.
void TZABaseArchiver::DoStoreFile(std::u16string& fileName, uint32_t& fileAttr,
                                  std::string& comment, const std::u16string& originalFileName) {
  if (OnStoreFile) OnStoreFile(*this, fileName, fileAttr, comment, originalFileName);
}

// Here the comment is read-only, while the name and attributes can still be changed.
void TZABaseArchiver::DoExtractFile(std::u16string& fileName, uint32_t& fileAttr,
                                    const std::string& comment) {
  if (OnExtractFile) OnExtractFile(*this, fileName, fileAttr, comment);
}

void TZABaseArchiver::DoMetadataLeftOut(const std::u16string& fileName, const std::u16string& why) {
  if (OnMetadataLeftOut) OnMetadataLeftOut(*this, fileName, why);
}

void TZABaseArchiver::DoSearchSkip(const std::u16string& path, const std::u16string& reason) {
  if (OnSearchSkip) OnSearchSkip(*this, path, reason);
}

// CompressItem and WritePackedItem call this only after FinishItem succeeds, so a cancelled or
// failed item reports no digest. In CompressItem the hash is taken from the source bytes, before
// deflating or encryption.
void TZABaseArchiver::DoDataDigest(const TDirItem& item, const TSha256Digest& digest) {
  if (OnDataDigest) OnDataDigest(*this, item.StoredName, item.SourcePath, digest);
}

}  // namespace engine
