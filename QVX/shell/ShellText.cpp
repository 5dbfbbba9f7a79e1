/*
 * Implements the shell's text reader over a buffer held in memory, plus byte checks for log
 * output. ShellTextReader moves m_pos forward through the data, and Step adds one to the line
 * count at each line feed it passes. Words and values are copied into the caller's buffer, cut to
 * size - 1 characters and ended with a zero. High bytes count as text only when the code page maps
 * them to a nonzero character.
 */
#include "QVX/shell/ShellText.h"

#include <cstdio>
#include <cstring>

#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQfileio.h"

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

bool ShellTextReader::ReadWordImpl(char* out, size_t size, bool takeLast) {
  // With a zero size nothing is ever written to out. Otherwise out is left empty when no word is
  // found.
  if (size) out[0] = 0;
  while (m_pos < m_size && IsWhite(m_data[m_pos])) Step();
  if (m_pos >= m_size) return false;
  size_t n = 0;
  while (m_pos < m_size && !IsWhite(m_data[m_pos])) {
    // Characters past size - 1 are still consumed, just not stored, so an overlong word still
    // moves the reader past its end.
    if (n + 1 < size) out[n++] = m_data[m_pos];
    Step();
  }
  if (size) out[n] = 0;
  // Without takeLast, a word that runs to the end of the data returns false even though out holds
  // it. For "a b" with no line end, the second call stores "b" and returns false.
  return takeLast || m_pos < m_size;
}

bool ShellTextReader::ReadWord(char* out, size_t size) { return ReadWordImpl(out, size, false); }

bool ShellTextReader::ReadWordAtEnd(char* out, size_t size) { return ReadWordImpl(out, size, true); }

void ShellTextReader::SkipLine() {
  while (m_pos < m_size && m_data[m_pos] != '\n') ++m_pos;
  if (m_pos < m_size) Step();
}

void ShellTextReader::ReadValue(char* out, size_t size) {
  while (m_pos < m_size && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t')) ++m_pos;
  size_t n = 0;
  while (m_pos < m_size && m_data[m_pos] != '\n') {
    if (n + 1 < size) out[n++] = m_data[m_pos];
    ++m_pos;
  }
  if (m_pos < m_size) Step();
  // Only a carriage return that was actually stored is dropped, so "a\r\n" gives "a".
  if (n > 0 && out[n - 1] == '\r') --n;
  if (size) out[n] = 0;
}

// An empty word stops at its first byte and gives false.
bool ShellText_IsComment(const char* word) { return word[0] == '/' && word[1] == '/'; }

bool ShellText_ReadFile(const char* path, std::string& out) {
  return vqfileio::ReadWholeFile(path, out, 24);
}

bool ShellText_IsTextByte(unsigned char byte) {
  if (byte == '\t' || byte == '\r' || byte == '\n') return true;
  if (byte < 0x20 || byte == 0x7f) return false;
  return byte < 0x80 || VQcodepage_ToUnicode(byte) != 0;
}

size_t ShellText_FindNonText(const char* data, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i)
    if (!ShellText_IsTextByte(static_cast<unsigned char>(data[i]))) return i;
  return end;
}

std::string ShellText_Escaped(const char* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    // Tab, carriage return and line feed are text bytes, but they are escaped here too, so the
    // result stays on one log line.
    if (ShellText_IsTextByte(c) && c != '\n' && c != '\r' && c != '\t') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

bool ShellText_EndsInsideLine(const char* data, size_t size) {
  size_t tail = size;
  // For "x \r" the trim leaves "x", so the result is true. For "x\n  " it stops at the line feed,
  // so the result is false, as it is for empty data.
  while (tail > 0 && (data[tail - 1] == ' ' || data[tail - 1] == '\t' || data[tail - 1] == '\r'))
    --tail;
  return tail > 0 && data[tail - 1] != '\n';
}
