/*
 * Runs the skin editor screen inside the game's frame pump. SkinEditor_Run builds a
 * SkinEditorSetup from the program and creates a SkinEditor. Init installs the per-frame callback,
 * key handler, cursor, windows, tooltips and a white car texture. Run pumps frames until a stop
 * byte is set, and Finish copies the top layer's composite into m_result, which SkinEditor_Run
 * then moves to the caller. The editor's stop byte is shared with the dialogs through m_context,
 * and EditorFrame copies it to the pump each frame. Close undoes Init and is reached from refuse,
 * from the next Init and from the destructor, so it has to cope with partly built and already
 * closed states.
 */
#include "QVX/SkinEditor/SkinEditor.h"

#include <new>
#include <vector>

#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/input/VQMouseDevice.h"
#include "Zentri/devices/overlay/VQTooltips.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/VQDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQViewport.h"

SkinEditor* g_skinEditor = nullptr;

namespace {

// Hot spot handed to SetCursorImage both when Init sets the editor's arrow and when Close clears
// it.
constexpr uint32_t kCursorHotSpot[2] = {1, 18};

// Empty hook that Init puts in two of the canvas's callback slots; the canvas keeps its own
// pre-frame callback and the other two slots do nothing while the editor is open.
void NoCanvasHook(VQCanvas*, uintptr_t) {}

// Game time in milliseconds, advanced by the frame pump's frame times while the editor runs:
// brush stamps and turntable spins follow the game's clock (a fixed step in scripted runs).
double s_frameClockMs = 0.0;
// Truncates the accumulated milliseconds to a whole count, so 40.9 ms reads as 40. SkinEditor_Run
// installs it as the context clock.
uint32_t FrameClock() { return uint32_t(s_frameClockMs); }
// Set while the game runs the editor: each frame also counts for the game's frame budget and
// feeds its scripted input, as the game's own screens do.
bool s_inGame = false;

// The editor's per-frame callback: passes the windows' request to leave on to the frame pump.
void EditorFrame(uintptr_t user) {
  // A frame time of 0.016 adds 16 ms; the sum stays a double so fractions carry over from frame to
  // frame instead of being lost.
  s_frameClockMs += double(g_VQsystem.m_frameTime) * 1000.0;
  if (s_inGame) ProgramScreenFrame();
  auto* editor = reinterpret_cast<SkinEditor*>(user);
  // Dialogs set m_stop through the context pointer, and copying it to the pump's byte here lets a
  // window's quit end g_VQsystem.Run.
  if (editor && editor->m_stop) g_VQsystem.m_stop = 1;
}

// The number preview of the game: race number 1 as the edited class paints its numbers.
void PaintPreviewNumber(VQTexture* texture, int32_t classIndex, uintptr_t user) {
  // A null program paints nothing; otherwise number 1 is painted onto the texture in the class's
  // style.
  if (auto* program = reinterpret_cast<Program*>(user))
    program->PaintCarNumber(texture, 1, uint32_t(classIndex));
}

// A missing device gives a null manager, which Init turns into its display-devices refusal.
VQTextureManager* TexturesOf(VQDisplayDevice* device) {
  return device ? device->m_textureManager : nullptr;
}

}  // namespace

SkinEditor::SkinEditor() {
  // Shares the stop byte with every dialog built on m_context, so any of them can end the pump
  // through EditorFrame.
  m_context.stop = &m_stop;
  g_skinEditor = this;
}

SkinEditor::~SkinEditor() {
  Close();
  // A result still held here was not moved out by SkinEditor_Run, so its texture reference is
  // dropped.
  m_result.Release();
  // Cleared only while it still points here, so a later editor's registration is kept.
  if (g_skinEditor == this) g_skinEditor = nullptr;
}

bool SkinEditor::KeyHandler(uint32_t event, void* record, uintptr_t context) {
  auto* editor = reinterpret_cast<SkinEditor*>(context);
  auto* key = static_cast<VQKeyEvent*>(record);
  // Only a pressed leave key is taken; any other event, a key release, or a missing record or
  // editor returns false.
  if (event != VQEVENT_KEY || !key || !editor || key->code != SKIN_KEY_LEAVE || !key->pressed)
    return false;
  // Both bytes are set: the pump's stops g_VQsystem.Run and the editor's tells the windows.
  editor->m_stop = 1;
  g_VQsystem.m_stop = 1;
  return true;
}

