/*
 * Reads and writes the game's content files: the collision-material file, single racing-class
 * records, the AI-driver file, the HUD text, the music list and skin files. The binary files keep
 * a header or nothing plain and pass their record bytes through VQscramble. Reading copies and
 * unscrambles them, and writing passes the finished bytes through the same call. Each field sits
 * at a fixed byte offset and is read and written with the Record_* helpers. The *_Check functions
 * validate a file and describe the first fault; the *_Parse functions read without range checks
 * and only clamp counts so arrays are not overrun.
 */
#include "QVX/shell/Content.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "QVX/shell/RecordBytes.h"
#include "QVX/shell/ShellText.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQscramble.h"

// Offsets of the class record's sound names, in the order of RacingClass::m_sounds;
// ClassRecord_Parse walks them by index.
const size_t g_classSoundOffsets[CLASS_SOUNDS] = {CLASSREC_SOUND_ENGINE, CLASSREC_SOUND_ENGINE_AI,
                                                  CLASSREC_SOUND_ROAD_DRY, CLASSREC_SOUND_ROAD_WET,
                                                  CLASSREC_SOUND_HORN};
// Offsets of the image names, in the order of m_imageNames.
const size_t g_classImageOffsets[CLASS_IMAGES] = {CLASSREC_IMAGE_SPEED_GAUGE, CLASSREC_IMAGE_SPEED_BAR,
                                                  CLASSREC_IMAGE_REV_GAUGE, CLASSREC_IMAGE_REV_BAR};
// A key's index here is its index in MusicList::titles.
const char* const g_musicKeys[MUSIC_KEY_COUNT] = {"intro1", "intro2", "intro3", "outtro",
                                                  "menus",  "podium", "nopodium"};

namespace {
// Replaces the last four characters of a name by ".vqw" (names shorter than four keep theirs
// and get the extension appended, so nothing is written before the buffer).
void ToVqw(char* name, size_t size) {
  // An empty name stays empty.
  const size_t n = std::strlen(name);
  if (n == 0) return;
  // For example, "engine.wav" (n = 10) gets ".vqw" at 6 and becomes "engine.vqw"; "ab" (n = 2)
  // becomes "ab.vqw".
  const size_t at = n >= 4 ? n - 4 : n;
  // If the extension and its NUL do not fit, the name is left unchanged.
  if (at + 5 > size) return;
  std::memcpy(name + at, ".vqw", 5);
}
}  // namespace

