/*
 * Wraps the host socket calls in g_VQwinsock in socket classes for the protocol layers. The base
 * VQSocket supplies failing defaults for every operation, handle release, single-handle polling
 * and a per-channel queue of bytes a peer has not yet taken. The TCP client and server sockets
 * never let new bytes overtake queued ones: each send first tries to drain the channel's queue
 * (WriteQueue), then writes directly or queues the remainder (SendInOrder). A socket gets its
 * address through SetAddress, goes live with Start, which reads that address through the stored
 * pointer, and ends with Close. Every failure leaves its code in g_VQerror, and m_flags plus
 * per-client flags record which channels may still send or receive.
 */
#include "Zentri/devices/network/VQSocket.h"

#include <cstring>
#include <new>

#include "Zentri/util/VQerror.h"

namespace hn = host::net;

namespace {

// Protocol 0 lets the system pick the default protocol for the socket type; it is passed for the
// datagram sockets too.
constexpr int kStreamProtocol = 0;
// A nonzero FIONBIO value turns non-blocking mode on.
constexpr uint32_t kNonBlocking = 1;

// Sets the handle's non-blocking mode; false with g_VQerror on failure.
bool SetNonBlocking(uintptr_t handle) {
  uint32_t value = kNonBlocking;
  if (g_VQwinsock.ioctlsocket(handle, hn::fionbio, &value) != 0) return VQnet_FailFromSocket();
  return true;
}

// Turns one boolean socket-level option on (value 1); used here for address reuse and broadcast.
// False with g_VQerror on failure.
bool SetOption(uintptr_t handle, int name) {
  int32_t on = 1;
  if (g_VQwinsock.setsockopt(handle, hn::sol_socket, name, reinterpret_cast<const char*>(&on),
                             sizeof(on)) != 0)
    return VQnet_FailFromSocket();
  return true;
}

// Records the socket error in g_VQerror and gives -1 for functions that return byte counts.
int32_t SocketFailCount() {
  VQnet_FailFromSocket();
  return -1;
}

// Reads the thread's last socket error, so it is only meaningful straight after the failed call,
// before any other socket call.
bool WouldBlock() { return g_VQwinsock.WSAGetLastError() == hn::wsa_error::would_block; }

// Errors that mean the peer has gone away rather than a local failure; callers turn them into
// VQSOCKET_PEER_CLOSED and VQERR_SOCKET_CLOSED.
bool ConnectionLost(int wsaError) {
  return wsaError == hn::wsa_error::connection_reset ||
         wsaError == hn::wsa_error::connection_aborted || wsaError == hn::wsa_error::shutdown ||
         wsaError == hn::wsa_error::not_connected;
}

// Fills a record from a network-order socket address; the host text goes into `text`.
void FillRecord(const hn::socket_address& from, VQNetAddress* record, char* text,
                uint32_t channel) {
  *record = VQNetAddress{};
  // The four address bytes are copied as they lie in memory, in network order; the port is
  // converted to host order below.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&from.address);
  for (int i = 0; i < 4; ++i) record->m_bytes[i] = b[i];
  // The record's m_host points into the caller's text buffer, so the record stays readable only
  // while that buffer lives.
  VQnet_FormatAddress(record, text);
  record->m_host = text;
  record->m_port = hn::net_to_host_short(from.port);
  record->m_channel = channel;
}

}  // namespace

// ---- Base.

VQSocket::VQSocket()
    : m_address(nullptr), m_flags(0), m_queue(nullptr), m_handle(VQNET_NO_SOCKET), m_timeout{} {}

// Derived destructors call Close first; this still releases any handle left and frees the queue.
VQSocket::~VQSocket() {
  CloseHandle(&m_handle);
  delete m_queue;
}

// True when the network library is loaded; otherwise false with VQERR_NOT_OPEN.
bool VQSocket::LibraryReady() { return VQnet_IsLoaded() || VQerror_Fail(VQERR_NOT_OPEN); }

bool VQSocket::CloseHandle(uintptr_t* handle) {
  // An absent handle counts as closed, so Close and the destructors may run one after the other
  // without failing.
  if (*handle == VQNET_NO_SOCKET) return true;
  uintptr_t h = *handle;
  *handle = VQNET_NO_SOCKET;  // released either way: a failed close leaves nothing to retry
  if (!VQnet_IsLoaded()) return VQerror_Fail(VQERR_NOT_OPEN);
  if (g_VQwinsock.closesocket(h) != 0) return VQnet_FailFromSocket();
  return true;
}

// Only the pointer is kept, so the record must stay valid until Start has read it. Refused while
// the socket is open.
bool VQSocket::SetAddress(const VQNetAddress* address) {
  if (m_flags & VQSOCKET_OPEN) return VQerror_Fail(VQERR_ALREADY_OPEN);
  m_address = address;
  // A zero timeout makes Poll and select return at once instead of waiting.
  m_timeout = hn::time_value{};
  return true;
}

