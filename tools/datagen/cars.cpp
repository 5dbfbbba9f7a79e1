// The racing classes' cars: for every class a car scene at three detail levels (body, cabin,
// wheels, head and brake lights, engine, shadow) with its textures, its menu model, the car
// fields of the class record (wheel points, sound gains, pitch, smoke, contact spheres) and the
// two vehicle model data files (store images of "CAR_2" for human and "CAR_1" for computer
// drivers) in Data\Cars\default. Each class is its own kind of car: size, mass, power,
// gearing, grip and look.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/include/tolvu.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/RecordBytes.h"
#include "tools/datagen/datagen.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/util/VQerror.h"

namespace datagen {
namespace {

constexpr float kPi = 3.14159265f;

// What makes one class's car (body frame: origin on the ground below the rear axle, y forward,
// front axle at y = 2.6, wheels 0.85 to the sides).
struct CarKind {
  const char* name;
  float mass, torque;                        // kg, N m
  float topSpeed;                            // m/s in top gear at 9000 rpm
  // Overall ratio of first gear: short enough that first gear reaches the upshift point (9000
  // rpm) at 45 to 65 km/h, so a car pulls away in the upper half of its torque table.
  float firstRatio;
  float grip;                                // tyre friction factor
  float length, width, height, cabinHeight;  // body outline
  float rear, front;                         // body ends (y)
  float wheelScale;                          // drawn wheel size factor
  bool wing, openCockpit, tall;
};

const CarKind kKinds[] = {
    {"junior_std", 800, 150, 45, 27, 0.95f, 3.4f, 1.5f, 0.55f, 0.45f, -0.3f, 3.1f, 0.9f, false,
     false, false},
    {"rookie", 950, 220, 55, 25, 1.0f, 3.9f, 1.7f, 0.6f, 0.5f, -0.5f, 3.4f, 1.0f, false, false,
     false},
    {"street", 1150, 280, 60, 24, 1.0f, 4.2f, 1.75f, 0.62f, 0.55f, -0.6f, 3.6f, 1.0f, false, false,
     false},
    {"touring", 1200, 320, 60, 24, 1.1f, 4.4f, 1.8f, 0.6f, 0.5f, -0.7f, 3.7f, 1.0f, true, false,
     false},
    {"sport", 1100, 360, 64, 22, 1.1f, 4.2f, 1.85f, 0.5f, 0.4f, -0.6f, 3.6f, 1.05f, true, false,
     false},
    {"rally", 1250, 360, 62, 24, 1.0f, 4.0f, 1.8f, 0.7f, 0.55f, -0.6f, 3.4f, 1.05f, true, false,
     false},
    {"gt", 1300, 480, 66, 21, 1.1f, 4.6f, 1.95f, 0.48f, 0.38f, -0.8f, 3.8f, 1.1f, true, false,
     false},
    {"prototype", 1050, 520, 68, 21, 1.1f, 4.7f, 1.95f, 0.42f, 0.3f, -0.9f, 3.8f, 1.1f, true, false,
     false},
    {"formula", 800, 420, 70, 21, 1.1f, 4.4f, 1.2f, 0.35f, 0.0f, -0.8f, 3.6f, 1.1f, true, true,
     false},
    {"muscle", 1450, 560, 63, 21, 0.95f, 4.9f, 1.95f, 0.62f, 0.45f, -0.8f, 4.1f, 1.1f, false, false,
     false},
    {"monster", 2400, 700, 45, 27, 0.95f, 4.0f, 2.0f, 1.0f, 0.7f, -0.6f, 3.2f, 1.4f, false, false,
     true},
};

// Half the distance between the left and right wheels (m). The tall class stands on a wider
// track, its giant tyres outside the body: on the others' 1.7 m its high body tips in a bend
// or over a verge long before its tyres slide.
float HalfTrack(const CarKind& k) { return k.tall ? 1.0f : 0.85f; }

const CarKind& KindOf(const std::string& cls) {
  for (const CarKind& k : kKinds)
    if (cls == k.name) return k;
  return kKinds[2];
}

// ---- meshes ---------------------------------------------------------------------------------

struct MeshBuilder {
  std::vector<VQVector> p, n;
  std::vector<float> uv;
  std::vector<uint16_t> idx;
  std::vector<uint16_t> mat;

  void Tri(const VQVector& a, const VQVector& b, const VQVector& c, uint16_t m, float u0 = 0,
           float v0 = 0, float u1 = 1, float v1 = 0, float u2 = 1, float v2 = 1) {
    VQVector normal;
    normal.SetCross(b - a, c - a);
    normal.Normalize();
    const uint16_t base = uint16_t(p.size());
    for (const VQVector* v : {&a, &b, &c}) {
      p.push_back(*v);
      n.push_back(normal);
    }
    uv.insert(uv.end(), {u0, v0, u1, v1, u2, v2});
    idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    mat.push_back(m);
  }
  // A quad a-b-c-d counter-clockwise seen from outside.
  void Quad(const VQVector& a, const VQVector& b, const VQVector& c, const VQVector& d,
            uint16_t m) {
    Tri(a, b, c, m, 0, 0, 1, 0, 1, 1);
    Tri(a, c, d, m, 0, 0, 1, 1, 0, 1);
  }
  // A flat quad of four shared vertices a-b-c-d (counter-clockwise seen from above), the
  // triangles a-b-c and a-c-d: the form a shadow mesh that is rewritten every frame needs.
  void SharedQuad(const VQVector& a, const VQVector& b, const VQVector& c, const VQVector& d,
                  uint16_t m) {
    const uint16_t base = uint16_t(p.size());
    for (const VQVector* v : {&a, &b, &c, &d}) {
      p.push_back(*v);
      n.push_back(VQVector(0, 0, 1));
    }
    uv.insert(uv.end(), {0, 1, 0, 0, 1, 0, 1, 1});
    idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                           uint16_t(base + 3)});
    mat.insert(mat.end(), {m, m});
  }
  // A solid between a bottom rectangle at z0 and a top rectangle at z1 (x half-widths, y ranges).
  void Block(float bx, float by0, float by1, float z0, float tx, float ty0, float ty1, float z1,
             uint16_t m) {
    const VQVector b[4] = {{-bx, by0, z0}, {bx, by0, z0}, {bx, by1, z0}, {-bx, by1, z0}};
    const VQVector t[4] = {{-tx, ty0, z1}, {tx, ty0, z1}, {tx, ty1, z1}, {-tx, ty1, z1}};
    Quad(b[3], b[2], b[1], b[0], m);  // bottom
    Quad(t[0], t[1], t[2], t[3], m);  // top
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      Quad(b[i], b[j], t[j], t[i], m);
    }
  }
  void Box(float x0, float y0, float z0, float x1, float y1, float z1, uint16_t m) {
    const float cx = (x0 + x1) / 2, hx = (x1 - x0) / 2;
    const size_t first = p.size();
    Block(hx, y0, y1, z0, hx, y0, y1, z1, m);
    for (size_t i = first; i < p.size(); ++i) p[i].x += cx;
  }
  // A wheel: a cylinder along x centred at the origin, tyre material m, rim material rim.
  void Wheel(float radius, float width, uint32_t segments, uint16_t m, uint16_t rim) {
    const float h = width / 2;
    for (uint32_t s = 0; s < segments; ++s) {
      const float a0 = 2 * kPi * float(s) / float(segments),
                  a1 = 2 * kPi * float(s + 1) / float(segments);
      const VQVector o0(0, radius * std::cos(a0), radius * std::sin(a0)),
          o1(0, radius * std::cos(a1), radius * std::sin(a1));
      const VQVector l0 = o0 + VQVector(-h, 0, 0), l1 = o1 + VQVector(-h, 0, 0),
                     r0 = o0 + VQVector(h, 0, 0), r1 = o1 + VQVector(h, 0, 0);
      const float u0 = float(s) / float(segments), u1 = float(s + 1) / float(segments);
      Tri(l0, r0, r1, m, u0, 0, u0, 1, u1, 1);
      Tri(l0, r1, l1, m, u0, 0, u1, 1, u1, 0);
      // Side discs.
      Tri(VQVector(-h, 0, 0), l1, l0, rim, 0.5f, 0.5f, 0.5f + 0.5f * std::cos(a1),
          0.5f + 0.5f * std::sin(a1), 0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0));
      Tri(VQVector(h, 0, 0), r0, r1, rim, 0.5f, 0.5f, 0.5f + 0.5f * std::cos(a0),
          0.5f + 0.5f * std::sin(a0), 0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
    }
  }

  // Without `glow` no vertex colours: the materials colour the car. A lamp gives its glow
  // colour: every vertex carries it (packed as the scene file stores colours, red in bits
  // 16-23) and the mesh asks for the vertex colours as emitted light, so the lamp shines
  // whatever the sun does.
  VQGeoset* Build(const VQColor* glow = nullptr) const {
    if (p.empty() || p.size() > 65535) Fail("car mesh out of range");
    const uint32_t verts = uint32_t(p.size()), tris = uint32_t(idx.size() / 3);
    VQMesh* mesh = VQMesh::Create(verts, tris, 0, true, glow != nullptr, true);
    VQGeoset* g = VQGeoset::Create();
    if (!mesh || !g) Fail("out of memory");
    uint32_t packed = 0;
    if (glow) {
      mesh->m_flags |= VQMESH_EMISSIVE_COLOURS;
      packed = 0xFF000000u | uint32_t(glow->r * 255.0f) << 16 | uint32_t(glow->g * 255.0f) << 8 |
               uint32_t(glow->b * 255.0f);
    }
    for (uint32_t i = 0; i < verts; ++i) {
      mesh->m_positions[i] = p[i];
      mesh->m_normals[i] = n[i];
      mesh->m_uv0[2 * i] = uv[2 * i];
      mesh->m_uv0[2 * i + 1] = uv[2 * i + 1];
      if (glow) mesh->m_colours[i] = packed;
    }
    std::memcpy(mesh->m_indices, idx.data(), idx.size() * sizeof(uint16_t));
    for (uint32_t t = 0; t < tris; ++t) mesh->SetMaterialOf(t, mat[t]);
    g->AddLevel(mesh, 1000.0f);
    g->GetBoundingSphere(g->m_centre, g->m_radius);
    return g;
  }
};

