#include "platform/host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/streams.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace platform {
namespace {

// Engine text from ASCII with {XXXX} for any UTF-16 code unit, lone surrogates included.
std::u16string Eng(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      out.push_back(
          static_cast<char16_t>(std::stoi(std::string(text.substr(i + 1, 4)), nullptr, 16)));
      i += 5;
    } else {
      out.push_back(static_cast<char16_t>(text[i]));
    }
  }
  return out;
}

struct TNameCase {
  std::string host;
  std::u16string engine;
};

const TNameCase kNames[] = {
    {"plain.txt", Eng("plain.txt")},
    {"a\\b", Eng("a{F05C}b")},
    {"x:y*z?", Eng("x{F03A}y{F02A}z{F03F}")},
    {"\"<>|", Eng("{F022}{F03C}{F03E}{F07C}")},
    {"caf\xC3\xA9", Eng("caf{00E9}")},
    {"\xE2\x82\xAC \xF0\x9F\x98\x80", Eng("{20AC} {D83D}{DE00}")},
    {"bad\xFF\xFE", Eng("bad{DCFF}{DCFE}")},
    {"lat1\xE9.txt", Eng("lat1{DCE9}.txt")},      // a Latin-1 byte, not UTF-8
    {"\xC0\xAF", Eng("{DCC0}{DCAF}")},            // overlong '/'
    {"\xED\xA0\x80", Eng("{DCED}{DCA0}{DC80}")},  // an encoded surrogate
    {"trunc\xE2\x82", Eng("trunc{DCE2}{DC82}")},  // a sequence cut short
    {"\xEF\x81\x9C", Eng("{DCEF}{DC81}{DC9C}")},  // a real U+F05C must not come back as '\'
    {".hidden", Eng(".hidden")},
    {"trailing. ", Eng("trailing. ")},
};

TEST(HostPaths, NamesMapBothWays) {
  for (const TNameCase& c : kNames) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostNameToEngine(c.host), c.engine);
    EXPECT_EQ(EngineNameToHost(c.engine), c.host);
  }
}

TEST(HostPaths, EveryByteSurvivesARoundTrip) {
  for (int a = 1; a < 256; ++a) {
    if (a == '/') continue;
    for (int b : {0x41, 0x80, 0xA9, 0xBF, 0xC3, 0xFF}) {
      const std::string name{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(EngineNameToHost(HostNameToEngine(name)), name) << a << " " << b;
    }
  }
}

TEST(HostPaths, HostToEngine) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"/", u"C:\\"},
      {"/home/ann/a.txt", u"C:\\home\\ann\\a.txt"},
      {"/home/ann/", u"C:\\home\\ann\\"},
      {"//home///ann", u"C:\\home\\ann"},
      {"rel/x:y", u"rel\\x\uF03Ay"},
      {"", u""},
  };
  for (const auto& [host, engine] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(HostToEnginePath(host), engine);
  }
}

TEST(HostPaths, EngineToHost) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\", "/"},
      {u"C:\\home\\ann\\a.txt", "/home/ann/a.txt"},
      {u"c:/home/ann/", "/home/ann/"},
      {u"C:\\a\\\\b", "/a/b"},
      {u"\\x\\y", "/x/y"},
      {u"rel\\a\uF03Ab", "rel/a:b"},
      {u"C:rel", "rel"},
      {u"\\\\?\\C:\\long\\name", "/long/name"},
  };
  for (const auto& [engine, host] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(engine));
    const auto got = EngineToHostPath(engine);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, host);
  }
  for (const std::u16string_view none :
       {u"D:\\x", u"a:/", u"\\\\server\\share\\f.txt", u"//server/share", u"\\\\?\\UNC\\s\\x"}) {
    SCOPED_TRACE(Utf16ToUtf8(none));
    EXPECT_FALSE(EngineToHostPath(none).has_value());
    EXPECT_FALSE(HostPathOf(none).has_value());
  }
}

// Messages show the paths the user knows: quoted paths on C: in host form, nothing else.
TEST(HostPaths, MessagesShowHostPaths) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Cannot create file \"C:\\tmp\\x.swk\". No such file or directory",
       u"Cannot create file \"/tmp/x.swk\". No such file or directory"},
      {u"FileName = 'C:\\a b\\Fotos f\u00fcr Oma\\c'.", u"FileName = '/a b/Fotos f\u00fcr Oma/c'."},
      {u"\"C:\\a\" and \"C:\\b\\\"", u"\"/a\" and \"/b/\""},
      {u"\"D:\\x\" \"rel\\a\" \"C:rel\" \"quoted\"", u"\"D:\\x\" \"rel\\a\" \"C:rel\" \"quoted\""},
      {u"it's \"C:\\open", u"it's \"C:\\open"},
      {u"", u""},
  };
  for (const auto& [message, shown] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(message));
    EXPECT_EQ(HostPathsInMessage(message), shown);
  }
}

TEST(HostPaths, HostPathOfResolvesDotsByName) {
  EXPECT_EQ(HostPathOf(u"C:\\a\\b\\..\\c\\.\\d"), std::optional<std::string>("/a/c/d"));
  EXPECT_EQ(HostPathOf(u"c:/"), std::optional<std::string>("/"));
  EXPECT_FALSE(HostPathOf(u"").has_value());
}

// The host holds paths far beyond 259 characters; only its own limits make a path too long.
TEST(HostPaths, TooLongMeansBeyondTheHostsLimits) {
  const std::u16string dir40(40, u'd');
  std::u16string deep = u"C:\\data";
  while (deep.size() < 4000) deep += u"\\" + dir40;
  struct Case {
    std::u16string path;
    bool tooLong;
  } cases[] = {
      {u"C:\\" + std::u16string(255, u'n'), false},
      {u"C:\\" + std::u16string(256, u'n'), true},
      {u"C:\\a\\" + std::u16string(128, u'\u00e9'), true},  // 256 bytes on the host
      {deep.substr(0, 4000), false},
      {deep + u"\\" + dir40 + u"\\" + dir40, true},
      {u"D:\\" + std::u16string(300, u'n'), false},  // no host drive: fails when opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    EXPECT_EQ(HostPathTooLong(c.path), c.tooLong);
  }
}

// Real files with awkward names: created by the host, found and opened by engine path.
TEST(HostPaths, AwkwardHostFilesOpenThroughTheirEnginePath) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  for (const TNameCase& c : kNames) {
    SCOPED_TRACE(c.host);
    const std::string hostFile = dir.Host(c.host);
    const int fd = open(hostFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.host.data(), c.host.size()), static_cast<ssize_t>(c.host.size()));
    close(fd);

    const std::u16string engine = HostToEnginePath(hostFile);
    EXPECT_EQ(engine, dir.Engine(c.engine));
    EXPECT_EQ(HostPathOf(engine), std::optional<std::string>(hostFile));
    TFileStream in(engine, fmOpenRead | fmShareDenyNone);
    std::string content(c.host.size(), '\0');
    EXPECT_EQ(in.Read(content.data(), static_cast<int64_t>(content.size())),
              static_cast<int64_t>(content.size()));
    EXPECT_EQ(content, c.host);
  }
}

}  // namespace
}  // namespace platform
