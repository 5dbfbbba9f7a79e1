/*
 * Converts a PlayerProfile to and from its fixed-size binary record and into a text listing, and
 * checks its values against their ranges. Read and Write share the Fields template, which visits
 * each single field once with either a Reader or a Writer, so one list holds every offset for both
 * directions. The class rows and the championship table are handled beside it because their extent
 * depends on a class count or on the stored player count. Write fills a zeroed record and calls
 * VQscramble last, and Read makes the same call on a copy before reading anything. Read mends
 * bindings, the championship count and index, and weather slots; ResetOutOfRange is a separate
 * pass that sets values outside their ranges back to given defaults.
 */
#include "QVX/race/PlayerProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QVX/shell/Championship.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/util/VQscramble.h"

// Keys of the text form and the names reported for mended bindings, in binding slot order.
const char* const g_profileBindingNames[PROFILE_BINDINGS] = {
    "left", "right", "throttle", "brake", "clutch", "gearup", "geardown", "parkingbrake",
    "lights", "horn", "camera", "flip", "rescue", "pause", "rear"};

namespace {

// Record offsets.
enum : size_t {
  OFF_NUMBER = 0,
  OFF_BINDINGS = 4,
  // Seven 4-byte words fill bytes 64..91, ending where OFF_PARTICLE_DETAIL begins.
  OFF_NORMAL = 64,  // seven words: frame, color, track, length, opponents, racetype, weather
  OFF_PARTICLE_DETAIL = 92,
  OFF_VOLUMES = 96,  // master, ambient, cars, comment, music
  OFF_MUSIC_CAT1 = 116,
  OFF_MUSIC_MODE = 120,
  OFF_SOUND_FORMAT = 124,  // audible channels, mono channels, bits, rate
  // Six words from here: ghost_mode, mag_filter, min_filter, tex_detail, track_detail and
  // car_detail, up to byte 163 before gamma.
  OFF_GHOST_MODE = 140,
  OFF_GAMMA = 164,
  OFF_SERVER_ADDRESS = 168,
  OFF_STEERSPEED = 184,
  OFF_UNLOCKED_CARS = 188,
  OFF_UNLOCKED_CHAMPS = 228,
  OFF_CHAMP_PRIZES = 240,
  // Lap records hold one float per class and track, race records PROFILE_RACE_RECORDS floats per
  // class and track, both class-major (see LapOffset and RaceOffset).
  OFF_LAP_RECORDS = 284,
  OFF_RACE_RECORDS = 3484,
  OFF_CHAMP_FRAME = 19488,
  OFF_CHAMP_COLOR = 19492,
  OFF_IN_CHAMP = 19496,
  OFF_CHAMP_IDX = 19500,
  OFF_CHAMP_SEASON = 19504,
  OFF_CHAMP_WEEKEND = 19508,
  OFF_CHAMP_WEATHER = 19512,
  OFF_CHAMP_RACE = 19536,
  OFF_CHAMP_OPPONENTS = 19540,
  OFF_NUM_CHAMP_PLAYERS = 19544,
  OFF_CHAMP_PLAYERS = 19548,
  OFF_PAC_HIGHSCORE = 22428,
};
// The asserts tie the layout to the count constants: the record ends with the 4-byte highscore,
// the 12-byte championship entries end where it starts, and the race block plus 4 bytes reaches
// OFF_CHAMP_FRAME; changing a count without moving the offsets fails to compile.
static_assert(OFF_PAC_HIGHSCORE + 4 == PROFILE_RECORD_SIZE);
static_assert(OFF_CHAMP_PLAYERS + PROFILE_MAX_CHAMP_PLAYERS * 12 == OFF_PAC_HIGHSCORE);
static_assert(OFF_RACE_RECORDS + PROFILE_MAX_CLASSES * PROFILE_MAX_TRACKS * PROFILE_RACE_RECORDS * 4 + 4 ==
              OFF_CHAMP_FRAME);

// Reader and Writer offer the same three calls so Fields compiles with either: Reader copies from
// the record into the field, Writer the field into the record; u8 moves one raw byte.
struct Reader {
  const uint8_t* r;
  void i32(size_t o, int32_t& v) const { v = Record_GetI32(r, o); }
  void f32(size_t o, float& v) const { v = Record_GetF32(r, o); }
  void u8(size_t o, uint8_t& v) const { v = r[o]; }
};
struct Writer {
  uint8_t* r;
  void i32(size_t o, const int32_t& v) const { Record_PutI32(r, o, v); }
  void f32(size_t o, const float& v) const { Record_PutF32(r, o, v); }
  void u8(size_t o, const uint8_t& v) const { r[o] = v; }
};

// Every field outside the class rows and the championship table, in one place for both
// directions.
template <class P, class F>
void Fields(P& p, const F& f) {
  f.i32(OFF_NUMBER, p.number);
  for (int i = 0; i < PROFILE_BINDINGS; ++i) f.i32(OFF_BINDINGS + 4 * size_t(i), p.bindings[i]);
  f.i32(OFF_NORMAL + 0, p.normal_frame);
  f.i32(OFF_NORMAL + 4, p.normal_color);
  f.i32(OFF_NORMAL + 8, p.normal_track);
  f.i32(OFF_NORMAL + 12, p.normal_length);
  f.i32(OFF_NORMAL + 16, p.normal_opponents);
  f.i32(OFF_NORMAL + 20, p.normal_racetype);
  f.i32(OFF_NORMAL + 24, p.normal_weather);
  f.i32(OFF_PARTICLE_DETAIL, p.particle_detail);
  f.f32(OFF_VOLUMES + 0, p.volume_master);
  f.f32(OFF_VOLUMES + 4, p.volume_ambient);
  f.f32(OFF_VOLUMES + 8, p.volume_cars);
  f.f32(OFF_VOLUMES + 12, p.volume_comment);
  f.f32(OFF_VOLUMES + 16, p.volume_music);
  f.u8(OFF_MUSIC_CAT1 + 0, p.music_cat1);
  f.u8(OFF_MUSIC_CAT1 + 1, p.music_cat2);
  f.u8(OFF_MUSIC_CAT1 + 2, p.music_cat3);
  f.i32(OFF_MUSIC_MODE, p.music_mode);
  f.i32(OFF_SOUND_FORMAT + 0, p.num_audible_channels);
  f.i32(OFF_SOUND_FORMAT + 4, p.num_mono_channels);
  f.i32(OFF_SOUND_FORMAT + 8, p.num_bits_per_sample);
  f.i32(OFF_SOUND_FORMAT + 12, p.sample_rate);
  f.i32(OFF_GHOST_MODE + 0, p.ghost_mode);
  f.i32(OFF_GHOST_MODE + 4, p.mag_filter);
  f.i32(OFF_GHOST_MODE + 8, p.min_filter);
  f.i32(OFF_GHOST_MODE + 12, p.tex_detail);
  f.i32(OFF_GHOST_MODE + 16, p.track_detail);
  f.i32(OFF_GHOST_MODE + 20, p.car_detail);
  f.f32(OFF_GAMMA, p.gamma);
  for (int i = 0; i < PROFILE_SERVER_ADDRESS; ++i) f.i32(OFF_SERVER_ADDRESS + 4 * size_t(i), p.server_address[i]);
  f.f32(OFF_STEERSPEED, p.steerspeed_factor);
  for (int i = 0; i < PROFILE_MAX_CLASSES; ++i) f.u8(OFF_UNLOCKED_CARS + size_t(i), p.unlocked_cars[i]);
  for (int i = 0; i < PROFILE_CHAMPIONSHIPS; ++i) f.u8(OFF_UNLOCKED_CHAMPS + size_t(i), p.unlocked_champs[i]);
  for (int i = 0; i < PROFILE_CHAMPIONSHIPS; ++i) f.i32(OFF_CHAMP_PRIZES + 4 * size_t(i), p.champ_prizes[i]);
  f.i32(OFF_CHAMP_FRAME, p.champ_frame);
  f.i32(OFF_CHAMP_COLOR, p.champ_color);
  f.u8(OFF_IN_CHAMP, p.in_champ);
  f.i32(OFF_CHAMP_IDX, p.champ_idx);
  f.i32(OFF_CHAMP_SEASON, p.champ_season);
  f.i32(OFF_CHAMP_WEEKEND, p.champ_weekend);
  for (int i = 0; i < PROFILE_CHAMP_WEATHERS; ++i) f.i32(OFF_CHAMP_WEATHER + 4 * size_t(i), p.champ_weather_idxs[i]);
  f.i32(OFF_CHAMP_RACE, p.champ_race);
  f.i32(OFF_CHAMP_OPPONENTS, p.champ_opponents);
  f.i32(OFF_NUM_CHAMP_PLAYERS, p.num_champ_players);
  f.i32(OFF_PAC_HIGHSCORE, p.pac_highscore);
}

// Example: class 1, track 2 sits at OFF_LAP_RECORDS + 4 x (PROFILE_MAX_TRACKS + 2).
size_t LapOffset(int c, int t) { return OFF_LAP_RECORDS + 4 * size_t(c * PROFILE_MAX_TRACKS + t); }
// Each class and track owns PROFILE_RACE_RECORDS consecutive floats, so k varies fastest.
size_t RaceOffset(int c, int t, int k) {
  return OFF_RACE_RECORDS + 4 * size_t((c * PROFILE_MAX_TRACKS + t) * PROFILE_RACE_RECORDS + k);
}

// The smaller of classCount and PROFILE_MAX_CLASSES; rows from there on are neither read nor
// written, which also keeps a large class count inside the tables.
uint32_t Rows(uint32_t classCount) {
  return classCount < uint32_t(PROFILE_MAX_CLASSES) ? classCount : uint32_t(PROFILE_MAX_CLASSES);
}

}  // namespace

