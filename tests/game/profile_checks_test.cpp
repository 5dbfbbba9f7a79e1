// A player profile with values no game could have written (not a number, negative, beyond any
// lap or race, standings entries out of range) is read by Pindrel with each such value set back
// to its default and named in the game log, and the profile it saves at the end holds the
// mended values. Temporary files that a save stopped before its rename left behind are removed
// at the next start, and the files they were to replace keep their last complete version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/Championship.h"
#include "tests/support/game_tree.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;

namespace {

class ProfileChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_profile_checks_" + std::to_string(::getpid())) /
            info->name();
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  // Start-up, the intro skipped, the main menu, and the end of the game, which saves the first
  // player's profile.
  int Run() {
    fs::remove(m_dir / "qvxlog.txt");
    std::ofstream(m_dir / "keys.txt") << "3 key space down\n4 key space up\n20 key space down\n21 key space up\n"
                                         "60 key space down\n61 key space up\n";
    const int rc = vqtest::RunTool("Pindrel --headless --fixed-step 0.2 --seed 1 --frames 90 --input '" +
                                       (m_dir / "keys.txt").string() + "' --data '" + m_dir.string() + "'",
                                   &m_out);
    m_log = vqtest::ReadText(m_dir / "qvxlog.txt");
    return rc;
  }
  PlayerProfile Saved(const char* name) {
    const std::string bytes = vqtest::ReadText(m_dir / "Data/Players" / (std::string(name) + ".bin"));
    PlayerProfile p;
    EXPECT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), PROFILE_MAX_CLASSES,
                                 &p),
              PROFILE_OK);
    return p;
  }
  fs::path m_dir;
  std::string m_out, m_log;
};

}  // namespace

TEST_F(ProfileChecks, ValuesOutOfRangeAreResetAndLogged) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* field;  // as the log names it
    std::function<void(PlayerProfile&)> spoil;
    std::function<bool(const PlayerProfile&)> mended;  // on the profile saved at the end
  };
  const Case cases[] = {
      {"steerspeed_factor", [&](PlayerProfile& p) { p.steerspeed_factor = nan; },
       [](const PlayerProfile& p) { return p.steerspeed_factor == 1.0f; }},
      {"lap_records (2 times)",
       [](PlayerProfile& p) {
         p.lap_records[0][1] = -3.0f;
         p.lap_records[1][0] = 4.29e11f;
       },
       [](const PlayerProfile& p) {
         return p.lap_records[0][1] == 100.0f && p.lap_records[1][0] == 100.0f;
       }},
      {"race_records (2 times)",
       [&](PlayerProfile& p) {
         p.race_records[0][0][2] = nan;
         p.race_records[0][1][0] = 1.4e-45f;  // a no-record 0 with its lowest bit flipped
       },
       [](const PlayerProfile& p) {
         return std::isfinite(p.race_records[0][0][2]) &&
                p.race_records[0][1][0] >= PROFILE_MIN_RECORD_SECONDS;
       }},
      {"champ_opponents", [](PlayerProfile& p) { p.champ_opponents = -5; },
       [](const PlayerProfile& p) { return p.champ_opponents >= 0 && p.champ_opponents <= 7; }},
  };
  // One case at a time, then all at once, on the first player's profile (saved at the end).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", c.spoil);
    ASSERT_EQ(Run(), 0) << m_out;
    EXPECT_NE(m_log.find(std::string("Profile 'Driver': ") + c.field + " out of range, set to its default"),
              std::string::npos)
        << m_log;
    EXPECT_NE(m_log.find("Menus end"), std::string::npos) << m_log;
    EXPECT_TRUE(c.mended(Saved("Driver")));
  }
  vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
    for (const Case& c : cases) c.spoil(p);
    p.steerspeed_factor = -2.0f;
    p.lap_records[0][0] = 61.25f;  // a real record stays
  });
  ASSERT_EQ(Run(), 0) << m_out;
  for (const Case& c : cases)
    EXPECT_NE(m_log.find(std::string("Profile 'Driver': ") + c.field + " out of range"), std::string::npos)
        << c.field << "\n"
        << m_log;
  const PlayerProfile saved = Saved("Driver");
  for (const Case& c : cases) EXPECT_TRUE(c.mended(saved)) << c.field;
  EXPECT_EQ(saved.lap_records[0][0], 61.25f);
  // Read again, the mended profile needs no mending.
  ASSERT_EQ(Run(), 0) << m_out;
  EXPECT_EQ(m_log.find("out of range"), std::string::npos) << m_log;
}

