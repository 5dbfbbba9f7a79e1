// A player's view onto the race: a viewport on the game's canvas, the race camera that follows
// the view's car through the track's cameras (the start fly-in, then its own camera, trackside
// cameras handing over along the lap), and the head-up display drawn over it. The Simulation
// makes the views (Simulation::CreateViews, through the operations this module installs with
// PlayerView_InstallSimulationOps), updates them after the track every frame and hands them its
// messages. The HUD is a fixed set of 19 placed elements whose placement depends on the layout
// (full screen or split) and whose visibility is chosen by a HUD mode per game mode. Each frame
// the view reads its HudFrame from the running race (ReadRace: times, laps, positions,
// standings, gauges); DrawHud lays it out and draws it through a HudPainter, which on the
// canvas is the overlay's fonts and image blits.
//
// Canvas positions are pixels with the origin at the lower-left corner and y upward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QVX/race/RaceCamera.h"
#include "QVX/race/TrackMap.h"
#include "Zentri/math/VQVector.h"

class Track;
class TrackRacer;
class VQCamera;
class VQCanvas;
class VQFont;
class VQImageRef;
class VQNode;
class VQTransformNode;
class VQViewport;
class WeatherEffects;
struct TrackCameraRecord;

constexpr uint32_t HUD_ELEMENTS = 19;
constexpr uint32_t HUD_MESSAGE_SIZE = 256;  // 255 characters and the terminator
constexpr uint32_t HUD_MAX_PLAYERS = 32;    // players on a track
constexpr uint32_t HUD_LAP_LIST = 5;
constexpr uint32_t HUD_LABELS = 5;
constexpr float HUD_NO_RECORD = 100.0f;

enum HudElementId : uint32_t {
  HUD_TIME_LEFT = 0,
  HUD_TIME_LEFT_BAR = 1,
  HUD_LAP_TIME = 2,
  HUD_LAP_TIME_BAR = 3,
  HUD_RECORD = 4,
  HUD_RECORD_BAR = 5,
  HUD_LAP_LIST_ELEMENT = 6,
  HUD_SPARE = 7,
  HUD_LAP = 8,
  HUD_LAP_BAR = 9,
  HUD_POSITION = 10,
  HUD_POSITION_BAR = 11,
  HUD_MESSAGE = 12,
  HUD_STANDINGS = 13,
  HUD_TRACK_MAP = 14,
  HUD_SPEEDOMETER = 15,
  HUD_REV_COUNTER = 16,
  HUD_RACE_INFO = 17,
  HUD_FRAME_RATE = 18,
};

// Anchors: 0 and 2 measure from the left / down from the top, 1 and 3 from the right / up from
// the bottom, 4 centres.
enum HudAnchor : int32_t { HUD_NEAR = 0, HUD_FAR = 1, HUD_NEAR2 = 2, HUD_FAR2 = 3, HUD_CENTRE = 4 };

struct HudElement {
  int32_t visible = 0;
  int32_t horizontal = 0;
  int32_t vertical = 0;
  int32_t x = 0;
  int32_t y = 0;
};

struct HudRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where a box of w x h goes for the element inside the viewport rectangle.
void Hud_Place(const HudElement& e, int32_t w, int32_t h, const HudRect& view, int32_t* x,
               int32_t* y);

// Texts. Each writes a terminated text into out (size bytes) and returns out.
// A lap time: "M:SS:HH" or, from ten minutes, "MM:SS:HH" (rounded to hundredths).
const char* Hud_FormatLapTime(float seconds, char* out, size_t size);
// Time left of a race of raceMinutes after elapsed seconds: "MM:SS", never negative.
const char* Hud_FormatTimeLeft(uint32_t raceMinutes, float elapsed, char* out, size_t size);
// A record: "--:--:--" for exactly 100.0 (no record), else as a lap time (truncated).
const char* Hud_FormatRecord(float seconds, char* out, size_t size);
const char* Hud_FormatStoredLap(uint32_t minutes, uint32_t seconds, uint32_t hundredths, char* out,
                                size_t size);