// Checks the three header values and then each record, stopping at the first fault. A failing
// record's fault is prefixed with its 1-based number and name. fault may be null.
bool Materials_Check(const uint8_t* data, size_t size, std::string* fault) {
  if (size < MATERIALS_HEADER_SIZE) {
    if (fault) *fault = "shorter than its header";
    return false;
  }
  // A header fault leaves ok false, so no record is checked after it.
  bool ok = Record_CheckFloats(data, 0, 3, -MATERIALS_MAX_HEADER_VALUE, MATERIALS_MAX_HEADER_VALUE,
                               "header value", fault);
  // The caller's bytes are copied, so they are not unscrambled in place.
  std::vector<uint8_t> body(data + MATERIALS_HEADER_SIZE, data + size);
  VQscramble(body.data(), body.size(), nullptr, 0);
  // Bytes after the last whole record are ignored, and records past MATERIALS_MAX are not checked;
  // Materials_Parse uses the same limit.
  const size_t count = std::min<size_t>(body.size() / MATERIAL_RECORD_SIZE, MATERIALS_MAX);
  if (count == 0) {
    // Appended behind a header fault with "; ", or on its own when fault holds nothing yet.
    if (fault) *fault += std::string(fault->empty() ? "" : "; ") + "no material";
    ok = false;
  }
  static const char* const kValueNames[6] = {"stiffness", "damping",   "friction",
                                             "surface a", "surface b", "surface c"};
  for (size_t i = 0; i < count && ok; ++i) {
    const uint8_t* r = body.data() + i * MATERIAL_RECORD_SIZE;
    // Record layout: name at 0, six values at 16..39, sound name at 40, gain at 104, smoke flag at
    // 108, texture name at 112, four detail values at 176..191. The first failing field writes the
    // fault and the rest are skipped.
    ok = Record_CheckName(r, 0, MATERIAL_NAME_FIELD, "material name", fault) &&
         Record_CheckName(r, 40, MATERIAL_FILE_FIELD, "sound name", fault) &&
         Record_CheckFloats(r, 104, 1, 0.0f, MATERIAL_MAX_GAIN, "sound gain", fault) &&
         Record_CheckU32(r, 108, 0, 1, "smoke flag", fault) &&
         Record_CheckName(r, 112, MATERIAL_FILE_FIELD, "texture name", fault) &&
         Record_CheckU32(r, 176, 0, MATERIAL_MAX_TILES, "detail tiles x", fault) &&
         Record_CheckU32(r, 180, 0, MATERIAL_MAX_TILES, "detail tiles y", fault) &&
         Record_CheckU32(r, 184, 0, MATERIAL_MAX_DETAIL_HEIGHT, "detail base height", fault) &&
         Record_CheckU32(r, 188, 0, MATERIAL_MAX_DETAIL_HEIGHT, "detail amplitude", fault);
    // The first of the six values, stiffness, has its own upper bound.
    for (int k = 0; k < 6 && ok; ++k)
      ok = Record_CheckU32(r, 16 + 4 * size_t(k), 0,
                           k == 0 ? MATERIAL_MAX_STIFFNESS : MATERIAL_MAX_VALUE, kValueNames[k],
                           fault);
    // For example, a second record named "grass" with a bad gain yields "material 2 ('grass'):
    // <the gain fault>". When the checks left no text, the message reads "no name".
    if (!ok && fault) {
      char name[MATERIAL_NAME_FIELD + 1];
      Record_GetName(name, sizeof name, r, 0, MATERIAL_NAME_FIELD);
      *fault = "material " + std::to_string(i + 1) + " ('" + name +
               "'): " + (fault->empty() ? "no name" : *fault);
    }
  }
  return ok;
}

// Fails only when the data is shorter than the header, and then leaves out empty. No field is
// range-checked. The header is kept as three raw 32-bit words, so Materials_Build writes it back
// bit for bit.
bool Materials_Parse(const uint8_t* data, size_t size, uint32_t header[3],
                     std::vector<CollisionMaterial>& out) {
  out.clear();
  if (size < MATERIALS_HEADER_SIZE) return false;
  for (int i = 0; i < 3; ++i) header[i] = Record_GetU32(data, 4 * size_t(i));
  std::vector<uint8_t> body(data + MATERIALS_HEADER_SIZE, data + size);
  VQscramble(body.data(), body.size(), nullptr, 0);
  // One material per whole record; a trailing part-record is dropped.
  size_t count = body.size() / MATERIAL_RECORD_SIZE;
  if (count > MATERIALS_MAX) count = MATERIALS_MAX;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = body.data() + i * MATERIAL_RECORD_SIZE;
    CollisionMaterial& m = out[i];
    Record_GetName(m.name, sizeof m.name, r, 0, MATERIAL_NAME_FIELD);
    for (int k = 0; k < 6; ++k) m.values[k] = Record_GetU32(r, 16 + 4 * size_t(k));
    Record_GetName(m.soundName, sizeof m.soundName, r, 40, MATERIAL_FILE_FIELD);
    // The stored sound name gets the ".vqw" extension in place of its own.
    ToVqw(m.soundName, sizeof m.soundName);
    m.soundGain = Record_GetF32(r, 104);
    // The word Materials_Check calls the smoke flag.
    m.kept = Record_GetU32(r, 108);
    Record_GetName(m.textureName, sizeof m.textureName, r, 112, MATERIAL_FILE_FIELD);
    // The detail tiles x and y, base height and amplitude, in the order Materials_Check names
    // them.
    for (int k = 0; k < 4; ++k) m.textureValues[k] = Record_GetU32(r, 176 + 4 * size_t(k));
  }
  return true;
}

