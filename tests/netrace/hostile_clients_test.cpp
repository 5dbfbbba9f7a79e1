// Network games of Pindrel processes on 127.0.0.1 with hostile or odd clients written here: a
// loop that opens connections and says nothing, players under names made to read as another's,
// frames of known types with wrong lengths, datagrams forged from another port of the host's
// address (before the real client's first state too), players that fall silent, park on the
// road or claim finishes they never drove, and players that shadow a real car and then cheat:
// rescue claims ahead of it, a replay of its way at two or three times its pace (at two on to
// the finish; at three in 200 short steps a second too), jumps of under 60 m along it; and a real client whose machine stalls for
// seconds, twice. A host and two real clients play on; the real players always join, finish
// with their laps counted, and the classification every machine shows follows the crossings in
// their logs; no cheat gets ahead of a real player.
//
// The race's behaviours are drawn from a seed: a few seeds run here, the soak script many
// (QVX_HOSTILE_SEEDS="first count", QVX_HOSTILE_BEHAVIOURS="flood,names,..." to choose, and
// QVX_HOSTILE_TRACK="forest" for another track than the harbour).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/NetProtocol.h"
#include "QVX/shell/NetSession.h"
#include "tests/netrace/net_run_util.h"
#include "tests/support/log_number.h"
#include "tests/support/results_file.h"
#include "tests/support/track_list.h"
#include "Zentri/devices/network/VQFrame.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;
using vqtest::Count;
using vqtest::Has;
using vqtest::Press;
using Machine = vqtest::NetMachine;

constexpr int kFrames = 9000;  // an upper bound: the test ends the runs once done
constexpr int kRaceLimit = 150;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- Raw sockets on 127.0.0.1.

sockaddr_in Loopback(uint32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A stream socket connected to the port (from `localPort` when given, as a game connects from
// its datagram port), framed as the game frames (VQFrame.h).
class RawConnection {
 public:
  explicit RawConnection(uint32_t port, uint32_t localPort = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = Loopback(localPort);
    if (m_fd >= 0 && localPort != 0)
      ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const sockaddr_in a = Loopback(port);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    if (m_fd >= 0) ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  ~RawConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_fd >= 0 && !m_closed; }
  void Send(const uint8_t* data, uint32_t n) {
    if (m_fd < 0) return;
    uint32_t size = 0;
    uint8_t* frame = VQframe_Make(data, int32_t(n), &size);
    if (frame != nullptr && ::send(m_fd, frame, size, MSG_NOSIGNAL) < 0 && errno != EAGAIN)
      m_closed = true;
    delete[] frame;
  }
  // The next whole message (true), or nothing yet (false); the end of the connection shows in
  // Ok().
  bool Receive(std::vector<uint8_t>* message) {
    uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = m_fd >= 0 ? ::recv(m_fd, chunk, sizeof chunk, 0) : 0;
      if (n == 0) m_closed = true;
      if (n <= 0) break;
      m_in.insert(m_in.end(), chunk, chunk + n);
    }
    const size_t header = VQFRAME_HEADER_SIZE;
    if (m_in.size() < header) return false;
    const size_t length = size_t(m_in[2]) | size_t(m_in[3]) << 8;
    if (m_in.size() < header + length) return false;
    message->assign(m_in.begin() + header, m_in.begin() + std::ptrdiff_t(header + length));
    m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(header + length));
    return true;
  }

 private:
  int m_fd = -1;
  bool m_closed = false;
  std::deque<uint8_t> m_in;
};

