// The race tracks of the sample data tree, built in code: for each circuit a closed centre line
// of its own shape, length and elevation, and from it the level road with kerbs, markings and
// a start/finish line, verges, barriers along the outer edge, scenery (trees, buildings,
// grandstands with a crowd), a sky dome, the sun light and the start-light gantry; the scene at
// three detail levels, the meta markers (grid, pit, podium, prize points, the computer-driver
// line with its borders, checkpoints), the settings record with its sound events, the cameras
// and the textures in the track's texture folders. The terrain cache is not written: the first
// load of a track builds and saves it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QVX/race/Track.h"
#include "QVX/shell/RecordBytes.h"
#include "tools/datagen/datagen.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQscramble.h"

namespace datagen {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRoadHalf = 6.0f;  // road half width, metres
constexpr float kKerb = 1.2f;      // kerb width
constexpr float kVerge = 14.0f;    // verge width beyond the kerb
constexpr float kPodiumBack = 9.0f;  // the winner's podium place, before the start line
constexpr float kBarrierHeight = 1.4f;
constexpr uint32_t kGridSlots = 32;

// The landscape a circuit runs through: its scenery, the textures of its verges and the land
// beyond.
enum class Landscape { Harbour, Forest, Desert, Canyon, City, Alpine };

// The shape of one circuit: radius with two harmonics and elevation. The road lies level across,
// in bends too: most bends of these loops turn left, and a road banked into them leaned the car
// to the left for most of the lap, so that a car running straight with no steering turned down
// the slope as if steered (the bends' speed is the computer drivers' to keep, not the road's).
struct CircuitSpec {
  const char* name;
  float radius;
  float a1, k1, p1;  // radius harmonic 1: amplitude (fraction), order, phase
  float a2, k2, p2;
  float stretch;                      // y scale of the loop
  float hills, hillOrder, hillPhase;  // elevation amplitude (m), order, phase
  uint8_t ground[3];                  // verge colour
  uint32_t trees, buildings;
  Landscape land;  // what lies beyond the barriers
};

// The alpine's start lies on the top of its climb: its grid stands level along the road too (on
// the climb a car run straight turned as the bend turned the slope across it, and stood rolling
// back on its grid place).
// clang-format off
const CircuitSpec kCircuits[] = {
    // name       radius  a1  k1  p1    a2  k2  p2  stretch hills order phase verge colour   trees buildings
    {"harbour",  95.0f, 0.18f, 2, 0.3f, 0.06f, 3, 1.0f, 0.70f,  1.5f, 1, 0.0f, {70, 120, 60},  30, 14, Landscape::Harbour},
    {"forest",  120.0f, 0.22f, 3, 0.0f, 0.05f, 5, 0.4f, 1.00f,  6.0f, 2, 0.5f, {40, 100, 40},  90,  4, Landscape::Forest},
    {"desert",  160.0f, 0.10f, 2, 1.2f, 0.08f, 4, 0.2f, 1.30f,  3.0f, 1, 1.5f, {200, 170, 110}, 10,  6, Landscape::Desert},
    {"canyon",  120.0f, 0.15f, 4, 0.9f, 0.05f, 2, 0.0f, 0.90f,  5.0f, 2, 2.0f, {150, 90, 60},   20,  4, Landscape::Canyon},
    {"city",     85.0f, 0.12f, 4, 0.0f, 0.08f, 2, 0.8f, 1.10f,  0.8f, 1, 0.0f, {90, 95, 90},    12, 40, Landscape::City},
    {"alpine",  130.0f, 0.20f, 3, 0.6f, 0.07f, 2, 1.7f, 0.85f, 12.0f, 1, 1.5708f, {60, 110, 70},   70,  8, Landscape::Alpine},
};
// clang-format on

// The texture of a landscape's verges and of the land beyond its scenery.
const char* VergeTexture(Landscape land) {
  switch (land) {
    case Landscape::Harbour: return "grass.tga";
    case Landscape::Desert: return "sand.tga";
    case Landscape::Canyon: return "gravel.tga";
    case Landscape::City: return "gravel.tga";
    default: return "grass.tga";
  }
}
const char* FloorTexture(Landscape land) {
  switch (land) {
    case Landscape::Harbour: return "water.tga";
    case Landscape::Forest: return "leaves.tga";
    case Landscape::Desert: return "sand.tga";
    case Landscape::Canyon: return "earth.tga";
    case Landscape::City: return "road.tga";
    default: return "snow.tga";
  }
}

struct Sample {
  VQVector p;   // centre
  VQVector t;   // unit tangent (ground plane)
  VQVector n;   // unit left normal (ground plane)
  float s = 0;  // distance along the loop
};

std::vector<Sample> CentreLine(const CircuitSpec& c, uint32_t count) {
  std::vector<Sample> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    const float th = 2.0f * kPi * float(i) / float(count);
    const float r =
        c.radius * (1.0f + c.a1 * std::cos(c.k1 * th + c.p1) + c.a2 * std::sin(c.k2 * th + c.p2));
    // The loop runs counter-clockwise; its start (th = 0) is on the +x side heading +y.
    out[i].p = VQVector(
        r * std::cos(th), c.stretch * r * std::sin(th),
        c.hills * std::sin(c.hillOrder * th + c.hillPhase) - c.hills * std::sin(c.hillPhase));
  }
  float s = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const VQVector& a = out[(i + count - 1) % count].p;
    const VQVector& b = out[(i + 1) % count].p;
    VQVector t(b.x - a.x, b.y - a.y, 0);
    t.Normalize();
    out[i].t = t;
    out[i].n = VQVector(-t.y, t.x, 0);
    out[i].s = s;
    const VQVector& next = out[(i + 1) % count].p;
    s += std::sqrt((next.x - out[i].p.x) * (next.x - out[i].p.x) +
                   (next.y - out[i].p.y) * (next.y - out[i].p.y));
  }
  return out;
}

// A point across the road at lateral offset d (positive: left), `lift` above the road surface.
VQVector Across(const Sample& s, float d, float lift = 0.0f) {
  return VQVector(s.p.x + s.n.x * d, s.p.y + s.n.y * d, s.p.z + lift);
}

float LoopLength(const std::vector<Sample>& line) {
  const VQVector& a = line.back().p;
  const VQVector& b = line.front().p;
  return line.back().s + std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

// A mesh under construction: positions, normals, texture coordinates and triangles.
struct MeshData {
  std::vector<VQVector> v;
  std::vector<VQVector> nrm;
  std::vector<float> uv;
  std::vector<uint16_t> idx;
  std::vector<uint16_t> mat;

  uint16_t Add(const VQVector& p, float u, float w, const VQVector& normal = VQVector(0, 0, 1)) {
    v.push_back(p);
    nrm.push_back(normal);
    uv.push_back(u);
    uv.push_back(w);
    return uint16_t(v.size() - 1);
  }
  void Tri(uint16_t a, uint16_t b, uint16_t c, uint16_t m = 0) {
    idx.insert(idx.end(), {a, b, c});
    mat.push_back(m);
  }
  // A quad a-b-c-d, counter-clockwise seen from its front.
  void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t m = 0) {
    Tri(a, b, c, m);
    Tri(a, c, d, m);
  }
  bool Full() const { return v.size() > 60000; }
};

VQMattable* Table(const std::vector<std::pair<std::string, const char*>>& materials,
                  const std::vector<VQColor>& colours) {
  VQMattable* t = VQMattable::Create(0);
  t->Resize(uint32_t(materials.size()));
  for (size_t i = 0; i < materials.size(); ++i) {
    VQMaterial* m = VQMaterial::Create(materials[i].first.c_str());
    m->SetDefaults();
    m->m_diffuse = colours[i];
    m->m_ambient = VQColor(colours[i].r * 0.6f, colours[i].g * 0.6f, colours[i].b * 0.6f, 1.0f);
    if (materials[i].second) {
      SetModulatedTexture(m, materials[i].second);
    }
    t->Set(m, uint32_t(i));
  }
  return t;
}

VQGeosetNode* Node(const std::string& name, const MeshData& d, VQMattable* table, bool collider,
                   uint8_t alpha = 0xFF, float secondScale = 0.0f) {
  VQMesh* mesh =
      VQMesh::Create(uint32_t(d.v.size()), uint32_t(d.idx.size() / 3), 0, true, true, true);
  VQGeoset* g = VQGeoset::Create();
  if (!mesh || !g) Fail("out of memory building " + name);
  for (size_t i = 0; i < d.v.size(); ++i) {
    mesh->m_positions[i] = d.v[i];
    mesh->m_normals[i] = d.nrm[i];
    mesh->m_uv0[2 * i] = d.uv[2 * i];
    mesh->m_uv0[2 * i + 1] = d.uv[2 * i + 1];
  }
  // A second texture stage's own coordinates: the first ones scaled, so that its picture
  // repeats at another pace.
  if (secondScale > 0.0f) {
    mesh->m_uv1 = static_cast<float*>(std::calloc(d.uv.size(), sizeof(float)));
    if (!mesh->m_uv1) Fail("out of memory building " + name);
    for (size_t i = 0; i < d.uv.size(); ++i) mesh->m_uv1[i] = d.uv[i] * secondScale;
  }
  std::memcpy(mesh->m_indices, d.idx.data(), d.idx.size() * sizeof(uint16_t));
  // Vertex colours: the diffuse colour of the material of a triangle that uses the vertex
  // (packed as the scene file stores them, red in bits 16-23, blue in the low byte), with the
  // given alpha (a see-through surface's vertices carry its opacity).
  for (size_t t = 0; t < d.mat.size(); ++t) {
    const VQColor& c = table->m_slots[d.mat[t] < table->m_count ? d.mat[t] : 0]->m_diffuse;
    const uint32_t packed = uint32_t(alpha) << 24 | uint32_t(c.r * 255.0f) << 16 |
                            uint32_t(c.g * 255.0f) << 8 | uint32_t(c.b * 255.0f);
    for (int k = 0; k < 3; ++k) mesh->m_colours[d.idx[3 * t + size_t(k)]] = packed;
  }
  for (size_t t = 0; t < d.mat.size(); ++t) mesh->SetMaterialOf(uint32_t(t), d.mat[t]);
  if (collider) mesh->m_flags |= VQMESH_COLLIDER;
  g->AddLevel(mesh, 100000.0f);
  g->GetBoundingSphere(g->m_centre, g->m_radius);
  auto* node = new VQGeosetNode(g, 0);
  node->SetName(name.c_str());
  node->SetMattable(table);
  return node;
}

// The one-material tables of the file being built, by material name: a scene file keeps one
// material per name (a reader takes the newest of a name), so nodes of one look share a table.
std::map<std::string, VQMattable*> g_tables;

VQGeosetNode* Simple(const std::string& name, const MeshData& d, const std::string& material,
                     const char* texture, VQColor colour, bool collider) {
  VQMattable*& table = g_tables[material];
  if (!table) table = Table({{material, texture}}, {colour});
  return Node(name, d, table, collider);
}

