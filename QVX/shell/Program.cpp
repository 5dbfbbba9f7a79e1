/*
 * Runs the game's session from start to end. The constructor makes the data paths, the string
 * table and the weather database, opens a fresh log and reads the config quietly so the language
 * is known. Initialize sets defaults and reads the config again with reports. It installs bonus
 * archives, opens the system, display, software, keyboard and sound devices, then the canvas,
 * viewport, fonts and tables. It loads classes, tracks, weather, AI and HUD data, then players,
 * menus and the keyword detector, and stops at the first fatal failure. Shutdown saves the config
 * and CloseEverything tears all of it down in roughly the reverse order; CloseFailedStartUp does
 * the same without saving. Log, Error and LogFileOnce send every message through the one global
 * log and an optional observer.
 */
#include "QVX/shell/Program.h"

#include "host/cpu/processors.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "QVX/menu/Menu.h"
#include "QVX/menu/MusicTrack.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/Player.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/KeywordDetector.h"
#include "QVX/shell/NetProtocol.h"
#include "QVX/shell/ShellText.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/input/VQJoystickDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQSoundManager.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixmap.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQdate.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQpath.h"
#include "Zentri/util/VQStrings.h"

// Set by each constructor and cleared by the destructor only while it still points at that object.
Program* g_program = nullptr;
// The one log file; each Program constructor replaces it, and Shutdown and CloseFailedStartUp
// delete it.
VQLogFile* g_gameLog = nullptr;