// Reverses Materials_Parse at the same offsets into a zero-filled buffer, so bytes outside the
// fields are written as zero. Only the body is scrambled, because the header is read plain. Sound
// names are written as held, so a name Parse gave ".vqw" keeps it.
std::vector<uint8_t> Materials_Build(const uint32_t header[3], const std::vector<CollisionMaterial>& materials) {
  std::vector<uint8_t> out(MATERIALS_HEADER_SIZE + materials.size() * MATERIAL_RECORD_SIZE, 0);
  for (int i = 0; i < 3; ++i) Record_PutU32(out.data(), 4 * size_t(i), header[i]);
  for (size_t i = 0; i < materials.size(); ++i) {
    uint8_t* r = out.data() + MATERIALS_HEADER_SIZE + i * MATERIAL_RECORD_SIZE;
    const CollisionMaterial& m = materials[i];
    Record_PutName(r, 0, MATERIAL_NAME_FIELD, m.name);
    for (int k = 0; k < 6; ++k) Record_PutU32(r, 16 + 4 * size_t(k), m.values[k]);
    Record_PutName(r, 40, MATERIAL_FILE_FIELD, m.soundName);
    Record_PutF32(r, 104, m.soundGain);
    Record_PutU32(r, 108, m.kept);
    Record_PutName(r, 112, MATERIAL_FILE_FIELD, m.textureName);
    for (int k = 0; k < 4; ++k) Record_PutU32(r, 176 + 4 * size_t(k), m.textureValues[k]);
  }
  VQscramble(out.data() + MATERIALS_HEADER_SIZE, out.size() - MATERIALS_HEADER_SIZE, nullptr, 0);
  return out;
}

// A class owns its skins and deletes each one in m_skins.
RacingClass::~RacingClass() {
  for (Skin* s : m_skins) delete s;
}

// Checks the bytes exactly as given and does not unscramble them, so it fits the plain record held
// in m_record. Each kNames entry is a name field's offset and its width.
bool ClassRecord_Check(const uint8_t r[CLASS_RECORD_SIZE], std::string* fault) {
  static const size_t kNames[][2] = {
      {CLASSREC_SOUND_ENGINE, 64},      {CLASSREC_SOUND_ENGINE_AI, 64},
      {CLASSREC_SOUND_ROAD_DRY, 64},    {CLASSREC_SOUND_ROAD_WET, 64},
      {CLASSREC_SOUND_HORN, 64},        {CLASSREC_MATERIAL, 64},
      {CLASSREC_IMAGE_SPEED_GAUGE, 64}, {CLASSREC_IMAGE_SPEED_BAR, 64},
      {CLASSREC_IMAGE_REV_GAUGE, 64},   {CLASSREC_IMAGE_REV_BAR, 64},
      {CLASSREC_SKIN_CLASS, 32},        {CLASSREC_ENV_MAP, 64}};
  // A difficulty outside 1..CLASS_MAX is no damage: such a class takes a free slot.
  bool ok =
      Record_CheckU32(r, CLASSREC_NUMBER, 0, CLASS_NO_NUMBER, "class number", fault) &&
      Record_CheckU32(r, CLASSREC_GEARS, 1, CLASS_MAX_GEARS, "gear count", fault) &&
      Record_CheckU32(r, CLASSREC_BASE_CLASS, 0, CLASS_MAX - 1, "base class", fault) &&
      Record_CheckU32(r, CLASSREC_NUMBER_STYLE, 0, CLASS_NUMBER_STYLES - 1, "race-number style",
                      fault) &&
      Record_CheckZero(r, 148, 8, "unused bytes", fault) &&
      Record_CheckZero(r, 300, 4, "unused bytes", fault) &&
      Record_CheckZero(r, 368, 8, "unused bytes", fault) &&
      Record_CheckFloats(r, CLASSREC_SOUND_GAINS, 4, 0.0f, CLASS_MAX_GAIN, "sound gain", fault) &&
      Record_CheckFloats(r, CLASSREC_WHEEL_POINTS, 12, -CLASS_MAX_CAR_EXTENT, CLASS_MAX_CAR_EXTENT,
                         "wheel point", fault) &&
      Record_CheckFloats(r, CLASSREC_PITCH, (CLASSREC_RECORD_LIST - CLASSREC_PITCH) / 4,
                         -CLASS_MAX_EFFECT_VALUE, CLASS_MAX_EFFECT_VALUE, "sound or smoke value",
                         fault);
  // Runs only if every fixed field passed, and stops at the first bad name.
  for (size_t i = 0; ok && i < std::size(kNames); ++i)
    ok = Record_CheckName(r, kNames[i][0], kNames[i][1], "name", fault);
  // A pair count beyond the record's room is a count no class can have.
  ok = ok && Record_CheckU32(r, CLASSREC_PAIR_COUNT, 0, CLASS_MAX_PAIRS, "pair count", fault);
  // The pair area is checked only once the pair count is in range, because the count decides how
  // far the pairs reach. With 3 pairs, the six floats from CLASSREC_PAIRS are range-checked and
  // the 8 * (CLASS_MAX_PAIRS - 3) bytes after them must be zero.
  if (ok) {
    const uint32_t pairs = Record_GetU32(r, CLASSREC_PAIR_COUNT);
    // All CLASS_MAX_SPHERES spheres of four floats, 16 bytes each, are checked, whatever the
    // sphere count says.
    ok = Record_CheckFloats(r, CLASSREC_PAIRS, 2 * pairs, -CLASS_MAX_PAIR_VALUE,
                            CLASS_MAX_PAIR_VALUE, "pair value", fault) &&
         Record_CheckZero(r, CLASSREC_PAIRS + 8 * pairs, 8 * (CLASS_MAX_PAIRS - pairs),
                          "unused pair", fault) &&
         Record_CheckU32(r, CLASSREC_SPHERE_COUNT, 0, CLASS_MAX_SPHERES, "contact sphere count",
                         fault) &&
         Record_CheckFloats(r, CLASSREC_SPHERES, 4 * CLASS_MAX_SPHERES, -CLASS_MAX_CAR_EXTENT,
                            CLASS_MAX_CAR_EXTENT, "contact sphere", fault);
    // The fourth float of each sphere, at +12, is its radius, and it may not be negative.
    for (uint32_t i = 0; ok && i < CLASS_MAX_SPHERES; ++i)
      ok = Record_CheckFloats(r, CLASSREC_SPHERES + 16 * i + 12, 1, 0.0f, CLASS_MAX_CAR_EXTENT,
                              "sphere radius", fault);
    // One flag byte per sphere, each 0 or 1; the fault names the byte's offset and value.
    for (uint32_t i = 0; ok && i < CLASS_MAX_SPHERES; ++i)
      if (r[CLASSREC_SPHERE_FLAGS + i] > 1) {
        Record_AddFault(fault, "%s (at %zu) is %.0f", "no-track flag", CLASSREC_SPHERE_FLAGS + i,
                        double(r[CLASSREC_SPHERE_FLAGS + i]));
        ok = false;
      }
  }
  return ok;
}

