/*
 * Runs the skin editor's four dialogs and the state they share through m_context: the brush, the
 * chosen colour, the number preview, the folders and the clock. Flow: the tool dialog picks a mode
 * and colour, the icon dialog builds the brush, the texture edit dialog stamps it, and the render
 * dialog shows the car. The tool dialog's buttons set the icon dialog's mode. Choosing an entry
 * there builds a brush through the icon preview into m_context->brush, or changes the selected
 * layer directly. The edit dialog stamps that brush into its selected layer while the left button
 * is held, and ApplyToCar copies the top layer's composite onto the car texture. The render dialog
 * shows that car texture on a turntable that the mouse turns and zooms.
 */
#include "QVX/SkinEditor/SkinDialogs.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "host/time/clock.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/input/VQMouseDevice.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/resources/VQBlit.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQfile.h"

uint32_t SkinEditor_Milliseconds() {
  // The start is taken at the first call, so that call returns 0; later values are milliseconds
  // since then, wrapping after 2^32 ms.
  static const uint64_t start = host::clock_nanoseconds();
  return uint32_t((host::clock_nanoseconds() - start) / 1000000u);
}

// Each skin template class maps a car class name to the folder its layer images and stripe and
// window lists come from.
const SkinTemplateClass g_skinTemplateClasses[SKIN_TEMPLATE_CLASSES] = {
    {"junior_std", "junior"}, {"monster", "monstertruck"}};

// The match ignores case, and null or an unknown name gives null; OpenCarSkin then refuses the
// car.
const char* SkinEditor_TemplateFolder(const char* className) {
  if (!className) return nullptr;
  for (const SkinTemplateClass& c : g_skinTemplateClasses)
    if (strcasecmp(c.className, className) == 0) return c.folder;
  return nullptr;
}

