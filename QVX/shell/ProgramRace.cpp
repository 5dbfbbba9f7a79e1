// The race run: from the chosen settings to a running race and back to the menus. The race is
// the Track (weather, cameras, start sequence, lap tracking) driven by a Simulation whose clock
// advances by the frame step (a RaceSession), with the field's computer drivers in their game cars and
// the local players' game cars of the chosen class as HumanRacers driven by their bound controls;
// a RaceDisplay shows the race (one view, or two sharing the window as a split screen, with the
// HUD, the track map, the cars' shadows and the weather's rain); the in-race keys and menus
// pause, resume, restart and leave; a finished race shows its results page and is appended to
// the --results file.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/memory/resident.h"
#include "QVX/menu/Menu.h"
#include "QVX/menu/MenuAreas.h"
#include "QVX/menu/MusicTrack.h"
#include "QVX/race/AIParameters.h"
#include "QVX/race/Car.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/HumanRacer.h"
#include "QVX/race/Player.h"
#include "QVX/race/PlayerView.h"
#include "QVX/race/RaceDisplay.h"
#include "QVX/race/RaceField.h"
#include "QVX/race/RaceFrame.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/RaceSounds.h"
#include "QVX/race/RaceStart.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/race/TrackCars.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/race/WeatherEffects.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/KeywordDetector.h"
#include "QVX/shell/OptionsMenus.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/ProgramNetwork.h"
#include "QVX/shell/RaceRun.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/devices/sound/VQSoundBuffer.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/devices/VQDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/vehicle/TolvuCarModel.h"
#include "Zentri/vehicle/VQVehicleModel.h"

namespace {

// A car lies overturned when its up axis points below kOverturnedUp (past its side, toward its
// roof) and it is slower than kOverturnedSpeed (m/s) for kOverturnedTime race seconds; it
// stands on its wheels again when the up axis is above kUprightUp.
constexpr float kOverturnedUp = 0.0f;
constexpr float kOverturnedSpeed = 0.5f;
constexpr float kOverturnedTime = 1.0f;
constexpr float kUprightUp = 0.9f;
constexpr float kResultsWait = 60.0f;     // race seconds the others get after the humans finished
constexpr float kComputerEndWait = 3.0f;  // a computer-only race ends this long after its finish
constexpr int32_t kResultsPage = 22;
constexpr int32_t kStandingsPage = 23;
constexpr int32_t kLoadingPage = 28;
constexpr uint32_t kItemResume = 162;
constexpr int32_t kItemFinish = 120;  // the results page's "finish": on to the podium

}  // namespace

// Everything one race set-up holds, from loading to teardown.
struct RaceRunData {
  Program* program = nullptr;
  int32_t mode = GAMEMODE_SINGLE;
  uint32_t trackIndex = 0;
  std::string trackName, weather, className;
  int32_t classIndex = 0;
  // The race's own random numbers: drawn once per race from the program's (seeded by --seed or
  // the clock); the weather, the go delay and every draw of the race follow from it.
  uint32_t seed = 1;
  uint32_t laps = 1;
  std::unique_ptr<RaceSession> session;
  TrackServices services;
  float step = 1.0f / 60.0f;
  std::vector<std::unique_ptr<HumanRacer>> humans;
  std::vector<uint32_t> computerRecords;  // AI record index per computer participant
  // The local cars' paints (display textures made for this race), released at teardown.
  std::vector<VQTexture*> paints;
  // The views of the race (made once the race is loaded, released once, at teardown) and the
  // canvas hooks they replace while they draw.
  std::unique_ptr<RaceDisplay> display;
  // The HUD's images: the bar and the class's four gauge images (speed gauge and bar, rev
  // gauge and bar), and the bar's texture as loaded (released at teardown).
  std::unique_ptr<VQImageRef> hudBar;
  VQTexture* hudBarTexture = nullptr;
  std::unique_ptr<VQImageRef> gauges[4];
  VQCanvasCallback savedHooks[3] = {};
  uintptr_t savedWords[3] = {};
  bool hooksSaved = false;
  LoadingDots dots;
  RaceLoader loader;
  bool loaded = false;
  bool handlerPushed = false;
  bool resultsShown = false;
  bool podium = false;
  // The menu page the players return to when the race ends (0: the main menu).
  int32_t returnPage = 0;
  // A race of computer drivers only: the participant the first view follows now (-1: the
  // leader), changed by the track now and then.
  int32_t computerFollowed = -1;
  float humansDoneAt = -1.0f;
  float finishedAt = -1.0f;
  // Per local car: the race seconds it has lain still on its side or roof, and whether the log
  // has told so (told again once it stands on its wheels).
  std::vector<float> overturnedFor;
  std::vector<bool> overturnedTold;
  // The track's countdown image the log told last (-1: none shown).
  int32_t countdownTold = -1;
  // Per local car: the place its view told last (0: none yet), and whether its view shows the
  // missed-checkpoint notice.
  std::vector<uint32_t> toldPlace;
  std::vector<bool> missedTold;
  // Until this race time the views' message line holds a notice for everybody (who left the
  // game): a place or a checkpoint reminder waits for the next checkpoint instead of hiding it.
  float noticeUntil = -1.0f;
  std::string error;
};

