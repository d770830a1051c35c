/*
 * Parses checksum text line by line into a map from stored name to digest. DigestOf and Unescaped
 * return nullopt on malformed input, and ReadChecksumList then drops that line and goes on with
 * the next, so a bad line costs only its own entry.
 */
#include "jobs/verify/checksum_list.h"

#include <optional>

#include "platform/text.h"

namespace jobs::verify {

namespace {

std::optional<engine::TSha256Digest> DigestOf(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  engine::TSha256Digest digest{};
  for (size_t i = 0; i < 64; ++i) {
    const char c = hex[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    // Two digits make a byte, the high one first: "a3" gives 10, then 10 * 16 + 3 = 163. This
    // needs the digest to start out zeroed.
    digest[i / 2] = static_cast<uint8_t>(digest[i / 2] * 16 + v);
  }
  return digest;
}

// sha256sum's escaped name: "\\" and "\n", "\r" after a leading backslash on the line.
std::optional<std::string> Unescaped(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    if (name[i] == '\\') out += '\\';
    else if (name[i] == 'n') out += '\n';
    else if (name[i] == 'r') out += '\r';
    else return std::nullopt;
  }
  return out;
}

}  // namespace

std::map<std::u16string, engine::TSha256Digest> ReadChecksumList(std::string_view text,
                                                                  int* badLines) {
  std::map<std::u16string, engine::TSha256Digest> list;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const bool escaped = line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    std::optional<engine::TSha256Digest> digest;
    std::optional<std::string> name;
    // 64 digits, two spaces and at least one character of name make 67 the shortest length taken.
    // DigestOf accepts lower-case digits only.
    if (line.size() > 66 && line.substr(64, 2) == "  ") {
      digest = DigestOf(line.substr(0, 64));
      name = escaped ? Unescaped(line.substr(66)) : std::string(line.substr(66));
    }
    if (!digest || !name) {
      // Added to and not reset, so the caller sets the starting count; empty lines are not
      // counted.
      if (badLines) ++*badLines;
      continue;
    }
    list[platform::Utf8ToUtf16(*name)] = *digest;
  }
  return list;
}

}  // namespace jobs::verify
