// The Linux program's start-up glue and scripted input: the working folder and SDL drivers of a
// run (--data, --headless), and a script of key, mouse and quit events fed into the game
// window's message queue at given frames, the way a player's hands would reach it; joysticks
// named by the script are attached as virtual joysticks at the start, so the game opens and
// polls them like plugged-in ones.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   FRAME key CODE down|up     CODE: an input binding code (200..296) or its name ("left", "a")
//   FRAME mouse X Y BUTTONS    client position; BUTTONS bit 0 left, 1 right, 2 middle
//   FRAME quit
//   FRAME joy N axis A VALUE   virtual joystick N (1..4), axis A (1..8) at VALUE (-1 .. 1, the
//                              device's own reading: the game counts its second axis upwards)
//   FRAME joy N button B down|up   virtual joystick N, button B (1..16)
//   FRAME size W H             the window's client area becomes W x H pixels (as when the
//                              player drags its border)
//   FRAME wait TEXT            from FRAME on, wait for a game log line that holds TEXT (the rest
//                              of the line); the lines after it count their frames from the
//                              frame that logged TEXT (so they start at 1), and wait on
//                              themselves until it is logged. A race driven by held keys then
//                              goes on when its finish is logged, however long it took.
//   FRAME stall MS             the frame holds up for MS milliseconds (at most 10000), busy
//   FRAME sleep MS             the same, asleep: the frame keeps the wall clock's pace but not
//                              the processor
//   FRAME key CODE when TEXT   each time a game log line holds TEXT, CODE is pressed at the
//                              next frame and let go at the frame after; the rule holds for
//                              the whole run wherever it stands (FRAME is not read). A page
//                              that waits for the player's key is answered whenever it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class VQCanvas;
struct ProgramOptions;

// Changes to the data folder, picks the offscreen video and dummy audio drivers for a
// headless run and turns drawing off for --draw none. False (with a message on stderr) when the folder cannot be entered.
bool ProgramSetUpHost(const ProgramOptions& options);

class ScriptedInput {
 public:
  enum Kind { KEY, MOUSE, QUIT, WAIT, JOY_AXIS, JOY_BUTTON, SIZE, KEY_WHEN, STALL, SLEEP, SOUND };
  struct Event {
    uint32_t frame = 0;  // counted from the start of its part of the script
    uint32_t part = 0;   // the number of wait lines before this line
    std::string text;    // wait: what the log line must hold
    Kind kind = QUIT;
    int32_t code = 0;  // key: binding code
    bool down = false;
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    uint32_t joystick = 0;  // joy: 0-based joystick, and its 0-based axis or button
    uint32_t control = 0;
    float value = 0.0f;  // joy axis: -1 .. 1
  };

  // Reads a script; false with Error() for a line that is not one of the forms above.
  bool Load(const char* path);
  bool Parse(const std::string& text);
  // Attaches the virtual joysticks the script names (joysticks 1 .. the highest named), before
  // the game opens its joysticks; false with Error() when one cannot be attached.
  bool AttachJoysticks();
  // Posts the events of this frame to the canvas's window (quit: a quit message).
  void Feed(uint32_t frame, VQCanvas* canvas);
  // A line of the game log (any thread): ends the wait that runs, when the line holds its text.
  void NoteLogLine(const char* line);
  // The frame a part of the script counts from; -1 while its wait has not ended.
  int64_t PartStart(uint32_t part) const;
  // Whether a frame lies near a screenshot the script takes (an F9 press): from a few frames
  // before the press to a few after it, which covers the frame the screenshot reads whichever
  // of them it is. While a wait runs whose F9 follows it within those few frames, every frame
  // is near (the log line may come in any of them). F9 pressed on a log line (a "when" rule)
  // is known only in the frame that presses it: that frame and the few after it are near.
  bool ScreenshotNear(uint32_t frame) const;
  // The text of the first wait line whose log line has not come (empty when every wait ended):
  // a run closed by its frame limit with such a wait never got to the rest of its script.
  std::string Unfinished() const;
  // The seconds of sound the game's output has written so far (negative: no sound output), which
  // `sound` lines hold their frames up for; without it they hold them up asleep as `sleep` does.
  void SetSoundClock(std::function<double()> clock) { m_soundClock = std::move(clock); }
  const std::string& Error() const { return m_error; }
  const std::vector<Event>& Events() const { return m_events; }

 private:
  std::vector<Event> m_events;  // in file order; frames need not be sorted
  std::string m_error;
  uint32_t m_buttons = 0;
  uint32_t m_joystickCount = 0;        // joysticks the script names
  std::vector<int> m_joystickHandles;  // the attached virtual joysticks
  mutable std::mutex m_lock;           // the log may be written from the race loader's thread
  std::vector<int64_t> m_starts;       // per part: the frame it counts from, -1 unknown
  uint32_t m_frame = 0;                // the frame last fed
  int64_t m_waiting = -1;              // the event index of the wait that runs, -1 none
  // Keys of the "when" rules whose text was logged: pressed at the next frame (down), let go
  // at the frame after (up).
  std::vector<int32_t> m_whenDown, m_whenUp;
  int64_t m_whenScreenshot = -1;  // the last frame a "when" rule pressed F9 in, -1 none
  std::function<double()> m_soundClock;
  // Where the sound output must reach before the frame of a `sound` line goes on, and that
  // frame; a run of `sound` lines in frame after frame adds up from where the first found it.
  double m_soundUntil = 0.0;
  int64_t m_soundFrame = -2;
  void HoldForSound(int32_t ms);
  void PostKey(VQCanvas* canvas, int32_t code, bool down) const;
};

// The Windows virtual-key code the keyboard device reads for a key index (binding code - 200);
// 0 outside the key list.
uint32_t ScriptedInput_VirtualKey(uint32_t keyIndex);
