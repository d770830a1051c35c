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
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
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
      names.push_back(platform::Utf8ToUtf16(line));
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
