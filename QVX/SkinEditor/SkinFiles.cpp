/*
 * Turns a painted skin into files and a skin list entry. SkinFiles_CheckName trims and filters a
 * typed name, and SkinFiles_NameLimit bounds its length by the class name. SkinFiles_BaseName and
 * SkinFiles_Description build the file name and the description text. SkinFiles_Save uses them all
 * to write the description and TGA image into the player skins folder, then appends a Skin to the
 * class; SkinFiles_OwnName picks an unused numbered name under the same limit.
 */
#include "QVX/SkinEditor/SkinFiles.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "QVX/race/Player.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/Program.h"
#include "QVX/SkinEditor/VQTextureLayer.h"
#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQfileio.h"

void SkinEditorResult::Release() {
  SkinTexture_Release(texture);
  // The pointer is cleared, so a second Release has nothing left to release.
  texture = nullptr;
}

bool SkinFiles_CheckName(const char* typed, std::string* clean, std::string* reason) {
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  std::string name = typed ? typed : "";
  const size_t first = name.find_first_not_of(" \t");
  // A null, empty or all-blank name is refused.
  if (first == std::string::npos) return refuse("the skin needs a name");
  // Trims blanks and tabs at both ends, so "  Red Devil  " becomes "Red Devil"; the character
  // checks run on this trimmed name.
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') return refuse("a skin name cannot hold a folder separator");
    if (c == '.') return refuse("a skin name cannot hold a dot");
    if (u < 32 || u == 127) return refuse("a skin name cannot hold control characters");
    if (std::strchr(":*?\"<>|", c)) return refuse("a skin name cannot hold any of : * ? \" < > |");
  }
  // A name cut at 28 characters is trimmed again, so a blank at the cut point does not end the
  // name.
  if (name.size() > SKIN_NAME_MAX) {
    name.resize(SKIN_NAME_MAX);
    name.erase(name.find_last_not_of(" \t") + 1);
  }
  if (clean) *clean = name;
  return true;
}

size_t SkinFiles_NameLimit(const char* skinClass) {
  // For the class "GT", used is 4, so the limit is min(28, 25) = 25.
  const size_t used = std::strlen(skinClass ? skinClass : "") + 2;  // the blank and the "."
  // A class name of 27 characters or more leaves no room, and the limit is 0.
  if (used >= SKIN_NAME_WINDOW) return 0;
  return std::min(SKIN_NAME_MAX, SKIN_NAME_WINDOW - used);
}

std::string SkinFiles_OwnName(const RacingClass* cls, const char* playerName) {
  std::string base;
  if (!SkinFiles_CheckName(playerName, &base, nullptr)) base = "Skin";
  const size_t limit = SkinFiles_NameLimit(cls ? cls->m_name : "");
  for (uint32_t n = 1; n <= CLASS_MAX_SKINS + 1; ++n) {
    const std::string number = " " + std::to_string(n);
    // Stops once the number alone fills the limit; a limit of 0 therefore returns an empty name at
    // once.
    if (number.size() >= limit) break;
    // With a limit of 25 and n = 1, the suffix " 1" leaves 23 characters of the base.
    std::string name = base.substr(0, limit - number.size());
    name.erase(name.find_last_not_of(" \t") + 1);
    name += number;
    bool taken = false;
    if (cls)
      for (const Skin* skin : cls->m_skins)
        if (skin && strcasecmp(skin->name, name.c_str()) == 0) taken = true;
    if (!taken) return name;
  }
  // An empty result means no candidate number was free.
  return std::string();
}

std::string SkinFiles_BaseName(const char* skinClass, const char* skinName) {
  return std::string(SKIN_FILE_PREFIX) + " " + (skinClass ? skinClass : "") + " " +
         (skinName ? skinName : "");
}

std::string SkinFiles_Description(const char* author, bool numbers, const char* wheelTexture) {
  std::string text;
  text += "Author = " + std::string(author ? author : "") + "\n";
  text += "Version = 1.0\n";
  text += "Comment = " + std::string(SKIN_DEFAULT_COMMENT) + "\n";
  text += std::string("Numbers = ") + (numbers ? "on" : "off") + "\n";
  // An empty wheel texture still writes "Wheels = .tga".
  text += "Wheels = " + std::string(wheelTexture ? wheelTexture : "") + ".tga\n";
  return text;
}

