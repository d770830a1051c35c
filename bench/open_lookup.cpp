// Benchmark program: opens an archive read-only with the engine and looks up every name of a
// list in its catalogue, printing "<open s> <lookup s> <items> <found>" on one line.
// Names in the list are UTF-8, one a line, as stored in the archive ("/" separators).
// Single-threaded; owns its archiver for the whole run.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "platform/exception.h"
#include "platform/host_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The names are plain ASCII in the generated archive, but keep the conversion honest.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE NAMES.txt\n", argv[0]);
    return 2;
  }
  std::vector<std::u16string> names;
  {
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
      names.push_back(Utf8ToUtf16(line));
    }
  }
  try {
    engine::TZipArchiver archiver;
    archiver.FileName = platform::HostToEnginePath(argv[1]);
    auto start = Clock::now();
    archiver.OpenStore(engine::kModeReadOnly);
    double openSeconds = SecondsSince(start);

    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    start = Clock::now();
    size_t found = 0;
    for (const std::u16string& name : names) {
      if (entries.FindName(name)) {
        ++found;
      }
    }
    double lookupSeconds = SecondsSince(start);
    std::printf("%.4f %.4f %d %zu\n", openSeconds, lookupSeconds, entries.CountItems(), found);
    return found == names.size() ? 0 : 1;
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "open_lookup: %s\n", e.what());
    return 1;
  }
}
