#include "QVX/shell/NetSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "Zentri/devices/network/VQConnectionDevice.h"
#include "Zentri/util/VQerror.h"

namespace {

uint32_t WholeSteadySeconds() {
  using namespace std::chrono;
  return uint32_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

double SteadySecondsFine() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

VQNetAddress AddressOf(const uint8_t bytes[4], uint32_t port) {
  return VQnet_MakeAddress(bytes[0], bytes[1], bytes[2], bytes[3], port);
}

bool SameBytes(const VQNetAddress& a, const VQNetAddress& b) {
  return std::memcmp(a.m_bytes, b.m_bytes, sizeof(a.m_bytes)) == 0;
}

}  // namespace

NetSession::NetSession(VQConnectionDevice* device, NetGameHooks* hooks,
                       const NetSessionConfig& config)
    : m_device(device),
      m_hooks(hooks ? hooks : &m_noHooks),
      m_config(config),
      m_wallClock(WholeSteadySeconds),
      m_fineClock(SteadySecondsFine),
      m_random(config.randomSeed) {
  if (m_random == 0) {
    // Every game draws its own grid: a host without a given seed takes one from the system.
    std::random_device source;
    m_random = source() ^ uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    if (m_random == 0) m_random = 1;
  }
  if (m_config.maxPlayers < 2) m_config.maxPlayers = 2;
  if (m_config.maxPlayers > NET_MAX_PLAYERS) m_config.maxPlayers = NET_MAX_PLAYERS;
  m_config.broadcastAddress[sizeof(m_config.broadcastAddress) - 1] = 0;
  if (uint8_t* frame = new (std::nothrow) uint8_t[VQFRAME_MAX_SIZE]) {
    m_frame = frame;
    m_frameCapacity = int32_t(VQFRAME_MAX_SIZE);
  }
}

NetSession::~NetSession() {
  Close();
  if (m_frame != m_buffer) delete[] m_frame;
}

uint32_t NetSession::Now() const { return m_wallClock(); }
double NetSession::FineNow() const { return m_fineClock(); }

uint32_t NetSession::PeerUdpPort() const {
  return m_config.peerUdpPort ? m_config.peerUdpPort : m_config.udpPort;
}

// ---- Opening and closing.

bool NetSession::OpenDatagram() {
  if (m_udp != nullptr) return true;
  if (m_device == nullptr) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  VQNetAddress any = VQnet_MakeAddress(0, 0, 0, 0, m_config.udpPort);
  auto* udp = static_cast<VQUdpReceiveLayer*>(
      m_device->CreateLayer(&any, VQNET_LAYER_MODE, VQLAYER_UDP_RECEIVE));
  if (udp == nullptr) return false;
  if (!udp->Start()) {
    int32_t error = g_VQerror;
    m_device->DeleteLayer(udp);
    return VQerror_Fail(error);
  }
  m_udp = udp;
  return true;
}

bool NetSession::Host(const NetCarChoice& own) {
  Close();
  if (m_device == nullptr) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const uint8_t* a = m_config.localAddress;
  VQNetAddress bind = AddressOf(a, m_config.tcpPort);
  VQProtocolLayer* server =
      m_device->CreateLayer(&bind, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_SERVER);
  if (server == nullptr) return false;
  if (!server->Start()) {
    int32_t error = g_VQerror;
    m_device->DeleteLayer(server);
    return VQerror_Fail(error);
  }
  m_game = server;
  if (!OpenDatagram()) {
    int32_t error = g_VQerror;
    Close();
    return VQerror_Fail(error);
  }
  // The beacon carries the configured address, else the host name's.
  std::memcpy(m_beaconAddress, a, 4);
  if ((a[0] | a[1] | a[2] | a[3]) == 0) {
    VQNetAddress local;
    if (VQnet_GetLocalAddress(&local))
      for (int i = 0; i < 4; ++i) m_beaconAddress[i] = uint8_t(local.m_bytes[i]);
  }
  m_role = NET_ROLE_HOST;
  m_phase = NET_PHASE_ACTIVE;
  m_own = own;
  Net_CleanName(m_own.name, own.name, "Host", m_config.nameLook);
  m_own.playerId = m_ownId = 0;
  m_own.ready = true;
  m_beaconDue = true;
  m_lastSend = Now();
  return true;
}

bool NetSession::Search(const NetCarChoice& own) {
  Close();
  if (!OpenDatagram()) return false;
  m_role = NET_ROLE_CLIENT;
  m_phase = NET_PHASE_SEARCHING;
  m_own = own;
  m_phaseStart = Now();
  m_phaseProgress = 0.0f;
  return true;
}

bool NetSession::Join(const uint8_t address[4], const NetCarChoice& own) {
  Close();
  m_own = own;
  m_role = NET_ROLE_CLIENT;
  if (!OpenDatagram() || !Connect(address)) {
    int32_t error = g_VQerror;
    Close();
    return VQerror_Fail(error);
  }
  return true;
}

bool NetSession::Connect(const uint8_t address[4]) {
  VQNetAddress host = AddressOf(address, m_config.tcpPort);
  VQProtocolLayer* client =
      m_device->CreateLayer(&host, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
  if (client == nullptr) return false;
  // The frame goes on while the connection is made; the welcome shows that it stands. It is
  // made from the port of the own datagrams, by which the host knows them.
  if (client->GetSocket() != nullptr) client->GetSocket()->SetFlags(VQSOCKET_CONNECT_IN_BACKGROUND);
  if (auto* tcp = dynamic_cast<VQTcpClientSocket*>(client->GetSocket()))
    tcp->SetLocalPort(uint16_t(GetUdpPort()));
  if (!client->Start()) {
    int32_t error = g_VQerror;
    m_device->DeleteLayer(client);
    return VQerror_Fail(error);
  }
  m_game = client;
  std::memcpy(m_hostAddress, address, 4);
  // Until the host's own datagrams show its port, the configured one.
  const VQNetAddress joined = AddressOf(address, PeerUdpPort());
  if (m_hostDatagram.m_port == 0 || !SameBytes(m_hostDatagram, joined)) {
    m_hostDatagram = joined;
    m_hostPortKnown = false;
  }
  m_phase = NET_PHASE_JOINING;
  m_lastSend = m_phaseStart = Now();
  m_phaseProgress = 0.0f;
  // The join: the host counts a connection as a player only once its car choice has come.
  m_own.ready = false;
  uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_CAR_CHOICE, m_own);
  SendToHost(m_buffer, n);
  return true;
}

void NetSession::Close() {
  if (m_device != nullptr) {
    if (m_udp != nullptr) m_device->DeleteLayer(m_udp);
    if (m_game != nullptr) m_device->DeleteLayer(m_game);
  }
  m_udp = nullptr;
  m_game = nullptr;
  m_role = NET_ROLE_NONE;
  m_phase = NET_PHASE_CLOSED;
  m_peerCount = 0;
  m_refusedCount = 0;
  m_pendingCount = 0;
  m_raceRunning = false;
  m_raceState = NET_RACE_IDLE;
  m_ownId = 0;
  m_ownChannel = -1;
  m_ownOffset = 0.0f;
  m_ownFinished = false;
  m_hostDatagram = VQNetAddress{};
  m_hostPortKnown = false;
  m_clockFarSide = 0;
  for (NoteSummary& n : m_joinNotes) n = NoteSummary{};
}

void NetSession::Finish(NetCloseReason reason) {
  Close();
  m_hooks->OnClosed(reason);
}

void NetSession::Leave() {
  if (m_phase == NET_PHASE_CLOSED || m_phase == NET_PHASE_DRAINING) return;
  if (m_game == nullptr) {
    Finish(NET_CLOSED_LEFT);
    return;
  }
  if (m_role == NET_ROLE_HOST) {
    uint32_t n = NetWrite_PlayerLeft(m_buffer, m_ownId, NET_LEFT_HOST);
    SendToAll(m_buffer, n);
  } else if (m_phase == NET_PHASE_ACTIVE) {
    uint32_t n = NetWrite_ClientLeaves(m_buffer, m_ownId);
    SendToHost(m_buffer, n);
  }
  m_game->Flush();
  m_game->Shutdown();
  m_drainReason = NET_CLOSED_LEFT;
  m_phase = NET_PHASE_DRAINING;
  m_phaseStart = Now();
}

// ---- Sending.

void NetSession::SendToHost(const uint8_t* data, uint32_t length) {
  if (m_game == nullptr || m_role != NET_ROLE_CLIENT) return;
  if (m_game->Send(data, int32_t(length)) >= 0) {
    m_traffic.sentBytes += length;
    ++m_traffic.sentMessages;
  }
  m_lastSend = Now();
}

// Closed when the client has read its last message and gone, or after the drain time (at once
// when the list of draining channels is full).
void NetSession::Drain(int32_t channel) {
  m_game->Flush();
  m_game->ShutdownClient(channel);
  if (m_refusedCount < NET_MAX_REFUSED) {
    m_refused[m_refusedCount].channel = channel;
    m_refused[m_refusedCount++].since = Now();
  } else {
    m_game->CloseClient(channel);
  }
}

void NetSession::SendToChannel(int32_t channel, const uint8_t* data, uint32_t length) {
  if (m_game == nullptr || m_role != NET_ROLE_HOST || channel < 0) return;
  if (m_game->SendToClient(data, int32_t(length), channel) >= 0) {
    m_traffic.sentBytes += length;
    ++m_traffic.sentMessages;
  } else if (g_VQerror == VQERR_SEND_INCOMPLETE) {
    // Its queue is full: the client does not read. It is dropped in the next update (not here:
    // the caller may be walking the list of players).
    if (NetPeer* p = PeerByChannel(channel)) p->queueFull = true;
  }
  m_lastSend = Now();
}

void NetSession::SendToAll(const uint8_t* data, uint32_t length, int32_t exceptChannel) {
  if (m_role == NET_ROLE_CLIENT) {
    SendToHost(data, length);
    return;
  }
  // Peer by peer: a refused connection waiting to close gets nothing.
  for (uint32_t i = 0; i < m_peerCount; ++i)
    if (m_peers[i].channel != exceptChannel) SendToChannel(m_peers[i].channel, data, length);
  m_lastSend = Now();
}

void NetSession::SendDatagram(const uint8_t* data, uint32_t length, const VQNetAddress& to) {
  if (m_udp == nullptr) return;
  if (m_udp->SendTo(data, int32_t(length), &to) >= 0) {
    m_traffic.sentBytes += length;
    ++m_traffic.sentMessages;
  }
  m_lastSend = Now();
}

// ---- Peers.

NetPeer* NetSession::PeerById(uint8_t id) {
  for (uint32_t i = 0; i < m_peerCount; ++i)
    if (m_peers[i].id == id) return &m_peers[i];
  return nullptr;
}

const NetPeer* NetSession::FindPeer(uint8_t id) const {
  return const_cast<NetSession*>(this)->PeerById(id);
}

NetPeer* NetSession::PeerByChannel(int32_t channel) {
  if (channel < 0) return nullptr;
  for (uint32_t i = 0; i < m_peerCount; ++i)
    if (m_peers[i].channel == channel) return &m_peers[i];
  return nullptr;
}

NetPeer* NetSession::AddPeer(uint8_t id, int32_t channel) {
  if (m_peerCount >= NET_MAX_PEERS || id >= NET_MAX_PLAYERS || PeerById(id) != nullptr)
    return nullptr;
  NetPeer& p = m_peers[m_peerCount++];
  p = NetPeer{};
  p.id = id;
  p.channel = channel;
  p.choice.playerId = id;
  p.lastMessage = p.lobbySince = Now();
  return &p;
}

void NetSession::RemovePeer(uint8_t id) {
  uint32_t index = m_peerCount;
  for (uint32_t i = 0; i < m_peerCount; ++i)
    if (m_peers[i].id == id) index = i;
  if (index == m_peerCount) return;
  char name[NET_NAME_SIZE];
  Net_CopyText(name, sizeof(name), m_peers[index].choice.name);
  const int32_t slot = m_peers[index].lobbySlot;
  for (uint32_t i = index + 1; i < m_peerCount; ++i) m_peers[i - 1] = m_peers[i];
  --m_peerCount;
  // Ids stay 0..n without gaps; lobby slots close up behind the removed one.
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    if (p.id > id) p.choice.playerId = --p.id;
    if (slot >= 0 && p.lobbySlot > slot) --p.lobbySlot;
  }
  bool ownMoved = false;
  if (m_ownId > id) {
    m_own.playerId = --m_ownId;
    ownMoved = true;
  }
  m_hooks->OnPeerLeft(id, name);
  if (ownMoved) m_hooks->OnOwnIdChanged(m_ownId);
}

