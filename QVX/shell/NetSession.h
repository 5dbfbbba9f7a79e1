// One machine's side of a network game: hosting or joining, the lobby (car choices, chat,
// lobby settings), the race start with the clock synchronisation, car states, rescues, finish
// and results during the race, keep-alives, time-outs and leaving.
//
// NetSession owns its protocol layers (a framed TCP server or client and one datagram
// socket) and never waits: Update, called once a frame, reads what has arrived, answers,
// and returns. Leaving and refusals drain the connection across later frames. What the game
// must supply or learn (race clock, own car, track phase, results, what arrived) goes through
// NetGameHooks; a hook that is not overridden does nothing.
//
// Datagrams leave from the receiving socket, so a peer's datagrams always come from its own
// receiving port: each side sends to the port the other's datagrams (or beacons) came from,
// and falls back to the configured UDP port until one has arrived. Games on one machine can
// then use different UDP ports.
#pragma once

#include <cstdint>
#include <functional>

#include "QVX/shell/NetProtocol.h"
#include "Zentri/devices/network/VQnet.h"

class VQConnectionDevice;
class VQProtocolLayer;
class VQUdpReceiveLayer;

constexpr uint32_t NET_MAX_PEERS = NET_MAX_PLAYERS - 1;
constexpr uint32_t NET_PINGS_PER_PLAYER = 10;
constexpr uint32_t NET_PINGS_IGNORED = 2;         // the first answers warm the path up
constexpr uint32_t NET_KEEP_ALIVE_SECONDS = 2;    // a keep-alive after more than this
constexpr uint32_t NET_SILENCE_SECONDS = 30;      // the host drops a client silent longer
constexpr uint32_t NET_SEARCH_SECONDS = 30;       // a client searches this long for a beacon
constexpr uint32_t NET_BEACON_LOBBY_SECONDS = 1;  // beacon after more than this in the lobby
constexpr uint32_t NET_BEACON_RACE_SECONDS = 5;   // ... and during a race
constexpr uint32_t NET_DRAIN_SECONDS = 10;        // a leaving side reads this long at most
constexpr uint32_t NET_JOIN_SECONDS = 10;         // a client waits this long for the welcome
// A client's search and its wait for the welcome end only once their limit has passed on the
// wall clock and in the client's own frames, each frame counting its step up to this (seconds):
// a machine busy with other work, whose frames come late, waits for as much of its own progress
// as an idle one (a host that is slow to open its game on a loaded computer is still found).
constexpr float NET_WAIT_STEP_MOST = 0.1f;
constexpr float NET_CAR_STATE_INTERVAL = 0.1f;    // seconds of frame time
constexpr float NET_RACE_CLOCK_INTERVAL = 2.0f;   // seconds of frame time
constexpr float NET_CLOCK_TOLERANCE = 0.1f;       // a client's clock closer than this stays
constexpr uint32_t NET_READS_PER_FRAME = 256;     // bound of one frame's reading per layer
constexpr uint32_t NET_MAX_REFUSED = 16;          // refused connections waiting to close
constexpr uint8_t NET_UNKNOWN_ID = 0xff;          // a chat text relayed by the host names nobody
// A new connection is nobody until it sends its join (its car choice), which a game sends as
// soon as it is connected: it holds no player slot, and it is closed when more than this time
// (whole seconds of the wall clock) passes or when it sends anything else.
constexpr uint32_t NET_JOIN_WAIT_SECONDS = 2;
constexpr uint32_t NET_MAX_PENDING = 16;  // connections waiting for their join at once
// The waiting connections one address may hold. A further one from that address closes the
// oldest of them that has been read at least once (a game's join comes at once; a connection
// that has said nothing since is the one to go), so that a loop opening connections from the
// address of a real player (on one machine they share it) neither holds every place nor keeps
// the player out.
constexpr uint32_t NET_MAX_PENDING_PER_ADDRESS = 4;
// Repeated notes on connections closed without a join: the first in full, the others counted
// and summed up once in this many seconds.
constexpr uint32_t NET_NOTE_SUMMARY_SECONDS = 10;
// A race clock from the host farther than this from the client's own clock (seconds) is not
// taken whole: a single one is set aside, and only one that follows it on the same side moves
// the clock, by this much at most. Well above what a busy client's frames fall behind (a few
// seconds on a loaded machine, which the clock's pacing races up), well below the jumps a
// stray or forged clock makes.
constexpr float NET_CLOCK_JUMP_LIMIT = 5.0f;
// Chat lines the host takes from one player in one second of the wall clock; the rest are dropped.
constexpr uint32_t NET_CHAT_LINES_PER_SECOND = 3;
// A client that has not got ready this long no longer holds the start back: the host may start,
// and the race goes on without it (it is refused as a race is running, and leaves the game). The
// time counts from what the clients say, not from how long the lobby took to fill: from the
// lobby's last step, the later of the client's own joining (or coming back to the lobby), the
// last other client's joining and the last first "ready" of another client in this lobby (a
// player waits for the others to come before it gets ready, however slowly a busy host lets
// them in). Each client's first "ready" counts once, and however often players come, a client
// is waited for at most NET_MAX_PLAYERS times as long from its own joining, so no client keeps
// the start back for ever by coming and going or getting ready again and again.
constexpr uint32_t NET_READY_SECONDS = 60;
// A client that has not closed its start list (sent "race loaded") this long after the race was
// set up no longer holds the start back either: the host starts without waiting for it. Until it
// sends it, it is loading the race (one long frame that sends nothing, which a busy machine or a
// slow disk draws out past NET_SILENCE_SECONDS), and the host does not drop it for its silence.
constexpr uint32_t NET_LOAD_SECONDS = 60;
// The host judges a client's finish report by what it saw of that car: the report counts once
// this machine has seen the car cross the line to finish with the laps (and so the checkpoints)
// the report claims, at a time on its own clock no more than NET_FINISH_BEFORE_TOLERANCE seconds
// before the crossing as this machine saw it, nor more than the car's recent delay and
// NET_FINISH_AFTER_TOLERANCE after it. The crossing counts from the own time of the car's state
// whose way crossed the line (SeenFinish): however late that state came, and however many states
// of the car this machine read at once after a frame of its own that came late, its machine
// crossed then, not when it arrived here. The report is on the network's clock, which a machine
// whose frames lag the wall clock keeps ahead of the times of its states (those of its frames)
// by that lag: its states come that much later here, and its report may lie after their time
// by as much as the car's states of the last REFEREE_RECENT_DELAY seconds came late at most
// (the car's own delay, not the race's longest). A report this machine has not seen come true
// within NET_FINISH_GRACE_SECONDS, or that differs from what it saw, is refused (and logged);
// the car is then classified by what this machine saw of it, and the results no longer wait for
// it. A best lap that differs from the one seen here by more than NET_FINISH_TIME_TOLERANCE is
// the one seen here.
constexpr uint32_t NET_FINISH_GRACE_SECONDS = 5;
constexpr float NET_FINISH_TIME_TOLERANCE = 1.0f;
// Its machine crossed before the state that tells it was sent (states go every
// NET_CAR_STATE_INTERVAL) and its clock may be off this one's by the synchronisation's
// NET_CLOCK_TOLERANCE, a frame at either end.
constexpr float NET_FINISH_BEFORE_TOLERANCE = 0.3f;
// The car's own machine sees its crossing before this one does: the report may lie after this
// machine's crossing and the car's delay only by what the two race clocks may differ (their
// synchronisation holds them within a few hundredths of a second) and a frame.
constexpr float NET_FINISH_AFTER_TOLERANCE = 0.3f;

