// The generated computer-driver files hold a record for every driver any championship names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "QVX/shell/Championship.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;

TEST(GeneratedDrivers, EveryTrackFileHoldsEveryChampionshipDriver) {
  const fs::path data = fs::path(VQ_GAME_DIR) / "Data";
  ASSERT_TRUE(fs::is_directory(data));
  // Championships 0..9 name records up to 9 x 24 + 22, the grand championship up to 239.
  const uintmax_t needed = uintmax_t(CHAMP_MAX_ENTRIES) * AI_RECORD_SIZE;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("class_AI_", 0) != 0 || entry.path().extension() != ".bin") continue;
    ++files;
    EXPECT_GE(fs::file_size(entry.path()), needed) << name;
    EXPECT_EQ(fs::file_size(entry.path()) % AI_RECORD_SIZE, 0u) << name;
  }
  EXPECT_GT(files, 0u);
}

// A championship's standings hold drivers of its own class only: championship k (0 to 9) names
// the records k x 24 + 0..22, each of class k. The prize class (10) has drivers outside them,
// among them even records for a race of computer drivers alone.
TEST(GeneratedDrivers, EachChampionshipsDriversAreOfItsClass) {
  const fs::path file = fs::path(VQ_GAME_DIR) / "Data" / "class_AI_harbour.bin";
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size() % AI_RECORD_SIZE, 0u);
  VQscramble(bytes.data(), bytes.size(), nullptr, 0);
  const size_t records = bytes.size() / AI_RECORD_SIZE;
  auto classOf = [&](size_t i) { return Record_GetI32(bytes.data() + i * AI_RECORD_SIZE, AIREC_CLASS); };
  for (int32_t kind = 0; kind < 10; ++kind)
    for (size_t k = 0; k < 23; ++k)
      EXPECT_EQ(classOf(size_t(kind) * 24 + k), kind) << "championship " << kind << ", driver " << k;
  size_t evenPrize = 0;
  for (size_t i = 0; i < records; i += 2) evenPrize += classOf(i) == 10 ? 1 : 0;
  EXPECT_GE(evenPrize, 8u);
}
