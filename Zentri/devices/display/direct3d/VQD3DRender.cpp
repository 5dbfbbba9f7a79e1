// The Direct3D canvas's render-state cache and what sits on it: materials and texture stages,
// lights, fog, meshes (vertex buffers or strided arrays, in runs of one material), the
// immediate quad, the 2D mode and sprites through the shared dynamic vertex buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Zentri/devices/display/direct3d/VQD3DCanvas.h"
#include "Zentri/math/VQGeometry.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/util/VQerror.h"

namespace {

// Reads a float's bits as a 32-bit word. Direct3D takes float render and stage states (fog start
// and end, mip bias) through a DWORD, and memcpy does this without breaking type rules.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The reverse of FloatBits: a material word that holds a float's bits (alpha factor, alpha
// reference) is read back as the float.
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Clamps a 0..1 channel to a byte, truncating: 0.5 gives 127, -0.2 gives 0, 1.3 gives 255.
uint32_t Byte(float v) { return v <= 0.0f ? 0u : (v >= 1.0f ? 255u : uint32_t(v * 255.0f)); }

// The alpha is passed apart from the colour, so callers can put in a worked-out alpha (diffuse
// times opacity) or the colour's own.
D3DCOLORVALUE Colour(const VQColor& c, float alpha) { return D3DCOLORVALUE{c.r, c.g, c.b, alpha}; }

// Every entry starts at zero and only the diagonal is set to 1.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Material stage settings as this driver reads them (VQMaterialStage::m_settings).
enum StageSetting : uint32_t {
  // Indices into VQMaterialStage::m_settings.
  SETTING_COORD_SOURCE = 0,
  SETTING_COLOUR_ARG1 = 1,
  SETTING_COLOUR_ARG2 = 2,
  SETTING_ALPHA_ARG1 = 3,
  SETTING_ALPHA_ARG2 = 4,
  SETTING_ALPHA_OP = 5,
};

// Minification filter 1..6 as Direct3D's (minification, mip) pair.
void MinFilter(uint32_t f, uint32_t* min, uint32_t* mip) {
  // The tables map 1 to point with no mip, 2 to linear with no mip, 3 to point with point mip, 4
  // to point with linear mip, 5 to linear with point mip and 6 to linear with linear mip. Any
  // value over 6 falls back to 1, so f = 9 gives (POINT, NONE).
  static const uint32_t kMin[7] = {D3DTFN_POINT, D3DTFN_POINT,  D3DTFN_LINEAR, D3DTFN_POINT,
                                   D3DTFN_POINT, D3DTFN_LINEAR, D3DTFN_LINEAR};
  static const uint32_t kMip[7] = {D3DTFP_NONE,   D3DTFP_NONE,  D3DTFP_NONE,  D3DTFP_POINT,
                                   D3DTFP_LINEAR, D3DTFP_POINT, D3DTFP_LINEAR};
  const uint32_t i = f <= 6 ? f : 1;
  *min = kMin[i];
  *mip = kMip[i];
}

// Only clamp maps to Direct3D clamp; every other wrap value, 0 included, becomes repeat.
uint32_t Wrap(uint32_t w) { return w == VQWRAP_CLAMP ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP; }

// Null when there is no table, no slot array, or the index is at or past m_count. A slot inside
// the range may itself hold null.
const VQMaterial* MaterialAt(const VQMattable* table, uint32_t index) {
  if (!table || index >= table->m_count || !table->m_slots) return nullptr;
  return table->m_slots[index];
}

}  // namespace

// ---- Cache ---------------------------------------------------------------------------------------

void VQD3DCanvas::SetState(D3DRENDERSTATETYPE state, uint32_t value) {
  // The render-state cache. A state already sent with this value returns at once, so repeated
  // setters cost nothing and do not end a held sprite batch. Only a real change flushes the
  // pending sprites first, because they were written under the old state and must be drawn with
  // it.
  if (state >= D3D_RENDERSTATE_LIMIT || !m_d3dDevice) return;
  if (m_rsKnown[state] && m_rs[state] == value) return;
  FlushSprites();
  VQdirectx_Check(m_d3dDevice->SetRenderState(state, value));
  m_rs[state] = value;
  m_rsKnown[state] = true;
  // Counts only the states that actually reached the device.
  ++m_sentRenderStates;
}

void VQD3DCanvas::SetStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
  // The same cache, kept per texture stage. An out-of-range stage or state is ignored without a
  // message.
  if (stage >= VQD3D_STAGES || state >= D3D_STAGE_STATE_LIMIT || !m_d3dDevice) return;
  if (m_tssKnown[stage][state] && m_tss[stage][state] == value) return;
  FlushSprites();
  VQdirectx_Check(m_d3dDevice->SetTextureStageState(stage, state, value));
  m_tss[stage][state] = value;
  m_tssKnown[stage][state] = true;
}

// Transforms are not cached: every call flushes held sprites and sends the matrix.
void VQD3DCanvas::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& m) {
  if (!m_d3dDevice) return;
  FlushSprites();
  VQdirectx_Check(m_d3dDevice->SetTransform(state, &m));
}

