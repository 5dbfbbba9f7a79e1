// Bonus archives at start-up: a car and a track made by vqtool are installed and found by the
// content scan of the same start; damaged and doctored archives are logged and left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QVX/shell/Program.h"
#include "tests/support/run_tool.h"
#include "Zentri/util/VQarchive.h"
#include "tests/support/game_tree.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; if the file is missing, the result is empty, so any later
// find on it fails its expectation.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Appends v low byte first; 2 becomes the bytes 02 00 00 00, the order the hand-built package
// below is written in.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

class BonusInstall : public ::testing::Test {
 protected:
  // Each test gets its own tree and work folder under a path made from the process id and test
  // name, wiped first so nothing from an earlier run with the same id remains. The game tree is
  // copied so tests may change it, and the working folder is saved because Start changes it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_bonus_" + std::to_string(::getpid())) / "tree" /
            info->name();
    m_work = fs::temp_directory_path() / ("qvx_bonus_" + std::to_string(::getpid())) / "work" /
             info->name();
    fs::remove_all(m_dir);
    fs::remove_all(m_work);
    fs::create_directories(m_dir);
    fs::create_directories(m_work);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    m_old = fs::current_path();
  }
  // The working folder is restored before deleting; on failure both folders are kept for
  // inspection.
  void TearDown() override {
    fs::current_path(m_old);
    if (!HasFailure()) {
      fs::remove_all(m_dir);
      fs::remove_all(m_work);
    }
  }
  // Makes an archive with vqtool from files of the game tree copied under new names.
  void MakeArchive(const char* kind, const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& out) {
    // The files are staged under their new names outside the game tree, so vqtool packs only them,
    // and the archive is written straight into the tree's top folder.
    const fs::path folder = m_work / (std::string(kind) + "_files");
    for (const auto& [from, to] : files) {
      fs::create_directories((folder / to).parent_path());
      fs::copy_file(m_dir / from, folder / to);
    }
    std::string text;
    // A failed ASSERT here returns only from this helper; the calling test goes on and starts the
    // program anyway.
    ASSERT_EQ(vqtest::RunTool("vqtool bonus-create " + std::string(kind) + " '" + folder.string() +
                                  "' '" + (m_dir / out).string() + "'",
                              &text),
              0)
        << text;
  }
  // The copied tree becomes the working folder, and the log is then read from it as qvxlog.txt.
  // EXPECT rather than ASSERT keeps the program returned; the caller must pass it to Stop.
  Program* Start() {
    fs::current_path(m_dir);
    ProgramOptions options;
    options.headless = true;
    auto* program = new Program(options);
    program->LoadLanguageStrings();
    EXPECT_TRUE(program->Initialize(0, nullptr)) << program->m_lastError;
    return program;
  }
  void Stop(Program* program) {
    program->Shutdown();
    delete program;
  }
  fs::path m_dir, m_work, m_old;
};

}  // namespace

TEST_F(BonusInstall, ACarAndATrackMadeByTheToolJoinTheContent) {
  MakeArchive("car", {{"Data/Cars/class_rookie.bin", "Data/Cars/class_bonusrod.bin"}},
              "bonusrod.car");
  MakeArchive("track",
              {{"Data/Tracks/menutrack_city.vqo", "Data/Tracks/menutrack_bonusring.vqo"},
               {"Data/class_AI_city.bin", "Data/class_AI_bonusring.bin"}},
              "bonusring.trk");
  // The stale text is 16 bytes long, so a size above 16 afterwards shows the file was replaced,
  // not kept.
  std::ofstream(m_dir / "bonusrod.ok") << "an older install";
  Program* p = Start();
  // 12 classes against the 11 of the damaged-archive test: the bonus car adds exactly one.
  EXPECT_EQ(p->m_classCount, 12u);
  EXPECT_NE(p->FindClassIndex("bonusrod"), PROGRAM_NOT_FOUND);
  bool track = false;
  for (uint32_t i = 0; i < p->m_trackCount; ++i)
    track |= std::string(p->m_tracks[i].name) == "bonusring";
  EXPECT_TRUE(track);
  Stop(p);
  // Installed archives are renamed so that the next start does not install them again; an
  // older ".ok" file is replaced.
  EXPECT_FALSE(fs::exists(m_dir / "bonusrod.car"));
  EXPECT_FALSE(fs::exists(m_dir / "bonusring.trk"));
  EXPECT_GT(fs::file_size(m_dir / "bonusrod.ok"), 16u);
  EXPECT_TRUE(fs::exists(m_dir / "bonusring.ok"));
  EXPECT_FALSE(fs::exists(m_dir / "bonusrod.vqa"));
  EXPECT_TRUE(fs::exists(m_dir / "Data/Cars/class_bonusrod.bin"));
  const std::string log = ReadText(m_dir / "qvxlog.txt");
  EXPECT_NE(log.find("Installed bonus car 'bonusrod'"), std::string::npos) << log;
  EXPECT_NE(log.find("Added track 'bonusring' (bonusring)"), std::string::npos);
}

TEST_F(BonusInstall, DamagedAndDoctoredArchivesInstallNothingAndKeepTheirNames) {
  // Plain text behind a four-letter prefix, which the start must report as not decompressible.
  std::ofstream(m_dir / "broken.car") << "VQBA this is not a compressed package";
  // A package whose second entry climbs out of the game folder, compressed properly.
  std::string package;
  // Layout built here: a u32 entry count, then for each entry a u32 record size, a u32 data size,
  // the zero-terminated name and the data. For "Data\first.txt" with "payload": 8 + 14 + 1 + 7 =
  // 30.
  PutU32(package, 2);
  for (const std::string name : {"Data\\first.txt", "..\\escaped.txt"}) {
    const std::string data = "payload";
    PutU32(package, uint32_t(8 + name.size() + 1 + data.size()));
    PutU32(package, uint32_t(data.size()));
    package += name;
    package += '\0';
    package += data;
  }
  std::ofstream(m_work / "evil.pkg", std::ios::binary) << package;
  // Compressed with the library itself, so decompression succeeds and the bad name is caught by
  // the entry check.
  ASSERT_TRUE(VQarchive_Compress((m_work / "evil.pkg").c_str(), (m_dir / "evil.trk").c_str()));
  Program* p = Start();
  // Still 11 classes: neither archive added anything.
  EXPECT_EQ(p->m_classCount, 11u);
  Stop(p);
  EXPECT_TRUE(fs::exists(m_dir / "broken.car"));
  EXPECT_TRUE(fs::exists(m_dir / "evil.trk"));
  // The harmless first entry is not written either: the whole archive is refused, as the log says,
  // nothing installed.
  EXPECT_FALSE(fs::exists(m_dir / "Data/first.txt"));
  // The ".." in the second name climbs one level, so a written file would land beside the tree.
  EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(m_dir / "broken.vqa"));
  EXPECT_FALSE(fs::exists(m_dir / "evil.vqa"));
  const std::string log = ReadText(m_dir / "qvxlog.txt");
  EXPECT_NE(log.find("Cannot decompress bonus car archive 'broken.car'"), std::string::npos) << log;
  EXPECT_NE(
      log.find(
          "Bonus track archive 'evil.trk' has a damaged or unsafe entry 1 (nothing installed)"),
      std::string::npos);
  // Absence of that message shows the start did see both archives.
  EXPECT_EQ(log.find("No new bonus"), std::string::npos) << "archives were found";
}
