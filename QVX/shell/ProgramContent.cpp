// Program's content loaders: collision materials, racing classes and their skins, computer
// drivers, HUD parameters, the music list and bonus archives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/RecordBytes.h"
#include "QVX/shell/ShellText.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/util/VQarchive.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQPackageFile.h"
#include "Zentri/util/VQStrings.h"

namespace {
// Message strings of the installed-bonus box: the text (formatted with the bonus name) and
// its title.
constexpr int32_t kMsgBonusInstalled = 8005;
constexpr int32_t kMsgBonusTitle = 8006;

bool ReadBytes(const char* path, std::string& out) { return vqfileio::ReadWholeFile(path, out, 24); }
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// The message text comes from the language file, so it is never used as a printf format: its
// first "%s" takes the name, "%%" is a percent sign, and anything else stays as written.
std::string FormatOneName(const char* format, const char* name) {
  std::string out;
  bool used = false;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      out += name;
      used = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
}  // namespace

bool Program::LoadMaterials(bool load, const char* path) {
  if (!load) return true;
  char bin[DATAPATH_MAX_PATH];
  std::snprintf(bin, sizeof bin, "%s", path);
  if (!ReplaceTail(bin, ".bin")) return false;
  std::string data;
  if (!ReadBytes(bin, data)) return false;
  FreeMaterials();
  if (std::string fault; !Materials_Check(Bytes(data), data.size(), &fault)) {
    Log("Collision materials file '%s' is damaged: %s", bin, fault.c_str());
    return false;
  }
  if (!Materials_Parse(Bytes(data), data.size(), m_materialHeader, m_materials)) return false;
  if (data.size() >= MATERIALS_HEADER_SIZE &&
      (data.size() - MATERIALS_HEADER_SIZE) % MATERIAL_RECORD_SIZE != 0)
    Log("Collision materials file '%s' ends in a partial record (%zu bytes): its %zu whole "
        "materials are used",
        bin, (data.size() - MATERIALS_HEADER_SIZE) % MATERIAL_RECORD_SIZE, m_materials.size());
  for (CollisionMaterial& m : m_materials) {
    // The material owns its buffer, made from the file in the audio folder: the sound
    // manager's cache is emptied between races, which must not take the materials' sounds.
    if (m_soundDevice && m.soundName[0]) {
      const std::string sound = DataFolder(DATAFOLDER_AUDIO) + "\\" + m.soundName;
      m.sound = static_cast<VQSoundDevice*>(m_soundDevice)->CreateBufferFromFile(sound.c_str());
      if (!m.sound) Log("Cannot load collision sound '%s'", sound.c_str());
    }
    if (m.textureName[0]) {
      m.textureEntry = new (std::nothrow) MaterialTextureEntry();
      if (!m.textureEntry) continue;
      std::snprintf(m.textureEntry->name, sizeof m.textureEntry->name, "%s", m.textureName);
      std::memcpy(m.textureEntry->values, m.textureValues, sizeof m.textureValues);
      if (m_textureManager)
        m.textureEntry->texture = LoadTextureOrSay(m_textureManager, m.textureName, 0, kTextureMaxSize,
                                                   "the material has no detail map");
    }
  }
  return true;
}

void Program::FreeMaterials() {
  for (CollisionMaterial& m : m_materials) {
    if (m.sound && m_soundDevice) static_cast<VQSoundDevice*>(m_soundDevice)->DeleteBuffer(m.sound);
    m.sound = nullptr;
    if (m.textureEntry && m.textureEntry->texture && m_textureManager) m_textureManager->Release(m.textureEntry->texture);
    delete m.textureEntry;
    m.textureEntry = nullptr;
  }
  m_materials.clear();
}

const CollisionMaterial* Program::FindMaterial(const char* name) const {
  for (const CollisionMaterial& m : m_materials)
    if (strcasecmp(m.name, name) == 0) return &m;
  return nullptr;
}

bool Program::LoadClass(bool load, RacingClass* cls) {
  const std::string textures = DataFolder(m_textureFolder);
  if (m_textureManager) {
    m_textureManager->SetFolder(textures.c_str(), false);
    m_textureManager->PushSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_LINEAR, VQFILTER_LINEAR);
  }
  bool ok = true;
  if (load) {
    char path[DATAPATH_MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\class_%s.bin", DataFolder(DATAFOLDER_CARS).c_str(), cls->m_name);
    std::string data;
    if (!ReadBytes(path, data)) {
      Log("Class file '%s' cannot be read", path);
      ok = false;
    } else if (!ClassRecord_Parse(Bytes(data), data.size(), cls)) {
      // A record shorter than its size is damaged: the class is not taken.
      Log("Class file '%s' is too short (%zu bytes)", path, data.size());
      ok = false;
    } else if (std::string fault; !ClassRecord_Check(cls->m_record, &fault)) {
      // So is one with values no class can have: the class is not offered, as if its file
      // were missing.
      Log("Class file '%s' is damaged: %s; class '%s' is not offered", path, fault.c_str(),
          cls->m_name);
      ok = false;
    } else {
      cls->m_material = FindMaterial(cls->m_materialName);
      if (!cls->m_material && !m_materials.empty()) cls->m_material = &m_materials.back();
      char instead[160];
      std::snprintf(instead, sizeof instead, "the HUD of class '%s' goes without it", cls->m_name);
      for (uint32_t i = 0; i < CLASS_IMAGES; ++i)
        if (m_textureManager && cls->m_imageNames[i][0])
          cls->m_images[i] = LoadTextureOrSay(m_textureManager, cls->m_imageNames[i], 0, kTextureMaxSize, instead);
    }
  }
  if (m_textureManager) m_textureManager->PopSampling();
  return ok;
}

void Program::LogMissingClassFile(const char* name) {
  if (!name || !*name) return;
  char path[DATAPATH_MAX_PATH];
  std::snprintf(path, sizeof path, "%s\\class_%s.bin", DataFolder(DATAFOLDER_CARS).c_str(), name);
  if (VQfile_Exists(path)) return;  // there, and named when it could not be read
  LogFileOnce(path, "Class file '%s' is missing: class '%s' is not offered", path, name);
}

void Program::FreeClasses() {
  for (uint32_t i = 0; i < m_classCount; ++i) {
    for (VQNode*& model : m_classes[i]->m_menuModels) {
      VQNode::Destroy(model);
      model = nullptr;
    }
    delete m_classes[i];
    m_classes[i] = nullptr;
  }
  m_classCount = 0;
}

uint32_t Program::FindClassIndex(const char* name) const {
  for (uint32_t i = 0; i < m_classCount; ++i)
    if (strcasecmp(m_classes[i]->m_name, name) == 0) return i;
  return PROGRAM_NOT_FOUND;
}

void Program::LoadSkins(const char* folder) {
  VQFileStatus status;
  if (!VQfile_Stat(folder, &status) || !status.isFolder) return;
  VQFolderScan scan;
  if (!VQfile_FindFirst(&scan, folder)) return;
  VQFolderEntry entry;
  while (VQfile_FindNext(&scan, &entry)) {
    if (!entry.m_isFolder && VQfile_TypeFromExtension(entry.m_name) == VQFILE_TGA) {
      // A skin's image without its description file: the skin cannot be offered.
      char text[DATAPATH_MAX_PATH + VQFOLDER_NAME_SIZE];
      std::snprintf(text, sizeof text, "%s\\%s", folder, entry.m_name);
      ReplaceTail(text, "txt");
      if (!VQfile_Exists(text)) Log("Skin description file '%s' is missing (skipping its image)", text);
      continue;
    }
    if (entry.m_isFolder || VQfile_TypeFromExtension(entry.m_name) != VQFILE_TXT) continue;
    char path[DATAPATH_MAX_PATH + VQFOLDER_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s\\%s", folder, entry.m_name);
    char image[sizeof path];
    std::snprintf(image, sizeof image, "%s", path);
    ReplaceTail(image, "tga");
    if (!VQfile_Exists(image)) {
      Log("Skin '%s' is missing corresponding image file (skipping)", path);
      continue;
    }
    std::string className, skinName;
    if (!Skin_SplitName(entry.m_name, className, skinName)) {
      Log("Skin '%s' has invalid name (skipping)", path);
      continue;
    }
    const uint32_t index = FindClassIndex(className.c_str());
    if (index == PROGRAM_NOT_FOUND) {
      Log("Skin '%s' is for unknown class (skipping)", path);
      LogMissingClassFile(className.c_str());
      continue;
    }
    RacingClass* cls = m_classes[index];
    if (cls->m_skins.size() >= CLASS_MAX_SKINS) {
      Log("Too many skins (skipping '%s')", path);
      continue;
    }
    std::string text;
    if (!ShellText_ReadFile(path, text)) {
      Log("Cannot open skin file '%s' (skipping)", path);
      continue;
    }
    if (ShellText_EndsInsideLine(text.data(), text.size()))
      Log("Skin file '%s' ends inside its last line, which is not read: the file is cut", path);
    auto* skin = new (std::nothrow) Skin();
    if (!skin) continue;
    if (!Skin_Parse(text.data(), text.size(), skin)) {
      Log("Error in skin file '%s' (skipping)", path);
      delete skin;
      continue;
    }
    std::snprintf(skin->name, sizeof skin->name, "%s", skinName.c_str());
    skin->flag = 0;
    skin->imagePath = image;
    cls->m_skins.push_back(skin);
  }
  VQfile_FindClose(&scan);
}

bool Program::LoadAIParameters(bool load, const char* path, bool keep) {
  if (!keep) m_aiDrivers.clear();
  if (!load) return true;
  char bin[DATAPATH_MAX_PATH];
  std::snprintf(bin, sizeof bin, "%s", path);
  if (!ReplaceTail(bin, ".bin")) return false;
  std::string data;
  if (!ReadBytes(bin, data)) return false;
  AI_Parse(Bytes(data), data.size(), m_aiDrivers);
  if (data.size() % AI_RECORD_SIZE != 0)
    Log("Computer driver file '%s' ends in a partial record (%zu bytes): its %zu whole records are "
        "used",
        bin, data.size() % AI_RECORD_SIZE, m_aiDrivers.size());
  // Every class has drivers of its own in the file: a class without any has lost them (a file
  // cut short, or damaged), and its races are filled with other classes' drivers.
  std::string without;
  for (uint32_t c = 0; c < m_classCount && c < AI_MAX_CLASSES; ++c) {
    bool found = false;
    for (const AIDriverRecord& r : m_aiDrivers)
      if (Record_GetI32(r.bytes, AIREC_CLASS) == int32_t(c)) found = true;
    if (!found) without += std::string(without.empty() ? "" : ", ") + m_classes[c]->m_name;
  }
  if (!without.empty())
    Log("Computer driver file '%s' (%zu drivers) has no drivers of the classes %s: the file is cut "
        "or damaged",
        bin, m_aiDrivers.size(), without.c_str());
  return true;
}

bool Program::LoadHudParameters(const char* path) {
  std::string text;
  if (!ShellText_ReadFile(path, text)) {
    Error("Cannot open file '%s' for reading", path);
    return false;
  }
  Hud_Parse(
      text.data(), text.size(),
      [this](const char* name) {
        const uint32_t i = FindClassIndex(name);
        return i == PROGRAM_NOT_FOUND ? -1 : int(i);
      },
      [this](const char* name) {
        for (uint32_t i = 0; i < m_trackCount; ++i)
          if (strcasecmp(m_tracks[i].name, name) == 0) return int(i);
        return -1;
      },
      [this](int cls, int track, float first, float second) {
        m_classes[cls]->m_hud[track].first = first;
        m_classes[cls]->m_hud[track].second = second;
      },
      [this](const char* name) {
        Log("Warning: Unknown racing class '%s'", name);
        LogMissingClassFile(name);
      },
      [this, path](const char* name) {
        Log("HUD parameters '%s' end inside the block of '%s': the file is cut there", path, name);
      },
      [this, path](const char* name) {
        Log("HUD parameters '%s': the block of '%s' runs into the next block without its '}' (a "
            "damaged file): the rest of the file is not read",
            path, name);
      });
  // A class without gauge scales for a track (no block, a block cut short, a track left out, a
  // scale of 0) has them made from its car when a race needs them (see the race's HUD).
  const uint32_t tracks = std::min<uint32_t>(m_trackCount, CLASS_HUD_TRACKS);
  for (uint32_t c = 0; c < m_classCount; ++c) {
    std::string missing;
    uint32_t count = 0;
    for (uint32_t t = 0; t < tracks; ++t)
      if (!(m_classes[c]->m_hud[t].first > 0.0f) || !(m_classes[c]->m_hud[t].second > 0.0f)) {
        missing += std::string(count++ ? ", " : "") + m_tracks[t].name;
      }
    if (count == tracks && tracks > 0)
      Log("HUD parameters '%s' have no gauge scales for class '%s': its speed and rev gauges are "
          "scaled from its car's top speed and rev limit",
          path, m_classes[c]->m_name);
    else if (count > 0)
      Log("HUD parameters '%s' have no gauge scales for class '%s' on %s: there its gauges are "
          "scaled from its car's top speed and rev limit",
          path, m_classes[c]->m_name, missing.c_str());
  }
  return true;
}

bool Program::LoadMusicList(const char* path) {
  std::string text;
  if (!ShellText_ReadFile(path, text)) {
    Error("Cannot open file '%s' for reading", path);
    return false;
  }
  m_music = MusicList();
  Music_Parse(text.data(), text.size(), m_music);
  Log("Loaded music file names from file '%s'", path);
  // A list without a title for a role, or without race music of a kind, has lost its lines.
  if (ShellText_EndsInsideLine(text.data(), text.size()))
    Log("Music list '%s' ends inside its last line, which is not read: the file is cut", path);
  std::string missing;
  for (int k = 0; k < MUSIC_KEY_COUNT; ++k)
    if (m_music.titles[k].empty())
      missing += std::string(missing.empty() ? "" : ", ") + g_musicKeys[k];
  static const char* const kCategories[3] = {"ontracksurf", "ontrackrock", "ontrackdance"};
  for (int c = 1; c <= 3; ++c)
    if (std::none_of(m_music.race.begin(), m_music.race.end(),
                     [c](const MusicList::RaceTitle& t) { return t.category == c; }))
      missing += std::string(missing.empty() ? "" : ", ") + kCategories[c - 1];
  if (!missing.empty())
    Log("Music list '%s' has no title for %s: that music stays silent", path, missing.c_str());
  return true;
}

// Installs one bonus archive into the game folder: inflate it to a package beside it, check
// every entry name, extract them all, then rename the archive to ".ok" so that it is not
// installed again. Every failure is logged, stops only this archive, and leaves the archive
// under its name (it is tried again at the next start).
void Program::InstallBonus(const char* archive, const char* kind) {
  if (!VQarchive_Decompress(archive, ".")) {
    Log("Cannot decompress bonus %s archive '%s'", kind, archive);
    return;
  }
  const std::string package = VQarchive_PackageName(archive, ".");
  VQPackageFile file;
  if (!file.Open(package.c_str())) {
    Log("Cannot open bonus %s archive '%s'", kind, package.c_str());
    VQfile_Delete(package.c_str());
    return;
  }
  // A name that leaves the game folder refuses the whole archive before anything is written,
  // so a doctored archive installs nothing at all.
  const uint32_t count = file.GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    uint32_t size = 0;
    if (!file.GetEntry(i, &name, &size) || !VQpackage_IsSafeName(name.c_str())) {
      Log("Bonus %s archive '%s' has a damaged or unsafe entry %u (nothing installed)", kind, archive, i);
      file.Close();
      VQfile_Delete(package.c_str());
      return;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!file.Extract(i, ".", true)) {
      Log("Cannot extract entry %u of bonus %s archive '%s'", i, kind, archive);
      file.Close();
      VQfile_Delete(package.c_str());
      return;
    }
  }
  file.Close();
  VQfile_Delete(package.c_str());
  char done[DATAPATH_MAX_PATH];
  std::snprintf(done, sizeof done, "%s", archive);
  char* dot = std::strrchr(done, '.');
  if (dot) *dot = 0;
  char bonusName[DATAPATH_MAX_PATH];
  const char* slash = std::strrchr(done, '/');
  std::snprintf(bonusName, sizeof bonusName, "%s", slash ? slash + 1 : done);
  std::strncat(done, ".ok", sizeof done - std::strlen(done) - 1);
  VQfile_Delete(done);
  if (!VQfile_MoveNew(done, archive)) Log("Cannot rename bonus %s archive '%s' to '%s'", kind, archive, done);
  Log("Installed bonus %s '%s'", kind, bonusName);
  const std::string text = FormatOneName(m_texts->GetById(kMsgBonusInstalled), bonusName);
  ShowMessage(text.c_str(), m_texts->GetById(kMsgBonusTitle));
}

void Program::InstallBonusCar(const char* archive) { InstallBonus(archive, "car"); }

void Program::InstallBonusTrack(const char* archive) { InstallBonus(archive, "track"); }
