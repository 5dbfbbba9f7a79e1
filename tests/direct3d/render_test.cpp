// The Direct3D canvas's render-state cache and drawing, textures, pixmaps, the viewport and
// grabs, on the host layer (with a recorder in front of the Direct3D device where the calls
// themselves are checked).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/direct3d/fixture.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"

namespace {

class D3DRender : public D3DDevice {
 protected:
  void TearDown() override {
    for (VQMattable* t : tables_) VQMattable::Release(t);
    for (VQMesh* m : meshes_) device_->DeleteMesh(m);
    D3DDevice::TearDown();
  }
  VQMattable* Table(uint32_t n) {
    VQMattable* t = VQMattable::Create(n);
    t->m_refCount = 1;
    tables_.push_back(t);
    return t;
  }
  // A 32 x 32 canvas cleared to black, in its 2D pass.
  VQD3DCanvas* BlackCanvasIn2D() {
    VQD3DCanvas* c = Canvas(32, 32);
    auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 32));
    EXPECT_TRUE(c->MakeCurrent());
    EXPECT_TRUE(all->Begin());
    all->m_clearColour = VQColor(0, 0, 0, 1);
    all->Clear(0);
    c->Begin2D();
    return c;
  }
  // A red 8 x 8 texture.
  VQTexture* RedTexture() {
    std::vector<uint8_t> red(8 * 8 * 3);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    return device_->CreateTexture(red.data(), 8, 8, VQPF_RGB888, nullptr, 0);
  }
  // A mesh of one triangle per material number, 3 vertices each.
  VQMesh* Mesh(const std::vector<uint16_t>& materials, bool colours = false) {
    const uint32_t t = uint32_t(materials.size());
    VQMesh* m = device_->CreateMesh(3 * t, t, 0, 1, colours ? 1 : 0, 1);
    for (uint32_t i = 0; i < 3 * t; ++i) {
      m->m_indices[i] = uint16_t(i);
      m->m_positions[i] = VQVector(float(i % 3), 0, float(i % 2));
      m->m_normals[i] = VQVector(0, -1, 0);
    }
    for (uint32_t i = 0; i < t; ++i) m->SetMaterialOf(i, materials[i]);
    meshes_.push_back(m);
    return m;
  }
  VQTexture* Texture(uint32_t w, uint32_t h, uint32_t format = VQPF_RGB888, uint32_t divisor = 1) {
    std::vector<uint8_t> pixels(size_t(w) * h * VQPixelFormat_BytesPerPixel(format), 200);
    return device_->CreateTexture(pixels.data(), w, h, format, nullptr, divisor);
  }

  std::vector<VQMattable*> tables_;
  std::vector<VQMesh*> meshes_;
};

}  // namespace

TEST_F(D3DRender, StatesAreSentOnlyWhenTheyChange) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  c->SetBlend(VQBLEND_ONE, VQBLEND_ONE);
  c->SetBlend(VQBLEND_ONE, VQBLEND_ONE);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_SRCBLEND), 1u);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_DESTBLEND), 1u);
  c->SetRenderFlag(VQRENDER_DEPTH_TEST, false);
  c->SetRenderFlag(VQRENDER_DEPTH_TEST, false);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_ZENABLE), 1u);
  EXPECT_FALSE(c->GetRenderFlag(VQRENDER_DEPTH_TEST));
  EXPECT_FALSE(c->GetRenderFlag(7));
  c->SetRenderFlag(7, true);  // outside 0..3: nothing
  c->SetAlphaTest(4, 0.5f);
  EXPECT_EQ(rec->states.back(), std::make_pair(D3DRENDERSTATE_ALPHAREF, 127u));
  c->SetAlphaTest(4, 0.5f);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_ALPHAFUNC), 1u);
  c->SetTextureFactor(1.0f);
  EXPECT_EQ(rec->states.back(), std::make_pair(D3DRENDERSTATE_TEXTUREFACTOR, 0xFF000000u));
  // An unknown blend factor becomes source alpha, silently.
  testing::internal::CaptureStdout();
  c->SetBlend(9, VQBLEND_ZERO);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rec->states[rec->states.size() - 2],
            std::make_pair(D3DRENDERSTATE_SRCBLEND, uint32_t(D3DBLEND_SRCALPHA)));
}

TEST_F(D3DRender, DefaultStateIsSentInFull) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  c->SetDefaultState();
  EXPECT_EQ(rec->states.front(), std::make_pair(D3DRENDERSTATE_SPECULARENABLE, 0u));
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_CULLMODE), 1u);
  EXPECT_EQ(rec->states.back(), std::make_pair(D3DRENDERSTATE_LIGHTING, 0u));
  EXPECT_EQ((rec->stageStates[{0, D3DTSS_COLORARG2}]), D3DTA_DIFFUSE);
  EXPECT_EQ((rec->stageStates[{1, D3DTSS_COLORARG2}]), D3DTA_CURRENT);
  EXPECT_EQ((rec->stageStates[{7, D3DTSS_COLOROP}]), uint32_t(D3DTOP_DISABLE));
}