// A strip between two lateral offsets along the whole loop (closed), u across, v along.
void Strip(MeshData& m, const std::vector<Sample>& line, float from, float to, float liftFrom,
           float liftTo, float uScale, float vScale) {
  const uint16_t base = uint16_t(m.v.size());
  const uint32_t n = uint32_t(line.size());
  for (uint32_t i = 0; i <= n; ++i) {
    const Sample& s = line[i % n];
    const float along = (i == n ? LoopLength(line) : s.s) * vScale;
    m.Add(Across(s, from, liftFrom), 0.0f, along);
    m.Add(Across(s, to, liftTo), uScale, along);
  }
  // from < to means the strip runs from the right to the left edge.
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t a = uint16_t(base + 2 * i), b = uint16_t(a + 1), c = uint16_t(a + 3),
                   d = uint16_t(a + 2);
    if (from < to)
      m.Quad(a, d, c, b);
    else
      m.Quad(a, b, c, d);
  }
}

void Box(MeshData& m, const VQVector& centre, float hx, float hy, float h, float yaw,
         uint16_t material = 0) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  auto at = [&](float x, float y, float z) {
    return VQVector(centre.x + x * c - y * s, centre.y + x * s + y * c, centre.z + z);
  };
  const VQVector corners[4] = {at(-hx, -hy, 0), at(hx, -hy, 0), at(hx, hy, 0), at(-hx, hy, 0)};
  for (int k = 0; k < 4; ++k) {
    const VQVector& p = corners[k];
    const VQVector& q = corners[(k + 1) % 4];
    VQVector out(q.y - p.y, -(q.x - p.x), 0);
    out.Normalize();
    const uint16_t a = m.Add(p, 0, 0, out), b = m.Add(q, 1, 0, out);
    const uint16_t cc = m.Add(VQVector(q.x, q.y, q.z + h), 1, 1, out),
                   d = m.Add(VQVector(p.x, p.y, p.z + h), 0, 1, out);
    m.Quad(a, b, cc, d, material);
  }
  uint16_t top[4];
  for (int k = 0; k < 4; ++k)
    top[k] = m.Add(VQVector(corners[k].x, corners[k].y, corners[k].z + h), float(k & 1),
                   float(k >> 1), VQVector(0, 0, 1));
  m.Quad(top[0], top[1], top[2], top[3], material);
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
float Rand01(uint32_t& seed) {
  return float((seed = Hash(seed + 0x9e3779b9U)) & 0xFFFFFF) / float(0x1000000);
}

// ---- landscapes -----------------------------------------------------------------------------

// The ground distance from p to the nearest sample of the centre line.
float DistanceToLine(const std::vector<Sample>& line, const VQVector& p) {
  float best = 1e12f;
  for (const Sample& s : line)
    best = std::min(best, (s.p.x - p.x) * (s.p.x - p.x) + (s.p.y - p.y) * (s.p.y - p.y));
  return std::sqrt(best);
}

// Smooth variation along the loop (0..1) for the heights of walls and ridges.
float Along(float s, float length, uint32_t seed) {
  const float th = 2.0f * kPi * s / length;
  const float a = float(seed % 7), b = float(seed % 5);
  return 0.5f + 0.22f * std::sin(3.0f * th + a) + 0.16f * std::sin(7.0f * th + b) +
         0.1f * std::sin(13.0f * th + a + b);
}

// One row of a profile across the land beside the road: lateral distance beyond the barrier,
// height above the road (or above zero when absolute), and how much the height varies along
// the loop.
struct Row {
  float d, z, vary;
  bool absolute;
};

// A surface along the loop on one side (1 left, -1 right) through the rows, textured along the
// loop and up the rows; tileU and tileV are the metres one texture repeat covers. A point that
// would come near another stretch of the road is lowered below the ground there.
void Profile(MeshData& m, const std::vector<Sample>& line, const std::vector<Sample>& fine,
             int side, const std::vector<Row>& rows, float tileU, float tileV, uint32_t seed,
             uint16_t material) {
  const uint32_t n = uint32_t(line.size());
  const float length = LoopLength(line);
  const float clear = kRoadHalf + kKerb + kVerge + 1.0f;
  const uint16_t base = uint16_t(m.v.size());
  for (uint32_t i = 0; i <= n; ++i) {
    const Sample& s = line[i % n];
    const float along = (i == n ? length : s.s);
    const float vary = Along(along, length, seed);
    const float jitter = float(Hash(seed * 131u + i % n) % 1000) / 1000.0f - 0.5f;
    float across = 0.0f;
    VQVector previous;
    for (size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      const float wobble = row.vary > 0 ? 1.0f + 0.25f * jitter : 1.0f;
      float z = row.z * (1.0f - row.vary + row.vary * 2.0f * vary) * wobble;
      const float d = float(side) * (row.d + (row.vary > 0 ? 1.5f * jitter : 0.0f));
      VQVector p = Across(s, d, row.absolute ? z - s.p.z : z);
      if (row.d > 2.0f && DistanceToLine(fine, p) < clear + 1.0f) p.z = std::min(p.z, s.p.z - 1.0f);
      if (r > 0) {
        const float dx = p.x - previous.x, dy = p.y - previous.y, dz = p.z - previous.z;
        across += std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      previous = p;
      // Facing the road and up, by the slope to the next row.
      const Row& next = rows[std::min(r + 1, rows.size() - 1)];
      const Row& prev = rows[r > 0 ? r - 1 : 0];
      const float rise = next.z - prev.z, run = std::max(0.5f, next.d - prev.d);
      VQVector normal = s.n * (-float(side) * rise / run) + VQVector(0, 0, 1);
      normal.Normalize();
      m.Add(p, along / tileU, across / tileV, normal);
    }
  }
  const uint16_t stride = uint16_t(rows.size());
  for (uint32_t i = 0; i < n; ++i)
    for (uint16_t r = 0; r + 1 < stride; ++r) {
      const uint16_t a = uint16_t(base + i * stride + r), bb = uint16_t(a + 1),
                     d = uint16_t(a + stride), cc = uint16_t(d + 1);
      if (side > 0)
        m.Quad(a, d, cc, bb, material);
      else
        m.Quad(a, bb, cc, d, material);
    }
}

// A block whose sides repeat their texture every tileU metres across and tileV metres up.
void Block(MeshData& m, const VQVector& centre, float hx, float hy, float h, float yaw,
           uint16_t material, float tileU, float tileV) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  auto at = [&](float x, float y, float z) {
    return VQVector(centre.x + x * c - y * s, centre.y + x * s + y * c, centre.z + z);
  };
  const VQVector corners[4] = {at(-hx, -hy, 0), at(hx, -hy, 0), at(hx, hy, 0), at(-hx, hy, 0)};
  for (int k = 0; k < 4; ++k) {
    const VQVector& p = corners[k];
    const VQVector& q = corners[(k + 1) % 4];
    VQVector out(q.y - p.y, -(q.x - p.x), 0);
    const float width = out.Length();
    out.Normalize();
    const float u = std::max(1.0f, std::round(width / tileU)), v = h / tileV;
    const uint16_t a = m.Add(p, 0, v, out), b = m.Add(q, u, v, out);
    const uint16_t cc = m.Add(VQVector(q.x, q.y, q.z + h), u, 0, out),
                   d = m.Add(VQVector(p.x, p.y, p.z + h), 0, 0, out);
    m.Quad(a, b, cc, d, material);
  }
  uint16_t top[4];
  for (int k = 0; k < 4; ++k)
    top[k] = m.Add(VQVector(corners[k].x, corners[k].y, corners[k].z + h), 0.02f, 0.02f,
                   VQVector(0, 0, 1));
  m.Quad(top[0], top[1], top[2], top[3], material);
}

// A cone ring from radius r at height z0 to a tip at z1 (material mat), uv around and up.
void Cone(MeshData& m, const VQVector& at, float r, float z0, float z1, int segments,
          uint16_t material, float skew = 0.0f) {
  const uint16_t tip = m.Add(VQVector(at.x + skew, at.y, at.z + z1), 0.5f, 0.0f);
  std::vector<uint16_t> ring(size_t(segments) + 1);
  for (int k = 0; k <= segments; ++k) {
    const float a = float(k) * 2.0f * kPi / float(segments);
    ring[size_t(k)] =
        m.Add(VQVector(at.x + r * std::cos(a), at.y + r * std::sin(a), at.z + z0),
              float(k) / float(segments) * 2.0f, 1.0f,
              VQVector(std::cos(a), std::sin(a), r / std::max(0.1f, z1 - z0)));
  }
  for (int k = 0; k < segments; ++k) m.Tri(ring[size_t(k)], ring[size_t(k) + 1], tip, material);
}

// A fir: a trunk (material 0) and three tiers of needles (material 1).
void Pine(MeshData& m, const VQVector& at, float h, float r) {
  Box(m, at, 0.22f, 0.22f, h * 0.3f, 0.0f, 0);
  for (int k = 0; k < 3; ++k) {
    const float z0 = h * (0.18f + 0.24f * float(k)), z1 = z0 + h * (0.5f - 0.06f * float(k));
    Cone(m, at, r * (1.0f - 0.27f * float(k)), z0, std::min(h, z1), 7, 1);
  }
}

// A leafy tree: a trunk (material 0) and a crown of two cones back to back (material 1).
void Broadleaf(MeshData& m, const VQVector& at, float h, float r) {
  Box(m, at, 0.3f, 0.3f, h * 0.45f, 0.0f, 0);
  const VQVector mid(at.x, at.y, at.z + h * 0.62f);
  Cone(m, mid, r, 0.0f, h * 0.38f, 8, 1);
  Cone(m, mid, r, 0.0f, -h * 0.25f, 8, 1);
}

// A rounded heap (a dune, a boulder, a peak): rings from the top down to its foot below the
// ground, the radius varied per vertex by `rough`; uv from the ground position (tile metres).
void Heap(MeshData& m, const VQVector& at, float rx, float ry, float h, float yaw, float rough,
          uint32_t seed, uint16_t material, float tile, float foot = -1.0f,
          uint16_t capMaterial = 0xFFFF, float capFrom = 2.0f) {
  const int rings = 5, segments = 12;
  const float c = std::cos(yaw), s = std::sin(yaw);
  const uint16_t base = uint16_t(m.v.size());
  for (int j = 0; j <= rings; ++j) {
    const float t = float(j) / float(rings);  // 0 top, 1 foot
    for (int k = 0; k <= segments; ++k) {
      const float a = float(k % segments) * 2.0f * kPi / float(segments);
      const float jitter =
          j == 0 ? 1.0f
                 : 1.0f + rough * (float(Hash(seed + uint32_t(j * 31 + k % segments)) % 1000) /
                                       1000.0f - 0.5f);
      const float x = rx * t * std::cos(a) * jitter, y = ry * t * std::sin(a) * jitter;
      const float z = j == rings ? foot : h * (1.0f - t * t) * (j == 0 ? 1.0f : jitter);
      const VQVector p(at.x + x * c - y * s, at.y + x * s + y * c, at.z + z);
      VQVector normal(x * c - y * s, x * s + y * c, std::max(rx, ry) * 0.8f);
      normal.Normalize();
      m.Add(p, p.x / tile, p.y / tile, normal);
    }
  }
  for (int j = 0; j < rings; ++j)
    for (int k = 0; k < segments; ++k) {
      const uint16_t a = uint16_t(base + j * (segments + 1) + k), b = uint16_t(a + 1),
                     d = uint16_t(a + segments + 1), cc = uint16_t(d + 1);
      const uint16_t mat = float(j) + 0.5f < capFrom ? capMaterial : material;
      m.Quad(a, d, cc, b, mat == 0xFFFF ? material : mat);
    }
}

