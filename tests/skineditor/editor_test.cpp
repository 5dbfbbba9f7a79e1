// The editor's windows on a recording canvas: event routing of the dialog base, start-up
// refusals that leave nothing installed, the default layout written back, the leave key,
// painting through the texture edit dialog, zoom limits and the saved layers.
#include <fstream>

#include "QVX/SkinEditor/SkinEditor.h"
#include "tests/skineditor/skin_support.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/input/VQMouseDevice.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"

namespace skin_test {
namespace {

// A canvas of the given width and a fixed height of 600. The tests use widths of 640, 800 and 1280
// to check the editor's layout, and RecreateSurfaces reports success without doing any work.
class Canvas : public VQCanvas {
 public:
  explicit Canvas(uint32_t width) { Create(2, width, 600, 32); }
  // Destroy matches the Create in the constructor, so each test's canvas is released when it goes
  // out of scope.
  ~Canvas() override { Destroy(); }
  bool RecreateSurfaces() override { return true; }
};

// A mouse that needs no hardware. Open and Close only set and clear m_initialised, attaching links
// the mouse to the canvas so dialogs can receive its events, and the pointer calls do nothing.
class TestMouse : public VQMouseDevice {
 public:
  TestMouse() : VQMouseDevice(0, VQDEVICE_WINDOWS_MOUSE) {}
  bool Init() override { return true; }
  bool Open(uint32_t) override {
    m_initialised = 1;
    return true;
  }
  void Close() override { m_initialised = 0; }
  const char* GetName() override { return "test mouse"; }
  void ShowPointer() override {}
  void HidePointer() override {}
  bool AttachToCanvas(VQCanvas* canvas) override {
    Link(canvas);
    return true;
  }
  void DetachFromCanvas() override { Unlink(); }
};

// A keyboard whose calls all succeed. The tests read its m_handlerCount to see whether the editor
// left a key handler installed.
class TestKeyboard : public VQDevice {
 public:
  TestKeyboard() : VQDevice(VQDEVICE_WINDOWS_KEYBOARD) {}
  bool Init() override { return true; }
  bool Open(uint32_t) override { return true; }
  void Close() override {}
  const char* GetName() override { return "test keyboard"; }
};

// Records the slots reached.
class Probe : public VQSkinDialog {
 public:
  // Returning ok lets a test make Create fail after the window already exists, as the failing
  // probe shows.
  bool CreateControls() override { return ok; }
  // Each slot pushes its own number: 0 moved, 1 and 2 left down and up, 5 and 6 right down and up,
  // 9 button. The routing test compares these numbers with the event types it sends.
  void OnButton(VQOverlayElement* c) override { log.push_back({9, c, 0, 0}); }
  void OnLeftButtonDown(VQOverlayElement* c, int32_t x, int32_t y) override {
    log.push_back({1, c, x, y});
  }
  void OnLeftButtonUp(VQOverlayElement* c, int32_t x, int32_t y) override {
    log.push_back({2, c, x, y});
  }
  void OnRightButtonDown(VQOverlayElement* c, int32_t x, int32_t y) override {
    log.push_back({5, c, x, y});
  }
  void OnRightButtonUp(VQOverlayElement* c, int32_t x, int32_t y) override {
    log.push_back({6, c, x, y});
  }
  void OnMoved() override { log.push_back({0, nullptr, 0, 0}); }
  // Counting calls shows whether DrawHook reached the dialog.
  bool Update() override {
    ++updates;
    return true;
  }
  struct Call {
    uint32_t slot;
    VQOverlayElement* control;
    int32_t x, y;
  };
  std::vector<Call> log;
  int updates = 0;
  bool ok = true;
};

// The fixture runs SkinFixture's setup and then installs the overlay canvas hooks before any test
// body builds a canvas.
class Editor : public SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    VQoverlay_InstallCanvasHooks();
  }
  // Every path points under m_dir, so each test's layout file and saved layers stay in its own
  // directory. The class junior_std is the one that Init accepts in these tests, and the refusal
  // test swaps in a class with no template.
  SkinEditorSetup Setup(VQCanvas* canvas) {
    SkinEditorSetup s;
    s.display = &m_device;
    s.imageDevice = &m_device;
    s.canvas = canvas;
    s.keyboard = &m_keyboard;
    s.mouse = &m_mouse;
    s.className = "junior_std";
    s.folders.data = (m_dir / "data").string();
    s.folders.images = (m_dir / "images").string();
    s.layoutPath = (m_dir / "SkinEditor.ini").string();
    s.tooltipsPath = (m_dir / "SkinTooltips.txt").string();
    return s;
  }
  TestMouse m_mouse;
  TestKeyboard m_keyboard;
};

