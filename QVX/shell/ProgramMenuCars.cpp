// The cars and tracks beside the menus: the three preview viewports of the menu screen (first
// car, second car, track), the menu car scenes of the racing classes with their body and wheel
// material tables, the car paint (the skin as the body texture, opaque or see-through), and the
// menu track scenes.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <set>
#include <string>

#include "QVX/menu/Menu.h"
#include "QVX/race/Player.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQViewport.h"

namespace {

const char* const kWheelNodes[4] = {"m_whl_lf", "m_whl_rf", "m_whl_lr", "m_whl_rr"};
const VQVector kMenuCarOffset(0.0f, -0.25f, -0.2f);

VQGeosetNode* Geoset(VQNode* scene, const char* name) {
  return scene ? dynamic_cast<VQGeosetNode*>(scene->FindByName(name)) : nullptr;
}

// Every material of the table gets the alpha: exactly 1 is opaque, anything less blends by the
// source alpha. A negative alpha leaves the table as it is.
void SetTableAlpha(VQMattable* table, float alpha) {
  if (!table || alpha < 0.0f) return;
  const bool opaque = alpha == 1.0f;
  for (uint32_t i = 0; i < table->m_count; ++i) {
    VQMaterial* m = table->m_slots[i];
    if (!m) continue;
    m->m_opacity = alpha;
    m->m_diffuse.a = alpha;
    m->m_srcBlend = opaque ? 1 : 2;
    m->m_dstBlend = opaque ? 0 : 3;
  }
  table->m_hasTransparent = opaque ? 0 : 1;
}

// The preview's turn about the vertical axis: a quarter turn puts the car side on.
constexpr float kStandAngle = -1.5707964f;
constexpr float kTurnRate = 0.5f;  // radians a second the car turns on its stand

// A preview's scene: a root with the menus' light over a transform placed at `at` over the
// group that holds the shown model (kept in v). Null, nothing made, when a node cannot be made.
VQTransformNode* MakePreviewScene(MenuPreview& v, const VQVector& at) {
  auto* root = new (std::nothrow) VQRootNode();
  auto* light = new (std::nothrow) VQLightNode();
  auto* place = new (std::nothrow) VQTransformNode();
  auto* group = new (std::nothrow) VQGroupNode();
  if (!root || !light || !place || !group) {
    delete root;
    delete light;
    delete place;
    delete group;
    return nullptr;
  }
  light->m_direction = VQVector(0.3f, -0.6f, -0.7f);
  light->m_diffuse = VQColor(1, 1, 1, 1);
  light->m_ambient = VQColor(0.4f, 0.4f, 0.4f, 1);
  place->SetPosition(at);
  root->SetChild(light);
  light->SetChild(place);
  place->SetChild(group);
  v.scene = root;
  v.group = group;
  return place;
}

// The room the shown model takes while it turns on its stand: the stand turns about its
// vertical axis, so the model sweeps a cylinder about that axis, as wide as the vertex farthest
// from the axis and as tall as the model's lowest to highest vertex (stand coordinates, of the
// first detail level of every mesh shown).
struct TurningRoom {
  float radius = -1.0f;  // none: nothing to frame
  float low = 0.0f, high = 0.0f;
  VQVector axis{0, 0, 0};  // the stand's place in the preview's world
};

void Sweep(VQNode* node, const VQMatrix& toStand, TurningRoom& room) {
  if (!node || !node->m_enabled) return;
  VQMatrix m = toStand;
  if (const auto* t = dynamic_cast<const VQTransformNode*>(node)) m = t->m_matrix * toStand;
  if (const auto* g = dynamic_cast<const VQGeosetNode*>(node);
      g && g->m_geoset && g->m_geoset->m_levelCount > 0 && g->m_geoset->m_meshes[0]) {
    const VQMesh* mesh = g->m_geoset->m_meshes[0];
    for (uint32_t i = 0; mesh->m_positions && i < mesh->m_vertexCount; ++i) {
      VQVector p;
      m.TransformPoint(p, mesh->m_positions[i]);
      const float away = std::hypot(p.x, p.y);
      if (room.radius < 0.0f) {
        room.radius = away;
        room.low = room.high = p.z;
      }
      room.radius = std::max(room.radius, away);
      room.low = std::min(room.low, p.z);
      room.high = std::max(room.high, p.z);
    }
  }
  for (uint32_t i = 0; i < node->ChildCount(); ++i) Sweep(node->ChildAt(i), m, room);
}

TurningRoom RoomOf(const MenuPreview& v) {
  TurningRoom room;
  const auto* place = dynamic_cast<const VQTransformNode*>(v.place);
  if (!v.model || !v.group || !place) return room;
  Sweep(v.model, VQMatrix(), room);
  place->m_matrix.GetTranslation(room.axis);
  return room;
}

// The textures a shown model names but cannot show: one not loaded, or loaded on a stage that
// has no effect (operations 0 and 1), each name once.
void CollectUnusedTextures(VQNode* node, std::set<std::string>& missing,
                           std::set<std::string>& idle) {
  if (!node) return;
  if (const auto* g = dynamic_cast<const VQGeosetNode*>(node); g && g->m_table) {
    for (uint32_t i = 0; i < g->m_table->m_count; ++i) {
      const VQMaterial* m = g->m_table->m_slots[i];
      for (uint32_t k = 0; m && k < m->m_stageCount && k < VQMATERIAL_MAX_STAGES; ++k) {
        const VQMaterialStage& st = m->m_stages[k];
        if (!st.m_texture && st.m_textureName && st.m_textureName[0])
          missing.insert(st.m_textureName);
        else if (st.m_texture && st.m_operation <= 1)
          idle.insert(st.m_textureName ? st.m_textureName : "(unnamed)");
      }
    }
  }
  for (uint32_t i = 0; i < node->ChildCount(); ++i)
    CollectUnusedTextures(node->ChildAt(i), missing, idle);
}

// The window (slopes at distance 1: left, right, bottom, top) that holds the whole room as the
// camera stands; false when part of the room is not in front of the camera.
bool WindowToShow(const VQCamera& camera, const TurningRoom& room, float (&window)[4]) {
  VQVector right, ahead, top;
  camera.m_matrix.GetAxisX(right);
  camera.m_matrix.GetAxisY(ahead);
  camera.m_matrix.GetAxisZ(top);
  // The circles are stood in for by polygons around them.
  constexpr int kSides = 24;
  const float outer = room.radius / std::cos(3.14159265f / kSides);
  window[0] = window[2] = 1e9f;
  window[1] = window[3] = -1e9f;
  for (int k = 0; k < kSides; ++k) {
    const float angle = 2.0f * 3.14159265f * float(k) / kSides;
    for (const float z : {room.low, room.high}) {
      const VQVector d(room.axis.x + outer * std::cos(angle) - camera.m_matrix.m[12],
                       room.axis.y + outer * std::sin(angle) - camera.m_matrix.m[13],
                       room.axis.z + z - camera.m_matrix.m[14]);
      const float depth = d.Dot(ahead);
      if (depth <= camera.m_near) return false;
      const float x = d.Dot(right) / depth, y = d.Dot(top) / depth;
      window[0] = std::min(window[0], x);
      window[1] = std::max(window[1], x);
      window[2] = std::min(window[2], y);
      window[3] = std::max(window[3], y);
    }
  }
  return true;
}

// A little room between the model and the viewport's edges.
constexpr float kFrameMargin = 1.06f;

// The car on its stand: the camera keeps its place and direction and its view widens or narrows
// until the turning car fills the viewport without leaving it, whatever the viewport's shape.
void FrameStand(MenuPreview& v) {
  const TurningRoom room = RoomOf(v);
  if (room.radius <= 0.0f || !v.camera || v.fullWidth <= 0 || v.fullHeight <= 0) return;
  float window[4];
  if (!WindowToShow(*v.camera, room, window)) return;
  // The view's middle moves onto the room's middle, so the car stands in the viewport's middle.
  v.camera->SetCentreOffset(0.5f * (window[0] + window[1]), 0.5f * (window[2] + window[3]));
  const float aspect = float(v.fullWidth) / float(v.fullHeight);
  v.camera->SetViewSize(
      std::max(window[1] - window[0], (window[3] - window[2]) * aspect) * kFrameMargin, 0.0f);
}

}  // namespace