// A portal crane on a quay: four legs, a bridge and a boom reaching out over the water.
void Crane(MeshData& m, const VQVector& at, const VQVector& out, float h) {
  const VQVector along(-out.y, out.x, 0);
  const float yaw = std::atan2(out.y, out.x);
  for (float a : {-5.0f, 5.0f})
    for (float o : {-4.0f, 4.0f}) Box(m, at + along * a + out * o, 0.45f, 0.45f, h, yaw, 0);
  Box(m, at + VQVector(0, 0, h), 5.0f, 6.0f, 2.2f, yaw, 0);
  Box(m, at + out * 14.0f + VQVector(0, 0, h + 0.6f), 22.0f, 0.9f, 1.4f, yaw, 0);
  Box(m, at - out * 9.0f + VQVector(0, 0, h), 3.0f, 2.5f, 3.5f, yaw, 1);  // counterweight
  Box(m, at + out * 2.0f + VQVector(0, 0, h + 2.2f), 1.8f, 1.6f, 2.2f, yaw, 1);  // cabin
  Box(m, at + VQVector(0, 0, h + 2.2f), 0.3f, 0.3f, 9.0f, yaw, 0);             // mast
}

// A cactus: a column with two arms.
void Cactus(MeshData& m, const VQVector& at, float h, float yaw) {
  Box(m, at, 0.35f, 0.35f, h, yaw, 0);
  const VQVector side(std::cos(yaw), std::sin(yaw), 0);
  Box(m, at + side * 0.9f + VQVector(0, 0, h * 0.35f), 0.55f, 0.22f, 0.3f, yaw, 0);
  Box(m, at + side * 1.2f + VQVector(0, 0, h * 0.35f), 0.22f, 0.22f, h * 0.4f, yaw, 0);
  Box(m, at - side * 0.8f + VQVector(0, 0, h * 0.5f), 0.45f, 0.22f, 0.3f, yaw, 0);
  Box(m, at - side * 1.05f + VQVector(0, 0, h * 0.5f), 0.22f, 0.22f, h * 0.3f, yaw, 0);
}

// A random place beside the road, at least `margin` beyond the barrier of every stretch:
// sample index and lateral offset drawn from the seed; false when the place is too near.
bool Beside(const std::vector<Sample>& line, const std::vector<Sample>& fine, uint32_t& seed,
            float from, float to, float margin, VQVector& at, const Sample** sample,
            int* sidePicked = nullptr) {
  const Sample& s = line[Hash(seed++) % line.size()];
  const int side = Rand01(seed) < 0.5f ? -1 : 1;
  const float d = from + Rand01(seed) * (to - from);
  at = Across(s, float(side) * d, -0.4f);
  if (sample) *sample = &s;
  if (sidePicked) *sidePicked = side;
  return DistanceToLine(fine, at) >= kRoadHalf + kKerb + kVerge + margin;
}

// The landscape beyond the barriers and the ground under it; detail 0.35 to 1 scales how many
// things stand in it.
// The trackside cameras of a track: six, each beside the middle of its sixth of the lap,
// alternately right and left of the road, 3 m beyond the verge and 6 m up.
constexpr uint32_t kTracksideCameras = 6;
VQVector TracksideCameraAt(const std::vector<Sample>& fine, uint32_t k) {
  const size_t n = fine.size();
  const Sample& s = fine[(k * n) / kTracksideCameras + n / (2 * kTracksideCameras)];
  return Across(s, (k % 2 ? 1.0f : -1.0f) * (kRoadHalf + kKerb + kVerge + 3.0f), 6.0f);
}

// Whether a tree (or anything as tall) of radius r standing at `at` would stand between a
// trackside camera and the road it watches: near any line of sight, seen from above, from the
// camera to the middle or an edge of the road on its stretch (and a tenth of a stretch on
// either side, where the camera still holds a car for a moment after it has passed on).
bool InTracksideSight(const std::vector<Sample>& fine, const VQVector& at, float r) {
  const size_t n = fine.size();
  if (n < kTracksideCameras) return false;
  const float clear = r + 1.5f;
  const long stretch = long(n / kTracksideCameras), extra = stretch / 10;
  for (uint32_t k = 0; k < kTracksideCameras; ++k) {
    const VQVector eye = TracksideCameraAt(fine, k);
    const long first = long((k * n) / kTracksideCameras) - extra;
    for (long i = first; i < first + stretch + 2 * extra; ++i) {
      const Sample& s = fine[size_t((i % long(n) + long(n)) % long(n))];
      for (float d : {-kRoadHalf, 0.0f, kRoadHalf}) {
        const VQVector p = Across(s, d);
        const float dx = p.x - eye.x, dy = p.y - eye.y, ax = at.x - eye.x, ay = at.y - eye.y;
        const float len2 = dx * dx + dy * dy;
        const float t = len2 > 0.0f ? std::clamp((ax * dx + ay * dy) / len2, 0.0f, 1.0f) : 0.0f;
        const float ex = ax - t * dx, ey = ay - t * dy;
        if (ex * ex + ey * ey < clear * clear) return true;
      }
    }
  }
  return false;
}

