#include <gtest/gtest.h>

#include <tuple>

#include "host/window/window.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/ScriptedInput.h"

TEST(ScriptedInput, ReadsTheThreeLineForms) {
  ScriptedInput s;
  ASSERT_TRUE(s.Parse(
      "# comment\n\n10 key left down\n12 key 247 up\n20 mouse 5 -6 3\n30 quit\n40 size 800 600\n"))
      << s.Error();
  ASSERT_EQ(s.Events().size(), 5u);
  EXPECT_EQ(s.Events()[0].frame, 10u);
  EXPECT_EQ(s.Events()[0].code, 207);
  EXPECT_TRUE(s.Events()[0].down);
  EXPECT_EQ(s.Events()[1].code, 247);
  EXPECT_FALSE(s.Events()[1].down);
  EXPECT_EQ(s.Events()[2].kind, ScriptedInput::MOUSE);
  EXPECT_EQ(s.Events()[2].y, -6);
  EXPECT_EQ(s.Events()[2].buttons, 3u);
  EXPECT_EQ(s.Events()[3].kind, ScriptedInput::QUIT);
  EXPECT_EQ(s.Events()[4].kind, ScriptedInput::SIZE);
  EXPECT_EQ(s.Events()[4].x, 800);
  EXPECT_EQ(s.Events()[4].y, 600);
}

TEST(ScriptedInput, ReadsJoystickLinesWithTheNumbersTheBindingsShow) {
  ScriptedInput s;
  ASSERT_TRUE(s.Parse("3 joy 2 axis 1 -0.5\n4 joy 1 button 16 down\n5 joy 1 button 1 up\n"))
      << s.Error();
  ASSERT_EQ(s.Events().size(), 3u);
  EXPECT_EQ(s.Events()[0].kind, ScriptedInput::JOY_AXIS);
  EXPECT_EQ(s.Events()[0].joystick, 1u);
  EXPECT_EQ(s.Events()[0].control, 0u);
  EXPECT_FLOAT_EQ(s.Events()[0].value, -0.5f);
  EXPECT_EQ(s.Events()[1].kind, ScriptedInput::JOY_BUTTON);
  EXPECT_EQ(s.Events()[1].control, 15u);
  EXPECT_TRUE(s.Events()[1].down);
  EXPECT_FALSE(s.Events()[2].down);
}

TEST(ScriptedInput, RefusesBrokenLines) {
  for (const char* bad : {"x key left down\n",
                          "1 wait\n",
                          "1 wait   \n",
                          "1 key left sideways\n",
                          "1 key 17 down\n",
                          "1 key nosuch down\n",
                          "1 mouse 1 2\n",
                          "1 quit now\n",
                          "1 jump\n",
                          "-1 quit\n",
                          "1 joy 0 axis 1 0.5\n",
                          "1 joy 5 axis 1 0.5\n",
                          "1 joy 1 axis 9 0.5\n",
                          "1 joy 1 axis 1 1.5\n",
                          "1 joy 1 axis 1\n",
                          "1 joy 1 button 17 down\n",
                          "1 joy 1 button 1 held\n",
                          "1 joy 1 hat 1 down\n",
                          "1 size 800\n",
                          "1 size 0 600\n",
                          "1 size 800 600 1\n",
                          "1 key enter when\n",
                          "1 key enter when   \n",
                          "1 key nosuch when Menu page\n",
                          "1 sleep\n",
                          "1 sleep 10001\n"}) {
    ScriptedInput s;
    EXPECT_FALSE(s.Parse(bad)) << bad;
    EXPECT_NE(s.Error().find("line 1"), std::string::npos) << bad;
    EXPECT_TRUE(s.Events().empty());
  }
}

