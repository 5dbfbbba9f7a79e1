// Track queries: the ground under a wheel, sphere sweeps for the collision world, the computer-
// driver lines and borders, the start point and the shadow maps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "QVX/race/Track.h"
#include "QVX/shell/Content.h"
#include "Zentri/collision/VQTerrainTree.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQNodes.h"

namespace {

constexpr float kGroundLift = 0.005f;
// How far around a wheel that has no ground below it the ground is looked for (metres, nearest
// first), and the height its query answers when none lies within that reach: far below every
// track, so that the tyre carries nothing.
constexpr float kGroundReach[] = {0.5f, 1.0f, 2.0f};
constexpr float kNoGroundBelow = -10000.0f;

bool BoxesOverlap(const VQVector2& a, const VQVector2& b, const VQVector2& c, const VQVector2& d) {
  return std::max(a.x, b.x) >= std::min(c.x, d.x) && std::min(a.x, b.x) <= std::max(c.x, d.x) &&
         std::max(a.y, b.y) >= std::min(c.y, d.y) && std::min(a.y, b.y) <= std::max(c.y, d.y);
}

// The crossing of segments p-q and a-b (inclusive of the ends).
bool SegmentsCross(const VQVector2& p, const VQVector2& q, const VQVector2& a, const VQVector2& b,
                   VQVector2* at) {
  const double rx = double(q.x) - p.x, ry = double(q.y) - p.y;
  const double sx = double(b.x) - a.x, sy = double(b.y) - a.y;
  const double den = rx * sy - ry * sx;
  if (den == 0.0) return false;
  const double wx = double(a.x) - p.x, wy = double(a.y) - p.y;
  const double t = (wx * sy - wy * sx) / den;
  const double u = (wx * ry - wy * rx) / den;
  if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return false;
  if (at) *at = VQVector2(float(p.x + t * rx), float(p.y + t * ry));
  return true;
}

// The two points where the line through a-b meets the circle; false when it misses.
bool CircleLine(const VQVector2& c, float r, const VQVector2& a, const VQVector2& b, VQVector2* p1,
                VQVector2* p2) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double fx = double(a.x) - c.x, fy = double(a.y) - c.y;
  const double A = dx * dx + dy * dy;
  if (A == 0.0) return false;
  const double B = 2 * (fx * dx + fy * dy);
  const double C = fx * fx + fy * fy - double(r) * r;
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return false;
  const double s = std::sqrt(disc);
  const double t1 = (-B - s) / (2 * A), t2 = (-B + s) / (2 * A);
  const bool in1 = t1 >= 0 && t1 <= 1, in2 = t2 >= 0 && t2 <= 1;
  if (!in1 && !in2) return false;
  const double u1 = in1 ? t1 : t2, u2 = in2 ? t2 : t1;
  *p1 = VQVector2(float(a.x + u1 * dx), float(a.y + u1 * dy));
  *p2 = VQVector2(float(a.x + u2 * dx), float(a.y + u2 * dy));
  return true;
}

float MapAt(VQTexture* map, const float offset[2], const float scale[2], float x, float y) {
  if (!map || !map->m_width || !map->m_height) return 1.0f;
  const float cx = std::trunc(x * scale[0] + offset[0] + 0.5f);
  const float cy = std::trunc(y * scale[1] + offset[1] + 0.5f);
  const uint32_t col = uint32_t(std::clamp(cx, 0.0f, float(map->m_width - 1)));
  const uint32_t row = uint32_t(std::clamp(cy, 0.0f, float(map->m_height - 1)));
  float rgba[4] = {1, 1, 1, 1};
  map->GetPixel(rgba, col, row);
  return rgba[0];
}

