#include "QVX/shell/ProgramNetwork.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "QVX/menu/Menu.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/HumanRacer.h"
#include "QVX/race/Player.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/RemoteRacer.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/LobbyMenus.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/network/VQConnectionDevice.h"
#include "Zentri/math/VQVector.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQStrings.h"

// What the Program keeps of network play beyond the session: the race set-up from the host,
// the race under way with the other players' cars, and the pacing of the frames.
struct NetRaceData {
  NetRaceSetup setup;
  bool haveSetup = false;
  RaceSession* race = nullptr;
  // Every remote car of the race; one whose player left is out of the track but kept (with
  // the id NET_UNKNOWN_ID) until the race's teardown.
  std::vector<std::unique_ptr<RemoteRacer>> racers;
  // Per remote car (as `racers`): whether the log last said that its states stopped coming
  // (bit 0) and that it stands (bit 1).
  std::vector<uint8_t> absentLogged;
  // Per remote car (as `racers`): its referee refuses its states (0: no; else 1 + the verdict
  // last logged).
  std::vector<uint8_t> refusing;
  // Per remote car (as `racers`), host: the network's clock when it was last put back where it
  // was seen (a large negative number: never).
  std::vector<float> putBackAt;
  // Per remote car (as `racers`): the network's clock when this machine saw it cross the line
  // to finish (-1 until it has), and when the own car did. A machine whose frames are behind
  // the wall clock simulates a crossing that much later than the wall clock's moment of its
  // race time: the crossing is timed on the clock the frames keep to (see RaceTime), so that
  // every machine's crossings compare on one clock however busy it is.
  std::vector<float> seenCrossing;
  std::vector<float> seenLate;  // how much later than its state's own time each was read here
  float ownCrossing = -1.0f;
  bool racingSent = false, finishSent = false, resultsDone = false, ended = false;
  bool timeUp = false;  // host: the race ran out of time; the field is classified as it stands
  // When this round's start list came up (steady clock, seconds): a host whose player leaves
  // it open longer than the start wait closes it, so that nobody waits for ever.
  double startListSince = 0.0;
  int32_t rescuesSent = 0;       // the own car's rescues the others were told of
  float nextProgressLog = 0.0f;  // race time of the next line on the own car's progress
  // The session's byte counts at the green light, for the race's traffic in the log.
  NetTraffic atGreen;
  bool trafficLogged = false;
  // The host's start moment (race time at which the start sequence began there) and the
  // moment of this machine's steady clock that it stands for.
  bool haveStart = false;
  float startMoment = 0.0f;
  std::chrono::steady_clock::time_point startWall;
  double startSystem = 0.0;  // the same moment on the system's wall clock, in seconds
  // Frames this machine ran from the moment its green light was due until it showed it: the
  // lights of every machine follow their due moment by as many frames, however late a busy
  // machine's frames come on the wall clock.
  int32_t framesPastDue = 0;
  bool paced = false;
  std::chrono::steady_clock::time_point paceAnchor;
  double paceGameTime = 0.0;
  // Since the start sequence: the seconds the host's clock moved this machine's pacing (ahead
  // when positive), which the frames race (or wait) on top of the wall clock.
  double hostMoved = 0.0;
  // Until the green light the race clock the network reads and sets runs with the wall clock
  // (clockBase at clockBaseWall of the steady clock): between frames, and through the slow
  // frames of a busy machine, which the race's own clock loses.
  bool wallClock = false;
  double clockBase = 0.0;
  double clockBaseWall = 0.0;
  // Client: when its last clock-ping answer went out, and the host's clock it learnt from it.
  double lastAnswerAt = 0.0;
  // When the network was last read to its end (steady clock, seconds; 0 before the first
  // read): a datagram read now arrived after it.
  double lastNetRead = 0.0;
  NetHostClock hostClock;
};

namespace {

NetRaceData& NetRace(Program& p) {
  if (p.m_netRace == nullptr) p.m_netRace = new NetRaceData;
  return *p.m_netRace;
}

RaceSession* CurrentRace(Program& p) { return p.m_netRace ? p.m_netRace->race : nullptr; }

// How far the paced frames are behind the wall clock (seconds; below 0 while a frame waits for
// it): the time they still have to race.
double PaceLag(const NetRaceData& d) {
  if (!d.paced) return 0.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - d.paceAnchor).count() -
         d.paceGameTime;
}

// Before the green light of a paced race: how much longer its race clock runs until the green
// light is due (the host's start moment and the sequence's length, on the race clock the
// network keeps to the host's; never below 0). Without a start sequence, or with no pacing:
// unbounded.
double GreenDueIn(const NetRaceData& d) {
  if (!d.haveStart || !d.paced || d.race == nullptr) return 1e9;
  const double due =
      double(d.startMoment) + NET_GREEN_AFTER + double(d.race->GetTrack().m_goDelay);
  return std::max(0.0, due - double(d.race->GetSimulation().m_raceTime));
}

// Behind the wall clock before the green light (the lights keep to the wall clock by
// themselves): the cars stand on the grid, so the race clock takes the time up at once. Raced
// after the green light instead, that time would count in this machine's car's race as time it
// drove. Only up to the green light's due moment, though: a machine held up across its green
// light goes green at the due moment of its race clock, and its frames race the rest as any lag
// (its car drives from the green light as the others did; jumped over, the time would stand it
// still on its grid while its race clock counted from the late frame, and its crossings would
// come that much early on the shared clock).
void TakeUpBeforeGreen(NetRaceData& d) {
  if (!d.paced || d.race == nullptr || d.racingSent) return;
  const double behind = std::min(PaceLag(d), GreenDueIn(d));
  if (!(behind > 0.0)) return;
  Simulation& simulation = d.race->GetSimulation();
  simulation.SetRaceTime(float(double(simulation.m_raceTime) + behind));
  d.paceGameTime += behind;
}

// The race clock's account against the wall clock, for the log: how far the frames are behind
// it and how far the host's clock has moved them since the start sequence. From one such line
// to a later one the race clock runs the wall clock's time, plus what the host moved it, less
// what the frames fell further behind.
std::string PaceAccount(const NetRaceData& d) {
  char text[96];
  std::snprintf(text, sizeof text, "frames behind the wall clock %.3f s, moved by the host %.3f s",
                d.paced ? PaceLag(d) : 0.0, d.hostMoved);
  return text;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The local player's car: the first human racer of the track.
TrackRacer* OwnRacer(Track& t) {
  for (uint32_t i = 0; i < t.m_playerCount; ++i)
    if (t.m_players[i]->GetDriverType() == TRACK_DRIVER_HUMAN) return t.m_players[i];
  return nullptr;
}

RemoteRacer* RacerOf(NetRaceData& d, uint8_t id) {
  if (id == NET_UNKNOWN_ID) return nullptr;
  for (auto& r : d.racers)
    if (r->PlayerId() == id) return r.get();
  return nullptr;
}

size_t RacerIndex(const NetRaceData& d, const RemoteRacer* racer) {
  for (size_t i = 0; i < d.racers.size(); ++i)
    if (d.racers[i].get() == racer) return i;
  return d.racers.size();
}

uint32_t Hundredths(float seconds) {
  return seconds > 0.0f && std::isfinite(seconds) ? uint32_t(std::lround(double(seconds) * 100.0))
                                                  : 0u;
}

const char* NetText(const Program* p, int32_t id) {
  const char* t = p->m_texts ? p->m_texts->GetById(id) : nullptr;
  return t ? t : "";
}

const char* OwnName(const Program* p) {
  return p->m_playerCount > 0 ? p->m_players[0]->m_name : p->m_config.player1;
}

VQConnectionDevice* ConnectionDevice() {
  return static_cast<VQConnectionDevice*>(VQnet_GetConnectionDevice(VQDEVICE_CONNECTION, 0));
}

NetCarChoice OwnChoice(const Program* p) {
  NetCarChoice c;
  Net_CopyText(c.name, sizeof(c.name), OwnName(p));
  if (p->m_playerCount > 0) {
    const PlayerProfile& profile = p->m_players[0]->m_profile;
    c.classIndex = uint8_t(profile.normal_frame);
    c.skinIndex = uint8_t(profile.normal_color);
    c.carNumber = uint8_t(profile.number);
  }
  return c;
}

}  // namespace

void Net_FormatWithName(const char* format, const char* name, char* out, size_t size) {
  // The format comes from the language file: only a single %s is filled, never more.
  const char* at = std::strchr(format, '%');
  if (at != nullptr && at[1] == 's' && std::strchr(at + 2, '%') == nullptr)
    std::snprintf(out, size, format, name);
  else
    std::snprintf(out, size, "%s %s", format, name);
}

uint32_t Net_ProgressKey(uint32_t lap, uint32_t segment, float fraction) {
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  return (((lap << 16) + segment) << 8) + uint32_t(f * 255.0f);
}

void Net_Classify(std::vector<NetClassRow>* rows) {
  std::vector<size_t> order(rows->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<NetClassRow>& r = *rows;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (r[a].laps != r[b].laps) return r[a].laps > r[b].laps;
    if (r[a].finished != r[b].finished) return r[a].finished;
    if (r[a].finished) return r[a].time < r[b].time;
    return r[a].progress > r[b].progress;
  });
  for (size_t k = 0; k < order.size(); ++k) (*rows)[order[k]].place = uint32_t(k + 1);
}

