// Where salts and the random bytes of the traditional encryption header come from.
// Production code passes no source and gets the system's strong generator (through the
// crypto library); tests pass their own source to pin the encrypted bytes. A source is owned by
// the caller and must outlive every object it is handed to; one thread at a time.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

class TRandomSource {
 public:
  virtual ~TRandomSource() = default;
  // Fills out completely. Raises ECryptoError when no strong randomness is available.
  virtual void Fill(std::span<uint8_t> out) = 0;
};

// The system's cryptographically strong generator.
class TSystemRandomSource final : public TRandomSource {
 public:
  void Fill(std::span<uint8_t> out) override;
};

// Fills out from source, or from the system generator when source is null.
// Raises ECryptoError as TRandomSource::Fill.
void FillRandom(std::span<uint8_t> out, TRandomSource* source);

}  // namespace engine