// Marks every cached render and stage state unknown before setting them, so each setter below is
// really sent rather than matched against stale cache entries.
void VQD3DCanvas::SetDefaultState() {
  VQD3DDisplayDevice* d = Device();
  FlushSprites();
  std::fill(std::begin(m_rsKnown), std::end(m_rsKnown), false);
  for (auto& s : m_tssKnown) std::fill(std::begin(s), std::end(s), false);
  SetState(D3DRENDERSTATE_SPECULARENABLE, 0);
  SetState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
  SetState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
  SetState(D3DRENDERSTATE_LOCALVIEWER, 1);
  SetState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
  SetState(D3DRENDERSTATE_CLIPPING, 1);
  // With m_materialKnown false, ApplyMaterialColours sends the white default material even when an
  // equal one was sent before.
  m_materialKnown = false;
  ApplyMaterialColours(nullptr, nullptr);
  uint32_t min = D3DTFN_POINT, mip = D3DTFP_NONE;
  // Filters and wraps come from the device defaults. Without a device, filter 1 gives point with
  // no mip, and wrap 2 gives repeat, as Wrap maps anything but clamp to repeat.
  MinFilter(d ? d->m_minFilter : 1, &min, &mip);
  // Stages 0 and 1 get full defaults. Both start switched off; stage 0's second argument is the
  // diffuse colour and stage 1's is the current result. Each stage reads its own coordinate set.
  for (uint32_t s = 0; s < 2; ++s) {
    SetStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetStageState(s, D3DTSS_COLORARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    SetStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    SetStageState(s, D3DTSS_MIPMAPLODBIAS, FloatBits(0.0f));
    SetStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    SetStageState(s, D3DTSS_TEXCOORDINDEX, s);
    SetStageState(s, D3DTSS_MAGFILTER,
                  d && d->m_magFilter == VQFILTER_NEAREST ? D3DTFG_POINT : D3DTFG_LINEAR);
    SetStageState(s, D3DTSS_MINFILTER, min);
    SetStageState(s, D3DTSS_MIPFILTER, mip);
    SetStageState(s, D3DTSS_ADDRESSU, Wrap(d ? d->m_wrapU : 2));
    SetStageState(s, D3DTSS_ADDRESSV, Wrap(d ? d->m_wrapV : 2));
    // The stage cache is replaced just below, so the texture is unbound directly. BindStageTexture
    // would skip it when the cache already held null.
    VQdirectx_Check(m_d3dDevice->SetTexture(s, nullptr));
    // The fresh cache says mesh coordinates, set s, which matches the TEXCOORDINDEX just sent.
    m_stages[s] = VQD3DStageCache();
    m_stages[s].m_coordSource = VQD3DCOORD_MESH;
    m_stages[s].m_coordIndex = s;
  }
  // Stages 2 and up are only switched off. Direct3D stops the stage cascade at the first disabled
  // stage.
  for (uint32_t s = 2; s < VQD3D_STAGES; ++s) {
    SetStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  // The engine-side copies m_srcBlend and m_dstBlend are kept in step with the states sent, so
  // SetBlend's early return matches what the device holds.
  SetState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  SetState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_srcBlend = VQBLEND_SRC_ALPHA;
  m_dstBlend = VQBLEND_INV_SRC_ALPHA;
  SetState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  SetState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
  SetState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS);
  SetState(D3DRENDERSTATE_ALPHAREF, 0);
  // An alpha function of 0 means the test is off, the same rule SetAlphaTest uses.
  m_alphaFunction = m_alphaReference = 0;
  SetState(D3DRENDERSTATE_TEXTUREFACTOR, 0);
  m_textureFactor = 0;
  SetState(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  SetState(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  SetState(D3DRENDERSTATE_COLORVERTEX, 0);
  m_colourVertex = false;
  SetState(D3DRENDERSTATE_ZENABLE, 1);
  SetState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  SetState(D3DRENDERSTATE_LIGHTING, 0);
  // m_flags mirror the states just sent, so SetRenderFlag's own check agrees with the device.
  m_flags[VQRENDER_BLENDING] = false;
  m_flags[VQRENDER_DEPTH_TEST] = m_flags[VQRENDER_DEPTH_WRITE] = true;
  m_flags[VQRENDER_LIGHTING] = false;
}

void VQD3DCanvas::SetRenderFlag(uint32_t flag, bool value) {
  // Indexed by flag number: blending, depth test, depth write, lighting. Flags past
  // VQRENDER_LIGHTING are ignored, and a flag already at its value sends nothing.
  static const D3DRENDERSTATETYPE kStates[4] = {D3DRENDERSTATE_ALPHABLENDENABLE,
                                                D3DRENDERSTATE_ZENABLE, D3DRENDERSTATE_ZWRITEENABLE,
                                                D3DRENDERSTATE_LIGHTING};
  if (flag > VQRENDER_LIGHTING || m_flags[flag] == value) return;
  m_flags[flag] = value;
  SetState(kStates[flag], value ? 1 : 0);
}

bool VQD3DCanvas::GetRenderFlag(uint32_t flag) const {
  return flag <= VQRENDER_LIGHTING && m_flags[flag];
}

void VQD3DCanvas::SetBlend(uint32_t source, uint32_t destination) {
  // Compares engine factor numbers. Each factor then goes through SetState's cache, so a change of
  // only one factor sends only one state.
  if (source == m_srcBlend && destination == m_dstBlend) return;
  m_srcBlend = source;
  m_dstBlend = destination;
  SetState(D3DRENDERSTATE_SRCBLEND, VQd3d_BlendFactor(source));
  SetState(D3DRENDERSTATE_DESTBLEND, VQd3d_BlendFactor(destination));
}

void VQD3DCanvas::SetAlphaTest(uint32_t function, float reference) {
  // The reference is clamped to 0..1 and scaled to a byte, truncating: 0.5 gives 127.
  const uint32_t ref = uint32_t(std::clamp(reference, 0.0f, 1.0f) * 255.0f);
  // With function 0 the reference does not matter. Turning the test off leaves m_alphaReference
  // and the device's ALPHAFUNC and ALPHAREF as they were, and SetState's cache keeps them from
  // being sent again when the same test returns.
  if (function == m_alphaFunction && (function == 0 || ref == m_alphaReference)) return;
  m_alphaFunction = function;
  if (function == 0) {
    SetState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
    return;
  }
  m_alphaReference = ref;
  SetState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
  SetState(D3DRENDERSTATE_ALPHAFUNC, VQd3d_AlphaFunction(function));
  SetState(D3DRENDERSTATE_ALPHAREF, ref);
}

void VQD3DCanvas::SetTextureFactor(float alpha) {
  // Only the alpha byte of the factor is filled, the colour bytes stay zero: 0.5 gives 127 << 24 =
  // 0x7F000000.
  const uint32_t v = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24;
  if (v == m_textureFactor) return;
  m_textureFactor = v;
  SetState(D3DRENDERSTATE_TEXTUREFACTOR, v);
}

void VQD3DCanvas::SetFillMode(uint32_t mode) {
  // VQFILL_LINES and VQFILL_WIREFRAME both draw Direct3D wireframe; only VQFILL_WIREFRAME also
  // strips materials, textures and vertex colours. Unknown modes change nothing, not even
  // m_plainWireframe.
  switch (mode) {
    case VQFILL_POINTS: SetState(D3DRENDERSTATE_FILLMODE, D3DFILL_POINT); break;
    case VQFILL_LINES: SetState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME); break;
    case VQFILL_WIREFRAME: SetState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME); break;
    case VQFILL_SOLID: SetState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID); break;
    default: return;
  }
  const bool plain = mode == VQFILL_WIREFRAME;
  // The stripping happens only on entering the plain mode. While it holds, ApplyMaterial returns
  // at once and the draws send no vertex colours, so the white stays. Leaving the mode restores
  // nothing by itself; the next ApplyMaterial brings the look back.
  if (plain && !m_plainWireframe) {
    // Materials, textures and vertex colours are left out: one white unlit colour.
    ApplyStage(0, nullptr);
    m_materialKnown = false;
    ApplyMaterialColours(nullptr, nullptr);
    SetState(D3DRENDERSTATE_COLORVERTEX, 0);
  }
  m_plainWireframe = plain;
}

// ---- Stages and materials ------------------------------------------------------------------------

