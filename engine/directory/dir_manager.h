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
#include <vector>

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

  // Fills FEntries from the archive: the directory is read from where it lies before the end
  // records, until its recorded size is used up, and recorded offsets are corrected by how
  // far the directory is from where the end record puts it (bytes added or lost in front).
  // A missing or damaged directory is rebuilt from local headers (FRebuilt, FCutEntries).
  // Raises EZAException 35, 40, 44 (other volumes; an encrypted directory), 57 and the
  // stream's read error for a short read outside the guarded entry loop.
  void ReadDirectory();
  // Writes the central directory and end records at the end of FArcStream (replacing it by
  // stream first when one is given). Raises EZAException 46 and the stream's write error.
  void WriteDirectory(platform::TStream* stream = nullptr);
  // True while the owner's FRebuildDamaged is set; otherwise whether an end record exists.
  bool ProbeEndRecord();
  void ResetEndRecord();
  // Searches the last 65,600 bytes for the end record; its position, or nullopt. Fills
  // target and FComment when found, zeroes target otherwise. A record whose comment ends
  // the file wins; failing that (bytes appended after the archive), the last record that
  // closes a directory. The end record of an archive stored inside an entry is neither.
  std::optional<int64_t> FindEndRecord(TEndRecord& target);

  // Where an update that keeps every existing entry starts writing: the position of the
  // central directory as last read or written (FDirStart). The offset field of the end
  // record is not used for this: it leaves out a prefix that the recorded offsets do not
  // count, and after a rebuild it may be blank or wrong, so cutting there would destroy
  // entries.
  uint64_t RecordedDirOffset() const;

  // The end-record state a commit may change; a rollback puts it back.
  struct TEndState {
    std::string Comment;
    TZip64Locator Zip64Locator;
    TZip64EndRecord Zip64EndRec;
    TEndRecord EndRec;
    bool HasZip64End = false;
    uint64_t DirStart = 0;
  };
  TEndState SaveEndState() const;
  void RestoreEndState(const TEndState& state);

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
  // The catalogue was rebuilt from local headers (no usable central directory).
  bool FRebuilt = false;
  // Stored names of entries whose data is cut short (by the end of the file, or missing in
  // front of it), in catalogue order.
  std::vector<std::u16string> FCutEntries;
  // Not empty: ReadDirectory keeps only the directory's first entry and those with these
  // stored names (the owner's OpenOnlyNames of a read-only open); a rebuild keeps every entry.
  std::vector<std::u16string> FOnlyNames;

 private:
  // The directory of count entries at [dirPos, endPos) into FEntries (only those FOnlyNames
  // keeps); returns the packed size of every entry read, kept or not. Raises on any fault
  // (short data, a name index fault); the caller decides between rebuilding and failing.
  uint64_t ReadEntries(uint64_t dirPos, uint64_t endPos, uint32_t count);
  void RebuildFromLocalHeaders();
  void DetectPrefix(uint64_t endPosition);
  void ShiftOffsetsForPrefix();
  // The 4 bytes at pos (none before 0) are signature.
  bool SignatureAt(int64_t pos, uint32_t signature) const;
  // Rebuilds when the owner allows it, else rethrows the current exception.
  void RebuildOrRethrow();
  // The locator's total number of disks, a 0 read as 1.
  uint32_t FZip64LocatorDiskCount() const;
  // With a locator just before endPos: finds the Zip64 end record (right before the locator,
  // else at the locator's offset), fills the Zip64 images and returns where the record
  // begins. Without one, or when no record is found and the end record needs none, returns
  // endPos. Raises EZAException 40 when the end record needs the Zip64 values and none is found.
  uint64_t ReadZip64EndRecords(uint64_t endPos);
  // Raises EZAException 44 saying the central directory is encrypted.
  [[noreturn]] void FailEncryptedDirectory() const;
};

}  // namespace engine