// A race position 1..32 as its number; "" for 0 or anything beyond the track's players.
const char* Hud_PositionText(uint32_t position, char* out, size_t size);
// The gap to another car: "\t+12m" within one lap length, else "\t+2l" (whole laps).
const char* Hud_GapText(float gap, float lapLength, char* out, size_t size);
// The mode text of the info line: lower-cased, and the bytes 0xB6..0xBE lowered by 9.
void Hud_LowerModeText(char* text);
// The race info line from its message format (parts in its "%s" slots, in order): an empty part
// is left out together with the text that follows its slot, so no doubled separator and no
// leading blank stands where it was.
std::string Hud_JoinInfoLine(const char* format, const char* const* parts, size_t count);
// Orders up to count name tags by decreasing squared distance; order receives the indices
// (count entries, at most HUD_MAX_PLAYERS). Returns the number ordered.
uint32_t Hud_OrderNameTags(const float* distances, uint32_t count, uint32_t* order);
// Whether a lap distance d lies in a camera interval [from, to) (wrapping when from > to).
bool Hud_IntervalHolds(float from, float to, float d);

// What the view draws through. The canvas painter draws with the overlay fonts and blits.
class HudPainter {
 public:
  virtual ~HudPainter() = default;
  virtual void MeasureText(VQFont* font, const char* text, int32_t* w, int32_t* h) = 0;
  virtual void DrawText(VQFont* font, int32_t x, int32_t y, const char* text) = 0;
  virtual void DrawTextInRect(VQFont* font, const char* text, int32_t x, int32_t y, int32_t w,
                              int32_t h) = 0;
  virtual void DrawTextAtPoint(VQFont* font, const VQVector& point, const char* text) = 0;
  virtual void SetTabStops(VQFont* font, const uint32_t* stops, uint32_t count) = 0;
  virtual void ImageSize(const VQImageRef* image, int32_t* w, int32_t* h) = 0;
  // The image's left w columns (full height) at x, y.
  virtual void DrawImage(const VQImageRef* image, int32_t x, int32_t y, int32_t w) = 0;
};

class CanvasHudPainter : public HudPainter {
 public:
  CanvasHudPainter(VQCanvas* canvas, VQViewport* viewport)
      : m_canvas(canvas), m_viewport(viewport) {}
  void MeasureText(VQFont* font, const char* text, int32_t* w, int32_t* h) override;
  void DrawText(VQFont* font, int32_t x, int32_t y, const char* text) override;
  void DrawTextInRect(VQFont* font, const char* text, int32_t x, int32_t y, int32_t w,
                      int32_t h) override;
  void DrawTextAtPoint(VQFont* font, const VQVector& point, const char* text) override;
  void SetTabStops(VQFont* font, const uint32_t* stops, uint32_t count) override;
  void ImageSize(const VQImageRef* image, int32_t* w, int32_t* h) override;
  void DrawImage(const VQImageRef* image, int32_t x, int32_t y, int32_t w) override;

  VQCanvas* m_canvas;
  VQViewport* m_viewport;
};

struct HudFonts {
  VQFont* a = nullptr;       // "font_laptimes.tga"
  VQFont* b = nullptr;       // "font_laptimes75white.tga"
  VQFont* own = nullptr;     // green row
  VQFont* ahead = nullptr;   // orange row
  VQFont* behind = nullptr;  // blue row
  VQFont* countdown = nullptr;
  VQFont* menu = nullptr;  // the menu's font
};

struct HudStandingsRow {
  bool present = false;
  uint32_t position = 0;
  uint32_t raceNumber = 0;
  const char* name = "";
  uint32_t laps = 0;
  float distance = 0.0f;  // laps x lap length + distance along the lap
};

struct HudLap {
  uint32_t minutes = 0, seconds = 0, hundredths = 0;
};

struct HudNameTag {
  VQVector position{0, 0, 0};
  float distance2 = 0.0f;  // squared distance from the view's camera
  const char* name = "";
};