RacingClass* Program::FindCar(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_classCount; ++i)
    if (strcasecmp(m_classes[i]->m_name, name) == 0) return m_classes[i];
  return nullptr;
}

VQNode* Program::LoadMenuCar(uint32_t classIndex) {
  if (classIndex >= m_classCount || classIndex >= CLASS_MAX || !m_displayDevice) return nullptr;
  MenuCarScene& car = m_ms.menuCars[classIndex];
  if (car.scene) return car.scene;
  RacingClass* cls = m_classes[classIndex];
  if (m_textureManager) m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
  const std::string path = DataFolder(DATAFOLDER_CARS) + "\\menucar_" + cls->m_name + ".vqo";
  VQNode* scene = m_displayDevice->ReadSceneFile(path.c_str(), 1, 0);
  if (!scene) {
    // A class without its menu car cannot be shown; the menus go on without the preview.
    Error("Cannot load '%s'", path.c_str());
    return nullptr;
  }
  scene->Translate(kMenuCarOffset);
  // The body and first wheel give their tables to the class; the menus set painted copies.
  if (VQGeosetNode* body = Geoset(scene, "m_body")) {
    car.bodyTable = body->m_table;
    if (car.bodyTable) ++car.bodyTable->m_refCount;
    body->SetMattable(nullptr);
  }
  for (int w = 0; w < 4; ++w) {
    VQGeosetNode* wheel = Geoset(scene, kWheelNodes[w]);
    if (!wheel) continue;
    if (w == 0) {
      car.wheelTable = wheel->m_table;
      if (car.wheelTable) ++car.wheelTable->m_refCount;
    }
    wheel->SetMattable(nullptr);
  }
  car.scene = scene;
  return scene;
}

VQNode* Program::ReadMenuCarCopy(uint32_t classIndex) {
  if (classIndex >= m_classCount || !m_displayDevice) return nullptr;
  if (m_textureManager) m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
  const std::string path =
      DataFolder(DATAFOLDER_CARS) + "\\menucar_" + m_classes[classIndex]->m_name + ".vqo";
  VQNode* car = m_displayDevice->ReadSceneFile(path.c_str(), 1, 0);
  if (!car) {
    Log("Cannot load '%s': the menu car goes without its copy", path.c_str());
    return nullptr;
  }
  car->Translate(kMenuCarOffset);
  return car;
}

VQNode* Program::LoadMenuTrack(uint32_t trackIndex) {
  if (trackIndex >= m_trackCount || !m_displayDevice) return nullptr;
  TrackEntry& track = m_tracks[trackIndex];
  if (track.scene) return track.scene;
  if (m_textureManager)
    m_textureManager->SetFolder((DataFolder(m_textureFolder) + "\\" + track.name).c_str(), false);
  const std::string path = DataFolder(DATAFOLDER_TRACKS) + "\\menutrack_" + track.name + ".vqo";
  track.scene = m_displayDevice->ReadSceneFile(path.c_str(), 1, 0);
  if (m_textureManager) m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
  return track.scene;
}

