// The screens between races: the intro, the menu screen with its idle race countdown and menu
// scene, and the outro; the screenshot key and the music titles they play.
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/memory/resident.h"
#include "QVX/menu/Menu.h"
#include "QVX/menu/MusicTrack.h"
#include "QVX/race/Player.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/LobbyMenus.h"
#include "QVX/shell/Options.h"
#include "QVX/shell/OptionsMenus.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQPixmap.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQStrings.h"

namespace {

constexpr uint32_t kMenuScene = 25;  // data file "Menuscene.vqo"
constexpr uint32_t kTextureGroupIntro = 7;
constexpr float kStepCap = 1.0f;
constexpr float kSixtieth = 1.0f / 60.0f;
constexpr float kIntroScrollLength = 4500.0f;
// Without a title to wait for (no sound device, or the title cannot be read), the intro text
// stays this long, about one play of a menu title, and the intro then fades out by itself.
constexpr float kIntroSilentTextSeconds = 8.0f;
// The side of the intro's veil texture, laid over the canvas in tiles: a few kilobytes for the
// display driver to hold, where a canvas-sized picture drawn as pixels cost it a copy of the
// canvas every frame.
constexpr uint32_t kVeilSide = 64;

float FrameStep() {
  const float t = g_VQsystem.m_frameTime;
  return (t > kStepCap || !(t > 0.0f)) ? kSixtieth : t;
}

bool FileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Handlers on the keyboard's stack: the Program comes as the context word.
// F9 takes a screenshot of the intro or outro picture and skips nothing.
bool IntroKey(uint32_t event, void* record, uintptr_t context) {
  if (event != VQEVENT_KEY || !record) return false;
  const auto* key = static_cast<const VQKeyEvent*>(record);
  if (!key->pressed) return false;
  auto* p = reinterpret_cast<Program*>(context);
  if (key->code == VQKEY_F1 + 8)
    p->TakeScreenshot();
  else
    p->m_ms.introSkip = 1;
  return true;
}

bool OutroKey(uint32_t event, void* record, uintptr_t context) {
  if (event != VQEVENT_KEY || !record) return false;
  const auto* key = static_cast<const VQKeyEvent*>(record);
  if (!key->pressed) return false;
  auto* p = reinterpret_cast<Program*>(context);
  if (key->code == VQKEY_F1 + 8)
    p->TakeScreenshot();
  else
    p->m_ms.outroSkip = 1;
  return true;
}

bool MenuKeyHandler(uint32_t event, void* record, uintptr_t context) {
  if (event != VQEVENT_KEY || !record) return false;
  const auto* key = static_cast<const VQKeyEvent*>(record);
  return reinterpret_cast<Program*>(context)->OnMenuKey(key->code, key->pressed != 0);
}

void OutroFrame(uintptr_t user);

void DropVeil(MenuState& s) {
  delete s.introVeil;  // and with it the texture
  s.introVeil = nullptr;
  s.introVeilAlpha = -1;
}

// The root window's draw hook while the intro or outro runs: its pictures over the whole canvas.
bool DrawScreenPictures(VQWindow* window, VQCanvas* canvas, uintptr_t context) {
  auto* p = reinterpret_cast<Program*>(context);
  if (!p || !canvas) return true;
  const int32_t w = int32_t(canvas->m_width), h = int32_t(canvas->m_height);
  bool pictures = false;
  for (VQImageRef* image : p->m_ms.introImages)
    if (image) {
      window->DrawImageStretched(image, 0, 0, w, h);
      pictures = true;
    }
  // The pictures fade from and to black: a veil whose alpha is the rest of the fade value.
  MenuState& s = p->m_ms;
  if (pictures && p->m_displayDevice) {
    float fade = s.introFade < 0.0f ? 0.0f : s.introFade > 1.0f ? 1.0f : s.introFade;
    const int32_t alpha = int32_t((1.0f - fade) * 255.0f + 0.5f);
    if (alpha != s.introVeilAlpha && alpha > 0) {
      // A new texture for each alpha: its pixels go to the driver as they are, where changing
      // the old one would first read its pixels back.
      std::vector<uint8_t> black(size_t(kVeilSide) * kVeilSide * 4, 0);
      for (size_t i = 3; i < black.size(); i += 4) black[i] = uint8_t(alpha);
      VQTexture* t = p->m_displayDevice->CreateTexture(black.data(), kVeilSide, kVeilSide,
                                                       VQPF_RGBA8888, nullptr, 0);
      auto* ref = t ? new (std::nothrow) VQImageRef(t) : nullptr;
      // The image handle holds the texture's one reference.
      if (ref)
        --t->m_refCount;
      else if (t)
        t->Release();
      if (ref) {
        DropVeil(s);
        s.introVeil = ref;
        s.introVeilAlpha = alpha;
      }
    }
    if (alpha > 0 && s.introVeil && s.introVeilAlpha == alpha) {
      // Tiles of the veil cover the canvas; those crossing its edges are cut there.
      std::vector<int32_t> dx, dy;
      for (int32_t y = 0; y < h; y += int32_t(kVeilSide))
        for (int32_t x = 0; x < w; x += int32_t(kVeilSide)) {
          dx.push_back(x);
          dy.push_back(y);
        }
      const std::vector<int32_t> origin(dx.size(), 0), side(dx.size(), int32_t(kVeilSide));
      window->DrawImageRects(s.introVeil, uint32_t(dx.size()), dx.data(), dy.data(), origin.data(),
                             origin.data(), side.data(), side.data());
    }
  }
  if (p->m_ms.outroImage) window->DrawImageStretched(p->m_ms.outroImage, 0, 0, w, h);
  return true;
}

void SetRootDraw(Program* p, bool on) {
  VQWindow* root = p->m_canvas ? VQoverlay_RootWindow(p->m_canvas) : nullptr;
  if (!root) return;
  root->m_drawCallback = on ? DrawScreenPictures : nullptr;
  root->m_drawContext = on ? reinterpret_cast<uintptr_t>(p) : 0;
}
void MenuFrame(uintptr_t user) {
  if (!ProgramScreenFrame()) return;
  reinterpret_cast<Program*>(user)->OnMenuFrame();
}

}  // namespace

