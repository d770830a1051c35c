/*
 * Turns the last run's tree into an index and this run's decisions into its catalogue. The
 * constructor resolves each path of the last tree to the record that describes its version, and
 * Previous, Unchanged, SameData and KnownData answer from that. KeepUnchanged, Stored and
 * SameDataAs append to met_, which holds positions only: into the last tree, or into fresh_ for
 * versions this run describes. Catalogue and CatalogueText sort met_ and write it out, so they
 * belong after the last decision.
 */
#include "jobs/history/run_plan.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"
#include "platform/streams.h"

namespace jobs::history {

namespace {

// The metadata is what the disk shows now, while dataRun names the run whose archive holds the
// bytes; the two can be of different runs. Callers add the digest and DataName.
TFileVersion VersionOf(uint32_t dataRun, const TDiskFacts& now) {
  TFileVersion v;
  v.DataRun = dataRun;
  v.Size = now.Size;
  v.Mode = now.Mode;
  v.Uid = now.Uid;
  v.Gid = now.Gid;
  v.MtimeNs = now.MtimeNs;
  v.CtimeNs = now.CtimeNs;
  v.Inode = now.Inode;
  return v;
}

}  // namespace

// The catalogue's text made a piece at a time as the archive's writer reads it. Its size is
// counted first (the entry's header needs it); a move back starts it again from the top.
class TRunPlan::TText : public platform::TStream {
 public:
  // Each line is made once to be measured and then dropped, so one line at a time is held. The
  // size stays right only while met_ is left alone.
  TText(const TRunPlan& plan, std::string head) : plan_(plan), head_(std::move(head)) {
    size_ = static_cast<int64_t>(head_.size());
    std::string line;
    for (size_t i = 0; i < plan_.met_.size(); ++i) {
      line.clear();
      plan_.AppendLine(line, i);
      size_ += static_cast<int64_t>(line.size());
    }
    Restart();
  }

  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      // A new piece is made only when the last is used up; false from Refill is the end of the
      // text, where the count returned falls short, down to 0.
      if (at_ == piece_.size() && !Refill()) break;
      const size_t n = std::min(piece_.size() - at_, static_cast<size_t>(count - done));
      std::memcpy(out + done, piece_.data() + at_, n);
      at_ += n;
      done += static_cast<int64_t>(n);
    }
    pos_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { throw platform::EWriteError(u"Stream write error"); }
  // Going forward reads and drops text; going back does the same from the top. From 300000 to
  // 100000: Restart sets pos_ to 0, then reads of 65536 and 34464 bytes reach the target. Asking
  // for the current position costs nothing.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    const int64_t to = origin == platform::TSeekOrigin::Begin     ? offset
                       : origin == platform::TSeekOrigin::Current ? pos_ + offset
                                                                  : size_ + offset;
    if (to < 0 || to > size_) throw platform::EReadError(u"Stream read error");
    if (to < pos_) Restart();
    std::vector<uint8_t> skip(pos_ < to ? 64 * 1024 : 0);
    while (pos_ < to) {
      if (Read(skip.data(), std::min<int64_t>(to - pos_, static_cast<int64_t>(skip.size()))) == 0)
        throw platform::EReadError(u"Stream read error");
    }
    return pos_;
  }
  void SetSize(int64_t) override { throw platform::EWriteError(u"Stream write error"); }
  int64_t Size() override { return size_; }

 private:
  static constexpr size_t kPiece = 256 * 1024;

  void Restart() {
    // The head is served as the first piece, so Read needs no special case for it.
    piece_ = head_;
    at_ = 0;
    next_ = 0;
    pos_ = 0;
  }
  // The length is tested before each line is added, so a piece holds whole lines and may pass
  // kPiece by part of the last one.
  bool Refill() {
    piece_.clear();
    at_ = 0;
    while (piece_.size() < kPiece && next_ < plan_.met_.size()) plan_.AppendLine(piece_, next_++);
    return !piece_.empty();
  }

  const TRunPlan& plan_;
  const std::string head_;
  int64_t size_ = 0;
  std::string piece_;
  size_t at_ = 0;    // in piece_
  size_t next_ = 0;  // the next entry met to write
  int64_t pos_ = 0;
};

