// The names Windows cannot hold and the names they are written under: checked on every host,
// since an archive made anywhere may be restored on Windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/host_names.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "platform/windows_names.h"

namespace {

using platform::EscapedNameChar;
using platform::WindowsHoldableName;

std::u16string Esc(char16_t c) {
  return std::u16string(1, EscapedNameChar(c));
}

TEST(WindowsHoldableName, MapsEveryNameWindowsRefusesAndNothingElse) {
  struct TCase {
    std::u16string name;
    std::u16string held;
  };
  const TCase cases[] = {
      // Held as they are.
      {u"a.txt", u"a.txt"},
      {u"CONSOLE", u"CONSOLE"},
      {u"com0", u"com0"},
      {u"LPT10.txt", u"LPT10.txt"},
      {u".bashrc", u".bashrc"},
      {u"a b.txt", u"a b.txt"},
      {u"\u00e9t\u00e9 \u65e5\u672c", u"\u00e9t\u00e9 \u65e5\u672c"},
      {u".", u"."},
      {u"..", u".."},
      // Device names, any case, with an extension or spaces before it.
      {u"CON", u"CON_"},
      {u"aux.txt", u"aux_.txt"},
      {u"nul.tar.gz", u"nul_.tar.gz"},
      {u"Com1", u"Com1_"},
      {u"lpt9.log", u"lpt9_.log"},
      {u"PRN .txt", u"PRN_ .txt"},
      {u"conin$", u"conin$_"},
      // Characters no name holds: their stand-ins, a colon never naming a stream.
      {u"a:b", u"a" + Esc(u':') + u"b"},
      {u"what?*.txt", u"what" + Esc(u'?') + Esc(u'*') + u".txt"},
      {u"<\"|>", Esc(u'<') + Esc(u'"') + Esc(u'|') + Esc(u'>')},
      {u"tab\there", u"tab" + Esc(u'\t') + u"here"},
      // A trailing dot or space, which Windows would drop.
      {u"name.", u"name" + Esc(u'.')},
      {u"name ", u"name" + Esc(u' ')},
      {u"a...", u"a.." + Esc(u'.')},
      // The stand-in of a trailing dot leaves no device name behind.
      {u"aux.", u"aux" + Esc(u'.')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.name));
    EXPECT_EQ(WindowsHoldableName(c.name), c.held);
    // A name once held is held as it is.
    EXPECT_EQ(WindowsHoldableName(c.held), c.held);
  }
}

// The stand-ins are those of the Linux host mapping: a mapped name restored on Linux again
// reads back as the name the archive holds.
TEST(WindowsHoldableName, StandInsReadBackOnLinuxAsTheOriginalCharacters) {
  if (platform::HostFoldsCase()) GTEST_SKIP() << "Windows keeps the stand-ins";
  const std::u16string held = WindowsHoldableName(u"a:b?.txt");
  EXPECT_EQ(platform::EngineNameToHost(held), "a:b?.txt");
}

}  // namespace
