// What the players see of a RaceSession on a canvas, around the Simulation's player views: the
// views themselves (one on the whole canvas or two on a split screen, the first above, the
// second below) are made by Simulation::CreateViews, each a viewport of the track's scene whose
// race camera shows the car it follows through the track's cameras (the start fly-in from the
// tower, then the chase camera or the trackside cameras along the lap), updated by the
// Simulation every frame. Each view reads its HUD from the running race itself
// (PlayerView::ReadRace) and draws it (PlayerView::DrawHud); this race overlay is the game's
// side of it: the HUD's fonts, bar and gauge images, labels and info lines, the lap records,
// the track map's picture with the cars' marks (drawn where the view's map element places it),
// the canvas hooks (the HUDs drawn after the scene; a resized canvas lays the views out anew),
// the cars' shadows on the ground under the track's sun, and the weather's rain streaks.
//
// Use, once the session is loaded with the canvas's display device and its field added:
//   RaceDisplay display;
//   display.Init(&race, canvas, options);   // false: display.m_error
//   each frame: race.Frame(); display.Update(step); then the engine renders the canvas.
// Release (or the destructor) takes everything out of the track's scene and the canvas again;
// it must run before the session unloads the track.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QVX/race/PlayerView.h"

class RaceSession;
class VQCanvas;
class WeatherEffects;

constexpr uint32_t RACEDISPLAY_MAX_VIEWS = 2;

// A text or image a view's HUD drew in the last frame: where (its lower left corner on the
// canvas), with which of the HUD's fonts ("lap times", "lap list", "own row", "row ahead",
// "row behind", "countdown", "menu", "gauge") and what; an image ("HUD bar", "speed gauge",
// "speed bar", "rev gauge", "rev bar") as "N of W columns".
struct RaceDisplayText {
  std::string text;
  const char* font = "";
  int32_t x = 0, y = 0;
  bool image = false;
};

struct RaceDisplayOptions {
  uint32_t views = 1;  // 1 full screen, 2 split screen
  bool hud = true;
  bool shadows = true;
  bool weather = true;  // rain streaks and thunder of the track's weather
  bool map = true;      // the track map in the HUD
  // The track camera a view shows after the start fly-in ("follow" chases its car; a trackside
  // camera hands over to the next one of its group along the lap). A name the track does not
  // have leaves the fly-in's final camera.
  std::string camera = "follow";
  // Before the green light the views fly in from the track's first start camera to its final
  // one; off: they show their own camera at once.
  bool flyIn = true;
  // Where the HUD fonts ("font_laptimes*.tga") are; empty: the data folder's "Maps_high".
  std::string fontFolder;
  // What the game gives the HUD beyond the race (none of it is owned here). Fonts: with a
  // lap-time font given, these are used instead of loading the display's own.
  HudFonts fonts;
  const char* labels[HUD_LABELS] = {};           // the five bar labels
  const VQImageRef* bar = nullptr;               // the HUD bar image
  HudGauges gauges;                              // the class's gauges (no font: the menu font)
  std::string infoLines[RACEDISPLAY_MAX_VIEWS];  // the race info line of each view
  uint32_t hudModes[RACEDISPLAY_MAX_VIEWS] = {0, 0};
  bool showFrameRate = false;
};

class RaceDisplay {
 public:
  RaceDisplay();
  ~RaceDisplay();
  RaceDisplay(const RaceDisplay&) = delete;
  RaceDisplay& operator=(const RaceDisplay&) = delete;

  bool Init(RaceSession* race, VQCanvas* canvas, const RaceDisplayOptions& options);
  void Release();
  // View v follows participant p (view 0 follows participant 0 and view 1 participant 1 at
  // first). Out-of-range values are ignored.
  void Follow(uint32_t view, uint32_t participant);
  // Shows the track camera of that name in the view; false when the track has none.
  bool SelectCamera(uint32_t view, const char* name);
  // The name of the view's track camera ("" before one is chosen).
  const char* CameraName(uint32_t view) const;
  // After each RaceSession::Frame: the views' HUD frames, shadows, weather.
  void Update(float dt);

  uint32_t ViewCount() const;
  PlayerView* View(uint32_t v);
  const HudFrame* Frame(uint32_t v) const;
  // The HUD mode of a view (visibility of its elements; 4 on the podium).
  void SetHudMode(uint32_t view, uint32_t mode);
  // At the start of each round: every view shows its race's HUD mode again (the podium of the
  // last round left only the frame rate).
  void StartRound();
  // Whether the views draw their HUDs at all: a page that shows a model in a viewport of its
  // own over the race (the season's prize, a new car) has them put away, since the HUD is
  // drawn after every viewport and would cover the model.
  void ShowHuds(bool shown);
  bool HudsShown() const;
  // Whether the HUDs show the frame rate (the current and the average).
  void SetShowFrameRate(bool on);
  // The texts and images view v's HUD drew in the last frame, in drawing order.
  const std::vector<RaceDisplayText>& DrawnTexts(uint32_t v) const;
  // Shadows made for the cars (0 when the track has no sun light: shadows stay off).
  uint32_t ShadowCount() const;
  bool HasRain() const;
  // The weather's effects: the sky dome kept around the camera, the rain and the thunder (null
  // with the weather option off or a track without weather).
  WeatherEffects* Weather() const;

  std::string m_error;

 private:
  struct Impl;
  static void DrawOverlay(VQCanvas* canvas, uintptr_t user);
  // The canvas changed its size (the window was resized): the views are laid out on it anew.
  static void OnResize(VQCanvas* canvas, uintptr_t user);
  // Hands view v what the game gives its HUD and lets it read the race.
  void FillFrame(uint32_t v);
  std::unique_ptr<Impl> m_impl;
};