void BuildLandscape(VQGroupNode* main, const CircuitSpec& c, const std::vector<Sample>& line,
                    const std::vector<Sample>& fine, uint32_t index, uint32_t level) {
  const std::string t = c.name;
  const VQColor white(1, 1, 1, 1);
  const float detail = level == 0 ? 0.35f : (level == 1 ? 0.7f : 1.0f);
  const float wall = kRoadHalf + kKerb + kVerge;
  uint32_t seed = index * 977u + 13u;
  auto count = [&](float n) { return uint32_t(n * detail); };

  // The ground beyond everything, below the verges.
  float minZ = 0;
  for (const Sample& s : line) minZ = std::min(minZ, s.p.z);
  const float half = c.radius * 2.6f;
  const float floorZ = c.land == Landscape::Harbour ? minZ - 2.5f : minZ - 1.5f;
  MeshData ground;
  const float repeats = half / 12.0f;
  ground.Add(VQVector(-half, -half * c.stretch, floorZ), 0, 0);
  ground.Add(VQVector(half, -half * c.stretch, floorZ), repeats, 0);
  ground.Add(VQVector(half, half * c.stretch, floorZ), repeats, repeats);
  ground.Add(VQVector(-half, half * c.stretch, floorZ), 0, repeats);
  ground.Quad(0, 1, 2, 3);
  if (c.land == Landscape::Harbour) {
    // The harbour's water: clear enough to show the sandy bottom three metres down, with the
    // light ripples of "waves.tga" (which has alpha) laid over it. A weather that puts an
    // opaque picture in place of the ripples (the storm's churned water) makes it opaque.
    MeshData bed = ground;
    for (VQVector& p : bed.v) p.z -= 3.0f;
    main->AddChild(Simple("m_seabed", bed, t + "_seabed", "sand.tga",
                          VQColor(0.62f, 0.66f, 0.52f, 1), false));
    VQMattable* water = Table({{t + "_water", "water.tga"}}, {white});
    VQMaterial* m = water->m_slots[0];
    m->m_opacity = 0.7f;
    m->m_srcBlend = VQBLEND_SRC_ALPHA;
    m->m_dstBlend = VQBLEND_INV_SRC_ALPHA;
    m->m_stageCount = 2;
    m->SetStageTextureName(1, "waves.tga");
    m->m_stages[1].m_operation = VQSTAGEOP_BLEND_FACTOR_ALPHA;
    m->m_stages[1].m_settings[1] = 3;                        // the texture
    m->m_stages[1].m_settings[2] = 1;                        // over the stage before
    m->m_stages[1].m_settings[3] = 1;                        // the alpha of the stage before
    m->m_stages[1].m_settings[5] = VQSTAGEOP_SELECT_ARG1;    // kept
    const float ripples = 0.6f;
    std::memcpy(&m->m_alphaFactor, &ripples, sizeof ripples);
    water->UpdateTransparency();
    main->AddChild(Node("m_ground", ground, water, false, uint8_t(255.0f * m->m_opacity), 1.7f));
  } else {
    main->AddChild(Simple("m_ground", ground, t + "_ground", FloorTexture(c.land), white, false));
  }

  MeshData trees, moreTrees, rocks, things;
  std::vector<std::pair<std::string, const char*>> rockLook = {{t + "_rock", "rock.tga"},
                                                               {t + "_snow", "snow.tga"}};
  std::vector<std::pair<std::string, const char*>> thingLook;
  std::vector<VQColor> thingColours;
  const Sample* s = nullptr;
  VQVector at;
  int side = 1;
  switch (c.land) {
    case Landscape::Alpine: {
      // A rock face on the mountain side with snow lying above it, its far slope down to the
      // land beyond (an open edge in the air showed the sheet's underside from across the
      // loop), a low rocky bank on the valley side; firs below them, snowy peaks around.
      Profile(rocks, line, fine, 1,
              {{wall + 9.0f, -0.6f, 0, false},
               {wall + 13.0f, 6.0f, 0.6f, false},
               {wall + 19.0f, 13.0f, 0.6f, false}},
              14.0f, 10.0f, index + 3u, 0);
      Profile(rocks, line, fine, 1,
              {{wall + 19.0f, 13.05f, 0.6f, false},
               {wall + 30.0f, 17.0f, 0.6f, false},
               {wall + 48.0f, 26.0f, 0.6f, false},
               {wall + 72.0f, floorZ, 0.0f, true}},
              14.0f, 10.0f, index + 3u, 1);
      Profile(rocks, line, fine, -1,
              {{wall + 9.0f, -0.6f, 0, false}, {wall + 14.0f, 3.0f, 0.5f, false}, {wall + 22.0f, 4.0f, 0.5f, false}},
              14.0f, 10.0f, index + 1u, 0);
      if (level > 0)
        Profile(rocks, line, fine, -1, {{wall + 22.0f, 4.05f, 0.5f, false}, {wall + 34.0f, 2.0f, 0.5f, false}},
                14.0f, 10.0f, index + 1u, 1);
      for (uint32_t k = 0; k < count(220); ++k)
        if (Beside(line, fine, seed, 2.0f, 10.0f, 2.0f, at, &s)) {
          const float h = 7.0f + Rand01(seed) * 7.0f, r = 1.8f + Rand01(seed) * 1.0f;
          if (!InTracksideSight(fine, at, r)) Pine(trees, at, h, r);
        }
      for (int k = 0; k < 9; ++k) {
        const float a = float(k) * 2.0f * kPi / 9.0f + 0.3f;
        const VQVector p(half * 0.92f * std::cos(a), half * 0.92f * c.stretch * std::sin(a), floorZ);
        Heap(rocks, p, 90.0f + 40.0f * Rand01(seed), 90.0f, 110.0f + 70.0f * Rand01(seed), a, 0.35f,
             seed + uint32_t(k), 0, 30.0f, -2.0f, 1, 2.0f);
      }
      break;
    }
    case Landscape::Forest:
      // Dense woods of firs and leafy trees right from the barriers.
      for (uint32_t k = 0; k < count(2400); ++k)
        if (Beside(line, fine, seed, 1.5f, 50.0f, 1.5f, at, &s)) {
          MeshData& into = trees.v.size() < 58000 ? trees : moreTrees;
          if (into.v.size() > 58000) break;
          const bool pine = Rand01(seed) < 0.6f;
          const float h = pine ? 10.0f + Rand01(seed) * 10.0f : 9.0f + Rand01(seed) * 7.0f;
          const float r = pine ? 2.2f + Rand01(seed) * 1.5f : 3.0f + Rand01(seed) * 2.0f;
          // The woods leave the trackside cameras' view of the road open.
          if (InTracksideSight(fine, at, r)) continue;
          if (pine)
            Pine(into, at, h, r);
          else
            Broadleaf(into, at, h, r);
        }
      break;
    case Landscape::Desert:
      // Dunes of sand, red boulders and table rocks, cacti.
      for (uint32_t k = 0; k < count(60); ++k)
        if (Beside(line, fine, seed, 25.0f, 160.0f, 30.0f, at, &s))
          Heap(things, at, 22.0f + 25.0f * Rand01(seed), 12.0f + 10.0f * Rand01(seed),
               4.0f + 9.0f * Rand01(seed), 6.28f * Rand01(seed), 0.15f, seed, 0, 10.0f);
      for (uint32_t k = 0; k < count(70); ++k)
        if (Beside(line, fine, seed, 3.0f, 60.0f, 6.0f, at, &s))
          Heap(rocks, at, 1.5f + 4.0f * Rand01(seed), 1.5f + 3.0f * Rand01(seed),
               1.5f + 4.0f * Rand01(seed), 6.28f * Rand01(seed), 0.6f, seed, 0, 4.0f);
      for (uint32_t k = 0; k < count(8); ++k)
        if (Beside(line, fine, seed, 60.0f, 180.0f, 50.0f, at, &s))
          Heap(rocks, at, 30.0f + 20.0f * Rand01(seed), 25.0f, 35.0f + 20.0f * Rand01(seed),
               6.28f * Rand01(seed), 0.3f, seed, 0, 12.0f, -1.0f);
      for (uint32_t k = 0; k < count(70); ++k)
        if (Beside(line, fine, seed, 2.0f, 40.0f, 2.0f, at, &s)) {
          const float h = 2.5f + 3.0f * Rand01(seed), yaw = 6.28f * Rand01(seed);
          if (!InTracksideSight(fine, at, 1.5f)) Cactus(trees, at, h, yaw);
        }
      rockLook = {{t + "_rock", "rock.tga"}};
      break;
    case Landscape::Canyon:
      // Towering layered walls on both sides, each a ridge whose far side comes down to the
      // land beyond, boulders fallen at their feet.
      for (int k : {1, -1})
        Profile(rocks, line, fine, k,
                {{wall + 8.0f, -0.6f, 0, false},
                 {wall + 10.0f, 14.0f, 0.5f, false},
                 {wall + 14.0f, 32.0f, 0.5f, false},
                 {wall + 18.0f, 48.0f, 0.45f, false},
                 {wall + 34.0f, 54.0f, 0.45f, false},
                 {wall + 60.0f, floorZ, 0.0f, true}},
                18.0f, 16.0f, index + uint32_t(k + 5), 0);
      for (uint32_t k = 0; k < count(90); ++k)
        if (Beside(line, fine, seed, 2.0f, 8.0f, 2.5f, at, &s))
          Heap(rocks, at, 1.0f + 2.5f * Rand01(seed), 1.0f + 2.0f * Rand01(seed),
               1.0f + 2.5f * Rand01(seed), 6.28f * Rand01(seed), 0.6f, seed, 1, 4.0f);
      rockLook = {{t + "_rock", "earth.tga"}, {t + "_boulder", "rock.tga"}};
      break;
    case Landscape::Harbour: {
      // Quays on both sides with their edges down to the water, cranes reaching over it,
      // stacks of containers and warehouses on the quays.
      for (int k : {1, -1})
        Profile(rocks, line, fine, k,
                {{wall, -0.5f, 0, false},
                 {wall + 22.0f, -0.5f, 0, false},
                 {wall + 22.2f, floorZ - 0.5f, 0, true}},
                8.0f, 8.0f, index, 0);
      thingLook = {{t + "_crane", "metal.tga"}, {t + "_cab", "metal.tga"},
                   {t + "_box1", "metal.tga"},  {t + "_box2", "metal.tga"},
                   {t + "_box3", "metal.tga"},  {t + "_shed", "metal.tga"}};
      thingColours = {VQColor(0.95f, 0.75f, 0.15f, 1), VQColor(0.9f, 0.25f, 0.2f, 1),
                      VQColor(0.2f, 0.45f, 0.85f, 1),  VQColor(0.85f, 0.3f, 0.2f, 1),
                      VQColor(0.3f, 0.65f, 0.35f, 1),  VQColor(0.7f, 0.72f, 0.75f, 1)};
      const uint32_t cranes = level == 0 ? 3 : 6;
      for (uint32_t k = 0; k < cranes; ++k) {
        const Sample& q = line[(k * line.size()) / cranes + line.size() / 12];
        const int out = k % 2 ? 1 : -1;
        const VQVector foot = Across(q, float(out) * (wall + 16.0f), -0.5f);
        if (DistanceToLine(fine, foot) < wall + 10.0f) continue;
        Crane(things, foot, q.n * float(out), 26.0f + 6.0f * float(k % 3));
      }
      for (uint32_t k = 0; k < count(70); ++k)
        if (Beside(line, fine, seed, 3.0f, 13.0f, 3.0f, at, &s)) {
          const float yaw = std::atan2(s->t.y, s->t.x);
          const uint32_t high = 1 + Hash(seed) % 3;
          for (uint32_t h = 0; h < high; ++h)
            Box(things, at + VQVector(0, 0, 2.6f * float(h)), 3.0f, 1.2f, 2.6f, yaw,
                uint16_t(2 + (Hash(seed + h) % 3)));
        }
      for (uint32_t k = 0; k < count(6); ++k)
        if (Beside(line, fine, seed, 6.0f, 12.0f, 8.0f, at, &s))
          Box(things, at, 12.0f, 5.0f, 8.0f, std::atan2(s->t.y, s->t.x), 5);
      break;
    }
    case Landscape::City: {
      // Pavements along both sides, then a closed row of buildings; street lamps at the kerb.
      for (int k : {1, -1})
        Profile(rocks, line, fine, k,
                {{wall, -0.5f, 0, false}, {wall, 0.0f, 0, false}, {wall + 6.0f, 0.0f, 0, false}}, 4.0f,
                4.0f, index, 0);
      thingLook = {{t + "_front1", "facade1.tga"}, {t + "_front2", "facade2.tga"},
                   {t + "_front3", "facade3.tga"}, {t + "_front4", "facade4.tga"},
                   {t + "_lamp", nullptr}};
      thingColours = {white, white, white, white, VQColor(0.25f, 0.25f, 0.28f, 1)};
      const float length = LoopLength(line);
      const uint32_t lots = uint32_t(length / (level == 0 ? 30.0f : 20.0f));
      for (int k : {1, -1})
        for (uint32_t lot = 0; lot < lots; ++lot) {
          const Sample& q = line[(lot * line.size()) / lots];
          const float depth = 7.0f + 5.0f * Rand01(seed);
          const VQVector centre = Across(q, float(k) * (wall + 7.0f + depth), -0.5f);
          if (DistanceToLine(fine, centre) < wall + 6.0f + depth) continue;
          Block(things, centre, (level == 0 ? 14.0f : 9.5f), depth,
                12.0f + 36.0f * Rand01(seed) * Rand01(seed) + 8.0f * Rand01(seed),
                std::atan2(q.t.y, q.t.x), uint16_t(Hash(seed++) % 4), 16.0f, 12.0f);
          if (level > 0 && lot % 2 == 0) {
            const VQVector lamp = Across(q, float(k) * (wall + 1.0f), 0.0f);
            Box(things, lamp, 0.12f, 0.12f, 7.0f, 0, 4);
            Box(things, lamp - q.n * (float(k) * 1.0f) + VQVector(0, 0, 6.8f), 1.1f, 0.2f, 0.2f,
                std::atan2(q.n.y, q.n.x), 4);
          }
        }
      rockLook = {{t + "_pavement", "concrete.tga"}};
      break;
    }
  }
  (void)side;
  if (!rocks.v.empty()) {
    std::vector<VQColor> colours(rockLook.size(), white);
    main->AddChild(Node("m_land", rocks, Table(rockLook, colours), false));
  }
  if (!trees.v.empty()) {
    if (c.land == Landscape::Desert)
      main->AddChild(Node("m_trees", trees, Table({{t + "_cactus", "leaves.tga"}}, {white}), false));
    else
      main->AddChild(Node("m_trees", trees,
                          Table({{t + "_bark", "bark.tga"}, {t + "_leaves", "leaves.tga"}},
                                {white, white}),
                          false));
  }
  if (!moreTrees.v.empty())
    main->AddChild(Node("m_trees2", moreTrees,
                        Table({{t + "_bark", "bark.tga"}, {t + "_leaves", "leaves.tga"}}, {white, white}), false));
  if (!things.v.empty()) {
    if (thingLook.empty()) {
      thingLook = {{t + "_dune", "sand.tga"}};
      thingColours = {white};
    }
    main->AddChild(Node("m_things", things, Table(thingLook, thingColours), false));
  }
}

