/*
 * Builds scene graphs and the resources they need, and prints a node tree as indented text.
 * VQscene_Describe walks the tree depth-first through DescribeNode, which writes one line per node
 * with fields chosen by its type and then recurses into its children one level deeper.
 * VQscene_MakeGridGeoset and VQscene_MakeMattable create a flat grid mesh and a table of materials
 * whose settings follow a pattern. VQscene_BuildDemo and VQscene_BuildLarge put these under root,
 * group, transform, LOD, cell and portal nodes. VQscene_WriteDemoTextures writes TGA images named
 * after the textures the demo's materials refer to.
 */
#include "Zentri/scene/VQSceneTools.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "Zentri/resources/VQImageFile.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"

namespace {

// Indexes the table directly by type code: codes 0 to 12 hit its 13 entries, and any larger code
// gives "unknown".
const char* TypeName(uint32_t type) {
  static const char* names[] = {"none",     "root",  "transform",   "group",  "light",
                                "lod",      "geoset", "sound-source", "portal", "cell",
                                "fog",      "effect", "callback"};
  return type <= 12 ? names[type] : "unknown";
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer. vsnprintf truncates longer output, such as a very long
// node name, to 511 characters plus the terminator before appending it.
void Append(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += buffer;
}

// Indents by two spaces per level, so depth 3 gives 6 spaces. A null child prints as "(empty)", so
// empty slots still show in the tree.
void DescribeNode(std::string& out, VQNode* node, int depth) {
  std::string pad(size_t(depth) * 2, ' ');
  if (!node) {
    out += pad + "(empty)\n";
    return;
  }
  Append(out, "%s%s id=%u name=\"%s\" enabled=%u", pad.c_str(), TypeName(node->m_type),
         node->m_userId, node->m_name ? node->m_name : "", node->m_enabled);
  // The sphere is printed only for nodes that carry one.
  if (node->m_sphere)
    Append(out, " sphere=(%g %g %g r %g)", node->m_sphere->m_centre.x, node->m_sphere->m_centre.y,
           node->m_sphere->m_centre.z, node->m_sphere->m_radius);
  switch (node->m_type) {
    case VQNODE_TRANSFORM: {
      // Each static_cast relies on m_type naming the node's actual subclass.
      auto* n = static_cast<VQTransformNode*>(node);
      // Elements 12 to 14 of the matrix are printed as the t= triple.
      Append(out, " notify=%u t=(%g %g %g)", n->m_notify, n->m_matrix.m[12], n->m_matrix.m[13],
             n->m_matrix.m[14]);
      break;
    }
    case VQNODE_LOD: {
      auto* n = static_cast<VQLodNode*>(node);
      out += " distances=";
      // Puts a comma before every value except the first, for example "distances=10,50,200".
      for (uint32_t i = 0; i < n->m_count; ++i) Append(out, "%s%g", i ? "," : "", n->m_distances[i]);
      break;
    }
    case VQNODE_LIGHT: {
      auto* n = static_cast<VQLightNode*>(node);
      Append(out, " type=%u dir=(%g %g %g) diffuse=(%g %g %g %g)", n->m_lightType, n->m_direction.x,
             n->m_direction.y, n->m_direction.z, n->m_diffuse.r, n->m_diffuse.g, n->m_diffuse.b,
             n->m_diffuse.a);
      break;
    }
    case VQNODE_FOG: {
      auto* n = static_cast<VQFogNode*>(node);
      Append(out, " mode=%u start=%g end=%g", n->m_mode, n->m_start, n->m_end);
      break;
    }
    case VQNODE_CELL: {
      auto* n = static_cast<VQCellNode*>(node);
      Append(out, " flag=%u rooms=%u", n->m_flag, n->m_count);
      break;
    }
    case VQNODE_PORTAL: {
      auto* n = static_cast<VQPortalNode*>(node);
      Append(out, " target=%d passes=%u points=%u placement=%s cell=%s", n->m_target,
             n->m_passesPerFrame, n->m_pointCount, n->m_placement ? "yes" : "no",
             n->m_cell ? "linked" : "none");
      break;
    }
    case VQNODE_GEOSET: {
      auto* n = static_cast<VQGeosetNode*>(node);
      Append(out, " word=%u", n->m_nodeWord);
      // Each level prints its switch distance and mesh counts; levels whose mesh is null are
      // skipped.
      if (VQGeoset* g = n->m_geoset) {
        Append(out, " geoset(refs=%u levels=%u r=%g", g->m_refCount, g->m_levelCount, g->m_radius);
        for (uint32_t i = 0; i < g->m_levelCount; ++i) {
          const VQMesh* m = g->m_meshes[i];
          if (m)
            Append(out, " [%g: v=%u t=%u flags=%#x]", g->m_distances[i], m->m_vertexCount,
                   m->m_triangleCount, m->m_flags);
        }
        out += ")";
      }
      if (VQMattable* t = n->m_table) {
        Append(out, " table(refs=%u transparent=%u", t->m_refCount, t->m_hasTransparent);
        for (uint32_t i = 0; i < t->m_count; ++i) {
          const VQMaterial* m = t->m_slots[i];
          // Prints "?" for an empty or unnamed slot; otherwise prints the name followed by each
          // stage's texture name after a slash.
          Append(out, " %s", m && m->m_name ? m->m_name : "?");
          if (m)
            for (uint32_t s = 0; s < m->m_stageCount; ++s)
              Append(out, "/%s", m->m_stages[s].m_textureName ? m->m_stages[s].m_textureName : "");
        }
        out += ")";
      }
      break;
    }
    default:
      break;
  }
  out += "\n";
  // Callback nodes print no children, and ChildCount is not called on them.
  const uint32_t n = node->m_type == VQNODE_CALLBACK ? 0 : node->ChildCount();
  for (uint32_t i = 0; i < n; ++i) DescribeNode(out, node->ChildAt(i), depth + 1);
}

}  // namespace

std::string VQscene_Describe(VQNode* root) {
  std::string out;
  DescribeNode(out, root, 0);
  return out;
}

VQGeoset* VQscene_MakeGridGeoset(uint32_t n, float size, uint32_t materials) {
  if (n == 0) n = 1;
  // n is kept within 1 to 180, so n = 0 builds a single cell. At 180, (181)^2 = 32761 vertices.
  if (n > 180) n = 180;  // (n + 1)^2 vertices must fit 16-bit indices
  // Worked example: n = 4 gives 25 vertices and 32 triangles, two per cell.
  const uint32_t verts = (n + 1) * (n + 1), tris = 2 * n * n;
  VQMesh* mesh = VQMesh::Create(verts, tris, 0, true, true, true);
  VQGeoset* g = VQGeoset::Create();
  if (!mesh || !g) {
    VQMesh::Destroy(mesh);
    VQGeoset::Destroy(g);
    return nullptr;
  }
  // The second UV set is zero-filled and allocated separately. If the allocation fails, the check
  // in the loop leaves it unset.
  mesh->m_uv1 = static_cast<float*>(std::calloc(2ull * verts, sizeof(float)));
  for (uint32_t y = 0; y <= n; ++y)
    for (uint32_t x = 0; x <= n; ++x) {
      const uint32_t i = y * (n + 1) + x;
      // Vertices span -size/2 to size/2 in the z = 0 plane, centred on the origin. For size 100
      // and n 4, x steps by 25 from -50 to 50.
      mesh->m_positions[i].Set(size * x / n - size / 2, size * y / n - size / 2, 0);
      mesh->m_normals[i].Set(0, 0, 1);
      // Red rises with x, green with y. Packed as the scene file stores a colour (blue in the
      // low byte, red in bits 16-23): a reader with colour format code 12 exchanges the two
      // for a device that wants red in the low byte.
      mesh->m_colours[i] = 0xFF000000u | ((x * 255 / n) << 16) | ((y * 255 / n) << 8);
      // The first UV set runs from 0 to 1 across the whole grid. The second runs from 0 to n,
      // repeating once per cell.
      mesh->m_uv0[2 * i] = float(x) / n;
      mesh->m_uv0[2 * i + 1] = float(y) / n;
      if (mesh->m_uv1) {
        mesh->m_uv1[2 * i] = float(x);
        mesh->m_uv1[2 * i + 1] = float(y);
      }
    }
  uint32_t t = 0;
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      // a is the cell's lower-left vertex, b the lower-right, c the upper-right (one row of n+1
      // past b) and d the upper-left. For n = 1 this gives a=0, b=1, c=3, d=2, so the triangles
      // are (0,1,3) and (0,3,2).
      const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 2),
                     d = uint16_t(a + n + 1);
      const uint16_t quad[6] = {a, b, c, a, c, d};
      for (int k = 0; k < 2; ++k, ++t) {
        // Copies the three 16-bit indices (6 bytes) of half k of the quad into triangle t.
        std::memcpy(mesh->m_indices + 3 * t, quad + 3 * k, 6);
        // t/2 is the quad number, so both triangles of a quad share a material and quads cycle
        // through the materials: with 3 materials, quads use 0,1,2,0,... With 0 materials, every
        // triangle uses material 0.
        mesh->SetMaterialOf(t, uint16_t(materials ? (t / 2) % materials : 0));
        // Only the low byte of t is stored, so triangle 256 stores 0 again.
        mesh->m_records[8 * t + 2] = uint8_t(t);  // carried bytes
      }
    }
  // The mesh becomes a single level with switch distance 1000, and the bounds are computed once it
  // is attached.
  g->AddLevel(mesh, 1000.0f);
  g->GetBoundingSphere(g->m_centre, g->m_radius);
  return g;
}

