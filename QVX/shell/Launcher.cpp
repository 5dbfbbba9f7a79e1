/*
 * Runs the game's pre-start launcher and its configuration dialog as a state machine that the
 * host's window code drives. Run gathers the displays, sound devices and language files
 * (SetEnvironment), then calls Start, which resets the settings, reads Config.ini, makes the
 * settings fit what the machine offers (Refill) and records that state as the baseline. While the
 * host window is open, it calls Command for each control and reads ConfigView and Label to draw.
 * Each Command returns a reply saying what to show, relabel or refill. OK writes back only the
 * keys that differ from the baseline. m_play decides whether the game starts.
 */
#include "QVX/shell/Launcher.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "QVX/shell/Config.h"
#include "QVX/shell/ShellText.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"

// Points at the running launcher only while RunLauncher is inside Run; it is null before and
// after.
Launcher* g_launcher = nullptr;

namespace fs = std::filesystem;

namespace {

// The sizes the game runs at.
const LauncherMode kGameModes[] = {{640, 480}, {800, 600}, {1024, 768}};
// The largest side of a size the file may hold and the list shows.
constexpr int kLargestSide = 16384;

// Message numbers of the labels.
struct LabelText {
  int control;
  int message;
};
// Maps a dialog control to its message number in the language table. Label searches it, and
// controls not listed get an empty label.
const LabelText kLabels[] = {
    {host::LAUNCHER_TITLE, 50},
    {host::BOX_BUTTON, 82},
    {host::CONFIG_TITLE, 51},
    {host::LAUNCHER_PLAY, 56},
    {host::LAUNCHER_CONFIGURE, 57},
    {host::LAUNCHER_README, 58},
    {host::LAUNCHER_QUIT, 60},
    {host::CONFIG_LANGUAGE_GROUP, 61},
    {host::CONFIG_LANGUAGE_LABEL, 62},
    {host::CONFIG_VIDEO_GROUP, 63},
    {host::CONFIG_VIDEO_LABEL, 64},
    {host::CONFIG_RESOLUTION_LABEL, 65},
    {host::CONFIG_TNL, 66},
    {host::CONFIG_TRIPLE, 67},
    {host::CONFIG_TEXTURE_GROUP, 68},
    {host::CONFIG_TEXTURE_NORMAL, 69},
    {host::CONFIG_TEXTURE_HIGH, 70},
    {host::CONFIG_AUDIO_GROUP, 71},
    {host::CONFIG_AUDIO_LABEL, 72},
    {host::CONFIG_CANCEL, 73},
    {host::CONFIG_DEFAULTS, 74},
    {host::CONFIG_OK, 75},
};

// The boxes' texts: message numbers of the language table, with the English text for a table
// that lacks them.
struct BoxText {
  int message;
  const char* english;
};
constexpr BoxText kVideoCardTitle{76, "Video Card Problem"};
constexpr BoxText kVideoCardText{
    77,
    "This program requires Microsoft DirectX version 7 or better,\n which is not currently "
    "installed. Please use the 'Install DirectX 7'\n button in the launcher window."};
constexpr BoxText kVersionTitle{78, "DirectX version problem"};
constexpr const char* kVersionText = "\t";
constexpr BoxText kBrowserTitle{79, "Cannot locate browser"};
constexpr BoxText kBrowserText{
    80, "Quorvex cannot locate your Internet browser. Please start it yourself and go to %s"};
constexpr BoxText kReadmeMissing{81, "Cannot open %s."};
constexpr BoxText kTextClose{82, "Close"};
constexpr const char* kReadme = "Readme.txt";

// Casts to unsigned char before calling tolower, because a negative char (a high byte of the
// one-byte set) is not a valid tolower argument.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps what fits a char array of the given size with its terminator, at most size - 1 characters:
// with size 64, a 70-character text keeps 63.
std::string Cut(const char* text, size_t size) { return std::string(text).substr(0, size - 1); }

}  // namespace

Launcher::Launcher(std::string configPath, std::string languageFolder, LauncherHooks hooks)
    : m_configPath(std::move(configPath)),
      m_languageFolder(std::move(languageFolder)),
      m_hooks(std::move(hooks)) {}

