// A small tree for round trips through stashwick-cli: non-ASCII names, empty folders, a
// read-only file and a hidden one (a dot name, and the hidden attribute where the host has
// one), and files large enough to be compressed; and a snapshot of a tree to compare.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "tests/support/test_support.h"

namespace sample_tree {

namespace fs = std::filesystem;

struct Item {
  bool folder = false;
  std::string bytes;
  bool readOnly = false;
  std::optional<bool> hidden;  // where the host keeps the attribute
  int64_t modified = 0;        // seconds since 1970

  bool operator==(const Item&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << (item.folder ? "folder" : "file of " + std::to_string(item.bytes.size()) + " bytes")
             << (item.readOnly ? ", read-only" : "")
             << (item.hidden.value_or(false) ? ", hidden" : "") << ", modified "
             << item.modified;
}

// Relative path (UTF-8, '/') -> what is there, for everything below root.
inline std::map<std::string, Item> Snapshot(const std::string& root) {
  std::map<std::string, Item> out;
  const fs::path base = testing_support::HostPath(root);
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const auto u8 = e.path().lexically_relative(base).generic_u8string();
    const std::string rel(u8.begin(), u8.end());
    const auto pathU8 = e.path().u8string();
    const std::string host(pathU8.begin(), pathU8.end());
    Item item;
    item.folder = e.is_directory();
    item.hidden = testing_support::IsHidden(host);
    if (!item.folder) {
      const auto bytes = testing_support::ReadFileBytes(host);
      item.bytes.assign(bytes.begin(), bytes.end());
      item.readOnly = testing_support::IsReadOnly(host);
      item.modified = testing_support::ModifiedTime(host);
    }
    out[rel] = item;
  }
  return out;
}

// The names, relative to the tree's root.
constexpr const char* kUnicodeFile = "Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt";
constexpr const char* kReadOnlyFile = "docs/read-only.txt";
constexpr const char* kHiddenFile = "docs/.hidden.txt";
constexpr const char* kPlainFile = "docs/plain.bin";
constexpr const char* kEmptyFolder = "empty/inner-empty";

inline void Make(const std::string& root) {
  auto at = [&](const std::string& rel) { return root + "/" + rel; };
  for (const char* folder : {"Gr\xC3\xBC\xC3\x9F" "e", "docs", kEmptyFolder}) {
    fs::create_directories(testing_support::HostPath(at(folder)));
  }
  testing_support::WriteFileText(at(kUnicodeFile), std::string(5000, 'u') + "\xE2\x82\xAC");
  testing_support::WriteFileBytes(at(kPlainFile), testing_support::MakeData(300000, 3, true));
  testing_support::WriteFileText(at(kHiddenFile), "hidden");
  testing_support::SetHidden(at(kHiddenFile));
  testing_support::WriteFileText(at(kReadOnlyFile), "read only");
  int64_t when = 1600000000;
  for (const char* file : {kUnicodeFile, kPlainFile, kHiddenFile, kReadOnlyFile}) {
    testing_support::SetModifiedTime(at(file), when += 100);
  }
  testing_support::SetReadOnly(at(kReadOnlyFile));
}

}  // namespace sample_tree
