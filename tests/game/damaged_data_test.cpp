// Damaged data trees: files that a quick race (the main menu's race of computer drivers) reads
// are removed, cut to half their size or have 64 of their bits flipped, one file (or one group
// of files that do not hide each other) at a time, on the test's own copy of the generated
// tree. Pindrel then runs headless on it and must neither crash nor hang; a file that is
// removed or cut, a table of numbers whose flipped bits the game can tell, and a file that the
// game refuses, must be named in the game log by its path.
//
// Config.ini is also garbled: a misspelt key and a line of control and binary bytes. The cases
// are shared out over several test entries so that they run in parallel; scripts/damage-matrix.sh
// runs them all and sums up what the logs left unnamed.
//
// Most of a run that ends after start-up is the process's own start (loading its libraries and
// the software rasteriser), not the game's reading of its files: removals and cuts of the files
// read at start-up and in the menus are therefore tried a few at a time, and the files of a group
// whose run the game refuses, or whose log leaves them unnamed, are tried again: together while
// each run names some of them, then one file at a time, where each file is judged as if it had
// been damaged alone from the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/game_tree.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

// The files a quick race reads (as the system's file calls show), by when they are read: by
// the end of start-up, while the intro and the main menu show, and while the race loads.
const char* const kStartFiles[] = {
    "Config.ini",
    "Data/Audio/coll_grass.vqw",
    "Data/Audio/coll_gravel.vqw",
    "Data/Audio/coll_metal.vqw",
    "Data/Audio/coll_tarmac.vqw",
    "Data/Audio/fx_false_start.vqw",
    "Data/Audio/intro1.vq3",
    "Data/Audio/menu_action.vqw",
    "Data/Audio/menu_leftright.vqw",
    "Data/Audio/menu_updown.vqw",
    "Data/Audio/outtro.vq3",
    "Data/Cars/class_formula.bin",
    "Data/Cars/class_gt.bin",
    "Data/Cars/class_junior_std.bin",
    "Data/Cars/class_monster.bin",
    "Data/Cars/class_muscle.bin",
    "Data/Cars/class_prototype.bin",
    "Data/Cars/class_rally.bin",
    "Data/Cars/class_rookie.bin",
    "Data/Cars/class_sport.bin",
    "Data/Cars/class_street.bin",
    "Data/Cars/class_touring.bin",
    "Data/Languages/English.bin",
    "Data/Maps_cars/Update1skins/MS formula classic.txt",
    "Data/Maps_cars/Update1skins/MS formula works.txt",
    "Data/Maps_cars/Update1skins/MS gt classic.txt",
    "Data/Maps_cars/Update1skins/MS gt works.txt",
    "Data/Maps_cars/Update1skins/MS junior_std classic.txt",
    "Data/Maps_cars/Update1skins/MS junior_std works.txt",
    "Data/Maps_cars/Update1skins/MS monster classic.txt",
    "Data/Maps_cars/Update1skins/MS monster works.txt",
    "Data/Maps_cars/Update1skins/MS muscle classic.txt",
    "Data/Maps_cars/Update1skins/MS muscle works.txt",
    "Data/Maps_cars/Update1skins/MS prototype classic.txt",
    "Data/Maps_cars/Update1skins/MS prototype works.txt",
    "Data/Maps_cars/Update1skins/MS rally classic.txt",
    "Data/Maps_cars/Update1skins/MS rally works.txt",
    "Data/Maps_cars/Update1skins/MS rookie classic.txt",
    "Data/Maps_cars/Update1skins/MS rookie works.txt",
    "Data/Maps_cars/Update1skins/MS sport classic.txt",
    "Data/Maps_cars/Update1skins/MS sport works.txt",
    "Data/Maps_cars/Update1skins/MS street classic.txt",
    "Data/Maps_cars/Update1skins/MS street works.txt",
    "Data/Maps_cars/Update1skins/MS touring classic.txt",
    "Data/Maps_cars/Update1skins/MS touring works.txt",
    "Data/Maps_cars/font_car128_hop.tga",
    "Data/Maps_cars/font_car128_std.tga",
    "Data/Maps_cars/font_car256_hop.tga",
    "Data/Maps_cars/font_car256_std.tga",
    "Data/Maps_low/AU_onderkant.tga",
    "Data/Maps_low/FX_environment_A.tga",
    "Data/Maps_low/Font_menu_disabled.tga",
    "Data/Maps_low/Font_menu_help.tga",
    "Data/Maps_low/Menu_arrowleft.tga",
    "Data/Maps_low/Menu_arrowright.tga",
    "Data/Maps_low/Menu_bottom.tga",
    "Data/Maps_low/Menu_bottomleft.tga",
    "Data/Maps_low/Menu_bottomright.tga",
    "Data/Maps_low/Menu_entry.tga",
    "Data/Maps_low/Menu_entryleft.tga",
    "Data/Maps_low/Menu_entryright.tga",
    "Data/Maps_low/Menu_slider1back_n.tga",
    "Data/Maps_low/Menu_slider1button_n.tga",
    "Data/Maps_low/Menu_top.tga",
    "Data/Maps_low/Menu_topleft.tga",
    "Data/Maps_low/Menu_topright.tga",
    "Data/Maps_low/barrier.tga",
    "Data/Maps_low/font_54321.tga",
    "Data/Maps_low/font_laptimes.tga",
    "Data/Maps_low/font_laptimes75blue.tga",
    "Data/Maps_low/font_laptimes75green.tga",
    "Data/Maps_low/font_laptimes75orange.tga",
    "Data/Maps_low/font_laptimes75white.tga",
    "Data/Maps_low/font_menu_hilite.tga",
    "Data/Maps_low/font_menu_normal.tga",
    "Data/Maps_low/font_menu_title.tga",
    "Data/Maps_low/gravel.tga",
    "Data/Maps_low/ground.tga",
    "Data/Maps_low/hud_formula_revbar.tga",
    "Data/Maps_low/hud_formula_revs.tga",
    "Data/Maps_low/hud_formula_speedbar.tga",
    "Data/Maps_low/hud_formula_speedo.tga",
    "Data/Maps_low/hud_gt_revbar.tga",
    "Data/Maps_low/hud_gt_revs.tga",
    "Data/Maps_low/hud_gt_speedbar.tga",
    "Data/Maps_low/hud_gt_speedo.tga",
    "Data/Maps_low/hud_junior_std_revbar.tga",
    "Data/Maps_low/hud_junior_std_revs.tga",
    "Data/Maps_low/hud_junior_std_speedbar.tga",
    "Data/Maps_low/hud_junior_std_speedo.tga",
    "Data/Maps_low/hud_monster_revbar.tga",
    "Data/Maps_low/hud_monster_revs.tga",
    "Data/Maps_low/hud_monster_speedbar.tga",
    "Data/Maps_low/hud_monster_speedo.tga",
    "Data/Maps_low/hud_muscle_revbar.tga",
    "Data/Maps_low/hud_muscle_revs.tga",
    "Data/Maps_low/hud_muscle_speedbar.tga",
    "Data/Maps_low/hud_muscle_speedo.tga",
    "Data/Maps_low/hud_prototype_revbar.tga",
    "Data/Maps_low/hud_prototype_revs.tga",
    "Data/Maps_low/hud_prototype_speedbar.tga",
    "Data/Maps_low/hud_prototype_speedo.tga",
    "Data/Maps_low/hud_rally_revbar.tga",
    "Data/Maps_low/hud_rally_revs.tga",
    "Data/Maps_low/hud_rally_speedbar.tga",
    "Data/Maps_low/hud_rally_speedo.tga",
    "Data/Maps_low/hud_rookie_revbar.tga",
    "Data/Maps_low/hud_rookie_revs.tga",
    "Data/Maps_low/hud_rookie_speedbar.tga",
    "Data/Maps_low/hud_rookie_speedo.tga",
    "Data/Maps_low/hud_sport_revbar.tga",
    "Data/Maps_low/hud_sport_revs.tga",
    "Data/Maps_low/hud_sport_speedbar.tga",
    "Data/Maps_low/hud_sport_speedo.tga",
    "Data/Maps_low/hud_street_revbar.tga",
    "Data/Maps_low/hud_street_revs.tga",
    "Data/Maps_low/hud_street_speedbar.tga",
    "Data/Maps_low/hud_street_speedo.tga",
    "Data/Maps_low/hud_touring_revbar.tga",
    "Data/Maps_low/hud_touring_revs.tga",
    "Data/Maps_low/hud_touring_speedbar.tga",
    "Data/Maps_low/hud_touring_speedo.tga",
    "Data/Maps_low/kerb.tga",
    "Data/Maps_low/loading1.tga",
    "Data/Maps_low/prize1.tga",
    "Data/Maps_low/prize2.tga",
    "Data/Maps_low/prize3.tga",
    "Data/Maps_low/prize4.tga",
    "Data/Maps_low/road.tga",
    "Data/Maps_low/wheels.tga",
    "Data/Materials.bin",
    "Data/Music.ini",
    "Data/Players/Driver.bin",
    "Data/Players/Second.bin",
    "Data/Tracks/alpine_weather_evening.bin",
    "Data/Tracks/alpine_weather_overcast.bin",
    "Data/Tracks/alpine_weather_showers.bin",
    "Data/Tracks/alpine_weather_sunny.bin",
    "Data/Tracks/alpine_weather_thunderstorm.bin",
    "Data/Tracks/canyon_weather_evening.bin",
    "Data/Tracks/canyon_weather_overcast.bin",
    "Data/Tracks/canyon_weather_showers.bin",
    "Data/Tracks/canyon_weather_sunny.bin",
    "Data/Tracks/canyon_weather_thunderstorm.bin",
    "Data/Tracks/city_weather_evening.bin",
    "Data/Tracks/city_weather_overcast.bin",
    "Data/Tracks/city_weather_showers.bin",
    "Data/Tracks/city_weather_sunny.bin",
    "Data/Tracks/city_weather_thunderstorm.bin",
    "Data/Tracks/desert_weather_evening.bin",
    "Data/Tracks/desert_weather_overcast.bin",
    "Data/Tracks/desert_weather_showers.bin",
    "Data/Tracks/desert_weather_sunny.bin",
    "Data/Tracks/desert_weather_thunderstorm.bin",
    "Data/Tracks/forest_weather_evening.bin",
    "Data/Tracks/forest_weather_overcast.bin",
    "Data/Tracks/forest_weather_showers.bin",
    "Data/Tracks/forest_weather_sunny.bin",
    "Data/Tracks/forest_weather_thunderstorm.bin",
    "Data/Tracks/harbour_weather_evening.bin",
    "Data/Tracks/harbour_weather_overcast.bin",
    "Data/Tracks/harbour_weather_showers.bin",
    "Data/Tracks/harbour_weather_sunny.bin",
    "Data/Tracks/harbour_weather_thunderstorm.bin",
    "Data/class_AI_alpine.bin",
    "Data/hud.ini",
    "Data/prizes_track.vqo",
    "Data/weather.bin",
    "Data/weather_rain.bin",
    "Data/weather_thunder.bin",
};
const char* const kMenuFiles[] = {
    "Data/Audio/intro2.vq3",
    "Data/Audio/intro3.vq3",
    "Data/Audio/menus.vq3",
    "Data/Maps_low/FX_environment_showroom.tga",
    "Data/Maps_low/loading2.tga",
    "Data/Maps_low/loading3.tga",
    "Data/Maps_low/loading3overlay.tga",
    "Data/Maps_low/menu_back.tga",
    "Data/Maps_low/menu_floor.tga",
    "Data/Maps_low/menu_haze.tga",
    "Data/Maps_low/menu_stand.tga",
    "Data/Maps_low/place1.tga",
    "Data/Maps_low/place2.tga",
    "Data/Maps_low/place3.tga",
    "Data/Menuscene.vqo",
};
// The race of seed 53 goes to the canyon in a thunderstorm, with the music race_dance2 (the
// session's own random stream draws all three from the seed). The kerb, gravel and barrier
// detail maps come from the shared folder, whose copies the start-up list holds.
const char* const kRaceFiles[] = {
    "Data/Audio/car_junior_std_engine_ai.wav",
    "Data/Audio/comm_all_finished.vqw",
    "Data/Audio/comm_finisher.vqw",
    "Data/Audio/comm_go.vqw",
    "Data/Audio/comm_winner.vqw",
    "Data/Audio/fx_beep_go.vqw",
    "Data/Audio/fx_beep_ready.vqw",
    "Data/Audio/fx_crowd.vqw",
    "Data/Audio/fx_rain.vqw",
    "Data/Audio/race_dance2.vqw",
    "Data/Cars/default/tolvu_junior_std_mid.bin",
    "Data/Cars/junior_std/junior_std_2.vqo",
    "Data/Maps_high/FX_environment_car.tga",
    "Data/Maps_high/car_junior_std.tga",
    "Data/Maps_high/carwheel.tga",
    "Data/Maps_high/font_minimap.tga",
    "Data/Maps_low/canyon/Shadowmap.tga",
    "Data/Maps_low/canyon/XT_checkpoint.tga",
    "Data/Maps_low/canyon/clouds.tga",
    "Data/Maps_low/canyon/crowd.tga",
    "Data/Maps_low/canyon/earth.tga",
    "Data/Maps_low/canyon/marking.tga",
    "Data/Maps_low/canyon/rock.tga",
    "Data/Maps_low/canyon/sky.tga",
    "Data/Maps_low/canyon/stand.tga",
    "Data/Maps_low/fx_tiresmoke.tga",
    "Data/Maps_low/hud_bar.tga",
    "Data/Tracks/canyon.bin",
    "Data/Tracks/canyon_cams.bin",
    "Data/Tracks/canyon_high.vqo",
    "Data/Tracks/canyon_meta.vqo",
};