void MenuPreview::Step(float dt) {
  if (fading) {
    alpha += dt * fadeDirection;
    if (alpha <= 0.45f || alpha >= 1.0f) {
      alpha = alpha <= 0.45f ? 0.45f : 1.0f;
      fading = 0;
    }
  }
  if (sliding) {
    slide += dt * slideDirection;
    if (slide <= 0.0f || slide >= 1.0f) {
      slide = slide <= 0.0f ? 0.0f : 1.0f;
      sliding = 0;
    }
  }
}

void Program::PlayMusicTitle(int key, bool repeat) {
  if (!m_musicTrack || key < 0 || key >= MUSIC_KEY_COUNT || m_music.titles[key].empty()) return;
  const std::string path = DataFolder(DATAFOLDER_AUDIO) + "\\" + m_music.titles[key] + ".vq3";
  m_musicTrack->Play(path.c_str(), repeat);
  Log("Playing music '%s'", m_music.titles[key].c_str());
}

// ---- intro ---------------------------------------------------------------------------------------

namespace {

struct IntroView {
  Program* p;
  VQImageRef* Load(const char* name) {
    if (!p->m_textureManager) return nullptr;
    // The intro cannot go on without its picture and ends at once: the log says why.
    VQTexture* t = p->LoadShellPicture(name, "the intro ends here");
    if (!t) return nullptr;
    auto* ref = new (std::nothrow) VQImageRef(t);
    return ref;
  }
  void Drop(int i) {
    delete p->m_ms.introImages[i];
    p->m_ms.introImages[i] = nullptr;
  }
};

}  // namespace