// For the path "Config.ini" the parent folder is empty, so "." is used. If the absolute path
// cannot be formed, the relative path is returned, normalised in the same way.
std::string Launcher::ReadmePath() const {
  std::error_code ec;
  fs::path folder = fs::path(m_configPath).parent_path();
  if (folder.empty()) folder = ".";
  const fs::path absolute = fs::absolute(folder / kReadme, ec);
  return (ec ? folder / kReadme : absolute).lexically_normal().string();
}

// Compares names without regard to case against each language word. A name that matches none falls
// back to the default language, so any text gives a valid index.
int Launcher::LanguageIndex(const std::string& name) {
  for (int i = 0; i < CONFIG_LANGUAGE_COUNT; ++i)
    if (strcasecmp(name.c_str(), Config_LanguageWord(i)) == 0) return i;
  return LAUNCHER_DEFAULT_LANGUAGE;
}

// An index outside the table is given the default language's word, so Values always writes a known
// language.
const char* Launcher::LanguageWord(int language) {
  return Config_LanguageWord(
      language >= 0 && language < CONFIG_LANGUAGE_COUNT ? language : LAUNCHER_DEFAULT_LANGUAGE);
}

// ---- what the machine offers ------------------------------------------------------------------

void Launcher::ScanLanguages() {
  // Keeps the names of files ending in ".bin" in any case, stops at LAUNCHER_MAX_LANGUAGE_FILES
  // and capitalises the first letter, so "english.BIN" becomes "English". Requiring more than four
  // characters keeps the name non-empty once its extension is removed. A folder that cannot be
  // opened leaves the list empty.
  m_languageFiles.clear();
  VQFolderScan scan;
  if (!VQfile_FindFirst(&scan, m_languageFolder.c_str())) return;
  VQFolderEntry entry;
  while (VQfile_FindNext(&scan, &entry)) {
    std::string name = entry.m_name;
    if (entry.m_isFolder || name == "." || name == ".." || name.size() <= 4 ||
        strcasecmp(name.c_str() + name.size() - 4, ".bin") != 0)
      continue;
    if (m_languageFiles.size() >= LAUNCHER_MAX_LANGUAGE_FILES) break;
    name.resize(name.size() - 4);
    name = Cut(name.c_str(), LAUNCHER_LANGUAGE_NAME_SIZE);
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    m_languageFiles.push_back(name);
  }
  VQfile_FindClose(&scan);
  // The folder's own order differs between file systems; the list is shown sorted.
  std::sort(m_languageFiles.begin(), m_languageFiles.end());
}

void Launcher::SetEnvironment(const LauncherEnvironment& environment) {
  m_videoPresent = environment.videoPresent;
  ScanLanguages();
  m_adapters.clear();
  if (m_videoPresent) {
    int number = 0;
    for (const host::DisplayAdapterInfo& display : environment.displays) {
      // The number counts every display, including the ones skipped below, so the number written
      // to the file names the display in the host's own order.
      const int enumNumber = number++;
      if (m_adapters.size() >= LAUNCHER_MAX_ADAPTERS) continue;
      // A display with neither hardware nor hardware TnL is not offered. A kept adapter therefore
      // has at least one of the two, which ConfigView relies on.
      if (!display.hardware && !display.hardware_tnl) continue;
      LauncherAdapter adapter;
      adapter.description = Cut(display.name.c_str(), LAUNCHER_DESCRIPTION_SIZE);
      adapter.enumNumber = enumNumber;
      adapter.hasTnl = display.hardware_tnl;
      adapter.hasHardware = display.hardware;
      // The game runs at three sizes: those the display lists as modes of its own (whatever
      // their colour depth), and those its desktop holds in a window.
      for (const LauncherMode& wanted : kGameModes) {
        bool offered =
            display.desktop.width >= wanted.width && display.desktop.height >= wanted.height;
        for (const host::DisplayModeInfo& m : display.modes)
          offered = offered || (m.width == wanted.width && m.height == wanted.height);
        if (offered) adapter.modes.push_back(wanted);
      }
      if (adapter.modes.size() > LAUNCHER_MAX_MODES) adapter.modes.resize(LAUNCHER_MAX_MODES);
      // An adapter that offers none of the three game sizes is dropped, so every listed adapter
      // has at least one mode for Refill to pick.
      if (adapter.modes.empty()) continue;
      m_adapters.push_back(std::move(adapter));
    }
  }
  m_soundDevices.clear();
  for (const std::string& device : environment.soundDevices) {
    if (m_soundDevices.size() >= LAUNCHER_MAX_SOUND_DEVICES) break;
    m_soundDevices.push_back(Cut(device.c_str(), LAUNCHER_DESCRIPTION_SIZE));
  }
}

