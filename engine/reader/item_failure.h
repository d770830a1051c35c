// The words a failed item is reported with: the engine error (code 8) that names the item
// and says what was wrong with it. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors/za_exception.h"
#include "engine/reader/method_names.h"

namespace engine {

// Code 8 ("Invalid size or check sum ...") with the clause "\"<stored name>\": <problem>".
EZAException ItemFailure(const TComponent* component, const std::u16string& storedName,
                         std::u16string_view problem);

}  // namespace engine
