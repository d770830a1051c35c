// The records of one catalogue in a compact form: every path and data name once, in a few
// large blocks of text; each record a few fixed-size fields, a version's fields packed apart.
// A catalogue of a million files costs about 120 bytes a file beyond its paths, where whole
// records with strings of their own cost more than twice that.
// Records are read back as TCatalogueRecord values (built on each access) or, where it
// matters, field by field without building one.
// Plain data; one thread at a time.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/sha256.h"

namespace jobs::history {

using TSha256 = engine::TSha256Digest;

// One version of one path, as a `v` record holds it.
struct TFileVersion {
  uint32_t DataRun = 0;  // the run whose archive holds the data
  uint64_t Size = 0;
  uint32_t Mode = 0;  // st_mode
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  uint64_t Inode = 0;
  std::optional<TSha256> Sha256;  // none for a folder
  std::string DataName;           // the entry's path in the data run's archive when not its own
  bool operator==(const TFileVersion&) const = default;
};

// One line of the catalogue: a version described here, or the run whose catalogue does.
struct TCatalogueRecord {
  std::string Path;                     // host path bytes
  std::optional<TFileVersion> Version;  // set: a `v` record
  uint32_t DescribedIn = 0;             // a `=` record: the run whose catalogue describes it
  bool operator==(const TCatalogueRecord&) const = default;
};

class TRecordList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TCatalogueRecord;
    using difference_type = std::ptrdiff_t;
    using reference = TCatalogueRecord;
    using pointer = void;
    const_iterator() = default;
    const_iterator(const TRecordList* list, size_t at) : list_(list), at_(at) {}
    TCatalogueRecord operator*() const { return (*list_)[at_]; }
    TCatalogueRecord operator[](difference_type n) const { return (*list_)[at_ + n]; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { auto was = *this; ++at_; return was; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { auto was = *this; --at_; return was; }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    auto operator<=>(const const_iterator& o) const { return at_ <=> o.at_; }
    size_t Index() const { return at_; }

   private:
    const TRecordList* list_ = nullptr;
    size_t at_ = 0;
  };

  TRecordList() = default;
  TRecordList(std::initializer_list<TCatalogueRecord> records) { Assign(records); }
  TRecordList(const std::vector<TCatalogueRecord>& records) { Assign(records); }
  TRecordList& operator=(std::initializer_list<TCatalogueRecord> records);
  TRecordList& operator=(const std::vector<TCatalogueRecord>& records);

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.size() == 0; }
  void clear();
  void push_back(const TCatalogueRecord& record);
  // Appends a record without building one: version null for a `=` record.
  void Append(std::string_view path, const TFileVersion* version, uint32_t describedIn);
  // Record i, built. REQUIRES: i < size().
  TCatalogueRecord operator[](size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, records_.size()}; }

  // Record i's fields without building it. REQUIRES: i < size().
  std::string_view PathAt(size_t i) const { return Text(records_[i].Path); }
  bool HasVersion(size_t i) const { return records_[i].Version != kNone; }
  uint32_t DescribedInAt(size_t i) const { return records_[i].DescribedIn; }
  // REQUIRES: HasVersion(i).
  TFileVersion VersionAt(size_t i) const;
  // The fields change detection and data reuse compare, without the data name.
  uint64_t SizeAt(size_t i) const { return versions_[records_[i].Version].Size; }
  uint32_t DataRunAt(size_t i) const { return versions_[records_[i].Version].DataRun; }
  bool SameDigestAt(size_t i, const TSha256& digest) const;
  bool HasDigestAt(size_t i) const { return versions_[records_[i].Version].HasSha256; }
  // The position of path when records are sorted by path; nullopt when it is not there.
  std::optional<size_t> Find(std::string_view path) const;

  bool operator==(const TRecordList& other) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr size_t kBlock = size_t{4} << 20;

  struct TTextRef {
    uint32_t Block = 0;
    uint32_t At = 0;
    uint32_t Size = 0;
  };
  struct TPackedRecord {
    TTextRef Path;
    uint32_t DescribedIn = 0;
    uint32_t Version = kNone;  // index into versions_
  };
  struct TPackedVersion {
    uint32_t DataRun = 0;
    uint32_t Mode = 0;
    uint32_t Uid = 0;
    uint32_t Gid = 0;
    uint64_t Size = 0;
    int64_t MtimeNs = 0;
    int64_t CtimeNs = 0;
    uint64_t Inode = 0;
    TSha256 Sha256{};
    TTextRef DataName;
    bool HasSha256 = false;
  };

  // A growing array in blocks of a fixed count: never copied to grow, never twice its size.
  template <typename T>
  class TBlocks {
   public:
    size_t size() const { return size_; }
    void clear() {
      blocks_.clear();
      size_ = 0;
    }
    void push_back(const T& value) {
      if (blocks_.empty() || blocks_.back().size() == kPer) {
        blocks_.emplace_back();
        blocks_.back().reserve(kPer);
      }
      blocks_.back().push_back(value);
      ++size_;
    }
    const T& operator[](size_t i) const { return blocks_[i / kPer][i % kPer]; }

   private:
    static constexpr size_t kPer = 64 * 1024;
    std::vector<std::vector<T>> blocks_;
    size_t size_ = 0;
  };

  template <typename Records>
  void Assign(const Records& records) {
    clear();
    for (const TCatalogueRecord& r : records) push_back(r);
  }
  TTextRef Keep(std::string_view text);
  std::string_view Text(const TTextRef& ref) const {
    return std::string_view(blocks_[ref.Block]).substr(ref.At, ref.Size);
  }

  std::vector<std::string> blocks_;  // each reserved once, never moved while filled
  TBlocks<TPackedRecord> records_;
  TBlocks<TPackedVersion> versions_;
};

}  // namespace jobs::history