TEST_F(D3DRender, MaterialWithTwoStagesUsesBothSlotsInOnePass) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  VQTexture* t0 = Texture(8, 8);
  VQTexture* t1 = Texture(8, 8);
  ASSERT_NE(t0, nullptr);
  VQMattable* table = Table(1);
  VQMaterial* m = table->m_slots[0];
  m->m_stageCount = 2;
  m->m_stages[0].m_operation = 4;  // modulate
  m->m_stages[0].m_texture = t0;
  m->m_stages[0].m_settings[1] = 3;  // texture
  m->m_stages[0].m_settings[2] = 2;  // diffuse
  m->m_stages[1].m_operation = 5;    // add
  m->m_stages[1].m_texture = t1;
  m->m_stages[1].m_settings[0] = VQD3DCOORD_REFLECTION;
  c->ApplyMaterial(m, 0, 2);
  EXPECT_EQ((rec->stageStates[{0, D3DTSS_COLOROP}]), uint32_t(D3DTOP_MODULATE));
  EXPECT_EQ(c->m_tss[0][D3DTSS_COLORARG1], D3DTA_TEXTURE);  // already so: not sent again
  EXPECT_EQ((rec->stageStates.count({0, D3DTSS_COLORARG1})), 0u);
  EXPECT_EQ((rec->stageStates[{1, D3DTSS_COLOROP}]), uint32_t(D3DTOP_ADD));
  EXPECT_EQ((rec->stageStates[{1, D3DTSS_TEXCOORDINDEX}]), D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  EXPECT_EQ((rec->stageStates[{1, D3DTSS_TEXTURETRANSFORMFLAGS}]), uint32_t(D3DTTFF_COUNT2));
  EXPECT_EQ(c->m_tss[2][D3DTSS_COLOROP], uint32_t(D3DTOP_DISABLE));
  ASSERT_EQ(rec->textures.size(), 2u);
  EXPECT_EQ(rec->textures[0].second, static_cast<VQD3DTexture*>(t0)->m_surface);
  EXPECT_EQ(rec->textures[1].second, static_cast<VQD3DTexture*>(t1)->m_surface);
  // With one stage per pass, pass 1 puts stage 1 at slot 0 and blends it over: add is
  // source alpha and one.
  rec->Reset();
  c->ApplyMaterial(m, 1, 1);
  EXPECT_EQ((rec->stageStates[{0, D3DTSS_COLOROP}]), uint32_t(D3DTOP_ADD));
  EXPECT_TRUE(c->GetRenderFlag(VQRENDER_BLENDING));
  EXPECT_EQ(c->m_srcBlend, uint32_t(VQBLEND_SRC_ALPHA));
  EXPECT_EQ(c->m_dstBlend, uint32_t(VQBLEND_ONE));
  // The same material again sends no material colours.
  rec->Reset();
  c->ApplyMaterial(m, 0, 2);
  EXPECT_EQ(rec->materials, 0u);
  t0->Release();
  t1->Release();
}

TEST_F(D3DRender, TranslucentMaterialsSwitchBlendingOn) {
  VQD3DCanvas* c = Canvas();
  VQMattable* table = Table(1);
  VQMaterial* m = table->m_slots[0];
  m->m_opacity = 0.5f;
  c->ApplyMaterial(m, 0, 1);
  EXPECT_TRUE(c->GetRenderFlag(VQRENDER_BLENDING));
  EXPECT_EQ(c->m_srcBlend, uint32_t(VQBLEND_SRC_ALPHA));
  m->m_opacity = 1.0f;
  c->ApplyMaterial(m, 0, 1);
  EXPECT_FALSE(c->GetRenderFlag(VQRENDER_BLENDING));
}

TEST_F(D3DRender, LightingGoesOffWhenTheLastLightIsDisabled) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  VQLightNode light;
  light.m_direction = VQVector(0, 0, -1);  // straight down in engine axes
  ASSERT_TRUE(device_->EnableLight(&light, 0));
  ASSERT_TRUE(device_->EnableLight(&light, 1));
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_LIGHTING), 1u);
  ASSERT_EQ(rec->lights.size(), 2u);
  EXPECT_EQ(rec->lights[0].dltType, D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(rec->lights[0].dvDirection.y, -1.0f);  // Direct3D's y is the engine's z
  EXPECT_FLOAT_EQ(rec->lights[0].dcvDiffuse.a, 1.0f);
  device_->DisableLight(&light, 1);
  EXPECT_TRUE(c->GetRenderFlag(VQRENDER_LIGHTING));
  device_->DisableLight(&light, 0);
  EXPECT_FALSE(c->GetRenderFlag(VQRENDER_LIGHTING));
  device_->DisableLight(&light, 0);  // more than were enabled
  EXPECT_FALSE(c->GetRenderFlag(VQRENDER_LIGHTING));
  EXPECT_EQ(c->m_lightCount, 0u);
  EXPECT_FALSE(device_->EnableLight(&light, 8));
}

TEST_F(D3DRender, FogIsLinearFromStartToEndAndCounted) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  VQFogNode fog;
  fog.m_colour = VQColor(0.5f, 0.6f, 0.7f, 1.0f);
  fog.m_start = 50;
  fog.m_end = 400;
  ASSERT_TRUE(device_->FogOn(&fog));
  ASSERT_TRUE(device_->FogOn(&fog));
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_FOGENABLE), 1u);
  uint32_t start = 0, colour = 0;
  for (const auto& [s, v] : rec->states) {
    if (s == D3DRENDERSTATE_FOGSTART) start = v;
    if (s == D3DRENDERSTATE_FOGCOLOR) colour = v;
  }
  float f;
  std::memcpy(&f, &start, 4);
  EXPECT_FLOAT_EQ(f, 50.0f);
  EXPECT_EQ(colour, 0xFF7F99B2u);
  device_->FogOff(&fog);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_FOGENABLE), 1u);
  device_->FogOff(&fog);
  EXPECT_EQ(rec->states.back(), std::make_pair(D3DRENDERSTATE_FOGENABLE, 0u));
}