VQMaterial* Material(const std::string& name, float r, float g, float b, const char* texture,
                     float emission = 0, float alpha = 1) {
  VQMaterial* m = VQMaterial::Create(name.c_str());
  m->SetDefaults();
  VQColor_Set(m->m_diffuse, r, g, b, alpha);
  VQColor_Set(m->m_ambient, r * 0.6f, g * 0.6f, b * 0.6f, 1.0f);
  VQColor_Set(m->m_specular, 0.5f, 0.5f, 0.5f, 1.0f);
  VQColor_Set(m->m_emission, r * emission, g * emission, b * emission, 1.0f);
  m->m_shininess = 0.4f;
  if (alpha < 1.0f) {
    m->m_opacity = alpha;
    m->m_srcBlend = 2;
    m->m_dstBlend = 3;
  }
  if (texture) {
    // The texture modulated by the lit material colour (white: the texture's own colours).
    SetModulatedTexture(m, texture);
    VQColor_Set(m->m_diffuse, 1.0f, 1.0f, 1.0f, alpha);
    VQColor_Set(m->m_ambient, 0.6f, 0.6f, 0.6f, 1.0f);
  }
  return m;
}

VQGeosetNode* GeosetNode(const char* name, const MeshBuilder& b,
                         std::initializer_list<VQMaterial*> materials,
                         const VQColor* glow = nullptr) {
  auto* node = new VQGeosetNode(b.Build(glow), 0);
  node->SetName(name);
  VQMattable* t = VQMattable::Create(0);
  t->Resize(uint32_t(materials.size()));
  uint32_t i = 0;
  for (VQMaterial* m : materials) t->Set(m, i++);
  node->SetMattable(t);
  return node;
}

VQTransformNode* Transform(const char* name, const VQVector& at, VQNode* child) {
  auto* t = new VQTransformNode(0);
  t->SetName(name);
  t->SetPosition(at);
  if (child) t->SetChild(child);
  return t;
}

// The shapes of the cars' bodies.
enum class Shape { Hatch, Saloon, Coupe, Prototype, Formula, Monster };

Shape ShapeOf(const std::string& cls) {
  if (cls == "street" || cls == "touring") return Shape::Saloon;
  if (cls == "sport" || cls == "gt" || cls == "muscle") return Shape::Coupe;
  if (cls == "prototype") return Shape::Prototype;
  if (cls == "formula") return Shape::Formula;
  if (cls == "monster") return Shape::Monster;
  return Shape::Hatch;  // junior_std, rookie, rally
}

// One cross-section of a lofted body: at y, from z0 (its floor) to z1 (its top), half width w
// at the floor and tw at the top; `top` is the material of the top face from here to the next
// section (the roof, or glass for a windscreen or rear window).
struct Section {
  float y, z0, z1, w, tw;
  uint16_t top;
};

// A body lofted through its sections, front last: sides in `side`, ends in `end`. Texture
// coordinates are projected: the sides from the side (along the car, up), the top from above,
// so a skin's stripe runs along the flanks and over the bonnet and roof.
void Loft(MeshBuilder& b, const std::vector<Section>& s, uint16_t side, uint16_t end, float y0,
          float y1, float zLow, float zHigh) {
  const float len = std::max(0.1f, y1 - y0), tall = std::max(0.1f, zHigh - zLow);
  auto su = [&](float y) { return (y - y0) / len; };
  auto sv = [&](float z) { return 1.0f - (z - zLow) / tall; };
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const Section& a = s[i];
    const Section& c = s[i + 1];
    // Top, from above.
    const VQVector ta(-a.tw, a.y, a.z1), tb(a.tw, a.y, a.z1), tc(c.tw, c.y, c.z1), td(-c.tw, c.y, c.z1);
    b.Tri(ta, tb, tc, a.top, su(a.y), 0.5f - a.tw / 2, su(a.y), 0.5f + a.tw / 2, su(c.y), 0.5f + c.tw / 2);
    b.Tri(ta, tc, td, a.top, su(a.y), 0.5f - a.tw / 2, su(c.y), 0.5f + c.tw / 2, su(c.y), 0.5f - c.tw / 2);
    // Floor.
    b.Quad(VQVector(-c.w, c.y, c.z0), VQVector(c.w, c.y, c.z0), VQVector(a.w, a.y, a.z0), VQVector(-a.w, a.y, a.z0),
           side);
    // Flanks.
    for (float x : {-1.0f, 1.0f}) {
      const VQVector fa(x * a.w, a.y, a.z0), fb(x * c.w, c.y, c.z0), fc(x * c.tw, c.y, c.z1), fd(x * a.tw, a.y, a.z1);
      if (x > 0) {
        b.Tri(fa, fb, fc, side, su(a.y), sv(a.z0), su(c.y), sv(c.z0), su(c.y), sv(c.z1));
        b.Tri(fa, fc, fd, side, su(a.y), sv(a.z0), su(c.y), sv(c.z1), su(a.y), sv(a.z1));
      } else {
        b.Tri(fa, fc, fb, side, su(a.y), sv(a.z0), su(c.y), sv(c.z1), su(c.y), sv(c.z0));
        b.Tri(fa, fd, fc, side, su(a.y), sv(a.z0), su(a.y), sv(a.z1), su(c.y), sv(c.z1));
      }
    }
  }
  // The two ends.
  for (const Section* e : {&s.front(), &s.back()}) {
    const bool front = e == &s.back();
    const VQVector p0(-e->w, e->y, e->z0), p1(e->w, e->y, e->z0), p2(e->tw, e->y, e->z1), p3(-e->tw, e->y, e->z1);
    if (front)
      b.Quad(p0, p1, p2, p3, end);
    else
      b.Quad(p1, p0, p3, p2, end);
  }
}

