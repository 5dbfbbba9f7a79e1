// A recording fake of the OpenGL entry-point table: every call is written as text
// ("glEnable(3553)", floats with %g, pointers as "p"; the value arrays of glMaterialfv,
// glLightfv, glFogfv and glLightModelfv as four numbers, the indices of glDrawElements as a
// list), so tests compare exact call sequences. A few queries answer: glGetString (version),
// glGetIntegerv (GL_MAX_LIGHTS 8, GL_MATRIX_MODE as last set), glGenTextures (1, 2, 3, ...),
// glGetError 0, glGetTexImage (level 0 of the bound name as its last glTexImage2D sent it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Zentri/devices/display/opengl/VQopengl.h"

namespace glrec {

// The call log, one vector shared by every file that includes this header, since an inline
// function has a single static; Install and Clear empty it.
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// Starts as VQGL_MODELVIEW; the glMatrixMode override sets it, glGetIntegerv(VQGL_MATRIX_MODE)
// reports it and Install resets it.
inline VQGLint& MatrixMode() {
  static VQGLint mode = VQGL_MODELVIEW;
  return mode;
}
// glGenTextures post-increments this, so names run 1, 2, 3 until Install sets it back to 1.
inline VQGLuint& NextTexture() {
  static VQGLuint next = 1;
  return next;
}
// Level 0 of each texture name as the last glTexImage2D sent it, for glGetTexImage.
inline std::map<VQGLuint, std::vector<uint8_t>>& TextureLevels() {
  static std::map<VQGLuint, std::vector<uint8_t>> levels;
  return levels;
}
// The name last passed to glBindTexture, 0 before any bind; TexImage2D and GetTexImage use it as
// their key into TextureLevels.
inline VQGLuint& BoundTexture() {
  static VQGLuint name = 0;
  return name;
}
// The 16 floats of the last glLoadMatrixf; Install does not reset them.
inline std::vector<float>& LastMatrix() {
  static std::vector<float> m(16, 0.0f);
  return m;
}
inline std::string& Version() {
  static std::string v = "2.1 recording fake";
  return v;
}

// Pointers become "p" or "null"; floats go through %g, so 1.0 prints "1" and 0.5 prints "0.5";
// integers, enums and uint8_t indices go through long long, so they print as numbers rather than
// characters.
template <typename T>
void Put(std::string& s, T v) {
  if constexpr (std::is_pointer_v<T>) {
    s += v ? "p" : "null";
  } else if constexpr (std::is_floating_point_v<T>) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    s += b;
  } else {
    s += std::to_string(static_cast<long long>(v));
  }
}

template <typename... A>
std::string Text(const char* symbol, A... a) {
  std::string s = symbol;
  s += "(";
  int k = 0;
  ((s += (k++ ? "," : ""), Put(s, a)), ...);
  s += ")";
  return s;
}

