// Track loading and unloading: files, scene, terrain, meta markers, settings, cameras, weather.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/collision/VQCollisionWorld.h"
#include "Zentri/collision/VQTerrainTree.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQlog.h"
#include "Zentri/util/VQscramble.h"

// Set by LoadSteps before anything else is loaded and cleared by ReleaseAll only while it still
// points at that track. TerrainFilter reaches the collision materials through it, because the
// terrain build hands its filter no context of its own.
Track* g_track = nullptr;
// Indexed by m_detail, which LoadSteps clamps to TRACK_DETAIL_HIGH. Each name forms the suffix of
// a scene and terrain file: detail "low" gives "<track>_low.vqo" and "<track>_low.vqt".
const char* const g_trackDetailNames[4] = {"low", "mid", "high", "<none>"};

namespace {

// Textures loaded while the texture manager's current group is this one are freed together by
// ReleaseGroup in ReleaseAll. For that reason ReleaseAll only clears m_environment and does not
// release it.
constexpr uint32_t kTrackTextureGroup = 4;
// OR'd into the level-0 mesh flags of each meta marker by MarkMarker.
constexpr uint32_t kMarkerMeshFlag = 8;
// MarkMarker writes this into a marker geoset's level-0 distance.
constexpr float kMarkerSwitchDistance = 1000.0f;

// Layout of the track settings record.
enum SettingsOffset : size_t {
  SET_TRACK_NUMBER = 0,
  SET_VALUE2 = 4,
  SET_FLAG = 8,
  SET_SHADOW_DIRECTION = 12,
  SET_SHADOW_VALUES = 24,
  SET_SHADOW_OFFSET = 32,
  SET_SHADOW_SCALE = 40,
  SET_SECOND_OFFSET = 48,
  SET_SECOND_SCALE = 56,
  SET_AI_DISTANCE = 64,
  SET_SUN_DIRECTION = 68,
  SET_MAP_NAMES = 80,
  SET_MAP_VECTORS = 848,
  SET_MAP_BYTES = 872,
  SET_MAP_WORDS = 876,
  SET_MAP_VECTORS2 = 900,
  SET_MAP_POINT_COUNT = 924,
  SET_MAP_POINTS = 928,
  SET_SOUND_COUNT = 1312,
  SET_SOUND_EVENTS = 1316,
};
// Layout of the track weather record.
enum TrackWeatherOffset : size_t {
  // TW_LOADED is the record's first byte, set to 1 by ReadWeatherFile once a record has been
  // copied in. The substitution blocks span 320 bytes each, room for ten 32-byte names. The
  // variant names run from 768 to 1280, room for sixteen names, and their odds follow as floats.
  TW_LOADED = 0,
  TW_SUBST_COUNT = 8,
  TW_SUBST_FROM = 12,
  TW_SUBST_TO = 332,
  TW_SHADOW_DIRECTION = 652,
  TW_SUN_DIRECTION = 668,
  TW_SHADOW_VALUES = 692,
  TW_SHADOW_MAP = 700,
  TW_SECOND_MAP = 732,
  TW_VARIANT_COUNT = 764,
  TW_VARIANT_NAMES = 768,
  TW_VARIANT_ODDS = 1280,
};
// The fields of a weather configuration record that the track reads.
enum WeatherConfigOffset : size_t {
  // The substitution, rain-name and thunder blocks of this record each span 512 bytes, sixteen
  // 32-byte names. The rain odds take 16 floats, from 1704 up to the thunder count at 1768.
  WC_FOG = 32,
  WC_FOG_START = 36,
  WC_FOG_END = 40,
  WC_FOG_COLOUR = 48,
  WC_REFLECTION = 64,
  WC_SUN_COLOUR = 68,
  WC_SECOND_MAP = 92,  // the crowd flag's byte; the second map goes with it
  WC_DOME_COLOUR = 140,
  WC_SUBST_COUNT = 160,
  WC_SUBST_FROM = 164,
  WC_SUBST_TO = 676,
  WC_RAIN_COUNT = 1188,
  WC_RAIN_NAMES = 1192,
  WC_RAIN_ODDS = 1704,
  WC_THUNDER_COUNT = 1768,
  WC_THUNDER_NAMES = 1772,
  WC_ENVIRONMENT = 2348,
};
// Caps the counts read from a config record so the loops never index past its sixteen-entry name
// and odds tables.
constexpr uint32_t kConfigMaxSubstitutions = 16;
constexpr uint32_t kConfigMaxVariants = 16;

// The buffer is one byte longer than the 32-byte field.
std::string Name32(const uint8_t* record, size_t offset) {
  char name[33];
  Record_GetName(name, sizeof name, record, offset, 32);
  return name;
}

// Three consecutive floats: x at offset, y at offset+4, z at offset+8.
VQVector GetVector(const uint8_t* r, size_t offset) {
  return VQVector(Record_GetF32(r, offset), Record_GetF32(r, offset + 4),
                  Record_GetF32(r, offset + 8));
}

// The callers pass the ".ini" name, but the data is read from the file beside it with the last
// four characters replaced. For example "Tracks\\oval.ini" is read as "Tracks\\oval.bin". The
// bytes are descrambled in place. An empty file still returns true with an empty vector, so
// callers check the size themselves.
bool ReadScrambled(const std::string& iniPath, std::vector<uint8_t>& out) {
  std::string path = iniPath;
  if (path.size() >= 4) path.replace(path.size() - 4, 4, ".bin");
  if (!vqfileio::ReadWholeFile(path.c_str(), out, 24)) return false;
  if (!out.empty()) VQscramble(out.data(), out.size(), nullptr, 0);
  return true;
}

// The cumulative walk: the first variant whose running sum of odds exceeds r, else 0.
uint32_t PickVariant(const uint8_t* record, size_t oddsOffset, uint32_t count, float r) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    sum += Record_GetF32(record, oddsOffset + 4 * i);
    if (sum > r) return i;
  }
  return 0;
}

// The collision-material index of a terrain triangle: the first material whose texture name is
// the triangle's texture file name; the last material otherwise.
void TerrainFilter(const VQTerrainMesh& mesh, uint32_t triangle, uint32_t* word) {
  // Example: the texture "maps\\Grass.TGA" is cut to "Grass.TGA" and compared without regard to
  // case. A triangle with no texture, or with no matching name, keeps the last material's index.
  // With no materials at all the index is 0.
  const std::vector<CollisionMaterial>* materials =
      g_track ? g_track->m_services.materials : nullptr;
  if (!materials || materials->empty()) {
    *word = 0;
    return;
  }
  *word = uint32_t(materials->size() - 1);
  const char* texture = VQterrain_TriangleTexture(mesh, triangle);
  if (!texture) return;
  const char* cut = texture;
  for (const char* p = texture; *p; ++p)
    if (*p == '\\' || *p == '/') cut = p + 1;
  for (size_t i = 0; i < materials->size(); ++i)
    if (strcasecmp((*materials)[i].textureName, cut) == 0) {
      *word = uint32_t(i);
      return;
    }
}

// Puts the transparent parts of each level-0 mesh last, using the node's material table. Returning
// true keeps the visit going; FindPattern returns false to stop one.
bool SortVisitor(VQNode* node, void*) {
  if (node->m_type == VQNODE_GEOSET) {
    auto* g = static_cast<VQGeosetNode*>(node);
    if (g->m_geoset && g->m_geoset->m_levelCount && g->m_geoset->m_meshes[0]) {
      VQMesh* m = g->m_geoset->m_meshes[0];
      m->SortTransparentLast(g->m_table);
      // A device that made the mesh its buffer and material runs on loading makes them anew.
      if (m->m_deviceBuffer) m->PrepareDevice();
    }
  }
  return true;
}

