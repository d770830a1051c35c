/*
 * Builds the code 8 error for one item and returns it rather than throwing.
 */
#include "engine/reader/item_failure.h"

#include <string>

namespace engine {

namespace {

constexpr int kNativeItemFailed = 8;

}  // namespace

EZAException ItemFailure(const TComponent* component, const std::u16string& storedName,
                         std::u16string_view problem) {
  // Name a.txt with problem cut short gives "a.txt": cut short.
  return EZAException(kNativeItemFailed, component, {},
                      u"\"" + storedName + u"\": " + std::u16string(problem));
}

}  // namespace engine
