// Whole start-ups and shutdowns of Pindrel on copies of the generated data tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "Zentri/util/VQCodePage.h"
#include "tests/support/run_tool.h"
#include "tests/support/game_tree.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// A copy of the generated tree (real files) in a folder of this test.
class GameTree : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("qvx_startup_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  // Runs the game headless; returns its exit code. Standard error lands in m_stderr.
  int Run(const std::string& extra = "--frames 3") {
    const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step 0.02 " +
                                extra + " --data '" + m_dir.string() + "'";
    const int status = vqtest::RunCommand(command, &m_stderr);
    m_log = ReadText(m_dir / "qvxlog.txt");
    return status;
  }
  void Replace(const std::string& relative, const std::string& content) {
    fs::remove(m_dir / relative);
    std::ofstream(m_dir / relative, std::ios::binary) << content;
  }
  void SetConfigLine(const std::string& key, const std::string& value) {
    std::string text = ReadText(m_dir / "Config.ini");
    const size_t at = text.find("\n" + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + " = " + value);
    Replace("Config.ini", text);
  }
  void RemoveMatching(const std::string& folder, const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(m_dir / folder))
      if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path());
  }
  size_t Find(const std::string& text) const { return m_log.find(text); }

  fs::path m_dir;
  std::string m_stderr, m_log;  // what the run printed (stdout and stderr), the game log
};

}  // namespace

TEST_F(GameTree, StartsAndShutsDownInOrder) {
  fs::remove(m_dir / "Config.ini.keep");
  ASSERT_EQ(Run("--frames 60"), 0) << m_stderr;
  const char* const lines[] = {"Program version V1.06 H start on ",
                               "Loaded strings file '.\\Data\\Languages\\English.bin'",
                               // Config.ini is read for the strings' language first without a
                               // word, and named line by line when start-up reads it again.
                               "Config file : setting language to English",
                               "Searching player profiles (*.bin) in folder '.\\Data\\Players'",
                               "Added player profile 'Driver'",
                               "No new bonus cars",
                               "No new bonus tracks",
                               "Loaded collision materials from 'Data\\Materials.bin'",
                               "Loaded music file names from file 'Data\\Music.ini'",
                               "Added class '",
                               "Added track '",
                               "Loaded HUD parameters from '.\\Data\\hud.ini'",
                               "Created player 'Driver' from profile",
                               "Destroyed player 'Driver'",
                               "Program end on "};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t next = m_log.find(line, at);
    ASSERT_NE(next, std::string::npos) << "missing or out of order: " << line << "\n" << m_log;
    at = next;
  }
  // Config.ini is logged once.
  EXPECT_EQ(m_log.find("Config file : setting language to English"),
            m_log.rfind("Config file : setting language to English"));
  // Each player of Config.ini has its own profile: Driver and Second, once each.
  for (const char* name : {"Driver", "Second"}) {
    const std::string line = std::string("Created player '") + name + "' from profile";
    size_t created = 0;
    for (size_t p = Find(line); p != std::string::npos; p = m_log.find(line, p + 1)) ++created;
    EXPECT_EQ(created, 1u) << name;
  }
  const std::string config = ReadText(m_dir / "Config.ini");
  EXPECT_EQ(config.rfind("// QVX config file created on ", 0), 0u);
  EXPECT_NE(config.find("player1 = Driver\n"), std::string::npos);
  EXPECT_NE(config.find("displaydevicetype = opengl\n"), std::string::npos);
}