TEST_F(D3DRender, AlternatingMaterialsDrawOneRunPerChange) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  VQMattable* table = Table(2);
  VQMesh* strided = Mesh({0, 1, 1, 0, 0, 0});
  ASSERT_TRUE(c->MakeCurrent());
  device_->DrawMesh(strided, reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
  EXPECT_EQ(rec->indexCounts, (std::vector<uint32_t>{3, 6, 9}));
  // Prepared: the vertex-buffer record has the same runs.
  rec->Reset();
  VQMesh* prepared = Mesh({1, 0, 1});
  device_->PrepareMesh(prepared, 0);
  VQD3DMeshBuffer* record = device_->BufferOf(prepared);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_runCount, 3u);
  EXPECT_EQ(record->m_fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  device_->DrawMesh(prepared, reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
  EXPECT_EQ(rec->indexCounts, (std::vector<uint32_t>{3, 3, 3}));
  c->End();
  // A mesh deleted takes its record with it.
  const uint32_t buffers = device_->m_liveVertexBuffers;
  device_->DeleteMesh(prepared);
  meshes_.erase(std::find(meshes_.begin(), meshes_.end(), prepared));
  EXPECT_EQ(device_->m_liveVertexBuffers, buffers - 1);
}

TEST_F(D3DRender, VertexColoursGiveEmittedLightWhenTheMeshAsksAndFeedDiffuseStages) {
  VQD3DCanvas* c = Canvas();
  VQMattable* table = Table(1);
  ASSERT_TRUE(c->MakeCurrent());
  // Meshes with vertex colours: the emissive source follows the mesh's flag.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, D3DMCS_MATERIAL},
                                                 {VQD3DMESH_EMISSIVE_COLOURS, D3DMCS_COLOR1}};
  for (const auto& [flags, source] : cases) {
    VQMesh* mesh = Mesh({0}, true);
    mesh->m_flags |= flags;
    device_->DrawMesh(mesh, reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
    EXPECT_EQ(c->m_rs[D3DRENDERSTATE_COLORVERTEX], 1u) << flags;
    EXPECT_EQ(c->m_rs[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE], source) << flags;
  }
  // A stage combining its texture with the diffuse colour asks for vertex colours.
  device_->DrawMesh(Mesh({0}), reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
  EXPECT_EQ(c->m_rs[D3DRENDERSTATE_COLORVERTEX], 0u);
  VQTexture* t = Texture(8, 8);
  VQMaterial* m = table->m_slots[0];
  m->m_stageCount = 1;
  m->m_stages[0].m_operation = 4;  // modulate
  m->m_stages[0].m_texture = t;
  m->m_stages[0].m_settings[1] = 3;  // texture
  m->m_stages[0].m_settings[2] = 2;  // diffuse
  c->ApplyMaterial(m, 0, 1);
  EXPECT_EQ(c->m_rs[D3DRENDERSTATE_COLORVERTEX], 1u);
  c->End();
  t->Release();
}

// Lit, with no light and a black material: only emitted light shows. A mesh whose vertex
// colours are emitted light is drawn in them, with their alpha (blended over the blue
// background), and the material's own emission is left out; without the flag the same mesh
// stays black.
TEST_F(D3DRender, EmissiveVertexColoursShineWithoutLight) {
  struct Case {
    uint32_t flags, colour;  // colour as Direct3D packs it: alpha, red, green, blue
    VQColor emission;
    int rgb[3];
  };
  const Case cases[] = {
      {VQD3DMESH_EMISSIVE_COLOURS, 0xFFFF0000u, VQColor(0, 0, 0, 1), {255, 0, 0}},
      {0, 0xFFFF0000u, VQColor(0, 0, 0, 1), {0, 0, 0}},
      {VQD3DMESH_EMISSIVE_COLOURS, 0x80FF0000u, VQColor(0, 0, 0, 1), {128, 0, 127}},
      {VQD3DMESH_EMISSIVE_COLOURS, 0xFFFF0000u, VQColor(0, 1, 0, 1), {255, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.flags << " " << std::hex << k.colour);
    VQD3DCanvas* c = Canvas(16, 16);
    auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 16, 16));
    ASSERT_TRUE(c->MakeCurrent());
    ASSERT_TRUE(all->Begin());
    all->m_clearColour = VQColor(0, 0, 1, 1);
    all->Clear(0);
    VQMattable* table = Table(1);
    VQMaterial* m = table->m_slots[0];
    m->m_diffuse = m->m_ambient = m->m_specular = VQColor(0, 0, 0, 1);
    m->m_emission = k.emission;
    m->m_srcBlend = VQBLEND_SRC_ALPHA;
    m->m_dstBlend = VQBLEND_INV_SRC_ALPHA;
    // Two triangles, one of each facing, over the whole view at half depth.
    VQMesh* mesh = device_->CreateMesh(6, 2, 0, 1, 1, 0);
    const VQVector corners[3] = {{-1, 0.5f, -1}, {3, 0.5f, -1}, {-1, 0.5f, 3}};
    for (uint16_t i = 0; i < 6; ++i) {
      mesh->m_positions[i] = corners[i < 3 ? i : 5 - i];
      mesh->m_normals[i] = VQVector(0, -1, 0);
      mesh->m_colours[i] = k.colour;
      mesh->m_indices[i] = i;
    }
    mesh->SetMaterialOf(0, 0);
    mesh->SetMaterialOf(1, 0);
    mesh->m_flags |= k.flags;
    meshes_.push_back(mesh);
    c->SetRenderFlag(VQRENDER_LIGHTING, true);
    device_->DrawMesh(mesh, reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
    c->End();
    int rgb[3];
    BackPixel(c, 8, 8, rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], k.rgb[i], 2) << "channel " << i;
  }
}

// A mesh writes depth unless it asks not to (translucent puffs, whose clear corners would
// otherwise hide what is drawn behind them later); depth testing has its own flag.
TEST_F(D3DRender, MeshesWriteAndTestDepthAsTheirFlagsSay) {
  VQD3DCanvas* c = Canvas();
  VQMattable* table = Table(1);
  ASSERT_TRUE(c->MakeCurrent());
  struct Case {
    uint32_t flags, write, test;
  };
  const Case cases[] = {{0, 1, 1},
                        {VQD3DMESH_NO_DEPTH_WRITE, 0, 1},
                        {VQD3DMESH_NO_DEPTH_TEST, 1, 0},
                        {VQD3DMESH_NO_DEPTH_WRITE | VQD3DMESH_NO_DEPTH_TEST, 0, 0}};
  for (const Case& k : cases) {
    VQMesh* mesh = Mesh({0});
    mesh->m_flags |= k.flags;
    device_->DrawMesh(mesh, reinterpret_cast<uintptr_t>(table), 0, 0, 0, 0, 0);
    EXPECT_EQ(c->m_rs[D3DRENDERSTATE_ZWRITEENABLE], k.write) << k.flags;
    EXPECT_EQ(c->m_rs[D3DRENDERSTATE_ZENABLE], k.test) << k.flags;
  }
  c->End();
}

TEST_F(D3DRender, ViewportBeginLeavesLightsAndFogToTheScene) {
  VQD3DCanvas* c = Canvas();
  auto* v = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 64, 48));
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(c->MakeCurrent());
  VQLightNode light;
  VQFogNode fog;
  ASSERT_TRUE(device_->EnableLight(&light, 0));
  ASSERT_TRUE(device_->FogOn(&fog));
  RecordingDevice* rec = Record(c);
  ASSERT_TRUE(v->Begin());
  EXPECT_TRUE(c->GetRenderFlag(VQRENDER_LIGHTING));
  EXPECT_EQ(c->m_lightCount, 1u);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_FOGENABLE), 0u);
  EXPECT_EQ(rec->Count(D3DRENDERSTATE_LIGHTING), 0u);
  device_->FogOff(&fog);
  device_->DisableLight(&light, 0);
  EXPECT_FALSE(c->GetRenderFlag(VQRENDER_LIGHTING));
  c->End();
}

