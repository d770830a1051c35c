/*
 * Turns a run's catalogue into tab-separated text and back. Writing puts the head lines first,
 * then one line for each record, with text that may hold special characters passed through
 * EscapeField. Reading goes through TCatalogueReader: Feed joins the pieces into lines, Line
 * checks each one and adds it to the catalogue being built, and Finish gives either the catalogue
 * or the reason it was refused. The first damage found stops the reading, and its message is the
 * one reported. The writer and the reader share the field order, so a change to one needs the same
 * change in the other.
 */
#include "jobs/history/catalogue.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "engine/crypto/sha256.h"
#include "jobs/field_escape.h"

namespace jobs::history {

namespace {

constexpr char kMagic[] = "stashwick-catalogue";

template <typename T>
void Put(std::string& out, T value, int base = 10) {
  // The longest 64-bit value takes 22 digits in base 8, or 20 characters in base 10 with its sign,
  // so to_chars cannot run out of room here and ec is not looked at.
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  out.append(buffer, end);
}

// The length is checked before the loop, so the pair of digits at 2 * i exists for each of the
// digest's bytes.
std::optional<TSha256> DigestOf(std::string_view hex) {
  TSha256 digest{};
  if (hex.size() != 64) return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i)
    if (!ParseNumberField(hex.substr(2 * i, 2), digest[i], 16)) return std::nullopt;
  return digest;
}

// Fields by index: 0 the tag, 1 path, 2 data run, 3 size, 4 mode in octal, 5 and 6 owner and
// group, 7 and 8 the times, 9 inode, 10 digest, 11 data name. ReadVersion picks them up by these
// numbers.
void WriteVersion(std::string& out, std::string_view path, const TFileVersion& v) {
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
  // An empty name leaves the field out altogether, so a version line has 11 fields or 12.
  if (!v.DataName.empty()) {
    out += '\t';
    out += EscapeField(v.DataName);
  }
  out += '\n';
}

// The fields of a line, cut at its tabs: no line has more than 12; Count is 13 for one that
// has (its first 12 fields kept), which no kind of line accepts.
struct TFields {
  // Views into the line given to the constructor: they hold only while that text does.
  std::array<std::string_view, 12> At;
  size_t Count = 0;
  explicit TFields(std::string_view line) {
    for (;;) {
      // Twelve fields are filled and a tab followed the last, so there is a thirteenth. An empty
      // line, by contrast, gives one empty field.
      if (Count == At.size()) {
        ++Count;
        return;
      }
      const size_t tab = line.find('\t');
      At[Count++] = line.substr(0, tab);
      if (tab == std::string_view::npos) return;
      line.remove_prefix(tab + 1);
    }
  }
};

// A field's text: as it stands when it holds no escape (most paths), else unescaped into
// spare; nullopt for a malformed escape.
std::optional<std::string_view> FieldText(std::string_view field, std::string& spare) {
  if (field.find('\\') == std::string_view::npos) return field;
  std::optional<std::string> text = UnescapeField(field);
  if (!text) return std::nullopt;
  spare = std::move(*text);
  // The view points into spare, which the caller must keep until it has used the text.
  return std::string_view(spare);
}

// Everything is parsed into a local version first, so a bad line appends no record. Data run 0 is
// refused, as runs count from 1.
bool ReadVersion(const TFields& f, TRecordList& records) {
  if (f.Count != 11 && f.Count != 12) return false;
  TFileVersion v;
  std::string pathSpare;
  const std::optional<std::string_view> path = FieldText(f.At[1], pathSpare);
  if (!path || path->empty()) return false;
  if (!ParseNumberField(f.At[2], v.DataRun) || !ParseNumberField(f.At[3], v.Size) ||
      !ParseNumberField(f.At[4], v.Mode, 8) || !ParseNumberField(f.At[5], v.Uid) ||
      !ParseNumberField(f.At[6], v.Gid) || !ParseNumberField(f.At[7], v.MtimeNs) ||
      !ParseNumberField(f.At[8], v.CtimeNs) || !ParseNumberField(f.At[9], v.Inode) ||
      v.DataRun == 0)
    return false;
  if (f.At[10] != "-") {
    v.Sha256 = DigestOf(f.At[10]);
    if (!v.Sha256) return false;
  }
  // The writer drops the field for an empty name, so a twelfth field that is present but empty is
  // damage.
  if (f.Count == 12) {
    std::string spare;
    const std::optional<std::string_view> name = FieldText(f.At[11], spare);
    if (!name || name->empty()) return false;
    v.DataName = std::string(*name);
  }
  records.Append(*path, &v, 0);
  return true;
}

}  // namespace

std::string CatalogueHead(uint32_t run, const std::string& started,
                          const std::map<uint32_t, std::string>& archiveNames) {
  std::string out = std::string(kMagic) + "\t" + std::to_string(kCatalogueVersion) + "\n";
  out += "run\t" + std::to_string(run) + "\t" + started + "\n";
  for (const auto& [r, name] : archiveNames)
    out += "archive\t" + std::to_string(r) + "\t" + EscapeField(name) + "\n";
  return out;
}