TEST_F(Editor, DialogBaseRoutesEventsBySlot) {
  Canvas canvas(640);
  Probe probe;
  // The last argument carries the dialog's address. With a null window the hook returns true
  // without calling Update.
  EXPECT_EQ(Probe::DrawHook(nullptr, &canvas, reinterpret_cast<uintptr_t>(&probe)), true);
  EXPECT_EQ(probe.updates, 0);  // not created: the hook does nothing
  // Create places the window at x 10 and leaves m_background null.
  ASSERT_TRUE(probe.Create(&canvas, m_textures, &m_mouse, m_textures, 10, 20));
  ASSERT_NE(probe.m_window, nullptr);
  EXPECT_EQ(probe.m_window->m_x, 10);
  EXPECT_EQ(probe.m_background, nullptr);
  EXPECT_TRUE(Probe::DrawHook(probe.m_window, &canvas, reinterpret_cast<uintptr_t>(&probe)));
  EXPECT_EQ(probe.updates, 1);

  auto* element = new VQToggleElement(0, new VQImageRef(), nullptr, true);
  ASSERT_TRUE(probe.AddControl(element));
  const uintptr_t id = element->m_identifier;
  // The low half gives x, and the high half is read as a signed 16-bit value, so 0xFFFF gives -1.
  const uint32_t packed = 0xFFFF0005u;  // x 5, y -1
  // Twelve types are sent but only six reach a slot, in the order 0, 1, 2, 5, 6, 9. Types 3, 4, 7,
  // 8, 10 and 0xFFFFFFFF are dropped.
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 0xFFFFFFFFu})
    probe.DispatchEvent(id, packed, type);
  ASSERT_EQ(probe.log.size(), 6u);
  const uint32_t slots[] = {0, 1, 2, 5, 6, 9};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(probe.log[i].slot, slots[i]);
  // Entry 1 is the left-button-down call, carrying the element and the unpacked coordinates.
  EXPECT_EQ(probe.log[1].control, element);
  EXPECT_EQ(probe.log[1].x, 5);
  EXPECT_EQ(probe.log[1].y, -1);
  probe.DispatchEvent(999, 0, 9);  // an unknown identifier reaches the slot without a control
  EXPECT_EQ(probe.log.back().control, nullptr);

  // Here Create returns false, yet m_window still exists at its default size, so the window is
  // built before CreateControls is asked.
  Probe failing;
  failing.ok = false;
  EXPECT_FALSE(failing.Create(&canvas, m_textures, &m_mouse, m_textures, 0, 0));
  EXPECT_EQ(failing.m_window->m_width, SKIN_DIALOG_DEFAULT_SIZE);
}

TEST_F(Editor, RefusalsLeaveNoKeyHandlerBehind) {
  Canvas canvas(800);
  SkinEditor editor;
  std::string reason;
  SkinEditorSetup s = Setup(&canvas);
  s.className = "formula";  // no template
  EXPECT_FALSE(editor.Init(s, &reason));
  EXPECT_NE(reason.find("no skin template"), std::string::npos);
  // A refused Init leaves no key handler installed.
  EXPECT_EQ(m_keyboard.m_handlerCount, 0u);

  s = Setup(&canvas);
  s.mouse = nullptr;
  reason.clear();
  EXPECT_FALSE(editor.Init(s, &reason));
  EXPECT_NE(reason.find("mouse"), std::string::npos);
  EXPECT_EQ(m_keyboard.m_handlerCount, 0u);
  // After a failed Init, Run refuses to start and no layout file has been written.
  EXPECT_FALSE(editor.Run());
  EXPECT_FALSE(fs::exists(m_dir / "SkinEditor.ini"));
}

