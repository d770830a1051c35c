#include "cli/commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/signals.h"
#include "cli/terminal.h"
#include "jobs/archive_tools.h"
#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int Usage(const char* text) {
  std::cerr << text;
  return kExitUsage;
}

// Host path (relative or absolute) -> absolute engine path.
std::u16string EnginePath(const std::string& host, bool asFolder) {
  std::string absolute = fs::absolute(fs::path(host)).lexically_normal().string();
  if (asFolder && (absolute.empty() || absolute.back() != '/')) absolute += '/';
  return platform::HostToEnginePath(absolute);
}

void InstallPrompts() {
  platform::SetPrompts(MakeTerminalPrompts());
}

constexpr char kRebuiltNote[] =
    "note: the archive's central directory is missing or damaged; its items were rebuilt "
    "from local headers\n";

// The progress line, with SIGINT and SIGTERM cancelling the job.
jobs::TJobObserver Observe(TProgressLine& progress) {
  jobs::TJobObserver observer = progress.Observer();
  observer.Cancel = &InstallCancelSignals();
  return observer;
}

// Prints the run's outcome and turns it into the exit status. what names the items done
// ("restored"); empty when the count means nothing to the user.
int Finish(const jobs::TJobResult& result, TProgressLine& progress, const char* what = "") {
  progress.Clear();
  if (result.DirectoryRebuilt) std::cerr << kRebuiltNote;
  for (const auto& skipped : result.Skipped) std::cerr << "skipped: " << Utf8(skipped) << "\n";
  if (!result.Completed) {
    std::cerr << "stashwick-cli: " << Utf8(result.FatalMessage) << "\n";
    if (result.Cancelled && *what) {
      std::cerr << "stashwick-cli: " << result.ItemsDone << " items " << what
                << " before the cancel\n";
    }
    return result.Cancelled ? kExitCancelled : kExitFatal;
  }
  return result.Skipped.empty() && !result.DirectoryRebuilt ? kExitOk : kExitSkipped;
}

jobs::TInspectRequest InspectRequest(const std::string& archive) {
  jobs::TInspectRequest request;
  request.ArchivePath = EnginePath(archive, false);
  if (const char* pw = std::getenv("STASHWICK_PASSWORD")) request.Password = pw;
  if (StdinIsTerminal()) {
    request.AskPassword = [](const std::u16string& name, std::string& password) {
      return ReadSecret("Password for " + Utf8(name) + ": ", password);
    };
  }
  return request;
}

std::string Method(const jobs::TListedItem& item) {
  std::string m = item.Method == 0   ? "Stored"
                  : item.Method == 8 ? "Deflate"
                                     : "M" + std::to_string(item.Method);
  return item.Encrypted ? m + "*" : m;
}

std::string DosText(int32_t packed) {
  const uint32_t v = static_cast<uint32_t>(packed);
  const unsigned date = v >> 16, time = v & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace

int Backup(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "usage: stashwick-cli backup [--small] -o ARCHIVE FOLDER...\n"
      "Packs every file below the folders, in the order given, into a new ARCHIVE\n"
      "(replacing any file of that name). Fast by default (files stored);\n"
      "--small deflates them.\n";
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  jobs::TBackupRequest request;
  std::string archive;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--small") {
      request.SmallMode = true;
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      archive = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage(kHelp);
    } else {
      folders.push_back(args[i]);
    }
  }
  if (archive.empty()) return Usage(kHelp);
  request.ArchivePath = EnginePath(archive, false);
  for (const auto& f : folders) request.Folders.push_back(EnginePath(f, true));
  InstallPrompts();
  TProgressLine progress(StderrIsTerminal());
  return Finish(jobs::RunBackup(request, Observe(progress)), progress);
}

int Restore(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "usage: stashwick-cli restore ARCHIVE\n"
      "Writes every file of the backup ARCHIVE back to the path it was backed up from,\n"
      "replacing existing files.\n";
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage(kHelp);
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePath(args[0], false);
  InstallPrompts();
  TProgressLine progress(StderrIsTerminal());
  return Finish(jobs::RunRestore(request, jobs::LoadSettings(), Observe(progress)), progress,
                "restored");
}

int List(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "usage: stashwick-cli list [--raw] ARCHIVE\n"
      "One row per item: size, packed size, method, modified date-time, CRC-32, name.\n"
      "Names are shown as this computer spells them (/home/ann/a.txt); --raw shows them\n"
      "as stored (C:/home/ann/a.txt).\n";
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  bool raw = false;
  std::string archive;
  for (const auto& a : args) {
    if (a == "--raw") {
      raw = true;
    } else if (a.empty() || a[0] == '-' || !archive.empty()) {
      return Usage(kHelp);
    } else {
      archive = a;
    }
  }
  if (archive.empty()) return Usage(kHelp);
  const jobs::TListResult list = jobs::ListArchive(EnginePath(archive, false));
  if (!list.Completed) {
    std::cerr << "stashwick-cli: " << Utf8(list.FatalMessage) << "\n";
    return kExitFatal;
  }
  for (const auto& item : list.Items) {
    std::printf("%12llu %12llu %-8s %s %08X  %s\n", static_cast<unsigned long long>(item.Size),
                static_cast<unsigned long long>(item.PackedSize), Method(item).c_str(),
                DosText(item.DosDateTime).c_str(), item.Crc32,
                (raw ? Utf8(item.Name) : HostName(item.Name)).c_str());
  }
  if (list.DirectoryRebuilt) std::cerr << kRebuiltNote;
  for (const auto& name : list.CutEntries) std::cerr << "cut short: " << Utf8(name) << "\n";
  return kExitOk;
}

int Extract(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "usage: stashwick-cli extract ARCHIVE [--to DIR] [MASK]\n"
      "Extracts the items matching MASK (default *.*) below DIR (default the current\n"
      "folder); items stored with a full path go to that path. Passwords come from\n"
      "STASHWICK_PASSWORD or a prompt on the terminal.\n";
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  std::string archive, to = ".", mask;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--to" && i + 1 < args.size()) {
      to = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage(kHelp);
    } else if (archive.empty()) {
      archive = args[i];
    } else if (mask.empty()) {
      mask = args[i];
    } else {
      return Usage(kHelp);
    }
  }
  if (archive.empty()) return Usage(kHelp);
  InstallPrompts();
  TProgressLine progress(StderrIsTerminal());
  // A mask keeps its wildcards; only the separators take the engine's form.
  std::u16string maskEngine = mask.empty() ? u"*.*" : platform::Utf8ToUtf16(mask);
  for (char16_t& c : maskEngine) {
    if (c == u'/') c = u'\\';
  }
  return Finish(jobs::ExtractArchive(InspectRequest(archive), EnginePath(to, true), maskEngine,
                                     Observe(progress)),
                progress, "extracted");
}

int Test(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "usage: stashwick-cli test ARCHIVE\n"
      "Reads every item and checks its size and checksum, naming each bad one.\n"
      "Passwords come from STASHWICK_PASSWORD or a prompt on the terminal.\n";
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage(kHelp);
  InstallPrompts();
  TProgressLine progress(StderrIsTerminal());
  const jobs::TJobResult result = jobs::TestArchive(InspectRequest(args[0]), Observe(progress));
  const int status = Finish(result, progress);
  if (status == kExitOk) std::cout << "OK\n";
  return status;
}

}  // namespace cli
