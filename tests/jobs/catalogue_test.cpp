// The catalogue of a backup set's run: its text form byte for byte, read back, and refused when
// damaged or from a later version.
#include <gtest/gtest.h>

#include <cstdio>

#include "jobs/field_escape.h"
#include "jobs/history/catalogue.h"

namespace jobs::history {
namespace {

TCatalogue Sample() {
  TCatalogue c;
  c.Run = 3;
  c.Started = "2026-12-17T10:00:00.000000000Z";
  c.ArchiveNames = {{1, "home.swk"}, {3, "home.0003.2026-12-17T10-00-00.swk"}};
  TFileVersion a;
  a.DataRun = 3;
  a.Size = 1234;
  a.Mode = 0100644;
  a.Uid = 1000;
  a.Gid = 100;
  a.MtimeNs = 1765965600123456789;
  a.CtimeNs = 1765965601000000000;
  a.Inode = 131073;
  a.Sha256 = TSha256{};
  a.Sha256->fill(0xAB);
  TFileVersion folder;
  folder.DataRun = 1;
  folder.Mode = 040700;
  TFileVersion renamed = a;
  renamed.DataName = "/home/ann/old name.txt";
  c.Records = {{"/home/ann", folder, 0},
               {"/home/ann/a.txt", a, 0},
               {"/home/ann/b\tc\\d\xE9.txt", std::nullopt, 1},
               {"/home/ann/new name.txt", renamed, 0}};
  return c;
}

TEST(Catalogue, TextFormHasTheDocumentedLines) {
  const std::string hex = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "ab";
    return s;
  }();
  EXPECT_EQ(WriteCatalogue(Sample()),
            "stashwick-catalogue\t1\n"
            "run\t3\t2026-12-17T10:00:00.000000000Z\n"
            "archive\t1\thome.swk\n"
            "archive\t3\thome.0003.2026-12-17T10-00-00.swk\n"
            "v\t/home/ann\t1\t0\t40700\t0\t0\t0\t0\t0\t-\n"
            "v\t/home/ann/a.txt\t3\t1234\t100644\t1000\t100\t1765965600123456789\t"
            "1765965601000000000\t131073\t" +
                hex +
                "\n"
                "=\t/home/ann/b\\tc\\\\d\\xe9.txt\t1\n"
                "v\t/home/ann/new name.txt\t3\t1234\t100644\t1000\t100\t1765965600123456789\t"
                "1765965601000000000\t131073\t" +
                hex + "\t/home/ann/old name.txt\n");
}

TEST(Catalogue, WhatIsWrittenIsReadBack) {
  std::string why;
  const auto read = ReadCatalogue(WriteCatalogue(Sample()), why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, Sample());
}

TEST(FieldEscape, PathsKeepEveryByte) {
  for (const std::string& path : std::vector<std::string>{
           std::string("plain"), std::string("tab\there"), std::string("nl\nand\rcr"),
           std::string("back\\slash\\x41"), std::string("caf\xE9"),
           std::string("\xC3\xA9t\xC3\xA9"), std::string("\xF0\x9F\x98\x80 \xED\xA0\x80"),
           std::string("\xFF\xFE")}) {
    const std::string escaped = EscapeField(path);
    EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos) << escaped;
    EXPECT_EQ(UnescapeField(escaped), path) << escaped;
  }
  for (const char* bad : {"end\\", "\\q", "\\x4", "\\xZZ"}) EXPECT_FALSE(UnescapeField(bad)) << bad;
}

TEST(Catalogue, DamagedOrLaterCataloguesAreRefusedWithTheLine) {
  const std::string good = WriteCatalogue(Sample());
  struct Case {
    std::string Text;
    std::string Why;
  };
  const std::vector<Case> cases = {
      {"", "the catalogue is empty"},
      {"PK\x03\x04", "line 1: the catalogue is cut short"},
      {"something else\t1\n", "line 1: not a Stashwick catalogue"},
      {"stashwick-catalogue\t2\n", "line 1: written by a later version of Stashwick"},
      {"stashwick-catalogue\t1\n", "line 1: no run line"},
      {good.substr(0, good.size() - 5), "line 8: the catalogue is cut short"},
      {"stashwick-catalogue\t1\nrun\t1\tT\nv\t/a\t1\t0\t644\t0\t0\t0\t0\t0\tzz\n",
       "line 3: a bad version line"},
      {"stashwick-catalogue\t1\nrun\t1\tT\n=\t/b\t1\n=\t/a\t1\n",
       "line 4: paths out of order or repeated"},
      {"stashwick-catalogue\t1\nrun\t1\tT\n=\t/a\t0\n", "line 3: a bad reference line"},
      {"stashwick-catalogue\t1\nrun\t1\tT\nfuture\tx\n", "line 3: an unknown line"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadCatalogue(c.Text, why)) << c.Text;
    EXPECT_EQ(why, c.Why) << c.Text;
  }
}

// The text arrives in pieces as the entry is inflated: cut anywhere, it reads as when whole,
// the same catalogue or the same line named.
TEST(Catalogue, TextReadInPiecesReadsAsWhole) {
  const std::string good = WriteCatalogue(Sample());
  for (const std::string& text :
       {good, good.substr(0, good.size() - 5), std::string("stashwick-catalogue\t1\n"),
        std::string("stashwick-catalogue\t1\nrun\t1\tT\n=\t/b\t1\n=\t/a\t1\n")}) {
    std::string wholeWhy;
    const auto whole = ReadCatalogue(text, wholeWhy);
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
      SCOPED_TRACE(std::to_string(piece) + "-byte pieces of " + text.substr(0, 40));
      TCatalogueReader reader;
      for (size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
      std::string why;
      const auto read = reader.Finish(why);
      EXPECT_EQ(read, whole);
      EXPECT_EQ(why, wholeWhy);
    }
  }
}

// Many records spread over several blocks of path text: each path, version and reference is
// found again where it was put.
TEST(Catalogue, RecordListKeepsEveryRecordAcrossBlocks) {
  TRecordList records;
  const size_t n = 100000;  // about 9 MiB of paths: three blocks
  const auto path = [](size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08zu", i);
    return std::string(name) + std::string(80, 'p');
  };
  for (size_t i = 0; i < n; ++i) {
    TFileVersion v;
    v.DataRun = 1;
    v.Size = i;
    v.DataName = i % 3 == 0 ? "/old" + std::to_string(i) : "";
    records.Append(path(i), i % 2 == 0 ? &v : nullptr, 7);
  }
  ASSERT_EQ(records.size(), n);
  for (size_t i = 0; i < n; i += 997) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records.PathAt(i), path(i));
    EXPECT_EQ(records.Find(path(i)), i);
    EXPECT_EQ(records.HasVersion(i), i % 2 == 0);
    if (i % 2 == 0) {
      EXPECT_EQ(records.VersionAt(i).Size, i);
      EXPECT_EQ(records.VersionAt(i).DataName, i % 3 == 0 ? "/old" + std::to_string(i) : "");
    } else {
      EXPECT_EQ(records.DescribedInAt(i), 7u);
    }
  }
  EXPECT_FALSE(records.Find("/0"));
  EXPECT_FALSE(records.Find(path(n)));
}

}  // namespace
}  // namespace jobs::history
