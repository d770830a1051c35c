#include "jobs/history/catalogue.h"

#include <charconv>
#include <cstdio>

#include "engine/crypto/sha256.h"
#include "jobs/field_escape.h"

namespace jobs::history {

namespace {

constexpr char kMagic[] = "stashwick-catalogue";

template <typename T>
void Put(std::string& out, T value, int base = 10) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  out.append(buffer, end);
}

std::optional<TSha256> DigestOf(std::string_view hex) {
  TSha256 digest{};
  if (hex.size() != 64) return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i)
    if (!ParseNumberField(hex.substr(2 * i, 2), digest[i], 16)) return std::nullopt;
  return digest;
}

void WriteVersion(std::string& out, const std::string& path, const TFileVersion& v) {
  out += "v\t";
  out += EscapeField(path);
  for (const uint64_t n : {uint64_t{v.DataRun}, v.Size}) {
    out += '\t';
    Put(out, n);
  }
  out += '\t';
  Put(out, v.Mode, 8);
  for (const int64_t n : {int64_t{v.Uid}, int64_t{v.Gid}, v.MtimeNs, v.CtimeNs}) {
    out += '\t';
    Put(out, n);
  }
  out += '\t';
  Put(out, v.Inode);
  out += '\t';
  out += v.Sha256 ? engine::HexOf(*v.Sha256) : "-";
  if (!v.DataName.empty()) {
    out += '\t';
    out += EscapeField(v.DataName);
  }
  out += '\n';
}

std::optional<TCatalogueRecord> ReadVersion(const std::vector<std::string_view>& f) {
  if (f.size() != 11 && f.size() != 12) return std::nullopt;
  TCatalogueRecord record;
  TFileVersion v;
  const std::optional<std::string> path = UnescapeField(f[1]);
  if (!path || path->empty()) return std::nullopt;
  record.Path = *path;
  if (!ParseNumberField(f[2], v.DataRun) || !ParseNumberField(f[3], v.Size) ||
      !ParseNumberField(f[4], v.Mode, 8) || !ParseNumberField(f[5], v.Uid) ||
      !ParseNumberField(f[6], v.Gid) || !ParseNumberField(f[7], v.MtimeNs) ||
      !ParseNumberField(f[8], v.CtimeNs) || !ParseNumberField(f[9], v.Inode) || v.DataRun == 0)
    return std::nullopt;
  if (f[10] != "-") {
    v.Sha256 = DigestOf(f[10]);
    if (!v.Sha256) return std::nullopt;
  }
  if (f.size() == 12) {
    const std::optional<std::string> name = UnescapeField(f[11]);
    if (!name || name->empty()) return std::nullopt;
    v.DataName = *name;
  }
  record.Version = std::move(v);
  return record;
}

}  // namespace

std::string WriteCatalogue(const TCatalogue& catalogue) {
  std::string out = std::string(kMagic) + "\t" + std::to_string(kCatalogueVersion) + "\n";
  out += "run\t" + std::to_string(catalogue.Run) + "\t" + catalogue.Started + "\n";
  for (const auto& [run, name] : catalogue.ArchiveNames)
    out += "archive\t" + std::to_string(run) + "\t" + EscapeField(name) + "\n";
  for (const TCatalogueRecord& r : catalogue.Records) {
    if (r.Version) {
      WriteVersion(out, r.Path, *r.Version);
    } else {
      out += "=\t" + EscapeField(r.Path) + "\t" + std::to_string(r.DescribedIn) + "\n";
    }
  }
  return out;
}

std::optional<TCatalogue> ReadCatalogue(std::string_view text, std::string& why) {
  TCatalogue catalogue;
  size_t lineNumber = 0;
  bool sawRun = false;
  const auto damaged = [&](const char* what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return damaged("the catalogue is cut short");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::vector<std::string_view> f = SplitFields(line);
    if (lineNumber == 1) {
      int version = 0;
      if (f.size() != 2 || f[0] != kMagic || !ParseNumberField(f[1], version))
        return damaged("not a Stashwick catalogue");
      if (version > kCatalogueVersion) return damaged("written by a later version of Stashwick");
      continue;
    }
    if (f[0] == "run" && f.size() == 3 && !sawRun) {
      if (!ParseNumberField(f[1], catalogue.Run) || catalogue.Run == 0)
        return damaged("a bad run number");
      catalogue.Started = std::string(f[2]);
      sawRun = true;
    } else if (f[0] == "archive" && f.size() == 3) {
      uint32_t run = 0;
      const std::optional<std::string> name = UnescapeField(f[2]);
      if (!ParseNumberField(f[1], run) || run == 0 || !name || name->empty())
        return damaged("a bad archive line");
      catalogue.ArchiveNames[run] = *name;
    } else if (f[0] == "v") {
      std::optional<TCatalogueRecord> record = ReadVersion(f);
      if (!record) return damaged("a bad version line");
      catalogue.Records.push_back(std::move(*record));
    } else if (f[0] == "=" && f.size() == 3) {
      TCatalogueRecord record;
      const std::optional<std::string> path = UnescapeField(f[1]);
      if (!path || path->empty() || !ParseNumberField(f[2], record.DescribedIn) ||
          record.DescribedIn == 0)
        return damaged("a bad reference line");
      record.Path = *path;
      catalogue.Records.push_back(std::move(record));
    } else {
      return damaged("an unknown line");
    }
    if (catalogue.Records.size() > 1) {
      const auto& last = catalogue.Records.back().Path;
      if (!(catalogue.Records[catalogue.Records.size() - 2].Path < last))
        return damaged("paths out of order or repeated");
    }
  }
  if (lineNumber == 0) {
    why = "the catalogue is empty";
    return std::nullopt;
  }
  if (!sawRun) return damaged("no run line");
  return catalogue;
}

}  // namespace jobs::history
