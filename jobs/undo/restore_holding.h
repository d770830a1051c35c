// The keeping of replaced files for one restore run, as the restore job sets it up: holding
// folders kept longer than the settings' KeepReplacedDays are removed first, then a holder is
// installed on the archiver for the run, with the top of the restored tree as its place (the
// destination folder, else the deepest folder holding every chosen item). On its end it puts
// the holding folder into the result, whatever ended the run. Nothing at all for a dry run.
// The job's thread only.
#pragma once

#include <memory>

#include "jobs/job_archiver.h"
#include "jobs/job_types.h"
#include "jobs/settings.h"
#include "jobs/undo/holding_folder.h"

namespace jobs::undo {

class TRestoreHolding {
 public:
  // REQUIRES: archiver open, with BaseDir and Options as the run uses them. Marks the items
  // request chooses to find their destinations (the run marks them again).
  TRestoreHolding(const TRestoreRequest& request, const TSettings& settings, TJobArchiver& archiver,
                  TJobResult& result);
  ~TRestoreHolding();
  TRestoreHolding(const TRestoreHolding&) = delete;
  TRestoreHolding& operator=(const TRestoreHolding&) = delete;

 private:
  TJobArchiver& archiver_;
  TJobResult& result_;
  std::unique_ptr<THoldingFolder> holder_;
};

// The deepest folder (engine form, ending in '\') holding every destination given (files
// and folders, engine form; empty ones ignored); empty when there is none.
std::u16string CommonFolder(const std::vector<std::u16string>& destinations);

}  // namespace jobs::undo