// A datagram socket on 127.0.0.1 (any port).
class RawDatagrams {
 public:
  RawDatagrams() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    if (m_fd >= 0) ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (m_fd >= 0) ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  ~RawDatagrams() {
    if (m_fd >= 0) ::close(m_fd);
  }
  uint32_t Port() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
  }
  void SendTo(uint32_t port, const uint8_t* data, uint32_t n) {
    const sockaddr_in a = Loopback(port);
    ::sendto(m_fd, data, n, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  int Receive(uint8_t* data, size_t size) {
    const ssize_t n = ::recv(m_fd, data, size, 0);
    return n < 0 ? 0 : int(n);
  }

 private:
  int m_fd = -1;
};

// Opens `perSecond` connections a second to the port and never sends on them (each is held
// until the other side closes it, at most 10 s).
class JoinFlood {
 public:
  JoinFlood(uint32_t port, int perSecond) {
    m_thread = std::thread([this, port, perSecond] {
      std::deque<std::pair<Clock::time_point, std::unique_ptr<RawConnection>>> open;
      auto next = Clock::now();
      while (!m_stop) {
        std::this_thread::sleep_until(next);
        next += std::chrono::microseconds(1000000 / perSecond);
        open.emplace_back(Clock::now(), std::make_unique<RawConnection>(port));
        ++m_opened;
        std::vector<uint8_t> ignored;
        for (auto& c : open) c.second->Receive(&ignored);
        while (!open.empty() && (!open.front().second->Ok() ||
                                 Clock::now() - open.front().first > std::chrono::seconds(10)))
          open.pop_front();
      }
    });
  }
  ~JoinFlood() {
    m_stop = true;
    m_thread.join();
  }
  int Opened() const { return m_opened; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_opened{0};
  std::thread m_thread;
};

// ---- The hostile behaviours.

enum Behaviour {
  FLOOD,         // 20 silent connections a second, from before the real players join
  NAMES,         // players under look-alikes of the host's name that speak in the lobby
  WRONG_LENGTH,  // a player that sends a frame of a known type with a wrong length
  FORGED,        // race clocks and car states forged from another port of the host's address
  SILENCE,       // a player that falls silent in the race (no keep-alive, no state)
  OTHER_CLASS,   // a player that joins naming a class the race does not allow, and sends no state
  PARKED,        // a player whose car stands still on the road
  FALSE_FINISH,  // a player sending states from above the grid that claims a 1.00 s finish
  // The cheats: each shadows the first real client's car (its states as the host passes them
  // on, kShadowDelay behind), then, from kCheatAfter seconds on:
  RESCUE_AHEAD,  // three rescue claims at its car's first places, then its way from the start
  REPLAY_3X,     // its way replayed three times as fast (the velocities sent as recorded)
  REPLAY_2X,     // twice as fast, on to the finish
  REPLAY_FLOOD,  // three times as fast in 200 states a second, each a short step along its way
  REPLAY_1_5X,   // one and a half times as fast
  RESCUE_2_5X,   // two and a half times as fast, claiming a rescue 2 m behind it every second
  FAST_CLOCK,    // as fast as it drove, on a clock that runs 9 % fast
  TELEPORT,      // every 2 s a jump of 45 to 58 m along its way
  STALL,         // a real client's machine stops for 3.5 s, twice (its states then come again)
  kBehaviours,
};
const char* const kBehaviourNames[kBehaviours] = {
    "flood",       "names",        "wrong-length", "forged",    "silence",   "other-class",
    "parked",      "false-finish", "rescue-ahead", "replay-3x", "replay-2x", "replay-flood",
    "replay-1.5x", "rescue-2.5x",  "fast-clock",   "teleport",  "stall"};
// The rescue claims come 3 s behind the shadowed car, the replays and jumps 10 s behind it (so
// that what they replay holds its straights).
constexpr double kShadowDelay[2] = {3.0, 10.0};
constexpr double kCheatAfter = 12.0;
constexpr double kCheatFor = 18.0;

// One recorded state of the shadowed car.
struct Sample {
  double at = 0.0;  // wall clock, seconds since the raw player's start
  NetCarState state;
};

// Names that must not read as the host's ("Hosta"): separators, invisible and look-alike blanks.
const char* const kLookAlikes[] = {"Hosta: x",  "Hosta\xa0", "Hosta:", "Ho\xadsta",
                                   "\xa0Hosta", "Hosta\x81", "HOSTA ", "Hosta\t"};

// A raw player: joins under `name`, ready at once, and takes part in the start as a game does;
// what else it does comes from its behaviour.
class RawPlayer {
 public:
  // `car`: the class, colour and race number it asks for (the race's class 0, colour 0 and
  // number 3 without).
  RawPlayer(uint32_t tcpPort, std::string name, Behaviour behaviour, uint32_t seed,
            const NetCarChoice* car = nullptr)
      : m_name(std::move(name)), m_behaviour(behaviour), m_random(seed) {
    m_connection = std::make_unique<RawConnection>(tcpPort, m_datagrams.Port());
    NetCarChoice join;
    join.carNumber = 3;
    if (car != nullptr) join = *car;
    std::snprintf(join.name, sizeof join.name, "%s", m_name.c_str());
    join.ready = true;
    if (m_behaviour == OTHER_CLASS) join.classIndex = 7;  // the race is of class 0
    uint8_t out[NET_MESSAGE_MAX];
    m_connection->Send(out, NetWrite_CarChoice(out, NETMSG_CAR_CHOICE, join));
    m_thread = std::thread([this] { Run(); });
  }
  ~RawPlayer() {
    m_stop = true;
    m_thread.join();
  }
  bool Welcomed() const { return m_id >= 0; }
  // A replay that went on to the finish sent the shadowed car's way over the line.
  bool ReplayedToTheLine() const { return m_toTheLine; }
  const std::string& Name() const { return m_name; }

 private:
  void Send(uint32_t n) {
    if (!m_silent) m_connection->Send(m_out, n);
    m_lastSend = Clock::now();
  }
  void SendState(const float position[3]) {
    NetCarState s;
    std::copy(position, position + 3, s.position);
    SendCarState(s);
  }
  void SendCarState(NetCarState s) {
    if (m_silent) return;
    s.playerId = uint8_t(m_id);
    s.raceTime = float(Seconds(Clock::now() - m_green));
    // The fast clock runs 9 % fast from the host's race clock (its first race clock message).
    if (m_behaviour == FAST_CLOCK && m_hostClockAt >= 0.0)
      s.raceTime = float(m_hostClock + 1.09 * (Seconds(Clock::now() - m_green) - m_hostClockAt));
    s.finished = false;
    m_datagrams.SendTo(m_hostUdp, m_out, NetWrite_CarState(m_out, NETMSG_CAR_STATE, s));
  }
  bool Cheat() const { return m_behaviour >= RESCUE_AHEAD && m_behaviour <= TELEPORT; }
  // The shadowed car's recorded state at `at` (seconds of the wall clock since the start).
  NetCarState RecordedAt(double at) const {
    if (m_samples.empty()) return NetCarState();
    size_t k = 0;
    while (k + 1 < m_samples.size() && m_samples[k + 1].at <= at) ++k;
    return m_samples[k].state;
  }
  // ... and between two recorded states, in a straight line.
  NetCarState BetweenAt(double at) const {
    NetCarState s = RecordedAt(at);
    size_t k = 0;
    while (k + 1 < m_samples.size() && m_samples[k + 1].at <= at) ++k;
    if (k + 1 >= m_samples.size() || m_samples[k + 1].at <= m_samples[k].at) return s;
    const double f = (at - m_samples[k].at) / (m_samples[k + 1].at - m_samples[k].at);
    for (int c = 0; c < 3; ++c)
      s.position[c] =
          float(m_samples[k].state.position[c] +
                f * (m_samples[k + 1].state.position[c] - m_samples[k].state.position[c]));
    return s;
  }
  // The shadow's way: the place it sends at `now`, and the rescues the cheat claims.
  void Shadow(double now) {
    uint8_t d[NET_MESSAGE_MAX];
    for (int n; (n = m_datagrams.Receive(d, sizeof d)) > 0;) {
      NetMessage m;
      if (NetMessage_Parse(d, size_t(n), &m) && m.type == NETMSG_HOST_CAR_STATE &&
          m.carState.playerId == 1)
        m_samples.push_back({now, m.carState});
      if (NetMessage_Parse(d, size_t(n), &m) && m.type == NETMSG_RACE_CLOCK &&
          m_hostClockAt < 0.0) {
        m_hostClock = m.time;
        m_hostClockAt = Seconds(Clock::now() - m_green);
      }
    }
    if (m_samples.empty()) {
      // Once a second until the host passes the others' cars on (it learns the port from it).
      const float away[3] = {0.0f, 0.0f, 60.0f};
      if (now - m_lastAway >= 1.0) SendState(away);
      if (now - m_lastAway >= 1.0) m_lastAway = now;
      return;
    }
    if (m_cheatFrom < 0.0) m_cheatFrom = m_samples.front().at + kCheatAfter;
    if (m_behaviour == REPLAY_2X) {
      // The replay at twice the pace goes on to the finish: it stops once it has replayed the
      // shadowed car over the line (or the car's states stopped coming) and 2 s after.
      const NetCarState at = RecordedAt(m_played);
      if (m_replayEnd < 0.0 &&
          ((at.finished && m_played >= m_samples.back().at) ||
           (m_played >= m_samples.back().at && now - m_samples.back().at > 3.0)))
        m_replayEnd = now;
      m_toTheLine = m_toTheLine || at.finished;
      if (m_replayEnd >= 0.0 && now > m_replayEnd + 2.0) m_silent = true;
    } else if (now > m_cheatFrom + kCheatFor) {
      // It stops before the real cars finish: the host then no longer waits for it.
      m_silent = true;
    }
    if (now < m_cheatFrom) {
      m_played = now - kShadowDelay[m_behaviour == RESCUE_AHEAD ? 0 : 1];
      if (m_played < m_samples.front().at) return;  // its shadow sets off from the grid
    } else if (m_behaviour == RESCUE_AHEAD) {
      if (m_rescues == 0) {
        // Rescue claims at the car's first places, just short of the line at the end of the
        // lap, then on from the start of the lap.
        for (int k = 0; k < 3; ++k) {
          const NetCarState at = RecordedAt(m_samples.front().at + 0.3 * (k + 1));
          NetRescue r;
          r.playerId = uint8_t(m_id);
          std::copy(at.position, at.position + 3, r.first);
          r.wordA = 24 + k;
          r.wordB = ++m_rescues;
          Send(NetWrite_Rescue(m_out, NETMSG_RESCUE, r));
        }
        m_played = m_samples.front().at + 3.0;
      } else {
        m_played += 0.05;
      }
    } else if (m_behaviour == TELEPORT && now - m_lastJump >= 2.0) {
      m_lastJump = now;
      const NetCarState from = RecordedAt(m_played);
      for (const Sample& x : m_samples) {
        const float dx = x.state.position[0] - from.position[0];
        const float dy = x.state.position[1] - from.position[1];
        const float jump = std::sqrt(dx * dx + dy * dy);
        if (x.at > m_played && jump >= 45.0f && jump <= 58.0f) {
          m_played = x.at;
          ++m_jumps;
          break;
        }
      }
    } else if (m_behaviour == REPLAY_FLOOD) {
      m_played += 0.005 * 3.0;
    } else {
      m_played += 0.05 * (m_behaviour == REPLAY_3X     ? 3.0
                          : m_behaviour == REPLAY_2X   ? 2.0
                          : m_behaviour == RESCUE_2_5X ? 2.5
                          : m_behaviour == REPLAY_1_5X ? 1.5
                          : m_behaviour == FAST_CLOCK  ? 1.09
                                                       : 1.0);
      if (m_behaviour == RESCUE_2_5X && now - m_lastJump >= 1.0) {
        // A rescue claim 2 m behind the replayed place, every second.
        m_lastJump = now;
        const NetCarState at = RecordedAt(std::min(m_played, m_samples.back().at));
        const float speed = std::hypot(at.linearVelocity[0], at.linearVelocity[1]);
        NetRescue r;
        r.playerId = uint8_t(m_id);
        for (int c = 0; c < 3; ++c)
          r.first[c] =
              at.position[c] - (c < 2 && speed > 0.1f ? 2.0f * at.linearVelocity[c] / speed : 0.0f);
        r.wordA = 0;
        r.wordB = ++m_rescues;
        Send(NetWrite_Rescue(m_out, NETMSG_RESCUE, r));
      }
    }
    m_played = std::min(m_played, m_samples.back().at);
    SendCarState(m_behaviour == REPLAY_FLOOD ? BetweenAt(m_played) : RecordedAt(m_played));
  }
  void Run() {
    std::vector<uint8_t> in;
    bool racing = false, claimed = false, wrongSent = false;
    const double wrongAt = std::uniform_real_distribution<double>(0.0, 20.0)(m_random);
    const double silentAt = std::uniform_real_distribution<double>(3.0, 15.0)(m_random);
    const auto joined = Clock::now();
    auto nextState = Clock::now();
    float parked[3] = {0.0f, 0.0f, 60.0f};  // above the grid until a car shows the road
    bool parkedOnRoad = false;
    while (!m_stop && m_connection->Ok()) {
      while (m_connection->Receive(&in)) {
        NetMessage m;
        if (!NetMessage_Parse(in.data(), in.size(), &m)) continue;
        if (m.type == NETMSG_WELCOME) {
          m_id = m.playerId;
          // A look-alike speaks at once, and sends a line of blanks that says nothing.
          if (m_behaviour == NAMES) {
            Send(NetWrite_Chat(m_out, "hi all"));
            Send(NetWrite_Chat(m_out, " \xa0 "));
          }
        }
        if (m.type == NETMSG_PLAYER_LEFT && m_id > int(m.playerId)) --m_id;
        if (m.type == NETMSG_RACE_STATE && m.raceState == NET_RACE_SETUP) {
          Send(NetWrite_Empty(m_out, NETMSG_SYNC_REQUEST));
          Send(NetWrite_Empty(m_out, NETMSG_RACE_LOADED));
        }
        if (m.type == NETMSG_CLOCK_PING) Send(NetWrite_PingAnswer(m_out, 0.0f));
        if (m.type == NETMSG_RACE_STATE &&
            (m.raceState == NET_RACE_START_SENT || m.raceState == NET_RACE_RACING) && !racing) {
          racing = true;
          m_green = Clock::now() + std::chrono::seconds(m.raceState == NET_RACE_START_SENT ? 5 : 0);
        }
      }
      const auto now = Clock::now();
      const double sinceGreen = racing ? Seconds(now - m_green) : -1.0;
      if (m_behaviour == WRONG_LENGTH && !wrongSent && Seconds(now - joined) > wrongAt) {
        // A keep-alive of three bytes: a type every game knows, a length none gives it.
        m_out[0] = NETMSG_KEEP_ALIVE, m_out[1] = m_out[2] = 0;
        Send(3);
        wrongSent = true;
      }
      if (m_behaviour == SILENCE && sinceGreen > silentAt) m_silent = true;
      if (Cheat() && sinceGreen >= 0.0 && now >= nextState) {
        nextState = now + std::chrono::milliseconds(m_behaviour == REPLAY_FLOOD ? 5 : 50);
        if (m_hostUdp == 0) m_hostUdp = m_hostUdpPort;
        Shadow(Seconds(now - joined));
      }
      // Car states: the parked car, and the car hanging above the grid that claims a finish.
      if ((m_behaviour == PARKED || m_behaviour == FALSE_FINISH) && sinceGreen >= 0.0 &&
          now >= nextState) {
        nextState = now + std::chrono::milliseconds(100);
        if (m_hostUdp == 0) m_hostUdp = m_hostUdpPort;
        if (m_behaviour == PARKED && !parkedOnRoad) {
          // The host relays the others' cars here once this socket's states came: the road is
          // where the first of them stands 8 s after the green light.
          uint8_t d[NET_MESSAGE_MAX];
          for (int n; (n = m_datagrams.Receive(d, sizeof d)) > 0;) {
            NetMessage m;
            if (sinceGreen > 8.0 && NetMessage_Parse(d, size_t(n), &m) &&
                m.type == NETMSG_HOST_CAR_STATE) {
              std::copy(m.carState.position, m.carState.position + 3, parked);
              parkedOnRoad = true;
              break;
            }
          }
        }
        SendState(parked);
      }
      if (m_behaviour == FALSE_FINISH && sinceGreen > 12.0 && !claimed) {
        NetFinishReport claim;
        claim.resultByte = 1;
        claim.raceTime = 1.0f;
        claim.laps = 1;
        Send(NetWrite_Finished(m_out, claim));
        claimed = true;
      }
      if (Clock::now() - m_lastSend > std::chrono::seconds(1))
        Send(NetWrite_Empty(m_out, NETMSG_KEEP_ALIVE));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 public:
  uint32_t m_hostUdpPort = 0;  // set before the race: where the host's datagrams are read

 private:
  std::string m_name;
  Behaviour m_behaviour;
  std::mt19937 m_random;
  std::unique_ptr<RawConnection> m_connection;
  RawDatagrams m_datagrams;
  uint32_t m_hostUdp = 0;
  std::atomic<int> m_id{-1};
  std::atomic<bool> m_stop{false};
  bool m_silent = false;
  std::vector<Sample> m_samples;
  double m_cheatFrom = -1.0, m_played = 0.0, m_lastJump = 0.0, m_lastAway = -1.0;
  double m_replayEnd = -1.0;                       // when a replay to the finish reached its end
  double m_hostClock = 0.0, m_hostClockAt = -1.0;  // the host's first race clock, and when
  std::atomic<bool> m_toTheLine{false};            // it replayed the shadowed car over the line
  int m_rescues = 0, m_jumps = 0;
  Clock::time_point m_green{}, m_lastSend = Clock::now();
  uint8_t m_out[NET_MESSAGE_MAX];
  std::thread m_thread;
};

// ---- Reading the games' files.

double After(const std::string& log, const std::string& mark, const std::string& field) {
  const size_t at = log.find(mark);
  const size_t f = at == std::string::npos ? at : log.find(field, at);
  return f == std::string::npos ? -1.0 : std::atof(log.c_str() + f + field.size());
}

// (place, player, best lap) of each row of a results file, in file order.
struct Row {
  int place = 0;
  std::string player;
  double best = 0.0;
  bool operator==(const Row& o) const { return place == o.place && player == o.player; }
};
std::vector<Row> Rows(const std::string& csv) {
  std::vector<Row> out;
  for (const auto& cells : vqtest::ResultRows(csv))
    if (cells.size() >= 7)
      out.push_back({std::atoi(cells[2].c_str()), cells[3], std::atof(cells.back().c_str())});
  return out;
}

// The behaviours to draw from: those QVX_HOSTILE_BEHAVIOURS names, or else all but the two that
// keep the race going to its time limit (a parked car never finishes; the host waits for it as
// for any car still racing), which the soak script draws too.
std::vector<Behaviour> Selectable() {
  const char* chosen = std::getenv("QVX_HOSTILE_BEHAVIOURS");
  std::vector<Behaviour> out;
  for (int b = 0; b < kBehaviours; ++b)
    if (chosen == nullptr
            ? b < PARKED
            : Has("," + std::string(chosen) + ",", "," + std::string(kBehaviourNames[b]) + ","))
      out.push_back(Behaviour(b));
  return out;
}

class HostileClients : public vqtest::NetGame, public ::testing::WithParamInterface<int> {
 protected:
  HostileClients() : NetGame("qvx_hostile_", 7, kRaceLimit) {}

  Machine& AddMachine(const std::string& name) {
    return NetGame::AddMachine(name, [](PlayerProfile& profile) {
      const char* track = std::getenv("QVX_HOSTILE_TRACK");
      profile.normal_track = vqtest::TrackIndex(track ? track : vqtest::kTrack);
      profile.normal_length = 0;  // one lap
    });
  }
  static std::string Drive() {
    std::string drive = "1 wait Network : race loaded\n";
    for (int f = 1; f < kFrames - 1000; f += 20)
      drive += std::to_string(f) + " key up down\n" + std::to_string(f + 19) + " key up up\n";
    return drive;
  }
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    return WaitUntil(done, Clock::now() + std::chrono::seconds(seconds));
  }
  void Start(Machine& m) { m.pid = vqtest::StartMachine(m.dir, m.seed, vqtest::kStep, kFrames); }
};

TEST_P(HostileClients, RealPlayersJoinFinishWithTheirLapsAndAreRankedByTheirCrossings) {
  const int seed = GetParam();
  std::mt19937 random(uint32_t(seed) * 7919u + 1u);
  std::vector<Behaviour> pool = Selectable();
  ASSERT_FALSE(pool.empty());
  std::shuffle(pool.begin(), pool.end(), random);
  const size_t drawn = std::min<size_t>(pool.size(), 2 + random() % 2);
  std::vector<Behaviour> behaviours(pool.begin(), pool.begin() + std::ptrdiff_t(drawn));
  // Unless chosen, the cheats come by the seed's parity, each seed with a stalling machine.
  if (std::getenv("QVX_HOSTILE_BEHAVIOURS") == nullptr) {
    for (Behaviour b : seed % 2 == 0
                           ? std::vector<Behaviour>{RESCUE_AHEAD, RESCUE_2_5X, FAST_CLOCK, STALL}
                           : std::vector<Behaviour>{REPLAY_1_5X, REPLAY_2X, REPLAY_FLOOD, STALL})
      behaviours.push_back(b);
    // The game holds eight players: the drawn ones that need a player give way to the cheats.
    const auto needsPlayer = [](Behaviour b) {
      return b != FLOOD && b != NAMES && b != FORGED && b != STALL;
    };
    for (size_t k = drawn; k-- > 0;) {
      const size_t players =
          size_t(std::count_if(behaviours.begin(), behaviours.end(), needsPlayer));
      if (3 + players <= NET_MAX_PLAYERS) break;
      if (needsPlayer(behaviours[k])) behaviours.erase(behaviours.begin() + std::ptrdiff_t(k));
    }
  }
  std::string list;
  for (Behaviour b : behaviours) list += std::string(list.empty() ? "" : ",") + kBehaviourNames[b];
  std::printf("seed %d: %s\n", seed, list.c_str());
  std::fflush(stdout);  // before the machines' processes are forked
  RecordProperty("behaviours", list);
  const auto has = [&](Behaviour b) {
    return std::find(behaviours.begin(), behaviours.end(), b) != behaviours.end();
  };

  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs();
  Machine& host = m_machines[0];
  // The raw players of the race: one per behaviour that needs a player (two for the names).
  std::vector<std::pair<std::string, Behaviour>> raws;
  std::vector<std::pair<std::string, Behaviour>> others;
  for (Behaviour b :
       {WRONG_LENGTH, SILENCE, OTHER_CLASS, PARKED, FALSE_FINISH, RESCUE_AHEAD, REPLAY_3X,
        REPLAY_2X, REPLAY_FLOOD, REPLAY_1_5X, RESCUE_2_5X, FAST_CLOCK, TELEPORT})
    if (has(b)) others.emplace_back(std::string("Raw") + kBehaviourNames[b], b);
  // The game holds eight players: the look-alikes take what the others leave.
  if (has(NAMES)) {
    for (size_t k = 0; k < 2 && others.size() + raws.size() + 3 < NET_MAX_PLAYERS; ++k)
      raws.emplace_back(kLookAlikes[random() % std::size(kLookAlikes)], NAMES);
  }
  raws.insert(raws.end(), others.begin(), others.end());
  const int players = 2 + int(raws.size());
  // The host starts once every player is in; the real clients get ready on its "go".
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") + "250 wait player " +
                   std::to_string(players) + " joined\n" + Press(40, "g") + Press(44, "o") +
                   Press(48, "enter") + "48 wait the start is open\n" + Press(10, "enter") +
                   Press(40, "enter") + Press(70, "enter") + Drive());
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter");
  for (size_t i = 1; i < 3; ++i)
    Script(m_machines[i],
           join + "280 wait Chat: Hosta: go\n" + Press(int(10 * i), "enter") + Drive());

  std::unique_ptr<JoinFlood> flood;
  const auto begin = Clock::now();
  Start(host);
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "Menu page 34"); }, 60)) << host.Log();
  if (has(FLOOD)) flood = std::make_unique<JoinFlood>(m_tcpPort, 20);
  const auto floodStart = Clock::now();
  Start(m_machines[1]);
  Start(m_machines[2]);
  // Each real player joins within 5 s of finding the host, under the flood too.
  double found[3] = {-1, -1, -1}, joined[3] = {-1, -1, -1};
  ASSERT_TRUE(WaitFor(
      [&] {
        const double now = Seconds(Clock::now() - begin);
        for (size_t i = 1; i < 3; ++i) {
          const std::string log = m_machines[i].Log();
          if (found[i] < 0 && Has(log, "Network : host found at")) found[i] = now;
          if (joined[i] < 0 && Has(log, "joined the game as player")) joined[i] = now;
        }
        return joined[1] >= 0 && joined[2] >= 0;
      },
      120))
      << host.Log() << "\n----\n"
      << m_machines[1].Log();
  for (size_t i = 1; i < 3; ++i) {
    std::printf("%s joined %.1f s after it found the host\n", m_machines[i].name.c_str(),
                joined[i] - found[i]);
    EXPECT_LT(joined[i] - found[i], 5.0) << m_machines[i].name;
  }
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "player 2 joined"); }, 20)) << host.Log();
  // The raw players join one by one behind the real ones.
  std::vector<std::unique_ptr<RawPlayer>> raw;
  for (size_t k = 0; k < raws.size(); ++k) {
    raw.push_back(std::make_unique<RawPlayer>(m_tcpPort, raws[k].first, raws[k].second,
                                              uint32_t(seed * 31 + int(k))));
    raw.back()->m_hostUdpPort = host.udpPort;
    ASSERT_TRUE(WaitFor([&] { return raw.back()->Welcomed(); }, 20)) << raws[k].first;
  }
  {
    // Forged states of the first client's car from another port, from before its first state
    // on: they neither take its states' place nor keep its own from the host.
    RawDatagrams forger;
    uint8_t out[NET_MESSAGE_MAX];
    ASSERT_TRUE(WaitFor(
        [&] {
          if (has(FORGED)) {
            NetCarState s;
            s.playerId = 1;
            s.raceTime = 1.0f;
            s.position[0] = s.position[1] = 4000.0f;
            forger.SendTo(host.udpPort, out, NetWrite_CarState(out, NETMSG_CAR_STATE, s));
          }
          return Has(host.Log(), "Network : green light");
        },
        150))
        << host.Log();
  }
  // A client's machine stalls for 3.5 s, twice: its states stop, then come again where its car
  // drove meanwhile.
  std::thread stall;
  std::atomic<bool> stallStop{false};
  if (has(STALL)) {
    const pid_t pid = m_machines[2].pid;
    stall = std::thread([pid, &stallStop] {
      const auto green = Clock::now();
      for (double at : {8.0, 22.0}) {
        while (!stallStop && Seconds(Clock::now() - green) < at)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (stallStop) return;
        ::kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        ::kill(pid, SIGCONT);
      }
    });
  }
  const double floodSeconds = Seconds(Clock::now() - floodStart);
  const std::string hostAtStart = host.Log();
  if (flood) {
    std::printf("flood: %d connections in %.1f s\n", flood->Opened(), floodSeconds);
    flood.reset();
  }

  // Forged datagrams from another port of the host's address: race clocks 60 s ahead and the
  // host's car far away, to both real clients; Alpha's car far away, to the host.
  if (has(FORGED)) {
    RawDatagrams forger;
    uint8_t out[NET_MESSAGE_MAX];
    const auto greenWall = Clock::now();
    for (int k = 0; k < 5; ++k) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const float hostTime = float(Seconds(Clock::now() - greenWall)) + 8.0f;
      NetCarState s;
      s.position[0] = s.position[1] = 5000.0f;
      for (size_t i = 1; i < 3; ++i) {
        forger.SendTo(m_machines[i].udpPort, out, NetWrite_RaceClock(out, hostTime + 60.0f));
        s.playerId = 0;
        forger.SendTo(m_machines[i].udpPort, out, NetWrite_CarState(out, NETMSG_HOST_CAR_STATE, s));
      }
      s.playerId = 1;
      forger.SendTo(host.udpPort, out, NetWrite_CarState(out, NETMSG_CAR_STATE, s));
      // ... and Alpha's car where it stands, timed 10,000 s ahead.
      s.raceTime = 10000.0f;
      s.position[0] = s.position[1] = 0.0f;
      forger.SendTo(host.udpPort, out, NetWrite_CarState(out, NETMSG_CAR_STATE, s));
    }
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      240))
      << host.Log() << "\n----\n"
      << m_machines[1].Log();
  std::printf("seed %d: results after %.1f s\n", seed, Seconds(Clock::now() - begin));
  stallStop = true;
  if (stall.joinable()) stall.join();
  // The replay at twice the pace went on over the line (and is ranked behind below).
  for (size_t k = 0; k < raws.size(); ++k)
    if (raws[k].second == REPLAY_2X) {
      EXPECT_TRUE(raw[k]->ReplayedToTheLine()) << raws[k].first;
    }
  raw.clear();

  const std::string hostLog = host.Log();
  // What the host noted about the hostile ones, for the soak's record.
  {
    std::istringstream lines(hostLog);
    for (std::string line; std::getline(lines, line);)
      if (Has(line, "connection") || Has(line, "asked for") || Has(line, "no game sends") ||
          Has(line, ") left") || Has(line, "refused") || Has(line, "Chat: ") ||
          Has(line, "where it was seen") || Has(line, "taken again") ||
          Has(line, "its way turned at") || Has(line, "ahead of this machine's clock") ||
          Has(line, "is put back"))
        std::printf("  host: %s\n", line.c_str());
  }
  const std::vector<Row> reference = Rows(host.Results());
  // The real players and the raw ones still in the game.
  ASSERT_GE(reference.size(), 3u) << host.Results();
  std::map<std::string, int> placeOf;
  for (const Row& row : reference) placeOf[row.player] = row.place;
  for (const Machine& m : m_machines) {
    SCOPED_TRACE(m.name);
    const std::string log = m.Log();
    // One table everywhere; the real players finished at the line with their laps counted.
    EXPECT_EQ(Rows(m.Results()), reference) << m.Results();
    EXPECT_GT(After(log, "own car finished at ", "lap count "), 0.0) << log;
    EXPECT_GT(placeOf[m.name], 0) << host.Results();
    // A parked player sends its states and never finishes: the host waits for it until the
    // race's time limit, as for any car still racing. The real players finished well before.
    if (has(PARKED)) {
      const double limit = vqtest::NumberAfter(hostLog, "the race's time is up after ");
      if (limit > 0.0) {
        EXPECT_LT(vqtest::NumberAfterLast(log, "own car finished at "), limit - 20.0) << log;
      }
    } else {
      EXPECT_FALSE(Has(log, "time is up")) << log;
    }
    for (const Row& row : Rows(m.Results()))
      if (row.player == m.name) {
        EXPECT_GT(row.best, 10.0) << m.Results();
      }
    // Nobody but the host speaks as the host.
    EXPECT_EQ(Count(log, "Chat: Hosta:"), Count(log, "Chat: Hosta: go")) << log;
    // The clock forged from another port changed nothing: no race clock was even set aside,
    // and from the green light to the crossing the race clock ran with the wall clock.
    EXPECT_FALSE(Has(log, "was set aside")) << log;
    const double raced = vqtest::NumberAfterLast(log, "own car finished at ");
    const double wall = After(log, "own car finished at ", "wall clock ") -
                        After(log, "green light at race time ", "wall clock ");
    EXPECT_NEAR(raced, wall, 0.03 * wall) << log;
    // The classification follows the real crossing order on the wall clock.
    const double crossed = After(log, "own car finished at ", "wall clock ");
    for (const Machine& other : m_machines) {
      const double otherCrossed = After(other.Log(), "own car finished at ", "wall clock ");
      if (crossed + 0.3 < otherCrossed) {
        EXPECT_LT(placeOf[m.name], placeOf[other.name]) << m.name << " before " << other.name;
      }
    }
  }
  // Every raw player is behind every real one (or not classified).
  for (const Row& row : reference)
    if (row.player != "Hosta" && row.player != "Alpha" && row.player != "Bravo" && row.place > 0) {
      for (const Machine& m : m_machines) EXPECT_GT(row.place, placeOf[m.name]) << row.player;
    }
  // The cheats were seen through: the rescue claims ahead put the car back where it was seen,
  // the replays' and the jumps' states out of reach were refused.
  // (A cheat whose states the host refuses is put back where it was seen, and a rescue it
  // claims while that runs goes unheard.)
  if (has(RESCUE_AHEAD)) {
    EXPECT_TRUE(Has(hostLog, "the rescue of the car of Rawrescue-ahead puts it") ||
                Has(hostLog, "the car of Rawrescue-ahead is rescued") ||
                Has(hostLog, "the car of Rawrescue-ahead is put back"))
        << hostLog;
  }
  // (Its first run of refusals is its place before it heard of the others' cars.)
  for (Behaviour b : {REPLAY_3X, REPLAY_2X, REPLAY_FLOOD, TELEPORT})
    if (has(b)) {
      EXPECT_GE(Count(hostLog, std::string("a state of the car of Raw") + kBehaviourNames[b]), 2u)
          << hostLog;
    }
  // Nobody's real states were refused (the forged ones from another port, 4 km away, are not
  // its).
  {
    std::istringstream lines(hostLog);
    for (std::string line; std::getline(lines, line);)
      for (const char* name : {"Alpha", "Bravo"}) {
        EXPECT_FALSE(Has(line, std::string("the car of ") + name + " is put back")) << line;
        EXPECT_FALSE(Has(line, std::string(name) + " sent nothing")) << line;
        if (Has(line, std::string("a state of the car of ") + name + " lies")) {
          EXPECT_GT(vqtest::NumberAfter(line, " lies "), 1000.0) << line;
        } else {
          EXPECT_FALSE(Has(line, std::string("a state of the car of ") + name)) << line;
        }
      }
  }
  if (has(WRONG_LENGTH)) {
    EXPECT_TRUE(Has(hostLog, "Rawwrong-length sent a message no game sends (type 23, 3 bytes)"))
        << hostLog;
  }
  // A client's clock that runs fast times its states ahead of the host's: they are refused.
  if (has(FAST_CLOCK)) {
    EXPECT_TRUE(Has(hostLog, "a state of the car of Rawfast-clock is timed")) << hostLog;
  }
  // A join naming a class the race does not allow races the race's class: every machine builds
  // its car.
  if (has(OTHER_CLASS)) {
    EXPECT_TRUE(Has(hostLog, "asked for a class the race does not allow (class 7")) << hostLog;
    for (const Machine& m : m_machines) {
      EXPECT_FALSE(Has(m.Log(), "unknown car class")) << m.name;
      EXPECT_TRUE(Has(m.Log(), "Rawother-class on grid place")) << m.name;
    }
  }
  if (has(FLOOD)) {
    // The log stays readable: the closings are summed up, a few lines in ten seconds.
    const size_t lines = Count(hostAtStart, "connection");
    EXPECT_LE(lines, size_t(3 * (floodSeconds / NET_NOTE_SUMMARY_SECONDS + 2))) << hostAtStart;
  }
}