enum NetRole : uint8_t { NET_ROLE_NONE = 0, NET_ROLE_HOST = 1, NET_ROLE_CLIENT = 2 };

enum NetPhase : uint8_t {
  NET_PHASE_CLOSED = 0,
  NET_PHASE_SEARCHING,  // client: waiting for a beacon
  NET_PHASE_JOINING,    // client: connected, waiting for the welcome
  NET_PHASE_ACTIVE,     // host: hosting; client: welcomed
  NET_PHASE_DRAINING,   // leaving or refused: reading until the other side closes
};

// Why a session ended (NetGameHooks::OnClosed).
enum NetCloseReason : uint8_t {
  NET_CLOSED_LEFT = 0,          // this side left
  NET_CLOSED_REFUSED,           // the host refused the client
  NET_CLOSED_CONNECTION_LOST,   // the host closed or vanished
  NET_CLOSED_HOST_LEFT,         // the host announced that it leaves
  NET_CLOSED_SEARCH_TIMED_OUT,  // no beacon within the search limit
  NET_CLOSED_CONNECT_FAILED,    // the host could not be reached, or sent no welcome in time
};

struct NetSessionConfig {
  uint32_t tcpPort = 2000;  // 0 (host): any free port, see NetSession::GetTcpPort
  uint32_t udpPort = 2001;  // 0: any free port
  // The own IPv4 address: bound by the host's server and announced in its beacon. All zero:
  // the server listens on every interface and the beacon carries the host name's address.
  uint8_t localAddress[4] = {};
  // Where beacons go: a dotted address ("" = the network's broadcast address) and a port
  // (0 = udpPort).
  char broadcastAddress[VQNET_ADDRESS_TEXT_SIZE] = {};
  uint32_t broadcastPort = 0;
  // Further ports the beacon goes to (games on one machine, each on its own port): with any
  // listed, the beacon goes to these instead of broadcastPort.
  uint32_t beaconPorts[NET_MAX_PLAYERS - 1] = {};
  uint32_t beaconPortCount = 0;
  // The other side's datagram port until its own datagrams show it (0 = udpPort).
  uint32_t peerUdpPort = 0;
  uint32_t maxPlayers = NET_MAX_PLAYERS;  // the host's slots, itself included (2..8)
  uint32_t searchSeconds = NET_SEARCH_SECONDS;
  uint32_t silenceSeconds = NET_SILENCE_SECONDS;
  uint32_t readySeconds = NET_READY_SECONDS;
  uint32_t loadSeconds = NET_LOAD_SECONDS;
  // The host's draws for a race (grid, weather, the shared random value); 0 takes one from
  // the system's random source.
  uint32_t randomSeed = 0;
  // How the game's fonts draw names (null: the character set alone); outlives the session.
  const NetNameLook* nameLook = nullptr;
};