bool SkinFiles_Save(Program* program, uint32_t classIndex, const char* typedName,
                    SkinEditorResult* result, std::string* reason) {
  auto refuse = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  std::string name;
  // The name is checked first, so a refused name reports CheckName's own reason.
  if (!SkinFiles_CheckName(typedName, &name, reason)) return false;
  if (!program || classIndex >= program->m_classCount || !program->m_classes[classIndex])
    return refuse("no racing class to save the skin for");
  if (!result || !result->texture) return refuse("there is no painted skin to save");
  RacingClass* cls = program->m_classes[classIndex];
  const size_t limit = SkinFiles_NameLimit(cls->m_name);
  if (limit == 0) return refuse("the class name leaves no room for a skin name");
  // Shortened to the class's limit and trimmed again, as in CheckName.
  if (name.size() > limit) {
    name.resize(limit);
    name.erase(name.find_last_not_of(" \t") + 1);
  }

  char folder[DATAPATH_MAX_PATH];
  if (!program->m_dataPaths ||
      !program->m_dataPaths->GetFolderPath(folder, sizeof folder, DATAFOLDER_MY_SKINS,
                                           program->m_rootIndex))
    return refuse("the player skins folder is unknown");
  VQfile_MakePath(folder);
  const std::string base =
      std::string(folder) + "\\" + SkinFiles_BaseName(cls->m_name, name.c_str());
  const std::string textPath = base + ".txt", imagePath = base + ".tga";

  // The wheel texture is named without folder and extension; the description adds ".tga".
  std::string wheels = result->wheelTexture;
  // Strips the extension in any case, so "Rims.TGA" is stored as "Rims".
  if (wheels.size() >= 4 && strcasecmp(wheels.c_str() + wheels.size() - 4, ".tga") == 0)
    wheels.resize(wheels.size() - 4);
  const char* author =
      program->m_playerCount > 0 && program->m_players[0] ? program->m_players[0]->m_name : "";
  const std::string text = SkinFiles_Description(author, result->showNumbers, wheels.c_str());
  // The description is written first; if the image then fails, the description is deleted again.
  if (!vqfileio::WriteWholeFile(textPath.c_str(), text.data(), text.size()))
    return refuse("cannot write the skin description '" + textPath + "'");
  const bool imageWritten =
      result->texture->SaveFile(imagePath.c_str(), VQIMAGE_TGA, VQIMAGE_RAW, 0);
  // The texture reference is dropped once the image write has been tried, whether or not it
  // worked.
  result->Release();
  if (!imageWritten) {
    // A description without its image would only be skipped at the next start.
    VQfile_Delete(textPath.c_str());
    return refuse("cannot write the skin image '" + imagePath + "'");
  }
  program->Log("Skin '%s' saved", base.c_str());

  // With a full list the files are still written and Save still returns true, but no entry is
  // added.
  if (cls->m_skins.size() < CLASS_MAX_SKINS) {
    auto* skin = new (std::nothrow) Skin();
    if (skin) {
      // snprintf cuts the name to fit the name buffer and always terminates it.
      std::snprintf(skin->name, sizeof skin->name, "%s", name.c_str());
      skin->author = author;
      skin->version = "1.0";
      skin->comment = SKIN_DEFAULT_COMMENT;
      skin->imagePath = imagePath;
      skin->wheels = wheels;
      skin->numbers = result->showNumbers;
      skin->flag = 1;  // the menu car takes the skin's own wheel texture
      cls->m_skins.push_back(skin);
      // The first player's profile selects the new skin by its index in the list.
      if (program->m_playerCount > 0 && program->m_players[0])
        program->m_players[0]->m_profile.normal_color = int32_t(cls->m_skins.size()) - 1;
      program->Log("Skin '%s' is skin %zu of class '%s'", skin->name, cls->m_skins.size() - 1,
                   cls->m_name);
    }
  }
  return true;
}