bool SkinEditor::Init(const SkinEditorSetup& setup, std::string* reason) {
  // Every failure below records the reason and calls Close, so whatever was installed before it is
  // torn down again.
  auto refuse = [&](const std::string& why) {
    if (reason) *reason = why;
    Close();
    return false;
  };
  // Clears anything left by an earlier Init on this object before m_setup is replaced.
  Close();
  g_skinEditor = this;
  m_setup = setup;
  if (!SkinEditor_TemplateFolder(setup.className.c_str()))
    return refuse("The class '" + setup.className +
                  "' has no skin template: its skins cannot be painted");
  VQCanvas* canvas = setup.canvas;
  if (!canvas || !canvas->m_windowManager) return refuse("The skin editor needs the game window");
  VQTextureManager* textures = TexturesOf(setup.display);
  VQTextureManager* images = TexturesOf(setup.imageDevice);
  if (!textures || !images) return refuse("The skin editor needs the display devices");

  // Installed before the remaining checks; on a refusal, Close removes it again because it is
  // still EditorFrame.
  g_VQsystem.m_updateCallback = &EditorFrame;
  g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(this);
  m_stop = 0;
  m_result.Release();
  m_context.wheelTexture.clear();
  m_context.showNumbers = true;
  m_context.folders = setup.folders;
  m_context.numbers = setup.numbers;
  // The number preview is on while editing; Finish turns it off before the final composite.
  m_context.numbers.on = true;
  m_context.numbers.classIndex = setup.classIndex;
  if (setup.keyboard) {
    if (!setup.keyboard->PushHandler(&SkinEditor::KeyHandler, reinterpret_cast<uintptr_t>(this)))
      return refuse("The keyboard takes no further key handler");
    // Recorded so that Close removes the handler only when it was actually pushed.
    m_keyPushed = 1;
  }
  if (!setup.mouse) return refuse("The skin editor needs a mouse");
  VQMouseDevice* mouse = setup.mouse;
  // An already initialised mouse is reused without opening; either way m_mouseOpened lets Close
  // clear and hide the cursor.
  if (!mouse->m_initialised && !mouse->Open(0)) return refuse("The mouse cannot be opened");
  m_mouseOpened = 1;
  mouse->ShowCursor(true);
  VQToolDialog loader(&m_context);  // only to load the cursor the way the windows load images
  loader.m_textures = textures;
  loader.m_folders = &m_context.folders;
  m_cursor = loader.LoadImage(SKIN_CURSOR_IMAGE, SKIN_IMAGE_MAX, SKIN_IMAGE_MAX);
  mouse->SetCursorImage(m_cursor, kCursorHotSpot);
  // Keeps the canvas's pre-frame callback and its word, and replaces the other two hooks with the
  // empty one.
  canvas->SetCallbacks(canvas->m_preFrame, canvas->m_preFrameWord, &NoCanvasHook, 0, &NoCanvasHook,
                       0);
  mouse->AttachToCanvas(canvas);
  VQWindowManager* manager = canvas->m_windowManager;
  // Saved before both inputs are forced on; Close restores them only once m_initialised has been
  // set.
  m_savedMouseEnabled = manager->m_mouseEnabled;
  m_savedKeysEnabled = manager->m_keyboardEnabled;
  manager->m_mouseEnabled = manager->m_keyboardEnabled = 1;

  m_icons = new (std::nothrow) VQIconDialog(&m_context);
  m_render = new (std::nothrow) VQRenderDialog(&m_context);
  m_edit = new (std::nothrow) VQTextureEditDialog(&m_context);
  m_tool = new (std::nothrow) VQToolDialog(&m_context);
  // A nothrow new yields null on failure; whichever dialogs were built are deleted by Close
  // through refuse.
  if (!m_icons || !m_render || !m_edit || !m_tool) return refuse("Out of memory");
  m_context.icons = m_icons;
  m_context.render = m_render;
  m_context.edit = m_edit;
  m_context.tool = m_tool;
  for (VQSkinDialog* d : std::initializer_list<VQSkinDialog*>{m_icons, m_render, m_tool, m_edit}) {
    d->m_folders = &m_context.folders;
    d->m_soundDevice = nullptr;
  }
  m_icons->Create(canvas, textures, mouse, images, 0, 0);
  m_render->Create(canvas, textures, mouse, images, 0, 0);
  m_tool->Create(canvas, textures, mouse, images, 0, 0);
  m_tool->LoadPalette(SKIN_PALETTE_IMAGE);
  m_edit->Create(canvas, textures, mouse, images, 0, 0);
  // A failed Create shows up as a null window, so the check comes after all four calls.
  if (!m_icons->m_window || !m_render->m_window || !m_tool->m_window || !m_edit->m_window)
    return refuse("The skin editor's windows cannot be created");

  m_settings.Load(m_setup.layoutPath.c_str());
  // Sizes follow the edit, render, icons, tool order of the order arrays here and in Close, so
  // SkinLayout_Read and Close agree on which window each id means.
  const int32_t sizes[SKIN_WINDOW_COUNT][2] = {
      {m_edit->m_window->m_width, m_edit->m_window->m_height},
      {m_render->m_window->m_width, m_render->m_window->m_height},
      {m_icons->m_window->m_width, m_icons->m_window->m_height},
      {m_tool->m_window->m_width, m_tool->m_window->m_height}};
  SkinLayout_Read(m_settings, canvas->m_width, sizes, &m_layout);

  // Without this image the tooltips are created with a null font.
  m_tooltipImage = loader.LoadImage(m_layout.tooltipFont.c_str(), SKIN_IMAGE_MAX, SKIN_IMAGE_MAX);
  if (m_tooltipImage) m_tooltipFont.BuildGlyphs(m_tooltipImage);
  m_tooltips = new (std::nothrow) VQTooltips();
  if (m_tooltips) {
    // The pointer's rest counts on the editor's clock, as its brush stamps and the turntable do
    // (a scripted run's frames, not the wall clock a fast machine runs them ahead of).
    m_tooltips->m_clock = m_context.clock ? m_context.clock : m_tooltips->m_clock;
    // The player's language first: a lookup finds the first entry of an identifier.
    for (size_t id = 1; id < m_setup.tooltipTexts.size(); ++id)
      if (!m_setup.tooltipTexts[id].empty()) VQtooltips_Add(id, m_setup.tooltipTexts[id].c_str());
    // Loaded after the player's texts, so for an identifier that has a translated text the file's
    // entry comes second.
    VQtooltips_LoadFile(m_setup.tooltipsPath.c_str(), false);
    // Packs the layout bytes with tooltip[3] in the top byte, then [0], [1], [2]; {255, 128, 0,
    // 200} gives 0xC8FF8000.
    const uint32_t colour = uint32_t(m_layout.tooltip[3]) << 24 |
                            uint32_t(m_layout.tooltip[0]) << 16 |
                            uint32_t(m_layout.tooltip[1]) << 8 | m_layout.tooltip[2];
    const uint32_t text = 0;
    m_tooltips->Create(textures, mouse, manager, m_tooltipImage ? &m_tooltipFont : nullptr, &colour,
                       &text);
  }

  // Indexed by SkinWindowId; the loop visits the ids in its own order, starting with render.
  VQSkinDialog* order[SKIN_WINDOW_COUNT] = {m_edit, m_render, m_icons, m_tool};
  for (SkinWindowId id :
       {SKIN_WINDOW_RENDER, SKIN_WINDOW_TOOL, SKIN_WINDOW_EDIT, SKIN_WINDOW_ICON}) {
    VQWindow* w = order[id]->m_window;
    // A place from the file is kept inside the canvas, as dragging keeps it.
    const int32_t x =
        std::clamp(m_layout.place[id][0], 0, std::max(0, int32_t(canvas->m_width) - w->m_width));
    const int32_t y =
        std::clamp(m_layout.place[id][1], 0, std::max(0, int32_t(canvas->m_height) - w->m_height));
    // std::max(0, ...) keeps the upper bound at least 0 when a window is wider than the canvas, as
    // std::clamp needs lo <= hi. On a canvas 640 wide, a window 200 wide gets x held in 0..440,
    // and the -1 that Close writes for a missing window becomes 0.
    w->SetPosition(x, y);
    order[id]->OnMoved();
    if (id == SKIN_WINDOW_RENDER && m_render->m_viewport) {
      // Layout colours are bytes, so 255 becomes 1.0; Close converts back with the inverse scale.
      const float scale = 1.0f / 255.0f;
      m_render->m_viewport->m_clearColour = VQColor(
          m_layout.render[0] * scale, m_layout.render[1] * scale, m_layout.render[2] * scale, 1.0f);
    }
  }

  // SKIN_LAYER_SIZE squared pixels of three bytes each, all 255, so the car starts with a white
  // BGR888 texture.
  std::vector<uint8_t> white(size_t(SKIN_LAYER_SIZE) * SKIN_LAYER_SIZE * 3, 255);
  // The push and pop bracket only this creation, so the sampling state afterwards is what it was
  // before.
  textures->PushSampling(VQWRAP_KEEP, VQWRAP_KEEP, VQFILTER_LINEAR, VQFILTER_LINEAR);
  m_carTexture = textures->CreateEmpty(white.data(), SKIN_LAYER_SIZE, SKIN_LAYER_SIZE, VQPF_BGR888,
                                       nullptr, 0);
  textures->PopSampling();
  if (!m_edit->OpenCarSkin(m_carTexture, setup.classIndex, setup.className.c_str()))
    return refuse("The skin layers cannot be made");
  if (setup.car) {
    m_render->SetCar(setup.car);
    m_render->SetBodyTexture(m_carTexture);
  }
  // Set last, so Close after any refusal above skips the layout write, the settings save and the
  // input restore.
  m_initialised = 1;
  return true;
}

