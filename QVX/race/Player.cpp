/*
 * Builds a race driver's settings. Reset fills the defaults, and for a human also the race records
 * from the championship's times. SetupComputer turns the player into a computer driver from AI
 * parameters, Load reads and repairs a human's binary profile, and Save writes it as binary or
 * text. SetupComputer and Load each return at once when m_created is set, and otherwise begin with
 * Reset, which clears the profile, controls and AI driver and applies a keyboard set's default
 * bindings. Profile files live in the players data folder, named after the profile.
 */
#include "QVX/race/Player.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "QVX/shell/Championship.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/Program.h"
#include "Zentri/util/VQdate.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfileio.h"

// A name usable as a file name: not empty, shorter than PLAYER_NAME_SIZE, not starting with a dot,
// and holding no control character, DEL or any listed character. For example, "Ann/B" fails on the
// slash.
bool Player_IsValidProfileName(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n == 0 || n >= PLAYER_NAME_SIZE || name[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so bytes above 127 are not read as negative values and refused by the c < 32 test.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == 127 || std::strchr("/\\:*?\"<>|", c)) return false;
  }
  return true;
}

// Starts as an empty slot with keyboard set 1's bindings.
Player::Player() { Reset(PLAYER_NONE, 1); }

void Player::Reset(PlayerType type, uint32_t keyboardSet) {
  m_profile = PlayerProfile();
  PlayerProfile& p = m_profile;
  std::snprintf(m_name, sizeof m_name, "%s", "<Noname>");
  p.number = 1;
  p.highDetailModel = true;
  p.normal_length = 2;
  p.normal_opponents = 7;
  p.normal_racetype = 0;
  p.normal_weather = 0;
  p.ghost_mode = 1;
  // Car 0 and the cars from 11 on are open from the start; the championship prizes open the rest.
  p.unlocked_cars[0] = 1;
  for (int c = 11; c < PROFILE_MAX_CLASSES; ++c) p.unlocked_cars[c] = 1;
  p.unlocked_champs[0] = 1;
  for (int32_t& w : p.champ_weather_idxs) w = -1;
  // The driver's control rates (per second) and steering factor.
  p.speed_steerin = 3.0f;
  p.speed_steerback = 6.0f;
  p.speed_throttlein = 8.0f;
  p.speed_throttleback = 16.0f;
  p.speed_brakein = 8.0f;
  p.speed_brakeback = 20.0f;
  p.steerspeed_factor = 1.0f;
  // No lap record yet (100 s), and the race records start at the slowest computer driver's time
  // of the class on the track, when the game's tables are there to say it.
  for (auto& row : p.lap_records)
    for (float& t : row) t = 100.0f;
  Program* program = g_program;
  if (program && type == PLAYER_HUMAN) {
    const ChampionshipWorld world = program->ChampWorld();
    for (uint32_t c = 0; c < program->m_classCount && c < uint32_t(PROFILE_MAX_CLASSES); ++c)
      for (uint32_t t = 0; t < uint32_t(PROFILE_MAX_TRACKS); ++t) {
        // 0.1 s above the class's best time on the track: 72.4 s puts 72.5 s in every slot of the
        // row, so their average starts at that reference.
        const float reference = Championship::GetBestTime(world, c, t) + 0.1f;
        for (float& r : p.race_records[c][t]) r = reference;
      }
  }
  p.particle_detail = 2;
  p.volume_master = 1.0f;
  p.volume_ambient = 0.9f;
  p.volume_comment = 1.0f;
  p.volume_cars = 0.9f;
  p.volume_music = 0.7f;
  p.music_cat1 = p.music_cat2 = p.music_cat3 = 1;
  p.music_mode = 2;
  p.num_audible_channels = 16;
  p.num_mono_channels = 2;
  p.num_bits_per_sample = 16;
  p.sample_rate = 22050;
  p.mag_filter = 2;
  p.min_filter = 6;
  p.tex_detail = p.track_detail = p.car_detail = 2;
  p.gamma = 0.0f;
  m_steeringResponse = &Player_SteeringResponse;
  m_spareBinding = 0;
  m_controlMask = PLAYER_MASK_ALL;
  ClearControls();
  m_type = type;
  m_created = 0;
  m_profileIndex = -1;
  m_loadError[0] = 0;
  // Any earlier computer driver is dropped; SetupComputer makes a fresh one after Reset.
  m_ai.reset();
  // The keyboard set's bindings; the spare brake key is settled for this player only (the
  // others are asked again when a profile is loaded or a binding changes).
  const int32_t* codes = g_playerDefaultBindings[keyboardSet == 1 ? 0 : 1];
  for (int slot = 0; slot < PROFILE_BINDINGS; ++slot) p.bindings[slot] = codes[slot];
  AssignSpareKey();
}

