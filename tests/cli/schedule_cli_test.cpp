// schedule and status as a user and the service manager see them: the job file and units
// written (a fake systemctl on PATH records what it is asked), the crontab line where there
// is no user session, the run log, and the desktop notifications of a failed or overdue run
// (a fake notification service on a private session bus), none for a run that went well.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;

// testing_support::Run under a name the fixture's own Run() does not hide.
testing_support::CommandResult Exec(const std::vector<std::string>& argv,
                                    const std::string& workDir = "") {
  return testing_support::Run(argv, workDir);
}

std::string Text(const std::string& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ScheduleCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("bin"));
    fs::create_directories(dir_.Host("data"));
    fs::create_directories(dir_.Host("tmp"));
    WriteFileText(dir_.Host("data/a.txt"), "alpha");
    FakeSystemctl(0);
  }
  void TearDown() override {
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    if (service_pid_ > 0) kill(service_pid_, SIGTERM);
  }

  // A systemctl that logs its arguments; `show-environment` answers with status.
  void FakeSystemctl(int status) {
    const std::string script = dir_.Host("bin/systemctl");
    WriteFileText(script, "#!/bin/sh\necho \"$@\" >> '" + dir_.Host("systemctl.log") +
                              "'\n[ \"$2\" = show-environment ] && exit " + std::to_string(status) +
                              "\nexit 0\n");
    chmod(script.c_str(), 0755);
  }

  // The CLI with its folders, PATH and session bus set for the test.
  testing_support::CommandResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "STASHWICK_PASSWORD",
                                     "TMPDIR=" + dir_.Host("tmp"),
                                     "PATH=" + dir_.Host("bin") + ":/usr/bin:/bin",
                                     "XDG_CONFIG_HOME=" + dir_.Host("config"),
                                     "XDG_STATE_HOME=" + dir_.Host("state"),
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_,
                                     kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, dir_.Host());
  }

  // A private session bus with the fake notification service on it; with click, the user
  // clicks every notification that offers it.
  void StartNotifications(bool click = false) {
    const auto bus =
        Exec({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    ASSERT_EQ(bus.ExitCode, 0) << bus.Output;
    const size_t nl = bus.Output.find('\n');
    bus_ = bus.Output.substr(0, nl);
    bus_pid_ = std::stoi(bus.Output.substr(nl + 1));
    const std::string ready = dir_.Host("ready");
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + bus_ + "' " + FAKE_NOTIFICATIONS +
                                " '" + Notices() + "' '" + ready + "'" + (click ? " click" : "") + " & echo $! > '" +
                                dir_.Host("service.pid") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 200 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(ready));
    service_pid_ = std::stoi(Text(dir_.Host("service.pid")));
  }
  // The desktop's opener, noting what it is asked to open.
  void FakeOpener() {
    const std::string script = dir_.Host("bin/xdg-open");
    WriteFileText(script, "#!/bin/sh\necho \"$@\" >> '" + dir_.Host("opened.log") + "'\n");
    chmod(script.c_str(), 0755);
  }
  std::string Opened() const {
    return fs::exists(dir_.Host("opened.log")) ? Text(dir_.Host("opened.log")) : "";
  }
  std::string Notices() const { return dir_.Host("notices.log"); }
  std::string NoticesText() const { return fs::exists(Notices()) ? Text(Notices()) : ""; }

  TempDir dir_;
  std::string bus_ = "unix:path=/nonexistent";
  pid_t bus_pid_ = 0;
  pid_t service_pid_ = 0;
};