void NetSession::HostDropClient(NetPeer* peer) {
  const uint8_t id = peer->id;
  const int32_t channel = peer->channel;
  m_game->ShutdownClient(channel);
  m_game->CloseClient(channel);
  // Gone from the list first, so the notice reaches only the others.
  peer->channel = -1;
  uint32_t n = NetWrite_PlayerLeft(m_buffer, id, NET_LEFT_DROPPED);
  SendToAll(m_buffer, n, -1);
  RemovePeer(id);
  UpdateStartAllowed();
}

uint32_t NetSession::GetFinishedCount() const {
  uint32_t count = m_ownFinished ? 1 : 0;
  for (uint32_t i = 0; i < m_peerCount; ++i) count += m_peers[i].finished ? 1 : 0;
  return count;
}

uint32_t NetSession::GetTcpPort() const {
  return (m_role == NET_ROLE_HOST && m_game) ? m_game->GetLocalPort() : 0;
}
uint32_t NetSession::GetUdpPort() const { return m_udp ? m_udp->GetLocalPort() : 0; }

// ---- Lobby.

bool NetSession::ReadyWaitOver(const NetPeer& p) const {
  if (p.carChosen && p.choice.ready) return false;
  // The wait counts from what the clients said: the client's own arrival in the lobby, or the
  // lobby's last step (another client came, or got ready for the first time), whichever came
  // later; and it ends at the latest NET_MAX_PLAYERS waits after its own arrival.
  const uint32_t now = Now();
  const uint32_t since = std::max(p.lobbySince, m_lobbyStep);
  return now - since > m_config.readySeconds ||
         now - p.lobbySince > NET_MAX_PLAYERS * m_config.readySeconds;
}

bool NetSession::AllClientsReady() const {
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    const NetPeer& p = m_peers[i];
    if (p.carChosen && p.choice.ready) continue;
    if (!ReadyWaitOver(p)) return false;
  }
  return true;
}

void NetSession::UpdateStartAllowed() {
  if (m_role != NET_ROLE_HOST || m_raceRunning) return;
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    const bool over = ReadyWaitOver(p);
    if (over && !p.readyWaitOver)
      Note("%s has not got ready within %u s of the others: the start no longer waits for it "
           "(a race started without it leaves it out)",
           p.choice.name, m_config.readySeconds);
    p.readyWaitOver = over;
  }
  // The start is for a game: a host alone in its lobby has nobody to start with.
  m_hooks->OnStartAllowed(m_peerCount > 0 && AllClientsReady());
}

void NetSession::SetOwnCarChoice(const NetCarChoice& choice) {
  // The name stays the one the game knows this player by.
  char name[NET_NAME_SIZE];
  Net_CopyText(name, sizeof name, m_own.name);
  m_own = choice;
  if (m_phase == NET_PHASE_ACTIVE) Net_CopyText(m_own.name, sizeof m_own.name, name);
  m_own.playerId = m_ownId;
  m_own.name[NET_NAME_SIZE - 1] = 0;
  if (m_phase != NET_PHASE_ACTIVE || m_raceRunning) return;
  if (m_role == NET_ROLE_HOST) {
    m_own.ready = true;
    uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, m_own);
    SendToAll(m_buffer, n);
  } else {
    uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_CAR_CHOICE, m_own);
    SendToHost(m_buffer, n);
  }
}

void NetSession::SetLobbySettings(const NetLobbySettings& settings) {
  m_lobby = settings;
  if (m_role != NET_ROLE_HOST || m_phase != NET_PHASE_ACTIVE) return;
  uint32_t n = NetWrite_LobbySettings(m_buffer, m_lobby);
  SendToAll(m_buffer, n);
  HostRecheckChoices();
}

void NetSession::HostRecheckChoices() {
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    if (!p.carChosen) continue;
    NetCarChoice checked = p.choice;
    const char* replaced = m_hooks->CheckCarChoice(&checked);
    if (replaced == nullptr) continue;
    Note("%s chose %s for this race (class %u, colour %u, number %u): it races class %u, colour "
         "%u, number %u",
         p.choice.name, replaced, unsigned(p.choice.classIndex), unsigned(p.choice.skinIndex),
         unsigned(p.choice.carNumber), unsigned(checked.classIndex), unsigned(checked.skinIndex),
         unsigned(checked.carNumber));
    p.choice = checked;
    // Everybody, the player among them, learns the car it races.
    const uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, p.choice);
    SendToAll(m_buffer, n);
    m_hooks->OnCarChoice(p);
  }
}

void NetSession::SendChat(const char* text) {
  if (m_phase != NET_PHASE_ACTIVE || m_raceRunning || !Net_HasText(text, m_config.nameLook)) return;
  char line[NET_CHAT_SIZE], own[NET_CHAT_SIZE];
  if (m_role == NET_ROLE_HOST) {
    Net_CopyText(own, sizeof own, text);
    Net_PrintableLine(own, m_config.nameLook);
    UnmarkNames(own);
    Net_FormatChat(line, sizeof line, m_own.name, own);
    text = line;
  }
  uint32_t n = NetWrite_Chat(m_buffer, text);
  SendToAll(m_buffer, n);
}

void NetSession::Note(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_hooks->OnNote(text);
}

void NetSession::UnmarkNames(char* text) const {
  const char* names[NET_MAX_PLAYERS + 1];
  size_t count = 0;
  names[count++] = m_own.name;
  for (uint32_t i = 0; i < m_peerCount && count < NET_MAX_PLAYERS + 1; ++i)
    if (m_peers[i].carChosen) names[count++] = m_peers[i].choice.name;
  Net_UnmarkNames(text, names, count, m_config.nameLook);
}

bool NetSession::NameTaken(const char* name, const NetPeer* except) const {
  if (Net_SameName(name, m_own.name, m_config.nameLook)) return true;
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    const NetPeer& p = m_peers[i];
    if (&p != except && p.carChosen && Net_SameName(name, p.choice.name, m_config.nameLook))
      return true;
  }
  return false;
}

