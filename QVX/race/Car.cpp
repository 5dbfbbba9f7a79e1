/*
 * Builds and tears down a drivable car for the game. Create looks up the class in the catalog and
 * clones its scene model, checking the required nodes. It then adds textures, the environment map,
 * light glow callbacks, particle emitters and looping sounds, then a TOLVU vehicle model
 * (TolvuCarModel1 for computer cars, TolvuCarModel2 otherwise) with collision spheres, and on wet
 * roads a reflection. Any failure goes through Fail, which records and reports the message and
 * calls Release. Release frees the model, sounds, map and scene, then ClearFields resets
 * everything so Create can run again; m_created guards Create and the destructor. Car_TopSpeed
 * estimates a model's top speed from its gearing.
 */
#include "QVX/race/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "QVX/race/CarCatalog.h"
#include "QVX/race/CarEnvironment.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/sound/VQSoundBuffer.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQParticleSystem.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQlog.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace {
// Lookup order left front, right front, left rear, right rear; m_wheels and m_wheelPoints use the
// same order.
const char* const kWheelNames[4] = {"x_whl_lf", "x_whl_rf", "x_whl_lr", "x_whl_rr"};

// Checked downcasts: any other node type gives null.
VQTransformNode* AsTransform(VQNode* n) {
  return n && n->m_type == VQNODE_TRANSFORM ? static_cast<VQTransformNode*>(n) : nullptr;
}
VQGeosetNode* AsGeoset(VQNode* n) {
  return n && n->m_type == VQNODE_GEOSET ? static_cast<VQGeosetNode*>(n) : nullptr;
}

// Binds a texture to the first stage of every textured material of the geosets below node.
void BindTexture(VQNode* node, VQTexture* texture) {
  if (!node || !texture) return;
  node->Visit(
      [](VQNode* n, void* context) {
        // Only materials that already have a stage receive the texture; the texture travels
        // through the visitor's context pointer.
        if (VQGeosetNode* g = AsGeoset(n); g && g->m_table) {
          for (uint32_t i = 0; i < g->m_table->m_count; ++i) {
            VQMaterial* m = g->m_table->m_slots[i];
            if (m && m->m_stageCount > 0)
              m->m_stages[0].m_texture = static_cast<VQTexture*>(context);
          }
        }
        // Returning true keeps the visit going over the whole subtree.
        return true;
      },
      texture);
}
}  // namespace

Car::Car() = default;

Car::~Car() {
  // Only a created car holds resources to free.
  if (m_created) {
    if (m_attached) Detach();
    Release(true);
  }
}