// Files whose loss the race cannot get over: each is damaged alone (a cut one stops the track or
// the computer cars before the other race files are read).
const char* const kRaceStoppers[] = {"Data/Tracks/canyon.bin",
                                     "Data/Tracks/canyon_cams.bin",
                                     "Data/Tracks/canyon_high.vqo",
                                     "Data/Tracks/canyon_meta.vqo",
                                     "Data/Cars/default/tolvu_junior_std_mid.bin",
                                     "Data/Cars/junior_std/junior_std_2.vqo"};
// GARBLE (Config.ini only): a misspelt key and a line of control and binary bytes.
enum Damage { REMOVE, HALVE, FLIP, GARBLE };
enum Stage { START, MENUS, RACE };

struct Case {
  Damage damage;
  Stage stage;
  std::vector<std::string> files;
  // The seed of the flipped bits.
  size_t seed = 0;
  // A group tried together only to save runs: when it fails, each of its files runs alone.
  bool alone_on_failure = false;
};

bool Contains(const char* const* list, size_t n, const std::string& file) {
  return std::find(list, list + n, file) != list + n;
}

// How many files of start-up or of the menus are removed or cut together in one run.
constexpr size_t kTogether = 6;

// The tables of numbers whose flipped bits the game can tell (a value no class, car model,
// material, weather, track, camera, profile or setting can have), and which it must therefore
// name when their bits are flipped.
bool IsCheckedTable(const std::string& file) {
  for (const char* prefix : {"Config.ini", "Data/Cars/class_", "Data/Cars/default/tolvu_",
                             "Data/Materials.bin", "Data/weather", "Data/Tracks/", "Data/Players/"})
    if (file.rfind(prefix, 0) == 0)
      return file.size() > 4 && file.compare(file.size() - 4, 4, ".vqo") != 0;
  return false;
}

