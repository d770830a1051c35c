// The toolkit's component base: a named, non-visual object. The engine's error messages
// begin with the raising component's Name when it has one.
#pragma once

#include <string>

namespace engine {

class TComponent {
 public:
  virtual ~TComponent() = default;
  std::u16string Name;
};

}  // namespace engine
