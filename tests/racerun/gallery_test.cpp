// The sample content as a player sees it: one run of Pindrel per racing class on a copy of the
// generated tree photographs the class's car on the single-race page (F9) and, a moment after
// the start, the race on a track (the ten runs cover the six tracks); the pictures are copied
// into the build folder's "gallery" (<class>_menu.jpg, <class>_race.jpg, <track>.jpg). The
// tracks' road textures have grain (not a pattern of two colours), every two tracks look
// clearly different.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/results_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"
#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQPixels.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// An image as RGB bytes.
using vqtest::Picture;
using vqtest::ReadPicture;

// The mean difference (0..255) of two pictures over a region given in fractions of their size,
// compared on a grid of 64 x 48 samples.
double Difference(const Picture& a, const Picture& b, double x0 = 0, double y0 = 0, double x1 = 1,
                  double y1 = 1) {
  double sum = 0;
  int n = 0;
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i) {
      const double fx = x0 + (x1 - x0) * (i + 0.5) / 64, fy = y0 + (y1 - y0) * (j + 0.5) / 48;
      const size_t pa = (size_t(fy * a.height) * a.width + size_t(fx * a.width)) * 3;
      const size_t pb = (size_t(fy * b.height) * b.width + size_t(fx * b.width)) * 3;
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(a.rgb[pa + size_t(c)]) - int(b.rgb[pb + size_t(c)]));
      n += 3;
    }
  return sum / n;
}

constexpr int kClasses = 11;
// The least mean difference (0..255) of two classes' cars in the preview (the same picture
// twice differs by 0; the two closest of the sample classes by about 3).
constexpr double kCarsApart = 2.0;