TEST_F(D3DRender, PlainWireframeDrawsWithoutMaterialsOrTextures) {
  VQD3DCanvas* c = Canvas();
  RecordingDevice* rec = Record(c);
  device_->SetFillMode(VQFILL_WIREFRAME);
  EXPECT_EQ(rec->states.front(),
            std::make_pair(D3DRENDERSTATE_FILLMODE, uint32_t(D3DFILL_WIREFRAME)));
  EXPECT_TRUE(c->m_plainWireframe);
  rec->Reset();
  VQMattable* table = Table(1);
  table->m_slots[0]->m_diffuse = VQColor(1, 0, 0, 1);
  c->ApplyMaterial(table->m_slots[0], 0, 1);
  EXPECT_EQ(rec->materials, 0u);
  EXPECT_TRUE(rec->textures.empty());
  device_->SetFillMode(VQFILL_SOLID);
  EXPECT_FALSE(c->m_plainWireframe);
  device_->SetFillMode(9);  // nothing
  EXPECT_EQ(rec->states.back(), std::make_pair(D3DRENDERSTATE_FILLMODE, uint32_t(D3DFILL_SOLID)));
}

TEST_F(D3DRender, TextureSizesFollowTheDeviceLimits) {
  host::d3d::options().max_texture_size = 256;
  device_->Close();
  ASSERT_TRUE(device_->Open(kHardware));
  EXPECT_EQ(Texture(8, 8), nullptr);  // no canvas yet: limits unknown
  EXPECT_EQ(g_VQerror, VQERR_NO_CANVAS);
  ASSERT_NE(Canvas(), nullptr);
  VQTexture* t = Texture(300, 200);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_width, 256u);
  EXPECT_EQ(t->m_height, 256u);
  EXPECT_EQ(t->m_imageWidth, 300u);
  t->Release();
  t = Texture(64, 16, VQPF_RGB888, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_width, 32u);
  EXPECT_EQ(t->m_height, 8u);
  t->Release();
  device_->m_squareOnly = true;
  t = Texture(300, 200);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_height, 256u);
  t->Release();
  device_->m_squareOnly = false;
  // 1-5-5-5 sources have no texture format.
  EXPECT_EQ(device_->GetTextureFormatFor(VQPF_ARGB1555), 0u);
  EXPECT_EQ(Texture(8, 8, VQPF_ARGB1555), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_TEXTURE_FORMAT);
  EXPECT_EQ(device_->GetTextureFormatFor(VQPF_RGBA8888), uint32_t(VQPF_BGRA8888));
  EXPECT_EQ(device_->GetTextureFormatFor(VQPF_RGB888), uint32_t(VQPF_BGRX8888));
  EXPECT_EQ(device_->GetTextureFormatFor(VQPF_PAL8), uint32_t(VQPF_PAL8));
  EXPECT_EQ(device_->CreateTexture(nullptr, 4, 4, VQPF_RGB888, nullptr, 0), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_INVALID_ARGUMENT);
}