// Visits every edge of the border meshes in group order, strip and edge order.
template <class F>
void ForEachBorderEdge(VQGroupNode* group, F&& f) {
  if (!group) return;
  for (uint32_t i = 0; i < group->ChildCount(); ++i) {
    VQNode* node = group->ChildAt(i);
    if (!node || !node->m_name || std::strncmp(node->m_name, "m_meta_ai", 9) != 0) continue;
    const char* side = node->m_name + 9;
    if (side[0] == 'i') continue;  // a computer-driver line marker
    int32_t code = 0;
    if (!std::strncmp(side, "sl", 2))
      code = 1;
    else if (!std::strncmp(side, "sr", 2))
      code = 2;
    else if (!std::strncmp(side, "hl", 2))
      code = 3;
    else if (!std::strncmp(side, "hr", 2))
      code = 4;
    if (node->m_type != VQNODE_GEOSET) continue;
    VQGeoset* g = static_cast<VQGeosetNode*>(node)->m_geoset;
    if (!g || !g->m_levelCount || !g->m_meshes[0] || !g->m_meshes[0]->m_positions) continue;
    const VQMesh* m = g->m_meshes[0];
    const uint32_t n = m->m_vertexCount / 3;
    for (uint32_t k = 0; k < n; ++k) {
      const VQVector& p = m->m_positions[3 * k];
      const VQVector& q = m->m_positions[3 * ((k + 1) % n)];
      if (!f(code, VQVector2(p.x, p.y), VQVector2(q.x, q.y))) return;
    }
  }
}

}  // namespace

float Track::GroundHeight(const VQVector& point, VQVector* normal, float* a, float* b, float* c,
                          float* ground, uint32_t* material, uint32_t* hint) const {
  const uint32_t last = hint ? *hint : 0;
  uint32_t word = 0, found = last;
  VQVector n(0, 0, 1);
  float h = m_terrain ? m_terrain->GetHeight(point, &n, &word, &found) : VQTERRAIN_NO_GROUND;
  bool beyond = false;
  if (h >= VQTERRAIN_NO_GROUND && m_terrain && hint) {
    // A wheel (the query with a hint) past the edge of the ground (beyond a barrier's foot, over
    // a seam between two meshes) rolls on at the height of the ground nearest to it, within
    // kGroundReach: without ground it would meet a floor at height 0, up to metres above or
    // below the ground beside it, a step that threw the wheel up and rolled the car over at the
    // barrier. The other queries (a podium place, a camera's height) keep that floor.
    for (const float r : kGroundReach) {
      for (int k = 0; k < 8 && !beyond; ++k) {
        const float angle = float(k) * 0.785398f;  // eight directions
        const VQVector p(point.x + r * std::cos(angle), point.y + r * std::sin(angle), point.z);
        uint32_t probe = last;
        const float at = m_terrain->GetHeight(p, nullptr, &word, &probe);
        if (at < VQTERRAIN_NO_GROUND) h = at, found = probe, beyond = true;
      }
      if (beyond) break;
    }
    // Farther from any ground the wheel hangs free: nothing under it carries it.
    if (!beyond) {
      if (hint) *hint = 0;
      if (normal) *normal = VQVector(0, 0, 1);
      if (a) *a = 1.0f;
      if (b) *b = 1.0f;
      if (c) *c = 0.001f;
      if (ground) *ground = kNoGroundBelow;
      if (material) *material = 0;
      return kNoGroundBelow;
    }
  }
  if (hint) *hint = found;
  if (h >= VQTERRAIN_NO_GROUND) {
    if (normal) *normal = VQVector(0, 0, 1);
    if (a) *a = 1.0f;
    if (b) *b = 1.0f;
    if (c) *c = 0.001f;
    if (ground) *ground = 0.0f;
    if (material) *material = 0;
    return kGroundLift;
  }
  const float g = h + kGroundLift;
  if (beyond)
    n = VQVector(0, 0, 1);
  else if (found && found <= m_groundNormals.size())
    n = m_groundNormals[found - 1];
  else
    n.Normalize();
  if (normal) *normal = n;
  if (ground) *ground = g;
  if (material) *material = word;
  const std::vector<CollisionMaterial>* list = m_services.materials;
  if (list && word < list->size()) {
    const CollisionMaterial& m = (*list)[word];
    if (a) *a = float(m.values[3]) * 0.01f;
    if (b) *b = float(m.values[4]) * 0.01f;
    if (c) *c = float(m.values[5]) * 0.01f;
    return DetailHeight(&m, point.x, point.y) + g + kGroundLift;
  }
  if (a) *a = 1.0f;
  if (b) *b = 1.0f;
  if (c) *c = 0.001f;
  return g + kGroundLift;
}

