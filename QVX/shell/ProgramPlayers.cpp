// Program's players: the profile list, creating and destroying players, the range checks a
// loaded profile goes through, and putting the first player's settings into effect.
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QVX/menu/MusicTrack.h"
#include "QVX/race/Player.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Options.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQerror.h"

// Collects the names ending in ".vqtmp" in four data folders and deletes them only after the scan
// is closed, so no folder is changed while it is being listed. The log names the file each one
// belonged to: for "car.bin.vqtmp" (13 characters) the last 6 are compared and "car.bin" remains.
void Program::RemoveUnfinishedSaves() {
  static const char kTemporary[] = ".vqtmp";
  for (uint32_t id : {uint32_t(DATAFOLDER_ROOT), uint32_t(DATAFOLDER_PLAYERS),
                      uint32_t(DATAFOLDER_MY_SKINS), uint32_t(DATAFOLDER_TRACKS)}) {
    const std::string folder = DataFolder(id);
    VQFolderScan scan;
    // A folder with no path or one that cannot be listed is skipped, and the next folder is tried.
    if (folder.empty() || !VQfile_FindFirst(&scan, folder.c_str())) continue;
    std::vector<std::string> found;
    VQFolderEntry entry;
    while (VQfile_FindNext(&scan, &entry)) {
      const size_t len = std::strlen(entry.m_name);
      // The length must exceed the suffix's 6 characters, so a file named just ".vqtmp" is left
      // alone.
      if (!entry.m_isFolder && len > sizeof kTemporary - 1 &&
          strcasecmp(entry.m_name + len - (sizeof kTemporary - 1), kTemporary) == 0)
        found.push_back(folder + "\\" + entry.m_name);
    }
    VQfile_FindClose(&scan);
    for (const std::string& path : found) {
      const std::string target = path.substr(0, path.size() - (sizeof kTemporary - 1));
      if (VQfile_Delete(path.c_str()))
        Log("Removed '%s', left by a save that did not finish; '%s' keeps its last complete version", path.c_str(),
            target.c_str());
      else
        Log("Cannot remove '%s', left by a save that did not finish (error %d)", path.c_str(), int(g_VQerror));
    }
  }
}

// Rebuilds the profile list from scratch in the folder's listing order, each name without its
// ".bin". It returns false only when the folder cannot be listed, which leaves the list empty. An
// empty folder still returns true.
bool Program::ScanPlayerProfiles() {
  m_profileNames.clear();
  const std::string folder = DataFolder(DATAFOLDER_PLAYERS);
  Log("Searching player profiles (*.bin) in folder '%s'", folder.c_str());
  VQFolderScan scan;
  if (!VQfile_FindFirst(&scan, folder.c_str())) {
    Error("Cannot scan player profiles folder");
    return false;
  }
  VQFolderEntry entry;
  while (VQfile_FindNext(&scan, &entry)) {
    const size_t len = std::strlen(entry.m_name);
    // "len <= 4" drops a file named only ".bin", which would give an empty profile name.
    if (entry.m_isFolder || len <= 4 || strcasecmp(entry.m_name + len - 4, ".bin") != 0) continue;
    // The limit is checked before adding, so the list holds at most PROGRAM_MAX_PROFILES names and
    // later files are not looked at.
    if (m_profileNames.size() >= PROGRAM_MAX_PROFILES) break;
    std::string name(entry.m_name, len - 4);
    if (!Player_IsValidProfileName(name.c_str())) continue;
    m_profileNames.push_back(name);
    Log("Added player profile '%s'", name.c_str());
  }
  VQfile_FindClose(&scan);
  if (m_profileNames.empty()) Log("Player profiles folder is empty");
  return true;
}