// The drawn meshes under `node` that stand in world axes (a transform's subtree, the sky dome
// among them, moves with its matrix), without the sky's layers and the hidden meta markers.
void CollectScenery(VQNode* node, std::vector<const VQMesh*>* out) {
  // The names are matched as prefixes, so "m_dome" also skips "m_dome02" and anything else it
  // begins. A geoset contributes only its level-0 mesh, and its children are not searched.
  if (!node || node->m_type == VQNODE_TRANSFORM) return;
  if (const char* name = node->m_name)
    for (const char* sky : {"g_sky", "g_reflection", "g_meta", "m_dome", "m_clouds"})
      if (std::strncmp(name, sky, std::strlen(sky)) == 0) return;
  if (node->m_type == VQNODE_GEOSET) {
    const VQGeoset* g = static_cast<VQGeosetNode*>(node)->m_geoset;
    if (g && g->m_levelCount && g->m_meshes[0]) out->push_back(g->m_meshes[0]);
    return;
  }
  for (uint32_t i = 0; i < node->ChildCount(); ++i) CollectScenery(node->ChildAt(i), out);
}

// Recomputes a table's transparent flags from its materials. LoadSteps runs it after the weather
// changes colours and blending.
bool TransparencyVisitor(VQNode* node, void*) {
  if (node->m_type == VQNODE_GEOSET) {
    auto* g = static_cast<VQGeosetNode*>(node);
    if (g->m_table) g->m_table->UpdateTransparency();
  }
  return true;
}

// Null for anything but a geoset with at least one level.
VQMesh* FirstMesh(VQNode* node) {
  if (!node || node->m_type != VQNODE_GEOSET) return nullptr;
  VQGeoset* g = static_cast<VQGeosetNode*>(node)->m_geoset;
  return (g && g->m_levelCount) ? g->m_meshes[0] : nullptr;
}

// Applied to every marker taken from the meta scene: grid, pit, podium and prize points,
// checkpoints and border meshes.
void MarkMarker(VQNode* node) {
  if (!node || node->m_type != VQNODE_GEOSET) return;
  VQGeoset* g = static_cast<VQGeosetNode*>(node)->m_geoset;
  if (!g || !g->m_levelCount) return;
  if (g->m_meshes[0]) g->m_meshes[0]->m_flags |= kMarkerMeshFlag;
  g->m_distances[0] = kMarkerSwitchDistance;
}

// Reads a marker point: vertex 3 and the direction from vertex 0 to vertex 3. False for a marker
// without four vertices.
bool MarkerPoint(VQNode* node, TrackPoint* out) {
  VQMesh* m = FirstMesh(node);
  if (!m || m->m_vertexCount < 4 || !m->m_positions) return false;
  out->position = m->m_positions[3];
  VQVector d = m->m_positions[3] - m->m_positions[0];
  d.Normalize();
  out->direction = d;
  return true;
}

// With `all` null, the search keeps the first match in `found` and stops. With `all` set, it
// collects every match and never stops early.
struct NameSearch {
  const char* pattern;
  VQNode* found;
  std::vector<VQNode*>* all;
};
// A node without a name never matches. Returning false ends the visit at the first match.
bool FindPattern(VQNode* node, void* context) {
  auto* s = static_cast<NameSearch*>(context);
  if (!node->m_name || !VQnode_WildcardMatch(node->m_name, s->pattern)) return true;
  if (s->all) {
    s->all->push_back(node);
    return true;
  }
  s->found = node;
  return false;
}

}  // namespace

// ---- camera records ----------------------------------------------------------------------------

float TrackCameraRecord::Float1(int i) const {
  // values1 holds the raw 32-bit patterns of the record. memcpy reads them back as floats without
  // breaking aliasing rules.
  float f;
  std::memcpy(&f, &values1[i], 4);
  return f;
}
float TrackCameraRecord::Float2(int i) const {
  float f;
  std::memcpy(&f, &values2[i], 4);
  return f;
}

// Byte 40 is the flag; bytes 41 to 43 are skipped. values1 spans 44 to 55, vector1 56 to 67, the
// target name 68 to 99, values2 112 to 123, vector2 124 to 135 and the matrix 136 to 199. The last
// field read ends at 220. Only the pointer and size are checked here; value ranges are
// TrackCamera_Check's job.
bool TrackCameraRecord::Parse(const uint8_t* r, size_t size) {
  if (!r || size < TRACK_CAMERA_SIZE) return false;
  Record_GetName(name, sizeof name, r, 0, 32);
  type = Record_GetU32(r, 32);
  kind = Record_GetI32(r, 36);
  flag = r[40];
  for (int i = 0; i < 3; ++i) values1[i] = Record_GetU32(r, 44 + 4 * size_t(i));
  vector1 = GetVector(r, 56);
  Record_GetName(target, sizeof target, r, 68, 32);
  intervalFrom = Record_GetF32(r, 100);
  intervalTo = Record_GetF32(r, 104);
  group = Record_GetU32(r, 108);
  for (int i = 0; i < 3; ++i) values2[i] = Record_GetU32(r, 112 + 4 * size_t(i));
  vector2 = GetVector(r, 124);
  for (int i = 0; i < 16; ++i) matrix[i] = Record_GetF32(r, 136 + 4 * size_t(i));
  vector3 = GetVector(r, 200);
  values3[0] = Record_GetU32(r, 212);
  values3[1] = Record_GetU32(r, 216);
  return true;
}

// The record is zeroed first, so bytes this method never writes, such as 41 to 43, come out zero.
// It writes the same offsets that Parse reads, so a Parse of the stored bytes gives back the same
// fields.
void TrackCameraRecord::Store(uint8_t r[TRACK_CAMERA_SIZE]) const {
  std::memset(r, 0, TRACK_CAMERA_SIZE);
  Record_PutName(r, 0, 32, name);
  Record_PutU32(r, 32, type);
  Record_PutI32(r, 36, kind);
  r[40] = flag;
  for (int i = 0; i < 3; ++i) Record_PutU32(r, 44 + 4 * size_t(i), values1[i]);
  const VQVector* vs[3] = {&vector1, &vector2, &vector3};
  const size_t at[3] = {56, 124, 200};
  for (int k = 0; k < 3; ++k) {
    Record_PutF32(r, at[k], vs[k]->x);
    Record_PutF32(r, at[k] + 4, vs[k]->y);
    Record_PutF32(r, at[k] + 8, vs[k]->z);
  }
  Record_PutName(r, 68, 32, target);
  Record_PutF32(r, 100, intervalFrom);
  Record_PutF32(r, 104, intervalTo);
  Record_PutU32(r, 108, group);
  for (int i = 0; i < 3; ++i) Record_PutU32(r, 112 + 4 * size_t(i), values2[i]);
  for (int i = 0; i < 16; ++i) Record_PutF32(r, 136 + 4 * size_t(i), matrix[i]);
  Record_PutU32(r, 212, values3[0]);
  Record_PutU32(r, 216, values3[1]);
}

// ---- AI lines ----------------------------------------------------------------------------------

void TrackAILine::Build(const VQVector* vertices, uint32_t vertexCount) {
  // Example: 12 vertices give n = 11. Points come from the x and y of vertices 0, 3, ..., 30; no
  // vertex lies past 11, since the count is not checked against 3n. The line is closed: the last
  // direction and length run from the final point back to point 0. With fewer than 6 vertices the
  // line stays empty with length 0.
  points.clear(), directions.clear(), lengths.clear(), convex.clear();
  length = 0.0f;
  if (!vertices || vertexCount < 6) return;
  const uint32_t n = vertexCount / 3 - 1;
  for (uint32_t k = 0; k < n; ++k) points.emplace_back(vertices[3 * k].x, vertices[3 * k].y);
  for (uint32_t k = 0; k < n; ++k) {
    VQVector2 d = points[(k + 1) % n] - points[k];
    const float len = d.Length();
    d.Normalize();
    directions.push_back(d);
    lengths.push_back(len);
    length += len;
  }
  // A point is marked when the turn from the previous direction into its own has a positive cross
  // product. Point 0 compares its direction with itself, so it is never marked.
  for (uint32_t k = 0; k < n; ++k) {
    const VQVector2& p = directions[k ? k - 1 : 0];
    const VQVector2& q = directions[k];
    convex.push_back(k > 0 && p.x * q.y - p.y * q.x > 0.0f ? 1 : 0);
  }
}