// Every case, in a fixed order: removals, halvings and 64 flipped bits of every file, those read
// at start-up and in the menus kTogether at a time (each table of numbers flipped alone), and the
// race's files together except those whose loss stops the race.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  size_t seed = 0;
  for (Damage d : {REMOVE, HALVE, FLIP}) {
    for (Stage stage : {START, MENUS}) {
      const auto add = [&](const char* f) {
        if (d == FLIP && IsCheckedTable(f)) {
          cases.push_back({d, stage, {f}, seed++});
          return;
        }
        if (cases.empty() || cases.back().damage != d || cases.back().stage != stage ||
            cases.back().files.size() == kTogether || !cases.back().alone_on_failure)
          cases.push_back({d, stage, {}, seed++, true});
        cases.back().files.push_back(f);
      };
      if (stage == START)
        for (const char* f : kStartFiles) add(f);
      else
        for (const char* f : kMenuFiles) add(f);
    }
  }
  for (Damage d : {REMOVE, HALVE, FLIP}) {
    Case together{d, RACE, {}};
    for (const char* f : kRaceFiles) {
      if (Contains(kRaceStoppers, std::size(kRaceStoppers), f))
        cases.push_back({d, RACE, {f}, seed++});
      else
        together.files.push_back(f);
    }
    together.seed = seed++;
    cases.push_back(together);
  }
  cases.push_back({GARBLE, START, {"Config.ini"}, seed++});
  return cases;
}