namespace {

RaceRunData* g_raceRun = nullptr;

uint32_t ClampIndex(int32_t value, uint32_t count) {
  return count == 0 || value < 0 ? 0 : std::min<uint32_t>(uint32_t(value), count - 1);
}

Player* FirstPlayer(Program& p) { return p.m_playerCount > 0 ? p.m_players[0] : nullptr; }

uint32_t LocalCount(int32_t mode) {
  return mode == GAMEMODE_SPLIT ? 2 : (mode == GAMEMODE_AI_ONLY ? 0 : 1);
}

// The weather variant of the race: the profile's choice, an entry of the set-up list (the
// track's variants, each once, then "random"). The list's last entry (and a negative
// championship choice) draws a variant with the normal odds among the track's own, from the
// race's roll of 0..99; an index past the list falls back to the first variant.
std::string PickWeather(Program& p, uint32_t track, int32_t chosen, bool championship,
                        uint32_t roll) {
  if (!p.m_weather) return "";
  const std::vector<uint32_t> slots = p.m_weather->TrackVariantSlots(track);
  if (slots.empty()) return "";
  const auto& list = p.m_weather->m_trackVariants[track];
  const int32_t count = int32_t(slots.size());
  const bool random = championship ? chosen < 0 : chosen >= count;
  if (random) return list[size_t(p.m_weather->PickTrackVariant(track, roll))].name;
  return list[slots[size_t(chosen >= 0 && chosen < count ? chosen : 0)]].name;
}

// Computer drivers of the field, by game mode, as AI record indices in grid order.
std::vector<uint32_t> PickField(Program& p, RaceRunData& r, std::string* error) {
  std::vector<FieldEntry> entries(p.m_aiDrivers.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    AIParameters a;
    AIParameters_FromRecord(p.m_aiDrivers[i].bytes, &a);
    entries[i].raceClass = a.raceClass;
    entries[i].time = r.trackIndex < AIPARAM_TRACK_TIMES ? a.referenceTimes[r.trackIndex] : 50.0f;
  }
  std::vector<uint32_t> out;
  Player* p1 = FirstPlayer(p);
  if (r.mode == GAMEMODE_AI_ONLY) {
    std::vector<int32_t> picked;
    if (!RaceField_PickAIOnly(entries, r.classIndex, &picked, error)) return out;
    for (int32_t i : picked) out.push_back(uint32_t(i));
  } else if (p1 && (r.mode == GAMEMODE_SINGLE ||
                    (r.mode == GAMEMODE_CHAMPIONSHIP &&
                     p1->m_profile.champ_idx == int32_t(CHAMP_KIND_GRAND)))) {
    // The drivers nearest to the player's record average on the race's track: a single race,
    // and the grand championship, whose field is drawn anew for every race of a weekend (the
    // first race's time is then among the records).
    const PlayerProfile& pr = p1->m_profile;
    const bool champ = r.mode == GAMEMODE_CHAMPIONSHIP;
    const float own = Championship::RecordAverage(pr.race_records[ClampIndex(
        r.classIndex, PROFILE_MAX_CLASSES)][r.trackIndex % PROFILE_MAX_TRACKS]);
    // A bonus class (10 and up) counts in the field as the base class its record names.
    int32_t base = r.classIndex;
    if (r.classIndex >= FIELD_BASE_CLASSES) {
      const RacingClass* cls =
          uint32_t(r.classIndex) < p.m_classCount ? p.m_classes[r.classIndex] : nullptr;
      const uint32_t named = cls ? Record_GetU32(cls->m_record, CLASSREC_BASE_CLASS) : 0;
      base = named < uint32_t(FIELD_BASE_CLASSES) ? int32_t(named) : 0;
    }
    for (int32_t i :
         RaceField_PickRace(entries, r.classIndex, base, own, pr.normal_racetype,
                            std::clamp(champ ? pr.champ_opponents : pr.normal_opponents, 0, 7)))
      out.push_back(uint32_t(i));
    if (champ) p.m_championship.m_gridBuilt = 1;
  } else if (r.mode == GAMEMODE_CHAMPIONSHIP && p1) {
    // The standings' computer drivers in table order, the player's slot last.
    std::vector<int32_t> table;
    for (uint32_t k = 1; k < p.m_championship.EntryCount(); ++k)
      table.push_back(int32_t(p.m_championship.Entry(k).driver));
    table.push_back(-1);
    const int32_t n = std::clamp(p1->m_profile.champ_opponents, 0, 7);
    for (int32_t i : RaceField_PickChampionship(table, n, p.m_aiDrivers.size()))
      out.push_back(uint32_t(i));
    p.m_championship.m_gridBuilt = 1;
  }
  return out;
}

// The participant a view follows: the local player's car, or (a race of computer drivers)
// the leader.
uint32_t FollowedParticipant(RaceRunData& r, uint32_t view) {
  RaceSession& race = *r.session;
  const uint32_t computers = uint32_t(r.computerRecords.size());
  Track& t = race.GetTrack();
  const bool podium = t.m_state == RACE_STATE_PODIUM;
  if (view < r.humans.size() && !(podium && view == 0)) {
    // Other machines' cars may sit before the local ones in a network race: find the own car.
    for (uint32_t i = 0; i < race.ParticipantCount(); ++i)
      if (race.GetRacer(i) == r.humans[view].get()) return i;
    return computers + view;
  }
  if (r.mode == GAMEMODE_AI_ONLY && view == 0 && !podium && r.computerFollowed >= 0 &&
      uint32_t(r.computerFollowed) < race.ParticipantCount())
    return uint32_t(r.computerFollowed);
  const RaceTrackerEntry* leader = t.m_tracker ? t.m_tracker->FindEntryByPosition(1) : nullptr;
  for (uint32_t i = 0; leader && i < race.ParticipantCount(); ++i)
    if (race.GetRacer(i) == leader->car) return i;
  return view < r.humans.size() ? computers + view : 0;
}

// A random place p of the first four, other than the followed car's: from the followed car the
// track's players are stepped through (with wrap, at most 101 steps) to one of place p (or the
// last one reached); the first view follows it from now on, its message line emptied.
void SwitchComputerCar(RaceRunData& r) {
  RaceSession& race = *r.session;
  Track& t = race.GetTrack();
  if (!t.m_tracker || race.ParticipantCount() < 2) return;
  TrackRacer* current = race.GetRacer(FollowedParticipant(r, 0));
  const RaceTrackerEntry* e = t.m_tracker->FindEntry(current);
  const uint32_t own = e ? e->position : 0;
  uint32_t p = own;
  while (p == own) p = r.program->m_showRandom.Next() % 4 + 1;
  TrackRacer* next = current;
  for (uint32_t step = 0; step < 101; ++step) {
    next = t.NextPlayer(next, true);
    if (!next) return;
    const RaceTrackerEntry* n = t.m_tracker->FindEntry(next);
    if (next != current && n && n->position == p) break;
  }
  for (uint32_t i = 0; i < race.ParticipantCount(); ++i)
    if (race.GetRacer(i) == next) r.computerFollowed = int32_t(i);
  if (PlayerView* view = race.GetSimulation().GetView(0)) view->SetMessage("", 0.0f, 0.0f);
  r.program->Log("Camera follows %s", next->GetName());
}

// The messages a local driver's own view shows on its race events: the finish (until replaced);
// at a checkpoint the new place when it changed, or the missed-checkpoint notice once more for
// a moment; a missed checkpoint.
enum PlayerMessage : int32_t {
  PLAYER_MESSAGE_FINISHED = 198,
  PLAYER_MESSAGE_PLACE = 300,
  PLAYER_MESSAGE_MISSED = 8023,
};
constexpr float kMessageUntilReplaced = 100000.0f;

void PlayerRaceMessage(RaceRunData& r, TrackRacer* racer, int32_t event) {
  size_t k = 0;
  while (k < r.humans.size() && r.humans[k].get() != racer) ++k;
  if (k == r.humans.size() || !r.session || racer->GetViewIndex() < 0) return;
  r.toldPlace.resize(r.humans.size(), 0);
  r.missedTold.resize(r.humans.size(), false);
  Simulation& sim = r.session->GetSimulation();
  PlayerView* view = sim.GetView(uint32_t(racer->GetViewIndex()));
  const RaceTracker* tracker = r.session->GetTrack().m_tracker;
  const RaceTrackerEntry* e = tracker ? tracker->FindEntry(racer) : nullptr;
  if (!view || !e) return;
  Program& p = *r.program;
  int32_t id = 0;
  float seconds = 0.0f;
  if (event == RACE_EVENT_FINISHED) {
    id = PLAYER_MESSAGE_FINISHED, seconds = kMessageUntilReplaced;
  } else if (event == RACE_EVENT_CHECKPOINT && sim.m_raceTime < r.noticeUntil) {
    return;  // the notice keeps the line; the place is told at a later checkpoint
  } else if (event == RACE_EVENT_CHECKPOINT && e->position != r.toldPlace[k]) {
    id = PLAYER_MESSAGE_PLACE, seconds = 2.0f;
    r.toldPlace[k] = e->position;
  } else if (event == RACE_EVENT_CHECKPOINT && r.missedTold[k]) {
    id = PLAYER_MESSAGE_MISSED, seconds = 1.0f;
    r.missedTold[k] = false;
  } else if (event == RACE_EVENT_MISSED && e->position > 0) {
    id = PLAYER_MESSAGE_MISSED, seconds = 5.0f;
    r.missedTold[k] = true;
  }
  if (!id) return;
  char text[160];
  std::snprintf(text, sizeof text, p.Text(id), int(e->position));
  p.Log("Race message %d to %s: %s (race clock %.3f s)", id, racer->GetName(), text,
        double(sim.m_raceTime));
  view->SetMessage(text, seconds, sim.m_raceTime);
}

// Key 2 in a race of computer drivers: the first view follows the track's next car after the
// one it follows now (with wrap), its message line emptied.
void FollowNextComputerCar(RaceRunData& r) {
  RaceSession& race = *r.session;
  if (r.mode != GAMEMODE_AI_ONLY || race.ParticipantCount() < 2) return;
  TrackRacer* current = race.GetRacer(FollowedParticipant(r, 0));
  TrackRacer* next = race.GetTrack().NextPlayer(current, true);
  if (!next) return;
  for (uint32_t i = 0; i < race.ParticipantCount(); ++i)
    if (race.GetRacer(i) == next) r.computerFollowed = int32_t(i);
  if (PlayerView* view = race.GetSimulation().GetView(0)) view->SetMessage("", 0.0f, 0.0f);
  r.program->Log("Camera follows the next car: %s", next->GetName());
}

// The final table of the race, in position order.
std::vector<ChampParticipant> CollectParticipants(Program& p, RaceRunData& r) {
  std::vector<ChampParticipant> out;
  Track& t = r.session->GetTrack();
  for (uint32_t i = 0; i < t.m_playerCount; ++i) {
    TrackRacer* racer = t.m_players[i];
    const RaceTrackerEntry* e = t.m_tracker ? t.m_tracker->FindEntry(racer) : nullptr;
    ChampParticipant c;
    c.name = racer->GetName();
    c.type = racer->GetDriverType() == TRACK_DRIVER_HUMAN ? CHAMPPART_HUMAN : CHAMPPART_COMPUTER;
    c.classIndex = r.classIndex;
    c.grid = i + 1;
    if (e) {
      c.position = e->position;
      c.finished = e->finished;
      c.time = e->carRaceTime;
      c.laps = e->laps > 0 ? e->laps - 1 : 0;
    }
    // Computer participants were added first, in the order of their records.
    if (c.type == CHAMPPART_COMPUTER && i < r.computerRecords.size())
      c.aiDriver = r.computerRecords[i];
    out.push_back(c);
  }
  (void)p;
  return out;
}

void WriteResultsFile(Program& p, RaceRunData& r) {
  if (p.m_options.resultsFile.empty()) return;
  Track& t = r.session->GetTrack();
  std::vector<RaceResultRow> rows;
  for (uint32_t i = 0; i < t.m_playerCount; ++i) {
    TrackRacer* racer = t.m_players[i];
    const RaceTrackerEntry* e = t.m_tracker ? t.m_tracker->FindEntry(racer) : nullptr;
    RaceResultRow row;
    row.track = r.trackName;
    row.mode = RaceRun_ModeName(r.mode);
    row.player = racer->GetName();
    row.raceClass = r.className;
    if (e) {
      row.position = e->finished ? e->position : 0;
      row.raceTime = e->finished ? e->carRaceTime : 0.0f;
      row.bestLap = float(t.m_tracker->GetBestLapTime(racer));
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const RaceResultRow& a, const RaceResultRow& b) {
    const uint32_t pa = a.position ? a.position : 9999, pb = b.position ? b.position : 9999;
    return pa < pb;
  });
  std::string error;
  if (!RaceResults_AppendCsv(p.m_options.resultsFile, rows, &error))
    p.Log("Cannot write the race results: %s", error.c_str());
  else
    p.Log("Race results appended to '%s'",
          VQcodepage_Inward(p.m_options.resultsFile.c_str()).c_str());
}

void CopyResultTexts(Program& p) {
  std::snprintf(p.m_ms.resultsText[0], sizeof p.m_ms.resultsText[0], "%s",
                p.m_championship.m_othersText.c_str());
  std::snprintf(p.m_ms.resultsText[1], sizeof p.m_ms.resultsText[1], "%s",
                p.m_championship.m_ownText.c_str());
  std::snprintf(p.m_ms.resultsText[2], sizeof p.m_ms.resultsText[2], "%s",
                p.m_championship.m_notArrivedText.c_str());
}

// The start list of the round about to run, in grid order: the own car, the others and (in
// network play) whether each other player's race has come up yet.
std::vector<ChampParticipant> StartListParticipants(Program& p, RaceRunData& r) {
  std::vector<ChampParticipant> out;
  Track& t = r.session->GetTrack();
  const Player* p1 = FirstPlayer(p);
  for (uint32_t i = 0; i < t.m_playerCount; ++i) {
    TrackRacer* racer = t.m_players[i];
    ChampParticipant c;
    c.name = racer->GetName();
    c.grid = i + 1;
    c.classIndex = r.classIndex;
    switch (racer->GetDriverType()) {
      case TRACK_DRIVER_HUMAN:
        c.type = CHAMPPART_HUMAN;
        c.own = 1;
        if (p1)
          c.colorIndex = r.mode == GAMEMODE_CHAMPIONSHIP ? p1->m_profile.champ_color
                                                         : p1->m_profile.normal_color;
        break;
      case TRACK_DRIVER_REMOTE: c.type = CHAMPPART_REMOTE; break;
      default:
        c.type = CHAMPPART_COMPUTER;
        // Computer participants were added first, in the order of their records.
        if (i < r.computerRecords.size() && r.computerRecords[i] < p.m_aiDrivers.size()) {
          const AIDriverRecord& rec = p.m_aiDrivers[r.computerRecords[i]];
          c.aiDriver = r.computerRecords[i];
          c.classIndex = Record_GetI32(rec.bytes, AIREC_CLASS);
          c.colorIndex = Record_GetI32(rec.bytes, AIREC_COLOR);
          if (r.trackIndex < 20)
            c.record = c.ownRecord = Record_GetF32(rec.bytes, AIREC_TIMES + 4 * r.trackIndex);
        }
        break;
    }
    if (r.mode == GAMEMODE_NETWORK) p.NetworkStartListEntry(racer, &c);
    out.push_back(c);
  }
  return out;
}

// Scores a championship race that was driven to its end and logs what each participant's
// standings entry gained by it (the human's entry is entry 0; a computer driver without an
// entry gains nothing).
void ScoreChampionshipRace(Program& p) {
  const Championship& c = p.m_championship;
  auto entryOf = [&](const ChampParticipant& q) -> int64_t {
    if (q.type == CHAMPPART_HUMAN) return c.EntryCount() ? 0 : -1;
    for (uint32_t i = 1; i < c.EntryCount(); ++i)
      if (c.Entry(i).driver == q.aiDriver) return i;
    return -1;
  };
  std::vector<uint32_t> before;
  for (const ChampParticipant& q : p.m_raceParticipants) {
    const int64_t e = entryOf(q);
    before.push_back(e < 0 ? 0 : c.Entry(uint32_t(e)).points);
  }
  p.ScoreRace(false, false);
  for (size_t i = 0; i < p.m_raceParticipants.size(); ++i) {
    const ChampParticipant& q = p.m_raceParticipants[i];
    const int64_t e = entryOf(q);
    p.Log("Championship race scored: place %u %s%s, %u points", q.position, q.name.c_str(),
          q.type == CHAMPPART_HUMAN ? " (player)" : "",
          e < 0 ? 0u : c.Entry(uint32_t(e)).points - before[i]);
  }
}

// The race is over for the players: results (and scoring) once.
void OnRaceFinished(Program& p, RaceRunData& r) {
  if (r.resultsShown) return;
  r.resultsShown = true;
  p.m_raceParticipants = CollectParticipants(p, r);
  for (const ChampParticipant& c : p.m_raceParticipants)
    p.Log("Race result: %u %s%s %.2f", c.position, c.name.c_str(), c.finished ? "" : " (running)",
          double(c.time));
  WriteResultsFile(p, r);
  if (r.mode == GAMEMODE_AI_ONLY) return;  // the computers' race ends by itself
  // The second race of a two-race weekend ends the weekend: it is scored, and the race is left
  // for the standings shown from the menus, where the championship goes on (or ends).
  const PlayerProfile* prof = FirstPlayer(p) ? &FirstPlayer(p)->m_profile : nullptr;
  const bool weekendOver = r.mode == GAMEMODE_CHAMPIONSHIP && prof &&
                           prof->champ_idx == int32_t(CHAMP_KIND_GRAND) && prof->champ_race != 0;
  if (r.mode == GAMEMODE_CHAMPIONSHIP) {
    ScoreChampionshipRace(p);
  } else if (r.mode == GAMEMODE_SINGLE) {
    p.ScoreRace(false, false);
  }
  p.FillRaceResults();
  CopyResultTexts(p);
  if (!p.m_menu) return;
  if (r.mode == GAMEMODE_CHAMPIONSHIP) {
    p.m_championship.m_scroll = -1;
    p.FillStandings();
    CopyResultTexts(p);
    p.Log("Championship standings: %u points, place %u", p.m_championship.Entry(0).points,
          p.m_championship.HumanPosition());
    if (weekendOver) {
      p.Log("Championship weekend over: the race is left for the standings");
      p.m_fromResults = 1;
      r.returnPage = kStandingsPage;
      p.m_sessionRequest = SESSION_RACE;
      g_VQsystem.m_stop = 1;
      return;
    }
    p.m_menu->ShowPage(kStandingsPage);
  } else {
    p.m_menu->ShowPage(kResultsPage);
  }
}

// A round of a single, championship or network race waits on the start grid behind the start
// list until the player closes it (its item goes back into the race); then the countdown runs.
void ShowStartList(Program& p, RaceRunData& r) {
  if (!p.m_menu ||
      (r.mode != GAMEMODE_SINGLE && r.mode != GAMEMODE_CHAMPIONSHIP && r.mode != GAMEMODE_NETWORK))
    return;
  p.FillStartListPage();
  p.m_menu->ShowPage(NETPAGE_START_LIST);
}

// The finishing place of the first local player's car (0: none, or not finished).
uint32_t HumanPlace(RaceRunData& r) {
  Track& t = r.session->GetTrack();
  if (r.humans.empty() || !t.m_tracker) return 0;
  const RaceTrackerEntry* e = t.m_tracker->FindEntry(r.humans[0].get());
  return e && e->finished ? e->position : 0;
}

// What the voice limiter lets be heard: "N of M voices sounding: name, name, ...; music
// playing|silent; sound output at frame F". F is how far the output had been mixed when this
// was said (with SDL's disk audio driver the frame position in its file): what is said here is
// heard from F on.
std::string SoundingVoices(Program& p) {
  auto* sound = static_cast<VQSoundDevice*>(p.m_soundDevice);
  VQVoiceLimiter* limiter = sound ? sound->m_limiter : nullptr;
  if (!limiter) return "no sound";
  const uint64_t mixed = static_cast<VQDSoundDevice*>(sound)->OutputFrames();
  std::string names;
  uint32_t sounding = 0;
  const uint32_t count = limiter->GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    const VQSoundBuffer* b = limiter->GetVoice(i);
    if (!b || !(b->m_flags & VQSOUND_PLAYING) || (b->m_flags & VQSOUND_PAUSED)) continue;
    names += (sounding++ ? ", " : ": ");
    names += b->m_name ? b->m_name : "?";
  }
  // Music at no volume is not heard: the track runs on (a volume turned up again resumes it)
  // but says nothing is playing.
  const bool music =
      p.m_musicTrack && p.m_musicTrack->IsPlaying() && p.m_musicTrack->m_volume > 0.0f;
  return std::to_string(sounding) + " of " + std::to_string(count) + " voices sounding" + names +
         (music ? "; music playing" : "; music silent") + "; sound output at frame " +
         std::to_string(mixed);
}

