// Checks of the paths a user hands a job, made before it starts, so that the command line
// and the desktop program refuse the same mistakes in the same words, each naming the path.
// Engine-form paths (a folder may end in '\'); the texts show host paths. No state.
#pragma once

#include <optional>
#include <string>

namespace jobs {

// A backup file to read: why it cannot be one (a folder given instead), or nullopt. A
// missing file is left to the job, which says so.
std::optional<std::u16string> ArchiveToReadProblem(const std::u16string& archivePath);

// An archive about to be opened (what, "archive" or "backup file", names it): nullopt when it
// is a file; else "The <what> ... was not found." when it is missing (or a folder), or "Cannot
// open the <what> ...: <cause>." when the disk or a permission stood in the way of looking.
std::optional<std::u16string> ArchiveMissingProblem(const std::u16string& archivePath,
                                                    const std::u16string& what);

// A backup file to write: why it cannot be written there (a folder of that name), or nullopt.
std::optional<std::u16string> ArchiveToWriteProblem(const std::u16string& archivePath);

// A folder to back up: why it cannot be one (a file given instead), or nullopt. A missing
// folder is left to the job, which backs up the others and names it.
std::optional<std::u16string> FolderToBackUpProblem(const std::u16string& folder);

// The folder to restore (or, with verb "extract", extract) below: why files cannot go there
// (a file of that name), or nullopt. A missing folder is made by the run.
std::optional<std::u16string> DestinationProblem(const std::u16string& folder,
                                                 const std::u16string& verb = u"restore");

}  // namespace jobs