constexpr int kShards = 8;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// How the log must name a file: its path in the tree (any case, either slash); a texture is
// named without its extension, as the game looks for several kinds of image file by one name.
std::string NameInLog(const std::string& file) {
  std::string name = file;
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".tga")
    name.resize(name.size() - 4);
  return Lower(name);
}

class DamagedData : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qvx_damaged_data_" + std::to_string(::getpid())) /
            ("DamagedData" + std::to_string(GetParam()));
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    std::ofstream(m_dir / "intro.txt")
        << "3 key space down\n4 key space up\n20 key space down\n21 key space up\n"
           "60 key space down\n61 key space up\n";
    std::ofstream(m_dir / "race.txt")
        << "3 key space down\n4 key space up\n20 key space down\n21 key space up\n"
           "60 key space down\n61 key space up\n62 wait Race round starts\n3 quit\n";
  }
  void TearDown() override { vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR); }
  // Puts back a file (and the files every run writes) from the generated tree.
  void Restore(const std::string& file) {
    fs::remove(m_dir / file);
    fs::copy_file(fs::path(VQ_GAME_DIR) / file, m_dir / file, fs::copy_options::overwrite_existing);
  }
  void Apply(Damage damage, const std::string& file, size_t seed) {
    const fs::path path = m_dir / file;
    std::string bytes = vqtest::ReadText(path);
    fs::remove(path);
    if (damage == REMOVE) return;
    if (damage == HALVE) bytes.resize(bytes.size() / 2);
    if (damage == GARBLE) {
      const size_t at = bytes.find("horizontalresolution");
      if (at != std::string::npos) bytes.replace(at, 20, "horiZodtalresolutioj");
      bytes.insert(bytes.find("windowed"), "\x01\xFE\xFF\x07\x80\n");
    }
    if (damage == FLIP && !bytes.empty()) {
      uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
      for (int k = 0; k < 64; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const size_t bit = size_t(x % (bytes.size() * 8));
        bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
      }
    }
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Runs the game as a player would start it for a quick race; the exit code (124: it hung).
  int Run(Stage stage, std::string* log) {
    fs::remove(m_dir / "qvxlog.txt");
    std::string args = "--headless --seed 53 --fixed-step 0.2 ";
    if (stage == START) args += "--frames 3";
    if (stage == MENUS) args += "--frames 90 --input '" + (m_dir / "intro.txt").string() + "'";
    if (stage == RACE) args += "--frames 300 --input '" + (m_dir / "race.txt").string() + "'";
    std::string out;
    const int rc = vqtest::RunCommand("timeout 120 '" + vqtest::BinDir() + "'/Pindrel " + args +
                                          " --data '" + m_dir.string() + "'",
                                      &out);
    *log = vqtest::ReadText(m_dir / "qvxlog.txt");
    m_out = out;
    return rc;
  }

 public:
  std::vector<std::string> Try(const Case& c, std::vector<std::string>* unnamed);

 protected:
  fs::path m_dir;
  std::string m_out;
};