// The body of a class's car in three materials: 0 paint, 1 glass, 2 trim; it returns the
// height of the body's shoulder at the front and the rear (for the lights).
void CarBody(MeshBuilder& body, const CarKind& k, uint32_t detail, float lift, float* frontZ, float* rearZ) {
  const float w = k.width / 2, h = k.height, belt = lift + h;
  const float r = k.rear, f = k.front, len = f - r;
  const Shape shape = ShapeOf(k.name);
  std::vector<Section> lower, cabin;
  const float roof = belt + std::max(0.25f, k.cabinHeight);
  switch (shape) {
    case Shape::Hatch:
      lower = {{r, lift + 0.1f, belt - 0.05f, w * 0.92f, w * 0.88f, 0},
               {r + 0.25f, lift, belt, w, w * 0.95f, 0},
               {f - 0.6f, lift, belt - 0.05f, w, w * 0.93f, 0},
               {f - 0.1f, lift + 0.05f, belt - 0.2f, w * 0.95f, w * 0.85f, 0},
               {f, lift + 0.12f, belt - 0.32f, w * 0.85f, w * 0.75f, 0}};
      cabin = {{r + 0.2f, belt, belt + 0.02f, w * 0.9f, w * 0.85f, 1},
               {r + 0.35f, belt, roof, w * 0.9f, w * 0.72f, 0},
               {r + 0.62f * len - 0.35f, belt, roof, w * 0.9f, w * 0.74f, 1},
               {r + 0.62f * len + 0.45f, belt, belt + 0.02f, w * 0.92f, w * 0.85f, 1}};
      break;
    case Shape::Saloon:
      lower = {{r, lift + 0.12f, belt - 0.02f, w * 0.92f, w * 0.88f, 0},
               {r + 0.3f, lift, belt, w, w * 0.95f, 0},
               {f - 0.7f, lift, belt - 0.08f, w, w * 0.93f, 0},
               {f - 0.1f, lift + 0.05f, belt - 0.22f, w * 0.95f, w * 0.85f, 0},
               {f, lift + 0.12f, belt - 0.3f, w * 0.88f, w * 0.78f, 0}};
      cabin = {{r + 0.22f * len, belt, belt + 0.02f, w * 0.9f, w * 0.85f, 1},
               {r + 0.32f * len, belt, roof, w * 0.9f, w * 0.72f, 0},
               {r + 0.55f * len, belt, roof, w * 0.9f, w * 0.74f, 1},
               {r + 0.68f * len, belt, belt + 0.02f, w * 0.92f, w * 0.85f, 1}};
      break;
    case Shape::Coupe:
      lower = {{r, lift + 0.12f, belt - 0.02f, w * 0.9f, w * 0.86f, 0},
               {r + 0.3f, lift, belt + 0.02f, w, w * 0.94f, 0},
               {r + 0.45f * len, lift, belt - 0.02f, w * 0.97f, w * 0.9f, 0},
               {f - 0.4f, lift, belt - 0.16f, w, w * 0.9f, 0},
               {f, lift + 0.08f, belt - 0.34f, w * 0.85f, w * 0.7f, 0}};
      cabin = {{r + 0.12f * len, belt, belt + 0.02f, w * 0.86f, w * 0.8f, 1},
               {r + 0.38f * len, belt, roof, w * 0.86f, w * 0.66f, 0},
               {r + 0.5f * len, belt, roof, w * 0.86f, w * 0.66f, 1},
               {r + 0.66f * len, belt - 0.02f, belt, w * 0.9f, w * 0.84f, 1}};
      break;
    case Shape::Prototype:
      lower = {{r, lift + 0.15f, belt + 0.05f, w, w * 0.95f, 0},
               {r + 0.2f, lift, belt + 0.05f, w, w * 0.95f, 0},
               {r + 0.3f * len, lift, belt - 0.05f, w * 0.92f, w * 0.85f, 0},
               {f - 0.9f, lift, belt - 0.1f, w, w * 0.95f, 0},
               {f, lift + 0.02f, lift + 0.12f, w * 0.95f, w * 0.9f, 0}};
      cabin = {{r + 0.35f * len, belt - 0.05f, belt - 0.03f, w * 0.45f, w * 0.4f, 0},
               {r + 0.45f * len, belt - 0.05f, roof, w * 0.5f, w * 0.38f, 1},
               {r + 0.56f * len, belt - 0.05f, roof, w * 0.5f, w * 0.38f, 1},
               {r + 0.72f * len, belt - 0.1f, belt - 0.08f, w * 0.45f, w * 0.35f, 1}};
      break;
    case Shape::Formula:
      // A narrow tub with a long nose; side pods; the engine cover rises behind the driver.
      lower = {{r + 0.2f, lift + 0.05f, lift + 0.35f, 0.22f, 0.18f, 0},
               {0.3f, lift, lift + 0.62f, 0.32f, 0.22f, 0},
               {1.3f, lift, belt + 0.2f, 0.36f, 0.26f, 0},
               {2.0f, lift, belt, 0.3f, 0.22f, 0},
               {f - 0.2f, lift + 0.05f, lift + 0.22f, 0.12f, 0.08f, 0},
               {f, lift + 0.06f, lift + 0.14f, 0.08f, 0.05f, 0}};
      cabin = {{0.2f, belt - 0.15f, belt - 0.13f, 0.2f, 0.18f, 0},
               {0.9f, belt - 0.1f, belt + 0.45f, 0.28f, 0.16f, 0},
               {1.15f, belt - 0.1f, belt + 0.45f, 0.28f, 0.16f, 0},
               {1.25f, belt + 0.15f, belt + 0.2f, 0.3f, 0.25f, 0}};
      break;
    case Shape::Monster:
      // A pick-up's cab and open bed high on the frame.
      lower = {{r, lift + 0.1f, belt, w * 0.95f, w * 0.95f, 0},
               {r + 0.2f, lift, belt, w, w, 0},
               {f - 0.7f, lift, belt, w, w, 0},
               {f - 0.1f, lift + 0.05f, belt - 0.1f, w, w * 0.95f, 0},
               {f, lift + 0.15f, belt - 0.2f, w * 0.95f, w * 0.9f, 0}};
      cabin = {{r + 0.45f * len, belt, roof, w * 0.95f, w * 0.9f, 0},
               {r + 0.5f * len, belt, roof, w * 0.95f, w * 0.9f, 0},
               {r + 0.66f * len, belt, roof, w * 0.95f, w * 0.9f, 1},
               {r + 0.74f * len, belt, belt + 0.05f, w * 0.95f, w * 0.92f, 1}};
      break;
  }
  float zHigh = roof;
  for (const Section& s : cabin) zHigh = std::max(zHigh, s.z1);
  Loft(body, lower, 0, 0, r, f, lift, zHigh);
  // The cabin's flanks are its side windows.
  Loft(body, cabin, shape == Shape::Formula ? 0 : 1, 1, r, f, lift, zHigh);
  *frontZ = lower.back().z1;
  *rearZ = lower.front().z1;
  const uint16_t trim = 2;
  switch (shape) {
    case Shape::Formula:
      // Wings, the driver's helmet and the air box.
      body.Box(-0.95f, f - 0.35f, lift + 0.02f, 0.95f, f + 0.05f, lift + 0.08f, trim);
      body.Box(-0.95f, f - 0.35f, lift + 0.02f, -0.88f, f + 0.05f, lift + 0.3f, 0);
      body.Box(0.88f, f - 0.35f, lift + 0.02f, 0.95f, f + 0.05f, lift + 0.3f, 0);
      body.Box(-0.7f, r - 0.1f, belt + 0.55f, 0.7f, r + 0.35f, belt + 0.62f, trim);
      body.Box(-0.7f, r - 0.1f, belt + 0.62f, 0.7f, r + 0.3f, belt + 0.66f, 0);
      body.Box(-0.7f, r - 0.1f, belt, -0.66f, r + 0.35f, belt + 0.7f, 0);
      body.Box(0.66f, r - 0.1f, belt, 0.7f, r + 0.35f, belt + 0.7f, 0);
      body.Box(-0.2f, 1.45f, belt - 0.05f, 0.2f, 1.75f, belt + 0.27f, trim);  // helmet
      body.Box(-0.55f, 0.6f, lift + 0.05f, -0.3f, 1.7f, lift + 0.45f, 0);     // side pods
      body.Box(0.3f, 0.6f, lift + 0.05f, 0.55f, 1.7f, lift + 0.45f, 0);
      break;
    case Shape::Monster:
      // The frame, axles' housings and a roll bar over the bed.
      body.Box(-0.5f, r + 0.1f, lift - 0.45f, 0.5f, f - 0.1f, lift, trim);
      body.Box(-0.9f, -0.15f, 0.25f, 0.9f, 0.15f, 0.55f, trim);
      body.Box(-0.9f, 2.45f, 0.25f, 0.9f, 2.75f, 0.55f, trim);
      body.Box(-w * 0.9f, r + 0.2f, belt, -w * 0.8f, r + 0.3f, roof, trim);
      body.Box(w * 0.8f, r + 0.2f, belt, w * 0.9f, r + 0.3f, roof, trim);
      body.Box(-w * 0.9f, r + 0.2f, roof - 0.1f, w * 0.9f, r + 0.3f, roof, trim);
      body.Box(-w * 0.8f, f - 0.05f, lift + 0.05f, w * 0.8f, f + 0.12f, lift + 0.2f, trim);  // bumper
      break;
    default:
      // Bumpers front and rear, and the class's extras.
      body.Box(-w * 0.95f, f - 0.05f, lift + 0.02f, w * 0.95f, f + 0.06f, lift + 0.16f, trim);
      body.Box(-w * 0.95f, r - 0.06f, lift + 0.04f, w * 0.95f, r + 0.05f, lift + 0.18f, trim);
      if (k.wing) {
        const float top = std::max(belt, cabin.front().z1) + 0.28f;
        body.Box(-w * 0.9f, r, top - 0.05f, w * 0.9f, r + 0.4f, top, 0);
        body.Box(-w * 0.75f, r + 0.1f, belt - 0.05f, -w * 0.7f, r + 0.25f, top - 0.05f, trim);
        body.Box(w * 0.7f, r + 0.1f, belt - 0.05f, w * 0.75f, r + 0.25f, top - 0.05f, trim);
      }
      if (std::string(k.name) == "rally") {
        body.Box(-0.18f, r + 0.45f * len, roof, 0.18f, r + 0.6f * len, roof + 0.1f, trim);  // roof scoop
        for (float x : {-0.45f, -0.15f, 0.15f, 0.45f})                                       // lamp pod
          body.Box(x - 0.11f, f - 0.08f, belt - 0.15f, x + 0.11f, f + 0.02f, belt + 0.06f, trim);
        for (float x : {-w, w - 0.03f})                                                      // mud flaps
          body.Box(x, r + 0.3f, lift - 0.15f, x + 0.03f, r + 0.5f, lift + 0.25f, trim);
      }
      if (std::string(k.name) == "muscle") {
        // A power bulge with its scoop on the long bonnet, and a ducktail on the boot lid.
        const float bonnet = cabin.back().y + 0.15f;
        body.Box(-0.3f, bonnet, belt - 0.22f, 0.3f, f - 0.35f, belt - 0.02f, 0);
        body.Box(-0.16f, bonnet + 0.1f, belt - 0.02f, 0.16f, bonnet + 0.4f, belt + 0.06f, trim);
        body.Box(-w * 0.85f, r + 0.02f, belt - 0.04f, w * 0.85f, r + 0.22f, belt + 0.1f, 0);
      }
      if (shape == Shape::Coupe || shape == Shape::Prototype)
        body.Box(-w * 0.9f, f - 0.1f, lift - 0.02f, w * 0.9f, f + 0.1f, lift + 0.03f, trim);  // splitter
      if (shape == Shape::Prototype)
        body.Box(-0.03f, r + 0.05f, belt, 0.03f, r + 0.35f * len, belt + 0.4f, 0);  // fin
      break;
  }
  if (detail >= 2 && shape != Shape::Formula) {
    // Mirrors and a grille.
    const float my = cabin.back().y - 0.1f;
    body.Box(-w - 0.12f, my, belt + 0.05f, -w, my + 0.1f, belt + 0.15f, 2);
    body.Box(w, my, belt + 0.05f, w + 0.12f, my + 0.1f, belt + 0.15f, 2);
    body.Box(-w * 0.45f, f, lift + 0.15f, w * 0.45f, f + 0.02f, *frontZ - 0.1f, 2);
  }
}