TEST_F(GameTree, FatalMissingFilesEndStartUpWithExitCodeOne) {
  struct Case {
    const char* what;
    std::function<void(GameTree*)> remove;
    const char* message;  // in the log; "" when start-up fails without a message of its own
  };
  // Each case on a fresh copy.
  const Case cases[] = {
      {"materials", [](GameTree* t) { fs::remove(t->m_dir / "Data/Materials.bin"); }, "Cannot read collision materials from file 'Data\\Materials.bin'"},
      {"weather", [](GameTree* t) { fs::remove(t->m_dir / "Data/weather.bin"); }, "Cannot read weather table from file '.\\Data\\weather.bin'"},
      {"rain", [](GameTree* t) { fs::remove(t->m_dir / "Data/weather_rain.bin"); }, "Cannot read weather table from file '.\\Data\\weather_rain.bin'"},
      {"classes", [](GameTree* t) { t->RemoveMatching("Data/Cars", "class_"); }, "Cannot scan classes folder '.\\Data\\Cars'"},
      {"tracks", [](GameTree* t) { t->RemoveMatching("Data/Tracks", "menutrack_"); }, "Cannot scan tracks folder '.\\Data\\Tracks'"},
      {"ai", [](GameTree* t) { t->RemoveMatching("Data", "class_AI_"); }, "Cannot load AI parameters from file '.\\Data\\class_AI_"},
      {"hud", [](GameTree* t) { fs::remove(t->m_dir / "Data/hud.ini"); }, "Cannot open file '.\\Data\\hud.ini' for reading"},
      {"display", [](GameTree* t) { t->SetConfigLine("displaydevicetype", "glide"); }, "Cannot initialize display device 'glide' index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.remove(this);
    EXPECT_EQ(Run("--frames 3"), 1) << m_stderr;
    if (*c.message) {
      EXPECT_NE(Find(c.message), std::string::npos) << m_log;
    }
    EXPECT_EQ(Find("Program end on"), std::string::npos);
  }
}

TEST_F(GameTree, OptionalFilesFallBack) {
  // No music list: a message, start-up goes on.
  fs::remove(m_dir / "Data/Music.ini");
  // No players folder: the profile scan fails and start-up goes on with no players.
  fs::remove_all(m_dir / "Data/Players");
  // No skins at all. (The weather tables are not optional: without them no race could load.)
  fs::remove_all(m_dir / "Data/Maps_cars/Update1skins");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Error : Cannot open file 'Data\\Music.ini' for reading"), std::string::npos) << m_log;
  EXPECT_NE(Find("Error : Cannot scan player profiles folder"), std::string::npos) << m_log;
  EXPECT_NE(Find("Error : Cannot read the player profiles folder"), std::string::npos) << m_log;
  EXPECT_EQ(Find("Created player"), std::string::npos);
  EXPECT_NE(Find("Program end on"), std::string::npos);
  EXPECT_NE(m_stderr.find("Error: Cannot open file 'Data\\Music.ini' for reading"), std::string::npos);
}

TEST_F(GameTree, EmptyPlayersFolderStartsWithoutPlayers) {
  fs::remove_all(m_dir / "Data/Players");
  fs::create_directories(m_dir / "Data/Players");
  std::ofstream(m_dir / "Data/Players/notes.txt") << "x";
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Player profiles folder is empty"), std::string::npos) << m_log;
  EXPECT_EQ(Find("Error"), std::string::npos) << m_log;
  EXPECT_NE(ReadText(m_dir / "Config.ini").find("player1 = <none>\n"), std::string::npos);
}

TEST_F(GameTree, MissingConfigGivesGermanAndAMessage) {
  fs::remove(m_dir / "Config.ini");
  Run("--frames 3");
  EXPECT_NE(Find("Error : Cannot load config file '.\\Config.ini'"), std::string::npos) << m_log;
  EXPECT_NE(Find("Loaded strings file '.\\Data\\Languages\\Deutsch.bin'"), std::string::npos) << m_log;
}

TEST_F(GameTree, LanguageFallsBackToEnglish) {
  SetConfigLine("language", "polish");
  fs::remove(m_dir / "Data/Languages/Polish.bin");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(m_stderr.find("Error: Cannot load message strings for language 'Pelmavant'"), std::string::npos)
      << m_stderr;
  EXPECT_NE(Find("Loaded strings file '.\\Data\\Languages\\English.bin'"), std::string::npos) << m_log;
  EXPECT_NE(ReadText(m_dir / "Config.ini").find("language = polish\n"), std::string::npos);
}

TEST_F(GameTree, NoEnglishEitherGivesTwoMessages) {
  SetConfigLine("language", "english");
  fs::remove(m_dir / "Data/Languages/English.bin");
  ASSERT_EQ(Run(), 0) << m_stderr;
  size_t count = 0;
  for (size_t at = m_stderr.find("language 'English'"); at != std::string::npos;
       at = m_stderr.find("language 'English'", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << m_stderr;
}

TEST_F(GameTree, DamagedProfileIsRefusedAndKept) {
  const std::string good = ReadText(m_dir / "Data/Players/Driver.bin");
  ASSERT_EQ(good.size(), PROFILE_RECORD_SIZE);
  Replace("Data/Players/Driver.bin", good.substr(0, 1000));
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Error : Cannot load player profile 'Driver'"), std::string::npos) << m_log;
  EXPECT_NE(Find("holds 1000 bytes"), std::string::npos) << m_log;
  EXPECT_EQ(fs::file_size(m_dir / "Data/Players/Driver.bin"), 1000u);
  // The player keeps the place in Config.ini for when the profile is mended.
  EXPECT_NE(ReadText(m_dir / "Config.ini").find("player1 = Driver\n"), std::string::npos);
}

// A player of Config.ini without a profile keeps the place there; the profile that stands in
// for it this session is not written in its place.
TEST_F(GameTree, MissingProfileKeepsItsPlaceInConfig) {
  SetConfigLine("player1", "Ghost");
  SetConfigLine("player2", "Driver");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Player profile 'Ghost' of Config.ini not found; its place is kept"), std::string::npos)
      << m_log;
  const std::string config = ReadText(m_dir / "Config.ini");
  EXPECT_NE(config.find("player1 = Ghost\nplayer2 = Driver\n"), std::string::npos) << config;
}

// Settings outside their ranges go back to their defaults when the profile is read, each named
// in the log; the settings in range stay.
TEST_F(GameTree, OutOfRangeProfileSettingsAreResetAndLogged) {
  const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK);
  profile.sample_rate = 12345;
  profile.gamma = 7.0f;
  profile.volume_master = 3.0f;
  profile.num_bits_per_sample = 12;
  profile.track_detail = 9;
  profile.bindings[2] = 150;  // names no input
  profile.volume_music = 0.25f;
  const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
  Replace("Data/Players/Driver.bin", std::string(out.begin(), out.end()));
  ASSERT_EQ(Run(), 0) << m_stderr;
  for (const char* field :
       {"sample_rate", "gamma", "volume_master", "num_bits_per_sample", "track_detail", "throttle"})
    EXPECT_NE(Find(std::string("Profile 'Driver': ") + field + " out of range, set to its default"),
              std::string::npos)
        << field << "\n"
        << m_log;
  EXPECT_EQ(Find("volume_music out of range"), std::string::npos);
  EXPECT_NE(Find("Created player 'Driver' from profile"), std::string::npos);
}

// --input and --results name files from the folder the program is started in, not from its
// data folder.
TEST_F(GameTree, ScriptPathIsTakenFromTheWorkingFolder) {
  const fs::path work = m_dir / "work";
  fs::create_directories(work);
  std::ofstream(work / "in.txt") << "5 quit\n";
  std::string out;
  const int status = vqtest::RunCommand("'" + vqtest::BinDir() +
                                            "'/Pindrel --headless --fixed-step 0.02 --frames 1000 "
                                            "--input in.txt --data '" +
                                            m_dir.string() + "'",
                                        &out, work.string());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(ReadText(m_dir / "qvxlog.txt").find("Program end on"), std::string::npos);
}

// The track list (whose numbers the profiles, championships and network games use) and the
// profile list come by name, without regard to case, whatever order the folders keep the files
// in: here they are written anew in the reverse of that order.
TEST_F(GameTree, TracksAndProfilesAreListedByName) {
  const std::vector<std::string> tracks = {"alpine", "canyon", "city", "desert", "forest", "harbour"};
  for (auto t = tracks.rbegin(); t != tracks.rend(); ++t) {
    const std::string file = "Data/Tracks/menutrack_" + *t + ".vqo";
    const std::string bytes = ReadText(m_dir / file);
    ASSERT_FALSE(bytes.empty()) << file;
    Replace(file, bytes);
  }
  const std::string profile = ReadText(m_dir / "Data/Players/Driver.bin");
  for (const char* name : {"zed", "Second", "Driver", "Bob", "amy"}) {
    const std::string file = std::string("Data/Players/") + name + ".bin";
    Replace(file, fs::exists(m_dir / file) ? ReadText(m_dir / file) : profile);
  }
  ASSERT_EQ(Run(), 0) << m_stderr;
  // The log lines holding `prefix`, in order, each cut to what lies between the last `open`
  // and the `close` after it: "Added track 'TITLE' (NAME)", "Added player profile 'NAME'".
  auto listed = [&](const std::string& prefix, char open, char close) {
    std::vector<std::string> names;
    for (size_t at = Find(prefix); at != std::string::npos; at = m_log.find(prefix, at + 1)) {
      const std::string line = m_log.substr(at, m_log.find('\n', at) - at);
      const size_t end = line.rfind(close);
      const size_t from = line.rfind(open, end - 1) + 1;
      names.push_back(line.substr(from, end - from));
    }
    return names;
  };
  EXPECT_EQ(listed("Added track '", '(', ')'), tracks) << m_log;
  EXPECT_EQ(listed("Added player profile '", '\'', '\''),
            std::vector<std::string>({"amy", "Bob", "Driver", "Second", "zed"}))
      << m_log;
}

TEST_F(GameTree, ProfileNamesThatWouldLeaveTheFolderAreNotListed) {
  const std::string good = ReadText(m_dir / "Data/Players/Driver.bin");
  std::ofstream(m_dir / "Data/Players/.hidden.bin", std::ios::binary) << good;
  std::ofstream(m_dir / "Data/Players/ThisNameIsMuchTooLong.bin", std::ios::binary) << good;
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Added player profile 'Driver'"), std::string::npos);
  EXPECT_EQ(Find("Added player profile '.hidden'"), std::string::npos);
  EXPECT_EQ(Find("ThisNameIsMuchTooLong"), std::string::npos);
}

TEST_F(GameTree, ClassOutsideTheDifficultyRangeTakesAFreeSlot) {
  // Rewrite one class record with difficulty 77: it lands in a free slot, no class is lost.
  std::string record = ReadText(m_dir / "Data/Cars/class_rookie.bin");
  ASSERT_EQ(record.size(), 1940u);
  const uint8_t key[4] = {0x9d, 0x04, 0xe7, 0x71};
  const uint32_t difficulty = 77;
  for (int i = 0; i < 4; ++i) record[size_t(i)] = char(uint8_t(difficulty >> (8 * i)) ^ key[i]);
  Replace("Data/Cars/class_rookie.bin", record);
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Added class 'rookie' (difficulty conflict)"), std::string::npos) << m_log;
  size_t classes = 0;
  for (size_t at = Find("Added class '"); at != std::string::npos; at = m_log.find("Added class '", at + 1)) ++classes;
  EXPECT_EQ(classes, 11u);
}

TEST_F(GameTree, ShortClassFileIsDropped) {
  Replace("Data/Cars/class_rookie.bin", std::string(100, 'x'));
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("is too short (100 bytes)"), std::string::npos) << m_log;
  EXPECT_EQ(Find("Added class 'rookie'"), std::string::npos);
}

TEST_F(GameTree, BadCommandLine) {
  EXPECT_EQ(Run("--frames"), 2);
  EXPECT_EQ(Run("--bogus"), 2);
  EXPECT_EQ(Run("--fixed-step -1"), 2);
}

TEST_F(GameTree, ScriptedQuitEndsTheRun) {
  std::ofstream(m_dir / "input.txt") << "# quit at frame 5\n2 key left down\n3 key left up\n4 mouse 10 20 1\n5 quit\n";
  ASSERT_EQ(Run("--frames 1000 --input " + (m_dir / "input.txt").string()), 0) << m_stderr;
  EXPECT_NE(Find("Program end on"), std::string::npos);
  std::ofstream(m_dir / "bad.txt") << "1 key nosuchkey down\n";
  EXPECT_EQ(Run("--input " + (m_dir / "bad.txt").string()), 2);
}

TEST_F(GameTree, BadSkinsAreSkippedOneByOne) {
  const std::string folder = "Data/Maps_cars/Update1skins/";
  fs::remove(m_dir / (folder + "MS rookie works.tga"));
  std::ofstream(m_dir / (folder + "MS nosuchclass red.txt")) << "author = x\n";
  std::ofstream(m_dir / (folder + "MS nosuchclass red.tga")) << "x";
  std::ofstream(m_dir / (folder + "MSnospace.txt")) << "author = x\n";
  std::ofstream(m_dir / (folder + "MSnospace.tga")) << "x";
  std::ofstream(m_dir / (folder + "MS street odd.txt")) << "colour = red\n";
  std::ofstream(m_dir / (folder + "MS street odd.tga")) << "x";
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Skin '.\\Data\\Maps_cars\\Update1skins\\MS rookie works.txt' is missing corresponding image file (skipping)"),
            std::string::npos)
      << m_log;
  EXPECT_NE(Find("MS nosuchclass red.txt' is for unknown class (skipping)"), std::string::npos) << m_log;
  EXPECT_NE(Find("MSnospace.txt' has invalid name (skipping)"), std::string::npos) << m_log;
  EXPECT_NE(Find("Error in skin file '.\\Data\\Maps_cars\\Update1skins\\MS street odd.txt' (skipping)"),
            std::string::npos)
      << m_log;
}