// The keys a script posts on each of the frames 1 to `frames`, as "frame:down|up" words.
std::string FeedKeys(ScriptedInput& s, uint32_t from, uint32_t to,
                     const std::vector<std::pair<uint32_t, const char*>>& logged = {}) {
  std::string out;
  host::message m;
  while (host::peek_message(&m)) {}
  for (uint32_t f = from; f <= to; ++f) {
    s.Feed(f, nullptr);
    while (host::peek_message(&m))
      if (m.code == host::WM_KEYDOWN || m.code == host::WM_KEYUP)
        out += std::to_string(f) + (m.code == host::WM_KEYDOWN ? ":down " : ":up ");
    // Lines the game logs during the frame, after its input.
    for (const auto& [frame, line] : logged)
      if (frame == f) s.NoteLogLine(line);
  }
  return out;
}

TEST(ScriptedInput, WaitLinesHoldTheRestUntilTheLogSaysSo) {
  ScriptedInput s;
  ASSERT_TRUE(
      s.Parse("5 key up down\n"
              "10 wait Finished: Driver, place\n"
              "3 key up up\n"
              "2 wait Menu page 23\n"
              "1 key enter down\n"))
      << s.Error();
  ASSERT_EQ(s.Events().size(), 5u);
  EXPECT_EQ(s.Events()[1].kind, ScriptedInput::WAIT);
  EXPECT_EQ(s.Events()[1].text, "Finished: Driver, place");
  EXPECT_EQ(s.Events()[2].part, 1u);
  EXPECT_EQ(s.Events()[4].part, 2u);
  EXPECT_EQ(s.PartStart(1), -1);
  EXPECT_EQ(s.Unfinished(), "Finished: Driver, place");
  // A matching line before the wait began (frame 10) and a line that does not match are not
  // taken; the finish at frame 40 is, and so is the page three frames after the release.
  const std::string keys = FeedKeys(s, 1, 60,
                                    {{7, "Finished: Driver, place 2"},
                                     {20, "Finished: Someone, place 1"},
                                     {40, "Finished: Driver, place 3"},
                                     {44, "Menu page 23 'Standings'"}});
  EXPECT_EQ(keys, "5:down 43:up 45:down ");
  EXPECT_EQ(s.PartStart(1), 40);
  EXPECT_EQ(s.PartStart(2), 44);
  EXPECT_EQ(s.Unfinished(), "");
  // Without the awaited line the rest never comes.
  ScriptedInput never;
  ASSERT_TRUE(never.Parse("1 wait Green light\n1 key up down\n"));
  EXPECT_EQ(FeedKeys(never, 1, 30, {{10, "Race round starts"}}), "");
  EXPECT_EQ(never.PartStart(1), -1);
  EXPECT_EQ(never.Unfinished(), "Green light");
}

// A "when" rule is read with its whole text; it holds no frame of the script's own and starts
// no part of it (a wait after it still counts from the script's start).
TEST(ScriptedInput, WhenRulesKeepTheirTextAndLeaveThePartsAsTheyAre) {
  ScriptedInput s;
  ASSERT_TRUE(s.Parse("0 key enter when Menu page 25 '\n5 wait Green light\n1 quit\n"))
      << s.Error();
  ASSERT_EQ(s.Events().size(), 3u);
  EXPECT_EQ(s.Events()[0].kind, ScriptedInput::KEY_WHEN);
  EXPECT_EQ(s.Events()[0].text, "Menu page 25 '");
  EXPECT_EQ(s.Events()[1].part, 0u);
  EXPECT_EQ(s.Events()[2].part, 1u);
}

TEST(ScriptedInput, VirtualKeysOfKeyIndices) {
  EXPECT_EQ(ScriptedInput_VirtualKey(InputCodeKeyIndex(200)), 0x0Du);  // enter
  EXPECT_EQ(ScriptedInput_VirtualKey(InputCodeKeyIndex(247)), 0x41u);  // a
  EXPECT_EQ(ScriptedInput_VirtualKey(InputCodeKeyIndex(284)), 0x7Bu);  // F12
  EXPECT_EQ(ScriptedInput_VirtualKey(96), 0x10u);                      // right shift
  EXPECT_EQ(ScriptedInput_VirtualKey(97), 0u);
}