// Operations a socket class does not offer.
bool VQSocket::HasCapability(uint32_t) { return false; }
// Default operations for socket classes that do not override them: counts give -1 and booleans
// false, each with VQERR_OPERATION_NOT_OFFERED.
int32_t VQSocket::SendTo(const void*, int32_t, const VQNetAddress*) {
  return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED);
}
int32_t VQSocket::SendToClient(const void*, int32_t, int32_t) {
  return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED);
}
int32_t VQSocket::Send(const void*, int32_t) {
  return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED);
}
bool VQSocket::Flush(int32_t) { return VQerror_Fail(VQERR_OPERATION_NOT_OFFERED); }
int32_t VQSocket::ReceiveFromClient(void*, int32_t, int32_t* client) {
  // The client index is set to -1 even on failure so callers never read a stale value.
  if (client) *client = -1;
  return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED);
}
int32_t VQSocket::Receive(void*, int32_t) { return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED); }
VQNetAddress* VQSocket::Accept() {
  // Unlike a server's Accept with nobody waiting (VQERR_NONE), this null comes with a real error
  // code.
  g_VQerror = VQERR_OPERATION_NOT_OFFERED;
  return nullptr;
}
bool VQSocket::CloseClient(int32_t) { return VQerror_Fail(VQERR_OPERATION_NOT_OFFERED); }
bool VQSocket::Shutdown() { return VQerror_Fail(VQERR_OPERATION_NOT_OFFERED); }
bool VQSocket::ShutdownClient(int32_t) { return VQerror_Fail(VQERR_OPERATION_NOT_OFFERED); }

uint16_t VQSocket::GetLocalPort() const {
  return m_handle == VQNET_NO_SOCKET ? 0 : hn::local_port(m_handle);
}

// Polls one handle for reading or, with forWrite, for writing, waiting at most m_timeout: 1 when
// ready, 0 when not yet, -1 with g_VQerror on a select failure.
int VQSocket::Poll(uintptr_t handle, bool forWrite) {
  hn::socket_set set;
  hn::set_add(&set, handle);
  int rc = g_VQwinsock.select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr,
                              &m_timeout);
  if (rc < 0) {
    VQnet_FailFromSocket();
    return -1;
  }
  return g_VQwinsock.WSAFDIsSet(handle, &set) ? 1 : 0;
}