// ---- settings and Config.ini -----------------------------------------------------------------

void Launcher::SetDefaults() {
  // Language and player names survive the reset. Everything else returns to the type's defaults
  // before the file is read.
  const int language = m_settings.language;
  const std::string p1 = m_settings.player1, p2 = m_settings.player2;
  m_settings = LauncherSettings();
  m_settings.language = language;
  m_settings.player1 = p1;
  m_settings.player2 = p2;
  // With devices, the first one; without, no sound.
  m_settings.soundDevice = m_soundDevices.empty() ? 0 : 1;
}

// Returns false with the settings untouched when the file cannot be read. Keys are matched without
// regard to case, and unknown keys are skipped.
bool Launcher::ReadConfig() {
  std::string text;
  if (!ShellText_ReadFile(m_configPath.c_str(), text)) return false;
  // With no "sounddeviceidx" line, the file means no sound.
  m_settings.soundDevice = 0;
  ShellTextReader reader(text.data(), text.size());
  char key[64];
  char separator[64];
  // Values are read to the end of their line, cut at this bound.
  char value[LAUNCHER_DESCRIPTION_SIZE];
  while (reader.ReadWord(key, sizeof key)) {
    if (ShellText_IsComment(key)) {
      reader.SkipLine();
      continue;
    }
    reader.ReadWordAtEnd(separator, sizeof separator);
    reader.ReadValue(value, sizeof value);
    const std::string k = Lower(key);
    LauncherSettings& s = m_settings;
    if (k == "player1") {
      s.player1 = Cut(value, LAUNCHER_PLAYER_SIZE);
    } else if (k == "player2") {
      s.player2 = Cut(value, LAUNCHER_PLAYER_SIZE);
    } else if (k == "language") {
      s.language = LanguageIndex(value);
    } else if (k == "hardwaretnl") {
      s.hardwareTnl = Config_ParseInt(value) != 0;
    } else if (k == "displaydeviceidx") {
      // The file counts displays from 1; the launcher keeps an index in its list.
      const int index = Config_ParseInt(value) - 1;
      // A value of 0 or one past the end (for example "displaydeviceidx = 9" with two adapters)
      // selects the first adapter.
      s.adapter = index < 0 || index >= int(m_adapters.size()) ? 0 : index;
    } else if (k == "sounddeviceidx") {
      s.soundDevice = Config_ParseInt(value);
    } else if (k == "horizontalresolution") {
      s.width = Config_ParseInt(value);
    } else if (k == "verticalresolution") {
      s.height = Config_ParseInt(value);
    } else if (k == "texturequality") {
      s.textureQuality = Config_ParseInt(value);
    } else if (k == "buffers") {
      // A value outside 2..3 is forced into that range: 5 gives triple buffering, and 0 gives 2.
      s.buffers = std::clamp(Config_ParseInt(value), 2, 3);
    } else if (k == "sound") {
      // Only overrides a sound device read before it; a "sounddeviceidx" line later in the file
      // sets the device again.
      if (Config_ParseInt(value) == 0) s.soundDevice = 0;
    } else if (k == "tcpport") {
      s.tcpPort = Config_ParseInt(value);
    } else if (k == "udpport") {
      s.udpPort = Config_ParseInt(value);
    }
  }
  // The values as read become the baseline that WriteConfig compares against.
  m_readSettings = m_settings;
  m_configRead = true;
  return true;
}

std::vector<std::pair<std::string, std::string>> Launcher::Values() const {
  const LauncherSettings& s = m_settings;
  // Writes the display's position in the host's enumeration, counted from 1 as the file counts it.
  // An invalid adapter writes 1.
  const int display = s.adapter >= 0 && s.adapter < int(m_adapters.size())
                          ? m_adapters[size_t(s.adapter)].enumNumber + 1
                          : 1;
  // The "sound" key is 1 only when devices exist and one of them is chosen, since device 0 means
  // no sound.
  const bool sound = !m_soundDevices.empty() && s.soundDevice != 0;
  return {{"player1", s.player1},
          {"player2", s.player2},
          {"language", LanguageWord(s.language)},
          {"displaydevicetype", "direct3d"},
          {"displaydeviceidx", std::to_string(display)},
          {"sounddeviceidx", std::to_string(s.soundDevice)},
          {"hardwaretnl", s.hardwareTnl ? "1" : "0"},
          {"horizontalresolution", std::to_string(s.width)},
          {"verticalresolution", std::to_string(s.height)},
          {"colordepth", "16"},
          {"texturequality", std::to_string(s.textureQuality)},
          {"buffers", std::to_string(s.buffers)},
          {"windowed", "0"},
          {"sound", sound ? "1" : "0"},
          {"tcpport", std::to_string(s.tcpPort)},
          {"udpport", std::to_string(s.udpPort)}};
}