TRunPlan::TRunPlan(uint32_t run, std::map<uint32_t, TCatalogue> catalogues, uint32_t latest,
                   const THasArchive& hasArchive)
    : run_(run), catalogues_(std::move(catalogues)) {
  if (latest == 0 || !catalogues_.contains(latest)) return;
  // Slot 0 is a placeholder without records, so a default TRef means "not known". With catalogues
  // 1, 3 and 5 the real slots are 1, 2 and 3.
  slots_.push_back({0, nullptr});
  std::map<uint32_t, uint32_t> slotOf;
  for (const auto& [r, catalogue] : catalogues_) {
    slotOf[r] = static_cast<uint32_t>(slots_.size());
    // These pointers go into catalogues_, whose map nodes stay put; the map must not change after
    // this.
    slots_.push_back({r, &catalogue.Records});
  }
  latest_ = &catalogues_.at(latest).Records;
  state_.resize(latest_->size());
  for (size_t i = 0; i < latest_->size(); ++i) {
    TRef ref;
    // The last catalogue either describes the path itself or names an earlier run that does. If
    // run 5 refers a path to run 3, the path is looked up again in run 3's records.
    if (latest_->HasVersion(i)) {
      ref = {slotOf[latest], static_cast<uint32_t>(i)};
    } else if (const auto in = slotOf.find(latest_->DescribedInAt(i));
               in != slotOf.end() && in->first < latest) {
      const TRecordList& records = *slots_[in->second].second;
      const auto at = records.Find(latest_->PathAt(i));
      if (at && records.HasVersion(*at)) ref = {in->second, static_cast<uint32_t>(*at)};
    }
    if (ref.Slot == 0) continue;  // its version cannot be known
    const TRecordList& records = RecordsOf(ref);
    // Data whose archive is gone is stored again by this run.
    const bool hasData = records.HasDigestAt(ref.At);
    if (hasData && hasArchive && !hasArchive(records.DataRunAt(ref.At))) continue;
    state_[i] = ref;
    // Positions are filed by size for KnownData. Versions without a digest, or with their archive
    // gone, are left out, so they are never offered as a source.
    if (hasData) known_sizes_[records.SizeAt(ref.At)].push_back(static_cast<uint32_t>(i));
  }
}

std::optional<size_t> TRunPlan::Previous(std::string_view path) const {
  if (!latest_) return std::nullopt;
  const std::optional<size_t> at = latest_->Find(path);
  if (!at || state_[*at].Slot == 0) return std::nullopt;
  return at;
}

bool TRunPlan::Unchanged(std::string_view path, const TDiskFacts& now) const {
  const std::optional<size_t> at = Previous(path);
  return at && history::Unchanged(RecordsOf(state_[*at]).VersionAt(state_[*at].At), now);
}

// The position must have a known version: slot 0 has no records to look in.
bool TRunPlan::SameData(size_t at, uint64_t size, const TSha256& digest) const {
  const TRef& ref = state_[at];
  const TRecordList& records = RecordsOf(ref);
  return records.SizeAt(ref.At) == size && records.SameDigestAt(ref.At, digest);
}

std::optional<size_t> TRunPlan::KnownData(uint64_t size, const TSha256& digest) const {
  const auto it = known_sizes_.find(size);
  if (it == known_sizes_.end()) return std::nullopt;
  for (const uint32_t at : it->second)
    if (SameData(at, size, digest)) return at;
  return std::nullopt;
}

// Only the position in the last tree is noted; a path without a known version adds nothing and is
// not counted.
void TRunPlan::KeepUnchanged(std::string_view path) {
  const std::optional<size_t> at = Previous(path);
  if (!at) return;
  met_.push_back({static_cast<uint32_t>(*at), false});
  ++unchanged_;
}

