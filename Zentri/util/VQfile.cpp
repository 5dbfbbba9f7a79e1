/*
 * Maps the engine's file operations onto the host file layer. Each path is resolved through
 * VQpath_Resolve before it reaches a host call, and host error numbers become engine codes in
 * g_VQerror. Opening a file for reading also checks its size against a ceiling chosen by its
 * extension. Folder listing passes straight to the VQwin32 scan. The token readers work on a
 * stream the caller has already opened, reading it one character at a time.
 */
#include "Zentri/util/VQfile.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "Zentri/platform/VQwin32.h"
#include "Zentri/util/VQerror.h"
#include "host/fs/fs.h"

namespace {

// The largest file of each kind the game reads, by the extension of its name: a ceiling well
// above anything the game's formats and tools make, so that a damaged or swapped file is
// refused before a reader allocates and reads it whole.
struct KindCeiling {
  const char* extensions;  // blank-separated, lower case
  int64_t bytes;
};
// 1024 * 1024 fits an int, and the products in the table below are int64_t because kMiB is.
constexpr int64_t kMiB = 1024 * 1024;
constexpr KindCeiling kCeilings[] = {
    // Settings, lists and descriptions: lines of at most a few thousand bytes.
    {"ini txt", 1 * kMiB},
    // Record files: classes, materials, profiles, tracks, computer drivers, message strings,
    // weather, car model stores.
    {"bin", 16 * kMiB},
    // Pictures: a 4096 x 4096 picture of 32 bits with its header.
    {"tga pcx jpg png bmp vqp", 65 * kMiB},
    // Scenes and meshes.
    {"vqo 3ds mdl wrl vqm", 256 * kMiB},
    // Samples read whole, and streams read piece by piece.
    {"wav vqw", 256 * kMiB},
    {"mp3 vq3", 1024 * kMiB},
};
// Every other file: what a whole read can hold.
constexpr int64_t kOtherCeiling = int64_t(INT32_MAX);

// Skips leading 't' and 'b', so "br", "r" and "r+" count as reading, while "a+" and "w+" do not
// and get no ceiling check.
bool IsReadMode(const char* mode) {
  while (*mode == 't' || *mode == 'b') ++mode;
  return *mode == 'r';
}

}  // namespace

// The extension is what follows the last dot. For example, "PIC.JPG" is lowered to "jpg", which is
// the third word of the picture row, giving 65 MiB.
int64_t VQfile_KindCeiling(const char* path) {
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  // A separator after the last dot means the dot belongs to a folder name, as in "data.v1/road",
  // so the file has no extension.
  if (!dot || std::strpbrk(dot, "\\/")) return kOtherCeiling;
  char extension[8];
  size_t n = 0;
  for (const char* c = dot + 1; *c; ++c) {
    // Room for at most 7 characters plus the NUL; a longer extension can match no row.
    if (n + 1 >= sizeof extension) return kOtherCeiling;
    extension[n++] = char(std::tolower(static_cast<unsigned char>(*c)));
  }
  extension[n] = 0;
  if (n == 0) return kOtherCeiling;
  for (const KindCeiling& kind : kCeilings) {
    const char* p = kind.extensions;
    // Walks the blank-separated words. strcspn gives each word's length, and the length is
    // compared too, so "jp" does not match "jpg".
    while (*p) {
      const size_t len = std::strcspn(p, " ");
      if (len == n && std::strncmp(p, extension, n) == 0) return kind.bytes;
      p += len;
      while (*p == ' ') ++p;
    }
  }
  return kOtherCeiling;
}

FILE* VQfile_Open(const char* path, const char* mode) {
  if (!path || !*path || !mode) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  int err = 0;
  // host::open_file reports the system error number through err; it is translated to an engine
  // code only on failure.
  FILE* f = host::open_file(VQpath_Resolve(path).c_str(), mode, &err);
  if (!f) {
    VQerror_FailFromSystem(err);
    return nullptr;
  }
  host::FileStatus status;
  // When the status cannot be read, the stream is returned without a size check. The ceiling is
  // chosen from the caller's path; only the host calls use the resolved path.
  if (IsReadMode(mode) && host::stat_open_file(f, &status) == 0 &&
      status.size > VQfile_KindCeiling(path)) {
    // The stream is closed before returning, so a refused file leaves no open handle.
    std::fclose(f);
    g_VQerror = VQERR_FILE_TOO_LARGE;
    return nullptr;
  }
  return f;
}