// The grid slot n behind the start line: two staggered columns, 8 m apart per row.
struct Placement {
  VQVector p, d;
};
// The place `back` metres before the start along the loop, `lateral` to the left: between the
// two samples around it (places a few metres apart must not snap onto one sample).
Placement AlongBack(const std::vector<Sample>& line, float back, float lateral) {
  const float total = LoopLength(line);
  float s = std::fmod(total - back, total);
  size_t i = 0;
  while (i + 1 < line.size() && line[i + 1].s <= s) ++i;
  const Sample& a = line[i];
  const Sample& b = line[(i + 1) % line.size()];
  const float span = (i + 1 < line.size() ? b.s : total) - a.s;
  const float f = span > 1e-4f ? std::clamp((s - a.s) / span, 0.0f, 1.0f) : 0.0f;
  Sample at = a;
  at.p = a.p + (b.p - a.p) * f;
  VQVector t = a.t + (b.t - a.t) * f;
  const float len = std::sqrt(t.x * t.x + t.y * t.y);
  if (len > 1e-6f) t = VQVector(t.x / len, t.y / len, 0.0f);
  at.t = t;
  at.n = VQVector(-t.y, t.x, 0.0f);
  return {Across(at, lateral, 0.3f), at.t};
}

VQGeosetNode* Marker(const std::string& name, const VQVector& at, const VQVector& d) {
  MeshData m;
  const VQVector side(-d.y * 0.5f, d.x * 0.5f, 0);
  m.Add(at - d * 2.0f, 0, 0);
  m.Add(at - d * 2.0f + side, 1, 0);
  m.Add(at + side, 1, 1);
  m.Add(at, 0, 1);
  m.Quad(0, 1, 2, 3);
  return Simple(name, m, "meta_marker", nullptr, VQColor(1, 0, 1, 1), false);
}

VQGeosetNode* LineMarker(const std::string& name, const std::vector<VQVector>& points) {
  MeshData m;
  for (size_t k = 0; k <= points.size(); ++k) {
    const VQVector& p = points[k % points.size()];
    const uint16_t a = m.Add(p, 0, 0), b = m.Add(p + VQVector(0.2f, 0, 0), 1, 0),
                   c = m.Add(p + VQVector(0, 0.2f, 0), 0, 1);
    m.Tri(a, b, c);
  }
  return Simple(name, m, "meta_line", nullptr, VQColor(0, 1, 1, 1), false);
}

struct TrackBuild {
  const CircuitSpec& circuit;
  uint32_t index;
  std::vector<Sample> fine;  // the high-detail line
  float length = 0;
};

VQNode* BuildScene(const TrackBuild& b, uint32_t level) {
  const CircuitSpec& c = b.circuit;
  const std::string t = c.name;
  const uint32_t samples[3] = {96, 160, 240};
  const std::vector<Sample> line = CentreLine(c, samples[level]);
  auto* root = new VQRootNode(1);
  root->SetName(t.c_str());
  auto* sun = new VQLightNode(2);
  sun->SetName("l_sun");
  sun->m_direction = VQVector(-0.4f, -0.3f, -0.85f);
  sun->m_diffuse = VQColor(1, 1, 0.95f, 1);
  sun->m_ambient = VQColor(0.45f, 0.45f, 0.5f, 1);
  root->SetChild(sun);
  auto* main = new VQGroupNode(3);
  main->SetName("g_main");
  sun->SetChild(main);

  // Sky domes.
  MeshData dome;
  const int rings = 6, segments = 16;
  for (int r = 0; r <= rings; ++r)
    for (int k = 0; k <= segments; ++k) {
      const float el = float(r) / rings * kPi / 2.0f, az = float(k) / segments * 2.0f * kPi;
      const VQVector p(900.0f * std::cos(el) * std::cos(az), 900.0f * std::cos(el) * std::sin(az),
                       900.0f * std::sin(el) - 60.0f);
      dome.Add(p, float(k) / segments, float(r) / rings, VQVector(-p.x, -p.y, -p.z));
    }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segments; ++k) {
      const uint16_t a = uint16_t(r * (segments + 1) + k), bb = uint16_t(a + 1),
                     cc = uint16_t(a + segments + 2), d = uint16_t(a + segments + 1);
      dome.Quad(a, d, cc, bb);  // seen from inside
    }
  auto* domeAt = new VQTransformNode(4);
  domeAt->SetName("x_dome");
  // The domes glow in the sky's colour (the weather sets it on loading) and take no light: their
  // lit colour, and so the vertex colours a display device lights in its place, is black.
  VQGeosetNode* domeNode = Simple("m_dome", dome, t + "_sky", "sky.tga", VQColor(0, 0, 0, 1), false);
  domeNode->m_table->m_slots[0]->m_emission = VQColor(0.5f, 0.6f, 0.9f, 1);
  // The clouds: a layer inside the sky that lets the sky through between them; lit from above,
  // so they are white by day and dim at night.
  MeshData clouds = dome;
  for (size_t i = 0; i < clouds.v.size(); ++i) {
    clouds.v[i] = VQVector(clouds.v[i].x * 0.96f, clouds.v[i].y * 0.96f, clouds.v[i].z * 0.96f);
    clouds.uv[2 * i] *= 4.0f;  // four repeats around the horizon
    clouds.nrm[i] = VQVector(0, 0, 1);
  }
  auto* sky = new VQGroupNode(7);
  sky->SetName("g_sky");
  sky->AddChild(domeNode);
  if (level > 0) {
    VQGeosetNode* cloudNode = Simple("m_clouds", clouds, t + "_clouds", "clouds.tga", VQColor(1, 1, 1, 0.99f), false);
    VQMaterial* cm = cloudNode->m_table->m_slots[0];
    cm->m_opacity = 0.99f;
    cm->m_srcBlend = 2;
    cm->m_dstBlend = 3;
    cm->m_ambient = VQColor(0.75f, 0.75f, 0.78f, 1);
    sky->AddChild(cloudNode);
  }
  domeAt->SetChild(sky);
  main->AddChild(domeAt);
  auto* reflection = new VQGroupNode(5);
  reflection->SetName("g_reflection");
  MeshData dome2 = dome;
  for (VQVector& p : dome2.v) p = VQVector(p.x * 0.98f, p.y * 0.98f, p.z * 0.98f);
  VQGeosetNode* dome2Node =
      Simple("m_dome02", dome2, t + "_sky2", "sky.tga", VQColor(0, 0, 0, 1), false);
  dome2Node->m_table->m_slots[0]->m_emission = VQColor(0.4f, 0.5f, 0.8f, 1);
  reflection->AddChild(dome2Node);
  main->AddChild(reflection);

  // Road, kerbs, verges and barriers: the colliders.
  MeshData road, kerbs, verges, barriers;
  Strip(road, line, -kRoadHalf, kRoadHalf, 0, 0, 1.0f, 0.1f);
  Strip(kerbs, line, kRoadHalf, kRoadHalf + kKerb, 0, 0.05f, 1.0f, 0.5f);
  Strip(kerbs, line, -kRoadHalf - kKerb, -kRoadHalf, 0.05f, 0, 1.0f, 0.5f);
  const float edge = kRoadHalf + kKerb;
  Strip(verges, line, edge, edge + kVerge, 0.05f, -0.3f, 4.0f, 0.25f);
  Strip(verges, line, -edge - kVerge, -edge, -0.3f, 0.05f, 4.0f, 0.25f);
  const float wall = edge + kVerge;
  // Barriers face the road: the left one's front looks right, the right one's left.
  for (int side : {1, -1}) {
    const uint16_t base = uint16_t(barriers.v.size());
    const uint32_t n = uint32_t(line.size());
    for (uint32_t i = 0; i <= n; ++i) {
      const Sample& s = line[i % n];
      const VQVector foot = Across(s, side * wall, -0.5f);
      const VQVector facing = s.n * float(-side);
      barriers.Add(foot, s.s * 0.2f, 0, facing);
      barriers.Add(VQVector(foot.x, foot.y, foot.z + kBarrierHeight + 0.5f), s.s * 0.2f, 1, facing);
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t a = uint16_t(base + 2 * i), top = uint16_t(a + 1), a2 = uint16_t(a + 2),
                     top2 = uint16_t(a + 3);
      if (side > 0)
        barriers.Quad(a, a2, top2, top);
      else
        barriers.Quad(a, top, top2, a2);
    }
  }
  // Textured materials are white where the texture carries the colour (the track's own road
  // and ground textures among them); a tint stays where one texture serves several looks.
  const VQColor white(1, 1, 1, 1);
  main->AddChild(Simple("m_road", road, t + "_road", "road.tga", white, true));
  main->AddChild(Simple("m_kerbs", kerbs, t + "_kerb", "kerb.tga", white, true));
  main->AddChild(Simple("m_verges", verges, t + "_verge", VergeTexture(c.land), white, true));
  main->AddChild(Simple("m_barriers", barriers, t + "_barrier", "barrier.tga", white, true));

  // Markings: dashes on the centre line and the start/finish line (drawn, not colliders).
  MeshData marks;
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    const Sample& s = line[i];
    const VQVector f = s.t * 1.5f;
    const uint16_t a = marks.Add(Across(s, -0.1f, 0.02f) - f, 0, 0),
                   bb = marks.Add(Across(s, -0.1f, 0.02f) + f, 1, 0),
                   cc = marks.Add(Across(s, 0.1f, 0.02f) + f, 1, 1),
                   d = marks.Add(Across(s, 0.1f, 0.02f) - f, 0, 1);
    marks.Quad(a, bb, cc, d);
  }
  {
    const Sample& s = line[0];
    const VQVector f = s.t * 0.6f;
    const uint16_t a = marks.Add(Across(s, -kRoadHalf, 0.03f) - f, 0, 0),
                   bb = marks.Add(Across(s, -kRoadHalf, 0.03f) + f, 1, 0),
                   cc = marks.Add(Across(s, kRoadHalf, 0.03f) + f, 1, 1),
                   d = marks.Add(Across(s, kRoadHalf, 0.03f) - f, 0, 1);
    marks.Quad(a, bb, cc, d);
  }
  main->AddChild(Simple("m_markings", marks, t + "_marks", "marking.tga", white, false));

  BuildLandscape(main, c, line, b.fine, b.index, level);

  // Grandstands with the crowd along the start straight, right side, beyond the barrier.
  auto* crowd = new VQGroupNode(6);
  crowd->SetName("g_publiek");
  MeshData stands, people;
  for (int k = 0; k < 3; ++k) {
    const Sample& s = line[(line.size() - 2 + size_t(k) * 2) % line.size()];
    const VQVector at = Across(s, -(wall + 6.0f), -0.5f);
    Box(stands, at, 3.0f, 9.0f, 4.0f, std::atan2(s.t.y, s.t.x));
    for (int p = 0; p < 12; ++p) {
      const VQVector head = at + s.t * (float(p) * 1.4f - 8.0f) + VQVector(0, 0, 4.0f);
      Box(people, head, 0.3f, 0.3f, 1.6f, 0.0f, uint16_t(p % 3));
    }
  }
  main->AddChild(
      Simple("m_stands", stands, t + "_stand", "stand.tga", white, false));
  crowd->AddChild(Node("m_crowd", people,
                       Table({{t + "_crowd1", "crowd.tga"},
                              {t + "_crowd2", "crowd.tga"},
                              {t + "_crowd3", "crowd.tga"}},
                             {VQColor(0.9f, 0.2f, 0.2f, 1), VQColor(0.2f, 0.3f, 0.9f, 1),
                              VQColor(0.9f, 0.9f, 0.2f, 1)}),
                       false));
  main->AddChild(crowd);

  // Start-light gantry over the start line with the three light materials.
  MeshData gantry, lights;
  const Sample& s0 = line[0];
  for (int side : {-1, 1})
    Box(gantry, Across(s0, float(side) * (kRoadHalf + 1.5f), 0), 0.3f, 0.3f, 6.5f, 0);
  const VQVector beam = Across(s0, 0, 6.0f);
  const float yaw = std::atan2(s0.t.y, s0.t.x) + kPi / 2.0f;
  Box(gantry, beam, kRoadHalf + 1.8f, 0.3f, 0.5f, yaw);
  for (int k = 0; k < 3; ++k)
    Box(lights, beam + s0.n * (float(k) - 1.0f) * 1.2f - s0.t * 0.4f, 0.4f, 0.15f, 0.4f, yaw,
        uint16_t(k));
  main->AddChild(Simple("m_gantry", gantry, t + "_gantry", "barrier.tga",
                        VQColor(0.38f, 0.38f, 0.38f, 1), false));
  main->AddChild(Node("m_startlights", lights,
                      Table({{"rood", nullptr}, {"oranje", nullptr}, {"groen", nullptr}},
                            {VQColor(0.8f, 0.05f, 0.05f, 1), VQColor(0.9f, 0.5f, 0.05f, 1),
                             VQColor(0.05f, 0.8f, 0.1f, 1)}),
                      false));
  return root;
}