// Sends the channel's queued pieces front to back while the socket stays writable. True once the
// queue is empty; false with VQERR_SEND_INCOMPLETE when the peer takes no more (not writable,
// would block, or a short send whose progress is recorded with Consume), or false with the socket
// error.
bool VQSocket::WriteQueue(uint32_t channel, uintptr_t handle) {
  if (m_queue == nullptr || m_queue->IsEmpty(channel)) return true;
  while (!m_queue->IsEmpty(channel)) {
    int ready = Poll(handle, true);
    if (ready < 0) return false;
    if (ready == 0) return VQerror_Fail(VQERR_SEND_INCOMPLETE);
    const uint8_t* data;
    uint32_t length;
    m_queue->Peek(channel, &data, &length);
    int sent =
        g_VQwinsock.send(handle, reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (sent < 0) {
      if (WouldBlock()) return VQerror_Fail(VQERR_SEND_INCOMPLETE);
      return VQnet_FailFromSocket();
    }
    if (static_cast<uint32_t>(sent) < length) {
      m_queue->Consume(channel, length - static_cast<uint32_t>(sent));
      return VQerror_Fail(VQERR_SEND_INCOMPLETE);
    }
    m_queue->Dequeue(channel);
  }
  return true;
}

// Sends one message behind whatever the channel already has queued and returns length once every
// byte is either on the wire or queued. Example: empty queue, 100 bytes, send takes 60: *written
// is 60, the other 40 go to the queue, result 100. When the queue still holds bytes, nothing is
// sent and *written stays -1.
int32_t VQSocket::SendInOrder(uint32_t channel, uintptr_t handle, const void* data, int32_t length,
                              VQQueueBuffer** shared, int32_t* written) {
  if (written) *written = -1;
  // What waits goes first; a peer that takes nothing more is not a failure here.
  if (!m_queue->IsEmpty(channel) && !WriteQueue(channel, handle) &&
      g_VQerror != VQERR_SEND_INCOMPLETE)
    return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t sent = 0;
  // Checked again after the drain attempt: only with nothing waiting may new bytes go straight to
  // the socket without overtaking queued ones.
  if (m_queue->IsEmpty(channel)) {
    int ready = Poll(handle, true);
    if (ready < 0) return -1;
    if (ready > 0) {
      int rc = g_VQwinsock.send(handle, reinterpret_cast<const char*>(bytes), length, 0);
      if (rc < 0 && !WouldBlock()) {
        VQnet_FailFromSocket();
        return -1;
      }
      // A would-block send counts as 0 bytes written, so the whole message is queued.
      sent = rc < 0 ? 0 : static_cast<uint32_t>(rc);
      if (written) *written = static_cast<int32_t>(sent);
    }
  } else if (m_queue->QueuedBytes(channel) + static_cast<uint64_t>(length) > VQNET_QUEUE_LIMIT) {
    g_VQerror = VQERR_SEND_INCOMPLETE;
    return -1;
  }
  if (sent < static_cast<uint32_t>(length)) {
    // The rest of a partial send must follow the bytes already on the wire, so it cannot
    // share a broadcast copy that starts at the message's first byte.
    VQQueueBuffer* own = nullptr;
    VQQueueBuffer** use = (sent == 0 && shared != nullptr) ? shared : &own;
    if (!m_queue->EnqueueShared(channel, bytes + sent, static_cast<uint32_t>(length) - sent, use)) {
      // Nothing of the message went out, so the stream is still consistent; only this message is
      // lost.
      if (sent == 0) return -1;
      // Part of the message is on the wire and the rest cannot be kept: the stream is broken.
      m_flags |= VQSOCKET_PEER_CLOSED;
      return -1;
    }
  }
  return length;
}

// One poll and at most one recv: the byte count, 0 when nothing waits, or -1. An orderly close
// (recv gives 0) or a lost connection sets VQSOCKET_PEER_CLOSED in *flags with
// VQERR_SOCKET_CLOSED.
int32_t VQSocket::ReceiveStream(uintptr_t handle, uint32_t* flags, void* buffer, int32_t length) {
  int ready = Poll(handle, false);
  if (ready <= 0) return ready;
  int rc = g_VQwinsock.recv(handle, static_cast<char*>(buffer), length, 0);
  if (rc > 0) return rc;
  if (rc == 0 || ConnectionLost(g_VQwinsock.WSAGetLastError())) {
    *flags |= VQSOCKET_PEER_CLOSED;
    g_VQerror = VQERR_SOCKET_CLOSED;
    return -1;
  }
  // Readable by poll yet would block: treated as no data rather than a failure.
  if (WouldBlock()) return 0;
  VQnet_FailFromSocket();
  return -1;
}

// ---- TCP client.

VQTcpClientSocket::VQTcpClientSocket() { m_queue = new (std::nothrow) VQChannelQueue(1); }

// Closes before the base destructor frees the queue that Close clears.
VQTcpClientSocket::~VQTcpClientSocket() { Close(); }

// Makes a stream handle and, when bindLocal, binds it to m_localPort on any local address. A
// failed bind closes the handle and returns false.
bool VQTcpClientSocket::MakeHandle(bool bindLocal) {
  m_handle = g_VQwinsock.socket(hn::af_inet, hn::sock_stream, kStreamProtocol);
  if (m_handle == VQNET_NO_SOCKET) return VQnet_FailFromSocket();
  if (!bindLocal) return true;
  const VQNetAddress any = VQnet_MakeAddress(0, 0, 0, 0, m_localPort);
  hn::socket_address local;
  if (VQnet_BuildSocketAddress(&any, &local) &&
      g_VQwinsock.bind(m_handle, &local, sizeof(local)) == 0)
    return true;
  CloseHandle(&m_handle);
  return false;
}

bool VQTcpClientSocket::Start() {
  if (m_flags & VQSOCKET_OPEN) return VQerror_Fail(VQERR_ALREADY_OPEN);
  if (!LibraryReady()) return false;
  if (m_queue == nullptr || m_queue->ChannelCount() == 0) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  hn::socket_address target;
  if (!VQnet_BuildSocketAddress(m_address, &target)) return false;
  // From the chosen local port first, then from any port.
  bool ok = false;
  // Example: m_localPort 5000: attempt 0 binds port 5000, and if making the handle or connecting
  // fails, attempt 1 retries from any port. m_localPort 0: only attempt 1 runs. m_fromLocalPort
  // keeps which attempt ran last.
  for (int attempt = m_localPort != 0 ? 0 : 1; attempt < 2 && !ok; ++attempt) {
    m_fromLocalPort = attempt == 0;
    if (!MakeHandle(m_fromLocalPort)) {
      if (m_fromLocalPort) continue;
      return false;
    }
    // Non-blocking is set before connect so connect returns at once and the connection completes
    // later.
    if (m_flags & VQSOCKET_CONNECT_IN_BACKGROUND) {
      // A connection under way is "would block" (Windows Sockets) or "in progress" (POSIX).
      ok = SetNonBlocking(m_handle);
      if (ok && g_VQwinsock.connect(m_handle, &target, sizeof(target)) != 0) {
        const int error = g_VQwinsock.WSAGetLastError();
        if (error != hn::wsa_error::would_block && error != hn::wsa_error::in_progress)
          ok = VQnet_FailFromSocket();
      }
    } else {
      // A blocking connect first, then non-blocking mode for all later I/O; the middle call
      // records the connect error and yields false.
      ok =
          (g_VQwinsock.connect(m_handle, &target, sizeof(target)) == 0 || VQnet_FailFromSocket()) &&
          SetNonBlocking(m_handle);
    }
    if (!ok) {
      // Saved because closing the handle may overwrite g_VQerror.
      int32_t error = g_VQerror;
      CloseHandle(&m_handle);
      g_VQerror = error;
    }
  }
  // Reports the error of the last attempt.
  if (!ok) return VQerror_Fail(g_VQerror);
  m_queue->SetActive(0, true);
  m_flags = VQSOCKET_OPEN;
  return true;
}

// Releases the handle, drops queued bytes unsent and deactivates channel 0; the result is that of
// releasing the handle.
bool VQTcpClientSocket::Close() {
  bool ok = CloseHandle(&m_handle);
  if (m_queue) {
    m_queue->Clear(0);
    m_queue->SetActive(0, false);
  }
  m_flags = 0;
  return ok;
}

int32_t VQTcpClientSocket::Send(const void* data, int32_t length) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (m_flags & (VQSOCKET_SHUT_DOWN | VQSOCKET_PEER_CLOSED))
    return VQnet_FailCount(VQERR_SOCKET_CLOSED);
  if (length < 0 || (data == nullptr && length > 0)) return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  if (length == 0) return 0;
  int32_t written = -1;
  int32_t rc = SendInOrder(0, m_handle, data, length, nullptr, &written);
  // Marking the peer closed makes later sends and receives fail at once with VQERR_SOCKET_CLOSED.
  if (rc < 0 && g_VQerror == VQERR_SOCKET_CLOSED) m_flags |= VQSOCKET_PEER_CLOSED;
  // The bytes written now; 0 when all of them wait in the queue.
  return rc < 0 ? rc : (written < 0 ? 0 : written);
}

