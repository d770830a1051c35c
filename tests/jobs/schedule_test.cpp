// Scheduled backups: when they run, their job files, the units and crontab line that start
// them, and the run log with what a user is told from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "jobs/schedule/run_log.h"
#include "jobs/schedule/scheduled_job.h"
#include "platform/user_files.h"
#include "tests/support/test_support.h"

namespace jobs::schedule {
namespace {

TScheduledJob Weekly() {
  return {"home", *WeeklyAt("tue", "07:05"), {"--small", "-o", "/b/home.swk", "/home/ann\tx"}};
}

TEST(Schedule, TimesAndDaysAreReadAsWrittenAndOthersRefused) {
  EXPECT_EQ(Describe(*DailyAt("18:30")), "every day at 18:30");
  EXPECT_EQ(Describe(*WeeklyAt("Sunday", "00:00")), "every Sunday at 00:00");
  EXPECT_EQ(WeeklyAt("MON", "23:59")->Weekday, 0);
  for (const char* bad : {"24:00", "7:05", "07:60", "0705", "ab:cd", ""})
    EXPECT_FALSE(DailyAt(bad)) << bad;
  EXPECT_FALSE(WeeklyAt("mo", "07:05"));
  EXPECT_FALSE(WeeklyAt("someday", "07:05"));
}

TEST(Schedule, JobNamesAreSafeAsFileAndUnitNames) {
  EXPECT_TRUE(ValidJobName("home_2.daily-x"));
  for (const char* bad : {"", ".hidden", "-x", "a b", "a/b", "a%i", "a$b", "ü"})
    EXPECT_FALSE(ValidJobName(bad)) << bad;
  EXPECT_EQ(JobNameFor("/backups/Home Folder.swk"), "Home-Folder");
  EXPECT_EQ(JobNameFor("/b/.x.SWK"), "x");
  EXPECT_EQ(JobNameFor("/b/€€.swk"), "backup");
}

TEST(Schedule, AJobFileKeepsEveryArgumentByteForByte) {
  const std::string text = WriteJobFile(Weekly());
  EXPECT_EQ(text,
            "stashwick-job\t1\nname\thome\nweekly\tTue\t07:05\narg\t--small\narg\t-o\n"
            "arg\t/b/home.swk\narg\t/home/ann\\tx\n");
  std::string why;
  EXPECT_EQ(ReadJobFile(text, why), Weekly()) << why;
  for (const std::string& bad :
       {std::string(""), std::string("stashwick-job\t2\n"), text.substr(0, text.size() - 1),
        std::string("stashwick-job\t1\nname\thome\ndaily\t07:05\n"),
        std::string("stashwick-job\t1\nname\ta b\ndaily\t07:05\narg\tx\n")}) {
    EXPECT_FALSE(ReadJobFile(bad, why)) << bad;
  }
}

TEST(Schedule, ADrillEveryNRunsIsKeptInTheJobFile) {
  TScheduledJob job = Weekly();
  ASSERT_TRUE(ParseDrillEvery("3", "12.5", job));
  const std::string text = WriteJobFile(job);
  EXPECT_NE(text.find("\ndrill\t3\t12.5\narg\t"), std::string::npos) << text;
  std::string why;
  EXPECT_EQ(ReadJobFile(text, why), job) << why;
  for (const auto& [every, percent] : std::vector<std::pair<std::string, std::string>>{
           {"0", "10"}, {"1001", "10"}, {"-1", "10"}, {"2x", "10"}, {"", "10"},
           {"2", "0"}, {"2", "100.5"}, {"2", "nan"}, {"2", "10%"}, {"2", ""}}) {
    TScheduledJob other = Weekly();
    EXPECT_FALSE(ParseDrillEvery(every, percent, other)) << every << " " << percent;
    EXPECT_EQ(other.DrillEvery, 0u);
  }
  EXPECT_FALSE(ReadJobFile("stashwick-job\t1\nname\th\ndaily\t07:05\ndrill\t0\t5\narg\tx\n", why));
}

TEST(Schedule, ADriveTriggerIsKeptAndItsUnitIsWantedByTheDrivesMount) {
  for (const auto& [mountPoint, unit] : std::vector<std::pair<std::string, std::string>>{
           {"/media/ann/BACKUP", "media-ann-BACKUP.mount"},
           {"/media/ann/My Drive/", "media-ann-My\\x20Drive.mount"},
           {"/run/media//ann/a-b.c", "run-media-ann-a\\x2db.c.mount"},
           {"/mnt/.hidden", "mnt-.hidden.mount"},
           {"/.x", "\\x2ex.mount"},
           {"/", "-.mount"}}) {
    EXPECT_EQ(MountUnitName(mountPoint), unit) << mountPoint;
  }
  TScheduledJob job = Weekly();
  job.WhenMounted = TDriveTrigger{"1234-ABCD", "/media/ann/My Drive"};
  const std::string text = WriteJobFile(job);
  EXPECT_NE(text.find("\nmounted\t1234-ABCD\t/media/ann/My Drive\n"), std::string::npos) << text;
  std::string why;
  EXPECT_EQ(ReadJobFile(text, why), job) << why;
  EXPECT_FALSE(ReadJobFile("stashwick-job\t1\nname\th\ndaily\t07:05\nmounted\tx/y\t/m\narg\tx\n", why));

  const std::string unit = MountServiceUnitText(job, "/usr/bin/stashwick-cli");
  EXPECT_EQ(MountServiceUnitName("home"), "stashwick-backup-home-on-mount.service");
  for (const char* line : {"After=media-ann-My\\x20Drive.mount\n",
                           "ConditionPathExists=/dev/disk/by-uuid/1234-ABCD\n",
                           "ExecStart=\"/usr/bin/stashwick-cli\" schedule run home\n",
                           "[Install]\nWantedBy=media-ann-My\\x20Drive.mount\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << "\n" << unit;
  }
}

TEST(Schedule, UnitsRunTheJobAndCatchUpAMissedRun) {
  const TScheduledJob job = Weekly();
  EXPECT_EQ(UnitName("home"), "stashwick-backup-home");
  const std::string service = ServiceUnitText(job, "/opt/my tools/stashwick-cli%1$");
  EXPECT_NE(service.find("Type=oneshot\n"), std::string::npos);
  // What a click on a notification opened is not ended with the run.
  EXPECT_NE(service.find("KillMode=process\n"), std::string::npos);
  EXPECT_NE(service.find("ExecStart=\"/opt/my tools/stashwick-cli%%1$$\" schedule run home\n"),
            std::string::npos)
      << service;
  const std::string timer = TimerUnitText(job);
  EXPECT_NE(timer.find("OnCalendar=Tue *-*-* 07:05:00\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("Persistent=true\n"), std::string::npos);
  EXPECT_NE(timer.find("Unit=stashwick-backup-home.service\n"), std::string::npos);
  EXPECT_NE(timer.find("WantedBy=timers.target\n"), std::string::npos);
  EXPECT_NE(TimerUnitText({"d", *DailyAt("18:30"), {"x"}}).find("OnCalendar=*-*-* 18:30:00\n"),
            std::string::npos);
  EXPECT_EQ(CrontabLine(job, "/opt/it's/cli%"),
            "5 7 * * 2 '/opt/it'\\''s/cli\\%' schedule run home");
  EXPECT_EQ(CrontabLine({"d", *WeeklyAt("sun", "18:30"), {"x"}}, "/c").substr(0, 13),
            "30 18 * * 0 '");
}

TEST(RunLog, RecordsAreReadBackAndDamagedLinesPassedOver) {
  const TRunRecord r{"home", 100, 160, TRunResult::PartlyFailed, 4000, 2, true, "Cannot\tread\n"};
  EXPECT_EQ(FormatRunRecord(r),
            "run\thome\t100\t160\tpartly-failed\t4000\t2\tchanges\tCannot\\tread\\n");
  EXPECT_EQ(ParseRunRecord(FormatRunRecord(r)), r);
  for (const char* bad : {"", "run\thome", "run\thome\t1\t2\tperhaps\t1\t0\tfull\tx",
                          "run\thome\tx\t2\tdone\t1\t0\tfull\tx"})
    EXPECT_FALSE(ParseRunRecord(bad)) << bad;

  testing_support::TempDir dir;
  setenv("XDG_STATE_HOME", dir.Host().c_str(), 1);
  EXPECT_TRUE(AppendRun(r));
  EXPECT_TRUE(platform::AppendTextLine(dir.Host("stashwick/runs.log"), "run\tcut"));
  EXPECT_TRUE(AppendRun(r));
  EXPECT_EQ(ReadRuns(), (std::vector<TRunRecord>{r, r}));
  unsetenv("XDG_STATE_HOME");
}

TEST(RunLog, StatusSaysWhenTheLastBackupWasOrForHowLongThereWasNone) {
  setenv("TZ", "UTC", 1);
  const int64_t day = 86400;
  const int64_t now = 20000 * day + 18 * 3600;  // 18:00 UTC
  const std::vector<TRunRecord> runs = {
      {"home", now - 2 * day, now - 2 * day + 60, TRunResult::Done, 4000, 0, false, ""},
      {"home", now - 3600, now - 3000, TRunResult::Done, 3, 0, true, ""},
      {"home", now - 600, now - 500, TRunResult::Failed, 0, 0, true, "The disk is full"},
      {"old", now - 10 * day, now - 10 * day, TRunResult::Done, 1, 0, false, ""},
      {"broken", now - 8 * day, now - 8 * day, TRunResult::Failed, 0, 0, false, ""},
  };
  EXPECT_EQ(StatusLine(runs, "home", now, 7), "Last backup: today at 17:10 (3 files changed)");
  EXPECT_EQ(StatusLine({runs[0]}, "home", now, 7),
            "Last backup: 2024-10-02 at 18:01 (4,000 files)");
  EXPECT_EQ(StatusLine({runs[0]}, "home", now - day + 3600, 7),
            "Last backup: yesterday at 18:01 (4,000 files)");
  EXPECT_EQ(StatusLine(runs, "old", now, 7), "No backup for 10 days");
  EXPECT_EQ(StatusLine(runs, "broken", now, 7), "No backup for 8 days");
  EXPECT_EQ(StatusLine(runs, "broken", now, 9), "No backup yet");
  EXPECT_EQ(StatusLine(runs, "never", now, 7), "No backup yet");
  EXPECT_EQ(DaysWithoutBackup(runs, "never", now), std::nullopt);
  unsetenv("TZ");
}

}  // namespace
}  // namespace jobs::schedule
