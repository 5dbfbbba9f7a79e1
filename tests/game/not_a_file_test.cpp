// Data files that are no files to read: a fifo, a folder, or a file far larger than its kind can
// be, in place of a file a quick race (the main menu's race of computer drivers) reads. Pindrel
// runs headless on the test's own copy of the generated tree: it must end the run (a normal end,
// or start-up refused with exit code 1), never wait on the fifo's other end or read the large
// file whole, and its log must name the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/game_tree.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

enum Kind { FIFO, FOLDER, HUGE };
struct Case {
  const char* file;
  Kind kind;
  bool race;  // read only when the race loads: the run goes on to the race
};

// One file of each kind of reader, from start-up to the race (the race of seed 53 goes to the
// canyon with junior cars).
const Case kCases[] = {
    {"Config.ini", FIFO, false},
    {"Config.ini", HUGE, false},
    {"Data/Materials.bin", FIFO, false},
    {"Data/Materials.bin", FOLDER, false},
    {"Data/Players/Driver.bin", FIFO, false},
    {"Data/Cars/class_rookie.bin", FIFO, false},
    {"Data/Languages/English.bin", FIFO, false},
    {"Data/hud.ini", FIFO, false},
    {"Data/Music.ini", HUGE, false},
    {"Data/weather.bin", FIFO, false},
    {"Data/class_AI_alpine.bin", FIFO, false},
    {"Data/Maps_cars/Update1skins/MS gt works.txt", FIFO, false},
    {"Data/Maps_low/Menu_top.tga", FIFO, false},
    {"Data/Audio/menu_action.vqw", FIFO, false},
    {"Data/Audio/intro1.vq3", FIFO, false},
    {"Data/Tracks/canyon.bin", FIFO, true},
    {"Data/Tracks/canyon_cams.bin", FIFO, true},
    {"Data/Cars/default/tolvu_junior_std_mid.bin", FIFO, true},
    {"Data/Cars/junior_std/junior_std_2.vqo", FIFO, true},
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

class NotARegularFile : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    m_dir = fs::absolute(fs::path("game_trees") / ("NotARegularFile" + std::to_string(GetParam())));
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    // The fifo or the large file goes before the copy is kept or removed.
    std::error_code ec;
    fs::remove_all(m_dir / kCases[GetParam()].file, ec);
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  fs::path m_dir;
};

}  // namespace

TEST_P(NotARegularFile, IsRefusedAtOnceAndNamed) {
  const Case& c = kCases[GetParam()];
  const fs::path path = m_dir / c.file;
  fs::remove(path);
  if (c.kind == FIFO) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  if (c.kind == FOLDER) fs::create_directory(path);
  if (c.kind == HUGE) {
    std::ofstream(path) << "x";
    fs::resize_file(path, 1ull << 30);  // sparse: no gigabyte is written
  }
  std::string args = "--headless --seed 53 --fixed-step 0.2 ";
  if (c.race) {
    std::ofstream(m_dir / "race.txt")
        << "3 key space down\n4 key space up\n20 key space down\n21 key space up\n"
           "60 key space down\n61 key space up\n62 wait Race round starts\n3 quit\n";
    args += "--frames 300 --input '" + (m_dir / "race.txt").string() + "'";
  } else {
    args += "--frames 3";
  }
  std::string out;
  // The timeout only ends a run that waits for good (exit 124), which fails the test.
  const int rc = vqtest::RunCommand(
      "timeout 120 '" + vqtest::BinDir() + "'/Pindrel " + args + " --data '" + m_dir.string() + "'",
      &out);
  EXPECT_TRUE(rc == 0 || rc == 1) << c.file << ": exit " << rc << "\n" << out;
  const std::string log = vqtest::ReadText(m_dir / "qvxlog.txt");
  std::string name = Lower(c.file);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0)
    name.resize(name.size() - 4);
  EXPECT_NE(Lower(log).find(name), std::string::npos) << c.file << " is not named:\n" << log;
  // What is not read is not written over either.
  if (c.kind == FIFO) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NotARegularFile, ::testing::Range(size_t(0), std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = kCases[info.param].file;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           const Kind kind = kCases[info.param].kind;
                           return name + (kind == FIFO     ? "_fifo"
                                          : kind == FOLDER ? "_folder"
                                                           : "_huge");
                         });