// Receiving stays possible after Shutdown, which only closes the send side; only a peer close
// stops it.
int32_t VQTcpClientSocket::Receive(void* buffer, int32_t length) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (m_flags & VQSOCKET_PEER_CLOSED) return VQnet_FailCount(VQERR_SOCKET_CLOSED);
  if (length < 0 || (buffer == nullptr && length > 0))
    return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  // Queued output is pushed out on each receive; its result is ignored so a peer that is not
  // reading never keeps this side from reading.
  if (!(m_flags & VQSOCKET_SHUT_DOWN) && !m_queue->IsEmpty(0)) WriteQueue(0, m_handle);
  return ReceiveStream(m_handle, &m_flags, buffer, length);
}

// The argument is ignored: a client has one channel. After Shutdown, bytes still queued can no
// longer go out, hence VQERR_SYSTEM.
bool VQTcpClientSocket::Flush(int32_t) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQerror_Fail(VQERR_SOCKET_NOT_STARTED);
  if ((m_flags & VQSOCKET_SHUT_DOWN) && !m_queue->IsEmpty(0)) return VQerror_Fail(VQERR_SYSTEM);
  return WriteQueue(0, m_handle);
}

// Idempotent once shut down. Queued bytes must drain fully first; a false with
// VQERR_SEND_INCOMPLETE leaves the send side open for a later call. Only sending ends; receives
// still work.
bool VQTcpClientSocket::Shutdown() {
  if (!(m_flags & VQSOCKET_OPEN)) return VQerror_Fail(VQERR_CONNECTION_STATE);
  if (m_flags & VQSOCKET_SHUT_DOWN) return true;
  // After a peer close the queue is dropped, so the drain below finds nothing to send.
  if (m_flags & VQSOCKET_PEER_CLOSED) m_queue->Clear(0);  // nobody left to take it
  if (!WriteQueue(0, m_handle)) return false;
  if (g_VQwinsock.shutdown(m_handle, hn::sd_send) != 0) return VQnet_FailFromSocket();
  m_flags |= VQSOCKET_SHUT_DOWN;
  m_queue->SetActive(0, false);
  return true;
}

// ---- TCP server.

VQTcpServerSocket::VQTcpServerSocket()
    : m_clientAddresses{}, m_clientTexts{}, m_clientFlags{}, m_clientCount(0), m_scanStart(0) {
  for (uintptr_t& c : m_clients) c = VQNET_NO_SOCKET;
  // One queue channel per client slot; nothrow leaves it null on failure, which Start reports as
  // out of memory.
  m_queue = new (std::nothrow) VQChannelQueue(VQNET_SERVER_CHANNELS);
}