// ---- Track -------------------------------------------------------------------------------------

Track::Track() = default;

// Unload returns early on a track never loaded; the destructor calls ReleaseAll directly.
Track::~Track() { ReleaseAll(); }

// Messages longer than the buffer are cut by vsnprintf. Without an error hook the text is dropped.
void Track::Report(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (m_hooks.error) m_hooks.error(m_hooks.user, text);
}

// Same as Report, but sent to the log hook.
void Track::LogLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (m_hooks.log) m_hooks.log(m_hooks.user, text);
}

// Example: tracks folder "Tracks", track "oval" and suffix "_cams.ini" give
// "Tracks\\oval_cams.ini".
std::string Track::TrackFile(const char* suffix) const {
  return m_services.tracksFolder + "\\" + m_name + suffix;
}

// With load false the record is left as it is and the call counts as a success. The record is
// zeroed before the copy and then marked loaded through TW_LOADED. A failed read or check leaves
// the record untouched, and with it the zero marker that ReleaseAll left.
bool Track::ReadWeatherFile(uint8_t record[TRACK_WEATHER_SIZE], bool load, const char* path) {
  if (!load) return true;
  if (!record || !path) return false;
  std::vector<uint8_t> bytes;
  if (!ReadScrambled(path, bytes)) return false;
  // A short record is refused like a missing one (the caller names the file).
  if (bytes.size() < TRACK_WEATHER_SIZE) return false;
  if (std::string fault; !WeatherRecord_Check(bytes.data(), TRACK_WEATHER_SIZE, &fault)) {
    std::string bin = path;
    if (bin.size() >= 4) bin.replace(bin.size() - 4, 4, ".bin");
    VQlog_Printf(1, "Track weather file '%s' is damaged: %s", bin.c_str(), fault.c_str());
    return false;
  }
  std::memset(record, 0, TRACK_WEATHER_SIZE);
  std::memcpy(record, bytes.data(), std::min(bytes.size(), TRACK_WEATHER_SIZE));
  record[TW_LOADED] = 1;
  return true;
}