class Gallery : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s_root = fs::temp_directory_path() / ("qvx_gallery_" + std::to_string(::getpid()));
    s_gallery = fs::path(VQ_GAME_DIR).parent_path() / "gallery";
    // The gallery is shared with the other tests of this suite, which may run at the same time
    // in other processes: each run writes its own pictures over those of an earlier build.
    fs::create_directories(s_gallery);
  }
  // The runs of the first n classes (class c on track c mod 6), made side by side.
  static void EnsureRuns(int n) {
    const int first = int(s_runs.size());
    if (n <= first) return;
    s_runs.resize(size_t(n));
    std::atomic<int> next{first};
    // At most four: each run has its own copy of the data tree while it runs, and other tests
    // run beside this one.
    const unsigned workers =
        std::clamp(std::thread::hardware_concurrency(), 1u, std::min(4u, unsigned(n - first)));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (int c = next++; c < n; c = next++) {
          try {
            s_runs[size_t(c)] = RunClass(c);
          } catch (const std::exception& e) {  // a failed copy, say: this run's failure
            s_runs[size_t(c)].out = std::string("class run failed: ") + e.what();
          }
        }
      });
    for (std::thread& t : threads) t.join();
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove(s_root, ec);  // once empty
  }

  struct ClassRun {
    int status = -1;
    std::string out, log, cls, track;
    Picture menu, race;
  };

  // Class c on track c mod 6 of the game's list (the tracks by name): F9 on the single-race
  // page with the class chosen, then the race started, the throttle held with the steering
  // assist and F9 about ten seconds after the start.
  static ClassRun RunClass(int c) {
    ClassRun run;
    const fs::path dir = s_root / ("class" + std::to_string(c));
    fs::create_directories(dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, dir);
    const fs::path profilePath = dir / "Data/Players/Driver.bin";
    const std::string bytes = ReadText(profilePath);
    PlayerProfile profile;
    if (PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           PROFILE_MAX_CLASSES, &profile) != PROFILE_OK)
      return run;
    profile.normal_track = c % 6;
    profile.normal_length = 0;
    profile.normal_opponents = 1;
    profile.normal_frame = c;
    profile.normal_racetype = 1;
    profile.unlocked_cars[c] = 1;  // the pictured class is open to the player
    const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
    fs::remove(profilePath);
    std::ofstream(profilePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    std::ofstream(dir / "input.txt")
        << "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
           "120 key space down\n121 key space up\n220 key enter down\n"
           "221 key enter up\n240 key down down\n241 key down up\n"
           "260 key enter down\n261 key enter up\n290 key down down\n291 key down up\n"
           "330 key F9 down\n331 key F9 up\n335 key up down\n336 key up up\n"
           "345 key enter down\n346 key enter up\n950 key up down\n"
           "1250 key F9 down\n1251 key F9 up\n1255 quit\n";
    vqtest::ContinueEveryStartList(dir / "input.txt");
    const std::set<std::string> shotsBefore = vqtest::Screenshots(dir);
    run.status = vqtest::RunCommand(
        "'" + vqtest::BinDir() +
            "'/Pindrel --draw shots --headless --fixed-step 0.02 --seed 3 --frames 1300 "
            "--steer-assist "
            "--input input.txt --data '" +
            dir.string() + "'",
        &run.out, dir.string());
    run.log = ReadText(dir / "qvxlog.txt");
    const auto after = [&](const std::string& key) {
      const size_t at = run.log.find(key);
      if (at == std::string::npos) return std::string();
      const size_t from = at + key.size();
      return run.log.substr(from, run.log.find('\'', from) - from);
    };
    run.track = after("Race set-up: track '");
    const size_t setUp = run.log.find("Race set-up: ");
    if (setUp != std::string::npos) {
      const size_t at = run.log.find("class '", setUp);
      if (at != std::string::npos)
        run.cls = run.log.substr(at + 7, run.log.find('\'', at + 7) - at - 7);
    }
    const fs::path menuShot = vqtest::NewScreenshot(dir, shotsBefore, 1);
    const fs::path raceShot = vqtest::NewScreenshot(dir, shotsBefore, 2);
    static std::mutex reading;  // the picture reader is not made for threads
    std::lock_guard<std::mutex> lock(reading);
    run.menu = ReadPicture(menuShot);
    run.race = ReadPicture(raceShot);
    std::error_code ec;
    if (!run.cls.empty()) {
      fs::copy_file(menuShot, s_gallery / (run.cls + "_menu.jpg"),
                    fs::copy_options::overwrite_existing, ec);
      fs::copy_file(raceShot, s_gallery / (run.cls + "_race.jpg"),
                    fs::copy_options::overwrite_existing, ec);
    }
    // The first run on each track pictures it.
    static std::set<std::string> pictured;
    if (!run.track.empty() && pictured.insert(run.track).second)
      fs::copy_file(raceShot, s_gallery / (run.track + ".jpg"), fs::copy_options::overwrite_existing,
                    ec);
    // The pictures are read and kept in the gallery: the copy goes (a failed run's own files
    // stay for a look).
    vqtest::EndCopy(dir, run.status != 0 || run.cls.empty() || run.menu.Empty() || run.race.Empty(),
                    VQ_GAME_DIR);
    return run;
  }

  static fs::path s_root, s_gallery;
  static std::vector<ClassRun> s_runs;
};

fs::path Gallery::s_root, Gallery::s_gallery;
std::vector<Gallery::ClassRun> Gallery::s_runs;

}  // namespace