void Net_ApplyResult(const NetResultEntry& entry, RaceTrackerEntry* e) {
  const uint32_t kind = entry.finishWord & NET_FINISH_KIND_MASK;
  const uint32_t laps = entry.finishWord >> NET_FINISH_LAPS_SHIFT;
  if (laps > 0) e->laps = laps;
  e->finished = kind != NET_FINISH_NONE ? 1 : 0;
  e->position = entry.resultValue;
  e->carRaceTime = float(entry.wordA) * 0.01f;
  e->bestLap = LapTime::FromHundredths(entry.wordB);
}

bool Net_ParseTypedAddress(const char* text, int32_t address[4]) {
  int32_t parts[4] = {1, 0, 0, 0};
  const char* p = text ? text : "";
  for (int i = 0; i < 4 && *p != 0; ++i) {
    if (*p < '0' || *p > '9') return false;
    int32_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (value > 255) return false;
    }
    parts[i] = value;
    if (*p == '.')
      ++p;
    else if (*p != 0)
      return false;
  }
  if (*p != 0) return false;  // a fifth part
  std::memcpy(address, parts, sizeof(parts));
  return true;
}

void Net_ToRemoteState(const NetCarState& in, RemoteCarState* out) {
  out->raceTime = in.raceTime;
  out->position = VQVector(in.position[0], in.position[1], in.position[2]);
  std::memcpy(out->orientation, in.orientation, sizeof(out->orientation));
  out->velocity = VQVector(in.linearVelocity[0], in.linearVelocity[1], in.linearVelocity[2]);
  out->angularVelocity =
      VQVector(in.angularVelocity[0], in.angularVelocity[1], in.angularVelocity[2]);
  out->steering = in.inputA;
  out->pedal = in.inputB;
  // The gear travels as a number; one that is no gear leaves neutral.
  out->gear = std::isfinite(in.gear) && std::fabs(in.gear) < 100.0f ? int32_t(std::lround(in.gear))
                                                                    : int32_t(CAR_GEAR_NEUTRAL);
  out->horn = in.horn;
}

void Net_FromRemoteState(const RemoteCarState& in, NetCarState* out) {
  out->raceTime = in.raceTime;
  const VQVector* vectors[3] = {&in.position, &in.velocity, &in.angularVelocity};
  float* fields[3] = {out->position, out->linearVelocity, out->angularVelocity};
  for (int k = 0; k < 3; ++k) {
    fields[k][0] = vectors[k]->x;
    fields[k][1] = vectors[k]->y;
    fields[k][2] = vectors[k]->z;
  }
  std::memcpy(out->orientation, in.orientation, sizeof(out->orientation));
  out->inputA = in.steering;
  out->inputB = in.pedal;
  out->gear = float(in.gear);
  out->horn = in.horn;
}

void Net_WriteRescue(const VQVector& position, float heading, uint32_t segment, float fraction,
                     int32_t number, NetRescue* out) {
  out->first[0] = position.x;
  out->first[1] = position.y;
  out->first[2] = position.z;
  out->second[0] = heading;
  out->second[1] = fraction;
  out->second[2] = 0.0f;
  out->wordA = int32_t(std::min<uint32_t>(segment, uint32_t(INT32_MAX)));
  out->wordB = number;
}

bool Net_ReadRescue(const NetRescue& in, VQVector* position, float* heading, uint32_t* segment,
                    float* fraction) {
  for (float v : {in.first[0], in.first[1], in.first[2], in.second[0], in.second[1]})
    if (!std::isfinite(v)) return false;
  if (in.wordA < 0) return false;
  *position = VQVector(in.first[0], in.first[1], in.first[2]);
  *heading = in.second[0];
  *fraction = std::clamp(in.second[1], 0.0f, 1.0f);
  *segment = uint32_t(in.wordA);
  return true;
}

int32_t Net_RaceWeather(const std::vector<std::string>& names, int32_t chosen, uint32_t draw) {
  auto concrete = [&](size_t i) {
    return i < names.size() && !names[i].empty() && names[i] != TRACK_WEATHER_RANDOM;
  };
  if (chosen >= 0 && concrete(size_t(chosen))) return chosen;
  std::vector<int32_t> weathers;
  for (size_t i = 0; i < names.size(); ++i)
    if (concrete(i)) weathers.push_back(int32_t(i));
  return weathers.empty() ? 0 : weathers[draw % weathers.size()];
}

double Net_PlaceHostTime(const NetHostClock& clock, float raceTime) {
  const double trip = std::isfinite(clock.trip) && clock.trip > 0.0f ? double(clock.trip) : 0.0;
  double taken = clock.answeredAt + trip;
  if (taken > clock.readAt - trip) taken = 0.5 * (clock.answeredAt + clock.readAt);
  return taken + (double(raceTime) - double(clock.hostTime));
}

double Net_StartOnOwnClock(const NetHostClock& clock, float startMoment, double readAt,
                           float trip) {
  const double byTrip = readAt - (trip > 0.0f && trip < NET_START_LATE_MAX ? double(trip) : 0.0);
  if (!clock.valid || !std::isfinite(startMoment)) return byTrip;
  const double placed = Net_PlaceHostTime(clock, startMoment);
  if (!std::isfinite(placed) || placed < readAt - NET_START_CATCH_UP_MAX) return byTrip;
  // The host sent the start before it was read here; the measured trip is no bound (it holds
  // the delays of the synchronisation's busiest moments).
  return std::min(placed, readAt);
}

// ---- Hooks.

float ProgramNetHooks::RaceTime() {
  if (RaceSession* race = CurrentRace(*m_program)) {
    const NetRaceData& d = *m_program->m_netRace;
    if (d.wallClock && !d.racingSent)
      return float(d.clockBase + (SteadySeconds() - d.clockBaseWall));
    // Racing, the network's clock is the one the paced frames keep to the wall clock: what the
    // race clock reads once the frames have raced the time they are behind (or less the time a
    // frame that ran ahead still waits). The frames' own progress lags on a busy machine; sent
    // to the clients, or compared with the host's, it would move every clock back by the lag.
    if (d.racingSent && d.paced && !d.resultsDone && m_program->m_options.fixedStep > 0.0f)
      return float(double(race->GetSimulation().m_raceTime) + PaceLag(d));
    return race->GetSimulation().m_raceTime;
  }
  return m_program->m_netRaceTime;
}

void ProgramNetHooks::SetRaceTime(float t) {
  if (RaceSession* race = CurrentRace(*m_program)) {
    NetRaceData& d = *m_program->m_netRace;
    if (d.wallClock && !d.racingSent && d.lastNetRead > 0.0) {
      // Until the race runs the clock keeps to the wall clock, and the host's clock came in a
      // datagram that arrived at some moment since the network was last read: a machine held up
      // (stopped across its green light) reads a pile of them at once, each older than it looks.
      // Taken as read, the last moved this clock back by its age, and the host's first states
      // then looked timed ahead of it. It moves back only by what it is ahead even at the latest
      // arrival.
      const double now = SteadySeconds();
      const double current = d.clockBase + (now - d.clockBaseWall);
      const double back = double(t) - current;
      if (back < 0.0) {
        const double sure = std::min(0.0, back + std::max(0.0, now - d.lastNetRead));
        if (sure == 0.0) return;
        t = float(current + sure);
      }
    }
    const float behind = t - race->GetSimulation().m_raceTime;
    const bool pacedRace = d.racingSent && d.paced && m_program->m_options.fixedStep > 0.0f;
    // The time the frames are behind the wall clock is theirs to race already: counted again, a
    // machine whose frames fell behind would race it twice and run ahead of the host. What is
    // off is this machine's network clock (the frames' time plus what they still have to race)
    // against the host's; a machine whose frames fell far behind is no clock off the host's,
    // and it catches up however far behind it is.
    const double off = pacedRace ? double(behind) - PaceLag(d) : double(behind);
    if (pacedRace && std::fabs(off) < NET_CATCH_UP_LIMIT) {
      // Off the host's clock while racing: the pacing of the frames takes the difference up
      // (behind, the next frames race the missing time; ahead, they wait), so that the clock
      // never jumps past time the car did not race.
      double moved = off;
      // The host's clock came in a datagram that arrived at some moment since the network was
      // last read: the host's clock is now up to that gap later than `t`. Taken as read, each
      // correction moved a machine that reads late (a busy one) back by its delay, and it lagged
      // further with every one. The clock moves only by what is sure: forward by what it is
      // behind at least, back by what it is ahead even at the latest arrival.
      if (d.lastNetRead > 0.0 && moved < 0.0)
        moved = std::min(0.0, moved + std::max(0.0, SteadySeconds() - d.lastNetRead));
      if (moved == 0.0) return;
      d.paceAnchor -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(moved));
      d.hostMoved += moved;
      return;
    }
    if (pacedRace) {
      // A clock off the host's by more jumps by what it is off, not by what the frames still
      // have to race: that time the car still races (a jump over it would stand the car still
      // for it, and lose it that time in the race).
      race->GetSimulation().SetRaceTime(float(double(race->GetSimulation().m_raceTime) + off));
      d.paceGameTime += off;
      d.hostMoved += off;
    } else if (d.paced && !d.racingSent && m_program->m_options.fixedStep > 0.0f &&
               double(behind) > GreenDueIn(d)) {
      // Before the green light, a clock behind the host's past the green light's due moment (a
      // machine held up across it) goes up to that moment at once; its frames race the rest
      // after the green light, as the time they are behind the wall clock (which it is: the
      // frames were held up).
      const double taken = GreenDueIn(d);
      race->GetSimulation().SetRaceTime(
          float(double(race->GetSimulation().m_raceTime) + taken));
      d.paceGameTime += taken;
    } else {
      race->GetSimulation().SetRaceTime(t);
      // The pacing counts the jump as raced: it does not race it a second time.
      if (d.paced) d.paceGameTime += double(behind);
    }
    d.clockBase = t;
    d.clockBaseWall = SteadySeconds();
  } else
    m_program->m_netRaceTime = t;
}

