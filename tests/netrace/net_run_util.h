// Helpers of the network games of Pindrel processes on 127.0.0.1: free ports, the start of one
// machine's game, scripted key presses and the searches in the games' logs.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "Zentri/devices/network/VQConnectionDevice.h"

namespace vqtest {

// A free port on 127.0.0.1 for a layer of the given code (looked up through the connection
// device; a short race with another program taking it is possible but rare).
inline uint32_t FreePort(VQConnectionDevice& device, uint32_t code) {
  VQNetAddress any = VQnet_MakeAddress(127, 0, 0, 1, 0);
  VQProtocolLayer* layer = device.CreateLayer(&any, VQNET_LAYER_MODE, code);
  if (layer == nullptr || !layer->Start()) return 0;
  const uint32_t port = layer->GetLocalPort();
  device.DeleteLayer(layer);
  return port;
}

// Starts one machine of a network game in the background: Pindrel on its own copy of the data
// tree `dir`, played by the script dir/input.txt (which answers every starting grid), with its
// results in dir/results.csv and what it prints in dir/output.txt; headless, paced by the fixed
// step `step`, for at most `frames` frames. It draws as the tests' runs do (nothing, unless
// `draw`: a test that reads its pictures); with `cpu` >= 0 it runs on that processor only. The
// process id (the game's own: the shell that starts it becomes the game), or -1.
inline pid_t StartMachine(const std::filesystem::path& dir, int seed, const char* step, int frames,
                          bool draw = false, int cpu = -1) {
  const auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  ContinueEveryStartList(dir / "input.txt");
  const std::string command =
      "exec " +
      DrawingAsTheTestNeeds("'" + BinDir() + "'/Pindrel --headless --fixed-step " + step +
                            " --seed " + std::to_string(seed) + " --steer-assist --frames " +
                            std::to_string(frames) + " --input " + quoted(dir / "input.txt") +
                            " --results " + quoted(dir / "results.csv") + " --data " + quoted(dir) +
                            (draw ? " --draw all" : ""));
  const std::string output = (dir / "output.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ::sched_setaffinity(0, sizeof one, &one);
    }
    std::freopen(output.c_str(), "w", stdout);
    std::freopen(output.c_str(), "a", stderr);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The input-script lines of one press of a key at a frame.
inline std::string Press(int frame, const std::string& key) {
  return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
         key + " up\n";
}

inline bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// How many times a text holds another.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace vqtest