// The race frame's sound: the music player runs every frame, and the pause silences the voices
// and the music (and resume starts them again). The profile's joysticks are read every frame,
// before the race's update, so that their bindings drive the cars.
void ConnectRaceSound(Program& p, RaceFrame& k) {
  k.m_hooks.updateMusic = [](void* u, float step) {
    auto* q = static_cast<Program*>(u);
    if (!q->m_musicTrack) return;
    const bool paused =
        g_raceRun && g_raceRun->session && g_raceRun->session->GetSimulation().m_paused;
    // A title's play time passes as it is heard: with the sound output (a fixed-step race runs
    // faster or slower than the sound, and the race's own clock would end a title before its
    // last bars or after them), and not while the race and its music are paused.
    const double heard = q->MusicSecondsHeard();
    q->m_musicTrack->Update(paused ? 0.0f : heard >= 0.0 ? float(heard) : step);
    // The race and podium music at the music volume, giving way while the commentator speaks.
    RaceSounds* sounds =
        g_raceRun && g_raceRun->session ? g_raceRun->session->GetSounds() : nullptr;
    q->m_musicTrack->SetVolume(q->m_volumeMusic * q->m_volumeMaster *
                               (sounds ? sounds->Duck() : 1.0f));
    if (!paused) q->ContinueRaceMusic(sounds ? sounds->Duck() : 1.0f);
  };
  k.m_hooks.pauseSound = [](void* u, bool paused) {
    auto* q = static_cast<Program*>(u);
    auto* sound = static_cast<VQSoundDevice*>(q->m_soundDevice);
    if (!sound || !q->m_musicTrack) return;
    if (sound->m_limiter) sound->m_limiter->Pause(paused);
    q->m_musicTrack->Pause(paused);
  };
  for (uint32_t i = 0; i < RACE_FRAME_JOYSTICKS && i < PROGRAM_JOYSTICKS; ++i)
    k.m_joysticks[i] = p.m_joysticks[i];
}

// Each round starts its own music title.
void StartRaceMusic(Program& p) {
  p.MusicSecondsHeard();  // the music's time counts from here
  p.m_raceMusicOn = 0;
  p.m_raceMusicUnplayable.clear();
  if (p.m_musicTrack) p.m_musicTrack->Stop(true);
  if (p.PickRaceMusic()) p.PlayRaceMusic(false, 1.0f);
}

}  // namespace

namespace {
bool MenuShown(void* user);
}  // namespace

void Program::ShowRaceHuds(bool shown) {
  if (!g_raceRun || !g_raceRun->display || g_raceRun->display->HudsShown() == shown) return;
  // The HUDs come back only where no page is up (the race frame sees to it), not between two
  // pages.
  if (shown && MenuShown(this)) return;
  g_raceRun->display->ShowHuds(shown);
  Log(shown ? "Race HUDs shown again" : "Race HUDs put away under the page");
}

