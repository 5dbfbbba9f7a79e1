// Cars built from the generated data: placement on the ground, driving through the gears,
// controls and lights, computer cars, and the failures of incomplete car data.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "car_fixture.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"

namespace fs = std::filesystem;

namespace {

// Elements 12 and 13 are read as x and y further down, so element 14 is the z of the node's
// translation.
float WheelZ(const Car& car, int w) { return car.GetWheelNodeMatrix(w)->m[14]; }

// Every class is built twice, once as a human car and once as a computer car, and left to settle
// for 1.5 seconds before its wheels, body, tilt and speed are checked.
TEST_F(CarWorld, EveryClassStandsOnItsWheelsWithTheBodyAbove) {
  for (const char* cls : kCarClasses) {
    for (bool computer : {false, true}) {
      SCOPED_TRACE(std::string(cls) + (computer ? " computer" : " human"));
      Car car;
      ASSERT_TRUE(MakeCar(car, cls, computer)) << car.GetError();
      Run(1.5f);
      for (int w = 0; w < 4; ++w) {
        // The allowed band is 0.4 ± 0.12, so each wheel centre must sit between 0.28 and 0.52
        // above the ground.
        EXPECT_NEAR(WheelZ(car, w), 0.4f, 0.12f) << "wheel " << w << " rests on the ground";
      }
      const VQMatrix* body = car.GetBodyMatrix();
      EXPECT_GT(body->m[14], -0.05f) << "the body frame sits on the ground line";
      EXPECT_LT(body->m[14], 0.3f);
      EXPECT_GT(car.GetUpAxisZ(), 0.99f) << "upright";
      EXPECT_LT(car.GetSpeed(), 0.3f) << "at rest";
      // Each pass detaches its car before the next pass builds another one on the same ground.
      car.Detach();
    }
  }
}

// Runs 60 * 45 = 2700 steps of 1/60 s at full throttle; body heights are recorded only after frame
// 60, so the first second of settling does not count toward the lowest and highest z.
TEST_F(CarWorld, AutomaticGearboxDrivesThroughEveryGearAndKeepsToTheGround) {
  for (const char* cls : {"sport", "junior_std"}) {
    SCOPED_TRACE(cls);
    Car car;
    ASSERT_TRUE(MakeCar(car, cls)) << car.GetError();
    int32_t highest = 0;
    float lowestZ = 1e9f, highestZ = -1e9f;
    for (int frame = 0; frame < 60 * 45; ++frame) {
      car.SetThrottle(1.0f);
      m_ground->Step(1.0f / 60.0f);
      highest = std::max(highest, car.GetGear());
      if (frame > 60) {
        lowestZ = std::min(lowestZ, car.GetBodyMatrix()->m[14]);
        highestZ = std::max(highestZ, car.GetBodyMatrix()->m[14]);
      }
    }
    // The top gear index is the gear count plus one, the same top the gear-request test computes.
    EXPECT_EQ(highest, car.GetGearCount() + 1) << "top gear reached";
    EXPECT_GT(car.GetSpeed(), 35.0f);
    EXPECT_GT(car.GetUpAxisZ(), 0.98f);
    EXPECT_GT(lowestZ, -0.1f);
    EXPECT_LT(highestZ, 0.35f) << "the car never leaves the ground";
    // Braking to a stop goes back down to first gear or neutral.
    for (int frame = 0; frame < 60 * 15; ++frame) {
      // Throttle is released and the brake held fully for 15 seconds (900 steps) before the speed
      // and gear are read.
      car.SetThrottle(0.0f);
      car.SetBrake(1.0f);
      m_ground->Step(1.0f / 60.0f);
    }
    EXPECT_LT(car.GetSpeed(), 1.0f);
    EXPECT_LE(car.GetGear(), CAR_GEAR_FIRST);
  }
}

TEST_F(CarWorld, SteeringTurnsTheCar) {
  Car car;
  ASSERT_TRUE(MakeCar(car, "street")) << car.GetError();
  // Six seconds straight at full throttle build speed, then six seconds at 0.3 throttle with full
  // lock turn the car.
  for (int frame = 0; frame < 60 * 12; ++frame) {
    car.SetThrottle(frame < 60 * 6 ? 1.0f : 0.3f);
    car.SetSteering(frame < 60 * 6 ? 0.0f : 1.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  const VQVector p = car.GetPosition();
  EXPECT_GT(std::fabs(p.x), 5.0f) << "full right lock leaves the straight line";
  // The sign check fixes the convention that positive steering moves the car toward +x.
  EXPECT_GT(p.x, 0.0f) << "steering +1 turns right (+x)";
  EXPECT_GT(car.GetUpAxisZ(), 0.95f);
}

TEST_F(CarWorld, GearRequestsOutsideTheRangeAreIgnored) {
  Car car;
  // Built with the same fourth MakeCar argument as the player test that drives a manual gearbox.
  ASSERT_TRUE(MakeCar(car, "rookie", false, true)) << car.GetError();
  const int32_t top = car.GetGearCount() + 1;
  car.SelectGear(3);
  EXPECT_EQ(car.GetGear(), 3);
  // From gear 3, a request for top + 1, a request for -1 and a shift of 0 must each leave the gear
  // at 3.
  car.SelectGear(top + 1);
  EXPECT_EQ(car.GetGear(), 3);
  car.SelectGear(-1);
  EXPECT_EQ(car.GetGear(), 3);
  car.ShiftGear(0);
  EXPECT_EQ(car.GetGear(), 3);
  car.SelectGear(top);
  // Shifting up from the top gear keeps the top gear rather than wrapping.
  car.ShiftGear(1);
  EXPECT_EQ(car.GetGear(), top);
  // Index 0 selects reverse.
  car.SelectGear(0);
  EXPECT_EQ(car.GetGear(), CAR_GEAR_REVERSE);
  EXPECT_EQ(car.GetModel()->GetGear(), CAR_GEAR_REVERSE) << "the index goes unchanged to the model";
  car.ShiftGear(-1);
  EXPECT_EQ(car.GetGear(), CAR_GEAR_REVERSE);
  // Two steps up from reverse reach first gear, and one step down from reverse stays in reverse.
  car.ShiftGear(2);
  EXPECT_EQ(car.GetGear(), CAR_GEAR_FIRST);
}

TEST_F(CarWorld, BrakeLightsFromATenthAndHeadLightsToggle) {
  Car car;
  ASSERT_TRUE(MakeCar(car, "gt")) << car.GetError();
  ASSERT_TRUE(car.HasBrakeLights());
  // The threshold is inclusive at exactly 0.1: 0.099 leaves the lights off, while 0.1 turns them
  // on and is stored unchanged.
  car.SetBrake(0.099f);
  EXPECT_FALSE(car.AreBrakeLightsOn());
  car.SetBrake(0.1f);
  EXPECT_TRUE(car.AreBrakeLightsOn());
  EXPECT_FLOAT_EQ(car.GetBrake(), 0.1f);
  car.SetBrake(0.0f);
  EXPECT_FALSE(car.AreBrakeLightsOn());
  ASSERT_TRUE(car.HasHeadLights());
  EXPECT_FALSE(car.AreHeadLightsOn());
  // Each toggle flips the headlights; the left and right light nodes follow through their enabled
  // flags.
  car.ToggleHeadLights();
  EXPECT_TRUE(car.AreHeadLightsOn());
  EXPECT_TRUE(car.FindNode("m_light_lf")->m_enabled);
  car.ToggleHeadLights();
  EXPECT_FALSE(car.FindNode("m_light_rf")->m_enabled);
}

TEST_F(CarWorld, ComputerCarUsesTheSimplerModelWithoutHornOrTyreSmoke) {
  Car car;
  // The third MakeCar argument asks for a computer car, which gets model type 1 and is not full
  // rate, while the human car built below gets type 2.
  ASSERT_TRUE(MakeCar(car, "touring", true)) << car.GetError();
  EXPECT_EQ(car.GetModel()->GetModelType(), 1u);
  EXPECT_FALSE(car.GetModel()->IsFullRate());
  // A horn request on a computer car is ignored.
  car.SetHorn(true);
  EXPECT_FALSE(car.IsHornOn());
  // Hard acceleration: a half-rate car reports no slip and no smoke.
  for (int frame = 0; frame < 120; ++frame) {
    car.SetThrottle(1.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  // After two seconds of full throttle, every wheel must still report zero smoke and zero slip.
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(car.GetTyreSmokeRate(w), 0.0f);
    EXPECT_EQ(car.GetWheelSlip(w), 0.0f);
  }
  Car human;
  CarSetup setup;
  setup.carName = "touring";
  // The human car gets its own start 10 along x while the computer car is still in the world.
  setup.position = VQVector(10, 0, 0);
  ASSERT_TRUE(human.Create(m_catalog.get(), m_ground.get(), setup));
  EXPECT_EQ(human.GetModel()->GetModelType(), 2u);
}

TEST_F(CarWorld, ResetReturnsToTheStart) {
  Car car;
  ASSERT_TRUE(MakeCar(car, "rally")) << car.GetError();
  const VQVector start = car.GetPosition();
  // Three seconds at full throttle must carry the car more than 3 along y, so the reset has a real
  // distance to undo.
  for (int frame = 0; frame < 180; ++frame) {
    car.SetThrottle(1.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  ASSERT_GT(car.GetPosition().y, start.y + 3.0f);
  // Reset must give neutral, a speed under 0.01, and the start x and y within 1e-4, with the
  // reference position matching the current position.
  car.Reset();
  EXPECT_EQ(car.GetGear(), CAR_GEAR_NEUTRAL);
  EXPECT_LT(car.GetSpeed(), 0.01f);
  EXPECT_NEAR(car.GetReferencePosition().y, car.GetPosition().y, 1e-4f);
  EXPECT_NEAR(car.GetPosition().x, start.x, 1e-4f);
  EXPECT_NEAR(car.GetPosition().y, start.y, 1e-4f);
}

// A data tree with one class whose files the test chooses.
class BrokenCarData : public CarWorld {
 protected:
  // Builds a one-class Data/Cars tree in the temporary folder: copies class_street.bin, copies the
  // high model file only when asked, reads street_2.vqo, destroys the named nodes, writes the
  // edited tree back, and only then builds the catalog, so the catalog sees the edited files.
  void Prepare(bool withModelFile, const char* dropNodes[], int dropCount) {
    const fs::path game = VQ_GAME_DIR;
    fs::create_directories(m_temp.path() / "Data" / "Cars" / "street");
    fs::create_directories(m_temp.path() / "Data" / "Cars" / "default");
    fs::copy_file(game / "Data" / "Cars" / "class_street.bin",
                  m_temp.path() / "Data" / "Cars" / "class_street.bin");
    if (withModelFile)
      fs::copy_file(game / "Data" / "Cars" / "default" / "tolvu_street_high.bin",
                    m_temp.path() / "Data" / "Cars" / "default" / "tolvu_street_high.bin");
    VQNode* root = nullptr;
    const std::string source = (game / "Data" / "Cars" / "street" / "street_2.vqo").string();
    ASSERT_TRUE(VQscene_ReadDatabase(&root, source.c_str(), nullptr, 11, false));
    for (int i = 0; i < dropCount; ++i) {
      VQNode* n = root->FindByName(dropNodes[i]);
      // Every name to drop must exist in the source tree; otherwise the test stops instead of
      // silently testing an intact car.
      ASSERT_NE(n, nullptr) << dropNodes[i];
      VQNode::Destroy(n);
    }
    const std::string target =
        (m_temp.path() / "Data" / "Cars" / "street" / "street_2.vqo").string();
    ASSERT_TRUE(VQscene_WriteDatabase(root, target.c_str(), 11));
    // The edited tree is freed once written; from here on only the file on disk carries the
    // change.
    VQNode::Destroy(root);
    MakeCatalog(m_temp.path().string());
  }
  // The folder is named after the running test, so each test gets its own tree.
  TempFolder m_temp{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(BrokenCarData, CarWithoutLightsOrBrakeLightsStillDrives) {
  // Drops the brake-light, both headlight, engine and shadow nodes; the five names match the count
  // passed to Prepare.
  const char* drop[] = {"m_brakes", "m_light_lf", "m_light_rf", "x_engine", "m_shadow"};
  Prepare(true, drop, 5);
  Car car;
  ASSERT_TRUE(MakeCar(car, "street")) << car.GetError();
  EXPECT_FALSE(car.HasBrakeLights());
  EXPECT_FALSE(car.HasHeadLights());
  // With no light nodes, braking and both headlight calls must leave every light reading off.
  car.SetBrake(1.0f);
  car.ToggleHeadLights();
  car.SetHeadLights(true);
  EXPECT_FALSE(car.AreBrakeLightsOn());
  EXPECT_FALSE(car.AreHeadLightsOn());
  car.SetBrake(0.0f);
  // Four seconds at full throttle must still give more than 3 m/s and more than 3 along y.
  for (int frame = 0; frame < 240; ++frame) {
    car.SetThrottle(1.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  EXPECT_GT(car.GetSpeed(), 3.0f);
  EXPECT_GT(car.GetPosition().y, 3.0f);
}

TEST_F(BrokenCarData, MissingModelDataFileFailsCreationWithItsName) {
  // Without the model file, creation must fail with both the file's kind and its name in the
  // error, and with no model.
  Prepare(false, nullptr, 0);
  Car car;
  EXPECT_FALSE(MakeCar(car, "street"));
  EXPECT_FALSE(car.IsCreated());
  EXPECT_NE(car.GetError().find("TOLVU model file '"), std::string::npos) << car.GetError();
  EXPECT_NE(car.GetError().find("tolvu_street_high.bin' does not exist"), std::string::npos)
      << car.GetError();
  EXPECT_EQ(car.GetModel(), nullptr);
  // These calls on a failed car pass as long as they return.
  car.Update(0.1f, 0.1f);  // a failed car ignores its frames
  car.SetThrottle(1.0f);
}

TEST_F(BrokenCarData, MissingBodyNodeFailsCreation) {
  const char* drop[] = {"m_body"};
  // Without m_body, creation fails with the quoted node name in the error and no root.
  Prepare(true, drop, 1);
  Car car;
  EXPECT_FALSE(MakeCar(car, "street"));
  EXPECT_NE(car.GetError().find("'m_body'"), std::string::npos) << car.GetError();
  EXPECT_EQ(car.GetRoot(), nullptr);
}

TEST_F(CarWorld, UnknownClassFails) {
  Car car;
  CarSetup setup;
  setup.carName = "hovercraft";
  // An unknown class name fails creation, and the error repeats the name.
  EXPECT_FALSE(car.Create(m_catalog.get(), m_ground.get(), setup));
  EXPECT_NE(car.GetError().find("hovercraft"), std::string::npos);
}

}  // namespace

namespace {

// The Program's classes become the catalog's, with their contact material's friction.
TEST(CarCatalogProgram, ClassesAndContactMaterialsFromTheProgram) {
  TempFolder dir("catalog");
  const auto old = fs::current_path();
  // The working directory moves to a temporary folder while the Program exists and is restored at
  // the end, after the global log has been deleted and nulled.
  fs::current_path(dir.path());
  {
    Program program;
    program.m_options.headless = true;
    program.m_materials.resize(2);
    // values[2] becomes the friction divided by 100: 95 gives 0.95 for grippy and 50 gives 0.5 for
    // the last material.
    program.m_materials[0].values[2] = 95;
    program.m_materials[1].values[2] = 50;  // the last one: the default ground
    for (int i = 0; i < 2; ++i) {
      auto* cls = new RacingClass();
      std::snprintf(cls->m_name, sizeof cls->m_name, "%s", i ? "plain" : "grippy");
      // plain asks for 9 gears and is cut to 6, grippy keeps its 4; both ask for 200 spheres,
      // which is bounded to CAR_MAX_SPHERES.
      Record_PutU32(cls->m_record, CLASSREC_GEARS, i ? 9 : 4);
      Record_PutU32(cls->m_record, CARREC_SPHERE_COUNT, 200);
      // plain names no material, so it falls back to the last one in the list.
      cls->m_material = i ? nullptr : &program.m_materials[0];
      program.m_classes[program.m_classCount++] = cls;
    }
    CarCatalog catalog(".", nullptr, nullptr);
    catalog.AddProgramClasses();
    ASSERT_EQ(catalog.GetClassCount(), 2u);
    const CarClassInfo* grippy = catalog.Find("grippy");
    const CarClassInfo* plain = catalog.Find("plain");
    ASSERT_TRUE(grippy && plain);
    EXPECT_EQ(plain->classIndex, 1u);
    EXPECT_EQ(grippy->gears, 4u);
    EXPECT_EQ(plain->gears, 6u) << "at most six gears";
    EXPECT_EQ(grippy->sphereCount, CAR_MAX_SPHERES) << "a sphere count from the file is bounded";
    ASSERT_NE(grippy->material, nullptr);
    EXPECT_FLOAT_EQ(grippy->material->friction, 0.95f);
    EXPECT_FLOAT_EQ(plain->material->friction, 0.5f) << "no material named: the last one";
    EXPECT_GT(plain->material->stiffness, 1000.0f);
    // With no display device the catalog hands out no model.
    EXPECT_EQ(catalog.GetModel(const_cast<CarClassInfo*>(plain), 2), nullptr)
        << "no display device: no model";
  }
  delete g_gameLog;
  g_gameLog = nullptr;
  fs::current_path(old);
}

}  // namespace

namespace {

TEST_F(CarWorld, RainBringsSprayInsteadOfTyreSmoke) {
  m_ground->m_weather.rain = 1;
  m_ground->m_weather.wet = 1;
  m_ground->m_weather.rainLevel = 2;
  m_ground->m_weather.sprayBase = 40.0f;
  m_ground->m_weather.sprayScale = 10.0f;
  Car car;
  ASSERT_TRUE(MakeCar(car, "sport")) << car.GetError();
  // The car first stands for half a second so the zero-spray check is made at rest.
  Run(0.5f);
  EXPECT_EQ(car.GetSprayRate(), 0.0f) << "standing: no spray";
  // Three seconds of full throttle, with full right lock for the last second, before the spray is
  // read.
  for (int frame = 0; frame < 180; ++frame) {
    car.SetThrottle(1.0f);
    car.SetSteering(frame > 120 ? 1.0f : 0.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  // The flat ground is dry in its wetness map (1): spray factor 0, the base rate only.
  EXPECT_FLOAT_EQ(car.GetSprayRate(), 40.0f);
  EXPECT_FLOAT_EQ(car.GetModel()->m_wetness, 1.0f);
  for (int w = 0; w < 4; ++w)
    EXPECT_EQ(car.GetTyreSmokeRate(w), 0.0f) << "no tyre smoke in the rain";
  // One more ground step follows so the spray rate is computed again with the lower effect level,
  // halving 40 to 20.
  m_catalog->m_effectLevel = 1;
  m_ground->Step(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(car.GetSprayRate(), 20.0f) << "half the effects";
}

// The detail level's material words go into the first texture stage of the body's and each
// wheel's first material: at the high level all four of that level's words, at the middle
// level the last three (the first cleared), at the low level the last two.
TEST_F(CarWorld, TheDetailLevelsMaterialWordsGoIntoTheBodysAndWheelsFirstMaterials) {
  // Word k of level L is 10 * (L + 1) + k, so level 0 holds 10 to 13, level 1 holds 20 to 23 and
  // level 2 holds 30 to 33; expected[0] keeps only 12 and 13, so level 0 is the low level.
  for (uint32_t level = 0; level < CAR_DETAIL_LEVELS; ++level)
    for (uint32_t k = 0; k < 4; ++k) m_catalog->m_detailWords[level][k] = 10 * (level + 1) + k;
  const uint32_t expected[3][4] = {{0, 0, 12, 13}, {0, 21, 22, 23}, {30, 31, 32, 33}};
  const char* const parts[5] = {"m_body", "x_whl_lf", "x_whl_rf", "x_whl_lr", "x_whl_rr"};
  for (uint32_t level = 0; level < CAR_DETAIL_LEVELS; ++level) {
    SCOPED_TRACE(level);
    Car car;
    CarSetup setup;
    setup.carName = "touring";
    setup.detail = level;
    ASSERT_TRUE(car.Create(m_catalog.get(), m_ground.get(), setup)) << car.GetError();
    for (const char* part : parts) {
      VQNode* n = car.GetRoot()->FindByName(part);
      ASSERT_NE(n, nullptr) << part;
      // The first geoset at or below the part.
      VQGeosetNode* g = nullptr;
      // The callback returns true to walk past nodes that are not geosets and false once it has
      // stored the first geoset.
      n->Visit(
          [](VQNode* node, void* out) {
            if (node->m_type != VQNODE_GEOSET) return true;
            *static_cast<VQGeosetNode**>(out) = static_cast<VQGeosetNode*>(node);
            return false;
          },
          &g);
      ASSERT_TRUE(g && g->m_table && g->m_table->m_count > 0) << part;
      // Reads the first four settings of texture stage 0 in the first material slot.
      const uint32_t* words = g->m_table->m_slots[0]->m_stages[0].m_settings;
      EXPECT_EQ(std::vector<uint32_t>(words, words + 4),
                std::vector<uint32_t>(expected[level], expected[level] + 4))
          << part;
    }
  }
}

TEST_F(CarWorld, FrozenHeldAndTranslucentCars) {
  Car car;
  ASSERT_TRUE(MakeCar(car, "rookie")) << car.GetError();
  Run(0.5f);
  car.SetFrozen(true);
  // Twelve frozen frames pass the ten-frame limit, and one step after unfreezing enables the model
  // again.
  for (int frame = 0; frame < 12; ++frame) m_ground->Step(1.0f / 60.0f);
  EXPECT_EQ(car.GetModel()->m_enabled, 0) << "frozen for more than 10 frames: the model stops";
  car.SetFrozen(false);
  m_ground->Step(1.0f / 60.0f);
  EXPECT_EQ(car.GetModel()->m_enabled, 1);

  // While held, two seconds of full throttle must leave the body matrix's x and y (elements 12 and
  // 13) unchanged.
  car.HoldPosition(true);
  const float x = car.GetBodyMatrix()->m[12], y = car.GetBodyMatrix()->m[13];
  for (int frame = 0; frame < 120; ++frame) {
    car.SetThrottle(1.0f);
    m_ground->Step(1.0f / 60.0f);
  }
  EXPECT_FLOAT_EQ(car.GetBodyMatrix()->m[12], x);
  EXPECT_FLOAT_EQ(car.GetBodyMatrix()->m[13], y);
  car.HoldPosition(false);

  // Alpha below 1 marks the table as transparent and writes the alpha into the first slot's
  // diffuse colour; setting it back to 1 clears the flag and the destination blend.
  car.SetBodyAlpha(0.4f);
  auto* body = static_cast<VQGeosetNode*>(car.FindNode("m_body"));
  ASSERT_NE(body->m_table, nullptr);
  EXPECT_EQ(body->m_table->m_hasTransparent, 1);
  EXPECT_EQ(body->m_table->m_slots[0]->m_srcBlend, 2u);
  EXPECT_FLOAT_EQ(body->m_table->m_slots[0]->m_diffuse.a, 0.4f);
  car.SetBodyAlpha(1.0f);
  EXPECT_EQ(body->m_table->m_hasTransparent, 0);
  EXPECT_EQ(body->m_table->m_slots[0]->m_dstBlend, 0u);
}

}  // namespace
