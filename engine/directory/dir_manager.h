// TZADirManager joins the item catalogue to the archive file: it finds the end records,
// loads the central directory into the live catalogue (rebuilding it from local headers when
// the directory is missing or damaged), detects a prefix in front of the first entry, and
// writes the central directory and end records after an update.
//
// Ownership: owns the live catalogue (FEntries) and the transaction snapshot
// (FSavedEntries); borrows the archive stream and its owner component, both of which outlive
// it. Threading: used by its component's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/catalogue/dir_array.h"
#include "engine/records/zip_records.h"

namespace platform {
class TStream;
}

namespace engine {

class TZABaseArchiver;

class TZADirManager {
 public:
  // A new archive (isNew) places the owner's SFXStub at the start of the stream.
  // Raises the platform's file errors for an unreadable stub, EZAException 47.
  TZADirManager(platform::TStream* stream, TZABaseArchiver& owner, bool isNew);

  // Fills FEntries from the archive. Raises EZAException 35, 40, 44, 57 and the stream's
  // read error for a short read outside the guarded entry loop.
  void ReadDirectory();
  // Writes the central directory and end records at the end of FArcStream (replacing it by
  // stream first when one is given). Raises EZAException 46 and the stream's write error.
  void WriteDirectory(platform::TStream* stream = nullptr);
  // True while the owner's FRebuildDamaged is set; otherwise whether an end record exists.
  bool ProbeEndRecord();
  void ResetEndRecord();
  // Searches the last 65,600 bytes for the end record; its position, or nullopt. Fills
  // target and FComment when found, zeroes target otherwise.
  std::optional<int64_t> FindEndRecord(TEndRecord& target);

  // Where an update that keeps every existing entry starts writing: the recorded start of
  // the central directory (the Zip64 value when the end record holds the marker).
  uint64_t RecordedDirOffset() const;

  platform::TStream* FArcStream = nullptr;
  bool FForeignStream = false;
  TZABaseArchiver& FArchiver;
  TZADirArray FSavedEntries;
  TZADirArray FEntries;
  std::string FComment;
  TZip64Locator FZip64Locator;
  TZip64EndRecord FZip64EndRec;
  TEndRecord FEndRec;
  uint64_t FPrefixSize = 0;
  bool FHasZip64End = false;
  uint64_t FDirStart = 0;

 private:
  void RebuildFromLocalHeaders();
  void DetectPrefix(uint64_t endPosition);
  void ShiftOffsetsForPrefix();
};

}  // namespace engine