TEST_F(ScheduleCli, AddWritesTheJobAndUnitsThatRunItAndEnablesTheTimer) {
  const auto r =
      Cli({"schedule", "add", "--daily", "18:30", "--small", "-o", "out/Home Backup.swk", "data"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output, "Scheduled the backup \"Home-Backup\" every day at 18:30")) << r.Output;
  // Paths are absolute: a timer starts the run in another folder.
  EXPECT_EQ(Text(dir_.Host("config/stashwick/jobs/Home-Backup.job")),
            "stashwick-job\t1\nname\tHome-Backup\ndaily\t18:30\narg\t--small\narg\t-o\narg\t" +
                dir_.Host("out/Home Backup.swk") + "\narg\t" + dir_.Host("data") + "\n");
  const std::string units = dir_.Host("config/systemd/user/stashwick-backup-Home-Backup");
  EXPECT_TRUE(Has(Text(units + ".service"),
                  "ExecStart=\"" + std::string(kCli) + "\" schedule run Home-Backup\n"));
  const std::string timer = Text(units + ".timer");
  EXPECT_TRUE(Has(timer, "OnCalendar=*-*-* 18:30:00\nPersistent=true\n")) << timer;
  EXPECT_EQ(Text(dir_.Host("systemctl.log")),
            "--user show-environment\n--user daemon-reload\n"
            "--user enable --now stashwick-backup-Home-Backup.timer\n");
  if (testing_support::FindTool("systemd-analyze")) {
    // The units' own checks (a manager that cannot start here checks nothing).
    const auto verify = Exec({"systemd-analyze", "verify", units + ".service", units + ".timer"});
    if (!Has(verify.Output, "Failed to initialize manager")) {
      EXPECT_EQ(verify.ExitCode, 0) << verify.Output;
    }
  }

  const auto list = Cli({"schedule", "list"});
  EXPECT_TRUE(Has(list.Output, "Home-Backup: every day at 18:30, backup --small -o"))
      << list.Output;
  EXPECT_TRUE(Has(list.Output, "No backup yet")) << list.Output;

  const auto removed = Cli({"schedule", "remove", "Home-Backup"});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_TRUE(Has(Text(dir_.Host("systemctl.log")),
                  "--user disable --now stashwick-backup-Home-Backup.timer\n"));
  EXPECT_FALSE(fs::exists(units + ".timer"));
  EXPECT_FALSE(fs::exists(dir_.Host("config/stashwick/jobs/Home-Backup.job")));
}

TEST_F(ScheduleCli, WithoutAUserSessionTheJobIsKeptAndTheCrontabLineShown) {
  FakeSystemctl(1);
  const auto r = Cli({"schedule", "add", "--weekly", "sun", "07:05", "--name", "weekly", "-o",
                      dir_.Host("w.swk"), dir_.Host("data")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "there is no systemd user session here")) << r.Output;
  EXPECT_TRUE(Has(r.Output, "5 7 * * 0 '" + std::string(kCli) + "' schedule run weekly\n"))
      << r.Output;
  EXPECT_TRUE(fs::exists(dir_.Host("config/stashwick/jobs/weekly.job")));
  EXPECT_FALSE(fs::exists(dir_.Host("config/systemd/user/stashwick-backup-weekly.timer")));
}

TEST_F(ScheduleCli, WrongSchedulesAreRefusedBeforeAnythingIsWritten) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"schedule", "add", "-o", "x.swk", "data"},
           {"schedule", "add", "--daily", "25:00", "-o", "x.swk", "data"},
           {"schedule", "add", "--weekly", "someday", "10:00", "-o", "x.swk", "data"},
           {"schedule", "add", "--daily", "10:00", "--name", "a/b", "-o", "x.swk", "data"},
           {"schedule", "add", "--daily", "10:00", "--password-stdin", "-o", "x.swk", "data"},
           {"schedule", "add", "--daily", "10:00", "-o", "x.swk"},
           {"schedule", "add", "--daily", "10:00", "--drill-every", "0", "10", "-o", "x.swk", "data"},
           {"schedule", "add", "--daily", "10:00", "-o", "x.swk", "data", "--drill-every", "2"},
           {"schedule", "frobnicate"}}) {
    EXPECT_EQ(Cli(args).ExitCode, 64) << args.back();
  }
  EXPECT_FALSE(fs::exists(dir_.Host("config/stashwick/jobs")));
  EXPECT_EQ(Cli({"schedule", "run", "nothing"}).ExitCode, 2);
}