// Appends a new player at m_playerCount. It returns null when all slots are taken, the index is
// past the list, allocation fails or the profile does not load; in each of these cases
// m_playerCount is unchanged.
Player* Program::CreatePlayerFromProfile(uint32_t profileIndex) {
  if (m_playerCount >= PROGRAM_MAX_PLAYERS || profileIndex >= m_profileNames.size()) return nullptr;
  auto* player = new (std::nothrow) Player();
  if (!player) return nullptr;
  player->m_flag = m_playerFlag;
  const char* name = m_profileNames[profileIndex].c_str();
  if (!player->Load(name, int32_t(profileIndex), 0)) {
    if (player->m_loadError[0]) Log("Player profile '%s': %s", name, player->m_loadError);
    Error("Cannot load player profile '%s'", name);
    delete player;
    return nullptr;
  }
  m_players[m_playerCount++] = player;
  Log("Created player '%s' from profile", player->m_name);
  // Only the first player brings the championship back.
  if (m_playerCount == 1) RestoreChampionship();
  // Every player, not only the new one, gets AssignSpareKey again once the count has changed.
  for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->AssignSpareKey();
  return player;
}

// The new profile is loaded before the slot's player is touched, so a failed load leaves the old
// player in place.
Player* Program::ReplacePlayerFromProfile(uint32_t profileIndex, uint32_t slot) {
  if (slot >= m_playerCount || profileIndex >= m_profileNames.size()) return nullptr;
  auto* player = new (std::nothrow) Player();
  if (!player) return nullptr;
  const char* name = m_profileNames[profileIndex].c_str();
  if (!player->Load(name, int32_t(profileIndex), 0)) {
    Error("Cannot load player profile '%s'", name);
    delete player;
    return nullptr;
  }
  Log("Destroyed player '%s'", m_players[slot]->m_name);
  // A profile chosen for a slot ends the slot's kept place in Config.ini.
  if (slot < 2) m_keptPlayerNames[slot].clear();
  for (const Player*& standIn : m_standIns)
    if (standIn == m_players[slot]) standIn = nullptr;
  delete m_players[slot];
  m_players[slot] = player;
  Log("Replaced with player '%s' from profile", player->m_name);
  // As when a player is created, the championship follows the player in slot 0.
  if (slot == 0) RestoreChampionship();
  return player;
}

// Removes the player by shifting the later entries down one place, which keeps their order. A
// player that is not in the array is still logged and deleted.
void Program::DestroyPlayer(Player* player) {
  if (!player) return;
  for (const Player*& standIn : m_standIns)
    if (standIn == player) standIn = nullptr;
  for (uint32_t i = 0; i < m_playerCount; ++i) {
    if (m_players[i] != player) continue;
    for (uint32_t j = i + 1; j < m_playerCount; ++j) m_players[j - 1] = m_players[j];
    m_players[--m_playerCount] = nullptr;
    // The check for zero keeps the unsigned remote count from wrapping below zero.
    if (player->m_type == PLAYER_REMOTE && m_remotePlayerCount > 0) --m_remotePlayerCount;
    break;
  }
  Log("Destroyed player '%s'", player->m_name);
  player->m_created = 0;
  delete player;
}

// Each Check function returns true for a value in range. Otherwise it overwrites the value with a
// default (0 here) and returns false, so the caller learns that a loaded value was out of range.
bool Program::CheckClassIndex(int32_t* index) const {
  if (*index >= 0 && uint32_t(*index) < m_classCount) return true;
  *index = 0;
  return false;
}

// A colour index counts the chosen class's skins, so an invalid class resets the colour to 0 as
// well.
bool Program::CheckColorIndex(int32_t classIndex, int32_t* index) const {
  if (classIndex >= 0 && uint32_t(classIndex) < m_classCount && *index >= 0 &&
      size_t(*index) < m_classes[classIndex]->m_skins.size())
    return true;
  *index = 0;
  return false;
}

bool Program::CheckTrackIndex(int32_t* index) const {
  if (*index >= 0 && uint32_t(*index) < m_trackCount) return true;
  *index = 0;
  return false;
}

bool Program::CheckLengthIndex(int32_t* index) const {
  if (*index >= 0 && uint32_t(*index) < PROGRAM_RACE_LENGTHS) return true;
  *index = 0;
  return false;
}

bool Program::CheckOpponentCount(int32_t* count) const {
  // Unlike the index checks, an out-of-range opponent count becomes the maximum, not 0.
  if (*count >= 0 && *count <= int32_t(PROGRAM_MAX_OPPONENTS)) return true;
  *count = int32_t(PROGRAM_MAX_OPPONENTS);
  return false;
}

