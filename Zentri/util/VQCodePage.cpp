/*
 * Converts between the game's one-byte character set and Unicode. Bytes 128 to 159 go through the
 * kHigh table, and every other byte is the code point of the same value. NextUtf8 decodes and
 * checks one UTF-8 sequence and PutUtf8 encodes one code point. The public functions combine
 * these: FromUtf8 stops at the first problem, Inward and ReadUtf8 put "?" for characters the set
 * lacks, and ToUtf8, Outward and FileText produce UTF-8.
 */
#include "Zentri/util/VQCodePage.h"

namespace {

// Bytes 128-159. 128 and 129-132 are the Western code page's (the game's fonts may draw the
// text cursor and the championship marks there instead).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x0104, 0x0105,
                                0x0106, 0x0107, 0x0118, 0x0119, 0x0152, 0x0141, 0x0142, 0x0143,
                                0x0144, 0x2018, 0x2019, 0x201C, 0x201D, 0x015A, 0x2013, 0x2014,
                                0x015B, 0x2122, 0x0179, 0x017A, 0x0153, 0x017B, 0x017C, 0x0178};

// Writes one to three bytes; its one caller passes only values from VQcodepage_ToUnicode, all
// below 0x10000. For example 0xE9 becomes 0xC3 0xA9.
void PutUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[*i]; false for a broken one.
bool NextUtf8(const unsigned char* s, size_t n, size_t* i, uint32_t* cp) {
  // On failure *i stays on the lead byte; VQcodepage_Inward steps over it, and VQcodepage_ReadUtf8
  // inspects it there.
  const unsigned char c = s[*i];
  if (c < 0x80) {
    *cp = c;
    ++*i;
    return true;
  }
  int more = 0;
  uint32_t v = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    more = 1, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    more = 2, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    more = 3, v = c & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The whole sequence must end before n: a two-byte lead as the last byte, where i = n - 1 and
  // more = 1, fails.
  if (*i + size_t(more) >= n) return false;
  for (int k = 1; k <= more; ++k) {
    const unsigned char d = s[*i + size_t(k)];
    if ((d & 0xC0) != 0x80) return false;
    v = (v << 6) | (d & 0x3F);
  }
  // Overlong forms are rejected (C0 80 decodes to 0, below the minimum 0x80), as are values past
  // 0x10FFFF and surrogates.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
  *i += size_t(more) + 1;
  *cp = v;
  return true;
}

}  // namespace

uint32_t VQcodepage_ToUnicode(uint8_t byte) {
  if (byte >= 128 && byte < 160) return kHigh[byte - 128];
  return byte;
}

int VQcodepage_FromUnicode(uint32_t codePoint) {
  if (codePoint < 128 || (codePoint >= 160 && codePoint < 256)) return int(codePoint);
  if (codePoint == 0) return -1;
  // Other code points are looked up among the 32 table slots, and a match in slot i gives byte 128
  // + i.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == codePoint) return 128 + i;
  return -1;
}

bool VQcodepage_FromUtf8(const std::string& utf8, std::string* out, uint32_t* bad, int* line) {
  out->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  int lineNumber = 1;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    if (!NextUtf8(s, n, &i, &cp)) {
      // A bad value of 0 marks a broken sequence rather than a missing character.
      if (bad) *bad = 0;
      if (line) *line = lineNumber;
      return false;
    }
    // A byte-order mark at the start is no character of the text.
    if (cp == 0xFEFF && out->empty()) continue;
    const int byte = VQcodepage_FromUnicode(cp);
    if (byte < 0) {
      if (bad) *bad = cp;
      if (line) *line = lineNumber;
      return false;
    }
    // The count rises after the newline itself is handled, so an error reports the line it occurs
    // on, counting from 1.
    if (cp == '\n') ++lineNumber;
    out->push_back(char(byte));
  }
  return true;
}

std::string VQcodepage_ToUtf8(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    const uint32_t cp = VQcodepage_ToUnicode(uint8_t(*p));
    // Table slots of 0 stand for nothing and come out as "?".
    PutUtf8(cp ? cp : '?', &out);
  }
  return out;
}

bool VQcodepage_IsUtf8(const char* text) {
  // A null text counts as valid.
  if (!text) return true;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (s[n]) ++n;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    if (!NextUtf8(s, n, &i, &cp)) return false;
  }
  return true;
}

std::string VQcodepage_Outward(const char* text) { return VQcodepage_ToUtf8(text); }

std::string VQcodepage_Inward(const char* utf8) {
  std::string out;
  if (!utf8) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  size_t n = 0;
  while (s[n]) ++n;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    if (!NextUtf8(s, n, &i, &cp)) {
      out.push_back('?');
      // Skips only the bad byte, so each stray continuation byte after it also becomes its own
      // "?".
      ++i;
      continue;
    }
    const int byte = VQcodepage_FromUnicode(cp);
    out.push_back(byte > 0 ? char(byte) : '?');
  }
  return out;
}

bool VQcodepage_ReadUtf8(const char* text, size_t field, std::string* out, bool* replaced) {
  if (!text) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (s[n]) ++n;
  std::string read;
  bool wide = false, lost = false;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    if (!NextUtf8(s, n, &i, &cp)) {
      // A lead byte whose sequence the end of the text cut short (all that follows it belongs
      // to it) is dropped; anything else is no UTF-8.
      const unsigned char c = s[i];
      const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // The cut-short sequence is dropped only when it would run past the end, a field size is
      // given, and the text fills that field with its terminator. With field 16, a 15-byte text
      // ending in lead byte 0xC5 at i = 14 needs 16 > 15 bytes, and 15 + 1 is not below 16, so it
      // is dropped.
      if (need == 0 || i + need <= n || n + 1 < field || field == 0) return false;
      for (size_t k = i + 1; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80) return false;
      break;
    }
    if (cp >= 0x80) wide = true;
    // The full-width forms of ASCII and the ideographic space read as their plain characters.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFF01 - 0x21;
    if (cp == 0x3000) cp = ' ';
    const int byte = VQcodepage_FromUnicode(cp);
    if (byte <= 0) lost = true;
    read.push_back(byte > 0 ? char(byte) : '?');
  }
  // A text of ASCII alone returns false and leaves *out unchanged.
  if (!wide) return false;
  *out = read;
  if (replaced) *replaced = lost;
  return true;
}

std::string VQcodepage_FileText(const char* text) {
  if (!text) return std::string();
  return VQcodepage_IsUtf8(text) ? std::string(text) : VQcodepage_ToUtf8(text);
}