TEST_F(D3DRender, OnlyAChangeOfMipNeedRebuildsATextureSurface) {
  ASSERT_NE(Canvas(), nullptr);
  auto* t = static_cast<VQD3DTexture*>(Texture(16, 8));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_mipLevels, 1u);
  IDirectDrawSurface7* before = t->m_surface;
  t->SetSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, 0, 0);
  EXPECT_EQ(t->m_surface, before);
  EXPECT_EQ(t->m_sampling >> 8, 0x11u);
  t->SetSampling(0, 0, 0, VQFILTER_LINEAR_MIP_LINEAR);
  EXPECT_NE(t->m_surface, before);
  EXPECT_EQ(t->m_mipLevels, 4u);  // min(log2 16, log2 8) + 1
  t->Release();
}

// A mipmapped texture's surface has the levels the OpenGL device sends for the same picture:
// down to the level whose shorter side is 1, each made from the one above with
// VQpixels_NextMipLevel, so that both devices draw a distant texture alike.
TEST_F(D3DRender, MipLevelsAreThoseTheOpenGLDeviceMakes) {
  ASSERT_NE(Canvas(), nullptr);
  uint32_t seed = 11;
  for (const auto& [width, height] : std::vector<std::pair<uint32_t, uint32_t>>{
           {16, 8}, {8, 32}, {64, 2}, {4, 4}, {2, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (uint8_t& v : pixels) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    auto* t = static_cast<VQD3DTexture*>(
        device_->CreateTexture(pixels.data(), width, height, VQPF_RGB888, nullptr, 0));
    ASSERT_NE(t, nullptr);
    t->SetSampling(0, 0, 0, VQFILTER_LINEAR_MIP_LINEAR);
    EXPECT_EQ(t->m_mipLevels, VQpixels_MipLevelCount(width, height));
    // What the OpenGL device sends: the picture as RGB and each level made from the one above.
    std::vector<uint8_t> expected = pixels;
    uint32_t w = width, h = height, levels = 0;
    IDirectDrawSurface7* level = t->m_surface;
    level->AddRef();
    while (level) {
      DDSURFACEDESC2 desc{};
      desc.dwSize = sizeof desc;
      ASSERT_EQ(level->Lock(nullptr, &desc, DDLOCK_WAIT, 0), DD_OK);
      EXPECT_EQ(desc.dwWidth, w);
      EXPECT_EQ(desc.dwHeight, h);
      std::vector<uint8_t> held(size_t(w) * h * 3);
      VQpixels_ConvertAsRGBA(held.data(), w, VQPF_RGB888, desc.lpSurface,
                             uint32_t(desc.lPitch) / VQPixelFormat_BytesPerPixel(t->m_format),
                             t->m_format, w, h, nullptr);
      level->Unlock(nullptr);
      EXPECT_EQ(held, expected) << "level " << levels;
      ++levels;
      std::vector<uint8_t> next(size_t(std::max(1u, w / 2)) * std::max(1u, h / 2) * 3);
      VQpixels_NextMipLevel(next.data(), expected.data(), w, h, 3);
      expected.swap(next);
      w = std::max(1u, w / 2), h = std::max(1u, h / 2);
      DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
      IDirectDrawSurface7* below = nullptr;
      if (level->GetAttachedSurface(&caps, &below) != DD_OK) below = nullptr;
      level->Release();
      level = below;
    }
    EXPECT_EQ(levels, VQpixels_MipLevelCount(width, height));
    t->Release();
  }
}

TEST_F(D3DRender, PixmapsAreLockedSurfacesInTheirFormat) {
  ASSERT_NE(Canvas(), nullptr);
  VQPixmap* p = device_->CreatePixmap(5, 3, VQPF_BGR888);
  ASSERT_NE(p, nullptr);
  uint32_t pitch = 0;
  auto* px = static_cast<uint8_t*>(p->Lock(&pitch));
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(pitch, 5u);
  px[3 * (2 * pitch + 4) + 2] = 255;  // red at (4, 2)
  float rgba[4];
  p->GetPixel(rgba, 4, 2);
  EXPECT_FLOAT_EQ(rgba[0], 1.0f);
  EXPECT_EQ(device_->CreatePixmap(0, 3, VQPF_BGR888), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_INVALID_ARGUMENT);
  const uint32_t live = device_->m_livePixmaps;
  EXPECT_EQ(device_->DeletePixmap(p), live - 1);
  EXPECT_EQ(device_->GetPixmapFormatFor(VQPF_RGB888), device_->m_screenFormat);
  EXPECT_EQ(device_->CopyPixmap(nullptr), nullptr);
}

TEST_F(D3DRender, ViewportRectanglesAreFlippedToTheTopLeft) {
  VQD3DCanvas* c = Canvas(64, 480);
  RecordingDevice* rec = Record(c);
  auto* whole = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 64, 480));
  auto* lower = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 64, 240));
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->m_d3dViewport.dwY, 240u);
  ASSERT_TRUE(c->MakeCurrent());
  whole->m_clearColour = VQColor(0, 0, 1, 1);
  ASSERT_TRUE(whole->Begin());
  whole->Clear(0);
  ASSERT_EQ(rec->clears.size(), 1u);
  EXPECT_EQ(rec->clears[0].first, 0u);  // the whole canvas: no rectangle
  lower->m_clearColour = VQColor(1, 0, 0, 1);
  ASSERT_TRUE(lower->Begin());
  lower->Clear(0);
  ASSERT_EQ(rec->clears.size(), 2u);
  EXPECT_EQ(rec->clears[1].second.y1, 240);
  EXPECT_EQ(rec->clears[1].second.y2, 480);
  c->End();
  int rgb[3];
  BackPixel(c, 5, 239, rgb);
  EXPECT_EQ(rgb[2], 255);
  BackPixel(c, 5, 240, rgb);
  EXPECT_EQ(rgb[0], 255);
  BackPixel(c, 5, 479, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_TRUE(lower->SetRect(0, 240, 64, 240));
  EXPECT_EQ(lower->m_d3dViewport.dwY, 0u);
}