void SkinEditor::Finish() {
  // Does nothing until Init has succeeded.
  if (!m_initialised || !m_edit) return;
  m_context.numbers.on = false;
  for (VQTextureLayer* l : m_edit->m_layers) l->Invalidate();
  m_edit->ApplyToCar();
  VQTextureLayer* top = m_edit->TopLayer();
  m_result.Release();
  // The result takes its own reference to the top layer's composite, which
  // SkinEditorResult::Release drops. The earlier Release means a repeated Finish leaks nothing,
  // and with no top layer or composite the texture stays null.
  if (top && top->m_composite) {
    ++top->m_composite->m_refCount;
    m_result.texture = top->m_composite;
  }
  m_result.wheelTexture = m_context.wheelTexture;
  m_result.showNumbers = m_context.showNumbers;
}

bool SkinEditor::Run() {
  if (!m_initialised) return false;
  // Blocks until a stop byte is set; Finish runs however the pump ended.
  g_VQsystem.Run();
  Finish();
  return true;
}

void SkinEditor::Close() {
  VQCanvas* canvas = m_setup.canvas;
  // The layout is written back only after a successful Init and only when SkinLayout_Writable
  // accepts this canvas width.
  if (m_initialised && canvas && SkinLayout_Writable(canvas->m_width)) {
    VQSkinDialog* order[SKIN_WINDOW_COUNT] = {m_edit, m_render, m_icons, m_tool};
    for (uint32_t id = 0; id < SKIN_WINDOW_COUNT; ++id) {
      VQWindow* w = order[id] ? order[id]->m_window : nullptr;
      // -1 marks a window that does not exist, and the next Init clamps it to 0.
      m_layout.place[id][0] = w ? w->m_x : -1;
      m_layout.place[id][1] = w ? w->m_y : -1;
    }
    if (m_render && m_render->m_viewport)
      for (int i = 0; i < 3; ++i) {
        const float c[3] = {m_render->m_viewport->m_clearColour.r,
                            m_render->m_viewport->m_clearColour.g,
                            m_render->m_viewport->m_clearColour.b};
        // Clamped to 0..1 and then truncated, so 0.5 is stored as 127.
        m_layout.render[i] = uint8_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f);
      }
    SkinLayout_Write(m_settings, canvas->m_width, m_layout,
                     m_render ? m_render->m_backgroundName.c_str() : "");
  }
  // The tooltips go before the dialogs and the manager state they were created with.
  if (m_tooltips) {
    m_tooltips->Destroy();
    delete m_tooltips;
    m_tooltips = nullptr;
  }
  // Saved only after a successful Init, so a refused Init never writes the settings file.
  if (m_initialised) m_settings.Save(nullptr);
  delete m_icons;
  delete m_render;
  delete m_edit;
  delete m_tool;
  m_icons = nullptr;
  m_render = nullptr;
  m_edit = nullptr;
  m_tool = nullptr;
  m_context.icons = nullptr;
  m_context.render = nullptr;
  m_context.edit = nullptr;
  m_context.tool = nullptr;
  m_context.brush.Release();
  m_context.brush.notReady = 2;
  SkinTexture_Release(m_carTexture);
  m_carTexture = nullptr;
  if (m_keyPushed && m_setup.keyboard) m_setup.keyboard->RemoveHandler(&SkinEditor::KeyHandler);
  m_keyPushed = 0;
  if (m_mouseOpened && m_setup.mouse) {
    m_setup.mouse->SetCursorImage(nullptr, kCursorHotSpot);
    m_setup.mouse->ShowCursor(false);
  }
  m_mouseOpened = 0;
  // A second Close (the destructor after an explicit one) must not reach a canvas that may be gone.
  if (m_initialised && canvas && canvas->m_windowManager) {
    canvas->m_windowManager->m_mouseEnabled = m_savedMouseEnabled;
    canvas->m_windowManager->m_keyboardEnabled = m_savedKeysEnabled;
  }
  delete m_cursor;
  m_cursor = nullptr;
  delete m_tooltipImage;
  m_tooltipImage = nullptr;
  // Cleared only while it is still EditorFrame, so a callback installed by other code is left
  // alone.
  if (g_VQsystem.m_updateCallback == &EditorFrame) {
    g_VQsystem.m_updateCallback = nullptr;
    g_VQsystem.m_updateUserData = 0;
  }
  // Cleared last, which makes a second Close skip every step guarded by it.
  m_initialised = 0;
}