bool Program::PlayIntro() {
  MenuState& s = m_ms;
  if (m_quit) return true;
  s.introTime = 0.0f;
  s.introSkip = 0;
  for (auto& image : s.introImages) image = nullptr;
  if (m_textureManager) {
    m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
    m_textureManager->PushSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_LINEAR, VQFILTER_LINEAR);
  }
  const uint32_t group = m_textureManager ? m_textureManager->m_currentGroup : 0;
  if (m_textureManager) m_textureManager->m_currentGroup = kTextureGroupIntro;
  VQFont* font = m_menu ? m_menu->m_res.fonts[MENU_FONT_NORMAL] : nullptr;
  const int32_t w = m_canvas ? int32_t(m_canvas->m_width) : 640,
                h = m_canvas ? int32_t(m_canvas->m_height) : 480;
  s.introText = new (std::nothrow) VQTextElement(0, nullptr, Text(8001), font);
  if (s.introText) {
    s.introText->m_x = w * 455 / 1024;
    s.introText->m_y = 0;
    s.introText->SetSize(w * 504 / 1024, h * 340 / 768);
    s.introText->m_alignment = VQTEXT_CENTRE;
  }
  s.introScroll = 0;
  s.introMusic = 0;
  s.introSilentHold = 0.0f;
  s.introFade = 0.0f;
  s.introVeilAlpha = -1;
  if (m_keyboard) m_keyboard->PushHandler(IntroKey, reinterpret_cast<uintptr_t>(this));
  // The intro's music, like all music, follows the music and the master volume.
  if (m_musicTrack) m_musicTrack->SetVolume(m_volumeMusic * m_volumeMaster);
  SetRootDraw(this, true);
  Log("Intro start");
  IntroView view{this};
  auto frame = [](uintptr_t user) {
    if (!ProgramScreenFrame()) return;
    auto* p = reinterpret_cast<Program*>(user);
    MenuState& st = p->m_ms;
    IntroView iv{p};
    float dt = g_VQsystem.m_frameTime;
    if (!(dt > 0.0f) || dt >= 0.2f) dt = kSixtieth;
    float& t = st.introTime;
    const bool skip = st.introSkip != 0;
    st.introSkip = 0;
    const float before = t;
    // The music player counts a title's playing time in frame time; a title that has played
    // to its end ends its picture's phase (the looping third title: its first play).
    MusicTrack* music = p->m_musicTrack;
    if (music) music->Update(dt);
    const bool titleLoaded = music && (music->m_stream || music->m_sample);
    const bool titleEnded = titleLoaded && !music->m_playing;
    auto loadAt = [&](float mark, std::initializer_list<const char*> names, int firstSlot,
                      int music) {
      if (before > mark || t < mark) return false;
      if (firstSlot > 0) iv.Drop(firstSlot - 1);
      int slot = firstSlot;
      for (const char* name : names) {
        st.introImages[slot] = iv.Load(name);
        if (!st.introImages[slot]) t = 9999.0f;
        ++slot;
      }
      if (music >= 0 && p->m_musicTrack && t < 9999.0f) {
        p->m_musicTrack->Stop(true);
        p->PlayMusicTitle(music, music == MUSIC_INTRO3);
      }
      return true;
    };
    if (before == 0.0f) loadAt(0.0f, {"loading1"}, 0, MUSIC_INTRO1);
    // Skips jump to the same point of the fade out; a title's end ends its phase.
    if (skip) {
      if (t < 1.0f)
        t = 3.0f + (1.0f - t);
      else if (t < 3.0f)
        t = 3.0f;
      else if (t >= 4.0f && t < 5.0f)
        t = 7.0f + (5.0f - t);
      else if (t >= 5.0f && t < 7.0f)
        t = 7.0f;
      else if (t >= 8.0f && t < 9.0f)
        t = 12.0f + (1.0f - (t - 8.0f));
      else if (t >= 9.0f && t < 12.0f)
        t = 12.0f;
    }
    if (!skip && titleEnded) {
      if (t >= 1.0f && t < 3.0f)
        t = 3.0f;
      else if (t >= 5.0f && t < 7.0f)
        t = 7.0f;
      else if (t >= 9.0f && t < 12.0f)
        t = 12.0f;
    }
    if (!skip && !titleLoaded && t >= 9.0f && t < 12.0f) {
      st.introSilentHold += dt;
      if (st.introSilentHold >= kIntroSilentTextSeconds) {
        p->Log("Intro text shown %.1f s without music: the intro fades out",
               double(st.introSilentHold));
        t = 12.0f;
      }
    }
    if (t < 9.0f || t >= 12.0f) t += dt;
    if (t >= 4.0f && before < 4.0f && t < 9999.0f) loadAt(4.0f, {"loading2"}, 1, MUSIC_INTRO2);
    if (t >= 8.0f && before < 8.0f && t < 9999.0f)
      loadAt(8.0f, {"loading3", "loading3overlay"}, 2, MUSIC_INTRO3);
    if (t >= 9.0f && before < 9.0f && t < 12.0f && st.introText && p->m_canvas) {
      if (VQWindow* root = VQoverlay_RootWindow(p->m_canvas)) root->AddElement(st.introText);
    }
    if (t >= 9.0f && t < 12.0f && st.introText) {
      st.introScroll = (st.introScroll + 1) % int32_t(kIntroScrollLength);
      st.introText->m_y = st.introScroll;
    }
    // Fade value: 0 to 1 in, 1 to 0 out, by the timeline.
    const float phase = std::fmod(t, 4.0f);
    st.introFade = t >= 13.0f ? 0.0f : phase < 1.0f ? phase : phase < 3.0f ? 1.0f : 4.0f - phase;
    if (t >= 12.0f && t < 13.0f) {
      st.introFade = 13.0f - t;
      if (p->m_musicTrack)
        p->m_musicTrack->SetVolume(st.introFade * p->m_volumeMusic * p->m_volumeMaster);
    }
    if (t >= 13.0f) {
      if (p->m_musicTrack) p->m_musicTrack->Stop(true);
      g_VQsystem.m_stop = 1;
    }
  };
  g_VQsystem.m_updateCallback = frame;
  g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
  if (!m_quit) {
    g_VQsystem.Run();
    // The pump ends without its stop byte only for a quit message: the window was closed.
    if (!g_VQsystem.m_stop) s.closed = m_quit = 1;
  }
  g_VQsystem.m_updateCallback = nullptr;
  if (m_keyboard) m_keyboard->PopHandler();
  if (s.introText) {
    if (s.introText->m_owner) s.introText->m_owner->RemoveElement(s.introText);
    delete s.introText;
    s.introText = nullptr;
  }
  for (int i = 0; i < 4; ++i) view.Drop(i);
  SetRootDraw(this, false);
  DropVeil(s);
  if (m_musicTrack) m_musicTrack->Stop(true);
  if (m_textureManager) {
    m_textureManager->ReleaseGroup(kTextureGroupIntro);
    m_textureManager->m_currentGroup = group;
    m_textureManager->PopSampling();
  }
  // What the intro's pictures held goes back to the system before the menus load theirs.
  host::release_free_memory();
  Log("Intro end");
  return true;
}