TEST_F(ScheduleCli, ARunIsLoggedAndOnlyFailuresAndLongGapsAreNotified) {
  StartNotifications();
  ASSERT_EQ(Cli({"schedule", "add", "--daily", "03:00", "-o", "home.swk", "data"}).ExitCode, 0);

  const auto good = Cli({"schedule", "run", "home"});
  ASSERT_EQ(good.ExitCode, 0) << good.Output;
  EXPECT_TRUE(fs::exists(dir_.Host("home.swk")));
  EXPECT_EQ(NoticesText(), "");
  const std::string log = Text(dir_.Host("state/stashwick/runs.log"));
  EXPECT_TRUE(Has(log, "\tdone\t1\t0\tfull\t")) << log;
  EXPECT_TRUE(Has(Cli({"status"}).Output, "home: Last backup: today at ")) << log;

  // The folder is gone: the run fails, says so, and the old backup stays.
  fs::remove_all(dir_.Host("data"));
  const auto failed = Cli({"schedule", "run", "home"});
  EXPECT_EQ(failed.ExitCode, 2) << failed.Output;
  EXPECT_TRUE(fs::exists(dir_.Host("home.swk")));
  const std::string notices = NoticesText();
  EXPECT_TRUE(Has(notices, "2\tScheduled backup \"home\" failed\t")) << notices;
  EXPECT_FALSE(Has(notices, "No backup")) << notices;
  EXPECT_TRUE(Has(Cli({"status"}).Output, "  last run: ")) << Cli({"status"}).Output;

  // Nine days since the last backup: a failed run says how long it has been.
  const int64_t old = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() -
                      9 * 86400;
  WriteFileText(
      dir_.Host("state/stashwick/runs.log"),
      "run\thome\t" + std::to_string(old) + "\t" + std::to_string(old) + "\tdone\t1\t0\tfull\t\n");
  EXPECT_EQ(Cli({"schedule", "run", "home"}).ExitCode, 2);
  EXPECT_TRUE(Has(NoticesText(), "2\tNo backup \"home\" for 9 days\t")) << NoticesText();
  EXPECT_TRUE(Has(Cli({"status"}).Output, "home: No backup for 9 days"));
}

TEST_F(ScheduleCli, TwoRunsOfOneJobTakeTurns) {
  ASSERT_EQ(Cli({"schedule", "add", "--daily", "03:00", "-o", "home.swk", "data"}).ExitCode, 0);
  const auto flock = testing_support::FindTool("flock");
  if (!flock) GTEST_SKIP() << "flock is not installed";
  // Another run holds the job for two seconds.
  fs::create_directories(dir_.Host("state/stashwick"));
  const std::string held = dir_.Host("held");
  const std::string command = *flock + " '" + dir_.Host("state/stashwick/home.lock") +
                              "' sh -c 'touch \"" + held + "\"; sleep 2' &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 200 && !fs::exists(held); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(held));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Cli({"schedule", "run", "home"}).ExitCode, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(ScheduleCli, AClickOnAFailedRunsNotificationOpensItsResult) {
  StartNotifications(true);
  FakeOpener();
  ASSERT_EQ(Cli({"schedule", "add", "--daily", "03:00", "-o", "home.swk", "data"}).ExitCode, 0);
  ASSERT_EQ(Cli({"schedule", "run", "home"}).ExitCode, 0);
  EXPECT_EQ(NoticesText(), "");
  EXPECT_EQ(Opened(), "");

  fs::remove_all(dir_.Host("data"));
  const auto failed = Cli({"schedule", "run", "home"});
  EXPECT_EQ(failed.ExitCode, 2) << failed.Output;
  const std::string notices = NoticesText();
  EXPECT_TRUE(Has(notices, "2\tScheduled backup \"home\" failed\t")) << notices;
  EXPECT_TRUE(Has(notices, "\tdefault=Show the result\n")) << notices;
  const std::string result = dir_.Host("state/stashwick/results/home.txt");
  EXPECT_EQ(Opened(), result + "\n");
  const std::string text = Text(result);
  EXPECT_EQ(text.rfind("Scheduled backup \"home\": failed\nStarted ", 0), 0u) << text;
  EXPECT_TRUE(Has(text, "not backed up: " + dir_.Host("data") + "/: the folder does not exist\n"))
      << text;
}

