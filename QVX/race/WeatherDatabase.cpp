/*
 * Loads the weather, rain and thunder tables from scrambled ".bin" files, checks every record's
 * fields against the ranges its layout allows, and finds for each track which weather variants
 * have a usable file. LoadTable reads a file, unscrambles and cuts it through WeatherTable_Parse,
 * and refuses the whole table on one bad record. CheckVariantNames looks up each weather record's
 * rain and thunder names, so it is meaningful only after all three tables are loaded.
 * ScanTrackWeatherFiles also needs the weather table, because a track file is offered only when
 * FindWeather knows one of its configurations. The pickers turn odds into a slot, and the preview
 * functions swap the environment texture in a podium scene's materials.
 */
#include "QVX/race/WeatherDatabase.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/RecordBytes.h"
#include "QVX/race/CarEnvironment.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQlog.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQscramble.h"

// Linear, exact and case-sensitive search: each stored name is read into a terminated 33-byte
// buffer and compared with strcmp, so when two records share a name the earlier one is always
// returned.
const uint8_t* WeatherTable::Find(const char* name) const {
  for (const auto& r : records) {
    char stored[WEATHER_NAME_FIELD + 1];
    Record_GetName(stored, sizeof stored, r.data(), 0, WEATHER_NAME_FIELD);
    if (std::strcmp(stored, name) == 0) return r.data();
  }
  return nullptr;
}

void WeatherTable_Parse(const uint8_t* data, size_t size, size_t recordSize, WeatherTable& out) {
  out.recordSize = recordSize;
  out.records.clear();
  // Integer division drops a trailing partial record: 250 bytes of 104-byte rain records give
  // count 2, and the last 42 bytes are never copied. A recordSize of 0 gives no records instead of
  // a division by zero.
  size_t count = recordSize ? size / recordSize : 0;
  if (count > WEATHER_MAX_RECORDS) {
    VQlog_Printf(1, "Weather table: %zu records of %zu bytes, only the first %u are kept", count, recordSize,
                 WEATHER_MAX_RECORDS);
    count = WEATHER_MAX_RECORDS;
  }
  // Only the bytes of the kept records are copied and unscrambled, in one call over the whole
  // buffer, and the records are cut from that buffer afterwards.
  std::vector<uint8_t> plain(data, data + count * recordSize);
  VQscramble(plain.data(), plain.size(), nullptr, 0);
  for (size_t i = 0; i < count; ++i)
    out.records.emplace_back(plain.begin() + long(i * recordSize), plain.begin() + long((i + 1) * recordSize));
}

namespace {
// Checks count consecutive 32-byte name fields starting at offset, stopping at the first bad one
// so fault describes only that field.
bool CheckNames(const uint8_t* r, size_t offset, uint32_t count, const char* what,
                std::string* fault) {
  for (uint32_t i = 0; i < count; ++i)
    if (!Record_CheckName(r, offset + WEATHER_NAME_FIELD * i, WEATHER_NAME_FIELD, what, fault))
      return false;
  return true;
}
// Floats must lie within plus or minus WEATHER_MAX_VALUE by default; the odds lists pass 0 as
// least, so a negative weight makes the record damaged.
bool CheckValues(const uint8_t* r, size_t offset, size_t count, const char* what,
                 std::string* fault, float least = -WEATHER_MAX_VALUE) {
  return Record_CheckFloats(r, offset, count, least, WEATHER_MAX_VALUE, what, fault);
}
// A single byte that may not exceed most; on failure its value is written into the fault as a
// whole number.
bool CheckByte(const uint8_t* r, size_t offset, uint32_t most, const char* what,
               std::string* fault) {
  if (r[offset] <= most) return true;
  Record_AddFault(fault, "%s (at %zu) is %.0f", what, offset, double(r[offset]));
  return false;
}
}  // namespace

