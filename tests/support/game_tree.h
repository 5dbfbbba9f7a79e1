// A test's own copy of the game's data tree, and the screenshots a run of the game wrote into it.
// The copy holds real files: nothing a test's run writes, renames or deletes can reach the tree it
// was copied from (the player's build/game).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vqtest {

// The car classes of the generated data tree.
inline constexpr uint32_t kClasses = 11;

// What a run of the game leaves in its data folder for the player to read: its log and crash
// report. The player's own ones (play.sh writes a log into build/game) are no test's.
inline const char* const kRunLogs[] = {"qvxlog.txt", "Crashlog.txt"};

// Copies the tree `from` into `to` (created; an existing `to` is emptied first) file by file,
// without the logs of the player's own runs: a test that watches the log of the run it starts
// must not find another run's lines there before the game has begun its own log.
inline void CopyGameTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive);
  for (const char* log : kRunLogs) fs::remove(to / log, ec);
}

namespace detail {
inline bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (fa && fb) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    if (fa.gcount() != fb.gcount() ||
        !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  return fa.eof() && fb.eof();
}
}  // namespace detail

// Ends a test's copy of the data tree: a passed test's copy goes, a failed test's copy keeps, for
// a look, only what its runs wrote (new files and files that differ from the tree it was copied
// from: logs, screenshots, profiles, results); the unchanged game data (about 100 MB a copy)
// goes, so that failures do not fill the disk of a machine running many tests at once.
inline void EndCopy(const std::filesystem::path& copy, bool failed,
                    const std::filesystem::path& from) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!failed) {
    fs::remove_all(copy, ec);
    return;
  }
  std::vector<fs::path> same, folders;
  for (auto it = fs::recursive_directory_iterator(copy, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), copy, ec);
    if (it->is_directory(ec))
      folders.push_back(it->path());
    else if (it->is_regular_file(ec) && detail::SameBytes(it->path(), from / rel))
      same.push_back(it->path());
  }
  for (const fs::path& p : same) fs::remove(p, ec);
  // Deepest folders first: a folder left empty goes.
  std::sort(folders.rbegin(), folders.rend());
  for (const fs::path& p : folders)
    if (fs::is_empty(p, ec)) fs::remove(p, ec);
}

// EndCopy for every copy of the data tree (a folder holding "Data") at or below `root`; a passed
// test's `root` goes whole.
inline void EndCopies(const std::filesystem::path& root, bool failed,
                      const std::filesystem::path& from) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!failed) {
    fs::remove_all(root, ec);
    return;
  }
  if (fs::is_directory(root / "Data", ec)) {
    EndCopy(root, true, from);
    return;
  }
  std::vector<fs::path> children;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.is_directory(ec)) children.push_back(e.path());
  for (const fs::path& child : children) EndCopies(child, true, from);
}

// The file's identity on its file system (its inode number; 0 when it does not exist): a file the
// game replaced by writing a new one and renaming it over the old gets a new one.
inline unsigned long long FileId(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (unsigned long long)st.st_ino : 0;
}

// A file's identity taken before a run, the file held open until this goes: while it is held its
// inode number cannot be handed to a file the run makes, so a file replaced by a new one (even
// twice over, the second new file on the first one's freed number) always has another identity,
// and a file rewritten in place keeps it.
class HeldFileId {
 public:
  explicit HeldFileId(const std::filesystem::path& path)
      : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) m_id = (unsigned long long)st.st_ino;
  }
  ~HeldFileId() {
    if (m_fd >= 0) ::close(m_fd);
  }
  HeldFileId(const HeldFileId&) = delete;
  HeldFileId& operator=(const HeldFileId&) = delete;
  unsigned long long Id() const { return m_id; }

 private:
  int m_fd = -1;
  unsigned long long m_id = 0;
};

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
    char name[sizeof "snap-2147483648.jpg"];
    std::snprintf(name, sizeof name, "snap%03d.jpg", n);
    if (!taken.count(name)) names.push_back(name);
  }
  return names;
}

}  // namespace vqtest
