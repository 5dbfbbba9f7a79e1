// A test's own copy of the game's data tree, and the screenshots a run of the game wrote into it.
// The copy holds real files: nothing a test's run writes, renames or deletes can reach the tree it
// was copied from (the player's build/game).
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vqtest {

// Copies the tree `from` into `to` (created; an existing `to` is emptied first) file by file.
inline void CopyGameTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive);
}

// The names of the screenshots (snapNNN.jpg) in `dir`, in name order.
inline std::set<std::string> Screenshots(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 11 && n.rfind("snap", 0) == 0 && n.substr(7) == ".jpg") names.insert(n);
  }
  return names;
}

// The screenshots in `dir` that were not among `before` (taken before the run), in name order.
inline std::vector<std::filesystem::path> NewScreenshots(const std::filesystem::path& dir,
                                                         const std::set<std::string>& before) {
  std::vector<std::filesystem::path> fresh;
  for (const std::string& n : Screenshots(dir))
    if (!before.count(n)) fresh.push_back(dir / n);
  return fresh;
}

}  // namespace vqtest
