// The results file a run of the game writes (--results), read back by the tests that check it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vqtest {

// The cells of each row of a results file, in file order, without the header line. A cell the
// game wrote in double quotes (a name holding a comma or a quote) comes back as it was named.
inline std::vector<std::vector<std::string>> ResultRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
        cells.back() += line[++i];
      else if (c == '"')
        quoted = !quoted;
      else if (c == ',' && !quoted)
        cells.emplace_back();
      else
        cells.back() += c;
    }
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace vqtest