// ---- menu screen ---------------------------------------------------------------------------------

void ProgramLogMemory(Program& p, const char* what) {
  host::resident_size size;
  if (!host::read_resident_size(&size)) return;
  constexpr double kMegabyte = 1024.0 * 1024.0;
  p.Log("%s memory: peak %.1f MB resident, %.1f MB now", what, double(size.peak_bytes) / kMegabyte,
        double(size.now_bytes) / kMegabyte);
}

bool Program::RunMenus() {
  MenuState& s = m_ms;
  if (m_quit) return true;
  // The menus' peak resident size counts from here; the first time from start-up, the intro
  // included.
  if (s.memoryCounted) host::reset_peak_resident_size();
  s.memoryCounted = 1;
  if (m_musicTrack) m_musicTrack->Stop(true);
  if (m_canvas) m_canvas->Show(true);
  if (!CreateMenuPreviews()) {
    DestroyMenuPreviews();
    return false;
  }
  if (!BuildMenus() || !BuildSessionMenus()) {
    DestroyMenuPreviews();
    Error("%s", m_texts->GetByKey("cantinitmenus"));
    return false;
  }
  // The menu scene, built once and kept.
  if (!s.menuScene && m_displayDevice) {
    const std::string path = DataFile(kMenuScene);
    if (m_textureManager) m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
    s.menuScene = m_displayDevice->ReadSceneFile(path.c_str(), 1, 0);
    if (!s.menuScene) {
      Error("Cannot load '%s'", path.c_str());
    } else if (m_mainViewport && m_mainCamera) {
      m_mainViewport->m_root = s.menuScene;
      m_mainCamera->m_far = 1000.0f;
    }
    // Its numbered objects are the podium's places: they show each race weather's environment.
    if (m_weather) m_weather->SetPreviewScene(s.menuScene);
  }
  if (m_mainViewport) m_mainViewport->m_active = 1;
  ClampSetup();
  if (m_keyboard) m_keyboard->PushHandler(MenuKeyHandler, reinterpret_cast<uintptr_t>(this));
  // Overlay texts: the idle countdown and the version label.
  VQFont* font = m_menu->m_res.fonts[MENU_FONT_HELP];
  VQWindow* root = m_canvas ? VQoverlay_RootWindow(m_canvas) : nullptr;
  s.idleCountdown = MENU_IDLE_SECONDS;
  s.idleShown = 0;
  s.menuFrames = 0;
  s.idleText = new (std::nothrow) VQTextElement(0, nullptr, s.idleBuffer, font);
  s.versionText = new (std::nothrow) VQTextElement(0, nullptr, m_versionLabel, font);
  if (s.versionText && m_canvas) {
    s.versionText->m_alignment = VQTEXT_CENTRE;
    s.versionText->SetSize(int32_t(m_canvas->m_width), font ? int32_t(font->m_glyphHeight) : 16);
    s.versionText->m_y =
        int32_t(m_canvas->m_height) - 2 - (font ? int32_t(font->m_glyphHeight) : 16);
    if (root) root->AddElement(s.versionText);
    // No page covers the label.
    m_menu->m_topMargin = 4 + (font ? int32_t(font->m_glyphHeight) : 16);
  }
  if (m_musicTrack) {
    // In the menus the music plays at its share of the music volume.
    m_musicTrack->SetVolume(OPTIONS_MENU_MUSIC_FACTOR * m_volumeMusic * m_volumeMaster);
    PlayMusicTitle(MUSIC_MENUS, true);
  }
  const int32_t first = (m_profileNames.empty() || m_playerCount == 0)
                            ? 14
                            : (m_menuReturnPage > 0 ? m_menuReturnPage : 1);
  m_menu->m_keyResult = 0;
  // The next championship race, started from the pages over the last race's standings, needs
  // no menu: the race follows at once.
  const bool nextChampRace = m_champNextRace && m_gameMode == CHAMPMODE_CHAMPIONSHIP &&
                             m_playerCount > 0 && m_players[0]->m_profile.in_champ;
  m_champNextRace = 0;
  s.raceStart = 1;
  s.menuRunning = 1;
  m_sessionRequest = -1;
  if (nextChampRace) {
    Log("Menus: the next championship race follows");
    m_sessionRequest = SESSION_RACE;
  } else {
    m_menu->ShowPage(first);
    g_VQsystem.m_updateCallback = MenuFrame;
    g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
    if (m_options.inputFile.empty() && m_options.fixedStep <= 0.0f)
      VQwin32_SetRestPacing(MENU_REST_AFTER_MS, MENU_REST_FRAME_MS);
    do {
      g_VQsystem.Run();
      if (!g_VQsystem.m_stop) s.closed = m_quit = 1;
      // The skin editor runs its own frame pump, outside the menus' key and frame callbacks.
      if (!m_quit && m_skinEditorPending) RunSkinEditor();
    } while (!m_quit && m_sessionRequest != SESSION_RACE && m_sessionRequest != SESSION_QUIT);
    VQwin32_SetRestPacing(0, 0);
    g_VQsystem.m_updateCallback = nullptr;
  }
  s.menuRunning = 0;
  if (m_sessionRequest == SESSION_QUIT) m_quit = 1;
  for (VQTextElement** e : {&s.idleText, &s.versionText}) {
    if (*e && (*e)->m_owner) (*e)->m_owner->RemoveElement(*e);
    delete *e;
    *e = nullptr;
  }
  m_menu->m_topMargin = 0;
  // A race of computer drivers never takes the same track twice in a row.
  if (m_gameMode == 5 && m_trackCount > 0) {
    uint32_t pick = 0;
    for (int i = 0; i < 100; ++i) {
      pick = m_gameRandom.Next() % m_trackCount;
      if (pick != s.previousTrack || m_trackCount == 1) break;
    }
    s.currentTrack = pick;
    s.previousTrack = pick;
  }
  if (!m_quit && m_sessionRequest == SESSION_RACE) {
    // The loading page names the race's track: the random one of a race of computer drivers,
    // the weekend's track of a championship, else the first player's choice.
    uint32_t track = 0;
    if (m_gameMode == CHAMPMODE_AI_ONLY)
      track = s.currentTrack;
    else if (m_playerCount > 0)
      track = uint32_t(m_gameMode == CHAMPMODE_CHAMPIONSHIP ? m_players[0]->m_profile.champ_weekend
                                                            : m_players[0]->m_profile.normal_track);
    if (MenuPage* loading = m_menu->FindPage(28)) {
      loading->SetCaption(track < m_trackCount ? m_tracks[track].title.c_str() : "");
      std::snprintf(s.loadingTitle, sizeof s.loadingTitle, "%s%c%c%c", Text(3800), 128, 128, 128);
      loading->SetTitle(s.loadingTitle);
      m_menu->ShowPage(28);
    }
    Log("Menus end: race in game mode %d", m_gameMode);
  } else {
    m_menu->HideAllPages();
    Log("Menus end: quit");
  }
  ProgramLogMemory(*this, "Menus");  // its peak since RunMenus began
  if (m_musicTrack) m_musicTrack->Stop(true);
  DestroyMenuPreviews();
  if (m_keyboard) m_keyboard->RemoveHandler(MenuKeyHandler);
  // Both local players may come from one profile: the second copy then must not overwrite the
  // choices the first player just made.
  for (uint32_t i = 0; i < 2 && i < m_playerCount; ++i) {
    if (i == 1 && m_players[1]->m_profileIndex == m_players[0]->m_profileIndex) break;
    if (m_players[i]->m_type == PLAYER_HUMAN && !m_players[i]->Save(true))
      Log("Cannot save profile '%s'", m_players[i]->m_name);
  }
  return true;
}

