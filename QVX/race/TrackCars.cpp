#include "QVX/race/TrackCars.h"

#include <strings.h>

#include <cmath>

#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/Program.h"
#include "Zentri/collision/VQCollisionWorld.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/vehicle/TolvuCarModel.h"

TrackCarEnvironment::TrackCarEnvironment(Track* track) : m_track(track) {
  // The cars' weather is the loaded track's weather record: rain (spray instead of tyre smoke),
  // its level (the class's spray block), the wet road (the wet road-noise sample) and the spray
  // rate's base and scale.
  WeatherDatabase_CarWeather(track ? track->m_weatherConfig : nullptr, &m_weather);
  if (track && track->m_weatherConfig && g_program)
    g_program->Log("Cars' weather '%s': rain level %u, %s road, spray %.1f + %.1f x factor",
                   track->m_weatherName.c_str(), unsigned(m_weather.rainLevel),
                   m_weather.wet ? "wet" : "dry", double(m_weather.sprayBase),
                   double(m_weather.sprayScale));
}

const char* TrackCarEnvironment::GetTrackName() const { return m_track->m_name.c_str(); }

VQGroundQuery TrackCarEnvironment::GetGroundQuery() const { return &Track::GroundQuery; }

VQNode* TrackCarEnvironment::GetCarGroup() {
  if (!m_group && m_track->m_main) {
    m_group = new VQGroupNode(0);
    m_group->SetName("g_cars");
    // The cars come first in the track's group: the nearest, largest things in a race view,
    // drawn before the road and the land they stand on, spare those the shading of what they
    // hide.
    VQNode* main = m_track->m_main;
    const bool first =
        main->m_type == VQNODE_GROUP && static_cast<VQGroupNode*>(main)->InsertChild(m_group, 0);
    if (!first && !main->AddChild(m_group)) {
      VQNode::Destroy(m_group);
      m_group = nullptr;
    }
  }
  return m_group;
}

bool TrackCarEnvironment::AttachCar(Car* car) {
  VQCollisionWorld* world = m_track->m_world;
  if (!car || !car->GetModel() || !world) return false;
  for (uint32_t i = 0; i < world->GetBodyCount(); ++i)
    if (world->GetBody(i) == car->GetModel()) return true;
  return world->AddBody(car->GetModel());
}

void TrackCarEnvironment::DetachCar(Car* car) {
  if (car && car->GetModel() && m_track->m_world) m_track->m_world->RemoveBody(car->GetModel());
}

float TrackCarEnvironment::GetRaceTime() const { return m_track->m_currentTime; }

bool TrackCarEnvironment::IsOddSubStep() const {
  return m_track->m_world && (m_track->m_world->GetSubStepCounter() & 1u) != 0;
}

int32_t TrackCarEnvironment::GetRaceMode() const { return m_track->m_services.gameMode; }

uint32_t TrackCarEnvironment::NextRandom() { return m_track->NextRandom(); }

float TrackCarEnvironment::ShadowAt(float x, float y) const { return m_track->ShadowAt(x, y); }

float TrackCarEnvironment::WetnessAt(float x, float y) const { return m_track->SecondMapAt(x, y); }

const VQContactMaterial* TrackCarEnvironment::FindContactMaterial(const char* name) const {
  const std::vector<CollisionMaterial>* list = m_track->m_services.materials;
  if (!list || !name) return nullptr;
  for (size_t i = 0; i < list->size() && i < m_track->m_contacts.size(); ++i)
    if (strcasecmp((*list)[i].name, name) == 0) return &m_track->m_contacts[i];
  return nullptr;
}

bool TrackCarEnvironment::MaterialKnown(uint32_t material) const {
  const std::vector<CollisionMaterial>* list = m_track->m_services.materials;
  return list && material < list->size();
}

bool TrackCarEnvironment::MaterialSmokes(uint32_t material) const {
  return MaterialKnown(material) && (*m_track->m_services.materials)[material].kept != 0;
}

const char* TrackCarEnvironment::MaterialName(uint32_t material) const {
  return MaterialKnown(material) ? (*m_track->m_services.materials)[material].name : "";
}

VQTexture* TrackCarEnvironment::LoadEffectTexture(const char* name) {
  return name ? m_track->LoadEffectTexture(name) : nullptr;
}

CarRacer::CarRacer(CarCatalog* catalog, TrackCarEnvironment* environment, const CarSetup& setup,
                   uint32_t driverType)
    : m_catalog(catalog), m_environment(environment), m_setup(setup), m_type(driverType) {}

CarRacer::~CarRacer() { ReleaseCar(); }

VQVehicleModel* CarRacer::GetVehicle() { return m_car.IsCreated() ? m_car.GetModel() : nullptr; }

void CarRacer::PlaceAtStart(const VQVector& position, float heading) {
  ReleaseCar();
  m_setup.position = position;
  m_setup.angles = VQVector(0, 0, heading);
  if (!m_car.Create(m_catalog, m_environment, m_setup)) return;
  if (!m_car.Attach()) {
    m_car.Release(true);
    return;
  }
  m_position = m_previous = m_car.GetPosition();
  ResetProgress();
}

void CarRacer::ResetProgress() {
  // Where the car stands now is both its place and its last one: the move back is no travel.
  if (m_car.IsCreated()) m_position = m_previous = m_car.GetPosition();
  m_lap = m_segment = 0;
  m_fraction = 0.0f;
  m_progressKnown = false;
}

void CarRacer::ReleaseCar() {
  if (!m_car.IsCreated()) return;
  if (m_car.IsAttached()) m_car.Detach();
  m_car.Release(true);
}

void CarRacer::Update(float dt) {
  if (!m_car.IsCreated()) return;
  m_car.Update(dt, m_environment->GetRaceTime());
  m_previous = m_position;
  m_position = m_car.GetPosition();
}

void CarRacer::UpdateProgress() {
  const Track* track = g_track;
  const TrackAILine* line = track && track->m_aiLineCount ? track->m_aiLines[0] : nullptr;
  if (!line || line->Count() == 0) return;
  const uint32_t n = line->Count();
  // The nearest point of the line's segments: near the last one once known, else anywhere.
  // (The nearest of the line's points alone put a car standing short of a point on the segment
  // after it, ahead of a car on the grid just in front of it.)
  const int32_t reach = m_progressKnown ? 20 : int32_t(n);
  const VQVector2 here(m_position.x, m_position.y);
  float best = 1e30f, fraction = 0.0f;
  uint32_t at = m_segment;
  for (int32_t d = -reach; d <= reach; ++d) {
    const uint32_t k = uint32_t(((int64_t(m_segment) + d) % int64_t(n) + n) % n);
    const float length = line->lengths[k];
    const VQVector2 from = here - line->points[k];
    const float t = std::fmin(length, std::fmax(0.0f, from.Dot(line->directions[k])));
    const VQVector2 off = from - line->directions[k] * t;
    const float dist = off.Dot(off);
    if (dist < best) best = dist, at = k, fraction = length > 0.0f ? t / length : 0.0f;
  }
  if (m_progressKnown && m_segment > n * 3 / 4 && at < n / 4) ++m_lap;
  if (m_progressKnown && m_segment < n / 4 && at > n * 3 / 4 && m_lap) --m_lap;
  m_segment = at;
  m_fraction = fraction;
  m_progressKnown = true;
}

void CarRacer::GetProgress(uint32_t* lap, uint32_t* segment, float* fraction) const {
  *lap = m_lap, *segment = m_segment, *fraction = m_fraction;
}