namespace {

// The constructor formats these as "V" plus major, minor/10 and minor%10, then the suffix: 1, 6
// and " H" give "V1.06 H".
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 6;
constexpr const char* kVersionSuffix = " H";
// The championships of the first class: their count, the message string before their titles
// and the edition name in front of their identifiers.
constexpr int kClassChampionships = 12;
// Championship n takes message kChampionshipTitles + n, so n = 1..12 reads titles 210 to 221.
constexpr int32_t kChampionshipTitles = 209;
constexpr const char* kEditionName = "Pelmavant";
// Passed to the display device's Open: the TnL set when the config asks for hardware TnL, the
// plain set otherwise and on the retry after a failed open.
constexpr uint32_t kOpenFlagsTnl = 5;
constexpr uint32_t kOpenFlagsPlain = 9;
// The first argument of CreateCanvas in OpenCanvas, chosen by the config's windowed flag.
constexpr uint32_t kCanvasFullScreen = 1;
constexpr uint32_t kCanvasWindowed = 2;
// The texture manager's current group while the prize scene reads its textures; LoadPrizesScene
// restores the previous group afterwards.
constexpr uint32_t kTextureGroupPrizes = 6;
// Joysticks: the dead zone of the two stick axes (a fraction of the half range) and the
// scale of every axis, so that a worn stick still reaches full lock.
constexpr float kJoystickDeadZone = 0.02f;
// Only axes 0 and 1 get the dead zone; the scale goes to every axis.
constexpr uint32_t kJoystickDeadZoneAxes = 2;
constexpr float kJoystickAxisScale = 1.1f;

// Message-string identifiers of start-up's failures.
enum : int32_t {
  // Looked up with GetById to caption the Error when opening that device fails.
  MSG_DISPLAY_DEVICE = 2,
  MSG_KEYBOARD = 3,
  MSG_CANVAS = 4,
  MSG_SOUND_DEVICE = 5,
};

// Indexed by the clamped language value; used only to name the language whose strings could not be
// loaded.
const char* const kLanguageMessageNames[CONFIG_LANGUAGE_COUNT] = {"English", "Nederlands", "Deutsch", "Francais",
                                                                  "Italiano", "Espagnol", "Pelmavant"};

// A case-insensitive test of a name's start.
bool StartsWithNoCase(const char* text, const char* prefix) {
  // Compares just strlen(prefix) characters, so "CLASS_rally.bin" passes the "class_" test, while
  // a text shorter than the prefix fails at its terminator.
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---- construction, errors, log ----------------------------------------------------------------

Program::Program(const ProgramOptions& options) : m_options(options) {
  // Builds the version text, for example "V1.06 H", which is later copied into the version label
  // and the window title.
  std::snprintf(m_versionText, sizeof m_versionText, "V%d.%d%d%s", kVersionMajor, kVersionMinor / 10,
                kVersionMinor % 10, kVersionSuffix);
  m_rootIndex = DATAPATH_CURRENT_ROOT;
  // Nothrow allocations may leave these null; DataFile, DataFolder and ShowMessageBox test them
  // before use.
  m_dataPaths = new (std::nothrow) DataPaths();
  m_texts = new (std::nothrow) VQStrings();
  m_weather = new (std::nothrow) WeatherDatabase();
  // A second Program replaces the first one's log rather than sharing it.
  delete g_gameLog;
  g_gameLog = new (std::nothrow) VQLogFile("qvxlog.txt");
  if (g_gameLog) {
    // The old file is deleted so that each run's log starts empty.
    g_gameLog->m_enabled = 1;
    g_gameLog->DeleteFile();
  }
  char date[VQDATE_STRING_SIZE], time[VQTIME_STRING_SIZE];
  VQdate_CurrentString(date, sizeof date, '-', true);
  VQtime_CurrentString(time, sizeof time, ':', false);
  Log("Program version %s start on %s %s", m_versionText, date, time);
  g_program = this;
  // A quiet read (report false) that gives the language before Initialize; when it fails the game
  // starts in German. Initialize does not reset the language among its defaults.
  if (!LoadConfig(DataFile(DATAFILE_CONFIG).c_str(), false)) m_config.language = LANGUAGE_DEUTSCH;
}

Program::~Program() {
  // The network goes first, before the menus and players it may refer to.
  CloseNetwork();
  // Menus still held (built without a shutdown after them) go with the object.
  DestroyMenus();
  // Classes and players still held are deleted; after CloseEverything these counts are whatever
  // its teardown left.
  for (uint32_t i = 0; i < m_classCount; ++i) delete m_classes[i];
  for (uint32_t i = 0; i < m_playerCount; ++i) delete m_players[i];
  // FreeFonts nulls each pointer it deletes, so after CloseEverything it finds nothing more to
  // delete.
  FreeFonts();
  delete m_keywordDetector;
  delete m_nameLook;
  delete m_weather;
  delete m_texts;
  delete m_dataPaths;
  // The global is cleared only when it still names this object, so a newer Program's pointer is
  // kept.
  if (g_program == this) g_program = nullptr;
}

// The message string that captions the game's error boxes.
constexpr const char* kMsgKeyErrorCaption = "error";

void Program::ShowMessageBox(const char* text) {
  // The caption is the word of the player's language; English while no table is loaded.
  const char* caption = m_texts ? m_texts->GetByKey(kMsgKeyErrorCaption) : "";
  // GetByKey gives an empty string for an unknown key, which falls back to "Error", as does the
  // empty string used when no table exists.
  ShowMessage(text, *caption ? caption : "Error");
}

void Program::ShowMessage(const char* text, const char* title) {
  // A headless run prints instead of opening a modal box, so a scripted run does not wait for a
  // click.
  if (m_options.headless) {
    // Standard error reads UTF-8 like every other place a text leaves the game for.
    std::fprintf(stderr, "%s: %s\n", VQcodepage_Outward(title).c_str(),
                 VQcodepage_Outward(text).c_str());
    return;
  }
  VQwin32_MessageBox(text, title);
}

// Formats into a fixed buffer (longer text is cut), records it as the last error, counts it, shows
// the box and then logs it.
void Program::Error(const char* format, ...) {
  char text[PROGRAM_ERROR_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_lastError = text;
  ++m_errorCount;
  ShowMessageBox(text);
  Log("Error : %s", text);
}

void Program::Log(const char* format, ...) {
  // With neither the log file nor an observer there is nothing to write, so the format is not even
  // evaluated.
  if (!g_gameLog && !m_logObserver) return;
  va_list args;
  va_start(args, format);
  // The line is formatted once for the file and the observer of a scripted run. Game texts in
  // it (captions, names, help lines) are in the game's one-byte set; the log is UTF-8.
  // Most lines fit a small buffer on the stack; a longer one is formatted again on the heap.
  char small[1024];
  // A va_list that vsnprintf has consumed cannot be read again, so a copy is kept for a second
  // pass on the heap.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::unique_ptr<char[]> big;
  const char* text = small;
  // vsnprintf returns the full length: a 1500-character line gives 1500 >= 1024, so it is
  // formatted again into a VQLOGFILE_LINE_SIZE heap buffer. If that allocation fails, the cut text
  // from the stack is logged.
  if (length >= int(sizeof small)) {
    big.reset(new (std::nothrow) char[VQLOGFILE_LINE_SIZE]);
    if (big) {
      std::vsnprintf(big.get(), VQLOGFILE_LINE_SIZE, format, again);
      text = big.get();
    }
  }
  va_end(again);
  std::string utf8;
  // Conversion runs only when some byte is 0x80 or above; a pure ASCII line passes through
  // unchanged.
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80) {
      utf8 = VQcodepage_Outward(text);
      text = utf8.c_str();
      break;
    }
  // Printed through "%s" so that percent signs inside the message are not read as formats.
  if (g_gameLog) g_gameLog->Print("%s", text);
  if (m_logObserver) m_logObserver(m_logObserverUser, text);
}

// Logs a message only the first time its path is reported. A null path counts as "", so all
// null-path reports share one entry.
void Program::LogFileOnce(const char* path, const char* format, ...) {
  {
    // The race loads on a loader thread while the main thread may log as well.
    static std::mutex reported;
    // The mutex is a static shared by every Program and guards only the set; formatting and Log
    // run outside the lock.
    std::lock_guard<std::mutex> lock(reported);
    if (!m_reportedFiles.insert(path ? path : "").second) return;
  }
  // Lines longer than 4096 bytes are cut before Log sees them.
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Log("%s", line);
}

// Loads a texture limited to maxSize on both sides. A null manager or an empty name gives null
// without a word. A missing file is logged once for each searched path, with `instead` saying what
// the game does without it.
VQTexture* Program::LoadTextureOrSay(VQTextureManager* manager, const char* name, uint32_t loadParameter,
                                     uint32_t maxSize, const char* instead) {
  if (!manager || !name || !*name) return nullptr;
  VQTexture* texture = manager->Load(name, loadParameter, true, true, maxSize, maxSize);
  std::string searched;
  if (!texture && manager->DescribeMissing(name, &searched))
    LogFileOnce(searched.c_str(), "Texture '%s' not found: no file %s; %s", name, searched.c_str(), instead);
  return texture;
}

// The buffer starts zeroed, so without a DataPaths object, or when the lookup writes nothing, the
// result is an empty string.
std::string Program::DataFile(uint32_t id) const {
  char path[DATAPATH_MAX_PATH] = {};
  if (m_dataPaths) m_dataPaths->GetFilePath(path, sizeof path, id, m_rootIndex);
  return path;
}

std::string Program::DataFolder(uint32_t id) const {
  char path[DATAPATH_MAX_PATH] = {};
  if (m_dataPaths) m_dataPaths->GetFolderPath(path, sizeof path, id, m_rootIndex);
  return path;
}

// ---- configuration and language ---------------------------------------------------------------

bool Program::LoadConfig(const char* path, bool report) {
  // A failed read returns false at once when report is false, as in the constructor's early read.
  // With report true it logs why and which settings are used.
  std::string text;
  if (!ShellText_ReadFile(path, text)) {
    if (!report) return false;
    // The file is named with why it cannot be read, and the settings the game goes on with.
    const int32_t why = g_VQerror;
    // An existing but unreadable file is marked kept, and Shutdown then leaves it as it is instead
    // of saving over it.
    m_configKept = VQfile_Exists(path);
    // Formats the current settings and joins every line after a newline, skipping empty lines and
    // those starting "player" or "ball_". The text before the first newline is never taken, and
    // the `at + 1 < size` test stops at a trailing newline. For example,
    // "#header\nwidth=640\nheight=480\n\nplayer1=x\n" gives "width=640, height=480".
    const std::string defaults = Config_Format(m_config, nullptr, nullptr, "", "");
    std::string used;
    for (size_t at = defaults.find('\n'); at != std::string::npos && at + 1 < defaults.size();
         at = defaults.find('\n', at + 1))
      if (defaults[at + 1] != '\n' && defaults.compare(at + 1, 6, "player") != 0 &&
          defaults.compare(at + 1, 5, "ball_") != 0)
        used += (used.empty() ? "" : ", ") +
                defaults.substr(at + 1, defaults.find('\n', at + 1) - at - 1);
    Log("Config file '%s' cannot be read (%s): the game's defaults are used: %s%s", path,
        VQerror_Describe(why).c_str(), used.c_str(),
        m_configKept ? "; the file is not written over" : "");
    return false;
  }
  // With report false the parser's lines are dropped. With report true, errors become Error boxes
  // and the other lines go to the log.
  Config_Parse(
      text.data(), text.size(), m_config,
      [this, report](bool error, const char* line) {
        if (!report) return;
        if (error) {
          Error("%s", line);
        } else {
          Log("%s", line);
        }
      },
      path);
  // True once the file was read, even when the parser reported errors in it.
  return true;
}

// Saves the config with the names of the two local player slots, formatted with the current date
// and time.
bool Program::SaveConfig(const char* path) {
  char date[VQDATE_STRING_SIZE], time[VQTIME_STRING_SIZE];
  VQdate_CurrentString(date, sizeof date, '-', false);
  VQtime_CurrentString(time, sizeof time, ':', false);
  const char* names[2] = {nullptr, nullptr};
  uint32_t next = 0;  // the next local player not standing in for a kept name
  for (uint32_t k = 0; k < 2; ++k) {
    if (!m_keptPlayerNames[k].empty()) {
      names[k] = m_keptPlayerNames[k].c_str();
      continue;
    }
    while (next < m_playerCount && next < 2 &&
           (m_players[next] == m_standIns[0] || m_players[next] == m_standIns[1]))
      ++next;
    // With no player left, the loop ends and the remaining slots stay null in the formatted file.
    if (next >= m_playerCount || next >= 2) break;
    const Player* p = m_players[next++];
    const int32_t index = p->m_profileIndex;
    // A player with a valid profile index saves that profile's file name; otherwise its own m_name
    // is saved.
    names[k] = (index >= 0 && size_t(index) < m_profileNames.size()) ? m_profileNames[size_t(index)].c_str()
                                                                      : p->m_name;
  }
  const std::string text = Config_Format(m_config, names[0], names[1], date, time);
  return vqfileio::WriteWholeFile(path, text.data(), text.size());
}

bool Program::LoadLanguageStrings() {
  // An out-of-range language falls back to English, which is also the name used for the first
  // language file below.
  int language = m_config.language;
  if (language < 0 || language >= CONFIG_LANGUAGE_COUNT) language = LANGUAGE_ENGLISH;
  char path[DATAPATH_MAX_PATH] = {};
  // The language's file id is the first language file plus the language value; ReplaceTail gives
  // the path its "bin" ending.
  m_dataPaths->GetFilePath(path, sizeof path, DATAFILE_LANGUAGE_FIRST + uint32_t(language), m_rootIndex);
  ReplaceTail(path, "bin");
  if (m_texts->Load(path, false, true)) {
    Log("Loaded strings file '%s'", path);
    return true;
  }
  Log("Cannot load strings file '%s' (error %d)", path, int(g_VQerror));
  // Failing the chosen language shows one Error, and failing the first-language fallback shows a
  // second one; only both failing return false.
  Error("Cannot load message strings for language '%s'", kLanguageMessageNames[language]);
  m_dataPaths->GetFilePath(path, sizeof path, DATAFILE_LANGUAGE_FIRST, m_rootIndex);
  ReplaceTail(path, "bin");
  if (m_texts->Load(path, false, true)) {
    Log("Loaded strings file '%s'", path);
    return true;
  }
  Log("Cannot load strings file '%s' (error %d)", path, int(g_VQerror));
  Error("Cannot load message strings for language '%s'", "English");
  return false;
}

// ---- start-up ---------------------------------------------------------------------------------

bool Program::OpenDisplayDevice() {
  const char* type = m_config.displayDeviceType;
  // Maps the configured name, in any case, to a device kind: 2 for "direct3d", 3 for "opengl", and
  // 0 for any other name, which the log below names as unknown.
  m_displayKind = strcasecmp(type, "direct3d") == 0 ? 2 : strcasecmp(type, "opengl") == 0 ? 3 : 0;
  // The config counts devices from 1 and GetDevice from 0, so index 1 opens device 0.
  const int index = int(m_config.displayDeviceIndex) - 1;
  m_displayDevice = static_cast<VQDisplayDevice*>(g_VQsystem.GetDevice(m_displayKind, index));
  if (!m_displayDevice) {
    // A name the game has no driver for can only have come from a damaged or hand-edited file.
    if (m_displayKind == 0)
      Log("Config.ini names a display device the game does not have: '%s'", type);
    Log("Cannot initialize display device '%s' index %d", type, int(m_config.displayDeviceIndex));
    Error("%s", m_texts->GetById(MSG_DISPLAY_DEVICE));
    return false;
  }
  // When the first open fails, the retry turns off TnL and writes "direct3d" into the config.
  // Shutdown saves those values, so the next run starts without TnL.
  if (!m_displayDevice->Open(m_config.hardwareTnl ? kOpenFlagsTnl : kOpenFlagsPlain)) {
    // The retry keeps the device but names the configuration's fallback, so the saved file
    // starts the next run the safe way.
    m_config.hardwareTnl = false;
    std::snprintf(m_config.displayDeviceType, sizeof m_config.displayDeviceType, "direct3d");
    m_displayKind = 2;
    if (!m_displayDevice->Open(kOpenFlagsPlain)) {
      Error("%s", m_texts->GetById(MSG_DISPLAY_DEVICE));
      // The device is dropped after the second failure, so nothing else sees a device that is not
      // open.
      m_displayDevice = nullptr;
      return false;
    }
  }
  // The managers are taken only after a successful open; the other start-up steps reach textures
  // through these pointers.
  m_textureManager = m_displayDevice->m_textureManager;
  m_pixmapManager = m_displayDevice->m_pixmapManager;
  if (m_textureManager) m_textureManager->m_cutExtension = 1;
  return true;
}

bool Program::OpenSoftwareDevice() {
  // The software device is opened without flags; its pixmap and texture managers read from the
  // cars maps folder, where the car number fonts are found.
  m_softwareDevice = static_cast<VQDisplayDevice*>(g_VQsystem.GetDevice(4, 0));
  if (!m_softwareDevice || !m_softwareDevice->Open(0)) {
    m_softwareDevice = nullptr;
    Error("%s", m_texts->GetById(MSG_DISPLAY_DEVICE));
    return false;
  }
  const std::string cars = DataFolder(DATAFOLDER_MAPS_CARS);
  if (m_softwareDevice->m_pixmapManager) m_softwareDevice->m_pixmapManager->SetFolder(cars.c_str(), false);
  if (m_softwareDevice->m_textureManager) {
    m_softwareDevice->m_textureManager->SetFolder(cars.c_str(), false);
    m_softwareDevice->m_textureManager->m_cutExtension = 1;
  }
  return true;
}

bool Program::OpenKeyboard() {
  // Scripted input arrives as window messages, which the Windows keyboard reads: a scripted
  // run takes that driver first.
  if (!m_options.inputFile.empty()) {
    // The Windows keyboard (kind 9) comes first for a scripted run. Otherwise DirectInput (kind
    // 12) is tried and then the Windows keyboard, as the log lines name them.
    VQDevice* windows = g_VQsystem.GetDevice(9, 0);
    if (windows && windows->Open(0)) {
      m_keyboard = windows;
      Log("Initialized Windows keyboard_device");
      return true;
    }
  }
  VQDevice* keyboard = g_VQsystem.GetDevice(12, 0);
  if (keyboard && keyboard->Open(0)) {
    m_keyboard = keyboard;
    Log("Initialized DirectInput keyboard_device");
    return true;
  }
  keyboard = g_VQsystem.GetDevice(9, 0);
  if (keyboard && keyboard->Open(0)) {
    m_keyboard = keyboard;
    Log("Initialized Windows keyboard_device");
    return true;
  }
  // This returns true with m_keyboard still null; AttachDevicesToCanvas and CloseEverything test
  // it before use.
  if (m_options.headless) {
    // A headless run has no hands on a keyboard: scripted input goes through the window's
    // messages, so the run goes on without a keyboard device.
    Log("No keyboard device (headless run goes on without one)");
    return true;
  }
  Error("%s", m_texts->GetById(MSG_KEYBOARD));
  return false;
}

void Program::OpenSound() {
  // With sound off, or no device at that index, the game runs silent without any message. A device
  // that fails to open shows an Error but does not stop start-up.
  if (!m_config.sound) return;
  VQDevice* sound = g_VQsystem.GetDevice(5, int(m_config.soundDeviceIndex) - 1);
  if (!sound) return;
  if (!sound->Open(0)) {
    Error("%s", m_texts->GetById(MSG_SOUND_DEVICE));
    return;
  }
  m_soundDevice = sound;
  // The sound device's cache, when it has one, loads samples from the audio folder.
  if (auto* device = static_cast<VQSoundDevice*>(sound); device->m_cache)
    device->m_cache->SetFolder(DataFolder(DATAFOLDER_AUDIO).c_str(), false);
}

bool Program::CreateCanvasAndViewport() {
  // A size no screen has (not above 0, or beyond 16384 pixels a side) is named with its values,
  // and the game opens at its default size instead; so is a size the display refuses.
  constexpr int32_t kDefaultWidth = 640, kDefaultHeight = 480, kLargest = 16384;
  const std::string configPath = DataFile(DATAFILE_CONFIG);
  // A width of 0, or a height above 16384, is logged and replaced by 640 x 480 before the canvas
  // is tried.
  if (m_config.width <= 0 || m_config.height <= 0 || m_config.width > kLargest ||
      m_config.height > kLargest) {
    Log("Config file '%s': the resolution %d x %d is no screen size; the game opens at %d x %d",
        configPath.c_str(), int(m_config.width), int(m_config.height), int(kDefaultWidth),
        int(kDefaultHeight));
    m_config.width = kDefaultWidth;
    m_config.height = kDefaultHeight;
  }
  // A size the display refuses (say 1024 x 768) is retried once at 640 x 480; a failure already at
  // the default size is not retried.
  if (!OpenCanvas() && (m_config.width != kDefaultWidth || m_config.height != kDefaultHeight)) {
    Log("Config file '%s': the game window cannot open at %d x %d; it opens at %d x %d",
        configPath.c_str(), int(m_config.width), int(m_config.height), int(kDefaultWidth),
        int(kDefaultHeight));
    m_config.width = kDefaultWidth;
    m_config.height = kDefaultHeight;
    OpenCanvas();
  }
  // With no canvas after both tries, start-up fails with the canvas message.
  if (!m_canvas) {
    Error("%s", m_texts->GetById(MSG_CANVAS));
    return false;
  }
  return true;
}

bool Program::OpenCanvas() {
  // A window is centred on the desktop mode: a 1920 x 1080 desktop and a 640 x 480 window give
  // position (640, 300). Without a desktop mode the window goes to (0, 0).
  if (m_config.windowed) {
    m_canvas = m_displayDevice->CreateCanvas(kCanvasWindowed, 0, uint32_t(m_config.width), uint32_t(m_config.height), 0, 0);
    VQDisplayMode desktop;
    if (m_canvas) {
      if (m_displayDevice->GetCurrentMode(&desktop)) {
        m_canvas->SetPosition(int32_t((desktop.width - uint32_t(m_config.width)) / 2),
                              int32_t((desktop.height - uint32_t(m_config.height)) / 2));
      } else {
        m_canvas->SetPosition(0, 0);
      }
    }
  } else {
    // Full screen also uses the config's colour depth and buffer count; the windowed canvas passes
    // 0 for both.
    m_canvas = m_displayDevice->CreateCanvas(kCanvasFullScreen, 0, uint32_t(m_config.width),
                                             uint32_t(m_config.height), uint32_t(m_config.colourDepth),
                                             m_config.buffers);
  }
  return m_canvas != nullptr;
}

void Program::AttachDevicesToCanvas() {
  // Keys reach the pushed handlers first and then the canvas's overlay (the menus).
  if (m_keyboard) static_cast<VQKeyboardDevice*>(m_keyboard)->AttachToCanvas(m_canvas);
  if (auto* sound = static_cast<VQSoundDevice*>(m_soundDevice)) {
    sound->AttachToCanvas(m_canvas);
    // The voice limit and the three format values come from Initialize's settings and are applied
    // once the sound device has a canvas.
    if (sound->m_limiter) sound->m_limiter->SetMaxVoices(m_voiceLimit);
    sound->SetPrimaryFormat(m_soundFormat[0], m_soundFormat[1], m_soundFormat[2]);
  }
}

void Program::OpenJoysticks() {
  // Each slot tries the DirectInput joystick (kind 14) and then the Windows one (kind 11) at the
  // same index. A slot where neither opens stays null, so slot i always means device index i.
  for (uint32_t i = 0; i < PROGRAM_JOYSTICKS; ++i) {
    VQDevice* joystick = g_VQsystem.GetDevice(14, int(i));
    if (joystick && joystick->Open(0)) {
      Log("Adding DirectInput joystick device %d", int(i + 1));
    } else {
      joystick = g_VQsystem.GetDevice(11, int(i));
      if (!joystick || !joystick->Open(0)) continue;
      Log("Adding Windows joystick device %d", int(i + 1));
    }
    m_joysticks[i] = joystick;
    auto* stick = static_cast<VQJoystickDevice*>(joystick);
    for (uint32_t axis = 0; axis < kJoystickDeadZoneAxes; ++axis) stick->SetDeadZone(axis, kJoystickDeadZone);
    stick->SetAxisScaleAll(kJoystickAxisScale);
    stick->AttachToCanvas(m_canvas);
  }
}

// Frees every font first, so a second call rebuilds them instead of adding more. The font manager
// lives on the display device, and the car fonts come from the software device's textures.
void Program::LoadFonts() {
  FreeFonts();
  m_fontManager = new (std::nothrow) VQFontManager();
  if (m_fontManager) m_fontManager->Init(m_displayDevice, true);
  // Race numbers are painted into car skins in memory, so their fonts come from the software
  // device. Character and line spacing are signed values kept in the font's unsigned fields.
  struct CarFont {
    const char* file;
    int32_t spacing;
  };
  static const CarFont kCarFonts[PROGRAM_CAR_NUMBER_FONTS] = {{"font_car256_std.tga", -4},
                                                               {"font_car128_std.tga", -2},
                                                               {"font_car256_hop.tga", -4},
                                                               {"font_car128_hop.tga", -2}};
  VQTextureManager* software = m_softwareDevice ? m_softwareDevice->m_textureManager : nullptr;
  for (uint32_t i = 0; i < PROGRAM_CAR_NUMBER_FONTS; ++i) {
    VQTexture* texture =
        software ? software->Load(kCarFonts[i].file, 0, true, false, kTextureMaxSize, kTextureMaxSize) : nullptr;
    if (!texture) {
      Log("Cannot load car number font '%s'", kCarFonts[i].file);
      continue;
    }
    auto* image = new (std::nothrow) VQImageRef(texture);
    // After the image handle takes the texture, the manager's own reference is released.
    software->Release(texture);  // the image handle holds the font's reference
    auto* font = image ? new (std::nothrow) VQFont() : nullptr;
    if (!font || !font->BuildGlyphs(image)) {
      delete font;
      delete image;
      continue;
    }
    // The negative spacing is kept in unsigned fields: -4 is stored as its two's-complement bit
    // pattern, which the font reads back as a signed value.
    font->m_charSpacing = uint32_t(kCarFonts[i].spacing);
    font->m_lineSpacing = uint32_t(kCarFonts[i].spacing);
    m_carNumberFonts[i] = font;
  }
}

// The fonts of the display device's texture folder, once the folder is searched: lap times,
// menus and the help font of the menus.
static void LoadManagedFonts(Program* p, VQFontManager* manager, const std::string& helpFont,
                             const std::string& textureFolder) {
  // Without a manager no font is loaded and every pointer stays as FreeFonts left it.
  if (!manager) return;
  static const char* const kLapTimeFonts[PROGRAM_LAP_TIME_FONTS] = {
      "font_laptimes.tga", "font_laptimes75white.tga", "font_laptimes75green.tga", "font_laptimes75orange.tga",
      "font_laptimes75blue.tga"};
  static const char* const kMenuFonts[PROGRAM_MENU_FONTS] = {"font_menu_normal.tga", "font_menu_title.tga",
                                                              "font_menu_hilite.tga"};
  for (uint32_t i = 0; i < PROGRAM_LAP_TIME_FONTS; ++i) {
    // The first lap-time font keeps its own spacing; the other four are drawn 2 pixels tighter.
    p->m_lapTimeFonts[i] = manager->Load(kLapTimeFonts[i]);
    if (!p->m_lapTimeFonts[i]) p->Log("Cannot load font '%s'", kLapTimeFonts[i]);
    else if (i > 0) p->m_lapTimeFonts[i]->m_charSpacing = uint32_t(-2);
  }
  for (uint32_t i = 0; i < PROGRAM_MENU_FONTS; ++i) {
    // The menu fonts are asked for by their lower-case names; when that file is gone and one
    // of the same name in another case stands in the folder, the lookup reads that one instead.
    const std::string wanted = textureFolder + "\\" + kMenuFonts[i];
    // Resolves the requested path and compares the file name that was found with the requested
    // one. When they differ and the requested file exists in another case, the log names the file
    // actually read.
    const std::string real = VQpath_Resolve(wanted);
    const std::string found = real.substr(real.find_last_of('/') + 1);
    if (found != kMenuFonts[i] && VQfile_Exists(wanted.c_str()))
      p->Log("Font file '%s' is missing: '%s', its name in another case, is read in its place",
             wanted.c_str(), found.c_str());
    // The menu fonts are drawn 3 pixels tighter; a font that fails to load stays null and is
    // logged.
    p->m_menuFonts[i] = manager->Load(kMenuFonts[i]);
    if (!p->m_menuFonts[i]) p->Log("Cannot load font '%s'", kMenuFonts[i]);
    else p->m_menuFonts[i]->m_charSpacing = uint32_t(-3);
  }
  // The help font's file is chosen by the caller (Initialize passes the menu help font file).
  p->m_helpFont = manager->Load(helpFont.c_str());
  if (!p->m_helpFont) p->Log("Cannot load font '%s'", helpFont.c_str());
}

void Program::FreeFonts() {
  // The car number fonts own their images, so both are deleted here; the manager's fonts are only
  // forgotten below.
  for (VQFont*& font : m_carNumberFonts) {
    if (font) delete font->m_image;
    delete font;
    font = nullptr;
  }
  // The manager deletes its fonts with their images.
  if (m_fontManager) m_fontManager->ReleaseAll();
  delete m_fontManager;
  m_fontManager = nullptr;
  // These fonts were deleted by ReleaseAll; their pointers are nulled so none is left pointing at
  // freed memory.
  for (VQFont*& font : m_lapTimeFonts) font = nullptr;
  for (VQFont*& font : m_menuFonts) font = nullptr;
  m_helpFont = m_classFont = m_countdownFont = nullptr;
}

bool Program::CreateKeywordDetector() {
  // Replaces any earlier detector; a failed allocation makes start-up fail.
  delete m_keywordDetector;
  m_keywordDetector = new (std::nothrow) KeywordDetector();
  if (!m_keywordDetector) return false;
  // The callback gets this object back as an integer, and each word is registered with its index
  // as the identifier that ApplyCheat receives.
  m_keywordDetector->Init(OnCheatWord, reinterpret_cast<uintptr_t>(this));
  for (uint32_t i = 0; i < CHEAT_WORD_COUNT; ++i) m_keywordDetector->AddWord(g_cheatWords[i], i);
  return true;
}

void Program::OnCheatWord(uint32_t identifier, uintptr_t user) {
  // A static trampoline: it turns the integer back into the Program and ignores a zero value.
  if (auto* program = reinterpret_cast<Program*>(user)) program->ApplyCheat(identifier);
}

void Program::ApplyCheat(uint32_t index) {
  // The cheat state is refreshed before the cheat is applied: whether a race session exists and
  // the points of standings entry 0.
  m_cheats.trackLoaded = m_raceSession != nullptr;
  // The points counter is the human's championship points.
  const bool standings = m_championship.EntryCount() > 0;
  if (standings) m_cheats.pointsCounter = int32_t(m_championship.Entry(0).points);
  Cheat_Apply(m_cheats, index);
  // After the points cheat, the new player-1 points go back into the standings, with a negative
  // value clamped to 0 (for example -5 gives 0).
  if (index == CHEAT_POINTS && standings) {
    ChampionshipWorld w = ChampWorld();
    m_championship.SetHumanPoints(w, uint32_t(std::max(m_cheats.player1Points, 0)));
  }
  Log("Typed word %u: flags A %u, B %u, D %u, E %u, frame rate %s, championship points %d", index,
      m_cheats.flagA, m_cheats.flagB, m_cheats.flagD, m_cheats.flagE,
      m_cheats.displayByte ? "shown" : "hidden", m_cheats.pointsCounter);
}

// Rebuilds the class list from the cars folder. It deletes the old classes, keeps files named
// "class_*.bin" (at least 11 characters), loads each class and places it by difficulty.
bool Program::LoadClasses() {
  for (uint32_t i = 0; i < m_classCount; ++i) delete m_classes[i];
  m_classCount = 0;
  const std::string folder = DataFolder(DATAFOLDER_CARS);
  std::vector<std::string> files;
  VQFolderScan scan;
  if (VQfile_FindFirst(&scan, folder.c_str())) {
    VQFolderEntry entry;
    while (VQfile_FindNext(&scan, &entry)) {
      const size_t len = std::strlen(entry.m_name);
      // The name is the file name without its 6-character "class_" prefix and 4-character ".bin"
      // suffix: "class_rally.bin" (15 characters) gives "rally".
      if (!entry.m_isFolder && len > 10 && StartsWithNoCase(entry.m_name, "class_") &&
          strcasecmp(entry.m_name + len - 4, ".bin") == 0)
        files.emplace_back(entry.m_name);
    }
    VQfile_FindClose(&scan);
  }
  // An empty or unreadable folder stops start-up with an Error.
  if (files.empty()) {
    Error("Cannot scan classes folder '%s'", folder.c_str());
    return false;
  }
  RacingClass* slots[CLASS_MAX] = {};
  uint32_t held = 0;
  for (const std::string& file : files) {
    // Past CLASS_MAX loaded classes, the rest of the files are skipped after one Error.
    if (held >= CLASS_MAX) {
      Error("Too many classes");
      break;
    }
    auto* cls = new (std::nothrow) RacingClass();
    // A failed allocation ends the loop; the classes placed so far are kept.
    if (!cls) break;
    std::snprintf(cls->m_name, sizeof cls->m_name, "%.*s", int(file.size() - 10), file.c_str() + 6);
    // The title comes from the string table keyed by the class name, or is the name itself when no
    // string exists.
    const char* title = m_texts->GetByKey(cls->m_name);
    cls->m_title = *title ? title : cls->m_name;
    cls->m_number = CLASS_NO_NUMBER;
    cls->m_difficulty = 0;
    cls->m_font = m_classFont;
    // A class whose file cannot be loaded is dropped without taking a slot.
    if (!LoadClass(true, cls)) {
      delete cls;
      continue;
    }
    // The difficulty index counts from 1; a record outside 1..40 has no slot of its own and
    // takes the first free one like a conflicting class, never an index past the table.
    const uint32_t wanted = cls->m_difficulty - 1;
    if (cls->m_difficulty >= 1 && cls->m_difficulty <= CLASS_MAX && !slots[wanted]) {
      slots[wanted] = cls;
      Log("Added class '%s'", cls->m_name);
    } else {
      // A conflicting or out-of-range class takes the lowest free slot. For example, files in the
      // order difficulty 3, 3, 1 fill slot 2, then slot 0 (conflict), then slot 1 (slot 0 is
      // taken), so the list becomes second, third, first.
      uint32_t k = 0;
      while (k < CLASS_MAX && slots[k]) ++k;
      if (k == CLASS_MAX) {
        delete cls;
        continue;
      }
      slots[k] = cls;
      Log("Added class '%s' (difficulty conflict)", cls->m_name);
    }
    ++held;
  }
  // Compacts the slots in slot order, which sets the class order; a class without its own number
  // gets its position in the list.
  for (RacingClass* cls : slots) {
    if (!cls) continue;
    if (cls->m_number == CLASS_NO_NUMBER) cls->m_number = m_classCount;
    m_classes[m_classCount++] = cls;
  }
  return true;
}

// Counts the menu tracks in the tracks folder. `any` is set by any ".vqo" file, but only names
// starting "menutrack_" become tracks, and scanning stops at PROGRAM_MAX_TRACKS.
bool Program::LoadTracks() {
  m_trackCount = 0;
  const std::string folder = DataFolder(DATAFOLDER_TRACKS);
  VQFolderScan scan;
  bool any = false;
  if (VQfile_FindFirst(&scan, folder.c_str())) {
    VQFolderEntry entry;
    while (VQfile_FindNext(&scan, &entry)) {
      const size_t len = std::strlen(entry.m_name);
      if (entry.m_isFolder || len < 4 || strcasecmp(entry.m_name + len - 4, ".vqo") != 0) continue;
      any = true;
      if (m_trackCount >= PROGRAM_MAX_TRACKS) break;
      if (len <= 14 || !StartsWithNoCase(entry.m_name, "menutrack_")) continue;
      TrackEntry& t = m_tracks[m_trackCount];
      // The name is what lies between "menutrack_" (10) and ".vqo" (4): "menutrack_oval.vqo" (18
      // characters) gives "oval". A length of 14 or less would leave it empty, so it is skipped.
      std::snprintf(t.name, sizeof t.name, "%.*s", int(len - 14), entry.m_name + 10);
      const char* title = m_texts->GetByKey(t.name);
      t.title = *title ? title : t.name;
      // The scene stays unloaded here; CloseEverything destroys whatever scene a track holds
      // later.
      t.scene = nullptr;
      Log("Added track '%s' (%s)", t.title.c_str(), t.name);
      ++m_trackCount;
    }
    VQfile_FindClose(&scan);
  }
  // Scenes without any menu track leave nothing to race on; everything after this step (the
  // computer drivers' file of the first track, the menus) needs one.
  return any && m_trackCount > 0;
}

bool Program::LoadPlayers() {
  if (m_profileNames.empty()) return true;
  const char* const wanted[2] = {m_config.player1, m_config.player2};
  for (uint32_t k = 0; k < 2; ++k) {
    int32_t found = -1;
    for (size_t i = 0; i < m_profileNames.size() && found < 0; ++i)
      if (strcasecmp(m_profileNames[i].c_str(), wanted[k]) == 0) found = int32_t(i);
    // A named player without a readable profile keeps the place in Config.ini; the first
    // profile stands in for it in this session.
    const bool named = wanted[k][0] && std::strcmp(wanted[k], "<none>") != 0;
    // A configured name with no profile is remembered so SaveConfig writes it back and not the
    // name of profile 0, which stands in for it.
    if (found < 0 && named) {
      Log("Player profile '%s' of Config.ini not found; its place is kept", wanted[k]);
      char path[DATAPATH_MAX_PATH];
      std::snprintf(path, sizeof path, "%s\\%s.bin", DataFolder(DATAFOLDER_PLAYERS).c_str(), wanted[k]);
      Log("No profile file '%s': the first profile stands in for '%s' in this session", path, wanted[k]);
      m_keptPlayerNames[k] = wanted[k];
    }
    Player* player = CreatePlayerFromProfile(found < 0 ? 0 : uint32_t(found));
    // A found profile that fails to create a player still keeps its name for the next save.
    if (!player && found >= 0) m_keptPlayerNames[k] = m_profileNames[size_t(found)];
    if (found < 0 && named) m_standIns[k] = player;
  }
  // The settings are applied only when at least one player exists.
  if (m_playerCount > 0) ApplySettings();
  return true;
}

bool Program::CreateMenus() {
  // The menu system with its fonts, frame images and sounds; the game cannot be played
  // without it.
  if (!InitMenu()) {
    Error("%s", m_texts->GetByKey("cantinitmenus"));
    return false;
  }
  // The gamma items are offered only when the display device can set the display's gamma.
  m_ms.gammaControl = m_displayDevice && m_displayDevice->m_gammaControl ? 1 : 0;
  m_menuReturnPage = 1;
  return true;
}

bool Program::Initialize(unsigned, char**) {
  // A scripted run can fix the seed so both random streams repeat. The second stream uses the same
  // seed with a constant mixed in, so the two streams are not equal.
  const uint32_t seed = m_options.seeded ? m_options.seed : uint32_t(std::time(nullptr));
  m_gameRandom.Seed(seed);
  m_showRandom.Seed(seed ^ 0x5BD1E995u);
  // The first PROGRAM_CHAMP_TRACKS slots are marked as championship tracks before any track is
  // scanned.
  for (uint32_t i = 0; i < PROGRAM_MAX_TRACKS; ++i) m_tracks[i].championship = i < PROGRAM_CHAMP_TRACKS ? 1 : 0;
  // These defaults hold for every setting the config file does not give, since LoadConfig parses
  // over them.
  std::snprintf(m_config.displayDeviceType, sizeof m_config.displayDeviceType, "direct3d");
  m_config.displayDeviceIndex = 1;
  m_config.soundDeviceIndex = 1;
  m_config.width = 640;
  m_config.height = 480;
  m_config.colourDepth = 16;
  m_config.textureQuality = 0;
  m_config.buffers = 2;
  m_config.sound = true;
  m_config.tcpPort = 2000;
  m_config.udpPort = 2001;
  m_sessionRequest = SESSION_QUIT;
  m_gameMode = 0;
  m_textureFolder = DATAFOLDER_MAPS_LOW;
  m_voiceLimit = 1;
  m_soundFormat[0] = 2;
  m_soundFormat[1] = 16;
  m_soundFormat[2] = 22050;
  m_magFilter = m_minFilter = VQFILTER_LINEAR;
  m_volumeMusic = 0.6f;
  m_materialDefaults[0] = 0.5f;
  m_materialDefaults[1] = 0.1f;
  m_materialDefaults[2] = 0.2f;
  m_physicsStep = 0.005f;
  m_timeScale = 1.0f;
  m_networkTimeout = 30;
  m_champTrackCount = PROGRAM_CHAMP_TRACKS;
  m_previousAITrack = 999;
  static const int32_t kCarDefaults[2][9] = {{10, 80, 10, 30, 80, 5, 20, 40, 80}, {20, 80, 10, 30, 80, 5, 20, 40, 80}};
  std::memcpy(m_playerCarDefaults, kCarDefaults, sizeof kCarDefaults);
  std::snprintf(m_versionLabel, sizeof m_versionLabel, "%s", m_versionText);

  // Unfinished saves are removed before anything else reads the data folders.
  RemoveUnfinishedSaves();
  const std::string configPath = DataFile(DATAFILE_CONFIG);
  // An unreadable config is an Error, but start-up goes on with the defaults above.
  if (!LoadConfig(configPath.c_str())) Error("Cannot load config file '%s'", configPath.c_str());
  // Texture quality 0 picks the low-detail maps; any other value picks the high-detail ones.
  m_textureFolder = m_config.textureQuality == 0 ? DATAFOLDER_MAPS_LOW : DATAFOLDER_MAPS_HIGH;
  // Every data root slot points at the current folder.
  for (int slot = 0; slot < DATAPATH_ROOT_SLOTS; ++slot) m_dataPaths->SetDataRoot(slot, ".");

  // A failed profile scan leaves no profiles, so LoadPlayers creates no player.
  if (!ScanPlayerProfiles()) {
    Error("%s", m_texts->GetByKey("cantloadplayers"));
    m_profileNames.clear();
  }
  // Bonus archives in the game folder: each is decompressed, its files installed and the archive
  // renamed to ".ok" so that the next start passes it over; a damaged or unsafe archive installs
  // nothing and is reported in the log.
  bool anyCar = false, anyTrack = false;
  {
    VQFolderScan scan;
    if (VQfile_FindFirst(&scan, ".")) {
      VQFolderEntry entry;
      while (VQfile_FindNext(&scan, &entry)) {
        const size_t len = std::strlen(entry.m_name);
        if (entry.m_isFolder || len < 4) continue;
        if (strcasecmp(entry.m_name + len - 4, ".car") == 0) {
          anyCar = true;
          InstallBonusCar(entry.m_name);
        } else if (strcasecmp(entry.m_name + len - 4, ".trk") == 0) {
          anyTrack = true;
          InstallBonusTrack(entry.m_name);
        }
      }
      VQfile_FindClose(&scan);
    }
  }
  // These lines are written only when no archive of that kind was seen at all.
  if (!anyCar) Log("No new bonus cars");
  if (!anyTrack) Log("No new bonus tracks");

  // The system is initialised before any GetDevice call. The display device comes before the
  // software device and the canvas, and the overlay hooks are installed before the canvas exists.
  // Each step that returns false ends start-up; sound alone is optional.
  if (!g_VQsystem.Init()) return false;
  if (!OpenDisplayDevice()) return false;
  if (!OpenSoftwareDevice()) return false;
  if (!OpenKeyboard()) return false;
  OpenSound();
  VQoverlay_InstallCanvasHooks();
  if (!CreateCanvasAndViewport()) return false;
  AttachDevicesToCanvas();
  // The music track is made only when a sound device is open.
  if (m_soundDevice) m_musicTrack = new (std::nothrow) MusicTrack(static_cast<VQSoundDevice*>(m_soundDevice));
  char title[256];
  // The title names the renderer: "Opengl" for kind 3, otherwise Direct3D with or without TnL.
  const char* label = m_displayKind == 3 ? "Opengl" : m_config.hardwareTnl ? "Direct3D TnL" : "Direct3D";
  std::snprintf(title, sizeof title, "%s %s %s", m_productName, m_versionText, label);
  m_windowTitle = title;
  m_canvas->SetTitle(title);
  OpenJoysticks();
  // Two textures at once are assumed except on a Direct3D device that reports fewer than 2; OpenGL
  // always counts as capable.
  m_twoTextures = !(m_displayKind == 2 && m_displayDevice->m_simultaneousTextures < 2);
  LoadFonts();
  // The cursor is hidden only in full screen outside headless runs, matching where Shutdown shows
  // it again. It is moved away in every run.
  if (!m_options.headless && !m_config.windowed) VQwin32_HideCursor();
  VQwin32_SetCursorPosition(VQWIN32_CURSOR_AWAY, VQWIN32_CURSOR_AWAY);
  m_mainCamera = new (std::nothrow) VQCamera();
  // The main viewport covers the whole canvas at the size CreateCanvasAndViewport settled on.
  m_mainViewport = m_canvas->CreateViewport(0, 0, m_config.width, m_config.height);
  if (!m_mainViewport) return false;
  m_mainViewport->SetName("Main Viewport");
  if (m_mainCamera) m_mainViewport->SetCamera(m_mainCamera);

  const std::string textureFolder = DataFolder(m_textureFolder);
  if (m_textureManager) {
    m_textureManager->SetFolder(textureFolder.c_str(), false);
    // Repeat wrapping with the configured filters holds only while the three car textures are
    // preloaded. The second one loads with parameter 1, and each missing file is logged once.
    m_textureManager->PushSampling(VQWRAP_REPEAT, VQWRAP_REPEAT, m_magFilter, m_minFilter);
    static const char* const kPreload[3] = {"AU_onderkant", "FX_environment_A", "wheels"};
    for (int i = 0; i < 3; ++i)
      LoadTextureOrSay(m_textureManager, kPreload[i], i == 1 ? 1 : 0, kTextureMaxSize,
                       "the cars are drawn without it");
    m_textureManager->PopSampling();
  }
  // The managed fonts are loaded after the texture folder is set, from the folder of the chosen
  // quality.
  LoadManagedFonts(this, m_fontManager, DataFile(DATAFILE_FONT_MENU_HELP),
                   DataFolder(m_textureFolder));
  static const int32_t kLengthTexts[PROGRAM_RACE_LENGTHS] = {116, 126, 117, 118, 119, 120};
  // The choice lists take their texts from fixed message identifiers: 113 to 115, 111 to 112, and
  // the six race-length entries of kLengthTexts.
  m_choices3.count = 3;
  for (uint32_t i = 0; i < 3; ++i) m_choices3.texts[i] = m_texts->GetById(int32_t(113 + i));
  m_choices2.count = 2;
  for (uint32_t i = 0; i < 2; ++i) m_choices2.texts[i] = m_texts->GetById(int32_t(111 + i));
  m_lengthChoices.count = PROGRAM_RACE_LENGTHS;
  for (uint32_t i = 0; i < PROGRAM_RACE_LENGTHS; ++i) m_lengthChoices.texts[i] = m_texts->GetById(kLengthTexts[i]);

  // The tables are read from their ".bin" files; messages name the file that is read.
  if (!LoadMaterials(true, "Data\\Materials.ini")) {
    Error("Cannot read collision materials from file 'Data\\Materials.bin'");
    return false;
  }
  Log("Loaded collision materials from 'Data\\Materials.bin'");
  // A music list that fails to load does not stop start-up.
  LoadMusicList("Data\\Music.ini");
  if (m_textureManager) {
    // Folder cutting and load factor 1 stay set after this; only the clamp and nearest sampling is
    // popped again once the class font is loaded.
    m_textureManager->m_cutFolder = 1;
    m_textureManager->SetLoadFactor(1);
    m_textureManager->PushSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_NEAREST, VQFILTER_NEAREST);
  }
  if (m_fontManager) m_classFont = m_fontManager->Load(DataFile(DATAFILE_FONT_MENU_HELP).c_str());
  if (m_textureManager) m_textureManager->PopSampling();
  // Classes come after the class font, which each class records as its font.
  if (!LoadClasses()) return false;
  if (m_classCount > 0) {
    // The first class holds the twelve championships of this edition: titles 210 to 221,
    // identifiers "<edition>01" to "<edition>12".
    RacingClass& first = *m_classes[0];
    first.m_championships.clear();
    for (int n = 1; n <= kClassChampionships; ++n) {
      ClassChampionship c;
      c.title = m_texts->GetById(kChampionshipTitles + n);
      // Two digits from n: 7 gives "07" and 12 gives "12", so the identifiers run from
      // kEditionName + "01" to kEditionName + "12".
      std::snprintf(c.id, sizeof c.id, "%s%c%c", kEditionName, char('0' + n / 10),
                    char('0' + n % 10));
      c.flags[0] = c.flags[1] = 1;
      first.m_championships.push_back(std::move(c));
    }
    Log("Class '%s' holds %zu championships ('%s' %s to '%s' %s)", first.m_name,
        first.m_championships.size(), first.m_championships.front().title.c_str(),
        first.m_championships.front().id, first.m_championships.back().title.c_str(),
        first.m_championships.back().id);
  }
  // The catalog reads from the current folder with both devices and then takes in the classes
  // loaded above.
  m_carCatalog = new CarCatalog(".", m_displayDevice, static_cast<VQSoundDevice*>(m_soundDevice));
  m_carCatalog->AddProgramClasses();
  // Skins are read from the two update folders and then the player's own folder, in that order.
  LoadSkins(DataFolder(DATAFOLDER_UPDATE1_SKINS).c_str());
  LoadSkins(DataFolder(DATAFOLDER_UPDATE2_SKINS).c_str());
  LoadSkins(DataFolder(DATAFOLDER_MY_SKINS).c_str());
  if (!LoadTracks()) {
    Error("Cannot scan tracks folder '%s'", DataFolder(DATAFOLDER_TRACKS).c_str());
    return false;
  }
  // No race can load without the weather tables: start-up stops, naming the missing one.
  const std::pair<bool (WeatherDatabase::*)(bool, const char*), int32_t> tables[3] = {
      {&WeatherDatabase::LoadWeatherConfigs, DATAFILE_WEATHER},
      {&WeatherDatabase::LoadRainConfigs, DATAFILE_WEATHER_RAIN},
      {&WeatherDatabase::LoadThunderConfigs, DATAFILE_WEATHER_THUNDER}};
  for (const auto& [load, file] : tables) {
    const std::string path = DataFile(file);
    if ((m_weather->*load)(true, path.c_str())) continue;
    Error("Cannot read weather table from file '%s.bin'", path.substr(0, path.size() - 4).c_str());
    return false;
  }
  // Variant names are checked and the per-track weather files scanned only once all three tables
  // are in.
  m_weather->CheckVariantNames();
  m_weather->ScanTrackWeatherFiles();
  char aiPath[DATAPATH_MAX_PATH];
  const std::string aiBase = DataFile(DATAFILE_CLASS_AI);
  // The AI file is the class AI path without its last four characters, then "_", the first track's
  // name and ".ini": a base "Data\\ai.ini" and track "oval" give "Data\\ai_oval.ini". LoadTracks
  // has ensured that track 0 exists.
  std::snprintf(aiPath, sizeof aiPath, "%.*s_%s.ini", int(aiBase.size() - 4), aiBase.c_str(), m_tracks[0].name);
  if (!LoadAIParameters(true, aiPath, false)) {
    // The ".bin" file is the one read.
    char aiBin[DATAPATH_MAX_PATH];
    std::snprintf(aiBin, sizeof aiBin, "%s", aiPath);
    ReplaceTail(aiBin, ".bin");
    Error("Cannot load AI parameters from file '%s'", aiBin);
    return false;
  }
  const std::string hudPath = DataFile(DATAFILE_HUD);
  // A HUD file that fails stops start-up with no Error of its own here.
  if (!LoadHudParameters(hudPath.c_str())) return false;
  Log("Loaded HUD parameters from '%s'", hudPath.c_str());
  // Players are created before the menus, which show them; its result is not checked.
  LoadPlayers();
  if (!CreateMenus()) return false;
  // The countdown font is loaded without sampling settings of its own, and may stay null.
  if (m_fontManager) m_countdownFont = m_fontManager->Load("font_54321.tga");
  LoadPrizesScene();
  // The keyword detector comes last; only its allocation failing stops start-up.
  if (!CreateKeywordDetector()) return false;
  return true;
}

// Loads the prize page's scene and the false-start sound. Without a display device or texture
// manager neither is loaded.
void Program::LoadPrizesScene() {
  if (!m_displayDevice || !m_textureManager) return;
  m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
  m_textureManager->PushSampling(VQWRAP_REPEAT, VQWRAP_REPEAT, VQFILTER_LINEAR, VQFILTER_LINEAR);
  // The scene's textures load into the prizes group under linear repeat sampling; the previous
  // group and sampling are restored right after.
  const uint32_t group = m_textureManager->m_currentGroup;
  m_textureManager->m_currentGroup = kTextureGroupPrizes;
  static const char kPrizesScene[] = "Data\\prizes_track.vqo";
  m_prizesScene = m_displayDevice->ReadSceneFile(kPrizesScene, 1, 0);
  m_textureManager->m_currentGroup = group;
  // The prize object is the node named "1", looked up only when the scene was read.
  m_prizeNode = m_prizesScene ? m_prizesScene->FindByName("1") : nullptr;
  m_textureManager->PopSampling();
  // Without its scene the prize page turns no prize: the log names the file.
  if (!m_prizesScene)
    Log("Prize scene '%s' cannot be read (error %d): the prize page shows no prize", kPrizesScene,
        int(g_VQerror));
  else if (!m_prizeNode)
    Log("Prize scene '%s' holds no prize object '1'", kPrizesScene);
  if (auto* sound = static_cast<VQSoundDevice*>(m_soundDevice)) {
    char path[DATAPATH_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", DataFile(DATAFILE_SOUND_FALSE_START).c_str());
    // The sample's path is the data file's path with its ending replaced by ".vqw"; it is loaded
    // only when a sound device is open.
    ReplaceTail(path, ".vqw");
    m_falseStartSample = sound->CreateBufferFromFile(path);
  }
}

// True only while the display device still lists this canvas, so CloseEverything never destroys a
// canvas the device no longer holds.
bool Program::CanvasAlive() const {
  if (!m_canvas || !m_displayDevice) return false;
  for (uint32_t i = 0; i < m_displayDevice->m_canvasCount; ++i)
    if (m_displayDevice->m_canvases[i] == m_canvas) return true;
  return false;
}

// ---- shutdown ---------------------------------------------------------------------------------

bool Program::Shutdown() {
  const std::string configPath = DataFile(DATAFILE_CONFIG);
  // A config that existed but could not be read at start is left untouched; otherwise the current
  // settings are written.
  if (m_configKept)
    Log("Config file '%s' was not read: it is kept as it is", configPath.c_str());
  else if (!SaveConfig(configPath.c_str()))
    Log("Cannot save config file '%s'", configPath.c_str());
  CloseEverything();
  char date[VQDATE_STRING_SIZE], time[VQTIME_STRING_SIZE];
  VQdate_CurrentString(date, sizeof date, '-', true);
  VQtime_CurrentString(time, sizeof time, ':', false);
  // The end line is written before the log is deleted; nothing logged after that point reaches a
  // file.
  Log("Program end on %s %s", date, time);
  delete g_gameLog;
  g_gameLog = nullptr;
  m_profileNames.clear();
  if (!m_options.headless && !m_config.windowed) VQwin32_ShowCursor();
  return true;
}

// Tears down like Shutdown but never writes the config, so a start-up that failed saves no
// half-set values.
void Program::CloseFailedStartUp() {
  CloseEverything();
  delete g_gameLog;
  g_gameLog = nullptr;
  if (!m_options.headless && !m_config.windowed) VQwin32_ShowCursor();
}

// Releases everything Initialize and the session built. The steps run from players and menus,
// through scenes, tables and the camera, to the canvas, and then the fonts and devices. The order
// keeps each object alive while something still refers to it.
void Program::CloseEverything() {
  if (m_keywordDetector) m_keywordDetector->ClearWords();
  delete m_keywordDetector;
  m_keywordDetector = nullptr;
  while (m_playerCount > 0) DestroyPlayer(m_players[0]);
  // The menu screen's previews are gone when the menus ended; not when the lobby's frames ran
  // without the menu screen around them.
  DestroyMenuPreviews();
  DestroyMenus();
  FreeMenuCars();
  // The viewport's root is cleared before the scenes below are destroyed, so it keeps no pointer
  // into them.
  if (m_mainViewport) m_mainViewport->m_root = nullptr;
  if (m_weather) m_weather->SetPreviewScene(nullptr);
  VQNode::Destroy(m_ms.menuScene);
  m_ms.menuScene = nullptr;
  delete m_musicTrack;
  m_musicTrack = nullptr;
  if (m_weather) m_weather->m_trackVariants.clear();
  delete m_carCatalog;
  m_carCatalog = nullptr;
  FreeClasses();
  for (uint32_t i = 0; i < m_trackCount; ++i) {
    VQNode::Destroy(m_tracks[i].scene);
    m_tracks[i].scene = nullptr;
  }
  if (m_soundDevice && m_falseStartSample)
    static_cast<VQSoundDevice*>(m_soundDevice)->DeleteBuffer(m_falseStartSample);
  m_falseStartSample = nullptr;
  VQNode::Destroy(m_prizesScene);
  m_prizesScene = nullptr;
  m_prizeNode = nullptr;
  m_aiDrivers.clear();
  m_music = MusicList();
  FreeMaterials();
  if (m_mainViewport) m_mainViewport->SetCamera(nullptr);
  delete m_mainCamera;
  m_mainCamera = nullptr;
  // Each device is detached from the canvas before the canvas is destroyed; the joysticks only
  // lose their canvas pointer here and are closed after it.
  if (auto* sound = static_cast<VQSoundDevice*>(m_soundDevice)) sound->AttachToCanvas(nullptr);
  // A driver that refuses a null canvas must not keep the one about to be destroyed.
  if (auto* keyboard = static_cast<VQKeyboardDevice*>(m_keyboard)) {
    keyboard->AttachToCanvas(nullptr);
    keyboard->m_canvas = nullptr;
  }
  for (VQDevice* joystick : m_joysticks)
    if (joystick) static_cast<VQJoystickDevice*>(joystick)->m_canvas = nullptr;
  // Destroyed only while the display device still lists it; the pointer is nulled either way.
  if (CanvasAlive()) m_displayDevice->DestroyCanvas(m_canvas, 1);
  m_canvas = nullptr;
  m_mainViewport = nullptr;
  for (VQDevice*& joystick : m_joysticks) {
    if (joystick) joystick->Close();
    joystick = nullptr;
  }
  // After the menus, which draw with these fonts, and before the display device they live on.
  FreeFonts();
  if (m_soundDevice) m_soundDevice->Close();
  if (m_keyboard) m_keyboard->Close();
  if (m_softwareDevice) m_softwareDevice->Close();
  if (m_displayDevice) m_displayDevice->Close();
  // Nulling the device pointers makes another call skip closing them again.
  m_soundDevice = m_keyboard = nullptr;
  m_softwareDevice = m_displayDevice = nullptr;
  // The system is shut down last, after every device on it is closed.
  g_VQsystem.Shutdown();
}

// A thread count given in the options wins. Otherwise one fewer than the usable processors is
// used, kept between 1 and kProgramPhysicsThreads: 8 processors give 7 within that cap, and 1
// processor gives 1.
uint32_t Program::PhysicsThreads() const {
  if (m_options.physicsThreads > 0) return m_options.physicsThreads;
  const uint32_t processors = host::usable_processors();
  return std::clamp<uint32_t>(processors > 1 ? processors - 1 : 1, 1, kProgramPhysicsThreads);
}
