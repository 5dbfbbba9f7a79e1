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
  const size_t count = m_music.race.size();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const MusicList::RaceTitle& t = m_music.race[size_t(m_showRandom.Next()) % count];
    m_raceMusicTitle = t.name;
    const bool enabled = t.category >= 1 && t.category <= 3 && on[t.category - 1];
    if (enabled && t.name != m_lastRaceMusicTitle) break;
  }
  return true;
}

bool Program::PlayRaceMusic(bool paused, float duck) {
  if (!m_musicTrack || m_raceMusicTitle.empty()) return false;
  if (m_playerCount == 0) return false;
  const PlayerProfile& p = m_players[0]->m_profile;
  const std::string path = DataFolder(DATAFOLDER_AUDIO) + "\\" + m_raceMusicTitle +
                           (p.music_mode == 1 ? ".vq3" : ".vqw");
  // The in-race music volume, as the in-race sound page sets it, under the commentator's duck:
  // the title starts at the volume it keeps (the race frame sets the track's volume only before
  // this, so a title begun at the full volume would sound over a line until the next frame).
  m_musicTrack->SetVolume(Options_MusicVolume(p, true) * duck);
  // Not repeated after a silence: ContinueRaceMusic follows a title with the next.
  m_musicTrack->Play(path.c_str(), false);
  m_musicTrack->Pause(paused);
  m_raceMusicOn = 1;
  m_lastRaceMusicTitle = m_raceMusicTitle;
  Log("Race music '%s'%s", m_raceMusicTitle.c_str(),
      paused                      ? " (paused with the race)"
      : m_musicTrack->IsPlaying() ? ""
                                  : " cannot play");
  return true;
}

void Program::ContinueRaceMusic(float duck) {
  if (!m_raceMusicOn || !m_musicTrack) return;
  MusicTrack& m = *m_musicTrack;
  const bool held = m.m_stream || m.m_sample;
  if (held && (m.m_playing || m.IsPlaying())) return;
  m.Stop(true);
  if (!PickRaceMusic() || !PlayRaceMusic(false, duck)) m_raceMusicOn = 0;
}

void Program::PlayResultMusic(uint32_t humanPlace) {
  m_raceMusicOn = 0;
  if (!m_musicTrack || m_raceMusicTitle.empty()) return;
  m_musicTrack->Stop(true);
  const bool podium = humanPlace >= 1 && humanPlace <= 3;
  PlayMusicTitle(podium ? MUSIC_PODIUM : MUSIC_NOPODIUM, false);
}