// Contact spheres around the body (radius 0.4), two on the roof: centre x, y, z and radius.
std::vector<std::array<float, 4>> ContactSpheres(const CarKind& k) {
  const float lift = k.tall ? 0.9f : 0.25f;
  // The roof pair never reaches below the side spheres: on a low open car it would sink into
  // the ground and hold the car up on its body.
  const float z = lift + 0.35f,
              roof = std::max(z, lift + k.height + std::max(0.0f, k.cabinHeight) - 0.3f);
  const float x = std::max(0.3f, k.width / 2 - 0.4f);
  std::vector<std::array<float, 4>> spheres;
  for (float y : {k.rear + 0.3f, k.front - 0.3f})
    for (float sx : {-x, x}) spheres.push_back({sx, y, z, 0.4f});
  spheres.push_back({-x, 1.3f, z, 0.4f});
  spheres.push_back({x, 1.3f, z, 0.4f});
  spheres.push_back({0.0f, 1.0f, roof, 0.4f});
  spheres.push_back({0.0f, 1.9f, roof, 0.4f});
  return spheres;
}

// The car scene. detail 0..2; menu: a model for the menus (no shadow, wheels already placed).
VQNode* BuildCar(const CarKind& k, const std::string& prefix, uint8_t r, uint8_t g, uint8_t b,
                 uint32_t detail, bool menu) {
  const float cr = r / 255.0f, cg = g / 255.0f, cb = b / 255.0f;
  const std::string texture = "car_" + std::string(k.name) + ".tga";
  auto* root = new VQRootNode(1);
  root->SetName(("car_" + std::string(k.name)).c_str());
  auto* car = new VQGroupNode(2);
  car->SetName("g_car");
  root->SetChild(car);

  // Body: the class's own shape in its colour (the skin texture on top), glass and trim.
  const float lift = k.tall ? 0.9f : 0.25f, w = k.width / 2;
  MeshBuilder body;
  float frontZ = lift + k.height, rearZ = lift + k.height;
  CarBody(body, k, detail, lift, &frontZ, &rearZ);
  auto* gBody = new VQGroupNode(3);
  gBody->SetName("g_body");
  VQMaterial* paint = Material(prefix + "paint", cr, cg, cb, texture.c_str());
  if (!menu) {
    // The race car's paint has a second stage for the class's environment map (the class
    // record names it; the game puts it there when it makes the car): a modest reflection
    // blended over the paint. Without a map the stage stays empty and the paint shows alone.
    // Its coordinates come from the normals as the camera sees them.
    paint->m_stageCount = 2;
    paint->m_stages[1].m_operation = VQSTAGEOP_BLEND_FACTOR_ALPHA;
    paint->m_stages[1].m_settings[0] = 1;  // coordinates from the camera-space normal
    paint->m_stages[1].m_settings[1] = 3;  // the map
    paint->m_stages[1].m_settings[2] = 1;  // over the stage before
    const float reflection = kCarReflection;
    std::memcpy(&paint->m_alphaFactor, &reflection, sizeof reflection);
  }
  gBody->AddChild(GeosetNode("m_body", body,
                             {paint, Material(prefix + "glass", 0.15f, 0.2f, 0.3f, nullptr),
                              Material(prefix + "trim", 0.1f, 0.1f, 0.1f, nullptr)}));
  // Lights: two head lights at the front, brake lights at the rear.
  MeshBuilder brakes, left, right;
  const float lw = ShapeOf(k.name) == Shape::Formula ? 0.3f : std::min(w, 0.8f);
  brakes.Box(-lw * 0.92f, k.rear - 0.04f, rearZ - 0.2f, -lw * 0.55f, k.rear + 0.01f, rearZ - 0.06f, 0);
  brakes.Box(lw * 0.55f, k.rear - 0.04f, rearZ - 0.2f, lw * 0.92f, k.rear + 0.01f, rearZ - 0.06f, 0);
  left.Box(-lw * 0.85f, k.front - 0.03f, frontZ - 0.16f, -lw * 0.45f, k.front + 0.03f, frontZ - 0.04f, 0);
  right.Box(lw * 0.45f, k.front - 0.03f, frontZ - 0.16f, lw * 0.85f, k.front + 0.03f, frontZ - 0.04f, 0);
  // The lamps glow through their vertex colours where the display device takes them as emitted
  // light, and through their materials' equal emission where it does not.
  const VQColor red(1.0f, 0.1f, 0.05f, 1.0f), white(1.0f, 1.0f, 0.85f, 1.0f);
  gBody->AddChild(GeosetNode(
      "m_brakes", brakes, {Material(prefix + "brake", red.r, red.g, red.b, nullptr, 1.0f)}, &red));
  gBody->AddChild(
      GeosetNode("m_light_lf", left,
                 {Material(prefix + "lightl", white.r, white.g, white.b, nullptr, 1.0f)}, &white));
  gBody->AddChild(
      GeosetNode("m_light_rf", right,
                 {Material(prefix + "lightr", white.r, white.g, white.b, nullptr, 1.0f)}, &white));
  MeshBuilder engine;
  engine.Box(-0.3f, -0.3f, -0.2f, 0.3f, 0.3f, 0.2f, 0);
  gBody->AddChild(Transform(
      "x_engine", VQVector(0, k.openCockpit ? 0.0f : 2.9f, lift + 0.3f),
      GeosetNode("m_engine", engine, {Material(prefix + "engine", 0.3f, 0.3f, 0.32f, nullptr)})));
  if (!menu) {
    MeshBuilder shadow;
    // Vertices: left front, left rear, right rear, right front (the car shadow's corners).
    shadow.SharedQuad(
        VQVector(-w - 0.1f, k.front + 0.1f, 0.03f), VQVector(-w - 0.1f, k.rear - 0.1f, 0.03f),
        VQVector(w + 0.1f, k.rear - 0.1f, 0.03f), VQVector(w + 0.1f, k.front + 0.1f, 0.03f), 0);
    gBody->AddChild(
        GeosetNode("m_shadow", shadow, {Material(prefix + "shadow", 0, 0, 0, nullptr, 0, 0.5f)}));
  }
  car->AddChild(Transform("x_body", VQVector(0, 0, 0), gBody));
  if (menu) {
    // The turntable the car stands on in the menus: a dark disc with a lit rim.
    MeshBuilder stand;
    const float cy = (k.rear + k.front) / 2, radius = (k.front - k.rear) / 2 + 0.6f;
    const uint32_t sides = 32;
    for (uint32_t i = 0; i < sides; ++i) {
      const float a0 = 2 * kPi * float(i) / sides, a1 = 2 * kPi * float(i + 1) / sides;
      const VQVector c0(0, cy, 0.0f), p0(radius * std::cos(a0), cy + radius * std::sin(a0), 0.0f),
          p1(radius * std::cos(a1), cy + radius * std::sin(a1), 0.0f);
      stand.Tri(c0, p0, p1, 0, 0.5f, 0.5f, 0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0),
                0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
      const VQVector q0(p0.x * 1.04f, cy + (p0.y - cy) * 1.04f, -0.12f), q1(p1.x * 1.04f, cy + (p1.y - cy) * 1.04f, -0.12f);
      stand.Quad(p0, q0, q1, p1, 1);
    }
    car->AddChild(GeosetNode("m_stand", stand,
                             {Material(prefix + "stand", 0.22f, 0.23f, 0.26f, nullptr),
                              Material(prefix + "standrim", 0.5f, 0.75f, 1.0f, nullptr, 1.0f)}));
  }

  // Wheels: the vehicle model poses their transforms; the menu model places them itself.
  static const char* const kNames[4][2] = {{"x_whl_lf", "m_whl_lf"},
                                           {"x_whl_rf", "m_whl_rf"},
                                           {"x_whl_lr", "m_whl_lr"},
                                           {"x_whl_rr", "m_whl_rr"}};
  const float half = HalfTrack(k);
  const float wheelAt[4][2] = {{-half, 2.6f}, {half, 2.6f}, {-half, 0.0f}, {half, 0.0f}};
  const uint32_t segments = detail == 0 ? 6 : detail == 1 ? 10 : 16;
  for (int i = 0; i < 4; ++i) {
    MeshBuilder wheel;
    wheel.Wheel(0.4f * k.wheelScale, 0.3f * k.wheelScale, segments, 0, 1);
    VQGeosetNode* node =
        GeosetNode(kNames[i][1], wheel,
                   {Material(prefix + "tyre" + char('0' + i), 0.12f, 0.12f, 0.12f, "carwheel.tga"),
                    Material(prefix + "rim" + char('0' + i), 0.75f, 0.75f, 0.78f, nullptr)});
    car->AddChild(Transform(kNames[i][0],
                            menu ? VQVector(wheelAt[i][0], wheelAt[i][1], 0.4f) : VQVector(0, 0, 0),
                            node));
  }
  // The race car's contact spheres as markers the game reads and takes out of the scene: a
  // cube around each sphere ("m_coll_sphere_01" on).
  // The wheels follow as spheres 9 to 12 at the hubs, reaching out past the tyres' sides but not
  // down to the ground: a wall or barrier meets the car there, low, instead of at its body 0.6 m
  // up. A car pushed sideways against a barrier by its own tyres (full lock along it) is levered
  // over by the tyres' pull at the ground against the barrier's push at the contact's height
  // once that height exceeds half the track over the tyres' grip (about 0.55 m); at the hubs
  // (0.36-0.44 m) it slides along on its wheels. The tall class's giant tyres are its hubs too:
  // there the barrier meets the truck at about the height of its centre of mass.
  if (!menu) {
    auto spheres = ContactSpheres(k);
    const float hub = 0.4f * k.wheelScale;
    for (const auto& at : wheelAt) {
      if (k.tall)
        spheres.push_back({at[0] * 0.9f, at[1], hub, 0.4f});
      else
        spheres.push_back({at[0], at[1], hub, hub - 0.2f});  // 0.2 m clear of the ground
    }
    for (size_t i = 0; i < spheres.size(); ++i) {
      const auto& c = spheres[i];
      MeshBuilder cube;
      cube.Box(c[0] - c[3], c[1] - c[3], c[2] - c[3], c[0] + c[3], c[1] + c[3], c[2] + c[3], 0);
      char name[32];
      std::snprintf(name, sizeof name, "m_coll_sphere_%02u", unsigned(i + 1));
      car->AddChild(GeosetNode(name, cube, {Material(prefix + "marker", 1, 0, 1, nullptr)}));
    }
  }
  return root;
}

