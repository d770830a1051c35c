// What a restore must give back of a tree, as tree_facts.py reports it, for tests that compare
// a restored tree with the one backed up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tools.h"

namespace testing_support {

// Every property of the entries below root as sorted JSON, access times left out (reading a
// tree moves them).
inline std::string TreeFactsWithoutAtimes(const std::string& root) {
  const CommandResult facts =
      Run({STASHWICK_PYTHON3, std::string(STASHWICK_SOURCE_DIR) + "/tests/support/tree_facts.py", root});
  EXPECT_EQ(facts.ExitCode, 0) << facts.Output;
  const std::string script =
      "import json,sys\n"
      "d=json.loads(sys.argv[1])\n"
      "for e in d.values(): e.pop('atime_ns',None)\n"
      "print(json.dumps(d,indent=1,sort_keys=True))\n";
  return Run({STASHWICK_PYTHON3, "-c", script, facts.Output}).Output;
}

}  // namespace testing_support
