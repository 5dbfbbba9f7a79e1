// track-demo on every generated track: four cars drive two laps without leaving the world; the
// first run builds the terrain cache and a screenshot is a JPEG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/game_tree.h"

namespace fs = std::filesystem;

namespace {

// Parameterised by track name. Each test gets its own copy of the game data, so the runs cannot
// share terrain caches.
class TrackDemo : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Parameterised test names contain '/', which would nest directories. The pid keeps parallel
    // runs apart.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("vq_trackdemo_" + std::to_string(::getpid()) + "_" + name);
    // Clears anything left behind by an earlier run with the same pid and name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A private data tree: the demo writes the terrain caches into it.
    vqtest::CopyGameTree(fs::path(VQ_GAME_DIR) / "Data", dir_ / "Data");
    // Deleting the .vqt caches forces the first run to build the terrain, which the test expects
    // to see as "terrain built and saved".
    for (const auto& e : fs::directory_iterator(dir_ / "Data" / "Tracks"))
      if (e.path().extension() == ".vqt") fs::remove(e.path());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Counts occurrences anywhere in the text, not lines. Restarting at at + 1 also counts overlapping
// matches.
int CountLines(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_P(TrackDemo, FourCarsDriveTwoLapsWithoutLeavingTheWorld) {
  const std::string track = GetParam();
  std::string out;
  // Single quotes keep a temporary path that contains spaces as one shell argument.
  const int rc = vqtest::RunTool(
      "track-demo " + track + " --data '" + dir_.string() + "' --cars 4 --laps 2 --seconds 900",
      &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("left the world"), std::string::npos) << out;
  EXPECT_NE(out.find("terrain built and saved"), std::string::npos) << out;
  EXPECT_NE(out.find("all cars completed 2 laps"), std::string::npos) << out;
  EXPECT_EQ(CountLines(out, "starts its first lap"), 4) << out;
  // Four cars finishing two laps give at least eight lap completions.
  EXPECT_GE(CountLines(out, "completes lap"), 8) << out;
  EXPECT_TRUE(fs::exists(dir_ / "Data" / "Tracks" / (track + "_high.vqt")));
}

INSTANTIATE_TEST_SUITE_P(EveryTrack, TrackDemo,
                         ::testing::Values("harbour", "forest", "desert", "canyon", "city",
                                           "alpine"));

TEST_F(TrackDemo, ScreenshotOfTheLastFrameIsAJpeg) {
  std::string out;
  const fs::path shot = dir_ / "race.jpg";
  // RunCommand instead of RunTool, so the SDL variables can be set for the tool: an offscreen
  // display and dummy audio.
  const int rc =
      vqtest::RunCommand("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" + vqtest::BinDir() +
                             "'/track-demo city --data '" + dir_.string() +
                             "' --cars 2 --laps 1 --seconds 300 --shot '" + shot.string() + "'",
                         &out);
  EXPECT_EQ(rc, 0) << out;
  std::ifstream in(shot, std::ios::binary);
  unsigned char magic[3] = {};
  in.read(reinterpret_cast<char*>(magic), 3);
  // A JPEG starts with FF D8 FF. A missing file leaves magic all zero, so the test fails.
  EXPECT_TRUE(magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) << out;
}

TEST_F(TrackDemo, BadArgumentsAndUnknownTrackFail) {
  std::string out;
  // Missing or bad arguments exit with 2. A track that cannot be loaded exits with 1, which tells
  // the two cases apart.
  EXPECT_EQ(vqtest::RunTool("track-demo", &out), 2);
  EXPECT_EQ(vqtest::RunTool("track-demo city --cars 33", &out), 2);
  EXPECT_EQ(vqtest::RunTool("track-demo nowhere --data '" + dir_.string() + "'", &out), 1);
  EXPECT_NE(out.find("cannot load track 'nowhere'"), std::string::npos) << out;
}
