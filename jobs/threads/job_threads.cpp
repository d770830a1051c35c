/*
 * Runs a backup or restore on its own thread and links it to the UI thread. Progress is left in a
 * shared slot for the UI to fetch, and cancel and pause act through the observer handed to the
 * job. The result is delivered on the UI thread before run() ends, after which the object deletes
 * itself.
 */
#include "jobs/threads/job_threads.h"

#include <atomic>

#include "jobs/history/set_restore.h"

namespace jobs {

namespace {

std::atomic<int> gRunning{0};  // lets the program wait for a job still writing at exit

// Lives for all of run(), including Finish, so a UI thread waiting for the count to reach zero
// must keep handling events.
struct TRunning {
  TRunning() { ++gRunning; }
  ~TRunning() { --gRunning; }
};

}  // namespace

int TJobThread::RunningCount() {
  return gRunning.load();
}

TJobThread::TJobThread(QObject* parent) : QThread(parent) {
  static const int registered = qRegisterMetaType<jobs::TJobResult>("jobs::TJobResult");
  (void)registered;
  // Free itself once the run has ended.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// Must be called from the worker: a blocking call from the object's own thread would deadlock.
void TJobThread::Finish(const TJobResult& result) {
  // The thread object lives on the UI thread: run JobDone there and wait for it.
  QMetaObject::invokeMethod(
      this, [this, result] { emit JobDone(result); }, Qt::BlockingQueuedConnection);
}

TJobObserver TJobThread::Observer() {
  TJobObserver observer;
  observer.Cancel = &FCancel;
  observer.Progress = [this](const TJobProgress& progress) {
    {
      std::lock_guard lock(FProgressLock);
      FProgress = progress;
      FProgressFresh = true;
    }
    // A paused job sleeps here, inside its own progress call. FProgressLock is already released,
    // so TakeProgress still works meanwhile.
    std::unique_lock lock(FPauseLock);
    FResumed.wait(lock, [this] { return !FPaused || FCancel.load(); });
  };
  return observer;
}

void TJobThread::Cancel() {
  // Holding the lock keeps the change from slipping between the waiter's check and its sleep,
  // where the wake-up would be lost.
  std::lock_guard lock(FPauseLock);
  FCancel.store(true);
  FResumed.notify_all();
}

void TJobThread::Pause() {
  std::lock_guard lock(FPauseLock);
  FPaused = true;
}

void TJobThread::Resume() {
  std::lock_guard lock(FPauseLock);
  FPaused = false;
  FResumed.notify_all();
}

bool TJobThread::TakeProgress(TJobProgress& progress) {
  std::lock_guard lock(FProgressLock);
  if (!FProgressFresh) return false;
  progress = FProgress;
  // Each report is handed out once; reports that arrive between two calls overwrite one another.
  FProgressFresh = false;
  return true;
}

TBackupThread::TBackupThread(TBackupRequest request) : FRequest(std::move(request)) {}

void TBackupThread::run() {
  TRunning running;
  Finish(RunBackup(FRequest, Observer()));
}

TRestoreThread::TRestoreThread(TRestoreRequest request, TSettings settings,
                               std::optional<std::string> setAt)
    : FRequest(std::move(request)), FSettings(std::move(settings)), FSetAt(std::move(setAt)) {}

void TRestoreThread::run() {
  TRunning running;
  Finish(FSetAt ? history::RunSetRestore(FRequest, *FSetAt, FSettings, Observer())
                : RunRestore(FRequest, FSettings, Observer()));
}

}  // namespace jobs