void Car::ClearFields() {
  // Everything back to construction values except the owner and the last error.
  m_catalog = nullptr;
  m_environment = nullptr;
  m_class = nullptr;
  // Detail, gear count and smoke values return to their constructor defaults, not to zero.
  m_detail = 2;
  m_classIndex = 0;
  m_computer = 0;
  m_root = m_bodyGroup = nullptr;
  m_bodyGeoset = nullptr;
  m_bodyTransform = nullptr;
  for (auto& w : m_wheels) w = nullptr;
  m_engine = nullptr;
  m_brakes = nullptr;
  m_shadow = nullptr;
  m_lights[0] = m_lights[1] = nullptr;
  m_glows[0] = m_glows[1] = nullptr;
  m_reflectGroup = nullptr;
  m_reflectTransform = nullptr;
  m_reflectGeoset = nullptr;
  m_envMap = nullptr;
  m_engineNode = m_roadNode = m_hornNode = nullptr;
  m_engineSound = m_roadSound = m_hornSound = nullptr;
  m_model = nullptr;
  m_manual = 0;
  m_smokeGain = 1.0f, m_smokeThreshold = 1.0f, m_smokeEmission = 4.0f, m_smokeVelocityFactor = 0.5f;
  m_smokeVelocityOffset = VQVector(0, 0, 0);
  m_engineSmokeEmission = 4.0f, m_engineSmokeVelocityFactor = 0.5f;
  m_engineSmokeOffset = m_engineSmokeWeight = m_engineSmokePosition = VQVector(0, 0, 0);
  m_sprayVelocityFactor = m_sprayHeightWeight = m_sprayHeightOffset = m_sprayCeiling = 0.0f;
  m_sprayOffset = VQVector(0, 0, 0);
  m_lightsOn = 0, m_parkBrake = 1, m_hasLights = 0, m_hasBrakeLights = 0, m_hasHorn = 0;
  m_attached = 0;
  m_engineSmokeOn = 1;
  m_gearCount = 5;
  m_gear = CAR_GEAR_NEUTRAL;
  m_lastShift = 0.0f;
  m_shiftInterval = 0.1f;
  m_frozen = 0;
  m_frozenFrames = m_blipCounter = 0;
  m_hold = 0;
  m_sprayFactor = 0.0f;
  for (auto& e : m_tyreSmoke) e = nullptr;
  m_engineSmoke = m_spray = nullptr;
  m_enginePitch = 1.0f, m_engineGain = 0.0f, m_roadGain = 0.0f;
  for (float& s : m_wheelSlip) s = 0.0f;
  m_bodyColours.clear();
  m_smokeSeconds.clear();
  m_quietSlipSeconds.clear();
  m_groundSeconds.clear();
  m_created = 0;
}

bool Car::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Messages are cut to 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_error = text;
  // In the game the message is shown and logged once; without it, the engine's handler has it.
  if (g_program)
    g_program->Error("%s", text);
  else
    VQlog_Printf(1, "Car: %s", text);
  // Release undoes whatever Create had made so far; m_error survives because ClearFields keeps it.
  Release(true);
  return false;
}

