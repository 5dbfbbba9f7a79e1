/*
 * Maps engine paths onto real POSIX paths and wraps file, folder and stream calls so that each
 * returns 0 or an errno value. resolve_path turns backslashes into slashes, then walks the
 * components, keeping exact names and otherwise taking a case-insensitive match from the folder;
 * after one component has no match, the rest keep their given spelling. open_file opens without
 * blocking, checks the file's kind, then clears O_NONBLOCK before wrapping the descriptor in a
 * stream. A folder scan reads and sorts every entry at open, read_folder hands them out in turn,
 * and close_folder frees the scan.
 */
#include "host/fs/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

// lstat, so a symbolic link whose target is gone still counts as present under its exact name.
bool exists_exact(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Only ASCII letters are folded; bytes above 127 must match exactly. Reaching 0 on one side ends
// the loop, because the bytes were already found equal.
bool ascii_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Looks for name in folder without regard to case; empty when nothing matches.
std::string find_case_insensitive(const std::string& folder, const std::string& name) {
  // An empty folder means the first component of a relative path, looked up in the working folder.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::string();
  std::string best;
  while (struct dirent* e = ::readdir(dir)) {
    if (!ascii_iequal(e->d_name, name.c_str())) continue;
    // Several matches resolve to the smallest in byte order: "Data" (0x44) wins over "data"
    // (0x64).
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string resolve_path(const char* path) {
  if (!path || !*path) return std::string();
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // A path that exists as given skips the component walk.
  if (exists_exact(p)) return p;

  const bool absolute = p[0] == '/';
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // Using <= picks up the text after the last slash. Empty components are dropped, so "a//b/"
  // splits into "a" and "b".
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) parts.emplace_back(p, start, end - start);
    start = end + 1;
  }

  std::string out = absolute ? "/" : "";
  bool missing = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    // The folder is taken before the slash is appended, so it is "" for the first component of a
    // relative path.
    std::string folder = out;
    if (!out.empty() && out.back() != '/') out += '/';
    // "." and ".." are kept as given. Once a component is missing, nothing below it can exist, so
    // no more folders are scanned.
    if (missing || comp == "." || comp == "..") {
      out += comp;
      continue;
    }
    if (exists_exact(out + comp)) {
      out += comp;
      continue;
    }
    std::string match = find_case_insensitive(folder, comp);
    if (match.empty()) {
      out += comp;
      missing = true;
    } else {
      out += match;
    }
  }
  // Puts back the trailing slash that the split dropped.
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

int stat_path(const char* real_path, FileStatus* out) {
  struct stat st;
  if (::stat(real_path, &st) != 0) return errno;
  if (out) {
    out->size = static_cast<int64_t>(st.st_size);
    out->is_folder = S_ISDIR(st.st_mode);
    out->modified = static_cast<int64_t>(st.st_mtime);
  }
  return 0;
}

int make_folder(const char* real_path) { return ::mkdir(real_path, 0777) == 0 ? 0 : errno; }
int change_folder(const char* real_path) { return ::chdir(real_path) == 0 ? 0 : errno; }

int delete_file(const char* real_path) { return ::unlink(real_path) == 0 ? 0 : errno; }

int delete_folder(const char* real_path) { return ::rmdir(real_path) == 0 ? 0 : errno; }

// The destination comes first here but second in rename.
int rename_path(const char* real_to, const char* real_from) {
  return ::rename(real_from, real_to) == 0 ? 0 : errno;
}

int sync_file(FILE* file) {
  if (!file) return EBADF;
  // fflush can fail without setting errno; EIO is reported then.
  if (std::fflush(file) != 0) return errno ? errno : EIO;
  return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

int sync_folder_of(const char* real_path) {
  std::string folder = real_path ? real_path : "";
  const size_t slash = folder.rfind('/');
  // The folder of "a/b" is "a", of "/x" is "/", and of "x" is ".".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

FILE* open_file(const char* real_path, const char* mode, int* err) {
  char m[16];
  size_t n = 0;
  // Only the characters in "rwa+bxe" are copied, so 't' and any others are dropped. One byte is
  // always left for the terminator.
  for (const char* c = mode ? mode : ""; *c && n + 1 < sizeof m; ++c) {
    if (std::strchr("rwa+bxe", *c)) m[n++] = *c;
  }
  m[n] = 0;
  if (n == 0 || !std::strchr("rwa", m[0])) {
    if (err) *err = EINVAL;
    return nullptr;
  }
  const bool update = std::strchr(m, '+') != nullptr;
  // For example, "a+" gives O_RDWR|O_CREAT|O_APPEND and "w" gives O_WRONLY|O_CREAT|O_TRUNC.
  int flags = m[0] == 'r'
                  ? (update ? O_RDWR : O_RDONLY)
                  : (update ? O_RDWR : O_WRONLY) | O_CREAT | (m[0] == 'w' ? O_TRUNC : O_APPEND);
  if (std::strchr(m, 'x')) flags |= O_EXCL;
  if (std::strchr(m, 'e')) flags |= O_CLOEXEC;
  // Without O_NONBLOCK, opening a fifo waits for its other end for good; with it, the open
  // returns at once and the file's kind is looked at before anything is read.
  const int fd = ::open(real_path, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    if (err) *err = errno;
    return nullptr;
  }
  struct stat st;
  int failure = ::fstat(fd, &st) == 0 ? 0 : errno;
  // Only modes that read insist on a regular file.
  if (failure == 0 && m[0] == 'r' && !S_ISREG(st.st_mode))
    failure = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  if (failure == 0) {
    const int now = ::fcntl(fd, F_GETFL);
    // Later reads and writes on the stream then block as usual.
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) failure = errno;
  }
  char fdmode[8];
  size_t k = 0;
  for (const char* c = m; *c && k + 1 < sizeof fdmode; ++c)
    if (*c != 'x') fdmode[k++] = *c;  // the file exists now: fdopen takes no 'x'
  fdmode[k] = 0;
  FILE* f = failure == 0 ? ::fdopen(fd, fdmode) : nullptr;
  if (!f) {
    // errno is taken from fdopen before close can change it; closing the descriptor keeps it from
    // leaking.
    if (failure == 0) failure = errno;
    ::close(fd);
    if (err) *err = failure;
    return nullptr;
  }
  return f;
}

int stat_open_file(FILE* file, FileStatus* out) {
  if (!file) return EBADF;
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return errno;
  if (out) {
    out->size = static_cast<int64_t>(st.st_size);
    out->is_folder = S_ISDIR(st.st_mode);
    out->modified = static_cast<int64_t>(st.st_mtime);
  }
  return 0;
}

struct FolderScan {
  struct Entry {
    std::string name;
    bool is_folder = false;
  };
  std::vector<Entry> entries;  // sorted at the start of the scan
  // Index of the entry read_folder returns next.
  size_t next = 0;
};

namespace {

// The listing's order: names compared byte by byte with the ASCII letters taken as capitals
// (so "_" comes after the letters), names that are equal that way in plain byte order.
bool listed_before(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb) return ca < cb;
  }
  // Names equal up to the shorter length sort shorter first: "ab" before "ABC". Names of equal
  // length that fold alike fall back to bytes, so "Ab" comes before "ab".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

FolderScan* open_folder(const char* real_path, int* err) {
  const std::string path = real_path && *real_path ? real_path : ".";
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (err) *err = errno;
    return nullptr;
  }
  FolderScan* scan = new FolderScan;
  for (;;) {
    // errno is cleared so that readdir's null at the end can be told apart from a failure.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) {
        const int failure = errno;
        ::closedir(dir);
        delete scan;
        if (err) *err = failure;
        return nullptr;
      }
      break;
    }
    FolderScan::Entry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.is_folder = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      const std::string full = path + "/" + e->d_name;
      entry.is_folder = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    scan->entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(scan->entries.begin(), scan->entries.end(),
            [](const FolderScan::Entry& a, const FolderScan::Entry& b) { return listed_before(a.name, b.name); });
  return scan;
}

int read_folder(FolderScan* scan, std::string* name, bool* is_folder) {
  // The failure here is negative, unlike the positive errno values the other functions return.
  if (!scan) return -EBADF;
  if (scan->next >= scan->entries.size()) return 0;
  const FolderScan::Entry& e = scan->entries[scan->next++];
  if (name) *name = e.name;
  if (is_folder) *is_folder = e.is_folder;
  return 1;
}

int close_folder(FolderScan* scan) {
  if (!scan) return EBADF;
  // The scan pointer must not be used after this call.
  delete scan;
  return 0;
}

}  // namespace host
