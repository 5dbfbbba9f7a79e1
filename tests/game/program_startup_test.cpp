// Start-up inside the test process, to look at what the Program holds afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QVX/shell/Program.h"
#include "tests/support/game_tree.h"
#include "Zentri/util/VQStrings.h"

namespace fs = std::filesystem;

namespace {
class ProgramStartUp : public ::testing::Test {
 protected:
  // Each test works in its own copy of the game tree, in a folder named by process and test. The
  // copy is made current so that relative paths such as Config.ini resolve inside it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_program_startup_" + std::to_string(::getpid())) /
            info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    m_old = fs::current_path();
    fs::current_path(m_dir);
  }
  // The old directory is restored first, so the process is not left inside the copy while EndCopy
  // runs.
  void TearDown() override {
    fs::current_path(m_old);
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  // The replace covers ten characters: the newline, "sound = " and a one-character value. The test
  // fails if the key is missing.
  void SetSound(bool on) {
    std::ifstream in("Config.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const size_t at = s.find("\nsound = ");
    ASSERT_NE(at, std::string::npos);
    s.replace(at, 10, on ? "\nsound = 1" : "\nsound = 0");
    fs::remove("Config.ini");
    std::ofstream("Config.ini") << s;
  }
  // Language strings are loaded before Initialize, which gets no command-line arguments. A failed
  // start is reported with m_lastError, but the program is still returned.
  Program* Start() {
    ProgramOptions options;
    options.headless = true;
    auto* program = new Program(options);
    program->LoadLanguageStrings();
    EXPECT_TRUE(program->Initialize(0, nullptr)) << program->m_lastError;
    return program;
  }
  // Shutdown runs before delete, so each Start is matched by this pair.
  void Stop(Program* program) {
    program->Shutdown();
    delete program;
  }
  fs::path m_dir, m_old;
};
}  // namespace

TEST_F(ProgramStartUp, HoldsTheContentOfTheTree) {
  Program* p = Start();
  // Ten ordinary classes, then the one the grand championship opens.
  EXPECT_EQ(p->m_classCount, 11u);
  EXPECT_STREQ(p->m_classes[0]->m_name, "junior_std");  // difficulty 1
  EXPECT_STREQ(p->m_classes[9]->m_name, "muscle");
  EXPECT_STREQ(p->m_classes[10]->m_name, "monster");
  // The first class holds the twelve championships, titled by messages 210 to 221.
  const auto& champs = p->m_classes[0]->m_championships;
  ASSERT_EQ(champs.size(), 12u);
  EXPECT_STREQ(champs[0].id, "Pelmavant01");
  EXPECT_STREQ(champs[11].id, "Pelmavant12");
  EXPECT_EQ(champs[0].title, p->m_texts->GetById(210));
  EXPECT_EQ(champs[11].title, p->m_texts->GetById(221));
  EXPECT_EQ(champs[5].flags[0] + champs[5].flags[1], 2);
  EXPECT_TRUE(p->m_classes[1]->m_championships.empty());
  EXPECT_EQ(p->m_classes[3]->m_number, 3u);
  EXPECT_EQ(p->m_classes[0]->m_skins.size(), 2u);
  EXPECT_EQ(p->m_trackCount, 6u);
  EXPECT_EQ(p->m_aiDrivers.size(), 264u);
  EXPECT_EQ(p->m_materials.size(), 7u);
  EXPECT_STREQ(p->m_classes[10]->m_material->name, "monstertire");
  EXPECT_EQ(p->m_music.race.size(), 6u);
  EXPECT_EQ(p->m_profileNames.size(), 2u);  // Driver and Second, the two players of Config.ini
  EXPECT_EQ(p->m_playerCount, 2u);
  EXPECT_NE(p->m_canvas, nullptr);
  EXPECT_NE(p->m_prizeNode, nullptr);
  EXPECT_EQ(p->m_menuReturnPage, 1);
  EXPECT_EQ(p->m_windowTitle, "Player : Driver");  // message 163 and the first player
  EXPECT_NE(p->m_classes[1]->m_hud[0].second, 0.0f);
  Stop(p);
}

TEST_F(ProgramStartUp, SoundOnOpensTheSoundDeviceWhenTheBuildHasOne) {
  // The same tree is started twice with a fresh Program. The device is open with sound = 1 and
  // stays null with sound = 0.
  SetSound(true);
  Program* p = Start();
  EXPECT_NE(p->m_soundDevice, nullptr);
  EXPECT_NE(p->m_falseStartSample, nullptr);
  Stop(p);
  SetSound(false);
  p = Start();
  EXPECT_EQ(p->m_soundDevice, nullptr);
  Stop(p);
}