const char* DamageName(Damage d) {
  return d == REMOVE ? "removed" : d == HALVE ? "cut to half" : d == FLIP ? "flipped" : "garbled";
}

// Runs one case on the copy and puts its files back; what went wrong, one line each (empty: the
// case passed). `unnamed` gets the damaged files the log should have named and did not.
std::vector<std::string> DamagedData::Try(const Case& c, std::vector<std::string>* unnamed) {
  for (const std::string& f : c.files) Apply(c.damage, f, c.seed);
  std::string log;
  const int rc = Run(c.stage, &log);
  // The Config.ini the run wrote back holds text only, whatever the one it read held.
  std::string badWritten;
  if (rc == 0)
    for (char ch : vqtest::ReadText(m_dir / "Config.ini")) {
      const auto b = static_cast<unsigned char>(ch);
      if ((b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b == 0x7f)
        badWritten += std::to_string(b) + " ";
    }
  for (const std::string& f : c.files) Restore(f);
  for (const char* written : {"Config.ini", "Data/Players/Driver.bin", "Data/Players/Second.bin"})
    Restore(written);
  std::vector<std::string> faults;
  const std::string what =
      std::string(DamageName(c.damage)) + ": " + c.files.front() +
      (c.files.size() > 1 ? " and " + std::to_string(c.files.size() - 1) + " more" : "");
  // No crash and no hang: a normal end, or start-up refused with exit code 1.
  if (rc != 0 && rc != 1) faults.push_back(what + " -> exit " + std::to_string(rc) + "\n" + m_out);
  if (log.empty()) faults.push_back(what + ": no log");
  if (!badWritten.empty())
    faults.push_back(what + ": Config.ini written back with the bytes " + badWritten);
  // A race that could not start ran to the frame limit, whose line names what the script still
  // waited for.
  if (c.stage == RACE && rc == 0 && log.find("Race round starts") == std::string::npos &&
      log.find("Frame limit: the window closes after 300 frames; the input script still waits "
               "for 'Race round starts'") == std::string::npos)
    faults.push_back(what + ": the race neither started nor reached the frame limit");
  const std::string lowerLog = Lower(log);
  for (const std::string& f : c.files) {
    const bool mustName = c.damage != FLIP || IsCheckedTable(f) || rc == 1;
    if (mustName && lowerLog.find(NameInLog(f)) == std::string::npos) {
      unnamed->push_back(f);
      faults.push_back(what + ": " + f + " is not named");
    }
  }
  if (!faults.empty()) faults.back() += "\n" + log;
  return faults;
}

// Runs a case; what went wrong in it, one line each. A group whose start-up was refused stopped
// at the first file it could not do without, and a file may be read no more once another one is
// missing: when the log left files of a group unnamed and nothing else went wrong, those files
// run again together (fewer than before: the ones it named are judged), and files that a group
// of their own leaves unnamed again each run alone, where they pass or fail on their own.
std::vector<std::string> Judge(DamagedData* test, const Case& c, size_t* ran) {
  std::vector<std::string> unnamed;
  std::vector<std::string> faults = test->Try(c, &unnamed);
  ++*ran;
  if (!c.alone_on_failure || unnamed.empty() || faults.size() != unnamed.size()) return faults;
  if (unnamed.size() > 1 && unnamed.size() < c.files.size()) {
    std::printf("%zu files again together (%s)\n", unnamed.size(), DamageName(c.damage));
    Case rest = c;
    rest.files = unnamed;
    return Judge(test, rest, ran);
  }
  faults.clear();
  for (const std::string& f : unnamed) {
    std::printf("%s alone (%s)\n", f.c_str(), DamageName(c.damage));
    std::vector<std::string> alsoUnnamed;
    std::vector<std::string> alone = test->Try({c.damage, c.stage, {f}, c.seed}, &alsoUnnamed);
    faults.insert(faults.end(), alone.begin(), alone.end());
    ++*ran;
  }
  return faults;
}

// Runs every shards-th case of the list from the test's parameter on.
void RunCases(DamagedData* test, const std::vector<Case>& cases, int shards) {
  size_t ran = 0;
  for (size_t i = size_t(test->GetParam()); i < cases.size(); i += size_t(shards))
    for (const std::string& fault : Judge(test, cases[i], &ran)) ADD_FAILURE() << fault;
  std::printf("%zu runs of the game\n", ran);
  EXPECT_GT(ran, 0u);
}

}  // namespace

TEST_P(DamagedData, EachFileOfAQuickRaceIsNamedWhenItCannotBeUsed) {
  RunCases(this, AllCases(), kShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedData, ::testing::Range(0, kShards));