bool SkinEditor_SetupFromProgram(Program* program, uint32_t classIndex, VQNode* car,
                                 SkinEditorSetup* setup, std::string* reason) {
  // Refuses a null program, an index past m_classCount, or an empty class slot.
  if (!program || classIndex >= program->m_classCount || !program->m_classes[classIndex]) {
    if (reason) *reason = "No racing class is chosen";
    return false;
  }
  setup->display = program->m_displayDevice;
  setup->imageDevice = program->m_softwareDevice;
  setup->canvas = program->m_canvas;
  setup->keyboard = program->m_keyboard;
  // Null when the system has no such device, and Init then refuses for want of a mouse.
  VQDevice* mouse = g_VQsystem.GetDevice(VQDEVICE_WINDOWS_MOUSE, 0);
  setup->mouse = mouse ? static_cast<VQMouseDevice*>(mouse) : nullptr;
  setup->car = car;
  setup->classIndex = int32_t(classIndex);
  setup->className = program->m_classes[classIndex]->m_name;
  setup->numbers.paint = &PaintPreviewNumber;
  setup->numbers.user = reinterpret_cast<uintptr_t>(program);
  setup->numbers.classIndex = int32_t(classIndex);
  // COUNT + 1 entries, so identifiers index directly; entry 0 stays empty and Init's loop starts
  // at 1.
  setup->tooltipTexts.assign(SKIN_TOOLTIP_COUNT + 1, std::string());
  for (uint32_t id = 1; id <= SKIN_TOOLTIP_COUNT; ++id)
    setup->tooltipTexts[id] = program->Text(SKIN_TOOLTIP_MESSAGES + int32_t(id));
  char path[DATAPATH_MAX_PATH];
  auto folder = [&](uint32_t id) {
    // An unknown folder gives an empty string, so images would become just "\Skineditor".
    return GetDataFolderPath(path, id) ? std::string(path) : std::string();
  };
  setup->folders.images = folder(program->m_textureFolder) + "\\Skineditor";
  setup->folders.data = folder(DATAFOLDER_SKINEDITOR);
  setup->folders.brushes = folder(DATAFOLDER_SKINEDITOR_BRUSHES);
  setup->folders.icons = folder(DATAFOLDER_SKINEDITOR_ICONS);
  setup->folders.patterns = folder(DATAFOLDER_SKINEDITOR_PATTERNS);
  setup->folders.wheels = folder(DATAFOLDER_MAPS_WHEELS);
  return true;
}

