/*
 * Reads and writes a package: a little-endian 32-bit entry count, then entries that each hold a
 * 32-bit entry length, a 32-bit data size, a NUL-terminated name and the data. Open checks the
 * count against the file size and keeps the stream open. No index is kept: each lookup walks the
 * entry lengths from the first entry, and the name buffer m_name holds the name of the last header
 * read. Extract checks that name, writes through a ReplacingFile in chunks and commits, while
 * VQpackage_Write produces the same layout. Failures are reported through VQerror_Fail.
 */
#include "Zentri/util/VQPackageFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Zentri/util/VQbytes.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQStrings.h"

namespace {

// Header bytes of an entry before its name: entry length and data size.
constexpr uint64_t kEntryFixed = 8;
// The smallest sound entry: the two lengths and an empty name's terminator.
constexpr uint64_t kEntryMin = kEntryFixed + 1;
constexpr size_t kCopyChunk = 64 * 1024;

// Little-endian: bytes 01 00 00 00 give 1.
bool read_u32(std::FILE* f, uint32_t* v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool seek_to(std::FILE* f, uint64_t offset) {
  // fseek takes a long, so an offset past LONG_MAX fails instead of wrapping.
  return offset <= uint64_t(LONG_MAX) && std::fseek(f, long(offset), SEEK_SET) == 0;
}

}  // namespace

// Rejects a name that is empty, starts with a slash, holds a colon, has a ".." component or ends
// in a separator; "a/../b" fails, while "a/..b" passes.
bool VQpackage_IsSafeName(const char* name) {
  if (!name || !*name) return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  if (std::strchr(name, ':')) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      size_t len = size_t(p - component);
      if (len == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') return len > 0;  // a trailing separator names a folder, not a file
      component = p + 1;
    }
  }
}

VQPackageFile::VQPackageFile() : m_open(0), m_count(0), m_name(nullptr), m_stream(nullptr), m_fileSize(0) {}

VQPackageFile::~VQPackageFile() { Close(); }

void VQPackageFile::Close() {
  if (m_stream) std::fclose(m_stream);
  std::free(m_name);
  m_open = 0;
  m_count = 0;
  m_name = nullptr;
  m_stream = nullptr;
  m_fileSize = 0;
}

bool VQPackageFile::Open(const char* path) {
  Close();
  if (!path) return VQerror_Fail(VQERR_OPEN_INPUT);
  std::FILE* f = VQfile_Open(path, "rb");
  if (!f) return VQerror_Fail(VQERR_OPEN_INPUT);
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  uint32_t count = 0;
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return VQerror_Fail(VQERR_OPEN_INPUT);
  }
  // read_u32 runs first, so a file under 4 bytes fails before size - 4 could wrap. Each entry
  // needs at least 9 bytes, so a 100-byte file allows at most 96 / 9 = 10 entries.
  if (!read_u32(f, &count) || uint64_t(count) > (uint64_t(size) - 4) / kEntryMin) {
    // A folder opens as a stream too, but cannot be read: that is a file access error, not a
    // package with a bad header.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    return VQerror_Fail(unreadable ? VQERR_FILE_ACCESS : VQERR_BAD_HEADER);
  }
  // One buffer holds the longest allowed name plus its NUL, and every header read reuses it.
  m_name = static_cast<char*>(std::malloc(VQPACKAGE_MAX_PATH + 1));
  if (!m_name) {
    std::fclose(f);
    return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  }
  m_name[0] = '\0';
  m_stream = f;
  m_fileSize = uint64_t(size);
  m_count = count;
  m_open = 1;
  return true;
}

// Walks from the first entry to entry index by the entry lengths, checking each against the
// file's size, then reads that entry's data size and name into m_name.
bool VQPackageFile::ReadEntryHeader(uint32_t index, EntryHeader* header) {
  uint64_t pos = 4;
  uint32_t length = 0;
  for (uint32_t i = 0;; ++i) {
    if (!seek_to(m_stream, pos) || !read_u32(m_stream, &length)) return VQerror_Fail(VQERR_FILE_TYPE);
    // Each length must fit in the bytes left from pos, so pos never passes the file size and
    // m_fileSize - pos cannot wrap.
    if (length < kEntryMin || length > m_fileSize - pos) return VQerror_Fail(VQERR_FILE_TYPE);
    if (i == index) break;
    pos += length;
  }
  uint32_t dataSize = 0;
  if (!read_u32(m_stream, &dataSize)) return VQerror_Fail(VQERR_FILE_TYPE);

  // The name ends at a NUL inside the entry and fits the name buffer.
  const uint64_t room = length - kEntryFixed;
  size_t n = 0;
  for (;;) {
    // The name and its NUL must lie inside the entry, after the two lengths.
    if (n >= room) return VQerror_Fail(VQERR_FILE_TYPE);
    int c = std::fgetc(m_stream);
    if (c == EOF) return VQerror_Fail(VQERR_FILE_TYPE);
    if (c == 0) break;
    if (n >= VQPACKAGE_MAX_PATH) return VQerror_Fail(VQERR_NAME_TOO_LONG);
    m_name[n++] = char(c);
  }
  m_name[n] = '\0';
  const uint64_t used = kEntryFixed + n + 1;
  // The data must fit in what is left of the entry: with length 20 and name "ab", 8 + 3 = 11 bytes
  // are used, so the data size can be at most 9.
  if (uint64_t(dataSize) > uint64_t(length) - used) return VQerror_Fail(VQERR_FILE_TYPE);
  header->dataOffset = pos + used;
  header->dataSize = dataSize;
  return true;
}