bool Launcher::WriteConfig() {
  const LauncherSettings& s = m_settings;
  const LauncherSettings& r = m_readSettings;
  // A key is rewritten only when the launcher changed its value; every other line stays.
  auto changed = [&](const std::string& key) {
    // Returns true when there is no earlier file to compare against.
    if (!m_configRead) return true;
    if (key == "language") return s.language != r.language;
    if (key == "displaydeviceidx") return s.adapter != r.adapter;
    // The two sound keys change together because both are derived from soundDevice.
    if (key == "sounddeviceidx" || key == "sound") return s.soundDevice != r.soundDevice;
    if (key == "hardwaretnl") return s.hardwareTnl != r.hardwareTnl;
    if (key == "horizontalresolution") return s.width != r.width;
    if (key == "verticalresolution") return s.height != r.height;
    if (key == "texturequality") return s.textureQuality != r.textureQuality;
    if (key == "buffers") return s.buffers != r.buffers;
    return false;
  };
  const auto values = Values();
  std::vector<bool> seen(values.size(), false);
  std::string old;
  // A file that cannot be read is treated as empty, so the output holds only the appended keys.
  if (!ShellText_ReadFile(m_configPath.c_str(), old)) old.clear();
  std::string out;
  size_t pos = 0;
  while (pos < old.size()) {
    size_t end = old.find('\n', pos);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = old.size();
    const std::string line = old.substr(pos, end - pos);
    pos = lastLine ? end : end + 1;
    size_t a = line.find_first_not_of(" \t\r");
    // The key is the line's first word, ending at a space, tab, carriage return or "=". For
    // example, "Buffers=2" gives the key "buffers".
    size_t b = a == std::string::npos ? a : line.find_first_of(" \t\r=", a);
    const std::string key =
        a == std::string::npos ? "" : Lower(line.substr(a, b == std::string::npos ? b : b - a));
    bool replaced = false;
    // Blank lines and lines starting with "//" are copied unchanged.
    if (!key.empty() && key.compare(0, 2, "//") != 0) {
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].first != key) continue;
        // Every line of a changed key is rewritten: readers take the last one.
        if (changed(key)) {
          out += key + " = " + values[i].second + "\n";
          replaced = true;
        }
        // A key present in the file is marked as seen even when it is left unchanged, so it is not
        // appended a second time at the end.
        seen[i] = true;
        break;
      }
    }
    // Each line is copied with a newline, so a final line without one gains it.
    if (!replaced) out += line + "\n";
  }
  for (size_t i = 0; i < values.size(); ++i)
    if (!seen[i]) out += values[i].first + " = " + values[i].second + "\n";
  return vqfileio::WriteWholeFile(m_configPath.c_str(), out.data(), out.size());
}

// ---- the dialogs -----------------------------------------------------------------------------

std::vector<LauncherMode> Launcher::ModesShown() const {
  if (m_adapters.empty()) return {};
  // The index is clamped, so a stale adapter setting still picks an existing mode list.
  const int adapter = std::clamp(m_settings.adapter, 0, int(m_adapters.size()) - 1);
  std::vector<LauncherMode> modes = m_adapters[size_t(adapter)].modes;
  // The size the file holds is shown on the display the file names as it is, also when it is
  // none of the offered ones (a size the player wrote by hand): the list never says another size
  // than the one the game uses.
  const LauncherMode file{m_readSettings.width, m_readSettings.height};
  // The size read from the file is shown only on the adapter it was read for, and only when both
  // sides lie between 1 and kLargestSide.
  const bool plausible = m_configRead && adapter == m_readSettings.adapter && file.width > 0 &&
                         file.height > 0 && file.width <= kLargestSide &&
                         file.height <= kLargestSide;
  bool listed = false;
  for (const LauncherMode& m : modes)
    listed = listed || (m.width == file.width && m.height == file.height);
  if (plausible && !listed) {
    // Inserts the size in width-then-height order. A size of 900 x 700 goes between 800 x 600 and
    // 1024 x 768, and 1280 x 1024 goes at the end.
    auto at = modes.begin();
    while (at != modes.end() &&
           (at->width < file.width || (at->width == file.width && at->height < file.height)))
      ++at;
    modes.insert(at, file);
  }
  return modes;
}

