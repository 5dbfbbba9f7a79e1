/*
 * Tests the readers of the game's content: binary materials, class, track-settings, AI and weather
 * records, and the text formats for HUD parameters, music and skins. Binary inputs are either
 * built by the code's own writers (Materials_Build, ClassRecord_Store) or made plain with
 * Record_Put* and passed through VQscramble, so the parsers see them in their stored form.
 * Generated data files are read from VQ_GAME_DIR and made plain for the *_Check functions. Each
 * check covers both well-formed input and input that is short, oversized, unterminated or out of
 * range.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <iterator>
#include <strings.h>
#include <tuple>
#include <string>
#include <vector>

#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/util/VQscramble.h"

TEST(Materials, RecordsFromTheBodySize) {
  std::vector<CollisionMaterial> in(3);
  std::snprintf(in[0].name, sizeof in[0].name, "tarmac");
  std::snprintf(in[0].soundName, sizeof in[0].soundName, "bump.wav");
  in[0].values[3] = 100;
  std::snprintf(in[2].textureName, sizeof in[2].textureName, "grass.tga");
  in[2].textureValues[3] = 9;
  const uint32_t header[3] = {1, 2, 3};
  // The file is a 12-byte header of three u32 values, then one 192-byte record per material: 12 +
  // 3 * 192 = 588 bytes.
  std::vector<uint8_t> file = Materials_Build(header, in);
  ASSERT_EQ(file.size(), 12u + 3 * 192);
  EXPECT_EQ(Record_GetU32(file.data(), 4), 2u);  // header stays plain
  uint32_t h[3];
  std::vector<CollisionMaterial> out;
  ASSERT_TRUE(Materials_Parse(file.data(), file.size(), h, out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_STREQ(out[0].name, "tarmac");
  EXPECT_STREQ(out[0].soundName, "bump.vqw");
  EXPECT_EQ(out[0].values[3], 100u);
  EXPECT_STREQ(out[2].textureName, "grass.tga");
  EXPECT_EQ(out[2].textureValues[3], 9u);
  // The record count comes from the body size: (688 - 12) / 192 = 3, with 100 bytes left over that
  // make no record.
  file.resize(file.size() + 100);  // a trailing partial record is ignored
  ASSERT_TRUE(Materials_Parse(file.data(), file.size(), h, out));
  EXPECT_EQ(out.size(), 3u);
  // Eleven bytes cannot hold the header and fail; exactly twelve succeed with no records and clear
  // the three that out held.
  EXPECT_FALSE(Materials_Parse(file.data(), 11, h, out));
  EXPECT_TRUE(Materials_Parse(file.data(), 12, h, out));
  EXPECT_TRUE(out.empty());
}

TEST(Materials, UnterminatedNamesStayInsideTheirFields) {
  // Every byte of the record is 'A', so none of its name fields has a terminator.
  std::vector<uint8_t> file(12 + 192, 'A');
  VQscramble(file.data() + 12, 192, nullptr, 0);
  uint32_t h[3];
  std::vector<CollisionMaterial> out;
  ASSERT_TRUE(Materials_Parse(file.data(), file.size(), h, out));
  // The 16-byte name and the 64-byte texture name end at their field widths instead of running
  // into the next field.
  EXPECT_EQ(std::strlen(out[0].name), 16u);
  EXPECT_EQ(std::strlen(out[0].textureName), 64u);
}

TEST(ClassRecord, FieldsAndShortFiles) {
  uint8_t plain[CLASS_RECORD_SIZE] = {};
  Record_PutU32(plain, CLASSREC_DIFFICULTY, 3);
  Record_PutName(plain, CLASSREC_SOUND_HORN, 64, "horn.wav");
  Record_PutName(plain, CLASSREC_MATERIAL, 64, "Tarmac");
  Record_PutName(plain, CLASSREC_IMAGE_REV_BAR, 64, "bar.tga");
  // Parse clamps this count to CLASS_MAX_PAIRS, while ClassRecord_Check in the next test refuses
  // it.
  Record_PutU32(plain, CLASSREC_PAIR_COUNT, 1000000);  // more pairs than the record holds
  const std::vector<uint8_t> stored = ClassRecord_Store(plain);
  RacingClass cls;
  ASSERT_TRUE(ClassRecord_Parse(stored.data(), stored.size(), &cls));
  EXPECT_EQ(cls.m_difficulty, 3u);
  EXPECT_STREQ(cls.m_sounds[4], "horn.vqw");
  EXPECT_STREQ(cls.m_materialName, "Tarmac");
  EXPECT_STREQ(cls.m_imageNames[3], "bar.tga");
  EXPECT_EQ(cls.m_pairCount, CLASS_MAX_PAIRS);
  RacingClass other;
  other.m_difficulty = 9;
  // One byte short fails, and the target keeps its earlier difficulty of 9.
  EXPECT_FALSE(ClassRecord_Parse(stored.data(), CLASS_RECORD_SIZE - 1, &other));
  EXPECT_EQ(other.m_difficulty, 9u);
}

// A pair count beyond the record's room is named by the check, not cut silently: the class of
// the generated tree that holds it is refused as damaged.
TEST(ClassRecord, APairCountBeyondTheListIsNamed) {
  std::ifstream in(std::string(VQ_GAME_DIR) + "/Data/Cars/class_rookie.bin", std::ios::binary);
  std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(stored.size(), CLASS_RECORD_SIZE);
  uint8_t plain[CLASS_RECORD_SIZE];
  std::memcpy(plain, stored.data(), CLASS_RECORD_SIZE);
  // The stored file is passed through VQscramble to get the plain record that ClassRecord_Check
  // reads.
  VQscramble(plain, CLASS_RECORD_SIZE, nullptr, 0);
  std::string fault;
  // The generated record must pass unchanged first, so the later failures come only from the
  // altered count.
  ASSERT_TRUE(ClassRecord_Check(plain, &fault)) << fault;
  for (uint32_t count : {CLASS_MAX_PAIRS + 1, 1000000u}) {
    Record_PutU32(plain, CLASSREC_PAIR_COUNT, count);
    fault.clear();
    EXPECT_FALSE(ClassRecord_Check(plain, &fault));
    EXPECT_NE(fault.find("pair count"), std::string::npos) << fault;
  }
}

// So is a track's sound-event count beyond its list, in every track of the generated tree.
TEST(TrackRecord, ASoundEventCountBeyondTheListIsNamed) {
  for (const char* track : {"alpine", "canyon", "city", "desert", "forest", "harbour"}) {
    SCOPED_TRACE(track);
    std::ifstream in(std::string(VQ_GAME_DIR) + "/Data/Tracks/" + track + ".bin", std::ios::binary);
    std::vector<uint8_t> plain((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ASSERT_GE(plain.size(), TRACK_SETTINGS_SIZE);
    VQscramble(plain.data(), plain.size(), nullptr, 0);
    std::string fault;
    ASSERT_TRUE(TrackSettings_Check(plain.data(), &fault)) << fault;
    // Both one past the limit and the largest u32 must be refused.
    for (uint32_t count : {TRACK_MAX_SOUND_EVENTS + 1, 0xFFFFFFFFu}) {
      Record_PutU32(plain.data(), 1312, count);  // the sound-event count of the settings record
      fault.clear();
      EXPECT_FALSE(TrackSettings_Check(plain.data(), &fault));
      EXPECT_NE(fault.find("sound event count"), std::string::npos) << fault;
    }
  }
}

TEST(AIRecords, TableIsBoundedAndClassesOutsideTheSlotsCleared) {
  // Each record's class as the file gives it and as the table keeps it.
  static const int32_t kClasses[][2] = {{0, 0}, {5, 5}, {39, 39}, {40, 0}, {-1, 0}, {99999, 0}};
  const size_t kinds = std::size(kClasses);
  // Ten more records than the table holds, plus 7 spare bytes; the class column repeats the six
  // kinds through i % kinds.
  std::vector<uint8_t> file((AI_MAX_RECORDS + 10) * AI_RECORD_SIZE + 7, 0);
  for (size_t i = 0; i < AI_MAX_RECORDS + 10; ++i)
    Record_PutI32(file.data() + i * AI_RECORD_SIZE, AIREC_CLASS, kClasses[i % kinds][0]);
  VQscramble(file.data(), file.size(), nullptr, 0);
  std::vector<AIDriverRecord> out;
  AI_Parse(file.data(), file.size(), out);
  ASSERT_EQ(out.size(), AI_MAX_RECORDS);
  for (size_t i = 0; i < kinds; ++i)
    EXPECT_EQ(Record_GetI32(out[i].bytes, AIREC_CLASS), kClasses[i][1]) << kClasses[i][0];
  // A 259-byte input gives no records and clears the earlier result.
  AI_Parse(file.data(), 259, out);
  EXPECT_TRUE(out.empty());
}

TEST(HudParameters, UnknownClassBlockIsSkipped) {
  const std::string text =
      "// comment\nghost {\n  oval 1 2\n}\nrookie {\n  // note\n  Oval 150 7.5\n  nowhere 1 1\n}\n";
  std::vector<std::string> warnings;
  std::vector<std::tuple<int, int, float, float>> pairs;
  // The class lookup knows only "rookie", and the track lookup matches "oval" in any case; -1 from
  // either means unknown.
  Hud_Parse(
      text.data(), text.size(), [](const char* n) { return std::strcmp(n, "rookie") == 0 ? 1 : -1; },
      [](const char* n) { return strcasecmp(n, "oval") == 0 ? 0 : -1; },
      [&](int c, int t, float a, float b) { pairs.emplace_back(c, t, a, b); },
      [&](const char* n) { warnings.push_back(n); });
  // The unknown class "ghost" gives the only warning, and its whole block is skipped; the unknown
  // track "nowhere" is dropped with no warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "ghost");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(std::get<0>(pairs[0]), 1);
  EXPECT_FLOAT_EQ(std::get<2>(pairs[0]), 150.0f);
  // The second value is scaled by 1000 on the way in: 7.5 becomes 7500.
  EXPECT_FLOAT_EQ(std::get<3>(pairs[0]), 7500.0f);
}

TEST(MusicList, KeysTitlesAndTheFiftyLimit) {
  // Values are lowercased, and a value of spaces only becomes empty.
  std::string text = "// music\nIntro1 = Data\\Audio\\Intro1\nmenus =   \npodium = win\n";
  for (int i = 0; i < 51; ++i) text += "ontrackrock = r" + std::to_string(i) + "\n";
  MusicList list;
  Music_Parse(text.data(), text.size(), list);
  EXPECT_EQ(list.titles[MUSIC_INTRO1], "data\\audio\\intro1");
  EXPECT_EQ(list.titles[MUSIC_MENUS], "");
  EXPECT_EQ(list.titles[MUSIC_PODIUM], "win");
  // Only the first 50 of the 51 ontrackrock lines are kept, so the last one kept is r49.
  ASSERT_EQ(list.race.size(), 50u);
  EXPECT_EQ(list.race[49].name, "r49");
  EXPECT_EQ(list.race[0].category, 2);
}

TEST(Skins, NamesAndDescriptions) {
  std::string cls, skin;
  // A name must be "MS <class> <skin>.txt"; without the skin, without the extension, or with an
  // empty skin it is refused.
  EXPECT_TRUE(Skin_SplitName("MS rookie red.txt", cls, skin));
  EXPECT_EQ(cls, "rookie");
  EXPECT_EQ(skin, "red");
  EXPECT_FALSE(Skin_SplitName("MS rookie.txt", cls, skin));
  EXPECT_FALSE(Skin_SplitName("MS rookie red", cls, skin));
  EXPECT_FALSE(Skin_SplitName("MS", cls, skin));
  // Two spaces give an empty class, which is accepted.
  EXPECT_TRUE(Skin_SplitName("MS  blue.txt", cls, skin));
  EXPECT_EQ(cls, "");
  EXPECT_FALSE(Skin_SplitName("MS rookie .txt", cls, skin));
  Skin s;
  const std::string text = "// x\nauthor = Me Myself\nnumbers = on\nwheels = alloy\n";
  EXPECT_TRUE(Skin_Parse(text.data(), text.size(), &s));
  EXPECT_EQ(s.author, "Me Myself");
  // "on" reads as true.
  EXPECT_TRUE(s.numbers);
  EXPECT_EQ(s.wheels, "alloy");
  Skin bad;
  const std::string wrong = "colour = red\n";
  // An unknown key makes the whole parse fail.
  EXPECT_FALSE(Skin_Parse(wrong.data(), wrong.size(), &bad));
}

TEST(WeatherTables, PartialRecordsAndRoom) {
  // Seventy records plus 50 trailing bytes; only the second record gets a name.
  std::vector<uint8_t> file(70 * RAIN_RECORD_SIZE + 50, 0);
  Record_PutName(file.data() + RAIN_RECORD_SIZE, 0, 32, "drizzle");
  VQscramble(file.data(), file.size(), nullptr, 0);
  WeatherTable table;
  WeatherTable_Parse(file.data(), file.size(), RAIN_RECORD_SIZE, table);
  // The table keeps at most WEATHER_MAX_RECORDS, whatever the file holds.
  EXPECT_EQ(table.records.size(), WEATHER_MAX_RECORDS);
  EXPECT_NE(table.Find("drizzle"), nullptr);
  // Find matches names case-sensitively.
  EXPECT_EQ(table.Find("Drizzle"), nullptr);
  // A length of zero leaves the table empty.
  WeatherTable_Parse(file.data(), 0, RAIN_RECORD_SIZE, table);
  EXPECT_TRUE(table.records.empty());
}

TEST(HudParameters, ABlockWhoseCloseIsDamagedIsNotReportedCut) {
  const auto find = [](const char* name) {
    return std::strcmp(name, "gt") == 0 ? 0 : std::strcmp(name, "rally") == 0 ? 1 : -1;
  };
  const auto track = [](const char* name) { return std::strcmp(name, "alpine") == 0 ? 0 : -1; };
  // This overload takes two more callbacks: one for a block whose text ends inside it (cut) and
  // one for a block that runs into the next block's opening (unclosed). Pairs and warnings are
  // ignored here.
  const auto parse = [&](const std::string& text, std::string* cut, std::string* unclosed) {
    return Hud_Parse(
        text.data(), text.size(), find, track, [](int, int, float, float) {}, [](const char*) {},
        [&](const char* name) { *cut = name; }, [&](const char* name) { *unclosed = name; });
  };
  std::string cut, unclosed;
  // The "}" of the first block flipped to another letter: it runs on into the next block.
  EXPECT_FALSE(parse("gt {\n alpine 1 2\nm\nrally {\n alpine 3 4\n}\n", &cut, &unclosed));
  // The run-on block is reported only as unclosed.
  EXPECT_EQ(unclosed, "gt");
  EXPECT_EQ(cut, "");
  // The same text cut inside the first block.
  unclosed.clear();
  // When the text simply stops inside the first block, it is reported as cut and not as unclosed.
  EXPECT_FALSE(parse("gt {\n alpine 1 2\n", &cut, &unclosed));
  EXPECT_EQ(cut, "gt");
  EXPECT_EQ(unclosed, "");
}
