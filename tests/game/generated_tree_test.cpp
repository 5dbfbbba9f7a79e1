// The generated data tree holds what the game and its later parts rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QVX/race/Player.h"
#include "QVX/race/PlayerProfile.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;

namespace {
std::string Read(const std::string& relative) {
  // Paths are taken under VQ_GAME_DIR. A file that cannot be opened inserts nothing, so the result
  // is an empty string and the callers' size checks catch it.
  std::ifstream in(std::string(VQ_GAME_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}  // namespace

TEST(GeneratedTree, MusicInBothPlayedForms) {
  const std::string mp3 = Read("Data/Audio/menus.mp3");
  ASSERT_GT(mp3.size(), 4u);
  const uint8_t* h = Bytes(mp3);
  EXPECT_EQ(h[0], 0xFF);
  // Masking bit 0 accepts the header whether or not the frame carries a CRC.
  EXPECT_EQ(h[1] & 0xFE, 0xFA);        // sync, MPEG-1, Layer III
  EXPECT_EQ((h[2] >> 2) & 3, 0);       // 44100 Hz
  // Channel mode 3 is the single-channel mode; any other mode carries two channels.
  EXPECT_NE((h[3] >> 6) & 3, 3);       // two channels
  std::string vq3 = Read("Data/Audio/menus.vq3");
  ASSERT_EQ(vq3.size(), mp3.size());
  // Running VQscramble over the .vq3 bytes in place, with no key, must give back the .mp3 byte for
  // byte.
  VQscramble(vq3.data(), vq3.size(), nullptr, 0);
  EXPECT_EQ(vq3, mp3);
  const std::string vqw = Read("Data/Audio/menus.vqw");
  EXPECT_EQ(vqw.compare(0, 4, "RIFF"), 0);
}

TEST(GeneratedTree, SoundsAsWaveAndScrambledWave) {
  for (const char* name : {"menu_updown", "menu_leftright", "menu_action", "fx_false_start", "fx_rain", "fx_thunder",
                           "fx_crowd", "fx_skid", "fx_crash", "car_junior_std_engine"}) {
    SCOPED_TRACE(name);
    const std::string wav = Read(std::string("Data/Audio/") + name + ".wav");
    std::string vqw = Read(std::string("Data/Audio/") + name + ".vqw");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(wav.size(), vqw.size());
    // Both forms share the same header, so only the sample bytes differ.
    EXPECT_EQ(wav.compare(0, 44, vqw, 0, 44), 0);  // headers alike
    EXPECT_EQ(wav.compare(36, 4, "data"), 0);
    // Only the bytes past the header are unscrambled, which leaves the RIFF header readable in the
    // .vqw.
    VQscramble(vqw.data() + 44, vqw.size() - 44, nullptr, 0);
    EXPECT_EQ(vqw, wav);
  }
}

TEST(GeneratedTree, ScenesHoldTheirNamedNodes) {
  struct Case {
    const char* file;
    std::vector<const char*> nodes;
  };
  const Case cases[] = {
      {"Data/Menuscene.vqo", {"x_foreground", "x_background", "x_controller", "m_controller", "m_controllerp2", "1", "2", "3"}},
      {"Data/prizes_track.vqo", {"1", "2", "3", "4"}},
      {"Data/Cars/menucar_monster.vqo", {"m_body", "m_whl_lf", "m_whl_rf", "m_whl_lr", "m_whl_rr"}},
      {"Data/Tracks/menutrack_harbour.vqo", {"g_main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    VQNode* root = nullptr;
    // The scene is read from its absolute path. The root it returns is freed after the lookups.
    ASSERT_TRUE(VQscene_ReadDatabase(&root, (std::string(VQ_GAME_DIR) + "/" + c.file).c_str(), nullptr, 11, false));
    // Each name is searched from the root, and a failure reports the missing name.
    for (const char* name : c.nodes) EXPECT_NE(root->FindByName(name), nullptr) << name;
    VQNode::Destroy(root);
  }
}

TEST(GeneratedTree, EveryTrackHasItsFiles) {
  for (const char* t : {"harbour", "forest", "desert", "canyon", "city", "alpine"}) {
    SCOPED_TRACE(t);
    // The AI file of each track must be exactly 264 × 260 = 68640 bytes.
    EXPECT_EQ(fs::file_size(std::string(VQ_GAME_DIR) + "/Data/class_AI_" + t + ".bin"), 264u * 260u);
    for (const char* v : {"sunny", "overcast", "evening", "showers", "thunderstorm"}) {
      std::string w = Read(std::string("Data/Tracks/") + t + "_weather_" + v + ".bin");
      ASSERT_EQ(w.size(), TRACK_WEATHER_RECORD_SIZE);
      // The weather record is stored scrambled, so its fields are read only after unscrambling it.
      VQscramble(w.data(), w.size(), nullptr, 0);
      // The variant stored in the record must be one of the five variants listed above.
      EXPECT_LT(Record_GetU32(Bytes(w), TRACK_WEATHER_VARIANT_OFFSET), 5u);
      char config[33];
      // The record's config name sits at byte 768 and is up to 32 characters long; the 33-byte
      // buffer leaves room for the terminator.
      Record_GetName(config, sizeof config, Bytes(w), 768, 32);
      WeatherTable table;
      const std::string all = Read("Data/weather.bin");
      WeatherTable_Parse(Bytes(all), all.size(), WEATHER_RECORD_SIZE, table);
      // That name must be a record in the shared weather.bin table.
      EXPECT_NE(table.Find(config), nullptr) << config;
    }
  }
}

TEST(GeneratedTree, ProfileAndConfig) {
  // The shipped profile must be exactly 22432 bytes.
  EXPECT_EQ(fs::file_size(std::string(VQ_GAME_DIR) + "/Data/Players/Driver.bin"), 22432u);
  const std::string config = Read("Config.ini");
  // The searches need the exact spacing around '='.
  EXPECT_NE(config.find("displaydevicetype = opengl"), std::string::npos);
  EXPECT_NE(config.find("player1 = Driver"), std::string::npos);
}

TEST(GeneratedTree, TheShippedProfileIsTheGamesNewProfile) {
  // The sample profile is made by the game's own reset: what it stores is what a profile made
  // in the menus starts with (the race records stay empty without the game's tables). The first
  // class's records are compared; the rows of the others depend on the class count.
  const std::string bytes = Read("Data/Players/Driver.bin");
  PlayerProfile stored;
  ASSERT_EQ(PlayerProfile_Read(Bytes(bytes), bytes.size(), 1, &stored), PROFILE_OK);
  Player fresh;
  fresh.Reset(PLAYER_HUMAN, 1);
  // The profile number is the one field a fresh reset cannot match, so it is copied across before
  // the comparison.
  fresh.m_profile.number = stored.number;
  // Both profiles are written out with the same class count. Comparing the bytes catches any field
  // that differs.
  EXPECT_EQ(PlayerProfile_Write(stored, 1), PlayerProfile_Write(fresh.m_profile, 1));
  EXPECT_EQ(stored.num_audible_channels, 16);
  EXPECT_EQ(stored.normal_opponents, 7);
  // The throttle binding must be the first row's default.
  EXPECT_EQ(stored.bindings[BIND_THROTTLE], g_playerDefaultBindings[0][BIND_THROTTLE]);
}
