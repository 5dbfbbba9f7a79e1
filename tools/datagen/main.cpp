// datagen --source DATA --out GAME [--vqtool PATH]
// Writes the sample data tree: Config.ini and Data/... (folder and file names as the game
// spells them) from the readable sources in DATA (data/README.md describes them and the
// layouts of the binary records).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "QVX/race/Player.h"
#include "QVX/race/PlayerProfile.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "QVX/shell/RecordBytes.h"
#include "tools/datagen/datagen.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQscramble.h"
#include "Zentri/util/VQStrings.h"

namespace fs = std::filesystem;

namespace datagen {

namespace {
// Builds a game data tree under the output root g_out from the text sources of a source folder.
// main reads the arguments, clears the old Data folder, parses content.txt into a Content value,
// then calls one writer per kind of file in a fixed order. The writers place their files through
// WriteFile or through paths made by Out, so g_out must be set before any of them runs. Binary
// records are filled at fixed byte offsets through the Record_Put helpers, and several files are
// passed through VQscramble as a whole before being written. Errors found by this code end the
// process through Fail.
std::string g_out;
}

// Prints the message to stderr after the tool's name and ends the process with exit status 1;
// callers never get control back, so code after a Fail call can assume its check passed.
void Fail(const std::string& message) {
  std::fprintf(stderr, "datagen: %s\n", message.c_str());
  std::exit(1);
}

// Returns the relative path joined under g_out as a string; nothing is created on disk.
std::string OutPath(const std::string& relative) { return (fs::path(g_out) / relative).string(); }

// Creates the folder and any missing parents under g_out; an existing folder is not an error, but
// any filesystem error stops the run.
void MakeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(g_out + "/" + path, ec);
  if (ec) Fail("cannot make folder " + path + ": " + ec.message());
}

// Writes size bytes from data to the path under g_out, first creating its parent folders and
// truncating any older file; a failed open or write leaves the stream bad, which stops the run.
void WriteFile(const std::string& path, const void* data, size_t size) {
  const fs::path full = fs::path(g_out) / path;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) Fail("cannot write " + full.string());
}

