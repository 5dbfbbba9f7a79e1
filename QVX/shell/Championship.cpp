/*
 * Keeps a championship's standings and moves it from race to race. m_entries holds one row per
 * driver (entry 0 is always the human), and m_order maps each 1-based position to an entry.
 * CopyToProfile writes the rows into the PlayerProfile, and RestoreFromProfile reads them back and
 * repairs them. After a race, ScoreRace marks who raced and awards points. It then simulates the
 * rest of the field's races, sorts, rebuilds the standings text, saves it to the profile and calls
 * Advance for the next race, weekend or season. The Fill functions build paired tab-separated
 * texts with one line per row.
 */
#include "QVX/shell/Championship.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QVX/race/PlayerProfile.h"
#include "QVX/race/TrackRacer.h"
#include "QVX/shell/RecordBytes.h"

namespace {

// Points by finishing position 1..32.
const uint32_t kPoints[CHAMP_POINT_PLACES] = {10, 8, 6, 5, 4, 3, 2, 1};

// Length of the driver name field in a record; DriverName's buffer is one byte longer.
constexpr size_t kAINameField = 20;
// RecordTime answers CHAMP_DEFAULT_BEST for any track from this index up.
constexpr uint32_t kTimeTracks = 20;  // reference times per record
constexpr uint32_t kMaxGroup = 32;    // a simulated race holds at most a full field
// PlaceWeather gives up after this many draws, so a value can stay unplaced and its slot keeps 0.
constexpr int kSlotTries = 100;

// Adds in 64 bits so two large totals cannot wrap around, then caps the sum at CHAMP_MAX_POINTS.
uint32_t AddPoints(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t(a) + b;
  return sum > CHAMP_MAX_POINTS ? CHAMP_MAX_POINTS : uint32_t(sum);
}

int32_t RecordClass(const AIDriverRecord& r) { return Record_GetI32(r.bytes, AIREC_CLASS); }
int32_t RecordColor(const AIDriverRecord& r) { return Record_GetI32(r.bytes, AIREC_COLOR); }
// Each track's reference time is a 4-byte float, so track 3 is read 12 bytes past AIREC_TIMES.
float RecordTime(const AIDriverRecord& r, uint32_t track) {
  return track < kTimeTracks ? Record_GetF32(r.bytes, AIREC_TIMES + 4 * size_t(track))
                             : CHAMP_DEFAULT_BEST;
}

// Never returns null: snprintf's %s always gets a valid string, even with no text callback or an
// unknown id.
const char* Text(const ChampionshipWorld& w, int32_t id) {
  if (!w.text) return "";
  const char* t = w.text(id);
  return t ? t : "";
}

// An unknown class, including the -1 used for a missing record, yields an empty name.
std::string ClassName(const ChampionshipWorld& w, int32_t cls) {
  return cls >= 0 && size_t(cls) < w.classNames.size() ? w.classNames[size_t(cls)] : std::string();
}

// Colour names are listed per class, so both indexes are checked before the lookup.
std::string ColorName(const ChampionshipWorld& w, int32_t cls, int32_t color) {
  if (cls < 0 || size_t(cls) >= w.colorNames.size()) return std::string();
  const auto& names = w.colorNames[size_t(cls)];
  return color >= 0 && size_t(color) < names.size() ? names[size_t(color)] : std::string();
}

// Each call formats into a 256-byte buffer; snprintf truncates anything longer.
template <class... A>
void Append(std::string& out, const char* format, A... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

// The stream a championship draws from: the world's, else one of its own.
VQRandom& Stream(ChampionshipWorld& w) {
  // One static stream is shared by every championship whose world has no stream, so its draws
  // continue from call to call.
  static VQRandom own;
  return w.random ? *w.random : own;
}

// Puts value into a random free slot of the profile's weather table: up to 100 draws of
// draw % 6; the first free slot drawn (never slot 1 when skipOne) takes it.
void PlaceWeather(VQRandom& random, int32_t* table, uint8_t* freeSlots, int32_t value,
                  bool skipOne) {
  // A draw that lands on a taken slot (or on slot 1 when skipOne) is simply retried until the
  // tries run out.
  for (int attempt = 0; attempt < kSlotTries; ++attempt) {
    const int k = int(random.Next() % CHAMP_WEATHER_SLOTS);
    if (!freeSlots[k] || (skipOne && k == 1)) continue;
    table[k] = value;
    freeSlots[k] = 0;
    return;
  }
}

}  // namespace

// Positions from 1 read kPoints directly: 1 gives 10 and 3 gives 6. Position 0 or anything past
// CHAMP_POINT_PLACES gives 0.
uint32_t Championship_Points(uint32_t position) {
  return position >= 1 && position <= CHAMP_POINT_PLACES ? kPoints[position - 1] : 0;
}

// Renumbers the placed participants (position above 0) from 1. Non-humans come first in their old
// order, and humans go behind them. Example: computers at 1, 3 and 4 and the human at 2 become 1,
// 2, 3 and human 4. Unplaced participants keep 0.
void Championship_LeaveRace(std::vector<ChampParticipant>& field) {
  std::vector<ChampParticipant*> placed;
  for (ChampParticipant& q : field)
    if (q.position > 0) placed.push_back(&q);
  std::stable_sort(placed.begin(), placed.end(),
                   [](const ChampParticipant* a, const ChampParticipant* b) {
                     const bool ah = a->type == CHAMPPART_HUMAN, bh = b->type == CHAMPPART_HUMAN;
                     return ah != bh ? bh : a->position < b->position;
                   });
  for (size_t i = 0; i < placed.size(); ++i) placed[i]->position = uint32_t(i + 1);
}

void FormatRaceTime(char* out, size_t size, float seconds) {
  RaceTime_Text(RaceTime_Hundredths(seconds), 2, out, size);
}

float RandomSymmetric(VQRandom& random, float a) {
  return (float(random.Next() % 1000) * 0.002f - 1.0f) * a;
}

// ---- records -------------------------------------------------------------------------------------

AIDriverRecord* Championship::GetAIDriver(const ChampionshipWorld& w, uint32_t i) {
  // i indexes the world's record list directly; the result is null without a list or past its end.
  if (!w.drivers || i >= w.drivers->size()) return nullptr;
  return &(*w.drivers)[i];
}

std::string Championship::DriverName(const ChampionshipWorld& w, uint32_t i) {
  const AIDriverRecord* r = GetAIDriver(w, i);
  if (!r) return std::string();
  char name[kAINameField + 1];
  Record_GetName(name, sizeof name, r->bytes, AIREC_NAME, kAINameField);
  return name;
}

// Keeps the greatest reference time among the class's records. It falls back to the default when
// the track is outside champTracks or the first 20, or when no record has this class.
float Championship::GetBestTime(const ChampionshipWorld& w, uint32_t cls, uint32_t track) {
  if (track >= w.champTracks.size() || track >= kTimeTracks || !w.drivers)
    return CHAMP_DEFAULT_BEST;
  bool any = false;
  float best = 0.0f;
  for (const AIDriverRecord& r : *w.drivers) {
    if (RecordClass(r) != int32_t(cls)) continue;
    const float t = RecordTime(r, track);
    if (!any || t > best) best = t;
    any = true;
  }
  return any ? best : CHAMP_DEFAULT_BEST;
}

// A first entry that is not positive marks an empty list. Otherwise the mean covers every slot,
// which AddRecord fills completely on the first time.
float Championship::RecordAverage(const float list[CHAMP_RACE_RECORDS]) {
  if (!(list[0] > 0.0f)) return CHAMP_DEFAULT_BEST;
  float sum = 0.0f;
  for (uint32_t i = 0; i < CHAMP_RACE_RECORDS; ++i) sum += list[i];
  return sum / float(CHAMP_RACE_RECORDS);
}

// Ignores non-positive times and out-of-range class or track. On the first time every slot gets
// that time, so the average equals it. Later times shift the list left, dropping the oldest, and
// go into the last slot.
void Championship::AddRecord(PlayerProfile& p, int32_t cls, int32_t track, float time) {
  if (!(time > 0.0f) || cls < 0 || cls >= PROFILE_MAX_CLASSES || track < 0 ||
      track >= PROFILE_MAX_TRACKS)
    return;
  float* list = p.race_records[cls][track];
  if (!(list[0] > 0.0f)) {
    for (int i = 0; i < PROFILE_RACE_RECORDS; ++i) list[i] = time;
    return;
  }
  for (int i = 0; i + 1 < PROFILE_RACE_RECORDS; ++i) list[i] = list[i + 1];
  list[PROFILE_RACE_RECORDS - 1] = time;
}

// ---- set-up and the profile ------------------------------------------------------------------------

bool Championship::Setup(ChampionshipWorld& w, uint32_t kind) {
  // Fails without changing anything for an unknown kind or a missing human profile.
  if (kind >= CHAMP_KINDS || !w.human) return false;
  const bool grand = kind == CHAMP_KIND_GRAND;
  m_count = grand ? CHAMP_MAX_ENTRIES : CHAMP_ENTRIES;
  // The human starts last (position m_count) with 0 points, and m_order[m_count] points at it to
  // match.
  m_entries[0] = ChampionshipEntry{CHAMP_HUMAN, m_count, 0};
  m_order[m_count] = 0;
  for (uint32_t k = 1; k < m_count; ++k) {
    // The grand championship takes drivers counting down from CHAMP_MAX_ENTRIES - 1. Kind n takes
    // CHAMP_KIND_DRIVERS consecutive records from n x CHAMP_KIND_DRIVERS. Entry k starts at
    // position k.
    m_entries[k].driver = grand ? CHAMP_MAX_ENTRIES - k : kind * CHAMP_KIND_DRIVERS + (k - 1);
    m_entries[k].position = k;
    m_entries[k].points = 0;
    m_order[k] = k;
  }
  // -1 tells FillStandings to choose its view afresh.
  m_scroll = -1;
  m_seasonWrapped = 0;
  m_gridBuilt = 0;
  FillWeatherTable(w, kind);
  PlayerProfile& p = *w.human;
  CopyToProfile(w);
  // The player starts the championship: in it, its class (championship n drives class n, the
  // grand championship class 0), the first weekend, seven opponents.
  p.in_champ = 1;
  p.champ_idx = int32_t(kind);
  p.champ_frame = grand ? 0 : int32_t(kind);
  // Falls back to class 0 when the kind's class has no name entry.
  if (size_t(p.champ_frame) >= w.classNames.size()) p.champ_frame = 0;
  p.champ_season = 0;
  p.champ_weekend = 0;
  p.champ_race = 0;
  p.champ_opponents = CHAMP_START_OPPONENTS;
  return true;
}

// Clears every slot to 0, then places the kind's values in random free slots. Kind 0 stays all 0.
// Kinds above 6 draw each slot on its own: 0 with 40% chance, and 1, 2, 3 and 4 with 15% each.
void Championship::FillWeatherTable(ChampionshipWorld& w, uint32_t kind) {
  if (!w.human) return;
  int32_t* table = w.human->champ_weather_idxs;
  uint8_t freeSlots[CHAMP_WEATHER_SLOTS];
  for (uint32_t i = 0; i < CHAMP_WEATHER_SLOTS; ++i) {
    table[i] = 0;
    freeSlots[i] = 1;
  }
  // Only the last value of a list avoids slot 1 when lastSkipsOne is set. For kind 2, the 2 and
  // the 4 may land anywhere free, but the 3 never lands in slot 1.
  auto place = [&](std::initializer_list<int32_t> values, bool lastSkipsOne) {
    size_t n = 0;
    for (int32_t v : values) {
      ++n;
      PlaceWeather(Stream(w), table, freeSlots, v, lastSkipsOne && n == values.size());
    }
  };
  switch (kind) {
    case 0: break;
    case 1: place({2, 2, 4}, false); break;
    case 2: place({2, 4, 3}, true); break;
    case 3: place({4, 4, 2, 2}, false); break;
    case 4:
    case 5: place({4, 2, 1}, true); break;
    case 6: place({4, 2, 1, 3}, false); break;
    default:
      for (uint32_t i = 0; i < CHAMP_WEATHER_SLOTS; ++i) {
        const int r = int(Stream(w).Next() % 100);
        table[i] = r < 40 ? 0 : r < 55 ? 1 : r < 70 ? 2 : r < 85 ? 3 : 4;
      }
      break;
  }
}

// Rows go out in entry order, not standing order, as driver, position and points.
// RestoreFromProfile reads the same layout.
void Championship::CopyToProfile(ChampionshipWorld& w) const {
  if (!w.human) return;
  PlayerProfile& p = *w.human;
  p.num_champ_players = int32_t(m_count);
  for (uint32_t i = 0; i < m_count; ++i) {
    p.champ_players[i][0] = int32_t(m_entries[i].driver);
    p.champ_players[i][1] = int32_t(m_entries[i].position);
    p.champ_players[i][2] = int32_t(m_entries[i].points);
  }
}

// Accepts the first count rows only if each holds points in range and a distinct place in
// 1..count. Row 0 must be the human, and every other row a distinct driver below CHAMP_NO_DRIVER.
// The places vector has count + 1 cells so a place indexes it directly.
bool Championship::StandingsWhole(const PlayerProfile& p, uint32_t count) {
  if (count == 0 || count > uint32_t(PROFILE_MAX_CHAMP_PLAYERS)) return false;
  std::vector<uint8_t> places(count + 1, 0);
  std::vector<uint8_t> drivers(CHAMP_NO_DRIVER, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t driver = p.champ_players[i][0], place = p.champ_players[i][1],
                  points = p.champ_players[i][2];
    if (points < 0 || uint32_t(points) > CHAMP_MAX_POINTS) return false;
    if (place < 1 || uint32_t(place) > count || places[size_t(place)]) return false;
    places[size_t(place)] = 1;
    if (i == 0) {
      if (uint32_t(driver) != CHAMP_HUMAN) return false;
      continue;
    }
    if (driver < 0 || uint32_t(driver) >= CHAMP_NO_DRIVER || drivers[size_t(driver)]) return false;
    drivers[size_t(driver)] = 1;
  }
  return true;
}

// Empties the in-memory standings first, so any early return leaves no championship loaded.
// Returns false only when the profile's standings are dropped.
bool Championship::RestoreFromProfile(ChampionshipWorld& w, bool* countMended) {
  if (countMended) *countMended = false;
  m_count = 0;
  m_scroll = -1;
  m_seasonWrapped = 0;
  m_gridBuilt = 0;
  if (!w.human) return true;
  PlayerProfile& p = *w.human;
  if (p.champ_idx < 0 || p.champ_idx >= int32_t(CHAMP_KINDS)) p.champ_idx = 0;
  if (p.champ_season < 0) p.champ_season = 0;
  if (p.champ_race != 0 && p.champ_race != 1) p.champ_race = 0;
  if (p.champ_opponents < 0 || p.champ_opponents > CHAMP_START_OPPONENTS)
    p.champ_opponents = CHAMP_START_OPPONENTS;
  if (p.champ_weekend < 0 || size_t(p.champ_weekend) >= w.champTracks.size()) p.champ_weekend = 0;
  for (int32_t& v : p.champ_weather_idxs)
    if (v < -1 || v >= int32_t(CHAMP_WEATHER_SLOTS)) v = -1;
  if (!p.in_champ) return true;
  const uint32_t expected =
      p.champ_idx == int32_t(CHAMP_KIND_GRAND) ? CHAMP_MAX_ENTRIES : CHAMP_ENTRIES;
  if (p.num_champ_players != int32_t(expected)) {
    // A count that is not the kind's: the standings are kept when the kind's entries are whole
    // (the human first, then each computer driver of the game once, with points in range);
    // otherwise the player leaves the championship rather than racing on a table that does not
    // fit.
    if (!StandingsWhole(p, expected)) {
      p.in_champ = 0;
      p.num_champ_players = 0;
      return false;
    }
    if (countMended) *countMended = true;
    p.num_champ_players = int32_t(expected);
  }
  m_count = expected;
  for (uint32_t i = 0; i < m_count; ++i) {
    ChampionshipEntry& e = m_entries[i];
    e.driver = uint32_t(p.champ_players[i][0]);
    // Row 0 is forced to the human whatever it held.
    if (i == 0)
      e.driver = CHAMP_HUMAN;
    else if (e.driver == CHAMP_HUMAN || e.driver >= CHAMP_NO_DRIVER)
      e.driver = CHAMP_NO_DRIVER;  // one human only; other words name no driver
    const int32_t points = p.champ_players[i][2];
    // Points are clamped to 0..CHAMP_MAX_POINTS rather than rejected.
    e.points = points < 0                            ? 0
               : uint32_t(points) > CHAMP_MAX_POINTS ? CHAMP_MAX_POINTS
                                                     : uint32_t(points);
  }
  // Stored positions are not trusted: they are recomputed from the points and written back.
  SortStandings();
  CopyToProfile(w);
  return true;
}

// ---- scoring -------------------------------------------------------------------------------------

void Championship::SetHumanPoints(ChampionshipWorld& w, uint32_t points) {
  // Caps the points; the profile's row 0 is updated only when the profile holds standings.
  if (m_count == 0) return;
  m_entries[0].points = std::min(points, CHAMP_MAX_POINTS);
  if (w.human && w.human->num_champ_players > 0)
    w.human->champ_players[0][2] = int32_t(m_entries[0].points);
}

// Starts at entry 1 to skip the human, adds to the first entry with this driver, and does nothing
// for a driver outside the standings.
void Championship::AddToDriver(uint32_t driver, uint32_t points) {
  if (driver >= CHAMP_NO_DRIVER) return;
  for (uint32_t e = 1; e < m_count; ++e) {
    if (m_entries[e].driver != driver) continue;
    m_entries[e].points = AddPoints(m_entries[e].points, points);
    return;
  }
}

// Sets the availability byte of each standing driver's record. Entries whose driver is
// CHAMP_NO_DRIVER or above, or whose record is missing, are skipped.
void Championship::MarkStandingsAvailable(ChampionshipWorld& w, uint8_t value) {
  for (uint32_t e = 0; e < m_count; ++e)
    if (AIDriverRecord* r =
            m_entries[e].driver < CHAMP_NO_DRIVER ? GetAIDriver(w, m_entries[e].driver) : nullptr)
      r->bytes[AIREC_AVAILABLE] = value;
}

void Championship::ScoreRace(ChampionshipWorld& w,
                             const std::vector<ChampParticipant>& participants, bool fromMenu,
                             bool withoutRace) {
  if (!w.human) return;
  PlayerProfile& p = *w.human;
  const ChampParticipant* human = nullptr;
  for (const ChampParticipant& q : participants)
    if (q.type == CHAMPPART_HUMAN) {
      human = &q;
      break;
    }
  // A single race only adds the human's time to the records of the profile's chosen class and
  // track.
  if (w.gameMode == CHAMPMODE_SINGLE) {
    if (human) AddRecord(p, p.normal_frame, p.normal_track, human->time);
    return;
  }
  if (w.gameMode != CHAMPMODE_CHAMPIONSHIP || m_count == 0) return;
  // The weekend index also selects the reference times used by the simulated races.
  const uint32_t weekend = uint32_t(p.champ_weekend < 0 ? 0 : p.champ_weekend);
  // The computer drivers of the race raced: they sit out the simulated races of its weekend
  // (as the grid that placed them left them).
  if (!withoutRace)
    for (const ChampParticipant& q : participants)
      if (q.type == CHAMPPART_COMPUTER && (!fromMenu || m_gridBuilt))
        if (AIDriverRecord* r = GetAIDriver(w, q.aiDriver)) r->bytes[AIREC_AVAILABLE] = 0;
  auto computersScore = [&]() {
    for (const ChampParticipant& q : participants)
      if (q.type == CHAMPPART_COMPUTER) AddToDriver(q.aiDriver, Championship_Points(q.position));
  };
  // withoutRace: everyone in the standings runs in the simulation, and the human gets one point
  // for the weekend.
  if (withoutRace) {
    MarkStandingsAvailable(w, 1);
    SimulateOtherRaces(w, p.champ_race == 0, weekend);
    m_entries[0].points = AddPoints(m_entries[0].points, 1);
  } else if (fromMenu) {
    // Without a built grid, no computer driver was placed, so one simulation covers the whole
    // standings.
    if (!m_gridBuilt) {
      MarkStandingsAvailable(w, 1);
      SimulateOtherRaces(w, false, weekend);
    } else {
      computersScore();
      SimulateOtherRaces(w, p.champ_race == 0, weekend);
      // On the first race of a weekend, a second simulation runs after re-enabling everyone.
      if (p.champ_race == 0) {
        MarkStandingsAvailable(w, 1);
        SimulateOtherRaces(w, false, weekend);
      }
    }
  } else {
    if (human) AddRecord(p, p.champ_frame, p.champ_weekend, human->time);
    // Drivers who did not race are still available, so only they are simulated; the participants
    // score from their real positions below.
    SimulateOtherRaces(w, p.champ_race == 0, weekend);
    for (const ChampParticipant& q : participants) {
      if (q.type == CHAMPPART_HUMAN) {
        uint32_t gain = Championship_Points(q.position);
        // The bonus, clamped to 0..CHAMP_MAX_BONUS, applies only to a win.
        if (q.position == 1) gain += uint32_t(std::clamp(q.bonus, 0, CHAMP_MAX_BONUS));
        m_entries[0].points = AddPoints(m_entries[0].points, gain);
      } else if (q.type == CHAMPPART_COMPUTER) {
        AddToDriver(q.aiDriver, Championship_Points(q.position));
      }
    }
  }
  SortStandings();
  // Resetting the scroll re-centres the standings on the player's new position.
  m_scroll = -1;
  FillStandings(w);
  CopyToProfile(w);
  // Every record is free for the next race. The first record only counts as a reserve of the
  // grand championship; when a championship's standings hold it, it races again too.
  if (w.drivers)
    for (size_t i = 1; i < w.drivers->size(); ++i) (*w.drivers)[i].bytes[AIREC_AVAILABLE] = 1;
  MarkStandingsAvailable(w, 1);
  // The next race needs a fresh grid, so later ScoreRace calls treat the participants as unplaced
  // until it is built.
  m_gridBuilt = 0;
  Advance(w, fromMenu);
}

// Expects w.human to be set, as ScoreRace checks. A grand weekend's first race, scored outside the
// menu, only moves on to its second race, with no save.
void Championship::Advance(ChampionshipWorld& w, bool fromMenu) {
  PlayerProfile& p = *w.human;
  m_seasonWrapped = 0;
  if (p.champ_idx == int32_t(CHAMP_KIND_GRAND) && p.champ_race == 0 && !fromMenu) {
    p.champ_race = 1;
    return;
  }
  p.champ_race = 0;
  const int32_t tracks = int32_t(w.champTracks.size());
  int32_t next = -1;
  // Looks for the next enabled track after the current weekend.
  for (int32_t t = p.champ_weekend + 1; t < tracks; ++t)
    if (t >= 0 && w.champTracks[size_t(t)]) {
      next = t;
      break;
    }
  // No enabled track follows: the season count rises, the first enabled track starts the new
  // season, and the weather table is redrawn. With no enabled track at all, the weekend becomes 0.
  if (next < 0) {
    ++p.champ_season;
    m_seasonWrapped = 1;
    for (int32_t t = 0; t < tracks; ++t)
      if (w.champTracks[size_t(t)]) {
        next = t;
        break;
      }
    FillWeatherTable(w, uint32_t(p.champ_idx));
  }
  p.champ_weekend = next < 0 ? 0 : next;
  // Saves last, so the stored profile already holds the new weekend and race.
  if (w.saveHuman) w.saveHuman();
}

// Runs the available drivers in groups of the opponent count + 1, capped at 32. The groups are
// filled from the top of the standings down and are per class when perClass is set. Each collected
// driver is marked unavailable, so the loop ends once nobody is left. Example: 7 opponents and 20
// available drivers give races of 8, 8 and 4.
void Championship::SimulateOtherRaces(ChampionshipWorld& w, bool perClass, uint32_t track) {
  if (!w.human || !w.drivers) return;
  int32_t opponents = w.human->champ_opponents;
  if (opponents < 0) opponents = 0;
  uint32_t group = uint32_t(opponents) + 1;
  if (group > kMaxGroup) group = kMaxGroup;
  const int32_t passes = perClass ? int32_t(w.classNames.size()) : 1;
  for (int32_t cls = 0; cls < passes; ++cls) {
    for (;;) {
      uint32_t collected[kMaxGroup];
      float times[kMaxGroup];
      uint32_t n = 0;
      for (uint32_t pos = 1; pos <= m_count && n < group; ++pos) {
        const uint32_t e = m_order[pos];
        if (e >= m_count || m_entries[e].driver >= CHAMP_NO_DRIVER) continue;
        AIDriverRecord* r = GetAIDriver(w, m_entries[e].driver);
        if (!r || !r->bytes[AIREC_AVAILABLE] || (perClass && RecordClass(*r) != cls)) continue;
        r->bytes[AIREC_AVAILABLE] = 0;
        // A reference time is scaled by a random factor within about ±5%.
        times[n] = RecordTime(*r, track) * (1.0f + RandomSymmetric(Stream(w), 0.05f));
        collected[n++] = e;
      }
      if (n == 0) break;
      // Awards place after place to the smallest remaining time. Because of <=, a tie goes to the
      // later driver in collection order. The picked time is replaced by CHAMP_NO_TIME before the
      // next search.
      for (uint32_t place = 1; place <= group; ++place) {
        float best = CHAMP_SEARCH_TIME;
        int32_t pick = -1;
        for (uint32_t i = 0; i < n; ++i)
          if (times[i] <= best) {
            best = times[i];
            pick = int32_t(i);
          }
        if (pick < 0) break;
        m_entries[collected[pick]].points =
            AddPoints(m_entries[collected[pick]].points, Championship_Points(place));
        times[pick] = CHAMP_NO_TIME;
      }
    }
  }
}

// m_order is 1-based, so m_order[1] is the leader. Because earlier entries win ties, the human
// (entry 0) stands ahead of every computer driver with the same points.
void Championship::SortStandings() {
  // Insertion in entry order: an entry goes behind every earlier one with at least its points.
  uint32_t placed = 0;
  for (uint32_t e = 0; e < m_count; ++e) {
    uint32_t at = 1;
    while (at <= placed && m_entries[m_order[at]].points >= m_entries[e].points) ++at;
    // Shifts the already placed entries from position at onward back by one to open position at.
    for (uint32_t k = placed; k >= at; --k) m_order[k + 1] = m_order[k];
    m_order[at] = e;
    ++placed;
  }
  // Writes each entry's position back from the finished order.
  for (uint32_t pos = 1; pos <= m_count; ++pos) m_entries[m_order[pos]].position = pos;
}

// 0 means no championship is loaded.
uint32_t Championship::HumanPosition() const { return m_count ? m_entries[0].position : 0; }

// Out-of-range positions return CHAMP_MAX_ENTRIES, which callers test for with e >= m_count.
uint32_t Championship::EntryAt(uint32_t position) const {
  return position >= 1 && position <= m_count ? m_order[position] : CHAMP_MAX_ENTRIES;
}

// 0 means the driver is not in the standings.
uint32_t Championship::PositionOfDriver(uint32_t driver) const {
  if (driver >= CHAMP_NO_DRIVER) return 0;
  for (uint32_t e = 1; e < m_count; ++e)
    if (m_entries[e].driver == driver) return m_entries[e].position;
  return 0;
}

// ---- texts ---------------------------------------------------------------------------------------

void Championship::SetTabStops(std::initializer_list<int32_t> stops) {
  // Stops beyond the capacity of m_tabStops are dropped.
  m_tabStopCount = 0;
  for (int32_t s : stops)
    if (m_tabStopCount < sizeof m_tabStops / sizeof m_tabStops[0]) m_tabStops[m_tabStopCount++] = s;
}

std::string Championship::RowText(uint32_t position, const std::string& name,
                                  const std::string& cls, const std::string& color,
                                  uint32_t points) const {
  std::string out;
  // The position is right-aligned in three characters: 7 becomes "  7", 12 becomes " 12" and 105
  // becomes "105".
  const char hundreds = position >= 100 ? char('0' + position / 100 % 10) : ' ';
  const char tens = position >= 10 ? char('0' + position / 10 % 10) : ' ';
  const char units = char('0' + position % 10);
  Append(out, "%c%c%c\t%s\t%s\t%s\t%d\n", hundreds, tens, units, name.c_str(), cls.c_str(),
         color.c_str(), int(points));
  return out;
}

// Shows CHAMP_ROWS rows after m_scroll. The human's row goes only into m_ownText and the others
// only into m_othersText, and the other text gets an empty line for each, so both texts keep the
// same line count and their rows line up.
void Championship::FillStandings(const ChampionshipWorld& w) {
  SetTabStops({70, 200, 320, 440, 490, 0});
  m_othersText.clear();
  m_ownText.clear();
  const int32_t top = m_count > CHAMP_ROWS ? int32_t(m_count - CHAMP_ROWS) : 0;
  if (m_scroll == -1) {
    // Before the first race every driver has 0 points and the player stands last: the view
    // starts at the top of the table. Later it centres on the player's row.
    bool scored = false;
    for (uint32_t e = 0; e < m_count && !scored; ++e) scored = m_entries[e].points != 0;
    // Example: the human in position 12 gives a scroll of 7, so the view starts with position 8.
    // The clamp below keeps the scroll within 0..m_count - CHAMP_ROWS.
    m_scroll = scored ? int32_t(HumanPosition()) - 5 : 0;
  }
  m_scroll = std::clamp(m_scroll, 0, top);
  for (uint32_t pos = uint32_t(m_scroll) + 1; pos <= uint32_t(m_scroll) + CHAMP_ROWS; ++pos) {
    const uint32_t e = EntryAt(pos);
    if (e >= m_count) {
      m_othersText += "\n";
      m_ownText += "\n";
      continue;
    }
    const ChampionshipEntry& entry = m_entries[e];
    if (e == 0) {
      m_othersText += "\n";
      const PlayerProfile* p = w.human;
      const int32_t cls = p ? p->champ_frame : 0;
      m_ownText += RowText(pos, w.humanName, ClassName(w, cls),
                           ColorName(w, cls, p ? p->champ_color : 0), entry.points);
      continue;
    }
    m_ownText += "\n";
    const AIDriverRecord* r =
        entry.driver < CHAMP_NO_DRIVER ? GetAIDriver(w, entry.driver) : nullptr;
    // A missing record gives class -1, so its class and colour columns stay empty.
    const int32_t cls = r ? RecordClass(*r) : -1;
    m_othersText += RowText(pos, DriverName(w, entry.driver), ClassName(w, cls),
                            r ? ColorName(w, cls, RecordColor(*r)) : std::string(), entry.points);
  }
}

// Lists positions 1..participants.size(). A position without a finished participant becomes an
// empty line in both texts.
void Championship::FillRaceResults(const ChampionshipWorld& w,
                                   const std::vector<ChampParticipant>& participants) {
  SetTabStops({60, 190, 320, 480, 500, 485});
  m_othersText.clear();
  m_ownText.clear();
  const ChampParticipant* winner = nullptr;
  const ChampParticipant* human = nullptr;
  for (const ChampParticipant& q : participants) {
    if (q.position == 1 && !winner) winner = &q;
    if (q.type == CHAMPPART_HUMAN && !human) human = &q;
  }
  // The human's own line is shown only in these three modes and only after the human finished.
  const bool ownLine = (w.gameMode == CHAMPMODE_SINGLE || w.gameMode == CHAMPMODE_CHAMPIONSHIP ||
                        w.gameMode == CHAMPMODE_NETWORK) &&
                       human && human->finished;
  char time[32];
  for (uint32_t pos = 1; pos <= participants.size(); ++pos) {
    const ChampParticipant* q = nullptr;
    for (const ChampParticipant& c : participants)
      if (c.position == pos && c.finished) {
        q = &c;
        break;
      }
    if (!q) {
      m_othersText += "\n";
      m_ownText += "\n";
      continue;
    }
    int32_t cls = 0;
    // In a championship every row shows the player's class; the other listed modes show each
    // participant's own class.
    if (w.gameMode == CHAMPMODE_CHAMPIONSHIP)
      cls = w.human ? w.human->champ_frame : 0;
    else if (w.gameMode == CHAMPMODE_SPLIT || w.gameMode == CHAMPMODE_SINGLE ||
             w.gameMode == CHAMPMODE_AI_ONLY || w.gameMode == CHAMPMODE_NETWORK)
      cls = q->classIndex;
    std::string timeText;
    if (!winner || q == winner) {
      // Without a winner every finisher shows its own time.
      FormatRaceTime(time, sizeof time, q->time);
      timeText = std::string(" ") + time;
    } else if (q->laps == winner->laps && q->time >= winner->time) {
      FormatRaceTime(time, sizeof time, q->time - winner->time);
      timeText = std::string("+") + time;
    } else if (q->laps + 1 == winner->laps) {
      Append(timeText, "+1 %s", Text(w, CHAMPTEXT_ONE_LAP));
    } else if (q->laps + 1 < winner->laps) {
      Append(timeText, "+%d %s", int(winner->laps - q->laps), Text(w, CHAMPTEXT_LAPS));
    } else {
      FormatRaceTime(time, sizeof time, q->time);
      timeText = std::string(" ") + time;
    }
    uint32_t points = Championship_Points(pos);
    // Only a winning human or remote player gets the clamped bonus; computer winners get plain
    // points.
    if (pos == 1 && (q->type == CHAMPPART_HUMAN || q->type == CHAMPPART_REMOTE))
      points += uint32_t(std::clamp(q->bonus, 0, CHAMP_MAX_BONUS));
    std::string line;
    Append(line, "%d\t%s\t%s\t%s\t%d\n", int(pos), q->name.c_str(), ClassName(w, cls).c_str(),
           timeText.c_str(), int(points));
    m_othersText += line;
    m_ownText += ownLine && q == human ? line : std::string("\n");
  }
}

// In network mode, rows follow list order and show the round trip rounded to whole milliseconds
// (0.0234 s shows as 23). Each row goes into exactly one of the three texts. Otherwise rows show
// the grid number and either an expected place or the current standing.
void Championship::FillStartList(const ChampionshipWorld& w,
                                 const std::vector<ChampParticipant>& participants) {
  SetTabStops({60, 190, 320, 480, 500, 485});
  m_othersText.clear();
  m_ownText.clear();
  m_notArrivedText.clear();
  const bool grand = w.gameMode == CHAMPMODE_CHAMPIONSHIP && w.human &&
                     w.human->champ_idx == int32_t(CHAMP_KIND_GRAND);
  const bool expected = w.gameMode == CHAMPMODE_SINGLE || grand;
  // The expected places: 1 + the number of the class's drivers whose reference time is not
  // slower than the participant's record. Two participants of the same place (a player
  // without a record counts as a fast 50 s and met the fastest computer driver's 1) would
  // read as one place twice: in the order of their places, the earlier grid place first
  // among equal ones, each takes at least the place after the one before it.
  std::vector<int32_t> counts(participants.size(), 0), places(participants.size(), 0);
  for (size_t k = 0; k < participants.size() && expected; ++k) {
    const ChampParticipant& q = participants[k];
    int32_t compared = q.classIndex;
    // Class indexes above 9 are compared through their base class when baseClass has an entry for
    // them.
    if (compared > 9 && size_t(compared) < w.baseClass.size())
      compared = int32_t(w.baseClass[size_t(compared)]);
    int32_t number = 1;
    if (w.drivers && w.raceTrack < kTimeTracks)
      for (size_t r = 0; r < w.drivers->size(); ++r) {
        // A computer driver's own record is not counted against itself.
        if (q.type == CHAMPPART_COMPUTER && r == q.aiDriver) continue;
        const AIDriverRecord& rec = (*w.drivers)[r];
        if (RecordClass(rec) == compared && RecordTime(rec, w.raceTrack) <= q.record) ++number;
      }
    // A computer driver whose own record beats the one compared moves one place further back.
    if (q.type == CHAMPPART_COMPUTER && q.ownRecord < q.record) ++number;
    counts[k] = number;
  }
  std::vector<size_t> order(participants.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return counts[a] < counts[b]; });
  int32_t previous = 0;
  // Example: counts 1, 1, 3 give places 1, 2, 3, and counts 2, 2, 2 give places 2, 3, 4.
  for (size_t k : order) previous = places[k] = std::max(counts[k], previous + 1);
  uint32_t i = 0;
  for (size_t k = 0; k < participants.size(); ++k) {
    const ChampParticipant& q = participants[k];
    ++i;
    const std::string cls = ClassName(w, q.classIndex),
                      color = ColorName(w, q.classIndex, q.colorIndex);
    if (w.gameMode == CHAMPMODE_NETWORK) {
      std::string line;
      if (q.own || q.arrived)
        Append(line, "%d\t%s\t%s\t%s\t%d\n", int(i), q.name.c_str(), cls.c_str(), color.c_str(),
               int(q.roundTrip * 1000.0f + 0.5f));
      else
        Append(line, "%d\t%s\t%s\t%s\n", int(i), q.name.c_str(), cls.c_str(), color.c_str());
      m_ownText += q.own ? line : "\n";
      m_othersText += !q.own && q.arrived ? line : "\n";
      m_notArrivedText += !q.own && !q.arrived ? line : "\n";
      continue;
    }
    int32_t number = 0;
    if (expected) {
      number = places[k];
    } else if (q.type == CHAMPPART_HUMAN) {
      number = int32_t(HumanPosition());
    } else if (q.type == CHAMPPART_COMPUTER) {
      number = int32_t(PositionOfDriver(q.aiDriver));
    }
    std::string line;
    Append(line, "%d\t%s\t%s\t%s\t%d\n", int(q.grid), q.name.c_str(), cls.c_str(), color.c_str(),
           int(number));
    m_othersText += line;
    m_ownText += q.type == CHAMPPART_HUMAN ? line : "\n";
  }
}

