/*
 * Reads and writes the game's settings file of "key = value" lines. Config_Parse walks the text
 * with ShellTextReader, skips comment lines and lines holding bytes that are not text, lowercases
 * each key and hands it to Apply. Apply checks the value, stores it in GameSettings or keeps the
 * old one, and names every line it cannot use through the report callback. After the last line,
 * Config_Parse lists the read keys the file lacked, taking the values in use from the text
 * Config_Format produces. Config_Format writes the settings back in the same form, so its output
 * parses again.
 */
#include "QVX/shell/Config.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "QVX/shell/ShellText.h"
#include "Zentri/util/VQStrings.h"

namespace {

// Index i is the language number stored in GameSettings::language: the word at i is what the file
// holds, and kLanguageLogNames at the same i is what the log shows.
const char* const kLanguageWords[CONFIG_LANGUAGE_COUNT] = {"english", "nederlands", "deutsch", "francais",
                                                           "italiano", "espagnol", "polish"};
const char* const kLanguageLogNames[CONFIG_LANGUAGE_COUNT] = {"English", "Dutch", "German", "French",
                                                              "Italian", "Spanish", "Polish"};

// The value's first size - 1 bytes at most, and the NUL: a longer value is cut.
void CopyCut(char* out, size_t size, const char* value) {
  // size must be at least 1; with size 4 and "abcdef" the output is "abc" and its NUL.
  const size_t n = strnlen(value, size - 1);
  std::memcpy(out, value, n);
  out[n] = 0;
}

void Say(const ConfigReport& report, bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Say(const ConfigReport& report, bool error, const char* format, ...) {
  // Without a callback nothing is formatted; a message longer than the buffer is cut by vsnprintf.
  if (!report) return;
  char line[CONFIG_VALUE_SIZE + 128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  report(error, line);
}

// Where a line came from, for the log lines that name a line the game could not use as it
// stands.
struct Where {
  const char* file;
  size_t line;
};

// A number value as the run-time library reads it; a value that is no number (a sign, digits,
// trailing blanks) is named in the log with what it reads as.
int32_t Number(const Where& at, const char* key, const char* value, const ConfigReport& report) {
  // The value is returned and used even when it is refused as a number: "12abc" reads as 12, "abc"
  // as 0.
  const int32_t number = Config_ParseInt(value);
  if (!Config_IsNumber(value))
    Say(report, false, "%s line %zu: '%s' value '%s' is not a number, read as %d", at.file, at.line,
        key, ShellText_Escaped(value, std::strlen(value)).c_str(), int(number));
  return number;
}

// A setting that is on or off: 1 or 0 (a word reads as 0, as the run-time library reads it). Any
// other number is no value the game writes: the line is named and dropped, the setting kept.
bool Switch(const Where& at, const char* key, const char* value, bool& setting,
            const ConfigReport& report) {
  const int32_t number = Number(at, key, value, report);
  // The caller turns this false into a true return, so a refused value still counts as a known key
  // and the setting keeps its value.
  if (number != 0 && number != 1) {
    Say(report, false, "%s line %zu: '%s' value %d is neither 0 nor 1, line dropped, %d kept",
        at.file, at.line, key, int(number), setting ? 1 : 0);
    return false;
  }
  setting = number != 0;
  return true;
}

// False for a key the game does not read.
bool Apply(const Where& at, const char* key, const char* value, GameSettings& s,
           const ConfigReport& report) {
  if (std::strcmp(key, "player1") == 0) {
    CopyCut(s.player1, sizeof s.player1, value);
    Say(report, false, "Config file : adding player1 '%s'", s.player1);
  } else if (std::strcmp(key, "player2") == 0) {
    CopyCut(s.player2, sizeof s.player2, value);
    Say(report, false, "Config file : adding player2 '%s'", s.player2);
  } else if (std::strcmp(key, "language") == 0) {
    // strcasecmp lets "Deutsch" and "DEUTSCH" match; no match gives both a log line and an error
    // line, and English is stored.
    int language = -1;
    for (int i = 0; i < CONFIG_LANGUAGE_COUNT; ++i)
      if (strcasecmp(value, kLanguageWords[i]) == 0) language = i;
    if (language < 0) {
      Say(report, false, "%s line %zu: unknown language '%s', English used", at.file, at.line,
          value);
      Say(report, true, "Unknown Language '%s' ignored", value);
      language = LANGUAGE_ENGLISH;
    }
    s.language = language;
    Say(report, false, "Config file : setting language to %s", kLanguageLogNames[language]);
  } else if (std::strcmp(key, "displaydevicetype") == 0) {
    CopyCut(s.displayDeviceType, sizeof s.displayDeviceType, value);
    Say(report, false, "Config file : setting display device to '%s'", s.displayDeviceType);
  } else if (std::strcmp(key, "hardwaretnl") == 0) {
    // Returning true here keeps the line from being reported as an unknown key; the switch is
    // unchanged.
    if (!Switch(at, key, value, s.hardwareTnl, report)) return true;
    if (s.hardwareTnl) Say(report, false, "Config file : HW TnL on");
  } else if (std::strcmp(key, "displaydeviceidx") == 0 || std::strcmp(key, "sounddeviceidx") == 0) {
    const int32_t read = Number(at, key, value, report);
    // The unsigned cast makes a negative value such as -1 very large, so it fails the upper bound
    // and falls to 1, like 0 does.
    uint32_t index = uint32_t(read);
    if (index == 0 || index > CONFIG_MAX_DEVICE_INDEX) {
      Say(report, false, "%s line %zu: '%s' value %d is outside 1..%u, 1 used", at.file, at.line,
          key, int(read), unsigned(CONFIG_MAX_DEVICE_INDEX));
      index = 1;
    }
    // Both keys share this branch; their first letters, 'd' and 's', pick the field.
    if (key[0] == 'd') {
      s.displayDeviceIndex = index;
      Say(report, false, "Config file : display device index = %d", int(index));
    } else {
      s.soundDeviceIndex = index;
      Say(report, false, "Config file : audio device index = %d", int(index));
    }
  } else if (std::strcmp(key, "horizontalresolution") == 0) {
    s.width = Number(at, key, value, report);
    Say(report, false, "Config file : horizontal resolution = %d", s.width);
  } else if (std::strcmp(key, "verticalresolution") == 0) {
    s.height = Number(at, key, value, report);
    Say(report, false, "Config file : vertical resolution = %d", s.height);
  } else if (std::strcmp(key, "texturequality") == 0) {
    const int32_t quality = Number(at, key, value, report);
    // Unlike colordepth, a refused texture quality returns before the setting's log line.
    if (quality != 0 && quality != 1) {
      Say(report, false,
          "%s line %zu: 'texturequality' value %d is neither 0 nor 1, line dropped, %d kept",
          at.file, at.line, int(quality), int(s.textureQuality));
      return true;
    }
    s.textureQuality = quality;
    Say(report, false, "Config file : texture quality = %d", s.textureQuality);
  } else if (std::strcmp(key, "colordepth") == 0) {
    const int32_t depth = Number(at, key, value, report);
    if (depth == 16 || depth == 32)
      s.colourDepth = depth;
    else
      Say(report, false, "%s line %zu: 'colordepth' value %d is neither 16 nor 32, %d kept",
          at.file, at.line, int(depth), int(s.colourDepth));
    // Logged in either case, so the line always states the depth in effect.
    Say(report, false, "Config file : preferred color depth = %d", s.colourDepth);
  } else if (std::strcmp(key, "buffers") == 0) {
    const int32_t read = Number(at, key, value, report);
    // Through the unsigned cast, 0 and 1 become 2, and 4 and up become 3; -1 turns very large and
    // also becomes 3.
    uint32_t buffers = uint32_t(read);
    if (buffers < 2) buffers = 2;
    if (buffers > 3) buffers = 3;
    // Only a value that the clamp changed is reported.
    if (uint32_t(read) != buffers)
      Say(report, false, "%s line %zu: 'buffers' value %d is outside 2..3, %d used", at.file,
          at.line, int(read), int(buffers));
    s.buffers = buffers;
    Say(report, false, "Config file : number of buffers (fullscreen only) = %d", int(buffers));
  } else if (std::strcmp(key, "windowed") == 0) {
    if (!Switch(at, key, value, s.windowed, report)) return true;
    Say(report, false, "Config file : running %s", s.windowed ? "in a window" : "fullscreen");
  } else if (std::strcmp(key, "sound") == 0) {
    if (!Switch(at, key, value, s.sound, report)) return true;
    Say(report, false, "Config file : sound %s", s.sound ? "enabled" : "disabled");
  } else if (std::strcmp(key, "tcpport") == 0 || std::strcmp(key, "udpport") == 0) {
    // A port outside 1..65535 would fail every connection: the previous value stays.
    const int32_t port = Number(at, key, value, report);
    // A reference, so a refused port leaves the field as it was and the log prints that kept
    // value.
    int32_t& field = key[0] == 't' ? s.tcpPort : s.udpPort;
    if (port >= 1 && port <= 65535)
      field = port;
    else
      Say(report, false, "%s line %zu: %s %d out of range, keeping %d", at.file, at.line, key,
          int(port), int(field));
  } else if (std::strcmp(key, "netracelimit") == 0) {
    const int32_t seconds = Number(at, key, value, report);
    // The race limit accepts 0, while the start wait below needs at least 1.
    if (seconds >= 0 && seconds <= 86400)
      s.netRaceLimit = seconds;
    else
      Say(report, false, "%s line %zu: netracelimit %d out of range, keeping %d", at.file, at.line,
          int(seconds), int(s.netRaceLimit));
  } else if (std::strcmp(key, "netstartwait") == 0) {
    const int32_t seconds = Number(at, key, value, report);
    if (seconds >= 1 && seconds <= 86400)
      s.netStartWait = seconds;
    else
      Say(report, false, "%s line %zu: netstartwait %d out of range, keeping %d", at.file, at.line,
          int(seconds), int(s.netStartWait));
  } else if (std::strcmp(key, "broadcastports") == 0) {
    // Port numbers separated by blanks or commas; one outside 1..65535 or beyond the list's
    // room is left out.
    s.broadcastPortCount = 0;
    // The count was reset first, so a later broadcastports line replaces the earlier list. strtol
    // also takes a sign, so "-5" is read and then left out. With "7000, 7001 x", 7000 and 7001 are
    // stored and 'x' stops the loop with a log line.
    const char* p = value;
    while (*p != 0) {
      while (*p == ' ' || *p == ',' || *p == '\t') ++p;
      if (*p == 0) break;
      char* end = nullptr;
      const long port = std::strtol(p, &end, 10);
      if (end == p) {
        Say(report, false, "%s line %zu: broadcastports '%s' is no list of ports", at.file, at.line,
            value);
        break;
      }
      p = end;
      // Ports beyond the list's room are still parsed, and each is named in the log.
      if (port < 1 || port > 65535 || s.broadcastPortCount >= GameSettings::kMaxBroadcastPorts)
        Say(report, false, "%s line %zu: broadcast port %ld left out", at.file, at.line, port);
      else
        s.broadcastPorts[s.broadcastPortCount++] = int32_t(port);
    }
  } else if (std::strcmp(key, "netaddress") == 0 || std::strcmp(key, "broadcastaddress") == 0) {
    // The first letters, 'n' and 'b', pick the field.
    char* field = key[0] == 'n' ? s.netAddress : s.broadcastAddress;
    uint8_t bytes[4];
    // An empty value is stored and so empties the field; a value that is no address empties it
    // too.
    if (value[0] == 0 || Config_ParseAddress(value, bytes)) {
      CopyCut(field, CONFIG_ADDRESS_SIZE, value);
    } else {
      field[0] = 0;
      Say(report, false, "%s line %zu: %s '%s' is no IPv4 address, ignored", at.file, at.line, key,
          value);
    }
  } else {
    return false;
  }
  return true;
}

// The keys every file the game or the launcher writes holds: a file without one of them has lost
// lines (a cut file) or was written by hand.
const char* const kReadKeys[] = {"player1",
                                 "player2",
                                 "language",
                                 "displaydevicetype",
                                 "hardwaretnl",
                                 "displaydeviceidx",
                                 "sounddeviceidx",
                                 "horizontalresolution",
                                 "verticalresolution",
                                 "texturequality",
                                 "colordepth",
                                 "buffers",
                                 "windowed",
                                 "sound",
                                 "tcpport",
                                 "udpport"};

// Keys the writer makes itself although the game does not read them.
bool WrittenKey(const char* key) {
  // Config_Format writes these two lines, so Config_Parse accepts them without calling them
  // unknown; their values are never read.
  return std::strcmp(key, "ball_radius") == 0 || std::strcmp(key, "ball_mass") == 0;
}

}  // namespace

bool Config_ParseAddress(const char* text, uint8_t bytes[4]) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (++digits > 3) return false;
    }
    if (value > 255) return false;
    bytes[i] = uint8_t(value);
    if (i < 3 && *p++ != '.') return false;
  }
  return *p == 0;
}