namespace {

// Reads a whole source file into a string in binary mode, so bytes such as CR line ends are kept
// exactly; a missing or unreadable file stops the run.
std::string ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Full form of a path under g_out, for the writers that take a complete path (WriteTga,
// SaveBinary, the scene writers) instead of going through WriteFile.
std::string Out(const std::string& relative) { return (fs::path(g_out) / relative).string(); }

// ---- the content source ------------------------------------------------------------------------

struct MaterialSpec {
  // Names from the material line; a "-" for sound or texture becomes empty, and a non-empty sound
  // gets ".wav" appended when it is written.
  std::string name, sound, texture;
  // Six numbers copied unchanged into the collision material's values.
  uint32_t values[6] = {};
  float gain = 1.0f;
  // Optional fifteenth value of a material line; zero when the line stops after the four entry
  // values.
  uint32_t kept = 0;
  // The four numbers after the texture name, copied into textureValues.
  uint32_t entry[4] = {};
};
struct ClassSpec {
  // material names a collision material; skinClass goes into a 32-byte field of the class record.
  std::string name, material, skinClass;
  // Every one of these is read from the class line, and a line that lacks one stops the run, so
  // these defaults never reach the output.
  uint32_t difficulty = 1, gears = 5, style = 0;
  // Class colour, used for the HUD bars, the two skins and the menu car.
  uint8_t r = 0, g = 0, b = 0;
};
struct WeatherSpec {
  std::string name;
  bool fog = false;
  // Fog start and end distances are written next to the fog flag in the weather record.
  float fogColour[3] = {}, fogStart = 0, fogEnd = 0;
  float sun[3] = {1, 1, 1};
  float dome[3] = {0.5f, 0.6f, 0.9f};
  bool reflection = false, crowd = true;
  std::vector<std::string> rain;     // rain variants
  std::vector<std::string> thunder;  // thunder variants
  // No content line sets this, so every weather record names this texture, which WriteImages
  // creates.
  std::string environment = "FX_environment_A";
  // Nonzero means rain; it also marks the road wet and scales the spray in the weather record.
  uint8_t rainLevel = 0;
};
struct RainSpec {
  std::string name, sound;
  // A rain line sets only density, speed, opacity, sound and gain; width, height and colour always
  // keep these defaults.
  float density = 0.5f, speed = 10, width = 0.02f, height = 0.6f, opacity = 0.5f,
        colour[3] = {0.7f, 0.7f, 0.8f}, gain = 0.8f;
};
struct ThunderSpec {
  std::string name, sound;
  // A thunder line sets duration, pauseMin, pauseRange, sound and gainMin; the delays and the gain
  // range always keep these defaults.
  float duration = 0.2f, pauseMin = 5, pauseRange = 10, delayMin = 0.5f, delayRange = 2,
        gainMin = 0.6f, gainRange = 0.4f;
};
struct VariantSpec {
  std::string name;
  // Stored at the track weather record's variant offset.
  uint32_t slot = 0;
  // Weather configuration names and their odds, pushed in pairs so the two vectors always have
  // equal length.
  std::vector<std::string> configs;
  std::vector<float> odds;
};
// Everything parsed from content.txt, in file order; a class's index here is its class number in
// the AI records, and index plus one is the number passed to its sound generators.
struct Content {
  std::vector<MaterialSpec> materials;
  std::vector<ClassSpec> classes;
  // Track names, used as parts of file and folder names (AI, weather, menu track, per-track
  // textures).
  std::vector<std::string> tracks;
  std::vector<WeatherSpec> weather;
  std::vector<RainSpec> rain;
  std::vector<ThunderSpec> thunder;
  std::vector<VariantSpec> variants;  // every track gets all of them
  // Driver names, reused in turn for the 264 AI records of each track.
  std::vector<std::string> drivers;
  // Profile names; the second one (index 1) gets the second keyboard set.
  std::vector<std::string> profiles;
};

// Parses content.txt line by line: the first word picks the kind of record and the rest are read
// by stream extraction, so fields are whitespace separated and no name can hold a space. A line
// whose fields do not all parse, or whose kind is unknown, stops the run with the file name, the
// line's number and the line itself.
Content ReadContent(const std::string& path) {
  Content c;
  std::istringstream lines(ReadSource(path));
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream w(line);
    std::string kind;
    // A blank line fails the extraction and is skipped; a first word beginning with '#' makes the
    // whole line a comment.
    if (!(w >> kind) || kind[0] == '#') continue;
    bool ok = true;
    if (kind == "material") {
      MaterialSpec m;
      // All fourteen fields are required, in this order: name, six values, sound, gain, texture,
      // four entry values.
      ok = bool(w >> m.name >> m.values[0] >> m.values[1] >> m.values[2] >> m.values[3] >>
                m.values[4] >> m.values[5] >> m.sound >> m.gain >> m.texture >> m.entry[0] >>
                m.entry[1] >> m.entry[2] >> m.entry[3]);
      if (ok && !(w >> m.kept)) m.kept = 0;  // the smoke flag, when given
      if (m.sound == "-") m.sound.clear();
      if (m.texture == "-") m.texture.clear();
      c.materials.push_back(m);
    } else if (kind == "class") {
      ClassSpec k;
      int r, g, b;
      // The colour components are read as int so that "200" parses as a number; reading into
      // uint8_t would take only the single character '2'.
      ok = bool(w >> k.name >> k.difficulty >> k.gears >> k.material >> k.style >> k.skinClass >>
                r >> g >> b);
      k.r = uint8_t(r);
      k.g = uint8_t(g);
      k.b = uint8_t(b);
      c.classes.push_back(k);
    } else if (kind == "track") {
      std::string t;
      ok = bool(w >> t);
      c.tracks.push_back(t);
    } else if (kind == "weather") {
      WeatherSpec s;
      std::string rain, thunder;
      int fog, reflection, crowd, level;
      // The three integer flags mean true when nonzero and level is narrowed to one byte; a
      // weather line names at most one rain and one thunder variant, "-" meaning none.
      ok = bool(w >> s.name >> fog >> s.fogColour[0] >> s.fogColour[1] >> s.fogColour[2] >>
                s.fogStart >> s.fogEnd >> s.sun[0] >> s.sun[1] >> s.sun[2] >> s.dome[0] >>
                s.dome[1] >> s.dome[2] >> reflection >> crowd >> level >> rain >> thunder);
      s.fog = fog != 0;
      s.reflection = reflection != 0;
      s.crowd = crowd != 0;
      s.rainLevel = uint8_t(level);
      if (rain != "-") s.rain.push_back(rain);
      if (thunder != "-") s.thunder.push_back(thunder);
      c.weather.push_back(s);
    } else if (kind == "rain") {
      RainSpec s;
      // Fields in order: name, density, speed, opacity, sound, gain.
      ok = bool(w >> s.name >> s.density >> s.speed >> s.opacity >> s.sound >> s.gain);
      c.rain.push_back(s);
    } else if (kind == "thunder") {
      ThunderSpec s;
      ok = bool(w >> s.name >> s.duration >> s.pauseMin >> s.pauseRange >> s.sound >> s.gainMin);
      c.thunder.push_back(s);
    } else if (kind == "variant") {
      VariantSpec v;
      // After name and slot the line holds config and odds pairs; reading stops at the first pair
      // that does not parse, and at least one pair is required.
      ok = bool(w >> v.name >> v.slot);
      std::string config;
      float odds;
      while (w >> config >> odds) {
        v.configs.push_back(config);
        v.odds.push_back(odds);
      }
      ok = ok && !v.configs.empty();
      c.variants.push_back(v);
    } else if (kind == "driver") {
      std::string d;
      ok = bool(w >> d);
      c.drivers.push_back(d);
    } else if (kind == "profile") {
      std::string p;
      ok = bool(w >> p);
      c.profiles.push_back(p);
    } else {
      ok = false;
    }
    // Example: a material line lacking its last entry value stops the run with the path, the
    // line's number and the whole line in quotes.
    if (!ok) Fail(path + ":" + std::to_string(number) + ": cannot read '" + line + "'");
  }
  // Weather, rain, thunder, variants, drivers and profiles may be empty, but these three lists may
  // not.
  if (c.classes.empty() || c.tracks.empty() || c.materials.empty())
    Fail(path + ": needs classes, tracks, materials");
  return c;
}

// ---- languages ---------------------------------------------------------------------------------

const char* const kLanguages[7] = {"English",  "Nederlands", "Deutsch", "Francais",
                                   "Italiano", "Espagnol",   "Polish"};

// For each of the seven languages, writes its UTF-8 text unchanged and a binary table whose
// entries follow the English table one for one. English.txt is loaded first as the reference,
// converted to the game's one-byte character set like every language; a conversion failure reports
// the line and, when one is known, the character that has no one-byte form.
void WriteLanguages(const std::string& source) {
  VQStrings english;
  std::string englishText;
  if (!VQcodepage_FromUtf8(ReadSource(source + "/languages/English.txt"), &englishText))
    Fail("languages/English.txt is not UTF-8 in the game's character set");
  if (!english.LoadText(englishText.data(), englishText.size(), false))
    Fail("languages/English.txt is damaged (" + VQerror_Describe(g_VQerror) + ")");
  for (const char* language : kLanguages) {
    const std::string text = ReadSource(source + "/languages/" + language + ".txt");
    // The text forms are UTF-8; the tables hold the game's one-byte set.
    std::string own8;
    uint32_t bad = 0;
    int line = 0;
    if (!VQcodepage_FromUtf8(text, &own8, &bad, &line)) {
      char why[96];
      if (bad)
        std::snprintf(why, sizeof why, "character U+%04X, which the game's fonts lack", bad);
      else
        std::snprintf(why, sizeof why, "text that is not UTF-8");
      Fail(std::string("languages/") + language + ".txt line " + std::to_string(line) + " holds " +
           why);
    }
    VQStrings own;
    if (!own.LoadText(own8.data(), own8.size(), false))
      Fail(std::string("languages/") + language + ".txt is damaged (" +
           VQerror_Describe(g_VQerror) + ")");
    // Every entry of the English table exists in every language: a text that a language does
    // not give yet is the English one, so no identifier shows as empty.
    VQStrings table;
    // The table keeps the English order, keys and ids; only the text comes from the language.
    for (uint32_t i = 0; i < english.GetCount(); ++i) {
      const char* key = english.GetKey(i);
      const int32_t id = english.GetId(i);
      // The English entry is matched by key when it has one, otherwise by its numeric id; the
      // result is dereferenced at once, so the lookup must always return a string.
      const char* mine = *key ? own.GetByKey(key) : own.GetById(id);
      bool found = *mine != 0;
      // An empty text may still be a real entry the language leaves empty; only when no entry with
      // the same key and id exists does the English text take its place.
      if (!found) {
        for (uint32_t k = 0; k < own.GetCount(); ++k)
          if (std::strcmp(own.GetKey(k), key) == 0 && own.GetId(k) == id) found = true;
      }
      // The table takes the English text, or the language's own, for every English entry; Add
      // failing ends the run.
      if (!table.Add(key, id, found ? mine : english.GetText(i))) Fail("too many message strings");
    }
    const std::string folder = "Data/Languages/";
    // The text form keeps the source's UTF-8 bytes; only the .bin table holds the converted
    // one-byte text.
    WriteFile(folder + language + ".txt", text);
    if (!table.SaveBinary(Out(folder + language + ".bin").c_str()))
      Fail(std::string("cannot write ") + language + ".bin");
  }
}

// ---- content records -----------------------------------------------------------------------------

void WriteMaterials(const Content& c) {
  // One collision material per material line, in content order; names are filled through snprintf,
  // so a name longer than its field is cut short and still ends in a zero byte.
  std::vector<CollisionMaterial> table(c.materials.size());
  for (size_t i = 0; i < c.materials.size(); ++i) {
    const MaterialSpec& s = c.materials[i];
    CollisionMaterial& m = table[i];
    std::snprintf(m.name, sizeof m.name, "%s", s.name.c_str());
    std::memcpy(m.values, s.values, sizeof m.values);
    std::snprintf(m.soundName, sizeof m.soundName, "%s",
                  s.sound.empty() ? "" : (s.sound + ".wav").c_str());
    m.soundGain = s.gain;
    m.kept = s.kept;
    std::snprintf(m.textureName, sizeof m.textureName, "%s", s.texture.c_str());
    std::memcpy(m.textureValues, s.entry, sizeof s.entry);
  }
  // Header: the three collision-sound parameters (minimum speed, base gain, gain per speed) as
  // floats.
  uint32_t header[3];
  // The floats are copied bit for bit into the uint32 header, so 2.0f is stored as its IEEE bit
  // pattern, not as the integer 2.
  const float params[3] = {2.0f, 0.3f, 0.05f};
  std::memcpy(header, params, sizeof header);
  // Materials_Build lays the header and the table out as the bytes of Materials.bin.
  const std::vector<uint8_t> bytes = Materials_Build(header, table);
  WriteFile("Data/Materials.bin", bytes.data(), bytes.size());
}

// Writes the floats one after another, four bytes apart, from offset; three values at 68 land at
// 68, 72 and 76.
void PutFloats(uint8_t* r, size_t offset, std::initializer_list<float> values) {
  for (float v : values) {
    Record_PutF32(r, offset, v);
    offset += 4;
  }
}

// For each class, builds its binary class record together with the files it names: five sounds in
// two forms, four HUD images in both texture folders, the stored record, the menu car, and two
// skins with their description texts. Each name is put into the record next to writing the
// matching file.
void WriteClasses(const Content& c) {
  static const char* const kSoundSuffix[CLASS_SOUNDS] = {"engine", "engine_ai", "road", "road_wet",
                                                         "horn"};
  // The road-noise voice sounds only while a tyre slips (its gain follows the slip): on a dry
  // road it is the tyres' squeal, on a wet one their hiss.
  static const SoundKind kSoundKinds[CLASS_SOUNDS] = {SoundKind::Engine, SoundKind::EngineLow,
                                                      SoundKind::Skid, SoundKind::RoadWet,
                                                      SoundKind::Horn};
  static const char* const kImageSuffix[CLASS_IMAGES] = {"speedo", "speedbar", "revs", "revbar"};
  for (size_t k = 0; k < c.classes.size(); ++k) {
    const ClassSpec& s = c.classes[k];
    uint8_t r[CLASS_RECORD_SIZE] = {};
    Record_PutU32(r, CLASSREC_DIFFICULTY, s.difficulty);
    Record_PutU32(r, CLASSREC_NUMBER, CLASS_NO_NUMBER);
    Record_PutU32(r, CLASSREC_GEARS, s.gears);
    Record_PutU32(r, CLASSREC_BASE_CLASS, 0);
    Record_PutU32(r, CLASSREC_NUMBER_STYLE, s.style);
    for (uint32_t i = 0; i < CLASS_SOUNDS; ++i) {
      // Example: for class "gt" the horn is car_gt_horn, named "car_gt_horn.wav" in the record and
      // written as .wav and as .vqw.
      const std::string name = "car_" + s.name + "_" + kSoundSuffix[i];
      Record_PutName(r, g_classSoundOffsets[i], CLASS_NAME_FIELD, (name + ".wav").c_str());
      // The first two sounds come from ClassEngine, the second with its flag set; the rest come
      // from the race sound kinds. The class index plus one is passed so each class gets its own
      // sounds.
      const Sound sound = i < 2 ? ClassEngine(s.name, i == 1, uint32_t(k + 1))
                                : RaceSound(kSoundKinds[i], uint32_t(k + 1));
      WriteFile("Data/Audio/" + name + ".wav", WaveFile(sound, false));
      WriteFile("Data/Audio/" + name + ".vqw", WaveFile(sound, true));
    }
    Record_PutName(r, CLASSREC_MATERIAL, CLASS_NAME_FIELD, s.material.c_str());
    for (uint32_t i = 0; i < CLASS_IMAGES; ++i) {
      const std::string name = "hud_" + s.name + "_" + kImageSuffix[i] + ".tga";
      Record_PutName(r, g_classImageOffsets[i], CLASS_NAME_FIELD, name.c_str());
      // Even indices (speedo, revs) are 128 by 128 dials, odd ones (speedbar, revbar) 128 by 16
      // bars.
      Image image = MakeImage(128, i % 2 ? 16 : 128);
      image.Fill(0, 0, 0, 0);
      if (i % 2) {
        // A bar is the class colour at alpha 220 over the whole image.
        image.Rect(0, 0, 128, 16, s.r, s.g, s.b, 220);
      } else {
        // A dotted white circle of radius 60 around (64, 64), one dot every 2 degrees, 180 dots,
        // all within pixels 4 to 124.
        for (int a = 0; a < 360; a += 2) {
          const double rad = a * 3.14159265 / 180.0;
          image.Set(int(64 + 60 * std::cos(rad)), int(64 + 60 * std::sin(rad)), 255, 255, 255);
        }
      }
      WriteTga(Out("Data/Maps_low/" + name), image);
      WriteTga(Out("Data/Maps_high/" + name), image);
    }
    // The skin class field is 32 bytes wide, not CLASS_NAME_FIELD.
    Record_PutName(r, CLASSREC_SKIN_CLASS, 32, s.skinClass.c_str());
    // Four points of three floats each, mirrored in sign: ±0.8 in the first, ±1.3 in the second,
    // 0.3 in the third.
    PutFloats(r, CLASSREC_WHEEL_POINTS,
              {-0.8f, 1.3f, 0.3f, 0.8f, 1.3f, 0.3f, -0.8f, -1.3f, 0.3f, 0.8f, -1.3f, 0.3f});
    PutFloats(r, CLASSREC_PITCH, {0.6f, 1.8f, 0.5f, 1.4f});
    PutFloats(r, CLASSREC_SLIP, {0.2f, 1.0f, 0.8f, 1.2f});
    Record_PutU32(r, CLASSREC_RECORD_LIST, 5);
    Record_PutU32(r, CLASSREC_PAIR_COUNT, 4);
    // Four pairs, matching the pair count above; the second value rises from 0 to 1 as the first
    // goes from 0 to 250.
    PutFloats(r, CLASSREC_PAIRS, {0.0f, 0.0f, 50.0f, 0.5f, 120.0f, 0.8f, 250.0f, 1.0f});
    // Runs after the fields above are set and before the record is stored, filling the rest of the
    // record from the class name.
    FillCarRecord(r, s.name);
    const std::vector<uint8_t> stored = ClassRecord_Store(r);
    WriteFile("Data/Cars/class_" + s.name + ".bin", stored.data(), stored.size());
    WriteMenuCar(Out("Data/Cars/menucar_" + s.name + ".vqo"), s.name, s.r, s.g, s.b);
    // Two shipped skins per class in the first update pack's folder.
    static const char* const kSkins[2][2] = {{"works", "F1"}, {"classic", "F3"}};
    for (int i = 0; i < 2; ++i) {
      // Example: class "gt" gets "Data/Maps_cars/Update1skins/MS gt works" and "... MS gt
      // classic", each as .tga and .txt.
      const std::string base = "Data/Maps_cars/Update1skins/MS " + s.name + " " + kSkins[i][0];
      // The works colours: the class's own with white stripes; the classic ones: white with
      // stripes in the class's colour.
      const Image paint = i ? LiveryImage(236, 236, 230, s.r, s.g, s.b, uint32_t(k * 2 + 1))
                            : LiveryImage(s.r, s.g, s.b, 250, 250, 250, uint32_t(k * 2));
      WriteTga(Out(base + ".tga"), paint, false);
      std::string text = "// Skin description\n";
      text += "author = Quorvex sample data\nversion = 1\ncomment = " + std::string(kSkins[i][0]) +
              " colours of the " + s.name + " class\nnumbers = on\nwheels = wheels\n";
      WriteFile(base + ".txt", text);
    }
  }
}

// The class the grand championship opens; it has no championship or record block of its own.
constexpr size_t kPrizeClass = 10;

// For each track, writes one class_AI file of 264 fixed-size records, built from the drivers list
// and the class count alone, so every track's file holds the same records before scrambling.
void WriteAIFiles(const Content& c) {
  // Ten championships of 24 records, then a block of 24 for the prize class alone.
  const size_t records = 264;
  for (size_t t = 0; t < c.tracks.size(); ++t) {
    std::vector<uint8_t> file(records * AI_RECORD_SIZE, 0);
    for (size_t i = 0; i < records; ++i) {
      uint8_t* r = file.data() + i * AI_RECORD_SIZE;
      r[AIREC_AVAILABLE] = 1;
      // Record numbers run from 2 to 265.
      Record_PutU32(r, AIREC_NUMBER, uint32_t(i + 2));
      // Drivers are reused in turn: with 30 names, record 30 is the first driver again.
      const std::string& name = c.drivers[i % c.drivers.size()];
      Record_PutName(r, AIREC_NAME, 20, name.c_str());
      // Alternates 0 and 1 record by record.
      Record_PutI32(r, AIREC_COLOR, int32_t(i % 2));
      // The prize class (when the content has it) has the slot of each championship's block
      // that no championship takes (the 24th) and the whole block behind the ten
      // championships, whose even records a race of computer drivers alone takes from. A
      // championship's standings thus hold drivers of its own class only.
      const bool prizeDriver = (i % 24 == 23 || i >= 240) && c.classes.size() > kPrizeClass;
      // Example with 11 or more classes: record 47 (47 % 24 = 23) and record 250 get class 10,
      // record 30 gets class 30 / 24 = 1. With 3 classes, records 96 to 119 wrap to class 4 % 3 =
      // 1.
      Record_PutI32(r, AIREC_CLASS,
                    prizeDriver ? int32_t(kPrizeClass) : int32_t((i / 24) % c.classes.size()));
      // Skill runs from 0.85 to 0.9985; (i * 37) % 100 spreads it, e.g. record 3 gives 111 % 100 =
      // 11 and skill 0.8665.
      const float skill = 0.85f + 0.15f * float((i * 37) % 100) / 100.0f;
      for (size_t k = 0; k < 20; ++k)
        Record_PutF32(r, AIREC_TIMES + 4 * k, 90.0f + 8.0f * float(k) + (1.0f - skill) * 40.0f);
      FillAIDriverParameters(r, skill);  // driving parameters (data/README.md names them)
    }
    // Scrambled in place only after every record is filled, so the offsets above describe the
    // unscrambled layout.
    VQscramble(file.data(), file.size(), nullptr, 0);
    WriteFile("Data/class_AI_" + c.tracks[t] + ".bin", file.data(), file.size());
  }
}

// Writes weather.bin, weather_rain.bin and weather_thunder.bin, one fixed-size record per content
// line, each file scrambled as a whole; then one scrambled track weather record per track and
// variant. Fields go to fixed byte offsets and every byte not set stays zero.
void WriteWeather(const Content& c) {
  std::vector<uint8_t> weather(c.weather.size() * WEATHER_RECORD_SIZE, 0);
  for (size_t i = 0; i < c.weather.size(); ++i) {
    const WeatherSpec& s = c.weather[i];
    uint8_t* r = weather.data() + i * WEATHER_RECORD_SIZE;
    Record_PutName(r, 0, 32, s.name.c_str());
    // The fog flag is 32 bits; start and end follow at 36 and 40, the colour with alpha 1 at 48.
    Record_PutU32(r, 32, s.fog ? 1 : 0);
    PutFloats(r, 36, {s.fogStart, s.fogEnd});
    PutFloats(r, 48, {s.fogColour[0], s.fogColour[1], s.fogColour[2], 1.0f});
    r[64] = s.reflection ? 1 : 0;
    PutFloats(r, 68, {s.sun[0], s.sun[1], s.sun[2]});
    r[92] = s.crowd ? 1 : 0;
    r[93] = s.rainLevel;
    r[156] = s.rainLevel ? 1 : 0;  // wet road
    // Spray base and scale: the built-in puffs live 5 s and grow to 8 m, so a dozen or two a
    // second make a light mist behind a car, not a white wall.
    PutFloats(r, 84,
              {6.0f * float(s.rainLevel), s.rainLevel ? 12.0f : 0.0f});
    PutFloats(r, 140, {s.dome[0], s.dome[1], s.dome[2]});
    // The count is followed by up to 16 names of 32 bytes from 1192 and their odds from 1704, each
    // name getting an equal share, so a single variant has odds 1; thunder uses the same layout
    // from 1768.
    Record_PutU32(r, 1188, uint32_t(s.rain.size()));
    for (size_t k = 0; k < s.rain.size() && k < 16; ++k) {
      Record_PutName(r, 1192 + 32 * k, 32, s.rain[k].c_str());
      Record_PutF32(r, 1704 + 4 * k, 1.0f / float(s.rain.size()));
    }
    Record_PutU32(r, 1768, uint32_t(s.thunder.size()));
    for (size_t k = 0; k < s.thunder.size() && k < 16; ++k) {
      Record_PutName(r, 1772 + 32 * k, 32, s.thunder[k].c_str());
      Record_PutF32(r, 2284 + 4 * k, 1.0f / float(s.thunder.size()));
    }
    Record_PutName(r, 2348, 32, s.environment.c_str());
    Record_PutF32(r, 2404, 1.0f);  // dome follow factor: the sky stays around the camera
  }
  VQscramble(weather.data(), weather.size(), nullptr, 0);
  WriteFile("Data/weather.bin", weather.data(), weather.size());

  std::vector<uint8_t> rain(c.rain.size() * RAIN_RECORD_SIZE, 0);
  for (size_t i = 0; i < c.rain.size(); ++i) {
    const RainSpec& s = c.rain[i];
    uint8_t* r = rain.data() + i * RAIN_RECORD_SIZE;
    Record_PutName(r, 0, 32, s.name.c_str());
    // Eight floats from 32 to 60: density, speed, width, height, opacity and the three colour
    // components.
    PutFloats(
        r, 32,
        {s.density, s.speed, s.width, s.height, s.opacity, s.colour[0], s.colour[1], s.colour[2]});
    // The sound name always gets ".wav"; the rain line has to give a sound for the line to parse.
    Record_PutName(r, 64, 32, (s.sound + ".wav").c_str());
    Record_PutF32(r, 96, s.gain);
  }
  VQscramble(rain.data(), rain.size(), nullptr, 0);
  WriteFile("Data/weather_rain.bin", rain.data(), rain.size());

  std::vector<uint8_t> thunder(c.thunder.size() * THUNDER_RECORD_SIZE, 0);
  for (size_t i = 0; i < c.thunder.size(); ++i) {
    const ThunderSpec& s = c.thunder[i];
    uint8_t* r = thunder.data() + i * THUNDER_RECORD_SIZE;
    Record_PutName(r, 0, 32, s.name.c_str());
    PutFloats(r, 32, {s.duration, s.pauseMin, s.pauseRange});
    Record_PutName(r, 44, 32, (s.sound + ".wav").c_str());
    // The four thunder values from 76, then eleven fixed floats, ending at 136.
    PutFloats(r, 76,
              {s.delayMin, s.delayRange, s.gainMin, s.gainRange, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.9f,
               0.5f, 0.9f, 0.9f, 1.0f, 0.7f});
    for (int k = 0; k < 16; ++k)
      Record_PutF32(r, 148 + 4 * size_t(k), k < 3 ? 1.0f : (k < 6 ? 0.4f : 0.0f));
  }
  VQscramble(thunder.data(), thunder.size(), nullptr, 0);
  WriteFile("Data/weather_thunder.bin", thunder.data(), thunder.size());

  // Each track gets one file per variant, "Data/Tracks/<track>_weather_<variant>.bin"; every
  // record is scrambled in place just before it is written.
  for (const std::string& track : c.tracks) {
    for (const VariantSpec& v : c.variants) {
      uint8_t r[TRACK_WEATHER_RECORD_SIZE] = {};
      Record_PutU32(r, TRACK_WEATHER_VARIANT_OFFSET, v.slot);
      // The vector here and the one at 668 are each other's negatives.
      PutFloats(r, 652, {0.4f, 0.3f, -0.8f});
      PutFloats(r, 668, {-0.4f, -0.3f, 0.8f});
      PutFloats(r, 692, {0.0f, 1.0f});
      // The same name as the white shadow map WriteImages writes into each track's texture
      // folders.
      Record_PutName(r, 700, 32, "Shadowmap.tga");
      Record_PutU32(r, 764, uint32_t(v.configs.size()));
      for (size_t k = 0; k < v.configs.size() && k < 16; ++k) {
        Record_PutName(r, 768 + 32 * k, 32, v.configs[k].c_str());
        Record_PutF32(r, 1280 + 4 * k, v.odds[k]);
      }
      VQscramble(r, sizeof r, nullptr, 0);
      WriteFile("Data/Tracks/" + track + "_weather_" + v.name + ".bin", r, sizeof r);
    }
  }
}

// Writes one player file per profile name, each from a freshly reset human player so it carries
// the game's defaults; the class count is passed because the profile's layout depends on it.
void WriteProfiles(const Content& c) {
  MakeFolder("Data/Players");
  for (size_t i = 0; i < c.profiles.size(); ++i) {
    // The game's own defaults of a new profile (without the game's tables the race records stay
    // empty); each sample driver has its own number, and the second local player of a split
    // screen its own keys (the second keyboard set).
    Player player;
    player.Reset(PLAYER_HUMAN, i == 1 ? 2 : 1);
    PlayerProfile& p = player.m_profile;
    p.number = int32_t(i + 1);
    const std::vector<uint8_t> bytes = PlayerProfile_Write(p, uint32_t(c.classes.size()));
    WriteFile("Data/Players/" + c.profiles[i] + ".bin", bytes.data(), bytes.size());
  }
}

// ---- images, sounds, music, scenes --------------------------------------------------------------

void WriteBothTextureFolders(const std::string& name, const Image& image, bool alpha = true) {
  // Writes the image under the same name into both texture folders; alpha chooses whether its
  // alpha channel is written.
  WriteTga(Out("Data/Maps_low/" + name), image, alpha);
  WriteTga(Out("Data/Maps_high/" + name), image, alpha);
}

// Writes the generated pictures the menus, HUD and races ask for by name, most of them into both
// texture folders, plus each track's own texture folders and the block-glyph fonts.
void WriteImages(const Content& c) {
  // Menu frame pieces: in the menu folder and in both texture folders (the display device's
  // texture manager cuts the folder off the names it is asked for).
  struct Piece {
    const char* name;
    uint32_t w, h;
  };
  static const Piece kFrame[11] = {
      {"Menu_top", 256, 32},      {"Menu_topleft", 32, 32},    {"Menu_topright", 32, 32},
      {"Menu_bottom", 256, 32},   {"Menu_bottomleft", 32, 32}, {"Menu_bottomright", 32, 32},
      {"Menu_entry", 256, 8},     {"Menu_entryleft", 32, 8},   {"Menu_entryright", 32, 8},
      {"Menu_arrowleft", 16, 16}, {"Menu_arrowright", 16, 16}};
  for (const Piece& p : kFrame) {
    // Plain pieces are dark blue at alpha 200 with a two-pixel lighter line along the top.
    Image image = MakeImage(p.w, p.h);
    image.Fill(20, 30, 80, 200);
    if (std::strstr(p.name, "arrow")) {
      image.Fill(0, 0, 0, 0);
      // Arrow pieces are cleared and get a filled triangle: row y is lit where |y - 8| is below
      // half of x for the left arrow (tip at x = 0) or half of 16 - x for the right one. Column 10
      // of the left arrow lights rows 4 to 12.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          if (std::abs(y - 8) < (std::strstr(p.name, "left") ? x : 16 - x) / 2)
            image.Set(x, y, 255, 220, 80);
    } else {
      image.Rect(0, 0, int(p.w), 2, 120, 140, 220);
    }
    WriteTga(Out(std::string("Data/Menu/") + p.name + ".tga"), image);
    WriteBothTextureFolders(std::string(p.name) + ".tga", image);
  }
  // The slider: a dark groove with a light rim, and a bright knob that shows the value along it.
  {
    Image back = MakeImage(128, 16);
    back.Fill(0, 0, 0, 0);
    back.Rect(6, 5, 116, 6, 120, 140, 220);
    // The inner rectangle is one pixel smaller on every side, leaving a one-pixel rim of the
    // lighter colour.
    back.Rect(7, 6, 114, 4, 10, 15, 40);
    WriteBothTextureFolders("Menu_slider1back_n.tga", back);
    Image knob = MakeImage(16, 16);
    knob.Fill(0, 0, 0, 0);
    // The bright inner rectangle leaves a one-pixel dark border all round the knob.
    knob.Rect(3, 0, 10, 16, 90, 70, 10);
    knob.Rect(4, 1, 8, 14, 255, 220, 80);
    WriteBothTextureFolders("Menu_slider1button_n.tga", knob);
  }
  // Preloaded textures, environment, wheels, loading and outro pictures, slides, HUD pieces.
  WriteBothTextureFolders("AU_onderkant.tga", PatternImage(64, 64, 40, 40, 40, 1), false);
  WriteBothTextureFolders("FX_environment_A.tga", PatternImage(128, 128, 120, 150, 200, 2), false);
  WriteBothTextureFolders(kShowroomEnvironment, PatternImage(128, 128, 250, 235, 200, 7), false);
  // The cars' environment map, read through the normals as the camera sees them (the top row
  // is what a surface facing up reflects): sky, a bright horizon with a dark skyline, ground.
  {
    Image env = MakeImage(128, 128);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        const float t = float(y) / 127.0f;  // 0 up .. 1 down
        float r, g, b;
        // Example: row 0 is (150, 185, 235); row 56, at t near 0.44, is about (243, 248, 249).
        if (t < 0.45f) {
          const float s = t / 0.45f;
          r = 150 + 95 * s, g = 185 + 65 * s, b = 235 + 15 * s;
        } else if (t < 0.55f) {
          const bool skyline = std::sin(float(x) * 0.35f) + std::sin(float(x) * 0.13f) > 0.6f;
          // The skyline is dark grey 90 only in the upper part of the band (t below 0.52), where
          // the two sine waves add up to more than 0.6; elsewhere the band is near white.
          r = g = b = skyline && t < 0.52f ? 90.0f : 245.0f;
        } else {
          const float s = (t - 0.55f) / 0.45f;
          // The ground darkens from (110, 105, 95) at t = 0.55 to (60, 60, 60) at the bottom row.
          r = 110 - 50 * s, g = 105 - 45 * s, b = 95 - 35 * s;
        }
        env.Set(x, y, uint8_t(r), uint8_t(g), uint8_t(b));
      }
    WriteBothTextureFolders(std::string(kCarEnvironment) + ".tga", env, false);
  }
  // A puff of tyre smoke: white, opaque in the middle, fading to nothing at its rim.
  {
    Image puff = MakeImage(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Distance from the image centre as a fraction of 32 pixels; alpha is 255 × (1 − d²),
        // about 255 in the middle, 0 at d = 1 and clamped to 0 in the corners.
        const float d =
            std::sqrt(float((x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f))) / 32.0f;
        puff.Set(x, y, 255, 255, 255, uint8_t(255.0f * std::max(0.0f, 1.0f - d * d)));
      }
    WriteBothTextureFolders(kTyreSmokeTexture, puff);
  }
  WriteBothTextureFolders("wheels.tga", PatternImage(64, 64, 30, 30, 30, 3), false);
  WriteBothTextureFolders("ground.tga", SurfaceImage(Surface::Grass, 128, 4), false);
  WriteBothTextureFolders("road.tga", SurfaceImage(Surface::Asphalt, 128, 5), false);
  WriteBothTextureFolders("paint.tga", PatternImage(256, 256, 200, 200, 200, 6), false);
  for (const char* name : {"menu_back.tga", "menu_floor.tga", "menu_stand.tga"})
    WriteBothTextureFolders(name, MenuSceneImage(name), false);
  WriteBothTextureFolders("menu_haze.tga", MenuSceneImage("menu_haze.tga"));
  // One fill colour per place image, indexed by the place minus one.
  static const uint8_t kPlaceColours[3][3] = {{230, 190, 40}, {200, 200, 210}, {200, 120, 50}};
  for (int i = 1; i <= 3; ++i)
    WriteBothTextureFolders("place" + std::to_string(i) + ".tga",
                            PlaceImage(char('0' + i), kPlaceColours[i - 1][0],
                                       kPlaceColours[i - 1][1], kPlaceColours[i - 1][2]),
                            false);
  // The four prize images differ only by their seeds, 11 to 14.
  for (int i = 1; i <= 4; ++i)
    WriteBothTextureFolders("prize" + std::to_string(i) + ".tga",
                            PatternImage(64, 64, 200, 180, 60, uint32_t(10 + i)), false);
  // loading1 to loading3 use track views 0 to 2; the outro below uses view 3.
  for (int i = 1; i <= 3; ++i)
    WriteBothTextureFolders("loading" + std::to_string(i) + ".tga", TrackViewImage(i - 1), false);
  WriteBothTextureFolders("loading3overlay.tga", PatternImage(256, 64, 240, 240, 240, 24));
  WriteBothTextureFolders("outtro1.tga", TrackViewImage(3), false);
  for (int i = 1; i <= 5; ++i) {
    char name[32];
    // Names run from ga_slide01.tga to ga_slide05.tga; the red component rises by 40 per slide.
    std::snprintf(name, sizeof name, "ga_slide%02d.tga", i);
    WriteBothTextureFolders(
        name, PatternImage(320, 240, uint8_t(40 * i), 80, 120, uint32_t(30 + i)), false);
  }
  // The HUD bar under a value, its label at its left end: wide enough that at the HUD's
  // places the label ends before the value's text begins, also for the lap and position bars
  // that stand further right.
  Image bar = MakeImage(280, 16);
  bar.Fill(240, 200, 40, 220);
  WriteBothTextureFolders("hud_bar.tga", bar);
  Image split = MakeImage(64, 4);
  split.Fill(0, 0, 0, 255);
  WriteBothTextureFolders("doublesplit.tga", split);
  // Per-track texture folders: shadow map, checkpoint marker, divider.
  for (const std::string& t : c.tracks) {
    for (const char* quality : {"Data/Maps_low/", "Data/Maps_high/"}) {
      Image shadow = MakeImage(256, 256);
      shadow.Fill(255, 255, 255);
      WriteTga(Out(quality + t + "/Shadowmap.tga"), shadow, false);
      Image marker = MakeImage(32, 32);
      marker.Fill(255, 60, 60, 160);
      WriteTga(Out(quality + t + "/XT_checkpoint.tga"), marker);
      WriteTga(Out(quality + t + "/doublesplit.tga"), split);
      WriteTga(Out(quality + t + "/ground.tga"), SurfaceImage(Surface::Grass, 128, 4), false);
      WriteTga(Out(quality + t + "/road.tga"), SurfaceImage(Surface::Asphalt, 128, 5), false);
    }
  }
  // Fonts drawn from block glyphs: race numbers (four styles of ten digits), the countdown and
  // the map markers.
  std::vector<std::string> digits;
  // Forty glyphs: the digits 0 to 9 repeated once for each of the four styles.
  for (int style = 0; style < 4; ++style)
    for (char d = '0'; d <= '9'; ++d) digits.push_back(std::string(1, d));
  for (const char* name : {"font_car256_std", "font_car256_hop"})
    WriteTga(Out(std::string("Data/Maps_cars/") + name + ".tga"),
             BlockFont(digits, 6, 250, 250, 250));
  for (const char* name : {"font_car128_std", "font_car128_hop"})
    WriteTga(Out(std::string("Data/Maps_cars/") + name + ".tga"),
             BlockFont(digits, 3, 250, 250, 250));
  WriteBothTextureFolders("font_54321.tga",
                          BlockFont({"5", "4", "3", "2", "1", "GO"}, 8, 255, 210, 40));
  std::vector<std::string> markers;
  // 72 marker glyphs: 0 to 9 first, then "*" for even and "o" for odd indices, so 10 is "*" and 11
  // is "o".
  for (int i = 0; i < 72; ++i)
    markers.push_back(i < 10 ? std::string(1, char('0' + i)) : (i % 2 ? "o" : "*"));
  WriteBothTextureFolders("font_minimap.tga", BlockFont(markers, 1, 255, 255, 255));
}