void VQD3DCanvas::BindStageTexture(uint32_t stage, IDirectDrawSurface7* surface) {
  // Returns when the same surface is already bound, so sprites of one texture stay held. A
  // different surface flushes them first.
  if (stage >= VQD3D_STAGES || m_stages[stage].m_texture == surface) return;
  FlushSprites();
  if (m_d3dDevice) VQdirectx_Check(m_d3dDevice->SetTexture(stage, surface));
  m_stages[stage].m_texture = surface;
}

void VQD3DCanvas::ApplyStage(uint32_t stage, const VQD3DStage* r) {
  if (stage >= VQD3D_STAGES) return;
  VQD3DDisplayDevice* d = Device();
  // A texture whose m_device is not this device counts as no texture, and the stage is switched
  // off.
  auto* texture = r && r->m_texture && r->m_texture->m_device == d
                      ? static_cast<VQD3DTexture*>(r->m_texture)
                      : nullptr;
  if (!texture) {
    BindStageTexture(stage, nullptr);
    SetStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return;
  }
  SetStageState(stage, D3DTSS_COLOROP, VQd3d_CombineMode(r->m_colourMode));
  // Argument 0 keeps the stage's current argument: only non-zero arguments are sent.
  if (r->m_colourArg1)
    SetStageState(stage, D3DTSS_COLORARG1, VQd3d_CombineArgument(r->m_colourArg1));
  if (r->m_colourArg2)
    SetStageState(stage, D3DTSS_COLORARG2, VQd3d_CombineArgument(r->m_colourArg2));
  SetStageState(stage, D3DTSS_ALPHAOP, VQd3d_CombineMode(r->m_alphaMode));
  if (r->m_alphaArg1) SetStageState(stage, D3DTSS_ALPHAARG1, VQd3d_CombineArgument(r->m_alphaArg1));
  if (r->m_alphaArg2) SetStageState(stage, D3DTSS_ALPHAARG2, VQd3d_CombineArgument(r->m_alphaArg2));
  // Pixels changed through Lock or SetPixel are uploaded before binding, but only while the
  // surface is not lost. Otherwise m_changed stays set, so a later use tries again.
  if (texture->m_changed && texture->m_surface && texture->m_surface->IsLost() == DD_OK)
    texture->Upload();
  VQD3DStageCache& cache = m_stages[stage];
  // The sampling word is decoded as laid out on VQD3DTexture::m_sampling. For example, 0x2213
  // gives min 3 (point with point mip), mag 1, v wrap 2 and u wrap 2. A zero field keeps the
  // stage's current setting, and the wraps are sent only as a pair.
  const uint32_t s = texture->m_sampling;
  if (s != cache.m_sampling) {
    const uint32_t minF = s & 0xF, magF = (s >> 4) & 0xF, wrapV = (s >> 8) & 0xF,
                   wrapU = (s >> 12) & 0xF;
    if (magF)
      SetStageState(stage, D3DTSS_MAGFILTER,
                    magF == VQFILTER_NEAREST ? D3DTFG_POINT : D3DTFG_LINEAR);
    if (minF) {
      uint32_t min, mip;
      MinFilter(minF, &min, &mip);
      SetStageState(stage, D3DTSS_MINFILTER, min);
      SetStageState(stage, D3DTSS_MIPFILTER, mip);
    }
    if (wrapU && wrapV) {
      SetStageState(stage, D3DTSS_ADDRESSU, Wrap(wrapU));
      SetStageState(stage, D3DTSS_ADDRESSV, Wrap(wrapV));
    }
    // The word is cached per stage, so binding a texture with the same sampling as the last one
    // sends no filter states.
    cache.m_sampling = s;
  }
  BindStageTexture(stage, texture->m_surface);
}

// Builds the whole Direct3D material and compares it byte for byte with the last one sent. Equal
// contents only update m_material, so different material objects with the same colours cost one
// send.
void VQD3DCanvas::ApplyMaterialColours(const VQMaterial* material, bool* translucent) {
  // No material: the default one of 2D drawing, white and opaque.
  static const VQColor kWhite(1, 1, 1, 1), kBlack(0, 0, 0, 1);
  // Diffuse alpha times opacity is the material alpha and decides translucency: diffuse alpha 1
  // with opacity 0.5 gives 0.5, translucent.
  const float alpha = material ? material->m_diffuse.a * material->m_opacity : 1.0f;
  if (translucent) *translucent = alpha < 1.0f;
  D3DMATERIAL7 m{};
  m.diffuse = Colour(material ? material->m_diffuse : kWhite, alpha);
  const VQColor& ambient = material ? material->m_ambient : kWhite;
  const VQColor& specular = material ? material->m_specular : kBlack;
  const VQColor& emission = material ? material->m_emission : kBlack;
  m.ambient = Colour(ambient, ambient.a);
  m.specular = Colour(specular, specular.a);
  m.emissive = Colour(emission, emission.a);
  // Shininess times 128 is the specular power: 0.25 gives 32.
  m.power = material ? material->m_shininess * 128.0f : 0.0f;
  if (m_materialKnown && std::memcmp(&m_sentMaterial, &m, sizeof m) == 0) {
    m_material = material;
    return;
  }
  FlushSprites();
  if (m_d3dDevice) VQdirectx_Check(m_d3dDevice->SetMaterial(&m));
  m_sentMaterial = m;
  m_material = material;
  m_materialKnown = true;
}