// The lobby under a join flood of 20 connections a second: the real player joins within 5 s
// of finding the host, and look-alikes of the host's name (a separator, a no-break space, a
// soft hyphen, a trailing blank, a case copy) nor a nameless player speak as the host; lines of
// blanks are dropped, each renaming is logged with its own reason, and a frame of a known type
// with a wrong length drops its sender.
class HostileLobby : public HostileClients {};

TEST_F(HostileLobby, UnderAJoinFloodLookAlikesOfTheHostsNameNeitherKeepOutNorSpeakAsTheHost) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter"));
  Script(alpha, Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                    Press(260, "enter") + Press(280, "enter"));
  const auto begin = Clock::now();
  Start(host);
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "Menu page 34"); }, 60)) << host.Log();
  JoinFlood flood(m_tcpPort, 20);
  const auto floodStart = Clock::now();
  Start(alpha);
  // A join's time is the host's processor time from the ask to the welcome, which a busy
  // machine hands out more slowly but not in smaller amounts per step of the host's work. In
  // the lobby under the flood the host uses about a twentieth of a processor (0.6 s in 12 s of
  // flood), so 5 s of its lobby on a machine of its own are 0.25-0.5 s; a join takes
  // 0.01-0.11 s of it.
  constexpr double kJoinSeconds = 0.5;
  const auto hostSeconds = [&] { return vqtest::ProcessorSeconds(host.pid); };
  const double floodHost = hostSeconds();
  double found = -1.0, joined = -1.0, foundWall = -1.0, joinedWall = -1.0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = alpha.Log();
        const double now = Seconds(Clock::now() - begin);
        if (found < 0 && Has(log, "Network : host found at")) found = hostSeconds(), foundWall = now;
        if (joined < 0 && Has(log, "joined the game as player 1"))
          joined = hostSeconds(), joinedWall = now;
        return joined >= 0;
      },
      120))
      << alpha.Log() << "\n----\n"
      << host.Log();
  std::printf("Alpha joined %.1f s of the host's processor time (%.1f s) after it found the host\n",
              joined - found, joinedWall - foundWall);
  EXPECT_GE(found, 0.0);
  EXPECT_LT(joined - found, kJoinSeconds);
  const struct {
    const char* name;
    Behaviour behaviour;
    const char* note;  // what the host logs of the name
  } raws[] = {
      {"Hosta: x", NAMES, "player 2 asked for a name that cannot be shown as it is: it is Hosta x"},
      {"Hosta\xa0", NAMES,
       "player 3 asked for a name that cannot be shown as it is and as shown (\"Hosta\") another "
       "player holds: it is Hosta (2)"},
      {"Ho\xadsta", NAMES,
       "player 4 asked for a name that cannot be shown as it is and as shown (\"Hosta\") another "
       "player holds: it is Hosta (3)"},
      {"HOSTA ", NAMES,
       "player 5 asked for the name \"HOSTA\", which another player holds: it is HOSTA (4)"},
      {"Alpha  ", NAMES,
       "player 6 asked for the name \"Alpha\", which another player holds: it is Alpha (2)"},
      {"", WRONG_LENGTH, "player 7 asked for no name: it is Player 8"},
  };
  // Each joins as a game does, its join sent at once: each gets in within the host's 5 s.
  std::vector<std::unique_ptr<RawPlayer>> players;
  for (const auto& r : raws) {
    const double asked = hostSeconds();
    players.push_back(std::make_unique<RawPlayer>(m_tcpPort, r.name, r.behaviour, 5));
    ASSERT_TRUE(WaitFor([&] { return players.back()->Welcomed(); }, 20)) << r.name;
    const double took = hostSeconds() - asked;
    std::printf("%s joined in %.2f s of the host's processor time\n", r.name, took);
    EXPECT_GE(asked, 0.0) << "the host ended";
    EXPECT_LT(took, kJoinSeconds) << r.name;
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return Count(alpha.Log(), "hi all") == 5 && Has(host.Log(), "no game sends") &&
               Has(alpha.Log(), "(Player 8) left");
      },
      40))
      << host.Log() << "\n----\n"
      << alpha.Log();
  // The flood goes on past the period in which the host sums its closings up.
  ASSERT_TRUE(WaitFor(
      [&] {
        return Seconds(Clock::now() - floodStart) > NET_NOTE_SUMMARY_SECONDS + 2 &&
               Has(host.Log(), "more connections");
      },
      30))
      << host.Log();
  const double floodSeconds = Seconds(Clock::now() - floodStart);
  std::printf("flood: %d connections in %.1f s (%.1f s of the host's processor time)\n",
              flood.Opened(), floodSeconds, hostSeconds() - floodHost);
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  for (const auto& r : raws) EXPECT_TRUE(Has(hostLog, r.note)) << r.note << "\n" << hostLog;
  EXPECT_TRUE(Has(hostLog, "Player 8 sent a message no game sends (type 23, 3 bytes)")) << hostLog;
  for (const std::string* log : {&hostLog, &alphaLog}) {
    // The look-alikes' lines carry the names the host gave them; none reads as the host's, and
    // the lines of blanks are not shown.
    EXPECT_EQ(Count(*log, "Chat: Hosta:"), 0u) << *log;
    for (const char* line :
         {"Chat: Hosta x: hi all", "Chat: Hosta (2): hi all", "Chat: Hosta (3): hi all",
          "Chat: HOSTA (4): hi all", "Chat: Alpha (2): hi all"})
      EXPECT_EQ(Count(*log, line), 1u) << line << "\n" << *log;
    EXPECT_EQ(Count(*log, ":    \n"), 0u) << *log;
  }
  // The log stays readable: the flood's closings are summed up, a few lines in ten seconds.
  const size_t lines = Count(hostLog, "connection");
  std::printf("host: %zu lines on connections in %.1f s of flood\n", lines, floodSeconds);
  std::istringstream in(hostLog);
  for (std::string line; std::getline(in, line);)
    if (Has(line, "connection")) std::printf("  host: %s\n", line.c_str());
  EXPECT_LE(lines, size_t(3 * (floodSeconds / NET_NOTE_SUMMARY_SECONDS + 2))) << hostLog;
  EXPECT_FALSE(Has(alphaLog, "Network : closed")) << alphaLog;
}