bool Car::Create(CarCatalog* catalog, CarEnvironment* environment, const CarSetup& setup) {
  // A second call on a created car changes nothing; Release clears leftovers of an earlier failed
  // attempt.
  if (m_created) return true;
  Release(true);
  m_error.clear();
  if (!catalog || !environment) return Fail("a car needs a catalog and an environment");
  m_catalog = catalog;
  m_environment = environment;
  const char* carName = setup.carName ? setup.carName : "";
  m_class = catalog->Find(carName);
  if (!m_class) return Fail("unknown car class '%s'", carName);
  m_classIndex = m_class->classIndex;
  m_computer = setup.computer ? 1 : 0;
  // Out-of-range detail is clamped to the highest level.
  m_detail = std::min<uint32_t>(setup.detail, CAR_DETAIL_LEVELS - 1);
  m_manual = setup.manual ? 1 : 0;
  m_gearCount = int32_t(m_class->gears);
  m_gear = CAR_GEAR_NEUTRAL;
  m_hasHorn = setup.horn && !setup.computer ? 1 : 0;
  for (int i = 0; i < 2; ++i) m_pitch[i] = m_class->pitch[m_computer][i];
  std::memcpy(m_slipTuning, m_class->slip, sizeof m_slipTuning);
  std::memcpy(m_wheelPoints, m_class->wheelPoints, sizeof m_wheelPoints);
  // gains holds the player engine, computer engine, road and horn gains, in that order.
  m_engineGainBase = m_class->gains[m_computer ? 1 : 0];
  m_roadGainBase = m_class->gains[2];
  m_engineSmokeOn = 1;

  // Scene model.
  VQNode* model = catalog->GetModel(m_class, m_detail);
  if (!model) return Fail("the scene model of car '%s' cannot be loaded", carName);
  // Every node lookup and change below works on this copy.
  m_root = model->Clone(false, true);
  if (!m_root) return Fail("the scene model of car '%s' cannot be copied", carName);
  m_bodyGroup = m_root->FindByName("g_body");
  m_bodyTransform = AsTransform(m_root->FindByName("x_body"));
  m_bodyGeoset = AsGeoset(m_root->FindByName("m_body"));
  for (int w = 0; w < 4; ++w) m_wheels[w] = AsTransform(m_root->FindByName(kWheelNames[w]));
  // The first missing required node, checked in this order and then the wheels, is the one named
  // in the error.
  const char* missing = !m_bodyGroup       ? "g_body"
                        : !m_bodyTransform ? "x_body"
                        : !m_bodyGeoset    ? "m_body"
                                           : nullptr;
  for (int w = 0; w < 4 && !missing; ++w)
    if (!m_wheels[w]) missing = kWheelNames[w];
  if (missing) return Fail("the scene model of car '%s' has no node '%s'", carName, missing);
  m_engine = AsTransform(m_root->FindByName("x_engine"));
  m_brakes = m_root->FindByName("m_brakes");
  m_shadow = AsGeoset(m_root->FindByName("m_shadow"));
  // The shadow gets its own copy of its geoset.
  if (m_shadow && m_shadow->m_geoset) m_shadow->SetGeoset(VQGeoset::Clone(m_shadow->m_geoset));
  for (VQTransformNode* w : m_wheels) w->m_notify = 0;
  m_bodyColours.clear();
  if (m_bodyGeoset->m_table)
    for (uint32_t i = 0; i < m_bodyGeoset->m_table->m_count; ++i) {
      const VQMaterial* m = m_bodyGeoset->m_table->m_slots[i];
      // Keeps one diffuse colour per body material slot, white for an empty slot.
      m_bodyColours.push_back(m ? m->m_diffuse : VQColor{1, 1, 1, 1});
    }
  BindTexture(m_bodyGeoset, setup.paint);
  for (VQTransformNode* w : m_wheels) BindTexture(w, setup.wheels);
  TakeEnvironmentMap(carName);

  // Brake and head lights: optional.
  m_hasBrakeLights = m_brakes ? 1 : 0;
  if (m_brakes) m_brakes->m_enabled = 0;
  m_lights[0] = m_root->FindByName("m_light_lf");
  m_lights[1] = m_root->FindByName("m_light_rf*");
  m_hasLights = (m_lights[0] || m_lights[1]) ? 1 : 0;
  for (int i = 0; i < 2; ++i) {
    VQNode* light = m_lights[i];
    if (!light) continue;
    // The light hangs below a callback node that decides each frame whether its glow shows.
    VQNode* parent = light->m_parent;
    // The glow callback node takes the light's place in its parent and holds the light as its
    // child; without a parent, or if the swap fails, the glow is deleted and m_glows stays null.
    auto* glow = new VQCallbackNode(0);
    glow->SetCallback(&Car::GlowCallback, reinterpret_cast<uintptr_t>(this));
    if (parent && parent->ReplaceChild(glow, light)) {
      glow->SetChild(light);
      m_glows[i] = glow;
    } else {
      delete glow;
    }
    light->m_enabled = 0;
  }
  if (m_engine) environment->RegisterSoundNode(m_engine);

  // Effects.
  const CarWeather& weather = environment->GetWeather();
  const uint32_t effects = catalog->m_effectLevel;
  const float* smoke = m_class->smoke;
  // A non-zero first smoke value means the class overrides the tyre smoke values; otherwise the
  // ClearFields defaults stay.
  if (smoke[0] != 0.0f) {
    m_smokeEmission = smoke[1];
    m_smokeVelocityFactor = smoke[2];
    m_smokeVelocityOffset = VQVector(smoke[3], smoke[4], smoke[5]);
    m_smokeGain = smoke[6];
    m_smokeThreshold = smoke[7];
  }
  // Tyre smoke is made only with effects on, for a non-computer car, and when it is not raining.
  if (effects && !m_computer && !weather.rain) {
    for (int w = 0; w < 4; ++w) {
      const VQVector at(m_wheelPoints[w][0], m_wheelPoints[w][1], m_wheelPoints[w][2]);
      m_tyreSmoke[w] = MakeEmitter("tiresmoke", at, m_root, nullptr, &m_class->smokeEmitter);
    }
    const EmitterRecord& e = m_class->smokeEmitter;
    if (e.present && g_program)
      g_program->Log("Car '%s': tyre smoke of the class record ('%s', %.1f to %.1f m in %.1f s)",
                     carName, e.texture, double(e.values[2]), double(e.values[0]),
                     double(e.values[6]));
  }
  // Spray and engine smoke have the built-in look, drawn with the class's particle texture.
  const char* particleTexture = m_class->smokeEmitter.present ? m_class->smokeEmitter.texture : "";
  // Rain levels 1 to 3 select rows 0 to 2 of the class's spray table; any other level gives no
  // spray.
  if (effects && weather.rain && weather.rainLevel >= 1 && weather.rainLevel <= 3) {
    const float* s = m_class->spray[weather.rainLevel - 1];
    if (s[0] != 0.0f) {
      m_sprayVelocityFactor = s[1];
      m_sprayOffset = VQVector(s[2], s[3], s[4]);
      m_sprayHeightWeight = s[5];
      m_sprayHeightOffset = s[6];
      m_sprayCeiling = s[7];
      m_spray =
          MakeEmitter("spray", VQVector(0, 0.3f, 0.05f), m_root, nullptr, nullptr, particleTexture);
    }
  }
  const float* es = m_class->engineSmoke;
  // Layout: a flag, position, emission, velocity factor, offset and weight.
  if (es[0] != 0.0f) {
    m_engineSmokePosition = VQVector(es[1], es[2], es[3]);
    m_engineSmokeEmission = es[4];
    m_engineSmokeVelocityFactor = es[5];
    m_engineSmokeOffset = VQVector(es[6], es[7], es[8]);
    m_engineSmokeWeight = VQVector(es[9], es[10], es[11]);
    m_engineSmoke = MakeEmitter("enginesmoke", m_engineSmokePosition, m_root, nullptr, nullptr,
                                particleTexture);
  }

  MakeSounds();

  // Vehicle model.
  std::string tried;
  // tried receives the name that was looked for, which the error reports.
  const std::string dataFile =
      catalog->FindModelFile(environment->GetTrackName(), carName, !m_computer, &tried);
  if (dataFile.empty()) return Fail("TOLVU model file '%s' does not exist", tried.c_str());
  if (m_computer)
    m_model = new TolvuCarModel1();
  else
    m_model = new TolvuCarModel2();
  if (!m_model->Initialize(nullptr, dataFile.c_str(), setup.position, setup.angles,
                           environment->GetGroundQuery()))
    return Fail("TOLVU model file '%s' cannot be read (%s)", dataFile.c_str(),
                VQerror_Describe(g_VQerror).c_str());
  // Lets model callbacks find this Car.
  m_model->m_userWord = reinterpret_cast<uintptr_t>(this);
  m_model->m_enabled = 0;
  m_resetPosition = m_referencePosition = setup.position;
  m_startAngles = setup.angles;
  m_previousPosition = m_model->GetPosition();
  // The contact spheres come from the class's parallel centre, radius and flag arrays.
  for (uint32_t i = 0; i < m_class->sphereCount; ++i)
    m_model->AddCollisionSphere(m_class->sphereCentres[i], m_class->sphereRadii[i],
                                m_class->sphereFlags[i]);
  m_model->SetAllSphereValues(m_class->material);
  if (m_classIndex == CAR_MONSTER_CLASS) SetMonsterTyres(carName);
  // Starts in neutral with the clutch value 1.
  m_model->SetGear(m_gear);
  m_model->SetClutch(1.0f);

  if (weather.wet && weather.reflectionTexture) MakeReflection();

  // m_created is set before the last two calls, which read the finished car.
  m_created = 1;
  SetDetailWords();
  UpdateTransforms();
  return true;
}

