// A test's own copy of the game's data tree, and the screenshots a run of the game wrote into it.
// The copy holds real files: nothing a test's run writes, renames or deletes can reach the tree it
// was copied from (the player's build/game).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

// The file's identity on its file system (its inode number; 0 when it does not exist): a file the
// game replaced by writing a new one and renaming it over the old gets a new one.
inline unsigned long long FileId(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (unsigned long long)st.st_ino : 0;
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

// The n-th (from 1) screenshot that a run wrote into `dir`, `before` being the names taken before
// the run; a path that does not exist (named after n) when the run wrote fewer.
inline std::filesystem::path NewScreenshot(const std::filesystem::path& dir,
                                           const std::set<std::string>& before, size_t n) {
  const std::vector<std::filesystem::path> fresh = NewScreenshots(dir, before);
  if (n >= 1 && n <= fresh.size()) return fresh[n - 1];
  return dir / ("no-new-screenshot-" + std::to_string(n) + ".jpg");
}

// The first `count` screenshot names (snapNNN.jpg) that are not in `taken`, in the order the game
// takes free names.
inline std::vector<std::string> FreeScreenshotNames(const std::set<std::string>& taken,
                                                    size_t count) {
  std::vector<std::string> names;
  for (int n = 1; n <= 999 && names.size() < count; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "snap%03d.jpg", n);
    if (!taken.count(name)) names.push_back(name);
  }
  return names;
}

}  // namespace vqtest