int ProgramNetHooks::TrackPhase() {
  RaceSession* race = CurrentRace(*m_program);
  if (race == nullptr) return RACE_STATE_NONE;
  Track& t = race->GetTrack();
  // Once the own car is home this machine's race is over, whatever the others still do.
  TrackRacer* own = OwnRacer(t);
  const RaceTrackerEntry* e = own && t.m_tracker ? t.m_tracker->FindEntry(own) : nullptr;
  if (e && e->finished && t.m_state < RACE_STATE_FINISH_CAMERA) return RACE_STATE_FINISH_CAMERA;
  return int(t.m_state);
}

float ProgramNetHooks::TrackStartMoment() { return RaceTime(); }

bool ProgramNetHooks::GetOwnCarState(NetCarState* state) {
  RaceSession* race = CurrentRace(*m_program);
  RemoteCarState s;
  if (race == nullptr || !RemoteCarState_Read(OwnRacer(race->GetTrack()), &s)) return false;
  s.raceTime = race->GetSimulation().m_raceTime;
  Net_FromRemoteState(s, state);
  Track& t = race->GetTrack();
  const RaceTrackerEntry* e = t.m_tracker ? t.m_tracker->FindEntry(OwnRacer(t)) : nullptr;
  state->finished = e != nullptr && e->finished != 0;
  return true;
}

uint32_t ProgramNetHooks::BuildResults(NetResultEntry* out, uint32_t capacity) {
  RaceSession* race = CurrentRace(*m_program);
  if (race == nullptr || m_program->m_net == nullptr) return 0;
  Track& t = race->GetTrack();
  const bool timeUp = m_program->m_netRace->timeUp;
  // Each car as the machine that drives it saw it finish: the own car by this tracker, another
  // player's by its report. A car still running is placed by how far it got here.
  std::vector<NetClassRow> rows;
  std::vector<RaceTrackerEntry*> entries;
  std::vector<uint32_t> ids, best;
  for (uint32_t i = 0; i < t.m_playerCount && rows.size() < capacity; ++i) {
    TrackRacer* racer = t.m_players[i];
    RaceTrackerEntry* e = t.m_tracker ? t.m_tracker->FindEntry(racer) : nullptr;
    if (e == nullptr) continue;
    NetClassRow row;
    uint32_t id = 0;
    uint32_t bestLap = e->bestLap.Hundredths();
    if (racer->GetDriverType() == TRACK_DRIVER_HUMAN) {
      id = m_program->m_net->GetOwnId();
      row.finished = e->finished != 0;
      row.time = row.finished && m_program->m_netRace->ownCrossing >= 0.0f
                     ? m_program->m_netRace->ownCrossing
                     : e->carRaceTime;
    } else if (racer->GetDriverType() == TRACK_DRIVER_REMOTE) {
      id = static_cast<RemoteRacer*>(racer)->PlayerId();
      const NetPeer* peer = m_program->m_net->FindPeer(uint8_t(id));
      if (peer == nullptr) continue;
      row.finished = peer->finished;
      if (peer->finished) {
        row.laps = peer->finish.laps;
        row.time = peer->finish.raceTime;
        bestLap = peer->finish.bestLap;
      }
    } else {
      continue;
    }
    if (!row.finished || row.laps == 0) row.laps = e->laps;
    if (!row.finished) {
      uint32_t lap = 0, segment = 0;
      float fraction = 0.0f;
      racer->GetProgress(&lap, &segment, &fraction);
      row.progress = Net_ProgressKey(lap, segment, fraction);
      row.time = race->RaceTime();
    }
    rows.push_back(row);
    entries.push_back(e);
    ids.push_back(id);
    best.push_back(bestLap);
  }
  Net_Classify(&rows);
  for (size_t k = 0; k < rows.size(); ++k) {
    const NetClassRow& row = rows[k];
    NetResultEntry& r = out[k];
    r.playerId = ids[k];
    const uint32_t kind = row.finished ? NET_FINISH_AT_LINE
                          : timeUp     ? NET_FINISH_TIME_UP
                                       : NET_FINISH_NONE;
    r.finishWord = kind | (row.laps << NET_FINISH_LAPS_SHIFT);
    r.wordA = Hundredths(row.time);
    r.resultValue = row.place;
    r.wordB = best[k];
    // The host's own table is the classification everybody takes, itself included.
    Net_ApplyResult(r, entries[k]);
    m_program->Log("Network : classified %u: %s, %s, lap count %u, %.2f s", row.place,
                   entries[k]->car->GetName(),
                   kind == NET_FINISH_AT_LINE   ? "crossed the line"
                   : kind == NET_FINISH_TIME_UP ? "as it stood when time was up"
                                                : "not classified",
                   row.laps, double(row.time));
  }
  return uint32_t(rows.size());
}

void ProgramNetHooks::OnClockOffset(uint8_t id, float offset) {
  m_program->Log("Network : player %u synchronised (offset %.4f s)", unsigned(id), double(offset));
  // The start list shows who has come up: it is filled again while it is shown.
  if (Menu* menu = m_program->m_menu)
    if (MenuPage* page = menu->GetCurrentPage(); page && page->m_id == NETPAGE_START_LIST)
      m_program->FillStartListPage();
}

void ProgramNetHooks::OnLoadLimitPassed(const NetPeer& peer) {
  m_program->Log(
      "Network : %s did not close the start list within %d s; the start no longer "
      "waits for it",
      peer.choice.name, int(m_program->m_config.netStartWait));
}

bool ProgramNetHooks::StartsAtOnce() {
  RaceSession* race = CurrentRace(*m_program);
  return race != nullptr && race->GetTrack().m_services.startAtOnce;
}

bool ProgramNetHooks::SeenFinish(const NetPeer& peer, NetFinishReport* seen, float* delay) {
  RaceSession* race = CurrentRace(*m_program);
  RemoteRacer* racer = race ? RacerOf(*m_program->m_netRace, peer.id) : nullptr;
  Track* t = race ? &race->GetTrack() : nullptr;
  const RaceTrackerEntry* e = racer && t->m_tracker ? t->m_tracker->FindEntry(racer) : nullptr;
  if (e == nullptr || !e->finished) return false;
  const NetRaceData& d = *m_program->m_netRace;
  float crossing = -1.0f;
  for (size_t i = 0; i < d.racers.size() && i < d.seenCrossing.size(); ++i)
    if (d.racers[i].get() == racer) crossing = d.seenCrossing[i];
  if (crossing < 0.0f) return false;  // timed in the next race frame
  seen->laps = e->laps;
  seen->raceTime = crossing;
  seen->bestLap = e->bestLap.Hundredths();
  for (size_t i = 0; i < d.racers.size() && i < d.seenLate.size(); ++i)
    if (d.racers[i].get() == racer) *delay = d.seenLate[i];
  return true;
}

bool ProgramNetHooks::CarAbsent(const NetPeer& peer) {
  RaceSession* race = CurrentRace(*m_program);
  RemoteRacer* racer = race ? RacerOf(*m_program->m_netRace, peer.id) : nullptr;
  return racer != nullptr && racer->Absent();
}

bool ProgramNetHooks::MayStartRace() {
  return !(m_program->m_menu && m_program->m_menu->GetCurrentPage());
}

void ProgramNetHooks::OnRaceSetup(const NetRaceSetup& setup) {
  NetRaceData& d = NetRace(*m_program);
  d.setup = setup;
  d.haveSetup = true;
  m_program->Log("Network : race set up for %u players", setup.playerCount);
}

void ProgramNetHooks::OnRaceState(uint8_t state) {
  m_program->Log("Network : race state %u", state);
  // The host went back to the lobby: a client still in the race (on its results or podium)
  // leaves it too, and its menus show the lobby, where the next race is got ready.
  if (state == NET_RACE_LOBBY && m_program->m_net != nullptr && !m_program->m_net->IsHost() &&
      CurrentRace(*m_program) != nullptr && m_program->m_raceRunning) {
    m_program->Log("Network : back to the lobby");
    m_program->m_sessionRequest = SESSION_RACE;  // the race loop's way back to the menus
    g_VQsystem.m_stop = 1;
  }
}

void ProgramNetHooks::OnRaceRestart() {
  if (CurrentRace(*m_program) == nullptr || !m_program->m_raceRunning) return;
  m_program->Log("Network : the host restarts the race");
  m_program->RestartRace();
}