// Material i is named prefix+i. Its diffuse red steps 0, .25, .5, .75 with i%4 and its shininess
// cycles through 8 steps. Every i%4 == 3 is blended at half opacity, and every even i gets two
// textured stages. For example, "road_" with count 3 gives textured road_0 and road_2, and none is
// transparent. Returns null if the table cannot be created or resized.
VQMattable* VQscene_MakeMattable(uint32_t count, const char* prefix) {
  VQMattable* t = VQMattable::Create(0);
  if (!t || !t->Resize(count)) {
    VQMattable::Release(t);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%u", prefix, i);
    VQMaterial* m = VQMaterial::Create(name);
    m->SetDefaults();
    VQColor_Set(m->m_diffuse, 0.25f * (i % 4), 0.5f, 1.0f, 1.0f);
    m->m_shininess = 0.125f * (i % 8);
    if (i % 4 == 3) {
      m->m_srcBlend = 2;
      m->m_dstBlend = 3;
      m->m_opacity = 0.5f;
    }
    if (i % 2 == 0) {
      m->m_stageCount = 2;
      char tex[64];
      // The texture path joins a "Textures" folder and the file name with a backslash, for example
      // Textures\road_0.tga.
      std::snprintf(tex, sizeof tex, "Textures\\%s%u.tga", prefix, i);
      m->SetStageTextureName(0, tex);
      m->SetStageTextureName(1, "Textures\\detail.tga");
      m->m_stages[0].m_operation = 4;
      m->m_stages[1].m_operation = 5;
      m->m_stages[0].m_settings[0] = 2;
      m->m_stages[1].m_settings[1] = 3;
      m->m_stages[0].m_samplingWord = 0x1222;
    }
    t->Set(m, i);
  }
  return t;
}

