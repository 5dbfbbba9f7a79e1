// The Program's network play: hosting and joining through its operations, the pages it asks
// the menus for, the chat lines, and the typed address.
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include <cmath>
#include "net_session_util.h"

#include "QVX/shell/Program.h"
#include "QVX/shell/ProgramNetwork.h"
#include "Zentri/math/VQVector.h"

namespace fs = std::filesystem;

namespace netgame {
namespace {

// A Program made in a folder of its own (its log lands there), with free loopback ports.
class ProgramNetTest : public SessionTest {
 protected:
  // The folder name joins the process id and the test's name, so tests in parallel processes and
  // tests run one after another each get a folder of their own.
  void SetUp() override {
    SessionTest::SetUp();
    m_dir = fs::temp_directory_path() /
            ("qvx_net_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    m_old = fs::current_path();
    fs::current_path(m_dir);
    ProgramOptions options;
    options.headless = true;
    m_program = new Program(options);
    // Port 0 lets the system choose free ports; the hosting test reads the chosen ones back from
    // the Program's session.
    m_program->m_config.tcpPort = 0;
    m_program->m_config.udpPort = 0;
    std::strcpy(m_program->m_config.netAddress, "127.0.0.1");
    std::strcpy(m_program->m_config.broadcastAddress, "127.0.0.1");
    std::strcpy(m_program->m_config.player1, "Tester");
  }
  // The Program goes before the base closes its sessions and device, and the old folder is
  // restored before the test folder is removed, so later tests do not run in a deleted folder.
  void TearDown() override {
    delete m_program;
    SessionTest::TearDown();
    fs::current_path(m_old);
    fs::remove_all(m_dir);
  }
  // Each pump round updates every fixture session and then the Program, so both sides of a
  // connection advance together.
  bool PumpProgram(const std::function<bool()>& done) {
    return PumpUntil([&] {
      m_program->UpdateNetwork(0.01f);
      return done();
    });
  }

  Program* m_program = nullptr;
  fs::path m_dir, m_old;
};

TEST_F(ProgramNetTest, HostsAGameAndTakesItsChat) {
  m_program->m_isHost = 1;
  int32_t page = -1;
  // The datagram layers are opened before the game connection; as host the Program goes straight
  // to the lobby page.
  ASSERT_TRUE(m_program->OpenDatagramLayers(&page));
  ASSERT_TRUE(m_program->OpenGameConnection(&page));
  EXPECT_EQ(page, NETPAGE_LOBBY);
  EXPECT_NE(std::string(m_program->m_connectionText).find("Tester"), std::string::npos);
  EXPECT_NE(std::string(m_program->m_connectionText).find("127.0.0.1"), std::string::npos);
  // Here the Program is the host, so its chosen ports take the place of what AddHost would set,
  // and the next Add() joins it.
  m_tcpPort = m_program->m_net->GetTcpPort();
  m_hostUdpPort = m_program->m_net->GetUdpPort();
  Member& c = Add();
  ASSERT_TRUE(c.session->Join(std::array<uint8_t, 4>{127, 0, 0, 1}.data(), Choice("guest")));
  ASSERT_TRUE(PumpProgram([&] { return c.session->IsConnected(); }));
  // Three lines a second are taken from a player: the second three come a second later.
  for (const char* line : {"one", "two", "three"}) c.session->SendChat(line);
  ASSERT_TRUE(
      PumpProgram([&] { return std::strcmp(m_program->m_chatLines[4], "guest: three") == 0; }));
  // More than a second later the per-player chat limit lets three more lines through.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const char* line : {"four", "five", "six"}) c.session->SendChat(line);
  ASSERT_TRUE(
      PumpProgram([&] { return std::strcmp(m_program->m_chatLines[4], "guest: six") == 0; }));
  EXPECT_STREQ(m_program->m_chatLines[0], "guest: two");  // five lines, the oldest gone
  m_program->CloseNetwork();
  // The host closing reaches the client as a lost connection.
  ASSERT_TRUE(PumpUntil([&] { return !c.hooks.closed.empty(); }));
  EXPECT_EQ(c.hooks.closed[0], NET_CLOSED_CONNECTION_LOST);
}

TEST_F(ProgramNetTest, JoinsTheTypedAddressAndShowsTheEndOfTheGame) {
  Member& host = AddHost();
  // With m_isHost and m_netSearch both 0 the Program joins the typed netAddress on the host's
  // port, so its first page is the joining page.
  m_program->m_config.tcpPort = int32_t(m_tcpPort);
  m_program->m_isHost = 0;
  m_program->m_netSearch = 0;
  int32_t page = -1;
  ASSERT_TRUE(m_program->OpenDatagramLayers(&page));
  ASSERT_TRUE(m_program->OpenGameConnection(&page));
  EXPECT_EQ(page, NETPAGE_JOINING);
  ASSERT_TRUE(PumpProgram([&] { return m_program->m_netPage == NETPAGE_LOBBY; }));
  ASSERT_TRUE(PumpProgram([&] { return host.session->GetPeerCount() == 1; }));
  EXPECT_STREQ(host.session->GetPeer(0).choice.name, "Tester");
  // A nonzero game mode is set so the end of the game can be seen resetting it to 0.
  m_program->m_gameMode = 6;
  host.session->Leave();
  ASSERT_TRUE(PumpProgram([&] { return m_program->m_netPage == NETPAGE_GAME_ENDED; }));
  EXPECT_EQ(m_program->m_gameMode, 0);
}

TEST_F(ProgramNetTest, ARefusalAndAFruitlessSearchEachGetTheirPage) {
  // A host of two players with one client already in leaves no place for the Program, so its join
  // ends on the refused page.
  AddHost(2);
  Join("first");
  m_program->m_config.tcpPort = int32_t(m_tcpPort);
  int32_t page = -1;
  ASSERT_TRUE(m_program->OpenGameConnection(&page));
  ASSERT_TRUE(PumpProgram([&] { return m_program->m_netPage == NETPAGE_REFUSED; }));

  // The first connection is closed and the page reset, so the wait below sees only the page of the
  // search.
  m_program->CloseNetwork();
  m_program->m_networkTimeout = 0;  // the search ends after more than 0 whole seconds
  m_program->m_netSearch = 1;
  m_program->m_netPage = NETPAGE_NONE;
  ASSERT_TRUE(m_program->OpenDatagramLayers(&page));
  EXPECT_EQ(page, NETPAGE_SEARCHING);
  ASSERT_TRUE(PumpProgram([&] { return m_program->m_netPage == NETPAGE_NOBODY_FOUND; }));
}

TEST(NetTypedAddress, MissingPartsKeepTheirDefaultsAndBadNumbersAreRefused) {
  struct Case {
    const char* text;
    bool ok;
    int32_t a, b, c, d;
  };
  // Each round's address starts at -1, so the expected values come from the parser's own defaults:
  // first part 1, the rest 0, e.g. "10.1" gives 10.1.0.0.
  const Case cases[] = {
      {"192.168.0.7", true, 192, 168, 0, 7},
      {"10", true, 10, 0, 0, 0},
      {"10.1", true, 10, 1, 0, 0},
      {"", true, 1, 0, 0, 0},
      {"256.1.1.1", false, 0, 0, 0, 0},
      {"1.2.3.4.5", false, 0, 0, 0, 0},
      {"a.b", false, 0, 0, 0, 0},
      {"1.2.x", false, 0, 0, 0, 0},
      {"99999999999", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t address[4] = {-1, -1, -1, -1};
    EXPECT_EQ(Net_ParseTypedAddress(c.text, address), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address[0], c.a) << c.text;
      EXPECT_EQ(address[1], c.b) << c.text;
      EXPECT_EQ(address[2], c.c) << c.text;
      EXPECT_EQ(address[3], c.d) << c.text;
    } else {
      // A refused text is checked to leave the address untouched, judged by its first part.
      EXPECT_EQ(address[0], -1) << c.text;
    }
  }
}

}  // namespace
}  // namespace netgame