void ProgramNetHooks::OnStartSequence(float startMoment) {
  RaceSession* race = CurrentRace(*m_program);
  if (race == nullptr) return;
  NetRaceData& d = *m_program->m_netRace;
  Track& t = race->GetTrack();
  if (t.m_state != RACE_STATE_WAITING) return;
  // A player whose start list is still open (the host no longer waited for it) races from here.
  if (Menu* menu = m_program->m_menu)
    if (MenuPage* page = menu->GetCurrentPage(); page && page->m_id == NETPAGE_START_LIST) {
      m_program->Log("Network : the start came while the start list was open; it closes");
      menu->HideAllPages();
    }
  // The host's start moment: the host starts at once. A client places the moment on the host's
  // clock as its synchronisation measured it, so that it starts its lights when the host did
  // even when it reads the message late (a machine busy with other work): it then starts them
  // that much into the sequence. The race clock itself is only as close to the host's as the
  // frames of a busy machine allow, so it does not place the start. From here the lights keep
  // to real time.
  d.haveStart = std::isfinite(startMoment);
  d.startMoment = d.haveStart ? startMoment : 0.0f;
  t.SetState(RACE_STATE_START);
  const bool host = m_program->m_net && m_program->m_net->IsHost();
  float late = 0.0f;
  if (!host && m_program->m_net) {
    const double now = SteadySeconds();
    late = float(now - Net_StartOnOwnClock(d.hostClock, startMoment, now,
                                           m_program->m_net->GetOwnClockOffset()));
  }
  t.m_stateTime = late;
  if (m_program->m_options.fixedStep > 0.0f) {
    // The race clock takes up the time the network's clock (the wall clock's) gained on it
    // while the frames were slow, and the pacing keeps it there from now on; but not past the
    // green light's due moment (a start read that late): the frames race the rest after the
    // green light, as the time they are behind.
    const double clock = double(RaceTime());
    const double due = double(d.startMoment) + NET_GREEN_AFTER + double(t.m_goDelay);
    const double set = d.haveStart ? std::min(clock, due) : clock;
    race->GetSimulation().SetRaceTime(float(set));
    d.paced = true;
    d.paceAnchor = std::chrono::steady_clock::now() -
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(clock - set));
    d.paceGameTime = 0.0;
    d.hostMoved = 0.0;
  }
  d.startWall = std::chrono::steady_clock::now() -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(late));
  d.startSystem =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      double(late);
  m_program->Log(
      "Network : start sequence from race time %.3f (%.3f s late, race clock %.3f), go delay "
      "%.3f s",
      double(d.startMoment), double(late), double(RaceTime()), double(t.m_goDelay));
}

void ProgramNetHooks::OnStartAllowed(bool allowed) {
  // The log tells when the lobby's start opens to the host (scripted runs wait for it).
  // The line says who is ready: a start that no longer waits for a player who is not ready says
  // so, and names that player.
  std::string without;
  const NetSession* net = m_program->m_net;
  for (uint32_t i = 0; allowed && net != nullptr && i < net->GetPeerCount(); ++i) {
    const NetPeer& peer = net->GetPeer(i);
    if (peer.carChosen && peer.choice.ready) continue;
    without += std::string(without.empty() ? "" : ", ") + peer.choice.name;
  }
  if (allowed == m_startOpen && without == m_startWithout) return;
  m_startOpen = allowed;
  m_startWithout = without;
  if (!allowed)
    m_program->Log("Network : the start waits for every player to be ready");
  else if (without.empty())
    m_program->Log("Network : every player is ready, the start is open");
  else
    m_program->Log("Network : the start is open; not ready, and no longer waited for: %s",
                   without.c_str());
}

void ProgramNetHooks::OnClockPingAnswered() { NetRace(*m_program).lastAnswerAt = SteadySeconds(); }

void ProgramNetHooks::OnHostClock(float hostTime, float offset) {
  NetRaceData& d = NetRace(*m_program);
  d.hostClock.valid = d.lastAnswerAt > 0.0;
  d.hostClock.answeredAt = d.lastAnswerAt;
  d.hostClock.readAt = SteadySeconds();
  d.hostClock.hostTime = hostTime;
  d.hostClock.trip = offset;
  m_program->Log(
      "Network : clock answer: host race time %.3f, trip %.3f s, read %.3f s after "
      "the own answer",
      double(hostTime), double(offset), d.hostClock.readAt - d.lastAnswerAt);
}

bool ProgramNetHooks::OnCarState(const NetPeer& peer, const NetCarState& state) {
  RaceSession* race = CurrentRace(*m_program);
  RemoteRacer* racer = race ? RacerOf(*m_program->m_netRace, peer.id) : nullptr;
  // Before this machine's start sequence no car moves: a state still on its way from before a
  // restart would put the car where the last round left it. After the results nothing counts.
  if (racer == nullptr || race->GetTrack().m_state < RACE_STATE_START ||
      m_program->m_netRace->resultsDone)
    return false;
  RemoteCarState s;
  Net_ToRemoteState(state, &s);
  RefereeVerdict verdict = REFEREE_OLD;
  const float now = RaceTime();
  if (!racer->Receive(s, now, &verdict)) return false;
  NetRaceData& d = *m_program->m_netRace;
  const size_t i = RacerIndex(d, racer);
  if (verdict == REFEREE_OUT_OF_REACH || verdict == REFEREE_TOO_FAST ||
      verdict == REFEREE_TOO_HARD || verdict == REFEREE_AHEAD_OF_CLOCK) {
    // Named once for each run of refused states, and again when they are refused for another
    // reason.
    if (i < d.refusing.size() && d.refusing[i] != uint8_t(1 + verdict)) {
      d.refusing[i] = uint8_t(1 + verdict);
      const CarReferee& r = racer->Referee();
      if (verdict == REFEREE_AHEAD_OF_CLOCK)
        m_program->Log(
            "Network : a state of the car of %s is timed %.2f s ahead of this machine's clock, "
            "%.2f s at most: refused, it changes nothing",
            racer->GetName(), double(r.RefusedAhead()), double(r.ClockAllowance()));
      else if (verdict == REFEREE_TOO_FAST)
        m_program->Log(
            "Network : a state of the car of %s moves faster than its class can (%.0f m/s at "
            "most): refused, the car stays where it was seen",
            racer->GetName(), double(r.SpeedBound()));
      else if (verdict == REFEREE_TOO_HARD && r.RefusedGain())
        m_program->Log(
            "Network : a state of the car of %s ends a way that gained speed at %.1f m/s^2 for "
            "%.1f s (what its height lost added taken off), %.1f m/s^2 at most at its speed (its "
            "class's pull there, %.1f times): refused, the car stays where it was seen",
            racer->GetName(), double(r.RefusedHard()), double(REFEREE_HARD_TIME),
            double(r.RefusedBound()), double(REFEREE_GAIN_MARGIN));
      else if (verdict == REFEREE_TOO_HARD)
        m_program->Log(
            "Network : a state of the car of %s ends a way that %s at %.0f m/s^2 for %.1f s, "
            "%.0f m/s^2 at most: refused, the car stays where it was seen",
            racer->GetName(),
            r.RefusedTurn() ? "turned holding its speed" : "turned or braked",
            double(r.RefusedHard()), double(REFEREE_HARD_TIME), double(r.RefusedBound()));
      else
        m_program->Log(
            "Network : a state of the car of %s lies %.0f m from where it was seen, %.0f m at "
            "most: refused, the car stays where it was seen",
            racer->GetName(), double(r.RefusedDistance()), double(r.RefusedReach()));
    }
    // The host puts a car whose state it refused back where it saw it, as a rescue that
    // credits nothing, and tells every machine, the car's own among them, which puts it there
    // too: its next states are judged afresh from there. A state timed ahead of the clock is
    // no place of the car's (a forged time): it moves nothing; nor does a state from another
    // port of its machine before its own port was heard.
    d.putBackAt.resize(d.racers.size(), -1e9f);
    if (verdict != REFEREE_AHEAD_OF_CLOCK && peer.stateFromOwnPort && m_program->m_net &&
        m_program->m_net->IsHost() && i < d.putBackAt.size() &&
        now - d.putBackAt[i] > REFEREE_PUT_BACK_WAIT && racer->PutBack(now)) {
      d.putBackAt[i] = now;
      const AIDriver& f = racer->Follower();
      NetRescue rescue;
      Net_WriteRescue(f.m_remotePos, f.m_remoteHeading, f.m_remoteSegment, f.m_remoteFraction, 0,
                      &rescue);
      rescue.playerId = racer->PlayerId();
      m_program->m_net->HostPutBack(rescue);
      m_program->Log(
          "Network : the car of %s is put back where it was seen; its next states are judged "
          "from there",
          racer->GetName());
    }
    return false;
  }
  if (verdict != REFEREE_TAKEN) return false;
  if (i < d.refusing.size() && d.refusing[i]) {
    d.refusing[i] = 0;
    m_program->Log("Network : the states of the car of %s are taken again", racer->GetName());
  }
  // Over the line on its own machine: it leaves the racing line here too, whether or not this
  // machine saw it cross.
  if (state.finished && !racer->LeftRacingLine()) {
    racer->LeaveRacingLine();
    m_program->Log("Network : the car of %s has finished and leaves the racing line",
                   racer->GetName());
  }
  return true;
}

void ProgramNetHooks::OnPutBack(const NetRescue& rescue) {
  RaceSession* race = CurrentRace(*m_program);
  TrackRacer* own = race ? OwnRacer(race->GetTrack()) : nullptr;
  VQVector position;
  float heading = 0.0f, fraction = 0.0f;
  uint32_t segment = 0;
  if (own == nullptr || race->GetTrack().m_state < RACE_STATE_START ||
      !Net_ReadRescue(rescue, &position, &heading, &segment, &fraction))
    return;
  if (static_cast<HumanRacer*>(own)->PutBack(position, heading, segment, fraction))
    m_program->Log("Network : the host puts the own car back where it saw it (%.0f, %.0f)",
                   double(position.x), double(position.y));
}