// A set, rules, a password file and a drill every second run: what a user sets up once.
TEST_F(ScheduleCli, AJobOfASetDrillsEveryNthRunAndAFailedDrillIsAFailedRun) {
  StartNotifications();
  const std::string password = "Sched-Passw0rd-only-in-its-file";
  WriteFileText(dir_.Host("pw"), password + "\n");
  WriteFileText(dir_.Host("data/b.txt"), "bravo");
  WriteFileText(dir_.Host("data/noise.log"), "left out");
  fs::create_directories(dir_.Host("sets"));
  const auto added =
      Cli({"schedule", "add", "--daily", "03:00", "--drill-every", "2", "100", "--history",
           "--exclude", "*.log", "--password-file", "pw", "-o", "sets/home.swk", "data"});
  ASSERT_EQ(added.ExitCode, 0) << added.Output;
  const std::string job = Text(dir_.Host("config/stashwick/jobs/home.job"));
  EXPECT_TRUE(Has(job, "\ndrill\t2\t100\n")) << job;
  EXPECT_TRUE(Has(job, "arg\t--password-file\narg\t" + dir_.Host("pw") + "\n")) << job;
  EXPECT_TRUE(Has(Cli({"schedule", "list"}).Output, "a restore drill of 100% every 2 runs"));

  const auto runLog = [&] { return Text(dir_.Host("state/stashwick/runs.log")); };
  ASSERT_EQ(Cli({"schedule", "run", "home"}).ExitCode, 0);
  EXPECT_FALSE(Has(runLog(), "restore drill")) << runLog();
  WriteFileText(dir_.Host("data/a.txt"), "alpha, changed");
  const auto second = Cli({"schedule", "run", "home"});
  ASSERT_EQ(second.ExitCode, 0) << second.Output;
  EXPECT_TRUE(Has(runLog(), "\tdone\t1\t0\tchanges\trestore drill: 2 of 2 sampled files"))
      << runLog();
  // The start page's line: the files this run stored, not the whole tree.
  EXPECT_TRUE(Has(Cli({"status"}).Output, "(1 file changed)")) << Cli({"status"}).Output;
  EXPECT_EQ(NoticesText(), "");
  EXPECT_TRUE(fs::is_empty(dir_.Host("tmp"))) << "the drill's folder is removed";

  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(dir_.Host("sets"))) archives.push_back(e.path());
  ASSERT_EQ(archives.size(), 2u);
  if (const auto sevenZip = testing_support::FindTool("7z")) {
    for (const std::string& archive : archives)
      EXPECT_EQ(Exec({*sevenZip, "t", "-p" + password, archive}).ExitCode, 0) << archive;
  }
  // The password is in no file the program wrote.
  for (const char* folder : {"config", "state"}) {
    for (const auto& e : fs::recursive_directory_iterator(dir_.Host(folder))) {
      if (e.is_regular_file()) {
        EXPECT_FALSE(Has(Text(e.path()), password)) << e.path();
      }
    }
  }

  // b.txt's data in the first archive is damaged: the next drill finds it.
  const auto damaged = Exec(
      {"python3", "-c",
       "import sys, zipfile, struct\n"
       "p = sys.argv[1]\n"
       "i = [i for i in zipfile.ZipFile(p).infolist() if i.filename.endswith('/b.txt')][0]\n"
       "f = open(p, 'r+b'); f.seek(i.header_offset + 26)\n"
       "n, e = struct.unpack('<HH', f.read(4))\n"
       "at = i.header_offset + 30 + n + e + 18\n"
       "f.seek(at); b = f.read(1); f.seek(at); f.write(bytes([b[0] ^ 0xff]))\n",
       dir_.Host("sets/home.swk")});
  ASSERT_EQ(damaged.ExitCode, 0) << damaged.Output;
  ASSERT_EQ(Cli({"schedule", "run", "home"}).ExitCode, 0);  // the third: no drill
  const auto fourth = Cli({"schedule", "run", "home"});
  EXPECT_EQ(fourth.ExitCode, 2) << fourth.Output;
  EXPECT_TRUE(Has(runLog(), "\tfailed\t0\t0\tchanges\tThe restore drill: 1 of 2 sampled files"))
      << runLog();
  EXPECT_TRUE(Has(NoticesText(), "2\tScheduled backup \"home\" failed\t")) << NoticesText();
  EXPECT_TRUE(Has(Text(dir_.Host("state/stashwick/results/home.txt")), "b.txt"));
  EXPECT_TRUE(fs::is_empty(dir_.Host("tmp")));
}