// The name under which the texture manager keeps a texture loaded by this name (it cuts the
// folder and the extension when told to), so that a substitute given it is found by the meshes
// that ask for the name.
static std::string CacheName(const VQTextureManager& tm, std::string name) {
  // Example with both cuts set: "sub\\Rain.tga" loses its folder to become "Rain.tga". At back = 4
  // a dot is found, giving "Rain". Only an extension of one to three characters after the dot is
  // cut.
  if (tm.m_cutFolder) {
    const size_t slash = name.rfind('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  if (tm.m_cutExtension) {
    for (size_t back = 2; back <= 4; ++back)
      if (name.size() >= back && name[name.size() - back] == '.') {
        name.resize(name.size() - back);
        break;
      }
  }
  return name;
}

// The texture manager's folder is left pointing at the track's own texture folder. A missing
// texture is looked for in the general texture folder only when fallback is set. When
// DescribeMissing reports false, the file is taken as present but unreadable, and the track
// folder's failure stands.
VQTexture* Track::LoadTrackTexture(const std::string& name, bool fallback) {
  VQTextureManager* tm = m_services.display ? m_services.display->m_textureManager : nullptr;
  if (!tm || name.empty()) return nullptr;
  const std::string trackTextures = m_services.textureFolder + "\\" + m_name;
  tm->SetFolder(trackTextures.c_str(), false);
  VQTexture* tex = tm->Load(name.c_str(), 0, true, true, 0x8000, 0x8000);
  std::string searched;
  if (!tex && fallback) {
    if (!tm->DescribeMissing(name.c_str(), &searched)) return nullptr;  // there, but damaged
    tm->SetFolder(m_services.textureFolder.c_str(), false);
    tex = tm->Load(name.c_str(), 0, true, true, 0x8000, 0x8000);
    if (!tex) SayMissingTexture(tm, name, searched, "the track goes without it");
    tm->SetFolder(trackTextures.c_str(), false);
  } else if (!tex) {
    SayMissingTexture(tm, name, searched, "the track goes without it");
  }
  return tex;
}

// `searched` carries the places an earlier attempt looked. The new ones are joined with " or ".
// When DescribeMissing has nothing to report, no line is logged.
void Track::SayMissingTexture(VQTextureManager* tm, const std::string& name, std::string searched,
                              const char* instead) {
  std::string here;
  if (!tm || !tm->DescribeMissing(name.c_str(), &here)) return;
  searched += searched.empty() ? here : " or " + here;
  LogLine("Texture '%s' not found: no file %s; %s", name.c_str(), searched.c_str(), instead);
}

// Loads into the track's texture group, so ReleaseAll's ReleaseGroup frees the texture. The
// caller's current group is put back afterwards.
VQTexture* Track::LoadEffectTexture(const char* name) {
  VQTextureManager* tm = m_services.display ? m_services.display->m_textureManager : nullptr;
  if (!tm || !name || !*name) return nullptr;
  const uint32_t group = tm->m_currentGroup;
  tm->m_currentGroup = kTrackTextureGroup;
  VQTexture* tex = LoadTrackTexture(name, true);
  tm->m_currentGroup = group;
  return tex;
}

// A track that is already loaded returns true without reading anything, whatever names are passed.
// m_loaded is set only after every step has succeeded.
bool Track::Load(const char* t, const char* w, float r) {
  if (m_loaded) return true;
  if (!t || !*t) return false;
  if (LoadSteps(t, w, r)) {
    m_loaded = 1;
    return true;
  }
  // A failed load keeps nothing: what the steps made is released, the texture manager's state
  // is restored and the global track pointer cleared.
  ReleaseAll();
  return false;
}

// ReleaseAll runs first so no earlier track's objects survive. g_track must be set before the
// terrain is built, because TerrainFilter reads the materials through it. The defaults below stand
// unless the settings file or the weather record overwrite them.
bool Track::LoadSteps(const char* t, const char* w, float r) {
  ReleaseAll();
  g_track = this;
  m_name = t;
  m_state = RACE_STATE_NONE;
  m_raceLength = 3;
  m_blinkPeriod = 0.3f;
  m_countdownImage = -1;
  m_shadowDirection = VQVector(1, 1, 1);
  m_shadowValues[0] = 0.0f;
  m_shadowValues[1] = 1.0f;
  if (m_services.sound) {
    m_soundSources = new VQGroupNode(0);
    m_soundSources->SetName("g_soundsources");
  }
  // m_samplingPushed records the push so that ReleaseAll can pop it if a step fails before the
  // database is read.
  VQTextureManager* tm = m_services.display ? m_services.display->m_textureManager : nullptr;
  const std::string trackTextures = m_services.textureFolder + "\\" + m_name;
  if (tm) {
    tm->SetFolder(trackTextures.c_str(), false);
    tm->PushSampling(VQWRAP_REPEAT, VQWRAP_REPEAT, m_services.magFilter, m_services.minFilter);
    m_samplingPushed = true;
    tm->m_currentGroup = kTrackTextureGroup;
    tm->SetLoadFactor(m_services.textureDivisor);
  }
  // Reads the whole settings record, not only the sounds. It overwrites the shadow direction and
  // values set just above. A loaded weather record overwrites them again further down.
  if (!LoadSoundSources(true, true)) return false;

  // Weather of this race.
  std::string binPath;
  // Example: w = "rain" on track "oval" gives "<tracks>\\oval_weather_rain.ini", read as the .bin
  // file. A failed read is silent here. The record then stays unloaded, no variant is picked and
  // the weather name stays empty.
  if (w) {
    m_weatherPath = TrackFile((std::string("_weather_") + w + ".ini").c_str());
    binPath = m_weatherPath.substr(0, m_weatherPath.size() - 4) + ".bin";
    if (ReadWeatherFile(m_weatherRecord, true, m_weatherPath.c_str()))
      LogLine("Loaded track weather file '%s'", binPath.c_str());
  }
  // ReleaseAll zeroes the record, so this byte is nonzero only after a successful read during this
  // load.
  const bool recordLoaded = m_weatherRecord[TW_LOADED] != 0;
  const uint32_t variants =
      recordLoaded
          ? std::min(Record_GetU32(m_weatherRecord, TW_VARIANT_COUNT), TRACK_WEATHER_VARIANTS)
          : 0;
  // r picks the variant by its odds, as in PickVariant's example. The chosen name must exist in
  // the weather table, or the load fails.
  const uint32_t variant = PickVariant(m_weatherRecord, TW_VARIANT_ODDS, variants, r);
  m_weatherName = variants ? Name32(m_weatherRecord, TW_VARIANT_NAMES + 32 * size_t(variant)) : "";
  m_weatherConfig =
      m_services.weather ? m_services.weather->m_weather.Find(m_weatherName.c_str()) : nullptr;
  if (!m_weatherConfig) {
    if (m_services.weather && !m_weatherName.empty())
      LogLine("The weather table '%s' holds no configuration '%s'", m_services.weather->m_weather.path.c_str(),
              m_weatherName.c_str());
    Report("Unknown weather type '%s' in track weather file '%s'", m_weatherName.c_str(),
           binPath.c_str());
    return false;
  }
  LogLine("Using weather config '%s'", m_weatherName.c_str());
  const uint8_t* config = m_weatherConfig;
  // The rain type gets its own random number. m_services.weather is not null here, because the
  // config was found through it.
  const uint32_t rainCount = std::min(Record_GetU32(config, WC_RAIN_COUNT), kConfigMaxVariants);
  if (rainCount) {
    const float r2 = NextRandom01();
    const std::string rain = Name32(
        config, WC_RAIN_NAMES + 32 * size_t(PickVariant(config, WC_RAIN_ODDS, rainCount, r2)));
    m_rainConfig = m_services.weather->m_rain.Find(rain.c_str());
    if (!m_rainConfig)
      Report("Unknown rain type '%s'", rain.c_str());
    else
      LogLine("Using rain config '%s'", rain.c_str());
  }
  // A thunder type missing from the table is reported and skipped. m_thunderCount counts only
  // those found, and ReleaseAll resets it.
  const uint32_t thunderCount =
      std::min(Record_GetU32(config, WC_THUNDER_COUNT), TRACK_MAX_THUNDER);
  for (uint32_t i = 0; i < thunderCount; ++i) {
    const std::string name = Name32(config, WC_THUNDER_NAMES + 32 * size_t(i));
    const uint8_t* found = m_services.weather->m_thunder.Find(name.c_str());
    if (!found) {
      Report("Unknown thunder type '%s'", name.c_str());
      continue;
    }
    m_thunder[m_thunderCount++] = found;
    LogLine("Using thunder config '%s'", name.c_str());
  }
  // The textures put in place of others by the track's weather record and its weather.
  std::vector<const VQTexture*> substituted;
  if (recordLoaded) {
    // Loads `to` and renames it under the cache name of `from`, so meshes that ask for `from` get
    // it. tm is only used when a texture came back, which needs tm. Only a substitute with a
    // different name is recorded and logged; the environment passes the same name twice and is
    // just loaded.
    auto substitute = [&](const std::string& from, const std::string& to, bool fallback) {
      if (from.empty()) return static_cast<VQTexture*>(nullptr);
      VQTexture* tex = LoadTrackTexture(to, fallback);
      if (tex && !from.empty()) tm->SetName(tex, CacheName(*tm, from).c_str());
      if (tex && from != to) {
        substituted.push_back(tex);
        LogLine("Texture '%s' stands in for '%s'", to.c_str(), from.c_str());
      }
      return tex;
    };
    // The record's substitutions are looked for in the track folder only. Those of the weather
    // config may fall back to the general texture folder.
    const uint32_t n =
        std::min(Record_GetU32(m_weatherRecord, TW_SUBST_COUNT), TRACK_SUBSTITUTIONS);
    for (uint32_t i = 0; i < n; ++i)
      substitute(Name32(m_weatherRecord, TW_SUBST_FROM + 32 * size_t(i)),
                 Name32(m_weatherRecord, TW_SUBST_TO + 32 * size_t(i)), false);
    const uint32_t m = std::min(Record_GetU32(config, WC_SUBST_COUNT), kConfigMaxSubstitutions);
    for (uint32_t i = 0; i < m; ++i)
      substitute(Name32(config, WC_SUBST_FROM + 32 * size_t(i)),
                 Name32(config, WC_SUBST_TO + 32 * size_t(i)), true);
    const std::string environment = Name32(config, WC_ENVIRONMENT);
    m_environment = substitute(environment, environment, true);
    // The weather record's sun and shadow values replace those taken from the settings file.
    m_sunDirection = GetVector(m_weatherRecord, TW_SUN_DIRECTION);
    m_shadowDirection = GetVector(m_weatherRecord, TW_SHADOW_DIRECTION);
    m_shadowValues[0] = Record_GetF32(m_weatherRecord, TW_SHADOW_VALUES);
    m_shadowValues[1] = Record_GetF32(m_weatherRecord, TW_SHADOW_VALUES + 4);
  }

  // The scene database at the detail level, falling back to "high".
  m_detail = std::min<uint32_t>(m_services.detail, TRACK_DETAIL_HIGH);
  std::string path = TrackFile((std::string("_") + g_trackDetailNames[m_detail] + ".vqo").c_str());
  if (!VQfile_Exists(path.c_str())) {
    m_detail = TRACK_DETAIL_HIGH;
    path = TrackFile("_high.vqo");
  }
  if (m_services.display) {
    m_database = m_services.display->ReadSceneFile(path.c_str(), 1, 0);
  } else {
    VQNode* root = nullptr;
    if (VQscene_LoadFile(&root, path.c_str(), nullptr, 0, false)) m_database = root;
  }
  if (!m_database) {
    Report("Cannot load track database '%s'", path.c_str());
    return false;
  }
  LogLine("Loaded track database '%s' (detail %s)", path.c_str(), g_trackDetailNames[m_detail]);
  // Undoes the texture state set for the database. Later loads set the track group again where
  // they need it.
  if (tm) {
    tm->PopSampling();
    m_samplingPushed = false;
    tm->SetLoadFactor(1);
    tm->m_currentGroup = 0;
  }

  // The scene: fog below the sun light, the sky domes outside it.
  m_scene = new VQRootNode(0);
  m_scene->SetName("track");
  // A database without a "g_main" node becomes the main node itself and takes that name.
  m_main = m_database->FindByName("g_main");
  if (!m_main) {
    m_main = m_database;
    m_database->SetName("g_main");
  }
  // A node named l_sun that is not a light counts as no sun.
  m_sun = static_cast<VQLightNode*>(m_database->FindByName("l_sun"));
  if (m_sun && m_sun->m_type != VQNODE_LIGHT) m_sun = nullptr;
  const bool fog = Record_GetU32(config, WC_FOG) != 0;
  m_scene->SetChild(m_database);
  // The result is sun → g_sky → {x_dome, m_dome02, f_fog → the sun's former child}. A dome that is
  // the former child itself is left under the fog. Without fog or a sun the database stays as it
  // is.
  if (fog && m_sun) {
    m_fog = new VQFogNode(0);
    m_fog->SetName("f_fog");
    m_fog->m_colour =
        VQColor(Record_GetF32(config, WC_FOG_COLOUR), Record_GetF32(config, WC_FOG_COLOUR + 4),
                Record_GetF32(config, WC_FOG_COLOUR + 8), 1.0f);
    m_fog->m_mode = 1;
    m_fog->m_start = Record_GetF32(config, WC_FOG_START);
    m_fog->m_end = Record_GetF32(config, WC_FOG_END);
    VQNode* below = m_sun->GetChild();
    if (below) m_sun->RemoveChild(below);
    auto* skies = new VQGroupNode(0);
    skies->SetName("g_sky");
    for (const char* dome : {"x_dome", "m_dome02"}) {
      VQNode* d = m_database->FindByName(dome);
      if (d && d != below) {
        d->Detach();
        skies->AddChild(d);
      }
    }
    skies->AddChild(m_fog);
    if (below) m_fog->SetChild(below);
    m_sun->SetChild(skies);
  }
  // Runs after the restructuring, so the moved domes are sorted too.
  m_scene->Visit(SortVisitor, nullptr);
  // Example: sun colour (1,1,1) gives ambient (0.45, 0.45, 0.5). The light's direction is the
  // normalised shadow direction, whichever source last set it.
  const VQColor sun{Record_GetF32(config, WC_SUN_COLOUR), Record_GetF32(config, WC_SUN_COLOUR + 4),
                    Record_GetF32(config, WC_SUN_COLOUR + 8), 1.0f};
  if (m_sun) {
    m_sun->m_diffuse = sun;
    m_sun->m_ambient = VQColor(sun.r * 0.45f, sun.g * 0.45f, sun.b * 0.5f, 1.0f);
    VQVector d = m_shadowDirection;
    d.Normalize();
    m_sun->m_direction = d;
  }
  const VQColor dome{Record_GetF32(config, WC_DOME_COLOUR),
                     Record_GetF32(config, WC_DOME_COLOUR + 4),
                     Record_GetF32(config, WC_DOME_COLOUR + 8), 1.0f};
  // The first material slot of each dome loses its diffuse colour and glows in the dome colour
  // instead.
  for (const char* name : {"m_dome", "m_dome02"}) {
    VQNode* n = m_scene->FindByName(name);
    if (n && n->m_type == VQNODE_GEOSET) {
      VQMattable* table = static_cast<VQGeosetNode*>(n)->m_table;
      if (table && table->m_count && table->m_slots[0]) {
        table->m_slots[0]->m_diffuse = VQColor(0, 0, 0, 1);
        table->m_slots[0]->m_emission = dome;
      }
      // The domes stand behind everything: drawn after the rest, they are shaded only where
      // the sky shows (a dome of transparent materials is deferred with those anyway).
      if (VQGeoset* g = static_cast<VQGeosetNode*>(n)->m_geoset)
        for (uint32_t i = 0; i < g->m_levelCount; ++i)
          if (g->m_meshes[i]) g->m_meshes[i]->m_flags |= VQMESH_BACKGROUND;
    }
  }
  // A zero reflection byte in the config disables both the reflection group and the second dome.
  if (!config[WC_REFLECTION]) {
    for (const char* name : {"g_reflection", "m_dome02"})
      if (VQNode* n = m_scene->FindByName(name)) n->m_enabled = 0;
  }
  // A second stage that now shows a substituted picture without alpha hides nothing: its
  // material is drawn opaque (the tables' transparent flags are recomputed below).
  if (recordLoaded && !substituted.empty()) {
    for (VQMaterial* m = VQmaterial_LibraryHead(); m; m = m->m_next) {
      if (m->m_stageCount < 2) continue;
      const VQTexture* t = m->m_stages[1].m_texture;
      if (!t || VQPixelFormat_HasAlpha(t->m_format) ||
          std::find(substituted.begin(), substituted.end(), t) == substituted.end())
        continue;
      m->m_opacity = 1.0f;
      m->m_srcBlend = VQBLEND_ONE;
      m->m_dstBlend = VQBLEND_ZERO;
      LogLine("Material '%s' drawn opaque: its second stage shows the substituted '%s'",
              m->m_name ? m->m_name : "", m->m_stages[1].m_textureName ? m->m_stages[1].m_textureName : "");
    }
  }
  m_scene->Visit(TransparencyVisitor, nullptr);

  // Collision terrain: from its cache, else built over the scene and saved.
  m_terrain = new VQTerrainTree();
  const std::string cache =
      TrackFile((std::string("_") + g_trackDetailNames[m_detail] + ".vqt").c_str());
  m_terrainFromCache = m_terrain->Read(cache.c_str());
  if (!m_terrainFromCache) {
    // A cache that is there but cannot be read is replaced, and the log says so.
    if (VQfile_Exists(cache.c_str()))
      LogLine("Terrain cache '%s' cannot be read (error %d): the terrain is built anew",
              cache.c_str(), int(g_VQerror));
    if (!m_terrain->BuildFromScene(m_scene, TerrainFilter, false, 32, 8)) {
      Report("Cannot build the terrain of track '%s'", m_name.c_str());
      return false;
    }
    if (m_terrain->Write(cache.c_str()))
      LogLine("Terrain cache '%s' written (%u triangles)", cache.c_str(),
              m_terrain->GetTriangleCount());
    else
      LogLine("Terrain cache '%s' cannot be written (error %d)", cache.c_str(), int(g_VQerror));
  }
  // One normal per terrain triangle, in triangle order. Flat triangles point straight up.
  m_groundNormals.resize(m_terrain->GetTriangleCount());
  for (uint32_t i = 0; i < m_terrain->GetTriangleCount(); ++i) {
    const VQTerrainTriangle& t = m_terrain->GetTriangles()[i];
    m_groundNormals[i] = t.IsFlat() ? VQVector(0, 0, 1) : t.normal;
    m_groundNormals[i].Normalize();
  }
  // The meta markers' textures go with the track's texture group too.
  if (tm) tm->m_currentGroup = kTrackTextureGroup;
  const bool meta = LoadMeta();
  if (tm) tm->m_currentGroup = 0;
  if (!meta) return false;
  // The countdown image is set back to none after the meta load.
  m_countdownImage = -1;
  // The weather's environment texture, for the podium objects (HoldPodiumObjects hands it to
  // the weather database once they are held, on the thread that draws them).
  if (!m_environment) {
    if (tm) tm->m_currentGroup = kTrackTextureGroup;
    m_environment = LoadTrackTexture(Name32(config, WC_ENVIRONMENT), true);
    if (tm) tm->m_currentGroup = 0;
  }
  // Every podium place is a transform node under g_podium, which ReleaseAll destroys.
  m_podiumGroup = new VQGroupNode(0);
  m_podiumGroup->SetName("g_podium");
  for (auto*& place : m_podiumPlaces) {
    place = new VQTransformNode(0);
    m_podiumGroup->AddChild(place);
  }
  if (!LoadCameras(true)) return false;
  if (VQNode* meta = m_scene->FindByName("g_meta")) meta->m_enabled = 0;
  CollectScenery(m_main, &m_sceneryMeshes);
  // The sound sources join the scene only here. ReleaseAll tells whether to destroy them
  // separately by whether they have a parent.
  if (m_soundSources) {
    m_main->AddChild(m_soundSources);
  }
  if (VQNode* flare = m_scene->FindByName("m_sunflare")) flare->m_enabled = 0;

  // A physics step that is not positive falls back to 0.005.
  m_world = new VQCollisionWorld();
  m_world->m_subStep = m_services.physicsStep > 0.0f ? m_services.physicsStep : 0.005f;
  m_world->SetThreadCount(m_services.physicsThreads);
  m_world->m_alwaysThreads = m_services.physicsThreadsFixed;
  m_world->SetTrackQuery(SweepQuery);
  m_world->SetTrackNearQueries(NearQuery, NearSweep);
  m_contacts.clear();
  // One contact entry per collision material, in the same order. The material index that
  // TerrainFilter gives a triangle therefore names its contact too.
  if (m_services.materials)
    for (const CollisionMaterial& m : *m_services.materials)
      m_contacts.push_back(TrackContactFromMaterial(m));

  // Needs the checkpoints LoadMeta made, so it must come after LoadMeta. The captureless lambda
  // converts to the plain callback and forwards each event to Raise through `user`.
  m_tracker = new RaceTracker(TRACK_MAX_PLAYERS, m_checkpoints, m_checkpointCount, 0);
  m_tracker->SetLapCallback(LapCallback, this);
  m_tracker->SetEventCallback(
      [](int32_t event, TrackRacer* racer, int32_t argument, void* user) {
        static_cast<Track*>(user)->Raise(event, racer, argument);
      },
      this);
  m_tracker->m_positionBase = 0;
  m_tracker->ResetAll();

  // Each lookup is by material name and may give null.
  m_red = VQmaterial_LibraryFind("rood");
  m_orange = VQmaterial_LibraryFind("oranje");
  m_green = VQmaterial_LibraryFind("groen");

  // The checkpoint texture is loaded with clamped, linear sampling in the track group. The
  // sampling is popped again afterwards.
  if (tm) {
    tm->PushSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_LINEAR, VQFILTER_LINEAR);
    tm->m_currentGroup = kTrackTextureGroup;
    m_checkpointTexture = tm->Load("XT_checkpoint.tga", 0, true, true, 0x8000, 0x8000);
    if (m_checkpointTexture)
      m_checkpointTexture->SetSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_LINEAR,
                                       VQFILTER_LINEAR);
    tm->m_currentGroup = 0;
    tm->PopSampling();
  }
  // Paths are relative to the texture folder. Without a weather record the default
  // "<track>\\Shadowmap.tga" is used. The second map needs the config byte, a loaded record and a
  // non-empty name. The folder is left at the cars' maps folder, as ReleaseAll also leaves it.
  VQTextureManager* sm = m_services.software ? m_services.software->m_textureManager : nullptr;
  if (sm) {
    sm->SetFolder(m_services.textureFolder.c_str(), false);
    const std::string shadow = recordLoaded ? m_name + "\\" + Name32(m_weatherRecord, TW_SHADOW_MAP)
                                            : m_name + "\\Shadowmap.tga";
    m_shadowMap = sm->Load(shadow.c_str(), 0, true, true, 0x8000, 0x8000);
    if (!m_shadowMap) SayMissingTexture(sm, shadow, "", "the cars cast no track shadows");
    if (config[WC_SECOND_MAP] && recordLoaded) {
      const std::string second = Name32(m_weatherRecord, TW_SECOND_MAP);
      if (!second.empty()) {
        m_secondMap = sm->Load((m_name + "\\" + second).c_str(), 0, true, true, 0x8000, 0x8000);
        if (!m_secondMap)
          SayMissingTexture(sm, m_name + "\\" + second, "", "the track goes without its second map");
      }
    }
    sm->SetFolder(m_services.mapsCarsFolder.c_str(), false);
  }
  return true;
}

