#include "tests/support/test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

TempDir::~TempDir() {
  std::error_code ec;
  namespace fs = std::filesystem;
  // Read-only files and folders must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(host_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(host_, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& hostPath, const std::string& text) {
  WriteFileBytes(hostPath, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> MakeData(size_t size, uint32_t seed, bool textLike) {
  static const char kWords[] = "the quick brown fox jumps over a lazy dog and backs up files ";
  std::vector<uint8_t> data(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    data[i] = textLike ? static_cast<uint8_t>(kWords[(x >> 16) % (sizeof kWords - 1)])
                       : static_cast<uint8_t>(x >> 24);
  }
  return data;
}

}  // namespace testing_support