NetRescueOutcome ProgramNetHooks::OnRescue(const NetPeer& peer, NetRescue* rescue) {
  RaceSession* race = CurrentRace(*m_program);
  RemoteRacer* racer = race ? RacerOf(*m_program->m_netRace, peer.id) : nullptr;
  VQVector position;
  float heading = 0.0f, fraction = 0.0f;
  uint32_t segment = 0;
  if (racer == nullptr || race->GetTrack().m_state < RACE_STATE_START ||
      !Net_ReadRescue(*rescue, &position, &heading, &segment, &fraction))
    return NET_RESCUE_TAKEN;
  bool taken = false;
  // One rescue at a time: while this machine still runs one of the car (or puts it back), the
  // claim moves nothing here, and the others are not told of it.
  if (racer->Rescuing()) {
    m_program->Log("Network : the car of %s claims a rescue while one still runs here: dropped",
                   racer->GetName());
    return NET_RESCUE_DROPPED;
  }
  if (!racer->Rescue(position, heading, RaceTime(), &taken)) return NET_RESCUE_TAKEN;
  // The car's referee made the placement (its own line place, where it was seen when the
  // claimed place lies out of reach): the others are told that one.
  const AIDriver& follower = racer->Follower();
  Net_WriteRescue(follower.m_remotePos, follower.m_remoteHeading, follower.m_remoteSegment,
                  follower.m_remoteFraction, rescue->wordB, rescue);
  const CarReferee& r = racer->Referee();
  if (taken) {
    m_program->Log("Network : the car of %s is rescued%s", racer->GetName(),
                   r.RescuedAtSpot() ? " to where the game's rescue puts it as its lap stands"
                                     : "");
  } else if (r.RescueRefusal() == REFEREE_RESCUE_NOT_STUCK) {
    float speed = 0.0f, gained = 0.0f;
    r.RescueRule(&speed, &gained);
    m_program->Log(
        "Network : the car of %s claims a rescue, but it was seen upright at %.0f m/s, on the "
        "road, gaining %.0f m in %.0f s (the game rescues a car below %.0f m/s, on its roof, "
        "falling, off the road or gaining less than %.0f m): it is put where it was seen",
        racer->GetName(), double(speed), double(std::min(gained, 9999.0f)),
        double(RESCUE_GAIN_TIME), double(REFEREE_RESCUE_MARGIN * RESCUE_HELD_SPEED),
        double(REFEREE_RESCUE_MARGIN * RESCUE_GAIN_MIN));
  } else if (r.RescueRefusal() == REFEREE_RESCUE_TOO_SOON) {
    m_program->Log(
        "Network : the car of %s claims a rescue within %.1f s of its last (a rescue's fade-out "
        "and fade-in): it is put where it was seen",
        racer->GetName(), double(2.0f * AI_RESCUE_FADE));
  } else {
    m_program->Log(
        "Network : the rescue of the car of %s puts it %.0f m from where it was seen, %.0f m at "
        "most: it is put where it was seen",
        racer->GetName(), double(r.RefusedDistance()), double(r.RefusedReach()));
  }
  return taken ? NET_RESCUE_TAKEN : NET_RESCUE_REFUSED;
}

void ProgramNetHooks::OnResult(const NetPeer* peer, const NetResultEntry& entry) {
  RaceSession* race = CurrentRace(*m_program);
  if (race == nullptr) return;
  Track& t = race->GetTrack();
  TrackRacer* racer = peer ? RacerOf(*m_program->m_netRace, peer->id) : OwnRacer(t);
  RaceTrackerEntry* e = racer && t.m_tracker ? t.m_tracker->FindEntry(racer) : nullptr;
  if (e == nullptr) return;
  Net_ApplyResult(entry, e);
}

void ProgramNetHooks::OnResultsDone() {
  RaceSession* race = CurrentRace(*m_program);
  if (race == nullptr) return;
  Track& t = race->GetTrack();
  if (RaceTracker* tracker = t.m_tracker) tracker->Stop();
  m_program->m_netRace->resultsDone = true;
  m_program->Log("Network : results of the race");
  TrackRacer* own = OwnRacer(t);
  if (const RaceTrackerEntry* e = own && t.m_tracker ? t.m_tracker->FindEntry(own) : nullptr)
    m_program->Log("Network : own car classified: place %u of %u, %.2f s, best lap %.2f s",
                   e->position, t.m_playerCount, double(e->carRaceTime), e->bestLap.Seconds());
}

void ProgramNetHooks::OnJoined(uint8_t ownId) {
  m_program->Log("Network : joined the game as player %u", ownId);
  m_program->m_netPage = NETPAGE_LOBBY;
}

void ProgramNetHooks::OnRefused(uint8_t reason) {
  const int32_t why = reason == NET_REFUSED_FULL           ? NETTEXT_REASON_FULL
                      : reason == NET_REFUSED_RACE_RUNNING ? NETTEXT_REASON_RACING
                                                           : NETTEXT_REASON_OTHER;
  Net_FormatWithName(NetText(m_program, NETTEXT_REFUSED), NetText(m_program, why),
                     m_program->m_netPageText, sizeof(m_program->m_netPageText));
  m_program->Log("Network : refused (%u)", reason);
  m_program->m_netPage = NETPAGE_REFUSED;
}

void ProgramNetHooks::OnClosed(NetCloseReason reason) {
  m_program->Log("Network : closed (%u)", unsigned(reason));
  switch (reason) {
    case NET_CLOSED_CONNECTION_LOST:
    case NET_CLOSED_HOST_LEFT:
      m_program->m_netPage = NETPAGE_GAME_ENDED;
      // A race under way ends first; the menus then show the page and end the game mode.
      if (!m_program->m_raceRunning) m_program->m_gameMode = 0;
      break;
    case NET_CLOSED_SEARCH_TIMED_OUT: m_program->m_netPage = NETPAGE_NOBODY_FOUND; break;
    case NET_CLOSED_CONNECT_FAILED: m_program->m_netPage = NETPAGE_CONNECT_FAILED; break;
    default: break;  // leaving and refusals already chose their page
  }
}

void ProgramNetHooks::OnHostFound(const uint8_t a[4]) {
  std::snprintf(m_program->m_connectionText, sizeof(m_program->m_connectionText), "%s %d.%d.%d.%d",
                NetText(m_program, NETTEXT_CONNECTED_TO), a[0], a[1], a[2], a[3]);
  m_program->Log("Network : host found at %d.%d.%d.%d, joining", a[0], a[1], a[2], a[3]);
  m_program->m_netPage = NETPAGE_JOINING;
}

const char* ProgramNetHooks::CheckCarChoice(NetCarChoice* choice) {
  const Program& p = *m_program;
  if (p.m_classCount == 0 || p.m_playerCount == 0) return nullptr;
  // The race's class is the host's; with the free choice of classes (race type 1) any class the
  // lobby offers (it steps over the last but one).
  const PlayerProfile& host = p.m_players[0]->m_profile;
  const uint32_t own =
      uint32_t(std::clamp<int32_t>(host.normal_frame, 0, int32_t(p.m_classCount) - 1));
  const bool free = host.normal_racetype == 1;
  const char* replaced = nullptr;
  const uint32_t asked = choice->classIndex;
  if (asked >= p.m_classCount || asked == NET_LOBBY_SKIPPED_CLASS || (!free && asked != own)) {
    choice->classIndex = uint8_t(own);
    replaced = "a class the race does not allow";
  }
  const RacingClass* cls = p.m_classes[choice->classIndex];
  const uint32_t skins = cls ? uint32_t(cls->m_skins.size()) : 0u;
  if (skins > 0 && choice->skinIndex >= skins) {
    choice->skinIndex = 0;
    if (replaced == nullptr) replaced = "a colour its class does not have";
  }
  // A race number no profile can have takes the one of the player's place in the game.
  if (choice->carNumber < PLAYER_NUMBER_MIN || choice->carNumber > PLAYER_NUMBER_MAX) {
    choice->carNumber = uint8_t(std::clamp<int32_t>(int32_t(choice->playerId) + 1,
                                                    PLAYER_NUMBER_MIN, PLAYER_NUMBER_MAX));
    if (replaced == nullptr) replaced = "a race number no player can have";
  }
  return replaced;
}

void ProgramNetHooks::OnPeerJoined(const NetPeer& peer) {
  m_program->Log("Network : player %u joined", peer.id);
}

void ProgramNetHooks::OnPeerLeft(uint8_t id, const char* name) {
  m_program->Log("Network : player %u (%s) left", id, name);
  // Everybody is told who left: in the race's views, or in the lobby's chat lines.
  char notice[NET_PAGE_TEXT_SIZE];
  Net_FormatWithName(NetText(m_program, NETTEXT_LEFT_THE_GAME), name, notice, sizeof notice);
  NetRaceData* d = m_program->m_netRace;
  if (d != nullptr && d->race != nullptr)
    m_program->ShowRaceMessage(notice, NET_LEFT_MESSAGE_SECONDS);
  else
    m_program->AddChatLine(notice);
  // Its car leaves the lobby's slots; the cars below move up with their players.
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
    LobbyCarSlot& slot = m_program->m_ms.lobbySlots[k];
    if (slot.playerId == id && slot.view.model) {
      m_program->RemoveLobbySlot(k);
      break;
    }
  }
  for (LobbyCarSlot& slot : m_program->m_ms.lobbySlots)
    if (slot.playerId != NET_UNKNOWN_ID && slot.playerId > id) --slot.playerId;
  if (d == nullptr) return;
  if (RemoteRacer* gone = RacerOf(*d, id)) {
    // Its car leaves the race here too; the object stays until the race's teardown.
    if (d->race != nullptr) {
      gone->Retire();  // the race's views still hold its car's nodes
      d->race->GetCourse().RemoveParticipant(&gone->Follower());
      d->race->GetTrack().RemovePlayer(gone);
      m_program->Log("Network : the car of %s left the race", name);
    }
    gone->SetPlayerId(NET_UNKNOWN_ID);
  }
  // The ids above the one that left move down, as the session's did.
  for (auto& r : d->racers)
    if (r->PlayerId() != NET_UNKNOWN_ID && r->PlayerId() > id) r->SetPlayerId(r->PlayerId() - 1);
}