// Example: stored values (5, 10, 80) give stiffness 1000, damping 1600 and friction 0.8.
VQContactMaterial TrackContactFromMaterial(const CollisionMaterial& m) {
  // The stored values are scaled to whole numbers: stiffness in 200 N/m, damping in 160 N s/m
  // and the friction coefficient in hundredths.
  return VQContactMaterial{float(m.values[0]) * 200.0f, float(m.values[1]) * 160.0f,
                           float(m.values[2]) * 0.01f};
}

// The checks are chained with &&, so `fault` holds only the first one found. The float range from
// 12 to 80 covers (80 − 12) / 4 = 17 floats, from the shadow direction through the sun direction.
// The pad byte after the three map flags must be zero.
bool TrackSettings_Check(const uint8_t* r, std::string* fault) {
  const float big = TRACK_MAX_VALUE;
  bool ok = Record_CheckU32(r, SET_TRACK_NUMBER, 0, TRACK_MAX_NUMBER, "track number", fault) &&
            Record_CheckU32(r, SET_FLAG, 0, 1, "flag", fault) &&
            Record_CheckFloats(r, SET_SHADOW_DIRECTION, (SET_MAP_NAMES - SET_SHADOW_DIRECTION) / 4,
                               -big, big, "shadow, sun or distance value", fault) &&
            Record_CheckFloats(r, SET_MAP_VECTORS, 6, -big, big, "map vector", fault) &&
            Record_CheckZero(r, SET_MAP_BYTES + 3, 1, "unused bytes", fault) &&
            Record_CheckFloats(r, SET_MAP_VECTORS2, 6, -big, big, "map vector", fault) &&
            Record_CheckFloats(r, SET_MAP_POINTS, 3 * 2 * TRACK_MAP_POINTS, -big, big, "map point",
                               fault);
  // The comma expression records the fault and then yields false, which stops the chain.
  for (size_t i = 0; ok && i < 3; ++i)
    ok = Record_CheckName(r, SET_MAP_NAMES + 256 * i, 256, "map name", fault) &&
         (r[SET_MAP_BYTES + i] <= 1 ||
          (Record_AddFault(fault, "%s (at %zu) is %.0f", "map flag", SET_MAP_BYTES + i,
                           double(r[SET_MAP_BYTES + i])),
           false)) &&
         Record_CheckU32(r, SET_MAP_WORDS + 8 * i, 0, TRACK_MAX_MAP_SIZE, "map size", fault) &&
         Record_CheckU32(r, SET_MAP_WORDS + 8 * i + 4, 0, TRACK_MAX_MAP_SIZE, "map size", fault);
  // A count beyond the record's room is a count no track can have.
  ok = ok &&
       Record_CheckU32(r, SET_SOUND_COUNT, 0, TRACK_MAX_SOUND_EVENTS, "sound event count", fault);
  // Slots up to the count are checked field by field. Every slot past it must be all zero.
  const uint32_t events = std::min(Record_GetU32(r, SET_SOUND_COUNT), TRACK_MAX_SOUND_EVENTS);
  for (uint32_t k = 0; ok && k < TRACK_MAX_SOUND_EVENTS; ++k) {
    const size_t e = SET_SOUND_EVENTS + TRACK_SOUND_EVENT_SIZE * k;
    if (k >= events) {
      ok = Record_CheckZero(r, e, TRACK_SOUND_EVENT_SIZE, "unused sound event", fault);
      continue;
    }
    ok = Record_CheckU32(r, e, 0, TRACK_MAX_SOUND_KIND, "sound event kind", fault) &&
         Record_CheckFloats(r, e + 4, 7, -big, big, "sound event value", fault) &&
         Record_CheckName(r, e + 40, 64, "sound event name", fault);
  }
  return ok;
}