namespace {

// The end of a race from its results page: lap tracking stops, a paused race goes on, and the
// first three cars stand on the podium, where the first view watches the winner.
void FinishRace(Program& p, RaceRunData& r) {
  if (!r.session || r.podium) return;
  r.podium = true;
  Track& t = r.session->GetTrack();
  t.StopTracker();
  if (r.session->GetSimulation().m_paused) p.Pause(false);
  p.PlayResultMusic(HumanPlace(r));
  t.ShowPodium();
  // The podium camera shows the first three; the HUD keeps only its frame rate.
  if (r.display)
    for (uint32_t v = 0; v < r.display->ViewCount(); ++v) {
      r.display->SetHudMode(v, 4);
      r.display->SelectCamera(v, "podium");
    }
  const uint32_t places = std::min(t.m_playerCount, t.m_podiumCount);
  // The result music starts with the podium: the sound frame says where it is heard from.
  p.Log("Podium: %u cars (%s)", places, p.SoundOutputAt().c_str());
  for (uint32_t place = 1; place <= places && t.m_tracker; ++place)
    if (const RaceTrackerEntry* e = t.m_tracker->FindEntryByPosition(place))
      p.Log("Podium place %u: %s", place, e->car->GetName());
}

// How many of the race's views render (their viewports are active).
uint32_t ShownViews(RaceRunData& r) {
  const Simulation& sim = r.session->GetSimulation();
  uint32_t n = 0;
  for (uint32_t v = 0; v < sim.m_viewCount; ++v)
    if (const PlayerView* view = sim.GetView(v); view && view->m_viewport)
      n += view->m_viewport->m_active ? 1u : 0u;
  return n;
}

// ---- callbacks --------------------------------------------------------------------------------

bool MenuShown(void* user) {
  auto* p = static_cast<Program*>(user);
  return p->m_menu && p->m_menu->GetCurrentPage();
}

bool MenuBack(void* user) {
  auto* p = static_cast<Program*>(user);
  MenuPage* page = p->m_menu ? p->m_menu->GetCurrentPage() : nullptr;
  if (!page) return false;
  for (int32_t text : {1310, 1004, 100, 102})
    if (*p->Text(text) && page->ActivateByLabel(p->Text(text))) return true;
  return false;
}

void OpenRaceMenu(void* user, uint32_t raceState) {
  auto* p = static_cast<Program*>(user);
  if (!p->m_menu) return;
  p->Log("In-race menu (race state %u)", raceState);
  // The main menus' options page shares the race page's number: the race page is shown by itself.
  MenuPage* race = p->m_ms.racePage;
  if (!race) return;
  if (MenuPage* current = p->m_menu->GetCurrentPage()) current->Hide();
  if (g_raceRun && g_raceRun->session) p->m_raceParticipants = CollectParticipants(*p, *g_raceRun);
  race->Show();
  race->FocusItem(kItemResume);
  if (p->m_gameMode != GAMEMODE_NETWORK && g_raceRun && g_raceRun->session &&
      !g_raceRun->session->GetSimulation().m_paused)
    p->Pause(false);
}

// A screenshot's log line says what each view's HUD showed in it.
void ScreenshotTaken(void* user, const char* path) {
  auto* p = static_cast<Program*>(user);
  p->Log("Screenshot '%s' (%s)", path, SoundingVoices(*p).c_str());
  if (!g_raceRun || !g_raceRun->display) return;
  // When in the race it was taken (a run on the wall clock has frames of any length).
  if (g_raceRun->session)
    p->Log("F9 at race time %.3f s", double(g_raceRun->session->GetSimulation().m_raceTime));
  RaceDisplay& d = *g_raceRun->display;
  for (uint32_t v = 0; v < d.ViewCount(); ++v) {
    const HudFrame* f = d.Frame(v);
    if (!f) continue;
    char lap[32], record[32];
    p->Log(
        "View %u HUD: countdown %d, speed %d km/h, engine %d rpm, lap %u, position %u of %u, "
        "lap time %s, record %s%s",
        v + 1, f->countdown, int(f->speed * 3.6f), int(std::fabs(f->engineSpeed + 500.0f)),
        f->lapCounter, f->position, f->playerCount, Hud_FormatLapTime(f->lapTime, lap, sizeof lap),
        Hud_FormatRecord(f->record, record, sizeof record),
        d.View(v) && d.View(v)->m_rearView ? "; looking back" : "");
    uint32_t shown = 0;
    const PlayerView* view = d.View(v);
    // HUDs put away under a showcase show none.
    if (view && d.HudsShown())
      for (const HudElement& e : view->m_elements) shown += e.visible ? 1u : 0u;
    p->Log("View %u: camera '%s', %u HUD elements shown, message '%s'", v + 1, d.CameraName(v),
           shown, view ? view->m_message : "");
    if (!view) continue;
    // Each text the view's HUD drew in the picture (its place counted from the lower left).
    for (const RaceDisplayText& t : d.DrawnTexts(v)) {
      std::string text = t.text;
      std::replace(text.begin(), text.end(), '\t', '|');
      p->Log("View %u draws '%s' (%s%s) at (%d, %d)", v + 1, text.c_str(), t.font,
             t.image ? "" : " font", t.x, t.y);
    }
    // Where the view lies on the canvas (from the lower left corner) and what it renders.
    if (const VQViewport* port = view->m_viewport)
      p->Log("View %u: viewport at (%d, %d), %d x %d of %u x %u, HUD at (%d, %d), %d x %d", v + 1,
             port->m_x, port->m_y, port->m_width, port->m_height,
             p->m_canvas ? p->m_canvas->m_width : 0u, p->m_canvas ? p->m_canvas->m_height : 0u,
             view->m_rect.x, view->m_rect.y, view->m_rect.width, view->m_rect.height);
    // Where the view's camera stands, how wide it sees (a zooming camera narrows its view), and
    // whether the start fly-in still moves it.
    if (view->m_camera) {
      const VQVector eye = view->m_camera->GetPosition();
      const double across =
          2.0 * std::atan(0.5 * double(view->m_camera->m_viewWidth)) * 180.0 / M_PI;
      p->Log("View %u: camera at (%.1f, %.1f, %.1f), %.0f degrees across, fly-in %s", v + 1,
             double(eye.x), double(eye.y), double(eye.z), across,
             view->m_flyInDone ? "done" : "running");
      if (g_track)
        p->Log("View %u: camera %.1f m above the ground", v + 1,
               double(eye.z - g_track->GroundHeightAt(VQVector(eye.x, eye.y, 1000.0f))));
      // The drawn scenery (rock, dunes, buildings) the ground query does not see: inside a
      // solid the camera would show it from within.
      if (g_track) {
        const float clear = g_track->SceneryClearance(eye);
        if (clear < 0.0f)
          p->Log("View %u: camera inside the scenery by %.1f m", v + 1, double(-clear));
        else if (clear < Track::kNoSceneryBelow)
          p->Log("View %u: camera clear of the scenery by %.1f m", v + 1, double(clear));
      }
      // Which way the camera looks at the car it follows, against the car's heading: 0 from
      // straight behind, 90 side-on, 180 from ahead.
      VQVehicleModel* model = view->m_racer ? view->m_racer->GetVehicle() : nullptr;
      if (const VQMatrix* m = model ? model->GetWorldMatrix() : nullptr) {
        const double dx = double(m->m[12] - eye.x), dy = double(m->m[13] - eye.y);
        if (dx * dx + dy * dy > 1e-6) {
          double off = std::atan2(dy, dx) - std::atan2(double(m->m[5]), double(m->m[4]));
          off = std::fabs(std::remainder(off, 2.0 * M_PI)) * 180.0 / M_PI;
          p->Log("View %u: the followed car seen %.0f degrees off its heading", v + 1, off);
        }
      }
      // A race of computer drivers filmed from beside the track, and the start fly-in: what of
      // the scenery stands in front of the car the camera follows.
      ViewCover cover;
      const bool filmed = p->m_gameMode == GAMEMODE_AI_ONLY && view->m_current &&
                          view->m_current->type == TRACK_CAMERA_FIXED;
      if ((filmed || !view->m_flyInDone) && g_track &&
          PlayerView_CoverInFront(*view, g_track->m_database, &cover))
        p->Log(
            "View %u: in front of the followed car '%s' covers %.0f%% of the frame; the car is "
            "%s%s%s; the road beside it %s%s%s",
            v + 1, cover.object[0] ? cover.object : "nothing", double(cover.share * 100.0f),
            cover.carHidden ? "hidden by '" : "in sight", cover.carHidden ? cover.hiding : "",
            cover.carHidden ? "'" : "", cover.besideHidden ? "hidden by '" : "in sight",
            cover.besideHidden ? cover.besideHiding : "", cover.besideHidden ? "'" : "");
    }
    // The track map's marks: cars, the ghost (with its place on the screen) and checkpoints.
    if (view->m_elements[HUD_TRACK_MAP].visible) {
      const TrackMap& map = view->m_map;
      uint32_t ghosts = 0;
      int32_t gx = 0, gy = 0;
      for (uint32_t i = 0; i < map.m_markerCount; ++i)
        if (map.m_glyphs[i] == TMGLYPH_GHOST)
          ++ghosts, gx = map.m_markerX[i], gy = map.m_markerY[i];
      if (ghosts)
        p->Log("View %u map: %u marks, %u checkpoints, ghost at (%d, %d)", v + 1, map.m_markerCount,
               map.m_checkpointCount, gx, gy);
      else
        p->Log("View %u map: %u marks, %u checkpoints, no ghost", v + 1, map.m_markerCount,
               map.m_checkpointCount);
    }
    // Network play: each name tag and the point of the screen it is drawn at.
    if (f->nameTags && view->m_viewport)
      for (uint32_t i = 0; i < f->tagCount && i < HUD_MAX_PLAYERS; ++i) {
        float x = 0.0f, y = 0.0f;
        bool behind = false;
        view->m_viewport->ProjectPoint(f->tags[i].position + VQVector(0, 0.3f, 0), x, y, behind);
        if (behind)
          p->Log("View %u name tag '%s': behind the camera", v + 1, f->tags[i].name);
        else
          p->Log("View %u name tag '%s' at (%d, %d)", v + 1, f->tags[i].name, int(std::lround(x)),
                 int(std::lround(y)));
      }
  }
  // And where each local player's car is, which way it points and what its controls read.
  for (auto& h : g_raceRun->humans) {
    VQVehicleModel* model = h->GetVehicle();
    const Player* player = h->GetPlayer();
    if (!model || !player) continue;
    const VQMatrix* m = model->GetWorldMatrix();
    const VQVector at = h->GetPosition();
    const float* c = player->m_controls;
    // The brake is what the car gets: the brake key's or the spare brake key's, the larger.
    const Car& car = h->GetCar();
    const int32_t gear = car.GetGear();
    char gearName[16];
    if (gear == CAR_GEAR_REVERSE)
      std::snprintf(gearName, sizeof gearName, "R");
    else if (gear == CAR_GEAR_NEUTRAL)
      std::snprintf(gearName, sizeof gearName, "N");
    else
      std::snprintf(gearName, sizeof gearName, "%d", int(gear - CAR_GEAR_FIRST + 1));
    p->Log(
        "Car of '%s': at (%.1f, %.1f), heading %.1f deg, steering %.2f, throttle %.2f, brake %.2f, "
        "gear %s, flip %.2f, up %.2f, wheels on %s",
        player->m_name, double(at.x), double(at.y),
        m ? double(std::atan2(m->m[5], m->m[4])) * 57.29578 : 0.0, double(c[CONTROL_STEERING]),
        double(c[CONTROL_THROTTLE]),
        double(std::max(c[CONTROL_BRAKE], c[CONTROL_SPAREBRAKE])), gearName,
        double(c[CONTROL_FLIP]), m ? double(m->m[10]) : 1.0, car.WheelGrounds().c_str());
  }
}

const char* TextHook(void* user, uint32_t id) {
  return static_cast<Program*>(user)->Text(int32_t(id));
}

// The typed words' effects on the running race: the frame rate on the HUDs and the computer
// drivers' stuck test before they set off and once finished.
void ApplyRaceCheats(Program& p, RaceRunData& r) {
  if (r.display) r.display->SetShowFrameRate(p.m_cheats.displayByte != 0);
  r.session->SetStuckTestAlways(p.m_cheats.flagB != 0);
}

// A local car that lies still on its side or roof for a second is logged, and again once it
// stands on its wheels: the flip control's work, seen in the log.
void NoteOverturnedCars(Program& p, RaceRunData& r, float dt) {
  r.overturnedFor.resize(r.humans.size(), 0.0f);
  r.overturnedTold.resize(r.humans.size(), false);
  for (size_t i = 0; i < r.humans.size(); ++i) {
    HumanRacer& h = *r.humans[i];
    VQVehicleModel* model = h.GetVehicle();
    const VQMatrix* m = model ? model->GetWorldMatrix() : nullptr;
    if (!m) continue;
    const float up = m->m[10];
    r.overturnedFor[i] =
        up < kOverturnedUp && h.Speed() < kOverturnedSpeed ? r.overturnedFor[i] + dt : 0.0f;
    if (!r.overturnedTold[i] && r.overturnedFor[i] >= kOverturnedTime) {
      r.overturnedTold[i] = true;
      p.Log("Car of '%s' lies overturned (up %.2f)", h.GetName(), double(up));
    } else if (r.overturnedTold[i] && up > kUprightUp) {
      r.overturnedTold[i] = false;
      p.Log("Car of '%s' is back on its wheels (up %.2f)", h.GetName(), double(up));
    }
  }
}

// Each new number of the start countdown goes to the log with the start lights and what is
// heard at that moment (the green light has its own line, from the race's event).
void NoteCountdown(Program& p, RaceRunData& r) {
  const Track& t = r.session->GetTrack();
  const int32_t c = t.m_countdownImage;
  if (c == r.countdownTold) return;
  r.countdownTold = c;
  if (c < 0 || c >= RACESOUND_COUNTDOWN_GO) return;
  auto on = [](const VQMaterial* light) {
    return light && (light->m_emission.r > 0.0f || light->m_emission.g > 0.0f ||
                     light->m_emission.b > 0.0f)
               ? "on"
               : "off";
  };
  p.Log("Countdown %d (lights red %s, orange %s, green %s; race clock %.3f s; %s)", 5 - c,
        on(t.m_red), on(t.m_orange), on(t.m_green), double(r.session->GetSimulation().m_raceTime),
        SoundingVoices(p).c_str());
}

void RaceFrameCallback(uintptr_t user) {
  auto* p = reinterpret_cast<Program*>(user);
  if (!ProgramScreenFrame() || !g_raceRun || !g_raceRun->session) return;
  RaceRunData& r = *g_raceRun;
  const bool menu = MenuShown(p);
  Simulation& sim = r.session->GetSimulation();
  // A page over the race that shows a car or prize slides and turns it as in the menus.
  if (p->m_ms.car1.viewport) p->AnimateMenuPreviews(sim.m_frameStep);
  for (auto& h : r.humans) h->m_controlsOn = !menu && !sim.m_paused;
  // The joysticks the bindings name are read, from the frame after a binding on the in-race
  // controls page named one.
  RaceFrame& k = r.session->GetFrame();
  for (uint32_t i = 0; i < RACE_FRAME_JOYSTICKS && i < PROGRAM_JOYSTICKS; ++i)
    k.m_joystickEnabled[i] = p->m_joystickEnabled[i];
  // A local player's pause binding pauses and resumes the race (not behind a menu, and not in
  // network play, where the race goes on). A press made behind a menu is read and dropped
  // there: counted later, it paused the race again the moment "Continue race" resumed it.
  bool pausePressed = false;
  for (auto& h : r.humans)
    if (Player* player = h->GetPlayer(); player && player->IsControlPressed(BIND_PAUSE) != 0.0f)
      pausePressed = true;
  if (pausePressed && !menu && r.mode != GAMEMODE_NETWORK) p->Pause(true);
  // A local player's rear-view binding, held, turns the player's view to look back.
  if (r.display)
    for (uint32_t v = 0; v < r.display->ViewCount() && v < r.humans.size(); ++v)
      if (PlayerView* view = r.display->View(v); view && r.humans[v]->GetPlayer())
        view->m_rearView =
            r.humans[v]->m_controlsOn && r.humans[v]->GetPlayer()->m_controls[CONTROL_REAR] > 0.5f;
  ApplyRaceCheats(*p, r);
  r.session->Frame();
  NoteCountdown(*p, r);
  if (!sim.m_paused) NoteOverturnedCars(*p, r, sim.m_frameStep);
  const int32_t net = r.mode == GAMEMODE_NETWORK ? p->NetworkRaceFrame(*r.session) : NETRACE_OFF;
  if (r.display) {
    for (uint32_t v = 0; v < r.display->ViewCount(); ++v)
      r.display->Follow(v, FollowedParticipant(r, v));
    r.display->Update(sim.m_paused ? 0.0f : sim.m_frameStep);
  }
  // A page over the race (the starting grid, the in-race menu and the pages it leads to, the
  // results) shows alone: the HUDs, drawn after every viewport, would cross its frame and stand
  // under its items. They come back (on the podium, its frame rate) once no page is up.
  if (r.display) p->ShowRaceHuds(!MenuShown(p));
  if (r.resultsShown) {
    if (r.mode == GAMEMODE_AI_ONLY) {
      r.finishedAt += sim.m_frameStep;
      if (r.finishedAt >= kComputerEndWait) {
        p->m_sessionRequest = SESSION_RACE;
        g_VQsystem.m_stop = 1;
      }
    }
    return;
  }
  if (net == NETRACE_RESULTS || (net == NETRACE_OFF && r.session->Finished())) {
    r.finishedAt = 0.0f;
    OnRaceFinished(*p, r);
    return;
  }
  if (net != NETRACE_OFF) return;  // the network's results end it
  bool humansDone = !r.humans.empty();
  for (auto& h : r.humans) humansDone = humansDone && h->Finished();
  if (humansDone) {
    if (r.humansDoneAt < 0.0f) r.humansDoneAt = r.session->RaceTime();
    if (r.session->RaceTime() - r.humansDoneAt > kResultsWait) OnRaceFinished(*p, r);
  }
}

void LoadingFrameCallback(uintptr_t user) {
  auto* p = reinterpret_cast<Program*>(user);
  if (!ProgramScreenFrame() || !g_raceRun) return;
  RaceRunData& r = *g_raceRun;
  r.dots.Step(p->m_options.fixedStep > 0.0f ? p->m_options.fixedStep : g_VQsystem.GetFrameTime(0));
  if (MenuPage* page = p->m_menu ? p->m_menu->GetCurrentPage() : nullptr) {
    const std::string title = r.dots.Title(p->Text(3800));
    std::snprintf(p->m_ms.loadingTitle, sizeof p->m_ms.loadingTitle, "%s", title.c_str());
    page->SetTitle(p->m_ms.loadingTitle);
  }
  // The loader's atomic flag hands control back; the stop byte is set here, on this thread.
  if (r.loader.Finished())
    g_VQsystem.m_stop = 1;
  else if (p->m_options.fixedStep <= 0.0f)
    ::usleep(100000);
}

// The race's own menu items beyond the shell's: the results page's finish.
bool RaceMenuEvent(Program& p, MenuPage* page, MenuItem* item, uint32_t event) {
  if (!page || !item || page->m_id != kResultsPage || item->id != kItemFinish) return false;
  if (event == MENU_ACTIVATE && g_raceRun) FinishRace(p, *g_raceRun);
  // While the finish item is up the menu does not claim the keys it acts on.
  if (p.m_menu && (event == MENU_SHOWN || event == MENU_HIDDEN))
    p.m_menu->m_keyResult = event == MENU_SHOWN ? 0 : 1;
  return true;
}

// ---- loading ----------------------------------------------------------------------------------

// The cars' scene detail: the first local player's setting (0..2), high without one.
uint32_t CarDetail(Program& p) {
  Player* p1 = FirstPlayer(p);
  return p1 ? uint32_t(std::clamp(p1->m_profile.car_detail, 0, 2)) : 2u;
}

// The cars' particle effects: the first local player's particle detail (0 none, 1 half, 2
// full), full without one.
uint32_t EffectLevel(Program& p) {
  Player* p1 = FirstPlayer(p);
  return p1 ? uint32_t(std::clamp(p1->m_profile.particle_detail, 0, 2)) : 2u;
}

// A local player's car: the race's class with the paint of the profile's colour (the class's
// skin of that index; the model's own paint when the class has none) and the player's number.
CarSetup PlayerCarSetup(Program& p, RaceRunData& r, const Player& player, int32_t classIndex) {
  CarSetup setup;
  setup.carName = p.m_classes[classIndex]->m_name;
  setup.computer = false;
  setup.number = player.m_profile.number > 0 ? player.m_profile.number : 1;
  setup.detail = CarDetail(p);
  setup.manual = player.m_profile.manual != 0;
  const RacingClass* cls = p.m_classes[classIndex];
  const int32_t colour = r.mode == GAMEMODE_CHAMPIONSHIP ? player.m_profile.champ_color
                                                         : player.m_profile.normal_color;
  if (cls && !cls->m_skins.empty()) {
    // The chosen skin, with the player's race number painted on where the skin asks for it.
    setup.paint = p.MakeRaceCarPaint(
        uint32_t(classIndex), ClampIndex(colour, uint32_t(cls->m_skins.size())), setup.number);
  }
  return setup;
}

// Everything the loader does: the session (track, weather, cameras, course), the computer
// drivers and the local players' cars. Touches only r (and reads the Program's tables, which
// the main thread does not change while it only animates the loading page).
void LoadRace(Program& p, RaceRunData& r) {
  auto race = std::make_unique<RaceSession>();
  r.services = TrackServices_FromProgram(p);
  RaceSessionConfig c;
  c.services = &r.services;
  c.display = p.m_displayDevice;
  c.software = p.m_softwareDevice;
  c.tracksFolder = r.services.tracksFolder;
  // The data folder holds the track folder.
  c.dataFolder = c.tracksFolder;
  std::replace(c.dataFolder.begin(), c.dataFolder.end(), '\\', '/');
  const size_t slash = c.dataFolder.find_last_of('/');
  if (slash != std::string::npos) c.dataFolder.resize(slash);
  c.track = r.trackName;
  c.weather = r.weather;
  c.gameMode = r.mode == GAMEMODE_AI_ONLY ? GAME_MODE_COMPUTERS : r.mode;
  c.laps = std::clamp<uint32_t>(r.laps, 1, 100);
  // The track and the cars at the first local player's detail levels.
  c.detail = r.services.detail;
  c.carDetail = CarDetail(p);
  c.effectLevel = EffectLevel(p);
  p.Log("Cars' particle effects at level %u of 2", c.effectLevel);
  c.frameStep = std::clamp(r.step, 0.001f, 0.1f);
  // Without --fixed-step the race runs on the wall clock; with it, every frame advances exactly
  // the step, so that a scripted run repeats to the bit.
  c.wallClock = p.m_options.fixedStep <= 0.0f;
  c.seed = r.seed;
  // A network race draws what the host drew, on every machine.
  if (r.mode == GAMEMODE_NETWORK && p.NetworkRaceSeed(&c.seed))
    p.Log("Network : race seed %u from the host", c.seed);
  c.carClass = r.className;
  c.sound = static_cast<VQSoundDevice*>(p.m_soundDevice);
  RaceHooks& h = c.hooks;
  h.user = &r;
  h.error = [](void* user, const char* text) {
    auto* run = static_cast<RaceRunData*>(user);
    if (run->error.empty()) run->error = text;
  };
  h.log = [](void* user, const char* text) {
    static_cast<RaceRunData*>(user)->program->Log("%s", text);
  };
  // A round waits on the grid while a menu page (its starting grid) is shown.
  h.menuShown = [](void* user) { return MenuShown(static_cast<RaceRunData*>(user)->program); };
  // The race's messages go to the views' message lines: the time warnings to every view, a
  // missed checkpoint and a new lap record to the racer's own view.
  h.showMessage = [](void* user, uint32_t id, float seconds, int32_t view) {
    auto* run = static_cast<RaceRunData*>(user);
    const char* text = run->program->Text(int32_t(id));
    if (view >= 0)
      run->program->Log("Race message %u in view %d: %s", id, view + 1, text);
    else
      run->program->Log("Race message %u: %s", id, text);
    if (g_the_simulation) g_the_simulation->ShowMessage(text, seconds, view);
  };
  // A false start: the throttle held before the green light shows its message on the driver's
  // view (until let go) and plays the false-start sound; in a network race still gathering, the
  // waiting message follows.
  h.startHold = [](void* user, TrackRacer* racer, int32_t action) {
    Program& p = *static_cast<RaceRunData*>(user)->program;
    PlayerView* view = g_the_simulation && racer && racer->GetViewIndex() >= 0
                           ? g_the_simulation->GetView(uint32_t(racer->GetViewIndex()))
                           : nullptr;
    const float now = g_the_simulation ? g_the_simulation->m_raceTime : 0.0f;
    if (action == START_HOLD_BEGINS) {
      p.Log("False start: %s holds the throttle before the green light", racer->GetName());
      if (view) view->SetMessage(p.Text(START_MESSAGE_HOLD), 100000.0f, now);
      if (p.m_falseStartSample) {
        p.m_falseStartSample->SetVolume(p.m_volumeCars * p.m_volumeMaster);
        p.m_falseStartSample->Play(0);
      }
      return;
    }
    if (action == START_HOLD_ENDS_AT_GREEN)
      p.Log("False start over: %s holds the throttle into the green light", racer->GetName());
    else
      p.Log("False start over: %s lets the throttle go", racer->GetName());
    if (p.m_falseStartSample) p.m_falseStartSample->Stop(true);
    if (view)
      view->SetMessage(
          action == START_HOLD_ENDS_NETWORK_WAIT ? p.Text(START_MESSAGE_NETWORK_WAIT) : "",
          action == START_HOLD_ENDS_NETWORK_WAIT ? 100000.0f : 0.0f, now);
  };
  h.raceEvent = [](void* user, int32_t event, TrackRacer* racer, int32_t argument) {
    auto* run = static_cast<RaceRunData*>(user);
    const char* name = racer ? racer->GetName() : "";
    // The race clock (seconds since the round started) goes with the start and the finishes.
    const double clock = g_the_simulation ? double(g_the_simulation->m_raceTime) : 0.0;
    if (event == RACE_EVENT_GREEN)
      run->program->Log("Green light (race clock %.3f s; %s)", clock,
                        SoundingVoices(*run->program).c_str());
    if (event == RACE_EVENT_LAP) run->program->Log("Lap: %s", name);
    if (event == RACE_EVENT_LEADER) run->program->Log("Leader: %s", name);
    if (racer && racer->GetDriverType() == TRACK_DRIVER_HUMAN)
      PlayerRaceMessage(*run, racer, event);
    // In a network race the place is the host's to give (the other cars' crossings are measured
    // on their own machines): the finish claims none, the host's classification tells it.
    if (event == RACE_EVENT_FINISHED && run->mode == GAMEMODE_NETWORK)
      run->program->Log(
          "Finished: %s (race clock %.3f s; %s); the host's classification gives the place", name,
          clock, run->program->SoundOutputAt().c_str());
    else if (event == RACE_EVENT_FINISHED)
      run->program->Log("Finished: %s, place %d (race clock %.3f s; %s)", name, argument, clock,
                        run->program->SoundOutputAt().c_str());
    // Where a computer car drove on its way to the line: on the road, its kerbs or off it.
    if (event == RACE_EVENT_FINISHED && racer && racer->GetDriverType() == TRACK_DRIVER_COMPUTER)
      if (const Car* car = racer->GetGameCar())
        run->program->Log("Computer car of '%s' at its finish: %s", name,
                          car->GroundSummary().c_str());
    if (event == RACE_EVENT_LAP_RECORD)
      run->program->Log("Lap record: %s, %.2f s (race clock %.3f s; %s)", name, argument * 0.01,
                        clock, run->program->SoundOutputAt().c_str());
    // No progress for a whole long lap: the car is put back onto the line.
    if (event != RACE_EVENT_LONG_LAP) return;
    run->program->Log("Long lap: %s is put back onto the line (race clock %.3f s)", name, clock);
    for (auto& human : run->humans)
      if (human.get() == racer) human->Rescue();
  };
  // The computer-only race's camera switch: the first view follows a car of another of the
  // first four places (the track's other camera moves reach the views by the session).
  h.cameraMove = [](void* user, uint32_t state, float) {
    auto* run = static_cast<RaceRunData*>(user);
    if (state == RACE_STATE_RACING && run->mode == GAMEMODE_AI_ONLY && run->session)
      SwitchComputerCar(*run);
  };
  if (!race->Load(c)) {
    if (r.error.empty()) r.error = race->m_error;
    return;
  }
  Track& t = race->GetTrack();
  t.m_trackNumber = r.trackIndex;
  if (r.mode == GAMEMODE_PRACTICE)
    t.SetStartCameras(race->GetSimulation().FindCamera("towerpractice"),
                      race->GetSimulation().FindCamera("follow"));
  std::string why;
  std::vector<uint32_t> field = PickField(p, r, &why);
  if (!why.empty()) p.Log("Race field: %s", why.c_str());
  // Who goes onto the track and in which order (the track gives the grid places in that order).
  // The other machines' cars of a network race are put before and after the own one by their
  // start slots.
  std::vector<int32_t> computers;
  for (uint32_t record : field)
    if (record < p.m_aiDrivers.size()) computers.push_back(int32_t(record));
  const std::vector<FieldSlot> order = RaceField_Order(r.mode, computers, {}, 0);
  const bool net = r.mode == GAMEMODE_NETWORK;
  bool computersAdded = false;
  // Called once, when the last computer driver is on the track.
  const auto endOfComputers = [&]() {
    if (computersAdded) return true;
    computersAdded = true;
    p.Log("Computer drivers of this field: %zu", r.computerRecords.size());
    return !net || p.AddNetworkRacers(*race, r.className, true, &r.error);
  };
  CarCatalog* catalog = race->GetCarCatalog();
  TrackCarEnvironment* environment = race->GetCarEnvironment();
  for (const FieldSlot& slot : order) {
    if (slot.kind == FIELD_COMPUTER) {
      const uint32_t record = uint32_t(slot.index);
      AIParameters a;
      AIParameters_FromRecord(p.m_aiDrivers[record].bytes, &a);
      if (!race->AddComputer(a)) {
        p.Log("Computer driver %u stays out: %s", record, race->m_error.c_str());
        continue;
      }
      r.computerRecords.push_back(record);
      continue;
    }
    if (slot.kind != FIELD_LOCAL) continue;
    if (!endOfComputers()) return;
    const uint32_t i = uint32_t(slot.index);
    if (i >= p.m_playerCount) continue;
    if (!catalog || !environment) {
      r.error = "Cannot find the model data of car '" + r.className + "'";
      return;
    }
    Player* player = p.m_players[i];
    // On a split screen each player races the class of its own profile; otherwise the race's.
    int32_t classIndex = r.classIndex;
    if (r.mode == GAMEMODE_SPLIT)
      classIndex = int32_t(ClampIndex(player->m_profile.normal_frame, p.m_classCount));
    const char* className = p.m_classes[classIndex]->m_name;
    if (!catalog->Find(className) && !catalog->LoadClass(className, nullptr)) {
      r.error = std::string("Cannot find the model data of car '") + className + "'";
      return;
    }
    CarSetup setup = PlayerCarSetup(p, r, *player, classIndex);
    if (setup.paint) r.paints.push_back(setup.paint);
    auto human = std::make_unique<HumanRacer>(player, catalog, environment, setup,
                                              &race->GetCourse(), int32_t(i));
    if (!race->AddRacer(human.get(), &human->Follower()) || !human->HasCar()) {
      const std::string why = human->GetCar().GetError();
      r.error = !why.empty() ? why
                : race->m_error.empty()
                    ? std::string("the car of '") + player->m_name + "' cannot be made"
                    : race->m_error;
      return;
    }
    p.Log("Car of '%s': class '%s', paint %s, number %d, %s gearbox", player->m_name, className,
          setup.paint ? "of the profile" : "of the model", setup.number,
          player->m_profile.manual ? "manual" : "automatic");
    human->m_steerAssist = p.m_options.steerAssist;
    human->SetRefereed(net);
    r.humans.push_back(std::move(human));
  }
  if (!endOfComputers()) return;
  if (net && !p.AddNetworkRacers(*race, r.className, false, &r.error)) return;
  if (t.m_playerCount == 0) {
    r.error = "The race has no driver";
    return;
  }
  r.session = std::move(race);
  r.loaded = true;
}

// Gauge scales made from the followed car, for a class that hud.ini gives none on a track: the
// speed in top gear at the rev limit (the automatic gearbox's upshift speed) rounded up to 20
// km/h, and the rev counter's reading at that limit (it reads 500 rpm over the engine) rounded
// up to 500 rpm, so that both bars come near full at the car's top speed.
struct GaugeScales {
  float speed = 300.0f, engine = 10000.0f, topSpeed = 0.0f;
};
GaugeScales CarGaugeScales(RaceRunData& r) {
  GaugeScales s;
  s.engine = std::ceil((CAR_UPSHIFT_RPM + 500.0f) / 500.0f) * 500.0f;
  TrackRacer* racer = r.session && r.session->ParticipantCount() > 0
                          ? r.session->GetRacer(FollowedParticipant(r, 0))
                          : nullptr;
  const auto* model = racer ? dynamic_cast<const TolvuCarModel*>(racer->GetVehicle()) : nullptr;
  if (!model) return s;
  s.topSpeed = Car_TopSpeed(*model) * 3.6f;
  if (!(s.topSpeed > 0.0f)) return s;
  if (s.topSpeed > 1.0f && s.topSpeed < 1000.0f) s.speed = std::ceil(s.topSpeed / 20.0f) * 20.0f;
  return s;
}

// The race's views on the game window: one, or two as a split screen, each with its HUD and
// track map, over the cars' shadows and the weather's rain.
void CreateViews(Program& p, RaceRunData& r) {
  if (!p.m_canvas || !p.m_canvas->m_device) return;
  RaceDisplayOptions o;
  o.views = r.mode == GAMEMODE_SPLIT && r.humans.size() >= 2 ? 2 : 1;
  char folder[DATAPATH_MAX_PATH];
  if (GetDataFolderPath(folder, DATAFOLDER_MAPS_HIGH)) o.fontFolder = folder;
  // The HUD draws with the game's fonts: lap times, the standings' three colours, the
  // countdown's own and the menu's.
  o.fonts.a = p.m_lapTimeFonts[0];
  o.fonts.b = p.m_lapTimeFonts[1] ? p.m_lapTimeFonts[1] : p.m_lapTimeFonts[0];
  o.fonts.own = p.m_lapTimeFonts[2] ? p.m_lapTimeFonts[2] : o.fonts.b;
  o.fonts.ahead = p.m_lapTimeFonts[3] ? p.m_lapTimeFonts[3] : o.fonts.b;
  o.fonts.behind = p.m_lapTimeFonts[4] ? p.m_lapTimeFonts[4] : o.fonts.b;
  o.fonts.countdown = p.m_countdownFont;
  o.fonts.menu = p.m_menuFonts[0] ? p.m_menuFonts[0] : o.fonts.b;
  for (uint32_t i = 0; i < HUD_LABELS; ++i) o.labels[i] = p.Text(int32_t(8024 + i));
  if (p.m_textureManager) {
    char textures[DATAPATH_MAX_PATH];
    const bool pushed = GetDataFolderPath(textures, p.m_textureFolder) &&
                        p.m_textureManager->PushFolder(textures, false);
    r.hudBarTexture = p.LoadTextureOrSay(p.m_textureManager, "hud_bar.tga", 0, 0x8000,
                                         "the HUD goes without its bar");
    if (pushed) p.m_textureManager->PopFolder();
    if (r.hudBarTexture) r.hudBar = std::make_unique<VQImageRef>(r.hudBarTexture);
  }
  o.bar = r.hudBar.get();
  // The speedometer and rev counter of the race's class, full scale for this track.
  const RacingClass* cls = r.classIndex >= 0 && uint32_t(r.classIndex) < p.m_classCount
                               ? p.m_classes[r.classIndex]
                               : nullptr;
  if (cls) {
    for (uint32_t i = 0; i < 4 && i < CLASS_IMAGES; ++i)
      if (cls->m_images[i]) r.gauges[i] = std::make_unique<VQImageRef>(cls->m_images[i]);
    o.gauges.speedGauge = r.gauges[0].get();
    o.gauges.speedBar = r.gauges[1].get();
    o.gauges.revGauge = r.gauges[2].get();
    o.gauges.revBar = r.gauges[3].get();
    o.gauges.font = o.fonts.menu;
    if (r.trackIndex < CLASS_HUD_TRACKS) {
      o.gauges.fullSpeed = cls->m_hud[r.trackIndex].first;
      o.gauges.fullEngine = cls->m_hud[r.trackIndex].second;
    }
    if (!(o.gauges.fullSpeed > 0.0f) || !(o.gauges.fullEngine > 0.0f)) {
      const GaugeScales s = CarGaugeScales(r);
      o.gauges.fullSpeed = s.speed;
      o.gauges.fullEngine = s.engine;
      p.Log(
          "HUD gauges of class '%s' on '%s' scaled from its car (hud.ini has none): %.0f km/h "
          "(top speed %.0f km/h), %.0f rpm (rev limit %.0f rpm)",
          cls->m_name, r.trackName.c_str(), double(s.speed), double(s.topSpeed), double(s.engine),
          double(CAR_UPSHIFT_RPM));
    }
  }
  o.gauges.speedLabel = p.Text(8010);
  o.gauges.engineLabel = p.Text(8011);
  // The race info line: player, class, car, track and the race's kind.
  char mode[256];
  const Player* p1 = FirstPlayer(p);
  // A championship is raced in one class; a single race by the profile's race type.
  const bool oneClass =
      r.mode == GAMEMODE_CHAMPIONSHIP || !p1 || p1->m_profile.normal_racetype == 0;
  switch (r.mode) {
    case GAMEMODE_PRACTICE: std::snprintf(mode, sizeof mode, "%s", p.Text(1101)); break;
    case GAMEMODE_SPLIT:
    case GAMEMODE_NETWORK: std::snprintf(mode, sizeof mode, "%s", p.Text(1002)); break;
    default:
      std::snprintf(mode, sizeof mode, "%s (%s)",
                    p.Text(r.mode == GAMEMODE_CHAMPIONSHIP ? 1103
                           : r.mode == GAMEMODE_AI_ONLY    ? 1006
                                                           : 1102),
                    p.Text(oneClass ? 111 : 112));
  }
  Hud_LowerModeText(mode);
  const std::string& trackTitle =
      p.m_tracks[r.trackIndex].title.empty() ? r.trackName : p.m_tracks[r.trackIndex].title;
  for (uint32_t v = 0; v < o.views; ++v) {
    // The computer drivers' race has no player in it: its line names none (and starts with the
    // class, without the blanks that would have followed a name).
    const Player* who = r.mode == GAMEMODE_AI_ONLY                   ? nullptr
                        : v < r.humans.size() && v < p.m_playerCount ? p.m_players[v]
                                                                     : p1;
    // Class and car are named as the set-up pages name them: the class by its shown name, the
    // car by the colour the player chose (a skin's name), else by the class; never by the
    // class's file name. On a split screen each player drives the class of its own profile.
    const RacingClass* own = cls;
    if (r.mode == GAMEMODE_SPLIT && who && p.m_classCount > 0)
      own = p.m_classes[ClampIndex(who->m_profile.normal_frame, p.m_classCount)];
    const char* classTitle = own && !own->m_title.empty() ? own->m_title.c_str()
                             : own                        ? own->m_name
                                                          : "";
    const char* carTitle = classTitle;
    if (own && who && !own->m_skins.empty()) {
      const int32_t colour = r.mode == GAMEMODE_CHAMPIONSHIP ? who->m_profile.champ_color
                                                             : who->m_profile.normal_color;
      const Skin* skin = own->m_skins[ClampIndex(colour, uint32_t(own->m_skins.size()))];
      if (skin && skin->name[0]) carTitle = skin->name;
    }
    // A car named by its class is named once (the class), and the computer drivers' race names
    // no player: the parts left out take their separators with them.
    const char* parts[5] = {who ? who->m_name : "", classTitle,
                            std::strcmp(carTitle, classTitle) == 0 ? "" : carTitle,
                            trackTitle.c_str(), mode};
    o.infoLines[v] = Hud_JoinInfoLine(p.Text(8007), parts, 5);
    p.Log("Race info line %u: %s", v + 1, o.infoLines[v].c_str());
  }
  // The HUD of each kind of race: practice shows its own set, the split screen's two views
  // theirs, the others everything.
  for (uint32_t v = 0; v < o.views; ++v)
    o.hudModes[v] = r.mode == GAMEMODE_PRACTICE ? 3 : r.mode == GAMEMODE_SPLIT ? 1 + v : 0;
  VQCanvas& canvas = *p.m_canvas;
  r.savedHooks[0] = canvas.m_preFrame;
  r.savedHooks[1] = canvas.m_postScene;
  r.savedHooks[2] = canvas.m_lastCallback;
  r.savedWords[0] = canvas.m_preFrameWord;
  r.savedWords[1] = canvas.m_postSceneWord;
  r.savedWords[2] = canvas.m_lastWord;
  r.hooksSaved = true;
  r.display = std::make_unique<RaceDisplay>();
  if (!r.display->Init(r.session.get(), &canvas, o)) {
    p.Log("Race views: none (%s)", r.display->m_error.c_str());
    r.display.reset();
    return;
  }
  for (uint32_t v = 0; v < r.display->ViewCount(); ++v)
    r.display->Follow(v, FollowedParticipant(r, v));
  r.display->Update(0.0f);
  p.Log("Race views: %u", r.display->ViewCount());
}

// One teardown for every way out of a race.
void Teardown(Program& p, RaceRunData& r) {
  if (p.m_keywordDetector) p.m_keywordDetector->Detach();
  if (p.m_musicTrack) p.m_musicTrack->Stop(true);
  if (r.handlerPushed && p.m_keyboard) p.m_keyboard->RemoveHandler(RaceFrame::KeyHandler);
  r.handlerPushed = false;
  // The views go before the track they show.
  if (r.display) r.display->Release();
  r.display.reset();
  for (auto& gauge : r.gauges) gauge.reset();
  r.hudBar.reset();
  if (r.hudBarTexture && p.m_textureManager) p.m_textureManager->Release(r.hudBarTexture);
  r.hudBarTexture = nullptr;
  if (r.hooksSaved && p.m_canvas)
    p.m_canvas->SetCallbacks(r.savedHooks[0], r.savedWords[0], r.savedHooks[1], r.savedWords[1],
                             r.savedHooks[2], r.savedWords[2]);
  r.hooksSaved = false;
  if (r.mode == GAMEMODE_NETWORK) p.ReleaseLeftNetworkCars();
  if (r.session) {
    r.session->GetSimulation().SetTimeScale(1.0f);
    Track& t = r.session->GetTrack();
    t.RemoveAllPlayers();
  }
  r.humans.clear();
  r.session.reset();
  // The cars that wore the paints are gone with the session.
  for (VQTexture* paint : r.paints)
    if (p.m_textureManager) p.m_textureManager->Release(paint);
  r.paints.clear();
  if (r.mode == GAMEMODE_NETWORK) p.EndNetworkRace();
  // Both local players' profiles keep what the race changed.
  for (uint32_t i = 0; i < 2 && i < p.m_playerCount && i < LocalCount(r.mode); ++i) {
    if (i == 1 && p.m_players[1]->m_profileIndex == p.m_players[0]->m_profileIndex) break;
    if (p.m_players[i]->m_type == PLAYER_HUMAN && !p.m_players[i]->Save(true))
      p.Log("Cannot save profile '%s'", p.m_players[i]->m_name);
  }
  if (p.m_menu) p.m_menu->HideAllPages();
  if (p.m_mainViewport) p.m_mainViewport->m_active = 1;
  g_VQsystem.m_updateCallback = nullptr;
}

// What the physics did in a round: its sub-steps, its threads and a digest of every car's state
// (position, orientation, velocities, to the bit), which tells two runs of a race apart.
void LogRacePhysics(Program& p, const VQCollisionWorld& world) {
  uint64_t digest = 1469598103934665603ull;
  auto add = [&digest](const float* values, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    for (size_t i = 0; i < count * sizeof(float); ++i)
      digest = (digest ^ bytes[i]) * 1099511628211ull;
  };
  for (uint32_t i = 0; i < world.GetBodyCount(); ++i) {
    const VQVehicleModel* body = world.GetBody(i);
    if (!body) continue;
    float state[13];
    const VQVector values[3] = {body->GetPosition(), body->GetVelocity(),
                                body->GetAngularVelocity()};
    for (int k = 0; k < 3; ++k) {
      state[3 * k] = values[k].x;
      state[3 * k + 1] = values[k].y;
      state[3 * k + 2] = values[k].z;
    }
    body->GetOrientation(state + 9);
    add(state, 13);
  }
  p.Log("Race physics: %u sub-steps, %u of them on %u threads, cars' states %016llx",
        world.GetSubStepCounter(), world.GetSubStepsOnThreads(), world.GetThreadCount(),
        static_cast<unsigned long long>(digest));
}

}  // namespace