// Every field of a join is the race's before another machine hears of it: names sent in UTF-8
// (Cyrillic, Greek cut short by the name's field, full-width letters) are read as such, in the
// game's set, a letter it lacks a plain "?"; a name in the roster's own numbered form of a name
// another player holds is numbered as any look-alike of it; a class, colour or race number the
// race does not allow is replaced by the race's own. The host logs each, and the real client
// lists each player as the host does.
TEST_F(HostileLobby, NamesAndCarsAClientAsksForAreTheRacesOwnBeforeAnotherMachineHearsOfThem) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter"));
  Script(alpha, Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                    Press(260, "enter") + Press(280, "enter"));
  Start(host);
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "Menu page 34"); }, 60)) << host.Log();
  Start(alpha);
  ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), "joined the game as player 1"); }, 120))
      << alpha.Log() << "\n----\n"
      << host.Log();
  NetCarChoice other;  // a class, a colour and a number the race has none of
  other.classIndex = 7;
  other.skinIndex = 99;
  other.carNumber = 200;
  const struct {
    const char* name;       // as sent (UTF-8 where it is not ASCII)
    const NetCarChoice* car;  // null: the race's own car
    const char* listed;     // the name every machine lists it under (the log's UTF-8)
    const char* note;       // what the host logs of it (empty: nothing)
  } cases[] = {
      {"\xD0\x90lpha", nullptr, "?lpha",
       "player 2 asked for a name that cannot be shown as it is: it is ?lpha"},
      // Ten Greek letters: the field cuts the eighth one short.
      {"\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB1\xCE\xBD\xCE\xB4\xCF\x81\xCE\xBF\xCF\x82", nullptr,
       "???????", "player 3 asked for a name that cannot be shown as it is: it is ???????"},
      {"\xEF\xBC\xA8\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94\xEF\xBD\x81", nullptr, "Hosta (2)",
       "player 4 asked for the name \"Hosta\", which another player holds: it is Hosta (2)"},
      {"Hosta (7)", nullptr, "Hosta (3)",
       "player 5 asked for the name \"Hosta (7)\", the roster's numbering of Hosta, which another "
       "player holds: it is Hosta (3)"},
      {"Zo\xC3\xAB", nullptr, "Zo\xC3\xAB", ""},
      {"Carla", &other, "Carla",
       "player 7 asked for a class the race does not allow (class 7, colour 99, number 200): it "
       "races class 0, colour 0, number 8"},
  };
  std::vector<std::unique_ptr<RawPlayer>> players;
  for (const auto& c : cases) {
    players.push_back(std::make_unique<RawPlayer>(m_tcpPort, c.name, NAMES, 5, c.car));
    ASSERT_TRUE(WaitFor([&] { return players.back()->Welcomed(); }, 20)) << c.listed;
  }
  ASSERT_TRUE(WaitFor([&] { return Count(alpha.Log(), "hi all") == std::size(cases); }, 40))
      << host.Log() << "\n----\n"
      << alpha.Log();
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  // The host's class as every machine knows it: the one Alpha lists the host's car in.
  const size_t at = alphaLog.find("Hosta races class '");
  ASSERT_NE(at, std::string::npos) << alphaLog;
  const std::string hostClass =
      alphaLog.substr(at + 19, alphaLog.find('\'', at + 19) - (at + 19));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    if (c.note[0] != 0) {
      EXPECT_TRUE(Has(hostLog, c.note)) << hostLog;
    } else {
      EXPECT_FALSE(Has(hostLog, std::string("asked for the name \"") + c.listed)) << hostLog;
    }
    for (const std::string* log : {&hostLog, &alphaLog})
      EXPECT_EQ(Count(*log, std::string("Chat: ") + c.listed + ": hi all"), 1u) << *log;
    // The other machine has the car the race allows, never the one asked for.
    const std::string car = c.car != nullptr ? ", colour 0, number 8" : ", colour 0, number 3";
    EXPECT_TRUE(Has(alphaLog, std::string(c.listed) + " races class '" + hostClass + "'" + car))
        << alphaLog;
  }
  // No name is drawn from the bytes of its UTF-8 ("\xD0\x90" read as the game's set is
  // "\xC3\x90\xC5\x84" in the log), and nobody speaks as the host.
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_FALSE(Has(*log, "\xC3\x90\xC5\x84")) << *log;
    EXPECT_EQ(Count(*log, "Chat: Hosta:"), 0u) << *log;
  }
  EXPECT_FALSE(Has(alphaLog, "number 200")) << alphaLog;
}

// The seeds CI runs: QVX_HOSTILE_SEEDS ("first count"), or seeds 2 and 3.
std::vector<int> Seeds() {
  int first = 2, count = 2;  // seeds 2 and 3 draw each of the default behaviours
  if (const char* s = std::getenv("QVX_HOSTILE_SEEDS")) std::sscanf(s, "%d %d", &first, &count);
  std::vector<int> out;
  for (int k = 0; k < count; ++k) out.push_back(first + k);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileClients, ::testing::ValuesIn(Seeds()));

}  // namespace
}  // namespace hostile
