// Car model stores whose body no car can have: a mass, an inertia factor or a dimension far
// outside what the classes of the generated tree hold. The margin is a factor of ten each way:
// the tree's cars weigh 800 to 2400 kg, so 80 kg and 24000 kg are the last masses taken. Pindrel
// runs the quick race of seed 53 (junior cars on the canyon) on a copy whose junior store holds
// the value: the log names the file, the variable and its value, and no car races on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/include/tolvu.h"
#include "tests/support/game_tree.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

struct BodyCase {
  const char* variable;
  double value;
  bool taken;  // within the margin: the race runs on it
};

const BodyCase kBodyCases[] = {
    {"M_CAR", 1e-50, false},   {"M_CAR", 1e12, false}, {"M_CAR", 79.0, false},
    {"M_CAR", 24001.0, false}, {"K_YAW", 0.0, false},  {"DY_AXLES", 1e6, false},
    {"R_WHEEL", 1e-9, false},  {"M_CAR", 81.0, true},  {"M_CAR", 23999.0, true},
};

constexpr const char* kStore = "Data/Cars/default/tolvu_junior_std_mid.bin";

class CarBody : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    m_dir = fs::absolute(fs::path("game_trees") / ("CarBody" + std::to_string(GetParam())));
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override { vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR); }
  fs::path m_dir;
};

}  // namespace

TEST_P(CarBody, ValuesNoCarCanHaveAreRefusedAndNamed) {
  const BodyCase& c = kBodyCases[GetParam()];
  const fs::path store = m_dir / kStore;
  std::string bytes = vqtest::ReadText(store);
  ASSERT_EQ(bytes.size() % 8, 0u);
  const int type = bytes.size() / 8 == size_t(tolvu_GetModelDefinitionSize(1)) ? 1 : 2;
  const int k = tolvu_GetVarIndex(type, c.variable);
  ASSERT_GT(k, 0);
  uint64_t bits;
  std::memcpy(&bits, &c.value, 8);
  for (int b = 0; b < 8; ++b) bytes[size_t(k - 1) * 8 + size_t(b)] = char(bits >> (8 * b));
  std::ofstream(store, std::ios::binary | std::ios::trunc) << bytes;
  std::ofstream(m_dir / "race.txt")
      << "3 key space down\n4 key space up\n20 key space down\n21 key space up\n"
         "60 key space down\n61 key space up\n62 wait Race round starts\n3 quit\n";
  std::string out;
  const int rc =
      vqtest::RunCommand("timeout 120 '" + vqtest::BinDir() +
                             "'/Pindrel --headless --seed 53 --fixed-step 0.2 "
                             "--frames 300 --input '" +
                             (m_dir / "race.txt").string() + "' --data '" + m_dir.string() + "'",
                         &out);
  EXPECT_TRUE(rc == 0 || rc == 1) << "exit " << rc << "\n" << out;
  const std::string log = vqtest::ReadText(m_dir / "qvxlog.txt");
  const std::string named = std::string(c.variable) + " is ";
  const size_t at = log.find("tolvu_junior_std_mid.bin' is damaged: " + named);
  if (c.taken)
    EXPECT_EQ(at, std::string::npos) << log;
  else
    EXPECT_NE(at, std::string::npos) << c.variable << " = " << c.value << " is not named:\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Values, CarBody, ::testing::Range(size_t(0), std::size(kBodyCases)));