TEST(ProgramOptions, CommandLine) {
  const char* argv[] = {"Pindrel",  "--data",       "d",         "--headless", "--seed",
                        "7",        "--fixed-step", "0.02",      "--input",    "in.txt",
                        "--frames", "60",           "--results", "r.csv",      "--steer-assist"};
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseProgramOptions(15, const_cast<char**>(argv), &o, &error)) << error;
  EXPECT_EQ(o.dataDir, "d");
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.seeded);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_FLOAT_EQ(o.fixedStep, 0.02f);
  EXPECT_EQ(o.inputFile, "in.txt");
  EXPECT_EQ(o.frames, 60u);
  EXPECT_EQ(o.resultsFile, "r.csv");
  EXPECT_TRUE(o.steerAssist);
  const char* bad[] = {"Pindrel", "--frames", "many"};
  ProgramOptions p;
  EXPECT_FALSE(p.steerAssist);
  EXPECT_FALSE(ParseProgramOptions(3, const_cast<char**>(bad), &p, &error));
  EXPECT_EQ(error, "--frames needs a number");
  // --draw: all (the default), none, or only the frames of the script's screenshots.
  for (const auto& [value, draw, shots] : {std::tuple{"all", true, false},
                                           std::tuple{"none", false, false},
                                           std::tuple{"shots", true, true}}) {
    const char* drawArgs[] = {"Pindrel", "--draw", value};
    ProgramOptions d;
    ASSERT_TRUE(ParseProgramOptions(3, const_cast<char**>(drawArgs), &d, &error)) << error;
    EXPECT_EQ(d.draw, draw) << value;
    EXPECT_EQ(d.drawShots, shots) << value;
  }
  const char* badDraw[] = {"Pindrel", "--draw", "some"};
  EXPECT_FALSE(ParseProgramOptions(3, const_cast<char**>(badDraw), &p, &error));
  EXPECT_EQ(error, "--draw needs all, none or shots");
}

// The frames a run drawing only its screenshots draws: a few around each F9 press, every frame
// of a wait whose F9 follows within a few frames of its line, the frames from a press on a log
// line on, none elsewhere.
TEST(ScriptedInput, FramesNearAScreenshotAreTheOnesAroundItsPress) {
  ScriptedInput s;
  ASSERT_TRUE(s.Parse("100 key F9 down\n101 key F9 up\n120 key up down\n"
                      "150 wait Green light\n2 key F9 down\n3 key F9 up\n"
                      "20 wait Finished\n50 key F9 down\n51 key F9 up\n"))
      << s.Error();
  std::string near;
  for (uint32_t f = 1; f <= 400; ++f) {
    s.Feed(f, nullptr);
    if (s.ScreenshotNear(f)) near += std::to_string(f) + " ";
    if (f == 200) s.NoteLogLine("Green light (race clock 0.000)");
    if (f == 300) s.NoteLogLine("Finished: Driver, place 1");
  }
  host::message m;
  while (host::peek_message(&m)) {}
  // 97-102 around the first press; the wait for the green light is armed at 150 and its press
  // comes at 202 (the line at 200): 147-204; the finish at 300 and its press at 350: 347-352.
  std::string expected;
  for (uint32_t f = 97; f <= 102; ++f) expected += std::to_string(f) + " ";
  for (uint32_t f = 147; f <= 204; ++f) expected += std::to_string(f) + " ";
  for (uint32_t f = 347; f <= 352; ++f) expected += std::to_string(f) + " ";
  EXPECT_EQ(near, expected);
  // A screenshot taken on a log line: near from the frame that presses F9 (the one after the
  // line) to two frames after it.
  ScriptedInput when;
  ASSERT_TRUE(when.Parse("0 key F9 when Race message\n"));
  near.clear();
  for (uint32_t f = 1; f <= 100; ++f) {
    when.Feed(f, nullptr);
    if (when.ScreenshotNear(f)) near += std::to_string(f) + " ";
    if (f == 50) when.NoteLogLine("Race message 204");
  }
  while (host::peek_message(&m)) {}
  EXPECT_EQ(near, "51 52 53 ");
}