VQTcpServerSocket::~VQTcpServerSocket() { Close(); }

// Besides the base checks, forgets every client slot and restarts the round-robin scan; it runs
// only while the socket is not open.
bool VQTcpServerSocket::SetAddress(const VQNetAddress* address) {
  if (!VQSocket::SetAddress(address)) return false;
  for (uint32_t& f : m_clientFlags) f = 0;
  m_clientCount = 0;
  m_scanStart = 0;
  return true;
}

// Only a range check; it does not tell whether the slot holds a client.
bool VQTcpServerSocket::ValidClient(int32_t client) const {
  return client >= 0 && static_cast<uint32_t>(client) < VQNET_SERVER_CHANNELS;
}

uint32_t VQTcpServerSocket::GetClientFlags(int32_t client) const {
  return ValidClient(client) ? m_clientFlags[client] : 0;
}

// Listening socket: address reuse lets a restarted server bind a port still held by old
// connections, and non-blocking mode keeps accept from waiting.
bool VQTcpServerSocket::Start() {
  if (m_flags & VQSOCKET_OPEN) return VQerror_Fail(VQERR_ALREADY_OPEN);
  if (!LibraryReady()) return false;
  if (m_queue == nullptr || m_queue->ChannelCount() == 0) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  hn::socket_address local;
  if (!VQnet_BuildSocketAddress(m_address, &local)) return false;
  m_handle = g_VQwinsock.socket(hn::af_inet, hn::sock_stream, kStreamProtocol);
  if (m_handle == VQNET_NO_SOCKET) return VQnet_FailFromSocket();
  bool ok = SetOption(m_handle, hn::so_reuseaddr) &&
            (g_VQwinsock.bind(m_handle, &local, sizeof(local)) == 0 || VQnet_FailFromSocket()) &&
            (g_VQwinsock.listen(m_handle, VQNET_SERVER_BACKLOG) == 0 || VQnet_FailFromSocket()) &&
            SetNonBlocking(m_handle);
  if (!ok) {
    int32_t error = g_VQerror;
    CloseHandle(&m_handle);
    return VQerror_Fail(error);
  }
  m_flags = VQSOCKET_OPEN;
  return true;
}

// Frees the slot and empties its queue; the handle is not closed here, so callers close it first.
void VQTcpServerSocket::ForgetClient(uint32_t slot) {
  m_clientFlags[slot] = 0;
  m_queue->Clear(slot);
  m_queue->SetActive(slot, false);
  if (m_clientCount > 0) --m_clientCount;
}

// Null with VQERR_NONE when nobody is waiting, so callers tell "no client yet" from a failure by
// g_VQerror.
VQNetAddress* VQTcpServerSocket::Accept() {
  if (!(m_flags & VQSOCKET_OPEN) || m_handle == VQNET_NO_SOCKET) {
    g_VQerror = VQERR_SOCKET_NOT_STARTED;
    return nullptr;
  }
  int ready = Poll(m_handle, false);
  if (ready < 0) return nullptr;
  if (ready == 0) {
    g_VQerror = VQERR_NONE;
    return nullptr;
  }
  hn::socket_address peer;
  int peerLength = sizeof(peer);
  uintptr_t handle = g_VQwinsock.accept(m_handle, &peer, &peerLength);
  if (handle == VQNET_NO_SOCKET) {
    if (WouldBlock()) {  // the peer gave up between poll and accept
      g_VQerror = VQERR_NONE;
      return nullptr;
    }
    VQnet_FailFromSocket();
    return nullptr;
  }
  uint32_t slot = VQNET_SERVER_CHANNELS;
  // The first slot without VQSOCKET_OPEN is taken, only while fewer than VQNET_MAX_CLIENTS are
  // connected. Example: slots 0 and 2 in use: the new client gets slot 1.
  if (m_clientCount < VQNET_MAX_CLIENTS) {
    for (uint32_t i = 0; i < VQNET_SERVER_CHANNELS && slot == VQNET_SERVER_CHANNELS; ++i)
      if (!(m_clientFlags[i] & VQSOCKET_OPEN)) slot = i;
  }
  if (slot == VQNET_SERVER_CHANNELS) {
    // Refused: the peer sees its connection closed instead of waiting unserved.
    CloseHandle(&handle);
    g_VQerror = VQERR_SERVER_NO_SLOT;
    return nullptr;
  }
  // Non-blocking so sends and receives on this client never wait.
  if (!SetNonBlocking(handle)) {
    int32_t error = g_VQerror;
    CloseHandle(&handle);
    g_VQerror = error;
    return nullptr;
  }
  m_clients[slot] = handle;
  m_clientFlags[slot] = VQSOCKET_OPEN;
  FillRecord(peer, &m_clientAddresses[slot], m_clientTexts[slot], slot);
  ++m_clientCount;
  m_queue->Clear(slot);
  m_queue->SetActive(slot, true);
  // Points into m_clientAddresses, so it is overwritten when the slot is reused.
  return &m_clientAddresses[slot];
}

