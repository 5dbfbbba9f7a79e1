// What the menus and the screens keep between frames and pages: the set-up choices while a page
// is open, the choice lists the value items point at, the text buffers of the tree, the preview
// animations and the intro, menu and outro screens' timelines. One lives in the Program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QVX/menu/TextField.h"

class MenuPage;
class VQMattable;
class VQCamera;
class VQImageRef;
class VQNode;
class VQPixmap;
class VQTextElement;
class VQTexture;
class VQViewport;

constexpr uint32_t MENUSTATE_MAX_CHOICES = 256;
constexpr uint32_t MENUSTATE_MAX_WEATHERS = 10;
constexpr float MENU_IDLE_SECONDS = 30.0f;
// A menu screen left alone for this long (no key, mouse or joystick) is at rest: it draws a
// frame at most every MENU_REST_FRAME_MS (five a second) and waits for input in between.
// Scripted and fixed-step runs draw every frame at once.
constexpr uint32_t MENU_REST_AFTER_MS = 1000;
constexpr uint32_t MENU_REST_FRAME_MS = 200;

// One of the previews beside the menus: a direction of fade (alpha 0.45 to 1) and of slide
// (0 to 1), each -1 or +1, with a moving flag.
struct MenuPreview {
  float fadeDirection = 1.0f, slideDirection = -1.0f;
  uint8_t fading = 0, sliding = 0;
  float alpha = 1.0f, slide = 0.0f;
  uint8_t shown = 0;  // the display is switched on
  VQNode* model = nullptr;
  uint8_t ownsModel = 0;       // the model is a copy of the preview's own (ReadMenuCarCopy)
  VQTexture* paint = nullptr;  // the shown car's painted skin (display texture), or null
  VQNode* group = nullptr;
  VQNode* place = nullptr;   // the transform the model stands under: the car turns with it
  float turn = 0.0f;         // radians the car has turned on its stand
  float shownAlpha = -1.0f;  // the alpha last put on the car's body (-1: none yet)
  int32_t fullWidth = 0, fullHeight = 0, homeY = 0;  // the viewport's place on a wide window
  // A place the shown page gives the viewport instead (canvas pixels from the bottom left;
  // width 0: none): the lobby puts the own car beside its other columns.
  int32_t placeX = 0, placeY = 0, placeWidth = 0, placeHeight = 0;
  int32_t loggedPlace[4] = {-1, -1, -1, -1};  // the place last named in the log
  VQNode* scene = nullptr;
  VQCamera* camera = nullptr;
  VQViewport* viewport = nullptr;
  void Fade(float direction) {
    fadeDirection = direction;
    fading = 1;
  }
  void Slide(float direction) {
    slideDirection = direction;
    sliding = 1;
  }
  // Moves alpha and slide by the frame time within their ranges.
  void Step(float dt);
};

// One of the lobby's display slots: another player's car turning in a viewport of its own at
// the left of the screen, with the class, colour and number it shows and the player's id.
struct LobbyCarSlot {
  MenuPreview view;  // the car is a copy of the class's menu car, owned by the slot
  int32_t classIndex = -1, skinIndex = -1, number = 0;
  uint8_t playerId = 0xff;
  float turn = 0.0f;         // radians about the vertical axis
  VQNode* turner = nullptr;  // the transform above the car's group that turns it
};
constexpr uint32_t MENUSTATE_LOBBY_SLOTS = 7;

// A racing class's menu car, loaded once and kept: its scene and the body and wheel material
// tables it gave up (the previews put painted copies on the nodes).
struct MenuCarScene {
  VQNode* scene = nullptr;
  VQMattable* bodyTable = nullptr;
  VQMattable* wheelTable = nullptr;
};
constexpr uint32_t MENUSTATE_MAX_CLASSES = 40;

struct MenuState {
  // Set-up choices while a page is open.
  int32_t menuClass = 0, menuColor = 0, menuClass2 = 0, menuColor2 = 0, menuTrack = 0,
          menuLength = 0, menuWeather = 0, menuGhostMode = 0, menuRaceType = 0;

  // Choice lists of the tree (texts are not owned).
  const char* classNames[MENUSTATE_MAX_CHOICES] = {};
  const char* trackNames[MENUSTATE_MAX_CHOICES] = {};
  const char* profileNames[MENUSTATE_MAX_CHOICES] = {};
  const char* skins1[MENUSTATE_MAX_CHOICES] = {};  // handler list 1: player 1's skins
  const char* skins2[MENUSTATE_MAX_CHOICES] = {};  // handler list 2: player 2's skins
  const char* weathers[MENUSTATE_MAX_WEATHERS + 1] = {};
  std::vector<std::string> weatherTexts;  // what weathers points at