namespace {

// Raises every level of a geoset by dz, so that a flat piece does not share the ground's plane
// (two coplanar surfaces fight for depth and show stripes).
void LiftGeoset(VQGeoset* g, float dz) {
  // Mesh levels that are null are skipped. The sphere is recomputed afterwards because every
  // vertex moved by dz.
  for (uint16_t l = 0; l < g->m_levelCount; ++l) {
    VQMesh* mesh = g->m_meshes[l];
    for (uint32_t i = 0; mesh && i < mesh->m_vertexCount; ++i) mesh->m_positions[i].z += dz;
  }
  g->GetBoundingSphere(g->m_centre, g->m_radius);
}

}  // namespace

// Chains root, fog, light and world through SetChild, so the fog and the light sit above
// everything in the world group. The world group then gets the ground, two panes, an LOD tree and
// a two-room cell with portals.
VQNode* VQscene_BuildDemo() {
  VQRootNode* root = new VQRootNode(1);
  root->SetName("demo");
  VQFogNode* fog = new VQFogNode(2);
  fog->SetName("fog");
  VQColor_Set(fog->m_colour, 0.5f, 0.6f, 0.7f, 1.0f);
  fog->m_start = 50;
  fog->m_end = 400;
  root->SetChild(fog);
  VQLightNode* light = new VQLightNode(3);
  light->SetName("sun");
  light->m_direction.Set(0.3f, 0.8f, -0.5f);
  VQColor_Set(light->m_ambient, 0.2f, 0.2f, 0.2f, 1.0f);
  VQColor_Set(light->m_diffuse, 0.9f, 0.9f, 0.8f, 1.0f);
  fog->SetChild(light);
  VQGroupNode* world = new VQGroupNode(4);
  world->SetName("world");
  light->SetChild(world);

  // With count 3, only road_0 and road_2 have two stages; road_1 is skipped by the check below.
  VQMattable* opaque = VQscene_MakeMattable(3, "road_");
  // The ground's textured materials map their texture with the mesh coordinates and multiply
  // the detail texture over it: a device that combines both stages in one pass and one that
  // lays the second over the first in a pass of its own draw that alike (an added second stage
  // is added in full in one pass but at half strength in two).
  for (uint32_t i = 0; i < opaque->m_count; ++i) {
    VQMaterial* m = opaque->m_slots[i];
    if (m->m_stageCount < 2) continue;
    m->m_stages[0].m_settings[0] = 0;
    m->m_stages[1].m_operation = 4;  // modulate
  }
  VQMattable* glass = VQscene_MakeMattable(1, "glass_");
  glass->m_slots[0]->m_srcBlend = 2;
  glass->m_slots[0]->m_dstBlend = 3;
  // A table of one material gives glass_0 (0%4 != 3), which is opaque. Its blend is therefore set
  // here, and UpdateTransparency runs afterwards so the table's transparency flag follows the
  // change.
  glass->UpdateTransparency();
  // A 4x4 grid 100 units wide with three materials cycling over its 16 quads.
  VQGeoset* ground = VQscene_MakeGridGeoset(4, 100.0f, 3);
  ground->m_meshes[0]->m_flags |= VQMESH_COLLIDER;  // the terrain of the demo
  VQGeoset* pane = VQscene_MakeGridGeoset(1, 4.0f, 1);
  pane->m_meshes[0]->m_flags |= VQMESH_TRANSPARENT;

  VQTransformNode* groundPlace = new VQTransformNode(10);
  groundPlace->SetName("ground_place");
  world->AddChild(groundPlace);
  VQGeosetNode* groundNode = new VQGeosetNode(ground, 11);
  groundNode->SetName("ground");
  groundNode->SetMattable(opaque);
  groundNode->m_nodeWord = 7;
  groundPlace->SetChild(groundNode);

  for (int i = 0; i < 2; ++i) {  // two panes share one geoset and one table
    VQTransformNode* place = new VQTransformNode(20 + i);
    place->SetPosition(VQVector(float(10 * i), 20.0f, 1.0f));
    VQGeosetNode* node = new VQGeosetNode(pane, 30 + i);
    node->SetName(i ? "pane_b" : "pane_a");
    node->SetMattable(glass);
    place->SetChild(node);
    world->AddChild(place);
  }

  VQLodNode* lod = new VQLodNode(40);
  lod->SetName("tree_lod");
  // Level i is a grid of 3-i cells per side, giving 18, 8 and 2 triangles, paired with distances
  // 10, 50 and 200.
  const float d[3] = {10, 50, 200};
  for (int i = 0; i < 3; ++i) {
    VQGeoset* levelGeoset = VQscene_MakeGridGeoset(3 - i, 2.0f, 1);
    LiftGeoset(levelGeoset, 0.3f);
    VQGeosetNode* level = new VQGeosetNode(levelGeoset, 41 + i);
    level->SetMattable(opaque);
    lod->AddChild(level);
    lod->m_distances[i] = d[i];
  }
  // The LOD sphere is set by hand after its children are added.
  lod->m_sphere->m_centre.Set(0, 30, 0);
  lod->m_sphere->m_radius = 2.0f;
  world->AddChild(lod);

  VQCellNode* cell = new VQCellNode(50);
  cell->SetName("building");
  cell->m_flag = 1;
  for (int room = 0; room < 2; ++room) {
    VQGroupNode* g = new VQGroupNode(51 + room);
    g->SetName(room ? "hall" : "lobby");
    VQGeoset* floorGeoset = VQscene_MakeGridGeoset(2, 8.0f, 2);
    floorGeoset->m_meshes[0]->m_flags |= VQMESH_COLLIDER;  // the building's floors are walked on
    // The lifts are 0.1 and 0.15, so neither floor shares a plane with the ground or with the
    // other floor.
    LiftGeoset(floorGeoset, 0.1f + 0.05f * float(room));
    VQGeosetNode* floor = new VQGeosetNode(floorGeoset, 60 + room);
    floor->SetMattable(opaque);
    g->AddChild(floor);
    VQPortalNode* door = new VQPortalNode(70 + room);
    door->SetName(room ? "door_back" : "door");
    // Room 0's door leads to room 1 and room 1's door back to room 0, with normals facing opposite
    // ways along y.
    door->m_target = 1 - room;
    door->m_normal.Set(0, room ? 1.0f : -1.0f, 0);
    // A quad 2 units wide and 2 high, standing in the plane y = 4.
    const VQVector pts[4] = {VQVector(-1, 4, 0), VQVector(1, 4, 0), VQVector(1, 4, 2),
                             VQVector(-1, 4, 2)};
    door->SetPoints(pts, 4);
    // Only the back door gets a placement, 8 units along y, matching the room record vectors at y
    // = 0 and y = 8.
    if (room) {
      VQMatrix m;
      m.MakeTranslation(0, 8, 0);
      door->SetPlacement(&m);
    }
    g->AddChild(door);
    cell->AddChild(g);
    cell->m_records[room].m_vector.Set(0, 8.0f * room, 0);
    cell->m_records[room].m_word = uint32_t(room + 1);
  }
  // Linked once both rooms and their doors are in the cell.
  cell->LinkPortals();
  world->AddChild(cell);
  // The world's bounds are computed last, after every child is attached.
  world->GetBoundingSphere();
  return root;
}