// The menus show a car of about a unit and a half, standing centred on its turntable: every
// mesh and placement of the car is scaled, and the turntable's centre is moved to (0, 0.25,
// -0.5), which the menus' fixed offset of (0, -0.25, -0.2) moves onto the axis the preview
// turns about, below the preview camera's line of sight.
void ScaleTree(VQNode* node, float scale) {
  if (!node) return;
  if (auto* geoset = dynamic_cast<VQGeosetNode*>(node); geoset && geoset->m_geoset) {
    VQGeoset* g = geoset->m_geoset;
    for (uint32_t level = 0; level < g->m_levelCount; ++level)
      if (VQMesh* mesh = g->m_meshes[level])
        for (uint32_t i = 0; i < mesh->m_vertexCount; ++i)
          mesh->m_positions[i] = mesh->m_positions[i] * scale;
    g->GetBoundingSphere(g->m_centre, g->m_radius);
  }
  if (auto* t = dynamic_cast<VQTransformNode*>(node))
    for (int i = 12; i < 15; ++i) t->m_matrix.m[i] *= scale;
  for (uint32_t i = 0; i < node->ChildCount(); ++i) ScaleTree(node->ChildAt(i), scale);
}

VQNode* MenuScale(VQNode* root, const CarKind& k) {
  const float scale = 0.3f;
  auto* group = dynamic_cast<VQSingleChildNode*>(root);
  VQNode* car = group ? group->GetChild() : nullptr;
  if (!car) return root;
  ScaleTree(car, scale);
  auto* centre =
      Transform("x_menu", VQVector(0.0f, 0.25f - scale * (k.rear + k.front) / 2, -0.5f), nullptr);
  group->SetChild(centre);
  centre->SetChild(car);
  return root;
}