// Tries to write the queue of each client whose flags are exactly VQSOCKET_OPEN; a lost connection
// marks that client closed. g_VQerror is restored so the pump's incomplete sends do not show in
// the caller's result.
void VQTcpServerSocket::PumpQueues() {
  int32_t error = g_VQerror;
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c) {
    if (m_queue->IsEmpty(c) || m_clientFlags[c] != VQSOCKET_OPEN) continue;
    if (!WriteQueue(c, m_clients[c]) && g_VQerror == VQERR_SOCKET_CLOSED)
      m_clientFlags[c] |= VQSOCKET_PEER_CLOSED;
  }
  g_VQerror = error;
}

int32_t VQTcpServerSocket::Send(const void* data, int32_t length) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (length < 0 || (data == nullptr && length > 0)) return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  // With no clients nothing is sent and the result is 0.
  if (m_clientCount == 0 || length == 0) return 0;
  // Handed to each client's SendInOrder as the shared copy for clients that must queue the whole
  // message.
  VQQueueBuffer* shared = nullptr;
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c) {
    if (m_clientFlags[c] != VQSOCKET_OPEN) continue;  // open, not shut down, peer still there
    // One client's failure ends only that client's stream; the others still get the message.
    if (SendInOrder(c, m_clients[c], data, length, &shared) < 0) {
      m_clientFlags[c] |= VQSOCKET_PEER_CLOSED;
      m_queue->Clear(c);
    }
  }
  // The full length, even when some or all clients failed; failed clients are marked closed.
  return length;
}

// Example with 100 bytes: send takes 60, result 60; all queued, result 100 (the client socket
// gives 0 then).
int32_t VQTcpServerSocket::SendToClient(const void* data, int32_t length, int32_t client) {
  if (!ValidClient(client) || !(m_clientFlags[client] & VQSOCKET_OPEN))
    return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (m_clientFlags[client] & (VQSOCKET_SHUT_DOWN | VQSOCKET_PEER_CLOSED))
    return VQnet_FailCount(VQERR_SOCKET_CLOSED);
  if (length < 0 || (data == nullptr && length > 0)) return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  if (length == 0) return 0;
  int32_t written = -1;
  int32_t rc = SendInOrder(static_cast<uint32_t>(client), m_clients[client], data, length, nullptr,
                           &written);
  if (rc < 0 && g_VQerror == VQERR_SOCKET_CLOSED) m_clientFlags[client] |= VQSOCKET_PEER_CLOSED;
  // Written at once: the bytes the send took (the rest waits in the queue); all queued: length.
  return rc < 0 ? rc : (written < 0 ? length : written);
}

// One select over every live client, then one recv from the first readable client from m_scanStart
// on. Example: m_scanStart 2, clients 1 and 3 readable: client 3 is read and the next scan starts
// behind it, so client 1 comes before client 3 next time.
int32_t VQTcpServerSocket::ReceiveFromClient(void* buffer, int32_t length, int32_t* client) {
  if (client) *client = -1;
  // After Shutdown the server is no longer open, yet clients still connected can be read.
  if (!(m_flags & VQSOCKET_OPEN) && m_clientCount == 0)
    return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (m_clientCount == 0) return VQnet_FailCount(VQERR_NO_CLIENTS);
  if (length < 0 || (buffer == nullptr && length > 0))
    return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  PumpQueues();
  hn::socket_set readable;
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c)
    if ((m_clientFlags[c] & VQSOCKET_OPEN) && !(m_clientFlags[c] & VQSOCKET_PEER_CLOSED))
      hn::set_add(&readable, m_clients[c]);
  // No live client to wait on: nothing to read.
  if (readable.count == 0) return 0;
  int rc = g_VQwinsock.select(0, &readable, nullptr, nullptr, &m_timeout);
  if (rc < 0) return SocketFailCount();
  if (rc == 0) return 0;
  for (uint32_t n = 0; n < VQNET_SERVER_CHANNELS; ++n) {
    uint32_t c = (m_scanStart + n) % VQNET_SERVER_CHANNELS;
    if (!(m_clientFlags[c] & VQSOCKET_OPEN) || (m_clientFlags[c] & VQSOCKET_PEER_CLOSED)) continue;
    if (!g_VQwinsock.WSAFDIsSet(m_clients[c], &readable)) continue;
    if (client) *client = static_cast<int32_t>(c);
    // The next scan starts behind this client: readable clients take their turns.
    m_scanStart = (c + 1) % VQNET_SERVER_CHANNELS;
    int got = g_VQwinsock.recv(m_clients[c], static_cast<char*>(buffer), length, 0);
    if (got > 0) return got;
    if (got == 0 || ConnectionLost(g_VQwinsock.WSAGetLastError())) {
      m_clientFlags[c] |= VQSOCKET_PEER_CLOSED;
      return VQnet_FailCount(VQERR_SOCKET_CLOSED);
    }
    if (WouldBlock()) return 0;
    return SocketFailCount();
  }
  return 0;
}

