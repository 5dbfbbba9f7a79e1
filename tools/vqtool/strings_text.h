// The text form of a message-string table as strings-dump writes it and strings-compile reads
// it: the table's own text form (UTF-8 here, "\n" and "\t" in a text for newline and tab) with
// one escape more, "\xHH" (two hex digits) for a byte that the form cannot carry as a letter:
// the control bytes, the code page's slots that stand for nothing, "<" (it starts the next
// entry), white space and ":" in a key, a blank that begins a text, and a backslash that would
// otherwise start an escape. A dump compiles back to the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "Zentri/util/VQCodePage.h"

namespace vqtool_strings {

inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A key (key true) or a text of the game's set in the text form, UTF-8.
inline std::string Escape(const char* bytes, bool key) {
  std::string out;
  for (const char* p = bytes; *p; ++p) {
    const uint8_t b = uint8_t(*p);
    const char next = p[1];
    bool escape = b < 0x20 || b == 0x7F || VQcodepage_ToUnicode(b) == 0 || b == '<' ||
                  (b == '\\' && (next == 'n' || next == 't' || next == 'x'));
    if (key) {
      escape = escape || b == ' ' || b == ':';
    } else if (b == '\n' || b == '\t') {
      out += b == '\n' ? "\\n" : "\\t";
      continue;
    } else if (b == ' ' && p == bytes) {
      escape = true;  // the reader skips the white space after a tag
    }
    if (escape) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      const char one[2] = {char(b), 0};
      out += VQcodepage_ToUtf8(one);
    }
  }
  return out;
}

// Turns each "\xHH" of a key or text the table's reader gave into its byte, in place. False for
// "\x00" (a key or text ends at its first zero byte), the text then unchanged.
inline bool Unescape(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && IsHexDigit(s[i + 2]) &&
        IsHexDigit(s[i + 3])) {
      const char b = char(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
      if (b == 0) return false;
      out += b;
      i += 3;
    } else {
      out += s[i];
    }
  }
  s.swap(out);
  return true;
}

}  // namespace vqtool_strings
