// Reading one item's data for the component: the item reader (engine/reader/item_expander)
// run on this thread with a sink that raises the component's events and writes the target,
// or, while a pass reads ahead, the replay of what a worker read, piece by piece in the same
// order, so that events, prompts and writes are exactly those of reading here.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/parallel/read_ahead.h"
#include "engine/paths/stored_names.h"
#include "engine/reader/item_expander.h"
#include "engine/reader/item_failure.h"
#include "engine/records/zip_records.h"
#include "platform/exception.h"
#include "platform/stream_view.h"
#include "platform/streams.h"

namespace engine {

namespace {

// What a worker's reading is replayed from, piece by piece.
enum TPieceKind : int32_t { kBegin, kProgress, kData, kRestart, kOutcome };

parallel::TPiece MakePiece(TPieceKind kind, int64_t value) {
  parallel::TPiece piece;
  piece.Kind = kind;
  piece.Value = value;
  return piece;
}

// A worker's sink: queues everything for the component's thread. It cannot ask for a
// password; such an item is read again on the component's thread.
class TQueueSink : public TExpandSink {
 public:
  TQueueSink(parallel::TPieceWriter& out, bool discardData) : out_(out), discard_(discardData) {}

  void Begin(int64_t size) override { Put(MakePiece(kBegin, size)); }
  bool Progress(int64_t done) override { return Put(MakePiece(kProgress, done)); }
  bool Write(const uint8_t* data, int64_t count) override {
    if (discard_) return !stopped_;
    parallel::TPiece piece = MakePiece(kData, 0);
    piece.Bytes.assign(data, data + count);
    return Put(std::move(piece));
  }
  void Restart() override { Put(MakePiece(kRestart, 0)); }
  TPasswordAnswer AskPassword(const std::u16string&) override { return TPasswordAnswer::Defer; }

 private:
  bool Put(parallel::TPiece piece) {
    if (!stopped_ && !out_.Put(std::move(piece))) stopped_ = true;
    return !stopped_;
  }

  parallel::TPieceWriter& out_;
  const bool discard_;
  bool stopped_ = false;
};

// The target of a test: takes every byte and keeps none.
class TDiscardStream : public platform::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    pos_ += count;
    size_ = std::max(size_, pos_);
    return count;
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    pos_ = origin == platform::TSeekOrigin::Begin     ? offset
           : origin == platform::TSeekOrigin::Current ? pos_ + offset
                                                      : size_ + offset;
    return pos_;
  }
  void SetSize(int64_t size) override { size_ = size; }

 private:
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

}  // namespace

// The component's own sink: progress events, password requests and WriteWithRetry, as the
// item reader asks for them.
class TZABaseArchiver::TEventSink : public TExpandSink {
 public:
  TEventSink(TZABaseArchiver& owner, platform::TStream& target, const TDirItem& item)
      : owner_(owner), target_(target), item_(item), start_(target.Position()) {}

  void Begin(int64_t size) override { owner_.FItemSize = size; }
  bool Progress(int64_t done) override {
    owner_.FItemDone = done;
    owner_.RaiseDataProgress(item_);
    return !owner_.FCancelRequest;
  }
  bool Write(const uint8_t* data, int64_t count) override {
    return owner_.WriteWithRetry(target_, data, count);
  }
  void Restart() override {
    target_.SetSize(start_);
    target_.SetPosition(start_);
  }
  // The answer goes straight into the password field: it is the first one tried for every
  // later item too.
  TPasswordAnswer AskPassword(const std::u16string& storedName) override {
    owner_.DoPassword(storedName, owner_.FPassword, owner_.FSkipFile);
    return owner_.FSkipFile ? TPasswordAnswer::Skip : TPasswordAnswer::Retry;
  }

 private:
  TZABaseArchiver& owner_;
  platform::TStream& target_;
  const TDirItem& item_;
  const int64_t start_;
};

namespace {

TExpandSettings SettingsOf(const TComponent* owner, const TZADirManager* dir,
                           TZASpanningMode spanning, uint16_t compressionMethod) {
  TExpandSettings settings;
  settings.Owner = owner;
  settings.DirStart =
      spanning == TZASpanningMode::smNone && dir ? static_cast<int64_t>(dir->FDirStart) : -1;
  settings.CompressionMethod = compressionMethod;
  return settings;
}

}  // namespace

void TZABaseArchiver::ExtractItemToStream(int32_t index, platform::TStream& target) {
  const bool ok = ExpandItemAt(index, target);
  if (!ok && !FCancelRequest && !ExtractCorruptedFiles && !FSkipFile) {
    throw ItemFailure(this, Entries().ItemRef(index).StoredName, FItemProblem);
  }
}

void TZABaseArchiver::TestItems(
    const std::vector<int32_t>& indices,
    const std::function<bool(int32_t index, std::exception_ptr error)>& done) {
  TReadAheadScope readAhead(*this, indices, true);
  for (const int32_t index : indices) {
    std::exception_ptr error;
    try {
      TDiscardStream target;
      ExtractItemToStream(index, target);
    } catch (...) {
      error = std::current_exception();
    }
    if (!done(index, error)) break;
  }
}