bool Program::OnMenuFrame() {
  MenuState& s = m_ms;
  const float dt = FrameStep();
  AnimateMenuScene(dt);
  OptionsMenus_PollCapture(*this);
  AnimateMenuPreviews(dt);
  s.caretClock += dt;
  if (s.caretClock >= 0.25f) {
    s.caretClock = 0.0f;
    s.caretOn = !s.caretOn;
    // The caret of a focused text field blinks between its two faces.
    if (s.field.editing && m_menu)
      if (MenuPage* page = m_menu->GetCurrentPage())
        if (MenuItem* focused = page->GetFocusedItem();
            focused && (focused->id == 90 || focused->id == 320 || focused->id == 520)) {
          s.field.Blink(s.caretOn != 0);
          page->RefreshItem(focused);
        }
  }
  if (!s.menuRunning || !m_menu) return true;
  if (m_gameMode == 6) LobbyMenus_Frame(*this, dt);  // network play
  MenuPage* current = m_menu->GetCurrentPage();
  // The countdown runs from the moment the menu shows: the steps of the screen's first two
  // frames hold the time before (the intro's last frame, then the menu screen's setting up and
  // first drawing) and do not count.
  const bool counting = s.menuFrames >= 2;
  if (!counting) ++s.menuFrames;
  if (current && current == s.sessionPage && counting) {
    s.idleCountdown -= dt;
    if (s.idleCountdown <= 26.0f && s.idleText) {
      std::snprintf(s.idleBuffer, sizeof s.idleBuffer, Text(164), int(s.idleCountdown));
      s.idleText->SetText(s.idleBuffer);
      if (!s.idleShown && m_canvas) {
        const VQFont* font = s.idleText->m_font;
        s.idleText->m_alignment = VQTEXT_CENTRE;
        s.idleText->SetSize(int32_t(m_canvas->m_width), font ? int32_t(font->m_glyphHeight) : 16);
        s.idleText->m_y = 30;
        if (VQWindow* root = VQoverlay_RootWindow(m_canvas)) root->AddElement(s.idleText);
        s.idleShown = 1;
      }
    }
    if (s.idleCountdown < 1.0f) {
      Log("Idle countdown: race of computer drivers");
      m_sessionRequest = SESSION_RACE;
      m_gameMode = 5;
      m_menu->HideAllPages();
      g_VQsystem.m_stop = 1;
    }
  }
  return true;
}