// Values beyond 32 bits wrap as the old conversion did on overflow-free input.
int32_t Config_ParseInt(const char* text) { return int32_t(std::strtol(text, nullptr, 10)); }

// "+7 " is a number; " 7", "7x" and "-" are not, since leading blanks are not skipped and at least
// one digit is needed.
bool Config_IsNumber(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == 0;
}

// Out of range gives "", which Config_Format then writes as an empty value.
const char* Config_LanguageWord(int language) {
  return (language >= 0 && language < CONFIG_LANGUAGE_COUNT) ? kLanguageWords[language] : "";
}

const char* Config_LanguageLogName(int language) {
  return (language >= 0 && language < CONFIG_LANGUAGE_COUNT) ? kLanguageLogNames[language] : "";
}

void Config_Parse(const char* data, size_t size, GameSettings& settings, const ConfigReport& report,
                  const char* fileName) {
  ShellTextReader reader(data, size);
  char key[CONFIG_KEY_SIZE];
  char word[CONFIG_VALUE_SIZE];
  char value[CONFIG_VALUE_SIZE];
  // seen follows kReadKeys; the network keys are not in that list, so lacking them is never
  // reported.
  bool seen[std::size(kReadKeys)] = {};
  // The text checked for non-text bytes runs from the end of the previous line through the key, so
  // such bytes on blank lines before a key are caught too.
  size_t before = reader.Pos();
  while (reader.ReadWord(key, sizeof key)) {
    const Where at{fileName, reader.Line()};
    // A line of bytes that are no text (a damaged file) is dropped whole; its key would
    // otherwise take the next line as its separator and value.
    if (ShellText_FindNonText(data, before, reader.Pos()) != reader.Pos()) {
      const size_t keyEnd = reader.Pos();
      reader.SkipLine();
      Say(report, false, "%s line %zu: bytes that are no text, line skipped: %s", at.file, at.line,
          ShellText_Escaped(data + keyEnd - std::strlen(key),
                            reader.Pos() - (keyEnd - std::strlen(key)))
              .c_str());
      before = reader.Pos();
      continue;
    }
    // A comment line is skipped whole, before any separator or value is read.
    if (ShellText_IsComment(key)) {
      reader.SkipLine();
      before = reader.Pos();
      continue;
    }
    const size_t keyEnd = reader.Pos();
    reader.ReadWordAtEnd(word, sizeof word);  // the separator, not looked at
    reader.ReadValue(value, sizeof value);
    const size_t lineEnd = reader.Pos();
    before = lineEnd;
    // This second check covers the separator and value, which the first check did not reach.
    if (ShellText_FindNonText(data, keyEnd, lineEnd) != lineEnd) {
      Say(report, false, "%s line %zu: bytes that are no text, line skipped: %s %s", at.file,
          at.line, key, ShellText_Escaped(data + keyEnd, lineEnd - keyEnd).c_str());
      continue;
    }
    // Keys match whatever their case; the value keeps its case.
    VQstring_ToLower(key);
    for (size_t k = 0; k < std::size(kReadKeys); ++k)
      if (std::strcmp(key, kReadKeys[k]) == 0) seen[k] = true;
    // Apply runs first; a key it refuses is still accepted without a message when WrittenKey knows
    // it.
    if (Apply(at, key, value, settings, report) || WrittenKey(key)) continue;
    Say(report, false, "%s line %zu: unknown key '%s', line skipped", at.file, at.line, key);
  }
  // A key that ends the file, with no line end behind it, is not read (it has no value either).
  if (key[0] != 0 && !ShellText_IsComment(key))
    Say(report, false, "%s line %zu: '%s' ends the file without a value, not used", fileName,
        reader.Line(), ShellText_Escaped(key, std::strlen(key)).c_str());
  // An empty file is noted here, and every read key then lands in the list of missing keys below.
  if (size == 0) Say(report, false, "%s is empty", fileName);
  // Every setting the file has no line for (an empty file, a hand-written one, one that lost
  // lines) keeps the value it had: the game's defaults. Each is named with the value used.
  std::string missing, used;
  const std::string written = Config_Format(settings, nullptr, nullptr, "", "");
  for (size_t k = 0; k < std::size(kReadKeys); ++k) {
    if (seen[k]) continue;
    missing += std::string(missing.empty() ? "'" : ", '") + kReadKeys[k] + "'";
    const std::string head = std::string("\n") + kReadKeys[k] + " = ";
    const size_t at = written.find(head);
    if (at == std::string::npos) continue;
    // For "\nlanguage = english\n", at points at the first '\n' and the substring from at + 1 up
    // to the next line end is "language = english".
    const size_t end = written.find('\n', at + 1);
    used += (used.empty() ? "" : ", ") + written.substr(at + 1, end - at - 1);
  }
  if (!missing.empty())
    Say(report, false, "%s has no line for %s: the game's defaults are used: %s", fileName,
        missing.c_str(), used.c_str());
}