// Indices beyond the data tree's classes, colours and tracks, and a race length, an opponent
// count, a race type, a weather, a championship and its weather slots the menus do not offer:
// each is named in the log with its value and what it became, and the profile saved at the end
// holds the reset value.
TEST_F(ProfileChecks, IndicesOutOfRangeAreNamedWithTheirValues) {
  struct Case {
    const char* logged;  // after "Profile 'Driver': "
    std::function<void(PlayerProfile&)> spoil;
    std::function<bool(const PlayerProfile&)> mended;
  };
  const Case cases[] = {
      {"normal_frame 99 out of range, set to 0", [](PlayerProfile& p) { p.normal_frame = 99; },
       [](const PlayerProfile& p) { return p.normal_frame == 0; }},
      {"normal_color -3 out of range, set to 0", [](PlayerProfile& p) { p.normal_color = -3; },
       [](const PlayerProfile& p) { return p.normal_color == 0; }},
      {"normal_track 99 out of range, set to 0", [](PlayerProfile& p) { p.normal_track = 99; },
       [](const PlayerProfile& p) { return p.normal_track == 0; }},
      {"normal_length 77 out of range, set to 0", [](PlayerProfile& p) { p.normal_length = 77; },
       [](const PlayerProfile& p) { return p.normal_length == 0; }},
      {"normal_opponents 100 out of range, set to ",
       [](PlayerProfile& p) { p.normal_opponents = 100; },
       [](const PlayerProfile& p) { return p.normal_opponents >= 0 && p.normal_opponents < 100; }},
      {"champ_idx 99 out of range, set to its default", [](PlayerProfile& p) { p.champ_idx = 99; },
       [](const PlayerProfile& p) { return p.champ_idx == 0; }},
      // The race types and the weathers of the track are the menus' own entries.
      {"normal_racetype 9 out of range, set to 1", [](PlayerProfile& p) { p.normal_racetype = 9; },
       [](const PlayerProfile& p) { return p.normal_racetype == 1; }},
      {"normal_weather 99 out of range, set to ", [](PlayerProfile& p) { p.normal_weather = 99; },
       [](const PlayerProfile& p) { return p.normal_weather >= 0 && p.normal_weather < 99; }},
      {"champ_weather_idxs (2 slots) out of range, set to its default",
       [](PlayerProfile& p) {
         p.champ_weather_idxs[1] = 50;
         p.champ_weather_idxs[4] = -7;
       },
       [](const PlayerProfile& p) {
         return p.champ_weather_idxs[1] == -1 && p.champ_weather_idxs[4] == -1;
       }},
  };
  vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
    for (const Case& c : cases) c.spoil(p);
  });
  ASSERT_EQ(Run(), 0) << m_out;
  const PlayerProfile saved = Saved("Driver");
  for (const Case& c : cases) {
    EXPECT_NE(m_log.find(std::string("Profile 'Driver': ") + c.logged), std::string::npos)
        << c.logged << "\n"
        << m_log;
    EXPECT_TRUE(c.mended(saved)) << c.logged;
  }
}