void ProgramNetHooks::OnChat(uint8_t, const char* text) { m_program->AddChatLine(text); }

void ProgramNetHooks::OnCarChoice(const NetPeer& peer) {
  // The log tells the car each other player races as this machine knows it, when it changes.
  const NetCarChoice& c = peer.choice;
  char line[160];
  std::snprintf(line, sizeof line, "%s races class '%s', colour %u, number %u", c.name,
                c.classIndex < m_program->m_classCount
                    ? m_program->m_classes[c.classIndex]->m_name
                    : "?",
                unsigned(c.skinIndex), unsigned(c.carNumber));
  if (peer.id >= NET_MAX_PLAYERS || m_carsLogged[peer.id] == line) return;
  m_carsLogged[peer.id] = line;
  m_program->Log("Network : %s", line);
}

void ProgramNetHooks::OnNote(const char* text) { m_program->Log("Network : %s", text); }

void ProgramNetHooks::OnLobbySettings(const NetLobbySettings& settings) {
  LobbyMenus_ApplySettings(*m_program, settings);
}

// ---- Program.

bool Program::OpenNetwork() {
  VQConnectionDevice* device = ConnectionDevice();
  if (device == nullptr || !device->Open(0)) {
    std::snprintf(m_connectionText, sizeof(m_connectionText), "%s : %s, %s : -.-.-.-",
                  NetText(this, NETTEXT_PLAYER), OwnName(this), NetText(this, NETTEXT_ADDRESS));
    return false;
  }
  std::memset(m_localAddress, 0, sizeof(m_localAddress));
  if (!Config_ParseAddress(m_config.netAddress, m_localAddress)) {
    VQNetAddress local;
    if (VQnet_GetLocalAddress(&local))
      for (int i = 0; i < 4; ++i) m_localAddress[i] = uint8_t(local.m_bytes[i]);
  }
  std::snprintf(m_connectionText, sizeof(m_connectionText), "%s : %s, %s : %d.%d.%d.%d",
                NetText(this, NETTEXT_PLAYER), OwnName(this), NetText(this, NETTEXT_ADDRESS),
                m_localAddress[0], m_localAddress[1], m_localAddress[2], m_localAddress[3]);
  if (m_net == nullptr) {
    NetSessionConfig config;
    // The ports of the first player's record (the configured ones, put there with its settings).
    const Player* first = m_playerCount > 0 ? m_players[0] : nullptr;
    config.tcpPort = uint32_t(first ? first->m_tcpPort : m_config.tcpPort);
    config.udpPort = uint32_t(first ? first->m_udpPort : m_config.udpPort);
    Config_ParseAddress(m_config.netAddress, config.localAddress);
    Net_CopyText(config.broadcastAddress, sizeof(config.broadcastAddress),
                 m_config.broadcastAddress);
    for (uint32_t i = 0; i < m_config.broadcastPortCount && i < NET_MAX_PLAYERS - 1; ++i)
      config.beaconPorts[config.beaconPortCount++] = uint32_t(m_config.broadcastPorts[i]);
    config.searchSeconds = m_networkTimeout;
    // How long the start waits for a player: to get ready in the lobby, and to load the race.
    config.readySeconds = uint32_t(m_config.netStartWait);
    config.loadSeconds = uint32_t(m_config.netStartWait);
    config.randomSeed = m_options.seeded ? m_options.seed : 0u;
    config.nameLook = NameLook();
    m_netHooks = new (std::nothrow) ProgramNetHooks(this);
    m_net = m_netHooks ? new (std::nothrow) NetSession(device, m_netHooks, config) : nullptr;
    if (m_net == nullptr) {
      delete m_netHooks;
      m_netHooks = nullptr;
      return false;
    }
  }
  return true;
}

bool Program::OpenDatagramLayers(int32_t* page) {
  if (!OpenNetwork()) {
    *page = NETPAGE_NETWORK_FAILED;
    return false;
  }
  // The host's datagram socket opens with its game connection; a client joining by the typed
  // address opens both there as well.
  if (m_isHost || !m_netSearch) return true;
  if (!m_net->Search(OwnChoice(this))) {
    Log("Network : cannot open the datagram socket (error %d)", g_VQerror);
    *page = NETPAGE_NETWORK_FAILED;
    return false;
  }
  *page = NETPAGE_SEARCHING;
  return true;
}

bool Program::OpenGameConnection(int32_t* page) {
  if (!OpenNetwork()) {
    *page = NETPAGE_NETWORK_FAILED;
    return false;
  }
  if (m_isHost) {
    if (!m_net->Host(OwnChoice(this))) {
      Log("Network : cannot host on port %u (error %d)", m_net->MutableConfig().tcpPort, g_VQerror);
      *page = NETPAGE_NETWORK_FAILED;
      return false;
    }
    *page = NETPAGE_LOBBY;
    return true;
  }
  uint8_t address[4];
  const int32_t* typed = m_playerCount > 0 ? m_players[0]->m_profile.server_address : nullptr;
  for (int i = 0; i < 4; ++i) {
    const int32_t v = typed ? typed[i] : (i == 0 ? 127 : i == 3 ? 1 : 0);
    if (v < 0 || v > 255) {
      *page = NETPAGE_CONNECT_FAILED;
      return false;
    }
    address[i] = uint8_t(v);
  }
  if (!m_net->Join(address, OwnChoice(this))) {
    Log("Network : cannot connect to %d.%d.%d.%d (error %d)", address[0], address[1], address[2],
        address[3], g_VQerror);
    *page = NETPAGE_CONNECT_FAILED;
    return false;
  }
  std::snprintf(m_connectionText, sizeof(m_connectionText), "%s %d.%d.%d.%d",
                NetText(this, NETTEXT_CONNECTED_TO), address[0], address[1], address[2],
                address[3]);
  *page = NETPAGE_JOINING;
  return true;
}

void Program::CloseNetwork() {
  delete m_net;  // closes its layers
  m_net = nullptr;
  delete m_netHooks;
  m_netHooks = nullptr;
  // A race under way still holds the remote cars: they go with its teardown.
  if (m_netRace != nullptr && m_netRace->race == nullptr) {
    delete m_netRace;
    m_netRace = nullptr;
  }
}

void Program::UpdateNetwork(float frameTime) {
  if (m_net == nullptr) return;
  m_net->Update(frameTime);
  if (m_netRace != nullptr) m_netRace->lastNetRead = SteadySeconds();
  if (m_options.fixedStep <= 0.0f) return;
  // Fixed steps run back to back; a network game keeps them to the wall clock instead.
  NetRaceData& d = NetRace(*this);
  const auto now = std::chrono::steady_clock::now();
  if (!d.paced) {
    d.paced = true;
    d.paceAnchor = now;
    d.paceGameTime = 0.0;
    return;
  }
  d.paceGameTime += double(frameTime);
  const double wall = std::chrono::duration<double>(now - d.paceAnchor).count();
  // From the start sequence on the race clock keeps to the wall clock without ever starting
  // afresh: at the green light it is where the lights are, and no correction of the host's
  // lengthens the first lap afterwards.
  const bool racing = d.race != nullptr && (d.racingSent || d.haveStart) && !d.resultsDone;
  if (racing && !d.racingSent && wall - d.paceGameTime > double(frameTime)) {
    TakeUpBeforeGreen(d);
    return;
  }
  if (racing && wall - d.paceGameTime > double(frameTime)) {
    // This machine's frames take longer than their step: the race goes on with the shared
    // clock, and the next frame simulates the time its frames fell behind (a part of it at most
    // per frame, the rest in the frames after), instead of racing on a clock of its own that
    // runs slow. The pacing is never started afresh while racing: that would lose the lag.
    const double skip = std::min(wall - d.paceGameTime, NET_CATCH_UP_STEP);
    d.race->SkipClock(skip);
    d.paceGameTime += skip;
    return;
  }
  if (!racing && wall - d.paceGameTime > NET_PACE_MAX_LAG) {
    d.paceAnchor = now;  // too far behind (loading, a slow machine): go on from here
    d.paceGameTime = 0.0;
  } else if (d.paceGameTime > wall) {
    const auto until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(d.paceGameTime - wall));
    if (d.race == nullptr || d.racingSent) {
      std::this_thread::sleep_for(until - now);
      return;
    }
    // Until the green light the network is read while the frame waits, not a frame late: the
    // clock synchronisation and the start moment then come within a few milliseconds of the
    // host's on every machine, however long the frames are.
    const auto slice = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(NET_START_POLL_SECONDS));
    for (auto t = now; t < until && m_net != nullptr; t = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(std::min(slice, until - t));
      m_net->Update(0.0f);
      d.lastNetRead = SteadySeconds();
    }
  }
}