// Needs at least CLASS_RECORD_SIZE bytes and ignores any more. m_record keeps the unscrambled
// bytes, the form ClassRecord_Check and ClassRecord_Store take. Nothing is range-checked here.
bool ClassRecord_Parse(const uint8_t* data, size_t size, RacingClass* cls) {
  if (size < CLASS_RECORD_SIZE) return false;
  uint8_t r[CLASS_RECORD_SIZE];
  std::memcpy(r, data, CLASS_RECORD_SIZE);
  VQscramble(r, CLASS_RECORD_SIZE, nullptr, 0);
  std::memcpy(cls->m_record, r, CLASS_RECORD_SIZE);
  cls->m_difficulty = Record_GetU32(r, CLASSREC_DIFFICULTY);
  cls->m_number = Record_GetU32(r, CLASSREC_NUMBER);
  for (uint32_t i = 0; i < CLASS_SOUNDS; ++i) {
    Record_GetName(cls->m_sounds[i], sizeof cls->m_sounds[i], r, g_classSoundOffsets[i], CLASS_NAME_FIELD);
    ToVqw(cls->m_sounds[i], sizeof cls->m_sounds[i]);
  }
  Record_GetName(cls->m_materialName, sizeof cls->m_materialName, r, CLASSREC_MATERIAL, CLASS_NAME_FIELD);
  for (uint32_t i = 0; i < CLASS_IMAGES; ++i)
    Record_GetName(cls->m_imageNames[i], sizeof cls->m_imageNames[i], r, g_classImageOffsets[i], CLASS_NAME_FIELD);
  uint32_t pairs = Record_GetU32(r, CLASSREC_PAIR_COUNT);
  // The count is clamped so m_pairs is never indexed past CLASS_MAX_PAIRS.
  if (pairs > CLASS_MAX_PAIRS) pairs = CLASS_MAX_PAIRS;
  cls->m_pairCount = pairs;
  for (uint32_t i = 0; i < pairs; ++i) {
    cls->m_pairs[i][0] = Record_GetF32(r, CLASSREC_PAIRS + 8 * size_t(i));
    cls->m_pairs[i][1] = Record_GetF32(r, CLASSREC_PAIRS + 8 * size_t(i) + 4);
  }
  return true;
}