// *out must already hold the values to keep: p starts as its copy, so class rows beyond
// classCount, championship entries beyond those read, and fields the record lacks keep *out's
// values, and its bindings replace bad ones. *out is assigned only at the end, so a wrong size
// leaves it unchanged.
ProfileReadResult PlayerProfile_Read(const uint8_t* data, size_t size, uint32_t classCount, PlayerProfile* out,
                                     std::vector<std::string>* mended) {
  if (size != PROFILE_RECORD_SIZE) return PROFILE_WRONG_SIZE;
  // Descrambling works on a copy, leaving the caller's buffer as it was.
  std::vector<uint8_t> r(data, data + size);
  VQscramble(r.data(), r.size(), nullptr, 0);
  PlayerProfile p = *out;
  Fields(p, Reader{r.data()});
  for (int i = 0; i < PROFILE_BINDINGS; ++i) {
    // A stored 0 stays an empty slot; a nonzero code of class INPUTCODE_NONE takes *out's binding
    // for that slot when that one is valid, else 0, and the slot's name is reported.
    if (p.bindings[i] == 0 || InputCodeClass(p.bindings[i]) != INPUTCODE_NONE) continue;
    p.bindings[i] = InputCodeClass(out->bindings[i]) != INPUTCODE_NONE ? out->bindings[i] : 0;
    if (mended) mended->emplace_back(g_profileBindingNames[i]);
  }
  const uint32_t rows = Rows(classCount);
  for (uint32_t c = 0; c < rows; ++c) {
    for (int t = 0; t < PROFILE_MAX_TRACKS; ++t) {
      p.lap_records[c][t] = Record_GetF32(r.data(), LapOffset(int(c), t));
      for (int k = 0; k < PROFILE_RACE_RECORDS; ++k)
        p.race_records[c][t][k] = Record_GetF32(r.data(), RaceOffset(int(c), t, k));
    }
  }
  // entries is how many table rows are read; it differs from the stored count only when that count
  // is out of range.
  int entries = p.num_champ_players;
  if (p.num_champ_players < 0 || p.num_champ_players > PROFILE_MAX_CHAMP_PLAYERS) {
    // A count the table cannot hold: the count is named and cleared, and every entry of the
    // table is read, so that the championship can still be kept when its standings are whole.
    if (mended) mended->push_back("num_champ_players " + std::to_string(p.num_champ_players));
    p.num_champ_players = 0;
    entries = PROFILE_MAX_CHAMP_PLAYERS;
  }
  for (int i = 0; i < entries; ++i)
    for (int k = 0; k < 3; ++k) p.champ_players[i][k] = Record_GetI32(r.data(), OFF_CHAMP_PLAYERS + 12 * size_t(i) + 4 * size_t(k));
  // A championship index outside 0..PROFILE_CHAMPIONSHIPS - 1 becomes 0 and is reported with its
  // old value.
  if (p.champ_idx < 0 || p.champ_idx >= PROFILE_CHAMPIONSHIPS) {
    if (mended) mended->push_back("champ_idx " + std::to_string(p.champ_idx));
    p.champ_idx = 0;
  }
  // A weather slot out of range goes back to -1, as a new profile holds it; one line counts them.
  int badWeathers = 0;
  for (int32_t& w : p.champ_weather_idxs)
    if (w < -1 || w >= PROFILE_CHAMP_WEATHERS) {
      w = -1;
      ++badWeathers;
    }
  if (badWeathers && mended)
    mended->push_back("champ_weather_idxs (" + std::to_string(badWeathers) +
                      (badWeathers == 1 ? " slot)" : " slots)"));
  *out = p;
  return PROFILE_OK;
}