TEST_F(Editor, OpensWithDefaultPlacesAndWritesThemBackOnLeaving) {
  Canvas canvas(800);
  {
    SkinEditor editor;
    std::string reason;
    ASSERT_TRUE(editor.Init(Setup(&canvas), &reason)) << reason;
    EXPECT_EQ(m_keyboard.m_handlerCount, 1u);
    // These are the default places on an 800-wide canvas. The tool sits at 5,5. The render window
    // is 256 wide with its right edge at 635, so x is 379. The icons are at y 475-366 = 109, and
    // the edit dialog is at x 635-308 = 327.
    EXPECT_EQ(editor.m_tool->m_window->m_x, 5);
    EXPECT_EQ(editor.m_tool->m_window->m_y, 5);
    EXPECT_EQ(editor.m_render->m_window->m_width, 256);
    EXPECT_EQ(editor.m_render->m_window->m_x, 635 - 256);
    EXPECT_EQ(editor.m_icons->m_window->m_y, 475 - 366);
    EXPECT_EQ(editor.m_edit->m_window->m_x, 635 - 308);
    ASSERT_EQ(editor.m_edit->m_layers.size(), 4u);

    // The leave key: a release does nothing, a press ends the editor.
    VQKeyEvent key{SKIN_KEY_LEAVE, 0};
    // Key releases are ignored: only a press of the leave key returns true and sets m_stop.
    EXPECT_FALSE(SkinEditor::KeyHandler(VQEVENT_KEY, &key, reinterpret_cast<uintptr_t>(&editor)));
    EXPECT_EQ(editor.m_stop, 0);
    key.pressed = 1;
    EXPECT_TRUE(SkinEditor::KeyHandler(VQEVENT_KEY, &key, reinterpret_cast<uintptr_t>(&editor)));
    EXPECT_EQ(editor.m_stop, 1);
    // The global stop flag is cleared so the rest of the test runs with it at 0.
    g_VQsystem.m_stop = 0;

    // The tool is moved to 40,30 so the write-back can be checked: ToolX must read 40 afterwards.
    editor.m_tool->m_window->SetPosition(40, 30);
    editor.Finish();
    ASSERT_NE(editor.m_result.texture, nullptr);
    // Close removes the key handler. By the end of the block the edit layer has been saved as
    // 3_Edit.tga under the class folder.
    editor.Close();
    EXPECT_EQ(m_keyboard.m_handlerCount, 0u);
  }
  VQSettingsFile file;
  file.Load((m_dir / "SkinEditor.ini").c_str());
  int32_t v = 0;
  EXPECT_TRUE(file.GetInt("ToolX", &v, "800"));
  EXPECT_EQ(v, 40);
  EXPECT_TRUE(file.GetInt("RenderX", &v, "800"));
  EXPECT_EQ(v, 635 - 256);
  EXPECT_TRUE(fs::exists(m_dir / "data" / "junior_std" / "3_Edit.tga"));
}

TEST_F(Editor, OtherCanvasWidthsLeaveTheLayoutFileUnchanged) {
  {
    std::ofstream out(m_dir / "SkinEditor.ini");
    // An existing layout file whose exact text is compared after Close.
    out << "@none\nToolX = 70\nToolY = 60\n";
  }
  Canvas canvas(1280);
  SkinEditor editor;
  std::string reason;
  ASSERT_TRUE(editor.Init(Setup(&canvas), &reason)) << reason;
  // On a 1280-wide canvas the tool position comes from the file (70) and the render window is 400
  // wide.
  EXPECT_EQ(editor.m_tool->m_window->m_x, 70);
  EXPECT_EQ(editor.m_render->m_window->m_width, 400);
  // Moving the tool here must still leave the file byte-for-byte as it was written.
  editor.m_tool->m_window->SetPosition(1, 1);
  editor.Close();
  std::ifstream in(m_dir / "SkinEditor.ini");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "@none\nToolX = 70\nToolY = 60\n");
}

