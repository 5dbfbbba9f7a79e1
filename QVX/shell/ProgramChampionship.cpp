// Program's championship operations: each fills a ChampionshipWorld from the content tables and
// the first local player and runs the rule of Championship.h on it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "QVX/menu/Menu.h"

#include "QVX/race/Player.h"
#include "QVX/race/TrackRacer.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/util/VQStrings.h"

ChampionshipWorld Program::ChampWorld() {
  ChampionshipWorld w;
  w.drivers = &m_aiDrivers;
  w.random = &m_gameRandom;
  const uint32_t tracks = m_trackCount < PROGRAM_MAX_TRACKS ? m_trackCount : PROGRAM_MAX_TRACKS;
  for (uint32_t t = 0; t < tracks; ++t) w.champTracks.push_back(m_tracks[t].championship);
  const uint32_t classes = m_classCount < CLASS_MAX ? m_classCount : CLASS_MAX;
  for (uint32_t c = 0; c < classes; ++c) {
    const RacingClass* cls = m_classes[c];
    w.classNames.emplace_back(cls ? (cls->m_title.empty() ? cls->m_name : cls->m_title.c_str())
                                  : "");
    std::vector<std::string> colors;
    if (cls)
      for (const Skin* skin : cls->m_skins) colors.emplace_back(skin ? skin->name : "");
    w.colorNames.push_back(std::move(colors));
    w.baseClass.push_back(cls ? Record_GetU32(cls->m_record, CLASSREC_BASE_CLASS) : 0);
  }
  if (m_playerCount > 0 && m_players[0]) {
    Player* first = m_players[0];
    w.human = &first->m_profile;
    w.humanName = first->m_name;
    w.saveHuman = [first]() { return first->Save(true); };
  }
  w.gameMode = m_gameMode;
  w.text = [this](int32_t id) { return m_texts ? m_texts->GetById(id) : ""; };
  return w;
}

bool Program::SetupChampionship(uint32_t kind) {
  ChampionshipWorld w = ChampWorld();
  const uint32_t needed =
      kind == CHAMP_KIND_GRAND ? CHAMP_MAX_ENTRIES : (kind + 1) * CHAMP_KIND_DRIVERS - 1;
  if (m_aiDrivers.size() < needed)
    Log("Warning: championship %u needs %u computer drivers, %zu are loaded", kind, needed,
        m_aiDrivers.size());
  if (!m_championship.Setup(w, kind)) return false;
  m_champPlayerCount = m_championship.EntryCount();
  return true;
}

void Program::FillChampionshipTable(uint32_t kind) {
  ChampionshipWorld w = ChampWorld();
  m_championship.FillWeatherTable(w, kind);
}

void Program::ScoreRace(bool fromMenu, bool withoutRace) {
  ChampionshipWorld w = ChampWorld();
  m_championship.ScoreRace(w, m_raceParticipants, fromMenu, withoutRace);
}

void Program::SimulateOtherRaces(bool perClass, uint32_t track) {
  ChampionshipWorld w = ChampWorld();
  m_championship.SimulateOtherRaces(w, perClass, track);
}

void Program::SortStandings() { m_championship.SortStandings(); }

namespace {
// The pages draw the filled texts from the menu state's text blocks with the tab stops of the
// last fill, set on the three menu fonts and the font the blocks are drawn in.
void ShowChampionshipTexts(Program& p) {
  const Championship& c = p.m_championship;
  MenuState& s = p.m_ms;
  std::snprintf(s.resultsText[0], sizeof s.resultsText[0], "%s", c.m_othersText.c_str());
  std::snprintf(s.resultsText[1], sizeof s.resultsText[1], "%s", c.m_ownText.c_str());
  uint32_t stops[8] = {};
  const uint32_t n = c.m_tabStopCount < 8 ? c.m_tabStopCount : 8;
  for (uint32_t i = 0; i < n; ++i) stops[i] = uint32_t(c.m_tabStops[i] > 0 ? c.m_tabStops[i] : 0);
  for (VQFont* font : p.m_menuFonts)
    if (font) font->SetTabStops(stops, n);
  if (p.m_menu && p.m_menu->m_res.fonts[MENU_FONT_HELP])
    p.m_menu->m_res.fonts[MENU_FONT_HELP]->SetTabStops(stops, n);
}
}  // namespace

void Program::FillStandings() {
  m_championship.FillStandings(ChampWorld());
  ShowChampionshipTexts(*this);
}

void Program::FillRaceResults() {
  m_championship.FillRaceResults(ChampWorld(), m_raceParticipants);
  ShowChampionshipTexts(*this);
}

void Program::FillStartList(uint32_t track) {
  ChampionshipWorld w = ChampWorld();
  w.raceTrack = track;
  m_championship.FillStartList(w, m_raceParticipants);
  ShowChampionshipTexts(*this);
}