// The 6 floats at 44 cover values1 and vector1. The 25 at 112 cover values2, vector2, the matrix
// and vector3, which together end at 212.
bool TrackCamera_Check(const uint8_t* r, std::string* fault) {
  const float big = TRACK_MAX_VALUE;
  return Record_CheckName(r, 0, 32, "camera name", fault) &&
         Record_CheckU32(r, 40, 0, 1, "camera flag", fault) &&
         Record_CheckFloats(r, 44, 6, -big, big, "camera value", fault) &&
         Record_CheckName(r, 68, 32, "camera target", fault) &&
         Record_CheckFloats(r, 100, 2, -big, big, "camera interval", fault) &&
         Record_CheckFloats(r, 112, 25, -big, big, "camera value", fault);
}

// Fails on a missing, short or damaged file, and LoadSteps then fails too. With make false, the
// map names are cleared and no sound events are made. Split-screen mode, or a track without a
// sound-source group, also gets no events.
bool Track::LoadSoundSources(bool load, bool make) {
  const std::string path = TrackFile(".ini");
  if (!load) return true;
  std::vector<uint8_t> bytes;
  const std::string bin = path.substr(0, path.size() - 4) + ".bin";
  if (!ReadScrambled(path, bytes)) {
    Report("Cannot read track file '%s' (error %d)", bin.c_str(), int(g_VQerror));
    return false;
  }
  if (bytes.size() < TRACK_SETTINGS_SIZE) {
    Report("Track file '%s' is too short (%zu of %zu bytes)", bin.c_str(), bytes.size(), TRACK_SETTINGS_SIZE);
    return false;
  }
  const uint8_t* r = bytes.data();
  if (std::string fault; !TrackSettings_Check(r, &fault)) {
    Report("Track file '%s' is damaged: %s", bin.c_str(), fault.c_str());
    return false;
  }
  m_trackNumber = Record_GetU32(r, SET_TRACK_NUMBER);
  m_settingsValue2 = Record_GetU32(r, SET_VALUE2);
  m_settingsFlag = r[SET_FLAG];
  m_shadowDirection = GetVector(r, SET_SHADOW_DIRECTION);
  m_shadowValues[0] = Record_GetF32(r, SET_SHADOW_VALUES);
  m_shadowValues[1] = Record_GetF32(r, SET_SHADOW_VALUES + 4);
  for (int i = 0; i < 2; ++i) {
    m_shadowOffset[i] = Record_GetF32(r, SET_SHADOW_OFFSET + 4 * size_t(i));
    m_shadowScale[i] = Record_GetF32(r, SET_SHADOW_SCALE + 4 * size_t(i));
    m_secondOffset[i] = Record_GetF32(r, SET_SECOND_OFFSET + 4 * size_t(i));
    m_secondScale[i] = Record_GetF32(r, SET_SECOND_SCALE + 4 * size_t(i));
  }
  m_aiDistance = Record_GetF32(r, SET_AI_DISTANCE);
  m_sunDirection = GetVector(r, SET_SUN_DIRECTION);
  m_mapNamesMade = make;
  for (size_t i = 0; i < 3; ++i) {
    char name[257];
    Record_GetName(name, sizeof name, r, SET_MAP_NAMES + 256 * i, 256);
    m_mapNames[i] = make ? name : "";
    m_mapVectors[i][0] = Record_GetF32(r, SET_MAP_VECTORS + 8 * i);
    m_mapVectors[i][1] = Record_GetF32(r, SET_MAP_VECTORS + 8 * i + 4);
    m_mapBytes[i] = r[SET_MAP_BYTES + i];
    m_mapWords[i][0] = Record_GetU32(r, SET_MAP_WORDS + 8 * i);
    m_mapWords[i][1] = Record_GetU32(r, SET_MAP_WORDS + 8 * i + 4);
    m_mapVectors2[i][0] = Record_GetF32(r, SET_MAP_VECTORS2 + 8 * i);
    m_mapVectors2[i][1] = Record_GetF32(r, SET_MAP_VECTORS2 + 8 * i + 4);
  }
  // The point lists have room for 16 points each: a larger count is cut there.
  m_mapPointCount = std::min(Record_GetU32(r, SET_MAP_POINT_COUNT), TRACK_MAP_POINTS);
  for (size_t i = 0; i < 3; ++i)
    for (size_t k = 0; k < m_mapPointCount; ++k) {
      m_mapPoints[i][k][0] = Record_GetF32(r, SET_MAP_POINTS + 128 * i + 8 * k);
      m_mapPoints[i][k][1] = Record_GetF32(r, SET_MAP_POINTS + 128 * i + 8 * k + 4);
    }
  m_soundEventCount = 0;
  // The count is reset before the early return, so a settings load without events leaves none.
  if (!make || !m_soundSources || m_services.gameMode == GAME_MODE_SPLIT) return true;
  // The record has room for 50 events: a larger count is cut there.
  const uint32_t count = std::min(Record_GetU32(r, SET_SOUND_COUNT), TRACK_MAX_SOUND_EVENTS);
  uint32_t nextGroup = 1;
  // A skipped event does not advance m_soundEventCount. The next event reuses the slot, which is
  // reset first. Example: "engine.wav" becomes "engine.vqw"; a name of fewer than four characters,
  // or a kind above 5, is dropped. Kind-1 events named "crowd", "birds", "crowd" get groups 1, 2,
  // 1.
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* e = r + SET_SOUND_EVENTS + TRACK_SOUND_EVENT_SIZE * k;
    TrackSoundEventRecord& s = m_soundEvents[m_soundEventCount];
    s = TrackSoundEventRecord();
    s.kind = Record_GetU32(e, 0);
    s.position = GetVector(e, 4);
    s.volume = Record_GetF32(e, 16);
    s.range = Record_GetF32(e, 20);
    s.delay = Record_GetF32(e, 24);
    s.interval = Record_GetF32(e, 28);
    s.repeat = Record_GetU32(e, 32);
    s.playMode = Record_GetU32(e, 36);
    Record_GetName(s.sound, sizeof s.sound, e, 40, 64);
    const size_t len = std::strlen(s.sound);
    if (len < 4 || s.kind > 5) continue;  // an event without a sound file name is skipped
    std::memcpy(s.sound + len - 4, ".vqw", 4);
    if (s.kind == 1) {
      // The group of the first earlier event with the same sound (0 for another kind), else the
      // next free group number.
      bool named = false;
      for (uint32_t j = 0; j < m_soundEventCount && !named; ++j)
        if (strcasecmp(m_soundEvents[j].sound, s.sound) == 0) {
          named = true;
          s.group = m_soundEvents[j].group;
        }
      if (!named) s.group = nextGroup++;
    }
    ++m_soundEventCount;
  }
  return true;
}

