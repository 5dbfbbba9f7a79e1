// The weather tables: bounds of the table files, the variant rolls and the pick by odds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QVX/race/CarEnvironment.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/util/VQscramble.h"

namespace {

// Builds a table file in memory: `records` whole records of `recordSize` bytes, named "w0", "w1"
// and so on, followed by `extraBytes` zero bytes that do not make up a whole record.
std::vector<uint8_t> StoredTable(size_t records, size_t recordSize, size_t extraBytes) {
  std::vector<uint8_t> data(records * recordSize + extraBytes, 0);
  for (size_t i = 0; i < records; ++i) {
    const std::string name = "w" + std::to_string(i);
    Record_PutName(data.data() + i * recordSize, 0, 32, name.c_str());
  }
  // The whole buffer, tail included, goes through VQscramble before WeatherTable_Parse reads it.
  VQscramble(data.data(), data.size(), nullptr, 0);
  return data;
}

TEST(WeatherTable, BoundsRecordCountAndDropsPartialRecords) {
  struct Case {
    size_t records, extra, expected;
  } cases[] = {{0, 0, 0}, {3, 0, 3}, {3, RAIN_RECORD_SIZE - 1, 3}, {64, 0, 64}, {70, 5, 64}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = StoredTable(c.records, RAIN_RECORD_SIZE, c.extra);
    WeatherTable table;
    WeatherTable_Parse(data.data(), data.size(), RAIN_RECORD_SIZE, table);
    EXPECT_EQ(table.records.size(), c.expected) << c.records << " records";
    if (c.expected) {
      EXPECT_NE(table.Find("w0"), nullptr);
      // The last kept name must be found, and the next index must be missing. For 70 records that
      // missing name, "w64", is present in the data but cut by the parser.
      EXPECT_NE(table.Find(("w" + std::to_string(c.expected - 1)).c_str()), nullptr);
      EXPECT_EQ(table.Find(("w" + std::to_string(c.expected)).c_str()), nullptr)
          << "cut records are gone";
    }
  }
}

// A track with all five weather slots draws them with the odds 40, 15, 15, 15, 15; a track
// without a slot's variant drops that slot's odds.
TEST(WeatherVariants, TrackVariantsFollowTheFixedOdds) {
  WeatherDatabase db;
  db.m_trackVariants.resize(2);
  for (const char* name : {"clear", "evening", "overcast", "rain", "storm"})
    db.m_trackVariants[0].push_back({name, name});
  // Track 1 has slot 1 with an empty name and no slots 3 or 4. That leaves only the odds 40 and
  // 15, 55 in all.
  db.m_trackVariants[1] = {{"clear", "clear"}, {"", ""}, {"overcast", "overcast"}};
  struct Case {
    uint32_t roll;
    int full, partial;
  } cases[] = {{0, 0, 0},  {39, 0, 0}, {40, 1, 0}, {54, 1, 0},  {55, 2, 0},  {69, 2, 0},
               {72, 3, 0}, {73, 3, 2}, {84, 3, 2}, {85, 4, 2},  {99, 4, 2},  {100, 4, 2},
               {4000000000u, 4, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(db.PickTrackVariant(0, c.roll), c.full) << c.roll;
    EXPECT_EQ(db.PickTrackVariant(1, c.roll), c.partial) << c.roll;
  }
  // Index 2 is past the two tracks filled above.
  EXPECT_EQ(db.PickTrackVariant(2, 10), -1);  // a track without variants
}

TEST(WeatherVariants, PickByOddsStaysInsideTheList) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float two[2] = {0.7f, 0.3f}, quarters[2] = {0.25f, 0.25f}, zeros[3] = {0, 0, 0};
  const float gaps[4] = {0.5f, 0.0f, -1.0f, nan};
  struct Case {
    const float* odds;
    uint32_t count;
    float r;
    uint32_t expected;
  } cases[] = {
      {two, 2, 0.0f, 0},      {two, 2, 0.69f, 0},      {two, 2, 0.71f, 1},  {two, 2, 1.0f, 1},
      {quarters, 2, 1.0f, 1}, {quarters, 2, 0.49f, 0}, {zeros, 3, 0.5f, 0}, {two, 0, 1.0f, 0},
      {nullptr, 4, 1.0f, 0},  {gaps, 4, 1.0f, 0},      {gaps, 4, 0.3f, 0},  {two, 2, 5.0f, 1},
      {two, 2, -3.0f, 0},     {two, 2, nan, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WeatherDatabase_PickByOdds(c.odds, c.count, c.r), c.expected) << c.r;
}

TEST(WeatherRecord, WhatTheCarsRead) {
  uint8_t r[WEATHER_RECORD_SIZE] = {};
  r[WEATHERREC_RAIN_LEVEL] = 2;
  r[WEATHERREC_WET] = 1;
  Record_PutF32(r, WEATHERREC_SPRAY, 40.0f);
  Record_PutF32(r, WEATHERREC_SPRAY + 4, 12.5f);
  CarWeather w;
  WeatherDatabase_CarWeather(r, &w);
  // No rain byte is written, yet the car reads rain as 1.
  EXPECT_EQ(w.rain, 1);
  EXPECT_EQ(w.wet, 1);
  EXPECT_EQ(w.rainLevel, 2);
  EXPECT_EQ(w.sprayBase, 40.0f);
  EXPECT_EQ(w.sprayScale, 12.5f);
  // An out-of-range level and an infinite spray base are both bounded rather than passed on.
  r[WEATHERREC_RAIN_LEVEL] = 200;
  Record_PutF32(r, WEATHERREC_SPRAY, std::numeric_limits<float>::infinity());
  WeatherDatabase_CarWeather(r, &w);
  EXPECT_EQ(w.rainLevel, 3) << "bounded to the three spray blocks";
  EXPECT_EQ(w.sprayBase, 0.0f);
}

TEST(WeatherRecord, GeneratedTablesLoad) {
  WeatherDatabase db;
  ASSERT_TRUE(db.LoadWeatherConfigs(true, VQ_GAME_DIR "/Data/weather.ini"));
  ASSERT_TRUE(db.LoadRainConfigs(true, VQ_GAME_DIR "/Data/weather_rain.ini"));
  const uint8_t* rain = db.FindWeather("rain");
  ASSERT_NE(rain, nullptr);
  CarWeather w;
  WeatherDatabase_CarWeather(rain, &w);
  EXPECT_EQ(w.rain, 1);
  EXPECT_EQ(w.wet, 1);
  EXPECT_GT(w.sprayBase, 0.0f);
  const uint32_t variants = Record_GetU32(rain, WEATHERREC_RAIN_COUNT);
  ASSERT_GE(variants, 1u);
  float odds[WEATHER_MAX_VARIANTS];
  for (uint32_t i = 0; i < WEATHER_MAX_VARIANTS; ++i)
    odds[i] = Record_GetF32(rain, WEATHERREC_RAIN_ODDS + 4 * i);
  // std::min keeps the count within the odds read into `odds`. An `r` of 1.0 takes the last
  // variant the odds reach.
  const uint32_t pick =
      WeatherDatabase_PickByOdds(odds, std::min(variants, WEATHER_MAX_VARIANTS), 1.0f);
  // 32 name bytes plus the terminator.
  char name[33];
  Record_GetName(name, sizeof name, rain, WEATHERREC_RAIN_NAMES + 32 * pick, 32);
  EXPECT_NE(db.FindRain(name), nullptr) << name;
  const uint8_t* clear = db.FindWeather("clear");
  ASSERT_NE(clear, nullptr);
  WeatherDatabase_CarWeather(clear, &w);
  EXPECT_EQ(w.rain, 0);
  EXPECT_EQ(w.wet, 0);
  EXPECT_EQ(db.FindWeather("Clear"), nullptr) << "names compare exactly";
}

}  // namespace
