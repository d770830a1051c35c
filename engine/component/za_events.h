// Event handler types of the archive component. Handlers are called on the thread that runs
// the operation; reference parameters carry the handler's answer back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/component/za_types.h"
#include "engine/crypto/sha256.h"

namespace engine {

class TZABaseArchiver;

using TZAOverallProgressEvent = std::function<void(TZABaseArchiver& sender, double progress,
                                                   TZAProcessOperation operation,
                                                   TZAProgressPhase phase, bool& cancel)>;
using TZAFileProgressEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& fileName, double progress,
                       TZAProcessOperation operation, TZAProgressPhase phase, bool& cancel)>;
using TZACopyTempFileProgressEvent = std::function<void(
    TZABaseArchiver& sender, double progress, TZAProgressPhase phase, bool& cancel)>;
using TZAConfirmOverwriteEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& sourceFileName,
                       std::u16string& destFileName, bool& confirm)>;
using TZAConfirmProcessFileEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& fileName,
                       TZAProcessOperation operation, bool& confirm)>;
using TZANotifyEvent = std::function<void(TZABaseArchiver& sender)>;
using TZAPasswordEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& fileName,
                       std::string& newPassword, bool& skipFile)>;
using TZAProcessFileFailureEvent = std::function<void(
    TZABaseArchiver& sender, const std::u16string& fileName, TZAProcessOperation operation,
    int32_t nativeError, int32_t errorCode, const std::u16string& errorMessage, TZAAction& action)>;
using TZARequestVolumeNumberEvent =
    std::function<void(TZABaseArchiver& sender, int32_t volumeNumber,
                       std::u16string& volumeFileName, bool& cancel)>;
using TZARequestVolumeEvent = std::function<void(TZABaseArchiver& sender,
                                                 std::u16string& volumeFileName, bool& cancel)>;
using TZADiskFullEvent =
    std::function<void(TZABaseArchiver& sender, int32_t volumeNumber,
                       const std::u16string& volumeFileName, bool& cancel)>;
using TZAStoreFileEvent = std::function<void(
    TZABaseArchiver& sender, std::u16string& fileName, uint32_t& fileAttr, std::string& comment,
    const std::u16string& originalFileName)>;
// A disk entry a search could not list or left out (a pipe, a dangling link...), and why.
using TZASearchSkipEvent = std::function<void(TZABaseArchiver& sender, const std::u16string& path,
                                              const std::u16string& reason)>;
using TZAExtractFileEvent =
    std::function<void(TZABaseArchiver& sender, std::u16string& fileName, uint32_t& fileAttr,
                       const std::string& comment)>;

using TZASourceChangedEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& fileName)>;
// An entry stored without part of what the host keeps of it, and why ("its extended
// attributes do not fit in the header"); its data is stored all the same.
using TZAMetadataLeftOutEvent = std::function<void(
    TZABaseArchiver& sender, const std::u16string& fileName, const std::u16string& why)>;

// The SHA-256 of an entry's data, written whole from sourcePath under storedName.
using TZADataDigestEvent =
    std::function<void(TZABaseArchiver& sender, const std::u16string& storedName,
                       const std::u16string& sourcePath, const TSha256Digest& digest)>;

}  // namespace engine