bool Player::SetupComputer(const AIParameters& params, int32_t classOverride) {
  // An already created player is left unchanged and true is returned.
  if (m_created) return true;
  Reset(PLAYER_COMPUTER, 1);
  m_ai = std::make_unique<AIDriver>();
  // A copy, so the class override leaves the caller's parameters untouched.
  AIParameters p = params;
  if (classOverride >= 0) p.raceClass = classOverride;
  m_ai->Setup(AIDRIVER_COMPUTER, p);
  // A longer name is cut to the player's length.
  std::snprintf(m_name, sizeof m_name, "%.*s", int(sizeof m_name - 1), p.name);
  // The computer's own control rates replace the human defaults that Reset wrote.
  m_profile.speed_steerin = p.steerIn;
  m_profile.speed_steerback = p.steerBack;
  m_profile.speed_throttlein = p.throttleIn;
  m_profile.speed_throttleback = p.throttleBack;
  m_profile.speed_brakein = p.brakeIn;
  m_profile.speed_brakeback = p.brakeBack;
  m_profile.steerspeed_factor = p.steerSpeedFactor;
  m_lookAhead[0] = p.lookAheadBase;
  m_lookAhead[1] = p.lookAheadPerSpeed;
  m_created = 1;
  return true;
}

namespace {
// Builds "<players folder>\<name><extension>". It fails when the folder is unknown or the path
// would not fit, since snprintf then returns the full length, which is at least DATAPATH_MAX_PATH.
bool ProfilePath(char* out, const char* name, const char* extension) {
  char folder[DATAPATH_MAX_PATH];
  if (!GetDataFolderPath(folder, DATAFOLDER_PLAYERS)) return false;
  const int n = std::snprintf(out, DATAPATH_MAX_PATH, "%s\\%s%s", folder, name, extension);
  return n > 0 && size_t(n) < DATAPATH_MAX_PATH;
}
}  // namespace