// ---- end of a championship ---------------------------------------------------------------------

ChampionshipProgress Championship_Progress(PlayerProfile& p, uint32_t place, bool fromResults) {
  // Works out what the end of a season unlocks and where the menus go next. It returns an empty
  // result while a grand weekend's second race is pending.
  ChampionshipProgress r;
  if (p.champ_race != 0) return r;  // the second race of a grand weekend follows
  auto openCar = [&](int32_t cls) {
    if (cls < 0 || cls >= PROFILE_MAX_CLASSES) return;
    r.unlockedCar = cls;
    // The prize track is granted only when the class-5 car was still locked, so it is tested
    // before the car is unlocked below.
    if (cls == 5 && !p.unlocked_cars[cls]) r.prizeTrack = 1;
    p.unlocked_cars[cls] = 1;
  };
  // Leaving the championship also resets the opponent count to 0.
  auto end = [&]() {
    p.in_champ = 0;
    p.champ_opponents = 0;
    r.ended = 1;
  };
  const int32_t i = p.champ_idx;
  if (i == int32_t(CHAMP_KIND_GRAND)) {
    if (place == 1 && p.champ_weekend == 0) {
      r.continueTarget = 48;
      r.prizeTarget = 27;
      r.newCarTarget = 47;
      end();
      p.champ_prizes[i] = 1;  // the grand championship won
      openCar(int32_t(CHAMP_KIND_GRAND));
    } else if (fromResults) {
      r.continueTarget = 31;
    }
    return r;
  }
  // Ordinary championships give nothing before their first season is complete or for an
  // out-of-range index.
  if (i < 0 || i >= int32_t(CHAMP_KIND_GRAND) || p.champ_season == 0) return r;
  const bool nextOpen = p.unlocked_champs[i + 1] != 0;
  const bool carPossible = i < 9 && !p.unlocked_cars[i + 1];
  r.continueTarget = 48;
  r.newCarTarget = 47;
  if (place >= 1 && place <= 3) {
    p.unlocked_champs[i + 1] = 1;
    if (carPossible) {
      r.prizeTarget = 27;
      openCar(i + 1);
    } else {
      r.prizeTarget = 47;
    }
    // A podium place is stored when no prize was held or the new place is better, so lower numbers
    // are better.
    if (p.champ_prizes[i] == 0 || p.champ_prizes[i] > int32_t(place))
      p.champ_prizes[i] = int32_t(place);
  } else {
    r.prizeTarget = 47;
    // Finishes off the podium count upward from 4: 0 becomes 4, then 5, then 6, while podium
    // prizes of 1..3 stay as they are.
    int32_t& prize = p.champ_prizes[i];
    if (prize <= 0)
      prize = 4;
    else if (prize >= 4)
      ++prize;
    if (prize >= 6 && !nextOpen) {
      // Three finishes off the podium open the next championship after all.
      p.unlocked_champs[i + 1] = 1;
      r.prizeTarget = 49;
      if (carPossible) {
        r.openedTarget = 27;
        openCar(i + 1);
      } else {
        r.openedTarget = 47;
      }
    }
  }
  end();
  return r;
}