// The record kind is told by size alone, and a size matching none of the four kinds passes
// unchecked. The && chain stops at the first failing field. The offsets tile the weather record:
// 32 substitution names from 164 end at 1188, the rain count; 16 rain names from 1192 end at 1704,
// the rain odds; 16 odds end at 1768, the thunder count; thunder names and odds then end at 2348,
// the environment texture.
bool WeatherRecord_Check(const uint8_t* r, size_t size, std::string* fault) {
  constexpr uint32_t kList = WEATHER_MAX_VARIANTS;
  if (size == WEATHER_RECORD_SIZE)
    return CheckNames(r, 0, 1, "name", fault) &&
           Record_CheckU32(r, WEATHERREC_FOG, 0, 1, "fog flag", fault) &&
           CheckValues(r, 36, 2, "fog distance", fault) &&
           Record_CheckU32(r, 44, 0, WEATHER_MAX_FOG_MODE, "fog mode", fault) &&
           CheckValues(r, 48, 4, "fog colour", fault) &&
           CheckByte(r, WEATHERREC_REFLECTION, 1, "reflection flag", fault) &&
           Record_CheckZero(r, 65, 3, "unused bytes", fault) &&
           CheckValues(r, 68, 3, "sun colour", fault) &&
           Record_CheckU32(r, 80, 0, 1, "sun flare flag", fault) &&
           CheckValues(r, WEATHERREC_SPRAY, 2, "spray", fault) &&
           CheckByte(r, WEATHERREC_CROWD, 1, "crowd flag", fault) &&
           CheckByte(r, WEATHERREC_RAIN_LEVEL, WEATHER_MAX_RAIN_LEVEL, "rain level", fault) &&
           Record_CheckZero(r, 94, 2, "unused bytes", fault) &&
           CheckValues(r, 96, 2, "wet grip", fault) &&
           Record_CheckU32(r, 104, 0, 1, "sky texture flag", fault) &&
           CheckNames(r, 108, 1, "sky texture", fault) &&
           CheckValues(r, 140, 3, "dome colour", fault) &&
           Record_CheckU32(r, 152, 0, 1, "lightning flag", fault) &&
           CheckByte(r, WEATHERREC_WET, 1, "wet road flag", fault) &&
           Record_CheckZero(r, 157, 3, "unused bytes", fault) &&
           Record_CheckU32(r, 160, 0, kList, "substitution count", fault) &&
           CheckNames(r, 164, 2 * kList, "substituted texture", fault) &&
           Record_CheckU32(r, WEATHERREC_RAIN_COUNT, 0, kList, "rain variant count", fault) &&
           CheckNames(r, WEATHERREC_RAIN_NAMES, kList, "rain variant", fault) &&
           CheckValues(r, WEATHERREC_RAIN_ODDS, kList, "rain odds", fault, 0.0f) &&
           Record_CheckU32(r, WEATHERREC_THUNDER_COUNT, 0, kList, "thunder variant count", fault) &&
           CheckNames(r, WEATHERREC_THUNDER_NAMES, kList, "thunder variant", fault) &&
           CheckValues(r, WEATHERREC_THUNDER_ODDS, kList, "thunder odds", fault, 0.0f) &&
           CheckNames(r, 2348, 1, "environment texture", fault) &&
           CheckByte(r, 2380, 1, "head lights flag", fault) &&
           Record_CheckZero(r, 2381, 3, "unused bytes", fault) &&
           CheckValues(r, 2384, 4, "ambient colour", fault) &&
           CheckByte(r, 2400, 1, "night sky flag", fault);
  // Rain record, 104 bytes: the name, eight floats from 32, a sound name at 64, a non-negative
  // gain at 96 and four zero bytes to the end.
  if (size == RAIN_RECORD_SIZE)
    return CheckNames(r, 0, 1, "name", fault) && CheckValues(r, 32, 8, "rain value", fault) &&
           CheckNames(r, 64, 1, "sound", fault) && CheckValues(r, 96, 1, "gain", fault, 0.0f) &&
           Record_CheckZero(r, 100, 4, "unused bytes", fault);
  // Thunder record, 212 bytes: the name, three floats from 32, a sound name at 44, then 34 floats
  // from 76 to the end.
  if (size == THUNDER_RECORD_SIZE)
    return CheckNames(r, 0, 1, "name", fault) && CheckValues(r, 32, 3, "flash timing", fault) &&
           CheckNames(r, 44, 1, "sound", fault) && CheckValues(r, 76, 34, "thunder value", fault);
  // The variant slot is held to 0..4, which keeps ScanTrackWeatherFiles' indexing of its
  // five-entry list in range; at least one weather configuration is required, and the 16 names
  // from 768 plus 16 odds from 1280 end at 1344, the record size.
  if (size == TRACK_WEATHER_RECORD_SIZE)
    return Record_CheckZero(r, 0, 4, "unused bytes", fault) &&
           Record_CheckU32(r, TRACK_WEATHER_VARIANT_OFFSET, 0, TRACK_WEATHER_SLOTS - 1,
                           "variant slot", fault) &&
           Record_CheckU32(r, 8, 0, TRACK_WEATHER_MAX_SUBSTITUTIONS, "substitution count", fault) &&
           CheckNames(r, 12, 2 * TRACK_WEATHER_MAX_SUBSTITUTIONS, "substituted texture", fault) &&
           CheckValues(r, 652, 12, "shadow and sun direction", fault) &&
           Record_CheckZero(r, 684, 8, "unused bytes", fault) &&
           CheckValues(r, 692, 2, "shadow value", fault) &&
           CheckNames(r, 700, 2, "shadow map", fault) &&
           Record_CheckU32(r, 764, 1, kList, "weather configuration count", fault) &&
           CheckNames(r, 768, kList, "weather configuration", fault) &&
           CheckValues(r, 1280, kList, "weather odds", fault, 0.0f);
  return true;
}