// A championship count the table cannot hold (100000, -5) or that is not the championship's:
// the count is named, and the championship goes on with its standings wherever its entries are
// whole; standings that are not (a driver twice) leave the championship, and the log says so.
TEST_F(ProfileChecks, AChampionshipWithAWrongCountIsKeptWhereItsStandingsAreWhole) {
  const std::string path = (m_dir / "Data/Players/Driver.bin").string();
  const std::string original = vqtest::ReadText(path);
  constexpr uint32_t kKind = 2;
  // The standings of the third championship some races in: the human third.
  auto standings = [&](PlayerProfile& p) {
    p.in_champ = 1;
    p.champ_idx = int32_t(kKind);
    p.champ_frame = int32_t(kKind);
    p.unlocked_cars[kKind] = 1;
    p.num_champ_players = int32_t(CHAMP_ENTRIES);
    for (uint32_t i = 0; i < CHAMP_ENTRIES; ++i) {
      p.champ_players[i][0] = int32_t(i == 0 ? CHAMP_HUMAN : kKind * CHAMP_KIND_DRIVERS + i - 1);
      const int32_t place = i == 0 ? 3 : i <= 2 ? int32_t(i) : int32_t(i) + 1;
      p.champ_players[i][1] = place;
      p.champ_players[i][2] = 40 - place;
    }
  };
  // The stored count, written over the record's own (the writer keeps counts in range).
  auto setCount = [&](int32_t count) {
    std::string bytes = vqtest::ReadText(path);
    ASSERT_EQ(bytes.size(), PROFILE_RECORD_SIZE);
    std::vector<uint8_t> r(bytes.begin(), bytes.end());
    VQscramble(r.data(), r.size(), nullptr, 0);
    constexpr size_t kCountAt = 19544;
    for (int k = 0; k < 4; ++k) r[kCountAt + size_t(k)] = uint8_t(uint32_t(count) >> (8 * k));
    VQscramble(r.data(), r.size(), nullptr, 0);
    fs::remove(path);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  };
  for (const int32_t count : {100000, -5, 30}) {
    SCOPED_TRACE(count);
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << original;
    vqtest::EditProfileFile(path, standings);
    setCount(count);
    ASSERT_EQ(Run(), 0) << m_out;
    if (count != 30) {
      EXPECT_NE(m_log.find("Profile 'Driver': num_champ_players " + std::to_string(count) +
                           " out of range"),
                std::string::npos)
          << m_log;
    }
    EXPECT_NE(m_log.find("Player 'Driver' keeps the championship: its standings of 24 entries "
                         "are whole"),
              std::string::npos)
        << m_log;
    // The player's own entry is no entry out of range.
    EXPECT_EQ(m_log.find("champ_players ("), std::string::npos) << m_log;
    const PlayerProfile saved = Saved("Driver");
    EXPECT_EQ(saved.in_champ, 1);
    EXPECT_EQ(saved.champ_idx, int32_t(kKind));
    ASSERT_EQ(saved.num_champ_players, int32_t(CHAMP_ENTRIES));
    PlayerProfile expected;
    standings(expected);
    for (uint32_t i = 0; i < CHAMP_ENTRIES; ++i) {
      EXPECT_EQ(saved.champ_players[i][0], expected.champ_players[i][0]) << i;
      EXPECT_EQ(saved.champ_players[i][2], expected.champ_players[i][2]) << i;
    }
  }
  // A driver twice: not standings. The championship is left, in the log.
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << original;
  vqtest::EditProfileFile(path, [&](PlayerProfile& p) {
    standings(p);
    p.champ_players[5][0] = p.champ_players[4][0];
  });
  setCount(100000);
  ASSERT_EQ(Run(), 0) << m_out;
  EXPECT_NE(m_log.find("Profile 'Driver': num_champ_players 100000 out of range"),
            std::string::npos)
      << m_log;
  EXPECT_NE(m_log.find("Player 'Driver' left a championship whose standings do not fit it"),
            std::string::npos)
      << m_log;
  EXPECT_EQ(Saved("Driver").in_champ, 0);
}

TEST_F(ProfileChecks, UnfinishedSavesAreRemovedAtTheNextStart) {
  const std::string profile = vqtest::ReadText(m_dir / "Data/Players/Driver.bin");
  // A save killed before its rename: half a profile, a configuration cut short and a terrain
  // cache of the harbour cut short.
  const struct {
    const char* file;    // in the tree
    const char* logged;  // as the log names it
    std::string content;
  } kLeftOver[] = {
      {"Data/Players/Driver.bin.vqtmp", ".\\Data\\Players\\Driver.bin.vqtmp",
       profile.substr(0, profile.size() / 2)},
      {"Config.ini.vqtmp", ".\\Config.ini.vqtmp", "// QVX config file created on"},
      {"Data/Tracks/harbour_high.vqt.vqtmp", ".\\Data\\Tracks\\harbour_high.vqt.vqtmp",
       std::string(1000, '\x5a')},
  };
  for (const auto& left : kLeftOver)
    std::ofstream(m_dir / left.file, std::ios::binary) << left.content;
  ASSERT_EQ(Run(), 0) << m_out;
  for (const auto& left : kLeftOver) {
    EXPECT_FALSE(fs::exists(m_dir / left.file)) << left.file;
    EXPECT_NE(m_log.find(std::string("Removed '") + left.logged +
                         "', left by a save that did not finish"),
              std::string::npos)
        << left.logged << "\n"
        << m_log;
  }
  EXPECT_NE(m_log.find("Created player 'Driver' from profile"), std::string::npos) << m_log;
  EXPECT_EQ(fs::file_size(m_dir / "Data/Players/Driver.bin"), PROFILE_RECORD_SIZE);
}