// The record starts zeroed, so gaps and table entries past the count go out as zero bytes before
// scrambling.
std::vector<uint8_t> PlayerProfile_Write(const PlayerProfile& profile, uint32_t classCount) {
  std::vector<uint8_t> r(PROFILE_RECORD_SIZE, 0);
  Fields(profile, Writer{r.data()});
  const uint32_t rows = Rows(classCount);
  for (uint32_t c = 0; c < rows; ++c) {
    for (int t = 0; t < PROFILE_MAX_TRACKS; ++t) {
      Record_PutF32(r.data(), LapOffset(int(c), t), profile.lap_records[c][t]);
      for (int k = 0; k < PROFILE_RACE_RECORDS; ++k)
        Record_PutF32(r.data(), RaceOffset(int(c), t, k), profile.race_records[c][t][k]);
    }
  }
  int count = profile.num_champ_players;
  // The count is clamped to 0..PROFILE_MAX_CHAMP_PLAYERS, so a negative count writes 0 and no
  // entries, and the stored count matches the entries written.
  if (count < 0) count = 0;
  if (count > PROFILE_MAX_CHAMP_PLAYERS) count = PROFILE_MAX_CHAMP_PLAYERS;
  Record_PutI32(r.data(), OFF_NUM_CHAMP_PLAYERS, count);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k)
      Record_PutI32(r.data(), OFF_CHAMP_PLAYERS + 12 * size_t(i) + 4 * size_t(k), profile.champ_players[i][k]);
  // Scrambling runs last, over the finished record; Read makes the same call before reading.
  VQscramble(r.data(), r.size(), nullptr, 0);
  return r;
}