namespace {

// The name a numbered name ("Hosta (2)", as the roster numbers a name another player holds)
// numbers: false when the name does not end in a number in brackets behind a blank.
bool NumberedStem(const char* name, char stem[NET_NAME_SIZE]) {
  const size_t n = std::strlen(name);
  if (n < 5 || name[n - 1] != ')') return false;
  size_t open = n - 1;
  while (open > 0 && name[open - 1] >= '0' && name[open - 1] <= '9') --open;
  if (open == n - 1 || open < 3 || name[open - 1] != '(' || name[open - 2] != ' ') return false;
  std::snprintf(stem, NET_NAME_SIZE, "%.*s", int(open - 2), name);
  return stem[0] != 0;
}

}  // namespace

bool NetSession::RosterStem(const NetPeer& peer, const char* name, char stem[NET_NAME_SIZE]) const {
  bool numbered = false;
  char at[NET_NAME_SIZE];
  Net_CopyText(at, sizeof at, name);
  for (char next[NET_NAME_SIZE]; NumberedStem(at, next) && NameTaken(next, &peer);) {
    Net_CopyText(at, sizeof at, next);
    numbered = true;
  }
  Net_CopyText(stem, NET_NAME_SIZE, at);
  return numbered;
}

void NetSession::HostRosterName(const NetPeer& peer, const char* asked,
                                char out[NET_NAME_SIZE]) const {
  char fallback[NET_NAME_SIZE];
  std::snprintf(fallback, sizeof fallback, "Player %u", unsigned(peer.id) + 1);
  char base[NET_NAME_SIZE];
  Net_CleanName(base, asked, fallback, m_config.nameLook);
  // A name in the roster's own numbered form of a name another player holds is that name: it
  // is numbered as any look-alike of it is.
  RosterStem(peer, base, base);
  Net_CopyText(out, NET_NAME_SIZE, base);
  // A name another player holds (the host's among them, in any case) gets a number.
  for (uint32_t k = 2; NameTaken(out, &peer) && k < 100; ++k) {
    char suffix[8];
    const int width = std::snprintf(suffix, sizeof suffix, " (%u)", k);
    const int keep = std::max(0, int(NET_NAME_SIZE - 1) - width);
    std::snprintf(out, NET_NAME_SIZE, "%.*s%s", keep, base, suffix);
  }
}

bool NetSession::HostTakeChat(NetPeer* peer) {
  const uint32_t now = Now();
  if (now != peer->chatSecond) {
    if (peer->chatDropping && peer->chatLines <= NET_CHAT_LINES_PER_SECOND)
      peer->chatDropping = false;  // the flood is over
    peer->chatSecond = now;
    peer->chatLines = 0;
  }
  if (++peer->chatLines <= NET_CHAT_LINES_PER_SECOND) return true;
  if (!peer->chatDropping) {
    peer->chatDropping = true;
    Note("chat from %s comes faster than %u lines a second; the rest is dropped", peer->choice.name,
         NET_CHAT_LINES_PER_SECOND);
  }
  return false;
}

bool NetSession::StartRace(uint8_t weather) {
  if (m_role != NET_ROLE_HOST || m_phase != NET_PHASE_ACTIVE || m_raceRunning) return false;
  // The race is for the players who got ready. One who never did (the start no longer waited
  // for it) is not pulled into it: it is told that a race is running and leaves the game.
  for (uint32_t i = 0; i < m_peerCount;) {
    NetPeer& p = m_peers[i];
    if (p.carChosen && p.choice.ready) {
      ++i;
      continue;
    }
    Note("%s is not ready and stays out of the race", p.choice.name);
    const int32_t channel = p.channel;
    uint32_t n = NetWrite_Refusal(m_buffer, NET_REFUSED_RACE_RUNNING);
    SendToChannel(channel, m_buffer, n);
    Drain(channel);
    p.channel = -1;  // out of the list before the notice, which goes to the others
    n = NetWrite_PlayerLeft(m_buffer, p.id, NET_LEFT_DROPPED);
    SendToAll(m_buffer, n, -1);
    RemovePeer(p.id);  // the list closes up: same index again
  }
  // The race is the host's as it stands now: a car chosen under other settings takes the race's.
  HostRecheckChoices();
  NetRaceSetup setup;
  setup.weather = weather;
  m_random = m_random * 1103515245u + 12345u;
  setup.randomValue = uint8_t((m_random >> 16) % 101);
  // The host draws its grid slot; the clients fill the others in list order.
  const uint32_t players = m_peerCount + 1;
  m_random = m_random * 1103515245u + 12345u;
  const uint8_t hostSlot = uint8_t((m_random >> 16) % players);
  setup.playerCount = uint8_t(players);
  setup.startSlots[0] = hostSlot;
  uint8_t slot = 0;
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    if (slot == hostSlot) ++slot;
    m_peers[i].startSlot = slot++;
  }
  for (uint32_t i = 0; i < m_peerCount; ++i) setup.startSlots[m_peers[i].id] = m_peers[i].startSlot;
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    m_peers[i].finished = false;
    m_peers[i].loaded = m_peers[i].loadReported = false;
    m_peers[i].raceSince = Now();
  }
  uint32_t n = NetWrite_RaceSetup(m_buffer, setup);
  SendToAll(m_buffer, n);
  m_hooks->OnRaceSetup(setup);
  SetRaceState(NET_RACE_SETUP);
  return true;
}

// ---- Race.

void NetSession::SetRaceState(uint8_t state) {
  switch (state) {
    case NET_RACE_SETUP:
      for (uint32_t i = 0; i < m_peerCount; ++i) {
        m_peers[i].synced = false;
        m_peers[i].clockOffset = 0.0f;
        m_peers[i].finished = m_peers[i].finishClaimed = m_peers[i].claimRefused = false;
        m_peers[i].seenFinishAt = -1.0;
        m_peers[i].syncRequested = m_peers[i].loaded = m_peers[i].loadReported = false;
        m_peers[i].pingOutstanding = false;
        m_peers[i].pingCount = 0;
        m_peers[i].returnSum = 0.0f;
        m_peers[i].answerLead = NET_NO_ANSWER_LEAD;
      }
      m_ownFinished = false;
      m_raceRunning = true;
      break;
    case NET_RACE_SYNCING:
      // A client's sync request and "loaded" may arrive before the host's own race is loaded:
      // they were cleared when the race was set up, not here.
      break;
    case NET_RACE_START_SENT: m_raceClockTimer = NET_RACE_CLOCK_INTERVAL; break;
    case NET_RACE_RACING: m_carStateTimer = 0.0f; break;
    case NET_RACE_RESULTS: break;
    case NET_RACE_LOBBY:
      m_raceRunning = false;
      for (uint32_t i = 0; i < m_peerCount; ++i) {
        m_peers[i].choice.ready = false;
        m_peers[i].lobbySince = Now();
        m_peers[i].readiedInLobby = m_peers[i].readyWaitOver = false;
      }
      m_lobbyStep = 0;
      if (m_role == NET_ROLE_CLIENT) m_own.ready = false;
      break;
    default: return;
  }
  m_raceState = state;
  m_hooks->OnRaceState(state);
}

void NetSession::RequestClockSync() {
  if (m_phase != NET_PHASE_ACTIVE || !m_raceRunning) return;
  SetRaceState(NET_RACE_SYNCING);
  if (m_role == NET_ROLE_CLIENT) {
    uint32_t n = NetWrite_Empty(m_buffer, NETMSG_SYNC_REQUEST);
    SendToHost(m_buffer, n);
  }
}

void NetSession::RaceLoaded() {
  if (m_phase != NET_PHASE_ACTIVE || !m_raceRunning || m_role != NET_ROLE_CLIENT) return;
  uint32_t n = NetWrite_Empty(m_buffer, NETMSG_RACE_LOADED);
  SendToHost(m_buffer, n);
}

void NetSession::RacingStarted() {
  if (m_phase == NET_PHASE_ACTIVE && m_raceRunning && m_raceState < NET_RACE_RACING)
    SetRaceState(NET_RACE_RACING);
}

void NetSession::HostPutBack(const NetRescue& rescue) {
  if (m_role != NET_ROLE_HOST || !m_raceRunning) return;
  uint32_t n = NetWrite_Rescue(m_buffer, NETMSG_HOST_RESCUE, rescue);
  SendToAll(m_buffer, n);
}

void NetSession::SendRescue(const NetRescue& rescue) {
  if (m_phase != NET_PHASE_ACTIVE || !m_raceRunning) return;
  NetRescue r = rescue;
  r.playerId = m_ownId;
  uint32_t n = NetWrite_Rescue(m_buffer, IsHost() ? NETMSG_HOST_RESCUE : NETMSG_RESCUE, r);
  SendToAll(m_buffer, n);
}

void NetSession::OwnPlayerFinished(const NetFinishReport& report) {
  if (m_phase != NET_PHASE_ACTIVE || !m_raceRunning || m_ownFinished) return;
  m_ownFinished = true;
  m_ownResult = report.resultByte;
  if (m_role == NET_ROLE_CLIENT) {
    uint32_t n = NetWrite_Finished(m_buffer, report);
    SendToHost(m_buffer, n);
  }
}

void NetSession::RestartRace() {
  if (m_phase != NET_PHASE_ACTIVE || !m_raceRunning) return;
  uint32_t n = NetWrite_RaceState(m_buffer, NET_RACE_SYNCING);
  SendToAll(m_buffer, n);
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    p.synced = p.syncRequested = p.loaded = p.loadReported = p.pingOutstanding = p.finished = false;
    p.finishClaimed = p.claimRefused = false;
    p.seenFinishAt = -1.0;
    p.pingCount = 0;
    p.returnSum = 0.0f;
    p.answerLead = NET_NO_ANSWER_LEAD;
    p.raceSince = Now();
  }
  m_ownFinished = false;
  SetRaceState(NET_RACE_SYNCING);
}