TEST_F(D3DRender, GrabRectReadsTheFrameBottomRowFirst) {
  VQD3DCanvas* c = Canvas(32, 16);
  VQViewport* v = c->CreateViewport(0, 0, 32, 8);  // the lower half
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(c->MakeCurrent());
  auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 16));
  all->m_clearColour = VQColor(0, 0, 0, 1);
  all->Clear(0);
  v->m_clearColour = VQColor(0, 1, 0, 1);
  v->Clear(0);
  c->End();
  VQPixmap* p = c->GrabRect(-4, 0, 40, 16);  // clamped to the canvas
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_width, 32u);
  EXPECT_EQ(p->m_format, uint32_t(VQPF_BGR888));
  EXPECT_EQ(p->m_bottomUp, 1u);
  uint32_t pitch = 0;
  const auto* px = static_cast<const uint8_t*>(p->Lock(&pitch));
  EXPECT_EQ(px[1], 255);                           // row 0: the bottom, green
  EXPECT_EQ(px[3 * (size_t(15) * pitch) + 1], 0);  // row 15: the top, black
  device_->DeletePixmap(p);
  EXPECT_EQ(c->GrabRect(40, 0, 5, 5), nullptr);
}

// The canvas's grab (the game's screenshot): a new device pixmap of the whole frame in the
// back buffer's own format, counted with the device's pixmaps: 32 bits on a 32-bit desktop,
// 5-6-5 on a 16-bit full screen; its rows in the pixmap's order (the top row first).
TEST_F(D3DRender, GrabGivesTheWholeFrameInTheBackBuffersFormat) {
  struct Case {
    uint32_t mode, bits, format;
  } cases[] = {{2, 0, VQPF_BGRX8888}, {1, 16, VQPF_RGB565}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " bits " << k.bits);
    auto* c = static_cast<VQD3DCanvas*>(device_->CreateCanvas(k.mode, 0, 32, 16, k.bits, 2));
    ASSERT_NE(c, nullptr) << g_VQerror;
    ASSERT_EQ(c->m_backFormat, k.format);
    auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 16));
    VQViewport* lower = c->CreateViewport(0, 0, 32, 8);
    ASSERT_TRUE(c->MakeCurrent());
    ASSERT_TRUE(all->Begin());
    all->m_clearColour = VQColor(0, 0, 0, 1);
    all->Clear(0);
    ASSERT_TRUE(lower->Begin());
    lower->m_clearColour = VQColor(0, 1, 0, 1);
    lower->Clear(0);
    c->End();
    const uint32_t pixmaps = device_->m_livePixmaps;
    VQPixmap* p = c->Grab(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(device_->m_livePixmaps, pixmaps + 1);
    EXPECT_EQ(p->m_width, 32u);
    EXPECT_EQ(p->m_height, 16u);
    EXPECT_EQ(p->m_format, k.format);
    EXPECT_EQ(p->m_bottomUp, 0u);
    float top[4], bottom[4];
    p->GetPixel(top, 5, 0);
    p->GetPixel(bottom, 5, 15);
    EXPECT_LT(top[1], 0.1f) << "row 0: the top, black";
    EXPECT_GT(bottom[1], 0.9f) << "row 15: the bottom, green";
    EXPECT_LT(bottom[0], 0.1f);
    device_->DeletePixmap(p);
    EXPECT_EQ(device_->m_livePixmaps, pixmaps);
    device_->DestroyCanvas(c, 1);
  }
}

TEST_F(D3DRender, TexturesAndMeshesCanBeMadeOnALoaderThreadWhileFramesAreDrawn) {
  VQD3DCanvas* c = Canvas(32, 32);
  VQViewport* v = c->CreateViewport(0, 0, 32, 32);
  VQCamera camera;
  camera.SetPosition(VQVector(0, -10, 0));
  v->SetCamera(&camera);
  v->m_active = 1;
  c->Show(true);
  std::vector<VQTexture*> textures;
  std::vector<VQMesh*> meshes;
  std::thread loader([&] {
    std::vector<uint8_t> pixels(16 * 16 * 3, 90);
    for (int i = 0; i < 40; ++i) {
      textures.push_back(device_->CreateTexture(pixels.data(), 16, 16, VQPF_RGB888, nullptr, 0));
      VQMesh* m = device_->CreateMesh(3, 1, 0, 1, 0, 1);
      for (uint16_t k = 0; k < 3; ++k) m->m_indices[k] = k;
      device_->PrepareMesh(m, 0);
      meshes.push_back(m);
    }
  });
  for (int frame = 0; frame < 20; ++frame) {
    device_->RenderAll();
    device_->PresentAll();
  }
  loader.join();
  for (VQTexture* t : textures) {
    ASSERT_NE(t, nullptr);
    t->Release();
  }
  for (VQMesh* m : meshes) {
    EXPECT_NE(device_->BufferOf(m), nullptr);
    device_->DeleteMesh(m);
  }
  v->SetCamera(nullptr);
}