// Each texture is 64x64 texels. Every texel's R, G and B are darkened by the same random amount
// from 0 to noise, and alpha is kept. Returns false on the first file that fails, leaving earlier
// files written.
bool VQscene_WriteDemoTextures(const char* folder) {
  constexpr uint32_t kSize = 64;
  struct Texture {
    const char* name;
    uint32_t base;   // 0xAARRGGBB
    uint32_t noise;  // largest darkening of a texel, per channel
    bool stripe;     // a centre line along y
  };
  // Light textures: the demo's vertex colours, which they modulate, stay what the eye reads.
  const Texture textures[] = {
      {"road_0.tga", 0xFFE6E6E6u, 40, true},
      {"road_2.tga", 0xFFF0F4E8u, 30, false},
      {"glass_0.tga", 0xB0E8F4FFu, 12, false},
      {"detail.tga", 0xFFF8F8F8u, 24, false},
  };
  uint32_t pixels[kSize * kSize];
  uint32_t seed = 12345u;
  for (const Texture& t : textures) {
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        seed = seed * 1664525u + 1013904223u;  // a fixed sequence: the files are the same every time
        // With noise 40, darkening runs from 0 to 40. Zero noise skips the random term.
        const uint32_t dark = t.noise ? (seed >> 16) % (t.noise + 1) : 0;
        uint32_t c = t.base;
        uint32_t out = c & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t v = (c >> shift) & 0xFFu;
          // Channels clamp at 0. For example, 0xE6 (230) darkened by 40 gives 190.
          out |= (v > dark ? v - dark : 0) << shift;
        }
        // The stripe covers x 30 to 33 and is drawn where y/8 is even, giving dashes 8 rows long
        // with 8-row gaps.
        if (t.stripe && x >= kSize / 2 - 2 && x < kSize / 2 + 2 && (y / 8) % 2 == 0) out = 0xFFFFFFFFu;
        pixels[y * kSize + x] = out;
      }
    // With a null or empty folder, files are written under their bare names.
    std::string path = folder && *folder ? std::string(folder) + "/" + t.name : std::string(t.name);
    if (!VQimage_WriteTga(path.c_str(), pixels, kSize, kSize, kSize, 11, nullptr, false)) return false;
  }
  return true;
}