  // Text buffers of the tree.
  char playerLine[96] = {};
  char networkLine[128] = {};
  char actionBuffers[10][32] = {};  // items 30 to 39
  // Every name a binding item can show (each joystick's axes and buttons, each key): the
  // controls page is laid out for the widest of them.
  std::vector<const char*> bindingNames;
  const char* raceTypeTexts[3] = {};  // item 144: a weekend's normal, first and second race
  char newProfileName[32] = {};       // item 90
  char addressText[32] = {};          // item 320
  char skinNameText[32] = {};         // item 520
  bool skinNameUntyped = false;       // item 520 still shows its placeholder
  char loadingTitle[64] = {};         // page 28's subtitle
  char page42Subtitle[128] = {};      // the host a joining client connects to
  char page43Line[64] = {};
  char page33Heading[64] = {};
  char resultsText[3][2048] = {};  // result pages' text blocks

  // Built flags and the pages kept by pointer.
  uint8_t menusBuilt = 0, sessionBuilt = 0, raceMenusBuilt = 0;
  MenuPage* sessionPage = nullptr;
  MenuPage* racePage = nullptr;
  // The records page's heading and table, sized to the table when the page is filled.
  VQTextElement* recordsHeading = nullptr;
  VQTextElement* recordsTable = nullptr;
  uint32_t gammaControl = 0;  // the display device offers gamma control

  // The text field being typed into (items 90, 320 and 520).
  TextField field;

  // Previews.
  MenuPreview car1, car2, track;
  // The first car viewport as a showcase (a newly opened car, a championship prize): its
  // camera's view width, view centre, place and direction (its matrix) and light before, and
  // the prize node lent from the prize scene with the transform it came from.
  uint8_t showcase = 0;
  float showcaseViewWidth = 0.0f;
  float showcaseCentre[2] = {};
  float showcaseCamera[16] = {};
  float showcaseLight[2][4] = {};  // ambient, diffuse
  VQNode* prizeShown = nullptr;
  VQNode* prizeHome = nullptr;
  LobbyCarSlot lobbySlots[MENUSTATE_LOBBY_SLOTS];
  MenuCarScene menuCars[MENUSTATE_MAX_CLASSES];

  // Screens.
  uint8_t menuRunning = 0;
  // A menu screen ran: the next one counts its peak resident size from its own start.
  uint8_t memoryCounted = 0;
  uint8_t closed = 0;  // the game window was closed (a quit message): no outro
  uint8_t raceStart = 0;
  int32_t startPage = 1;
  float idleCountdown = MENU_IDLE_SECONDS;
  uint32_t menuFrames = 0;  // frames of the menu screen so far, counted up to 2
  VQTextElement* idleText = nullptr;
  uint8_t idleShown = 0;
  char idleBuffer[64] = {};
  VQTextElement* versionText = nullptr;
  VQNode* menuScene = nullptr;
  // Shows or hides the menu scene's turning controller (the pages that show a model of their own
  // hide it).
  void ShowController(bool on);
  VQNode* menuSceneGroup = nullptr;
  uint8_t controllerPlaced = 0;
  float overlayAngle = 0.0f, caretClock = 0.0f;
  uint8_t caretOn = 0;
  uint32_t currentTrack = 0, previousTrack = 999;
  // Slides of the picture panel.
  VQImageRef* slide = nullptr;
  int32_t slideCurrent = -1, slideRequested = 0, slideFadeState = 2;
  float slideFade = 0.0f;
  // Intro and outro.
  float introTime = 0.0f, outroTime = 0.0f;
  uint8_t introSkip = 0, outroSkip = 0;
  VQImageRef* introImages[4] = {};
  VQTextElement* introText = nullptr;
  VQTextElement* outroText = nullptr;
  VQImageRef* outroImage = nullptr;
  int32_t introScroll = 0, outroScroll = 0, outroScrollLength = 0;
  uint8_t introMusic = 0;
  // How long the intro text has been shown while no title plays (the phase's own end then).
  float introSilentHold = 0.0f;
  float introFade = 0.0f;
  // The black veil over the intro pictures: a small texture whose alpha is 1 - fade (held by
  // the image handle), laid over the canvas in tiles.
  VQImageRef* introVeil = nullptr;
  int32_t introVeilAlpha = -1;
  // The in-race menu and the small game of page 32.
  uint8_t restartRebuildsGrid = 0;
  int32_t smallGame[2] = {};
  // How many screenshots were written this run.
  uint32_t screenshots = 0;
};