// The class record may name an environment map of the class's own. It is loaded without mip
// maps from the cars' texture folder and, when the body paint (the first material of "m_body")
// has a second stage, that stage reflects it under the name "<custom envmap>". A missing map is
// named in the log; the car is made without it and keeps the stage as its scene gives it.
void Car::TakeEnvironmentMap(const char* carName) {
  const char* name = m_class->envMap;
  VQDisplayDevice* display = m_catalog->GetDisplay();
  VQTextureManager* textures = display ? display->m_textureManager : nullptr;
  // An empty class name, or no texture manager, means no map.
  if (!name[0] || !textures) return;
  const std::string folder = m_catalog->GetTextureFolder();
  const bool pushed = textures->PushFolder(folder.c_str(), false);
  // The car holds its own reference, so the map goes into the lasting group, never a track's.
  const uint32_t group = textures->m_currentGroup;
  // Loads into group 0 and then restores the current group.
  textures->m_currentGroup = 0;
  VQTexture* map = textures->Load(name, 1, true, true, 0x8000, 0x8000);
  textures->m_currentGroup = group;
  // Pops the folder only if the push succeeded.
  if (pushed) textures->PopFolder();
  if (!map) {
    std::string searched;
    // The search is described under the same folder so the logged path matches; LogFileOnce is
    // keyed on that path.
    textures->PushFolder(folder.c_str(), false);
    const bool missing = textures->DescribeMissing(name, &searched);
    textures->PopFolder();
    if (g_program && missing)
      g_program->LogFileOnce(searched.c_str(),
                             "Car '%s': environment map '%s' not found: no file %s", carName, name,
                             searched.c_str());
    return;
  }
  const VQMattable* table = m_bodyGeoset->m_table;
  VQMaterial* paint = table && table->m_count > 0 ? table->m_slots[0] : nullptr;
  if (!paint || paint->m_stageCount < 2) {
    if (g_program)
      g_program->Log("Car '%s': environment map '%s' not used, its body paint has one stage",
                     carName, name);
    // An unused map is released at once so the car holds no reference to it.
    textures->Release(map);
    return;
  }
  paint->SetStageTextureName(1, "<custom envmap>");
  paint->m_stages[1].m_texture = map;
  m_envMap = map;
  if (g_program) g_program->Log("Car '%s': environment map '%s' on its body paint", carName, name);
}

