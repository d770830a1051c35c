// TItemText: an item's 8-bit text (header name bytes, comment, password) in one allocation of
// exactly its length, 8 bytes in the item itself and nothing on the heap when empty. Reads
// like a std::string_view; assigned from anything that converts to one.
// Ownership: owns its bytes (copying copies them); a password's bytes are wiped when they go.
// Threading: plain data, one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class TItemText {
 public:
  TItemText() = default;
  TItemText(std::string_view text) { assign(text); }  // NOLINT: converts like a string
  TItemText(const TItemText& other) { assign(other.view()); }
  TItemText(TItemText&& other) noexcept = default;
  TItemText& operator=(const TItemText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  TItemText& operator=(TItemText&& other) noexcept {
    if (this != &other) {
      clear();
      FData = std::move(other.FData);
    }
    return *this;
  }
  TItemText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~TItemText() { clear(); }

  void assign(std::string_view text) {
    if (text.empty()) {
      clear();
      return;
    }
    auto data = std::make_unique_for_overwrite<char[]>(sizeof(uint32_t) + text.size());
    const auto n = static_cast<uint32_t>(text.size());
    std::memcpy(data.get(), &n, sizeof n);
    std::memcpy(data.get() + sizeof n, text.data(), text.size());
    clear();
    FData = std::move(data);
  }
  // Frees the bytes, overwritten first: a password leaves nothing behind in freed memory.
  void clear() {
    if (!FData) return;
    volatile char* p = FData.get();
    for (size_t i = 0, n = sizeof(uint32_t) + size(); i < n; ++i) p[i] = 0;
    FData.reset();
  }

  bool empty() const { return !FData; }
  size_t size() const {
    if (!FData) return 0;
    uint32_t n;
    std::memcpy(&n, FData.get(), sizeof n);
    return n;
  }
  const char* data() const { return FData ? FData.get() + sizeof(uint32_t) : ""; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const TItemText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TItemText& a, const TItemText& b) { return a.view() == b.view(); }

 private:
  std::unique_ptr<char[]> FData;  // 32-bit length, then the bytes; null when empty
};

}  // namespace engine