// Builds the listing line by line as key = value, with time before date in the header comment.
// Each add formats into a 512-byte buffer, so one add longer than 511 characters is cut. Integers
// print with %d, most floats with two decimals, gamma with six.
std::string PlayerProfile_FormatText(const PlayerProfile& p, const std::vector<std::string>& classNames,
                                     const char* date, const char* time) {
  std::string out;
  char line[512];
  auto add = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    out += line;
  };
  auto d = [&](const char* key, int v) { add("%s = %d\n", key, v); };
  auto f2 = [&](const char* key, float v) { add("%s = %.2f\n", key, double(v)); };
  add("// File created on %s %s\n\n", time, date);
  add("%s = %s\n", "type", "human");
  d("number", p.number);
  // highDetailModel chooses high or mid; Fields has no entry for it, so the binary record does not
  // carry it.
  add("%s = %s\n", "carmodel", p.highDetailModel ? "high" : "mid");
  for (int i = 0; i < PROFILE_BINDINGS; ++i)
    add("%s = %s\n", g_profileBindingNames[i], InputCodeName(uint32_t(p.bindings[i])));
  d("manual", p.manual);
  f2("speed_steerin", p.speed_steerin);
  f2("speed_steerback", p.speed_steerback);
  f2("speed_throttlein", p.speed_throttlein);
  f2("speed_throttleback", p.speed_throttleback);
  f2("speed_brakein", p.speed_brakein);
  f2("speed_brakeback", p.speed_brakeback);
  d("normal_frame", p.normal_frame);
  d("normal_color", p.normal_color);
  d("normal_track", p.normal_track);
  d("normal_length", p.normal_length);
  d("normal_opponents", p.normal_opponents);
  d("normal_racetype", p.normal_racetype);
  d("normal_weather", p.normal_weather);
  f2("volume_master", p.volume_master);
  d("particle_detail", p.particle_detail);
  f2("volume_ambient", p.volume_ambient);
  f2("volume_cars", p.volume_cars);
  f2("volume_comment", p.volume_comment);
  f2("volume_music", p.volume_music);
  d("music_cat1", p.music_cat1);
  d("music_mode", p.music_mode);
  d("music_cat2", p.music_cat2);
  d("music_cat3", p.music_cat3);
  d("num_audible_channels", p.num_audible_channels);
  d("num_mono_channels", p.num_mono_channels);
  d("num_bits_per_sample", p.num_bits_per_sample);
  d("sample_rate", p.sample_rate);
  d("ghost_mode", p.ghost_mode);
  d("mag_filter", p.mag_filter);
  d("min_filter", p.min_filter);
  d("tex_detail", p.tex_detail);
  d("track_detail", p.track_detail);
  d("car_detail", p.car_detail);
  f2("steerspeed_factor", p.steerspeed_factor);
  d("pac_highscore", p.pac_highscore);
  add("%s = %f\n", "gamma", double(p.gamma));
  add("%s = %d %d %d %d\n", "server_address", p.server_address[0], p.server_address[1], p.server_address[2],
      p.server_address[3]);
  add("%s =", "unlocked_cars");
  // Unlock flags print as 0 or 1 whatever nonzero byte they hold; prizes print as stored.
  for (uint8_t v : p.unlocked_cars) add(" %d", v ? 1 : 0);
  add("\n%s =", "unlocked_champs");
  for (uint8_t v : p.unlocked_champs) add(" %d", v ? 1 : 0);
  add("\n%s =", "champ_prizes");
  for (int32_t v : p.champ_prizes) add(" %d", v);
  out += "\n";
  // Only classes that have a name get record lines, at most PROFILE_MAX_CLASSES; each lap line is
  // the class name followed by one time per track.
  const size_t rows = classNames.size() < size_t(PROFILE_MAX_CLASSES) ? classNames.size() : size_t(PROFILE_MAX_CLASSES);
  for (size_t c = 0; c < rows; ++c) {
    add("%s = %s", "lap_records", classNames[c].c_str());
    for (int t = 0; t < PROFILE_MAX_TRACKS; ++t) add(" %.2f", double(p.lap_records[c][t]));
    out += "\n";
  }
  // Race records take a header line per class, then one indented line per track holding its
  // PROFILE_RACE_RECORDS times.
  for (size_t c = 0; c < rows; ++c) {
    add("%s = %s\n", "race_records", classNames[c].c_str());
    for (int t = 0; t < PROFILE_MAX_TRACKS; ++t) {
      out += "   ";
      for (int k = 0; k < PROFILE_RACE_RECORDS; ++k) add(" %.2f", double(p.race_records[c][t][k]));
      out += "\n";
    }
  }
  d("champ_frame", p.champ_frame);
  d("champ_color", p.champ_color);
  d("num_champ_players", p.num_champ_players);
  d("in_champ", p.in_champ ? 1 : 0);
  d("champ_idx", p.champ_idx);
  d("champ_season", p.champ_season);
  d("champ_weekend", p.champ_weekend);
  d("champ_race", p.champ_race);
  d("champ_opponents", p.champ_opponents);
  add("%s = ", "champ_players");
  // Entries print with the count clamped as Write clamps it, though num_champ_players above prints
  // unclamped.
  const int count = p.num_champ_players < 0 ? 0
                    : p.num_champ_players > PROFILE_MAX_CHAMP_PLAYERS ? PROFILE_MAX_CHAMP_PLAYERS
                                                                      : p.num_champ_players;
  for (int i = 0; i < count; ++i) add("%d %d %d   ", p.champ_players[i][0], p.champ_players[i][1], p.champ_players[i][2]);
  add("\n%s = ", "champ_weather_idxs");
  for (int32_t w : p.champ_weather_idxs) add("%d ", w);
  out += "\n";
  return out;
}