TEST_F(Editor, PaintingReachesTheCarAndIsThereAtTheNextVisit) {
  Canvas canvas(640);
  {
    SkinEditor editor;
    std::string reason;
    ASSERT_TRUE(editor.Init(Setup(&canvas), &reason)) << reason;
    VQTextureEditDialog* edit = editor.m_edit;
    // Before any brush is chosen nothing paints.
    edit->SelectLayer(SKIN_LAYER_EDIT);
    EXPECT_FALSE(edit->PaintAt(50, 50));
    // A 2 by 2 opaque red brush. Once it is set, PaintAt succeeds at the same point where it
    // failed before.
    editor.m_context.brush.Set(Solid(2, 2, {255, 0, 0, 255}), false);
    ASSERT_TRUE(edit->PaintAt(50, 50));
    // After ApplyToCar the composite at 50,50 holds red with alpha 0, while the paint layer keeps
    // alpha 255, as the next visit shows.
    edit->ApplyToCar();
    EXPECT_EQ(At(edit->TopLayer()->m_composite, 50, 50), (Px{255, 0, 0, 0}));
    // Negative coordinates are refused.
    EXPECT_FALSE(edit->PaintAt(-1, 50));

    // Zoom steps 1, 2, 4, 8. The fourth zoom-in is at the limit, leaves the zoom at 8 and disables
    // the zoom-in control. Three zoom-outs return to 1 and disable zoom-out.
    for (int i = 0; i < 4; ++i) edit->Zoom(true);
    EXPECT_EQ(edit->m_zoom, 8u);
    EXPECT_FALSE(edit->m_zoomIn->m_enabled);
    // Scrolling clamps the source offset: -500 stops at 0, and +1000 stops at 256 - 32 = 224.
    edit->Scroll(-500, 0);
    EXPECT_EQ(edit->m_source[0], 0);
    edit->Scroll(1000, 1000);
    EXPECT_EQ(edit->m_source[0], 256 - 32);
    for (int i = 0; i < 3; ++i) edit->Zoom(false);
    EXPECT_EQ(edit->m_zoom, 1u);
    EXPECT_FALSE(edit->m_zoomOut->m_enabled);
    editor.Close();
  }
  // A second editor on the same directory loads the saved paint layer, so the red pixel from the
  // first visit is still there.
  SkinEditor again;
  std::string reason;
  ASSERT_TRUE(again.Init(Setup(&canvas), &reason)) << reason;
  EXPECT_EQ(At(again.m_edit->m_layers[SKIN_LAYER_EDIT]->m_paint, 50, 50), (Px{255, 0, 0, 255}));
}

}  // namespace
}  // namespace skin_test

