/*
 * Implements the device-independent parts of a sound buffer: its owned name, the release of PCM
 * data that duplicates may share through a malloc'ed counter, the PCM format record, and reading a
 * RIFF WAVE file. ReadWave frees any previous data, then walks the chunks after the "WAVE" mark.
 * It takes the format from "fmt " and the samples from "data", and skips every other chunk. The
 * samples of a ".vqw" file are unscrambled once the file is closed.
 */
#include "Zentri/devices/sound/VQSoundBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQscramble.h"

namespace {

// A "fmt " chunk must be exactly one of these two sizes; the 18-byte form adds the extra-size
// field read at offset 16.
constexpr uint32_t kFmtSizeShort = 16;  // the PCM format without its extra-size field
constexpr uint32_t kFmtSizeFull = 18;

// RIFF stores integers little-endian; the top byte is widened before its shift so that bit 31 does
// not pass through a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads exactly n bytes; false at a short read.
bool ReadExact(FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

}  // namespace

VQSoundBuffer::~VQSoundBuffer() { std::free(m_name); }

// The new copy is made before the old name is freed, so a failed copy leaves the old name in
// place.
bool VQSoundBuffer::SetName(const char* name) {
  char* copy = nullptr;
  if (name) {
    copy = VQstrdup(name);
    if (!copy) return false;
  }
  std::free(m_name);
  m_name = copy;
  return true;
}

void VQSoundBuffer::ReleaseData() {
  // When other holders remain (a count of 2 falling to 1, say), this buffer only drops its
  // pointers. The last holder, or a buffer never shared (no counter), zeroes and frees the data
  // and frees the counter.
  if (m_sharedCount && --*m_sharedCount > 0) {
    m_sharedCount = nullptr;
    m_data = nullptr;
    m_dataSize = 0;
    return;
  }
  if (m_data) {
    std::memset(m_data, 0, m_dataSize);
    std::free(m_data);
  }
  std::free(m_sharedCount);
  m_sharedCount = nullptr;
  m_data = nullptr;
  m_dataSize = 0;
}

// For example 2 channels of 16 bits at 44100 Hz give a block align of 4 and 176400 bytes a second.
VQWaveFormat VQsound_PcmFormat(uint32_t channels, uint32_t bits, uint32_t rate) {
  VQWaveFormat f;
  f.format_tag = WAVE_FORMAT_PCM;
  f.channels = static_cast<uint16_t>(channels);
  f.samples_per_sec = rate;
  f.bits_per_sample = static_cast<uint16_t>(bits);
  f.block_align = static_cast<uint16_t>(bits / 8 * channels);
  f.avg_bytes_per_sec = f.block_align * rate;
  f.extra_size = 0;
  return f;
}

bool VQSoundBuffer::ReadWave(const char* path, bool scrambledAllowed) {
  const VQFileType type = VQfile_TypeFromExtension(path);
  if (type != VQFILE_WAV && !(type == VQFILE_VQW && scrambledAllowed)) return VQerror_Fail(VQERR_FILE_TYPE);
  FILE* f = VQfile_Open(path, "rb");
  if (!f) return VQerror_Fail(VQERR_OPEN_INPUT);
  ReleaseData();
  // Every chunk size is checked against the bytes the file really has.
  std::fseek(f, 0, SEEK_END);
  const long fileSize = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  auto fail = [f](int32_t code) {
    std::fclose(f);
    return VQerror_Fail(code);
  };
  uint8_t head[12];
  if (fileSize < 12 || !ReadExact(f, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return fail(VQERR_FILE_TYPE);
  const uint32_t riffSize = Le32(head + 4);
  // Starting at 4 makes offset comparable with the RIFF size, which counts the "WAVE" mark. Each
  // chunk then adds its 8-byte header, its size and its pad byte, so a 7-byte chunk advances
  // offset by 16.
  uint64_t offset = 4;  // counts from the "WAVE" mark, as the RIFF size does
  bool formatRead = false;
  m_missingBytes = 0;
  while (offset < riffSize) {
    uint8_t chunk[8];
    if (!ReadExact(f, chunk, sizeof chunk)) return fail(VQERR_FILE_TYPE);
    uint32_t size = Le32(chunk + 4);
    const uint32_t pad = size & 1u;
    const long here = std::ftell(f);
    if (here < 0) return fail(VQERR_FILE_TYPE);
    const uint64_t left = uint64_t(fileSize - here);
    const bool data = std::memcmp(chunk, "data", 4) == 0;
    if (uint64_t(size) > left) {
      // Sample data that the file's end cuts short are read as far as they go, in whole
      // sample frames (the format must be known by then); any other chunk cut short fails.
      if (!data || !formatRead) return fail(VQERR_FILE_TYPE);
      // For example, 1003 bytes left with a block align of 4 keep 1000 bytes, and m_missingBytes
      // records how far the declared size exceeds that.
      const uint32_t whole = uint32_t(left - left % m_format.block_align);
      if (whole == 0) return fail(VQERR_FILE_TYPE);
      m_missingBytes = size - whole;
      size = whole;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size != kFmtSizeShort && size != kFmtSizeFull) return fail(VQERR_BAD_HEADER);
      // The array holds the longer form; a 16-byte chunk fills only its first 16 bytes.
      uint8_t b[kFmtSizeFull] = {};
      if (!ReadExact(f, b, size)) return fail(VQERR_FILE_TYPE);
      VQWaveFormat w;
      w.format_tag = Le16(b);
      w.channels = Le16(b + 2);
      w.samples_per_sec = Le32(b + 4);
      w.avg_bytes_per_sec = Le32(b + 8);
      w.block_align = Le16(b + 12);
      w.bits_per_sample = Le16(b + 14);
      w.extra_size = size == kFmtSizeFull ? Le16(b + 16) : 0;
      // Each of these later divides a size or a time.
      if (w.channels == 0 || w.samples_per_sec == 0 || w.block_align == 0) return fail(VQERR_BAD_HEADER);
      m_format = w;
      formatRead = true;
    } else if (data) {
      // A later "data" chunk replaces an earlier one.
      std::free(m_data);
      m_data = nullptr;
      m_dataSize = 0;
      // At least one byte is allocated, so an empty data chunk still yields a non-null pointer
      // rather than a false out-of-memory failure.
      uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
      if (!buffer) {
        std::fclose(f);
        return VQerror_Fail(VQERR_OUT_OF_MEMORY);
      }
      if (!ReadExact(f, buffer, size)) {
        std::free(buffer);
        return fail(VQERR_FILE_TYPE);
      }
      m_data = buffer;
      m_dataSize = size;
      // Cut-short data can only be the last chunk, so the walk stops here instead of reading
      // another header past the end.
      if (m_missingBytes > 0) break;  // the file ends here
    } else if (std::fseek(f, static_cast<long>(size), SEEK_CUR) != 0) {
      return fail(VQERR_FILE_TYPE);
    }
    if (pad && std::fseek(f, 1, SEEK_CUR) != 0) return fail(VQERR_FILE_TYPE);
    offset += 8 + uint64_t(size) + pad;
  }
  std::fclose(f);
  if (type == VQFILE_VQW && m_data) VQscramble(m_data, m_dataSize, nullptr, 0);
  return true;
}