// The car class's gauges: images, their font, the full-scale values of this track (km/h and
// revolutions per minute) and the texts before the values; none of it owned.
struct HudGauges {
  const VQImageRef* speedGauge = nullptr;
  const VQImageRef* speedBar = nullptr;
  const VQImageRef* revGauge = nullptr;
  const VQImageRef* revBar = nullptr;
  VQFont* font = nullptr;
  float fullSpeed = 0.0f, fullEngine = 0.0f;
  const char* speedLabel = "";
  const char* engineLabel = "";
};

// One frame of what the HUD shows; filled by the race for the view's player.
struct HudFrame {
  bool hasEntry = false;  // the player, its car and its tracker entry exist
  float lapTime = 0.0f;
  uint32_t raceMinutes = 3;
  float elapsed = 0.0f;
  float record = HUD_NO_RECORD;
  uint32_t lapCounter = 0;
  uint32_t position = 0;
  uint32_t playerCount = 1;
  uint32_t lapCount = 0;  // laps held (the last HUD_LAP_LIST are given, oldest first)
  HudLap laps[HUD_LAP_LIST];
  float raceTime = 0.0f;
  HudGauges gauges;    // of the car's class
  float speed = 0.0f;  // metres per second
  float engineSpeed = 0.0f;
  const char* infoLine = nullptr;  // the finished info line (null: none)
  // Standings.
  float lapLength = 0.0f;
  float myDistance = 0.0f;
  HudStandingsRow behind, own, ahead;
  // Countdown: -1 none, else 0.. (the character 32 + n of the countdown font).
  int32_t countdown = -1;
  // The race has a length in minutes: the time left is shown (lap races leave it out).
  bool timed = false;
  // Frame rate.
  bool showFrameRate = false;
  float frameTime = 0.0f;
  float averageStep = 0.0f;
  // Name tags (network play).
  bool nameTags = false;
  uint32_t tagCount = 0;
  HudNameTag tags[HUD_MAX_PLAYERS];
  // Track map: its picture's size (the image may hold it in a larger texture) and what draws it
  // with its marks at a canvas place (the picture's lower left corner).
  const VQImageRef* mapImage = nullptr;
  int32_t mapWidth = 0, mapHeight = 0;
  void (*drawMap)(void* context, float step, int32_t x, int32_t y) = nullptr;
  void* mapContext = nullptr;
};

// What the game gives a view's HUD beyond the running race; nothing of it is owned by the view.
struct HudSources {
  HudGauges gauges;
  const char* infoLine = nullptr;  // the finished race info line (null: none)
  bool showFrameRate = false;
  // The lap record (seconds) kept for a racer of a human player on this track and class;
  // HUD_NO_RECORD when none (null: none for anybody).
  float (*lapRecord)(void* user, const TrackRacer* racer) = nullptr;
  void* recordUser = nullptr;
  // The track map (null image: none), as HudFrame carries it.
  const VQImageRef* mapImage = nullptr;
  int32_t mapWidth = 0, mapHeight = 0;
  void (*drawMap)(void* context, float step, int32_t x, int32_t y) = nullptr;
  void* mapContext = nullptr;
};

class PlayerView {
 public:
  PlayerView();
  ~PlayerView();
  PlayerView(const PlayerView&) = delete;
  PlayerView& operator=(const PlayerView&) = delete;

