// The network lobby on the smallest screen the launcher offers, in each of the seven languages
// (and on the largest in two):
// a host and a client (Pindrel processes on 127.0.0.1, each on its own copy of the data tree),
// joined one by one by six more players written here over raw connections, with names of the
// full fifteen characters in the classes with the longest names, first not ready, then ready.
// Every layout the host's and the client's lobby take on the way from one player to eight, and
// every text they show, is checked by the game itself ("Text fault on menu page 34: ..." in its
// log: a text cut off, reaching past its box or off the screen, or on top of another), and every
// player has a line. QVX_LOBBY_SHOTS=1 makes both draw and take an F9 picture with all eight
// in the lobby, kept in the build folder's "lobby-shots" for a look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/shell/NetProtocol.h"
#include "tests/netrace/net_run_util.h"
#include "Zentri/devices/network/VQConnectionDevice.h"

namespace fs = std::filesystem;

namespace {

using vqtest::Count;
using vqtest::Has;
using vqtest::Press;
using Machine = vqtest::NetMachine;

using vqtest::kStep;
constexpr int kLobbyFrames = 6000;  // an upper bound: the test ends the runs once done

// A player of the lobby written here: it joins under a name with a class and colour, reads
// whatever the host sends, keeps its connection alive, and can say it is ready.
class Guest {
 public:
  Guest(VQConnectionDevice& device, uint32_t port, const NetCarChoice& choice)
      : m_device(device), m_choice(choice) {
    VQNetAddress a = VQnet_MakeAddress(127, 0, 0, 1, port);
    m_layer = device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
    if (m_layer == nullptr || !m_layer->Start()) return;
    SendChoice();
    m_thread = std::thread([this] { Run(); });
  }
  ~Guest() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_layer) m_device.DeleteLayer(m_layer);
  }
  bool Connected() const { return m_layer != nullptr && m_thread.joinable(); }
  void GetReady() { m_readyAsked = true; }

 private:
  void SendChoice() {
    uint8_t out[NET_MESSAGE_MAX];
    m_layer->Send(out, int32_t(NetWrite_CarChoice(out, NETMSG_CAR_CHOICE, m_choice)));
    m_layer->Send(nullptr, 0);
    m_lastSend = std::chrono::steady_clock::now();
  }
  void Run() {
    uint8_t in[NET_MESSAGE_MAX];
    while (!m_stop) {
      const int32_t n = m_layer->Receive(in, sizeof in);
      if (n < 0) return;  // the host closed
      NetMessage m;
      if (n > 0 && NetMessage_Parse(in, size_t(n), &m) && m.type == NETMSG_WELCOME)
        m_choice.playerId = m.playerId;  // later choices name the player by it
      if (n > 0) continue;
      if (m_readyAsked && !m_choice.ready && m_choice.playerId != 0) {
        m_choice.ready = true;
        SendChoice();
      }
      if (std::chrono::steady_clock::now() - m_lastSend > std::chrono::seconds(1)) {
        uint8_t out[NET_MESSAGE_MAX];
        m_layer->Send(out, int32_t(NetWrite_Empty(out, NETMSG_KEEP_ALIVE)));
        m_layer->Send(nullptr, 0);
        m_lastSend = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  VQConnectionDevice& m_device;
  VQProtocolLayer* m_layer = nullptr;
  NetCarChoice m_choice;
  std::chrono::steady_clock::time_point m_lastSend;
  std::atomic<bool> m_stop{false}, m_readyAsked{false};
  std::thread m_thread;
};

// A language and a screen size.
struct Look {
  const char* language;
  int width, height;
};
void PrintTo(const Look& look, std::ostream* out) {
  *out << look.language << " " << look.width << "x" << look.height;
}

class LobbyLayout : public vqtest::NetGame, public ::testing::WithParamInterface<Look> {
 protected:
  LobbyLayout() : NetGame("qvx_lobby_layout_", 3, 150) {}

  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return WaitUntil(done, Clock::now() + limit);
  }
};

// The text faults a log names on the lobby page, one a line.
std::string LobbyFaults(const std::string& log) {
  std::string faults;
  const std::string mark = "Text fault on menu page 34:";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    faults += log.substr(at, log.find('\n', at) - at) + "\n";
  return faults;
}

TEST_P(LobbyLayout, EveryPlayerHasAWholeLineApartFromTheOthersOnTheScreen) {
  const std::string language = GetParam().language;
  const std::string size =
      std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
  const bool shots = std::getenv("QVX_LOBBY_SHOTS") != nullptr;
  // Fifteen characters each, the widest letters among them.
  const char* const kGuests[] = {"WWWWWWWWWWWWWWW", "Bartholomew Kay", "Guinevere Moyle",
                                 "Quentin Mwangiw", "Henrietta Wolfe", "Magnus Warwicks"};
  AddMachine("Wolfgang-Wilhel", [](PlayerProfile&) {});
  AddMachine("MaximilianaWWWW", [](PlayerProfile&) {});
  WriteConfigs("language = " + language +
               "\nhorizontalresolution = " + std::to_string(GetParam().width) +
               "\nverticalresolution = " + std::to_string(GetParam().height) + "\n");
  Machine& host = m_machines[0];
  Machine& client = m_machines[1];
  // Pictures of the full lobby: the client's before and after everybody got ready (once the
  // host's chat line, sent when all were ready, reached it), the host's then.
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait the start is open\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + Press(40, "F9"));
  Script(client, Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                     Press(260, "enter") + Press(280, "enter") +
                     "280 wait 8 of 8 players listed\n" + Press(20, "F9") + Press(30, "enter") +
                     "30 wait Chat: " + host.name + ": go\n" + Press(20, "F9"));
  auto start = [&](Machine& m) {
    m.pid = vqtest::StartMachine(m.dir, m.seed, kStep, kLobbyFrames, shots);
    ASSERT_GT(m.pid, 0);
  };
  ASSERT_NO_FATAL_FAILURE(start(host));
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "Menu page 34"); }, std::chrono::seconds(60)))
      << host.Log();
  ASSERT_NO_FATAL_FAILURE(start(client));
  ASSERT_TRUE(WaitFor([&] { return Has(client.Log(), "joined the game as player 1"); },
                      std::chrono::seconds(90)))
      << client.Log();
  // Both lobbies list the two players before the next one comes (the client's page can come up
  // after a guest that joins at once).
  ASSERT_TRUE(WaitFor(
      [&] {
        return Has(host.Log(), ": 2 of 2 players listed") &&
               Has(client.Log(), ": 2 of 2 players listed");
      },
      std::chrono::seconds(30)))
      << host.Log() << "\n----\n"
      << client.Log();
  // Six more, one by one, in the classes with the longest names in one language or another
  // (the touring cars, the prototypes, the monster trucks), not ready.
  const uint8_t kClasses[] = {10, 5, 3, 10, 5, 3};
  std::vector<std::unique_ptr<Guest>> guests;
  for (size_t i = 0; i < 6; ++i) {
    NetCarChoice c;
    std::snprintf(c.name, sizeof c.name, "%s", kGuests[i]);
    c.classIndex = kClasses[i];
    c.carNumber = uint8_t(10 + i);
    guests.push_back(std::make_unique<Guest>(m_device, m_tcpPort, c));
    ASSERT_TRUE(guests.back()->Connected());
    const std::string n = std::to_string(i + 3);
    const std::string listed = ": " + n + " of " + n + " players listed";
    ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), listed) && Has(client.Log(), listed); },
                        std::chrono::seconds(30)))
        << listed << "\n"
        << host.Log() << "\n----\n"
        << client.Log();
  }
  // Everybody gets ready; the pictures are taken.
  for (auto& g : guests) g->GetReady();
  ASSERT_TRUE(WaitFor(
      [&] {
        return Count(host.Log(), "Screenshot '") == 1 && Count(client.Log(), "Screenshot '") == 2;
      },
      std::chrono::seconds(60)))
      << host.Log() << "\n----\n"
      << client.Log();
  for (Machine& m : m_machines) Stop(m);

  const std::string hostLog = host.Log(), clientLog = client.Log();
  EXPECT_EQ(LobbyFaults(hostLog), "") << language << " " << size << " host";
  EXPECT_EQ(LobbyFaults(clientLog), "") << language << " " << size << " client";
  // Every player of every step has a line on both machines.
  for (int n = 1; n <= 8; ++n) {
    const std::string listed = ": " + std::to_string(n) + " of " + std::to_string(n) + " players";
    EXPECT_TRUE(Has(hostLog, listed)) << listed << "\n" << hostLog;
    if (n > 1) {
      EXPECT_TRUE(Has(clientLog, listed)) << listed << "\n" << clientLog;
    }
  }
  EXPECT_TRUE(Has(clientLog, "Chat: " + host.name + ": go")) << clientLog;
  if (shots) {
    const fs::path kept = fs::path(VQ_GAME_DIR).parent_path() / "lobby-shots";
    fs::create_directories(kept);
    for (const Machine* m : {&host, &client})
      for (size_t k = 1; k <= (m == &host ? 1u : 2u); ++k)
        fs::copy_file(m->Shot(k),
                      kept / (language + "_" + size + "_" + (m == &host ? "host_" : "client_") +
                              std::to_string(k) + ".jpg"),
                      fs::copy_options::overwrite_existing);
  }
}

// Every language on the smallest screen; on the largest, a language whose lobby page is narrow
// and one whose page is wide.
INSTANTIATE_TEST_SUITE_P(Looks, LobbyLayout,
                         ::testing::Values(Look{"english", 640, 480}, Look{"deutsch", 640, 480},
                                           Look{"francais", 640, 480}, Look{"espagnol", 640, 480},
                                           Look{"italiano", 640, 480}, Look{"nederlands", 640, 480},
                                           Look{"polish", 640, 480}, Look{"english", 1024, 768},
                                           Look{"deutsch", 1024, 768}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.language) + "_" +
                                  std::to_string(info.param.width);
                         });

}  // namespace