// Brings the settings into line with what the chosen adapter offers. An unknown size becomes 640 x
// 480, or the first listed size when 640 x 480 is not listed. TnL is switched off on an adapter
// without it, and a sound index past the device count is lowered to it.
void Launcher::Refill() {
  LauncherSettings& s = m_settings;
  if (s.adapter < 0 || s.adapter >= int(m_adapters.size())) s.adapter = 0;
  // With no adapters, only the adapter index has been reset.
  if (m_adapters.empty()) return;
  const LauncherAdapter& a = m_adapters[size_t(s.adapter)];
  const std::vector<LauncherMode> modes = ModesShown();
  auto find = [&](int w, int h) {
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i].width == w && modes[i].height == h) return int(i);
    return -1;
  };
  int mode = find(s.width, s.height);
  if (mode < 0) mode = find(640, 480);
  if (mode < 0) mode = 0;
  s.width = modes[size_t(mode)].width;
  s.height = modes[size_t(mode)].height;
  if (!a.hasTnl) s.hardwareTnl = false;
  s.textureQuality = 0;
  if (s.soundDevice > int(m_soundDevices.size())) s.soundDevice = int(m_soundDevices.size());
}

void Launcher::Settled() {
  Refill();
  // What the window shows before the player touches it: OK writes only what differs from it.
  m_readSettings = m_settings;
}

host::LauncherConfigView Launcher::ConfigView() {
  Refill();
  const LauncherSettings& s = m_settings;
  host::LauncherConfigView v;
  v.languages = m_languageFiles;
  // Selection -1 marks an empty language list. When no file matches the current language, the
  // first entry stays selected.
  v.language = m_languageFiles.empty() ? -1 : 0;
  for (size_t i = 0; i < m_languageFiles.size(); ++i)
    if (Lower(m_languageFiles[i]) == LanguageWord(s.language)) v.language = int(i);
  for (const LauncherAdapter& a : m_adapters) v.adapters.push_back(a.description);
  v.adapter = m_adapters.empty() ? -1 : s.adapter;
  if (!m_adapters.empty()) {
    const LauncherAdapter& a = m_adapters[size_t(s.adapter)];
    const std::vector<LauncherMode> modes = ModesShown();
    for (size_t i = 0; i < modes.size(); ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%d x %d", modes[i].width, modes[i].height);
      v.resolutions.push_back(text);
      if (modes[i].width == s.width && modes[i].height == s.height) v.resolution = int(i);
    }
    // Because SetEnvironment keeps only adapters with at least one of the two features, this is
    // true exactly when the adapter has both. Only then can the player switch TnL.
    v.tnl_enabled = a.hasTnl == a.hasHardware;
  }
  v.tnl = s.hardwareTnl;
  v.triple = s.buffers == 3;
  v.texture_normal = true;
  // "No Sound" takes position 0, so device i is listed at position i, matching soundDevice's
  // numbering. The -1 that OK stores when there are no devices is shown as 0.
  v.audio.push_back("No Sound");
  for (const std::string& d : m_soundDevices) v.audio.push_back(d);
  v.audio_index = std::max(0, s.soundDevice);
  v.cancel_enabled = m_cancelEnabled;
  return v;
}

std::string Launcher::Label(int control) {
  // The web button shows the address itself rather than a language text.
  if (control == host::LAUNCHER_WEB) return LAUNCHER_WEB_ADDRESS;
  for (const LabelText& l : kLabels) {
    if (l.control != control) continue;
    // Without a text hook, or without a text for the message, the label is empty.
    const char* text = m_hooks.text ? m_hooks.text(l.message) : nullptr;
    // The language tables hold the game's one-byte set; the dialogs show UTF-8.
    return text ? VQcodepage_Outward(text) : "";
  }
  return "";
}