TEST_F(GameTree, HudBlockOfAnUnknownClassIsSkipped) {
  Replace("Data/hud.ini", "ghost {\n  harbour 1 2\n}\nrookie {\n  harbour 150 7.5\n}\n");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Warning: Unknown racing class 'ghost'"), std::string::npos) << m_log;
  EXPECT_NE(Find("Loaded HUD parameters from"), std::string::npos);
}

TEST_F(GameTree, UnknownLanguageIsReportedAndEnglishUsed) {
  SetConfigLine("language", "klingon");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(m_stderr.find("Error: Unknown Language 'klingon' ignored"), std::string::npos) << m_stderr;
  EXPECT_NE(Find("Loaded strings file '.\\Data\\Languages\\English.bin'"), std::string::npos) << m_log;
  EXPECT_NE(ReadText(m_dir / "Config.ini").find("language = english\n"), std::string::npos);
}

TEST_F(GameTree, ConfigRoundTripThroughTheGame) {
  SetConfigLine("horizontalresolution", "800");
  SetConfigLine("verticalresolution", "600");
  SetConfigLine("texturequality", "1");
  SetConfigLine("tcpport", "4100");
  SetConfigLine("language", "Francais");
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Loaded strings file '.\\Data\\Languages\\Francais.bin'"), std::string::npos) << m_log;
  const std::string config = ReadText(m_dir / "Config.ini");
  for (const char* line : {"horizontalresolution = 800\n", "verticalresolution = 600\n", "texturequality = 1\n",
                           "tcpport = 4100\n", "udpport = 2001\n", "language = francais\n", "windowed = 1\n",
                           "ball_radius = 0.000\n", "ball_mass = 0.000\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

// A resolution no screen has, in Config.ini: the log names the file and the values, and the
// game starts at its default size of 640 x 480, which the configuration it saves then holds.
TEST_F(GameTree, AnImpossibleResolutionIsNamedAndTheGameOpensAtItsDefaultSize) {
  const struct {
    const char* width;
    const char* height;
  } kSizes[] = {{"99999999", "-5"}, {"0", "480"}, {"640", "20000"}};
  for (const auto& size : kSizes) {
    SetConfigLine("horizontalresolution", size.width);
    SetConfigLine("verticalresolution", size.height);
    ASSERT_EQ(Run(), 0) << m_stderr;
    const std::string named = std::string("Config file '.\\Config.ini': the resolution ") +
                              size.width + " x " + size.height +
                              " is no screen size; the game opens at 640 x 480";
    EXPECT_NE(Find(named), std::string::npos) << named << "\n" << m_log;
    EXPECT_NE(Find("Program end on"), std::string::npos) << m_log;
    const std::string config = ReadText(m_dir / "Config.ini");
    for (const char* line : {"horizontalresolution = 640\n", "verticalresolution = 480\n"})
      EXPECT_NE(config.find(line), std::string::npos)
          << size.width << " x " << size.height << ": " << line << config;
  }
}

// Every class of the sample data has gauge scales in hud.ini. Cut in half (in the middle of a
// block, as a truncated copy ends), the file is named as cut in the block it ends in, and each
// class after that block is named as one whose gauges are scaled from its car.
TEST_F(GameTree, EveryClassHasGaugeScalesAndACutHudFileIsNamed) {
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("Added class 'muscle'"), std::string::npos) << m_log;
  EXPECT_EQ(Find("have no gauge scales"), std::string::npos) << m_log;
  EXPECT_EQ(Find("the file is cut"), std::string::npos) << m_log;

  const std::string hud = ReadText(m_dir / "Data/hud.ini");
  const size_t cut = hud.size() / 2;
  // The blocks' class words in file order, and the block the cut falls in.
  std::vector<std::string> classes;
  size_t cutBlock = 0;
  for (size_t at = hud.find(" {\n"); at != std::string::npos; at = hud.find(" {\n", at + 1)) {
    const size_t start = hud.rfind('\n', at) + 1;
    if (start < cut) cutBlock = classes.size();
    classes.push_back(hud.substr(start, at - start));
  }
  ASSERT_GT(classes.size(), cutBlock + 1) << hud;
  Replace("Data/hud.ini", hud.substr(0, cut));
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("HUD parameters '.\\Data\\hud.ini' end inside the block of '" +
                 classes[cutBlock] + "': the file is cut there"),
            std::string::npos)
      << m_log;
  // The block the cut falls in keeps the tracks before the cut.
  for (size_t i = 0; i < classes.size(); ++i)
    if (i != cutBlock) {
      EXPECT_EQ(
          Find("have no gauge scales for class '" + classes[i] +
               "': its speed and rev "
               "gauges are scaled from its car's top speed and rev limit") != std::string::npos,
          i > cutBlock)
          << classes[i] << "\n"
          << m_log;
    }
  EXPECT_NE(Find("Loaded HUD parameters from"), std::string::npos) << m_log;
}

// What the game hands outside is UTF-8 in every language: a box of start-up (the sound device
// that does not open) with its caption in the player's language and the box of an installed
// bonus car, both on standard error in a headless run.
TEST_F(GameTree, MessageBoxesReachStandardErrorInUtf8InEveryLanguage) {
  struct Case {
    const char* word;     // Config.ini's language
    const char* caption;  // the error caption
    const char* sound;    // the sound device's box
    const char* bonus;    // the installed bonus car's box
  };
  const Case cases[] = {
      {"english", "Error", "Cannot open the sound device. The game goes on without sound.",
       "The bonus utfrod has been installed."},
      {"nederlands", "Fout",
       "Het geluidsapparaat kan niet worden geopend. Het spel gaat verder zonder geluid.",
       "De bonus utfrod is geïnstalleerd."},
      {"deutsch", "Fehler",
       "Das Audiogerät kann nicht geöffnet werden. Das Spiel läuft ohne Ton weiter.",
       "Der Bonus utfrod wurde installiert."},
      {"francais", "Erreur", "Impossible d'ouvrir le périphérique audio. Le jeu continue sans son.",
       "Le bonus utfrod a été installé."},
      {"italiano", "Errore",
       "Impossibile aprire il dispositivo audio. Il gioco continua senza suono.",
       "Il bonus utfrod è stato installato."},
      {"espagnol", "Error",
       "No se puede abrir el dispositivo de sonido. El juego sigue sin sonido.",
       "Se ha instalado el bonus utfrod."},
      {"polish", "Błąd", "Nie można otworzyć urządzenia dźwięku. Gra działa dalej bez dźwięku.",
       "Zainstalowano bonus utfrod."},
  };
  // The disk audio driver cannot open a file in a folder that does not exist: the sound device
  // does not open.
  const std::string noSound = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                              (m_dir.parent_path() / "no such folder" / "audio.raw").string() +
                              "' ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    TearDown();
    SetUp();
    SetConfigLine("language", c.word);
    SetConfigLine("sound", "1");
    const fs::path files = m_dir / "utfrod_files";
    fs::create_directories(files / "Data/Cars");
    fs::copy_file(m_dir / "Data/Cars/class_rookie.bin", files / "Data/Cars/class_utfrod.bin");
    std::string made;
    ASSERT_EQ(vqtest::RunTool("vqtool bonus-create car '" + files.string() + "' '" +
                                  (m_dir / "utfrod.car").string() + "'",
                              &made),
              0)
        << made;
    fs::remove_all(files);
    const std::string command = noSound + "'" + vqtest::BinDir() +
                                "'/Pindrel --headless --fixed-step 0.02 --frames 1 --data '" +
                                m_dir.string() + "'";
    ASSERT_EQ(vqtest::RunCommand(command, &m_stderr), 0) << m_stderr;
    EXPECT_NE(m_stderr.find(std::string(c.caption) + ": " + c.sound + "\n"), std::string::npos)
        << m_stderr;
    EXPECT_NE(m_stderr.find(std::string("Bonus: ") + c.bonus + "\n"), std::string::npos)
        << m_stderr;
    // Nothing of the game's one-byte set is left: the whole output reads as UTF-8.
    EXPECT_TRUE(VQcodepage_IsUtf8(m_stderr.c_str())) << m_stderr;
  }
}

// A text of the game's set leaves it in UTF-8 by what it is, even where its bytes would pass for
// UTF-8 too: the player "KRÓŁ" (bytes 'K' 'R' 0xD3 0x8D, which UTF-8 would read as "KRӍ") is
// logged as "KRÓŁ".
TEST_F(GameTree, APlayerNameInTheGamesSetIsLoggedAsItReads) {
  const std::string name = "KR\xD3\x8D";
  fs::copy_file(m_dir / "Data/Players/Driver.bin", m_dir / "Data/Players" / (name + ".bin"));
  SetConfigLine("player1", name);
  ASSERT_EQ(Run(), 0) << m_stderr;
  EXPECT_NE(Find("'KRÓŁ'"), std::string::npos) << m_log;
  EXPECT_EQ(Find("KR\xD3\x8D"), std::string::npos) << m_log;
  EXPECT_TRUE(VQcodepage_IsUtf8(m_log.c_str()));
}