namespace {
// The first material of the first geoset at or below node (depth first), or null.
VQMaterial* FirstMaterialBelow(VQNode* node) {
  VQMaterial* found = nullptr;
  if (node)
    node->Visit(
        [](VQNode* n, void* context) {
          VQGeosetNode* g = AsGeoset(n);
          // Returning false ends the visit at the first usable material.
          if (!g || !g->m_table || g->m_table->m_count == 0 || !g->m_table->m_slots[0]) return true;
          *static_cast<VQMaterial**>(context) = g->m_table->m_slots[0];
          return false;
        },
        &found);
  return found;
}
}  // namespace

// The material words are the first four settings of a material's first texture stage
// (coordinate source, colour arguments, first alpha argument). At the high detail level the
// car takes all four of the catalog's words for that level; at the middle level the first is
// cleared (the device's default), at the low level the first two.
void Car::SetDetailWords() {
  const uint32_t level = std::min<uint32_t>(m_detail, CAR_DETAIL_LEVELS - 1);
  const uint32_t* words = m_catalog->m_detailWords[level];
  // If CAR_DETAIL_LEVELS is 3, level 2 clears no words, level 1 one and level 0 two.
  const uint32_t cleared = CAR_DETAIL_LEVELS - 1 - level;
  // Slot 0 is the body paint; the wheels fill slots 1 to 4, and any of them may be null.
  VQMaterial* targets[5] = {m_bodyGeoset->m_table && m_bodyGeoset->m_table->m_count > 0
                                ? m_bodyGeoset->m_table->m_slots[0]
                                : nullptr};
  for (int w = 0; w < 4; ++w) targets[1 + w] = FirstMaterialBelow(m_wheels[w]);
  for (VQMaterial* m : targets) {
    if (!m) continue;
    for (uint32_t k = 0; k < 4; ++k) m->m_stages[0].m_settings[k] = k < cleared ? 0u : words[k];
  }
}