void NetSession::ReturnToLobby() {
  if (m_role != NET_ROLE_HOST || m_phase != NET_PHASE_ACTIVE) return;
  uint32_t n = NetWrite_RaceState(m_buffer, NET_RACE_LOBBY);
  SendToAll(m_buffer, n);
  SetRaceState(NET_RACE_LOBBY);
}

void NetSession::RaceEnded() {
  m_raceRunning = false;
  m_raceState = NET_RACE_IDLE;
}

// ---- The frame.

void NetSession::Update(float frameTime) {
  if (!std::isfinite(frameTime) || frameTime < 0.0f) frameTime = 0.0f;
  if (m_phase == NET_PHASE_SEARCHING || m_phase == NET_PHASE_JOINING)
    m_phaseProgress += std::min(frameTime, NET_WAIT_STEP_MOST);
  switch (m_phase) {
    case NET_PHASE_CLOSED: return;
    case NET_PHASE_SEARCHING: UpdateSearch(); return;
    case NET_PHASE_DRAINING: UpdateDraining(); return;
    default: break;
  }
  if (m_role == NET_ROLE_HOST)
    UpdateHost(frameTime);
  else
    UpdateClient(frameTime);
  if (m_game != nullptr) m_game->Flush();
}

void NetSession::UpdateSearch() {
  if (Now() - m_phaseStart > m_config.searchSeconds &&
      m_phaseProgress > float(m_config.searchSeconds)) {
    Finish(NET_CLOSED_SEARCH_TIMED_OUT);
    return;
  }
  for (uint32_t i = 0; i < NET_READS_PER_FRAME && m_udp != nullptr; ++i) {
    int32_t n = m_udp->Receive(m_buffer, sizeof(m_buffer));
    if (n == 0) return;
    if (n < 0) {
      if (g_VQerror == VQERR_BUFFER_TOO_SMALL) continue;  // an oversized datagram
      return;
    }
    NetMessage m;
    if (!NetMessage_Parse(m_buffer, uint32_t(n), &m) || m.type != NETMSG_BEACON) continue;
    // The host is joined where its beacon came from, not at the address written in it: a host
    // whose name resolves to a loopback address would otherwise send every client to itself,
    // and an address nobody answers at would hold the connect up. The beacon leaves from the
    // host's datagram socket, so its port is where the host's datagrams come from.
    uint8_t host[4];
    std::memcpy(host, m.address, 4);
    const VQNetAddress* from = m_udp->GetLastSender();
    if (from != nullptr)
      for (int b = 0; b < 4; ++b) host[b] = uint8_t(from->m_bytes[b]);
    m_hostDatagram = AddressOf(host, from ? from->m_port : PeerUdpPort());
    m_hostPortKnown = from != nullptr;
    m_hooks->OnHostFound(host);
    if (!Connect(host)) {
      Finish(NET_CLOSED_CONNECTION_LOST);
      return;
    }
    return;
  }
}

void NetSession::UpdateDraining() {
  // Reads until the other side has closed, at most NET_DRAIN_SECONDS; never waits.
  bool done = m_game == nullptr || Now() - m_phaseStart > NET_DRAIN_SECONDS;
  for (uint32_t i = 0; !done && i < NET_READS_PER_FRAME; ++i) {
    int32_t n;
    if (m_role == NET_ROLE_HOST) {
      int32_t client = -1;
      n = m_game->ReceiveFromClient(m_frame, m_frameCapacity, &client);
      if (n < 0 && client >= 0) {
        m_game->CloseClient(client);
        continue;
      }
    } else {
      n = m_game->Receive(m_frame, m_frameCapacity);
    }
    if (n < 0) done = true;
    if (n <= 0) break;
  }
  if (done) Finish(m_drainReason);
}

void NetSession::UpdateRaceTimers(float frameTime) {
  if (!m_raceRunning || (m_raceState != NET_RACE_RACING && m_raceState != NET_RACE_RESULTS)) return;
  m_carStateTimer -= frameTime;
  if (m_carStateTimer <= 0.0f) {
    m_carStateTimer += NET_CAR_STATE_INTERVAL;
    if (m_carStateTimer <= 0.0f) m_carStateTimer = NET_CAR_STATE_INTERVAL;
    NetCarState state;
    if (m_hooks->TrackPhase() != 5 && m_hooks->GetOwnCarState(&state)) {
      state.playerId = m_ownId;
      if (m_role == NET_ROLE_HOST) {
        uint32_t n = NetWrite_CarState(m_buffer, NETMSG_HOST_CAR_STATE, state);
        for (uint32_t i = 0; i < m_peerCount; ++i)
          SendDatagram(m_buffer, n, m_peers[i].datagramAddress);
      } else {
        uint32_t n = NetWrite_CarState(m_buffer, NETMSG_CAR_STATE, state);
        SendDatagram(m_buffer, n, m_hostDatagram);
      }
    }
  }
  if (m_role == NET_ROLE_HOST) {
    m_raceClockTimer -= frameTime;
    if (m_raceClockTimer <= 0.0f) {
      m_raceClockTimer += NET_RACE_CLOCK_INTERVAL;
      if (m_raceClockTimer <= 0.0f) m_raceClockTimer = NET_RACE_CLOCK_INTERVAL;
      uint32_t n = NetWrite_RaceClock(m_buffer, m_hooks->RaceTime());
      for (uint32_t i = 0; i < m_peerCount; ++i)
        SendDatagram(m_buffer, n, m_peers[i].datagramAddress);
    }
  }
}

void NetSession::ReadDatagrams() {
  for (uint32_t i = 0; i < NET_READS_PER_FRAME && m_udp != nullptr; ++i) {
    int32_t n = m_udp->Receive(m_buffer, sizeof(m_buffer));
    if (n == 0) return;
    if (n < 0) {
      if (g_VQerror == VQERR_BUFFER_TOO_SMALL) {
        ++m_traffic.droppedMessages;
        continue;
      }
      return;
    }
    m_traffic.receivedBytes += uint32_t(n);
    ++m_traffic.receivedMessages;
    bool taken;
    if (m_role == NET_ROLE_HOST)
      taken = OnHostMessage(-1, m_buffer, uint32_t(n), true);
    else
      taken = OnClientMessage(m_buffer, uint32_t(n), true);
    if (!taken) ++m_traffic.droppedMessages;
    if (m_phase != NET_PHASE_ACTIVE) return;
  }
}

void NetSession::UpdateHost(float frameTime) {
  const uint32_t now = Now();
  const uint32_t beaconGap = m_raceRunning ? NET_BEACON_RACE_SECONDS : NET_BEACON_LOBBY_SECONDS;
  if (m_beaconDue || now - m_lastBeacon > beaconGap) {
    VQNetAddress target = VQnet_MakeAddress(255, 255, 255, 255, 0);
    bool found = true;
    if (m_config.broadcastAddress[0] != 0)
      target.m_host = m_config.broadcastAddress;
    else
      found = VQnet_GetBroadcastAddress(&target);
    target.m_port = m_config.broadcastPort ? m_config.broadcastPort : m_config.udpPort;
    if (found) {
      uint32_t n = NetWrite_Beacon(m_buffer, m_beaconAddress);
      const uint32_t listed = std::min<uint32_t>(m_config.beaconPortCount, NET_MAX_PLAYERS - 1);
      for (uint32_t i = 0; i < listed; ++i) {
        target.m_port = m_config.beaconPorts[i];
        SendDatagram(m_buffer, n, target);
      }
      if (listed == 0) SendDatagram(m_buffer, n, target);
    }
    m_lastBeacon = now;
    m_beaconDue = false;
  }
  if (now - m_lastSend > NET_KEEP_ALIVE_SECONDS && m_peerCount > 0) {
    uint32_t n = NetWrite_Empty(m_buffer, NETMSG_KEEP_ALIVE);
    SendToAll(m_buffer, n);
  }
  ReadDatagrams();
  // New connections first: a client sends its join as soon as it is connected, so the join is
  // read (and the welcome sent) in the frame that accepts it, not a whole frame of a busy
  // host's later.
  HostAccept();
  HostReadClients();
  HostDropSilent();
  // The ready limit passes with time: the game hears of it when it does.
  UpdateStartAllowed();
  HostCloseStaleRefused();
  HostSummariseNotes();
  ++m_updates;
  if (m_raceState == NET_RACE_SYNCING) {
    HostPing();
    HostCheckStart();
  }
  UpdateRaceTimers(frameTime);
  if (m_raceState == NET_RACE_RACING) HostCheckResults();
}

