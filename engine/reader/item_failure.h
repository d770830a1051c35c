// The words a failed item is reported with: the name of a compression method, and the
// engine error (code 8) that names the item and says what was wrong with it. Pure; thread-
// safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors/za_exception.h"

namespace engine {

// "bzip2", "LZMA", "Zstandard", ... for a method number of the ZIP format; "method <n>" for
// one it does not name.
std::u16string MethodName(uint16_t method);

// Code 8 ("Invalid size or check sum ...") with the clause "\"<stored name>\": <problem>".
EZAException ItemFailure(const TComponent* component, const std::u16string& storedName,
                         std::u16string_view problem);

}  // namespace engine
