/*
 * Tests Config_Parse and Config_Format on text held in memory: how keys and values are read, cut
 * to size, range-checked and defaulted, which lines are logged or reported as errors, and that a
 * formatted file parses back to the same settings. Every test goes through Parse, which starts
 * from a given GameSettings so a test can see what a refused line leaves untouched, and sorts each
 * callback line into the log or the error list in the order it arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVX/shell/Config.h"

namespace {
// Result of one parse: the settings as left by Config_Parse and the callback lines, each list in
// arrival order.
struct Parsed {
  GameSettings settings;
  std::vector<std::string> log, errors;
};
// The callback's flag picks the list; each line is copied into a std::string at once, so the
// callback's pointer need not outlive the call.
Parsed Parse(const std::string& text, GameSettings start = GameSettings()) {
  Parsed p;
  p.settings = start;
  Config_Parse(text.data(), text.size(), p.settings, [&](bool error, const char* line) {
    (error ? p.errors : p.log).push_back(line);
  });
  return p;
}
}  // namespace

TEST(Config, KeysIgnoreCaseAndValuesKeepBlanks) {
  // The blank after "=" is dropped but trailing blanks stay ("Bo  "). The log holds three lines:
  // one "adding" line per player and, last, the line naming keys the file lacks.
  const Parsed p = Parse("Player1 = Anna Berg\nPLAYER2 = Bo  \n");
  EXPECT_STREQ(p.settings.player1, "Anna Berg");
  EXPECT_STREQ(p.settings.player2, "Bo  ");
  ASSERT_EQ(p.log.size(), 3u);
  EXPECT_EQ(p.log[0], "Config file : adding player1 'Anna Berg'");
  EXPECT_EQ(p.log[2].rfind("Config.ini has no line for 'language', ", 0), 0u) << p.log[2];
}

TEST(Config, LongNamesAndValuesAreCut) {
  // player1 is cut to 15 characters (A to O) and the 3000-character device type to 31; the
  // 100-character key is not taken, yet the windowed line after it is still read.
  const Parsed p = Parse("player1 = ABCDEFGHIJKLMNOPQRSTUVWXYZ\ndisplaydevicetype = " + std::string(3000, 'x') +
                         "\n" + std::string(100, 'k') + " = 1\nwindowed = 1\n");
  EXPECT_STREQ(p.settings.player1, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(std::string(p.settings.displayDeviceType), std::string(31, 'x'));
  EXPECT_TRUE(p.settings.windowed);
}

TEST(Config, NumberRules) {
  struct Case {
    const char* text;
    uint32_t display, buffers;
    int32_t depth;
  };
  // displaydeviceidx takes 1..100: 0, 101 and -5 all give 1, while 100 stays. buffers 1 becomes 2
  // and 7 becomes 3, -1 also gives 3. colordepth keeps 16 for 24 and for "x", and takes 32.
  const Case cases[] = {{"displaydeviceidx = 0\nbuffers = 1\ncolordepth = 24\n", 1, 2, 16},
                        {"displaydeviceidx = 101\nbuffers = 7\ncolordepth = 32\n", 1, 3, 32},
                        {"displaydeviceidx = -5\nbuffers = -1\ncolordepth = 16\n", 1, 3, 16},
                        {"displaydeviceidx = 100\nbuffers = 3\ncolordepth = x\n", 100, 3, 16}};
  for (const Case& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.displayDeviceIndex, c.display) << c.text;
    EXPECT_EQ(p.settings.buffers, c.buffers) << c.text;
    EXPECT_EQ(p.settings.colourDepth, c.depth) << c.text;
  }
  // The second log line states the depth that is used, not the 24 that was written.
  const Parsed p = Parse("colordepth = 24\n");
  EXPECT_EQ(p.log[1], "Config file : preferred color depth = 16");
}

// A word where a number belongs reads as 0 and replaces the start value; compare the out-of-range
// switches below, which keep it.
TEST(Config, WordValueReadsAsZero) {
  GameSettings start;
  start.windowed = true;
  EXPECT_FALSE(Parse("windowed = yes\n", start).settings.windowed);
}

// An unknown language does not keep the start value (Deutsch) but falls back to English, and is
// reported as an error rather than a log line.
TEST(Config, LanguageWordsAndUnknownLanguage) {
  EXPECT_EQ(Parse("language = Polish\n").settings.language, LANGUAGE_POLISH);
  GameSettings start;
  start.language = LANGUAGE_DEUTSCH;
  const Parsed p = Parse("language = klingon\n", start);
  EXPECT_EQ(p.settings.language, LANGUAGE_ENGLISH);
  ASSERT_EQ(p.errors.size(), 1u);
  EXPECT_EQ(p.errors[0], "Unknown Language 'klingon' ignored");
}

// Lines starting with "//" are comments with or without a blank after them; the single-slash line
// sets no player either.
TEST(Config, CommentsAndLoneKeys) {
  Parsed p = Parse("//player1 = A\n// player2 = B\n/ x\nplayer1 = C\n");
  EXPECT_STREQ(p.settings.player1, "C");
  EXPECT_STREQ(p.settings.player2, "");
  // A key alone on its line takes the next line's first word as separator.
  p = Parse("player1\nsep rest of line\nwindowed = 1\n");
  EXPECT_STREQ(p.settings.player1, "rest of line");
  EXPECT_TRUE(p.settings.windowed);
}

// A key with nothing after it at the end of the text is not applied, and its line is logged with
// the number 2.
TEST(Config, WordAtTheVeryEndIsNotProcessed) {
  const Parsed p = Parse("windowed = 1\nplayer1");
  EXPECT_TRUE(p.settings.windowed);
  EXPECT_STREQ(p.settings.player1, "");
  EXPECT_EQ(p.log[1], "Config.ini line 2: 'player1' ends the file without a value, not used");
}

// A hand-edited file whose last line has no line end keeps that line's setting, whichever it is.
TEST(Config, TheLastLineWithoutItsLineEndIsKept) {
  // Cases: a last line with no line end (switch or number) is applied; blanks and a tab after a
  // number are ignored (800 taken); a lone "\r" at the end ends the line. Width 640 and sound on
  // are the GameSettings defaults.
  const struct {
    const char* text;
    bool windowed, sound;
    int32_t width;
  } cases[] = {{"sound = 0\nwindowed = 1", true, false, 640},
               {"windowed = 1\nsound = 0", true, false, 640},
               {"windowed = 1\nhorizontalresolution = 800  \t", true, true, 800},
               {"windowed = 1\r\nsound = 0\r", true, false, 640}};
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.windowed, c.windowed) << c.text;
    EXPECT_EQ(p.settings.sound, c.sound) << c.text;
    EXPECT_EQ(p.settings.width, c.width) << c.text;
    // "not used" is the text logged for a key that ends the file without a value, so no case may
    // produce it.
    for (const std::string& l : p.log) EXPECT_EQ(l.find("not used"), std::string::npos) << l;
  }
}

// An empty file, or one that lacks settings (a changed or lost first line, a hand-written file),
// names what it lacks and the default each of those settings keeps.
TEST(Config, AnEmptyFileIsNamedAndTheDefaultsAreSaid) {
  // Exactly two lines for an empty text: the "empty" notice and one line listing every default.
  // When the first line is not a setting and only windowed is given, the closing line still names
  // colordepth but no longer windowed.
  GameSettings defaults;
  defaults.windowed = false;
  const Parsed empty = Parse("", defaults);
  ASSERT_EQ(empty.log.size(), 2u);
  EXPECT_EQ(empty.log[0], "Config.ini is empty");
  EXPECT_NE(empty.log[1].find(": the game's defaults are used: player1 = <none>, player2 = <none>, "
                              "language = english, displaydevicetype = direct3d, "),
            std::string::npos)
      << empty.log[1];
  EXPECT_NE(empty.log[1].find("colordepth = 16, buffers = 2, windowed = 0, sound = 1, "),
            std::string::npos)
      << empty.log[1];
  const Parsed changed = Parse("QVX settings\nwindowed = 1\n", defaults);
  EXPECT_TRUE(changed.settings.windowed);
  EXPECT_NE(changed.log.back().find("'colordepth'"), std::string::npos) << changed.log.back();
  EXPECT_EQ(changed.log.back().find("'windowed'"), std::string::npos) << changed.log.back();
}

// A switch other than 0 or 1, and a texture quality other than 0 or 1, are values the game
// never writes: the line is named and dropped, the setting keeps its value.
TEST(Config, OutOfRangeSwitchesAreNamedAndDropped) {
  GameSettings start;
  start.sound = true;
  start.windowed = true;
  // Out-of-range switches keep their start value (sound and windowed on, hardwaretnl and
  // texturequality at default 0), unlike "sound = yes", which reads as 0.
  const Parsed p = Parse("sound = 7\nwindowed = -1\nhardwaretnl = 2\ntexturequality = 5\n", start);
  EXPECT_TRUE(p.settings.sound);
  EXPECT_TRUE(p.settings.windowed);
  EXPECT_FALSE(p.settings.hardwareTnl);
  EXPECT_EQ(p.settings.textureQuality, 0);
  EXPECT_EQ(p.log[0],
            "Config.ini line 1: 'sound' value 7 is neither 0 nor 1, line dropped, 1 kept");
  EXPECT_EQ(p.log[1],
            "Config.ini line 2: 'windowed' value -1 is neither 0 nor 1, line dropped, 1 kept");
  EXPECT_EQ(p.log[2],
            "Config.ini line 3: 'hardwaretnl' value 2 is neither 0 nor 1, line dropped, 0 kept");
  EXPECT_EQ(p.log[3],
            "Config.ini line 4: 'texturequality' value 5 is neither 0 nor 1, line dropped, 0 kept");
}

TEST(Config, CarriageReturnsAreNotPartOfValues) {
  // The carriage return is stripped before matching, so "deutsch" is recognised and "Anna" has no
  // trailing byte.
  const Parsed p = Parse("player1 = Anna\r\nlanguage = deutsch\r\n");
  EXPECT_STREQ(p.settings.player1, "Anna");
  EXPECT_EQ(p.settings.language, LANGUAGE_DEUTSCH);
}

TEST(Config, WrittenFileReadsBack) {
  GameSettings s;
  s.language = LANGUAGE_ITALIANO;
  std::snprintf(s.displayDeviceType, sizeof s.displayDeviceType, "OpenGL");
  s.hardwareTnl = true;
  s.displayDeviceIndex = 2;
  s.soundDeviceIndex = 3;
  s.width = 1024;
  s.height = 768;
  s.textureQuality = 1;
  s.colourDepth = 32;
  s.buffers = 3;
  s.windowed = true;
  s.sound = false;
  s.tcpPort = 4000;
  s.udpPort = 4001;
  const std::string text = Config_Format(s, "Anna", nullptr, "10-12", "17:00");
  EXPECT_EQ(text.rfind("// QVX config file created on 10-12 17:00\n\n", 0), 0u);
  EXPECT_NE(text.find("player2 = <none>\n"), std::string::npos);
  EXPECT_NE(text.find("ball_radius = 0.000\n"), std::string::npos);
  const Parsed p = Parse(text);
  EXPECT_STREQ(p.settings.player1, "Anna");
  EXPECT_STREQ(p.settings.player2, "<none>");
  EXPECT_EQ(p.settings.language, LANGUAGE_ITALIANO);
  EXPECT_STREQ(p.settings.displayDeviceType, "OpenGL");
  EXPECT_TRUE(p.settings.hardwareTnl);
  EXPECT_EQ(p.settings.displayDeviceIndex, 2u);
  EXPECT_EQ(p.settings.soundDeviceIndex, 3u);
  EXPECT_EQ(p.settings.width, 1024);
  EXPECT_EQ(p.settings.height, 768);
  EXPECT_EQ(p.settings.textureQuality, 1);
  EXPECT_EQ(p.settings.colourDepth, 32);
  EXPECT_EQ(p.settings.buffers, 3u);
  EXPECT_TRUE(p.settings.windowed);
  EXPECT_FALSE(p.settings.sound);
  EXPECT_EQ(p.settings.tcpPort, 4000);
  EXPECT_EQ(p.settings.udpPort, 4001);
}

TEST(Config, LinesTheGameCannotUseAreNamedAndNotWrittenBack) {
  // A file the game wrote (its header) with a misspelt key, a line of bytes that are no text
  // before a setting, a value that is no number, values outside their rules, and a last line
  // without its line end.
  GameSettings start;
  // Text lines in order: header, player1, misspelt key, control and high bytes, windowed, player2
  // holding a control byte, ball_radius, colordepth 24, sounddeviceidx 0, buffers 9, sound yes, a
  // comment, and displaydevicetype with no line end.
  const std::string text =
      std::string(
          "// QVX config file created on 1-1 00:00\nPlayer1 = Anna\nhoriZodtalresolutioj = 6<0\n") +
      "\x01\xFE\xFF\x07\x80\nwindowed = 1\nplayer2 = Bo\x01rn\nball_radius = 0.000\n" +
      "colordepth = 24\nsounddeviceidx = 0\nbuffers = 9\nsound = yes\n// a "
      "comment\ndisplaydevicetype = ope";
  const Parsed p = Parse(text, start);
  const auto logged = [&](const std::string& line) {
    for (const std::string& l : p.log)
      if (l == line) return true;
    return false;
  };
  // The unknown key is logged in lower case, as matching ignores case.
  EXPECT_TRUE(logged("Config.ini line 3: unknown key 'horizodtalresolutioj', line skipped"));
  // In the logged line, control bytes and the line end appear as \x escapes, while bytes from 0x80
  // up appear unchanged.
  EXPECT_TRUE(logged(
      "Config.ini line 4: bytes that are no text, line skipped: \\x01\xFE\xFF\\x07\x80\\x0A"));
  EXPECT_TRUE(
      logged("Config.ini line 6: bytes that are no text, line skipped: player2  = Bo\\x01rn\\x0A"));
  EXPECT_TRUE(logged("Config.ini line 8: 'colordepth' value 24 is neither 16 nor 32, 16 kept"));
  EXPECT_TRUE(logged("Config.ini line 9: 'sounddeviceidx' value 0 is outside 1..100, 1 used"));
  // Out-of-range numbers are clamped: sounddeviceidx 0 gives 1, buffers 9 gives 3.
  EXPECT_TRUE(logged("Config.ini line 10: 'buffers' value 9 is outside 2..3, 3 used"));
  EXPECT_TRUE(logged("Config.ini line 11: 'sound' value 'yes' is not a number, read as 0"));
  // player2 counts as missing because its only line was skipped; ball_radius, though not applied,
  // is not listed.
  EXPECT_TRUE(logged(
      "Config.ini has no line for 'player2', 'language', 'hardwaretnl', 'displaydeviceidx', "
      "'horizontalresolution', 'verticalresolution', 'texturequality', 'tcpport', 'udpport': the "
      "game's defaults are used: player2 = <none>, language = english, hardwaretnl = 0, "
      "displaydeviceidx = 1, horizontalresolution = 640, verticalresolution = 480, "
      "texturequality = 0, tcpport = 2000, udpport = 2001"));
  // The setting behind the line of bytes is still read, and so is the last line without its
  // line end; the damaged name is not taken.
  EXPECT_TRUE(p.settings.windowed);
  // The skipped player2 line leaves the name empty, while the unterminated last line still sets
  // the device type.
  EXPECT_STREQ(p.settings.player2, "");
  EXPECT_STREQ(p.settings.displayDeviceType, "ope");
  // The file written back holds the game's own keys only, every line of them text.
  const std::string back = Config_Format(p.settings, "Anna", nullptr, "1-1", "00:00");
  EXPECT_EQ(back.find("horiZodtalresolutioj"), std::string::npos) << back;
  EXPECT_EQ(back.find("ball_radius"), back.rfind("ball_radius"));
  EXPECT_EQ(back.find("a comment"), std::string::npos);
  // Only newlines and printable ASCII: no carriage returns and none of the high bytes from the
  // fourth line reach the file.
  for (char c : back)
    EXPECT_TRUE(c == '\n' ||
                (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f))
        << int(static_cast<unsigned char>(c));
  // Read again, it names nothing and gives the same file.
  const Parsed again = Parse(back);
  // A second parse logs no "Config.ini" line (nothing missing, skipped or clamped), and formatting
  // again gives identical text.
  for (const std::string& l : again.log) EXPECT_EQ(l.find("Config.ini"), std::string::npos) << l;
  EXPECT_EQ(Config_Format(again.settings, "Anna", nullptr, "1-1", "00:00"), back);
}