VQMattable* Program::SetMenuCarPaint(uint32_t classIndex, uint32_t skinIndex, float alpha,
                                     bool paintNumber, int32_t number, bool makePaint,
                                     VQTexture** paint) {
  if (paint) *paint = nullptr;
  if (classIndex >= m_classCount || classIndex >= CLASS_MAX) return nullptr;
  const MenuCarScene& car = m_ms.menuCars[classIndex];
  if (!car.bodyTable) return nullptr;
  VQMattable* table = VQMattable::Clone(car.bodyTable, true);
  if (!table) return nullptr;
  const RacingClass* cls = m_classes[classIndex];
  if (makePaint && skinIndex < cls->m_skins.size() && table->m_count > 0 && table->m_slots[0]) {
    // The same paint as the race car's: the skin with the number on a copy.
    if (VQTexture* made = MakeCarPaint(cls->m_skins[skinIndex]->imagePath.c_str(), number,
                                       classIndex, paintNumber)) {
      VQMaterial* first = table->m_slots[0];
      if (first->m_stageCount == 0) first->m_stageCount = 1;
      first->m_stages[0].m_texture = made;
      if (paint) *paint = made;
    }
  }
  SetTableAlpha(table, alpha);
  return table;
}

VQMattable* Program::SetMenuCarWheels(uint32_t classIndex, uint32_t skinIndex, bool withTexture) {
  if (classIndex >= m_classCount || classIndex >= CLASS_MAX) return nullptr;
  const MenuCarScene& car = m_ms.menuCars[classIndex];
  if (!car.wheelTable) return nullptr;
  VQMattable* table = VQMattable::Clone(car.wheelTable, true);
  if (!table || table->m_count == 0 || !table->m_slots[0]) return table;
  VQMaterial* first = table->m_slots[0];
  if (!withTexture) {
    first->m_stages[0].m_texture = nullptr;
    return table;
  }
  const RacingClass* cls = m_classes[classIndex];
  VQTexture* texture = nullptr;
  if (m_textureManager && skinIndex < cls->m_skins.size() &&
      !cls->m_skins[skinIndex]->wheels.empty()) {
    m_textureManager->SetFolder(DataFolder(DATAFOLDER_MAPS_WHEELS).c_str(), true);
    texture =
        m_textureManager->Load(cls->m_skins[skinIndex]->wheels.c_str(), 0, true, true, 4096, 4096);
    m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
  }
  if (!texture && m_textureManager)
    texture = LoadTextureOrSay(m_textureManager, "wheels", 0, 4096, "the menu car's wheels go without it");
  if (texture) {
    if (first->m_stageCount == 0) first->m_stageCount = 1;
    first->m_stages[0].m_texture = texture;
  }
  return table;
}

int32_t Program::PlayerRaceNumber(uint32_t player) const {
  const Player* p = player < m_playerCount ? m_players[player] : nullptr;
  return p && p->m_profile.number > 0 ? p->m_profile.number : 1;
}

void Program::ReleaseMenuCarPaint(MenuPreview& preview) {
  // The shown car lets go of its painted tables before the paint goes.
  if (preview.model)
    for (const char* name : {"m_body", "m_whl_lf", "m_whl_rf", "m_whl_lr", "m_whl_rr"})
      if (VQGeosetNode* node = Geoset(preview.model, name)) node->SetMattable(nullptr);
  if (preview.paint && m_textureManager) m_textureManager->Release(preview.paint);
  preview.paint = nullptr;
}

void Program::DropMenuCar(MenuPreview& preview) {
  ReleaseMenuCarPaint(preview);
  if (preview.model && preview.group) preview.group->RemoveChild(preview.model);
  if (preview.ownsModel) VQNode::Destroy(preview.model);
  preview.model = nullptr;
  preview.ownsModel = 0;
}

void Program::ShowMenuCar(uint32_t classIndex, int which, uint32_t skinIndex, float alpha) {
  MenuPreview& preview = which == 0 ? m_ms.car1 : m_ms.car2;
  if (!preview.group) return;
  DropMenuCar(preview);
  VQNode* shared = LoadMenuCar(classIndex);
  if (!shared) return;
  // The second player's car is a copy of its own: both players may choose one class, and the
  // class's scene can stand in one preview only.
  VQNode* scene = which == 0 ? shared : ReadMenuCarCopy(classIndex);
  if (!scene) return;
  if (VQGeosetNode* body = Geoset(scene, "m_body")) {
    // The second player's car wears that player's number when there is a second player.
    const uint32_t owner = which == 1 && m_playerCount > 1 ? 1 : 0;
    const RacingClass* cls = m_classes[classIndex];
    const bool numbers = skinIndex < cls->m_skins.size() && cls->m_skins[skinIndex]->numbers;
    body->SetMattable(SetMenuCarPaint(classIndex, skinIndex, alpha, numbers,
                                      PlayerRaceNumber(owner), true, &preview.paint));
  }
  for (const char* name : kWheelNodes)
    if (VQGeosetNode* wheel = Geoset(scene, name))
      wheel->SetMattable(SetMenuCarWheels(classIndex, skinIndex, true));
  if (preview.group->AddChild(scene)) {
    preview.model = scene;
    preview.ownsModel = scene != shared;
  } else if (scene != shared) {
    VQNode::Destroy(scene);
  }
  // The group tests its bounding sphere against the camera: it is computed anew for the car
  // (an empty group's sphere is culled everywhere).
  preview.group->GetBoundingSphere();
  preview.alpha = preview.shownAlpha = alpha;
  FrameStand(preview);
  Log("Menu car %d: class '%s', skin %u, race number %d; the view %.0f degrees across", which + 1,
      m_classes[classIndex]->m_name, skinIndex,
      PlayerRaceNumber(which == 1 && m_playerCount > 1 ? 1 : 0),
      preview.camera ? 2.0 * std::atan(0.5 * preview.camera->m_viewWidth) * 180.0 / 3.14159265
                     : 0.0);
}