// Sprites held back on the drawing thread stay its own while the race loader fills a texture:
// the loader neither draws them (the drawing context is not its to use) nor drops them.
TEST_F(D3DRender, ATextureFilledOnTheLoaderThreadLeavesTheHeldSpritesToTheDrawingThread) {
  VQD3DCanvas* c = BlackCanvasIn2D();
  VQTexture* t = RedTexture();
  ASSERT_NE(t, nullptr);
  auto sprite = std::make_unique<VQImageRef>(t);
  c->BlitImage(sprite.get(), 2, 2, 0, 0);
  const uint32_t held = device_->m_pendingQuads;
  ASSERT_GT(held, 0u);
  VQTexture* loaded = nullptr;
  std::thread loader([&] {
    std::vector<uint8_t> grey(16 * 16 * 3, 90);
    loaded = device_->CreateTexture(grey.data(), 16, 16, VQPF_RGB888, nullptr, 0);
  });
  loader.join();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(device_->m_pendingQuads, held);
  EXPECT_EQ(device_->m_pendingCanvas, c);
  c->End();
  int rgb[3];
  BackPixel(c, 5, 32 - 1 - 5, rgb);  // the sprite, drawn by this thread
  EXPECT_GT(rgb[0], 200);
  loaded->Release();
  sprite.reset();
  t->Release();
}

// Every canvas pixel of a sprite drawn at its own size shows one texel: a glyph's edge
// columns keep their colour, with no seam from the neighbouring texels.
TEST_F(D3DRender, SpriteTexelsLandOnCanvasPixelsWithoutSeams) {
  VQD3DCanvas* c = Canvas(32, 32);
  auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 32));
  ASSERT_TRUE(c->MakeCurrent());
  ASSERT_TRUE(all->Begin());
  all->m_clearColour = VQColor(0, 0, 0, 1);
  all->Clear(0);
  c->Begin2D();
  // Columns red, green, blue, white; linear filtering, as text is drawn.
  const uint8_t columns[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> px(4 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) px[3 * (4 * y + x) + k] = columns[x][k];
  VQTexture* t = device_->CreateTexture(px.data(), 4, 4, VQPF_RGB888, nullptr, 0);
  ASSERT_NE(t, nullptr);
  t->SetSampling(VQWRAP_REPEAT, VQWRAP_REPEAT, VQFILTER_LINEAR, VQFILTER_LINEAR);
  auto sprite = std::make_unique<VQImageRef>(t);
  c->BlitImage(sprite.get(), 8, 8, 0, 0);
  // The middle two columns again, as a piece of a sheet (a glyph) at (20, 8).
  const int32_t dx = 20, dy = 8, sx = 1, sy = 0, w = 2, h = 4;
  c->BlitImageRects(sprite.get(), 1, &dx, &dy, &sx, &sy, &w, &h);
  c->End();
  int rgb[3];
  for (int column = 0; column < 4; ++column)
    for (int row = 8; row < 12; ++row) {
      SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
      BackPixel(c, uint32_t(8 + column), uint32_t(32 - 1 - row), rgb);
      EXPECT_EQ(rgb[0], columns[column][0]);
      EXPECT_EQ(rgb[1], columns[column][1]);
      EXPECT_EQ(rgb[2], columns[column][2]);
    }
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(testing::Message() << "piece column " << column);
    BackPixel(c, uint32_t(20 + column), uint32_t(32 - 1 - 9), rgb);
    EXPECT_EQ(rgb[0], columns[column + 1][0]);
    EXPECT_EQ(rgb[1], columns[column + 1][1]);
    EXPECT_EQ(rgb[2], columns[column + 1][2]);
  }
  BackPixel(c, 22, 32 - 1 - 9, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);  // nothing beside the piece
  sprite.reset();
  t->Release();
}

// A single image blit takes the turn and flip options, and in mode 1 is cut to the top of the
// clip-rectangle stack with its texture in proportion.
TEST_F(D3DRender, SpriteOptionsTurnAndFlipAndModeOneClips) {
  VQD3DCanvas* c = Canvas(32, 32);
  auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 32));
  // Quadrants of 4 x 4 texels (bottom row first): red, green / white, blue.
  enum { R, G, B, W, K };
  const uint8_t rgb[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
  std::vector<uint8_t> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int q = y < 4 ? (x < 4 ? R : G) : (x < 4 ? W : B);
      px.insert(px.end(), rgb[q], rgb[q] + 3);
    }
  VQTexture* t = device_->CreateTexture(px.data(), 8, 8, VQPF_RGB888, nullptr, 0);
  ASSERT_NE(t, nullptr);
  t->SetSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_NEAREST, VQFILTER_NEAREST);
  auto sprite = std::make_unique<VQImageRef>(t);
  // Per option, the colours at the bottom left, bottom right, top right and top left.
  const struct {
    uint32_t option;
    int corners[4];
  } cases[] = {{0, {R, G, B, W}}, {1, {G, B, W, R}}, {2, {G, R, W, B}}, {3, {W, B, G, R}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "option " << k.option);
    ASSERT_TRUE(c->MakeCurrent());
    ASSERT_TRUE(all->Begin());
    all->m_clearColour = VQColor(0, 0, 0, 1);
    all->Clear(0);
    c->Begin2D();
    c->BlitImage(sprite.get(), 8, 8, 0, k.option);
    c->End();
    const int at[4][2] = {{10, 10}, {14, 10}, {14, 14}, {10, 14}};
    for (int i = 0; i < 4; ++i) {
      int got[3];
      BackPixel(c, uint32_t(at[i][0]), uint32_t(32 - 1 - at[i][1]), got);
      EXPECT_EQ(got[0], rgb[k.corners[i]][0]) << "corner " << i;
      EXPECT_EQ(got[1], rgb[k.corners[i]][1]) << "corner " << i;
      EXPECT_EQ(got[2], rgb[k.corners[i]][2]) << "corner " << i;
    }
  }
  // Mode 1 under a clip rectangle holding the left half: the right half stays clear.
  ASSERT_TRUE(c->MakeCurrent());
  ASSERT_TRUE(all->Begin());
  all->Clear(0);
  c->Begin2D();
  ASSERT_TRUE(VQclip_Push(0, 0, 11, 31));
  c->BlitImage(sprite.get(), 8, 8, 1, 0);
  VQclip_Pop();
  c->End();
  const struct {
    int x, y, colour;
  } clipped[] = {{10, 10, R}, {10, 14, W}, {13, 10, K}, {14, 14, K}};
  for (const auto& k : clipped) {
    int got[3];
    BackPixel(c, uint32_t(k.x), uint32_t(32 - 1 - k.y), got);
    EXPECT_EQ(got[0], rgb[k.colour][0]) << k.x << "," << k.y;
    EXPECT_EQ(got[1], rgb[k.colour][1]) << k.x << "," << k.y;
    EXPECT_EQ(got[2], rgb[k.colour][2]) << k.x << "," << k.y;
  }
  sprite.reset();
  t->Release();
}