void WriteSounds(const Content& c) {
  struct Named {
    const char* name;
    SoundKind kind;
  };
  // Each name is written from the same seed, 7, as .wav and as .vqw; coll_tarmac shares the crash
  // sound kind.
  static const Named kSounds[] = {
      {"menu_updown", SoundKind::Click},  {"menu_leftright", SoundKind::Blip},
      {"menu_action", SoundKind::Action}, {"fx_false_start", SoundKind::FalseStart},
      {"fx_skid", SoundKind::Skid},       {"fx_crash", SoundKind::Crash},
      {"fx_crowd", SoundKind::Crowd},     {"fx_rain", SoundKind::Rain},
      {"fx_thunder", SoundKind::Thunder}, {"coll_tarmac", SoundKind::Crash},
      {"coll_gravel", SoundKind::Gravel}, {"coll_grass", SoundKind::Grass},
      {"coll_metal", SoundKind::Metal}};
  for (const Named& s : kSounds) {
    const Sound sound = RaceSound(s.kind, 7);
    WriteFile(std::string("Data/Audio/") + s.name + ".wav", WaveFile(sound, false));
    WriteFile(std::string("Data/Audio/") + s.name + ".vqw", WaveFile(sound, true));
  }
  (void)c;
}

void WriteMusic(const std::string& source) {
  // Every title named in Music.ini is composed and written in the two forms the game plays:
  // "<title>.vq3" (scrambled MP3) and "<title>.vqw" (scrambled WAVE).
  const std::string text = ReadSource(source + "/Music.ini");
  WriteFile("Data/Music.ini", text);
  MusicList list;
  // Titles come from the list's titles and from the name of each race entry.
  Music_Parse(text.data(), text.size(), list);
  std::vector<std::string> titles(std::begin(list.titles), std::end(list.titles));
  for (const auto& r : list.race) titles.push_back(r.name);
  // The seed grows only when a title is written, so repeated or empty titles do not shift the
  // music of the titles after them.
  uint32_t seed = 1;
  std::map<std::string, bool> done;
  for (const std::string& title : titles) {
    if (title.empty() || done[title]) continue;
    done[title] = true;
    const Sound music = StyledMusic(title, seed++, 8.0f);
    const std::string path = "Data/Audio/" + title;
    WriteFile(path + ".vq3", Mp3File(music, true));
    // Each title is also written as a plain .mp3, unscrambled.
    WriteFile(path + ".mp3", Mp3File(music, false));
    WriteFile(path + ".vqw", WaveFile(music, true));
  }
}