// Turns a plain record back into its file form by scrambling a copy.
std::vector<uint8_t> ClassRecord_Store(const uint8_t plain[CLASS_RECORD_SIZE]) {
  std::vector<uint8_t> out(plain, plain + CLASS_RECORD_SIZE);
  VQscramble(out.data(), out.size(), nullptr, 0);
  return out;
}

// Takes whole records only, up to AI_MAX_RECORDS. With 2.5 records' worth of bytes, two are read;
// with less than one record, out stays empty. Each driver is kept as its plain record bytes.
void AI_Parse(const uint8_t* data, size_t size, std::vector<AIDriverRecord>& out) {
  out.clear();
  size_t count = size / AI_RECORD_SIZE;
  if (count > AI_MAX_RECORDS) count = AI_MAX_RECORDS;
  std::vector<uint8_t> plain(data, data + count * AI_RECORD_SIZE);
  VQscramble(plain.data(), plain.size(), nullptr, 0);
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(out[i].bytes, plain.data() + i * AI_RECORD_SIZE, AI_RECORD_SIZE);
    // Each driver keeps the racing class the file gives it, so that every class has its own
    // drivers (a single race of one class finds opponents); a value outside the class slots
    // becomes class 0.
    const int32_t cls = Record_GetI32(out[i].bytes, AIREC_CLASS);
    if (cls < 0 || cls >= int32_t(AI_MAX_CLASSES)) Record_PutI32(out[i].bytes, AIREC_CLASS, 0);
  }
}

// The text holds blocks of the form "class { track a b ... }". Each entry delivers pair(class,
// track, a, b * 1000); for example, "t 1.5 2" gives 1.5 and 2000. An unknown class is warned
// about, but its block is still read, with its entries dropped. Unknown tracks and tracks past
// CLASS_HUD_TRACKS are dropped silently. The first damaged block ends the parse with false after
// earlier pairs were already delivered. cut and unclosed may be empty.
bool Hud_Parse(const char* data, size_t size, const std::function<int(const char*)>& findClass,
               const std::function<int(const char*)>& findTrack,
               const std::function<void(int, int, float, float)>& pair,
               const std::function<void(const char*)>& warnUnknownClass,
               const std::function<void(const char*)>& cut,
               const std::function<void(const char*)>& unclosed) {
  ShellTextReader reader(data, size);
  char word[256];
  char block[256];
  while (reader.ReadWordAtEnd(word, sizeof word)) {
    if (ShellText_IsComment(word)) {
      reader.SkipLine();
      continue;
    }
    // The block name is copied, because word is reused for the entries.
    std::snprintf(block, sizeof block, "%s", word);
    const int cls = findClass(block);
    if (cls < 0) warnUnknownClass(block);
    bool closed = false;
    bool ranIntoBlock = false;  // met another block's "{": this one lost its "}"
    // The word after the name is taken as the block's "{" without being compared. If the text ends
    // there, opened is false and the block counts as cut.
    const bool opened = reader.ReadWordAtEnd(word, sizeof word);  // "{"
    while (opened && reader.ReadWordAtEnd(word, sizeof word)) {
      if (ShellText_IsComment(word)) {
        reader.SkipLine();
        continue;
      }
      if (std::strcmp(word, "}") == 0) {
        closed = true;
        break;
      }
      char a[64], b[64];
      // An entry missing one of its two numbers ends the block without its "}", which counts as
      // cut.
      if (!reader.ReadWordAtEnd(a, sizeof a) || !reader.ReadWordAtEnd(b, sizeof b)) break;
      for (const char* w : {static_cast<const char*>(word), static_cast<const char*>(a),
                            static_cast<const char*>(b)})
        if (std::strcmp(w, "{") == 0) ranIntoBlock = true;
      // strtof gives 0 for a word that does not start with a number.
      const int track = findTrack(word);
      if (cls >= 0 && track >= 0 && track < int(CLASS_HUD_TRACKS))
        pair(cls, track, std::strtof(a, nullptr), std::strtof(b, nullptr) * 1000.0f);
    }
    // A block that ran into the next one lost its own "}" (the one that closed it, if any, is
    // the next block's): the file is damaged there, not cut.
    if (ranIntoBlock) {
      if (unclosed) unclosed(block);
      return false;
    }
    // The text ended before this block's "}".
    if (!closed) {
      if (cut) cut(block);
      return false;
    }
  }
  return true;
}

