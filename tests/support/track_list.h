// The game's track list as its menus and profiles number it: the menu tracks of a data tree's
// "Data/Tracks" in the order the game's folder listing hands them out (by name). Tests name a
// track and take its index from here, so that no test depends on the list's order.
#pragma once

#include <gtest/gtest.h>

#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/fs/fs.h"

namespace vqtest {

// The track names ("harbour" for "menutrack_harbour.vqo") in the game's order.
inline std::vector<std::string> TrackNames(const std::filesystem::path& tree) {
  std::vector<std::string> names;
  int err = 0;
  host::FolderScan* scan = host::open_folder((tree / "Data/Tracks").c_str(), &err);
  if (!scan) return names;
  std::string name;
  bool folder = false;
  static const std::string kPrefix = "menutrack_", kExtension = ".vqo";
  while (host::read_folder(scan, &name, &folder) > 0) {
    if (folder || name.size() <= kPrefix.size() + kExtension.size()) continue;
    if (strncasecmp(name.c_str(), kPrefix.c_str(), kPrefix.size()) != 0 ||
        strcasecmp(name.c_str() + name.size() - kExtension.size(), kExtension.c_str()) != 0)
      continue;
    names.push_back(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kExtension.size()));
  }
  host::close_folder(scan);
  return names;
}

// The index of the track `name` in the game's list; a failure of the calling test (and 0) when
// the tree has no such track.
inline int TrackIndex(const std::filesystem::path& tree, const std::string& name) {
  const std::vector<std::string> names = TrackNames(tree);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  ADD_FAILURE() << "no track '" << name << "' in " << tree;
  return 0;
}

#ifdef VQ_GAME_DIR
inline std::vector<std::string> TrackNames() { return TrackNames(VQ_GAME_DIR); }
inline int TrackIndex(const std::string& name) { return TrackIndex(VQ_GAME_DIR, name); }
#endif

}  // namespace vqtest