namespace {

// Pixels between a car shown below a page and the page's and the screen's edges.
constexpr int32_t kCarMargin = 6;

// The room right of a page centred on a screen `w` wide, where a car preview stands beside it.
int32_t RoomBeside(int32_t w, int32_t pageWidth) {
  return w - std::max(int32_t(0.6f * float(w)), (w - pageWidth) / 2 + pageWidth + 4);
}

}  // namespace

void Program::MakeRoomForMenuCars() {
  MenuPage* page = m_menu ? m_menu->GetCurrentPage() : nullptr;
  if (!page || !page->m_shown || !m_canvas || page->m_fullHeight || m_ms.showcase) return;
  // The lobby places its page and its cars itself.
  if (page->m_id == 34) return;
  // A page with a choice of classes shows the chosen class's car while that item has the focus
  // (the first player's, on the split screen's page each player's in turn); a class that
  // cannot be chosen there (a championship's weekend) shows none. The cars stay loaded on the
  // pages after it.
  bool classChoice = false;
  for (uint32_t i = 0; i < page->m_itemCount && !classChoice; ++i) {
    const MenuItem* item = page->m_items[i];
    const MenuValue* v = item->value;
    classChoice = !item->hidden && item->selectable && !item->disabled && v &&
                  v->kind == MENU_VALUE_CHOICE && v->choiceTexts == m_ms.classNames;
  }
  const MenuPreview& car = m_ms.car1;
  if (!classChoice || car.fullWidth <= 0 || car.fullHeight <= 0) return;
  int32_t sw = 0, sh = 0;
  m_menu->ScreenSize(&sw, &sh);
  const bool beside = 2 * RoomBeside(sw, page->m_width) >= car.fullWidth;
  // A band of at least a quarter of the screen below the page; the page, at the top, takes
  // what it needs of the rest.
  const int32_t band = beside ? 0 : sh / 4;
  if (page->m_roomBelow == band) return;
  page->m_roomBelow = band;
  // Above the band the page gives up its empty lines, and keeps rows of five strips and its
  // help box where that fits with the gap under its last item (a letter reaching below the
  // line would touch it); else the help box gives way, and rows of four strips keep their
  // letters apart (the values are drawn in the highlighted font while focused).
  for (uint32_t i = 0; i < page->m_itemCount; ++i)
    if (page->m_items[i]->id == 0 && !page->m_items[i]->label[0])
      page->m_items[i]->hidden = band > 0 ? 1 : 0;
  page->m_helpBox = 1;
  page->m_minRowStrips = band > 0 ? 5 : 3;
  page->m_alignV = band > 0 ? 2 : 4;
  page->m_offsetY = band > 0 ? m_menu->m_topMargin : 0;
  if (band > 0) {
    page->FitToScreen();
    if (page->m_height > sh - m_menu->m_topMargin - band || !page->m_clearance) {
      page->m_helpBox = 0;
      page->m_minRowStrips = 4;
    }
  }
  page->Hide();
  page->Show();
  Log("Page %d laid out %s its car", page->m_id, band > 0 ? "above" : "beside");
}

Program::PreviewPlace Program::PlacePreview(const MenuPreview& v) const {
  const int32_t w = m_canvas ? int32_t(m_canvas->m_width) : 0;
  const int32_t h = m_canvas ? int32_t(m_canvas->m_height) : 0;
  const int32_t fullWidth = std::max(v.fullWidth, 1), fullHeight = std::max(v.fullHeight, 1);
  PreviewPlace at{int32_t(0.6f * float(w)), v.homeY, fullWidth, fullHeight};
  const MenuPage* page = m_menu ? m_menu->GetCurrentPage() : nullptr;
  const VQWindow* window = m_menu ? m_menu->m_window : nullptr;
  if (!page || !window || !page->m_shown) return at;
  // Below a page laid out above its car: in the band between the page and the screen's foot,
  // as large as the band allows in the preview's shape, at the right.
  if (page->m_roomBelow > 0 && page->m_id != 34 && window->m_y > 2 * kCarMargin) {
    at.height = std::min(fullHeight, window->m_y - 2 * kCarMargin);
    at.width = int32_t(int64_t(fullWidth) * at.height / fullHeight);
    at.x = w - at.width - kCarMargin;
    at.y = kCarMargin;
    return at;
  }
  // Beside the page, right of it: the rectangle shrinks (keeping its shape) to the room there,
  // down to half its size.
  const int32_t pageRight = window->m_x + page->m_width + 4;
  const int32_t room = w - std::max(at.x, pageRight);
  if (room >= fullWidth) return at;
  if (2 * room >= fullWidth) {
    at.x = w - room;
    at.width = room;
    at.height = int32_t(int64_t(fullHeight) * room / fullWidth);
    return at;
  }
  // No such room (a small window, a wide page): the preview keeps its full size at the
  // window's right edge, over the page, in the half away from the focused item, which stays in
  // sight; below the version label at the top.
  at.x = w - fullWidth;
  const MenuItem* focused = page->GetFocusedItem();
  const VQOverlayElement* label = focused ? focused->labelElement : nullptr;
  const int32_t row = label ? window->m_y + label->m_y + label->m_height / 2 : h;
  const int32_t top = h - fullHeight - std::max(m_menu->m_topMargin, 0);
  at.y = row > h / 2 ? 0 : std::max(top, 0);
  return at;
}