// One other member of the game as this machine knows it.
// No clock-ping answer counted yet.
constexpr float NET_NO_ANSWER_LEAD = 1e30f;

// What the host made of a rescue claim (NetHooks::OnRescue).
enum NetRescueOutcome : int32_t {
  NET_RESCUE_TAKEN = 0,    // put where claimed: the others are told
  NET_RESCUE_REFUSED = 1,  // put where this machine saw the car: every machine is told
  NET_RESCUE_DROPPED = 2,  // a rescue of the car still runs here: nobody is told
};

struct NetPeer {
  uint8_t id = 0;
  int32_t channel = -1;          // host side: the client's channel of the game connection
  VQNetAddress datagramAddress;  // host side: where its car states and race clocks go
  // Host side: the port of its game connection, from which a game sends its datagrams too (a
  // game connects from its datagram port); only states from there count. A client that could
  // not connect from that port (it was taken) sends from another: the first port of its
  // address whose state the referee takes is then its datagram port, until one comes from
  // the joined port.
  uint32_t joinPort = 0;
  bool joinPortHeard = false;    // a datagram came from the joined port
  bool datagramLearned = false;  // the port came from one of its own datagrams
  // Host: the car state being handled came from the player's own datagram port (known), not
  // from another port of its address before its own was heard.
  bool stateFromOwnPort = false;
  NetCarChoice choice;
  bool carChosen = false;
  int32_t lobbySlot = -1;
  bool synced = false;
  float clockOffset = 0.0f;
  uint8_t startSlot = 0;
  uint8_t resultByte = 0;
  bool finished = false;
  NetFinishReport finish;  // host: its finish as its own machine measured it
  // Host: a finish its machine reported that this machine has not (yet) seen: the report, when
  // it came (wall-clock second), and whether it was refused.
  bool finishClaimed = false;
  bool claimRefused = false;
  double seenFinishAt = -1.0;  // host: when this machine first saw its car over the line
  double claimSince = 0.0;
  NetFinishReport claim;
  bool loaded = false;        // host: sent "race loaded", or let the load limit pass
  bool loadReported = false;  // host: sent "race loaded" for the race set up last
  uint32_t raceSince = 0;     // host: wall-clock second its race was set up (or restarted)
  bool syncRequested = false;
  uint32_t lastMessage = 0;  // host: wall-clock second of its last message
  uint32_t lobbySince = 0;   // host: wall-clock second it joined or came back to the lobby
  bool readiedInLobby = false;  // host: it said it was ready since it came to the lobby
  bool readyWaitOver = false;   // host: the start no longer waits for it (noted once)
  bool queueFull = false;    // host: its send queue is full (it does not read): it is dropped
  // Host: its chat lines in the current wall-clock second, and whether lines are being dropped.
  uint32_t chatSecond = 0, chatLines = 0;
  bool chatDropping = false;
  // Host: the clock synchronisation of this client.
  uint32_t pingCount = 0;
  bool pingOutstanding = false;
  float pingSentAt = 0.0f;
  float returnSum = 0.0f;
  // The least difference between the host's race clock when an answer was read and the
  // client's race clock the answer carries: a trip and the host's own delay in reading it,
  // least where nothing held the answer up.
  float answerLead = NET_NO_ANSWER_LEAD;
};

