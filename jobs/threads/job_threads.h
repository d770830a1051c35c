// TBackupThread and TRestoreThread: the jobs on Qt worker threads. A thread is created
// suspended (constructed, not started), frees itself when its run ends, and reports
// completion through JobDone, which runs on the UI thread while the job waits for it
// (a blocking queued call). Receivers use it to show "Finish" and stop the progress
// animation; they must guard against their own widgets being gone. Cancel may be called from
// the UI thread at any time: the job stops at the engine's next progress event and reports
// back through JobDone as usual. Progress is not pushed to the UI thread: the job keeps only
// its latest snapshot and the UI takes it when it redraws (a timer), so a fast job is never
// slowed by the display and the display never falls behind. Pause holds the job at its next
// progress report until Resume or Cancel.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"

Q_DECLARE_METATYPE(jobs::TJobResult)

namespace jobs {

class TJobThread : public QThread {
  Q_OBJECT
 public:
  explicit TJobThread(QObject* parent = nullptr);

  // Job threads of this process whose run has not ended yet.
  static int RunningCount();

  // Asks the running job to stop; safe from any thread. A paused job stops at once.
  void Cancel();
  // Holds the job at its next progress report (nothing more is written) until Resume or
  // Cancel: while a question about it is open, the job does not finish behind it. Safe from
  // any thread.
  void Pause();
  void Resume();
  // The latest progress snapshot when it changed since the last call; safe from any thread.
  bool TakeProgress(TJobProgress& progress);

 signals:
  // Emitted once at the end of the run, on the UI thread, while the job waits for it.
  void JobDone(const jobs::TJobResult& result);

 protected:
  // Runs JobDone on the thread that owns this object (the UI thread) and waits.
  void Finish(const TJobResult& result);
  // What the job is handed: the cancel flag and the progress slot.
  TJobObserver Observer();

 private:
  std::atomic<bool> FCancel{false};
  std::mutex FPauseLock;
  std::condition_variable FResumed;
  bool FPaused = false;
  std::mutex FProgressLock;
  TJobProgress FProgress;
  bool FProgressFresh = false;
};

class TBackupThread : public TJobThread {
  Q_OBJECT
 public:
  explicit TBackupThread(TBackupRequest request);

 protected:
  void run() override;

 private:
  TBackupRequest FRequest;
};

class TRestoreThread : public TJobThread {
  Q_OBJECT
 public:
  // setAt given: restores that state (a run number or a time, as a set restore takes it) of
  // the backup set whose first archive is request.ArchivePath.
  TRestoreThread(TRestoreRequest request, TSettings settings,
                 std::optional<std::string> setAt = std::nullopt);

 protected:
  void run() override;

 private:
  TRestoreRequest FRequest;
  TSettings FSettings;
  std::optional<std::string> FSetAt;
};

}  // namespace jobs