bool Program::RunRace() {
  VQwin32_SetCursorPosition(VQWIN32_CURSOR_AWAY, VQWIN32_CURSOR_AWAY);
  if (!BuildMenus() || !BuildRaceMenus()) return false;
  Log("Race in game mode %d", m_gameMode);
  Log("Race start: %u keyboard handlers", m_keyboard ? m_keyboard->m_handlerCount : 0u);
  // The race's peak resident size counts from here (loading included).
  host::reset_peak_resident_size();
  auto run = std::make_unique<RaceRunData>();
  RaceRunData& r = *run;
  r.program = this;
  r.mode = m_gameMode >= GAMEMODE_PRACTICE && m_gameMode <= GAMEMODE_NETWORK ? m_gameMode
                                                                             : GAMEMODE_SINGLE;
  Player* p1 = FirstPlayer(*this);
  if (m_trackCount == 0 || (r.mode != GAMEMODE_AI_ONLY && !p1)) {
    Error("No race can start: %s", m_trackCount == 0 ? "no track" : "no player");
    if (m_menu) m_menu->HideAllPages();
    m_menuReturnPage = 1;
    return true;
  }
  const PlayerProfile* pr = p1 ? &p1->m_profile : nullptr;
  const bool champ = r.mode == GAMEMODE_CHAMPIONSHIP;
  int32_t track = r.mode == GAMEMODE_AI_ONLY ? int32_t(m_ms.currentTrack)
                  : champ                    ? pr->champ_weekend
                                             : pr->normal_track;
  r.trackIndex = ClampIndex(track, m_trackCount);
  r.trackName = m_tracks[r.trackIndex].name;
  int32_t weather = r.mode == GAMEMODE_AI_ONLY ? 1 << 30  // random
                    : champ ? pr->champ_weather_idxs[r.trackIndex % PROFILE_CHAMP_WEATHERS]
                            : pr->normal_weather;
  r.seed = m_gameRandom.Next() + 1u;
  // The weather roll comes from the race's seed (a generator of its own, not the session's).
  r.weather = PickWeather(*this, r.trackIndex, weather, champ, (r.seed * 2891336453u >> 8) % 100u);
  int32_t hostWeather = -1;
  if (r.mode == GAMEMODE_NETWORK && NetworkRaceWeather(&hostWeather) && m_weather &&
      r.trackIndex < m_weather->m_trackVariants.size()) {
    // The host's weather (an entry of the track's list), so every machine races in the same.
    const auto& variants = m_weather->m_trackVariants[r.trackIndex];
    if (hostWeather >= 0 && size_t(hostWeather) < variants.size() &&
        !variants[size_t(hostWeather)].name.empty())
      r.weather = variants[size_t(hostWeather)].name;
  }
  r.classIndex =
      int32_t(ClampIndex(pr ? (champ ? pr->champ_frame : pr->normal_frame) : 0, m_classCount));
  r.className = m_classCount ? m_classes[r.classIndex]->m_name : "";
  r.laps = r.mode == GAMEMODE_AI_ONLY || champ
               ? 1
               : m_raceLengths[ClampIndex(pr->normal_length, PROGRAM_RACE_LENGTHS)];
  r.step = m_options.fixedStep > 0.0f ? m_options.fixedStep : 1.0f / 60.0f;
  Log("Race set-up: track '%s', weather '%s', class '%s', %u laps", r.trackName.c_str(),
      r.weather.c_str(), r.className.c_str(), r.laps);

  // Loading: on a loader thread with the Direct3D device (the main thread only animates the
  // loading page), on this thread otherwise.
  g_raceRun = &r;
  const bool threaded = strcasecmp(m_config.displayDeviceType, "direct3d") == 0;
  if (r.loader.Start([this, &r] { LoadRace(*this, r); }, threaded)) {
    Log("Race loading on the loader thread");
    g_VQsystem.m_updateCallback = LoadingFrameCallback;
    g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
    g_VQsystem.Run();
    const bool closed = !r.loader.Finished();
    r.loader.Join();
    if (closed) m_quit = m_ms.closed = 1;
  }
  r.loader.Join();
  if (!r.loaded) {
    if (!m_quit) Error("%s", r.error.empty() ? "The race cannot be loaded" : r.error.c_str());
    Teardown(*this, r);
    g_raceRun = nullptr;
    Log("Race teardown: %u keyboard handlers, %u textures",
        m_keyboard ? m_keyboard->m_handlerCount : 0u,
        m_textureManager ? m_textureManager->m_count : 0u);
    m_menuReturnPage = 1;
    return true;
  }
  Log("Race loaded: %u cars", r.session->GetTrack().m_playerCount);
  if (const VQCollisionWorld* world = r.session->GetTrack().m_world)
    Log("Race physics on %u thread%s%s", world->GetThreadCount(),
        world->GetThreadCount() == 1 ? "" : "s",
        world->GetThreadCount() == 1 || world->m_alwaysThreads ? "" : " while they pay");
  for (const auto& h : r.humans)
    if (h->GetPlayer())
      Log("Car of '%s': class %u, flip torque x%.0f", h->GetPlayer()->m_name,
          h->GetCar().GetClassIndex(), double(h->FlipFactor()));
  std::string grid;
  for (uint32_t i = 0; i < r.session->ParticipantCount(); ++i)
    if (const TrackRacer* racer = r.session->GetRacer(i))
      grid += std::string(i ? ", " : "") + racer->GetName();
  Log("Grid: %s", grid.c_str());

  if (m_menu) {
    m_menu->HideAllPages();
    m_menu->m_keyResult = 1;  // during a race the menu claims the keys it acts on
  }
  if (m_mainViewport) m_mainViewport->m_active = 0;
  // The menu scene's numbered objects are the podium's places while the track is loaded (moved
  // here, on the thread that draws the menus, once they are no longer drawn).
  VQNode* const podiumObjects[3] = {FindNumberedObject(0), FindNumberedObject(1),
                                    FindNumberedObject(2)};
  r.session->GetTrack().HoldPodiumObjects(podiumObjects);
  CreateViews(*this, r);
  RaceFrame& k = r.session->GetFrame();
  k.m_simulation = &r.session->GetSimulation();
  k.m_track = &r.session->GetTrack();
  k.m_canvas = m_canvas;
  k.m_display = m_displayDevice;
  k.m_gameMode = r.mode;
  k.m_dataRoot = ".";
  k.m_hooks.user = this;
  k.m_hooks.menuShown = MenuShown;
  k.m_hooks.menuBack = MenuBack;
  k.m_hooks.openRaceMenu = OpenRaceMenu;
  k.m_hooks.text = [](void* u, uint32_t id) { return TextHook(u, id); };
  k.m_hooks.followNext = [](void*) {
    if (g_raceRun && g_raceRun->session) FollowNextComputerCar(*g_raceRun);
  };
  ConnectRaceSound(*this, k);
  k.m_hooks.screenshotTaken = ScreenshotTaken;
  k.m_hooks.pollCapture = [](void* u) { OptionsMenus_PollCapture(*static_cast<Program*>(u)); };
  k.m_hooks.captureKey = [](void* u, uint32_t key) {
    return OptionsMenus_CaptureKey(*static_cast<Program*>(u), key);
  };
  if (m_keyboard)
    r.handlerPushed =
        m_keyboard->PushHandler(RaceFrame::KeyHandler, reinterpret_cast<uintptr_t>(&k));
  if (m_keywordDetector && m_keyboard) m_keywordDetector->Attach(m_keyboard);
  if (m_canvas) m_canvas->Show(true);
  m_raceRunning = 1;
  m_raceSession = r.session.get();
  ApplyRaceVolumes();

  // Rounds until the players leave (0) or quit (3), or ask for a new grid.
  bool first = true, newGrid = false, showStartList = true;
  for (;;) {
    if (!first) {
      // A new round: the same field back on the grid.
      r.resultsShown = r.podium = false;
      r.computerFollowed = -1;
      r.toldPlace.clear();
      r.missedTold.clear();
      r.noticeUntil = -1.0f;
      r.humansDoneAt = r.finishedAt = -1.0f;
      if (r.mode == GAMEMODE_NETWORK) RestartNetworkRound();
    }
    first = false;
    StartRaceMusic(*this);
    // Every round is shown on all of the race's views, each with its whole HUD.
    r.session->GetSimulation().EnableViews(1);
    if (r.display) r.display->StartRound();
    // The HUDs put away under the last round's pages come back with the new round.
    ShowRaceHuds(true);
    if (!r.session->Start()) {
      Error("%s", r.session->m_error.c_str());
      m_sessionRequest = SESSION_RACE;
      break;
    }
    // A restart with the same settings (the in-race byte's rounds) goes on without the list.
    if (showStartList) ShowStartList(*this, r);
    Log("Race round starts (go delay %.3f s; %u of %u views shown)",
        double(r.session->GetTrack().m_goDelay), ShownViews(r),
        r.session->GetSimulation().m_viewCount);
    m_sessionRequest = -1;
    g_VQsystem.m_updateCallback = RaceFrameCallback;
    g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
    const auto roundStart = std::chrono::steady_clock::now();
    g_VQsystem.Run();
    if (!g_VQsystem.m_stop) m_quit = m_ms.closed = 1;  // the window was closed
    const Simulation& clock = r.session->GetSimulation();
    Log("Race clock: %.3f s of race time in %.3f s of wall time, %u frames, the longest %.3f s",
        double(clock.m_raceTime),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - roundStart).count(),
        clock.m_raceFrames, double(clock.m_longestStep));
    if (r.display)
      for (uint32_t v = 0; v < r.display->ViewCount(); ++v)
        Log("View %u: camera '%s'", v + 1, r.display->CameraName(v));
    // The count, and who was rescued how often.
    uint32_t rescues = 0;
    std::string rescued;
    for (const RaceSessionResult& result : r.session->Results()) {
      rescues += result.rescues;
      if (result.rescues == 0) continue;
      rescued +=
          (rescued.empty() ? " (" : ", ") + result.name + " " + std::to_string(result.rescues);
    }
    if (!rescued.empty()) rescued += ")";
    Log("Computer drivers' rescues: %u%s", rescues, rescued.c_str());
    if (const VQCollisionWorld* world = r.session->GetTrack().m_world)
      LogRacePhysics(*this, *world);
    // How far each local player's car leaned over in this round (1 upright, below 0 on its roof).
    for (const auto& h : r.humans)
      if (h->GetPlayer()) {
        Log("Car of '%s': lowest up axis %.2f", h->GetPlayer()->m_name, double(h->LowestUpAxis()));
        Log("Car of '%s': %s", h->GetPlayer()->m_name, h->GetCar().SmokeSummary().c_str());
        Log("Car of '%s': %s", h->GetPlayer()->m_name, h->GetCar().GroundSummary().c_str());
      }
    r.session->GetSimulation().Stop();
    if (m_quit) break;
    const RaceLoopAction next = RaceLoop_Next(
        m_sessionRequest, r.mode, m_ms.restartRebuildsGrid != 0, pr ? pr->champ_race : 0);
    if (next == RACELOOP_MENUS) break;
    if (next == RACELOOP_QUIT) {
      m_quit = 1;
      break;
    }
    if (next == RACELOOP_NEW_GRID) {
      // A new grid (a single race's, or the second race of a grand championship weekend): the
      // race is loaded again and its field drawn anew.
      Log("Race restart with a new grid");
      newGrid = true;
      break;
    }
    showStartList = next != RACELOOP_RESTART;
    if (r.session->GetSimulation().m_paused) r.session->GetSimulation().Pause(false);
    if (m_menu) m_menu->HideAllPages();
    Log("Race restart%s", next == RACELOOP_NEW_GRID ? " with a new grid" : "");
  }
  if (RaceSounds* sounds = r.session->GetSounds()) {
    const WeatherEffects* weather = r.display ? r.display->Weather() : nullptr;
    Log("Race sounds: %u beeps, %u collision sounds, %u thunderclaps", sounds->BeepCount(),
        sounds->CollisionCount(), weather ? weather->m_thunderClaps : 0u);
  }
  // Car viewports that pages showed over the race go with it.
  if (m_ms.car1.viewport) DestroyMenuPreviews();
  Log("Race ends");
  ProgramLogMemory(*this, "Race");  // its peak since RunRace began
  m_raceRunning = 0;
  m_raceMusicOn = 0;
  m_raceSession = nullptr;
  const int32_t returnPage = r.returnPage > 0 ? r.returnPage : 1;
  Teardown(*this, r);
  g_raceRun = nullptr;
  host::release_free_memory();
  Log("Race teardown: %u keyboard handlers, %u textures",
      m_keyboard ? m_keyboard->m_handlerCount : 0u,
      m_textureManager ? m_textureManager->m_count : 0u);
  m_menuReturnPage = returnPage;
  // A new grid: the race is loaded anew, with a field of computer drivers drawn again.
  if (newGrid && !m_quit) return RunRace();
  return true;
}

