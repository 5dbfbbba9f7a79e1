// Players and profiles through the Program: saving and loading profile files in the players
// folder of a data tree made by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "QVX/race/Player.h"
#include "QVX/race/RaceCamera.h"
#include "QVX/shell/Program.h"
#include "Zentri/scene/VQCamera.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {
class PlayerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_player_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Data" / "Players");
    m_old = fs::current_path();
    fs::current_path(m_dir);
    m_program = new Program();
    m_program->m_options.headless = true;
  }
  void TearDown() override {
    delete m_program;
    delete g_gameLog;
    g_gameLog = nullptr;
    fs::current_path(m_old);
    if (!HasFailure()) fs::remove_all(m_dir);
  }
  fs::path m_dir, m_old;
  Program* m_program = nullptr;
};

using vqtest::ReadText;
}  // namespace

TEST_F(PlayerFiles, SaveAndLoadBothForms) {
  Player p;
  ASSERT_TRUE(p.Load("Anna", -1, 0));  // a new profile with defaults
  p.m_profile.number = 42;
  p.m_profile.bindings[0] = 207;
  p.m_profile.champ_race = 3;
  p.m_profile.normal_opponents = 12;  // beyond the opponent limit
  ASSERT_TRUE(p.Save(true));
  ASSERT_TRUE(p.Save(false));
  EXPECT_EQ(fs::file_size("Data/Players/Anna.bin"), 22432u);
  const std::string text = ReadText("Data/Players/Anna.sav");
  EXPECT_NE(text.find("type = human\n"), std::string::npos);
  EXPECT_NE(text.find("left = left\n"), std::string::npos);
  EXPECT_FALSE(fs::exists("Data/Players/Anna.bin.vqtmp"));

  m_program->m_profileNames = {"Anna"};
  Player* loaded = m_program->CreatePlayerFromProfile(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_profile.number, 42);
  EXPECT_EQ(loaded->m_profile.bindings[0], 207);
  EXPECT_EQ(loaded->m_profile.champ_race, 0);
  EXPECT_EQ(loaded->m_profile.normal_opponents, 7);
  EXPECT_EQ(m_program->m_playerCount, 1u);
}

TEST_F(PlayerFiles, SaveThatCannotCompleteKeepsTheOldFile) {
  Player p;
  ASSERT_TRUE(p.Load("Bo", -1, 0));
  p.m_profile.number = 1;
  ASSERT_TRUE(p.Save(true));
  const std::string before = ReadText("Data/Players/Bo.bin");
  // The new file cannot be written beside the old one: the old one stays as it was.
  fs::create_directories("Data/Players/Bo.bin.vqtmp");
  p.m_profile.number = 2;
  EXPECT_FALSE(p.Save(true));
  EXPECT_EQ(ReadText("Data/Players/Bo.bin"), before);
}

TEST_F(PlayerFiles, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* name : {"../escape", "..", "a\\b", "", "x/y"}) {
    Player p;
    EXPECT_FALSE(p.Load(name, -1, 0)) << name;
    std::snprintf(p.m_name, sizeof p.m_name, "%s", name);
    EXPECT_FALSE(p.Save(true)) << name;
  }
  EXPECT_FALSE(fs::exists("Data/escape.bin"));
  EXPECT_FALSE(fs::exists("escape.bin"));
}

TEST_F(PlayerFiles, PlayersComeAndGoInOrder) {
  for (const char* name : {"One", "Two", "Three"}) {
    Player p;
    ASSERT_TRUE(p.Load(name, -1, 0));
    ASSERT_TRUE(p.Save(true));
  }
  m_program->m_profileNames = {"One", "Two", "Three"};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(m_program->CreatePlayerFromProfile(i), nullptr);
  m_program->DestroyPlayer(m_program->m_players[1]);
  ASSERT_EQ(m_program->m_playerCount, 2u);
  EXPECT_STREQ(m_program->m_players[1]->m_name, "Three");
  EXPECT_EQ(m_program->FindNameIndex("three"), 2u);
  EXPECT_EQ(m_program->FindNameIndex("nobody"), PROGRAM_NOT_FOUND);
  int32_t count = 8;
  EXPECT_FALSE(m_program->CheckOpponentCount(&count));
  EXPECT_EQ(count, 7);
  int32_t colour = 3;
  EXPECT_FALSE(m_program->CheckColorIndex(5, &colour));
  EXPECT_EQ(colour, 0);
}

TEST_F(PlayerFiles, ProfileScanListsOnlyProfileNames) {
  std::ofstream("Data/Players/Good.bin") << "x";
  std::ofstream("Data/Players/.bin") << "x";
  std::ofstream("Data/Players/readme.txt") << "x";
  ASSERT_TRUE(m_program->ScanPlayerProfiles());
  ASSERT_EQ(m_program->m_profileNames.size(), 1u);
  EXPECT_EQ(m_program->m_profileNames[0], "Good");
  fs::remove_all("Data/Players");
  EXPECT_FALSE(m_program->ScanPlayerProfiles());
  EXPECT_EQ(m_program->m_lastError, "Cannot scan player profiles folder");
}

