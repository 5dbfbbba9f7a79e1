// The track services of the one Program.
#include <cmath>
#include <cstring>

#include "QVX/race/Player.h"
#include "QVX/race/Track.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"

// Each header word is read as the bit pattern of a float. Only finite, non-negative values
// overwrite the matching collisionSound entry, so a NaN, infinite or negative word leaves that
// entry as it was.
void TrackServices_SetCollisionSound(TrackServices* services, const uint32_t header[3]) {
  for (int i = 0; i < 3; ++i) {
    float v;
    std::memcpy(&v, &header[i], sizeof v);
    if (std::isfinite(v) && v >= 0.0f) services->collisionSound[i] = v;
  }
}

TrackServices TrackServices_FromProgram(const Program& program) {
  TrackServices s;
  s.display = program.m_displayDevice;
  s.software = program.m_softwareDevice;
  s.weather = program.m_weather;
  s.materials = &program.m_materials;
  TrackServices_SetCollisionSound(&s, program.m_materialHeader);
  char path[DATAPATH_MAX_PATH];
  // A folder is set only when its lookup succeeds; a failed lookup leaves the field as it was.
  if (GetDataFolderPath(path, DATAFOLDER_TRACKS)) s.tracksFolder = path;
  if (GetDataFolderPath(path, program.m_textureFolder)) s.textureFolder = path;
  if (GetDataFolderPath(path, DATAFOLDER_MAPS_CARS)) s.mapsCarsFolder = path;
  // Detail and filter settings come from the first player's profile only; with no players they
  // stay as they were.
  const Player* first = program.m_playerCount ? program.m_players[0] : nullptr;
  if (first) {
    const int32_t detail = first->m_profile.track_detail;
    // Clamped to 0..2: for example -1 gives TRACK_DETAIL_LOW, 5 gives TRACK_DETAIL_HIGH, and 1
    // stays 1.
    s.detail = detail < 0 ? TRACK_DETAIL_LOW : (detail > 2 ? TRACK_DETAIL_HIGH : uint32_t(detail));
    s.magFilter = uint32_t(first->m_profile.mag_filter);
    s.minFilter = uint32_t(first->m_profile.min_filter);
    const int32_t texture = first->m_profile.tex_detail;
    // Texture detail 0 divides the texture size by 4 and 1 divides it by 2; any other value,
    // negative included, keeps the full size.
    s.textureDivisor = texture == 0 ? 4 : (texture == 1 ? 2 : 1);
  }
  s.gameMode = program.m_gameMode;
  s.physicsStep = program.m_physicsStep;
  s.physicsThreads = program.PhysicsThreads();
  s.physicsThreadsFixed = program.m_options.physicsThreads > 0;
  s.sound = program.m_soundDevice != nullptr;
  s.volumeCars = program.m_volumeCars;
  s.volumeAmbient = program.m_volumeAmbient;
  s.volumeComment = program.m_volumeComment;
  s.volumeMaster = program.m_volumeMaster;
  return s;
}