// All records are checked before any is made, so a damaged file adds no cameras. A failed
// allocation leaves the cameras made so far in m_cameras; Load's failure path frees them through
// ReleaseAll.
bool Track::LoadCameras(bool load) {
  const std::string path = TrackFile("_cams.ini");
  if (!load) return true;
  std::vector<uint8_t> bytes;
  const std::string bin = path.substr(0, path.size() - 4) + ".bin";
  if (!ReadScrambled(path, bytes)) {
    Report("Cannot read camera file '%s' (error %d)", bin.c_str(), int(g_VQerror));
    return false;
  }
  const size_t n = bytes.size() / TRACK_CAMERA_SIZE;
  if (bytes.size() % TRACK_CAMERA_SIZE != 0)
    LogLine("Camera file '%s' ends in a partial record (%zu bytes): its %zu whole cameras are used", bin.c_str(),
            bytes.size() % TRACK_CAMERA_SIZE, n);
  if (n > TRACK_MAX_CAMERAS) {
    Report("Too many cameras in '%s' (%u, at most %u)", path.c_str(), unsigned(n),
           unsigned(TRACK_MAX_CAMERAS));
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (std::string fault; !TrackCamera_Check(bytes.data() + i * TRACK_CAMERA_SIZE, &fault)) {
      Report("Camera file '%s' is damaged: camera %zu: %s", bin.c_str(), i + 1, fault.c_str());
      return false;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    auto* c = new (std::nothrow) TrackCameraRecord;
    if (!c) return false;
    c->Parse(bytes.data() + i * TRACK_CAMERA_SIZE, TRACK_CAMERA_SIZE);
    m_cameras[m_cameraCount++] = c;
  }
  return true;
}

// m_metaRoot owns the meta scene until ReleaseAll destroys it. Each point list stops at its first
// missing or malformed marker, so the numbers must run on from 01 without a gap.
bool Track::LoadMeta() {
  const std::string path = TrackFile("_meta.vqo");
  VQNode* root = nullptr;
  if (m_services.display) {
    root = m_services.display->ReadSceneFile(path.c_str(), 1, 0);
  } else if (!VQscene_LoadFile(&root, path.c_str(), nullptr, 0, false)) {
    root = nullptr;
  }
  if (!root) {
    Report("Cannot load track meta database '%s'", path.c_str());
    return false;
  }
  m_metaRoot = root;
  m_colliderNode = root->FindByName("g_colliders");
  char name[64];
  struct PointList {
    const char* format;
    TrackPoint* points;
    uint32_t* count;
    uint32_t capacity;
  };
  const PointList lists[4] = {{"m_meta_gridpos%d%d", m_grid, &m_gridCount, TRACK_MAX_POINTS},
                              {"m_meta_pitpos%d%d", m_pit, &m_pitCount, TRACK_MAX_POINTS},
                              {"m_meta_podiumpos%d%d", m_podium, &m_podiumCount, TRACK_MAX_POINTS},
                              {"m_meta_prizepos%d%d", m_prize, &m_prizeCount, TRACK_MAX_PRIZES}};
  for (const PointList& l : lists) {
    *l.count = 0;
    for (uint32_t n = 1; n <= l.capacity; ++n) {
      // Example: n = 1 gives "m_meta_gridpos01", and n = 12 gives "m_meta_gridpos12".
      std::snprintf(name, sizeof name, l.format, n / 10, n % 10);
      VQNode* marker = root->FindByName(name);
      if (!marker || !MarkerPoint(marker, &l.points[*l.count])) break;
      MarkMarker(marker);
      ++*l.count;
    }
  }
  // Computer-driver lines: the marker names carry two digits, so at most 10 (01 to 10 do not fit
  // the single-digit pattern beyond 09; the table holds 10).
  for (uint32_t n = 1; n <= TRACK_MAX_AI_LINES; ++n) {
    // Example: n = 10 gives "m_meta_aii10". The lines stop at the first number without a marker or
    // positions.
    std::snprintf(name, sizeof name, "m_meta_aii%1d%1d", n / 10, n % 10);
    VQMesh* m = FirstMesh(root->FindByName(name));
    if (!m || !m->m_positions) break;
    auto* line = new TrackAILine;
    line->Build(m->m_positions, m->m_vertexCount);
    m_aiLines[m_aiLineCount++] = line;
  }
  for (uint32_t n = 1; n <= TRACK_MAX_CHECKPOINTS; ++n) {
    // The trailing wildcard lets a checkpoint name carry a suffix. Only the first match in visit
    // order is used.
    std::snprintf(name, sizeof name, "m_meta_checkpoint%d%d*", n / 10, n % 10);
    NameSearch search{name, nullptr, nullptr};
    root->Visit(FindPattern, &search);
    VQMesh* m = FirstMesh(search.found);
    if (!m || m->m_vertexCount < 4 || !m->m_positions) break;
    auto* c = new TrackCheckpoint;
    c->SetEnds(m->m_positions[0].x, m->m_positions[0].y, m->m_positions[3].x, m->m_positions[3].y);
    const char* nodeName = search.found->m_name;
    const size_t len = std::strlen(nodeName);
    // Checkpoint 1 is kind 1. Any other is kind 0 when its name ends in the last digit of its
    // number, else kind 2. Example: "m_meta_checkpoint03" gives 0, and "m_meta_checkpoint03b"
    // gives 2.
    c->kind = n == 1 ? 1 : (len && nodeName[len - 1] == char('0' + n % 10) ? 0 : 2);
    VQVector2 at;
    uint32_t segment = 0;
    if (IntersectAILine(0, VQVector2(c->a[0], c->a[1]), VQVector2(c->b[0], c->b[1]), &at,
                        &segment)) {
      c->segment = segment;
      const TrackAILine& l0 = *m_aiLines[0];
      const float len0 = l0.lengths[segment];
      c->fraction = len0 > 0 ? (at - l0.points[segment]).Length() / len0 : 0.0f;
    }
    MarkMarker(search.found);
    m_checkpoints[m_checkpointCount++] = c;
  }
  m_aiBorders = new VQGroupNode(0);
  m_aiBorders->SetName("m_ai_borders");
  std::vector<VQNode*> borders;
  // The pattern also matches the "m_meta_aiiNN" line markers. They are detached into the border
  // group along with the rest.
  NameSearch all{"m_meta_ai*", nullptr, &borders};
  root->Visit(FindPattern, &all);
  for (VQNode* b : borders) {
    if (b == m_aiBorders) continue;
    b->Detach();
    // A node the group refuses has already been detached from the meta scene, so it is destroyed
    // here.
    if (!m_aiBorders->AddChild(b)) {
      VQNode::Destroy(b);
      continue;
    }
    MarkMarker(b);
  }
  IndexBorderEdges();
  return true;
}

// A failed load has already released everything, and m_loaded stays 0, so Unload does nothing
// then.
void Track::Unload() {
  if (!m_loaded) return;
  ReleaseAll();
}

// Every pointer is cleared after it is freed, and every count is reset. A later LoadSteps starts
// from this state.
void Track::ReleaseAll() {
  VQTextureManager* tm = m_services.display ? m_services.display->m_textureManager : nullptr;
  VQTextureManager* sm = m_services.software ? m_services.software->m_textureManager : nullptr;
  // A sampling state is still pushed only when a load failed before its database was read.
  if (tm && m_samplingPushed) tm->PopSampling();
  m_samplingPushed = false;
  if (tm) {
    tm->SetLoadFactor(1);
    tm->m_currentGroup = 0;
  }
  if (sm) {
    if (m_shadowMap) sm->Release(m_shadowMap);
    if (m_secondMap) sm->Release(m_secondMap);
    // The software folder is put back only when a load had begun, which m_name shows.
    if (!m_name.empty()) sm->SetFolder(m_services.mapsCarsFolder.c_str(), false);
  }
  m_shadowMap = m_secondMap = nullptr;
  m_weatherPath.clear();
  // The border meshes were detached from the meta scene into m_aiBorders. They are destroyed
  // separately below.
  if (m_metaRoot) VQNode::Destroy(m_metaRoot);
  m_metaRoot = m_colliderNode = nullptr;
  if (tm && m_checkpointTexture) tm->Release(m_checkpointTexture);
  m_checkpointTexture = nullptr;
  m_environment = nullptr;  // goes with the track's texture group
  delete m_tracker;
  m_tracker = nullptr;
  delete m_world;
  m_world = nullptr;
  m_contacts.clear();
  m_soundEventCount = 0;
  if (m_aiBorders) VQNode::Destroy(m_aiBorders);
  m_aiBorders = nullptr;
  for (uint32_t i = 0; i < m_aiLineCount; ++i) delete m_aiLines[i];
  m_aiLineCount = 0;
  for (uint32_t i = 0; i < m_cameraCount; ++i) delete m_cameras[i];
  m_cameraCount = 0;
  delete m_terrain;
  m_terrain = nullptr;
  m_groundNormals.clear();
  m_borderEdges.clear();
  m_borderBlocks.clear();
  HoldPodiumObjects(nullptr);  // the game's objects go back where they came from
  if (m_podiumGroup) VQNode::Destroy(m_podiumGroup);
  m_podiumGroup = nullptr;
  for (auto*& p : m_podiumPlaces) p = nullptr;
  // The sound-source group joins the scene late in the load: a load that failed before leaves
  // it on its own.
  if (m_soundSources && !m_soundSources->m_parent) VQNode::Destroy(m_soundSources);
  // The scene holds the database as its child. Only when the load stopped before the scene was
  // made is the database destroyed on its own.
  if (m_scene) {
    VQNode::Destroy(m_scene);
  } else if (m_database) {
    VQNode::Destroy(m_database);
  }
  m_scene = nullptr;
  m_database = m_main = nullptr;
  m_sceneryMeshes.clear();
  m_soundSources = nullptr;
  m_fog = nullptr;
  m_sun = nullptr;
  for (uint32_t i = 0; i < m_checkpointCount; ++i) delete m_checkpoints[i];
  m_checkpointCount = 0;
  for (auto& n : m_mapNames) n.clear();
  // Frees every texture loaded in the track group, m_environment and the effect textures among
  // them.
  if (tm) tm->ReleaseGroup(kTrackTextureGroup);
  m_playerCount = 0;
  m_gridCount = m_pitCount = m_podiumCount = m_prizeCount = 0;
  m_weatherConfig = m_rainConfig = nullptr;
  m_thunderCount = 0;
  // Zeroing clears TW_LOADED, so a later load counts a weather record only if it reads one itself.
  std::memset(m_weatherRecord, 0, sizeof m_weatherRecord);
  m_red = m_orange = m_green = m_blinkLight = nullptr;
  m_startCameras[0] = m_startCameras[1] = nullptr;
  m_name.clear();
  if (g_track == this) g_track = nullptr;
  m_loaded = 0;
}
