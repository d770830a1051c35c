/*
 * Estimates remaining seconds from the average pace so far: 25 of 100 in 10 s gives 30.
 */
#include "jobs/job_types.h"

namespace jobs {

double SecondsLeft(const TJobProgress& p, double elapsed) {
  if (p.Counting || elapsed < 1 || p.WorkDone <= 0 || p.WorkTotal <= p.WorkDone) return -1;
  return elapsed * (p.WorkTotal - p.WorkDone) / p.WorkDone;
}

}  // namespace jobs