void NetSession::HostReadClients() {
  for (uint32_t i = 0; i < NET_READS_PER_FRAME && m_game != nullptr; ++i) {
    int32_t channel = -1;
    int32_t n = m_game->ReceiveFromClient(m_frame, m_frameCapacity, &channel);
    if (n == 0) return;
    uint32_t pending = m_pendingCount;
    for (uint32_t k = 0; k < m_pendingCount; ++k)
      if (m_pending[k].channel == channel) pending = k;
    if (n < 0) {
      if (channel < 0) return;  // no clients
      // A closed, reset or malformed connection (an empty frame among them): that client is
      // gone.
      if (NetPeer* p = PeerByChannel(channel)) {
        HostDropClient(p);
      } else if (pending < m_pendingCount) {
        HostClosePending(pending);
      } else {
        m_game->CloseClient(channel);
        ForgetRefused(channel);
      }
      continue;
    }
    m_traffic.receivedBytes += uint32_t(n);
    ++m_traffic.receivedMessages;
    // A message no game sends closes the connection: longer than any, of a type a host does not
    // take, or of a known type with a length no game gives it.
    const bool foreign = uint32_t(n) > NET_MESSAGE_MAX || m_frame[0] < NETMSG_CAR_CHOICE ||
                         m_frame[0] >= NETMSG_TYPE_COUNT || m_frame[0] == NETMSG_CAR_STATE ||
                         !NetMessage_LengthFits(m_frame[0], size_t(n));
    if (pending < m_pendingCount) {
      NetMessage m;
      if (!foreign && m_frame[0] == NETMSG_CAR_CHOICE && NetMessage_Parse(m_frame, size_t(n), &m)) {
        HostAdmit(pending, uint32_t(n));
      } else {
        ++m_traffic.droppedMessages;
        HostClosePending(pending);
        JoinNote(JOIN_NOTE_NOT_A_JOIN);
      }
      continue;
    }
    if (foreign) {
      ++m_traffic.droppedMessages;
      if (NetPeer* p = PeerByChannel(channel)) {
        Note("%s sent a message no game sends (type %u, %d bytes) and is dropped", p->choice.name,
             unsigned(m_frame[0]), n);
        HostDropClient(p);
      }
      continue;
    }
    if (!OnHostMessage(channel, m_frame, uint32_t(n), false)) ++m_traffic.droppedMessages;
  }
}

// A client loading the race the host set up is not judged by its silence until it reports the
// race loaded: the load is one long frame that sends nothing, however long a busy machine takes.
void NetSession::HostDropSilent() {
  const uint32_t now = Now();
  for (uint32_t i = 0; i < m_peerCount;) {
    if (m_peers[i].queueFull) {
      Note("%s does not read what is sent to it and is dropped", m_peers[i].choice.name);
      HostDropClient(&m_peers[i]);  // the list closes up: same index again
    } else if (now - m_peers[i].lastMessage > m_config.silenceSeconds &&
               (!m_raceRunning || m_peers[i].loaded)) {
      Note("%s sent nothing for %u s and is dropped", m_peers[i].choice.name,
           m_config.silenceSeconds);
      HostDropClient(&m_peers[i]);
    } else {
      ++i;
    }
  }
  for (uint32_t i = 0; i < m_pendingCount;) {
    if (now - m_pending[i].since > NET_JOIN_WAIT_SECONDS) {
      HostClosePending(i);  // same index again
      JoinNote(JOIN_NOTE_SILENT);
    } else {
      ++i;
    }
  }
}

void NetSession::ForgetRefused(int32_t channel) {
  for (uint32_t i = 0; i < m_refusedCount; ++i)
    if (m_refused[i].channel == channel) {
      m_refused[i] = m_refused[--m_refusedCount];
      return;
    }
}

void NetSession::HostCloseStaleRefused() {
  const uint32_t now = Now();
  for (uint32_t i = 0; i < m_refusedCount;) {
    if (now - m_refused[i].since > NET_DRAIN_SECONDS) {
      m_game->CloseClient(m_refused[i].channel);
      m_refused[i] = m_refused[--m_refusedCount];
    } else {
      ++i;
    }
  }
}

void NetSession::HostAccept() {
  // Every connection that waits is taken in this frame: on a busy machine (slow frames) the
  // third of three clients that came together would otherwise wait three frames for its turn,
  // and its own limit for the welcome could pass meanwhile.
  for (uint32_t taken = 0; taken < NET_MAX_PENDING; ++taken) {
    VQNetAddress* client = m_game->Accept();
    if (client == nullptr) return;
    const int32_t channel = int32_t(client->m_channel);
    uint8_t address[4];
    for (int k = 0; k < 4; ++k) address[k] = uint8_t(client->m_bytes[k]);
    // Nobody yet: it holds no slot until its join arrives (HostAdmit).
    if (channel > 255 || !HostMakePendingRoom(address)) {
      m_game->CloseClient(channel);
      JoinNote(JOIN_NOTE_CROWDED);
      continue;
    }
    Pending& p = m_pending[m_pendingCount++];
    p.channel = channel;
    p.since = Now();
    p.update = m_updates;
    std::memcpy(p.address, address, 4);
    p.port = client->m_port;
  }
}

bool NetSession::HostMakePendingRoom(const uint8_t address[4]) {
  // The waiting connections of that address; when the table is full, those of the address that
  // holds the most.
  uint32_t held[NET_MAX_PENDING] = {};
  uint32_t ofAddress = 0, most = 0;
  for (uint32_t i = 0; i < m_pendingCount; ++i) {
    for (uint32_t k = 0; k < m_pendingCount; ++k)
      held[i] += std::memcmp(m_pending[k].address, m_pending[i].address, 4) == 0 ? 1 : 0;
    if (std::memcmp(m_pending[i].address, address, 4) == 0) ofAddress = held[i];
    most = std::max(most, held[i]);
  }
  if (ofAddress < NET_MAX_PENDING_PER_ADDRESS && m_pendingCount < NET_MAX_PENDING) return true;
  const bool own = ofAddress >= NET_MAX_PENDING_PER_ADDRESS;
  // The oldest of those that were read since they came (none was a join: it would have been
  // taken). Those accepted in this update are not read yet: a game's join may be among them
  // (a busy host's slow frame lets connections pile up, a real player's among the loop's), so
  // beyond the address's places they wait for this update's reading, as long as the table holds
  // them; the next connection from the address closes the oldest again.
  uint32_t oldest = m_pendingCount;
  for (uint32_t i = 0; i < m_pendingCount; ++i) {
    const Pending& p = m_pending[i];
    const bool candidate = own ? std::memcmp(p.address, address, 4) == 0 : held[i] == most;
    if (!candidate || p.update == m_updates) continue;
    if (oldest == m_pendingCount || p.update < m_pending[oldest].update) oldest = i;
  }
  if (oldest == m_pendingCount) return m_pendingCount < NET_MAX_PENDING;
  HostClosePending(oldest);
  JoinNote(JOIN_NOTE_CROWDED);
  return true;
}

void NetSession::JoinNote(JoinNoteKind kind) {
  NoteSummary& n = m_joinNotes[kind];
  if (n.open) {
    ++n.count;
    return;
  }
  n.open = true;
  n.since = Now();
  n.count = 0;
  switch (kind) {
    case JOIN_NOTE_SILENT:
      Note("a connection that sent no join within %u s was closed", NET_JOIN_WAIT_SECONDS);
      break;
    case JOIN_NOTE_NOT_A_JOIN:
      Note("a connection that sent something else than a join was closed");
      break;
    default:
      Note("a connection waiting for its join was closed: too many wait from one address");
      break;
  }
}

void NetSession::HostSummariseNotes() {
  static const char* const kWhat[JOIN_NOTES] = {
      "sent no join in time", "sent something else than a join",
      "waited while too many others from their address did"};
  const uint32_t now = Now();
  for (uint32_t k = 0; k < JOIN_NOTES; ++k) {
    NoteSummary& n = m_joinNotes[k];
    if (!n.open || now - n.since < NET_NOTE_SUMMARY_SECONDS) continue;
    if (n.count == 0) {
      n.open = false;  // quiet: the next one is noted in full
      continue;
    }
    Note("%u more connections %s and were closed in the last %u s", n.count, kWhat[k],
         now - n.since);
    n.since = now;
    n.count = 0;
  }
}

void NetSession::HostClosePending(uint32_t index) {
  m_game->CloseClient(m_pending[index].channel);
  m_pending[index] = m_pending[--m_pendingCount];
}

void NetSession::HostAdmit(uint32_t pendingIndex, uint32_t length) {
  const Pending pending = m_pending[pendingIndex];
  m_pending[pendingIndex] = m_pending[--m_pendingCount];
  // The join (a car choice, its length checked) is kept: the replies below reuse the buffers.
  uint8_t join[NETLEN_CAR_CHOICE];
  std::memcpy(join, m_frame, std::min<uint32_t>(length, sizeof join));
  const int32_t channel = pending.channel;
  const uint32_t players = m_peerCount + 1;
  if (m_raceRunning || players >= m_config.maxPlayers) {
    uint32_t n =
        NetWrite_Refusal(m_buffer, m_raceRunning ? NET_REFUSED_RACE_RUNNING : NET_REFUSED_FULL);
    m_game->SendToClient(m_buffer, int32_t(n), channel);
    Drain(channel);
    return;
  }
  const uint8_t id = uint8_t(players);
  const uint8_t* b = pending.address;
  // Its datagrams come from the port it joined from (a game connects from its datagram port).
  const uint32_t port = pending.port != 0 ? pending.port : PeerUdpPort();
  VQNetAddress address = VQnet_MakeAddress(b[0], b[1], b[2], b[3], port);
  NetPeer* peer = AddPeer(id, channel);
  if (peer == nullptr) {
    m_game->CloseClient(channel);
    return;
  }
  peer->datagramAddress = address;
  peer->joinPort = port;
  uint32_t n = NetWrite_Welcome(m_buffer, uint8_t(channel), id);
  SendToChannel(channel, m_buffer, n);
  n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, m_own);
  SendToChannel(channel, m_buffer, n);
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    if (m_peers[i].id == id || !m_peers[i].carChosen) continue;
    n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, m_peers[i].choice);
    SendToChannel(channel, m_buffer, n);
  }
  n = NetWrite_LobbySettings(m_buffer, m_lobby);
  SendToChannel(channel, m_buffer, n);
  m_hooks->OnPeerJoined(*peer);
  // The join is its first car choice, under the id it has just been given.
  join[1] = id;
  OnHostMessage(channel, join, sizeof join, false);
  UpdateStartAllowed();
}

