// Scene files of the sample data tree, built in code and written with the engine's scene writer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/scene/VQSceneTools.h"
#include "Zentri/util/VQerror.h"
#include "tools/datagen/datagen.h"

namespace datagen {
namespace {

// A one-material table; material names are global, so each carries its file's prefix.
VQMattable* Table(const std::string& name, const char* texture, float r, float g, float b) {
  VQMattable* t = VQMattable::Create(0);
  t->Resize(1);
  VQMaterial* m = VQMaterial::Create(name.c_str());
  m->SetDefaults();
  VQColor_Set(m->m_diffuse, r, g, b, 1.0f);
  if (texture) {
    m->m_stageCount = 1;
    m->SetStageTextureName(0, texture);
  }
  t->Set(m, 0);
  return t;
}

VQGeosetNode* Box(const std::string& name, const std::string& material, uint32_t n, float size, float r, float g,
                  float b, const char* texture = nullptr) {
  VQGeosetNode* node = new VQGeosetNode(VQscene_MakeGridGeoset(n, size, 1), 0);
  node->SetName(name.c_str());
  node->SetMattable(Table(material, texture, r, g, b));
  return node;
}

VQTransformNode* Place(const char* name, float x, float y, float z, VQNode* child) {
  auto* t = new VQTransformNode(0);
  if (name) t->SetName(name);
  t->SetPosition(VQVector(x, y, z));
  if (child) t->SetChild(child);
  return t;
}

void Write(VQNode* root, const std::string& path) {
  const bool ok = VQscene_WriteDatabase(root, path.c_str(), 11);
  VQNode::Destroy(root);
  if (!ok) Fail("cannot write " + path + " (" + VQerror_Describe(g_VQerror) + ")");
}

}  // namespace

void SetModulatedTexture(VQMaterial* m, const char* texture) {
  // Stage settings: 1 and 2 the colour arguments, 3 and 4 the alpha arguments, 5 the alpha
  // operation; argument 3 is the texture, 2 the material's colour.
  m->m_stageCount = 1;
  m->SetStageTextureName(0, texture);
  m->m_stages[0].m_operation = VQSTAGEOP_MODULATE;
  m->m_stages[0].m_settings[1] = 3;
  m->m_stages[0].m_settings[2] = 2;
  m->m_stages[0].m_settings[3] = 3;
  m->m_stages[0].m_settings[4] = 2;
  m->m_stages[0].m_settings[5] = VQSTAGEOP_MODULATE;
}

void WriteMenuTrack(const std::string& path, const std::string& track, uint32_t seed) {
  auto* root = new VQRootNode(1);
  root->SetName("menutrack");
  auto* group = new VQGroupNode(2);
  group->SetName("g_main");
  root->SetChild(group);
  const float shade = 0.3f + 0.1f * float(seed % 5);
  group->AddChild(Box("m_ground", "mt_" + track + "_ground", 4, 60.0f, 0.2f, shade, 0.2f, "ground.tga"));
  group->AddChild(Place("x_road", 0, 0, 0.1f, Box("m_road", "mt_" + track + "_road", 8, 40.0f, 0.3f, 0.3f, 0.3f, "road.tga")));
  Write(root, path);
}

namespace {

// A flat quad a-b-c-d with texture repeats (u, v), in one material of its own; emission makes
// it glow (lights), alpha below 1 blends it.
VQGeosetNode* Panel(const std::string& name, const std::string& material, const VQVector (&corner)[4], float u,
                    float v, const char* texture, VQColor colour, float emission = 0.0f) {
  VQMesh* mesh = VQMesh::Create(4, 2, 0, true, true, true);
  VQGeoset* g = VQGeoset::Create();
  if (!mesh || !g) Fail("out of memory building " + name);
  VQVector normal;
  normal.SetCross(corner[1] - corner[0], corner[2] - corner[0]);
  normal.Normalize();
  const float uv[8] = {0, v, u, v, u, 0, 0, 0};
  const uint32_t packed = 0xFF000000u | uint32_t(colour.r * 255.0f) << 16 | uint32_t(colour.g * 255.0f) << 8 |
                          uint32_t(colour.b * 255.0f);
  for (int i = 0; i < 4; ++i) {
    mesh->m_positions[i] = corner[i];
    mesh->m_normals[i] = normal;
    mesh->m_uv0[2 * i] = uv[2 * i];
    mesh->m_uv0[2 * i + 1] = uv[2 * i + 1];
    mesh->m_colours[i] = packed;
  }
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(mesh->m_indices, idx, sizeof idx);
  mesh->SetMaterialOf(0, 0);
  mesh->SetMaterialOf(1, 0);
  g->AddLevel(mesh, 100000.0f);
  g->GetBoundingSphere(g->m_centre, g->m_radius);
  auto* node = new VQGeosetNode(g, 0);
  node->SetName(name.c_str());
  VQMattable* t = VQMattable::Create(0);
  t->Resize(1);
  VQMaterial* m = VQMaterial::Create(material.c_str());
  m->SetDefaults();
  m->m_diffuse = colour;
  m->m_ambient = VQColor(colour.r * 0.7f, colour.g * 0.7f, colour.b * 0.7f, 1.0f);
  m->m_emission = VQColor(colour.r * emission, colour.g * emission, colour.b * emission, 1.0f);
  if (colour.a < 1.0f) {
    m->m_opacity = colour.a;
    m->m_srcBlend = 2;
    m->m_dstBlend = 3;
  }
  if (texture) {
    SetModulatedTexture(m, texture);
    // A texture laid more than once across the panel repeats, whatever wrap the loading
    // screen has in force; the filters stay the player's.
    if (u > 1.0f || v > 1.0f)
      m->m_stages[0].m_samplingWord =
          VQscene_SamplingWord(VQscene_SamplingValue(VQWRAP_REPEAT, VQWRAP_REPEAT, VQFILTER_KEEP, VQFILTER_KEEP));
  }
  t->Set(m, 0);
  node->SetMattable(t);
  return node;
}

// A round stand: a flat disc at height z with a glowing rim below its edge.
VQGroupNode* Stand(const std::string& name, float x, float y, float z, float radius) {
  auto* group = new VQGroupNode(0);
  const int sides = 24;
  for (int k = 0; k < sides; ++k) {
    const float a0 = 6.2831853f * float(k) / sides, a1 = 6.2831853f * float(k + 1) / sides;
    const VQVector c(x, y, z), p0(x + radius * std::cos(a0), y + radius * std::sin(a0), z),
        p1(x + radius * std::cos(a1), y + radius * std::sin(a1), z);
    const VQVector top[4] = {c, p0, p1, c};
    group->AddChild(Panel(name + "_top" + std::to_string(k), "ms_" + name + "_top", top, 1, 1, "menu_stand.tga",
                          VQColor(0.85f, 0.87f, 0.9f, 1), 0.7f));
    const VQVector rim[4] = {p0, VQVector(p0.x, p0.y, z - 0.25f), VQVector(p1.x, p1.y, z - 0.25f), p1};
    group->AddChild(Panel(name + "_rim" + std::to_string(k), "ms_" + name + "_rim", rim, 1, 1, nullptr,
                          VQColor(0.45f, 0.75f, 1.0f, 1), 1.0f));
  }
  return group;
}

}  // namespace

void WriteMenuScene(const std::string& path) {
  // A lit showroom seen from the menu camera (at the origin, looking along y): a polished floor
  // with stands for the cars, rows of light panels overhead, a backdrop glowing at its horizon
  // and a haze of light in front of it. The backdrop and the haze drift slowly (the menus move
  // "x_background" and "x_foreground"), so both repeat every 20 units.
  auto* root = new VQRootNode(1);
  root->SetName("menuscene");
  auto* light = new VQLightNode(2);
  light->SetName("l_showroom");
  light->m_direction = VQVector(0.2f, 0.5f, -0.85f);
  light->m_diffuse = VQColor(1.0f, 0.97f, 0.92f, 1);
  light->m_ambient = VQColor(0.55f, 0.55f, 0.6f, 1);
  root->SetChild(light);
  auto* group = new VQGroupNode(3);
  group->SetName("g_menu");
  light->SetChild(group);
  const VQVector back[4] = {{-160, 70, -70}, {160, 70, -70}, {160, 70, 90}, {-160, 70, 90}};
  group->AddChild(Place("x_background", 0, 0, 0,
                        Panel("m_background", "ms_background", back, 1, 1, "menu_back.tga", VQColor(1, 1, 1, 1), 1.0f)));
  const VQVector haze[4] = {{-120, 50, -40}, {120, 50, -40}, {120, 50, 60}, {-120, 50, 60}};
  group->AddChild(Place("x_foreground", 0, 0, 0,
                        Panel("m_foreground", "ms_foreground", haze, 12, 5, "menu_haze.tga", VQColor(1, 1, 1, 0.99f), 1.0f)));
  const VQVector floor[4] = {{-80, 3, -2.5f}, {80, 3, -2.5f}, {80, 69, -2.5f}, {-80, 69, -2.5f}};
  group->AddChild(Panel("m_floor", "ms_floor", floor, 16, 7, "menu_floor.tga", VQColor(1, 1, 1, 1), 0.8f));
  for (int row = 0; row < 5; ++row)
    for (int col = -3; col <= 3; ++col) {
      const float y = 24.0f + 10.0f * float(row), x = 10.0f * float(col);
      const VQVector lamp[4] = {{x - 3.0f, y - 0.8f, 4.5f}, {x + 3.0f, y - 0.8f, 4.5f}, {x + 3.0f, y + 0.8f, 4.5f},
                                {x - 3.0f, y + 0.8f, 4.5f}};
      group->AddChild(Panel("m_lamp" + std::to_string(row) + std::to_string(col + 3), "ms_lamp", lamp, 1, 1, nullptr,
                            VQColor(1.0f, 0.97f, 0.88f, 1), 1.0f));
    }
  group->AddChild(Stand("m_stand_left", -9.0f, 22.0f, -2.3f, 3.0f));
  group->AddChild(Stand("m_stand_right", 9.0f, 22.0f, -2.3f, 3.0f));
  group->AddChild(Stand("m_stand_centre", 0.0f, 30.0f, -2.3f, 4.0f));
  auto* controller = Place("x_controller", 0, 5, 1, nullptr);
  auto* pads = new VQGroupNode(4);
  pads->AddChild(Box("m_controller", "ms_controller", 1, 2.0f, 0.8f, 0.8f, 0.8f));
  pads->AddChild(Box("m_controllerp2", "ms_controllerp2", 1, 2.0f, 0.6f, 0.6f, 0.9f));
  controller->SetChild(pads);
  group->AddChild(controller);
  // The podium places 1 to 3: polished plates with the place's colour and number, kept out of
  // the menu's sight (behind its camera); a race moves them under the first three cars. Their
  // second stage is the reflection of the surroundings: the showroom here, the race weather's
  // environment on the podium. It is blended over the plate with the material's alpha factor.
  const float x[3] = {0.0f, -5.0f, 5.0f};
  for (int i = 0; i < 3; ++i) {
    char name[2] = {char('1' + i), 0};
    const std::string texture = std::string("place") + name + ".tga";
    // Along the car 4.6 m, across it 2.4 m: the three stand side by side 2.6 m apart.
    const VQVector plate[4] = {
        {-2.3f, -1.2f, 0}, {2.3f, -1.2f, 0}, {2.3f, 1.2f, 0}, {-2.3f, 1.2f, 0}};
    VQGeosetNode* panel =
        Panel(name, std::string("ms_place") + name, plate, 1, 1, texture.c_str(), VQColor(1, 1, 1, 1), 0.3f);
    VQMaterial* m = panel->m_table->m_slots[0];
    m->m_stageCount = 2;
    m->SetStageTextureName(1, kShowroomEnvironment);
    m->m_stages[1].m_operation = VQSTAGEOP_BLEND_FACTOR_ALPHA;
    const float reflection = 0.35f;
    std::memcpy(&m->m_alphaFactor, &reflection, sizeof reflection);
    group->AddChild(Place(nullptr, x[i], -20.0f, 0, panel));
  }
  Write(root, path);
}

namespace {

// A closed box from (x0, y0, z0) to (x1, y1, z1): six panels facing out, each wearing the
// texture modulated by the colour.
void Block(VQGroupNode* group, const std::string& name, const std::string& material, VQVector lo, VQVector hi,
           const char* texture, VQColor colour, float emission) {
  const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  const VQVector faces[6][4] = {
      {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // bottom
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // top
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // front (-y)
      {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}},  // back (+y)
      {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},  // left (-x)
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right (+x)
  };
  for (int f = 0; f < 6; ++f)
    group->AddChild(Panel(name + "_" + std::to_string(f), material, faces[f], 1, 1, texture, colour, emission));
}

}  // namespace

void WritePrizesScene(const std::string& path) {
  // Four cups, one for each place (1 to 3, 4 off the podium): the yellow checker of "prizeN.tga"
  // tinted gold, silver, bronze or grey, on a base, a stem and with two handles, about 1.8 m tall
  // standing on z = 0. Each is the group named by its place, side by side in the scene.
  auto* root = new VQRootNode(1);
  root->SetName("prizes");
  auto* group = new VQGroupNode(2);
  root->SetChild(group);
  static const float kColours[4][3] = {{1.0f, 0.84f, 0.0f}, {0.75f, 0.75f, 0.75f}, {0.8f, 0.5f, 0.2f}, {0.4f, 0.4f, 0.4f}};
  for (int i = 0; i < 4; ++i) {
    char name[2] = {char('1' + i), 0};
    char texture[32];
    std::snprintf(texture, sizeof texture, "prize%d.tga", i + 1);
    const std::string material = std::string("pz_prize") + name;
    const VQColor tint(kColours[i][0], kColours[i][1], kColours[i][2], 1.0f);
    auto* cup = new VQGroupNode(0);
    cup->SetName(name);
    Block(cup, material + "_base", material, {-0.6f, -0.6f, 0.0f}, {0.6f, 0.6f, 0.3f}, texture, tint, 0.25f);
    Block(cup, material + "_stem", material, {-0.15f, -0.15f, 0.3f}, {0.15f, 0.15f, 0.8f}, texture, tint, 0.25f);
    Block(cup, material + "_bowl", material, {-0.5f, -0.5f, 0.8f}, {0.5f, 0.5f, 1.8f}, texture, tint, 0.25f);
    Block(cup, material + "_left", material, {-0.8f, -0.1f, 1.0f}, {-0.5f, 0.1f, 1.6f}, texture, tint, 0.25f);
    Block(cup, material + "_right", material, {0.5f, -0.1f, 1.0f}, {0.8f, 0.1f, 1.6f}, texture, tint, 0.25f);
    group->AddChild(Place(nullptr, float(i) * 3.0f, 0, 0, cup));
  }
  Write(root, path);
}

void WriteMenuCar(const std::string& path, const std::string& cls, uint8_t r, uint8_t g, uint8_t b) {
  auto* root = new VQRootNode(1);
  root->SetName("menucar");
  auto* group = new VQGroupNode(2);
  group->SetName("g_body");
  root->SetChild(group);
  group->AddChild(Place("x_body", 0, 0, 0.5f, Box("m_body", "mc_" + cls + "_body", 2, 4.0f, r / 255.0f, g / 255.0f, b / 255.0f, "paint.tga")));
  static const char* const kWheels[4] = {"lf", "rf", "lr", "rr"};
  static const float kAt[4][2] = {{-0.8f, 1.3f}, {0.8f, 1.3f}, {-0.8f, -1.3f}, {0.8f, -1.3f}};
  for (int i = 0; i < 4; ++i) {
    const std::string w = kWheels[i];
    group->AddChild(Place(("x_whl_" + w).c_str(), kAt[i][0], kAt[i][1], 0.3f,
                          Box("m_whl_" + w, "mc_" + cls + "_whl_" + w, 1, 0.6f, 0.1f, 0.1f, 0.1f, "wheels.tga")));
  }
  Write(root, path);
}

}  // namespace datagen