namespace {
// A track weather record's configuration list: a u32 count, then 32-byte names.
constexpr size_t kTrackWeatherConfigCount = 764;

// Records are cleared first, so every failure leaves the table empty; a disabled table returns
// true with no records and its path unchanged. The file's size must be a non-zero multiple of the
// table's recordSize, which WeatherDatabase's member initialisers set per table.
bool LoadTable(bool enabled, const char* path, WeatherTable& table) {
  table.records.clear();
  if (!enabled) return true;
  char bin[DATAPATH_MAX_PATH];
  std::snprintf(bin, sizeof bin, "%s", path);
  if (!ReplaceTail(bin, ".bin")) return false;
  std::string data;
  // The path is stored before reading, so both the messages below and CheckVariantNames' messages
  // name the ".bin" file even when the read fails.
  table.path = bin;
  if (!vqfileio::ReadWholeFile(bin, data, 24)) return false;
  // A table cut short (not a whole number of records) or empty is refused: start-up then names
  // it rather than a race failing later on a configuration that went missing with the cut.
  if (data.empty() || data.size() % table.recordSize != 0) {
    VQlog_Printf(1, "Weather table '%s' holds %zu bytes, not a whole number of %zu-byte records",
                 bin, data.size(), table.recordSize);
    return false;
  }
  WeatherTable_Parse(reinterpret_cast<const uint8_t*>(data.data()), data.size(), table.recordSize,
                     table);
  // A record with values no weather can have is a damaged file: refused as a missing one is.
  for (size_t i = 0; i < table.records.size(); ++i) {
    std::string fault;
    // One bad record discards the whole table; records are numbered from 1 in the message.
    if (WeatherRecord_Check(table.records[i].data(), table.recordSize, &fault)) continue;
    VQlog_Printf(1, "Weather table '%s' is damaged: record %zu: %s", bin, i + 1, fault.c_str());
    table.records.clear();
    return false;
  }
  return true;
}
}  // namespace

bool WeatherDatabase::LoadWeatherConfigs(bool enabled, const char* path) { return LoadTable(enabled, path, m_weather); }
bool WeatherDatabase::LoadRainConfigs(bool enabled, const char* path) { return LoadTable(enabled, path, m_rain); }
bool WeatherDatabase::LoadThunderConfigs(bool enabled, const char* path) { return LoadTable(enabled, path, m_thunder); }

