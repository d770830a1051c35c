// Times the contents browser on one archive, as a user meets it: from asking for the window
// to the tree shown (read on the worker thread, tree built, first rows painted), then a
// search, ticking everything and collecting the chosen names. Prints one line per figure and
// the process's peak resident memory. Run offscreen: QT_QPA_PLATFORM=offscreen.
//   stashwick_browser_open ARCHIVE [SEARCH]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>

#include "jobs/archive_tools.h"
#include "ui/contents_dialog.h"
#include "ui/frame.h"
#include "ui/look.h"

namespace {

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall time since the last call, and (in cpu) the process's CPU time since then: on a busy
// machine the two differ, and the CPU time is what the work itself costs.
double gCpuMark = 0;
double Ms(QElapsedTimer& clock, double* cpu = nullptr) {
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  clock.restart();
  const double now = CpuMs();
  if (cpu) *cpu = now - gCpuMark;
  gCpuMark = now;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [SEARCH]\n", argv[0]);
    return 2;
  }
  ui::ApplyApplicationLook();
  const QString search = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("file0012");

  QElapsedTimer clock;
  clock.start();
  gCpuMark = CpuMs();
  ui::TContentsDialog dialog(nullptr, ui::TContentsDialog::TMode::Choose);
  dialog.show();
  const double shownEmpty = Ms(clock);
  QEventLoop wait;
  QObject::connect(&dialog, &ui::TContentsDialog::LoadFinished, &wait, &QEventLoop::quit);
  QElapsedTimer total;
  total.start();
  dialog.Load(QString::fromLocal8Bit(argv[1]));
  wait.exec();
  dialog.repaint();  // the first rows drawn
  double openCpu = 0;
  const double open = Ms(clock, &openCpu);
  const double openTotal = static_cast<double>(total.nsecsElapsed()) / 1e6;
  if (!dialog.LoadError().isEmpty()) {
    std::fprintf(stderr, "cannot read: %s\n", qPrintable(dialog.LoadError()));
    return 1;
  }
  const int files = dialog.Model()->Tree().Node(ui::TContentsTree::kRoot).Files;
  const int nodes = dialog.Model()->Tree().NodeCount() - 1;

  dialog.Search()->setText(search);
  dialog.ApplySearch();
  dialog.repaint();
  const double searched = Ms(clock);
  dialog.Search()->clear();
  dialog.ApplySearch();
  Ms(clock);
  for (int r = 0; r < dialog.Model()->rowCount(); ++r) {
    dialog.Model()->SetChecked(dialog.Model()->index(r, 0), true);
  }
  dialog.repaint();
  const double ticked = Ms(clock);
  const size_t names = dialog.ChosenNames().size();
  const int chosen = dialog.ChosenFiles();
  const double collected = Ms(clock);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // the browser's peak, before the breakdown below

  // The same two steps the reader thread takes, apart, on this thread.
  jobs::TListResult list =
      jobs::ListArchive(ui::EnginePathOf(QString::fromLocal8Bit(argv[1]), false));
  double listedCpu = 0, builtCpu = 0;
  const double listed = Ms(clock, &listedCpu);
  const ui::TContentsTree tree(std::move(list.Items));
  const double built = Ms(clock, &builtCpu);
  std::printf("files %d, tree nodes %d\n", files, nodes);
  std::printf("window shown (empty, busy bar)   %8.1f ms\n", shownEmpty);
  std::printf("open to tree shown               %8.1f ms\n", openTotal);
  std::printf("  of which after the window      %8.1f ms (CPU %.1f ms)\n", open, openCpu);
  std::printf("  list the archive alone         %8.1f ms (CPU %.1f ms)\n", listed, listedCpu);
  std::printf("  build the tree alone           %8.1f ms (CPU %.1f ms)\n", built, builtCpu);
  std::printf("search \"%s\" (expanded)      %8.1f ms\n", qPrintable(search), searched);
  std::printf("tick everything                  %8.1f ms\n", ticked);
  std::printf("chosen names (%zu) and files (%d) %8.1f ms\n", names, chosen, collected);
  std::printf("peak resident memory (browser)   %8.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
