// The facts FileFactsOf gives, from a stat the caller took without following a link.
// Thread-safe: a pure function.
#pragma once

#include <sys/stat.h>

#include "platform/file_facts.h"

namespace platform {

TFileFacts FactsOfStat(const struct stat& st);

}  // namespace platform