// Every missing name is logged instead of stopping at the first, so one run lists all of a cut
// table's losses. Counts are capped at 16 and empty name fields are skipped, so the unused room of
// a short list is never reported.
bool WeatherDatabase::CheckVariantNames() const {
  bool ok = true;
  for (const auto& r : m_weather.records) {
    char config[WEATHER_NAME_FIELD + 1];
    Record_GetName(config, sizeof config, r.data(), 0, WEATHER_NAME_FIELD);
    // The rain and thunder lists differ only in their offsets, the table searched and the word
    // used in messages, so one loop serves both.
    const struct {
      size_t count, names;
      const WeatherTable& table;
      const char* what;
    } lists[2] = {{WEATHERREC_RAIN_COUNT, WEATHERREC_RAIN_NAMES, m_rain, "rain"},
                  {WEATHERREC_THUNDER_COUNT, WEATHERREC_THUNDER_NAMES, m_thunder, "thunder"}};
    for (const auto& list : lists) {
      const uint32_t count = std::min(Record_GetU32(r.data(), list.count), WEATHER_MAX_VARIANTS);
      for (uint32_t k = 0; k < count; ++k) {
        char name[WEATHER_NAME_FIELD + 1];
        Record_GetName(name, sizeof name, r.data(), list.names + WEATHER_NAME_FIELD * k,
                       WEATHER_NAME_FIELD);
        if (!name[0] || list.table.Find(name)) continue;
        VQlog_Printf(
            1,
            "Weather configuration '%s' of '%s' names %s configuration '%s', which the table '%s' "
            "(%zu records) does not hold: the table is cut or damaged",
            config, m_weather.path.c_str(), list.what, name, list.table.path.c_str(),
            list.table.records.size());
        ok = false;
      }
    }
  }
  return ok;
}

// m_trackVariants is rebuilt from scratch, one list of five slots per track of g_program. No
// program or no tracks counts as success with nothing offered, and only a missing tracks folder
// makes the scan fail. The whole folder is scanned again for each track, matching
// "<track>_weather_" case-insensitively.
bool WeatherDatabase::ScanTrackWeatherFiles() {
  Program* program = g_program;
  m_trackVariants.clear();
  if (!program || program->m_trackCount == 0) return true;
  char folder[DATAPATH_MAX_PATH];
  if (!GetDataFolderPath(folder, DATAFOLDER_TRACKS)) return false;
  m_trackVariants.resize(program->m_trackCount);
  for (uint32_t t = 0; t < program->m_trackCount; ++t) {
    auto& list = m_trackVariants[t];
    list.resize(TRACK_WEATHER_SLOTS);
    const std::string prefix = std::string(program->m_tracks[t].name) + "_weather_";
    VQFolderScan scan;
    if (VQfile_FindFirst(&scan, folder)) {
      VQFolderEntry entry;
      while (VQfile_FindNext(&scan, &entry)) {
        const size_t len = std::strlen(entry.m_name);
        // The name must be longer than the prefix plus a four-character extension, so at least one
        // character of variant name remains: "oval_weather_rain.bin" has 21 characters, 13 of them
        // prefix, leaving "rain".
        if (entry.m_isFolder || len <= prefix.size() + 4 || strncasecmp(entry.m_name, prefix.c_str(), prefix.size()) != 0)
          continue;
        // Names ending in 'i' or 'I' are passed over whatever their prefix.
        if (entry.m_name[len - 1] == 'i' || entry.m_name[len - 1] == 'I') continue;
        char path[DATAPATH_MAX_PATH + VQFOLDER_NAME_SIZE + 2];
        std::snprintf(path, sizeof path, "%s\\%s", folder, entry.m_name);
        std::string data;
        if (!vqfileio::ReadWholeFile(path, data, 24)) {
          program->LogFileOnce(path, "Track weather file '%s' cannot be read (error %d); it is not offered", path,
                               int(g_VQerror));
          continue;
        }
        // A track weather file holds exactly one record; any other size is logged once per path
        // and the file skipped.
        if (data.size() != TRACK_WEATHER_RECORD_SIZE) {
          program->LogFileOnce(path, "Track weather file '%s' holds %zu bytes, not %zu; it is not offered", path,
                               data.size(), TRACK_WEATHER_RECORD_SIZE);
          continue;
        }
        // The file is unscrambled in place before checking, with the same call WeatherTable_Parse
        // makes on the tables.
        VQscramble(data.data(), data.size(), nullptr, 0);
        const uint8_t* record = reinterpret_cast<const uint8_t*>(data.data());
        if (std::string fault; !WeatherRecord_Check(record, TRACK_WEATHER_RECORD_SIZE, &fault)) {
          program->LogFileOnce(path, "Track weather file '%s' is damaged: %s; it is not offered",
                               path, fault.c_str());
          continue;
        }
        // WeatherRecord_Check has already held this to 0..4.
        const uint32_t slot = Record_GetU32(record, TRACK_WEATHER_VARIANT_OFFSET);
        // A variant whose file names no weather configuration of the table could never load.
        const uint32_t configs = std::min<uint32_t>(Record_GetU32(record, kTrackWeatherConfigCount), 16u);
        bool known = false;
        for (uint32_t k = 0; k < configs; ++k) {
          char name[WEATHER_NAME_FIELD + 1] = {};
          std::memcpy(name, record + kTrackWeatherConfigCount + 4 + WEATHER_NAME_FIELD * k, WEATHER_NAME_FIELD);
          // One known configuration is enough for the file to be offered; each unknown, non-empty
          // name is still logged.
          if (FindWeather(name)) {
            known = true;
          } else if (name[0]) {
            // Named at start-up, with the table that lacks it: a race drawing this configuration
            // would fail on it.
            program->Log(
                "Track weather file '%s' names weather configuration '%s', which the weather table "
                "'%s' "
                "does not hold",
                path, name, m_weather.path.c_str());
          }
        }
        if (!known) {
          program->Log("Track weather file '%s' names no known weather configuration; it is not offered", path);
          continue;
        }
        // A later file naming the same slot replaces the earlier one's name, since the slot is
        // assigned without a check. The variant name is the file name without the prefix and its
        // last four characters; its display text is looked up with that name as the key.
        list[slot].name.assign(entry.m_name + prefix.size(), len - prefix.size() - 4);
        list[slot].display = program->m_texts->GetByKey(list[slot].name.c_str());
      }
      VQfile_FindClose(&scan);
    }
  }
  // A variant that the other tracks have and one track lacks most likely lost its file: the
  // track's file of the name the other tracks give that variant is named.
  for (uint32_t slot = 0; slot < TRACK_WEATHER_SLOTS; ++slot) {
    std::map<std::string, uint32_t> names;
    for (const auto& list : m_trackVariants)
      if (!list[slot].name.empty()) ++names[list[slot].name];
    if (names.empty()) continue;
    const std::string usual =
        std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    for (uint32_t t = 0; t < program->m_trackCount; ++t) {
      // Only tracks without the slot are checked, against a ".bin" file built from the usual name.
      if (!m_trackVariants[t][slot].name.empty()) continue;
      char path[DATAPATH_MAX_PATH + 128];
      std::snprintf(path, sizeof path, "%s\\%s_weather_%s.bin", folder, program->m_tracks[t].name, usual.c_str());
      if (VQfile_Exists(path)) continue;  // there, and named above when it could not be used
      program->LogFileOnce(path, "Track '%s' has no weather variant %u: no file '%s' (the other tracks' '%s')",
                           program->m_tracks[t].name, slot, path, usual.c_str());
    }
  }
  return true;
}

