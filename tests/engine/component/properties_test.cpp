#include <gtest/gtest.h>

#include "engine/errors/za_exception.h"
#include "platform/exception.h"
#include "tests/engine/component/component_test_util.h"

namespace engine::test {
namespace {

using platform::TMsgButtons;
using platform::TMsgResult;

TEST(Properties, NewComponentDefaults) {
  TZipArchiver zip;
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clFastest);
  EXPECT_EQ(zip.CompressionMode(), 1);
  EXPECT_EQ(zip.CompressionMethod(), 8);
  EXPECT_EQ(zip.Zip64Mode, TZip64Mode::zmDisabled);
  EXPECT_TRUE(zip.UnicodeFilenames);
  EXPECT_EQ(zip.EncryptionMethod, TZACryptoAlgorithm::caPkzipClassic);
  EXPECT_FALSE(zip.ExtractCorruptedFiles);
  EXPECT_EQ(zip.SpanningMode(), TZASpanningMode::smNone);
  EXPECT_FALSE(zip.InMemory());
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.Options.StorePath, TZAStorePathMode::spRelativePath);
  EXPECT_EQ(zip.Options.SearchAttr, 10431);
  EXPECT_TRUE(zip.Options.FlushBuffers);
  EXPECT_TRUE(zip.Options.OEMFileNames);
  EXPECT_EQ(zip.Options.OverwriteMode, TZAOverwriteMode::omAlways);
  EXPECT_EQ(zip.Options.ShareMode, TZAFileShareMode::smShareDenyNone);
  EXPECT_EQ(zip.CurrentVersion(), u"4.03 ");

  TZABaseArchiver base;
  EXPECT_EQ(base.Zip64Mode, TZip64Mode::zmAuto);
  EXPECT_EQ(base.CompressionMethod(), 0xFFFF);
}

TEST(Properties, LevelAndModeRewriteEachOther) {
  TZipArchiver zip;
  const struct {
    uint8_t mode;
    TZACompressionLevel level;
    uint16_t method;
  } modes[] = {{0, TZACompressionLevel::clNone, 0},    {1, TZACompressionLevel::clFastest, 8},
               {3, TZACompressionLevel::clFastest, 8}, {4, TZACompressionLevel::clNormal, 8},
               {5, TZACompressionLevel::clNormal, 8},  {6, TZACompressionLevel::clNormal, 8},
               {7, TZACompressionLevel::clMax, 8},     {9, TZACompressionLevel::clMax, 8}};
  for (const auto& m : modes) {
    SCOPED_TRACE(int(m.mode));
    zip.SetCompressionMode(m.mode);
    EXPECT_EQ(zip.CompressionLevel(), m.level);
    EXPECT_EQ(zip.CompressionMethod(), m.method);
  }
  const std::pair<TZACompressionLevel, uint8_t> levels[] = {{TZACompressionLevel::clNone, 0},
                                                            {TZACompressionLevel::clFastest, 1},
                                                            {TZACompressionLevel::clNormal, 6},
                                                            {TZACompressionLevel::clMax, 9}};
  for (const auto& [level, mode] : levels) {
    zip.SetCompressionLevel(level);
    EXPECT_EQ(zip.CompressionMode(), mode);
  }
}

TEST(Properties, ModeAboveNineRaisesCode5AndChangesNothing) {
  TZipArchiver zip;
  zip.SetCompressionMode(5);
  try {
    zip.SetCompressionMode(10);
    FAIL() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 5);
  }
  EXPECT_EQ(zip.CompressionMode(), 5);
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clNormal);
}

TEST(Properties, FirstPasswordResetsTheEncryptionMethod) {
  TZipArchiver zip;
  zip.EncryptionMethod = TZACryptoAlgorithm::caAES_256;
  zip.SetPassword("secret");
  EXPECT_EQ(zip.EncryptionMethod, TZACryptoAlgorithm::caPkzipClassic);
  zip.EncryptionMethod = TZACryptoAlgorithm::caAES_128;
  zip.SetPassword("other");  // a password was set already: the method stays
  EXPECT_EQ(zip.EncryptionMethod, TZACryptoAlgorithm::caAES_128);
  EXPECT_EQ(zip.Password(), "other");
}

TEST(Properties, SpanningOptions) {
  TZipArchiver zip;
  zip.SpanningOptions.SetCustomVolumeSize(1000);
  EXPECT_EQ(zip.SpanningOptions.CustomVolumeSize(), 65536);
  EXPECT_EQ(zip.SpanningOptions.VolumeSizeBytes(false), -1);
  zip.SpanningOptions.VolumeSize = TZAVolumeSize::vs1_44MB;
  EXPECT_EQ(zip.SpanningOptions.VolumeSizeBytes(true), 1457664);
  zip.SpanningOptions.VolumeSize = TZAVolumeSize::vs4700MB;
  EXPECT_EQ(zip.SpanningOptions.VolumeSizeBytes(false), 4928307200LL);
  zip.SpanningOptions.FirstVolumeSize = 5000;
  EXPECT_EQ(zip.SpanningOptions.VolumeSizeBytes(true), 5000);
}

TEST(Properties, SpanningModeCannotChangeWhileOpen) {
  TZipArchiver zip;
  zip.SetInMemory(true);
  zip.OpenStore();
  try {
    zip.SetSpanningMode(TZASpanningMode::smSplitting);
    FAIL() << "no exception";
  } catch (const EZAException&) {
    FAIL() << "must be a plain exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot set spanning mode on open archive");
  }
  EXPECT_EQ(zip.SpanningMode(), TZASpanningMode::smNone);
}