// Each line is a key, one word that is read and ignored, and a value. Key and value are
// lowercased, and a blank value skips the line. out is added to, not cleared. A title key repeated
// later overwrites the earlier title. Unknown keys are ignored.
void Music_Parse(const char* data, size_t size, MusicList& out) {
  ShellTextReader reader(data, size);
  char key[64];
  char word[256];
  char value[256];
  while (reader.ReadWord(key, sizeof key)) {
    if (ShellText_IsComment(key)) {
      reader.SkipLine();
      continue;
    }
    reader.ReadWordAtEnd(word, sizeof word);
    reader.ReadValue(value, sizeof value);
    VQstring_ToLower(key);
    VQstring_ToLower(value);
    if (VQstring_IsBlank(value)) continue;
    for (int k = 0; k < MUSIC_KEY_COUNT; ++k)
      if (std::strcmp(key, g_musicKeys[k]) == 0) out.titles[k] = value;
    // Race titles get category 1 for surf, 2 for rock and 3 for dance; titles past
    // MUSIC_MAX_RACE_TITLES are dropped.
    static const char* const kCategories[3] = {"ontracksurf", "ontrackrock", "ontrackdance"};
    for (int c = 0; c < 3; ++c)
      if (std::strcmp(key, kCategories[c]) == 0 && out.race.size() < MUSIC_MAX_RACE_TITLES)
        out.race.push_back({value, c + 1});
  }
}

// Skips the first three characters and looks at no more than 29 of the rest. The class name runs
// up to the first space, and the skin name from after it up to the first dot. For example, "abcF1
// red.bmp" gives "F1" and "red". Fails when there is no space, no dot, or an empty skin name.
bool Skin_SplitName(const char* fileName, std::string& className, std::string& skinName) {
  const size_t len = std::strlen(fileName);
  if (len <= 3) return false;
  std::string rest(fileName + 3, std::min<size_t>(len - 3, 29));
  const size_t space = rest.find(' ');
  if (space == std::string::npos) return false;
  className = rest.substr(0, space);
  std::string after = rest.substr(space + 1, 29);
  const size_t dot = after.find('.');
  if (dot == std::string::npos) return false;
  skinName = after.substr(0, dot);
  // An empty class name is a valid split: no class has that name, which the caller reports.
  return !skinName.empty();
}

// Each line is a key, an ignored word and a value. Keys match in any case, and values are kept as
// written. The first unknown key fails the whole parse, leaving the fields already set. An empty
// text succeeds.
bool Skin_Parse(const char* data, size_t size, Skin* skin) {
  ShellTextReader reader(data, size);
  char key[64];
  char word[256];
  char value[1024];
  while (reader.ReadWord(key, sizeof key)) {
    if (ShellText_IsComment(key)) {
      reader.SkipLine();
      continue;
    }
    reader.ReadWordAtEnd(word, sizeof word);
    reader.ReadValue(value, sizeof value);
    VQstring_ToLower(key);
    if (std::strcmp(key, "author") == 0) {
      skin->author = value;
    } else if (std::strcmp(key, "version") == 0) {
      skin->version = value;
    } else if (std::strcmp(key, "comment") == 0) {
      skin->comment = value;
    } else if (std::strcmp(key, "numbers") == 0) {
      // Only "on", in any case, turns numbers on; any other value turns them off.
      skin->numbers = strcasecmp(value, "on") == 0;
    } else if (std::strcmp(key, "wheels") == 0) {
      skin->wheels = value;
    } else {
      return false;
    }
  }
  return true;
}
