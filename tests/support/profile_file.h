// Changes a player profile file of a test's data tree the way the game's option pages would
// have left it: read, changed by the caller, written back as a new file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"

namespace vqtest {

inline void EditProfileFile(const std::filesystem::path& path,
                            const std::function<void(PlayerProfile&)>& change) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK)
      << path;
  change(profile);
  const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace vqtest