void WriteScenes(const Content& c) {
  WriteMenuScene(Out("Data/Menuscene.vqo"));
  WritePrizesScene(Out("Data/prizes_track.vqo"));
  // Each menu track gets the track's index in content order along with its name.
  for (size_t t = 0; t < c.tracks.size(); ++t)
    WriteMenuTrack(Out("Data/Tracks/menutrack_" + c.tracks[t] + ".vqo"), c.tracks[t], uint32_t(t));
}

void WriteFonts(const std::string& vqtool) {
  // The text fonts come from the DejaVu TrueType fonts through "vqtool font-sheet"; a vqtool
  // without that command leaves them out (the game then shows no text). Codes 127-128 are the
  // text field's cursor, 129-132 the championship marks of the choice page.
  const std::string probe = "\"" + vqtool + "\" help 2>/dev/null | grep -q font-sheet";
  // An empty vqtool path, or a vqtool whose help output does not mention font-sheet, skips every
  // font with a warning instead of stopping the run; the probe runs through the shell and needs
  // grep.
  if (vqtool.empty() || std::system(probe.c_str()) != 0) {
    std::fprintf(stderr, "datagen: vqtool has no font-sheet command: text fonts left out\n");
    return;
  }
  // The TrueType fonts are read from these fixed paths.
  const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
  struct Font {
    const char* name;
    const std::string* file;
    int pixels;
    const char* colour;
  };
  const Font kFonts[] = {
      {"Font_menu_normal", &sans, 20, "E0E0F0"},     {"Font_menu_title", &bold, 28, "FFD040"},
      {"Font_menu_hilite", &bold, 20, "FFFFFF"},     {"Font_menu_disabled", &sans, 20, "707080"},
      {"Font_menu_help", &sans, 14, "C0C0D0"},       {"font_menu_help_grey", &sans, 14, "808080"},
      {"font_laptimes", &mono, 18, "FFFFFF"},        {"font_laptimes75white", &mono, 14, "FFFFFF"},
      {"font_laptimes75green", &mono, 14, "60FF60"}, {"font_laptimes75orange", &mono, 14, "FFA030"},
      {"font_laptimes75blue", &mono, 14, "60A0FF"},  {"Font_stats", &sans, 12, "FFFFFF"}};
  for (const Font& f : kFonts) {
    for (const char* folder : {"Data/Maps_low/", "Data/Maps_high/"}) {
      const std::string out = Out(std::string(folder) + f.name + ".tga");
      // Paths are quoted for the shell and the tool's output is discarded, so only its exit status
      // is checked; twelve fonts in two folders make 24 runs.
      const std::string cmd = "\"" + vqtool + "\" font-sheet \"" + *f.file + "\" " +
                              std::to_string(f.pixels) + " \"" + out + "\" --colour " + f.colour +
                              " --outline 1 --caret --medals >/dev/null";
      if (std::system(cmd.c_str()) != 0)
        Fail("vqtool font-sheet failed for " + std::string(f.name));
    }
  }
  // Both spellings of the menu fonts' names are asked for.
  for (const char* folder : {"Data/Maps_low/", "Data/Maps_high/"})
    for (const char* name : {"Font_menu_normal", "Font_menu_title", "Font_menu_hilite"}) {
      // Copies e.g. Font_menu_normal.tga to font_menu_normal.tga in each folder; overwriting lets
      // a second run succeed when the copy already exists.
      std::string lower = name;
      lower[0] = 'f';
      fs::copy_file(Out(std::string(folder) + name + ".tga"),
                    Out(std::string(folder) + lower + ".tga"),
                    fs::copy_options::overwrite_existing);
    }
}