// Non-finite and non-positive odds are left out of both the sum and the walk, and the sum is kept
// in double. With odds {40, 0, 60} and r = 0.5 the target is 50: the running sum is 40 at index 0,
// index 1 is skipped, and 100 at index 2 exceeds 50, so 2 is returned.
uint32_t WeatherDatabase_PickByOdds(const float* odds, uint32_t count, float r) {
  if (!odds || count == 0) return 0;
  double sum = 0.0;
  for (uint32_t i = 0; i < count; ++i)
    if (std::isfinite(odds[i]) && odds[i] > 0.0f) sum += odds[i];
  if (sum <= 0.0) return 0;
  // A non-finite roll counts as 0 and picks the first entry with odds; other rolls are clamped to
  // 0..1 before scaling.
  if (!std::isfinite(r)) r = 0.0f;
  const double target = std::clamp(double(r), 0.0, 1.0) * sum;
  double running = 0.0;
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!(std::isfinite(odds[i]) && odds[i] > 0.0f)) continue;
    running += odds[i];
    last = i;
    if (target < running) return i;
  }
  return last;  // r = 1.0 lands on the last entry with odds, never past the list
}

// Starting from a default CarWeather means a null record leaves all defaults. Rain is on for any
// level above 0, levels above 3 count as 3, and non-finite spray values become 0.
void WeatherDatabase_CarWeather(const uint8_t* record, CarWeather* out) {
  *out = CarWeather();
  if (!record) return;
  const uint8_t level = record[WEATHERREC_RAIN_LEVEL];
  out->rainLevel = level <= 3 ? level : 3;
  out->rain = out->rainLevel > 0 ? 1 : 0;
  out->wet = record[WEATHERREC_WET] ? 1 : 0;
  const float base = Record_GetF32(record, WEATHERREC_SPRAY),
              scale = Record_GetF32(record, WEATHERREC_SPRAY + 4);
  out->sprayBase = std::isfinite(base) ? base : 0.0f;
  out->sprayScale = std::isfinite(scale) ? scale : 0.0f;
}