bool VQfile_Rename(const char* destination, const char* source) {
  if (!destination || !source) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // host::rename_path returns 0 or a system error number. The destination comes first, as in
  // VQfile_Rename's own arguments.
  int err = host::rename_path(VQpath_Resolve(destination).c_str(), VQpath_Resolve(source).c_str());
  switch (err) {
    case 0: return true;
    case ENOENT: return VQerror_Fail(VQERR_RENAME_MISSING);
    case EACCES:
    case EPERM: return VQerror_Fail(VQERR_RENAME_DENIED);
    case EINVAL: return VQerror_Fail(VQERR_INVALID_ARGUMENT);
    default: return VQerror_Fail(VQERR_SYSTEM);
  }
}

bool VQfile_MoveNew(const char* destination, const char* source) {
  // VQfile_Exists is also true when the destination's status cannot be read, so such a destination
  // is refused as well.
  if (VQfile_Exists(destination)) return VQerror_Fail(VQERR_RENAME_DENIED);
  return VQfile_Rename(destination, source);
}

bool VQfile_Stat(const char* path, VQFileStatus* status) {
  if (!path || !*path) return VQerror_Fail(VQERR_NO_SUCH_FILE);
  host::FileStatus st;
  int err = host::stat_path(VQpath_Resolve(path).c_str(), &st);
  // ENOTDIR covers a path that runs through a plain file, such as "a.txt/b".
  if (err == ENOENT || err == ENOTDIR) return VQerror_Fail(VQERR_NO_SUCH_FILE);
  if (err != 0) return VQerror_Fail(VQERR_FILE_ACCESS);
  // A null status makes this a pure existence test, which is how VQfile_Exists uses it.
  if (status) {
    status->size = st.size;
    status->isFolder = st.is_folder;
    status->modified = st.modified;
  }
  return true;
}

bool VQfile_Exists(const char* path) {
  // Success leaves g_VQerror untouched, but the second test is reached only after a failure, when
  // VQfile_Stat has just set it.
  return VQfile_Stat(path, nullptr) || g_VQerror != VQERR_NO_SUCH_FILE;
}

int32_t VQfile_Size(const char* path) {
  VQFileStatus st;
  // Any failure, even a missing file, is reported as 22, replacing the code VQfile_Stat set.
  if (!VQfile_Stat(path, &st) || st.size > INT32_MAX) {
    g_VQerror = VQERR_FILE_ACCESS;
    return -1;
  }
  return static_cast<int32_t>(st.size);
}

bool VQfile_Delete(const char* path) {
  if (!path || !*path) return VQerror_Fail(VQERR_NO_SUCH_FILE);
  int err = host::delete_file(VQpath_Resolve(path).c_str());
  switch (err) {
    case 0: return true;
    case ENOENT:
    case ENOTDIR: return VQerror_Fail(VQERR_NO_SUCH_FILE);
    case EACCES:
    case EPERM:
    case EISDIR: return VQerror_Fail(VQERR_ACCESS_DENIED);
    default: return VQerror_Fail(VQERR_SYSTEM);
  }
}

bool VQfile_MakeFolder(const char* path) {
  if (!path || !*path) return VQerror_Fail(VQERR_NO_SUCH_FILE);
  int err = host::make_folder(VQpath_Resolve(path).c_str());
  switch (err) {
    case 0: return true;
    case ENOENT: return VQerror_Fail(VQERR_NO_SUCH_FILE);
    case EEXIST: return VQerror_Fail(VQERR_ALREADY_EXISTS);
    default: return VQerror_Fail(VQERR_SYSTEM);
  }
}

namespace {
// One step of VQfile_MakePath: make the prefix unless it is "." / ".." or already there.
bool make_prefix(const char* prefix) {
  // "." and ".." always exist, so they are not created.
  if (std::strcmp(prefix, ".") == 0 || std::strcmp(prefix, "..") == 0) return true;
  // An empty prefix, from a leading backslash, skips the existence test and goes to
  // VQfile_MakeFolder, which refuses it with 37.
  if (*prefix && VQfile_Exists(prefix)) return true;
  return VQfile_MakeFolder(prefix);
}
}  // namespace

bool VQfile_MakePath(const char* path) {
  if (!path || !*path) return true;
  const size_t len = std::strlen(path);
  // copy holds 255 characters and the NUL.
  if (len > 255) return VQerror_Fail(VQERR_NAME_TOO_LONG);
  char copy[256];
  std::memcpy(copy, path, len + 1);
  // Cuts the copy at each separator in turn and restores the character afterwards. For "a\b\c"
  // this makes "a", then "a\b", and the final call after the loop makes "a\b\c".
  for (size_t i = 0; i < len; ++i) {
    if (copy[i] != '\\' && copy[i] != '/') continue;
    // A leading slash is the root of an absolute Linux path, which exists.
    if (i == 0 && copy[i] == '/') continue;
    char saved = copy[i];
    copy[i] = 0;
    bool ok = make_prefix(copy);
    copy[i] = saved;
    if (!ok) return false;
  }
  return make_prefix(copy);
}