bool VQPackageFile::GetEntry(uint32_t index, std::string* name, uint32_t* dataSize) {
  if (!m_open) return VQerror_Fail(VQERR_PACKAGE_NOT_OPEN);
  if (index >= m_count) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  EntryHeader h;
  if (!ReadEntryHeader(index, &h)) return false;
  if (name) *name = m_name;
  if (dataSize) *dataSize = h.dataSize;
  return true;
}

bool VQPackageFile::Extract(uint32_t index, const char* folder, bool makeFolders) {
  if (!m_open) return VQerror_Fail(VQERR_PACKAGE_NOT_OPEN);
  if (index >= m_count) return false;
  EntryHeader h;
  if (!ReadEntryHeader(index, &h)) return false;
  // The name is known only after ReadEntryHeader has filled m_name, so it is checked here.
  if (!VQpackage_IsSafeName(m_name)) return VQerror_Fail(VQERR_INVALID_ARGUMENT);

  // Packages made on any system may separate folders with either slash.
  std::string out;
  if (folder && *folder) {
    out = folder;
    out.push_back('\\');
  }
  // Every separator in the name becomes a backslash in the output path.
  for (const char* p = m_name; *p; ++p) out.push_back(*p == '/' ? '\\' : *p);
  if (out.size() > VQPACKAGE_MAX_PATH) return VQerror_Fail(VQERR_NAME_TOO_LONG);

  vqfileio::ReplacingFile file;
  // Folders are made only when the first open fails and makeFolders is set, and then the open is
  // tried once more.
  if (!file.Open(out.c_str())) {
    if (!makeFolders) return VQerror_Fail(VQERR_CREATE_OUTPUT);
    char parent[VQPACKAGE_MAX_PATH + 1];
    if (!VQpath_Folder(out.c_str(), parent, sizeof parent)) return VQerror_Fail(VQERR_CREATE_OUTPUT);
    if (parent[0] && !VQfile_MakePath(parent)) return VQerror_Fail(VQERR_CREATE_OUTPUT);
    if (!file.Open(out.c_str())) return VQerror_Fail(VQERR_CREATE_OUTPUT);
  }

  if (!seek_to(m_stream, h.dataOffset)) return VQerror_Fail(VQERR_FILE_TYPE);
  std::vector<char> chunk(kCopyChunk);
  uint64_t left = h.dataSize;
  while (left > 0) {
    size_t want = left < kCopyChunk ? size_t(left) : kCopyChunk;
    // A short read means the package ends before the entry's data does.
    if (std::fread(chunk.data(), 1, want, m_stream) != want) return VQerror_Fail(VQERR_FILE_TYPE);
    if (!file.Write(chunk.data(), want)) return false;
    left -= want;
  }
  // The output is complete only once Commit succeeds; every earlier return leaves it uncommitted.
  return file.Commit();
}

bool VQpackage_Write(const char* path, const std::vector<VQPackageItem>& items) {
  if (!path) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  if (items.size() > UINT32_MAX) return VQerror_Fail(VQERR_NOT_SUPPORTED);
  // Every item is checked before the file is opened, so bad input writes nothing.
  for (const VQPackageItem& item : items) {
    // An embedded NUL would end the name early when it is read back.
    if (!VQpackage_IsSafeName(item.name.c_str()) || item.name.find('\0') != std::string::npos)
      return VQerror_Fail(VQERR_INVALID_ARGUMENT);
    if (item.name.size() > VQPACKAGE_MAX_PATH) return VQerror_Fail(VQERR_NAME_TOO_LONG);
    // The entry length is 32 bits: for name "a", data up to UINT32_MAX - 10 bytes still fits,
    // since 8 + 1 + 1 + data must not exceed UINT32_MAX.
    if (uint64_t(item.data.size()) + kEntryFixed + item.name.size() + 1 > UINT32_MAX)
      return VQerror_Fail(VQERR_NOT_SUPPORTED);
  }
  vqfileio::ReplacingFile file;
  if (!file.Open(path)) return false;
  std::string head;
  VQbytes_AppendU32(head, uint32_t(items.size()));
  if (!file.Write(head.data(), head.size())) return false;
  for (const VQPackageItem& item : items) {
    head.clear();
    // The length covers both 32-bit fields, the name, its NUL and the data, which is exactly what
    // ReadEntryHeader adds to move to the next entry.
    VQbytes_AppendU32(head, uint32_t(kEntryFixed + item.name.size() + 1 + item.data.size()));
    VQbytes_AppendU32(head, uint32_t(item.data.size()));
    head.append(item.name);
    head.push_back('\0');
    if (!file.Write(head.data(), head.size())) return false;
    if (!file.Write(item.data.data(), item.data.size())) return false;
  }
  return file.Commit();
}