  // The view on a canvas: a viewport over the whole canvas, its engine camera and the race
  // camera that moves it. False without a canvas or when the canvas has no room for a viewport.
  bool Init(VQCanvas* canvas);
  // Takes the viewport off the canvas and lets the cameras go.
  void Release();
  // The track whose scene the viewport shows (null: none).
  void SetTrack(Track* track);
  // The car the view follows (null: none; the HUD then draws nothing).
  void Follow(TrackRacer* racer);
  // Shows a track camera from now on (null: none).
  void SelectCamera(const TrackCameraRecord* record);
  // The track camera of that name; false (and no camera) when the Simulation has none.
  bool SelectCameraByName(const char* name);
  // The next camera of a selection kind; the first time after the race start it only ends the
  // fly-in on the view's own camera.
  void NextCamera(int32_t kind);
  // The track's camera moves of a race state, before the views' update: the start fly-in
  // (RACE_STATE_START, blend 0 to 1; 1 ends it on the view's own camera), the finish camera
  // flying back out to the first start camera (RACE_STATE_FINISH_CAMERA) and the podium
  // camera circling the winner (RACE_STATE_PODIUM). dt is the frame step.
  void CameraMove(uint32_t state, float blend, float dt);
  // Every frame after the track's race update: the start fly-in or the view's camera (a
  // trackside camera hands over to the next of its group when the car leaves its stretch).
  void Update(float dt);
  // The car's distance along the lap (metres along the first computer line), 0 without one.
  float LapDistance() const;

  // Element placement of a layout; the map element only with a map (at its own offsets); the
  // first split view hides the race info and leaves the frame rate where it was.
  void Layout(bool split, uint32_t which, bool hasMap = false, int32_t mapX = 0, int32_t mapY = 0);
  void SetHudMode(uint32_t mode);
  // Copies at most 255 characters (null empties), shown for seconds from now (0: until replaced).
  void SetMessage(const char* text, float seconds, float now);
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // Reads this frame's HUD values from the running race into m_frame: the followed car's tracker
  // entry (lap time, laps, position, lap list), its vehicle model (speed, engine), its record,
  // the cars just ahead and behind with their distances, the track's countdown, time left in a
  // race of minutes, the Simulation's clock and frame rate, and in network play the other cars'
  // name tags; m_sources gives what the game adds. Without a car or a tracker entry the frame
  // says so (hasEntry false) and the HUD draws nothing.
  void ReadRace();
  // Draws the HUD of this view. bar is the shared HUD bar image (may be null).
  void DrawHud(HudPainter& painter, const HudFrame& frame, const HudFonts& fonts,
               const VQImageRef* bar, float step);
  // Empties the message once its duration has passed at race time now (a duration of 0 keeps
  // it until it is replaced).
  void ExpireMessage(float now);

  HudElement m_elements[HUD_ELEMENTS];
  HudRect m_rect;
  uint32_t m_sizeClass = 0;
  const char* m_labels[HUD_LABELS] = {"", "", "", "", ""};  // message strings 8024..8028
  char m_message[HUD_MESSAGE_SIZE] = {};
  float m_messageDuration = 0.0f;
  float m_messageStart = 0.0f;
  float m_cameraTimer = 100.0f;
  uint8_t m_flyInDone = 0;

  // The view on the race.
  VQCanvas* m_canvas = nullptr;
  VQViewport* m_viewport = nullptr;
  std::unique_ptr<VQCamera> m_camera;  // the engine camera the viewport renders with
  RaceCamera m_controller;
  const TrackCameraRecord* m_current = nullptr;
  // Stands for the followed car (its pose copied from the vehicle model every frame), so that
  // bare vehicle models and game cars are followed alike.
  std::unique_ptr<VQTransformNode> m_target;
  Track* m_track = nullptr;
  TrackRacer* m_racer = nullptr;
  // The camera the view shows after the start fly-in; without fly-in it is shown at once.
  std::string m_ownCamera = "follow";
  bool m_flyIn = true;
  // The rear view (the player's rear-view binding held): after the start fly-in the view looks
  // back over the roof of the car it follows, whatever camera it shows.
  bool m_rearView = false;
  // The weather's rain streaks fade in with the fly-in (null: no rain).
  WeatherEffects* m_weather = nullptr;
  float m_rainOpacity = 0.0f;
  // Run before the viewport renders, after the view made itself the Simulation's current one
  // (the overlay's weather and sounds follow the view).
  void (*m_beforeRender)(PlayerView* view, void* user) = nullptr;
  void* m_beforeUser = nullptr;
  uint32_t m_index = 0;           // the view's place among the Simulation's views
  uint32_t m_raceState = 0;       // the track's race state at the last update
  HudFrame m_frame;               // what the HUD shows this frame (ReadRace)
  char m_podiumTags[3][48] = {};  // "1 Name": the podium's name tags (ReadRace)
  HudSources m_sources;           // what the game gives the HUD
  bool m_moved = false;           // a camera move placed the camera this frame
  // The lifts over the scenery along the camera move's line (PathOverScenery), for these ends.
  VQVector m_pathFrom, m_pathTo;
  std::vector<float> m_pathLift;
  // The side of the three the podium camera stands on (radians off straight ahead), chosen for
  // the podium's cars standing round this centre.
  VQVector m_podiumCentre;
  float m_podiumAside = 0.0f;
  bool m_podiumSideKnown = false;
  // Where the followed car stood at the last camera update (a jump from there puts the chase
  // camera back behind it).
  VQVector m_lastTargetAt;
  bool m_lastTargetKnown = false;
  uint32_t m_lastRescueMoves = 0;  // the followed racer's rescue placements seen so far
  TrackMap m_map;