bool Program::AddNetworkRacers(RaceSession& race, const std::string& className, bool beforeOwn,
                               std::string* error) {
  if (m_net == nullptr || !m_net->IsRaceRunning()) return true;
  NetRaceData& d = NetRace(*this);
  if (beforeOwn) {
    d.racers.clear();  // the last race's cars, released by its teardown
    d.absentLogged.clear();
    d.seenCrossing.clear();
    d.seenLate.clear();
    d.refusing.clear();
    d.race = &race;
    RestartNetworkRound();
  }
  CarCatalog* catalog = race.GetCarCatalog();
  TrackCarEnvironment* environment = race.GetCarEnvironment();
  if (catalog == nullptr || environment == nullptr) {
    *error = "Cannot find the model data of car '" + className + "'";
    return false;
  }
  const uint8_t ownId = m_net->GetOwnId();
  const uint32_t ownSlot =
      d.haveSetup && ownId < d.setup.playerCount ? d.setup.startSlots[ownId] : 0u;
  std::vector<const NetPeer*> peers;
  for (uint32_t i = 0; i < m_net->GetPeerCount(); ++i) {
    const NetPeer& peer = m_net->GetPeer(i);
    if ((peer.startSlot < ownSlot) == beforeOwn) peers.push_back(&peer);
  }
  std::stable_sort(peers.begin(), peers.end(),
                   [](const NetPeer* a, const NetPeer* b) { return a->startSlot < b->startSlot; });
  for (const NetPeer* peer : peers) {
    // The player's own class with its chosen skin and race number, as its machine races it.
    const uint32_t classIndex =
        peer->choice.classIndex < m_classCount ? peer->choice.classIndex : UINT32_MAX;
    const RacingClass* cls = classIndex != UINT32_MAX ? m_classes[classIndex] : nullptr;
    CarSetup setup;
    setup.carName = cls ? cls->m_name : className.c_str();
    setup.number = peer->choice.carNumber > 0 ? peer->choice.carNumber : 1;
    setup.detail = 1;
    if (cls && !cls->m_skins.empty())
      setup.paint = MakeRaceCarPaint(
          classIndex, std::min<uint32_t>(peer->choice.skinIndex, uint32_t(cls->m_skins.size()) - 1),
          setup.number);
    auto racer = std::make_unique<RemoteRacer>(peer->id, peer->choice.name, catalog, environment,
                                               setup, &race.GetCourse(), &race.GetTrack());
    if (!race.AddRacer(racer.get(), &racer->Follower())) {
      *error = race.m_error;
      return false;
    }
    Log("Network : %s on grid place %u, class '%s', number %d", peer->choice.name,
        race.GetTrack().m_playerCount, setup.carName, setup.number);
    d.racers.push_back(std::move(racer));
  }
  return true;
}

void Program::NetworkStartListEntry(const TrackRacer* racer, ChampParticipant* entry) {
  if (m_net == nullptr || racer == nullptr || entry == nullptr) return;
  if (racer->GetDriverType() == TRACK_DRIVER_HUMAN) {
    // Half the round trip is what synchronisation adds to the host's clock.
    entry->roundTrip = m_net->IsHost() ? 0.0f : m_net->GetOwnClockOffset() * 2.0f;
    return;
  }
  NetRaceData& d = NetRace(*this);
  for (const auto& remote : d.racers) {
    if (remote.get() != racer) continue;
    entry->type = CHAMPPART_REMOTE;
    entry->arrived = 0;
    for (uint32_t i = 0; i < m_net->GetPeerCount(); ++i) {
      const NetPeer& peer = m_net->GetPeer(i);
      if (peer.id != remote->PlayerId()) continue;
      entry->classIndex = int32_t(peer.choice.classIndex);
      entry->colorIndex = int32_t(peer.choice.skinIndex);
      entry->arrived = peer.synced ? 1 : 0;
      entry->roundTrip = peer.clockOffset * 2.0f;
    }
  }
}

void Program::RestartNetworkRound() {
  NetRaceData& d = NetRace(*this);
  d.racingSent = d.finishSent = d.resultsDone = d.ended = d.timeUp = false;
  d.haveStart = false;
  d.wallClock = false;
  d.lastAnswerAt = 0.0;
  d.hostClock = NetHostClock();
  d.rescuesSent = 0;
  d.ownCrossing = -1.0f;
  d.seenCrossing.assign(d.racers.size(), -1.0f);
  d.seenLate.assign(d.racers.size(), 0.0f);
  d.refusing.assign(d.racers.size(), 0);
  d.putBackAt.assign(d.racers.size(), -1e9f);
  d.nextProgressLog = NET_PROGRESS_LOG_INTERVAL;
  d.trafficLogged = false;
}