// Matches names without regard to case and returns the first match's index, or PROGRAM_NOT_FOUND.
uint32_t Program::FindNameIndex(const char* name) const {
  for (size_t i = 0; i < m_profileNames.size(); ++i)
    if (strcasecmp(m_profileNames[i].c_str(), name) == 0) return uint32_t(i);
  return PROGRAM_NOT_FOUND;
}

void Program::ApplyGamma() {
  if (m_playerCount == 0 || !m_canvas) return;
  // The game window's gamma offset is three quarters of the profile's gamma (-0.3 to 0.3).
  const float gamma = m_players[0]->m_profile.gamma;
  // The gamma is logged only when SetBrightness reports success.
  if (m_canvas->SetBrightness(gamma * 0.75f)) Log("Gamma %.2f", double(gamma));
}

// 0.0015625 is 1/640: a 640-pixel-wide window gives 1.400415 and a 1280-pixel one gives 2.80083.
float Program::GetFovScale() const { return float(m_config.width) * 0.0015625f * 1.400415f; }

// Copies the first player's profile into the Program's settings and then applies them to the
// window, the sound device, the running race and texture sampling. It does nothing when there are
// no players.
void Program::ApplySettings() {
  if (m_playerCount == 0) return;
  Player* first = m_players[0];
  char title[256];
  // The title is text 163, then " : " and the player's name, cut to 255 characters.
  std::snprintf(title, sizeof title, "%s : %s", m_texts->GetById(163), first->m_name);
  m_windowTitle = title;
  // The menu pages' player line names the first player: a player made or chosen in the menus
  // shows there from the next page on.
  FillPlayerLine();
  const PlayerProfile& p = first->m_profile;
  m_volumeMaster = p.volume_master;
  m_volumeCars = p.volume_cars;
  m_volumeAmbient = p.volume_ambient;
  m_volumeComment = p.volume_comment;
  m_voiceLimit = uint32_t(p.num_audible_channels);
  m_soundFormat[0] = uint32_t(p.num_mono_channels);
  m_soundFormat[1] = uint32_t(p.num_bits_per_sample);
  m_soundFormat[2] = uint32_t(p.sample_rate);
  m_magFilter = uint32_t(p.mag_filter);
  m_minFilter = uint32_t(p.min_filter);
  // Network play takes its ports from the first player.
  first->m_tcpPort = m_config.tcpPort;
  first->m_udpPort = m_config.udpPort;
  for (int i = 0; i < PROFILE_BINDINGS; ++i) m_bindings[i] = p.bindings[i];
  m_volumeMusic = p.volume_music;
  // Outside a race the menu music plays at its share of the music volume.
  if (m_musicTrack && !m_raceRunning)
    m_musicTrack->SetVolume(OPTIONS_MENU_MUSIC_FACTOR * m_volumeMusic * m_volumeMaster);
  // The voice count and the sound format take effect at once.
  if (auto* sound = static_cast<VQSoundDevice*>(m_soundDevice)) {
    // The voice limit is applied only when the device has a limiter; the sound format is always
    // applied.
    if (sound->m_limiter) sound->m_limiter->SetMaxVoices(m_voiceLimit);
    sound->SetPrimaryFormat(m_soundFormat[0], m_soundFormat[1], m_soundFormat[2]);
  }
  // This call comes after the volume fields are set, so a running race gets the new values;
  // outside a race it has no session and does nothing.
  ApplyRaceVolumes();
  ApplyGamma();
  Log("Settings of '%s': %u audible voices, sound format %u channels, %u bits, %u Hz, network "
      "ports %d (TCP) and %d (UDP)",
      first->m_name, m_voiceLimit, m_soundFormat[0], m_soundFormat[1], m_soundFormat[2],
      first->m_tcpPort, first->m_udpPort);
  if (m_textureManager) {
    // Popping before pushing keeps the sampling stack at one depth however often the settings are
    // applied.
    m_textureManager->PopSampling();
    m_textureManager->PushSampling(VQWRAP_KEEP, VQWRAP_KEEP, m_magFilter, m_minFilter);
  }
}
