// TBackupThread and TRestoreThread: the jobs on Qt worker threads. A thread is created
// suspended (constructed, not started), frees itself when its run ends, and reports
// completion through JobDone, which runs on the UI thread while the job waits for it
// (a blocking queued call). Receivers use it to show "Finish" and stop the progress
// animation; they must guard against their own widgets being gone.
#pragma once

#include <QObject>
#include <QThread>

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

 signals:
  // Emitted once at the end of the run, on the UI thread, while the job waits for it.
  void JobDone(const jobs::TJobResult& result);

 protected:
  // Runs JobDone on the thread that owns this object (the UI thread) and waits.
  void Finish(const TJobResult& result);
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
  TRestoreThread(TRestoreRequest request, TSettings settings);

 protected:
  void run() override;

 private:
  TRestoreRequest FRequest;
  TSettings FSettings;
};

}  // namespace jobs
