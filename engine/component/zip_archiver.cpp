// TZipArchiver: the standard ZIP choices on top of the base component.
#include "engine/component/base_archiver.h"

namespace engine {

TZipArchiver::TZipArchiver() {
  // The base constructor's call reached only the base's method choice; take ours now.
  UpdateCompressionMethod();
  Zip64Mode = TZip64Mode::zmDisabled;
}

TZipArchiver::~TZipArchiver() {
  // Close while this class's overrides still apply: a transaction committed here must pick
  // the ZIP method, not the base class's "no method".
  CloseStore();
}

void TZipArchiver::ApplyPassword(const std::string& value) {
  if (FPassword.empty()) EncryptionMethod = TZACryptoAlgorithm::caPkzipClassic;
  FPassword = value;
}

void TZipArchiver::UpdateCompressionMethod() {
  FCompressionMethod = FCompressionMode == 0 ? 0 : 8;
}

}  // namespace engine