// Sets one pass of a material. Pass p uses up to perPass material stages, starting at p * perPass,
// placed in device stages from 0. For example, with 3 stages and 2 per pass, pass 0 puts stages 0
// and 1 in slots 0 and 1, and pass 1 puts stage 2 in slot 0. Colours and the frame-buffer blend
// are set on pass 0 only.
void VQD3DCanvas::ApplyMaterial(const VQMaterial* material, uint32_t pass, uint32_t perPass) {
  if (m_plainWireframe) return;
  // A perPass of 0 is treated as 1, so that pass * perPass advances from pass to pass.
  if (perPass == 0) perPass = 1;
  bool translucent = false;
  if (pass == 0) ApplyMaterialColours(material, &translucent);
  const uint32_t stageCount =
      material ? std::min<uint32_t>(material->m_stageCount, VQMATERIAL_MAX_STAGES) : 0;
  const uint32_t first = pass * perPass;
  uint32_t slot = 0;
  for (uint32_t s = first; s < stageCount && slot < perPass && slot < VQD3D_STAGES; ++s, ++slot) {
    const VQMaterialStage& ms = material->m_stages[s];
    VQD3DStage record;
    record.m_colourMode = ms.m_operation;
    record.m_colourArg1 = ms.m_settings[SETTING_COLOUR_ARG1];
    record.m_colourArg2 = ms.m_settings[SETTING_COLOUR_ARG2];
    record.m_alphaMode = ms.m_settings[SETTING_ALPHA_OP];
    record.m_alphaArg1 = ms.m_settings[SETTING_ALPHA_ARG1];
    record.m_alphaArg2 = ms.m_settings[SETTING_ALPHA_ARG2];
    record.m_coordSource = ms.m_settings[SETTING_COORD_SOURCE];
    record.m_texture = ms.m_texture;
    // Stages without effect (combine modes 0 and 1) are switched off.
    ApplyStage(slot, ms.m_operation > VQSTAGEOP_DISABLE ? &record : nullptr);
    // A stage blended by a constant takes the material's blend factor.
    if (ms.m_operation == VQSTAGEOP_BLEND_FACTOR_ALPHA && ms.m_texture)
      SetTextureFactor(BitsFloat(material->m_alphaFactor));
    // A stage combining with the diffuse colour takes it from the vertices where they have one.
    constexpr uint32_t kDiffuse = 2;
    if (ms.m_operation > VQSTAGEOP_DISABLE &&
        (record.m_colourArg1 == kDiffuse || record.m_colourArg2 == kDiffuse ||
         record.m_alphaArg1 == kDiffuse || record.m_alphaArg2 == kDiffuse))
      SetState(D3DRENDERSTATE_COLORVERTEX, 1);
    VQD3DStageCache& cache = m_stages[slot];
    // Coordinate sources past VQD3DCOORD_REFLECTION fall back to mesh coordinates.
    const uint32_t source =
        record.m_coordSource <= VQD3DCOORD_REFLECTION ? record.m_coordSource : VQD3DCOORD_MESH;
    // The coordinate index is the material stage number s, not the device slot: in the example
    // above, pass 1's stage 2 reads mesh set 2 in slot 0. The setup is sent again when the source
    // or index changes, or after BuildTexMatrix marked the stage for reload.
    if (cache.m_forceReload || cache.m_coordSource != source || cache.m_coordIndex != s) {
      if (source == VQD3DCOORD_MESH) {
        SetStageState(slot, D3DTSS_TEXCOORDINDEX, s);
        SetStageState(slot, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      } else {
        SetStageState(slot, D3DTSS_TEXCOORDINDEX,
                      source == VQD3DCOORD_NORMAL ? D3DTSS_TCI_CAMERASPACENORMAL
                                                  : D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        SetStageState(slot, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        // Generated coordinates pass through m_texMatrix, which maps camera-space normals or
        // reflection vectors into texture space.
        SetTransform(D3DTRANSFORMSTATETYPE(D3DTRANSFORMSTATE_TEXTURE0 + slot), m_texMatrix);
      }
      cache.m_coordSource = source;
      cache.m_coordIndex = s;
      cache.m_forceReload = false;
    }
  }
  // With no stage applied, slot 0 goes off. Otherwise the slot after the last one used goes off,
  // so the cascade ends there and stages left by an earlier, longer material do not run.
  if (slot == 0) ApplyStage(0, nullptr);
  if (slot < VQD3D_STAGES && slot > 0) ApplyStage(slot, nullptr);
  if (pass == 0) {
    const uint32_t src = material ? material->m_srcBlend : VQBLEND_ONE;
    const uint32_t dst = material ? material->m_dstBlend : VQBLEND_ZERO;
    // A material with ONE/ZERO factors blends only when its alpha is below 1, and then with
    // ordinary source-alpha blending.
    if (src == VQBLEND_ONE && dst == VQBLEND_ZERO) {
      SetRenderFlag(VQRENDER_BLENDING, translucent);
      if (translucent) SetBlend(VQBLEND_SRC_ALPHA, VQBLEND_INV_SRC_ALPHA);
    } else {
      SetRenderFlag(VQRENDER_BLENDING, true);
      SetBlend(src, dst);
    }
  } else if (first < stageCount) {
    // A later pass lies over the earlier one: its first stage's combine mode picks the
    // frame-buffer blend.
    switch (material->m_stages[first].m_operation) {
      case VQSTAGEOP_MODULATE: SetBlend(VQBLEND_ZERO, VQBLEND_SRC_COLOUR); break;
      case VQSTAGEOP_ADD: SetBlend(VQBLEND_SRC_ALPHA, VQBLEND_ONE); break;
      case VQSTAGEOP_BLEND_FACTOR_ALPHA: SetBlend(VQBLEND_ONE, VQBLEND_SRC_ALPHA); break;
      default: break;
    }
    SetRenderFlag(VQRENDER_BLENDING, true);
  }
  // The alpha test takes the material's function and its reference stored as float bits. With no
  // material, the test goes off.
  SetAlphaTest(material ? material->m_alphaFunc : 0,
               material ? BitsFloat(material->m_alphaValue) : 0.0f);
}

// Binds one texture for plain drawing: stage 0 multiplies the texture by the diffuse colour. When
// alphaFromTexture is set, alpha is taken from the texture.
void VQD3DCanvas::BindTexture(VQTexture* texture, bool alphaFromTexture) {
  // A null texture, or one of another device, unbinds stage 0 and switches it off.
  if (!texture || texture->m_device != m_device) {
    ApplyStage(0, nullptr);
    return;
  }
  VQD3DStage record;
  record.m_colourMode = VQSTAGEOP_MODULATE;
  record.m_colourArg1 = 3;  // texture
  record.m_colourArg2 = 2;  // diffuse
  record.m_alphaMode = alphaFromTexture ? VQSTAGEOP_SELECT_ARG1 : VQSTAGEOP_DISABLE;
  if (alphaFromTexture) record.m_alphaArg1 = 3;  // texture
  record.m_texture = texture;
  ApplyStage(0, &record);
  // The texture alone: a second stage left on by the last material drawn goes off.
  ApplyStage(1, nullptr);
  // A mesh may have left stage 0 on generated coordinates or on another set. Only then is it reset
  // to mesh set 0, with the cache updated to match.
  if (m_stages[0].m_coordSource != VQD3DCOORD_MESH || m_stages[0].m_coordIndex != 0) {
    SetStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    SetStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    m_stages[0].m_coordSource = VQD3DCOORD_MESH;
    m_stages[0].m_coordIndex = 0;
  }
}

void VQD3DCanvas::SetVector(uint32_t which, const float* v) {
  // Only vectors 0 and 1 exist. An unchanged vector keeps the matrix and the stages' cached
  // coordinate setup.
  if (!v || which > 1) return;
  float* kept = which == 0 ? m_vectorA : m_vectorB;
  if (kept[0] == v[0] && kept[1] == v[1] && kept[2] == v[2]) return;
  std::memcpy(kept, v, 3 * sizeof(float));
  BuildTexMatrix();
}

void VQD3DCanvas::BuildTexMatrix() {
  // Generated coordinates: u = 0.5 + n . A / 2, v = 0.5 + n . B / 2, with the vectors turned
  // into Direct3D's axes.
  m_texMatrix = D3DMATRIX{};
  // y and z swap places, as VQd3d_ConvertMatrix does for matrices, to reach Direct3D's axes.
  const float a[3] = {m_vectorA[0], m_vectorA[2], m_vectorA[1]};
  const float b[3] = {m_vectorB[0], m_vectorB[2], m_vectorB[1]};
  // Direct3D multiplies row vectors, so rows 0..2 carry A/2 and B/2 in columns 0 and 1, and row 3
  // adds 0.5. For example, with A = (1, 0, 0), the normal (1, 0, 0) gives u = 1 and (-1, 0, 0)
  // gives u = 0. Only two outputs are used (D3DTTFF_COUNT2).
  for (int i = 0; i < 3; ++i) {
    m_texMatrix.m[i][0] = 0.5f * a[i];
    m_texMatrix.m[i][1] = 0.5f * b[i];
  }
  m_texMatrix.m[3][0] = m_texMatrix.m[3][1] = m_texMatrix.m[3][2] = 0.5f;
  m_texMatrix.m[3][3] = 1.0f;
  // Only stages 0 and 1 are marked, so their coordinate setup, with the new matrix, is sent on the
  // next ApplyMaterial.
  m_stages[0].m_forceReload = m_stages[1].m_forceReload = true;
}

// ---- Lights and fog ------------------------------------------------------------------------------

bool VQD3DCanvas::EnableLight(const VQLightNode* light, uint32_t index) {
  // An index past Direct3D's light count fails with an engine error; without a device the call
  // fails with no message.
  if (index >= D3D_MAX_LIGHTS) return VQerror_Fail(VQERR_LIGHT_INDEX);
  if (!m_d3dDevice) return false;
  FlushSprites();
  // Only light type 0 is described, as a directional light. For any other type, or a null light,
  // the slot is only enabled with whatever description it held before.
  if (light && light->m_lightType == 0) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    l.dcvDiffuse = Colour(light->m_diffuse, 1.0f);
    l.dcvSpecular = Colour(light->m_specular, 1.0f);
    l.dcvAmbient = Colour(light->m_ambient, 1.0f);
    // The direction is given in the light's own frame; its placement turns it into the
    // frame the meshes are drawn in.
    VQVector dir;
    light->m_placement.RotateVector(dir, light->m_direction);
    l.dvDirection = {dir.x, dir.z, dir.y};
    // Direct3D does not use range for directional lights, so a huge value is given.
    l.dvRange = 1e30f;
    if (!VQdirectx_Check(m_d3dDevice->SetLight(index, &l))) return false;
  }
  if (!VQdirectx_Check(m_d3dDevice->LightEnable(index, true))) return false;
  // m_lightCount counts enables, not distinct indices: the first turns lighting on, and
  // DisableLight turns it off when the count is back at zero.
  if (m_lightCount++ == 0) SetRenderFlag(VQRENDER_LIGHTING, true);
  return true;
}

void VQD3DCanvas::DisableLight(uint32_t index) {
  if (!m_d3dDevice || index >= D3D_MAX_LIGHTS) return;
  FlushSprites();
  VQdirectx_Check(m_d3dDevice->LightEnable(index, false));
  // The count never goes below zero. A disable with nothing enabled still sets lighting off.
  if (m_lightCount > 0) --m_lightCount;
  if (m_lightCount == 0) SetRenderFlag(VQRENDER_LIGHTING, false);
}

// The colour is sent as opaque ARGB bytes: (1, 0.5, 0) gives 0xFFFF7F00. Mode 0 turns fog off,
// mode 1 uses linear vertex fog from start to end, and other modes send only the colour. Every
// call with a fog node adds one to m_fogCount, which FogOff counts down.
bool VQD3DCanvas::FogOn(const VQFogNode* fog) {
  if (!fog) return false;
  const VQColor& c = fog->m_colour;
  SetState(D3DRENDERSTATE_FOGCOLOR, 0xFF000000u | Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b));
  if (fog->m_mode == 0) {
    SetState(D3DRENDERSTATE_FOGENABLE, 0);
  } else if (fog->m_mode == 1) {
    SetState(D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_LINEAR);
    SetState(D3DRENDERSTATE_FOGSTART, FloatBits(fog->m_start));
    SetState(D3DRENDERSTATE_FOGEND, FloatBits(fog->m_end));
    SetState(D3DRENDERSTATE_FOGENABLE, 1);
  }
  ++m_fogCount;
  return true;
}

void VQD3DCanvas::FogOff() {
  if (m_fogCount == 0) return;
  if (--m_fogCount == 0) SetState(D3DRENDERSTATE_FOGENABLE, 0);
}

// ---- Meshes --------------------------------------------------------------------------------------

void VQD3DCanvas::DrawMesh(VQMesh* mesh, const VQMattable* table, const VQMatrix* modelView,
                           const VQVector* position, const VQMatrix* const* blend) {
  // Order of work: held sprites are flushed, then the world transform, depth states and blend
  // matrices are set, triangles are drawn run by run, and the curves are drawn last.
  VQD3DDisplayDevice* d = Device();
  if (!mesh || !d || !m_d3dDevice) return;
  FlushSprites();
  VQRenderContext& rc = g_VQrender;
  // 1. World transform (model and view together, as the scene hands them over).
  VQMatrix mv;
  VQVector camera(0, 0, 0);
  if (rc.m_camera) camera = rc.m_camera->GetPosition();
  // A mesh at a camera offset ignores modelView and is moved by its position minus the camera. For
  // example, position (10, 0, 5) with the camera at (8, 0, 5) gives a translation of (2, 0, 0).
  if ((mesh->m_flags & VQD3DMESH_AT_CAMERA_OFFSET) && position) {
    mv.MakeTranslation(position->x - camera.x, position->y - camera.y, position->z - camera.z);
  } else if ((mesh->m_flags & VQD3DMESH_TURN_ABOUT_CAMERA) && modelView) {
    VQVector angles;
    modelView->GetRotationAngles(angles);
    VQMatrix toCamera, turn;
    toCamera.MakeTranslation(-camera.x, -camera.y, -camera.z);
    turn.MakeRotationZ(-angles.z);
    turn.SetTranslation(camera);
    // With row vectors, applied left to right: a move by minus the camera, a turn by minus the
    // model-view's z angle followed by a move back to the camera, then the model-view itself.
    mv = toCamera * turn * (*modelView);
  } else if (modelView) {
    mv = *modelView;
  }
  D3DMATRIX world;
  VQd3d_ConvertMatrix(&world, mv);
  SetTransform(D3DTRANSFORMSTATE_WORLD, world);
  // Marks that the world transform was replaced, and clears the render context's matrix-changed
  // mark now that the matrix has been sent.
  m_worldChanged = true;
  rc.m_matrixChanged = 0;
  // 2. Depth. A mesh drawn without depth writing (translucent puffs) leaves the depth of what
  // lies behind it, so its quads' clear corners do not cut the puffs drawn after it.
  SetRenderFlag(VQRENDER_DEPTH_WRITE, !(mesh->m_flags & VQD3DMESH_NO_DEPTH_WRITE));
  SetRenderFlag(VQRENDER_DEPTH_TEST, !(mesh->m_flags & VQD3DMESH_NO_DEPTH_TEST));
  // A backdrop comes after the meshes in front of it but keeps the place it would have drawn
  // first: on equal depth it wins, as the later mesh then lost against it.
  const bool backdrop = (mesh->m_flags & VQMESH_BACKGROUND) != 0;
  // depthFunc is also the function that multipass runs restore after their EQUAL passes.
  const uint32_t depthFunc = backdrop ? D3DCMP_LESSEQUAL : D3DCMP_LESS;
  if (backdrop) SetState(D3DRENDERSTATE_ZFUNC, depthFunc);
  // 3. Vertex blending.
  const bool blending = (mesh->m_flags & VQMESH_VERTEX_BLEND) != 0;
  if (blending && blend) {
    static const D3DTRANSFORMSTATETYPE kStates[3] = {
        D3DTRANSFORMSTATE_WORLD1, D3DTRANSFORMSTATE_WORLD2, D3DTRANSFORMSTATE_WORLD3};
    // Up to three blend matrices go to WORLD1..WORLD3; the list stops at its first null.
    for (uint32_t i = 0; i < 3 && blend[i]; ++i) {
      D3DMATRIX m;
      VQd3d_ConvertMatrix(&m, *blend[i]);
      SetTransform(kStates[i], m);
    }
  }
  const uint32_t n = mesh->m_vertexCount;
  // Lighting counts as on only with a viewport that lights and the lighting flag set. Only then do
  // later passes switch it off and back on.
  const bool lit = rc.m_viewport && rc.m_viewport->m_lighting && m_flags[VQRENDER_LIGHTING];
  // Material index of the last run drawn. All ones means none yet, so the first run always applies
  // its material.
  uint32_t material = 0xFFFFFFFFu;
  // 4. Triangles.
  if (mesh->m_triangleCount > 0 && mesh->m_positions && mesh->m_indices && mesh->m_records &&
      n > 0) {
    const bool colours = mesh->m_colours && !m_plainWireframe;
    SetState(D3DRENDERSTATE_COLORVERTEX, colours ? 1 : 0);
    if (colours)
      SetState(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE,
               (mesh->m_flags & VQD3DMESH_EMISSIVE_COLOURS) ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    // A mesh with no buffer record, or a device that does not use buffers, is drawn from strided
    // arrays instead.
    VQD3DMeshBuffer* record = d->m_useSharedBuffer ? d->BufferOf(mesh) : nullptr;
    const uint32_t triangles = mesh->m_triangleCount;
    // One run of triangles of one material: its stages in as many passes as the device needs,
    // each later pass unlit over the first on equal depth without writing depth.
    const uint32_t perPass = std::max<uint32_t>(1, d->m_maxSimultaneousTextures);
    auto drawRun = [&](uint32_t index, const auto& draw) {
      const VQMaterial* mat = MaterialAt(table, index);
      const uint32_t stages = mat ? mat->m_stageCount : 0;
      const uint32_t passes = stages == 0 ? 1 : (stages + perPass - 1) / perPass;
      for (uint32_t pass = 0; pass < passes; ++pass) {
        // The material is skipped only for a one-pass run that repeats the last material sent.
        // Multipass runs set it on every pass, as each pass changes the stages.
        if (!(passes == 1 && mat == m_material && m_materialKnown && material == index))
          ApplyMaterial(mat, pass, perPass);
        // From pass 1 on, lighting and depth writes go off and the depth test becomes EQUAL, so
        // later passes touch only the pixels the first pass drew.
        if (pass == 1) {
          if (lit) SetRenderFlag(VQRENDER_LIGHTING, false);
          SetRenderFlag(VQRENDER_DEPTH_WRITE, false);
          SetState(D3DRENDERSTATE_ZFUNC, D3DCMP_EQUAL);
        }
        draw();
      }
      // After a multipass run, lighting (when it was on), depth writing and the mesh's depth
      // function are set back.
      if (passes > 1) {
        if (lit) SetRenderFlag(VQRENDER_LIGHTING, true);
        SetRenderFlag(VQRENDER_DEPTH_WRITE, true);
        SetState(D3DRENDERSTATE_ZFUNC, depthFunc);
      }
      material = index;
    };
    if (record) {
      // The number of vertex-blend weights comes from the buffer's vertex format. It is set only
      // around these draws and switched off after them.
      const uint32_t weights = d3d_fvf_weights(record->m_fvf);
      if (weights) SetState(D3DRENDERSTATE_VERTEXBLEND, weights);
      uint32_t start = 0;
      // Runs are stored as triangle counts in order, and start adds them up. For example, lengths
      // 4 and 2 cover triangles 0-3 and then 4-5, at index offsets 0 and 12.
      for (uint32_t run = 0; run < record->m_runCount; ++run) {
        const uint32_t length = record->m_runLengths[run];
        drawRun(mesh->MaterialOf(start), [&] {
          VQdirectx_Check(m_d3dDevice->DrawIndexedPrimitiveVB(
              D3DPT_TRIANGLELIST, record->m_buffer, 0, n, mesh->m_indices + 3 * size_t(start),
              3 * length, 0));
        });
        start += length;
      }
      if (weights) SetState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE);
    } else {
      // Strided arrays straight from the mesh, one draw per run of one material.
      static const VQVector kNoNormal(0, 0, 1);
      D3DDRAWPRIMITIVESTRIDEDDATA data{};
      uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
      // Byte strides: 12 for positions and normals (three floats), 4 for colours, 8 for coordinate
      // pairs.
      data.position = {mesh->m_positions, 12};
      data.normal =
          mesh->m_normals ? D3DDP_PTRSTRIDE{mesh->m_normals, 12} : D3DDP_PTRSTRIDE{&kNoNormal, 0};
      if (colours) {
        fvf |= D3DFVF_DIFFUSE;
        data.diffuse = {mesh->m_colours, 4};
      }
      if (mesh->m_uv0) {
        // A second coordinate set is used only together with a first.
        fvf |= mesh->m_uv1 ? D3DFVF_TEX2 : D3DFVF_TEX1;
        data.textureCoords[0] = {mesh->m_uv0, 8};
        if (mesh->m_uv1) data.textureCoords[1] = {mesh->m_uv1, 8};
      }
      uint32_t start = 0;
      // Runs are found by scanning MaterialOf: materials 0, 0, 1, 0 give three draws, triangles
      // 0-1, 2 and 3.
      while (start < triangles) {
        const uint32_t m = mesh->MaterialOf(start);
        uint32_t end = start + 1;
        while (end < triangles && mesh->MaterialOf(end) == m) ++end;
        drawRun(m, [&] {
          VQdirectx_Check(m_d3dDevice->DrawIndexedPrimitiveStrided(
              D3DPT_TRIANGLELIST, fvf, &data, n, mesh->m_indices + 3 * size_t(start),
              3 * (end - start), 0));
        });
        start = end;
      }
    }
    // Counts triangles and three vertices per triangle.
    rc.m_stats[VQSTAT_DEVICE_A] += triangles;
    rc.m_stats[VQSTAT_DEVICE_B] += 3 * triangles;
  }
  // 5. Curves: a line strip of five points per segment, the last segment closing on the
  // first point; drawn unlit, as lines have no normals worth lighting.
  if (!blending && mesh->m_extraCount > 0 && mesh->m_extra && mesh->m_positions) {
    const bool unlit = m_flags[VQRENDER_LIGHTING];
    if (unlit) SetRenderFlag(VQRENDER_LIGHTING, false);
    for (uint32_t c = 0; c < mesh->m_extraCount; ++c) {
      const uint8_t* r = mesh->m_extra + 8 * c;
      const uint32_t m = uint32_t(r[0] | r[1] << 8);
      const uint32_t points = uint32_t(r[2] | r[3] << 8);
      const uint32_t first =
          uint32_t(r[4]) | uint32_t(r[5]) << 8 | uint32_t(r[6]) << 16 | uint32_t(r[7]) << 24;
      // A record is skipped when it has fewer than two points, or when its 3 * points positions
      // from first pass the vertex count. The 64-bit sum keeps a large first from wrapping. For
      // example, first 10 with 4 points needs 22 <= n.
      if (points < 2 || uint64_t(first) + 3ull * points > n) continue;
      if (m != material) {
        ApplyMaterial(MaterialAt(table, m), 0, 1);
        material = m;
      }
      const VQVector* p = mesh->m_positions + first;
      for (uint32_t k = 0; k < points; ++k) {
        // The last point's next wraps to 0, closing the curve.
        const uint32_t next = (k + 1) % points;
        float strip[5][6];
        // Samples t = 0, 0.25, 0.5, 0.75 and 1. Each vertex is the point with a fixed (0, 0, 1)
        // normal, in the XYZ|NORMAL layout.
        for (int piece = 0; piece <= 4; ++piece) {
          VQVector b;
          VQmath_BezierPoint(b, 0.25f * piece, p[3 * k], p[3 * k + 2], p[3 * next + 1],
                             p[3 * next]);
          const float v[6] = {b.x, b.y, b.z, 0, 0, 1};
          std::memcpy(strip[piece], v, sizeof v);
        }
        VQdirectx_Check(
            m_d3dDevice->DrawPrimitive(D3DPT_LINESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, strip, 5, 0));
      }
    }
    if (unlit) SetRenderFlag(VQRENDER_LIGHTING, true);
  }
  // Only a backdrop changed ZFUNC, so only a backdrop sets it back to LESS.
  if (backdrop) SetState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
}

void VQD3DCanvas::DrawQuad(const float* positions, const uint32_t* colours, const float* uvs,
                           const float* normal, bool triangle) {
  // Positions use a 12-byte stride, and one normal serves every vertex through stride 0. A
  // triangle draws three vertices as a list; otherwise four vertices form a fan, triangles (0, 1,
  // 2) and (0, 2, 3).
  if (!positions || !m_d3dDevice) return;
  FlushSprites();
  D3DDRAWPRIMITIVESTRIDEDDATA data{};
  uint32_t fvf = D3DFVF_XYZ;
  data.position = {positions, 12};
  const bool withColours = colours && !m_plainWireframe;
  if (withColours) {
    fvf |= D3DFVF_DIFFUSE;
    data.diffuse = {colours, 4};
    SetState(D3DRENDERSTATE_COLORVERTEX, 1);
    SetState(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  }
  if (uvs) {
    fvf |= D3DFVF_TEX1;
    data.textureCoords[0] = {uvs, 8};
  }
  if (normal) {
    fvf |= D3DFVF_NORMAL;
    data.normal = {normal, 0};
  }
  const uint32_t count = triangle ? 3 : 4;
  VQdirectx_Check(m_d3dDevice->DrawPrimitiveStrided(
      triangle ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLEFAN, fvf, &data, count, 0));
  // Counts one primitive call and its vertices.
  g_VQrender.m_stats[VQSTAT_DEVICE_A] += 1;
  g_VQrender.m_stats[VQSTAT_DEVICE_B] += count;
}

// ---- 2D ------------------------------------------------------------------------------------------

void VQD3DCanvas::Begin2D() {
  // Does nothing while 2D is already active. The 2D flags are set even when there is no device.
  if (m_2DActive) return;
  m_2DActive = true;
  m_in2D = 1;
  if (!m_d3dDevice) return;
  D3DVIEWPORT7 whole{0, 0, m_width, m_height, 0.0f, 1.0f};
  FlushSprites();
  VQdirectx_Check(m_d3dDevice->SetViewport(&whole));
  const D3DMATRIX identity = Identity();
  SetTransform(D3DTRANSFORMSTATE_WORLD, identity);
  SetTransform(D3DTRANSFORMSTATE_VIEW, identity);
  // An orthographic projection in canvas pixels, 0..width by 0..height, with depth 0..2; sprites
  // written at z = 1 lie inside it.
  SetTransform(D3DTRANSFORMSTATE_PROJECTION,
               VQd3d_Orthographic(0.0f, float(m_width), 0.0f, float(m_height), 0.0f, 2.0f));
  SetRenderFlag(VQRENDER_DEPTH_TEST, false);
  SetRenderFlag(VQRENDER_LIGHTING, false);
  if (!m_plainWireframe) {
    ApplyMaterialColours(nullptr, nullptr);
    ApplyStage(0, nullptr);
  }
}

namespace {

// Two triangles per quad of four vertices, for as many quads as a draw takes.
const uint16_t* SpriteIndices() {
  // Built once, on first call. Quad q uses indices relative to the draw's base vertex; for
  // example, q = 1 gives 4, 5, 6, 4, 6, 7.
  static const uint16_t* const kIndices = [] {
    static uint16_t indices[6 * VQD3D_SPRITES_PER_DRAW];
    for (uint32_t q = 0; q < VQD3D_SPRITES_PER_DRAW; ++q) {
      const uint16_t b = uint16_t(4 * q);
      const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2),
                               b, uint16_t(b + 2), uint16_t(b + 3)};
      std::memcpy(indices + 6 * q, tri, sizeof tri);
    }
    return indices;
  }();
  return kIndices;
}

}  // namespace