void Program::FillTimeTable() {
  // The records page: the first player's best lap of every class (rows) on every track
  // (columns), "-" where the player has none. A record below 0 or of 100 s and more is none.
  // A lap is written as the time table writes it, two digits of seconds and two of hundredths
  // ("42:54"); the seconds count on past a minute ("61:25") rather than wrap, so that no minute
  // is lost, and two digits hold every record. Six columns of that fit the page at 640 x 480,
  // which the HUD's form with its minutes ("1:01:25") does not.
  MenuState& s = m_ms;
  const Player* p1 = m_playerCount > 0 ? m_players[0] : nullptr;
  const uint32_t tracks = std::min<uint32_t>(m_trackCount, 6);
  // The columns are as wide as the widest text they hold in each font (the class names, the
  // track names and a lap time), so that no name runs into the column after it; the table's
  // block leaves some 520 pixels inside the page, so wider columns are narrowed to fit it (and a track name too
  // long for its column is cut short in the page's own font).
  auto columnStep = [&](const VQFont* font, int32_t* first) {
    int32_t column = font->TextWidth("00:00");
    *first = 0;
    for (uint32_t c = 0; c < m_classCount && c < uint32_t(PROFILE_MAX_CLASSES); ++c)
      *first = std::max(*first, font->TextWidth(m_classes[c]->m_title.c_str()));
    for (uint32_t t = 0; t < tracks; ++t)
      column = std::max(column, font->TextWidth(m_tracks[t].title.c_str()));
    int32_t step = column + 12;
    if (*first + 16 + 6 * step > 520) step = std::max(8, (520 - *first - 16) / 6);
    return step;
  };
  auto setStops = [&](VQFont* font) {
    if (!font) return;
    int32_t first = 0;
    const int32_t step = columnStep(font, &first);
    uint32_t stops[6];
    for (uint32_t i = 0; i < 6; ++i) stops[i] = uint32_t(first + 16 + int32_t(i) * step);
    font->SetTabStops(stops, 6);
  };
  const VQFont* pageFont = m_menu ? m_menu->m_res.fonts[MENU_FONT_HELP] : nullptr;
  int32_t first = 0;
  const int32_t step = pageFont ? columnStep(pageFont, &first) : 0;
  std::string table = "\t";
  for (uint32_t t = 0; t < tracks; ++t) {
    std::string title = m_tracks[t].title;
    while (pageFont && title.size() > 2 && pageFont->TextWidth((title + ".").c_str()) > step - 6)
      title.pop_back();
    if (title != m_tracks[t].title) title += ".";
    table += title + (t + 1 < tracks ? "\t" : "");
  }
  table += "\n";
  uint32_t records = 0;
  std::string listed;  // the records for the log: "class on track time", one by one
  for (uint32_t c = 0; c < m_classCount && c < uint32_t(PROFILE_MAX_CLASSES); ++c) {
    std::string row = m_classes[c]->m_title;
    for (uint32_t t = 0; t < tracks; ++t) {
      const float lap = p1 ? p1->m_profile.lap_records[c][t] : 0.0f;
      char cell[24] = "-";
      if (lap > 0.0f && lap < CHAMP_NO_LAP_TIME) {
        const uint32_t h = RaceTime_Hundredths(lap);
        std::snprintf(cell, sizeof cell, "%02u:%02u", h / 100u, h % 100u);
        ++records;
        listed += std::string(listed.empty() ? ": " : ", ") + m_classes[c]->m_name + " on " +
                  m_tracks[t].name + " " + cell;
      }
      row += std::string("\t") + cell;
    }
    table += row + "\n";
  }
  std::snprintf(s.resultsText[0], sizeof s.resultsText[0], "%s", table.c_str());
  s.resultsText[1][0] = 0;
  std::snprintf(s.page33Heading, sizeof s.page33Heading, "%s", Text(1018));
  // The table's block holds its header and one row per class (a block too short drops the
  // rows below its foot), and the heading stands above it. The page's empty rows leave some
  // 280 pixels above the block's foot, so a longer table keeps to them.
  if (VQTextElement* block = s.recordsTable; block && block->m_font) {
    const int32_t rows = int32_t(std::min<uint32_t>(m_classCount, PROFILE_MAX_CLASSES)) + 1;
    const int32_t step = int32_t(block->m_font->m_glyphHeight + block->m_font->m_lineSpacing);
    const int32_t height =
        std::clamp(int32_t(block->m_font->m_glyphHeight) + (rows - 1) * step, 168, 280);
    block->SetSize(block->m_width, height);
    if (s.recordsHeading) s.recordsHeading->m_y = block->m_y + height + 20;
  }
  for (VQFont* font : m_menuFonts) setStops(font);
  if (m_menu) setStops(m_menu->m_res.fonts[MENU_FONT_HELP]);
  Log("Records page: %u lap records%s", records, listed.c_str());
}

AIDriverRecord* Program::GetAIDriver(uint32_t i) {
  return i < m_aiDrivers.size() ? &m_aiDrivers[i] : nullptr;
}

float Program::GetBestTime(uint32_t cls, uint32_t track) {
  return Championship::GetBestTime(ChampWorld(), cls, track);
}

void Program::RestoreChampionship() {
  ChampionshipWorld w = ChampWorld();
  bool countMended = false;
  if (!m_championship.RestoreFromProfile(w, &countMended))
    Log("Player '%s' left a championship whose standings do not fit it", w.humanName.c_str());
  else if (countMended)
    Log("Player '%s' keeps the championship: its standings of %u entries are whole",
        w.humanName.c_str(), m_championship.EntryCount());
  m_champPlayerCount = m_championship.EntryCount();
}