bool Player::Load(const char* name, int32_t index, uint32_t keyboardSet) {
  // Does nothing when created. Otherwise Reset runs first, so a failed load leaves a default human
  // profile with m_created still 0.
  if (m_created) return true;
  Reset(PLAYER_HUMAN, keyboardSet);
  if (!Player_IsValidProfileName(name)) {
    std::snprintf(m_loadError, sizeof m_loadError, "invalid profile name");
    return false;
  }
  Program* program = g_program;
  const uint32_t classCount = program ? program->m_classCount : 0;
  // A negative index only looks the name up in the program's list and reads no file, so the
  // profile keeps Reset's defaults.
  if (index < 0) {
    m_profileIndex = program ? program->FindNameIndex(name) : -1;
  } else {
    m_profileIndex = index;
    char path[DATAPATH_MAX_PATH];
    if (!ProfilePath(path, name, ".bin")) return false;
    std::string data;
    if (!vqfileio::ReadWholeFile(path, data, 24)) {
      // g_VQerror holds the read's error code for the message.
      std::snprintf(m_loadError, sizeof m_loadError, "cannot read the file '%s' (error %d)", path, int(g_VQerror));
      return false;
    }
    // Kept so that out-of-range settings can be put back to these values after reading.
    const PlayerProfile defaults = m_profile;
    std::vector<std::string> mended;
    if (PlayerProfile_Read(reinterpret_cast<const uint8_t*>(data.data()), data.size(), classCount,
                           &m_profile, &mended) != PROFILE_OK) {
      // Every failed read reports the file's size against PROFILE_RECORD_SIZE.
      std::snprintf(m_loadError, sizeof m_loadError, "the file '%s' holds %zu bytes, not a profile of %zu", path,
                    data.size(), PROFILE_RECORD_SIZE);
      return false;
    }
    // Settings the game cannot use go back to their defaults, each named in the log.
    for (const std::string& field : PlayerProfile_ResetOutOfRange(&m_profile, defaults))
      mended.push_back(field);
    // One summary line for the file, then one line for each mended field.
    if (program && !mended.empty())
      program->Log("Profile file '%s' holds %zu values out of range (a damaged file?)", path,
                   mended.size());
    for (const std::string& field : mended)
      if (program)
        program->Log("Profile '%s': %s out of range, set to its default", name, field.c_str());
    // Only a profile read from a file sets the program's championship player count.
    if (program) program->m_champPlayerCount = uint32_t(m_profile.num_champ_players);
    m_profile.champ_race = 0;
  }
  if (program) {
    // Each joystick that any binding uses is enabled. None is disabled here, so a joystick enabled
    // by an earlier player stays on.
    for (uint32_t j = 0; j < uint32_t(INPUTCODE_JOYSTICKS); ++j)
      for (int32_t code : m_profile.bindings)
        if (InputCodeIsOfJoystick(j, code)) program->m_joystickEnabled[j] = 1;
  }
  std::snprintf(m_name, sizeof m_name, "%s", name);
  if (program) {
    // Indices beyond this data tree's classes, colours and tracks, and lengths and opponent
    // counts the menus do not offer, are reset; the log names each with its old and new value.
    auto check = [&](const char* field, int32_t* value, auto&& test) {
      const int32_t was = *value;
      if (!test(value))
        program->Log("Profile '%s': %s %d out of range, set to %d", name, field, int(was),
                     int(*value));
    };
    check("normal_frame", &m_profile.normal_frame,
          [&](int32_t* v) { return program->CheckClassIndex(v); });
    check("champ_frame", &m_profile.champ_frame,
          [&](int32_t* v) { return program->CheckClassIndex(v); });
    // The class fields are checked first, so each colour is tested against the class as repaired.
    check("normal_color", &m_profile.normal_color,
          [&](int32_t* v) { return program->CheckColorIndex(m_profile.normal_frame, v); });
    check("champ_color", &m_profile.champ_color,
          [&](int32_t* v) { return program->CheckColorIndex(m_profile.champ_frame, v); });
    check("normal_track", &m_profile.normal_track,
          [&](int32_t* v) { return program->CheckTrackIndex(v); });
    check("champ_weekend", &m_profile.champ_weekend,
          [&](int32_t* v) { return program->CheckTrackIndex(v); });
    check("normal_length", &m_profile.normal_length,
          [&](int32_t* v) { return program->CheckLengthIndex(v); });
    check("normal_opponents", &m_profile.normal_opponents,
          [&](int32_t* v) { return program->CheckOpponentCount(v); });
  }
  // Settled again now that the loaded bindings have replaced Reset's.
  AssignSpareKey();
  m_bestPosition = 9999;
  // A human's fixed look-ahead pair, where SetupComputer takes both from the AI parameters.
  m_lookAhead[0] = 1.5f;
  m_lookAhead[1] = 1.0f / 6.0f;
  // Set last, so any earlier return leaves the player open to another Load or SetupComputer.
  m_created = 1;
  return true;
}

bool Player::Save(bool binary) const {
  // Checked again because the name becomes the file name.
  if (!Player_IsValidProfileName(m_name)) return false;
  char path[DATAPATH_MAX_PATH];
  // Load reads only the .bin form; the .sav text is written but not read here.
  if (!ProfilePath(path, m_name, binary ? ".bin" : ".sav")) return false;
  Program* program = g_program;
  const uint32_t classCount = program ? program->m_classCount : 0;
  if (binary) {
    const std::vector<uint8_t> record = PlayerProfile_Write(m_profile, classCount);
    return vqfileio::WriteWholeFile(path, record.data(), record.size());
  }
  // With no program, classCount is 0 and the loop never runs, so the null program is not touched.
  std::vector<std::string> names;
  for (uint32_t c = 0; c < classCount; ++c) names.emplace_back(program->m_classes[c]->m_name);
  char date[VQDATE_STRING_SIZE], time[VQTIME_STRING_SIZE];
  // The current date and time, written into the text form.
  VQdate_CurrentString(date, sizeof date, '-', true);
  VQtime_CurrentString(time, sizeof time, ':', true);
  const std::string text = PlayerProfile_FormatText(m_profile, names, date, time);
  return vqfileio::WriteWholeFile(path, text.data(), text.size());
}