// Every class pictured in the menus and in a race, and the six tracks in the first six of those
// races: one test, so that the runs are made once.
TEST_F(Gallery, EveryClassIsPicturedInTheMenusAndInARaceAndEveryTrackHasItsOwnLook) {
  EnsureRuns(kClasses);
  std::map<std::string, int> classes;
  for (const ClassRun& run : s_runs) {
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_FALSE(run.cls.empty()) << run.log;
    ++classes[run.cls];
    EXPECT_FALSE(run.menu.Empty()) << run.cls;
    EXPECT_FALSE(run.race.Empty()) << run.cls;
    EXPECT_NE(run.log.find("Race round starts"), std::string::npos) << run.log;
    EXPECT_TRUE(fs::exists(s_gallery / (run.cls + "_menu.jpg")));
    EXPECT_TRUE(fs::exists(s_gallery / (run.cls + "_race.jpg")));
  }
  EXPECT_EQ(classes.size(), size_t(kClasses));
  // Every run shows the single-race page at the same moment, so the menu scene behind it is the
  // same picture in each: what differs around the car on its stand (right of the page) is the
  // car. Every two classes' cars differ there.
  for (size_t a = 0; a < s_runs.size(); ++a)
    for (size_t b = a + 1; b < s_runs.size(); ++b) {
      if (s_runs[a].menu.Empty() || s_runs[b].menu.Empty()) continue;
      EXPECT_GT(Difference(s_runs[a].menu, s_runs[b].menu, 0.82, 0.44, 1.0, 0.62), kCarsApart)
          << s_runs[a].cls << " and " << s_runs[b].cls << " show alike cars";
    }

  // Every track (class c raced on track c mod 6): the road has grain, the pictures differ.
  std::map<std::string, const Picture*> tracks;
  for (const ClassRun& run : s_runs)
    if (!run.track.empty() && !run.race.Empty() && !tracks.count(run.track))
      tracks[run.track] = &run.race;
  ASSERT_EQ(tracks.size(), 6u);
  for (const auto& [track, picture] : tracks) {
    EXPECT_TRUE(fs::exists(s_gallery / (track + ".jpg")));
    // The road texture the track's scene uses: many shades, none of them dominant (a pattern
    // of two colours has two shades covering everything).
    for (const char* folder : {"Maps_high", "Maps_low"}) {
      uint32_t w = 0, h = 0, format = 0;
      const fs::path road = fs::path(VQ_GAME_DIR) / "Data" / folder / track / "road.tga";
      uint8_t* pixels = VQimage_ReadTga(road.c_str(), &w, &h, &format, nullptr);
      ASSERT_NE(pixels, nullptr) << road;
      const uint32_t bytes = format == VQPF_BGR888 ? 3 : 4;
      std::map<uint32_t, uint32_t> shades;
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t* p = pixels + i * bytes;
        ++shades[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16];
      }
      std::free(pixels);
      std::vector<uint32_t> counts;
      for (const auto& s : shades) counts.push_back(s.second);
      std::sort(counts.rbegin(), counts.rend());
      EXPECT_GE(shades.size(), 40u) << road;
      const uint32_t topTwo = counts[0] + (counts.size() > 1 ? counts[1] : 0);
      EXPECT_LT(topTwo, w * h / 4) << road << ": two shades cover most of the road";
    }
  }
  // Every two tracks' race pictures differ strongly.
  for (auto a = tracks.begin(); a != tracks.end(); ++a)
    for (auto b = std::next(a); b != tracks.end(); ++b)
      EXPECT_GT(Difference(*a->second, *b->second), 18.0)
          << a->first << " and " << b->first << " look alike";
}

namespace {

// One lap of a single race, class against three computer drivers, the player's car steered
// along the racing line with the throttle held; the results file tells the times.
struct LapCase {
  int cls, track;
  int weather = 0;  // the entry of the track's weather list on the set-up page
};

std::vector<LapCase> LapCases() {
  // A lap costs about half a minute of processor time, so the suite drives three pairs that
  // each once showed a fault: the weakest class on the mountain road, where cars used to turn
  // over; the prototype there, where a slower computer car moves into the player's path in a
  // bend; the formula car in the city, whose tail steps out under full throttle.
  // QVX_CONTENT_LAPS=all drives every class on every track (sixty-six races), QVX_CONTENT_LAPS=C:T
  // one class index on one track index, QVX_CONTENT_LAPS=C:T:W in the track's weather W (0 the
  // first of its list).
  std::vector<LapCase> cases;
  const char* which = std::getenv("QVX_CONTENT_LAPS");
  if (!which) {
    const int alpine = vqtest::TrackIndex("alpine"), city = vqtest::TrackIndex("city");
    return {{0, alpine}, {7, alpine}, {8, city}};
  }
  if (std::string(which) == "all") {
    const int tracks = int(vqtest::TrackNames().size());
    for (int c = 0; c < kClasses; ++c)
      for (int t = 0; t < tracks; ++t) cases.push_back({c, t});
  } else if (const char* colon = std::strchr(which, ':')) {
    const char* second = std::strchr(colon + 1, ':');
    cases.push_back({std::atoi(which), std::atoi(colon + 1), second ? std::atoi(second + 1) : 0});
  }
  return cases;
}

class SteerAssistLap : public ::testing::TestWithParam<LapCase> {};

}  // namespace