// The computer-driver line: a racing line across the road's width, cut into segments whose
// lengths tell the drivers how fast each stretch may be driven. A driver's speed limit is the
// shortest segment ahead times its speed per metre plus its offset (kAISpeedPerLength,
// kAISpeedOffset at full pace). The speed wanted at each point of the line is the lower of two:
// the speed the computer cars hold on the bend there, and the speed from which they can still
// brake at kAIBrakeDecel to every slower point ahead. Each segment is as long as gives the
// lowest speed wanted within it, between kAIShortestPiece and kAILongestPiece (the straights,
// where the limit lies above every class's top speed, so that each car runs as fast as its
// engine takes it). So the braking before a bend is written into the line itself, and a
// driver's short speed scan (a little more than its reaction) finds it in time at any speed.
// The bend speed grows more slowly than the square root of the radius: the tightest bends are
// taken well within the grip of the level road (a car that came into one at the edge of its
// grip ran wide across the verge and overturned against the barrier), the wide ones, which the
// cars take under throttle, closer to it.
constexpr float kAIBendSpeed = 16.5f;     // m/s held on a bend of kAIBendRadius
constexpr float kAIBendRadius = 30.0f;    // m
constexpr float kAIBendExponent = 0.40f;  // growth of that speed with the radius
constexpr float kAIShortestPiece = 1.5f;  // m
constexpr float kAILongestPiece = 66.0f;  // m: 74 m/s, above the fastest class's top speed
// The braking written into the line: below the tyres' grip on the level (the cars brake with
// some lag, and downhill the slope takes from it).
constexpr float kAIBrakeDecel = 6.5f;  // m/s2
// The racing line keeps at most this far from the centre line, so that a car on it keeps
// clear of the kerbs with room to pass another or to run a little wide.
constexpr float kAILineRoom = 3.5f;  // m

// The speed the computer cars hold on a bend of this curvature (1/m).
float BendSpeed(float curvature) {
  const float c = std::fabs(curvature);
  const float top = kAILongestPiece * kAISpeedPerLength + kAISpeedOffset;
  if (c < 1e-5f) return top;
  return std::min(top, kAIBendSpeed * std::pow(1.0f / (c * kAIBendRadius), kAIBendExponent));
}

// The segment length that gives a driver at full pace the speed limit `speed`.
float DriverPiece(float speed) {
  return std::clamp((speed - kAISpeedOffset) / kAISpeedPerLength, kAIShortestPiece,
                    kAILongestPiece);
}

// The signed curvature of the circle through three points of the ground plane (positive: the
// points turn left).
float CurvatureThrough(const VQVector& a, const VQVector& b, const VQVector& c) {
  const float abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y;
  const float acx = c.x - a.x, acy = c.y - a.y;
  const float lengths = std::hypot(abx, aby) * std::hypot(bcx, bcy) * std::hypot(acx, acy);
  return lengths > 1e-9f ? 2.0f * (abx * bcy - aby * bcx) / lengths : 0.0f;
}

// The racing line's offset from the centre line (positive: left) at every sample of `line`,
// at most `room` either side: outside into a bend, inside at its apex and outside again out of
// it. Each point is moved across the road until the line's curvature there is the mean of its
// neighbours', so that every bend is spread over as much of the road as it has and no point
// bends more than the stretch around it; first on points far apart (the long sweeps through a
// bend), then on closer and closer ones.
std::vector<float> RacingOffsets(const std::vector<Sample>& line, float room) {
  const uint32_t count = uint32_t(line.size());
  const float total = LoopLength(line);
  std::vector<float> offset(count, 0.0f);
  for (float spacing : {32.0f, 16.0f, 8.0f, 4.0f, 2.0f}) {
    const uint32_t m = std::clamp(uint32_t(total / spacing), 8u, count);
    std::vector<uint32_t> at(m);
    std::vector<float> d(m);
    for (uint32_t k = 0; k < m; ++k) {
      at[k] = uint32_t(uint64_t(k) * count / m);
      d[k] = offset[at[k]];
    }
    const auto point = [&](uint32_t k, float across) {
      const Sample& s = line[at[k] % count];
      return VQVector(s.p.x + s.n.x * across, s.p.y + s.n.y * across, 0.0f);
    };
    const auto on = [&](uint32_t k) { return point(k % m, d[k % m]); };
    for (int sweep = 0; sweep < 400; ++sweep) {
      for (uint32_t k = 0; k < m; ++k) {
        const VQVector before2 = on(k + m - 2), before = on(k + m - 1);
        const VQVector after = on(k + 1), after2 = on(k + 2);
        const float wanted = 0.5f * (CurvatureThrough(before2, before, on(k)) +
                                     CurvatureThrough(on(k), after, after2));
        // The curvature here changes nearly in proportion to the offset: two trial offsets
        // give the one that bends the line as wanted.
        const float now = CurvatureThrough(before, on(k), after);
        const float moved = CurvatureThrough(before, point(k, d[k] + 0.01f), after);
        const float slope = (moved - now) / 0.01f;
        if (std::fabs(slope) < 1e-9f) continue;
        d[k] = std::clamp(d[k] + (wanted - now) / slope, -room, room);
      }
    }
    // Back onto every sample, straight between the points.
    for (uint32_t k = 0; k < m; ++k) {
      const uint32_t from = at[k], to = k + 1 < m ? at[k + 1] : count;
      for (uint32_t i = from; i < to; ++i) {
        const float f = float(i - from) / float(to - from);
        offset[i] = d[k] + (d[(k + 1) % m] - d[k]) * f;
      }
    }
  }
  return offset;
}

std::vector<VQVector> DriverLine(const CircuitSpec& circuit) {
  // A dense centre line (about every half metre), the racing line across it and the racing
  // line's curvature at each sample, taken over about two metres either side (the bends the
  // cars follow, not the corners between the samples).
  const std::vector<Sample> coarse = CentreLine(circuit, 240);
  const uint32_t count = std::max<uint32_t>(960, uint32_t(LoopLength(coarse) * 2.0f));
  const std::vector<Sample> line = CentreLine(circuit, count);
  const std::vector<float> offset = RacingOffsets(line, kAILineRoom);
  std::vector<VQVector> racing(count);
  for (uint32_t i = 0; i < count; ++i) racing[i] = Across(line[i], offset[i], 0.3f);
  std::vector<float> along(count + 1, 0.0f);  // distance along the racing line
  for (uint32_t i = 0; i < count; ++i) {
    const VQVector& a = racing[i];
    const VQVector& b = racing[(i + 1) % count];
    along[i + 1] = along[i] + std::hypot(b.x - a.x, b.y - a.y);
  }
  const float total = along[count];
  const uint32_t reach = 4;  // samples, about two metres
  const auto direction = [&](uint32_t i) {
    const VQVector& a = racing[(i + count - reach) % count];
    const VQVector& b = racing[(i + reach) % count];
    return std::atan2(b.y - a.y, b.x - a.x);
  };
  std::vector<float> curvature(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t before = (i + count - reach) % count, after = (i + reach) % count;
    float ds = along[after] - along[before];
    if (ds <= 0.0f) ds += total;
    const float turn = std::remainder(direction(after) - direction(before), 2.0f * kPi);
    curvature[i] = ds > 1e-4f ? turn / ds : 0.0f;
  }
  const auto ahead = [&](uint32_t from, uint32_t j) {
    float d = along[j] - along[from];
    return d < 0.0f ? d + total : d;
  };
  // The speed wanted at each sample: the bend's, and no more than brakes at kAIBrakeDecel to
  // every slower sample ahead (twice round the loop, so that the bends after the start line
  // reach back over it).
  std::vector<float> wanted(count);
  for (uint32_t i = 0; i < count; ++i) wanted[i] = BendSpeed(curvature[i]);
  for (uint32_t pass = 0; pass < 2; ++pass)
    for (uint32_t k = count; k > 0; --k) {
      const uint32_t j = k - 1, next = (j + 1) % count;
      const float ds = along[j + 1] - along[j];
      wanted[j] =
          std::min(wanted[j], std::sqrt(wanted[next] * wanted[next] + 2.0f * kAIBrakeDecel * ds));
    }
  std::vector<uint32_t> picks{0};
  uint32_t i = 0;
  for (;;) {
    // The piece from sample i: as long as the lowest speed wanted within it allows.
    float piece = kAILongestPiece;
    for (int pass = 0; pass < 8; ++pass) {
      float slowest = 1e9f;
      for (uint32_t j = i; j < count && ahead(i, j) <= piece; ++j)
        slowest = std::min(slowest, wanted[j]);
      const float fits = DriverPiece(slowest);
      if (fits >= piece) break;
      piece = fits;
    }
    uint32_t next = i + 1;
    while (next < count && along[next] - along[i] < piece) ++next;
    // The closing segment (back to the first point) is not walked by the drivers: it is kept
    // between half and one and a half pieces long.
    if (next >= count || total - along[next] < 0.5f * piece) break;
    picks.push_back(next);
    i = next;
  }
  std::vector<VQVector> out;
  for (uint32_t k : picks) out.push_back(racing[k]);
  return out;
}

