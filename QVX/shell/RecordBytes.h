// Little-endian field access for the game's fixed-size records (profiles, content records):
// every field is read and written by offset, never by copying a struct. The callers check
// that offset + 4 (or the field size) lies inside the record before they ask.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Zentri/util/VQbytes.h"

inline uint32_t Record_GetU32(const uint8_t* record, size_t offset) { return VQbytes_GetU32(record + offset); }
inline int32_t Record_GetI32(const uint8_t* record, size_t offset) { return int32_t(Record_GetU32(record, offset)); }
inline float Record_GetF32(const uint8_t* record, size_t offset) {
  const uint32_t u = Record_GetU32(record, offset);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void Record_PutU32(uint8_t* record, size_t offset, uint32_t value) {
  uint8_t* p = record + offset;
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}
inline void Record_PutI32(uint8_t* record, size_t offset, int32_t value) { Record_PutU32(record, offset, uint32_t(value)); }
inline void Record_PutF32(uint8_t* record, size_t offset, float value) {
  uint32_t u;
  std::memcpy(&u, &value, 4);
  Record_PutU32(record, offset, u);
}

// Copies the name stored in a fixed field of fieldSize bytes at offset into out (outSize bytes):
// the copy stops at the field's NUL or at its end and at outSize - 1 characters, and out is
// always terminated, so a name without terminator cannot run past its field.
inline void Record_GetName(char* out, size_t outSize, const uint8_t* record, size_t offset, size_t fieldSize) {
  if (outSize == 0) return;
  size_t n = 0;
  while (n < fieldSize && n + 1 < outSize && record[offset + n] != 0) {
    out[n] = char(record[offset + n]);
    ++n;
  }
  out[n] = 0;
}
// Stores name in a fixed field: cut to fieldSize - 1 characters, the rest of the field zero.
inline void Record_PutName(uint8_t* record, size_t offset, size_t fieldSize, const char* name) {
  std::memset(record + offset, 0, fieldSize);
  const size_t n = std::strlen(name);
  std::memcpy(record + offset, name, n < fieldSize ? n : fieldSize - 1);
}

// Checks of the values a record may hold, for the loaders that refuse a damaged file. Each
// returns true for a value the game can use; otherwise false, with what is wrong (the field's
// name, its offset and the value) added to *fault.
inline void Record_AddFault(std::string* fault, const char* format, const char* what, size_t offset,
                            double value) {
  if (!fault) return;
  char text[160];
  std::snprintf(text, sizeof text, format, what, offset, value);
  if (!fault->empty()) *fault += "; ";
  *fault += text;
}
// A stored name: characters of text up to its NUL (none when it fills the field) and zero
// bytes behind it to the field's end, as the writers store names.
inline bool Record_CheckName(const uint8_t* record, size_t offset, size_t fieldSize,
                             const char* what, std::string* fault) {
  size_t n = 0;
  while (n < fieldSize && record[offset + n] != 0) {
    const uint8_t c = record[offset + n];
    if (c < 0x20 || c == 0x7f) {
      Record_AddFault(fault, "%s (at %zu) holds the control byte %.0f", what, offset + n,
                      double(c));
      return false;
    }
    ++n;
  }
  for (; n < fieldSize; ++n)
    if (record[offset + n] != 0) {
      Record_AddFault(fault, "%s (at %zu) has the byte %.0f behind its end", what, offset + n,
                      double(record[offset + n]));
      return false;
    }
  return true;
}
// count floats from offset, each a number (no NaN or infinity) within least..most.
inline bool Record_CheckFloats(const uint8_t* record, size_t offset, size_t count, float least,
                               float most, const char* what, std::string* fault) {
  for (size_t i = 0; i < count; ++i) {
    const float v = Record_GetF32(record, offset + 4 * i);
    if (!std::isfinite(v) || v < least || v > most) {
      Record_AddFault(fault, "%s (at %zu) is %g", what, offset + 4 * i, double(v));
      return false;
    }
  }
  return true;
}
inline bool Record_CheckU32(const uint8_t* record, size_t offset, uint32_t least, uint32_t most,
                            const char* what, std::string* fault) {
  const uint32_t v = Record_GetU32(record, offset);
  if (v < least || v > most) {
    Record_AddFault(fault, "%s (at %zu) is %.0f", what, offset, double(v));
    return false;
  }
  return true;
}
// Bytes that must be zero (the unused parts of a record).
inline bool Record_CheckZero(const uint8_t* record, size_t offset, size_t size, const char* what,
                             std::string* fault) {
  for (size_t i = 0; i < size; ++i)
    if (record[offset + i] != 0) {
      Record_AddFault(fault, "%s (at %zu) holds %.0f", what, offset + i,
                      double(record[offset + i]));
      return false;
    }
  return true;
}
