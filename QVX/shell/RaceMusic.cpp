// Race music: a title of the music list's race categories picked from the first player's
// settings, played through the music player while the race runs, and the podium or no-podium
// title once the race is over.
#include <cstdlib>
#include <string>

#include "QVX/menu/MusicTrack.h"
#include "QVX/race/Player.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Options.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/devices/sound/VQSoundStream.h"

std::string Program::SoundOutputAt(const VQSoundBuffer* startOf) const {
  auto* sound = static_cast<VQSoundDevice*>(m_soundDevice);
  if (!sound || !sound->m_limiter) return "no sound";
  uint64_t frame = static_cast<VQDSoundDevice*>(sound)->OutputFrames();
  if (const auto* buffer = dynamic_cast<const VQDSoundBuffer*>(startOf)) {
    uint64_t start = 0;
    if (buffer->OutputStartFrame(&start)) frame = start;
  }
  return "sound output at frame " + std::to_string(frame);
}

double Program::MusicSecondsHeard() {
  auto* sound = dynamic_cast<VQDSoundDevice*>(static_cast<VQSoundDevice*>(m_soundDevice));
  if (!sound || !sound->m_dsound) return -1.0;
  const uint64_t out = sound->OutputFrames();
  const uint32_t rate = sound->m_dsound->output_format().samples_per_sec;
  // The output starts anew when its device is opened again: nothing is counted across that.
  const uint64_t since = out >= m_musicHeardFrames ? out - m_musicHeardFrames : 0;
  m_musicHeardFrames = out;
  return rate ? double(since) / rate : -1.0;
}

bool Program::PickRaceMusic() {
  if (!m_soundDevice || m_music.race.empty()) return false;
  const Player* first = m_playerCount > 0 ? m_players[0] : nullptr;
  if (!first) return false;
  const PlayerProfile& p = first->m_profile;
  const bool on[3] = {p.music_cat1 != 0, p.music_cat2 != 0, p.music_cat3 != 0};
  if (p.music_mode == 0 || (!on[0] && !on[1] && !on[2])) {
    m_raceMusicTitle.clear();
    return false;
  }
  const auto playable = [&](const MusicList::RaceTitle& t) {
    return t.category >= 1 && t.category <= 3 && on[t.category - 1] &&
           m_raceMusicUnplayable.count(t.name) == 0;
  };
  const size_t count = m_music.race.size();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const MusicList::RaceTitle& t = m_music.race[size_t(m_showRandom.Next()) % count];
    m_raceMusicTitle = t.name;
    if (playable(t) && t.name != m_lastRaceMusicTitle) return true;
  }
  // No other title came up: the last one again, or none when no enabled title can be played.
  for (const MusicList::RaceTitle& t : m_music.race)
    if (playable(t)) {
      m_raceMusicTitle = t.name;
      return true;
    }
  m_raceMusicTitle.clear();
  return false;
}

std::string Program::RaceMusicPath() const {
  const PlayerProfile& p = m_players[0]->m_profile;
  return DataFolder(DATAFOLDER_AUDIO) + "\\" + m_raceMusicTitle +
         (p.music_mode == 1 ? ".vq3" : ".vqw");
}

bool Program::PlayRaceMusic(bool paused, float duck) {
  if (!m_musicTrack || m_raceMusicTitle.empty()) return false;
  if (m_playerCount == 0) return false;
  const PlayerProfile& p = m_players[0]->m_profile;
  const std::string path = RaceMusicPath();
  // The in-race music volume, as the in-race sound page sets it, under the commentator's duck:
  // the title starts at the volume it keeps (the race frame sets the track's volume only before
  // this, so a title begun at the full volume would sound over a line until the next frame).
  m_musicTrack->SetVolume(Options_MusicVolume(p, true) * duck);
  // Not repeated after a silence: ContinueRaceMusic follows a title with the next.
  m_musicTrack->Play(path.c_str(), false);
  m_musicTrack->Pause(paused);
  m_raceMusicOn = 1;
  m_raceMusicFollowed = m_musicTrack->m_followed;
  m_raceMusicFollowFailed = 0;
  m_lastRaceMusicTitle = m_raceMusicTitle;
  const bool held = m_musicTrack->m_stream || m_musicTrack->m_sample;
  if (!held) m_raceMusicUnplayable.insert(m_raceMusicTitle);
  Log("Race music '%s'%s", m_raceMusicTitle.c_str(),
      !held    ? " cannot play"
      : paused ? " (paused with the race)"
               : "");
  return true;
}

void Program::ContinueRaceMusic(float duck) {
  if (!m_raceMusicOn || !m_musicTrack) return;
  MusicTrack& m = *m_musicTrack;
  if (m.m_followed != m_raceMusicFollowed) {
    // The title set to follow has taken over (from the sample after the last one's end).
    m_raceMusicFollowed = m.m_followed;
    m_raceMusicFollowFailed = 0;
    m_raceMusicTitle = m_lastRaceMusicTitle;
    // Where it took over in the mix, however late this frame comes on a busy machine.
    Log("Race music '%s' follows at once (%s)", m_lastRaceMusicTitle.c_str(),
        SoundOutputAt(m.m_stream ? m.m_stream->m_buffer : m.m_sample).c_str());
  }
  if (m.HasFollower()) return;
  if (m.CanFollow() && !m_raceMusicFollowFailed) {
    // The present title knows its end: the next is set to start on the sample after it, with
    // no frame's wait in between (it is named in the log when it is heard). A title that
    // cannot follow (its file cannot be played) is not asked for again in every frame: the
    // present title plays out, and one is started afresh after it.
    const std::string present = m_raceMusicTitle;
    if (PickRaceMusic()) {
      if (m.Follow(RaceMusicPath().c_str())) {
        m_lastRaceMusicTitle = m_raceMusicTitle;
      } else {
        m_raceMusicFollowFailed = 1;
        m_raceMusicUnplayable.insert(m_raceMusicTitle);
        Log("Race music '%s' cannot play", m_raceMusicTitle.c_str());
      }
    } else {
      m_raceMusicFollowFailed = 1;
    }
    m_raceMusicTitle = present;
    return;
  }
  const bool held = m.m_stream || m.m_sample;
  if (held && (m.m_playing || m.IsPlaying())) return;
  m.Stop(true);
  if (!PickRaceMusic() || !PlayRaceMusic(false, duck)) {
    m_raceMusicOn = 0;
    if (!m_raceMusicUnplayable.empty())
      Log("Race music ends: no title of the enabled categories can be played");
  }
}

void Program::PlayResultMusic(uint32_t humanPlace) {
  m_raceMusicOn = 0;
  if (!m_musicTrack || m_raceMusicTitle.empty()) return;
  m_musicTrack->Stop(true);
  const bool podium = humanPlace >= 1 && humanPlace <= 3;
  PlayMusicTitle(podium ? MUSIC_PODIUM : MUSIC_NOPODIUM, false);
}