VQNode* BuildMeta(const TrackBuild& b) {
  const std::vector<Sample>& line = b.fine;
  auto* root = new VQRootNode(1);
  root->SetName("meta");
  auto* group = new VQGroupNode(2);
  group->SetName("g_meta");
  root->SetChild(group);
  auto* colliders = new VQGroupNode(3);
  colliders->SetName("g_colliders");
  group->AddChild(colliders);
  char name[40];
  for (uint32_t n = 1; n <= kGridSlots; ++n) {
    const uint32_t row = (n - 1) / 2;
    const Placement p = AlongBack(line, 8.0f + 8.0f * float(row) + ((n - 1) % 2 ? 4.0f : 0.0f),
                                  (n % 2) ? 2.8f : -2.8f);
    std::snprintf(name, sizeof name, "m_meta_gridpos%u%u", n / 10, n % 10);
    group->AddChild(Marker(name, p.p, p.d));
    const Placement pit = AlongBack(line, 150.0f + 9.0f * float(n), 0.0f);
    std::snprintf(name, sizeof name, "m_meta_pitpos%u%u", n / 10, n % 10);
    group->AddChild(Marker(name, pit.p, pit.d));
  }
  // The podium stands beside the road 9 m before the start line, clear of the start light
  // gantry's pole (a camera in front of a podium beside the line looked at the winner across
  // the pole): the winner faces the road; the second and third stand in a row with it, 2.6 m to
  // either side along the road and 0.4 m further back. The game's podium camera stands in front
  // of the three, on the road's side.
  const float podiumBack[3] = {kPodiumBack, kPodiumBack + 2.6f, kPodiumBack - 2.6f};
  const float podiumSide[3] = {kRoadHalf + kKerb + 4.0f, kRoadHalf + kKerb + 4.4f,
                               kRoadHalf + kKerb + 4.4f};
  for (uint32_t n = 1; n <= 3; ++n) {
    Placement p = AlongBack(line, podiumBack[n - 1], -podiumSide[n - 1]);
    p.d = VQVector(-p.d.y, p.d.x, 0.0f);  // facing the road
    std::snprintf(name, sizeof name, "m_meta_podiumpos%u%u", n / 10, n % 10);
    group->AddChild(Marker(name, p.p, p.d));
    // The place's plate lies on the ground under the car.
    std::snprintf(name, sizeof name, "m_meta_prizepos%u%u", n / 10, n % 10);
    group->AddChild(Marker(name, p.p + VQVector(0, 0, 0.03f), p.d));
  }
  // The computer-driver line and its borders.
  const std::vector<VQVector> ai = DriverLine(b.circuit);
  std::vector<VQVector> left, right;
  for (const Sample& s : line) {
    left.push_back(Across(s, kRoadHalf + kKerb, 0.0f));
    right.push_back(Across(s, -kRoadHalf - kKerb, 0.0f));
  }
  group->AddChild(LineMarker("m_meta_aii01", ai));
  group->AddChild(LineMarker("m_meta_aisl01", left));
  group->AddChild(LineMarker("m_meta_aisr01", right));
  // Checkpoints across road and verges, the first on the start line.
  const uint32_t checkpoints = 8;
  for (uint32_t n = 1; n <= checkpoints; ++n) {
    const Sample& s = line[(n - 1) * line.size() / checkpoints];
    const float w = kRoadHalf + kKerb + kVerge + 1.0f;
    MeshData m;
    m.Add(Across(s, w, 0.5f), 0, 0);
    m.Add(Across(s, w, 2.5f), 0, 1);
    m.Add(Across(s, -w, 2.5f), 1, 1);
    m.Add(Across(s, -w, 0.5f), 1, 0);
    m.Quad(0, 3, 2, 1);
    std::snprintf(name, sizeof name, "m_meta_checkpoint%u%u", n / 10, n % 10);
    group->AddChild(Simple(name, m, "meta_checkpoint", "XT_checkpoint.tga",
                           VQColor(1, 0.2f, 0.2f, 0.5f), false));
  }
  return root;
}

void PutVector(uint8_t* r, size_t offset, const VQVector& v) {
  Record_PutF32(r, offset, v.x);
  Record_PutF32(r, offset + 4, v.y);
  Record_PutF32(r, offset + 8, v.z);
}

std::vector<uint8_t> Settings(const TrackBuild& b) {
  std::vector<uint8_t> r(TRACK_SETTINGS_SIZE, 0);
  uint8_t* p = r.data();
  Record_PutU32(p, 0, b.index);
  PutVector(p, 12, VQVector(0.4f, 0.3f, -0.8f));
  Record_PutF32(p, 24, 0.0f);
  Record_PutF32(p, 28, 1.0f);
  // Shadow map: 256 pixels over the track's square.
  const float extent = b.circuit.radius * 3.0f;
  for (size_t o : {size_t(32), size_t(48)}) {
    Record_PutF32(p, o, 128.0f);
    Record_PutF32(p, o + 4, 128.0f);
    Record_PutF32(p, o + 8, 128.0f / extent);
    Record_PutF32(p, o + 12, 128.0f / extent);
  }
  Record_PutF32(p, 64, 10.0f);
  PutVector(p, 68, VQVector(-0.4f, -0.3f, 0.8f));
  for (size_t i = 0; i < 3; ++i) {
    Record_PutName(p, 80 + 256 * i, 256, (std::string("map_") + b.circuit.name + ".tga").c_str());
    Record_PutF32(p, 848 + 8 * i, 64.0f / extent);
    Record_PutF32(p, 852 + 8 * i, 64.0f / extent);
    Record_PutU32(p, 876 + 8 * i, 16);
    Record_PutU32(p, 880 + 8 * i, 16);
  }
  const uint32_t points = 8;
  Record_PutU32(p, 924, points);
  for (size_t i = 0; i < 3; ++i)
    for (uint32_t k = 0; k < points; ++k) {
      const Sample& s = b.fine[k * b.fine.size() / points];
      Record_PutF32(p, 928 + 128 * i + 8 * k, s.p.x);
      Record_PutF32(p, 932 + 128 * i + 8 * k, s.p.y);
    }
  struct Event {
    uint32_t kind;
    VQVector at;
    float volume, range, delay, interval;
    uint32_t repeat, mode;
    const char* sound;
  };
  const Sample& s0 = b.fine[0];
  const VQVector stands = Across(s0, -(kRoadHalf + kKerb + kVerge + 6.0f), 2.0f);
  const Event events[] = {
      {5, stands, 0.8f, 120.0f, 0.0f, 0.0f, 0, 0, "fx_crowd.wav"},
      {0, stands, 1.0f, 150.0f, 0.0f, 0.0f, 1, 2, "fx_crowd.wav"},
      {0, stands, 1.0f, 150.0f, 0.5f, 0.0f, 1, 3, "fx_crowd.wav"},
      // The commentator over the grandstands' speakers, heard along the start straight: the
      // start, a winner, each car home in between, all cars home, and a local player's new lap
      // record.
      {1, stands, 1.0f, 400.0f, 0.0f, 0.0f, 1, 2, "comm_go.wav"},
      {1, stands, 1.0f, 400.0f, 0.0f, 0.0f, 1, 4, "comm_winner.wav"},
      {1, stands, 1.0f, 400.0f, 0.0f, 0.0f, 1, 5, "comm_finisher.wav"},
      {1, stands, 1.0f, 400.0f, 0.0f, 0.0f, 1, 3, "comm_all_finished.wav"},
      {1, stands, 1.0f, 400.0f, 0.0f, 0.0f, 1, 7, "comm_record.wav"},
  };
  const uint32_t n = uint32_t(sizeof events / sizeof events[0]);
  Record_PutU32(p, 1312, n);
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* e = p + 1316 + TRACK_SOUND_EVENT_SIZE * k;
    Record_PutU32(e, 0, events[k].kind);
    PutVector(e, 4, events[k].at);
    Record_PutF32(e, 16, events[k].volume);
    Record_PutF32(e, 20, events[k].range);
    Record_PutF32(e, 24, events[k].delay);
    Record_PutF32(e, 28, events[k].interval);
    Record_PutU32(e, 32, events[k].repeat);
    Record_PutU32(e, 36, events[k].mode);
    Record_PutName(e, 40, 64, events[k].sound);
  }
  VQscramble(r.data(), r.size(), nullptr, 0);
  return r;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Cameras: values1 = near, far, field of view (degrees); values2 = the three zoom values of a