// Slots are walked upward, so the list is in ascending slot order; an unknown track gives an empty
// list.
std::vector<uint32_t> WeatherDatabase::TrackVariantSlots(uint32_t track) const {
  std::vector<uint32_t> slots;
  if (track >= m_trackVariants.size()) return slots;
  const auto& list = m_trackVariants[track];
  for (uint32_t i = 0; i < list.size() && i < TRACK_WEATHER_SLOTS; ++i)
    if (!list[i].name.empty()) slots.push_back(i);
  return slots;
}

// Missing slots keep odds 0 and are skipped by the picker. With all five slots, roll 39 gives r =
// 0.395 and target 39.5, below 40, so slot 0; roll 40 gives 40.5 and lands in slot 1 at 55.
// Without slot 0 the sum is 60, and roll 0 gives target 0.3, so slot 1. Rolls above 99 count as
// 99.
int WeatherDatabase::PickTrackVariant(uint32_t track, uint32_t roll) const {
  const std::vector<uint32_t> slots = TrackVariantSlots(track);
  if (slots.empty()) return -1;
  static const float kOdds[TRACK_WEATHER_SLOTS] = {40.0f, 15.0f, 15.0f, 15.0f, 15.0f};
  float odds[TRACK_WEATHER_SLOTS] = {};
  for (uint32_t s : slots) odds[s] = kOdds[s];
  // The roll stands for the middle of its hundredth, so that float rounding cannot move a roll
  // on a boundary (40 of 40 + 15 + ...) into the slot below it.
  const float r = (float(std::min(roll, 99u)) + 0.5f) * 0.01f;
  return int(WeatherDatabase_PickByOdds(odds, TRACK_WEATHER_SLOTS, r));
}

namespace {

// Calls f with every two-stage material below the scene's nodes "1", "2" and "3".
template <typename F>
void ForEachPreviewMaterial(VQNode* scene, F f) {
  // The lambda captures nothing so it can be passed as a plain callback, with the caller's f
  // handed over as the context pointer; it returns true for every node.
  for (const char* name : {"1", "2", "3"}) {
    VQNode* node = scene->FindByName(name);
    if (!node) continue;
    node->Visit(
        [](VQNode* n, void* context) {
          if (n->m_type != VQNODE_GEOSET) return true;
          VQMattable* table = static_cast<VQGeosetNode*>(n)->m_table;
          for (uint32_t i = 0; table && i < table->m_count; ++i)
            if (VQMaterial* m = table->m_slots[i]; m && m->m_stageCount == 2)
              (*static_cast<F*>(context))(m);
          return true;
        },
        &f);
  }
}

}  // namespace

// The default is the second-stage texture of the first two-stage material met, searching "1", then
// "2", then "3"; with none it stays null, and RestorePreviewEnvironment then returns false.
void WeatherDatabase::SetPreviewScene(VQNode* scene) {
  m_previewScene = scene;
  m_previewDefault = nullptr;
  if (!scene) return;
  ForEachPreviewMaterial(scene, [this](VQMaterial* m) {
    if (!m_previewDefault) m_previewDefault = m->m_stages[1].m_texture;
  });
}

// changed is zeroed first, so it holds 0 on a false return. Every two-stage material found gets
// the texture, and n counts them.
bool WeatherDatabase::SetPreviewEnvironment(VQTexture* texture, uint32_t* changed) const {
  if (changed) *changed = 0;
  if (!m_previewScene || !texture) return false;
  uint32_t n = 0;
  ForEachPreviewMaterial(m_previewScene, [texture, &n](VQMaterial* m) {
    m->m_stages[1].m_texture = texture;
    ++n;
  });
  if (changed) *changed = n;
  return true;
}
