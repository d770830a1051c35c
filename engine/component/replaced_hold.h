// TReplacedHold: what an extraction tells about the names it puts something at, so that a
// caller can keep what was there (move it aside, never copy it) and later put it back. The
// engine calls it on the extracting thread only, in item order, around each move into place.
#pragma once

#include <string>
#include <vector>

namespace engine {

class TReplacedHold {
 public:
  virtual ~TReplacedHold() = default;
  // A hint before a batch of moves: these names are about to be replaced, so their record
  // can be made durable at once instead of one name at a time. Never raises.
  virtual void Expect(const std::vector<std::u16string>& dests) = 0;
  // Before something is moved to dest (engine form): what is there (a file, a link) is set
  // aside, or it is noted that nothing is. 0, or the errno why it could not be set aside;
  // it is then still in place and dest must not be replaced. Never raises.
  virtual int BeforePlacing(const std::u16string& dest) = 0;
  // After the move: placed, dest now holds what the extraction put there (also for a name
  // made without BeforePlacing, such as a damaged copy kept beside its file); not placed,
  // what was set aside goes back to dest. 0, or the errno why it could not go back (it then
  // stays aside, recorded). Never raises.
  virtual int AfterPlacing(const std::u16string& dest, bool placed) = 0;
};

}  // namespace engine