// Prints the usage line and returns exit status 2 for main to return.
int Usage() {
  std::fprintf(stderr, "usage: datagen --source DATA --out GAME [--vqtool PATH]\n");
  return 2;
}

}  // namespace
}  // namespace datagen

// Reads the flags, then writes the tree in a fixed order, each writer working under g_out; any
// failure ends the run through Fail.
int main(int argc, char** argv) {
  using namespace datagen;
  std::string source, vqtool;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: datagen --source DATA --out GAME [--vqtool PATH]\n"
        "  writes the sample data tree (Config.ini and Data/...) from the sources in DATA into "
        "GAME\n");
    return 0;
  }
  // Arguments are read as flag and value pairs and an unknown flag prints the usage; a flag left
  // without its value is caught below because argc is then even, as in "datagen --source D --out"
  // with argc 4.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--source") {
      source = argv[i + 1];
    } else if (a == "--out") {
      g_out = argv[i + 1];
    } else if (a == "--vqtool") {
      vqtool = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (source.empty() || g_out.empty() || argc % 2 == 0) return Usage();
  std::error_code ec;
  // The old Data folder is removed first, errors ignored, so each run starts from an empty Data
  // tree; files beside it such as Config.ini are overwritten below.
  fs::remove_all(fs::path(g_out) / "Data", ec);
  // Content is parsed before any writer runs, so a bad content line stops the run with the Data
  // tree still empty.
  const Content content = ReadContent(source + "/content.txt");
  WriteFile("Config.ini", ReadSource(source + "/Config.ini"));
  WriteFile("Readme.txt", ReadSource(source + "/Readme.txt"));
  WriteLanguages(source);
  WriteMaterials(content);
  WriteClasses(content);
  WriteAIFiles(content);
  WriteWeather(content);
  WriteProfiles(content);
  WriteFile("Data/hud.ini", ReadSource(source + "/hud.ini"));
  WriteImages(content);
  WriteMenuFrames(g_out);
  WriteSounds(content);
  WriteViewSamples();
  WriteMusic(source);
  WriteScenes(content);
  {
    // Class names, colours and gear counts in content order, as three parallel lists for
    // WriteCars.
    std::vector<std::string> names;
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<uint32_t> gears;
    for (const ClassSpec& k : content.classes) {
      names.push_back(k.name);
      colours.push_back({k.r, k.g, k.b});
      gears.push_back(k.gears);
    }
    WriteCars(g_out, names, colours, gears);
  }

  WriteTracks(content.tracks);
  WriteFonts(vqtool);
  // These folders are created even when nothing is written into them.
  for (const char* folder :
       {"Data/Maps_cars/Standardskins", "Data/Maps_cars/Update2skins", "Data/Maps_cars/Myskins",
        "Data/Maps_wheels", "Data/Maps_skineditor/Brushes", "Data/Maps_skineditor/Icons",
        "Data/Maps_skineditor/Patterns"})
    MakeFolder(folder);
  // Uses the same size, colour and seed as wheels.tga in the texture folders.
  WriteTga(Out("Data/Maps_wheels/wheels.tga"), PatternImage(64, 64, 30, 30, 30, 3), false);
  WriteSkinEditor(g_out);
  std::printf("datagen: wrote %s\n", g_out.c_str());
  return 0;
}
