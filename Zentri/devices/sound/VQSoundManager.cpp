/*
 * Keeps a cache of sound buffers keyed by lowercased name and loads missing ones from a folder. On
 * a hit, Load returns a duplicate that shares the cached data; the duplicate is itself recorded as
 * a new entry. On a miss, Load searches the folder given to SetFolder, and its subfolders when
 * recursion is on, building each candidate path in the shared m_path buffer. Each entry's buffer
 * is owned: Release and ReleaseAll delete it through the device, and the destructor releases all
 * of them.
 */
#include "Zentri/devices/sound/VQSoundManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQlog.h"

namespace {

// Windows-style absolute names, and the host's own absolute paths.
bool IsAbsoluteName(const char* name) { return VQpath_IsAbsolute(name) || name[0] == '/' || name[0] == '\\'; }

}  // namespace

VQSoundManager::VQSoundManager(VQSoundDevice* device) : m_device(device) {}

VQSoundManager::~VQSoundManager() { ReleaseAll(); }

bool VQSoundManager::SetFolder(const char* folder, bool recurse) {
  if (!folder) folder = "";
  // The length check leaves room for the terminator.
  if (std::strlen(folder) >= sizeof m_folder) return VQerror_Fail(VQERR_NAME_TOO_LONG);
  std::strcpy(m_folder, folder);
  m_recurse = recurse ? 1 : 0;
  return true;
}

// Callers check m_count against VQSOUNDCACHE_MAX_ENTRIES first; when the name cannot be copied,
// nothing is added.
bool VQSoundManager::Append(VQSoundBuffer* buffer, const char* name) {
  char* copy = VQstrdup(name);
  if (!copy) return false;
  m_buffers[m_count] = buffer;
  m_names[m_count] = copy;
  ++m_count;
  return true;
}

VQSoundBuffer* VQSoundManager::TryPath(const char* folder, const char* name, const char* extension) {
  const int n = folder[0] ? std::snprintf(m_path, sizeof m_path, "%s\\%s%s", folder, name, extension)
                          : std::snprintf(m_path, sizeof m_path, "%s%s", name, extension);
  // An overlong path is treated as not found, with the error set so the caller can tell it apart.
  if (n < 0 || static_cast<size_t>(n) >= sizeof m_path) {
    g_VQerror = VQERR_NAME_TOO_LONG;
    return nullptr;
  }
  if (!VQfile_Exists(m_path)) return nullptr;
  // A file that is there but cannot be read is named by the device.
  VQSoundBuffer* b = m_device->CreateBufferFromFile(m_path);
  // Only the first found-but-unreadable path is kept; Load clears it before each search.
  if (!b && !m_unreadable[0]) std::snprintf(m_unreadable, sizeof m_unreadable, "%s", m_path);
  return b;
}

VQSoundBuffer* VQSoundManager::LoadInFolder(const char* folder, const char* name, uint32_t depth) {
  VQSoundBuffer* b = nullptr;
  if (m_bareNames) {
    b = TryPath(folder, name, ".vqw");
    if (!b) b = TryPath(folder, name, ".wav");
  } else {
    b = TryPath(folder, name, "");
  }
  // Subfolders are searched depth-first, only with recursion on, a non-empty folder and depth
  // below VQSOUNDCACHE_MAX_DEPTH; the first buffer found ends the search.
  if (b || !m_recurse || !folder[0] || depth >= VQSOUNDCACHE_MAX_DEPTH) return b;
  VQFolderScan scan;
  if (!VQfile_FindFirst(&scan, folder)) return nullptr;
  VQFolderEntry entry;
  char sub[VQSOUND_PATH_SIZE];
  while (!b && VQfile_FindNext(&scan, &entry)) {
    if (!entry.m_isFolder) continue;
    const int n = std::snprintf(sub, sizeof sub, "%s\\%s", folder, entry.m_name);
    // A subfolder whose path would not fit is skipped, not failed.
    if (n < 0 || static_cast<size_t>(n) >= sizeof sub) continue;
    b = LoadInFolder(sub, name, depth + 1);
  }
  VQfile_FindClose(&scan);
  return b;
}