TEST_P(SteerAssistLap, ThePlayerAndTheComputerDriversFinishInTime) {
  const LapCase lap = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("qvx_laps_" + std::to_string(::getpid())) /
                       (std::to_string(lap.cls) + "_" + std::to_string(lap.track));
  fs::remove_all(dir);
  fs::create_directories(dir);
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  const fs::path profilePath = dir / "Data/Players/Driver.bin";
  const std::string bytes = ReadText(profilePath);
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK);
  profile.normal_track = lap.track;
  profile.normal_length = 0;
  profile.normal_opponents = 3;
  profile.normal_frame = lap.cls;
  profile.normal_racetype = 0;  // one class: the computer drivers race the player's class
  profile.normal_weather = lap.weather;
  profile.unlocked_cars[lap.cls] = 1;
  const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
  fs::remove(profilePath);
  std::ofstream(profilePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  std::ofstream(dir / "input.txt")
      << "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
         "120 key space down\n121 key space up\n220 key enter down\n"
         "221 key enter up\n240 key down down\n241 key down up\n"
         "260 key enter down\n261 key enter up\n280 key enter down\n"
         "281 key enter up\n";
  // The throttle goes down with the green light (about frame 655): a key held from before the
  // green light counts only once released, so the script taps it until the lights have gone
  // green and then holds it.
  std::ofstream(dir / "input.txt", std::ios::app) << [] {
    std::string taps;
    for (int frame = 560; frame < 760; frame += 8)
      taps += std::to_string(frame) + " key up down\n" + std::to_string(frame + 6) + " key up up\n";
    // Once the results are written the run ends instead of idling on the results page.
    return taps + "760 key up down\n761 wait Race results appended\n5 quit\n";
  }();
  vqtest::ContinueEveryStartList(dir / "input.txt");
  std::string output;
  const int status = vqtest::RunCommand(
      "'" + vqtest::BinDir() +
          "'/Pindrel --headless --fixed-step 0.02 --seed 5 --frames 9000 --steer-assist "
          "--input input.txt --results '" +
          (dir / "results.csv").string() + "' --data '" + dir.string() + "'",
      &output, dir.string());
  const std::string log = ReadText(dir / "qvxlog.txt");
  ASSERT_EQ(status, 0) << output;
  const auto rows = vqtest::ResultRows(ReadText(dir / "results.csv"));
  ASSERT_EQ(rows.size(), 4u) << log;
  double player = 0;
  std::vector<double> computers;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u) << ReadText(dir / "results.csv");
    const double time = std::atof(row[5].c_str());
    EXPECT_GT(time, 10.0) << row[3] << " did not finish on " << row[0];
    if (row[3] == "Driver")
      player = time;
    else
      computers.push_back(time);
  }
  ASSERT_EQ(computers.size(), 3u);
  std::sort(computers.begin(), computers.end());
  const double winner = std::min(player, computers.front());
  EXPECT_LE(player, 2.0 * computers[1]) << rows[0][0] << ", class " << rows[0][4];
  EXPECT_LE(computers.back(), 1.5 * winner) << rows[0][0] << ", class " << rows[0][4];
  // The player's car stayed on its wheels all the way round (up axis 1 upright, 0 on its side).
  const std::string upKey = "Car of 'Driver': lowest up axis ";
  const size_t upAt = log.find(upKey);
  ASSERT_NE(upAt, std::string::npos) << log;
  const double lowestUp = std::atof(log.c_str() + upAt + upKey.size());
  EXPECT_GT(lowestUp, 0.5) << rows[0][0] << ", class " << rows[0][4] << " leaned over";
  // The weather the race was set up with (the set-up line of the log).
  std::string weather = "-";
  const std::string weatherKey = "', weather '";
  if (const size_t at = log.find(weatherKey); at != std::string::npos)
    weather = log.substr(at + weatherKey.size(),
                         log.find('\'', at + weatherKey.size()) - at - weatherKey.size());
  std::printf("lap: %s %s player %.1f s, computers %.1f %.1f %.1f s, lowest up axis %.2f, weather %s\n",
              rows[0][0].c_str(), rows[0][4].c_str(), player, computers[0], computers[1],
              computers[2], lowestUp, weather.c_str());
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);  // a failed run's own files stay
  std::error_code ec;
  fs::remove(dir.parent_path(), ec);  // once empty
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SteerAssistLap);
INSTANTIATE_TEST_SUITE_P(Content, SteerAssistLap, ::testing::ValuesIn(LapCases()),
                         [](const ::testing::TestParamInfo<LapCase>& info) {
                           return "class" + std::to_string(info.param.cls) + "_track" +
                                  std::to_string(info.param.track) +
                                  (info.param.weather ? "_weather" + std::to_string(info.param.weather) : "");
                         });