// fixed camera; vector1 = position (fixed) or offset behind the car (chase); vector2 = the aim
// point (fixed) or aim offset (chase); flag = the camera shows its target car (0 for the in-car
// camera, which hides the car's body while its view renders).
std::vector<uint8_t> Cameras(const TrackBuild& b) {
  std::vector<TrackCameraRecord> cams;
  auto fixed = [&](const char* name, const VQVector& at, const VQVector& aim, int32_t kind,
                   float from, float to, uint32_t group) {
    TrackCameraRecord c;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.type = TRACK_CAMERA_FIXED;
    c.kind = kind;
    c.flag = 1;
    c.values1[0] = FloatBits(1.0f), c.values1[1] = FloatBits(2000.0f),
    c.values1[2] = FloatBits(60.0f);
    c.values2[0] = FloatBits(1.0f), c.values2[1] = FloatBits(3.0f), c.values2[2] = FloatBits(1.0f);
    c.vector1 = at;
    c.vector2 = aim;
    std::snprintf(c.target, sizeof c.target, "m_body");
    c.intervalFrom = from, c.intervalTo = to, c.group = group;
    cams.push_back(c);
  };
  const Sample& s0 = b.fine[0];
  const VQVector start = s0.p;
  fixed("tower", Across(s0, -(kRoadHalf + 20.0f), 25.0f) - s0.t * 30.0f, start, 0, 0, 0, 0);
  fixed("towerpractice", Across(s0, kRoadHalf + 20.0f, 20.0f) + s0.t * 20.0f, start, 0, 0, 0, 0);
  TrackCameraRecord follow;
  std::snprintf(follow.name, sizeof follow.name, "follow");
  follow.type = TRACK_CAMERA_CHASE;
  follow.kind = 1;
  follow.flag = 1;
  follow.values1[0] = FloatBits(0.5f), follow.values1[1] = FloatBits(2000.0f),
  follow.values1[2] = FloatBits(70.0f);
  // The camera trails on a leash from the aim point (over the front of the car): the aim 2 m
  // ahead of the car's origin and two thirds of the offset give a leash of 6 m, which swings
  // the camera back behind the car within about 10 m of travel after a bend.
  follow.vector1 = VQVector(0, -6.0f, 2.4f);
  follow.vector2 = VQVector(0, 2.0f, 0.8f);
  follow.values3[0] = FloatBits(2.0f / 3.0f);
  std::snprintf(follow.target, sizeof follow.target, "m_body");
  cams.push_back(follow);
  // The driver's seat: attached to the car, looking ahead, the car's body hidden.
  TrackCameraRecord incar;
  std::snprintf(incar.name, sizeof incar.name, "incar");
  incar.type = TRACK_CAMERA_ATTACHED;
  incar.kind = 1;
  incar.flag = 0;
  incar.values1[0] = FloatBits(0.1f), incar.values1[1] = FloatBits(2000.0f),
  incar.values1[2] = FloatBits(75.0f);
  for (int i = 0; i < 16; ++i) incar.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  incar.matrix[13] = -0.2f, incar.matrix[14] = 1.25f;
  std::snprintf(incar.target, sizeof incar.target, "m_body");
  cams.push_back(incar);
  // The winner's place.
  const Placement podium = AlongBack(b.fine, kPodiumBack, -(kRoadHalf + kKerb + 4.0f));
  fixed("podium", podium.p + VQVector(0, 0, 3.0f) - podium.d * 12.0f, podium.p, 0, 0, 0, 0);
  cams.back().values2[1] = FloatBits(1.0f);   // the podium camera keeps its view (no zoom out)
  cams.back().values1[2] = FloatBits(96.0f);  // wide enough for the three cars in a row
  // Trackside cameras, each watching its stretch of the lap.
  const uint32_t side = kTracksideCameras;
  for (uint32_t k = 0; k < side; ++k) {
    const Sample& s = b.fine[(k * b.fine.size()) / side + b.fine.size() / (2 * side)];
    const float from = b.length * float(k) / side, to = b.length * float(k + 1) / side;
    char name[32];
    std::snprintf(name, sizeof name, "trackside%u", k + 1);
    fixed(name, TracksideCameraAt(b.fine, k), s.p, 2, from, to, 1);
    // A television camera: it zooms in on the car it watches within a second of taking over,
    // so that a car d metres away looks as if it were near x (1 - zoom) + zoom x d away (8 m as
    // it passes the camera some 20 m off, 14 m at 50 m, 34 m at the far end of its stretch). The
    // near clip, 5 m, stays well short of the road.
    cams.back().values1[0] = FloatBits(5.0f);
    cams.back().values2[1] = FloatBits(0.2f);
  }
  std::vector<uint8_t> out(cams.size() * TRACK_CAMERA_SIZE);
  for (size_t i = 0; i < cams.size(); ++i) cams[i].Store(out.data() + i * TRACK_CAMERA_SIZE);
  VQscramble(out.data(), out.size(), nullptr, 0);
  return out;
}

void WriteScene(VQNode* root, const std::string& relative) {
  std::vector<uint8_t> bytes;
  const bool ok = VQscene_WriteDatabaseMemory(root, bytes, 11);
  VQNode::Destroy(root);
  g_tables.clear();  // the tables went with their nodes
  if (!ok) Fail("cannot write " + relative + " (" + VQerror_Describe(g_VQerror) + ")");
  WriteFile(relative, bytes.data(), bytes.size());
}

void WriteTextures(const std::string& t, Landscape land) {
  // A texture's name says what it shows, the same in every track's folder: the display keeps
  // one texture per name for the whole session (the menus' track previews load several tracks).
  struct Texture {
    const char* name;
    Surface surface;
    uint32_t size;  // pixels in the high-detail folder; the low one has a quarter of them
  };
  static const Texture kTextures[] = {
      {"road.tga", Surface::Asphalt, 256},      {"grass.tga", Surface::Grass, 256},
      {"ground.tga", Surface::Grass, 256},      {"sand.tga", Surface::Sand, 256},
      {"gravel.tga", Surface::Gravel, 256},     {"concrete.tga", Surface::Concrete, 256},
      {"water.tga", Surface::Water, 256},       {"earth.tga", Surface::Earth, 256},
      {"snow.tga", Surface::Snow, 256},         {"rock.tga", Surface::Rock, 256},
      {"kerb.tga", Surface::Kerb, 64},          {"barrier.tga", Surface::Barrier, 64},
      {"sky.tga", Surface::Sky, 64},            {"clouds.tga", Surface::Clouds, 256},
      {"bark.tga", Surface::Bark, 32},          {"leaves.tga", Surface::Leaves, 64},
      {"metal.tga", Surface::Metal, 64},        {"stand.tga", Surface::Concrete, 64},
      {"facade1.tga", Surface::Facade, 128},    {"facade2.tga", Surface::Facade, 128},
      {"facade3.tga", Surface::Facade, 128},    {"facade4.tga", Surface::Facade, 128},
  };
  static std::vector<std::pair<Image, Image>> made;  // the same for every track: made once
  if (made.empty())
    for (const Texture& x : kTextures) {
      uint32_t seed = 40u + uint32_t(&x - kTextures);
      if (std::strncmp(x.name, "facade", 6) == 0) seed = uint32_t(x.name[6] - '1');
      Image high = SurfaceImage(x.surface, x.size, seed);
      // The low folder: every second pixel of every second row.
      Image low = MakeImage(x.size / 2, x.size / 2);
      for (uint32_t y = 0; y < low.height; ++y)
        for (uint32_t xx = 0; xx < low.width; ++xx)
          std::memcpy(&low.bgra[(size_t(y) * low.width + xx) * 4],
                      &high.bgra[(size_t(2 * y) * high.width + 2 * xx) * 4], 4);
      made.emplace_back(std::move(high), std::move(low));
    }
  for (size_t i = 0; i < made.size(); ++i) {
    const bool alpha = kTextures[i].surface == Surface::Clouds;
    WriteTga(OutPath("Data/Maps_high/" + t + "/" + kTextures[i].name), made[i].first, alpha);
    WriteTga(OutPath("Data/Maps_low/" + t + "/" + kTextures[i].name), made[i].second, alpha);
  }
  // The collision materials' detail maps (content.txt) load at start-up from the texture
  // folders themselves, before any track: the kerb, gravel and barrier pictures are there too,
  // the same as every track's.
  static bool shared = false;
  if (!shared) {
    shared = true;
    for (size_t i = 0; i < made.size(); ++i)
      if (kTextures[i].surface == Surface::Kerb || kTextures[i].surface == Surface::Gravel ||
          kTextures[i].surface == Surface::Sand || kTextures[i].surface == Surface::Barrier) {
        WriteTga(OutPath(std::string("Data/Maps_high/") + kTextures[i].name), made[i].first, false);
        WriteTga(OutPath(std::string("Data/Maps_low/") + kTextures[i].name), made[i].second, false);
      }
  }
  // The harbour's ripples (with alpha) and the storm's churned water that its thunderstorm
  // weather puts in their place (without alpha).
  if (land == Landscape::Harbour) {
    static const Image ripples = SurfaceImage(Surface::Ripples, 128, 71);
    static const Image storm = SurfaceImage(Surface::StormWater, 128, 72);
    for (const char* quality : {"Data/Maps_low/", "Data/Maps_high/"}) {
      WriteTga(OutPath(quality + t + "/waves.tga"), ripples, true);
      WriteTga(OutPath(quality + t + "/waves_storm.tga"), storm, false);
    }
  }
  // Near white: the crowd's three materials tint it; the markings.
  const Image crowd = SurfaceImage(Surface::Snow, 32, 20);
  Image marking = MakeImage(16, 16);
  marking.Fill(245, 245, 240);
  for (const char* quality : {"Data/Maps_low/", "Data/Maps_high/"}) {
    WriteTga(OutPath(quality + t + "/crowd.tga"), crowd, false);
    WriteTga(OutPath(quality + t + "/marking.tga"), marking, false);
  }
}

}  // namespace

// Tracks differ in their weather: on some the evening is a night race under dim light, each
// track's sun stands in its own direction, and in the harbour's thunderstorm the storm's churned
// water takes the place of the calm ripples.
void TrackWeather(const std::string& t, uint32_t index, Landscape land) {
  const float angle = 0.7f + 1.1f * float(index);
  for (const char* variant : {"sunny", "overcast", "evening", "showers", "thunderstorm"}) {
    const std::string path = "Data/Tracks/" + t + "_weather_" + variant + ".bin";
    std::vector<uint8_t> r;
    {
      std::FILE* f = std::fopen(OutPath(path).c_str(), "rb");
      if (!f) continue;  // the variant is not shipped
      r.resize(TRACK_WEATHER_SIZE);
      const size_t got = std::fread(r.data(), 1, r.size(), f);
      std::fclose(f);
      if (got != r.size()) continue;
    }
    VQscramble(r.data(), r.size(), nullptr, 0);
    const VQVector shadow(0.45f * std::cos(angle), 0.45f * std::sin(angle), -0.8f);
    PutVector(r.data(), 652, shadow);
    PutVector(r.data(), 668, VQVector(-shadow.x, -shadow.y, 0.8f));
    if (std::string(variant) == "evening" && (t == "city" || t == "harbour" || index % 3 == 1)) {
      std::memset(r.data() + 768, 0, 32 * 16);
      Record_PutU32(r.data(), 764, 1);
      Record_PutName(r.data(), 768, 32, "night");
      Record_PutF32(r.data(), 1280, 1.0f);
    }
    if (land == Landscape::Harbour && std::string(variant) == "thunderstorm") {
      Record_PutU32(r.data(), 8, 1);
      Record_PutName(r.data(), 12, 32, "waves.tga");
      Record_PutName(r.data(), 332, 32, "waves_storm.tga");
    }
    VQscramble(r.data(), r.size(), nullptr, 0);
    WriteFile(path, r.data(), r.size());
  }
}

void WriteTracks(const std::vector<std::string>& tracks) {
  for (uint32_t i = 0; i < tracks.size(); ++i) {
    const CircuitSpec* chosen = nullptr;
    for (const CircuitSpec& c : kCircuits)
      if (tracks[i] == c.name) chosen = &c;
    if (!chosen) chosen = &kCircuits[i % (sizeof kCircuits / sizeof kCircuits[0])];
    CircuitSpec named = *chosen;
    named.name = tracks[i].c_str();
    TrackBuild b{named, i, CentreLine(named, 240), 0.0f};
    b.length = LoopLength(b.fine);
    const std::string base = "Data/Tracks/" + tracks[i];
    for (uint32_t level = 0; level < 3; ++level)
      WriteScene(BuildScene(b, level), base + "_" + g_trackDetailNames[level] + ".vqo");
    WriteScene(BuildMeta(b), base + "_meta.vqo");
    const std::vector<uint8_t> settings = Settings(b);
    WriteFile(base + ".bin", settings.data(), settings.size());
    const std::vector<uint8_t> cams = Cameras(b);
    WriteFile(base + "_cams.bin", cams.data(), cams.size());
    WriteTextures(tracks[i], named.land);
    TrackWeather(tracks[i], i, named.land);
  }
}

}  // namespace datagen