// Servers read only through ReceiveFromClient, which names the client.
int32_t VQTcpServerSocket::Receive(void*, int32_t) {
  return VQnet_FailCount(VQERR_OPERATION_NOT_OFFERED);
}

// VQNET_FLUSH_ALL writes every open client's queue and is false if any of them failed, with
// g_VQerror from the last failure; any other value names one client.
bool VQTcpServerSocket::Flush(int32_t which) {
  if (which != VQNET_FLUSH_ALL) {
    if (!ValidClient(which)) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
    if (!(m_clientFlags[which] & VQSOCKET_OPEN)) return VQerror_Fail(VQERR_SOCKET_NOT_STARTED);
    return WriteQueue(static_cast<uint32_t>(which), m_clients[which]);
  }
  bool ok = true;
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c)
    if ((m_clientFlags[c] & VQSOCKET_OPEN) && !WriteQueue(c, m_clients[c])) ok = false;
  return ok;
}

// The listening socket is closed first, so no new clients arrive; if that fails nothing else is
// shut down. Then each open client not yet shut down is half-closed. Send now fails as not
// started, while ReceiveFromClient still serves remaining clients.
bool VQTcpServerSocket::Shutdown() {
  if (!CloseHandle(&m_handle)) return false;
  m_flags = 0;
  bool ok = true;
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c)
    if ((m_clientFlags[c] & VQSOCKET_OPEN) && !(m_clientFlags[c] & VQSOCKET_SHUT_DOWN) &&
        !ShutdownClient(static_cast<int32_t>(c)))
      ok = false;
  return ok;
}

bool VQTcpServerSocket::ShutdownClient(int32_t client) {
  if (!ValidClient(client) || !(m_clientFlags[client] & VQSOCKET_OPEN))
    return VQerror_Fail(VQERR_SOCKET_NOT_STARTED);
  if (m_clientFlags[client] & VQSOCKET_SHUT_DOWN) return true;
  // Queued bytes go out first; a peer that does not take them yet keeps the side open.
  if (!(m_clientFlags[client] & VQSOCKET_PEER_CLOSED) && !m_queue->IsEmpty(client)) {
    if (!WriteQueue(static_cast<uint32_t>(client), m_clients[client])) return false;
  }
  // A connection already lost still counts as shut down.
  if (g_VQwinsock.shutdown(m_clients[client], hn::sd_send) != 0 &&
      !ConnectionLost(g_VQwinsock.WSAGetLastError()))
    return VQnet_FailFromSocket();
  m_clientFlags[client] |= VQSOCKET_SHUT_DOWN;
  m_queue->SetActive(static_cast<uint32_t>(client), false);
  return true;
}

// Closes the client whatever its state; when its flags are not exactly VQSOCKET_FINISHED,
// g_VQerror is set to VQERR_CONNECTION_STATE as a note, while the result depends only on releasing
// the handle.
bool VQTcpServerSocket::CloseClient(int32_t client) {
  if (!ValidClient(client) || !(m_clientFlags[client] & VQSOCKET_OPEN))
    return VQerror_Fail(VQERR_SOCKET_NOT_STARTED);
  if (m_clientFlags[client] != VQSOCKET_FINISHED) g_VQerror = VQERR_CONNECTION_STATE;
  bool ok = CloseHandle(&m_clients[client]);
  ForgetClient(static_cast<uint32_t>(client));
  return ok;
}

// Closes the listening socket and every client, dropping their queued bytes; false when any handle
// failed to close.
bool VQTcpServerSocket::Close() {
  bool ok = CloseHandle(&m_handle);
  for (uint32_t c = 0; c < VQNET_SERVER_CHANNELS; ++c) {
    if (!(m_clientFlags[c] & VQSOCKET_OPEN)) continue;
    if (!CloseHandle(&m_clients[c])) ok = false;
    ForgetClient(c);
  }
  m_clientCount = 0;
  m_flags = 0;
  return ok;
}

// ---- UDP.

int32_t VQnet_SendDatagram(uintptr_t handle, const void* data, int32_t length,
                           const hn::socket_address& to) {
  if (length < 0 || (data == nullptr && length > 0)) return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  int rc = g_VQwinsock.sendto(handle, static_cast<const char*>(data), length, 0, &to, sizeof(to));
  if (rc < 0) return SocketFailCount();
  return rc;
}