bool Program::OnMenuKey(uint32_t key, bool pressed) {
  MenuState& s = m_ms;
  if (!pressed) return false;
  // Inside the skin editor only F9 is the game's: the screenshot of the editor's screen.
  if (m_skinEditorRunning) {
    if (key != VQKEY_F1 + 8) return false;
    TakeScreenshot();
    return true;
  }
  s.idleCountdown = MENU_IDLE_SECONDS;
  if (s.idleShown && s.idleText && s.idleText->m_owner)
    s.idleText->m_owner->RemoveElement(s.idleText);
  s.idleShown = 0;
  // A binding item waiting for its key takes every key, Escape and F9 included.
  if (OptionsMenus_CaptureKey(*this, key)) return true;
  if (key == VQKEY_F1 + 8) {
    TakeScreenshot();
    return true;
  }
  if (m_gameMode == 6) {  // network play: the lobby's chat entry
    auto* chatKeys = static_cast<VQKeyboardDevice*>(m_keyboard);
    const bool chatShift =
        chatKeys && (chatKeys->IsKeyDown(VQKEY_LSHIFT) || chatKeys->IsKeyDown(VQKEY_RSHIFT));
    if (LobbyMenus_OnKey(*this, key, chatShift)) return true;
  }
  MenuPage* page = m_menu ? m_menu->GetCurrentPage() : nullptr;
  // Escape goes back: the page's continue, quit, back or cancel item, the first found.
  if (key == VQKEY_ESCAPE && page) {
    for (int32_t text : {1310, 1004, 100, 102})
      if (*Text(text) && page->ActivateByLabel(Text(text))) break;
    return true;
  }
  // A focused text field takes letters and digits (upper case with Shift) and Backspace.
  MenuItem* focused = page ? page->GetFocusedItem() : nullptr;
  // Letters typed on the save page while its save item has the focus are the skin's name: the
  // focus goes back to the name field, which takes them.
  if (focused && page->m_id == 54 && focused->id == 521 &&
      (VQkey_IsLetterOrDigit(key) || key == VQKEY_BACKSPACE)) {
    page->FocusItem(520);
    focused = page->GetFocusedItem();
  }
  if (focused && s.field.editing &&
      (focused->id == 90 || focused->id == 320 || focused->id == 520)) {
    auto* keyboard = static_cast<VQKeyboardDevice*>(m_keyboard);
    const bool shift =
        keyboard && (keyboard->IsKeyDown(VQKEY_LSHIFT) || keyboard->IsKeyDown(VQKEY_RSHIFT));
    bool used = false;
    if (VQkey_IsLetterOrDigit(key) || (focused->id == 320 && key == VQKEY_PERIOD)) {
      // The skin name's placeholder goes with the first typed character.
      std::string typed;
      for (const char* c = s.skinNameText; *c; ++c)
        if (*c != TEXTFIELD_CURSOR && *c != TEXTFIELD_CURSOR_BLINK) typed += *c;
      if (focused->id == 520 && s.field.text == s.skinNameText && s.skinNameUntyped &&
          typed == Text(6204)) {
        s.field.End();
        s.skinNameText[0] = 0;
        s.field.Begin(s.skinNameText, sizeof s.skinNameText, s.field.limit);
      }
      used = s.field.Insert(VQkey_ToChar(key, shift));
    } else if (key == VQKEY_BACKSPACE) {
      used = s.field.Backspace();
    } else if (key == VQKEY_DELETE) {
      used = s.field.Delete();
    }
    // What the player typed or deleted is the skin's name, no longer the placeholder.
    if (used && focused->id == 520) s.skinNameUntyped = false;
    page->RefreshItem(focused);
    if (used) return true;
  }
  return false;
}