void Car::SetMonsterTyres(const char* carName) {
  // The monster's giant tyres are contact spheres 9 to 12 of its body: they touch walls and
  // other cars with the tyre material instead of the body's.
  const VQContactMaterial* tyre = m_environment->FindContactMaterial(CAR_MONSTER_TYRE_MATERIAL);
  VQCollisionBody* body = m_model->GetCollisionBody();
  if (!tyre || !body) return;
  uint32_t set = 0;
  // Stops at the body's sphere count, so a body with fewer spheres gets fewer tyre materials; set
  // counts those assigned.
  for (uint32_t i = CAR_MONSTER_FIRST_TYRE; i < CAR_MONSTER_FIRST_TYRE + 4 && i < body->sphereCount;
       ++i, ++set)
    body->materials[i] = tyre;
  if (set > 0 && g_program)
    g_program->Log("Car '%s': contact spheres %u-%u on the '%s' material", carName,
                   CAR_MONSTER_FIRST_TYRE + 1, CAR_MONSTER_FIRST_TYRE + set,
                   CAR_MONSTER_TYRE_MATERIAL);
}

VQParticleSystem* Car::MakeEmitter(const char* name, const VQVector& at, VQNode* parent,
                                   VQNode** effectNode, const EmitterRecord* record,
                                   const char* texture) {
  VQDisplayDevice* device = m_catalog ? m_catalog->GetDisplay() : nullptr;
  // Without a display or parent there is no emitter, and null is returned.
  if (!device || !parent) return nullptr;
  auto* system = new (std::nothrow) VQParticleSystem(device, 50, 1);
  if (!system) {
    VQerror_Fail(VQERR_OUT_OF_MEMORY);
    return nullptr;
  }
  system->SetName(name);
  // A record marked not present is treated as no record.
  if (record && !record->present) record = nullptr;
  // The eight values: end width and height, start width and height, start and end size
  // spread, life and life spread. Built in: puffs that grow from 0.4 m to 8 m over 5 s and
  // fade from white at 0.3, drifting along the car's y axis.
  static const float kBuiltIn[8] = {8.0f, 8.0f, 0.4f, 0.4f, 0.2f, 0.5f, 5.0f, 0.4f};
  const float* v = record ? record->values : kBuiltIn;
  system->m_endSize[0] = v[0];
  system->m_endSize[1] = v[1];
  system->m_startSize[0] = v[2];
  system->m_startSize[1] = v[3];
  system->m_startSizeSpread = v[4];
  system->m_endSizeSpread = v[5];
  system->m_life = v[6];
  system->m_lifeSpread = v[7];
  if (record) {
    system->m_startColour = VQColor{record->startColour[0], record->startColour[1],
                                    record->startColour[2], record->startColour[3]};
    system->m_endColour = VQColor{record->endColour[0], record->endColour[1], record->endColour[2],
                                  record->endColour[3]};
    system->m_acceleration = record->drift;
    system->m_velocitySpread = record->velocitySpread;
    // Gives the size change per second over the longest life: start width 0.4, end width 8, life 5
    // and spread 0.4 give (0.4 - 8) / 5.4, about -1.41.
    if (record->sizeRate && v[6] + v[7] > 0.0f)
      system->m_fixedSizeRate = (v[2] - v[0]) / (v[6] + v[7]);
    // The record's texture replaces the texture argument.
    texture = record->texture;
  } else {
    system->m_startColour = VQColor{1, 1, 1, 0.3f};
    system->m_endColour = VQColor{1, 1, 1, 0};
    system->m_acceleration = VQVector(0, 0.1f, 0);
    system->m_velocitySpread = VQVector(0.5f, 0.5f, 0.2f);
  }
  // Untextured particles would be flat squares: the particle texture makes them soft puffs.
  VQTexture* image = texture && texture[0] ? m_environment->LoadEffectTexture(texture) : nullptr;
  VQMaterial* m = system->m_table ? system->m_table->m_slots[0] : nullptr;
  if (image && m) {
    m->m_stageCount = 1;
    m->SetStageTextureName(0, texture);
    m->m_stages[0].m_texture = image;
    m->m_stages[0].m_operation = VQSTAGEOP_MODULATE;
  }
  // The puffs' vertex colours are their light: they are not darkened by the sun's angle.
  if (system->m_mesh) system->m_mesh->m_flags |= VQMESH_EMISSIVE_COLOURS;
  system->m_emitter = at;
  // The emitter starts with a zero rate and produces nothing until a rate is set.
  system->m_rate = 0.0f;
  auto* node = new (std::nothrow) VQEffectNode();
  if (!node) {
    delete system;
    VQerror_Fail(VQERR_OUT_OF_MEMORY);
    return nullptr;
  }
  node->SetName(name);
  node->SetEffect(system);
  node->m_sphere->m_centre = at;
  node->m_sphere->m_radius = 10.0f;
  // Under a root node the effect goes into its child group.
  VQNode* group = parent->m_type == VQNODE_ROOT ? parent->GetChild() : parent;
  if (!group || !group->AddChild(node)) {
    delete node;
    return nullptr;
  }
  // effectNode is an optional second result.
  if (effectNode) *effectNode = node;
  return system;
}