// What the window's width does to a race: a race camera's zoom factor scales the depth at which
// a model changes its level of detail, so that a wider window (more pixels across the same view)
// keeps the fine level out to a greater distance, in proportion to its width, whatever the
// camera's field of view.
TEST_F(PlayerFiles, ARaceCameraKeepsFineDetailFartherInAWiderWindow) {
  const float kSwitch = 100.0f;  // a model's switch to its coarse level, in scaled depth
  for (const float degrees : {45.0f, 70.0f}) {
    SCOPED_TRACE(degrees);
    std::vector<float> reach;  // the depth out to which the fine level is drawn, per width
    for (const int32_t width : {320, 640, 1280}) {
      m_program->m_config.width = width;
      VQCamera camera;
      RaceCamera rc;
      rc.BindCamera(&camera);
      rc.SetFieldOfView(degrees);
      ASSERT_GT(camera.m_lodScale, 0.0f);
      reach.push_back(kSwitch / camera.m_lodScale);
    }
    EXPECT_NEAR(reach[1] / reach[0], 2.0f, 1e-4f);
    EXPECT_NEAR(reach[2] / reach[1], 2.0f, 1e-4f);
  }
}

// A field of a profile, whole number or not, as a double, and the value it should hold.
struct ProfileValue {
  template <typename T>
  ProfileValue(const char* n, T v, double e) : name(n), value(double(v)), expected(e) {}
  const char* name;
  double value, expected;
};

TEST_F(PlayerFiles, ANewProfileHasEveryDefaultOfAFreshPlayer) {
  Player p;
  ASSERT_TRUE(p.Load("Dee", -1, 1));
  const PlayerProfile& f = p.m_profile;
  EXPECT_STREQ(p.m_name, "Dee");
  EXPECT_EQ(p.m_type, PLAYER_HUMAN);
  EXPECT_EQ(p.m_controlMask, PLAYER_MASK_ALL);
  EXPECT_TRUE(f.highDetailModel);
  const ProfileValue values[] = {
      {"number", f.number, 1},
      {"normal_length", f.normal_length, 2},
      {"normal_opponents", f.normal_opponents, 7},
      {"normal_racetype", f.normal_racetype, 0},
      {"normal_weather", f.normal_weather, 0},
      {"ghost_mode", f.ghost_mode, 1},
      {"particle_detail", f.particle_detail, 2},
      {"volume_master", f.volume_master, 1.0},
      {"volume_ambient", f.volume_ambient, 0.9},
      {"volume_comment", f.volume_comment, 1.0},
      {"volume_cars", f.volume_cars, 0.9},
      {"volume_music", f.volume_music, 0.7},
      {"music_cat1", f.music_cat1, 1},
      {"music_cat2", f.music_cat2, 1},
      {"music_cat3", f.music_cat3, 1},
      {"music_mode", f.music_mode, 2},
      {"num_audible_channels", f.num_audible_channels, 16},
      {"num_mono_channels", f.num_mono_channels, 2},
      {"num_bits_per_sample", f.num_bits_per_sample, 16},
      {"sample_rate", f.sample_rate, 22050},
      {"mag_filter", f.mag_filter, 2},
      {"min_filter", f.min_filter, 6},
      {"tex_detail", f.tex_detail, 2},
      {"track_detail", f.track_detail, 2},
      {"car_detail", f.car_detail, 2},
      {"gamma", f.gamma, 0.0},
      {"in_champ", f.in_champ, 0},
      {"champ_idx", f.champ_idx, 0},
      {"speed_steerin", f.speed_steerin, 3.0},
      {"speed_steerback", f.speed_steerback, 6.0},
      {"speed_throttlein", f.speed_throttlein, 8.0},
      {"speed_throttleback", f.speed_throttleback, 16.0},
      {"speed_brakein", f.speed_brakein, 8.0},
      {"speed_brakeback", f.speed_brakeback, 20.0},
      {"steerspeed_factor", f.steerspeed_factor, 1.0},
  };
  for (const ProfileValue& v : values) EXPECT_NEAR(v.value, v.expected, 1e-6) << v.name;
  for (int c = 0; c < PROFILE_MAX_CLASSES; ++c)
    EXPECT_EQ(f.unlocked_cars[c], c == 0 || c >= 11 ? 1 : 0) << "car " << c;
  for (int c = 0; c < PROFILE_CHAMPIONSHIPS; ++c)
    EXPECT_EQ(f.unlocked_champs[c], c == 0 ? 1 : 0) << "championship " << c;
  for (int32_t w : f.champ_weather_idxs) EXPECT_EQ(w, -1);
  EXPECT_FLOAT_EQ(f.lap_records[0][0], 100.0f);
  EXPECT_FLOAT_EQ(f.lap_records[39][19], 100.0f);
  // The arrow keys' set, with the spare brake key on Down.
  for (int slot = 0; slot < PROFILE_BINDINGS; ++slot)
    EXPECT_EQ(p.GetBinding(slot), g_playerDefaultBindings[0][slot]) << "slot " << slot;
  EXPECT_EQ(p.GetBinding(BIND_SPAREBRAKE), PLAYER_SPARE_BRAKE_CODE);
  EXPECT_EQ(p.GetBindingClass(BIND_THROTTLE), 3);

  // The second keyboard set, and the same defaults on a profile that is reset and read back.
  Player two;
  ASSERT_TRUE(two.Load("Eve", -1, 0));
  for (int slot = 0; slot < PROFILE_BINDINGS; ++slot)
    EXPECT_EQ(two.GetBinding(slot), g_playerDefaultBindings[1][slot]) << "slot " << slot;
  ASSERT_TRUE(two.Save(true));
  m_program->m_profileNames = {"Eve"};
  Player* loaded = m_program->CreatePlayerFromProfile(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_profile.num_audible_channels, 16);
  EXPECT_EQ(loaded->m_profile.normal_opponents, 7);
  EXPECT_EQ(loaded->m_profile.music_mode, 2);
  EXPECT_EQ(loaded->m_profile.bindings[BIND_THROTTLE], g_playerDefaultBindings[1][BIND_THROTTLE]);
}