void WriteScene(VQNode* root, const std::string& path) {
  const bool ok = VQscene_WriteDatabase(root, path.c_str(), 11);
  VQNode::Destroy(root);
  if (!ok) Fail("cannot write " + path + " (" + VQerror_Describe(g_VQerror) + ")");
}

// ---- vehicle model data ---------------------------------------------------------------------

void Set(int type, std::vector<double>& store, const char* name, double value) {
  const int k = tolvu_GetVarIndex(type, name);
  if (k <= 0 || size_t(k) > store.size()) Fail(std::string("model variable ") + name + " unknown");
  store[size_t(k) - 1] = value;
}
double Get(int type, const std::vector<double>& store, const char* name) {
  const int k = tolvu_GetVarIndex(type, name);
  if (k <= 0 || size_t(k) > store.size()) Fail(std::string("model variable ") + name + " unknown");
  return store[size_t(k) - 1];
}
void Scale(int type, std::vector<double>& store, const char* name, double factor) {
  const int k = tolvu_GetVarIndex(type, name);
  if (k > 0 && size_t(k) <= store.size()) store[size_t(k) - 1] *= factor;
}

// The rear tyres' friction over the front ones': the light junior's rear tyres also carry its
// pull-away in a short first gear.
constexpr double kRearGrip = 1.15, kJuniorRearGrip = 1.3;

// The height of the computer cars' centre of mass above the ground (m): see StoreFile.
constexpr double kComputerCarCentreHeight = 0.6;

// The height of a class's centre of mass above the ground (m): see StoreFile.
double CentreOfMassHeight(const CarKind& k) {
  return k.tall ? 0.35 : k.openCockpit ? 0.38 : k.height < 0.45f ? 0.42 : 0.5;
}