// Draws every held quad in one indexed list from m_pendingFirst. For example, 3 quads held from
// vertex 40 draw 12 vertices with 18 indices, the shared pattern offset by base vertex 40. The
// record is cleared before the draw, so each batch is handed over once.
void VQD3DDisplayDevice::FlushSprites() {
  VQD3DCanvas* c = m_pendingCanvas;
  const uint32_t quads = m_pendingQuads;
  m_pendingCanvas = nullptr;
  m_pendingQuads = 0;
  // With no canvas, no quads, a canvas without a device or no shared buffer, the held quads are
  // dropped.
  if (!c || quads == 0 || !c->m_d3dDevice || !m_sharedBuffer) return;
  VQdirectx_Check(c->m_d3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, m_sharedBuffer, m_pendingFirst,
                                            4 * quads, SpriteIndices(), 6 * quads, 0));
}

// Drops the held quads only when they belong to the given canvas.
void VQD3DDisplayDevice::DropSprites(const VQD3DCanvas* canvas) {
  if (m_pendingCanvas != canvas) return;
  m_pendingCanvas = nullptr;
  m_pendingQuads = 0;
}

// Draws count quads: rects holds (x0, y0, x1, y1) and uvs holds (u0, v0, u1, v1), four floats per
// sprite.
void VQD3DCanvas::DrawSprites(VQD3DTexture* texture, uint32_t count, const float* rects,
                              const float* uvs, uint32_t options) {
  // Which corner's texture coordinates each corner (bottom left, bottom right, top right,
  // top left) takes, per option.
  static const int kCorner[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {1, 0, 3, 2}, {3, 2, 1, 0}};
  // Options of 4 or more fall back to 0. Option 1 turns the coordinates by a corner, option 2
  // mirrors left to right (the bottom-left corner takes (u1, v0)), and option 3 mirrors top to
  // bottom.
  const int* take = kCorner[options < 4 ? options : 0];
  VQD3DDisplayDevice* d = Device();
  if (!m_valid || !d || !texture || !m_d3dDevice || count == 0) return;
  // Another canvas's sprites first: they were drawn before these.
  if (d->m_pendingQuads && d->m_pendingCanvas != this) d->FlushSprites();
  // Any state these need that differs from the held sprites' draws those first (the state
  // setters flush); the same texture and blend keep them waiting.
  if (!m_plainWireframe) {
    // Alpha comes from the texture when it has one (set with the texture's stage, so that
    // sprite after sprite sends no state at all).
    const bool alpha = VQPixelFormat_HasAlpha(texture->m_format);
    BindTexture(texture, alpha);
    SetRenderFlag(VQRENDER_BLENDING, alpha);
    if (alpha) SetBlend(VQBLEND_SRC_ALPHA, VQBLEND_INV_SRC_ALPHA);
  }
  // Vertex colours are on, and every sprite vertex is written white.
  SetState(D3DRENDERSTATE_COLORVERTEX, 1);
  // The 44-byte vertex of VQD3D_SHARED_FVF: position 12 bytes, normal 12, diffuse 4, then two
  // coordinate pairs of 8 each.
  constexpr uint32_t kStride = 44;
  for (uint32_t done = 0; done < count;) {
    // Batches of at most VQD3D_SPRITES_PER_LOCK quads.
    const uint32_t batch = std::min(count - done, VQD3D_SPRITES_PER_LOCK);
    // The held quads and these must lie one after the other in the buffer, within one draw.
    if (d->m_pendingQuads &&
        (!d->SharedQuadsFollow(batch) || d->m_pendingQuads + batch > VQD3D_SPRITES_PER_DRAW))
      d->FlushSprites();
    uint32_t firstVertex = 0;
    uint8_t* out = d->LockSharedQuads(batch, &firstVertex);
    std::vector<uint8_t> local;
    // When the shared buffer cannot be locked, the vertices go to a local array and are drawn at
    // once rather than held.
    if (!out) {
      local.resize(size_t(batch) * 4 * kStride);
      out = local.data();
    }
    for (uint32_t q = 0; q < batch; ++q) {
      const float* r = rects + 4 * size_t(done + q);
      const float* t = uvs + 4 * size_t(done + q);
      // Direct3D puts pixel centres on whole coordinates: the quad's edges go half a pixel
      // left and up of the canvas pixel edges, so that each texel covers one pixel and no
      // pixel at a sprite's (or a glyph's) edge mixes in the texel beside it.
      const float x0 = r[0] - 0.5f, x1 = r[2] - 0.5f, y0 = r[1] + 0.5f, y1 = r[3] + 0.5f;
      const float uv[4][2] = {{t[0], t[1]}, {t[2], t[1]}, {t[2], t[3]}, {t[0], t[3]}};
      const float corners[4][4] = {{x0, y0, uv[take[0]][0], uv[take[0]][1]},
                                   {x1, y0, uv[take[1]][0], uv[take[1]][1]},
                                   {x1, y1, uv[take[2]][0], uv[take[2]][1]},
                                   {x0, y1, uv[take[3]][0], uv[take[3]][1]}};
      for (int c = 0; c < 4; ++c) {
        uint8_t* v = out + (size_t(q) * 4 + size_t(c)) * kStride;
        // Depth 1 keeps the quad inside Begin2D's 0..2 depth range; the normal points along -z.
        const float pos[6] = {corners[c][0], corners[c][1], 1.0f, 0.0f, 0.0f, -1.0f};
        const uint32_t white = 0xFFFFFFFFu;
        // Both coordinate sets get the same pair.
        const float tex[4] = {corners[c][2], corners[c][3], corners[c][2], corners[c][3]};
        std::memcpy(v, pos, sizeof pos);
        std::memcpy(v + 24, &white, 4);
        std::memcpy(v + 28, tex, sizeof tex);
      }
    }
    // Only the first held batch records the canvas and its first vertex. Later batches were
    // checked above to follow it directly, so only the quad count grows.
    if (local.empty()) {
      d->UnlockShared();
      if (d->m_pendingQuads == 0) {
        d->m_pendingCanvas = this;
        d->m_pendingFirst = firstVertex;
      }
      d->m_pendingQuads += batch;
    } else {
      // Held quads are drawn first to keep drawing order; then this batch is drawn straight from
      // local memory.
      d->FlushSprites();
      VQdirectx_Check(m_d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, VQD3D_SHARED_FVF, out, 4 * batch,
                                           SpriteIndices(), 6 * batch, 0));
    }
    done += batch;
  }
}