class NetGameHooks {
 public:
  virtual ~NetGameHooks() = default;
  // The race clock (seconds) and setting it.
  virtual float RaceTime() { return 0.0f; }
  virtual void SetRaceTime(float) {}
  // The track's race phase (0 none .. 6); 5 is the finished phase.
  virtual int TrackPhase() { return 0; }
  virtual float TrackStartMoment() { return 0.0f; }
  // The own car's state; false when there is no car.
  virtual bool GetOwnCarState(NetCarState*) { return false; }
  // Host: the results of the race, in the track's player order; returns the count.
  virtual uint32_t BuildResults(NetResultEntry*, uint32_t /*capacity*/) { return 0; }
  // The host may hold the start back (for instance while a menu page shows).
  virtual bool MayStartRace() { return true; }
  // Host: whether it judges the clients' finish reports by what it saw of their cars (below);
  // otherwise it takes them as they come.
  virtual bool JudgesFinishes() { return false; }
  // Host: this machine saw the car of that player cross the line to finish: its lap count, the
  // time of the crossing (the race time of the state whose way crossed, as its machine timed it)
  // and its best lap as seen here, and how late the car's recent states came here at most
  // (*delay: its report may lie that much after the crossing).
  virtual bool SeenFinish(const NetPeer&, NetFinishReport*, float* /*delay*/) { return false; }
  // Host: the car of that player sends no states (it is out of the race as long as it does not):
  // the race does not wait for it to finish.
  virtual bool CarAbsent(const NetPeer&) { return false; }
  // Host: races start at once, without the start sequence (the start then says "racing").
  virtual bool StartsAtOnce() { return false; }

