#include "jobs/history/backup_set.h"

#include <algorithm>
#include <cstdio>

#include "engine/paths/path_primitives.h"
#include "platform/dir_search.h"
#include "platform/file_system.h"

namespace jobs::history {

namespace {

constexpr char16_t kExtension[] = u".swk";
constexpr size_t kRunDigits = 4;
constexpr size_t kStampLength = 19;  // 2026-12-16T10-00-00

// The destination name without its ".swk" (any case), or whole when it has none.
std::u16string StemOf(const std::u16string& destName) {
  const size_t n = std::char_traits<char16_t>::length(kExtension);
  if (destName.size() > n) {
    std::u16string tail = destName.substr(destName.size() - n);
    for (char16_t& c : tail)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (tail == kExtension) return destName.substr(0, destName.size() - n);
  }
  return destName;
}

std::u16string Widen(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

bool Digits(std::u16string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// "2026-12-16T10-00-00": digits where the pattern has them.
bool IsNameStamp(std::u16string_view s) {
  static constexpr char16_t kPattern[] = u"0000-00-00T00-00-00";
  if (s.size() != kStampLength) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kPattern[i] == u'0' ? !(s[i] >= u'0' && s[i] <= u'9') : s[i] != kPattern[i]) return false;
  }
  return true;
}

struct TCivil {
  int Year;
  unsigned Month, Day, Hour, Minute, Second;
  int64_t Nanos;
};

TCivil CivilOf(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(t);
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  const auto inDay = ns - day;
  const auto h = duration_cast<hours>(inDay);
  const auto m = duration_cast<minutes>(inDay - h);
  const auto s = duration_cast<seconds>(inDay - h - m);
  return {static_cast<int>(ymd.year()),     static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()), static_cast<unsigned>(h.count()),
          static_cast<unsigned>(m.count()), static_cast<unsigned>(s.count()),
          (inDay - h - m - s).count()};
}

}  // namespace

std::u16string RunArchiveName(const std::u16string& destName, uint32_t run,
                              std::chrono::system_clock::time_point started) {
  const TCivil c = CivilOf(started);
  char text[64];
  std::snprintf(text, sizeof text, ".%0*u.%04d-%02u-%02uT%02u-%02u-%02u",
                static_cast<int>(kRunDigits), run, c.Year, c.Month, c.Day, c.Hour, c.Minute,
                c.Second);
  return StemOf(destName) + Widen(text) + kExtension;
}

std::string UtcStamp(std::chrono::system_clock::time_point t) {
  const TCivil c = CivilOf(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%09lldZ", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second, static_cast<long long>(c.Nanos));
  return text;
}

std::optional<uint32_t> RunOfName(const std::u16string& destName, const std::u16string& name) {
  if (name == destName) return 1;
  const std::u16string stem = StemOf(destName) + u".";
  const size_t extension = std::char_traits<char16_t>::length(kExtension);
  if (name.size() < stem.size() + kRunDigits + 1 + kStampLength + extension ||
      name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - extension, extension, kExtension) != 0)
    return std::nullopt;
  const std::u16string_view middle =
      std::u16string_view(name).substr(stem.size(), name.size() - stem.size() - extension);
  const size_t dot = middle.find(u'.');
  if (dot == std::u16string_view::npos || dot < kRunDigits) return std::nullopt;
  const std::u16string_view number = middle.substr(0, dot);
  if (!Digits(number) || number.size() > 9 || !IsNameStamp(middle.substr(dot + 1)))
    return std::nullopt;
  uint32_t run = 0;
  for (char16_t c : number) run = run * 10 + static_cast<uint32_t>(c - u'0');
  if (run < 2) return std::nullopt;
  return run;
}

std::vector<TSetRun> FindSetRuns(const std::u16string& dest) {
  const std::u16string folder = engine::DirPart(dest);
  const std::u16string destName = engine::FileNamePart(dest);
  std::vector<std::pair<std::u16string, uint32_t>> named;
  platform::TDirSearch search;
  platform::TSearchRec rec;
  for (bool found = search.First(
           folder + u"*", platform::kAttrArchive | platform::kAttrReadOnly | platform::kAttrHidden,
           rec);
       found; found = search.Next(rec)) {
    if (const std::optional<uint32_t> run = RunOfName(destName, rec.Name))
      named.emplace_back(rec.Name, *run);
  }
  std::sort(named.begin(), named.end());
  std::vector<TSetRun> runs;
  for (const auto& found : named) {
    const uint32_t run = found.second;
    if (std::none_of(runs.begin(), runs.end(), [&](const TSetRun& r) { return r.Run == run; }))
      runs.push_back({run, folder + found.first});
  }
  std::sort(runs.begin(), runs.end(),
            [](const TSetRun& a, const TSetRun& b) { return a.Run < b.Run; });
  return runs;
}

void NumberFirstRun(std::vector<TSetRun>& runs, uint32_t firstRun) {
  if (runs.empty() || runs.front().Run != 1 || firstRun <= 1) return;
  TSetRun first = runs.front();
  first.Run = firstRun;
  std::erase_if(runs, [&](const TSetRun& r) { return r.Run == 1 || r.Run == firstRun; });
  runs.push_back(std::move(first));
  std::stable_sort(runs.begin(), runs.end(),
                   [](const TSetRun& a, const TSetRun& b) { return a.Run < b.Run; });
}

TSetState ResolveState(const std::map<uint32_t, TCatalogue>& catalogues, uint32_t run) {
  TSetState state;
  state.Run = run;
  const TRecordList& at = catalogues.at(run).Records;
  state.Entries.reserve(at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    const std::string_view path = at.PathAt(i);
    if (at.HasVersion(i)) {
      state.Entries.push_back({std::string(path), at.VersionAt(i), run});
      continue;
    }
    const uint32_t in = at.DescribedInAt(i);
    const auto describing = catalogues.find(in);
    if (describing != catalogues.end() && in < run) {
      const TRecordList& records = describing->second.Records;
      const std::optional<size_t> found = records.Find(path);
      if (found && records.HasVersion(*found)) {
        state.Entries.push_back({std::string(path), records.VersionAt(*found), in});
        continue;
      }
    }
    state.Lost.emplace_back(path);
  }
  return state;
}

bool Unchanged(const TFileVersion& version, const TDiskFacts& now) {
  return version.Size == now.Size && version.MtimeNs == now.MtimeNs &&
         version.CtimeNs == now.CtimeNs && version.Inode == now.Inode && version.Mode == now.Mode &&
         version.Uid == now.Uid && version.Gid == now.Gid;
}

}  // namespace jobs::history
