// Races started through the menus: every single, championship and network race waits on its
// starting grid page until the player presses Continue. A script that drives such races answers
// the page with one rule of the game's script format ("key CODE when TEXT"), however long the
// race takes to load and wherever in the script the race comes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vqtest {

// The script line: Enter (the page's only item, Continue) each time the page is shown.
inline const char* const kContinueStartList = "0 key enter when Menu page 25 '\n";

// Adds the line to the input script at `path`. A script that names the page itself (it waits
// for it, to look at it before it presses Continue) is left as it is, and so is one that holds
// the line already.
inline void ContinueEveryStartList(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (script.find("Menu page 25 '") != std::string::npos) return;
  std::ofstream(path, std::ios::app)
      << (script.empty() || script.back() == '\n' ? "" : "\n") << kContinueStartList;
}

// Script lines of key presses every 20 frames from *frame on: each key down on its frame and up
// on the next; *frame ends 20 frames after the last press.
inline std::string Presses(int* frame, const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) {
    s += std::to_string(*frame) + " key " + k + " down\n" + std::to_string(*frame + 1) + " key " +
         k + " up\n";
    *frame += 20;
  }
  return s;
}

// Script lines that hold each of the frames `from` to `to` (of the script's current part) up
// for `ms` milliseconds asleep: a fixed-step run that draws nothing then keeps the pace of the
// wall clock, which the sound it writes through SDL's disk driver follows.
inline std::string Asleep(int from, int to, int ms) {
  std::string s;
  for (int frame = from; frame <= to; ++frame)
    s += std::to_string(frame) + " sleep " + std::to_string(ms) + "\n";
  return s;
}

}  // namespace vqtest