void Car::MakeSounds() {
  // Without a sound device or a body group the car stays silent.
  if (!m_catalog || !m_catalog->GetSound() || !m_bodyGroup) return;
  const CarWeather& weather = m_environment->GetWeather();
  auto make = [&](const char* name, float gain, float range, float volume, VQSoundSourceNode** node,
                  VQSoundBuffer** buffer) {
    *buffer = m_catalog->LoadSound(name);
    // A sound that cannot be loaded is skipped and its outputs stay null.
    if (!*buffer) return;
    (*buffer)->m_loop = 1;
    (*buffer)->SetBaseGain(gain);
    auto* n = new (std::nothrow) VQSoundSourceNode(0);
    if (!n) {
      VQerror_Fail(VQERR_OUT_OF_MEMORY);
      m_catalog->ReleaseSound(*buffer);
      *buffer = nullptr;
      return;
    }
    n->SetSample(*buffer, false);
    // The source sits 0.5 m above the body origin, with both ranges equal to the given range.
    n->SetPosition(VQVector(0, 0, 0.5f), range, range);
    n->m_volume = volume;
    n->m_gain = gain;
    // On any failure the buffer is released and both outputs stay null.
    if (!m_bodyGroup->AddChild(n)) {
      delete n;
      m_catalog->ReleaseSound(*buffer);
      *buffer = nullptr;
      return;
    }
    *node = n;
  };
  // Only non-computer cars get road noise: sound 3 on wet roads, 2 on dry.
  if (!m_computer)
    make(m_class->sounds[weather.wet ? 3 : 2], m_roadGainBase, 30.0f, 0.5f, &m_roadNode,
         &m_roadSound);
  // Computer cars use sound 1 heard over 25 m; others use sound 0 over 60 m.
  make(m_class->sounds[m_computer ? 1 : 0], m_engineGainBase, m_computer ? 25.0f : 60.0f, 1.0f,
       &m_engineNode, &m_engineSound);
  if (m_hasHorn) {
    // The horn fades out over 30 m; it is heard while its range is open (SetHorn), at the cars
    // volume that Update gives it.
    make(m_class->sounds[4], m_class->gains[3], 30.0f, 0.0f, &m_hornNode, &m_hornSound);
    // The range starts at 0 and the volume at 0, so the horn is silent until it is opened.
    if (m_hornNode) m_hornNode->SetRange(0.0f);
  }
}