std::string StoreFile(int type, const CarKind& k, uint32_t gears) {
  const int length = tolvu_GetModelDefinitionSize(type);
  if (length <= 0) Fail("the model library does not know model type " + std::to_string(type));
  std::vector<double> store(size_t(length), 0.0);
  if (!tolvu_InitializeModel(type, store.data(), length, " "))
    Fail(std::string("model initialisation failed: ") + tolvu_GetLastError());
  Set(type, store, "M_CAR", k.mass);
  Set(type, store, "DY_AXLES", 2.0 * HalfTrack(k));
  Set(type, store, "ENG_TC_MX", k.torque);
  // The engine's speed range puts the automatic gearbox's upshift point (9000 rpm) inside the
  // torque table, so every gear reaches it.
  Set(type, store, "ENG_RP_MX", 7500.0);
  // The detailed model's crank inertia defaults to that of a big industrial engine (1 kg m2);
  // through a short first gear it weighs like another car on the back of a light one. A car
  // engine's crank, flywheel and clutch turn about 0.15 kg m2.
  if (type == 2) {
    Set(type, store, "ENG_IX_CR", 0.15);
    // The default chassis carries its centre of mass 0.8 m above the ground: over a track of
    // 1.7 m a car then tips at about 1 g, which its own tyres reach in any quick bend, and a
    // wheel tripping on a kerb or verge turns it over. A car's mass sits about half a metre up
    // (lower in the flat classes); stiffer front anti-roll keeps the tail from stepping out.
    // The tall class rides high but carries its weight (engine, axles, frame) low on the same
    // track, and its tyres grip less: else it tips over in a bend its tyres can take.
    Set(type, store, "X_COG(3)", -CentreOfMassHeight(k));
    Set(type, store, "CRL_FRONT", 18000.0);
    Set(type, store, "CRL_REAR", 12000.0);
    if (k.tall) {
      // The default springs and anti-roll bars carry a car of a tonne; on the tall class's more
      // than twice that they sink onto their stops and let the body lean far out in a bend.
      const double heavier = k.mass / 1000.0;
      for (const char* stiff : {"SPRL_FRONT", "SPRL_REAR", "CRL_FRONT", "CRL_REAR"})
        Scale(type, store, stiff, heavier);
      for (const char* damper : {"DMPI_FRONT", "DMPI_REAR", "DMPO_FRONT", "DMPO_REAR"})
        Scale(type, store, damper, std::sqrt(heavier));
    }
    // Full brake decelerates at about the tyres' grip instead of twice it: a pressed brake
    // pedal no longer locks the wheels at once (locked wheels stall the engine, and the
    // automatic gearbox then drops to first gear at speed).
    Set(type, store, "BRAKE_MAX", 1.0);
  }
  // Full lock turns the front wheels 0.3 rad (17 degrees): the computer drivers need it for the
  // tightest hairpins, and the steering key's own rate keeps a second of a held key at town
  // speed well under a right angle.
  Set(type, store, "STEER_RAT", 0.3);
  Set(type, store, "ANG_MAX", 0.6);
  // Ratios from first gear down to the top gear's, evenly in the logarithm.
  const double top = 9000.0 * 2.0 * 3.14159265 / 60.0 * 0.4 / k.topSpeed;
  char name[16];
  std::snprintf(name, sizeof name, "GEARS(1)");
  Set(type, store, name, -k.firstRatio);
  Set(type, store, "GEARS(2)", 0.0);
  for (uint32_t g = 0; g < 6; ++g) {
    std::snprintf(name, sizeof name, "GEARS(%u)", g + 3);
    double ratio = 0.0;
    if (g < gears)
      ratio = gears == 1
                  ? top
                  : k.firstRatio * std::pow(top / k.firstRatio, double(g) / double(gears - 1));
    Set(type, store, name, ratio);
  }
  Set(type, store, "GEAR_MAX", double(gears));
  // The detailed model's tyres keep less sideways grip than the simpler model's at the same
  // friction factor: a player's car would slide where the computer cars hold the line.
  const double tyres = type == 2 ? 1.4 * k.grip : k.grip;
  // The rear tyres hold more than the front ones: at the limit the car runs wide instead of
  // spinning, and a steering key let go straightens it up.
  for (const char* mu : {"MUL900", "MUH900"}) Scale(type, store, mu, tyres);
  const double rear = std::string(k.name) == "junior_std" ? kJuniorRearGrip : kRearGrip;
  for (const char* mu : {"MUL950", "MUH950"}) Scale(type, store, mu, tyres * rear);
  if (type == 2) {
    // Sideways grip under power: the library's default leaves a tyre no sideways grip once it
    // pulls with less than half its friction, and every class drives all four wheels, so a car
    // under throttle with a steering key held ploughed straight on. A tyre's grip is shared
    // between pulling and turning about as a friction circle shares it: the sideways share left
    // is 1 - 0.75 x (pull / grip)^2, so pull and side force together never exceed the grip by
    // more than 3 %, and a wheel spinning at its full pull keeps a quarter of its side force.
    // With the whole share taken (1 - (pull / grip)^2) a powerful car at full throttle on gravel
    // or grass, where its lightly loaded front wheels spin at half the road's speed and more
    // (every class splits its drive evenly between the axles), had no steering at all: full
    // lock turned its nose a little and the course hardly, and let go it swung back. The tall
    // class keeps less sideways grip under power: on its high body such tyres tipped it over
    // at the verge. The junior keeps the whole share: its 150 N m never spin its front wheels
    // off the road (1.2 s of full lock from 60 km/h on the desert's sand turns its course
    // 33 degrees, and it keeps it), and the key laps of the tests are recorded on its handling
    // as it is.
    const bool junior = std::string(k.name) == "junior_std";
    Set(type, store, "XALPHA", k.tall ? 3.0 : junior ? 1.0 : 0.75);
    // Each tyre's forces follow its slip within 25 ms instead of 100 ms: with the slower lag a
    // car let go of a held steering key at speed swung on past straight ahead and weaved.
    for (const char* lag : {"TAU900", "TAU950"}) Set(type, store, lag, 40.0);
    // A car's wheels' own spin inertia: the default (5 kg m2) is that of a lorry's twin
    // wheels. The spinning wheels' momentum turns with the car, and on a powerful car spinning
    // on the grass with the throttle held (yawing at 3-5 rad/s, its wheels spinning at up to
    // 200 rad/s) that gyroscopic couple outweighed what holds it on its wheels and rolled it
    // over slowly on the flat (the formula, then the prototype). A car's wheel with tyre and
    // brake disc turns about 1 kg m2. The rest of the default moves to the axle's share, which
    // speeds up and slows down with the wheel but does not turn its axis with the car, so
    // pulling away, braking and wheel spin stay as they were. The tall class keeps its giant
    // wheels' inertia.
    if (!k.tall) {
      constexpr double kWheel = 1.0;
      const double wheel = Get(type, store, "I_WHEEL");
      Set(type, store, "I_WHEEL", kWheel);
      Set(type, store, "I_AXLE", Get(type, store, "I_AXLE") + wheel - kWheel);
    }
  }
  if (type == 1) {
    // The computer cars' simpler model carries its centre of mass 0.6 m up. At the model's
    // default 0.8 m a computer car leaned far out in every quick bend, and the line's bend
    // speeds had to stay below what its tyres hold. As low as the detailed model's (0.35 to
    // 0.5 m) a car knocked by another in the first metres after the start (the cars behind
    // the first pull across to the line side by side) began to slide at 15 m/s and never
    // caught it: it weaved 10 to 20 m either side of the line with the wheel swinging from
    // lock to lock, and the trailing cars of most fast-class races finished half a lap and
    // more behind the winner.
    Set(type, store, "X_COG(3)", -kComputerCarCentreHeight);
    // The simpler model's springs carry the class's mass with the default model's ride height.
    const double stiffer = 2.5 * k.mass / 1000.0;
    for (const char* spring : {"SPRL_FRONT", "SPRL_REAR"}) Scale(type, store, spring, stiffer);
    for (const char* damper : {"DMPI_FRONT", "DMPI_REAR"})
      Scale(type, store, damper, std::sqrt(stiffer));
  }
  if (tolvu_CallModel(type, 1, 0, 0.0, store.data(), length) != 0)
    Fail(std::string("the model's first call failed: ") + tolvu_GetLastError());
  std::string bytes(store.size() * 8, '\0');
  for (size_t i = 0; i < store.size(); ++i) {
    uint64_t v;
    std::memcpy(&v, &store[i], 8);
    for (int b = 0; b < 8; ++b) bytes[8 * i + size_t(b)] = char(uint8_t(v >> (8 * b)));
  }
  return bytes;
}