  virtual void OnHostFound(const uint8_t /*address*/[4]) {}
  virtual void OnJoined(uint8_t /*ownId*/) {}
  virtual void OnRefused(uint8_t /*reason*/) {}
  virtual void OnClosed(NetCloseReason) {}
  virtual void OnPeerJoined(const NetPeer&) {}
  // Host: a player's car choice, checked against the race before anybody takes it: a class or
  // colour the race does not allow is replaced by the race's own. Gives what was replaced (a
  // text for the log), or null when the choice stands.
  virtual const char* CheckCarChoice(NetCarChoice*) { return nullptr; }
  virtual void OnCarChoice(const NetPeer&) {}
  // A player left; ids above it have already moved down.
  virtual void OnPeerLeft(uint8_t /*id*/, const char* /*name*/) {}
  virtual void OnOwnIdChanged(uint8_t /*id*/) {}
  virtual void OnChat(uint8_t /*fromId*/, const char* /*text*/) {}
  virtual void OnLobbySettings(const NetLobbySettings&) {}
  // Host: whether every client is ready (the start item's state).
  virtual void OnStartAllowed(bool) {}
  virtual void OnRaceSetup(const NetRaceSetup&) {}
  virtual void OnRaceState(uint8_t /*state*/) {}
  // Client: the host restarted the race; this machine's race starts again too, and its
  // synchronisation runs anew once the race is loaded (RaceLoaded).
  virtual void OnRaceRestart() {}
  virtual void OnStartSequence(float /*startMoment*/) {}
  // A car state of that player's car; on the host, false when its referee did not take it (it
  // is then neither passed on to the others nor teaches the host the player's datagram port).
  virtual bool OnCarState(const NetPeer&, const NetCarState&) { return true; }
  // A rescue of that player's car; on the host the rescue may be rewritten to the placement
  // this machine made of it, which the others are then told (and, when it is not the place the
  // rescue claimed, its own machine too: NET_RESCUE_REFUSED); a claim made while this machine
  // still runs a rescue or put-back of that car goes nowhere (NET_RESCUE_DROPPED).
  virtual NetRescueOutcome OnRescue(const NetPeer&, NetRescue*) { return NET_RESCUE_TAKEN; }
  // Client: the host put this machine's car back on the rescue's place (its states were
  // refused there).
  virtual void OnPutBack(const NetRescue&) {}
  virtual void OnPeerFinished(const NetPeer&) {}
  // A results entry of a known player: peer is null for the own player.
  virtual void OnResult(const NetPeer* /*peer*/, const NetResultEntry&) {}
  virtual void OnResultsDone() {}
  virtual void OnClockOffset(uint8_t /*id*/, float /*offset*/) {}
  // Host: a client did not say its race was loaded within the load limit; the start no longer
  // waits for it.
  virtual void OnLoadLimitPassed(const NetPeer&) {}
  // Client: a clock ping was answered just now; the host's clock answer then carries the host's
  // race time at the moment the last such answer reached it (hostTime) and the one-way trip
  // it measured (offset).
  virtual void OnClockPingAnswered() {}
  virtual void OnHostClock(float /*hostTime*/, float /*offset*/) {}
  // A line for the game's log about what the session did on its own (a stranger closed, chat
  // dropped, a client dropped).
  virtual void OnNote(const char* /*text*/) {}
};

// Byte counters of one session (for the soak measurement).
struct NetTraffic {
  uint64_t sentBytes = 0, receivedBytes = 0;
  uint64_t sentMessages = 0, receivedMessages = 0, droppedMessages = 0;
};

class NetSession {
 public:
  // The session uses the device (opened by the caller) for its layers; hooks may be null.
  NetSession(VQConnectionDevice* device, NetGameHooks* hooks, const NetSessionConfig& config);
  ~NetSession();
  NetSession(const NetSession&) = delete;
  NetSession& operator=(const NetSession&) = delete;

  // The settings; changes count from the next operation that uses them.
  NetSessionConfig& MutableConfig() { return m_config; }
  // The wall clock in whole seconds (tests replace it).
  void SetWallClock(std::function<uint32_t()> clock) {
    m_wallClock = clock;
    m_fineClock = [clock] { return double(clock()); };
  }