template <uint32_t I, typename F>
struct Rec;
template <uint32_t I, typename R, typename... A>
struct Rec<I, R(A...)> {
  static R Call(A... a) {
    Calls().push_back(Text(VQopengl_Symbol(I), a...));
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Reads v[0] to v[3], so v must point at four floats.
inline std::string Four(const char* symbol, VQGLenum a, VQGLenum b, const float* v) {
  return Text(symbol, a, b, v[0], v[1], v[2], v[3]);
}

inline void Install() {
// Every entry first gets the plain recorder; the lambdas below must follow this expansion because
// they overwrite some entries.
#define GLREC_SET(ret, name, symbol, params) g_VQgl.name = &Rec<VQGLI_##name, ret params>::Call;
  VQGL_FUNCTIONS(GLREC_SET)
#undef GLREC_SET
  g_VQgl.GetString = [](VQGLenum) -> const VQGLubyte* {
    Calls().push_back("glGetString");
    return reinterpret_cast<const VQGLubyte*>(Version().c_str());
  };
  g_VQgl.GetIntegerv = [](VQGLenum pname, VQGLint* out) {
    Calls().push_back(Text("glGetIntegerv", pname));
    if (pname == VQGL_MAX_LIGHTS) *out = 8;
    if (pname == VQGL_MATRIX_MODE) *out = MatrixMode();
  };
  g_VQgl.MatrixMode = [](VQGLenum mode) {
    Calls().push_back(Text("glMatrixMode", mode));
    MatrixMode() = VQGLint(mode);
  };
  g_VQgl.GenTextures = [](VQGLsizei n, VQGLuint* names) {
    Calls().push_back(Text("glGenTextures", n));
    for (VQGLsizei i = 0; i < n; ++i) names[i] = NextTexture()++;
  };
  g_VQgl.Materialfv = [](VQGLenum face, VQGLenum pname, const VQGLfloat* v) {
    Calls().push_back(Four("glMaterialfv", face, pname, v));
  };
  g_VQgl.Lightfv = [](VQGLenum light, VQGLenum pname, const VQGLfloat* v) {
    Calls().push_back(Four("glLightfv", light, pname, v));
  };
  g_VQgl.Fogfv = [](VQGLenum pname, const VQGLfloat* v) {
    Calls().push_back(Text("glFogfv", pname, v[0], v[1], v[2], v[3]));
  };
  g_VQgl.LightModelfv = [](VQGLenum pname, const VQGLfloat* v) {
    Calls().push_back(Text("glLightModelfv", pname, v[0], v[1], v[2], v[3]));
  };
  g_VQgl.BindTexture = [](VQGLenum target, VQGLuint name) {
    Calls().push_back(Text("glBindTexture", target, name));
    BoundTexture() = name;
  };
  g_VQgl.TexImage2D = [](VQGLenum target, VQGLint level, VQGLint internal, VQGLsizei w, VQGLsizei h,
                         VQGLint border, VQGLenum format, VQGLenum type, const void* pixels) {
    Calls().push_back(Text("glTexImage2D", target, level, internal, w, h, border, format, type, pixels));
    // Four bytes per pixel for VQGL_RGBA and three for any other format, e.g. 4 x 4 RGB = 48;
    // unpack alignment and skips are ignored.
    const size_t bytes = size_t(w) * size_t(h) * (format == VQGL_RGBA ? 4 : 3);
    if (level == 0 && pixels) {
      const auto* p = static_cast<const uint8_t*>(pixels);
      TextureLevels()[BoundTexture()].assign(p, p + bytes);
    }
  };
  g_VQgl.GetTexImage = [](VQGLenum target, VQGLint level, VQGLenum format, VQGLenum type, void* pixels) {
    Calls().push_back(Text("glGetTexImage", target, level, format, type, pixels));
    // operator[] adds an empty entry for a name with no upload, and then nothing is copied; the
    // stored size is copied whatever format is asked for.
    const std::vector<uint8_t>& stored = TextureLevels()[BoundTexture()];
    if (level == 0 && pixels) std::copy(stored.begin(), stored.end(), static_cast<uint8_t*>(pixels));
  };
  // The indices drawn, listed: "glDrawElements(4,6,5123,[0,1,2,2,3,0])".
  g_VQgl.DrawElements = [](VQGLenum mode, VQGLsizei count, VQGLenum type, const void* indices) {
    std::string s = Text("glDrawElements", mode, count, type);
    // Turns the closing ')' into ',' so the index list follows the count and type:
    // "glDrawElements(4,6,5123" then ",[...])".
    s.back() = ',';
    s += "[";
    for (VQGLsizei i = 0; i < count && indices; ++i) {
      if (i) s += ",";
      // Any type other than unsigned byte is read as 16-bit; null indices give "[]".
      if (type == VQGL_UNSIGNED_BYTE)
        Put(s, static_cast<const uint8_t*>(indices)[i]);
      else
        Put(s, static_cast<const uint16_t*>(indices)[i]);
    }
    s += "])";
    Calls().push_back(s);
  };
  g_VQgl.LoadMatrixf = [](const VQGLfloat* m) {
    Calls().push_back("glLoadMatrixf");
    LastMatrix().assign(m, m + 16);
  };
  // State is reset after the table is filled; Version and LastMatrix keep their values.
  Calls().clear();
  MatrixMode() = VQGL_MODELVIEW;
  NextTexture() = 1;
  TextureLevels().clear();
  BoundTexture() = 0;
}

inline void Clear() { Calls().clear(); }

// Calls whose text starts with one of the prefixes, in order.
inline std::vector<std::string> Only(std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const auto& c : Calls())
    for (const char* p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

inline size_t Count(const std::string& text) {
  size_t n = 0;
  // Counts only exact matches, adding 1 for each equal text.
  for (const auto& c : Calls()) n += c == text;
  return n;
}

}  // namespace glrec