// A box text in the launcher's language (UTF-8, as the dialogs show it), with "%s" replaced
// by the argument.
std::string Launcher::Say(int message, const char* english, const std::string& argument) {
  const char* own = m_hooks.text ? m_hooks.text(message) : nullptr;
  // A missing or empty translation falls back to the English text. Only the first "%s" is
  // replaced: "Cannot open %s." with the readme path names that path.
  std::string text = own && *own ? VQcodepage_Outward(own) : std::string(english);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

host::LauncherReply Launcher::VideoProblem(bool clearPlay) {
  host::LauncherReply reply;
  // Without video the box asks for DirectX. With video but no usable adapter, it shows the version
  // title instead.
  if (!m_videoPresent) {
    reply.box_title = Say(kVideoCardTitle.message, kVideoCardTitle.english);
    reply.box_text = Say(kVideoCardText.message, kVideoCardText.english);
  } else {
    reply.box_title = Say(kVersionTitle.message, kVersionTitle.english);
    reply.box_text = kVersionText;
  }
  // clearPlay is set only for Play!, so a refused Play! does not start the game.
  if (clearPlay) m_play = false;
  return reply;
}

void Launcher::ChangeLanguage(int language) {
  m_settings.language = language;
  // The hook lets the host load the new language's texts before the reply asks for relabelling.
  if (m_hooks.setLanguage) m_hooks.setLanguage(language);
}

host::LauncherReply Launcher::Command(int control, int value) {
  host::LauncherReply reply;
  LauncherSettings& s = m_settings;
  switch (control) {
    case host::LAUNCHER_PLAY:
      if (!m_videoPresent || m_adapters.empty()) return VideoProblem(true);
      // A Play! after a refused one plays all the same.
      m_play = true;
      reply.end = true;
      return reply;
    case host::LAUNCHER_CONFIGURE:
      if (!m_videoPresent || m_adapters.empty()) return VideoProblem(false);
      // The file is read again each time the dialog opens, so unsaved changes from an earlier
      // dialog that was cancelled are replaced by the file's values.
      if (ReadConfig()) Settled();
      // Cancel restores this language; other settings are simply not written.
      m_savedLanguage = s.language;
      m_cancelEnabled = true;
      m_configShown = true;
      reply.show_config = true;
      return reply;
    case host::LAUNCHER_README: {
      // The readme lies beside "Config.ini" in the game's folder. The desktop's viewer shows it
      // when there is one; else the launcher shows its text in a window of its own.
      const std::string path = ReadmePath();
      std::string text;
      // An unreadable readme gets a box naming its full path, and neither the viewer nor the text
      // window is tried.
      if (!vqfileio::ReadWholeFile(path.c_str(), text, VQERR_OPEN_INPUT)) {
        reply.box_title = kReadme;
        reply.box_text = Say(kReadmeMissing.message, kReadmeMissing.english, path);
        return reply;
      }
      // When the desktop viewer opens the file, the reply is empty and the launcher shows nothing
      // of its own.
      if (m_hooks.open && m_hooks.open(path.c_str())) return reply;
      reply.text_window_title = kReadme;
      reply.text_window_text = VQcodepage_FileText(text.c_str());
      reply.text_window_close = Say(kTextClose.message, kTextClose.english);
      return reply;
    }
    case host::LAUNCHER_WEB:
      // A missing open hook counts as a failure, and the box gives the address to enter by hand.
      if (!m_hooks.open || !m_hooks.open(LAUNCHER_WEB_ADDRESS)) {
        reply.box_title = Say(kBrowserTitle.message, kBrowserTitle.english);
        reply.box_text = Say(kBrowserText.message, kBrowserText.english, LAUNCHER_WEB_ADDRESS);
      }
      return reply;
    case host::LAUNCHER_QUIT:
    case host::LAUNCHER_CLOSE:
      // Closing the launcher window is leaving it: the game does not start.
      m_play = false;
      reply.end = true;
      return reply;
    case host::CONFIG_LANGUAGE_LIST:
      // The value is a position in the sorted file list; its name is mapped back to a language
      // index.
      if (value >= 0 && value < int(m_languageFiles.size()))
        ChangeLanguage(LanguageIndex(m_languageFiles[size_t(value)]));
      reply.relabel = reply.refill = true;
      return reply;
    case host::CONFIG_ADAPTER_LIST:
      if (value >= 0 && value < int(m_adapters.size())) s.adapter = value;
      reply.refill = true;
      return reply;
    case host::CONFIG_RESOLUTION_LIST:
      if (const std::vector<LauncherMode> modes = ModesShown();
          value >= 0 && value < int(modes.size())) {
        s.width = modes[size_t(value)].width;
        s.height = modes[size_t(value)].height;
      }
      reply.refill = true;
      return reply;
    case host::CONFIG_TNL:
      s.hardwareTnl = value != 0;
      reply.refill = true;
      return reply;
    case host::CONFIG_TRIPLE:
      s.buffers = value ? 3 : 2;
      reply.refill = true;
      return reply;
    case host::CONFIG_TEXTURE_NORMAL:
      s.textureQuality = 0;
      reply.refill = true;
      return reply;
    case host::CONFIG_AUDIO_LIST:
      // Accepts values up to the device count, because position 0 is "No Sound".
      if (value >= 0 && value <= int(m_soundDevices.size())) s.soundDevice = value;
      reply.refill = true;
      return reply;
    case host::CONFIG_OK:
      Refill();
      // -1 is stored so that "sounddeviceidx" is written as -1 when there are no devices.
      if (m_soundDevices.empty()) s.soundDevice = -1;
      WriteConfig();  // a file that cannot be written is not reported; the window closes
      m_cancelEnabled = true;
      m_configShown = false;
      reply.hide_config = true;
      return reply;
    case host::CONFIG_CLOSE:
      if (!m_cancelEnabled) return reply;  // the first configuration is confirmed with OK
      [[fallthrough]];
    case host::CONFIG_CANCEL:
      ChangeLanguage(m_savedLanguage);
      m_configShown = false;
      reply.relabel = true;
      reply.hide_config = true;
      return reply;
    case host::CONFIG_DEFAULTS: {
      // Unlike SetDefaults, this also resets the language, but it keeps the player names and the
      // sound choice rules. Nothing is written until OK.
      s.language = LAUNCHER_DEFAULT_LANGUAGE;
      s.buffers = 2;
      s.width = 640;
      s.height = 480;
      s.textureQuality = 0;
      s.adapter = 0;
      s.hardwareTnl = true;
      s.soundDevice = m_soundDevices.empty() ? 0 : 1;
      ChangeLanguage(LAUNCHER_DEFAULT_LANGUAGE);
      reply.relabel = reply.refill = true;
      return reply;
    }
    default: return reply;
  }
}

host::LauncherRunOptions Launcher::Start() {
  // Clearing m_configRead before the read makes WriteConfig treat every key as changed when no
  // file exists.
  SetDefaults();
  m_configRead = false;
  // A missing or unreadable Config.ini counts as a first run.
  m_firstRun = !ReadConfig();
  if (!m_firstRun) m_savedLanguage = m_settings.language;
  Refill();
  if (!m_firstRun) Settled();
  host::LauncherRunOptions options;
  if (m_firstRun) {
    if (!m_videoPresent || m_adapters.empty()) {
      const host::LauncherReply box = VideoProblem(false);
      options.first_box_title = box.box_title;
      options.first_box_text = box.box_text;
    } else {
      // On a first run with usable video, the dialog opens at once and cannot be cancelled, so OK
      // is the only way to leave it.
      m_cancelEnabled = false;
      m_configShown = true;
      options.show_config_first = true;
    }
  }
  return options;
}

bool Launcher::Run() {
  // Without a display to show the launcher on, the game starts directly, as it also does when the
  // host's window fails to run.
  if (!host::launcher_display_present()) return true;
  LauncherEnvironment environment;
  environment.videoPresent = host::launcher_video_available();
  environment.displays = host::launcher_list_displays();
  environment.soundDevices = host::launcher_list_sound_devices();
  SetEnvironment(environment);
  const host::LauncherRunOptions options = Start();
  if (!host::launcher_run(*this, options)) return true;
  return m_play;
}

bool RunLauncher(const LauncherHooks& hooks) {
  // If the launcher cannot be allocated, the game starts without it.
  auto* launcher = new (std::nothrow) Launcher("Config.ini", "Data\\Languages", hooks);
  if (!launcher) return true;
  g_launcher = launcher;
  const bool play = launcher->Run();
  delete launcher;
  g_launcher = nullptr;
  return play;
}