// Sets each listed field that lies outside its range to the same field of d and returns the names,
// one per field or one per table with a count, empty when everything fits. Integer ranges include
// both ends, and floats must also be finite.
std::vector<std::string> PlayerProfile_ResetOutOfRange(PlayerProfile* p, const PlayerProfile& d) {
  std::vector<std::string> reset;
  const auto whole = [&](const char* name, int32_t& value, int32_t low, int32_t high, int32_t def) {
    if (value >= low && value <= high) return;
    value = def;
    reset.emplace_back(name);
  };
  const auto real = [&](const char* name, float& value, float low, float high, float def) {
    if (std::isfinite(value) && value >= low && value <= high) return;
    value = def;
    reset.emplace_back(name);
  };
  const auto oneOf = [&](const char* name, int32_t& value, std::initializer_list<int32_t> allowed,
                         int32_t def) {
    for (int32_t a : allowed)
      if (value == a) return;
    value = def;
    reset.emplace_back(name);
  };
  // Example: particle_detail 3 becomes d.particle_detail and adds "particle_detail" to the list; 2
  // is kept.
  whole("particle_detail", p->particle_detail, 0, 2, d.particle_detail);
  whole("tex_detail", p->tex_detail, 0, 2, d.tex_detail);
  whole("track_detail", p->track_detail, 0, 2, d.track_detail);
  whole("car_detail", p->car_detail, 0, 2, d.car_detail);
  real("volume_master", p->volume_master, 0.0f, 1.0f, d.volume_master);
  real("volume_ambient", p->volume_ambient, 0.0f, 1.0f, d.volume_ambient);
  real("volume_cars", p->volume_cars, 0.0f, 1.0f, d.volume_cars);
  real("volume_comment", p->volume_comment, 0.0f, 1.0f, d.volume_comment);
  real("volume_music", p->volume_music, 0.0f, 1.0f, d.volume_music);
  // Gamma is accepted from -0.3 to 0.3 inclusive.
  real("gamma", p->gamma, -0.3f, 0.3f, d.gamma);
  whole("music_mode", p->music_mode, 0, 2, d.music_mode);
  whole("num_audible_channels", p->num_audible_channels, 1, 32, d.num_audible_channels);
  // oneOf lists the only accepted values: a sample rate of 48000, say, goes back to d.sample_rate.
  oneOf("num_mono_channels", p->num_mono_channels, {1, 2}, d.num_mono_channels);
  oneOf("num_bits_per_sample", p->num_bits_per_sample, {8, 16}, d.num_bits_per_sample);
  oneOf("sample_rate", p->sample_rate, {11025, 22050, 44100}, d.sample_rate);
  whole("mag_filter", p->mag_filter, 1, 2, d.mag_filter);
  whole("min_filter", p->min_filter, 1, 6, d.min_filter);
  // The steering slows with speed by v - v * factor + 1: a factor above 1 (or not a number) would
  // turn the steering rate negative at speed.
  real("steerspeed_factor", p->steerspeed_factor, 0.0f, 1.0f, d.steerspeed_factor);
  // Record tables: a time that is not a number, negative, shorter or longer than any lap or race
  // can take is set back to its default (no record); one line names the table and the count.
  const auto times = [&](const char* name, float* values, const float* defaults, size_t count) {
    size_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
      // 0 passes as no record; any other time must lie from PROFILE_MIN_RECORD_SECONDS to
      // PROFILE_MAX_RECORD_SECONDS. A time of -5 takes the default at the same index; 0 is kept.
      if (std::isfinite(values[i]) &&
          (values[i] == 0.0f || values[i] >= PROFILE_MIN_RECORD_SECONDS) &&
          values[i] <= PROFILE_MAX_RECORD_SECONDS)
        continue;
      values[i] = defaults[i];
      ++bad;
    }
    if (bad) reset.push_back(std::string(name) + " (" + std::to_string(bad) + (bad == 1 ? " time)" : " times)"));
  };
  // Whole tables are checked, class rows beyond the current class count included.
  times("lap_records", &p->lap_records[0][0], &d.lap_records[0][0], sizeof p->lap_records / sizeof(float));
  times("race_records", &p->race_records[0][0][0], &d.race_records[0][0][0], sizeof p->race_records / sizeof(float));
  // More opponents than a championship starts with are capped there (the championship's own
  // check does the same); a negative count is no count at all.
  if (p->champ_opponents > CHAMP_START_OPPONENTS) {
    // Too large a count takes the cap, not the default; the check below then catches only
    // negatives, which return to d.champ_opponents.
    p->champ_opponents = CHAMP_START_OPPONENTS;
    reset.emplace_back("champ_opponents");
  }
  whole("champ_opponents", p->champ_opponents, 0, CHAMP_START_OPPONENTS, d.champ_opponents);
  // A negative season returns to the default; there is no upper bound.
  whole("champ_season", p->champ_season, 0, INT32_MAX, d.champ_season);
  // champ_race accepts only 0 or 1.
  whole("champ_race", p->champ_race, 0, 1, d.champ_race);
  size_t badEntries = 0;
  // Only entries up to the stored count, clamped to 0..PROFILE_MAX_CHAMP_PLAYERS, are checked.
  const int count = p->num_champ_players < 0 ? 0 : std::min(p->num_champ_players, PROFILE_MAX_CHAMP_PLAYERS);
  for (int i = 0; i < count; ++i) {
    int32_t* e = p->champ_players[i];
    // Driver word (a computer driver, none, or the player's own), standing place (0 .. count)
    // and points (0 .. the points cap).
    const bool driver =
        e[0] >= 0 && (uint32_t(e[0]) <= CHAMP_NO_DRIVER || uint32_t(e[0]) == CHAMP_HUMAN);
    if (driver && e[1] >= 0 && e[1] <= count && e[2] >= 0 && uint32_t(e[2]) <= CHAMP_MAX_POINTS)
      continue;
    // A driver word is valid from 0 to CHAMP_NO_DRIVER or equal to CHAMP_HUMAN. Each bad word is
    // repaired alone, keeping the entry's valid words, and the entry counts once however many
    // words were wrong.
    if (!driver) e[0] = int32_t(CHAMP_NO_DRIVER);
    if (e[1] < 0 || e[1] > count) e[1] = 0;
    if (e[2] < 0 || uint32_t(e[2]) > CHAMP_MAX_POINTS) e[2] = 0;
    ++badEntries;
  }
  if (badEntries)
    reset.push_back("champ_players (" + std::to_string(badEntries) + (badEntries == 1 ? " entry)" : " entries)"));
  return reset;
}