void Program::AnimateMenuPreviews(float dt) {
  MenuState& s = m_ms;
  MakeRoomForMenuCars();
  const int32_t canvasWidth = m_canvas ? int32_t(m_canvas->m_width) : 0;
  for (MenuPreview* v : {&s.car1, &s.car2, &s.track}) {
    v->Step(dt);
    if (v != &s.track && v->model) {
      v->turn = std::fmod(v->turn + dt * kTurnRate, 6.2831853f);
      if (auto* place = dynamic_cast<VQTransformNode*>(v->place))
        place->SetRotation(VQVector(0.0f, 0.0f, kStandAngle + v->turn));
      if (v->alpha != v->shownAlpha) {
        if (VQGeosetNode* body = Geoset(v->model, "m_body")) SetTableAlpha(body->m_table, v->alpha);
        v->shownAlpha = v->alpha;
      }
    }
    if (!v->viewport) continue;
    const PreviewPlace at = v->placeWidth > 0 && v->placeHeight > 0
                                ? PreviewPlace{v->placeX, v->placeY, v->placeWidth, v->placeHeight}
                                : PlacePreview(*v);
    if (at.width != v->viewport->m_width || at.height != v->viewport->m_height) {
      v->viewport->SetSize(at.width, at.height);
      if (v->camera) v->camera->SetViewSize(v->camera->m_viewWidth, 0.0f);
    }
    const int32_t home = at.x;
    const int32_t place[4] = {at.x, at.y, at.width, at.height};
    if (v->model && v->shown && !std::equal(place, place + 4, v->loggedPlace)) {
      std::copy(place, place + 4, v->loggedPlace);
      // With the shown page's place, which the preview keeps clear of where it can.
      char page[96] = "";
      const MenuPage* shown = m_menu ? m_menu->GetCurrentPage() : nullptr;
      if (const VQWindow* window = shown ? m_menu->m_window : nullptr)
        std::snprintf(page, sizeof page, "; page %d at (%d, %d), %d x %d", shown->m_id, window->m_x,
                      window->m_y, shown->m_width, shown->m_height);
      Log("%s at (%d, %d), %d x %d pixels of the %d x %d window%s",
          v->viewport->m_name ? v->viewport->m_name : "Preview viewport", at.x, at.y, at.width,
          at.height, canvasWidth, m_canvas ? int32_t(m_canvas->m_height) : 0, page);
    }
    // Sliding in from the right edge of the window to the preview's place, eased at both ends.
    const float t = v->slide * v->slide * (3.0f - 2.0f * v->slide);
    v->viewport->SetPosition(home + int32_t((1.0f - t) * float(canvasWidth - home)), at.y);
    v->viewport->m_active = (v->model && v->shown && v->slide > 0.0f) ? 1 : 0;
  }
}

void Program::ShowMenuTrack(uint32_t trackIndex) {
  MenuPreview& preview = m_ms.track;
  if (!preview.group) return;
  if (preview.model) preview.group->RemoveChild(preview.model);
  preview.model = nullptr;
  if (VQNode* scene = LoadMenuTrack(trackIndex))
    if (preview.group->AddChild(scene)) preview.model = scene;
  preview.group->GetBoundingSphere();
}

namespace {

VQLightNode* PreviewLight(const MenuPreview& v) {
  return v.scene ? dynamic_cast<VQLightNode*>(v.scene->GetChild()) : nullptr;
}

}  // namespace

void MenuState::ShowController(bool on) {
  if (VQNode* node = menuScene ? menuScene->FindByName("x_controller") : nullptr)
    node->m_enabled = on ? 1 : 0;
}

void Program::BeginShowcase(float fieldOfView, const VQVector& cameraAt) {
  MenuState& s = m_ms;
  MenuPreview& v = s.car1;
  s.ShowController(false);
  if (!v.camera) return;
  ShowRaceHuds(false);
  if (!s.showcase) {
    s.showcaseViewWidth = v.camera->m_viewWidth;
    v.camera->GetCentreOffset(s.showcaseCentre[0], s.showcaseCentre[1]);
    std::copy(std::begin(v.camera->m_matrix.m), std::end(v.camera->m_matrix.m),
              std::begin(s.showcaseCamera));
    if (const VQLightNode* light = PreviewLight(v)) {
      const VQColor* colours[2] = {&light->m_ambient, &light->m_diffuse};
      for (int i = 0; i < 2; ++i) {
        s.showcaseLight[i][0] = colours[i]->r;
        s.showcaseLight[i][1] = colours[i]->g;
        s.showcaseLight[i][2] = colours[i]->b;
        s.showcaseLight[i][3] = colours[i]->a;
      }
    }
    s.showcase = 1;
  }
  const float radians = fieldOfView * 3.14159265f / 180.0f;
  v.camera->SetCentreOffset(0.0f, 0.0f);
  v.camera->SetViewSize(2.0f * std::tan(radians / 2.0f), 0.0f);
  v.camera->SetPosition(cameraAt);
  // The camera looks at the middle of the room the turning model takes from the given place's
  // direction, as near as the whole room fits the view: the model fills the viewport, whatever
  // its size, and never leaves it.
  const TurningRoom room = RoomOf(v);
  const VQVector middle(room.axis.x, room.axis.y, room.axis.z + 0.5f * (room.low + room.high));
  VQVector at = cameraAt;
  VQVector sight(middle.x - cameraAt.x, middle.y - cameraAt.y, middle.z - cameraAt.z);
  const float distance = sight.Length();
  if (room.radius > 0.0f && distance > 0.0f) {
    sight.Normalize();
    v.camera->SetViewDirection(sight);
    const float across = 0.5f * v.camera->m_viewWidth;
    const float up = v.fullWidth > 0 && v.fullHeight > 0
                         ? across * float(v.fullHeight) / float(v.fullWidth)
                         : across;
    // From well inside the room outwards, 2 % a step, to the first place the room fits.
    float back = std::max(0.05f * distance, 0.01f);
    for (int step = 0; step < 600; ++step, back *= 1.02f) {
      at =
          VQVector(middle.x - sight.x * back, middle.y - sight.y * back, middle.z - sight.z * back);
      v.camera->SetPosition(at);
      float window[4];
      if (WindowToShow(*v.camera, room, window) &&
          std::max(-window[0], window[1]) * kFrameMargin <= across &&
          std::max(-window[2], window[3]) * kFrameMargin <= up)
        break;
    }
    v.camera->m_far = std::max(10.0f, back + 2.0f * (room.radius + room.high - room.low));
  }
  Log("Showcase: camera at (%.2f, %.2f, %.2f), field of view %.0f degrees; the turning model "
      "(%.2f wide about its axis, %.2f tall) seen whole from (%.2f, %.2f, %.2f)",
      cameraAt.x, cameraAt.y, cameraAt.z, fieldOfView, 2.0f * room.radius, room.high - room.low,
      at.x, at.y, at.z);
  // What the shown model cannot show is named: its textures that did not load or have no
  // effect, and a model without height (a flat shape seen from above its plane).
  std::set<std::string> missing, idle;
  CollectUnusedTextures(v.model, missing, idle);
  for (const std::string& name : missing)
    Log("Showcase: texture '%s' of the model not loaded: drawn without it", name.c_str());
  for (const std::string& name : idle)
    Log("Showcase: texture '%s' of the model not drawn: its material stage has no effect",
        name.c_str());
  if (!v.model || room.radius <= 0.0f)
    Log("Showcase: no model to show");
  else if (room.high - room.low <= 0.0f)
    Log("Showcase: the model is flat (no height): it shows as a sheet");
  v.shown = 1;
  v.Fade(1.0f);
  v.Slide(1.0f);
}