void Program::FillStartListPage() {
  if (!g_raceRun || !g_raceRun->session) return;
  m_raceParticipants = StartListParticipants(*this, *g_raceRun);
  FillStartList(g_raceRun->trackIndex);
  CopyResultTexts(*this);
  std::string listed;
  for (const ChampParticipant& c : m_raceParticipants)
    listed += std::string(listed.empty() ? "" : ", ") + std::to_string(c.grid) + " " + c.name +
              (c.own        ? " (own)"
               : !c.arrived ? " (not arrived)"
                            : "");
  Log("Start list: %s", listed.c_str());
}

MenuArea RaceRun_MenuArea() {
  MenuArea area;
  area.name = "race";
  area.onEvent = RaceMenuEvent;
  return area;
}

void Program::ShowRaceMessage(const char* text, float seconds) {
  if (!g_raceRun || !g_raceRun->session) {
    Log("Race message: %s", text);
    return;
  }
  const float now = g_raceRun->session->GetSimulation().m_raceTime;
  Log("Race message: %s (%.0f s from race clock %.3f s)", text, double(seconds), double(now));
  g_raceRun->noticeUntil = now + seconds;
  if (g_raceRun->display)
    for (uint32_t v = 0; v < g_raceRun->display->ViewCount(); ++v)
      if (PlayerView* view = g_raceRun->display->View(v)) view->SetMessage(text, seconds, now);
}

