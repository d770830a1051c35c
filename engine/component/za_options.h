// The archive component's owned option objects. Plain data with the constructor defaults;
// used by the component's thread only.
#pragma once

#include <cstdint>

#include "engine/component/za_types.h"
#include "platform/entry_metadata.h"

namespace engine {

class TZAOptions {
 public:
  bool Recurse = true;  // adding searches subfolders
  TZAStorePathMode StorePath = TZAStorePathMode::spRelativePath;
  TZAFileShareMode ShareMode = TZAFileShareMode::smShareDenyNone;  // granted while a source is read
  TZAOverwriteMode OverwriteMode = TZAOverwriteMode::omAlways;
  bool CreateDirs = true;       // extraction creates missing folders
  bool ReplaceReadOnly = true;  // extraction replaces read-only files
  bool SetAttributes = true;    // extraction restores attributes
  int32_t SearchAttr = 10431;   // 0x28BF; the operations take their mask as an argument
  bool FlushBuffers = true;     // flush the archive file after a commit
  bool OEMFileNames = true;     // 8-bit header names in the OEM code page
  // Off (default): an item whose stored name is a full path (C:/..., a network path) is
  // extracted to that path, whatever BaseDir says. On: it is extracted below BaseDir (the
  // working folder when empty), through the same guard as relative names. The drive level is
  // dropped when every item of the archive is on one drive (C:/Users/a.txt ->
  // BaseDir/Users/a.txt); otherwise each drive is a folder of its letter (BaseDir/C/...,
  // BaseDir/D/...) and network paths go below BaseDir/UNC/ (TFullPathRoot, dest_guard.h).
  bool FullPathsBelowBase = false;
  // Threads that compress entries while a commit writes them: 0 uses every core, 1 keeps all
  // work on the calling thread. The archive's bytes and the events are the same either way.
  int32_t Threads = 0;
  // On (where the host has them): adding keeps each entry's mode, owner, exact times, link
  // group and extended attributes (host 3, st_mode in the external attributes, the Unix
  // blocks after the others), and takes every symbolic link as an entry of its own, never
  // following one. Off: the entries of before, links followed to files.
  bool StoreUnixMetadata = platform::HostKeepsUnixMetadata();
  // Takes the SHA-256 of each entry's data as it is written from its source and reports it
  // (OnDataDigest), for a backup's record of its files. Off: no hashing cost.
  bool DigestData = false;
};

class TZASpanningOptions {
 public:
  bool AdvancedNaming = false;
  int64_t FirstVolumeSize = 0;  // size of the first volume when > 0
  TZAVolumeSize VolumeSize = TZAVolumeSize::vsAutoDetect;

  int64_t CustomVolumeSize() const { return custom_volume_size_; }
  // Values below 65536 are raised to 65536.
  void SetCustomVolumeSize(int64_t size) { custom_volume_size_ = size < 65536 ? 65536 : size; }

  // Bytes a volume may hold: -1 means no limit (the disk's free space decides).
  int64_t VolumeSizeBytes(bool firstVolume) const;

 private:
  int64_t custom_volume_size_ = 0;
};

}  // namespace engine