void Car::MakeReflection() {
  if (!m_bodyGeoset || !m_bodyGeoset->m_geoset) return;
  m_reflectGroup = new VQGroupNode(0);
  m_reflectGroup->SetName("g_car_reflect");
  m_reflectTransform = new VQTransformNode(0);
  // The reflection shares the body's geoset but draws it with its own one-material table, textured
  // with the weather's reflection at alpha 0.4.
  m_reflectGeoset = new VQGeosetNode(m_bodyGeoset->m_geoset, 0);
  VQMattable* table = VQMattable::Create(1);
  if (table && table->m_count == 1 && table->m_slots[0]) {
    VQMaterial* m = table->m_slots[0];
    m->m_stageCount = 1;
    m->m_stages[0].m_texture = m_environment->GetWeather().reflectionTexture;
    m->m_srcBlend = 2;
    m->m_dstBlend = 3;
    m->m_diffuse.a = 0.4f;
  }
  m_reflectGeoset->SetMattable(table);
  m_reflectTransform->SetChild(m_reflectGeoset);
  m_reflectGroup->AddChild(m_reflectTransform);
  VQNode* group = m_root->m_type == VQNODE_ROOT ? m_root->GetChild() : m_root;
  // If it cannot be attached, the whole reflection subtree is destroyed and its pointers cleared.
  if (!group || !group->AddChild(m_reflectGroup)) {
    VQNode::Destroy(m_reflectGroup);
    m_reflectGroup = nullptr;
    m_reflectTransform = nullptr;
    m_reflectGeoset = nullptr;
  }
}

void Car::ReleaseSound(VQSoundSourceNode*& node, VQSoundBuffer*& buffer) {
  // Detaching the sample stops the source before its buffer goes back to the catalog.
  if (node) node->SetSample(nullptr, false);  // stops it
  if (buffer && m_catalog) m_catalog->ReleaseSound(buffer);
  node = nullptr;
  buffer = nullptr;
}

void Car::Release(bool destroyShadowNode) {
  (void)destroyShadowNode;  // the shadow node lives inside the car's root
  // Detaches first, and uninitializes the model before deleting it.
  if (m_attached) Detach();
  if (m_model) {
    m_model->Uninitialize();
    delete m_model;
    m_model = nullptr;
  }
  ReleaseSound(m_engineNode, m_engineSound);
  ReleaseSound(m_roadNode, m_roadSound);
  ReleaseSound(m_hornNode, m_hornSound);
  if (m_envMap && m_catalog && m_catalog->GetDisplay() && m_catalog->GetDisplay()->m_textureManager)
    m_catalog->GetDisplay()->m_textureManager->Release(m_envMap);
  // The emitter, glow, sound and reflection nodes were all added inside m_root's tree.
  if (m_root) VQNode::Destroy(m_root);
  ClearFields();
}

float Car_TopSpeed(const TolvuCarModel& model) {
  // Forward gear k is the model's GEARS(k + 2): GEARS(1) is reverse, GEARS(2) neutral; each is
  // engine turns per wheel turn.
  char top[sizeof "GEARS(-2147483648)"];
  std::snprintf(top, sizeof top, "GEARS(%d)", int(model.GetVariable("GEAR_MAX")) + 2);
  const double ratio = std::fabs(model.GetVariable(top));
  const double radius = model.GetVariable("R_WHEEL");
  // A zero or invalid ratio or radius gives 0.
  if (!(ratio > 0.0) || !(radius > 0.0)) return 0.0f;
  // Converts upshift rpm to wheel speed in m/s: at 6000 rpm, ratio 3 and radius 0.3 m, 628.3 rad/s
  // * 0.3 / 3 is about 62.8 m/s.
  const double speed = CAR_UPSHIFT_RPM * 2.0 * 3.14159265358979 / 60.0 * radius / ratio;
  // Results that are non-positive or at least 1000 m/s give 0.
  return speed > 0.0 && speed < 1000.0 ? float(speed) : 0.0f;
}
