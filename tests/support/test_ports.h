// Ports on 127.0.0.1 for the network tests, from one allocator shared by every test process of
// the machine (every test of a ctest run, and of other runs beside it).
//
// A test that hands a port to another program (a game that hosts on it, a port nobody may
// listen on) cannot hold the port itself until that program binds it: a free port found by
// binding and releasing it could be found free by another test in the meantime. Each port is
// therefore reserved by a lock on its byte of one lock file in /tmp (not TMPDIR, which a run may
// set for itself): no other test process can reserve it while the reserving process lives, and
// the system lets the lock go when that process ends, however it ends. The ports come from below
// the system's range of ephemeral ports (32768 on), which outgoing connections take their ports
// from.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace vqtest {

namespace detail {

inline constexpr uint32_t kFirstTestPort = 20000;
inline constexpr uint32_t kTestPorts = 12000;  // 20000 to 31999

// Whether a socket of the type can bind 127.0.0.1:port now.
inline bool CanBind(int type, uint32_t port) {
  const int s = ::socket(AF_INET, type, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

struct PortLocks {
  std::mutex mutex;
  int fd = -2;               // the lock file, open for the process's life (-1: it cannot be)
  std::set<uint32_t> taken;  // this process's reservations (its own locks do not stop it)
  uint32_t next = 0;
};

inline PortLocks& Locks() {
  static PortLocks locks;
  return locks;
}

}  // namespace detail

// A port of 127.0.0.1 that both TCP and UDP can bind now and that no other test process
// reserves: reserved for this process until it ends. 0 when none is left.
inline uint32_t ReservePort() {
  detail::PortLocks& l = detail::Locks();
  std::lock_guard<std::mutex> hold(l.mutex);
  if (l.fd == -2) {
    const std::string path = "/tmp/qvx-test-ports-" + std::to_string(::getuid()) + ".lock";
    l.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Processes of one run start at different places of the range: fewer ports to step over.
    l.next = uint32_t(::getpid()) * 97u % detail::kTestPorts;
  }
  for (uint32_t tries = 0; tries < detail::kTestPorts; ++tries) {
    const uint32_t port = detail::kFirstTestPort + l.next++ % detail::kTestPorts;
    if (l.taken.count(port)) continue;
    if (l.fd >= 0) {
      // An open file description's lock: held until the process closes the file (at its end).
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = off_t(port);
      lock.l_len = 1;
      if (::fcntl(l.fd, F_OFD_SETLK, &lock) != 0) continue;  // another test process holds it
    }
    l.taken.insert(port);  // held whether free or not: a port in use stays out of this run too
    if (detail::CanBind(SOCK_STREAM, port) && detail::CanBind(SOCK_DGRAM, port)) return port;
  }
  return 0;
}

}  // namespace vqtest
