/*
 * Packs records as they are appended and builds them again when read. Append copies the path and
 * data name into shared text blocks through Keep, puts a version's fields in an array of their
 * own, and links the pieces by position, so stored pieces stay where they are until clear empties
 * everything. Reading goes the other way, from the record to its version and text.
 */
#include "jobs/history/record_list.h"

#include <algorithm>

namespace jobs::history {

TRecordList& TRecordList::operator=(std::initializer_list<TCatalogueRecord> records) {
  Assign(records);
  return *this;
}

TRecordList& TRecordList::operator=(const std::vector<TCatalogueRecord>& records) {
  Assign(records);
  return *this;
}

void TRecordList::clear() {
  blocks_.clear();
  records_.clear();
  versions_.clear();
}

TRecordList::TTextRef TRecordList::Keep(std::string_view text) {
  if (text.empty()) return {};
  // Text is never split over two blocks: with 4 bytes left and a 10-byte path, a new block starts
  // and the 4 stay unused. Text longer than kBlock gets a block of its own size. Appending within
  // the reserved capacity never reallocates the block.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlock, text.size()));
  }
  std::string& block = blocks_.back();
  TTextRef ref{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size()),
               static_cast<uint32_t>(text.size())};
  block.append(text);
  return ref;
}

void TRecordList::push_back(const TCatalogueRecord& record) {
  Append(record.Path, record.Version ? &*record.Version : nullptr, record.DescribedIn);
}

void TRecordList::Append(std::string_view path, const TFileVersion* version,
                         uint32_t describedIn) {
  TPackedRecord r;
  r.Path = Keep(path);
  r.DescribedIn = describedIn;
  if (version != nullptr) {
    TPackedVersion v;
    v.DataRun = version->DataRun;
    v.Mode = version->Mode;
    v.Uid = version->Uid;
    v.Gid = version->Gid;
    v.Size = version->Size;
    v.MtimeNs = version->MtimeNs;
    v.CtimeNs = version->CtimeNs;
    v.Inode = version->Inode;
    v.HasSha256 = version->Sha256.has_value();
    if (v.HasSha256) v.Sha256 = *version->Sha256;
    v.DataName = Keep(version->DataName);
    // Counts versions, not records: if records 0 and 2 have versions and record 1 has none, their
    // indexes are 0 and 1. It must be taken before the push_back below.
    r.Version = static_cast<uint32_t>(versions_.size());
    versions_.push_back(v);
  }
  records_.push_back(r);
}

TFileVersion TRecordList::VersionAt(size_t i) const {
  const TPackedVersion& p = versions_[records_[i].Version];
  TFileVersion v;
  v.DataRun = p.DataRun;
  v.Size = p.Size;
  v.Mode = p.Mode;
  v.Uid = p.Uid;
  v.Gid = p.Gid;
  v.MtimeNs = p.MtimeNs;
  v.CtimeNs = p.CtimeNs;
  v.Inode = p.Inode;
  if (p.HasSha256) v.Sha256 = p.Sha256;
  v.DataName = std::string(Text(p.DataName));
  return v;
}

// False when the version has no digest. As with VersionAt, record i must have a version.
bool TRecordList::SameDigestAt(size_t i, const TSha256& digest) const {
  const TPackedVersion& p = versions_[records_[i].Version];
  return p.HasSha256 && p.Sha256 == digest;
}

TCatalogueRecord TRecordList::operator[](size_t i) const {
  TCatalogueRecord r;
  r.Path = std::string(PathAt(i));
  if (HasVersion(i)) r.Version = VersionAt(i);
  r.DescribedIn = records_[i].DescribedIn;
  return r;
}

// Binary search for the first path not less than the one sought, so among duplicates the first is
// returned. The order is by bytes and is not checked here; on an unsorted list a path that is
// present can be missed.
std::optional<size_t> TRecordList::Find(std::string_view path) const {
  size_t low = 0;
  size_t high = records_.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (PathAt(mid) < path) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < records_.size() && PathAt(low) == path) return low;
  return std::nullopt;
}

bool TRecordList::operator==(const TRecordList& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

}  // namespace jobs::history