float Track::GroundHeightAt(const VQVector& point) const {
  return GroundHeight(point, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// A surface of the drawn scenery that a vertical line crosses: its height there, and whether it
// faces up (its front seen from above).
struct SceneryCrossing {
  float z;
  bool up;
};

// Every crossing of the vertical line through (x, y) with the meshes' triangles (walls, seen
// edge-on, are crossed nowhere).
void SceneryCrossings(const std::vector<const VQMesh*>& meshes, float x, float y,
                      std::vector<SceneryCrossing>* out) {
  out->clear();
  for (const VQMesh* m : meshes) {
    const VQVector* p = m->m_positions;
    const uint32_t n = m->m_vertexCount;
    for (uint32_t t = 0; t < m->m_triangleCount; ++t) {
      const uint32_t ia = m->m_indices[3 * t], ib = m->m_indices[3 * t + 1],
                     ic = m->m_indices[3 * t + 2];
      if (ia >= n || ib >= n || ic >= n) continue;
      const VQVector &a = p[ia], &b = p[ib], &c = p[ic];
      if ((x < a.x && x < b.x && x < c.x) || (x > a.x && x > b.x && x > c.x) ||
          (y < a.y && y < b.y && y < c.y) || (y > a.y && y > b.y && y > c.y))
        continue;
      // Twice the area seen from above: positive when the triangle runs counter-clockwise
      // there, that is faces up.
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      if (std::fabs(area) < 1e-6f) continue;
      const float u = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / area;
      const float v = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / area;
      const float w = 1.0f - u - v;
      if (u < 0.0f || v < 0.0f || w < 0.0f) continue;
      out->push_back({u * a.z + v * b.z + w * c.z, area > 0.0f});
    }
  }
  std::sort(out->begin(), out->end(),
            [](const SceneryCrossing& l, const SceneryCrossing& r) { return l.z < r.z; });
}

// The height a point at `z` rises to on leaving the solid it stands in: through every surface
// facing up that lies over it, until one faces down (the underside of something it stands
// under in the open) or none is left.
float SolidTop(const std::vector<SceneryCrossing>& crossings, float z) {
  float top = z;
  for (const SceneryCrossing& k : crossings) {
    if (k.z <= z) continue;
    if (!k.up) break;
    top = k.z;
  }
  return top;
}

}  // namespace

float Track::SceneryRise(const VQVector& point) const {
  std::vector<SceneryCrossing> crossings;
  SceneryCrossings(m_sceneryMeshes, point.x, point.y, &crossings);
  return SolidTop(crossings, point.z) - point.z;
}

float Track::SceneryClearance(const VQVector& point) const {
  std::vector<SceneryCrossing> crossings;
  SceneryCrossings(m_sceneryMeshes, point.x, point.y, &crossings);
  const float rise = SolidTop(crossings, point.z) - point.z;
  if (rise > 0.0f) return -rise;
  float below = -kNoSceneryBelow;
  for (const SceneryCrossing& k : crossings)
    if (k.z <= point.z && k.up) below = k.z;
  return below > -kNoSceneryBelow ? point.z - below : kNoSceneryBelow;
}

float Track::SceneryLift(const VQVector& eye, float margin) const {
  if (m_sceneryMeshes.empty()) return 0.0f;
  // Below the eye and to its four sides: the near plane of a camera reaches about a metre out,
  // and a steep face beside the camera would show its inside as much as one under it.
  const VQVector around[] = {VQVector(0, 0, -margin), VQVector(margin, 0, 0),
                             VQVector(-margin, 0, 0), VQVector(0, margin, 0),
                             VQVector(0, -margin, 0)};
  float lift = 0.0f;
  // A second pass from the lifted place: the rise may have put a point into another solid.
  for (int pass = 0; pass < 2; ++pass) {
    float more = 0.0f;
    for (const VQVector& d : around)
      more = std::max(more, SceneryRise(eye + d + VQVector(0, 0, lift)));
    if (more <= 0.0f) break;
    lift += more + 0.01f;
  }
  return lift;
}

float Track::DetailHeight(const CollisionMaterial* material, float x, float y) {
  if (!material || !material->textureEntry) return 0.0f;
  const MaterialTextureEntry* e = material->textureEntry;
  // Base height and amplitude are stored in hundredths of a metre; the tile sizes in metres.
  const float base = float(e->values[2]) * 0.01f;
  VQTexture* map = e->texture;
  if (!map || !map->m_width || !map->m_height || !e->values[0] || !e->values[1]) return base;
  auto cell = [](float v, uint32_t tile, uint32_t size) {
    const int64_t u = int64_t(v * 65536.0f / float(tile));
    const int64_t frac = u & 0xFFFF;  // the fraction of a tile in 16.16 fixed point, always >= 0
    return uint32_t((frac * int64_t(size)) >> 16) % size;
  };
  float rgba[4] = {0, 0, 0, 1};
  map->GetPixel(rgba, cell(x, e->values[0], map->m_width), cell(y, e->values[1], map->m_height));
  return rgba[0] * float(e->values[3]) * 0.01f + base;
}

void Track::HoldDetailMaps() const {
  if (!m_services.materials) return;
  float rgba[4];
  for (const CollisionMaterial& m : *m_services.materials)
    if (m.textureEntry && m.textureEntry->texture) m.textureEntry->texture->GetPixel(rgba, 0, 0);
}

bool Track::IntersectAILine(uint32_t i, const VQVector2& a, const VQVector2& b, VQVector2* point,
                            uint32_t* segment) const {
  if (i >= m_aiLineCount || !m_aiLines[i] || m_aiLines[i]->Count() == 0) return false;
  const TrackAILine& l = *m_aiLines[i];
  const uint32_t n = l.Count();
  for (uint32_t k = 0; k < n; ++k) {
    const VQVector2& p = l.points[k];
    const VQVector2& q = l.points[(k + 1) % n];
    if (!BoxesOverlap(p, q, a, b)) continue;
    VQVector2 at;
    if (SegmentsCross(p, q, a, b, &at)) {
      if (point) *point = at;
      if (segment) *segment = k;
      return true;
    }
  }
  return false;
}

void Track::IndexBorderEdges() {
  m_borderEdges.clear();
  ForEachBorderEdge(m_aiBorders, [&](int32_t code, const VQVector2& p, const VQVector2& q) {
    m_borderEdges.push_back({code, p, q, VQVector2(std::min(p.x, q.x), std::min(p.y, q.y)),
                             VQVector2(std::max(p.x, q.x), std::max(p.y, q.y))});
    return true;
  });
  m_borderBlocks.clear();
  for (uint32_t first = 0; first < m_borderEdges.size(); first += kBorderBlock) {
    const uint32_t end = std::min<uint32_t>(first + kBorderBlock, uint32_t(m_borderEdges.size()));
    BorderBlock b{m_borderEdges[first].lo, m_borderEdges[first].hi, first, end};
    bool nan = false;
    for (uint32_t k = first; k < end; ++k) {
      const BorderEdge& e = m_borderEdges[k];
      nan = nan || std::isnan(e.lo.x) || std::isnan(e.lo.y) || std::isnan(e.hi.x) ||
            std::isnan(e.hi.y);
      b.lo = VQVector2(std::min(b.lo.x, e.lo.x), std::min(b.lo.y, e.lo.y));
      b.hi = VQVector2(std::max(b.hi.x, e.hi.x), std::max(b.hi.y, e.hi.y));
    }
    if (nan) b.lo = VQVector2(-HUGE_VALF, -HUGE_VALF), b.hi = VQVector2(HUGE_VALF, HUGE_VALF);
    m_borderBlocks.push_back(b);
  }
}

int32_t Track::SegmentHitsAIBorder(const VQVector2& a, const VQVector2& b, VQVector2* point,
                                   VQVector2* direction) const {
  int32_t result = 0;
  bool have = false;
  float bestDistance = 0.0f;
  const VQVector2 lo(std::min(a.x, b.x), std::min(a.y, b.y)),
      hi(std::max(a.x, b.x), std::max(a.y, b.y));
  for (const BorderBlock& block : m_borderBlocks) {
    if (!(block.hi.x >= lo.x && block.lo.x <= hi.x && block.hi.y >= lo.y && block.lo.y <= hi.y))
      continue;
    for (uint32_t k = block.first; k < block.end; ++k) {
      const BorderEdge& edge = m_borderEdges[k];
      if (!(edge.hi.x >= lo.x && edge.lo.x <= hi.x && edge.hi.y >= lo.y && edge.lo.y <= hi.y))
        continue;
      const VQVector2 &p = edge.p, &q = edge.q;
      VQVector2 at;
      if (!SegmentsCross(a, b, p, q, &at)) continue;
      const VQVector2 d = at - a;
      const float dist = d.Dot(d);
      if (have && dist >= bestDistance) continue;
      have = true;
      bestDistance = dist;
      result = edge.code;
      if (point) *point = at;
      if (direction) {
        VQVector2 e = q - p;
        e.Normalize();
        *direction = e;
      }
    }
  }
  return result;
}

int32_t Track::HitAIBorder(const VQVector2& c, float r, VQVector2* point,
                           VQVector2* direction) const {
  const VQVector2 lo(std::min(c.x - r, c.x + r), std::min(c.y - r, c.y + r)),
      hi(std::max(c.x - r, c.x + r), std::max(c.y - r, c.y + r));
  for (const BorderEdge& edge : m_borderEdges) {
    if (edge.code != 1 ||
        !(edge.hi.x >= lo.x && edge.lo.x <= hi.x && edge.hi.y >= lo.y && edge.lo.y <= hi.y))
      continue;
    const VQVector2 &p = edge.p, &q = edge.q;
    VQVector2 p1, p2;
    if (!CircleLine(c, r, p, q, &p1, &p2)) continue;
    const VQVector2 e = q - p;
    VQVector2 at;
    if ((p1 - c).Dot(e) >= 0)
      at = p1;
    else if ((p2 - c).Dot(e) >= 0)
      at = p2;
    else
      continue;
    if (point) *point = at;
    if (direction) {
      VQVector2 d = e;
      d.Normalize();
      *direction = d;
    }
    return 1;
  }
  return 0;
}

VQVector2 Track::AIStartPoint() const {
  if (m_aiLineCount == 0 || !m_aiLines[0] || m_aiLines[0]->Count() == 0) return VQVector2(0, 0);
  const TrackAILine& l = *m_aiLines[0];
  float d = m_aiDistance;
  if (l.lengths[0] > 0.0f)
    while (d >= l.lengths[0]) d -= l.lengths[0];
  return l.points[0] + l.directions[0] * d;
}

uint32_t Track::CheckpointBehind(const VQVector2& at, float* past, float* ahead) const {
  if (m_aiLineCount == 0 || !m_aiLines[0] || m_aiLines[0]->Count() == 0 || m_checkpointCount == 0 ||
      !(m_aiLines[0]->length > 0.0f))
    return m_checkpointCount;
  const TrackAILine& l = *m_aiLines[0];
  const uint32_t n = l.Count();
  std::vector<float> from(n, 0.0f);  // the line's length up to each point
  for (uint32_t k = 1; k < n; ++k) from[k] = from[k - 1] + l.lengths[k - 1];
  float nearest = 1e30f, along = 0.0f;
  for (uint32_t k = 0; k < n; ++k) {
    const float t = std::clamp((at - l.points[k]).Dot(l.directions[k]), 0.0f, l.lengths[k]);
    const float d = (at - (l.points[k] + l.directions[k] * t)).Length();
    if (d < nearest) nearest = d, along = from[k] + t;
  }
  const auto behind = [&](uint32_t c) {
    const TrackCheckpoint& cp = *m_checkpoints[c];
    const float s = from[cp.segment < n ? cp.segment : 0] +
                    cp.fraction * l.lengths[cp.segment < n ? cp.segment : 0];
    const float d = std::fmod(along - s, l.length);
    return d < 0.0f ? d + l.length : d;
  };
  uint32_t last = m_checkpointCount;
  float shortest = 1e30f;
  for (uint32_t c = 0; c < m_checkpointCount; ++c) {
    if (!m_checkpoints[c]) continue;
    const float d = behind(c);
    if (d < shortest) shortest = d, last = c;
  }
  if (last == m_checkpointCount) return last;
  if (past) *past = shortest;
  if (ahead) {
    const uint32_t next = (last + 1) % m_checkpointCount;
    *ahead = m_checkpoints[next] ? l.length - behind(next) : 0.0f;
    if (*ahead >= l.length) *ahead -= l.length;
  }
  return last;
}

float Track::ShadowAt(float x, float y) const {
  return MapAt(m_shadowMap, m_shadowOffset, m_shadowScale, x, y);
}

float Track::SecondMapAt(float x, float y) const {
  return MapAt(m_secondMap, m_secondOffset, m_secondScale, x, y);
}

bool Track::SweepQuery(const VQVector& start, const VQVector& end, float radius, float* distance,
                       VQVector* contact, const VQContactMaterial** material) {
  const Track* t = g_track;
  uint32_t word = 0;
  if (!t || !t->m_terrain ||
      !t->m_terrain->SweepSphere(start, end, radius, distance, contact, &word))
    return false;
  if (material) *material = word < t->m_contacts.size() ? &t->m_contacts[word] : nullptr;
  return true;
}

bool Track::NearQuery(const double boxMin[3], const double boxMax[3], VQTrackNear* near) {
  const Track* t = g_track;
  if (!t || !t->m_terrain) return false;
  for (int k = 0; k < 3; ++k) near->boxMin[k] = boxMin[k], near->boxMax[k] = boxMax[k];
  near->count = t->m_terrain->GatherEntries(boxMin, boxMax, near->refs, VQTRACK_NEAR_MAX);
  return near->count > 0;
}

// The track query over what NearQuery kept: the same answers as SweepQuery.
bool Track::NearSweep(const VQTrackNear& near, const VQVector& start, const VQVector& end,
                      float radius, float* distance, VQVector* contact,
                      const VQContactMaterial** material) {
  const Track* t = g_track;
  uint32_t word = 0;
  if (!t || !t->m_terrain ||
      !t->m_terrain->SweepSphereIn(near.refs, near.count, VQTRACK_NEAR_MAX, near.boxMin,
                                   near.boxMax, start, end, radius, distance, contact, &word))
    return false;
  if (material) *material = word < t->m_contacts.size() ? &t->m_contacts[word] : nullptr;
  return true;
}

float Track::GroundQuery(const VQVector* point, VQVector* normal, float* dryFriction,
                         float* wetFriction, float* coefficient, float* rawHeight,
                         uint32_t* material, uint32_t* hint) {
  if (!g_track || !point) {
    if (normal) *normal = VQVector(0, 0, 1);
    if (dryFriction) *dryFriction = 1.0f;
    if (wetFriction) *wetFriction = 1.0f;
    if (coefficient) *coefficient = 0.001f;
    if (rawHeight) *rawHeight = 0.0f;
    if (material) *material = 0;
    return kGroundLift;
  }
  return g_track->GroundHeight(*point, normal, dryFriction, wetFriction, coefficient, rawHeight,
                               material, hint);
}