  // Host: opens the game connection and the datagram socket; the first beacon goes out in
  // the next Update. False (g_VQerror) when a layer cannot be opened; nothing stays open.
  bool Host(const NetCarChoice& own);
  // Client: opens the datagram socket and searches for a beacon.
  bool Search(const NetCarChoice& own);
  // Client: connects to a host. The connection is made in the background: Join returns at
  // once, and a host that cannot be reached (or sends no welcome within NET_JOIN_SECONDS)
  // ends the session in a later Update (NET_CLOSED_CONNECT_FAILED).
  bool Join(const uint8_t address[4], const NetCarChoice& own);
  // Leaves: says goodbye, then drains the connection in later Updates and closes.
  void Leave();
  // Closes every layer at once (no message).
  void Close();

  // The per-frame step; frameTime in seconds.
  void Update(float frameTime);

  // Lobby.
  void SetOwnCarChoice(const NetCarChoice& choice);
  void SetLobbySettings(const NetLobbySettings& settings);  // host
  // A chat text with the ':' taken from behind every player's name in it (Net_UnmarkNames),
  // as the host sends every line on.
  void UnmarkNames(char* text) const;
  void SendChat(const char* text);
  // Chat: the host puts its own name before its line; a client sends the bare line and the host
  // puts the client's name before it.
  // Host: every client is ready, or has let the ready limit pass (see NET_READY_SECONDS).
  bool AllClientsReady() const;
  // Host: whether that client holds the start back no longer though it is not ready.
  bool ReadyWaitOver(const NetPeer& peer) const;
  // Host: starts the race (message 6/1 to everybody), drawing the start slots.
  bool StartRace(uint8_t weather);

  // Race.
  // The race is loaded and its start list shown: synchronisation starts (a client asks the host
  // for it).
  void RequestClockSync();
  // The player closed the start list: a client tells the host that its race is loaded (the host
  // starts once every client has, and its own start list is closed).
  void RaceLoaded();
  // The track reached its racing phase (race state 4) on this machine.
  void RacingStarted();
  void SendRescue(const NetRescue& rescue);
  // Host: a client's car was put back on the rescue's place (its states were refused): every
  // client is told, its own machine among them, whose car goes there.
  void HostPutBack(const NetRescue& rescue);
  // The own car crossed the finish line: a client reports it to the host, which classifies.
  void OwnPlayerFinished(const NetFinishReport& report);
  // The race restarts (from the race menu): the synchronisation starts again. The host tells
  // the clients, whose races restart with it (NetGameHooks::OnRaceRestart); a client's notice
  // goes to the host, which drops it.
  void RestartRace();
  // Host: ends the race at once, whoever has finished: the results (as BuildResults gives them)
  // go to everybody, as when the last player finishes. False outside a running race.
  bool EndRaceNow();
  // Host: after the results, everybody back to the lobby.
  void ReturnToLobby();
  // The game ended its race screen by itself (the race no longer runs).
  void RaceEnded();

  NetRole GetRole() const { return m_role; }
  NetPhase GetPhase() const { return m_phase; }
  bool IsHost() const { return m_role == NET_ROLE_HOST; }
  bool IsConnected() const { return m_phase == NET_PHASE_ACTIVE; }
  bool IsRaceRunning() const { return m_raceRunning; }
  uint8_t GetRaceState() const { return m_raceState; }
  uint8_t GetOwnId() const { return m_ownId; }
  float GetOwnClockOffset() const { return m_ownOffset; }
  const NetCarChoice& GetOwnChoice() const { return m_own; }
  uint32_t GetPeerCount() const { return m_peerCount; }
  const NetPeer& GetPeer(uint32_t index) const { return m_peers[index]; }
  const NetPeer* FindPeer(uint8_t id) const;
  uint32_t GetTcpPort() const;  // the host's listening port
  uint32_t GetUdpPort() const;  // the own datagram port
  const uint8_t* GetHostAddress() const { return m_hostAddress; }
  const NetTraffic& GetTraffic() const { return m_traffic; }
  uint32_t GetFinishedCount() const;