TEST_F(D3DRender, SpritesAndPixmapsDrawInCanvasPixelsFromTheBottomLeft) {
  VQD3DCanvas* c = BlackCanvasIn2D();
  // A red 8 x 8 texture at (2, 2) and a green pixmap at (20, 20).
  VQTexture* t = RedTexture();
  ASSERT_NE(t, nullptr);
  auto sprite = std::make_unique<VQImageRef>(t);  // one more reference while it lives
  c->BlitImage(sprite.get(), 2, 2, 0, 0);
  EXPECT_GT(device_->m_sharedNext, 0u);  // through the shared vertex buffer
  VQPixmap* p = device_->CreatePixmap(4, 4, VQPF_BGR888);
  ASSERT_NE(p, nullptr);
  auto* px = static_cast<uint8_t*>(p->Lock(nullptr));
  for (int i = 0; i < 16; ++i) px[3 * i + 1] = 255;
  VQImageRef image(p);
  c->BlitImage(&image, 20, 20, 0, 0);
  c->BlitImage(&image, 40, 0, 0, 0);  // wholly right of the canvas: nothing
  // An immediate quad with vertex colours over the top-left corner.
  const float quad[12] = {0, 28, 1, 4, 28, 1, 4, 32, 1, 0, 32, 1};
  const uint32_t blue[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
  device_->DrawQuad(quad, blue, nullptr, nullptr);
  c->End();
  EXPECT_TRUE(device_->m_sharedDiscard);  // the next scene starts the buffer afresh
  int rgb[3];
  BackPixel(c, 5, 32 - 1 - 5, rgb);  // inside the sprite (rows counted from the top here)
  EXPECT_GT(rgb[0], 200);
  BackPixel(c, 21, 32 - 1 - 21, rgb);
  EXPECT_EQ(rgb[1], 255);
  BackPixel(c, 2, 1, rgb);
  EXPECT_GT(rgb[2], 200);
  BackPixel(c, 15, 15, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  device_->DeletePixmap(p);
  sprite.reset();
  t->Release();
}

// A picture whose sides are no powers of two (a font sheet of 650 x 11, say) lies rescaled on
// its surface: its pixels are still read at their own places, and a whole blit or a piece (a
// glyph) shows the picture's own pixels.
TEST_F(D3DRender, PicturesOfOtherSidesKeepTheirPixelsInPlace) {
  VQD3DCanvas* c = Canvas(32, 32);
  auto* all = static_cast<VQD3DViewport*>(c->CreateViewport(0, 0, 32, 32));
  ASSERT_TRUE(c->MakeCurrent());
  ASSERT_TRUE(all->Begin());
  all->m_clearColour = VQColor(0, 0, 0, 1);
  all->Clear(0);
  c->Begin2D();
  // Five columns (red, green, blue, white, grey) of three rows.
  const uint8_t columns[5][3] = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}};
  std::vector<uint8_t> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) px.insert(px.end(), columns[x], columns[x] + 3);
  VQTexture* t = device_->CreateTexture(px.data(), 5, 3, VQPF_RGB888, nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_width, 8u);  // the surface's sides
  EXPECT_EQ(t->m_imageWidth, 5u);
  t->SetSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_NEAREST, VQFILTER_NEAREST);
  auto sprite = std::make_unique<VQImageRef>(t);
  float rgba[4];
  for (uint32_t x = 0; x < 5; ++x) {
    sprite->GetPixel(rgba, x, 1);
    EXPECT_EQ(int(rgba[0] * 255.0f + 0.5f), columns[x][0]) << "column " << x;
    EXPECT_EQ(int(rgba[1] * 255.0f + 0.5f), columns[x][1]) << "column " << x;
  }
  c->BlitImage(sprite.get(), 4, 4, 0, 0);
  const int32_t dx = 20, dy = 4, sx = 3, sy = 0, w = 2, h = 3;  // white and grey
  c->BlitImageRects(sprite.get(), 1, &dx, &dy, &sx, &sy, &w, &h);
  c->End();
  int rgb[3];
  for (int x = 0; x < 5; ++x) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    BackPixel(c, uint32_t(4 + x), uint32_t(32 - 1 - 5), rgb);
    EXPECT_NEAR(rgb[0], columns[x][0], 2);
    EXPECT_NEAR(rgb[1], columns[x][1], 2);
    EXPECT_NEAR(rgb[2], columns[x][2], 2);
  }
  BackPixel(c, 20, 32 - 1 - 5, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
  BackPixel(c, 21, 32 - 1 - 5, rgb);
  EXPECT_NEAR(rgb[0], 128, 2);
  BackPixel(c, 22, 32 - 1 - 5, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  sprite.reset();
  t->Release();
}