bool SkinEditor_Run(Program* program, uint32_t classIndex, VQNode* car, SkinEditorResult* result,
                    std::string* reason, bool* closed) {
  if (closed) *closed = false;
  SkinEditorSetup setup;
  if (!SkinEditor_SetupFromProgram(program, classIndex, car, &setup, reason)) return false;
  auto* editor = new (std::nothrow) SkinEditor();
  // Out of memory returns false without setting a reason.
  if (!editor) return false;
  // Set before Init so the tooltips take the frame clock.
  editor->m_context.clock = &FrameClock;
  s_inGame = true;
  // Run happens only if Init succeeded; s_inGame is cleared either way.
  const bool ok = editor->Init(setup, reason) && editor->Run();
  s_inGame = false;
  // The pump also stops for the game's frame budget or a closed window: both end the game.
  if (ok && closed) *closed = !g_VQsystem.m_stop || (program && program->m_quit);
  if (ok && result) {
    // The caller's old texture is dropped, and the editor's result is reset so deleting the editor
    // does not release the reference just handed over.
    result->Release();
    *result = editor->m_result;
    editor->m_result = SkinEditorResult();
  }
  delete editor;
  // Reset only after the closed check has read it, so the next pump run does not stop at once.
  g_VQsystem.m_stop = 0;
  return ok;
}