TEST(EventDefaults, ProcessFileFailure) {
  TPromptScope prompts;
  TExposedArchiver zip;
  TZAAction action = TZAAction::fxaRetry;
  zip.DoProcessFileFailure(u"f", TZAProcessOperation::poAdd, 45, 24, u"msg", action);
  EXPECT_EQ(action, TZAAction::fxaAbort);
  EXPECT_TRUE(prompts->Boxes.empty());

  prompts->Answers = {TMsgResult::Ignore};
  zip.DoProcessFileFailure(u"f", TZAProcessOperation::poAdd, 61, 36, u"too long", action);
  EXPECT_EQ(action, TZAAction::fxaIgnore);
  ASSERT_EQ(prompts->Boxes.size(), 1u);
  EXPECT_EQ(prompts->Boxes[0].Text, u"too long");
  EXPECT_EQ(prompts->Boxes[0].Buttons, TMsgButtons::AbortIgnore);

  const std::pair<TMsgResult, TZAAction> answers[] = {{TMsgResult::Retry, TZAAction::fxaRetry},
                                                      {TMsgResult::Ignore, TZAAction::fxaIgnore},
                                                      {TMsgResult::Abort, TZAAction::fxaAbort},
                                                      {TMsgResult::None, TZAAction::fxaAbort}};
  for (const auto& [answer, want] : answers) {
    prompts->Answers = {answer};
    zip.DoProcessFileFailure(u"f", TZAProcessOperation::poAdd, 33, 12, u"Cannot open", action);
    EXPECT_EQ(action, want);
    EXPECT_EQ(prompts->Boxes.back().Text,
              u"Cannot open. File processing error, possibly disk is full");
    EXPECT_EQ(prompts->Boxes.back().Buttons, TMsgButtons::AbortRetryIgnore);
  }

  zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                int32_t, int32_t, const std::u16string&, TZAAction& a) {
    EXPECT_EQ(a, TZAAction::fxaIgnore);  // preset before the handler
  };
  action = TZAAction::fxaAbort;
  zip.DoProcessFileFailure(u"f", TZAProcessOperation::poAdd, 45, 24, u"m", action);
  EXPECT_EQ(action, TZAAction::fxaIgnore);
}

TEST(EventDefaults, ConfirmOverwrite) {
  TPromptScope prompts;
  TExposedArchiver zip;
  std::u16string dest = u"C:\\d\\a.txt";
  bool confirm = false;
  const struct {
    TMsgResult answer;
    bool confirm;
    TZAOverwriteMode mode;
  } cases[] = {{TMsgResult::Yes, true, TZAOverwriteMode::omPrompt},
               {TMsgResult::No, false, TZAOverwriteMode::omPrompt},
               {TMsgResult::NoToAll, false, TZAOverwriteMode::omNever},
               {TMsgResult::YesToAll, true, TZAOverwriteMode::omAlways},
               {TMsgResult::Cancel, false, TZAOverwriteMode::omPrompt}};
  for (const auto& c : cases) {
    zip.Options.OverwriteMode = TZAOverwriteMode::omPrompt;
    prompts->Answers = {c.answer};
    zip.DoConfirmOverwrite(u"C:\\s\\a.txt", dest, confirm);
    EXPECT_EQ(confirm, c.confirm);
    EXPECT_EQ(zip.Options.OverwriteMode, c.mode);
  }
  EXPECT_EQ(prompts->Boxes[0].Text, u"Overwrite file \"C:\\d\\a.txt\" with \"C:\\s\\a.txt\"");
  EXPECT_EQ(prompts->Boxes[0].Buttons, TMsgButtons::YesNoNoToAllYesToAll);
}

TEST(EventDefaults, PasswordInputBox) {
  TPromptScope prompts;
  TExposedArchiver zip;
  zip.SetPassword("old");
  std::string password;
  bool skip = true;
  prompts->InputText = "typed";
  zip.DoPassword(u"a/b.txt", password, skip);
  EXPECT_EQ(password, "typed");
  EXPECT_FALSE(skip);
  EXPECT_EQ(prompts->Captions[0], u"Password for \"a/b.txt\"");
  EXPECT_EQ(prompts->Prompts[0], u"Enter password: ");
  EXPECT_EQ(prompts->Prefilled[0], "old");
  prompts->InputOk = false;
  zip.DoPassword(u"a/b.txt", password, skip);
  EXPECT_TRUE(skip);
}

TEST(EventDefaults, PresetsAndQuietDefaults) {
  TPromptScope prompts;
  TExposedArchiver zip;
  bool flag = true;
  zip.DoOverallProgress(10, TZAProcessOperation::poAdd, TZAProgressPhase::ppProcess, flag);
  EXPECT_FALSE(flag);
  flag = false;
  zip.DoConfirmProcessFile(u"x", TZAProcessOperation::poAdd, flag);
  EXPECT_TRUE(flag);
  flag = false;
  zip.DoDiskFull(0, u"C:\\a.zip", flag);  // no spanning: give up without asking
  EXPECT_TRUE(flag);
  EXPECT_TRUE(prompts->Boxes.empty());

  bool seen = true;
  zip.OnCopyTempFileProgress = [&](TZABaseArchiver&, double, TZAProgressPhase, bool& cancel) {
    seen = cancel;
  };
  flag = true;
  zip.DoCopyTempFileProgress(5, TZAProgressPhase::ppProcess, flag);
  EXPECT_FALSE(seen);  // Cancel is cleared before the handler runs

  std::u16string volume = u"C:\\none.zip";
  zip.DoRequestBlankVolume(1, volume, flag);
  EXPECT_FALSE(flag);
  zip.DoRequestLastVolume(volume, flag);
  EXPECT_TRUE(flag);  // the file does not exist
}

}  // namespace
}  // namespace engine::test