void TRunPlan::Stored(std::string_view path, const TDiskFacts& now,
                      std::optional<TSha256> digest) {
  TFileVersion v = VersionOf(run_, now);
  v.Sha256 = digest;
  // The position is taken before Append, so it is that of the record about to be added.
  met_.push_back({static_cast<uint32_t>(fresh_.size()), true});
  fresh_.Append(path, &v, 0);
  ++stored_;
}

void TRunPlan::SameDataAs(std::string_view path, const TDiskFacts& now, size_t at) {
  const TRef& ref = state_[at];
  const TFileVersion source = RecordsOf(ref).VersionAt(ref.At);
  TFileVersion v = VersionOf(source.DataRun, now);
  v.Sha256 = source.Sha256;
  // The name is that of the entry really holding the data, not of the last step. If a was stored,
  // then renamed b, b has DataName a; renaming b to c gives c the DataName a too. Renamed back to
  // a, it needs none.
  const std::string_view sourceName =
      source.DataName.empty() ? latest_->PathAt(at) : std::string_view(source.DataName);
  if (sourceName != path) v.DataName = std::string(sourceName);
  met_.push_back({static_cast<uint32_t>(fresh_.size()), true});
  fresh_.Append(path, &v, 0);
  ++reused_;
}

std::string_view TRunPlan::PathOf(const TMet& met) const {
  return met.Fresh ? fresh_.PathAt(met.At) : latest_->PathAt(met.At);
}

void TRunPlan::SortMet() {
  // The sort is stable and unique keeps the first of equals, so a path met twice keeps its
  // earliest decision.
  std::stable_sort(met_.begin(), met_.end(),
                   [&](const TMet& a, const TMet& b) { return PathOf(a) < PathOf(b); });
  met_.erase(std::unique(met_.begin(), met_.end(),
                         [&](const TMet& a, const TMet& b) { return PathOf(a) == PathOf(b); }),
             met_.end());
}

void TRunPlan::AppendLine(std::string& out, size_t i) const {
  const TMet& met = met_[i];
  if (met.Fresh) {
    const TFileVersion v = fresh_.VersionAt(met.At);
    AppendRecordLine(out, fresh_.PathAt(met.At), &v, 0);
  } else {
    // The run written is the one that describes the version, not the last run, so a reference
    // takes one step however many runs left the file unchanged.
    AppendRecordLine(out, latest_->PathAt(met.At), nullptr, RunOf(state_[met.At]));
  }
}

std::map<uint32_t, std::string> TRunPlan::UsedArchives(
    std::map<uint32_t, std::string> names) const {
  std::map<uint32_t, std::string> used;
  // A run without an entry in names is left out.
  const auto keep = [&](uint32_t run) {
    if (used.contains(run)) return;
    if (const auto it = names.find(run); it != names.end()) used.insert(*it);
  };
  keep(run_);
  for (const TMet& met : met_)
    keep(met.Fresh ? fresh_.DataRunAt(met.At) : RunOf(state_[met.At]));
  return used;
}

TCatalogue TRunPlan::Catalogue(std::string started, std::map<uint32_t, std::string> archiveNames) {
  SortMet();
  TCatalogue c;
  c.Run = run_;
  c.Started = std::move(started);
  c.ArchiveNames = UsedArchives(std::move(archiveNames));
  for (const TMet& met : met_) {
    if (met.Fresh) {
      const TFileVersion v = fresh_.VersionAt(met.At);
      c.Records.Append(fresh_.PathAt(met.At), &v, 0);
    } else {
      c.Records.Append(latest_->PathAt(met.At), nullptr, RunOf(state_[met.At]));
    }
  }
  return c;
}

std::shared_ptr<platform::TStream> TRunPlan::CatalogueText(
    std::string started, std::map<uint32_t, std::string> archiveNames) {
  // TText measures and later rereads met_ by position, so the order must be final before it is
  // made.
  SortMet();
  return std::make_shared<TText>(
      *this, CatalogueHead(run_, started, UsedArchives(std::move(archiveNames))));
}

}  // namespace jobs::history