 private:
  uint32_t Now() const;
  double FineNow() const;
  uint32_t PeerUdpPort() const;
  bool OpenDatagram();
  bool Connect(const uint8_t address[4]);
  void Finish(NetCloseReason reason);

  // Sending (each notes the send time for the keep-alive).
  void SendToHost(const uint8_t* data, uint32_t length);
  void SendToChannel(int32_t channel, const uint8_t* data, uint32_t length);
  // Ends a refused or dropped channel after its last message (see the drain list).
  void Drain(int32_t channel);
  void SendToAll(const uint8_t* data, uint32_t length, int32_t exceptChannel = -1);
  void SendDatagram(const uint8_t* data, uint32_t length, const VQNetAddress& to);

  void UpdateHost(float frameTime);
  void UpdateClient(float frameTime);
  void UpdateSearch();
  void UpdateDraining();
  void UpdateRaceTimers(float frameTime);
  void ReadDatagrams();
  void HostReadClients();
  void HostAccept();
  void HostDropSilent();
  void HostCloseStaleRefused();
  void HostClosePending(uint32_t index);
  // Makes room for a new connection from `address`: false when it cannot wait (see
  // NET_MAX_PENDING_PER_ADDRESS).
  bool HostMakePendingRoom(const uint8_t address[4]);
  // Client: a race clock from the host (its time plus this machine's offset).
  void TakeRaceClock(float t);
  // A pending connection sent its join: it becomes a player (or is refused).
  void HostAdmit(uint32_t pendingIndex, uint32_t length);
  bool HostTakeChat(NetPeer* peer);
  // Host: every client's car choice checked against the race as it is set now (the host's
  // class and race type may have changed since it was taken); what changed goes to everybody.
  void HostRecheckChoices();
  // Whether a player other than `except` (or the host) holds a name that reads the same
  // (Net_SameName: any case, characters drawn alike).
  bool NameTaken(const char* name, const NetPeer* except) const;
  // The name the game lists a joining player under: its own, made printable and bounded,
  // numbered when another player holds it; "Player N" when nothing usable is left.
  void HostRosterName(const NetPeer& peer, const char* asked, char out[NET_NAME_SIZE]) const;
  // The name that `name` numbers in the roster's own form ("Hosta (2)" numbers "Hosta"), as long
  // as another player holds it, in `stem` (which may be `name`); true when there was one.
  bool RosterStem(const NetPeer& peer, const char* name, char stem[NET_NAME_SIZE]) const;
  void Note(const char* format, ...);
  void ForgetRefused(int32_t channel);
  void HostPing();
  void HostCheckStart();
  void HostCheckResults();
  // Host: the finish reports waiting for what this machine sees of their cars.
  void HostJudgeFinishes();
  void HostTakeFinish(NetPeer* peer, const NetFinishReport& finish);
  void HostSendResults();
  void HostSendOffsets(const NetPeer& peer, float answerTime);

  bool OnHostMessage(int32_t channel, const uint8_t* data, uint32_t length, bool datagram);
  bool OnClientMessage(const uint8_t* data, uint32_t length, bool datagram);

  NetPeer* PeerById(uint8_t id);
  NetPeer* PeerByChannel(int32_t channel);
  NetPeer* AddPeer(uint8_t id, int32_t channel);
  // Removes the peer and moves every id above it (own id too) down by one.
  void RemovePeer(uint8_t id);
  void HostDropClient(NetPeer* peer);
  void SetRaceState(uint8_t state);
  void UpdateStartAllowed();