void NetSession::HostPing() {
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    if (!p.syncRequested || p.pingCount >= NET_PINGS_PER_PLAYER || p.pingOutstanding) continue;
    p.pingSentAt = m_hooks->RaceTime();
    p.pingOutstanding = true;
    uint32_t n = NetWrite_Empty(m_buffer, NETMSG_CLOCK_PING);
    SendToChannel(p.channel, m_buffer, n);
    return;  // one ping a frame
  }
}

void NetSession::HostCheckStart() {
  uint32_t synced = 0, loaded = 0;
  const uint32_t now = Now();
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    if (!p.loaded && now - p.raceSince > m_config.loadSeconds) {
      p.loaded = true;
      // From here its silence counts: the race goes on without waiting for its load.
      p.lastMessage = std::max(p.lastMessage, now);
      m_hooks->OnLoadLimitPassed(p);
    }
    synced += p.synced ? 1 : 0;
    loaded += p.loaded ? 1 : 0;
  }
  if (synced < m_peerCount || loaded < m_peerCount || !m_hooks->MayStartRace()) return;
  const float start = m_hooks->TrackStartMoment();
  if (m_hooks->StartsAtOnce()) {
    // No start sequence: everybody races from here.
    uint32_t n = NetWrite_RaceState(m_buffer, NET_RACE_RACING, start);
    SendToAll(m_buffer, n);
    SetRaceState(NET_RACE_START_SENT);
    m_raceClockTimer = NET_RACE_CLOCK_INTERVAL;
    SetRaceState(NET_RACE_RACING);
    return;
  }
  uint32_t n = NetWrite_RaceState(m_buffer, NET_RACE_START_SENT, start);
  SendToAll(m_buffer, n);
  m_hooks->OnStartSequence(start);
  SetRaceState(NET_RACE_START_SENT);
}

void NetSession::HostTakeFinish(NetPeer* peer, const NetFinishReport& finish) {
  peer->finished = true;
  peer->resultByte = finish.resultByte;
  peer->finish = finish;
  m_hooks->OnPeerFinished(*peer);
}

void NetSession::HostJudgeFinishes() {
  const double now = FineNow();
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    NetPeer& p = m_peers[i];
    if (p.finished) continue;
    NetFinishReport seen;
    float delay = 0.0f;
    const bool saw = m_hooks->SeenFinish(p, &seen, &delay);
    if (!p.finishClaimed) {
      // A car seen over the line whose machine reports nothing (it stopped sending, or never
      // reports) is not waited for beyond the drop limit: it is classified as seen here.
      if (!saw) continue;
      if (p.seenFinishAt < 0.0) p.seenFinishAt = now;
      if (now - p.seenFinishAt <= double(m_config.silenceSeconds)) continue;
      Note("the car of %s crossed the line here (%.2f s, lap count %u) and its machine reported no "
           "finish within %u s: it is classified as seen here",
           p.choice.name, double(seen.raceTime), seen.laps, m_config.silenceSeconds);
      seen.resultByte = 0;
      HostTakeFinish(&p, seen);
      continue;
    }
    const NetFinishReport& c = p.claim;
    // The crossing as its own state timed it: its machine crossed then, within a state's
    // interval and the clocks' difference, and reports it on the network's clock, which lies
    // after the times of its states by as much as its frames lag (its states come that late).
    const float window = std::isfinite(delay) ? std::max(0.0f, delay) : 0.0f;
    const bool agrees = saw && c.laps == seen.laps && std::isfinite(c.raceTime) &&
                        c.raceTime <= seen.raceTime + window + NET_FINISH_AFTER_TOLERANCE &&
                        c.raceTime >= seen.raceTime - NET_FINISH_BEFORE_TOLERANCE;
    if (!p.claimRefused && agrees) {
      // Its own machine measured the crossing best; a best lap this machine did not see driven
      // is its own.
      NetFinishReport taken = c;
      if (std::fabs(float(c.bestLap) - float(seen.bestLap)) > NET_FINISH_TIME_TOLERANCE * 100.0f)
        taken.bestLap = seen.bestLap;
      HostTakeFinish(&p, taken);
      continue;
    }
    if (!p.claimRefused && (saw || now - p.claimSince > double(NET_FINISH_GRACE_SECONDS))) {
      p.claimRefused = true;
      if (saw)
        Note(
            "the finish %s reported (%.2f s, lap count %u) does not fit its crossing here "
            "(%.2f s, lap count %u, its states up to %.2f s late): refused, it is classified as "
            "seen here",
            p.choice.name, double(c.raceTime), c.laps, double(seen.raceTime), seen.laps,
            double(delay));
      else
        Note(
            "the finish %s reported (%.2f s, lap count %u) was not seen here within %u s: "
            "refused, it is classified as seen here",
            p.choice.name, double(c.raceTime), c.laps, NET_FINISH_GRACE_SECONDS);
    }
    if (p.claimRefused && saw) {
      seen.resultByte = c.resultByte;
      HostTakeFinish(&p, seen);
    }
  }
}

void NetSession::HostCheckResults() {
  HostJudgeFinishes();
  const int phase = m_hooks->TrackPhase();
  if (phase < 4 || phase > 6) return;
  // A car that sends no states is not waited for: it is classified as it stands. Nor is one
  // whose machine reported a finish this machine refused: that machine's race is over, and the
  // car is classified as seen here.
  uint32_t done = GetFinishedCount();
  for (uint32_t i = 0; i < m_peerCount; ++i)
    if (!m_peers[i].finished && (m_peers[i].claimRefused || m_hooks->CarAbsent(m_peers[i]))) ++done;
  if (done < m_peerCount + 1) return;
  HostSendResults();
}

bool NetSession::EndRaceNow() {
  if (m_role != NET_ROLE_HOST || m_phase != NET_PHASE_ACTIVE || !m_raceRunning ||
      m_raceState >= NET_RACE_RESULTS)
    return false;
  HostSendResults();
  return true;
}

void NetSession::HostSendResults() {
  NetResultEntry entries[NET_MAX_PLAYERS];
  uint32_t count = m_hooks->BuildResults(entries, NET_MAX_PLAYERS);
  if (count > NET_MAX_PLAYERS) count = NET_MAX_PLAYERS;
  uint32_t n = NetWrite_Results(m_buffer, entries, count);
  SendToAll(m_buffer, n);
  m_hooks->OnResultsDone();
  n = NetWrite_RaceState(m_buffer, NET_RACE_RESULTS);
  SendToAll(m_buffer, n);
  SetRaceState(NET_RACE_RESULTS);
}

void NetSession::HostSendOffsets(const NetPeer& peer, float answerTime) {
  uint32_t n = NetWrite_ClockAnswer(m_buffer, answerTime, peer.clockOffset);
  SendToChannel(peer.channel, m_buffer, n);
  n = NetWrite_PlayerOffset(m_buffer, peer.id, peer.clockOffset);
  SendToAll(m_buffer, n, peer.channel);
  n = NetWrite_PlayerOffset(m_buffer, m_ownId, m_ownOffset);
  SendToChannel(peer.channel, m_buffer, n);
  for (uint32_t i = 0; i < m_peerCount; ++i) {
    if (m_peers[i].id == peer.id) continue;
    n = NetWrite_PlayerOffset(m_buffer, m_peers[i].id, m_peers[i].clockOffset);
    SendToChannel(peer.channel, m_buffer, n);
  }
}