// A version decides the kind of line; describedIn is then ignored, which is why callers can pass
// 0.
void AppendRecordLine(std::string& out, std::string_view path, const TFileVersion* version,
                      uint32_t describedIn) {
  if (version != nullptr) {
    WriteVersion(out, path, *version);
    return;
  }
  out += "=\t";
  out += EscapeField(path);
  out += '\t';
  Put(out, describedIn);
  out += '\n';
}

std::string WriteCatalogue(const TCatalogue& catalogue) {
  std::string out = CatalogueHead(catalogue.Run, catalogue.Started, catalogue.ArchiveNames);
  const TRecordList& records = catalogue.Records;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records.HasVersion(i)) {
      const TFileVersion v = records.VersionAt(i);
      AppendRecordLine(out, records.PathAt(i), &v, 0);
    } else {
      AppendRecordLine(out, records.PathAt(i), nullptr, records.DescribedInAt(i));
    }
  }
  return out;
}

std::optional<TCatalogue> ReadCatalogue(std::string_view text, std::string& why) {
  TCatalogueReader reader;
  reader.Feed(text);
  return reader.Finish(why);
}

// Line's result is not needed here, because the loop tests failed_ itself. Pieces "v\ta" and "b\n"
// are joined in partial_ and read as the single line "v\tab".
void TCatalogueReader::Feed(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      Line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      Line(partial_);
      // Cleared only after Line returns, since the fields it works on are views into partial_.
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

// Damage found earlier keeps its own message, as each check here runs only while nothing has
// failed. The catalogue is moved out, so a reader serves one text.
std::optional<TCatalogue> TCatalogueReader::Finish(std::string& why) {
  if (!failed_ && !partial_.empty()) {
    // The unfinished line was not counted by Line, so it is counted here for the message. Every
    // line the writer makes ends in a newline, so leftover text means a cut.
    ++line_number_;
    failed_ = true;
    why_ = "line " + std::to_string(line_number_) + ": the catalogue is cut short";
  }
  if (!failed_ && line_number_ == 0) {
    failed_ = true;
    why_ = "the catalogue is empty";
  }
  if (!failed_ && !saw_run_) {
    failed_ = true;
    why_ = "line " + std::to_string(line_number_) + ": no run line";
  }
  if (failed_) {
    why = why_;
    return std::nullopt;
  }
  return std::move(catalogue_);
}

bool TCatalogueReader::Line(std::string_view line) {
  ++line_number_;
  const auto damaged = [&](const char* what) {
    why_ = "line " + std::to_string(line_number_) + ": " + what;
    failed_ = true;
    return false;
  };
  const TFields f(line);
  if (line_number_ == 1) {
    // The version is judged before any other line, so text in a later format is reported as such
    // and not as damage.
    int version = 0;
    if (f.Count != 2 || f.At[0] != kMagic || !ParseNumberField(f.At[1], version))
      return damaged("not a Stashwick catalogue");
    if (version > kCatalogueVersion) return damaged("written by a later version of Stashwick");
    return true;
  }
  TRecordList& records = catalogue_.Records;
  // A second run line fails this test and ends up as an unknown line.
  if (f.At[0] == "run" && f.Count == 3 && !saw_run_) {
    if (!ParseNumberField(f.At[1], catalogue_.Run) || catalogue_.Run == 0)
      return damaged("a bad run number");
    // Kept as text; its form is not checked here.
    catalogue_.Started = std::string(f.At[2]);
    saw_run_ = true;
  } else if (f.At[0] == "archive" && f.Count == 3) {
    uint32_t run = 0;
    const std::optional<std::string> name = UnescapeField(f.At[2]);
    if (!ParseNumberField(f.At[1], run) || run == 0 || !name || name->empty())
      return damaged("a bad archive line");
    catalogue_.ArchiveNames[run] = *name;
  } else if (f.At[0] == "v") {
    if (!ReadVersion(f, records)) return damaged("a bad version line");
  } else if (f.At[0] == "=" && f.Count == 3) {
    std::string spare;
    const std::optional<std::string_view> path = FieldText(f.At[1], spare);
    uint32_t describedIn = 0;
    if (!path || path->empty() || !ParseNumberField(f.At[2], describedIn) || describedIn == 0)
      return damaged("a bad reference line");
    records.Append(*path, nullptr, describedIn);
  } else {
    return damaged("an unknown line");
  }
  // Comparing the last two records after each line is enough to keep the whole list sorted. After
  // "b", both "a" and another "b" are refused.
  const size_t n = records.size();
  if (n > 1 && !(records.PathAt(n - 2) < records.PathAt(n - 1)))
    return damaged("paths out of order or repeated");
  return true;
}

}  // namespace jobs::history