VQNode* Program::FindNumberedObject(uint32_t index) const {
  if (!m_ms.menuScene) return nullptr;
  char name[16];
  std::snprintf(name, sizeof name, "%u", index + 1);
  return m_ms.menuScene->FindByName(name);
}

void Program::AnimateMenuScene(float dt) {
  MenuState& s = m_ms;
  if (!s.menuScene) return;
  // Two layers drift; a coordinate reaching the limit jumps back by twice the limit.
  auto drift = [dt](VQNode* found, float vx, float vz, float limit) {
    auto* node = dynamic_cast<VQTransformNode*>(found);
    if (!node) return;
    VQVector p(node->m_matrix.m[12] + vx * dt, node->m_matrix.m[13],
               node->m_matrix.m[14] + vz * dt);
    if (limit > 0.0f ? p.x >= limit : p.x <= limit) p.x -= 2.0f * limit;
    if (limit > 0.0f ? p.z >= limit : p.z <= limit) p.z -= 2.0f * limit;
    node->SetPosition(p);
  };
  drift(s.menuScene->FindByName("x_foreground"), 1.6f, 1.2f, 10.0f);
  drift(s.menuScene->FindByName("x_background"), -1.0f, -0.8f, -10.0f);
  // The controller model turns about its own centre: on the first call its transform moves to
  // the model's centre and the two pads move back by as much.
  auto* controller = dynamic_cast<VQTransformNode*>(s.menuScene->FindByName("x_controller"));
  if (!controller) return;
  if (!s.controllerPlaced) {
    s.controllerPlaced = 1;
    if (VQNode* model = s.menuScene->FindByName("m_controller")) {
      VQVector centre(0, 0, 0);
      float radius = 0.0f;
      model->GetStoredSphere(centre, radius);
      controller->Translate(centre, 1);
      const VQVector back(-centre.x, -centre.y, -centre.z);
      model->TranslateThrough(back);
      if (VQNode* second = s.menuScene->FindByName("m_controllerp2")) second->TranslateThrough(back);
    }
  }
  controller->Rotate(VQVector(0.0f, 0.0f, dt), 0);
}

// ---- screenshot ----------------------------------------------------------------------------------

uint32_t Program::TakeScreenshot() {
  if (!m_canvas || !m_displayDevice) return 0;
  VQPixmap* image = m_canvas->Grab(0);
  if (!image) return 0;
  const std::string root = DataFolder(DATAFOLDER_ROOT);
  char path[DATAPATH_MAX_PATH + 16];
  uint32_t n = 1;
  for (; n < 999; ++n) {
    std::snprintf(path, sizeof path, "%s\\snap%1d%1d%1d.jpg", root.c_str(), int(n / 100),
                  int(n / 10 % 10), int(n % 10));
    char native[sizeof path];
    std::snprintf(native, sizeof native, "%s", path);
    for (char* c = native; *c; ++c)
      if (*c == '\\') *c = '/';
    if (!FileExists(native)) break;
  }
  uint32_t written = 0;
  if (n <= 998 && image->SaveImage(path, 3, 0)) {
    written = n;
    ++m_ms.screenshots;
    Log("Screenshot '%s'", path);
  }
  m_displayDevice->DeletePixmap(image);
  return written;
}