bool TZABaseArchiver::ExpandItemAt(int32_t index, platform::TStream& target) {
  const int32_t count = FDirManager ? Entries().CountItems() : 0;
  if (index < 0 || index >= count) throw EZAException(16, this);
  FItemProblem.clear();

  // A single-file archive is the one volume: nothing to open beyond the archive itself.
  platform::TStream* archive = FArchiveStream ? FArchiveStream.get() : FDirManager->FArcStream;
  TDirItem& item = Entries().ItemRef(index);
  try {
    if (FReadAhead) {
      // Workers read with the password the read-ahead began with; after a request changed
      // it, the rest is read ahead again with the new one.
      if ((item.Header.Flags & kFlagEncrypted) != 0 && FPassword != FReadAheadPassword) {
        const auto from = std::lower_bound(FReadAheadKeys.begin(), FReadAheadKeys.end(), index);
        StartReadAhead(std::vector<int32_t>(from, FReadAheadKeys.end()), FReadAheadDiscards);
      }
      if (FReadAhead && FReadAhead->Claim(index)) {
        if (const std::optional<bool> replayed = ReplayItem(index, target)) return *replayed;
      }
    }
    archive->SetPosition(static_cast<int64_t>(item.LocalHeaderPos()));
    return ExpandItem(*archive, target, item);
  } catch (const platform::EReadError&) {
    // Whatever of this item cannot be read fails this item only, by name.
    throw ItemFailure(this, item.StoredName, u"its data cannot be read");
  }
}

bool TZABaseArchiver::ExpandItem(platform::TStream& archive, platform::TStream& target,
                                 TDirItem& item) {
  const TExpandSettings settings =
      SettingsOf(this, FDirManager.get(), FSpanningMode, FCompressionMethod);
  TEventSink sink(*this, target, item);
  TItemExpander expander(settings, FItemBuffers, sink, FPassword);
  FSkipFile = false;
  const TExpandResult result = expander.Expand(archive, item);
  if (FSkipFile || FCancelRequest) return false;
  FItemProblem = expander.Problem();
  return result == TExpandResult::Passed;
}

std::optional<bool> TZABaseArchiver::ReplayItem(int32_t index, platform::TStream& target) {
  const TDirItem& item = Entries().ItemRef(index);
  TEventSink sink(*this, target, item);
  FSkipFile = false;
  TExpandResult result = TExpandResult::Failed;
  std::u16string problem;
  parallel::TPiece piece;
  while (FReadAhead->Next(piece)) {
    bool goOn = true;
    switch (piece.Kind) {
      case kBegin:
        sink.Begin(piece.Value);
        break;
      case kProgress:
        goOn = sink.Progress(piece.Value);
        break;
      case kData:
        goOn = sink.Write(piece.Bytes.data(), static_cast<int64_t>(piece.Bytes.size()));
        break;
      case kRestart:
        sink.Restart();
        break;
      case kOutcome:
        result = static_cast<TExpandResult>(piece.Value);
        problem = std::move(piece.Text);
        break;
    }
    if (!goOn) {
      // A cancel or a declined write: the worker stops, the item is abandoned as here.
      FReadAhead->Drop();
      return false;
    }
  }
  if (result == TExpandResult::Deferred) return std::nullopt;
  if (FSkipFile || FCancelRequest) return false;
  FItemProblem = std::move(problem);
  return result == TExpandResult::Passed;
}

void TZABaseArchiver::StartReadAhead(std::vector<int32_t> keys, bool discardData) {
  StopReadAhead();
  platform::TStream* archive =
      FArchiveStream ? FArchiveStream.get() : (FDirManager ? FDirManager->FArcStream : nullptr);
  const int32_t threads =
      Options.Threads <= 0 ? parallel::DefaultThreadCount() : Options.Threads;
  // A split archive's volumes are opened as items need them, on this thread only.
  if (threads < 2 || keys.size() < 2 || !archive || !archive->ConcurrentReads() ||
      FSpanningMode != TZASpanningMode::smNone) {
    return;
  }
  struct TShared {
    TExpandSettings Settings;
    std::string Password;
    platform::TStream* Archive;
    int64_t Size;
  };
  auto shared = std::make_shared<const TShared>(
      TShared{SettingsOf(this, FDirManager.get(), FSpanningMode, FCompressionMethod), FPassword,
              archive, archive->Size()});
  const TZADirArray& entries = Entries();
  parallel::TReadAheadLimits limits;
  limits.Threads = threads;
  FReadAhead = std::make_shared<parallel::TReadAhead>(
      limits, keys,
      [shared, &entries, discardData](int32_t key, parallel::TPieceWriter& out) {
        // Each worker reads the archive through a view of its own; its buffers stay with
        // the worker from item to item.
        thread_local TItemBuffers buffers;
        const TDirItem& item = entries.ItemRef(key);
        platform::TStreamView view(*shared->Archive, shared->Size);
        view.SetPosition(static_cast<int64_t>(item.LocalHeaderPos()));
        TQueueSink sink(out, discardData);
        TItemExpander expander(shared->Settings, buffers, sink, shared->Password);
        parallel::TPiece outcome = MakePiece(kOutcome, static_cast<int64_t>(expander.Expand(view, item)));
        outcome.Text = expander.Problem();
        out.Put(std::move(outcome));
      });
  FReadAheadKeys = std::move(keys);
  FReadAheadPassword = FPassword;
  FReadAheadDiscards = discardData;
}

void TZABaseArchiver::StopReadAhead() noexcept {
  FReadAhead.reset();  // stops and joins the workers
  FReadAheadKeys.clear();
}

void TZABaseArchiver::RaiseDataProgress(const TDirItem& item) {
  const double itemShare = static_cast<double>(FItemDone) / static_cast<double>(FItemSize);
  // Progress shows the name with backslashes.
  DoFileProgress(DiskNameOf(item.StoredName), itemShare * 100.0, item.PendingOp,
                 TZAProgressPhase::ppProcess, FCancelRequest);
  if (FCancelRequest) return;
  const double marked = FMarkedCount > 0 ? FMarkedCount : 1;
  DoOverallProgress((itemShare + FProcessedCount) / marked * 100.0, item.PendingOp,
                    TZAProgressPhase::ppProcess, FCancelRequest);
}

}  // namespace engine