int32_t Program::NetworkRaceFrame(RaceSession& race) {
  NetRaceData& d = NetRace(*this);
  d.race = &race;
  // This player left the game during the race: the race ends without results.
  if (m_net == nullptr) return NETRACE_RUNNING;
  // What the frame just simulated happened this much later on the wall clock than its race
  // time says (the time the frames are behind).
  const double frameLag =
      d.racingSent && d.paced && m_options.fixedStep > 0.0f ? std::max(0.0, PaceLag(d)) : 0.0;
  // The cars' referees count their time from the green light on the network's clock.
  d.refusing.resize(d.racers.size(), 0);
  if (race.GetTrack().m_state >= RACE_STATE_RACING) {
    // The green light's moment: when it was due, or the network's clock less the race time the
    // tracker has run since (a frame a busy machine held up comes late, the green light did not).
    const RaceTracker* tracker = race.GetTrack().m_tracker;
    const float now = m_netHooks ? m_netHooks->RaceTime() : race.GetSimulation().m_raceTime;
    float green = tracker && tracker->m_running ? now - tracker->m_raceTime : now;
    // Every machine's green light was due at the host's start moment and the sequence after it.
    if (d.haveStart)
      green = std::min(green, d.startMoment + float(NET_GREEN_AFTER) + race.GetTrack().m_goDelay);
    for (auto& racer : d.racers)
      if (!racer->Referee().Started()) {
        // Its states may be timed ahead of this clock by what the synchronisation of its machine
        // and of this one may be off: each clock's offset (half a measured round trip).
        const NetPeer* peer = m_net ? m_net->FindPeer(racer->PlayerId()) : nullptr;
        // (A machine that answers the pings slowly on purpose gains no more than the most.)
        const auto counted = [](float offset) {
          return std::isfinite(offset) ? std::clamp(offset, 0.0f, REFEREE_CLOCK_OFFSET_MOST)
                                       : 0.0f;
        };
        const float offsets =
            (peer ? counted(peer->clockOffset) : 0.0f) +
            (m_net && !m_net->IsHost() ? counted(m_net->GetOwnClockOffset()) : 0.0f);
        racer->SetClockAllowance(REFEREE_CLOCK_AHEAD + offsets);
        racer->StartReferee(green);
      }
  }
  // The crossings this frame's race update saw, before the network judges any finish by them:
  // each counts from the own time of the state whose way crossed (however late it came here,
  // and however many of its states this machine read at once after a frame that came late),
  // and its report may lie after that by as much as the car's own recent states came late.
  d.seenCrossing.resize(d.racers.size(), -1.0f);
  d.seenLate.resize(d.racers.size(), 0.0f);
  for (size_t i = 0; i < d.racers.size(); ++i) {
    const RaceTracker* tracker = race.GetTrack().m_tracker;
    const RaceTrackerEntry* e = tracker ? tracker->FindEntry(d.racers[i].get()) : nullptr;
    if (e != nullptr && e->finished && d.seenCrossing[i] < 0.0f) {
      const CarReferee& referee = d.racers[i]->Referee();
      const float now = m_netHooks ? m_netHooks->RaceTime() : race.GetSimulation().m_raceTime;
      // The state's own time is on the network's clock; the race's crossing times count from
      // the green light (the tracker's clock, which this frame's crossing time is on).
      float late = now - referee.PathTimeAt(e->finishPoint);
      late = std::isfinite(late) ? std::max(0.0f, late) : 0.0f;
      const float recent = referee.RecentDelay();
      d.seenLate[i] = std::isfinite(recent) ? std::max(0.0f, recent) : 0.0f;
      d.seenCrossing[i] = std::max(0.0f, float(double(e->carRaceTime) + frameLag - double(late)));
      Log("Network : the car of %s crossed the line to finish here at %.2f s (its state read "
          "%.2f s later, its recent states up to %.2f s late), lap count %u",
          d.racers[i]->GetName(), double(d.seenCrossing[i]), double(late),
          double(d.seenLate[i]), e->laps);
    }
  }
  if (!d.wallClock && !d.racingSent) {
    // The round's clock for the network keeps to the wall clock from its first frame on.
    d.wallClock = true;
    d.clockBase = race.GetSimulation().m_raceTime;
    d.clockBaseWall = SteadySeconds();
    d.startListSince = d.clockBaseWall;
  }
  // The host's own player holds the start back while its start list is open; past the start
  // wait the list closes by itself, as a client's is no longer waited for.
  if (m_net->IsHost() && !d.racingSent && m_menu && race.GetTrack().m_state == RACE_STATE_WAITING) {
    MenuPage* page = m_menu->GetCurrentPage();
    if (page && page->m_id == NETPAGE_START_LIST &&
        SteadySeconds() - d.startListSince > double(m_config.netStartWait)) {
      Log("Network : the start list stayed open for %d s; the race starts",
          int(m_config.netStartWait));
      m_menu->HideAllPages();
    }
  }
  UpdateNetwork(m_options.fixedStep > 0.0f ? m_options.fixedStep
                                           : race.GetSimulation().m_frameTime);
  if (m_net->GetPhase() == NET_PHASE_CLOSED) {
    // The game is over (the host left or vanished): no results will come, so the race ends
    // without any and the menus say why (the page the network asked for).
    if (!d.ended) {
      Log("Network : the game ended during the race, back to the menus");
      m_sessionRequest = SESSION_RACE;
      g_VQsystem.m_stop = 1;
    }
    d.ended = true;
    return NETRACE_RUNNING;
  }
  Track& t = race.GetTrack();
  double into = -1.0;  // the lights' time since the start moment, read once for this frame
  if (d.haveStart && t.m_state == RACE_STATE_START) {
    // The lights keep to the real time since the start moment, not to this machine's frames:
    // a machine whose frames fall behind (and whose race clock then lags) still goes green
    // with the others.
    into = std::chrono::duration<double>(std::chrono::steady_clock::now() - d.startWall).count();
    t.m_stateTime = into > 0.0 ? float(into) : 0.0f;
    // The race clock keeps with them: a frame held up after the network was read (a machine
    // stopped while it waited for the wall clock) would otherwise show the green light at the
    // race time of before the hold.
    if (m_options.fixedStep > 0.0f) TakeUpBeforeGreen(d);
  }
  // The frames from the green light's due moment to the one that shows it, counted by the
  // reading the lights go by: a second reading of another clock, taken a moment later (or after
  // the thread was held up between the two), would count a frame the lights never saw past it.
  if (!d.racingSent && d.haveStart &&
      (t.m_state >= RACE_STATE_RACING || into >= NET_GREEN_AFTER + double(t.m_goDelay)))
    ++d.framesPastDue;
  if (!d.racingSent && t.m_state >= RACE_STATE_RACING) {
    d.racingSent = true;
    d.atGreen = m_net->GetTraffic();
    m_net->RacingStarted();
    // The wall clock of the green light, and of the moment it was due (the frame that shows
    // it comes that much later): the machines of one game compare them.
    const double wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double due = d.haveStart ? d.startSystem + NET_GREEN_AFTER + double(t.m_goDelay) : wall;
    Log("Network : green light at race time %.3f, wall clock %.3f, due %.3f, %d frames after "
        "it was due; %s",
        double(race.GetSimulation().m_raceTime), wall, due, int(d.framesPastDue),
        PaceAccount(d).c_str());
  }
  d.absentLogged.resize(d.racers.size(), 0);
  for (size_t i = 0; i < d.racers.size(); ++i) {
    const RemoteRacer& r = *d.racers[i];
    if (r.Retired()) continue;
    // Bit 1: the log last said that it stands.
    if (r.Standing() != ((d.absentLogged[i] & 2) != 0)) {
      d.absentLogged[i] ^= 2;
      if (r.Standing())
        Log("Network : the car of %s stands: the others pass through it until it drives on",
            r.GetName());
      else
        Log("Network : the car of %s drives on", r.GetName());
    }
    if (r.Absent() == ((d.absentLogged[i] & 1) != 0)) continue;
    d.absentLogged[i] ^= 1;
    if (r.Absent())
      Log("Network : no state of the car of %s for %.0f s: it is out of the way until its states "
          "come again",
          r.GetName(), double(REMOTE_ABSENT_AFTER));
    else
      Log("Network : the states of the car of %s come again", r.GetName());
  }
  const int32_t limit = m_config.netRaceLimit;
  if (m_net->IsHost() && limit > 0 && !d.timeUp && !d.resultsDone &&
      t.m_state >= RACE_STATE_RACING && race.RaceTime() >= float(limit)) {
    d.timeUp = true;
    Log("Network : the race's time is up after %d seconds", int(limit));
    m_net->EndRaceNow();
  }
  if (TrackRacer* own = OwnRacer(t); own && race.RaceTime() >= d.nextProgressLog) {
    // Now and then a line on where the own car is (long runs and soaks read it).
    d.nextProgressLog = race.RaceTime() + NET_PROGRESS_LOG_INTERVAL;
    uint32_t lap = 0, segment = 0;
    float fraction = 0.0f;
    own->GetProgress(&lap, &segment, &fraction);
    const VQVector at = own->GetPosition();
    auto* human = static_cast<HumanRacer*>(own);
    Log("Network : race time %.0f s, own car on lap %u at segment %u (%.0f, %.0f), %.1f m/s%s",
        double(race.RaceTime()), lap, segment, double(at.x), double(at.y), double(human->Speed()),
        human->Started() ? "" : ", not started");
  }
  if (TrackRacer* own = OwnRacer(t)) {
    // The own car's rescue goes to the others once its place is chosen, so that its car is
    // put on the same place everywhere.
    const AIDriver& f = static_cast<HumanRacer*>(own)->Follower();
    if (f.Rescuing() && f.m_placed && f.m_rescueCount != d.rescuesSent) {
      d.rescuesSent = f.m_rescueCount;
      NetRescue rescue;
      Net_WriteRescue(f.m_placePos, f.m_placeHeading, f.m_placeSegment, f.m_placeFraction,
                      f.m_rescueCount, &rescue);
      m_net->SendRescue(rescue);
      Log("Network : own car rescued");
    }
  }
  if (!d.finishSent) {
    TrackRacer* own = OwnRacer(t);
    const RaceTrackerEntry* e = own && t.m_tracker ? t.m_tracker->FindEntry(own) : nullptr;
    if (e && e->finished) {
      d.finishSent = true;
      // Its place is the host's to give (the others' crossings are measured on their own
      // machines): the results bring it.
      NetFinishReport report;
      report.resultByte = uint8_t(std::min<uint32_t>(e->position, 255));
      d.ownCrossing = float(double(e->carRaceTime) + frameLag);
      report.raceTime = d.ownCrossing;
      report.laps = e->laps;
      report.bestLap = e->bestLap.Hundredths();
      m_net->OwnPlayerFinished(report);
      const double wall =
          std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      Log("Network : own car finished at %.2f s of its race (%.2f s on the network's clock), "
          "wall clock %.3f, lap count %u, best lap %.2f s; %s",
          double(e->carRaceTime), double(d.ownCrossing), wall, e->laps, e->bestLap.Seconds(),
          PaceAccount(d).c_str());
    }
  }
  if (d.resultsDone && !d.trafficLogged) {
    // What the race itself cost on the wire (the soak runs read this line).
    d.trafficLogged = true;
    const NetTraffic& now = m_net->GetTraffic();
    Log("Network : race traffic sent %llu bytes, received %llu bytes in %.1f race seconds",
        static_cast<unsigned long long>(now.sentBytes - d.atGreen.sentBytes),
        static_cast<unsigned long long>(now.receivedBytes - d.atGreen.receivedBytes),
        double(race.RaceTime()));
    // How the others' cars came: their states' longest delay, the hardest turn their way held.
    for (const auto& racer : d.racers)
      if (racer)
        Log("Network : the car of %s: states up to %.2f s late and %.2f s ahead of this clock, "
            "its way turned at %.1f m/s^2 at most for %.1f s (%.1f allowed), holding its speed "
            "at %.1f (%.1f allowed), gaining speed at %.2f times its class's pull at its speed "
            "(%.2f allowed); it went %.1f m/s at most (%.1f "
            "allowed) and gained speed at %.1f m/s^2 at most (%.1f allowed)",
            racer->GetName(), double(racer->Referee().LongestDelay()),
            double(racer->Referee().MostAhead()), double(racer->Referee().Hardest()),
            double(REFEREE_HARD_TIME), double(racer->Referee().HardBound()),
            double(racer->Referee().HardestTurn()), double(racer->Referee().TurnBound()),
            double(racer->Referee().HardestGain()), double(REFEREE_GAIN_MARGIN),
            double(racer->Referee().MostSpeed()),
            double(racer->Referee().SpeedBound()), double(racer->Referee().MostPull()),
            double(racer->Referee().PullBound()));
  }
  return d.resultsDone ? NETRACE_RESULTS : NETRACE_RUNNING;
}

bool Program::NetworkRaceSeed(uint32_t* seed) const {
  if (m_netRace == nullptr || !m_netRace->haveSetup) return false;
  *seed = uint32_t(m_netRace->setup.randomValue) * 2654435761u + 1u;
  return true;
}

bool Program::NetworkRaceWeather(int32_t* weather) const {
  if (m_netRace == nullptr || !m_netRace->haveSetup) return false;
  *weather = m_netRace->setup.weather;
  return true;
}

void Program::ReleaseLeftNetworkCars() {
  if (m_netRace == nullptr) return;
  for (auto& r : m_netRace->racers)
    if (r->Retired()) r->ReleaseRetiredCar();
}

void Program::EndNetworkRace() {
  if (m_netRace != nullptr) {
    m_netRace->racers.clear();
    m_netRace->absentLogged.clear();
    m_netRace->seenCrossing.clear();
    m_netRace->seenLate.clear();
    m_netRace->refusing.clear();
    m_netRace->putBackAt.clear();
    m_netRace->race = nullptr;
    m_netRace->haveSetup = false;
  }
  if (m_net == nullptr) return;
  if (m_net->IsHost() && m_net->IsConnected())
    m_net->ReturnToLobby();
  else
    m_net->RaceEnded();
  if (m_net->IsConnected()) m_netPage = NETPAGE_LOBBY;
}

void Program::AddChatLine(const char* text) {
  Log("Chat: %s", text);
  for (uint32_t i = 1; i < NET_CHAT_LINES; ++i)
    std::memcpy(m_chatLines[i - 1], m_chatLines[i], sizeof(m_chatLines[i]));
  Net_CopyText(m_chatLines[NET_CHAT_LINES - 1], sizeof(m_chatLines[0]), text);
}
