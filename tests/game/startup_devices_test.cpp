// What start-up attaches and loads besides the content: the keyboard on the game window, the
// joystick slots, the fonts, the collision-material sounds and the typed cheat words; and that
// shutdown lets go of all of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QVX/shell/KeywordDetector.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "tests/support/game_tree.h"

namespace fs = std::filesystem;

namespace {
class StartUpDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id plus the test name keeps parallel runs and separate tests in separate
    // folders, and remove_all clears leftovers from an earlier run.
    m_dir = fs::temp_directory_path() / ("qvx_startup_devices_" + std::to_string(::getpid())) /
            info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    m_old = fs::current_path();
    // Program and these tests open Config.ini and qvxlog.txt by relative path, so the copy becomes
    // the working folder.
    fs::current_path(m_dir);
  }
  void TearDown() override {
    // Restores the working folder SetUp replaced, so the next test starts from the same place.
    fs::current_path(m_old);
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  // Rewrites Config.ini by replacing the whole line that starts with "\n" + key + " = " up to the
  // next newline. For example, ("sound", "1") turns "\nsound = 0" into "\nsound = 1". The leading
  // newline keeps a key from matching the tail of a longer key. A key missing or spaced
  // differently fails the assertion, which returns only from this helper.
  void SetKey(const std::string& key, const std::string& value) {
    std::ifstream in("Config.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const size_t at = s.find("\n" + key + " = ");
    ASSERT_NE(at, std::string::npos);
    // If the line is last and has no newline, end is npos, and replace then runs to the end of the
    // text.
    const size_t end = s.find('\n', at + 1);
    s.replace(at, end - at, "\n" + key + " = " + value);
    fs::remove("Config.ini");
    std::ofstream("Config.ini") << s;
  }
  // Starts a headless Program with its language strings loaded before Initialize. It returns the
  // pointer even when Initialize fails; the caller must call Shutdown and then delete it.
  Program* Start() {
    ProgramOptions options;
    options.headless = true;
    auto* program = new Program(options);
    program->LoadLanguageStrings();
    EXPECT_TRUE(program->Initialize(0, nullptr)) << program->m_lastError;
    return program;
  }
  fs::path m_dir, m_old;
};
}  // namespace

TEST_F(StartUpDevices, FontsAreLoadedWithTheirSpacingAndFreedAtShutdown) {
  Program* p = Start();
  ASSERT_NE(p->m_fontManager, nullptr);
  // The expected spacing of each car number font, in font order; a font's line spacing equals its
  // character spacing.
  const int32_t carSpacing[PROGRAM_CAR_NUMBER_FONTS] = {-4, -2, -4, -2};
  for (uint32_t i = 0; i < PROGRAM_CAR_NUMBER_FONTS; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(p->m_carNumberFonts[i], nullptr);
    EXPECT_GE(p->m_carNumberFonts[i]->m_glyphCount, 10u);
    EXPECT_EQ(int32_t(p->m_carNumberFonts[i]->m_charSpacing), carSpacing[i]);
    EXPECT_EQ(int32_t(p->m_carNumberFonts[i]->m_lineSpacing), carSpacing[i]);
  }
  for (uint32_t i = 0; i < PROGRAM_LAP_TIME_FONTS; ++i)
    ASSERT_NE(p->m_lapTimeFonts[i], nullptr) << i;
  EXPECT_EQ(int32_t(p->m_lapTimeFonts[1]->m_charSpacing), -2);
  for (uint32_t i = 0; i < PROGRAM_MENU_FONTS; ++i) {
    ASSERT_NE(p->m_menuFonts[i], nullptr) << i;
    EXPECT_EQ(int32_t(p->m_menuFonts[i]->m_charSpacing), -3);
  }
  EXPECT_NE(p->m_helpFont, nullptr);
  EXPECT_NE(p->m_countdownFont, nullptr);
  ASSERT_NE(p->m_classFont, nullptr);
  // Every loaded class must share the one class font rather than own a copy.
  for (uint32_t i = 0; i < p->m_classCount; ++i) EXPECT_EQ(p->m_classes[i]->m_font, p->m_classFont);
  p->Shutdown();
  EXPECT_EQ(p->m_fontManager, nullptr);
  EXPECT_EQ(p->m_carNumberFonts[0], nullptr);
  EXPECT_EQ(p->m_classFont, nullptr);
  delete p;
}

TEST_F(StartUpDevices, KeyboardJoysticksAndCheatWords) {
  Program* p = Start();
  // A headless run may have no keyboard; when it has one, the keyboard must be attached to the
  // program's canvas.
  if (p->m_keyboard) {
    EXPECT_EQ(static_cast<VQKeyboardDevice*>(p->m_keyboard)->m_canvas, p->m_canvas);
  }
  // The test machine has no joystick: every slot stays empty and nothing is logged for them.
  for (VQDevice* joystick : p->m_joysticks) EXPECT_EQ(joystick, nullptr);
  ASSERT_NE(p->m_keywordDetector, nullptr);
  EXPECT_EQ(p->m_keywordDetector->WordCount(), uint32_t(CHEAT_WORD_COUNT));
  EXPECT_EQ(g_keywordDetector, p->m_keywordDetector);
  // Typing a cheat word reaches the Program's cheat effects.
  for (const char* word : {"skelbitrop", "blurvenok"}) {
    // Each letter maps to VQKEY_A plus its offset from 'a', so the words must be lowercase a to z.
    // VQKEY_RETURN then has to report a recognised word.
    for (const char* c = word; *c; ++c) p->m_keywordDetector->OnKey(VQKEY_A + uint32_t(*c - 'a'));
    EXPECT_TRUE(p->m_keywordDetector->OnKey(VQKEY_RETURN));
  }
  EXPECT_EQ(p->m_cheats.flagD, 1);
  EXPECT_EQ(p->m_cheats.flagB, 1);
  p->Shutdown();
  EXPECT_EQ(p->m_keywordDetector, nullptr);
  EXPECT_EQ(g_keywordDetector, nullptr);
  delete p;
  // The log is read only after the program is deleted, so it covers the whole run.
  std::ifstream log("qvxlog.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str().find("joystick device"), std::string::npos);
}

TEST_F(StartUpDevices, MaterialsGetTheirSoundsWhenSoundIsOn) {
  SetKey("sound", "1");
  Program* p = Start();
  // GTEST_SKIP leaves the test at once, so the program is shut down and freed first.
  if (!p->m_soundDevice) {
    p->Shutdown();
    delete p;
    GTEST_SKIP() << "this build has no sound device";
  }
  uint32_t withSound = 0;
  // Only materials that name a sound must hold one. Counting them ensures the check covered at
  // least one material.
  for (const CollisionMaterial& m : p->m_materials) {
    if (m.soundName[0]) {
      EXPECT_NE(m.sound, nullptr) << m.name << " " << m.soundName;
      ++withSound;
    }
  }
  EXPECT_GT(withSound, 0u);
  p->Shutdown();
  EXPECT_TRUE(p->m_materials.empty());
  delete p;
}

TEST_F(StartUpDevices, WithoutSoundMaterialsHaveNoSounds) {
  SetKey("sound", "0");
  Program* p = Start();
  // With sound off, no material gets a sound, even one that names one.
  for (const CollisionMaterial& m : p->m_materials) EXPECT_EQ(m.sound, nullptr);
  p->Shutdown();
  delete p;
}