void Program::ApplyRaceVolumes() {
  if (m_raceSession)
    m_raceSession->SetVolumes(m_volumeCars, m_volumeAmbient, m_volumeComment, m_volumeMaster);
}

void Program::RestartRaceMusic() {
  if (!m_raceRunning || !m_soundDevice || !m_musicTrack || m_playerCount == 0) return;
  m_raceMusicOn = 0;
  m_raceMusicUnplayable.clear();
  m_musicTrack->Stop(true);
  const int32_t mode = m_players[0]->m_profile.music_mode;
  Log("Music mode %d: race music %s", mode, mode == 0 ? "off" : "picked again");
  const bool paused =
      g_raceRun && g_raceRun->session && g_raceRun->session->GetSimulation().m_paused;
  const RaceSounds* sounds =
      g_raceRun && g_raceRun->session ? g_raceRun->session->GetSounds() : nullptr;
  if (mode != 0 && PickRaceMusic()) PlayRaceMusic(paused, sounds ? sounds->Duck() : 1.0f);
}

void Program::Pause(bool withMessage) {
  if (!g_raceRun || !g_raceRun->session) return;
  g_raceRun->session->GetFrame().Pause(withMessage);
  Log("Race %s (%s)", g_raceRun->session->GetSimulation().m_paused ? "paused" : "resumed",
      SoundingVoices(*this).c_str());
}

float Program::RaceSoundDuck() const {
  const RaceSounds* sounds =
      g_raceRun && g_raceRun->session ? g_raceRun->session->GetSounds() : nullptr;
  return sounds ? sounds->Duck() : 1.0f;
}