// Splits the triangle budget evenly over the cells. For 10000 triangles over 4 cells, each cell
// gets 2500, so n = ceil(sqrt(1250)) = 36 and the grid has 2592 triangles. The grid generator caps
// n at 180.
VQNode* VQscene_BuildLarge(uint32_t triangles, uint32_t materials, uint32_t cells) {
  if (cells == 0) cells = 1;
  if (materials == 0) materials = 1;
  VQRootNode* root = new VQRootNode(1);
  VQGroupNode* group = new VQGroupNode(2);
  root->SetChild(group);
  const uint32_t perCell = triangles / cells;
  uint32_t n = uint32_t(std::ceil(std::sqrt(perCell / 2.0)));
  if (n == 0) n = 1;
  const uint32_t perTable = (materials + cells - 1) / cells;
  uint32_t made = 0;
  // Cells are laid out on a side x side square, 20 units apart; 5 cells give side 3.
  const uint32_t side = uint32_t(std::ceil(std::sqrt(double(cells))));
  // Cells beyond VQGROUP_MAX_CHILDREN are not created.
  for (uint32_t c = 0; c < cells && c < VQGROUP_MAX_CHILDREN; ++c) {
    VQTransformNode* place = new VQTransformNode(100 + c);
    place->SetPosition(VQVector(float(c % side) * 20.0f, float(c / side) * 20.0f, 0));
    uint32_t count = perTable;
    // The last table is trimmed to what remains, and once the budget is spent each further cell
    // still gets 1. For materials 5 over 4 cells (perTable 2), the tables get 2, 2, 1 and 1.
    if (made + count > materials) count = materials > made ? materials - made : 1;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "m%u_", c);
    VQMattable* table = VQscene_MakeMattable(count, prefix);
    made += count;
    VQGeosetNode* node = new VQGeosetNode(VQscene_MakeGridGeoset(n, 16.0f, count), 10000 + c);
    node->SetMattable(table);
    place->SetChild(node);
    group->AddChild(place);
  }
  group->GetBoundingSphere();
  return root;
}