std::string Config_Format(const GameSettings& s, const char* player1, const char* player2, const char* date,
                          const char* time) {
  std::string out;
  char line[CONFIG_VALUE_SIZE + 64];
  // Each line is formatted into the fixed buffer, so a longer line is cut before it is appended.
  auto add = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    out += line;
  };
  // The date and time only go into this comment line, which a parse skips as a comment.
  add("// QVX config file created on %s %s\n\n", date, time);
  add("%s = %s\n", "player1", player1 ? player1 : "<none>");
  add("%s = %s\n", "player2", player2 ? player2 : "<none>");
  add("%s = %s\n", "language", Config_LanguageWord(s.language));
  add("%s = %s\n", "displaydevicetype", s.displayDeviceType);
  add("%s = %d\n", "displaydeviceidx", int(s.displayDeviceIndex));
  add("%s = %d\n", "sounddeviceidx", int(s.soundDeviceIndex));
  add("%s = %d\n", "hardwaretnl", s.hardwareTnl ? 1 : 0);
  add("%s = %d\n", "horizontalresolution", s.width);
  add("%s = %d\n", "verticalresolution", s.height);
  add("%s = %d\n", "colordepth", s.colourDepth);
  add("%s = %d\n", "texturequality", s.textureQuality);
  add("%s = %d\n", "buffers", int(s.buffers));
  add("%s = %d\n", "windowed", s.windowed ? 1 : 0);
  add("%s = %d\n", "sound", s.sound ? 1 : 0);
  add("%s = %d\n", "tcpport", s.tcpPort);
  add("%s = %d\n", "udpport", s.udpPort);
  // Written only when set: an empty value would leave a key without its value.
  if (s.netAddress[0]) add("%s = %s\n", "netaddress", s.netAddress);
  if (s.broadcastAddress[0]) add("%s = %s\n", "broadcastaddress", s.broadcastAddress);
  // Ports are joined by blanks, which the broadcastports reader accepts; the bound also holds the
  // count to the array.
  if (s.broadcastPortCount > 0) {
    std::string ports;
    for (uint32_t i = 0; i < s.broadcastPortCount && i < GameSettings::kMaxBroadcastPorts; ++i)
      ports += (i ? " " : "") + std::to_string(s.broadcastPorts[i]);
    add("%s = %s\n", "broadcastports", ports.c_str());
  }
  // Left out at their defaults, which a parse keeps when the line is missing, so reading back
  // gives the same values.
  if (s.netRaceLimit != GameSettings::kDefaultNetRaceLimit)
    add("%s = %d\n", "netracelimit", int(s.netRaceLimit));
  if (s.netStartWait != GameSettings::kDefaultNetStartWait)
    add("%s = %d\n", "netstartwait", int(s.netStartWait));
  // Both are written as 0.000, and WrittenKey lets them pass on reading.
  add("%s = %.3f\n", "ball_radius", 0.0);
  add("%s = %.3f\n", "ball_mass", 0.0);
  return out;
}