namespace skin_test {
namespace {

// The sample data tree: the editor finds its palette, brushes, icons, patterns and the
// template of junior_std, and the layout file of the tree gives its colours.
TEST_F(Editor, OpensOnTheGeneratedDataTree) {
  const fs::path game = VQ_GAME_DIR;
  ASSERT_TRUE(fs::exists(game / "SkinEditor.ini"));
  Canvas canvas(640);
  SkinEditorSetup s = Setup(&canvas);
  s.folders.images = (game / "Data" / "Maps_low" / "Skineditor").string();
  s.folders.data = (game / "Data" / "Maps_skineditor").string();
  s.folders.brushes = s.folders.data + "/Brushes";
  s.folders.icons = s.folders.data + "/Icons";
  s.folders.patterns = s.folders.data + "/Patterns";
  s.folders.wheels = (game / "Data" / "Maps_wheels").string();
  // The tree's layout file is copied so the editor reads its colours, such as render[2] = 60.
  fs::copy_file(game / "SkinEditor.ini", m_dir / "SkinEditor.ini");
  // The layers are saved into the data folder: work on a copy of it.
  fs::copy(s.folders.data, m_dir / "data", fs::copy_options::recursive);
  s.folders.data = (m_dir / "data").string();
  SkinEditor editor;
  std::string reason;
  ASSERT_TRUE(editor.Init(s, &reason)) << reason;
  EXPECT_NE(editor.m_tool->m_palette, nullptr);
  EXPECT_EQ(editor.m_icons->m_brushes.size(), 3u);
  EXPECT_EQ(editor.m_icons->m_iconCategories.size(), 3u);
  EXPECT_EQ(editor.m_icons->m_patternCategories.size(), 2u);
  EXPECT_EQ(editor.m_icons->m_stripes.size(), 2u);
  EXPECT_EQ(editor.m_icons->m_wheels.size(), 1u);
  EXPECT_EQ(editor.m_layout.render[2], 60);
  EXPECT_NE(editor.m_edit->m_background, nullptr);
  // A brush from the dialog, painted on the edit layer.
  editor.m_edit->SelectLayer(SKIN_LAYER_EDIT);
  editor.m_icons->SetMode(SKIN_MODE_BRUSH);
  editor.m_icons->ChooseSlot(2);  // brush32
  EXPECT_EQ(editor.m_context.brush.notReady, 0u);
  EXPECT_EQ(editor.m_context.brush.width, 32u);
  // PaintAt uses the tool's colour: the painted pixel is 0,0,255 with alpha 255.
  editor.m_tool->SetColor(0, 0, 255);
  ASSERT_TRUE(editor.m_edit->PaintAt(128, 128));
  EXPECT_EQ(At(editor.m_edit->m_layers[SKIN_LAYER_EDIT]->m_paint, 128, 128), (Px{0, 0, 255, 255}));
  // The wheel choice is kept by file name.
  editor.m_edit->SelectLayer(SKIN_SELECT_WHEELS);
  editor.m_icons->ChooseSlot(0);
  EXPECT_EQ(editor.m_context.wheelTexture, "wheels.tga");
  editor.Finish();
  EXPECT_EQ(editor.m_result.wheelTexture, "wheels.tga");

  // Icons: the chooser shows one picture per category; a click on the third shows its icons,
  // a click on a thumbnail's button builds the brush and frames the cell with the marker.
  VQIconDialog& icons = *editor.m_icons;
  editor.m_edit->SelectLayer(SKIN_LAYER_EDIT);
  icons.SetMode(SKIN_MODE_ICON);
  ASSERT_NE(icons.m_iconChooser, nullptr);
  ASSERT_NE(icons.m_patternChooser, nullptr);
  EXPECT_EQ(icons.m_iconChooser->m_entryCount, 3);
  EXPECT_EQ(icons.m_patternChooser->m_entryCount, 2);
  EXPECT_EQ(icons.m_iconChooser->m_x, 5);
  EXPECT_EQ(icons.m_patternChooser->m_x, 1000);  // off the window while icons are shown
  // The chooser starts at x 5 with entries 36 pixels wide, so x 5+72+10 = 87 falls in entry 2, the
  // third category.
  EXPECT_TRUE(icons.m_iconChooser->OnLeftDown(5 + 2 * 36 + 10, 6 + 10));
  EXPECT_EQ(icons.m_iconCategory, 2);
  ASSERT_EQ(icons.CurrentList().size(), 2u);
  EXPECT_EQ(icons.CurrentList()[0].name, "cross.tga");
  ASSERT_NE(icons.m_marker, nullptr);
  EXPECT_EQ(icons.m_marker->m_x, 1000);  // no choice on the new page yet
  // Pressing and releasing on slot 1 builds a 48-wide brush from dot.tga and moves the marker from
  // 1000 onto that cell at 76,253.
  icons.m_slots[1]->OnLeftDown(icons.m_slots[1]->m_x + 5, icons.m_slots[1]->m_y + 5);
  icons.m_slots[1]->OnLeftUp(icons.m_slots[1]->m_x + 5, icons.m_slots[1]->m_y + 5);
  EXPECT_EQ(editor.m_context.brush.width, 48u);  // dot.tga at full size
  EXPECT_EQ(icons.m_marker->m_x, 7 + 69);
  EXPECT_EQ(icons.m_marker->m_y, 253);
  EXPECT_TRUE(icons.m_preview.m_active);
  // Patterns: the second category through its chooser; the thumbnails fit their cells.
  editor.m_edit->SelectLayer(SKIN_LAYER_WIRE);
  EXPECT_EQ(icons.m_mode, SKIN_MODE_PATTERN);
  EXPECT_EQ(icons.m_patternChooser->m_x, 5);
  EXPECT_EQ(icons.m_iconChooser->m_x, 1000);
  EXPECT_FALSE(icons.m_preview.m_active);
  // Here x 5+36+10 = 51 falls in entry 1, the second pattern category, which holds only bars.tga,
  // with its thumbnail drawn at 64 by 64.
  EXPECT_TRUE(icons.m_patternChooser->OnLeftDown(5 + 36 + 10, 6 + 10));
  ASSERT_EQ(icons.CurrentList().size(), 1u);
  EXPECT_EQ(icons.CurrentList()[0].name, "bars.tga");
  EXPECT_EQ(icons.m_thumbs[0]->m_width, 64);
  EXPECT_EQ(icons.m_thumbs[0]->m_height, 64);
}

}  // namespace
}  // namespace skin_test