// Reports VQERR_UNSUPPORTED_OPERATION, where the base gives false without setting an error.
bool VQUdpSendSocket::HasCapability(uint32_t) { return VQerror_Fail(VQERR_UNSUPPORTED_OPERATION); }

// The default target is built once here; Send always uses that copy. Broadcast is enabled so the
// target may be a broadcast address.
bool VQUdpSendSocket::Start() {
  if (m_flags & VQSOCKET_OPEN) return VQerror_Fail(VQERR_ALREADY_OPEN);
  if (!LibraryReady()) return false;
  if (!VQnet_BuildSocketAddress(m_address, &m_target)) return false;
  m_handle = g_VQwinsock.socket(hn::af_inet, hn::sock_dgram, kStreamProtocol);
  if (m_handle == VQNET_NO_SOCKET) return VQnet_FailFromSocket();
  if (!SetOption(m_handle, hn::so_broadcast)) {
    int32_t error = g_VQerror;
    CloseHandle(&m_handle);
    return VQerror_Fail(error);
  }
  m_flags = VQSOCKET_OPEN;
  return true;
}

bool VQUdpSendSocket::Close() {
  m_flags = 0;
  return CloseHandle(&m_handle);
}

int32_t VQUdpSendSocket::Send(const void* data, int32_t length) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  return VQnet_SendDatagram(m_handle, data, length, m_target);
}

// A null address sends to the default target given at Start.
int32_t VQUdpSendSocket::SendTo(const void* data, int32_t length, const VQNetAddress* address) {
  if (address == nullptr) return Send(data, length);
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  hn::socket_address to;
  if (!VQnet_BuildSocketAddress(address, &to)) return -1;
  return VQnet_SendDatagram(m_handle, data, length, to);
}

bool VQUdpReceiveSocket::HasCapability(uint32_t) {
  return VQerror_Fail(VQERR_UNSUPPORTED_OPERATION);
}

// Binds to the local address, non-blocking so Receive returns at once, with broadcast enabled for
// replies and broadcast traffic.
bool VQUdpReceiveSocket::Start() {
  if (m_flags & VQSOCKET_OPEN) return VQerror_Fail(VQERR_ALREADY_OPEN);
  if (!LibraryReady()) return false;
  if (!VQnet_BuildSocketAddress(m_address, &m_local)) return false;
  m_handle = g_VQwinsock.socket(hn::af_inet, hn::sock_dgram, kStreamProtocol);
  if (m_handle == VQNET_NO_SOCKET) return VQnet_FailFromSocket();
  bool ok =
      (g_VQwinsock.bind(m_handle, &m_local, sizeof(m_local)) == 0 || VQnet_FailFromSocket()) &&
      SetNonBlocking(m_handle) && SetOption(m_handle, hn::so_broadcast);
  if (!ok) {
    int32_t error = g_VQerror;
    CloseHandle(&m_handle);
    return VQerror_Fail(error);
  }
  m_flags = VQSOCKET_OPEN;
  return true;
}

bool VQUdpReceiveSocket::Close() {
  m_flags = 0;
  return CloseHandle(&m_handle);
}

// At most one datagram per call: its length, 0 when none waits, or -1. A datagram larger than the
// buffer gives VQERR_BUFFER_TOO_SMALL. The sender record changes only on success.
int32_t VQUdpReceiveSocket::Receive(void* buffer, int32_t length) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  if (length < 0 || (buffer == nullptr && length > 0))
    return VQnet_FailCount(VQERR_INVALID_ARGUMENT);
  int ready = Poll(m_handle, false);
  if (ready <= 0) return ready;
  hn::socket_address from;
  int fromLength = sizeof(from);
  int rc =
      g_VQwinsock.recvfrom(m_handle, static_cast<char*>(buffer), length, 0, &from, &fromLength);
  if (rc < 0) {
    if (WouldBlock()) return 0;
    if (g_VQwinsock.WSAGetLastError() == hn::wsa_error::message_size)
      return VQnet_FailCount(VQERR_BUFFER_TOO_SMALL);
    return SocketFailCount();
  }
  FillRecord(from, &m_lastSender, m_lastSenderText, 0);
  return rc;
}

// Replies go out from the bound receive port; unlike the send socket there is no default target,
// so address is required.
int32_t VQUdpReceiveSocket::SendTo(const void* data, int32_t length, const VQNetAddress* address) {
  if (!(m_flags & VQSOCKET_OPEN)) return VQnet_FailCount(VQERR_SOCKET_NOT_STARTED);
  hn::socket_address to;
  if (!VQnet_BuildSocketAddress(address, &to)) return -1;
  return VQnet_SendDatagram(m_handle, data, length, to);
}