bool Program::MenuPreviewsOverRace() {
  if (m_ms.car1.group) return true;
  if (!m_raceRunning) return false;
  if (!CreateMenuPreviews()) {
    DestroyMenuPreviews();
    Log("Cannot show the car viewports over the race");
    return false;
  }
  Log("Car viewports over the race");
  return true;
}

bool Program::ShowPrize(uint32_t n) {
  MenuPreview& v = m_ms.car1;
  char name[16];
  std::snprintf(name, sizeof name, "%u", n);
  VQNode* prize = m_prizesScene ? m_prizesScene->FindByName(name) : nullptr;
  if (!prize || !v.group) {
    Log("Prize %u not shown: %s", n,
        !prize ? "the prize scene has no such model" : "no car viewport");
    return false;
  }
  DropMenuCar(v);
  // The node is lent: it goes back under the transform it came from when the page is left.
  m_ms.prizeHome = prize->m_parent;
  if (!prize->Detach() || !v.group->AddChild(prize)) {
    if (m_ms.prizeHome && !prize->m_parent) m_ms.prizeHome->SetChild(prize);
    m_ms.prizeHome = nullptr;
    return false;
  }
  m_ms.prizeShown = prize;
  v.model = prize;
  v.group->GetBoundingSphere();
  if (VQLightNode* light = PreviewLight(v)) {
    light->m_ambient = VQColor(0.33f, 0.33f, 0.33f, 1.0f);
    light->m_diffuse = VQColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
  Log("Prize %u shown", n);
  return true;
}

void Program::EndShowcase() {
  MenuState& s = m_ms;
  MenuPreview& v = s.car1;
  v.shown = 0;
  v.slide = 0.0f;
  v.sliding = 0;
  if (v.viewport) v.viewport->m_active = 0;
  if (s.prizeShown) {
    if (v.group) v.group->RemoveChild(s.prizeShown);
    if (s.prizeHome) s.prizeHome->SetChild(s.prizeShown);
    if (v.model == s.prizeShown) v.model = nullptr;
    s.prizeShown = s.prizeHome = nullptr;
  } else {
    DropMenuCar(v);
  }
  s.ShowController(true);
  ShowRaceHuds(true);
  if (!s.showcase || !v.camera) return;
  v.camera->SetViewSize(s.showcaseViewWidth, 0.0f);
  v.camera->SetCentreOffset(s.showcaseCentre[0], s.showcaseCentre[1]);
  std::copy(std::begin(s.showcaseCamera), std::end(s.showcaseCamera),
            std::begin(v.camera->m_matrix.m));
  v.camera->m_far = 10.0f;
  if (VQLightNode* light = PreviewLight(v)) {
    const float(&a)[4] = s.showcaseLight[0];
    const float(&d)[4] = s.showcaseLight[1];
    light->m_ambient = VQColor(a[0], a[1], a[2], a[3]);
    light->m_diffuse = VQColor(d[0], d[1], d[2], d[3]);
  }
  s.showcase = 0;
}

bool Program::CreateMenuPreviews() {
  if (!m_canvas) return true;
  const float w = float(m_canvas->m_width), h = float(m_canvas->m_height);
  struct Place {
    MenuPreview* preview;
    const char* name;
    float y;
    bool track;
  };
  const Place places[3] = {{&m_ms.track, "Menutrack Viewport", 0.4f, true},
                           {&m_ms.car2, "Menucar 2 Viewport", 0.0f, false},
                           {&m_ms.car1, "Menucar 1 Viewport", 0.3f, false}};
  for (const Place& p : places) {
    MenuPreview& v = *p.preview;
    v.camera = new (std::nothrow) VQCamera();
    v.viewport = m_canvas->CreateViewport(int32_t(0.6f * w), int32_t(p.y * h), int32_t(0.4f * w),
                                          int32_t(0.45f * h));
    if (!v.camera || !v.viewport) return false;
    v.viewport->SetName(p.name);
    // Colour and depth: the preview has its own backdrop, cleared in the menu panel's deep blue.
    v.viewport->m_clearFlags = 3;
    v.viewport->m_clearColour = VQColor(0.04f, 0.06f, 0.16f, 1.0f);
    VQTransformNode* place = MakePreviewScene(v, VQVector(0.1f, 0.0f, p.track ? -0.8f : -0.2f));
    if (!place) return false;
    place->SetRotation(VQVector(0.0f, 0.0f, kStandAngle));
    v.place = place;
    v.turn = 0.0f;
    v.slide = 0.0f;
    v.sliding = 0;
    v.fullWidth = int32_t(0.4f * w);
    v.fullHeight = int32_t(0.45f * h);
    v.homeY = int32_t(p.y * h);
    v.camera->m_near = 0.1f;
    v.camera->m_far = 10.0f;
    // A narrower view than the race's: the car on its stand fills most of the preview.
    v.camera->m_viewWidth = p.track ? 1.5f : 1.0f;
    v.camera->Rotate(VQVector(p.track ? -0.4f : -0.5f, 0.0f, 0.0f), 0);
    v.camera->Translate(VQVector(0.0f, p.track ? -1.8f : -1.7f, 0.0f), 1);
    v.viewport->SetCamera(v.camera);
    v.viewport->m_root = v.scene;
    v.viewport->m_active = 0;
  }
  return true;
}

void Program::DestroyMenuPreviews() {
  DestroyRemoteViewports();
  EndShowcase();
  for (MenuPreview* v : {&m_ms.car1, &m_ms.car2, &m_ms.track}) {
    // The kept scenes (menu cars and tracks) belong to their tables, not to the preview; a copy
    // of its own goes with it.
    if (v == &m_ms.track) {
      if (v->group && v->model) v->group->RemoveChild(v->model);
      v->model = nullptr;
    } else {
      DropMenuCar(*v);
    }
    if (v->viewport) {
      v->viewport->SetCamera(nullptr);
      v->viewport->m_root = nullptr;
      if (m_canvas && CanvasAlive()) m_canvas->RemoveViewport(v->viewport);
      delete v->viewport;
    }
    v->viewport = nullptr;
    VQNode::Destroy(v->scene);
    v->scene = v->group = v->place = nullptr;
    delete v->camera;
    v->camera = nullptr;
  }
}

void Program::FreeMenuCars() {
  for (MenuCarScene& car : m_ms.menuCars) {
    if (car.scene) {
      for (const char* name : {"m_body", "m_whl_lf", "m_whl_rf", "m_whl_lr", "m_whl_rr"})
        if (VQGeosetNode* node = Geoset(car.scene, name)) node->SetMattable(nullptr);
      VQNode::Destroy(car.scene);
    }
    if (car.bodyTable && --car.bodyTable->m_refCount == 0) VQMattable::Release(car.bodyTable);
    if (car.wheelTable && --car.wheelTable->m_refCount == 0) VQMattable::Release(car.wheelTable);
    car = MenuCarScene();
  }
}

// ---- the lobby's display slots ------------------------------------------------------------------

namespace {

// The slots' camera: 70 degrees across, a little above and behind the turning car.
constexpr float kSlotFieldOfView = 1.221731f;
constexpr float kSlotTurnRate = 0.4f;  // radians a second
constexpr float kSlotPitch = 0.5f;     // radians the camera looks down

}  // namespace

bool Program::CreateRemoteViewports(uint32_t slot) {
  if (slot >= MENUSTATE_LOBBY_SLOTS) return false;
  MenuPreview& v = m_ms.lobbySlots[slot].view;
  if (v.viewport) return true;
  if (!m_canvas) return false;
  const float w = float(m_canvas->m_width), h = float(m_canvas->m_height);
  v.camera = new (std::nothrow) VQCamera();
  v.viewport = m_canvas->CreateViewport(int32_t(0.14f * w), int32_t((0.86f - 0.142f * slot) * h),
                                        int32_t(0.12f * w), int32_t(0.12f * h));
  VQTransformNode* place =
      v.camera && v.viewport ? MakePreviewScene(v, VQVector(0.0f, 0.0f, -0.2f)) : nullptr;
  if (!place) return false;
  char name[16];
  std::snprintf(name, sizeof name, "Remote%u", slot);
  v.viewport->SetName(name);
  v.viewport->m_clearFlags = 2;  // depth only: the menu scene shows behind the car
  m_ms.lobbySlots[slot].turner = place;
  v.camera->m_near = 0.1f;
  v.camera->m_far = 10.0f;
  v.camera->m_viewWidth = 2.0f * std::tan(0.5f * kSlotFieldOfView);
  v.camera->SetRotation(VQVector(-kSlotPitch, 0.0f, 0.0f));
  v.camera->SetPosition(VQVector(0.0f, -1.1f, 0.6f));  // placed for each car by LoadRemoteCar
  v.viewport->SetCamera(v.camera);
  v.viewport->m_root = v.scene;
  v.viewport->m_active = 0;
  return true;
}

void Program::LoadRemoteCar(uint32_t slot, uint8_t playerId, uint32_t classIndex,
                            uint32_t skinIndex, int32_t number) {
  if (slot >= MENUSTATE_LOBBY_SLOTS) return;
  LobbyCarSlot& s = m_ms.lobbySlots[slot];
  s.playerId = playerId;
  if (s.view.model && s.classIndex == int32_t(classIndex) && s.skinIndex == int32_t(skinIndex) &&
      s.number == number)
    return;
  FreeRemoteCar(slot);
  s.playerId = playerId;
  s.classIndex = int32_t(classIndex);
  s.skinIndex = int32_t(skinIndex);
  s.number = number;
  // The class's menu car gives the tables; the slot shows a copy of its own, so that two
  // players of one class show their own colours.
  if (!CreateRemoteViewports(slot) || !LoadMenuCar(classIndex) || !m_displayDevice) return;
  VQNode* car = ReadMenuCarCopy(classIndex);
  if (!car) return;
  if (VQGeosetNode* body = Geoset(car, "m_body")) {
    const RacingClass* cls = m_classes[classIndex];
    const bool numbers = skinIndex < cls->m_skins.size() && cls->m_skins[skinIndex]->numbers;
    body->SetMattable(
        SetMenuCarPaint(classIndex, skinIndex, 1.0f, numbers, number, true, &s.view.paint));
  }
  for (const char* name : kWheelNodes)
    if (VQGeosetNode* wheel = Geoset(car, name))
      wheel->SetMattable(SetMenuCarWheels(classIndex, skinIndex, true));
  if (!s.view.group->AddChild(car)) {
    VQNode::Destroy(car);
    return;
  }
  s.view.model = car;
  // The group tests its bounding sphere against the camera: it is computed anew for the car.
  s.view.group->GetBoundingSphere();
  // The camera looks down at the car from where its whole sphere fills the view.
  const VQBoundingSphere sphere = car->GetBoundingSphere();
  const float radius = sphere.m_radius > 0.0f ? sphere.m_radius : 1.0f;
  const float distance = 0.42f * radius / std::tan(0.5f * kSlotFieldOfView);
  const float centre = sphere.m_radius > 0.0f ? sphere.m_centre.z - 0.2f : 0.0f;
  s.view.camera->SetRotation(VQVector(-kSlotPitch, 0.0f, 0.0f));
  s.view.camera->SetPosition(
      VQVector(0.0f, -distance * std::cos(kSlotPitch), centre + distance * std::sin(kSlotPitch)));
  s.view.camera->m_far = std::max(10.0f, distance + 2.0f * radius);
}

void Program::FreeRemoteCar(uint32_t slot) {
  if (slot >= MENUSTATE_LOBBY_SLOTS) return;
  LobbyCarSlot& s = m_ms.lobbySlots[slot];
  ReleaseMenuCarPaint(s.view);
  if (s.view.model) {
    if (s.view.group) s.view.group->RemoveChild(s.view.model);
    VQNode::Destroy(s.view.model);
  }
  s.view.model = nullptr;
  if (s.view.viewport) s.view.viewport->m_active = 0;
  s.classIndex = s.skinIndex = -1;
  s.number = 0;
  s.playerId = 0xff;
}

void Program::RemoveLobbySlot(uint32_t slot) {
  if (slot >= MENUSTATE_LOBBY_SLOTS) return;
  FreeRemoteCar(slot);
  // The cars below move up a slot as they are (their viewports stay where they are).
  for (uint32_t k = slot; k + 1 < MENUSTATE_LOBBY_SLOTS; ++k) {
    LobbyCarSlot& to = m_ms.lobbySlots[k];
    LobbyCarSlot& from = m_ms.lobbySlots[k + 1];
    if (!from.view.model || !CreateRemoteViewports(k)) continue;
    from.view.group->RemoveChild(from.view.model);
    if (!to.view.group->AddChild(from.view.model)) {
      from.view.group->AddChild(from.view.model);
      continue;
    }
    to.view.model = from.view.model;
    to.view.paint = from.view.paint;
    to.classIndex = from.classIndex;
    to.skinIndex = from.skinIndex;
    to.number = from.number;
    to.playerId = from.playerId;
    to.turn = from.turn;
    from.view.model = nullptr;
    from.view.paint = nullptr;
    FreeRemoteCar(k + 1);
  }
}

void Program::PlaceRemoteViewport(uint32_t slot, int32_t x, int32_t y, int32_t width,
                                  int32_t height, bool shown, float dt) {
  if (slot >= MENUSTATE_LOBBY_SLOTS) return;
  LobbyCarSlot& s = m_ms.lobbySlots[slot];
  VQViewport* v = s.view.viewport;
  if (!v) return;
  if (width > 0 && height > 0 &&
      (v->m_x != x || v->m_y != y || v->m_width != width || v->m_height != height))
    if (v->SetRect(x, y, width, height) && v->m_camera)
      v->m_camera->SetViewSize(v->m_camera->m_viewWidth,
                               v->m_camera->m_viewWidth * float(height) / float(width));
  v->m_active = shown && s.view.model && width > 0 && height > 0 ? 1 : 0;
  s.turn = std::fmod(s.turn + dt * kSlotTurnRate, 6.2831855f);
  if (auto* place = static_cast<VQTransformNode*>(s.turner))
    place->SetRotation(VQVector(0.0f, 0.0f, s.turn));
}

void Program::DestroyRemoteViewports() {
  for (uint32_t slot = 0; slot < MENUSTATE_LOBBY_SLOTS; ++slot) {
    FreeRemoteCar(slot);
    MenuPreview& v = m_ms.lobbySlots[slot].view;
    if (v.viewport) {
      v.viewport->SetCamera(nullptr);
      v.viewport->m_root = nullptr;
      if (m_canvas && CanvasAlive()) m_canvas->RemoveViewport(v.viewport);
      delete v.viewport;
    }
    v.viewport = nullptr;
    VQNode::Destroy(v.scene);
    v.scene = v.group = nullptr;
    delete v.camera;
    v.camera = nullptr;
    m_ms.lobbySlots[slot].turn = 0.0f;
    m_ms.lobbySlots[slot].turner = nullptr;
  }
}