void PutFloats(uint8_t* r, size_t offset, std::initializer_list<float> values) {
  for (float v : values) {
    Record_PutF32(r, offset, v);
    offset += 4;
  }
}

}  // namespace

void FillCarRecord(uint8_t* r, const std::string& cls) {
  const CarKind& k = KindOf(cls);
  const uint32_t gears = std::clamp<uint32_t>(Record_GetU32(r, CLASSREC_GEARS), 1, 6);
  Record_PutU32(r, CLASSREC_GEARS, gears);
  const float half = HalfTrack(k);
  PutFloats(r, CLASSREC_WHEEL_POINTS,
            {-half, 2.6f, 0.0f, half, 2.6f, 0.0f, -half, 0.0f, 0.0f, half, 0.0f, 0.0f});
  PutFloats(r, CLASSREC_PITCH, {0.45f, 1.6f, 0.45f, 1.3f});
  PutFloats(r, CLASSREC_SLIP, {0.5f, 0.8f, 0.2f, 1.5f});
  PutFloats(r, CARREC_GAINS, {1.0f, 0.8f, 0.7f, 1.0f});
  // Tyre smoke: present, emission (particles a second per slipping wheel), velocity factor,
  // offset (3), gain, slip threshold.
  PutFloats(r, CLASSREC_SMOKE, {1.0f, 40.0f, 0.3f, 0.0f, 0.0f, 0.4f, 1.0f, 0.2f});
  // Its emitter (data/README.md, decision 27): present, no size rate, the puff texture; puffs
  // of 0.5 m growing to 3 m (spreads 0.2 and 1.0) over 1.2 s (+ up to 0.4 s); rising at 0.6 m/s^2,
  // spread 0.6, 0.6, 0.3 m/s; light grey fading out.
  uint8_t* e = r + CARREC_SMOKE_EMITTER;
  e[0] = 1;
  Record_PutName(e, 4, 20, kTyreSmokeTexture);
  PutFloats(e, 24,
            {3.0f, 3.0f, 0.5f, 0.5f, 0.2f, 1.0f, 1.2f, 0.4f, 0.0f, 0.0f, 0.6f, 0.6f, 0.6f, 0.3f});
  const uint8_t colours[8] = {235, 235, 235, 110, 200, 200, 200, 0};
  std::memcpy(e + 80, colours, sizeof colours);
  // Spray per rain level: present, velocity factor, offset (3), height weight, height offset, ceiling.
  for (int level = 0; level < 3; ++level)
    PutFloats(r, CLASSREC_SPRAY + 64 * size_t(level),
              {1.0f, 0.2f, 0.0f, 0.0f, 0.5f, 0.02f * float(level + 1), 0.3f, 3.0f});
  // Engine smoke only for the heavy classes: present, position (3), emission, velocity factor,
  // offset (3), rpm weights (3).
  if (k.tall || k.mass > 1250)
    PutFloats(r, CLASSREC_ENGINE_SMOKE,
              {1.0f, 0.0f, k.rear, 0.4f, 3.0f, 0.1f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f});
  // The paint's reflection: the glossy classes name the car environment; the rally car and the
  // monster truck, dull from dirt, name none (their paint shows alone).
  const bool dull = k.tall || cls == "rally";
  Record_PutName(r, CLASSREC_ENV_MAP, 64, dull ? "" : kCarEnvironment);
  // The contact spheres stand in the race car scenes as markers (ContactSpheres), not here.
  Record_PutU32(r, CARREC_SPHERE_COUNT, 0);
}

void WriteCars(const std::string& out, const std::vector<std::string>& classes,
               const std::vector<std::array<uint8_t, 3>>& colours,
               const std::vector<uint32_t>& gears) {
  for (size_t c = 0; c < classes.size(); ++c) {
    const std::string& cls = classes[c];
    const CarKind& k = KindOf(cls);
    const auto& rgb = colours[c];
    const std::string prefix = "car_" + cls + "_";
    for (uint32_t d = 0; d < CAR_DETAIL_LEVELS; ++d) {
      MakeFolder("Data/Cars/" + cls);
      WriteScene(BuildCar(k, prefix + char('0' + d) + "_", rgb[0], rgb[1], rgb[2], d, false),
                 out + "/Data/Cars/" + cls + "/" + cls + "_" + char('0' + d) + ".vqo");
    }
    WriteScene(MenuScale(BuildCar(k, "menu_" + prefix, rgb[0], rgb[1], rgb[2], 2, true), k),
               out + "/Data/Cars/menucar_" + cls + ".vqo");
    // Body texture: the class colour with a stripe and the number field.
    const Image paint = LiveryImage(rgb[0], rgb[1], rgb[2], 250, 250, 250, uint32_t(c * 7 + 3));
    WriteTga(out + "/Data/Maps_high/car_" + cls + ".tga", paint, false);
    WriteTga(out + "/Data/Maps_low/car_" + cls + ".tga", paint, false);
    const uint32_t g = std::clamp<uint32_t>(gears[c], 1, 6);
    WriteFile("Data/Cars/" + std::string(CAR_DEFAULT_MODEL_FOLDER) + "/tolvu_" + cls + "_high.bin",
              StoreFile(2, k, g));
    WriteFile("Data/Cars/" + std::string(CAR_DEFAULT_MODEL_FOLDER) + "/tolvu_" + cls + "_mid.bin",
              StoreFile(1, k, g));
  }
  // The wheel texture: a dark tyre with a light tread band.
  Image wheel = MakeImage(64, 64);
  wheel.Fill(30, 30, 32);
  for (int y = 0; y < 64; y += 8) wheel.Rect(0, y, 64, 2, 70, 70, 74);
  WriteTga(out + "/Data/Maps_high/carwheel.tga", wheel, false);
  WriteTga(out + "/Data/Maps_low/carwheel.tga", wheel, false);
}

// The wire of a class's skin: every edge of the painted body's triangles drawn into the image
// at its texture place (u across, v down, as the skin lies on the car) as a line without
// alpha, so that the layer showing it through this alpha lets the window behind show along it.
void DrawSkinWire(Image& image, const std::string& cls) {
  const CarKind& k = KindOf(cls);
  MeshBuilder body;
  const float lift = k.tall ? 0.9f : 0.25f;
  float frontZ = lift + k.height, rearZ = lift + k.height;
  CarBody(body, k, 2, lift, &frontZ, &rearZ);
  const float wMax = float(image.width - 1), hMax = float(image.height - 1);
  auto line = [&](float u0, float v0, float u1, float v1) {
    const float x0 = u0 * wMax, y0 = v0 * hMax, x1 = u1 * wMax, y1 = v1 * hMax;
    const int steps = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float t = float(i) / float(steps);
      const int x = int(std::lround(x0 + (x1 - x0) * t)), y = int(std::lround(y0 + (y1 - y0) * t));
      if (x >= 0 && y >= 0 && x < int(image.width) && y < int(image.height)) image.Set(x, y, 255, 255, 255, 0);
    }
  };
  for (size_t t = 0; t < body.mat.size(); ++t) {
    if (body.mat[t] != 0) continue;
    const float* uv = body.uv.data() + 6 * t;
    for (int e = 0; e < 3; ++e) {
      const int f = (e + 1) % 3;
      line(uv[2 * e], uv[2 * e + 1], uv[2 * f], uv[2 * f + 1]);
    }
  }
}

}  // namespace datagen