bool NetSession::OnHostMessage(int32_t channel, const uint8_t* data, uint32_t length,
                               bool datagram) {
  NetMessage m;
  if (!NetMessage_Parse(data, length, &m)) return false;
  if (m.type < NETMSG_CAR_CHOICE) return false;  // a host takes 14 to 23
  if (datagram != (m.type == NETMSG_CAR_STATE)) return false;
  NetPeer* peer = nullptr;
  uint32_t fromPort = 0;
  if (datagram) {
    peer = PeerById(m.carState.playerId);
    const VQNetAddress* from = m_udp->GetLastSender();
    // A car state counts only from the address and the port that player joined from, and
    // only when the car's referee takes it (below).
    if (peer == nullptr || from == nullptr || !SameBytes(*from, peer->datagramAddress))
      return false;
    // Outside a race no state counts, nor teaches the port: a sender there is not the game.
    if (!m_raceRunning) return false;
    fromPort = from->m_port;
    if (fromPort == peer->joinPort) {
      peer->joinPortHeard = true;
      peer->datagramAddress.m_port = fromPort;
    } else if (peer->joinPortHeard ||
               (peer->datagramLearned && fromPort != peer->datagramAddress.m_port)) {
      return false;  // another sender on the player's address
    }
  } else {
    peer = PeerByChannel(channel);
    if (peer == nullptr) return false;  // a refused connection waiting to close
    peer->lastMessage = Now();
  }
  const bool running = m_raceRunning;
  switch (m.type) {
    case NETMSG_CAR_CHOICE: {
      if (running || m.carChoice.playerId != peer->id) return false;
      // The roster's name is given once, with the join; later choices cannot change it.
      char name[NET_NAME_SIZE];
      bool renamed = false;
      if (!peer->carChosen) {
        uint32_t chosen = 0;
        for (uint32_t i = 0; i < m_peerCount; ++i) chosen += m_peers[i].carChosen ? 1 : 0;
        peer->lobbySlot = int32_t(chosen);
        HostRosterName(*peer, m.carChoice.name, name);
        // The reason the log gives is the one that applies: what the name lost, then whether
        // what was left is another player's or numbers one. A name only read from UTF-8 is the
        // name asked for.
        char asked[NET_NAME_SIZE], stem[NET_NAME_SIZE];
        const NetNameChange change = Net_CleanName(asked, m.carChoice.name, "", m_config.nameLook);
        renamed = std::strcmp(name, m.carChoice.name) != 0;
        const bool numbered = change != NET_NAME_EMPTY && RosterStem(*peer, asked, stem);
        if (numbered || change != NET_NAME_KEPT || std::strcmp(asked, name) != 0) {
          const bool held = change != NET_NAME_EMPTY && std::strcmp(asked, name) != 0;
          if (numbered)
            Note("player %u asked for the name \"%s\", the roster's numbering of %s, which another "
                 "player holds: it is %s",
                 peer->id, asked, stem, name);
          else if (change == NET_NAME_EMPTY)
            Note("player %u asked for no name: it is %s", peer->id, name);
          else if (change == NET_NAME_UNSHOWABLE && !held)
            Note("player %u asked for a name that cannot be shown as it is: it is %s", peer->id,
                 name);
          else if (change == NET_NAME_UNSHOWABLE)
            Note(
                "player %u asked for a name that cannot be shown as it is and as shown (\"%s\") "
                "another player holds: it is %s",
                peer->id, asked, name);
          else if (change == NET_NAME_BLANKS && !held)
            Note("player %u asked for a name with blanks at its ends or in a row: it is %s",
                 peer->id, name);
          else
            Note("player %u asked for the name \"%s\", which another player holds: it is %s",
                 peer->id, asked, name);
        }
      } else {
        Net_CopyText(name, sizeof name, peer->choice.name);
      }
      // A class or colour the race does not allow never reaches the others: the race's own
      // takes its place, and the player is told.
      NetCarChoice asked = m.carChoice;
      const char* replaced = m_hooks->CheckCarChoice(&m.carChoice);
      if (replaced != nullptr)
        Note("player %u asked for %s (class %u, colour %u, number %u): it races class %u, colour "
             "%u, number %u",
             peer->id, replaced, unsigned(asked.classIndex), unsigned(asked.skinIndex),
             unsigned(asked.carNumber), unsigned(m.carChoice.classIndex),
             unsigned(m.carChoice.skinIndex), unsigned(m.carChoice.carNumber));
      // Its joining, and its first "ready" in this lobby, are steps of the lobby: the others'
      // wait for the start counts from there.
      if (!peer->carChosen) m_lobbyStep = Now();
      if (m.carChoice.ready && !peer->readiedInLobby) {
        peer->readiedInLobby = true;
        m_lobbyStep = Now();
      }
      peer->choice = m.carChoice;
      Net_CopyText(peer->choice.name, sizeof peer->choice.name, name);
      peer->carChosen = true;
      // The player learns the name the others know it by (its own choice under its own id),
      // and the car it races.
      if (renamed || replaced != nullptr) {
        uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, peer->choice);
        SendToChannel(channel, m_buffer, n);
      }
      uint32_t n = NetWrite_CarChoice(m_buffer, NETMSG_HOST_CAR_CHOICE, peer->choice);
      SendToAll(m_buffer, n, channel);
      m_hooks->OnCarChoice(*peer);
      UpdateStartAllowed();
      return true;
    }
    case NETMSG_CAR_STATE: {
      if (!running) return false;
      // A state the car could not have come to is not taken: it neither moves the car here nor
      // goes to the others. From the player's own port it still shows that the player is
      // there (a car whose states are refused is not dropped for its silence). A client that
      // did not join from its datagram port gets its port from the first state taken.
      const bool ownPort = fromPort == peer->joinPort || peer->datagramLearned;
      peer->stateFromOwnPort = ownPort;
      const bool taken =
          m_hooks->TrackPhase() != 5 ? m_hooks->OnCarState(*peer, m.carState) : ownPort;
      if (taken && !ownPort) {
        peer->datagramAddress.m_port = fromPort;
        peer->datagramLearned = true;
      }
      if (ownPort || taken) peer->lastMessage = Now();
      if (!taken) return true;
      uint32_t n = NetWrite_CarState(m_buffer, NETMSG_HOST_CAR_STATE, m.carState);
      for (uint32_t i = 0; i < m_peerCount; ++i)
        if (&m_peers[i] != peer) SendDatagram(m_buffer, n, m_peers[i].datagramAddress);
      return true;
    }
    case NETMSG_SYNC_REQUEST:
      if (!running) return false;
      peer->syncRequested = true;
      peer->synced = false;
      peer->pingCount = 0;
      peer->pingOutstanding = false;
      peer->returnSum = 0.0f;
      peer->answerLead = NET_NO_ANSWER_LEAD;
      peer->clockOffset = 0.0f;
      return true;
    case NETMSG_RACE_LOADED:
      if (!running) return false;
      peer->loaded = peer->loadReported = true;
      return true;
    case NETMSG_CLIENT_LEAVES:
      return m.playerId == peer->id;  // the closing connection does the rest
    case NETMSG_PING_ANSWER: {
      if (!running || !peer->pingOutstanding) return false;
      const float now = m_hooks->RaceTime();
      const float back = now - peer->pingSentAt;
      peer->pingOutstanding = false;
      if (peer->pingCount >= NET_PINGS_PER_PLAYER) return true;
      peer->answerLead = std::min(peer->answerLead, now - m.time);
      if (peer->pingCount >= NET_PINGS_IGNORED) peer->returnSum += back;
      if (++peer->pingCount == NET_PINGS_PER_PLAYER) {
        // The mean round trip of the counted answers; the message that carries the host's
        // clock takes half of it, so half is what the client adds.
        const float meanTrip = peer->returnSum / float(NET_PINGS_PER_PLAYER - NET_PINGS_IGNORED);
        peer->clockOffset = meanTrip * 0.5f;
        peer->synced = true;
        // The host's race time when the last answer arrived, as the answers that nothing held
        // up place it: a host that reads the answer late (busy with other work) does not
        // pass its delay on to the client's clock.
        HostSendOffsets(*peer, std::min(now, m.time + peer->answerLead));
        m_hooks->OnClockOffset(peer->id, peer->clockOffset);
      }
      return true;
    }
    case NETMSG_RESCUE: {
      if (!running || m.rescue.playerId != peer->id) return false;
      // The others are told the placement this machine made of it; where that is not the place
      // the rescue claimed, its own machine too, whose car goes there.
      const NetRescueOutcome outcome = m_hooks->OnRescue(*peer, &m.rescue);
      if (outcome == NET_RESCUE_DROPPED) return true;
      uint32_t n = NetWrite_Rescue(m_buffer, NETMSG_HOST_RESCUE, m.rescue);
      SendToAll(m_buffer, n, outcome == NET_RESCUE_TAKEN ? channel : -1);
      return true;
    }
    case NETMSG_FINISHED:
      if (!running) return false;
      if (peer->finished || peer->finishClaimed) return true;
      if (!m_hooks->JudgesFinishes()) {
        HostTakeFinish(peer, m.finish);
        return true;
      }
      peer->finishClaimed = true;
      peer->claimRefused = false;
      peer->claimSince = FineNow();
      peer->claim = m.finish;
      HostJudgeFinishes();
      return true;
    case NETMSG_CHAT: {
      if (running || !HostTakeChat(peer)) return false;
      // The sender is the machine the line came from: its roster name (unique in the game) goes
      // before the line, whatever the line says; the line stays one printable line.
      Net_PrintableLine(m.chat, m_config.nameLook);
      if (!Net_HasText(m.chat, m_config.nameLook)) return false;  // an empty line says nothing
      UnmarkNames(m.chat);
      char line[NET_CHAT_SIZE];
      Net_FormatChat(line, sizeof line, peer->choice.name, m.chat);
      uint32_t n = NetWrite_Chat(m_buffer, line);
      SendToAll(m_buffer, n, channel);
      m_hooks->OnChat(peer->id, line);
      return true;
    }
    case NETMSG_KEEP_ALIVE: return true;
    default: return false;
  }
}

// ---- Client.

void NetSession::UpdateClient(float frameTime) {
  ReadDatagrams();
  if (m_phase != NET_PHASE_ACTIVE && m_phase != NET_PHASE_JOINING) return;
  if (Now() - m_lastSend > NET_KEEP_ALIVE_SECONDS && m_phase == NET_PHASE_ACTIVE) {
    uint32_t n = NetWrite_Empty(m_buffer, NETMSG_KEEP_ALIVE);
    SendToHost(m_buffer, n);
  }
  for (uint32_t i = 0; i < NET_READS_PER_FRAME && m_game != nullptr; ++i) {
    int32_t n = m_game->Receive(m_frame, m_frameCapacity);
    if (n == 0) break;
    if (n < 0) {
      // The host closed or vanished; before the welcome, the connection was never made.
      Finish(m_phase == NET_PHASE_JOINING ? NET_CLOSED_CONNECT_FAILED : NET_CLOSED_CONNECTION_LOST);
      return;
    }
    m_traffic.receivedBytes += uint32_t(n);
    ++m_traffic.receivedMessages;
    if (!OnClientMessage(m_frame, uint32_t(n), false)) ++m_traffic.droppedMessages;
    if (m_phase != NET_PHASE_ACTIVE && m_phase != NET_PHASE_JOINING) return;
  }
  // The welcome's limit is judged after what has arrived was read: a welcome that came while
  // this machine was busy (a long frame) counts.
  if (m_phase == NET_PHASE_JOINING && Now() - m_phaseStart > NET_JOIN_SECONDS &&
      m_phaseProgress > float(NET_JOIN_SECONDS)) {
    Finish(NET_CLOSED_CONNECT_FAILED);
    return;
  }
  UpdateRaceTimers(frameTime);
}