TEST_F(ScheduleCli, WhenMountedBindsARunToTheDrivesMountAndRefusesADiskWithoutOne) {
  // findmnt as it answers for a folder on a USB drive the desktop mounted, then for one on /.
  const auto fakeFindmnt = [&](const std::string& answer) {
    const std::string script = dir_.Host("bin/findmnt");
    WriteFileText(script, "#!/bin/sh\necho \"$@\" >> '" + dir_.Host("findmnt.log") +
                              "'\nprintf '%s\\n' '" + answer + "'\n");
    chmod(script.c_str(), 0755);
  };
  fakeFindmnt("1234-ABCD /media/ann/USB\\x20Disk");
  const auto r = Cli({"schedule", "add", "--daily", "18:30", "--when-mounted", "--name", "usb",
                      "-o", "drive/home.swk", "data"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output, "It also runs when the drive 1234-ABCD is mounted at /media/ann/USB Disk"))
      << r.Output;
  EXPECT_TRUE(Has(Text(dir_.Host("findmnt.log")), "--target " + dir_.Host("drive") + "\n"));
  const std::string unitPath =
      dir_.Host("config/systemd/user/stashwick-backup-usb-on-mount.service");
  const std::string unit = Text(unitPath);
  EXPECT_TRUE(Has(unit, "ExecStart=\"" + std::string(kCli) + "\" schedule run usb\n")) << unit;
  EXPECT_TRUE(Has(unit, "WantedBy=media-ann-USB\\x20Disk.mount\n")) << unit;
  EXPECT_TRUE(Has(Text(dir_.Host("systemctl.log")),
                  "--user enable --now stashwick-backup-usb.timer\n"
                  "--user enable stashwick-backup-usb-on-mount.service\n"));
  EXPECT_TRUE(Has(Text(dir_.Host("config/stashwick/jobs/usb.job")),
                  "mounted\t1234-ABCD\t/media/ann/USB Disk\n"));
  if (testing_support::FindTool("systemd-analyze")) {
    const auto verify = Exec({"systemd-analyze", "verify", unitPath});
    if (!Has(verify.Output, "Failed to initialize manager")) {
      EXPECT_EQ(verify.ExitCode, 0) << verify.Output;
    }
  }
  EXPECT_TRUE(Has(Cli({"schedule", "list"}).Output, "and when its drive is mounted"));
  ASSERT_EQ(Cli({"schedule", "remove", "usb"}).ExitCode, 0);
  EXPECT_TRUE(Has(Text(dir_.Host("systemctl.log")),
                  "--user disable stashwick-backup-usb-on-mount.service\n"));
  EXPECT_FALSE(fs::exists(unitPath));

  fakeFindmnt("5678-EF01 /");
  const auto refused = Cli({"schedule", "add", "--daily", "18:30", "--when-mounted", "--name",
                            "root", "-o", "out/home.swk", "data"});
  EXPECT_EQ(refused.ExitCode, 2) << refused.Output;
  EXPECT_TRUE(Has(refused.Output, "not on a drive of its own")) << refused.Output;
  EXPECT_FALSE(fs::exists(dir_.Host("config/stashwick/jobs/root.job")));
}

}  // namespace