namespace {

constexpr int32_t kOffscreen = 1000;  // where hidden tool buttons are parked

// The memory row of a layer image that the canvas shows at a height (counted from the bottom)
// of the place it draws the image at: images are kept bottom row first.
uint32_t Row(uint32_t y) { return y; }

void Place(VQOverlayElement* e, int32_t x, int32_t y) {
  if (!e) return;
  e->m_x = x;
  e->m_y = y;
}

// m_draw is set together with Show and Hide, so a hidden element is not drawn either.
void ShowIf(VQOverlayElement* e, bool show) {
  if (!e) return;
  if (show) {
    e->Show();
    e->m_draw = 1;
  } else {
    e->Hide();
    e->m_draw = 0;
  }
}

// A toggle element showing a texture (a new handle).
VQToggleElement* NewToggle(VQTexture* texture, bool input) {
  // Without a texture the toggle gets an empty image reference. The reference is deleted here only
  // when the toggle itself cannot be allocated; otherwise it is passed to the toggle.
  auto* image = texture ? new (std::nothrow) VQImageRef(texture) : new (std::nothrow) VQImageRef();
  if (!image) return nullptr;
  auto* e = new (std::nothrow) VQToggleElement(0, image, nullptr, input);
  if (!e) delete image;
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texture edit dialog

VQTextureEditDialog::~VQTextureEditDialog() {
  // Each layer is saved under "className\index" before it is deleted, the names OpenCarSkin loads
  // from, but only when a class was opened.
  SkinTexture_Release(m_zoomed);
  m_zoomed = nullptr;
  for (size_t i = 0; i < m_layers.size(); ++i) {
    if (!m_className.empty()) m_layers[i]->Save((m_className + "\\" + std::to_string(i)).c_str());
    delete m_layers[i];
  }
  m_layers.clear();
}

// Each of the six buttons takes its name's .tga, _highlight.tga, _disable.tga and .wav files and
// gets id 20 plus its index: LeftButton is 20 and zoom_out is 25.
bool VQTextureEditDialog::CreateControls() {
  const char* names[6] = {"LeftButton", "RightButton", "DownButton",
                          "UpButton",   "zoom_in",     "zoom_out"};
  VQImageElement** buttons[6] = {&m_left, &m_right, &m_down, &m_up, &m_zoomIn, &m_zoomOut};
  for (int i = 0; i < 6; ++i) {
    const std::string n = names[i];
    CreateButton(buttons[i], (n + ".tga").c_str(), (n + "_highlight.tga").c_str(),
                 (n + "_disable.tga").c_str());
    SetSound(*buttons[i], (n + ".wav").c_str());
    if (*buttons[i]) (*buttons[i])->SetId(20 + i);
  }
  m_showNumbers = NewToggle(nullptr, true);
  if (m_showNumbers) {
    m_showNumbers->SetImages(LoadImage("shownumbers.tga", SKIN_IMAGE_MAX, SKIN_IMAGE_MAX), nullptr,
                             true);
    Place(m_showNumbers, 62, 7);
    m_showNumbers->SetId(26);
    SetSound(m_showNumbers, "shownumbers.wav");
    AddControl(m_showNumbers);
  }
  CreateButton(&m_quit, "tool_quit.tga", "tool_quit_highlight.tga", nullptr);
  if (m_quit) m_quit->SetId(27);
  SetSound(m_quit, "tool_quit.wav");
  // The five layer pictures stand 37 pixels apart vertically (offsets 0 to 148), with id 28.
  m_selector = new (std::nothrow) VQImageListElement(0);
  if (m_selector) {
    Place(m_selector, 268, 85);
    const char* layers[5] = {"layer_0", "layer_1", "layer_2", "layer_3", "layer_wheels"};
    for (int i = 0; i < 5; ++i)
      AddTwoStateImage(m_selector, (std::string(layers[i]) + ".tga").c_str(),
                       (std::string(layers[i]) + "_highlight.tga").c_str(), 0, 37 * i);
    m_selector->SetId(28);
    // Each entry names its layer (tooltips 29 to 33); the selector's own text stands between.
    for (uint32_t i = 0; i < 5; ++i) m_selector->SetEntryTooltip(i, 29 + i);
    SetSound(m_selector, "layer_choice.wav");
    AddControl(m_selector);
  }
  // Zoom starts at 1, so the scroll buttons and zoom-out have nothing to do yet.
  for (VQImageElement* b : {m_left, m_right, m_down, m_up, m_zoomOut}) ShowIf(b, false);
  return true;
}

bool VQTextureEditDialog::OpenCarSkin(VQTexture* carTexture, int32_t classIndex,
                                      const char* className) {
  const char* folder = SkinEditor_TemplateFolder(className);
  // An unknown class is refused before any state of the dialog changes.
  if (!folder) return false;
  m_classIndex = classIndex;
  // The old paint-area element is removed from the window before being deleted; a new one is made
  // further on for the new layers.
  if (m_view) {
    if (m_window) m_window->RemoveElement(m_view);
    delete m_view;
    m_view = nullptr;
  }
  m_carTexture = carTexture;
  Place(m_left, 5, 8);
  Place(m_right, 229, 8);
  Place(m_up, 268, 48);
  Place(m_down, 268, 271);
  Place(m_zoomIn, 102, 8);
  Place(m_zoomOut, 142, 8);
  Place(m_quit, 268, 8);
  ShowIf(m_quit, true);
  if (m_window) {
    m_window->m_width = GetWidth();
    m_window->m_height = GetHeight();
  }
  m_className = className;
  for (VQTextureLayer* l : m_layers) delete l;
  m_layers.clear();
  const char* names[SKIN_LAYER_COUNT] = {"WireLayer", "StripeLayer", "WindowLayer", "EditLayer"};
  const std::string prefix = std::string(folder) + "\\";
  VQTextureLayer* below = nullptr;
  // The four layers are built bottom first, each given the one below and set as that one's
  // m_above. Only the layer at SKIN_LAYER_EDIT gets the true flag.
  for (uint32_t i = 0; i < SKIN_LAYER_COUNT; ++i) {
    auto* layer = new (std::nothrow)
        VQTextureLayer(names[i], prefix.c_str(), m_textures, m_imageTextures, below, nullptr,
                       i == SKIN_LAYER_EDIT, &m_context->numbers);
    // On a failure every layer built so far is deleted and the class name cleared, so the
    // destructor saves nothing.
    if (!layer || !layer->Ok()) {
      delete layer;
      for (VQTextureLayer* l : m_layers) delete l;
      m_layers.clear();
      m_className.clear();
      return false;
    }
    layer->m_folder = m_context->folders.data;
    if (below) below->m_above = layer;
    m_layers.push_back(layer);
    below = layer;
  }
  m_context->numbers.classIndex = classIndex;
  m_layers[SKIN_LAYER_WIRE]->LoadAlpha("base.tga");
  m_layers[SKIN_LAYER_STRIPE]->LoadAlpha("base.tga");
  m_layers[SKIN_LAYER_STRIPE]->Clear();
  m_selected = m_layers[SKIN_LAYER_WIRE];
  // The stripe and window lists are rebuilt from the class's own folder, for example
  // data\junior\Stripings for junior_std, at most 64 pixels per side.
  if (m_context->icons) {
    const std::string base = m_context->folders.data + "\\" + folder;
    m_context->icons->ClearList(m_context->icons->m_stripes);
    m_context->icons->ClearList(m_context->icons->m_windows);
    m_context->icons->ListFolder(m_context->icons->m_stripes, base + "\\Stripings", 64);
    m_context->icons->ListFolder(m_context->icons->m_windows, base + "\\Windows", 64);
  }
  m_view = NewToggle(m_selected->m_view ? m_selected->m_view->m_texture : nullptr, true);
  if (m_view) {
    Place(m_view, 5, 46);
    m_view->m_width = m_view->m_height = int32_t(SKIN_LAYER_SIZE);
    AddControl(m_view);
  }
  // Zoom 1 with source (0, 0, size, size) shows the whole layer.
  m_zoom = 1;
  m_source[0] = m_source[1] = 0;
  m_source[2] = m_source[3] = int32_t(SKIN_LAYER_SIZE);
  ApplyToCar();
  if (VQTexture* fill = m_layers[SKIN_LAYER_STRIPE]->m_fill) {
    SkinTexture_Fill(fill, 0, 255, 0, 255);
    m_layers[SKIN_LAYER_STRIPE]->Invalidate();
  }
  // The stripe fill is set to 0, 255, 0, 255 and the top layer composited before the saved layers
  // are loaded.
  TopLayer()->Composite(true);
  // Setting -1 keeps SelectLayer's same-entry guard from skipping entry 0 when it was already
  // selected.
  m_selectedEntry = -1;
  SelectLayer(0);
  for (VQImageElement* b : {m_left, m_right, m_down, m_up, m_zoomOut}) ShowIf(b, false);
  // Saved layers are loaded last, so they replace the defaults; the second ApplyToCar puts the
  // result on the car.
  for (uint32_t i = 0; i < SKIN_LAYER_COUNT; ++i)
    m_layers[i]->Load((m_className + "\\" + std::to_string(i)).c_str());
  ApplyToCar();
  UpdateView();
  return true;
}

void VQTextureEditDialog::UpdateView() {
  if (!m_view || !m_selected || !m_selected->m_view) return;
  // Zoomed, the paint area shows an enlarged copy of the shown part (the canvas draws whole
  // images only).
  VQTexture* shown = m_zoom > 1 ? ZoomedView() : m_selected->m_view->m_texture;
  if (!shown) return;
  // A new image reference is made only when the shown texture changed, so repeated calls at zoom 1
  // cost nothing.
  if (!m_view->m_image || m_view->m_image->m_texture != shown) {
    auto* image = new (std::nothrow) VQImageRef(shown);
    if (!image) return;
    m_view->SetImages(image, nullptr, true);
  }
  m_view->m_width = m_view->m_height = int32_t(SKIN_LAYER_SIZE);
  m_view->m_partFlag = 0;
}

VQTexture* VQTextureEditDialog::ZoomedView() {
  VQTexture* view = m_selected && m_selected->m_view ? m_selected->m_view->m_texture : nullptr;
  // Only a square layer view of SKIN_LAYER_SIZE can be zoomed; otherwise null is returned and
  // UpdateView keeps its old image.
  if (!view || view->m_width != SKIN_LAYER_SIZE || view->m_height != SKIN_LAYER_SIZE)
    return nullptr;
  // The zoomed texture is created once, zero-filled, and then reused for every later update until
  // the destructor releases it.
  if (!m_zoomed && m_textures) {
    std::vector<uint8_t> empty(size_t(SKIN_LAYER_SIZE) * SKIN_LAYER_SIZE * 4, 0);
    m_zoomed = m_textures->CreateEmpty(empty.data(), SKIN_LAYER_SIZE, SKIN_LAYER_SIZE,
                                       VQPF_BGRA8888, nullptr, 0);
  }
  if (!m_zoomed) return nullptr;
  uint32_t vp = 0, zp = 0;
  const void* v = view->Lock(&vp, 0);
  void* z = m_zoomed->Lock(&zp, 0);
  // When either lock fails, the copy from the last successful update is shown.
  if (!v || !z) return m_zoomed;
  std::vector<uint8_t> full(size_t(SKIN_LAYER_SIZE) * SKIN_LAYER_SIZE * 4);
  std::vector<uint8_t> part(full.size());
  VQBlitOptions plain;
  // The view is converted to BGRA first, so the copy below moves 4 bytes per texel whatever the
  // view's format.
  VQpixels_Blit(full.data(), SKIN_LAYER_SIZE, VQPF_BGRA8888, full.data(), SKIN_LAYER_SIZE, v,
                SKIN_LAYER_SIZE, SKIN_LAYER_SIZE, vp, view->m_format, plain);
  // Texel (source left + x / zoom, source bottom + y / zoom) at place (x, y) of the area, the
  // same texel the brush paints there.
  const uint32_t n = SKIN_LAYER_SIZE;
  for (uint32_t y = 0; y < n; ++y) {
    // At zoom 4 with source left 64, area column 10 reads texel 64 + 10/4 = 66, so each texel
    // fills a 4 by 4 block.
    const uint32_t ty = uint32_t(m_source[1]) + y / m_zoom;
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t tx = uint32_t(m_source[0]) + x / m_zoom;
      std::copy_n(&full[(size_t(Row(ty)) * n + tx) * 4], 4, &part[(size_t(Row(y)) * n + x) * 4]);
    }
  }
  // The enlarged copy goes back in the zoomed texture's own format and pitch, then is uploaded.
  VQpixels_Blit(z, zp, m_zoomed->m_format, z, zp, part.data(), n, n, n, VQPF_BGRA8888, plain);
  m_zoomed->Upload();
  return m_zoomed;
}

void VQTextureEditDialog::SelectLayer(int32_t entry) {
  // Entries run from 0 to SKIN_SELECT_WHEELS, one past the last layer. Re-selecting the current
  // entry does nothing.
  if (entry == m_selectedEntry || entry < 0 || entry > int32_t(SKIN_SELECT_WHEELS) ||
      m_layers.empty())
    return;
  m_selectedEntry = entry;
  if (m_selector) m_selector->Select(uint32_t(entry));
  // Offered tools per layer: pattern, brush, icon, stripes, bucket, windows, undo, erase, clear.
  static const bool kTools[SKIN_LAYER_COUNT + 1][VQToolDialog::TOOL_COUNT] = {
      {true, false, false, false, true, false, false, false, false},
      {true, false, false, true, true, false, false, false, true},
      {false, false, false, false, false, true, false, false, true},
      {false, true, true, false, false, false, true, true, true},
      {false, false, false, false, false, false, false, false, false},
  };
  if (m_context->tool) m_context->tool->SetTools(kTools[entry]);
  // The wheels entry keeps the previously selected layer, which is then re-composited and shown.
  if (entry < int32_t(SKIN_LAYER_COUNT)) m_selected = m_layers[uint32_t(entry)];
  // SetTools has already picked a mode from the first offered tool; wheels offers no tool, so its
  // mode is set here.
  if (m_context->icons) {
    if (entry == int32_t(SKIN_LAYER_WINDOW)) m_context->icons->SetMode(SKIN_MODE_WINDOWS);
    if (entry == int32_t(SKIN_SELECT_WHEELS)) m_context->icons->SetMode(SKIN_MODE_WHEELS);
  }
  m_selected->Invalidate();
  m_selected->Composite(true);
  UpdateView();
}

void VQTextureEditDialog::ApplyToCar() {
  VQTextureLayer* top = TopLayer();
  if (!top) return;
  top->Composite(true);
  // When there is no car texture or the copy fails, the numbers are not painted and nothing is
  // uploaded.
  if (!m_carTexture || !SkinTexture_CopyOver(m_carTexture, top->m_composite)) return;
  // The car in the render dialog shows the number preview too; the layers' own images never
  // carry it, so nothing painted over them has the number baked in.
  const SkinNumberPreview& numbers = m_context->numbers;
  if (numbers.on && numbers.paint) numbers.paint(m_carTexture, numbers.classIndex, numbers.user);
  m_carTexture->Upload();
}

void VQTextureEditDialog::Scroll(int32_t dx, int32_t dy) {
  const int32_t size = int32_t(SKIN_LAYER_SIZE);
  // The shown part is kept inside the layer. At size 256 and zoom 2 the shown width is 128, so the
  // left edge stays between 0 and 128.
  m_source[0] = std::clamp(m_source[0] + dx, 0, size - m_source[2]);
  m_source[1] = std::clamp(m_source[1] + dy, 0, size - m_source[3]);
  UpdateView();
}

void VQTextureEditDialog::Zoom(bool in) {
  ShowIf(m_zoomIn, true);
  ShowIf(m_zoomOut, true);
  if (in) {
    // Zoom doubles up to SKIN_ZOOM_MAX and halves down to 1; the button for a direction is hidden
    // at its end.
    m_zoom = std::min(m_zoom * 2, SKIN_ZOOM_MAX);
    if (m_zoom == SKIN_ZOOM_MAX) ShowIf(m_zoomIn, false);
  } else {
    m_zoom = std::max(m_zoom / 2, 1u);
    if (m_zoom == 1) ShowIf(m_zoomOut, false);
  }
  m_source[2] = m_source[3] = int32_t(SKIN_LAYER_SIZE / m_zoom);
  // Zooming out from 2 to 1 with left 128 widens the shown part to 256, and the clamp brings left
  // back to 0.
  Scroll(0, 0);  // keeps the shown part inside the image
}

void VQTextureEditDialog::ShowScrollButtons() {
  // The scroll buttons are shown only when zoomed, and are refreshed after every button of this
  // dialog.
  for (VQImageElement* b : {m_left, m_right, m_down, m_up}) ShowIf(b, m_zoom != 1);
}

void VQTextureEditDialog::OnButton(VQOverlayElement* control) {
  if (!control) return;
  if (control == m_selector) {
    SelectLayer(int32_t(m_selector->m_selected));
  } else if (control == m_zoomIn || control == m_zoomOut) {
    Zoom(control == m_zoomIn);
  } else if (control == m_showNumbers) {
    // The context flag and the preview's flag change together. Every layer is marked out of date,
    // then the car is repainted with or without the numbers.
    m_context->showNumbers = !m_context->showNumbers;
    m_context->numbers.on = m_context->showNumbers;
    for (VQTextureLayer* l : m_layers) l->Invalidate();
    ApplyToCar();
    if (m_selected) {
      m_selected->Invalidate();
      m_selected->Composite(true);
    }
  } else if (control == m_quit) {
    // Quit only sets the shared stop flag; the dialogs are torn down by whoever reads it.
    if (m_context->stop) *m_context->stop = 1;
  }
  ShowScrollButtons();
}

void VQTextureEditDialog::OnLeftButtonDown(VQOverlayElement* control, int32_t, int32_t) {
  // Painting starts only on the paint area, with a ready brush, a selected layer, and an active
  // icon preview when an icon dialog exists.
  if (control != m_view || !m_view || m_context->brush.notReady != 0 || !m_selected) return;
  if (m_context->icons && !m_context->icons->m_preview.m_active) return;
  m_painting = 1;
  m_strokeStamps = 0;
  // One undo snapshot is taken per stroke, before its first stamp, so a single undo removes the
  // whole stroke.
  m_selected->SaveUndo();
}

void VQTextureEditDialog::OnLeftButtonUp(VQOverlayElement* control, int32_t, int32_t) {
  if (control != m_view || m_context->brush.notReady != 0) return;
  // A click shorter than the stamping interval still leaves its one stamp where it was let go.
  if (m_painting && m_strokeStamps == 0) PaintUnderMouse();
  m_painting = 0;
  // The car is updated once per stroke, on release, not after each stamp.
  ApplyToCar();
}

void VQTextureEditDialog::PaintUnderMouse() {
  if (!m_mouse || !m_window || !m_view) return;
  int32_t x = 0, y = 0;
  m_mouse->GetPosition(&x, &y);
  // Screen coordinates become area-relative by subtracting the window's and the element's offsets.
  // Only stamps that succeeded are counted.
  if (PaintAt(x - m_window->m_x - m_view->m_x, y - m_window->m_y - m_view->m_y)) ++m_strokeStamps;
}

void VQTextureEditDialog::OnRightButtonDown(VQOverlayElement* control, int32_t, int32_t) {
  if (control != m_view) return;
  m_panning = 1;
  // Panning scrolls by the mouse's movement in texels: dragging 10 pixels right scrolls the source
  // 10 texels left, whatever the zoom.
  if (m_mouse) m_mouse->GetPosition(&m_lastX, &m_lastY);
}

void VQTextureEditDialog::OnRightButtonUp(VQOverlayElement* control, int32_t, int32_t) {
  if (control == m_view) m_panning = 0;
}

bool VQTextureEditDialog::PaintAt(int32_t x, int32_t y) {
  if (!m_selected || !m_selected->m_paint) return false;
  uint32_t tx = 0, ty = 0;
  if (!SkinBrush_Texel(x, y, m_zoom, m_source[0], m_source[1], SKIN_LAYER_SIZE, SKIN_LAYER_SIZE,
                       &tx, &ty))
    return false;
  return SkinBrush_Stamp(m_context->brush, m_selected, tx, ty);
}

// The clock is read once and compared by unsigned difference, so a wrap of the millisecond counter
// still gives the right interval.
bool VQTextureEditDialog::Update() {
  const uint32_t now = m_context->clock();
  // While panning, nothing else runs: no held scroll buttons, no stamps and no zoomed refresh.
  if (m_panning && m_mouse) {
    int32_t x = 0, y = 0;
    m_mouse->GetPosition(&x, &y);
    Scroll(m_lastX - x, m_lastY - y);
    m_lastX = x;
    m_lastY = y;
    return true;
  }
  if (now - m_lastPaint < SKIN_PAINT_INTERVAL_MS) return true;
  m_lastPaint = now;
  // Held scroll buttons move the shown part SKIN_SCROLL_STEP texels per interval, and stamps
  // during a stroke come at most once per interval.
  if (m_left && m_left->m_state) Scroll(-SKIN_SCROLL_STEP, 0);
  if (m_right && m_right->m_state) Scroll(SKIN_SCROLL_STEP, 0);
  if (m_up && m_up->m_state) Scroll(0, SKIN_SCROLL_STEP);
  if (m_down && m_down->m_state) Scroll(0, -SKIN_SCROLL_STEP);
  if (m_painting && m_context->brush.notReady == 0) PaintUnderMouse();
  // The enlarged copy follows strokes, undos and fills.
  if (m_zoom > 1) UpdateView();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tool dialog

VQToolDialog::~VQToolDialog() { SkinTexture_Release(m_palette); }

bool VQToolDialog::CreateControls() {
  m_swatch = nullptr;
  // The swatch has id 2 and the tool buttons ids 3 to 11. The windows tool reuses the tool_pattern
  // pictures, since SetTools never shows it.
  CreateButton(&m_swatch, "curcolalpha.tga", nullptr, nullptr);
  Place(m_swatch, 0, 10);
  if (m_swatch) m_swatch->SetId(2);
  const char* names[TOOL_COUNT] = {"tool_pattern", "tool_brush",  "tool_icon",
                                   "tool_stripes", "tool_bucket", "tool_pattern",
                                   "tool_undo",    "tool_erase",  "tool_clear"};
  for (uint32_t i = 0; i < TOOL_COUNT; ++i) {
    const std::string n = names[i];
    CreateButton(&m_buttons[i], (n + ".tga").c_str(), (n + "_highlight.tga").c_str(), nullptr);
    SetSound(m_buttons[i], (n + ".wav").c_str());
    if (m_buttons[i]) m_buttons[i]->SetId(3 + i);
  }
  SetColor(255, 255, 255);
  return true;
}

bool VQToolDialog::LoadPalette(const char* name) {
  if (!m_imageTextures || !name) return false;
  // The data folder is pushed only when it is set, and popped only when the push succeeded.
  const bool pushed = !m_context->folders.data.empty() &&
                      m_imageTextures->PushFolder(m_context->folders.data.c_str(), false);
  VQTexture* t = m_imageTextures->Load(name, 0, true, true, SKIN_IMAGE_MAX, SKIN_IMAGE_MAX);
  if (pushed) m_imageTextures->PopFolder();
  if (!t) return false;
  // Only BGRA8888 palettes are kept, because PickColor reads their bytes directly as blue, green,
  // red.
  if (t->m_format != VQPF_BGRA8888) {
    m_imageTextures->Release(t);
    return false;
  }
  // The previous palette is released only after the new one loaded, so a failed load keeps the old
  // palette.
  SkinTexture_Release(m_palette);
  m_palette = t;
  // The palette element is created once, sized to the first palette loaded; later palettes reuse
  // it.
  if (!m_paletteElement) {
    VQImageRef* shown =
        LoadImageFrom(m_context->folders.data, name, SKIN_IMAGE_MAX, SKIN_IMAGE_MAX);
    auto* toggle = new (std::nothrow)
        VQToggleElement(0, shown ? shown : new (std::nothrow) VQImageRef(), nullptr, true);
    if (toggle) {
      toggle->m_width = int32_t(t->m_width);
      toggle->m_height = int32_t(t->m_height);
      toggle->SetId(1);
      Place(toggle, 5, 6);
      AddControl(toggle);
    }
    m_paletteElement = reinterpret_cast<VQImageElement*>(toggle);
  }
  Place(m_swatch, 216, 17);
  if (m_window) {
    m_window->m_width = GetWidth();
    m_window->m_height = GetHeight();
  }
  SetColor(255, 255, 255);
  // Every tool is hidden and unlatched until a layer is selected.
  const bool none[TOOL_COUNT] = {};
  SetTools(none);
  return true;
}

void VQToolDialog::SetColor(uint8_t red, uint8_t green, uint8_t blue) {
  m_color[0] = red;
  m_color[1] = green;
  m_color[2] = blue;
  if (m_swatch && m_swatch->m_normal && m_swatch->m_normal->m_texture) {
    // The swatch takes the colour in whatever pixel format the display keeps it.
    VQTexture* t = m_swatch->m_normal->m_texture;
    uint32_t pitch = 0;
    // Only swatches of at most 65536 pixels are rewritten. Each pixel becomes the colour at alpha
    // 255, converted to the swatch texture's format.
    void* pixels = t->m_width * t->m_height <= 1024 * 64 ? t->Lock(&pitch, 0) : nullptr;
    if (pixels) {
      std::vector<uint8_t> px(size_t(t->m_width) * t->m_height * 4, 255);
      for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = blue;
        px[i + 1] = green;
        px[i + 2] = red;
      }
      VQBlitOptions plain;
      VQpixels_Blit(pixels, pitch, t->m_format, pixels, pitch, px.data(), t->m_width, t->m_height,
                    t->m_width, VQPF_BGRA8888, plain);
      t->Upload();
    }
  }
  // The icon dialog rebuilds the brush in the new colour when the brush tool is in use.
  if (m_context->icons) m_context->icons->SetColor(red, green, blue);
}

void VQToolDialog::SetTools(const bool offered[TOOL_COUNT]) {
  // Tools never offered together share a place: pattern with brush, stripes with erase, bucket
  // with undo. Windows is parked offscreen.
  static const int32_t kPlaces[TOOL_COUNT][2] = {{216, 54}, {216, 54}, {292, 54},
                                                 {254, 54}, {254, 17}, {kOffscreen, kOffscreen},
                                                 {254, 17}, {254, 54}, {292, 17}};
  for (uint32_t i = 0; i < TOOL_COUNT; ++i) {
    VQImageElement* b = m_buttons[i];
    if (!b) continue;
    // The windows tool is not shown even when offered; the window layer chooses from the icon list
    // directly.
    const bool show = offered[i] && i != TOOL_WINDOWS;
    ShowIf(b, show);
    Place(b, show ? kPlaces[i][0] : kOffscreen, show ? kPlaces[i][1] : kOffscreen);
    b->m_latched = 0;
  }
  // The first offered tool in this order is latched and sets the icon dialog's mode. The stripe
  // layer offers pattern and stripes, so stripes wins.
  static const std::pair<Tool, int32_t> kFirst[] = {{TOOL_STRIPES, SKIN_MODE_STRIPES},
                                                    {TOOL_PATTERN, SKIN_MODE_PATTERN},
                                                    {TOOL_WINDOWS, SKIN_MODE_WINDOWS},
                                                    {TOOL_BRUSH, SKIN_MODE_BRUSH},
                                                    {TOOL_ICON, SKIN_MODE_ICON}};
  for (const auto& [tool, mode] : kFirst) {
    if (!offered[tool]) continue;
    if (m_buttons[tool]) m_buttons[tool]->m_latched = 1;
    if (m_context->icons) m_context->icons->SetMode(mode);
    break;
  }
}

bool VQToolDialog::PickColor(int32_t x, int32_t y) {
  // Points outside the palette are refused, which also covers the drag in Update leaving the
  // picture.
  if (!m_palette || x < 0 || y < 0 || uint32_t(x) >= m_palette->m_width ||
      uint32_t(y) >= m_palette->m_height)
    return false;
  const uint8_t* p = SkinTexture_Pixel(m_palette, uint32_t(x), uint32_t(y));
  if (!p) return false;
  // Palette bytes are blue, green, red, so the red value is p[2].
  SetColor(p[2], p[1], p[0]);
  return true;
}

void VQToolDialog::OnLeftButtonDown(VQOverlayElement* control, int32_t x, int32_t y) {
  if (!control || control != reinterpret_cast<VQOverlayElement*>(m_paletteElement)) return;
  m_picking = 1;
  PickColor(x, y);
}

void VQToolDialog::OnLeftButtonUp(VQOverlayElement* control, int32_t, int32_t) {
  if (control == reinterpret_cast<VQOverlayElement*>(m_paletteElement)) m_picking = 0;
}

bool VQToolDialog::Update() {
  // While the palette is held, the colour follows the mouse each update, in palette-relative
  // coordinates.
  if (m_picking && m_mouse && m_window && m_paletteElement) {
    int32_t x = 0, y = 0;
    m_mouse->GetPosition(&x, &y);
    PickColor(x - m_window->m_x - m_paletteElement->m_x, y - m_window->m_y - m_paletteElement->m_y);
  }
  return true;
}

void VQToolDialog::OnButton(VQOverlayElement* control) {
  if (!control) return;
  VQTextureEditDialog* edit = m_context->edit;
  static const std::pair<Tool, int32_t> kModes[] = {
      {TOOL_PATTERN, SKIN_MODE_PATTERN}, {TOOL_BRUSH, SKIN_MODE_BRUSH},
      {TOOL_ICON, SKIN_MODE_ICON},       {TOOL_STRIPES, SKIN_MODE_STRIPES},
      {TOOL_WINDOWS, SKIN_MODE_WINDOWS}, {TOOL_ERASE, SKIN_MODE_ERASER}};
  // A mode tool unlatches every mode button, latches its own and switches the icon dialog, without
  // touching the layer or the car.
  for (const auto& [tool, mode] : kModes) {
    if (control != m_buttons[tool]) continue;
    for (const auto& other : kModes)
      if (m_buttons[other.first]) m_buttons[other.first]->m_latched = 0;
    m_buttons[tool]->m_latched = 1;
    if (m_context->icons) m_context->icons->SetMode(mode);
    return;
  }
  // The bucket, clear and undo act on the selected layer and then repaint the car; any other
  // control returns before that.
  if (!edit || !edit->m_selected) return;
  if (control == m_buttons[TOOL_BUCKET]) {
    edit->m_selected->Fill(m_color[0], m_color[1], m_color[2]);
  } else if (control == m_buttons[TOOL_CLEAR]) {
    edit->m_selected->Clear();
  } else if (control == m_buttons[TOOL_UNDO]) {
    edit->m_selected->Undo();
  } else {
    return;
  }
  edit->ApplyToCar();
}

// ---------------------------------------------------------------------------------------------
// Icon preview and icon dialog

bool VQIconPreview::CreateControls() {
  // The preview's element takes no input, and it starts inactive until a brush or icon is chosen.
  m_image = NewToggle(nullptr, false);
  if (m_image) AddControl(m_image);
  SetActive(false);
  return true;
}

VQIconPreview::~VQIconPreview() { SkinTexture_Release(m_picture); }

void VQIconPreview::ShowPicture(VQTexture* picture) {
  // The picture reference passes to the preview, which releases the old one. Resetting the shown
  // size makes ShowAtSize rebuild it even at the same size.
  SkinTexture_Release(m_picture);
  m_picture = picture;
  m_shownSize[0] = m_shownSize[1] = 0;  // made again at the next update
}

void VQIconPreview::ShowAtSize(int32_t width, int32_t height) {
  if (!m_image || !m_picture || width <= 0 || height <= 0) return;
  // An unchanged size skips rebuilding, so Update can call this every frame.
  if (width == m_shownSize[0] && height == m_shownSize[1]) return;
  // The canvas draws images at their own size: the picture is enlarged in its pixels.
  const bool own = uint32_t(width) == m_picture->m_width && uint32_t(height) == m_picture->m_height;
  // A 16 by 16 brush at zoom 4 is shown as a 64 by 64 resampled copy, each pixel a 4 by 4 block;
  // only at its own size is the picture used directly.
  VQTexture* shown =
      own ? m_picture
          : SkinBrush_Resample(m_textures, m_picture, 0, 0, m_picture->m_width, m_picture->m_height,
                               uint32_t(width), uint32_t(height));
  if (!shown) return;
  auto* image = new (std::nothrow) VQImageRef(shown);
  // The resampled copy is released right after the handle takes it, so it is released even when
  // the handle could not be allocated.
  if (!own) SkinTexture_Release(shown);  // the handle holds it alone
  if (!image) return;
  m_image->SetImages(image, nullptr, true);
  m_shownSize[0] = width;
  m_shownSize[1] = height;
}

void VQIconPreview::SetActive(bool on) {
  m_active = on ? 1 : 0;
  // Shown and hidden without activation: the preview must never take the mouse's button
  // releases or the keys from the window the player works in.
  if (m_window) m_window->m_shown = 0;
}

bool VQIconPreview::SetBrush(VQTexture* image, uint8_t red, uint8_t green, uint8_t blue,
                             bool sourceAlpha) {
  // The brush comes from the image cache and follows the eraser flag. When building fails, the
  // previous brush stays and false is returned.
  VQTexture* brush = SkinBrush_Build(m_imageTextures, image, red, green, blue, sourceAlpha);
  if (!brush) return false;
  m_context->brush.Set(brush, sourceAlpha);
  m_sourceAlpha = sourceAlpha ? 1 : 0;
  // What the preview shows: the shape in the colour, as it will be painted.
  ShowPicture(SkinBrush_Build(m_textures, image, red, green, blue, false));
  SetActive(true);
  return true;
}

bool VQIconPreview::Update() {
  if (!m_active || !m_window || !m_context->edit) return true;
  VQTextureEditDialog* edit = m_context->edit;
  const int32_t zoom = int32_t(edit->m_zoom);
  // The brush at the paint area's zoom (width and height already swapped by a turn).
  const int32_t w = int32_t(m_context->brush.width) * zoom;
  const int32_t h = int32_t(m_context->brush.height) * zoom;
  // The window is sized to the brush at the paint area's zoom, so the preview covers exactly what
  // a stamp will paint.
  m_window->m_width = w;
  m_window->m_height = h;
  ShowAtSize(w, h);
  // Seen only while the mouse is over the paint area, centred on it.
  int32_t x = 0, y = 0;
  if (m_mouse) m_mouse->GetPosition(&x, &y);
  VQWindow* ew = edit->m_window;
  VQToggleElement* view = edit->m_view;
  // The test uses screen coordinates: the edit window's position plus the paint element's position
  // and size.
  const bool over = m_mouse && ew && view && x >= ew->m_x + view->m_x &&
                    x < ew->m_x + view->m_x + view->m_width && y >= ew->m_y + view->m_y &&
                    y < ew->m_y + view->m_y + view->m_height;
  m_window->m_shown = over ? 1 : 0;
  if (over) {
    // The window is centred on the mouse: a 64-pixel preview with the mouse at (300, 200) sits at
    // (268, 168).
    m_window->SetPosition(x - w / 2, y - h / 2);
    // Above the paint area and every other window.
    if (m_window->m_manager) m_window->m_manager->Raise(m_window);
  }
  return true;
}

VQIconDialog::~VQIconDialog() {
  ClearList(m_brushes);
  ClearList(m_stripes);
  ClearList(m_windows);
  ClearList(m_wheels);
  for (auto& l : m_iconCategories) ClearList(l);
  for (auto& l : m_patternCategories) ClearList(l);
}

void VQIconDialog::ClearList(std::vector<SkinIconEntry>& list) {
  for (SkinIconEntry& e : list) {
    // Each entry's thumbnail handle and image handle are deleted, then the list is emptied.
    delete e.shown;
    delete e.image;
  }
  list.clear();
}

namespace {

// Names of a folder's files (or subfolders), sorted in byte order, without "." names.
std::vector<std::string> FolderNames(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  VQFolderScan scan;
  // An empty folder name or a failed scan gives an empty list. The scan is closed only after a
  // successful start.
  if (folder.empty() || !VQfile_FindFirst(&scan, folder.c_str())) return names;
  VQFolderEntry entry;
  while (VQfile_FindNext(&scan, &entry))
    if (bool(entry.m_isFolder) == folders && entry.m_name[0] != '.')
      names.emplace_back(entry.m_name);
  VQfile_FindClose(&scan);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

namespace {

// A thumbnail of at most 64 by 64 pixels of a larger image (a new handle of a new texture of
// the same cache; nearest pixels, the sides' ratio kept), or the image itself when it fits.
VQImageRef* Thumbnail(VQImageRef* image, VQTextureManager* textures) {
  VQTexture* t = image ? image->m_texture : nullptr;
  constexpr uint32_t kCell = 64;
  if (!t || !textures || (t->m_width <= kCell && t->m_height <= kCell)) return image;
  // The longer side becomes 64 and the other scales to match: 256 by 128 gives 64 by 32, and 1 by
  // 300 gives 1 by 64 through the minimum of 1.
  const uint32_t big = std::max(t->m_width, t->m_height);
  const uint32_t w = std::max(1u, t->m_width * kCell / big),
                 h = std::max(1u, t->m_height * kCell / big);
  VQTexture* thumb = SkinBrush_Resample(textures, t, 0, 0, t->m_width, t->m_height, w, h);
  if (!thumb) return image;
  auto* shown = new (std::nothrow) VQImageRef(thumb);
  SkinTexture_Release(thumb);  // the handle holds the texture alone
  if (!shown) return image;
  // On success the caller's handle is deleted and the new one returned, so callers must keep only
  // the returned pointer.
  delete image;
  return shown;
}

// What the wheel list shows of a wheel texture: its top left 32 by 32 pixels enlarged to the
// 64 by 64 cell (a new handle), or null when the texture is smaller.
VQImageRef* WheelThumbnail(VQImageRef* image, VQTextureManager* textures) {
  VQTexture* t = image ? image->m_texture : nullptr;
  constexpr uint32_t kPart = 32, kCell = 64;
  if (!t || t->m_width < kPart || t->m_height < kPart) return nullptr;
  // Rows are kept bottom row first: the top rows are the last ones.
  VQTexture* part =
      SkinBrush_Resample(textures, t, 0, t->m_height - kPart, kPart, kPart, kCell, kCell);
  if (!part) return nullptr;
  auto* shown = new (std::nothrow) VQImageRef(part);
  SkinTexture_Release(part);  // the handle holds the texture alone
  return shown;
}

}  // namespace

void VQIconDialog::ListFolder(std::vector<SkinIconEntry>& list, const std::string& folder,
                              uint32_t maxSize, bool wheels) {
  for (const std::string& name : FolderNames(folder, false)) {
    VQImageRef* image = LoadImageFrom(folder, name.c_str(), maxSize, maxSize);
    // Files that fail to load are skipped, so list indexes follow only the loaded images.
    if (!image) continue;
    if (wheels) {
      // The wheel keeps its whole texture for the car; the cell shows a corner of it.
      list.push_back(SkinIconEntry{image, name, folder, WheelThumbnail(image, m_textures)});
      continue;
    }
    // Thumbnail returns either the original handle or its replacement, so image is non-null below.
    image = Thumbnail(image, m_textures);
    // Thumbnails are drawn texel for texel.
    if (image->m_texture)
      image->m_texture->SetSampling(VQWRAP_KEEP, VQWRAP_KEEP, VQFILTER_NEAREST, VQFILTER_NEAREST);
    list.push_back(SkinIconEntry{image, name, folder});
  }
}

bool VQIconDialog::CreateControls() {
  CreateButton(&m_next, "DownButton.tga", "DownButton_highlight.tga", "DownButton_disable.tga");
  Place(m_next, 254, 6);
  CreateButton(&m_previous, "UpButton.tga", "UpButton_highlight.tga", "UpButton_disable.tga");
  Place(m_previous, 254, 329);
  if (m_next) m_next->SetId(14);
  if (m_previous) m_previous->SetId(13);
  SetSound(m_next, "UpButton.wav");
  SetSound(m_previous, "DownButton.wav");
  CreateButton(&m_rotate, "menu_rotate.tga", "menu_rotate_highlight.tga", nullptr);
  CreateButton(&m_flipX, "menu_fliphor.tga", "menu_fliphor_highlight.tga", nullptr);
  CreateButton(&m_flipY, "menu_flipvert.tga", "menu_flipvert_highlight.tga", nullptr);
  Place(m_rotate, 5, 329);
  Place(m_flipX, 42, 329);
  Place(m_flipY, 79, 329);
  if (m_rotate) m_rotate->SetId(15);
  if (m_flipX) m_flipX->SetId(16);
  if (m_flipY) m_flipY->SetId(17);
  SetSound(m_rotate, "menu_rotate.wav");
  SetSound(m_flipX, "menu_fliphor.wav");
  SetSound(m_flipY, "menu_flipvert.wav");
  // The window hands a click to the first of its elements under the mouse: the see-through
  // buttons come before the thumbnails they cover, which take no input themselves.
  for (int32_t i = 0; i < kPage; ++i) {
    const int32_t c = i % kColumns, r = i / kColumns;
    CreateButton(&m_slots[i], "SeeThroughBUtton.tga", nullptr, nullptr);
    if (m_slots[i]) {
      m_slots[i]->m_width = m_slots[i]->m_height = 64;
      Place(m_slots[i], 10 + 69 * c, 255 - 69 * r);
    }
  }
  for (int32_t i = 0; i < kPage; ++i) {
    m_thumbs[i] = NewToggle(nullptr, false);
    if (m_thumbs[i]) AddControl(m_thumbs[i]);
  }
  // The marker frames the chosen cell; it takes no clicks and comes after the thumbnails, so
  // it is drawn over them.
  m_marker = NewToggle(nullptr, false);
  if (m_marker) {
    m_marker->SetImages(LoadImage("select_icon.tga", SKIN_IMAGE_MAX, SKIN_IMAGE_MAX), nullptr,
                        true);
    AddControl(m_marker);
    MoveMarker(-1);
  }
  // The preview shares this dialog's folders and managers. Its window takes no clicks, so a press
  // lands on the paint area beneath it.
  m_preview.m_folders = m_folders;
  if (m_canvas) m_preview.Create(m_canvas, m_textures, m_mouse, m_imageTextures, 0, 0);
  if (m_preview.m_window) m_preview.m_window->m_hit = 0;
  // Brushes and icons are cut to 64 pixels, patterns to 256, and wheels keep their whole textures
  // for the car.
  ListFolder(m_brushes, m_context->folders.brushes, 64);
  for (const std::string& category : FolderNames(m_context->folders.icons, true)) {
    m_iconCategories.emplace_back();
    ListFolder(m_iconCategories.back(), m_context->folders.icons + "\\" + category, 64);
  }
  for (const std::string& category : FolderNames(m_context->folders.patterns, true)) {
    m_patternCategories.emplace_back();
    ListFolder(m_patternCategories.back(), m_context->folders.patterns + "\\" + category, 256);
  }
  ListFolder(m_wheels, m_context->folders.wheels, 64, true);
  // The choosers are built from fresh scans of the same folders, so picture i belongs to category
  // list i.
  m_iconChooser = MakeChooser(FolderNames(m_context->folders.icons, true), 18, "icon_choice.wav");
  m_patternChooser =
      MakeChooser(FolderNames(m_context->folders.patterns, true), 19, "background_choice.wav");
  SetMode(SKIN_MODE_PATTERN);
  return true;
}

std::vector<SkinIconEntry>& VQIconDialog::CurrentList() {
  static std::vector<SkinIconEntry> none;
  // Modes without a list get the shared empty vector, cleared on each call so nothing added to it
  // survives.
  none.clear();
  switch (m_mode) {
    case SKIN_MODE_BRUSH:
    case SKIN_MODE_ERASER: return m_brushes;
    case SKIN_MODE_ICON:
      // The category indexes are kept in range by ChooseCategory.
      return m_iconCategories.empty() ? none : m_iconCategories[size_t(m_iconCategory)];
    case SKIN_MODE_PATTERN:
      return m_patternCategories.empty() ? none : m_patternCategories[size_t(m_patternCategory)];
    case SKIN_MODE_STRIPES: return m_stripes;
    case SKIN_MODE_WINDOWS: return m_windows;
    case SKIN_MODE_WHEELS: return m_wheels;
    default: return none;
  }
}

void VQIconDialog::ShowPage(int32_t first) {
  std::vector<SkinIconEntry>& list = CurrentList();
  // A negative first entry becomes 0, and the marker is hidden until ChooseEntry places it again.
  m_first = std::max(0, first);
  MoveMarker(-1);
  for (int32_t i = 0; i < kPage; ++i) {
    const int32_t index = m_first + i;
    const bool used = index < int32_t(list.size());
    ShowIf(m_slots[i], used);
    ShowIf(m_thumbs[i], used);
    if (!used || !m_thumbs[i]) continue;
    const SkinIconEntry& entry = list[size_t(index)];
    VQImageRef* image = entry.shown ? entry.shown : entry.image;
    // Each thumb gets a new handle on the entry's thumbnail texture, or on its image when it has
    // no thumbnail.
    m_thumbs[i]->SetImages(new (std::nothrow) VQImageRef(image ? image->m_texture : nullptr),
                           nullptr, true);
    const int32_t w = std::min<int32_t>(64, int32_t(image ? image->GetWidth() : 0));
    const int32_t h = std::min<int32_t>(64, int32_t(image ? image->GetHeight() : 0));
    const int32_t c = i % kColumns, r = i / kColumns;
    // Smaller pictures are centred in their cell: a 40 by 20 picture sits 12 and 22 pixels in.
    Place(m_thumbs[i], 10 + 69 * c + (64 - w) / 2, 255 - 69 * r + (64 - h) / 2);
  }
  ShowIf(m_next, m_first + kPage < int32_t(list.size()));
  ShowIf(m_previous, m_first > 0);
}

void VQIconDialog::NextPage() {
  // Paging moves by a whole page and stops before a page with no entries.
  if (m_first + kPage < int32_t(CurrentList().size())) ShowPage(m_first + kPage);
}

void VQIconDialog::PreviousPage() {
  if (m_first >= kPage) ShowPage(m_first - kPage);
}

void VQIconDialog::SetMode(int32_t mode) {
  // An unknown mode or the current one changes nothing.
  if (mode == m_mode || mode < 0 || mode >= SKIN_MODE_COUNT) return;
  const bool brushes = (m_mode == SKIN_MODE_BRUSH || m_mode == SKIN_MODE_ERASER) &&
                       (mode == SKIN_MODE_BRUSH || mode == SKIN_MODE_ERASER);
  m_mode = mode;
  if (brushes) {
    // The page stays; the brush is built again for the new tool, from the tool's own entry
    // or else from the image chosen last, so that the eraser never paints in colour.
    int32_t entry = mode == SKIN_MODE_ERASER ? m_eraserEntry : m_brushEntry;
    if (entry < 0) entry = m_chosenBrush;
    if (entry >= 0) ChooseEntry(entry);
    return;
  }
  // Other mode changes hide the icon transforms, turn the preview off and start on page 0, then
  // restore the tool's own entry if there is one.
  for (VQImageElement* b : {m_rotate, m_flipX, m_flipY}) ShowIf(b, false);
  m_preview.SetActive(false);
  ShowChoosers();
  ShowPage(0);
  if (mode == SKIN_MODE_BRUSH && m_brushEntry >= 0) ChooseEntry(m_brushEntry);
  if (mode == SKIN_MODE_ERASER && m_eraserEntry >= 0) ChooseEntry(m_eraserEntry);
}

void VQIconDialog::SetColor(uint8_t red, uint8_t green, uint8_t blue) {
  // Only the colour brush changes with the colour; the eraser keeps its grey and icons keep their
  // own colours.
  if (m_mode != SKIN_MODE_BRUSH || !m_preview.m_active || m_brushEntry < 0 ||
      size_t(m_brushEntry) >= m_brushes.size())
    return;
  VQImageRef* image = m_brushes[size_t(m_brushEntry)].image;
  if (image) m_preview.SetBrush(image->m_texture, red, green, blue, false);
}

void VQIconDialog::ChooseSlot(int32_t slot) {
  if (slot >= 0 && slot < kPage) ChooseEntry(m_first + slot);
}

void VQIconDialog::ChooseEntry(int32_t index) {
  std::vector<SkinIconEntry>& list = CurrentList();
  if (index < 0 || index >= int32_t(list.size())) return;
  const SkinIconEntry& entry = list[size_t(index)];
  VQTexture* thumb = entry.image ? entry.image->m_texture : nullptr;
  VQTextureEditDialog* edit = m_context->edit;
  // Without a tool dialog the brush is white.
  const uint8_t* colour = m_context->tool ? m_context->tool->m_color : nullptr;
  switch (m_mode) {
    case SKIN_MODE_BRUSH:
      m_brushEntry = m_chosenBrush = index;
      m_preview.SetBrush(thumb, colour ? colour[0] : 255, colour ? colour[1] : 255,
                         colour ? colour[2] : 255, false);
      break;
    case SKIN_MODE_ERASER:
      m_eraserEntry = m_chosenBrush = index;
      // The eraser is built in the grey that SkinBrush_Stamp passes to PaintImage as its key
      // colour.
      m_preview.SetBrush(thumb, SKIN_EMPTY_GREY, SKIN_EMPTY_GREY, SKIN_EMPTY_GREY, true);
      break;
    case SKIN_MODE_ICON: {
      m_iconEntry = index;
      for (VQImageElement* b : {m_rotate, m_flipX, m_flipY}) ShowIf(b, true);
      // The brush is made from the icon loaded again at full size, while the preview turns the
      // 64-pixel thumbnail. Both handles are temporary; the transforms make new textures.
      VQImageRef* full = LoadImageFrom(entry.folder, entry.name.c_str(), SKIN_IMAGE_MAX,
                                       SKIN_IMAGE_MAX, m_imageTextures);
      VQTexture* brush = full ? SkinBrush_Transform(m_imageTextures, full->m_texture, m_flip[0],
                                                    m_flip[1], m_turns)
                              : nullptr;
      delete full;
      // When the transform fails, the previous brush and preview stay in place.
      if (brush) {
        m_context->brush.Set(brush, false);
        // The preview shows the thumbnail with the same flips and turn.
        m_preview.ShowPicture(
            SkinBrush_Transform(m_textures, thumb, m_flip[0], m_flip[1], m_turns));
        m_preview.SetActive(true);
      }
      break;
    }
    case SKIN_MODE_PATTERN:
    case SKIN_MODE_WINDOWS:
    case SKIN_MODE_STRIPES: {
      if (!edit || !edit->m_selected) break;
      VQImageRef* full = LoadImageFrom(entry.folder, entry.name.c_str(), SKIN_IMAGE_MAX,
                                       SKIN_IMAGE_MAX, m_imageTextures);
      if (full && full->m_texture) {
        // A stripe entry sets the selected layer's alpha; pattern and window entries set its
        // pattern. The car is repainted only when the file loaded.
        if (m_mode == SKIN_MODE_STRIPES)
          edit->m_selected->SetAlpha(full->m_texture);
        else
          edit->m_selected->SetPattern(full->m_texture);
        edit->ApplyToCar();
      }
      delete full;
      break;
    }
    case SKIN_MODE_WHEELS: {
      std::string name = entry.name;
      // Wheel entries keep their whole texture as image, so the render dialog puts the full wheel
      // texture on all four wheels.
      m_context->wheelTexture = name;
      if (m_context->render) m_context->render->SetWheelTexture(thumb);
      break;
    }
    default: break;
  }
  // The marker frames the cell when the entry is on the page shown.
  MoveMarker(index - m_first);
}

VQImageListElement* VQIconDialog::MakeChooser(const std::vector<std::string>& categories,
                                              int32_t id, const char* sound) {
  auto* chooser = new (std::nothrow) VQImageListElement(0);
  if (!chooser) return nullptr;
  Place(chooser, 5, 6);
  // One picture per category side by side, named after it, else the unknown-icon picture.
  for (size_t i = 0; i < categories.size() && i < VQIMAGE_LIST_MAX; ++i) {
    const int32_t x = 36 * int32_t(i);
    const std::string name = categories[i] + ".tga";
    // The probe load only tests whether the picture exists, and its handle is deleted at once.
    VQImageRef* probe = LoadImage(name.c_str(), SKIN_IMAGE_MAX, SKIN_IMAGE_MAX);
    if (probe) {
      delete probe;
      AddTwoStateImage(chooser, name.c_str(), (categories[i] + "_highlight.tga").c_str(), x, 0);
    } else {
      AddTwoStateImage(chooser, "Icon_unknown.tga", nullptr, x, 0);
    }
  }
  chooser->Select(0);
  chooser->SetId(id);
  SetSound(chooser, sound);
  AddControl(chooser);
  return chooser;
}

void VQIconDialog::ShowChoosers() {
  // A hidden element still covers its place: the chooser not in use leaves the window.
  const bool icons = m_mode == SKIN_MODE_ICON, patterns = m_mode == SKIN_MODE_PATTERN;
  Place(m_iconChooser, icons ? 5 : kOffscreen, icons ? 6 : kOffscreen);
  Place(m_patternChooser, patterns ? 5 : kOffscreen, patterns ? 6 : kOffscreen);
  ShowIf(m_iconChooser, icons);
  ShowIf(m_patternChooser, patterns);
}

void VQIconDialog::ChooseCategory(bool icons, int32_t category) {
  const size_t count = icons ? m_iconCategories.size() : m_patternCategories.size();
  // An out-of-range category is ignored. The page is shown again only when the chooser belongs to
  // the current mode.
  if (category < 0 || size_t(category) >= count) return;
  (icons ? m_iconCategory : m_patternCategory) = category;
  if (icons) m_iconEntry = -1;  // the turn and flips wait for an icon of this category
  if (VQImageListElement* chooser = icons ? m_iconChooser : m_patternChooser)
    chooser->Select(uint32_t(category));
  m_preview.SetActive(false);
  if ((icons && m_mode == SKIN_MODE_ICON) || (!icons && m_mode == SKIN_MODE_PATTERN)) ShowPage(0);
}

void VQIconDialog::MoveMarker(int32_t slot) {
  if (!m_marker) return;
  if (slot < 0 || slot >= kPage) {
    ShowIf(m_marker, false);
    Place(m_marker, kOffscreen, kOffscreen);
    return;
  }
  const int32_t c = slot % kColumns, r = slot / kColumns;
  // The marker sits 3 pixels left of and below its cell, framing the 64-pixel cell.
  Place(m_marker, 7 + 69 * c, 253 - 69 * r);
  ShowIf(m_marker, true);
}

bool VQIconDialog::Update() {
  // The preview window is hidden while the mouse is off the paint area: it is led from here.
  m_preview.Update();
  return true;
}

void VQIconDialog::OnButton(VQOverlayElement* control) {
  if (!control) return;
  if (control == m_next) return NextPage();
  if (control == m_previous) return PreviousPage();
  // Each chooser reports the picture it now has selected, which is its category index.
  if (control == m_iconChooser) return ChooseCategory(true, int32_t(m_iconChooser->m_selected));
  if (control == m_patternChooser)
    return ChooseCategory(false, int32_t(m_patternChooser->m_selected));
  if (control == m_rotate || control == m_flipX || control == m_flipY) {
    // Rotate counts quarter turns modulo 4, so the fourth press returns to 0. Either flip toggles,
    // and the icon shown is rebuilt with the new transform.
    if (control == m_rotate) m_turns = (m_turns + 1) % 4;
    if (control == m_flipX) m_flip[0] ^= 1;
    if (control == m_flipY) m_flip[1] ^= 1;
    if (m_iconEntry >= 0 && m_mode == SKIN_MODE_ICON) ChooseEntry(m_iconEntry);
    return;
  }
  for (int32_t i = 0; i < kPage; ++i)
    if (control == m_slots[i]) return ChooseSlot(i);
}

// ---------------------------------------------------------------------------------------------
// Render dialog

namespace {
enum RenderSize { RENDER_SMALL, RENDER_BIG, RENDER_HUGE };
// A null canvas counts as 640 wide: 640 or less is small, up to 800 big, anything wider huge.
RenderSize SizeOf(const VQCanvas* canvas) {
  const uint32_t w = canvas ? canvas->m_width : 640;
  return w <= 640 ? RENDER_SMALL : (w <= 800 ? RENDER_BIG : RENDER_HUGE);
}
constexpr int32_t kRenderInset = 5;
constexpr uint32_t kFlickWindowMs = 80;
constexpr float kDragTurn = 0.03f, kFlickRate = 0.1f, kZoomPerPixel = 0.002f;
// The camera offset stays between these two values before being multiplied by the car scale.
constexpr float kNearest = -0.6f, kFarthest = -2.0f;
constexpr float kCarLift = 0.1f;
constexpr float kCarRadius = 0.8f;  // the size of car the turntable is made for
constexpr float kNearPlane = 0.1f, kFarPlane = 10.0f;
}  // namespace

const char* VQRenderDialog::GetBackgroundName() {
  static const char* const names[3] = {"SkinRenderDialogWindow.tga",
                                       "SkinRenderDialogWindowBig.tga",
                                       "SkinRenderDialogWindowHuge.tga"};
  return names[SizeOf(m_canvas)];
}

int32_t VQRenderDialog::GetWidth() {
  static const int32_t w[3] = {270, 256, 400};
  return w[SizeOf(m_canvas)];
}

int32_t VQRenderDialog::GetHeight() {
  static const int32_t h[3] = {152, 256, 400};
  return h[SizeOf(m_canvas)];
}

VQRenderDialog::~VQRenderDialog() {
  // The car's own textures are restored first, then each node is detached from its parent before
  // that parent is deleted.
  RestoreCarTextures();
  if (m_car && m_centre) m_centre->RemoveChild(m_car);
  if (m_centre && m_turntable) m_turntable->RemoveChild(m_centre);
  delete m_centre;
  if (m_viewport && m_canvas) m_canvas->DeleteViewport(m_viewport);
  if (m_light && m_turntable) m_light->RemoveChild(m_turntable);
  if (m_root) {
    if (m_light) m_root->RemoveChild(m_light);
    delete m_root;
  }
  delete m_light;
  delete m_turntable;
  delete m_camera;
}

bool VQRenderDialog::CreateControls() {
  // The viewport is inset 5 pixels on every side: the small 270 by 152 window gives 260 by 142.
  const int32_t w = GetWidth() - 2 * kRenderInset, h = GetHeight() - 2 * kRenderInset;
  if (m_canvas && m_window)
    m_viewport =
        m_canvas->CreateViewport(m_window->m_x + kRenderInset, m_window->m_y + kRenderInset, w, h);
  m_root = new (std::nothrow) VQRootNode();
  m_light = new (std::nothrow) VQLightNode();
  m_turntable = new (std::nothrow) VQTransformNode();
  if (m_root && m_light && m_turntable) {
    // One white light from behind the camera and above, with a grey ambient part.
    m_light->m_direction = VQVector(0.5f, 1.0f, -1.0f);
    m_light->m_ambient = VQColor(0.5f, 0.5f, 0.5f, 1);
    m_light->m_diffuse = VQColor(1, 1, 1, 1);
    m_light->m_specular = VQColor(0, 0, 0, 1);
    // The turntable starts turned by -2.4 about z before any drag.
    m_turntable->SetRotation(VQVector(0, 0, -2.4f));
    m_root->AddChild(m_light);
    m_light->SetChild(m_turntable);
  }
  m_camera = new (std::nothrow) VQCamera();
  if (m_camera) {
    m_camera->SetFieldOfView(float(M_PI / 3.0), 0.0f);
    PlaceCamera();
  }
  if (m_viewport) {
    m_viewport->m_root = m_root;
    if (m_camera) m_viewport->SetCamera(m_camera);
    m_viewport->m_active = 1;
  }
  // An invisible button covers the viewport with id 12, so presses on the scene reach this
  // dialog's mouse handlers.
  auto* button =
      new (std::nothrow) VQToggleElement(0, new (std::nothrow) VQImageRef(), nullptr, true);
  if (button) {
    button->m_width = w;
    button->m_height = h;
    Place(button, kRenderInset, kRenderInset);
    button->SetId(12);
    SetSound(button, "renderwindow_click.wav");
    AddControl(button);
  }
  m_button = reinterpret_cast<VQImageElement*>(button);
  // The time starts here, so the first Step does not spin by the time since the program started.
  m_lastTime = m_context->clock();
  return true;
}

void VQRenderDialog::SetCar(VQNode* car) {
  if (!car) return;
  if (VQNode* shadow = car->FindByName("m_shadow")) shadow->m_enabled = 0;
  m_car = car;
  // The turntable and the camera distances are made for a car of about one unit: a larger
  // car stands centred on the turntable and the camera keeps its distances in car sizes.
  const VQBoundingSphere sphere = car->GetBoundingSphere();
  // A car of radius 1.6 gets scale 1.6 / 0.8 = 2; cars of radius 0.8 or less keep scale 1.
  m_carScale = sphere.m_radius > kCarRadius ? sphere.m_radius / kCarRadius : 1.0f;
  if (!m_centre) m_centre = new (std::nothrow) VQTransformNode();
  if (!m_centre || !m_turntable) return;
  const VQVector c = sphere.m_radius > 0 ? sphere.m_centre : VQVector(0, 0, 0);
  // The car's bounding-sphere centre is moved to the turntable's origin, then lifted by 0.1 times
  // the scale along z.
  m_centre->SetPosition(VQVector(-c.x, -c.y, -c.z + kCarLift * m_carScale));
  m_centre->SetChild(car);
  m_turntable->SetChild(m_centre);
  PlaceCamera();
}

void VQRenderDialog::PlaceCamera() {
  if (!m_camera) return;
  // With offset -1 and scale 2, the camera stands at y = -2 with near plane 0.2 and far plane 20.
  m_camera->m_near = kNearPlane * m_carScale;
  m_camera->m_far = kFarPlane * m_carScale;
  m_camera->SetPosition(VQVector(0, m_cameraOffset * m_carScale, 0));
}

void VQRenderDialog::SetNodeTexture(const char* node, VQTexture* texture) {
  auto* geoset = m_car ? dynamic_cast<VQGeosetNode*>(m_car->FindByName(node)) : nullptr;
  VQMattable* table = geoset ? geoset->m_table : nullptr;
  if (!texture || !table || table->m_count == 0 || !table->m_slots[0]) return;
  VQMaterial* first = table->m_slots[0];
  // Each material's original texture and stage count are saved once, so later sets never overwrite
  // the saved original.
  const bool saved = std::any_of(m_savedTextures.begin(), m_savedTextures.end(),
                                 [&](const SavedTexture& t) { return t.material == first; });
  if (!saved) m_savedTextures.push_back({first, first->m_stages[0].m_texture, first->m_stageCount});
  // A material with no stages gets one, so the new texture is used; the restore puts the old count
  // back.
  if (first->m_stageCount == 0) first->m_stageCount = 1;
  first->m_stages[0].m_texture = texture;
}

void VQRenderDialog::SetBodyTexture(VQTexture* texture) { SetNodeTexture("m_body", texture); }

void VQRenderDialog::SetWheelTexture(VQTexture* texture) {
  for (const char* wheel : {"m_whl_lf", "m_whl_rf", "m_whl_lr", "m_whl_rr"})
    SetNodeTexture(wheel, texture);
}

void VQRenderDialog::RestoreCarTextures() {
  // Back to front: a material saved twice would otherwise keep the editor's texture.
  for (auto t = m_savedTextures.rbegin(); t != m_savedTextures.rend(); ++t) {
    t->material->m_stages[0].m_texture = t->texture;
    t->material->m_stageCount = t->stageCount;
  }
  m_savedTextures.clear();
}

void VQRenderDialog::OnMoved() {
  // The viewport follows the window, since it is drawn on the canvas by position, not as part of
  // the window.
  if (m_viewport && m_window)
    m_viewport->SetPosition(m_window->m_x + kRenderInset, m_window->m_y + kRenderInset);
  m_moved = 1;
}

void VQRenderDialog::OnRightButtonDown(VQOverlayElement* control, int32_t, int32_t) {
  if (control != reinterpret_cast<VQOverlayElement*>(m_button)) return;
  m_rightDrag = 1;
  // The press position becomes both the drag point and the flick reference, with its time.
  if (m_mouse) m_mouse->GetPosition(&m_pointer[0], &m_pointer[1]);
  m_reference[0] = m_pointer[0];
  m_reference[1] = m_pointer[1];
  m_referenceTime = m_context->clock();
}

void VQRenderDialog::OnRightButtonUp(VQOverlayElement*, int32_t, int32_t) {
  if (!m_rightDrag) return;
  m_rightDrag = 0;
  // The spin comes from the motion since the reference, the last 80 ms or so: 20 pixels right
  // gives 2 per second about z.
  m_spin[0] = -kFlickRate * float(m_pointer[1] - m_reference[1]);
  m_spin[1] = 0.0f;
  m_spin[2] = kFlickRate * float(m_pointer[0] - m_reference[0]);
}

void VQRenderDialog::OnLeftButtonDown(VQOverlayElement* control, int32_t, int32_t) {
  if (control != reinterpret_cast<VQOverlayElement*>(m_button)) return;
  m_leftDrag = 1;
  // A left drag zooms; Step moves the camera with the vertical motion.
  if (m_mouse) m_mouse->GetPosition(&m_pointer[0], &m_pointer[1]);
}

void VQRenderDialog::OnLeftButtonUp(VQOverlayElement*, int32_t, int32_t) { m_leftDrag = 0; }

void VQRenderDialog::Step(uint32_t now, int32_t x, int32_t y) {
  // Elapsed time comes from unsigned milliseconds, so a wrapped clock still gives a small step.
  const float seconds = float(now - m_lastTime) / 1000.0f;
  m_lastTime = now;
  VQVector turn(0, 0, 0);
  // Without a right drag the last flick's spin continues at its rate; while dragging, the spin is
  // not applied and the table follows the mouse.
  if (!m_rightDrag) {
    turn = VQVector(m_spin[0] * seconds, m_spin[1] * seconds, m_spin[2] * seconds);
  } else {
    // The reference is renewed every 80 ms, so a flick measures only the latest motion.
    if (now - m_referenceTime > kFlickWindowMs) {
      m_reference[0] = m_pointer[0];
      m_reference[1] = m_pointer[1];
      m_referenceTime = now;
    }
    // Each pixel turns 0.03: moving 10 pixels right adds 0.3 about z.
    turn = VQVector(-kDragTurn * float(y - m_pointer[1]), 0, kDragTurn * float(x - m_pointer[0]));
  }
  if (m_leftDrag) {
    // Moving 100 pixels in +y adds 0.2 to the offset, clamped between -2.0 and -0.6.
    m_cameraOffset =
        std::clamp(m_cameraOffset + kZoomPerPixel * float(y - m_pointer[1]), kFarthest, kNearest);
    PlaceCamera();
  }
  m_pointer[0] = x;
  m_pointer[1] = y;
  m_turned[0] += turn.x;
  m_turned[1] += turn.y;
  m_turned[2] += turn.z;
  // The turns are added up in m_turned and the turntable is rotated only when some part is
  // non-zero.
  if (m_turntable && (turn.x != 0 || turn.y != 0 || turn.z != 0)) m_turntable->Rotate(turn, 0);
}

bool VQRenderDialog::Update() {
  int32_t x = m_pointer[0], y = m_pointer[1];
  // Without a drag the last pointer is used, so Step sees no drag movement and only the spin turns
  // the table.
  if (m_mouse && (m_rightDrag || m_leftDrag)) m_mouse->GetPosition(&x, &y);
  Step(m_context->clock(), x, y);
  return true;
}