 private:
  void EndFlyIn();
  void NoteRaceState();
  // The place of the camera moving in a straight line from `from` to `to` at blend f (0..1),
  // lifted over the drawn scenery the line passes through: the lifts along the line are worked
  // out once per pair of ends and eased in and out, so that the camera rises ahead of a
  // mountain and comes down after it instead of jumping over each face. The end at the car
  // (`carAtEnd`: `to`, else `from`) is where the view's own camera takes over, so the lift comes
  // down to none there; with `sight`, the way also rises until it sees the car (worked out only
  // for ends that hold still, as the start fly-in's do).
  VQVector PathOverScenery(const VQVector& from, const VQVector& to, float f, bool carAtEnd,
                           bool sight);
  static void BeforeScene(VQViewport* viewport, uintptr_t word);
  static void AfterScene(VQViewport* viewport, uintptr_t word);
  // A camera whose record does not show its target (an in-car camera) hides the followed car's
  // node of the record's target name while this view renders; AfterScene shows it again, so
  // the other view of a split screen still draws the car.
  void HideOwnCar();
  VQNode* m_hidden = nullptr;
  void Place(uint32_t element, int32_t w, int32_t h, int32_t* x, int32_t* y) const;
  void DrawValue(HudPainter& p, VQFont* font, uint32_t element, const char* text);
  void DrawStandings(HudPainter& p, const HudFrame& f, const HudFonts& fonts);
  // The race info line, centred at the bottom where it clears the standings and the gauges,
  // else centred above those it would cover: it never covers them at any view size.
  void DrawInfoLine(HudPainter& p, const HudFrame& f, const HudFonts& fonts);
};

// What stands between a view's camera and the car it follows, over the view's whole frame: rays
// through a grid of the frame's points are cast into `scenery` (the track's scene, without the
// cars) as far as the car; the object (scene node) that the most of them meet first, and the
// share of the frame it covers in front of the car. Ground-like surfaces (ground, road, kerbs,
// verges, markings, sea bed, sky) do not count. `carHidden` tells whether the line of sight to
// the car itself meets an object, `hiding` names it. False without a camera or a followed car.
struct ViewCover {
  char object[32] = {};
  float share = 0.0f;
  bool carHidden = false;
  char hiding[32] = {};
  // Seen from afar, the road beside the car (the land's slopes, a rock's snowy crest, a tree or a
  // building standing over it in the picture) and what hides it.
  bool besideHidden = false;
  char besideHiding[32] = {};
};
bool PlayerView_CoverInFront(const PlayerView& view, VQNode* scenery, ViewCover* out);

// Installs the views module's operations into the Simulation (g_simulationViewOps), so that
// Simulation::CreateViews makes PlayerViews, updates them and hands them its messages.
void PlayerView_InstallSimulationOps();
// The track's camera move of a race state for every view of the Simulation (the track's
// cameraMove hook, which the race session installs).
void PlayerView_MoveCameras(uint32_t state, float blend);
