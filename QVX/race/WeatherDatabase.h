// The weather tables of the game: weather, rain and thunder records read at start-up, and per
// track the weather variants it has a weather file for. Records keep their file layout; every
// record begins with its 32-byte name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t WEATHER_RECORD_SIZE = 2424;
constexpr size_t RAIN_RECORD_SIZE = 104;
constexpr size_t THUNDER_RECORD_SIZE = 212;
constexpr size_t TRACK_WEATHER_RECORD_SIZE = 1344;
constexpr uint32_t WEATHER_MAX_RECORDS = 64;  // each of the three tables
constexpr size_t WEATHER_NAME_FIELD = 32;
constexpr uint32_t TRACK_WEATHER_SLOTS = 5;         // variants 0..4 of a track
constexpr size_t TRACK_WEATHER_VARIANT_OFFSET = 4;  // u32 slot of a track weather record
// The text key of the set-up list's last entry, a weather drawn at random; no variant's name.
constexpr const char* TRACK_WEATHER_RANDOM = "random";

// Weather record fields (the layout is in data/README.md) that the race reads.
enum WeatherRecordOffset : size_t {
  WEATHERREC_FOG = 32,           // u32 fog flag
  WEATHERREC_REFLECTION = 64,    // u8 reflections under the cars
  WEATHERREC_SPRAY = 84,         // 2 f32: spray base, spray scale
  WEATHERREC_CROWD = 92,         // u8
  WEATHERREC_RAIN_LEVEL = 93,    // u8 0..3 (0: no rain)
  WEATHERREC_WET = 156,          // u8 wet road
  WEATHERREC_RAIN_COUNT = 1188,  // u32 rain variants, names at 1192, odds at 1704
  WEATHERREC_RAIN_NAMES = 1192,
  WEATHERREC_RAIN_ODDS = 1704,
  WEATHERREC_THUNDER_COUNT = 1768,  // u32 thunder variants, names at 1772, odds at 2284
  WEATHERREC_THUNDER_NAMES = 1772,
  WEATHERREC_THUNDER_ODDS = 2284,
};
constexpr uint32_t WEATHER_MAX_VARIANTS = 16;  // of a rain or thunder list

struct CarWeather;
class VQNode;
class VQTexture;

struct WeatherTable {
  size_t recordSize = 0;
  std::vector<std::vector<uint8_t>> records;  // plain bytes, at most WEATHER_MAX_RECORDS
  std::string path;  // the file read (".bin"), for messages; empty until loaded
  // The first record whose name equals name exactly, else null.
  const uint8_t* Find(const char* name) const;
};

// The largest magnitude of a weather value (distances, colours, odds, rates); a record beyond it,
// with a count beyond its list or a flag or level outside its values, is damaged.
constexpr float WEATHER_MAX_VALUE = 1.0e6f;
constexpr uint32_t WEATHER_MAX_RAIN_LEVEL = 3;
constexpr uint32_t WEATHER_MAX_FOG_MODE = 3;
constexpr uint32_t TRACK_WEATHER_MAX_SUBSTITUTIONS = 10;
// True when a plain record of one of the weather files (its size tells which: weather, rain,
// thunder or track weather record) holds only values the game can use; else *fault says what
// is wrong.
bool WeatherRecord_Check(const uint8_t* record, size_t recordSize, std::string* fault);

// Unscrambles a stored table and cuts it into records (a trailing partial record and records
// beyond the room are dropped).
void WeatherTable_Parse(const uint8_t* data, size_t size, size_t recordSize, WeatherTable& out);

struct TrackWeatherVariant {
  std::string name;     // empty: no variant in this slot
  std::string display;  // the message string of that key
};

// The index that a roll r (0..1) picks from a list of count odds (each >= 0; non-finite or
// negative odds count as 0): the first entry whose running sum exceeds r x the sum. Always below
// count, also for r = 1.0, odds that sum to less than 1 and rolls outside 0..1; 0 for an empty
// list or odds that are all 0.
uint32_t WeatherDatabase_PickByOdds(const float* odds, uint32_t count, float r);
// What the cars read of a weather record (rain, wet road, rain level, spray); the reflection
// texture is the track's and stays null.
void WeatherDatabase_CarWeather(const uint8_t* record, CarWeather* out);

class WeatherDatabase {
 public:
  // The slot of a weather drawn at random for track t with the normal odds, among the slots the
  // track has a variant in (the odds of missing ones dropped), for a roll of 0..99; -1 when the
  // track has none.
  int PickTrackVariant(uint32_t track, uint32_t roll) const;
  // The slots of track t's variants in the order of the set-up list (each once).
  std::vector<uint32_t> TrackVariantSlots(uint32_t track) const;
  const uint8_t* FindWeather(const char* name) const { return m_weather.Find(name); }
  const uint8_t* FindRain(const char* name) const { return m_rain.Find(name); }
  const uint8_t* FindThunder(const char* name) const { return m_thunder.Find(name); }
  // The preview scene whose numbered objects "1", "2" and "3" (the podium's places) show the
  // race weather's environment; its own texture (the second stage of the first two-stage
  // material of those objects) is remembered as the default. Null: none.
  void SetPreviewScene(VQNode* scene);
  // Gives every two-stage material below the preview scene's nodes "1", "2" and "3" the texture
  // as its second stage; changed (optional) gets the number of materials. False without texture
  // or scene. The materials are the scene's, not the database's, so this works on a const one.
  bool SetPreviewEnvironment(VQTexture* texture, uint32_t* changed = nullptr) const;
  // SetPreviewEnvironment with the remembered default.
  bool RestorePreviewEnvironment(uint32_t* changed = nullptr) const {
    return SetPreviewEnvironment(m_previewDefault, changed);
  }
  VQTexture* GetPreviewDefault() const { return m_previewDefault; }

  // Each: count to 0; enabled false: true at once; path's last four characters -> ".bin"; false
  // when the file cannot be read.
  bool LoadWeatherConfigs(bool enabled, const char* path);
  bool LoadRainConfigs(bool enabled, const char* path);
  bool LoadThunderConfigs(bool enabled, const char* path);
  // For every track of the Program: the variants found as "Data\Tracks\<t>_weather_*" (names
  // ending in 'i' skipped), each in the slot its record names (0..4; other slots are refused).
  bool ScanTrackWeatherFiles();
  // Names in the log each rain or thunder variant of a weather configuration that the rain or
  // thunder table lacks (a table cut short or damaged); false when there is one.
  bool CheckVariantNames() const;

  WeatherTable m_weather{WEATHER_RECORD_SIZE, {}, {}};
  WeatherTable m_rain{RAIN_RECORD_SIZE, {}, {}};
  WeatherTable m_thunder{THUNDER_RECORD_SIZE, {}, {}};
  std::vector<std::vector<TrackWeatherVariant>> m_trackVariants;  // one list per track

 private:
  VQNode* m_previewScene = nullptr;       // not owned
  VQTexture* m_previewDefault = nullptr;  // the scene's own; its texture manager owns it
};