VQFileType VQfile_TypeFromExtension(const char* name) {
  // The position in this table is the VQFileType value, so its order must follow the enum.
  static const char* const kExtensions[VQFILE_TYPE_COUNT] = {
      "unk", "tga", "pcx", "jpg", "vqo", "3ds", "txt", "vqp", "vqm",
      "wav", "vqw", "mp3", "vq3", "mdl", "wrl", "png", "bmp"};
  if (!name) return VQFILE_UNKNOWN;
  const size_t len = std::strlen(name);
  if (len < 3) return VQFILE_UNKNOWN;
  char ext[4];
  for (int i = 0; i < 3; ++i) {
    char c = name[len - 3 + i];
    // Lowers only ASCII capitals; other bytes are compared as they are.
    ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  ext[3] = 0;
  for (int t = 0; t < VQFILE_TYPE_COUNT; ++t) {
    if (std::strcmp(ext, kExtensions[t]) == 0) return static_cast<VQFileType>(t);
  }
  return VQFILE_UNKNOWN;
}

bool VQfile_FindFirst(VQFolderScan* scan, const char* folder) {
  // A null folder is resolved as the empty path.
  return VQwin32_FindFirst(scan, VQpath_Resolve(folder ? folder : "").c_str());
}

bool VQfile_FindNext(VQFolderScan* scan, VQFolderEntry* entry) { return VQwin32_FindNext(scan, entry); }

bool VQfile_FindClose(VQFolderScan* scan) { return VQwin32_FindClose(scan); }

void VQfile_SkipBlank(FILE* stream) {
  if (!stream) return;
  int c;
  do {
    c = std::fgetc(stream);
  } while (c == ' ' || c == '\t' || c == '\n');
  // At the end of the stream nothing is pushed back.
  if (c != EOF) std::ungetc(c, stream);
}

namespace {
bool read_until(FILE* stream, char* buffer, size_t n, int stop, bool consumeStop) {
  // n must leave room for the terminating NUL.
  if (!stream || !buffer || n == 0) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // For example, 'é' passed as a char can arrive as -23; it becomes 233, the value fgetc returns
  // for that byte.
  stop = static_cast<unsigned char>(stop);  // a char argument may arrive sign-extended
  size_t count = 0;
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) break;
    if (c == stop) {
      if (!consumeStop) std::ungetc(c, stream);
      break;
    }
    // The buffer already holds n - 1 characters. With n = 4 and "abcd", it keeps "abc", and 'd'
    // goes back to the stream.
    if (count + 1 >= n) {
      std::ungetc(c, stream);
      buffer[count] = 0;
      return false;
    }
    buffer[count++] = static_cast<char>(c);
  }
  buffer[count] = 0;
  return true;
}

int32_t read_string(FILE* stream, char* buffer, size_t n, int offset) {
  if (!stream || !buffer || n == 0) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return -1;
  }
  size_t count = 0;
  bool fits = true;
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) break;
    // The offset is subtracted modulo 256 before the terminator test, so with offset 127 a stored
    // 127 ends the string and a stored 225 becomes 98, 'b'.
    char ch = static_cast<char>((c - offset) & 0xff);
    if (ch == 0) break;
    if (count + 1 >= n) {
      fits = false;  // keep reading to the terminator, storing nothing more
      continue;
    }
    buffer[count++] = ch;
  }
  buffer[count] = 0;
  // count can pass INT32_MAX only with a buffer that large; the result must fit int32_t.
  if (!fits || count > INT32_MAX) {
    g_VQerror = VQERR_BUFFER_TOO_SMALL;
    return -1;
  }
  return static_cast<int32_t>(count);
}
}  // namespace

bool VQfile_ReadUntil(FILE* stream, char* buffer, size_t n, int stop) {
  return read_until(stream, buffer, n, stop, false);
}

bool VQfile_ReadLine(FILE* stream, char* buffer, size_t n) {
  return read_until(stream, buffer, n, '\n', true);
}

int32_t VQfile_ReadString(FILE* stream, char* buffer, size_t n) {
  return read_string(stream, buffer, n, 0);
}

int32_t VQfile_ReadScrambledString(FILE* stream, char* buffer, size_t n) {
  return read_string(stream, buffer, n, 127);
}
