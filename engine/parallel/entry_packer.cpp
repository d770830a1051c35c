#include "engine/parallel/entry_packer.h"

#include <algorithm>
#include <utility>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/streams.h"
#include "platform/temp_files.h"

namespace engine::parallel {

TPackedEntry::~TPackedEntry() {
  Data.reset();
  if (!SpillPath.empty()) platform::DeleteFileAt(SpillPath);
}

const uint8_t* TPackedEntry::Held() const {
  if (Region) return Region.Data();
  if (const auto* memory = dynamic_cast<const platform::TMemoryStream*>(Data.get()))
    return memory->Bytes().data();
  return nullptr;
}

TEntryPacker::TEntryPacker(int32_t threads, std::vector<TPackRequest> requests,
                           TPackLimits limits)
    : FRequests(std::move(requests)),
      FLimits(std::move(limits)),
      FThreads(threads < 1 ? 1 : threads),
      // Room for a held source whatever lies where: with only the writer's entry still out,
      // one side of it always has HoldBytes in one piece.
      FRing(std::make_shared<TByteRing>(std::max(FLimits.WindowBytes, 2 * FLimits.HoldBytes) +
                                        FLimits.HoldBytes)),
      FPool(threads) {
  Refill();
}

TEntryPacker::~TEntryPacker() {
  // Running tasks see the flag at their next chunk; the pool, destroyed first, drops the
  // tasks not started and joins the running ones before the rest of this goes.
  FStop = true;
}

bool TEntryPacker::HeldInMemory(const TPackRequest& request) const {
  return request.Size <= FLimits.HoldBytes;
}

void TEntryPacker::Refill() {
  while (FNext < FRequests.size() && static_cast<int32_t>(FWindow.size()) < FLimits.WindowItems) {
    const TPackRequest& request = FRequests[FNext];
    const bool spill = !HeldInMemory(request);
    if (spill && !request.Deflate) {
      ++FNext;  // the writer reads it itself; nothing to win by copying it
      continue;
    }
    if (spill ? FSpilledAhead >= FThreads
              : FWindowBytes > 0 && FWindowBytes + request.Size > FLimits.WindowBytes)
      break;
    TSlot slot;
    slot.Request = FNext;
    slot.Spilled = spill;
    if (!spill && !request.Deflate && request.Size > 0) {
      std::optional<TRingRegion> region = FRing->Reserve(request.Size);
      if (!region) break;  // the writer gives room back as it goes
      slot.Region = std::move(*region);
    }
    const std::span<uint8_t> ring(slot.Region.Data(), static_cast<size_t>(slot.Region.Size()));
    slot.Result = FPool.Run<std::unique_ptr<TPackedEntry>>(
        [this, &request, spill, ring] { return Pack(request, spill, ring); });
    if (spill) {
      ++FSpilledAhead;
    } else {
      FWindowBytes += request.Size;
    }
    FWindow.push_back(std::move(slot));
    ++FNext;
  }
}

void TEntryPacker::Release(const TSlot& slot) {
  if (slot.Spilled) {
    --FSpilledAhead;
  } else {
    FWindowBytes -= FRequests[slot.Request].Size;
  }
}

std::unique_ptr<TPackedEntry> TEntryPacker::Take(const std::u16string& path) {
  size_t at = 0;
  while (at < FWindow.size() && FRequests[FWindow[at].Request].Path != path) ++at;
  if (at == FWindow.size()) {
    // A request not packed yet (there was no room for it): the writer reads it itself, the
    // ones before it are passed over, and packing goes on after it.
    size_t request = FNext;
    while (request < FRequests.size() && FRequests[request].Path != path) ++request;
    if (request == FRequests.size()) return nullptr;
    while (!FWindow.empty()) {
      TSlot slot = std::move(FWindow.front());
      FWindow.pop_front();
      try {
        slot.Result.get();
      } catch (...) {
      }
      Release(slot);
    }
    FNext = request + 1;
    Refill();
    return nullptr;
  }
  for (size_t i = 0; i <= at; ++i) {
    TSlot slot = std::move(FWindow.front());
    FWindow.pop_front();
    std::unique_ptr<TPackedEntry> entry;
    try {
      entry = slot.Result.get();
    } catch (...) {
      // A failed packing (zlib, a full spill disk) is left to the writer's own reading, which
      // reports it as it always has.
    }
    Release(slot);
    if (entry && entry->State == TPackedEntry::TState::Packed && slot.Region)
      entry->Region = std::move(slot.Region);
    slot.Region.Reset();  // not needed once this entry is packed or passed over
    if (i == at) {
      Refill();
      return entry;
    }
  }
  return nullptr;
}

std::unique_ptr<TPackedEntry> TEntryPacker::Pack(const TPackRequest& request, bool spill,
                                                 std::span<uint8_t> ring) const {
  auto entry = std::make_unique<TPackedEntry>();
  std::unique_ptr<platform::TFileStream> source;
  try {
    source = std::make_unique<platform::TFileStream>(request.Path, request.OpenMode);
  } catch (const platform::Exception& e) {
    entry->State = TPackedEntry::TState::OpenFailed;
    entry->OpenError = e.SystemError();
    return entry;
  }
  if (!spill && !request.Deflate) {
    // Straight into the ring; a source that grew past its room there is read by the writer.
    std::optional<TPackedSource> packed =
        PackStoredInto(*source, ring, request.ChunkSize, request.Digest, FStop);
    if (!packed || packed->Stopped) return nullptr;
    entry->Source = std::move(*packed);
    return entry;
  }
  // A source that grew past what may be held in memory is read by the writer itself.
  if (!spill && source->KnownSize() > FLimits.HoldBytes) return nullptr;
  if (spill) {
    entry->SpillPath = platform::MakeTempFileName(FLimits.SpillDir, u"FC");
    if (entry->SpillPath.empty()) return nullptr;
    entry->Data = std::make_unique<platform::TFileStream>(
        entry->SpillPath, platform::fmOpenReadWrite | platform::fmShareExclusive);
  } else {
    auto memory = std::make_unique<platform::TMemoryStream>();
    memory->Bytes().reserve(static_cast<size_t>(request.Size + request.Size / 1000 + 1024));
    entry->Data = std::move(memory);
  }
  entry->Source = PackSource(*source, *entry->Data, request.Level, request.Deflate,
                             request.ChunkSize, request.Digest, FStop);
  if (entry->Source.Stopped) return nullptr;
  entry->Data->SetPosition(0);
  return entry;
}

}  // namespace engine::parallel