VQSoundBuffer* VQSoundManager::Load(const char* name, bool load) {
  if (!name) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  if (std::strlen(name) >= VQSOUND_PATH_SIZE) {
    g_VQerror = VQERR_NAME_TOO_LONG;
    return nullptr;
  }
  char lowered[VQSOUND_PATH_SIZE];
  std::strcpy(lowered, name);
  VQstring_ToLower(lowered);
  // Bare names drop an extension of one to three letters. For example, "boom.wav" (length 8) has
  // its '.' at index 4, found when back is 4, and becomes "boom".
  if (m_bareNames) {
    const size_t len = std::strlen(lowered);
    for (size_t back = 2; back <= 4; ++back) {
      if (len >= back && lowered[len - back] == '.') {
        lowered[len - back] = '\0';
        break;
      }
    }
  }
  // Every Load of a cached name takes another slot, since its duplicate is appended under the same
  // name.
  for (uint32_t i = 0; i < m_count; ++i) {
    if (std::strcmp(m_names[i], lowered) != 0) continue;
    if (m_count >= VQSOUNDCACHE_MAX_ENTRIES) {
      g_VQerror = VQERR_TABLE_FULL;
      return nullptr;
    }
    VQSoundBuffer* copy = m_device->DuplicateBuffer(m_buffers[i]);
    if (!copy) return nullptr;
    if (!Append(copy, lowered)) {
      m_device->DeleteBuffer(copy);
      return nullptr;
    }
    return copy;
  }
  if (!load) return nullptr;
  if (m_count >= VQSOUNDCACHE_MAX_ENTRIES) {
    g_VQerror = VQERR_TABLE_FULL;
    return nullptr;
  }
  // Absolute names are searched as given, ignoring the cache folder.
  const char* base = IsAbsoluteName(lowered) ? "" : m_folder;
  m_unreadable[0] = 0;
  VQSoundBuffer* b = LoadInFolder(base, lowered, 0);
  if (!b && m_unreadable[0]) {
    VQlog_Printf(1, "Cannot load sound '%s': file '%s' is there but cannot be read", lowered,
                 m_unreadable);
    return nullptr;
  }
  if (!b) {
    // The message names the file looked for (the first of them for bare names).
    VQlog_Printf(1, "Cannot load sound '%s' (dir is '%s', recurse is %s): no file '%s%s%s%s'", lowered, m_folder,
                 m_recurse ? "on" : "off", base, base[0] ? "\\" : "", lowered, m_bareNames ? ".vqw" : "");
    // With recursion on, g_VQerror keeps whatever the search left.
    if (!m_recurse) g_VQerror = VQERR_NOT_FOUND;
    return nullptr;
  }
  // On failure the new buffer is deleted so that no buffer is left without an owner.
  if (!Append(b, lowered)) {
    m_device->DeleteBuffer(b);
    return nullptr;
  }
  return b;
}

void VQSoundManager::ReleaseAll() {
  for (uint32_t i = 0; i < m_count; ++i) {
    m_device->DeleteBuffer(m_buffers[i]);
    std::free(m_names[i]);
    m_buffers[i] = nullptr;
    m_names[i] = nullptr;
  }
  m_count = 0;
}

// The last entry moves into the freed slot, so entry order is not kept. A buffer not in the cache
// is left alone and false is returned.
bool VQSoundManager::Release(VQSoundBuffer* buffer) {
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_buffers[i] != buffer) continue;
    m_device->DeleteBuffer(buffer);
    std::free(m_names[i]);
    --m_count;
    m_buffers[i] = m_buffers[m_count];
    m_names[i] = m_names[m_count];
    m_buffers[m_count] = nullptr;
    m_names[m_count] = nullptr;
    return true;
  }
  return false;
}