  VQConnectionDevice* m_device;
  NetGameHooks* m_hooks;
  NetGameHooks m_noHooks;
  NetSessionConfig m_config;
  std::function<uint32_t()> m_wallClock;
  std::function<double()> m_fineClock;  // the same clock in seconds with their fractions

  NetRole m_role = NET_ROLE_NONE;
  NetPhase m_phase = NET_PHASE_CLOSED;
  NetCloseReason m_drainReason = NET_CLOSED_LEFT;
  VQProtocolLayer* m_game = nullptr;
  VQUdpReceiveLayer* m_udp = nullptr;
  uint8_t m_hostAddress[4] = {};
  VQNetAddress m_hostDatagram;  // client: where its datagrams go
  uint8_t m_beaconAddress[4] = {};

  NetCarChoice m_own;
  uint8_t m_ownId = 0;
  int32_t m_ownChannel = -1;
  float m_ownOffset = 0.0f;
  bool m_ownFinished = false;
  uint8_t m_ownResult = 0;
  NetLobbySettings m_lobby;

  NetPeer m_peers[NET_MAX_PEERS];
  uint32_t m_peerCount = 0;
  // Host: refused connections waiting for their client to close (channel, since when).
  struct Refused {
    int32_t channel = -1;
    uint32_t since = 0;
  };
  Refused m_refused[NET_MAX_REFUSED];
  uint32_t m_refusedCount = 0;
  // Host: connections that have not sent their join yet.
  struct Pending {
    int32_t channel = -1;
    uint32_t since = 0;
    uint32_t update = 0;  // the host's update that accepted it
    uint8_t address[4] = {};
    uint32_t port = 0;  // the port it connected from
  };
  Pending m_pending[NET_MAX_PENDING];
  uint32_t m_pendingCount = 0;
  uint32_t m_updates = 0;  // host: its updates so far
  // Host: one kind of repeated note (connections closed without a join), summed up.
  struct NoteSummary {
    bool open = false;  // the first was noted; the others are counted until `since` + the period
    uint32_t since = 0, count = 0;
  };
  enum JoinNoteKind : uint8_t {
    JOIN_NOTE_SILENT,
    JOIN_NOTE_NOT_A_JOIN,
    JOIN_NOTE_CROWDED,
    JOIN_NOTES
  };
  NoteSummary m_joinNotes[JOIN_NOTES];
  // A note of that kind: in full when none came in the period, else counted.
  void JoinNote(JoinNoteKind kind);
  void HostSummariseNotes();
  // Client: the host's datagram port is known (from its beacon): datagrams from other ports of
  // its address are not the host's.
  bool m_hostPortKnown = false;
  // Client: race clocks beyond NET_CLOCK_JUMP_LIMIT in a row, and their side (+1 ahead, -1 behind).
  int m_clockFarSide = 0;

  // Host: the wall-clock second of the lobby's last step: a client joined, or said it was ready
  // for the first time in this lobby (NET_READY_SECONDS counts from it).
  uint32_t m_lobbyStep = 0;
  bool m_startAllowed = false;  // host: what the game was last told of the start

  bool m_raceRunning = false;
  uint8_t m_raceState = NET_RACE_IDLE;
  float m_carStateTimer = 0.0f;
  float m_raceClockTimer = 0.0f;
  uint32_t m_lastSend = 0;
  uint32_t m_lastBeacon = 0;
  bool m_beaconDue = false;
  uint32_t m_phaseStart = 0;  // search or drain start
  float m_phaseProgress = 0.0f;  // the own frames' time since the search or join started
  uint32_t m_random;
  NetTraffic m_traffic;
  uint8_t m_buffer[NET_MESSAGE_MAX];  // messages being written
  // Frames being read: big enough for any frame, so that a message longer than the game's
  // messages is read whole and dropped instead of sticking in its connection.
  uint8_t* m_frame = m_buffer;
  int32_t m_frameCapacity = NET_MESSAGE_MAX;
};