VQTexture* Program::LoadShellPicture(const char* name, const char* instead) {
  if (!m_textureManager) return nullptr;
  // The pictures are in the texture folder, wherever the last race or menu left the manager's
  // search folder (a race leaves it on its track's folder).
  const bool pushed = m_textureManager->PushFolder(DataFolder(m_textureFolder).c_str(), false);
  VQTexture* t = LoadTextureOrSay(m_textureManager, name, 0, 4096, instead);
  if (pushed) m_textureManager->PopFolder();
  return t;
}

// ---- outro ---------------------------------------------------------------------------------------

bool Program::PlayOutro() {
  MenuState& s = m_ms;
  if (m_musicTrack) {
    m_musicTrack->SetVolume(0.0f);
    PlayMusicTitle(MUSIC_OUTTRO, true);
  }
  s.outroTime = 0.0f;
  s.outroSkip = 0;
  VQFont* font = m_menu ? m_menu->m_res.fonts[MENU_FONT_NORMAL] : nullptr;
  const int32_t w = m_canvas ? int32_t(m_canvas->m_width) : 640,
                h = m_canvas ? int32_t(m_canvas->m_height) : 480;
  s.outroText = new (std::nothrow) VQTextElement(0, nullptr, Text(8000), font);
  if (s.outroText) {
    s.outroText->m_x = 0;
    s.outroText->m_y = -20;
    s.outroText->m_alignment = VQTEXT_CENTRE;
    s.outroText->SetSize(w, font ? int32_t(font->m_glyphHeight) * 4 : 64);
    s.outroScrollLength = s.outroText->m_layoutHeight + h + 100;
    if (m_canvas)
      if (VQWindow* root = VQoverlay_RootWindow(m_canvas)) root->AddElement(s.outroText);
  }
  if (m_keyboard) m_keyboard->PushHandler(OutroKey, reinterpret_cast<uintptr_t>(this));
  SetRootDraw(this, true);
  Log("Outro start");
  g_VQsystem.m_updateCallback = OutroFrame;
  g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
  // A closed window ends the game at once, without the outro.
  if (CanvasAlive() && !s.closed) g_VQsystem.Run();
  g_VQsystem.m_updateCallback = nullptr;
  if (m_keyboard) m_keyboard->PopHandler();
  if (s.outroText) {
    if (s.outroText->m_owner) s.outroText->m_owner->RemoveElement(s.outroText);
    delete s.outroText;
    s.outroText = nullptr;
  }
  delete s.outroImage;
  s.outroImage = nullptr;
  SetRootDraw(this, false);
  if (m_musicTrack) m_musicTrack->Stop(true);
  Log("Outro end");
  return true;
}

namespace {

void OutroFrame(uintptr_t user) {
  ProgramScreenFrame();
  auto* p = reinterpret_cast<Program*>(user);
  MenuState& s = p->m_ms;
  const float dt = FrameStep();
  const bool skip = s.outroSkip != 0;
  s.outroSkip = 0;
  if (p->m_musicTrack)
    p->m_musicTrack->SetVolume((s.outroTime < 2.0f ? s.outroTime * 0.5f : 1.0f) * p->m_volumeMusic *
                               p->m_volumeMaster);
  if (s.outroTime < 1000.0f) {
    p->AnimateMenuScene(dt);
    if (s.outroText && s.outroScrollLength > 0) {
      s.outroScroll = (s.outroScroll + 1) % s.outroScrollLength;
      s.outroText->m_y = -20 + s.outroScroll;
    }
    if (skip) {
      if (s.outroText) s.outroText->Hide();
      if (p->m_textureManager) {
        if (VQTexture* t = p->LoadShellPicture("outtro1", "the outro ends without its picture"))
          s.outroImage = new (std::nothrow) VQImageRef(t);
      }
      p->Log(s.outroImage ? "Outro picture shown" : "Outro without its picture");
      s.outroTime = s.outroImage ? 1000.0f : 100000.0f;
    }
  } else if (s.outroTime >= 1020.0f || skip) {
    delete s.outroImage;
    s.outroImage = nullptr;
    g_VQsystem.m_stop = 1;
  }
  s.outroTime += dt;
}

}  // namespace