bool NetSession::OnClientMessage(const uint8_t* data, uint32_t length, bool datagram) {
  NetMessage m;
  if (!NetMessage_Parse(data, length, &m)) return false;
  if (m.type == NETMSG_BEACON) {
    // The host's first beacon shows the port its datagrams come from; from then on, that port
    // is the host's (anybody on the host's machine can send from another).
    const VQNetAddress* from = m_udp ? m_udp->GetLastSender() : nullptr;
    if (datagram && from && !m_hostPortKnown && std::memcmp(m.address, m_hostAddress, 4) == 0 &&
        SameBytes(*from, m_hostDatagram)) {
      m_hostDatagram.m_port = from->m_port;
      m_hostPortKnown = true;
    }
    return false;
  }
  const bool udpType = m.type == NETMSG_HOST_CAR_STATE || m.type == NETMSG_RACE_CLOCK;
  if (datagram != udpType) return false;
  if (datagram) {
    // Only the host's datagram socket sends race datagrams: its address and its port.
    const VQNetAddress* from = m_udp->GetLastSender();
    if (from == nullptr || !SameBytes(*from, m_hostDatagram) ||
        from->m_port != m_hostDatagram.m_port)
      return false;
  }
  if (m_phase == NET_PHASE_JOINING) {
    if (m.type == NETMSG_WELCOME) {
      m_ownChannel = m.channel;
      m_ownId = m.playerId;
      m_own.playerId = m_ownId;
      m_own.ready = false;
      m_phase = NET_PHASE_ACTIVE;
      // The host has its car choice already: the join carried it.
      m_hooks->OnJoined(m_ownId);
      return true;
    }
    if (m.type == NETMSG_REFUSAL) {
      m_hooks->OnRefused(m.reason);
      m_game->Shutdown();
      m_drainReason = NET_CLOSED_REFUSED;
      m_phase = NET_PHASE_DRAINING;
      m_phaseStart = Now();
      return true;
    }
    return false;
  }
  const bool running = m_raceRunning;
  switch (m.type) {
    case NETMSG_REFUSAL:
      // In the lobby: the host started a race without this player (it never got ready).
      if (running) return false;
      m_hooks->OnRefused(m.reason);
      m_game->Shutdown();
      m_drainReason = NET_CLOSED_REFUSED;
      m_phase = NET_PHASE_DRAINING;
      m_phaseStart = Now();
      return true;
    case NETMSG_HOST_CAR_CHOICE: {
      if (running) return false;
      const uint8_t id = m.carChoice.playerId;
      char name[NET_NAME_SIZE];
      Net_CleanName(name, m.carChoice.name, "?", m_config.nameLook);
      Net_CopyText(m.carChoice.name, sizeof m.carChoice.name, name);
      if (id == m_ownId) {
        // The host lists this player under another name (its own was taken).
        if (std::strcmp(m_own.name, name) == 0) return true;
        Net_CopyText(m_own.name, sizeof m_own.name, name);
        Note("the host lists this player as %s", name);
        return true;
      }
      NetPeer* peer = PeerById(id);
      if (peer == nullptr) {
        peer = AddPeer(id, -1);
        if (peer == nullptr) return false;  // the game cannot hold more players
        peer->lobbySlot = int32_t(m_peerCount) - 1;
        m_hooks->OnPeerJoined(*peer);
      }
      peer->choice = m.carChoice;
      peer->carChosen = true;
      m_hooks->OnCarChoice(*peer);
      return true;
    }
    case NETMSG_HOST_CAR_STATE: {
      if (!running) return false;
      NetPeer* peer = PeerById(m.carState.playerId);
      if (peer == nullptr) return false;
      if (m_hooks->TrackPhase() != 5) m_hooks->OnCarState(*peer, m.carState);
      return true;
    }
    case NETMSG_RACE_CLOCK: {
      if (!running) return false;
      TakeRaceClock(m.time + m_ownOffset);
      return true;
    }
    case NETMSG_PLAYER_LEFT:
      if (m.reason == NET_LEFT_HOST || m.playerId == m_ownId) {
        Finish(NET_CLOSED_HOST_LEFT);
        return true;
      }
      if (PeerById(m.playerId) == nullptr) return false;
      RemovePeer(m.playerId);
      return true;
    case NETMSG_RACE_STATE:
      switch (m.raceState) {
        case NET_RACE_SETUP:
          if (running) return false;
          for (uint32_t i = 0; i < m_peerCount && i < m.setup.playerCount; ++i)
            if (m_peers[i].id < m.setup.playerCount)
              m_peers[i].startSlot = m.setup.startSlots[m_peers[i].id];
          m_hooks->OnRaceSetup(m.setup);
          SetRaceState(NET_RACE_SETUP);
          return true;
        case NET_RACE_SYNCING:
          // The host restarted the race: nothing counts of this round's finish, and the race
          // waits for a new start once it is loaded again.
          if (!running) return false;
          m_ownFinished = false;
          SetRaceState(NET_RACE_SYNCING);
          m_hooks->OnRaceRestart();
          return true;
        case NET_RACE_START_SENT:
        case NET_RACE_RACING:
          if (!running) return false;
          if (m.raceState == NET_RACE_START_SENT) m_hooks->OnStartSequence(m.time);
          SetRaceState(m.raceState);
          return true;
        case NET_RACE_RESULTS:
          if (!running) return false;
          SetRaceState(NET_RACE_RESULTS);
          return true;
        case NET_RACE_LOBBY: SetRaceState(NET_RACE_LOBBY); return true;
        default: return false;
      }
    case NETMSG_LOBBY_SETTINGS:
      if (running) return false;
      m_lobby = m.lobby;
      m_hooks->OnLobbySettings(m.lobby);
      return true;
    case NETMSG_CLOCK_PING: {
      if (!running) return false;
      uint32_t n = NetWrite_PingAnswer(m_buffer, m_hooks->RaceTime());
      SendToHost(m_buffer, n);
      m_hooks->OnClockPingAnswered();
      return true;
    }
    case NETMSG_CLOCK_ANSWER:
      if (!running) return false;
      m_ownOffset = m.offset;
      m_hooks->OnHostClock(m.time, m.offset);
      m_hooks->SetRaceTime(m.time + m.offset);
      m_hooks->OnClockOffset(m_ownId, m.offset);
      return true;
    case NETMSG_HOST_RESCUE: {
      if (!running) return false;
      if (m.rescue.playerId == m_ownId) {
        m_hooks->OnPutBack(m.rescue);
        return true;
      }
      NetPeer* peer = PeerById(m.rescue.playerId);
      if (peer == nullptr) return false;
      m_hooks->OnRescue(*peer, &m.rescue);
      return true;
    }
    case NETMSG_RESULTS: {
      if (!running) return false;
      for (uint32_t i = 0; i < m.resultCount; ++i) {
        const NetResultEntry& e = m.results[i];
        if (e.playerId >= NET_MAX_PLAYERS) continue;
        const uint8_t id = uint8_t(e.playerId);
        if (id == m_ownId) {
          m_hooks->OnResult(nullptr, e);
        } else if (NetPeer* peer = PeerById(id)) {
          peer->resultByte = uint8_t(e.resultValue);
          peer->finished = true;
          m_hooks->OnResult(peer, e);
        }
        // An id nobody holds is ignored: it must never overwrite the own result.
      }
      m_hooks->OnResultsDone();
      return true;
    }
    case NETMSG_PLAYER_OFFSET: {
      if (!running) return false;
      if (m.playerId == m_ownId) return true;
      NetPeer* peer = PeerById(m.playerId);
      if (peer == nullptr) return false;
      peer->clockOffset = m.time;
      peer->synced = true;
      m_hooks->OnClockOffset(peer->id, m.time);
      return true;
    }
    case NETMSG_CHAT:
      if (running) return false;
      Net_PrintableLine(m.chat, m_config.nameLook);
      m_hooks->OnChat(NET_UNKNOWN_ID, m.chat);
      return true;
    case NETMSG_KEEP_ALIVE: return true;
    default: return false;  // a client takes 0 to 12, 22 and 23
  }
}

void NetSession::TakeRaceClock(float t) {
  const float off = t - m_hooks->RaceTime();
  if (std::fabs(off) <= NET_CLOCK_TOLERANCE) {
    m_clockFarSide = 0;
    return;
  }
  if (std::fabs(off) <= NET_CLOCK_JUMP_LIMIT) {
    m_clockFarSide = 0;
    m_hooks->SetRaceTime(t);
    return;
  }
  // Far off: a clock that jumped (a stray or forged datagram, one held up on its way) would
  // throw the race clock out, and its time would count as raced. One alone changes nothing;
  // another on the same side moves the clock toward it by the limit at most.
  const int side = off > 0.0f ? 1 : -1;
  if (m_clockFarSide != side) {
    m_clockFarSide = side;
    Note("a race clock %.2f s %s this machine's was set aside", double(std::fabs(off)),
         side > 0 ? "ahead of" : "behind");
    return;
  }
  m_hooks->SetRaceTime(m_hooks->RaceTime() + float(side) * NET_CLOCK_JUMP_LIMIT);
}
