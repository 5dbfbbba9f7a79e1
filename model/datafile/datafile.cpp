/*
 * Reads a model data file into a store of doubles and its name table of 12-byte records, and
 * exposes the name parsing, lookup and element naming this needs. A name is parsed into an
 * upper-case base of up to 12 characters and up to two indices (a number, "*", "DIA" or the name
 * of an H, I, J or K variable), found in the table by searching records from the last to the
 * first, and sized from the shape characters of its records; elements are numbered column-major.
 * Read takes the first line as a title, then hands each later line's first two tokens to
 * AssignDataValue, or to AssignText when the line starts with two double quotes. A DataFileReader
 * lives for one file and holds a registry of default indices (an index given by a variable name is
 * remembered and reused for later unindexed references to a multi-element variable) and a
 * one-token number cache. Lines that cannot be carried out are skipped and reported; only a file
 * that cannot be opened or read, or holds non-text bytes, makes Read fail.
 */
#include "model/datafile/datafile.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "model/core/diagnostics.h"
#include "model/core/tolvu_model.h"

namespace tolvu {
namespace {

// read_line keeps at most 82 characters of a longer line, drops a trailing carriage return, then
// pads or cuts the line to exactly 81, so every column up to 80 can be indexed without a size
// check.
constexpr int kLineColumns = 81;    // a data-file line is read as this many characters
// A line whose first non-blank character sits at index 79 or later counts as blank and is passed
// over.
constexpr int kBlankTestColumns = 79;
// parse_name accepts a base of up to 12 characters, but name_equals and pattern_matches refuse
// names longer than the 10 characters of a record's name field.
constexpr int kMaxTargetName = 12;  // characters of a target name before its parenthesis
// The bound shared by numeric indices and by the values of index variables, which must lie in
// 1..999.
constexpr int kMaxIndex = 999;
constexpr int kMaxText = 100;       // characters of an assigned text
// A longer token is judged by its first 30 characters only.
constexpr int kNumberChars = 30;    // characters of a number token that are examined
// The largest data file: a few lines for each of the largest model's variables with their
// comments fill well under a megabyte.
constexpr std::uintmax_t kMaxDataFileBytes = 16u * 1024u * 1024u;

// Record k starts (k - 1) * 12 bytes into the table: bytes 0..9 hold the name, byte 10 the shape
// character and byte 11 the type letter.
const char* record(const char* table, int k) { return table + static_cast<size_t>(k - 1) * NAME_RECORD_LENGTH; }
char* record(char* table, int k) { return table + static_cast<size_t>(k - 1) * NAME_RECORD_LENGTH; }
char shape_of(const char* table, int k) { return record(table, k)[10]; }
char type_of(const char* table, int k) { return record(table, k)[11]; }

bool is_text_type(char t) { return t == 'A' || t == 'B' || t == 'C'; }
// Shape letters are base-25 digits, 'a' = 0 through 'y' = 24, as VariableDims decodes them.
bool is_dim_letter(char c) { return c >= 'a' && c <= 'y'; }
// A record with a '.' or a dimension letter as its shape continues the variable that starts at an
// earlier record.
bool is_continuation_shape(char c) { return c == '.' || is_dim_letter(c); }

// A record that continues a text variable carries list text in its name field.
bool is_text_continuation(const char* table, int k) {
  return is_text_type(type_of(table, k)) && is_continuation_shape(shape_of(table, k));
}

// Trailing blanks are dropped but leading ones are kept, so a record with a blank name gives an
// empty string.
std::string name_field(const char* table, int k) {
  std::string s(record(table, k), 10);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string to_text(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

// ---- Parsed names ----------------------------------------------------------------------------

enum class IndexKind { Number, All, Diagonal, Name };

struct Index {
  IndexKind kind = IndexKind::Number;
  int value = 0;
  std::string name;
};

struct ParsedName {
  std::string base;            // upper case, without indices
  std::vector<Index> indices;  // 0, 1 or 2
  bool pattern = false;        // base contains '*'
};

// Names are parsed in their compact form (no blanks) of at most this many characters.
constexpr int kCanonicalName = 100;

// The result holds only the characters CompactCopy wrote, without the blank padding it puts behind
// them.
std::string compact(const std::string& text, int destLength) {
  std::string out(static_cast<size_t>(destLength), ' ');
  const int n = CompactCopy(text, out.data(), destLength);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Blanks are removed before the name is upper-cased, so "a( 2 , x )" parses as base "A" with a
// Number index 2 and a Name index "X". A name with no parenthesis is valid only when no ')'
// appears in it.
bool parse_name(const std::string& text, ParsedName& out) {
  out = ParsedName{};
  // A name that begins with a blank names nothing; inner blanks fall away in the compact copy.
  if (text.empty() || text[0] == ' ') return false;
  const std::string s = upper(compact(text, kCanonicalName));
  if (s.empty() || s[0] == '$' || s[0] == '(') return false;
  const size_t open = s.find('(');
  out.base = s.substr(0, open);
  if (out.base.empty() || out.base.size() > static_cast<size_t>(kMaxTargetName)) return false;
  out.pattern = out.base.find('*') != std::string::npos;
  if (open == std::string::npos) return out.base.find(')') == std::string::npos;
  // The closing parenthesis must be the last character, and `inner` is the text between the first
  // '(' and it.
  if (s.back() != ')') return false;
  const std::string inner = s.substr(open + 1, s.size() - open - 2);
  size_t start = 0;
  // Each pass takes the text up to the next comma; the pass with no comma left returns, so a third
  // index falls through to the false at the end.
  for (int n = 0; n < 2; ++n) {
    const size_t comma = inner.find(',', start);
    std::string tok = trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    Index idx;
    if (tok.empty()) return false;
    if (tok == "*") {
      idx.kind = IndexKind::All;
    } else if (tok == "DIA") {
      if (n != 0) return false;
      idx.kind = IndexKind::Diagonal;
    } else if (std::isdigit(static_cast<unsigned char>(tok[0]))) {
      // Leading zeros are allowed within 4 digits: "0007" is 7, while "1000" has 4 digits but lies
      // above 999 and is refused.
      if (tok.size() > 4) return false;
      for (char c : tok)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      idx.value = std::atoi(tok.c_str());
      if (idx.value < 1 || idx.value > kMaxIndex) return false;
    } else {
      // Any other token, including one that starts with a sign, is taken as the name of an index
      // variable.
      if (tok.size() > 10 || tok.find_first_of("()*,$") != std::string::npos) return false;
      idx.kind = IndexKind::Name;
      idx.name = tok;
    }
    out.indices.push_back(idx);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
  return false;  // more than two indices
}

// Trailing blanks of the padded pattern act like '*', so the pattern "AB" matches a record named
// "ABX" as well as one named "AB".
bool pattern_matches(const std::string& pattern, const char* rec) {
  char pad[10];
  std::memset(pad, ' ', sizeof pad);
  std::memcpy(pad, pattern.data(), pattern.size() < 10 ? pattern.size() : 10);
  if (pattern.size() > 10) return false;
  for (int i = 0; i < 10; ++i) {
    if (pad[i] == '*' || pad[i] == ' ') continue;
    if (pad[i] != rec[i]) return false;
  }
  return true;
}

// The compared name is padded with blanks to 10 characters and compared exactly and
// case-sensitively, so a parsed (upper-case) name matches only a record whose name is stored in
// upper case.
bool name_equals(const std::string& name, const char* rec) {
  if (name.size() > 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const char want = i < name.size() ? name[i] : ' ';
    if (rec[i] != want) return false;
  }
  return true;
}

// The record of a plain name, searched from the last record to the first; 0 when unknown.
int find_record(const std::string& name, const char* table, int nvars) {
  // Searching backwards means that when two records carry the same name, the later one is found;
  // continuation records of text variables are skipped because their name fields hold list text.
  if (name.empty() || name[0] == ' ' || name[0] == '$') return 0;
  for (int k = nvars; k >= 1; --k) {
    if (is_text_continuation(table, k)) continue;
    if (name_equals(name, record(table, k))) return k;
  }
  return 0;
}

// Rows and columns that a lookup uses for a record: an element with a name of its own is one
// element.
void lookup_dims(int k, int& rows, int& cols, const char* table, int nvars) {
  // A continuation record has no shape of its own (VariableDims gives 0 x 0), so it is counted as
  // one element.
  VariableDims(k, rows, cols, table, nvars);
  if (rows * cols < 1) rows = cols = 1;
}

// The value of an index given by a variable name: an H, I, J or K variable whose value, to the
// nearest whole number, lies in 1..999.
bool resolve_name_index(const Index& idx, const char* table, int nvars, const double* store, int& value) {
  // Only Number and Name indices resolve here; "*" and "DIA" return false, so a plain lookup with
  // them finds nothing.
  if (idx.kind == IndexKind::Number) {
    value = idx.value;
    return true;
  }
  if (idx.kind != IndexKind::Name || store == nullptr) return false;
  const int k = find_record(idx.name, table, nvars);
  if (k < 1) {
    ReportMessage("N021", idx.name.c_str(), " ", " ");
    return false;
  }
  const char t = type_of(table, k);
  if (t != 'H' && t != 'I' && t != 'J' && t != 'K') {
    ReportMessage("N021", idx.name.c_str(), " ", " ");
    return false;
  }
  const double v = store[k - 1];
  // The comparison also refuses NaN; a value of 2.4 becomes index 2, while 0.4 or 999.5 is refused
  // with N021.
  if (!(v >= 0.5 && v < kMaxIndex + 0.5)) {
    ReportMessage("N021", idx.name.c_str(), " ", " ");
    return false;
  }
  value = static_cast<int>(std::lround(v));
  return true;
}

// ---- Numbers ---------------------------------------------------------------------------------

bool number_chars_only(const std::string& t) {
  // The c == '\0' test is needed because strchr also finds the string's terminating zero.
  for (char c : t)
    if (std::strchr("0123456789-+eEdD.", c) == nullptr || c == '\0') return false;
  return true;
}

// ---- Text variables --------------------------------------------------------------------------

// The items of a text variable whose first record is k, n records long.
std::vector<std::string> read_items(const char* table, int k, int n) {
  // Record k carries the variable's own name, record k + 1 a header (characters 0..2 the item
  // count, 3..5 the characters in use) and records k + 2 onward the list text, 10 characters each;
  // every item ends with '$'.
  std::string text;
  for (int r = k + 2; r < k + n; ++r) text.append(record(table, r), 10);
  // The header gives the number of characters in use.
  const std::string header(record(table, k + 1), 6);
  // An all-blank header reads as 0 and empties the text, so such a variable has no items; text
  // after the last '$' is dropped, and "AB$C$" gives {"AB", "C"}.
  const int chars = std::atoi(header.substr(3, 3).c_str());
  if (chars >= 0 && static_cast<size_t>(chars) < text.size()) text.resize(static_cast<size_t>(chars));
  std::vector<std::string> items;
  size_t start = 0;
  while (start < text.size()) {
    const size_t dollar = text.find('$', start);
    if (dollar == std::string::npos) break;
    items.push_back(text.substr(start, dollar - start));
    start = dollar + 1;
  }
  return items;
}

// Writes the header and the list text back in the layout read_items reads; false when the joined
// text exceeds (n - 2) * 10 characters or 999 characters or items. For {"AB", "C"} the text is
// "AB$C$" and the header "  2  5    ".
bool write_items(char* table, int k, int n, const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& i : items) text += i + "$";
  const size_t capacity = static_cast<size_t>(n - 2) * 10;
  if (text.size() > capacity || items.size() > 999 || text.size() > 999) return false;
  char header[16];
  std::snprintf(header, sizeof header, "%3d%3d    ", static_cast<int>(items.size()), static_cast<int>(text.size()));
  std::memcpy(record(table, k + 1), header, 10);
  text.resize(capacity, ' ');
  // The list text is padded with blanks to the full capacity, so no old characters are left behind
  // the new list.
  for (int r = 0; r < n - 2; ++r) std::memcpy(record(table, k + 2 + r), text.data() + static_cast<size_t>(r) * 10, 10);
  return true;
}

// ---- Default-index registry ------------------------------------------------------------------

// The 10-character pattern and kind of a pattern text; "*" alone or blanks fit every name.
void normalise_pattern(const std::string& text, char out[10], int& kind) {
  // A leading '@' makes an entry of kind 2, anything else kind 1; entries of the two kinds never
  // fit each other in DefaultIndexLookup.
  std::string p = upper(text);
  kind = 1;
  if (!p.empty() && p[0] == '@') {
    kind = 2;
    p.erase(0, 1);
  }
  std::memset(out, ' ', 10);
  std::memcpy(out, p.data(), p.size() < 10 ? p.size() : 10);
  bool blank = true;
  for (int i = 0; i < 10; ++i) blank = blank && out[i] == ' ';
  if (blank || trim(p) == "*") std::memset(out, '*', 10);
}

void pad_name(const std::string& name, char out[10]) {
  const std::string n = upper(name);
  std::memset(out, ' ', 10);
  std::memcpy(out, n.data(), n.size() < 10 ? n.size() : 10);
}

// The number of characters equal to the name's, or -1 when the pattern does not fit it.
int default_fit(const char pattern[10], const char name[10]) {
  // '*' fits any character and '_' a blank or a digit; the score counts exact matches, so a more
  // specific pattern wins. "AB" padded with blanks scores 10 against the name "AB", while ten '*'
  // score 0 against any name.
  int equal = 0;
  for (int i = 0; i < 10; ++i) {
    const char p = pattern[i], c = name[i];
    if (p == c) {
      ++equal;
    } else if (p == '_') {
      if (!(c == ' ' || std::isdigit(static_cast<unsigned char>(c)))) return -1;
    } else if (p != '*') {
      return -1;
    }
  }
  return equal;
}

}  // namespace

// An entry of the same kind and pattern is replaced, so the latest index given for a name is the
// one remembered; a full registry reports D0519 and keeps its entries.
bool DataFileReader::DefaultIndexAdd(const std::string& pattern, int row, int column) {
  DefaultIndex e;
  normalise_pattern(pattern, e.pattern, e.kind);
  e.row = row;
  e.column = column;
  for (int i = 0; i < m_defaultCount; ++i) {
    if (m_defaults[i].kind == e.kind && std::memcmp(m_defaults[i].pattern, e.pattern, 10) == 0) {
      m_defaults[i] = e;
      return true;
    }
  }
  if (m_defaultCount >= kMaxDefaultIndices) {
    ReportMessage("D0519", std::string(e.pattern, 10).c_str(), " ", " ");
    return false;
  }
  m_defaults[m_defaultCount++] = e;
  return true;
}

// Entries whose pattern fits the name are dropped; the others keep their order in the compacted
// array.
void DataFileReader::DefaultIndexRemoveMatching(const std::string& name) {
  char n[10];
  pad_name(name, n);
  int kept = 0;
  for (int i = 0; i < m_defaultCount; ++i)
    if (default_fit(m_defaults[i].pattern, n) < 0) m_defaults[kept++] = m_defaults[i];
  m_defaultCount = kept;
}

// The highest score wins and on a tie the earlier entry stays because the test is strictly
// greater; row and column stay untouched when no entry fits.
bool DataFileReader::DefaultIndexLookup(const std::string& name, int kind, int& row, int& column) const {
  char n[10];
  pad_name(name, n);
  int best = -1;
  for (int i = 0; i < m_defaultCount; ++i) {
    if (m_defaults[i].kind != kind) continue;
    const int fit = default_fit(m_defaults[i].pattern, n);
    if (fit > best) {
      best = fit;
      row = m_defaults[i].row;
      column = m_defaults[i].column;
    }
  }
  return best >= 0;
}

// Blanks and tabs are dropped unless the text starts with a quote; the rest of dest is filled with
// blanks and it is not terminated. Text longer than destLength is cut and reported as S0180 with
// its first 80 characters.
int CompactCopy(const std::string& text, char* dest, int destLength) {
  if (dest == nullptr || destLength <= 0) return 0;
  const bool whole = !text.empty() && text[0] == '\'';
  int n = 0;
  bool cut = false;
  for (char c : text) {
    if (!whole && (c == ' ' || c == '\t')) continue;
    if (n == destLength) {
      cut = true;
      break;
    }
    dest[n++] = c;
  }
  for (int i = n; i < destLength; ++i) dest[i] = ' ';
  if (cut) ReportMessage("S0180", text.substr(0, 80).c_str(), " ", " ");
  return n;
}

// A token is a run of non-separator characters; pos ends just after it, so repeated calls walk
// through the line.
bool NextToken(const std::string& line, size_t& pos, std::string& token) {
  // The library's separator character; a tab counts as a blank while the separator is the blank.
  const char sep = settings().separator;
  auto separates = [sep](char c) { return c == sep || (sep == ' ' && c == '\t'); };
  while (pos < line.size() && separates(line[pos])) ++pos;
  if (pos >= line.size()) return false;
  size_t end = pos;
  while (end < line.size() && !separates(line[end])) ++end;
  token = line.substr(pos, end - pos);
  pos = end;
  return true;
}

// Returns false only for a null table or an index outside 1..nvars; a continuation record gives 0
// x 0, and a broken shape is reported as N006 and sized 1 x 1.
bool VariableDims(int index, int& rows, int& cols, const char* table, int nvars) {
  rows = cols = 0;
  if (table == nullptr || index < 1 || index > nvars) return false;
  const char s = shape_of(table, index);
  if (is_continuation_shape(s)) return true;
  rows = cols = 1;
  // '+' is a 1 x 2 row and '-' a 2 x 1 column; both need their second record to carry '.'.
  if (s == '+' || s == '-') {
    const int r = s == '-' ? 2 : 1, c = s == '-' ? 1 : 2;
    if (index + 1 <= nvars && shape_of(table, index + 1) == '.') {
      rows = r;
      cols = c;
    } else {
      ReportMessage("N006 ", name_field(table, index).c_str(), " ", " ");
    }
    return true;
  }
  if (s < '1' || s > '3') return true;  // a scalar (blank or any other character)
  // Shape '1'..'3' gives the number of letter pairs after the record, least significant first: a
  // '1' followed by shapes 'c' and 'd' means 2 rows and 3 columns.
  const int pairs = s - '0';
  long r = 0, c = 0, weight = 1;
  bool ok = index + 2 * pairs <= nvars;
  for (int p = 0; ok && p < pairs; ++p) {
    const char rc = shape_of(table, index + 1 + 2 * p), cc = shape_of(table, index + 2 + 2 * p);
    if (!is_dim_letter(rc) || !is_dim_letter(cc)) {
      ok = false;
      break;
    }
    r += (rc - 'a') * weight;
    c += (cc - 'a') * weight;
    weight *= 25;
  }
  const long n = r * c;
  // The variable must be long enough to hold its own letter records and fit inside the table, and
  // every record after the letters must carry '.': for 2 x 3 these are the records index + 3 to
  // index + 5.
  ok = ok && r >= 1 && c >= 1 && n >= 1 + 2 * pairs && index - 1 + n <= nvars;
  for (long e = 1 + 2 * pairs; ok && e < n; ++e)
    if (shape_of(table, static_cast<int>(index + e)) != '.') ok = false;
  if (!ok) {
    ReportMessage("N006 ", name_field(table, index).c_str(), " ", " ");
    return true;
  }
  rows = static_cast<int>(r);
  cols = static_cast<int>(c);
  return true;
}

namespace {
// The variable lookup; `defaulted` tells whether a remembered index picked the element.
int lookup_variable(const char* name, int nameLength, const char* table, int nvars, const double* store,
                    DataFileReader* reader, bool& defaulted);
}  // namespace

// With no reader, no index given by a name is remembered and no remembered index is used.
int LookupVariable(const char* name, int nameLength, const char* table, int nvars, const double* store) {
  bool defaulted;
  return lookup_variable(name, nameLength, table, nvars, store, nullptr, defaulted);
}

int DataFileReader::Lookup(const char* name, int nameLength, const char* table, int nvars, const double* store) {
  bool defaulted;
  return lookup_variable(name, nameLength, table, nvars, store, this, defaulted);
}

namespace {
// `reader` is the data-file read in progress, null for a lookup outside one: only a read
// remembers indices given by names and uses them.
int find_variable(const char* name, int nameLength, const char* table, int nvars, const double* store,
                  DataFileReader* reader, bool& defaulted);

// A found index is reported as the information message 1X099 with the name and the index.
int lookup_variable(const char* name, int nameLength, const char* table, int nvars, const double* store,
                    DataFileReader* reader, bool& defaulted) {
  const int index = find_variable(name, nameLength, table, nvars, store, reader, defaulted);
  if (index > 0) ReportMessage("1X099 ", std::string(name, static_cast<size_t>(nameLength)).c_str(), to_text(index).c_str(), " ");
  return index;
}

// Returns the 1-based store index of the element, column-major: element (2, 3) of a 2 x 3 variable
// at record 10 is 10 + 2 * 2 + 1 = 15; 0 for a pattern, an unknown name or an index out of shape.
int find_variable(const char* name, int nameLength, const char* table, int nvars, const double* store,
                  DataFileReader* reader, bool& defaulted) {
  defaulted = false;
  if (name == nullptr || nameLength <= 0 || table == nullptr || nvars < 1) return 0;
  if (name[0] == ' ') return 0;
  ParsedName p;
  if (!parse_name(std::string(name, static_cast<size_t>(nameLength)), p)) {
    ReportMessage("B042W", std::string(name, static_cast<size_t>(nameLength)).c_str(), " ", " ");
    return 0;
  }
  if (p.pattern) return 0;
  const int k = find_record(p.base, table, nvars);
  if (k < 1) return 0;
  int rows, cols;
  lookup_dims(k, rows, cols, table, nvars);
  int i = 1, j = 1;
  if (p.indices.empty()) {
    // A remembered index of this name (only while a data file is read) picks one element.
    if (reader && rows * cols >= 2 && reader->DefaultIndexLookup(p.base, 1, i, j) && i >= 1 && i <= rows &&
        j >= 1 && j <= cols) {
      defaulted = true;
      return k + (j - 1) * rows + (i - 1);
    }
    return k;
  }
  if (!resolve_name_index(p.indices[0], table, nvars, store, i)) return 0;
  if (p.indices.size() == 2 && !resolve_name_index(p.indices[1], table, nvars, store, j)) return 0;
  if (i < 1 || i > rows || j < 1 || j > cols) return 0;
  const bool byName = p.indices[0].kind == IndexKind::Name || (p.indices.size() == 2 && p.indices[1].kind == IndexKind::Name);
  // While a file is read, the element an index variable picked becomes the default for later
  // references to the bare name.
  if (byName && reader) reader->DefaultIndexAdd(p.base, i, j);
  return k + (j - 1) * rows + (i - 1);
}
}  // namespace

// Steps back to the variable's first record and names the element with both indices, e.g. offset 4
// of a 2 x 3 variable gives "(1,3)"; a continuation record of a one-element variable or one beyond
// the shape gives an empty string.
std::string ElementName(int index, const char* table, int nvars) {
  if (table == nullptr || index < 1 || index > nvars) return {};
  int first = index;
  while (first > 1 && is_continuation_shape(shape_of(table, first))) --first;
  int rows, cols;
  VariableDims(first, rows, cols, table, nvars);
  const std::string base = name_field(table, first);
  if (rows * cols <= 1) return first == index ? base : std::string{};
  const int offset = index - first;
  if (offset >= rows * cols) return {};
  return base + "(" + std::to_string(offset % rows + 1) + "," + std::to_string(offset / rows + 1) + ")";
}

// A negative index asks for the same name with a trailing "(1,1)" or "(1)" removed; a first text
// record whose name starts with '#' is shown as ZZHELP(rest of name); a variable with one column
// is shown with one index.
std::string DisplayName(int index, const char* table, int nvars) {
  const int k = index < 0 ? -index : index;
  if (table == nullptr || k == 0 || k > nvars) {
    ReportMessage("B058 ", to_text(index).c_str(), " ", " ");
    return {};
  }
  const std::string own = name_field(table, k);
  if (!own.empty() && own[0] == '#' && is_text_type(type_of(table, k)) && !is_text_continuation(table, k))
    return "ZZHELP(" + own.substr(1) + ")";
  std::string name;
  if (shape_of(table, k) == ' ') {
    name = own;
  } else {
    int first = k;
    while (first > 1 && is_continuation_shape(shape_of(table, first))) --first;
    int rows, cols;
    VariableDims(first, rows, cols, table, nvars);
    const int offset = k - first;
    if (rows * cols <= 1 || offset >= rows * cols) {
      name = own;
    } else {
      name = name_field(table, first) + "(" + std::to_string(offset % rows + 1);
      if (cols > 1) {
        name += ',';
        name += std::to_string(offset / rows + 1);
      }
      name += ")";
    }
  }
  if (index < 0) {
    for (const char* tail : {"(1,1)", "(1)"}) {
      const size_t n = std::strlen(tail);
      if (name.size() > n && name.compare(name.size() - n, n, tail) == 0) {
        name.resize(name.size() - n);
        break;
      }
    }
  }
  return name;
}

namespace {

// The number rule itself (DataFileReader::ParseNumber remembers its last answer).
bool scan_number(const std::string& token, double& value) {
  // A 'd' or 'D' exponent is turned into 'E' before strtod, so "1.5d3" gives 1500; the whole token
  // must be consumed, an overflow to infinity is refused, and a magnitude below 1e-10 is stored as
  // exactly 0.
  std::string t = token.substr(0, kNumberChars);
  if (t.empty() || !number_chars_only(t)) return false;
  const char first = t[0];
  if (first == 'e' || first == 'E' || first == 'd' || first == 'D') return false;
  const char last = t.back();
  if (last == '+' || last == '-') return false;
  for (char& c : t)
    if (c == 'd' || c == 'D') c = 'E';
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  value = std::fabs(v) < 1e-10 ? 0.0 : v;
  return true;
}

}  // namespace

// The cache is keyed by the token text and lives with the reader; on a non-number `value` is left
// as the caller set it.
bool DataFileReader::ParseNumber(const std::string& token, double& value) {
  if (m_lastNumber.valid && m_lastNumber.token == token) {
    if (m_lastNumber.isNumber) value = m_lastNumber.value;
    return m_lastNumber.isNumber;
  }
  double v = 0.0;
  const bool isNumber = scan_number(token, v);
  m_lastNumber.valid = true;
  m_lastNumber.token = token;
  m_lastNumber.isNumber = isNumber;
  m_lastNumber.value = v;
  if (isNumber) value = v;
  return isNumber;
}

namespace {

// One element target of an assignment: the store indices it covers.
struct Target {
  // `elements` holds store indices in column-major order; whole is set when the target had no
  // index.
  int first = 0;       // first record of the variable
  int rows = 0, cols = 0;
  bool whole = false;  // no index: the whole variable
  std::vector<int> elements;
};

// The elements of variable k that the indices select; false when an index is out of shape.
bool select_elements(int k, const ParsedName& p, const char* table, int nvars, const double* store,
                     DataFileReader& reader, Target& t) {
  // "A(*,2)" of a 3 x 2 variable at record k selects k + 3, k + 4 and k + 5; "A(DIA)" runs over
  // min(rows, cols) diagonal elements and "A(DIA,2)" picks element (2,2) only.
  t = Target{};
  t.first = k;
  lookup_dims(k, t.rows, t.cols, table, nvars);
  if (p.indices.empty()) {
    t.whole = true;
    for (int e = 0; e < t.rows * t.cols; ++e) t.elements.push_back(k + e);
    return true;
  }
  auto range = [&](const Index& idx, int limit, int& lo, int& hi) {
    if (idx.kind == IndexKind::All) {
      lo = 1;
      hi = limit;
      return true;
    }
    int v;
    if (!resolve_name_index(idx, table, nvars, store, v) || v < 1 || v > limit) return false;
    lo = hi = v;
    return true;
  };
  if (p.indices[0].kind == IndexKind::Diagonal) {
    int lo = 1, hi = t.rows < t.cols ? t.rows : t.cols;
    if (p.indices.size() == 2 && !range(p.indices[1], hi, lo, hi)) return false;
    for (int d = lo; d <= hi; ++d) t.elements.push_back(k + (d - 1) * t.rows + (d - 1));
    return true;
  }
  int ilo, ihi, jlo = 1, jhi = 1;
  if (!range(p.indices[0], t.rows, ilo, ihi)) return false;
  if (p.indices.size() == 2 && !range(p.indices[1], t.cols, jlo, jhi)) return false;
  const bool byName = p.indices[0].kind == IndexKind::Name || (p.indices.size() == 2 && p.indices[1].kind == IndexKind::Name);
  // Only a name index that picks one element is remembered, so "A(I,*)" selects a column range of
  // elements but registers nothing.
  if (byName && ilo == ihi && jlo == jhi) reader.DefaultIndexAdd(p.base, ilo, jlo);
  for (int j = jlo; j <= jhi; ++j)
    for (int i = ilo; i <= ihi; ++i) t.elements.push_back(k + (j - 1) * t.rows + (i - 1));
  return true;
}

// What parsing an assignment target does to the default-index registry: an index that is not a
// number empties it; otherwise the entries that fit the target's name go.
void target_parsed(const ParsedName& p, DataFileReader& reader) {
  // This runs before select_elements, so the default an index variable registers for the same
  // target survives the clearing.
  for (const Index& idx : p.indices) {
    if (idx.kind != IndexKind::Number) {
      reader.DefaultIndexClear();
      return;
    }
  }
  reader.DefaultIndexRemoveMatching(p.base);
}

// Types that take numbers; J values are truncated toward zero when elements are assigned one by
// one.
bool accepts_number(char t) { return t == 'J' || t == 'B' || t == 'C' || t == 'P' || t == 'Q' || t == 'R'; }

}  // namespace

// Assigns one number, or a value taken from another variable, to every element a target names;
// true when anything was assigned. A pattern target visits every matching record and refuses its
// misses silently, so only a target naming one variable gives a reason per element.
bool DataFileReader::AssignDataValue(const std::string& targetToken, const std::string& valueToken,
                                     double* store, char* table, int nvars) {
  m_lineFault.clear();
  if (store == nullptr || table == nullptr || nvars < 1)
    return Refuse(" ", targetToken, "no store to assign to");
  ParsedName target;
  if (!parse_name(targetToken, target))
    return Refuse("B044W", targetToken, "\"" + targetToken + "\" is no variable name");
  target_parsed(target, *this);
  // The variables the target names: every match of a pattern in table order, else the one found
  // by the lookup.
  std::vector<int> vars;
  if (target.pattern) {
    for (int k = 1; k <= nvars; ++k) {
      if (is_text_continuation(table, k)) continue;
      if (name_field(table, k).empty()) continue;
      if (pattern_matches(target.base, record(table, k))) vars.push_back(k);
    }
  } else {
    const int k = find_record(target.base, table, nvars);
    if (k > 0) vars.push_back(k);
  }
  if (target.pattern)
    ReportMessage("1X293 ", targetToken.c_str(),
                  to_text(static_cast<long long>(vars.size())).c_str(), " ");
  if (vars.empty())
    return Refuse("B044W", targetToken, "no variable named \"" + targetToken + "\"");

  // The value, interpreted once for the line.
  double number = 0.0;
  bool isNumber = ParseNumber(valueToken, number);
  int sourceFirst = 0, sourceRows = 1, sourceCols = 1;
  double sign = 1.0;
  bool arrayReference = false;
  if (!isNumber) {
    std::string ref = valueToken;
    if (!ref.empty() && (ref[0] == '-' || ref[0] == '+')) {
      sign = ref[0] == '-' ? -1.0 : 1.0;
      ref.erase(0, 1);
    }
    ParsedName src;
    bool defaulted = false;
    // A reference may carry one sign; it goes through the reader's lookup, so it can use or
    // register default indices too.
    const int idx = parse_name(ref, src) && !src.pattern
                        ? lookup_variable(ref.c_str(), static_cast<int>(ref.size()), table, nvars, store, this,
                                          defaulted)
                        : 0;
    if (idx < 1)
      return Refuse("C065W", valueToken,
                    "the value \"" + valueToken + "\" is neither a number nor a variable");
    int r, c;
    lookup_dims(idx, r, c, table, nvars);
    // Only a bare reference to a multi-element variable not resolved by a default index counts as
    // a whole array; `number` still takes its first element so a single-element target receives
    // that.
    if (src.indices.empty() && !defaulted && r * c >= 2) {
      arrayReference = true;
      sourceFirst = idx;
      sourceRows = r;
      sourceCols = c;
    }
    number = sign * store[idx - 1];
  }

  bool assigned = false;
  for (int k : vars) {
    Target t;
    if (!select_elements(k, target, table, nvars, store, *this, t)) {
      if (!target.pattern)
        Refuse("B044W", targetToken, "\"" + targetToken + "\" lies outside the variable");
      continue;
    }
    // A whole multi-element target takes the source element by element in column-major order when
    // shapes match; elements whose type takes no number are passed over, and the variable counts
    // as assigned even so.
    if (t.whole && t.elements.size() >= 2) {
      if (arrayReference && (sourceRows != t.rows || sourceCols != t.cols)) {
        Refuse("C065W", valueToken,
               "\"" + valueToken + "\" has another shape than \"" + targetToken + "\"");
        continue;
      }
      for (size_t e = 0; e < t.elements.size(); ++e) {
        const int dst = t.elements[e];
        if (!accepts_number(type_of(table, dst))) continue;
        store[dst - 1] = arrayReference ? sign * store[sourceFirst - 1 + static_cast<int>(e)] : number;
      }
      assigned = true;
      continue;
    }
    for (int dst : t.elements) {
      const char type = type_of(table, dst);
      if (type == 'J') {
        store[dst - 1] = std::trunc(number);
      } else if (accepts_number(type)) {
        store[dst - 1] = number;
      } else {
        if (!target.pattern) Refuse("C066W", targetToken, "\"" + targetToken + "\" takes no value");
        continue;
      }
      assigned = true;
    }
  }
  // A successful target clears faults met on other pattern matches; a line that assigned nothing
  // without a reason gets a general one.
  if (assigned)
    m_lineFault.clear();
  else if (m_lineFault.empty())
    m_lineFault = "nothing assigned to \"" + targetToken + "\"";
  return assigned;
}

// Writes a text, or one list item addressed by a single number, into a text variable, turning a
// blank, P or Q type into A, B or C. The variable needs at least 3 records: its own, the header
// and one of list text.
bool DataFileReader::AssignText(const std::string& targetToken, const std::string& textToken,
                                char* table, int nvars) {
  m_lineFault.clear();
  if (table == nullptr || nvars < 1) return Refuse(" ", targetToken, "no name table");
  ParsedName target;
  const bool parsed = parse_name(targetToken, target);
  if (parsed) target_parsed(target, *this);
  if (!parsed || target.pattern || target.indices.size() > 1 ||
      (target.indices.size() == 1 && target.indices[0].kind != IndexKind::Number))
    return Refuse("B044W", targetToken, "\"" + targetToken + "\" names no one text variable");
  const int k = find_record(target.base, table, nvars);
  if (k < 1) return Refuse("B044W", targetToken, "no variable named \"" + targetToken + "\"");
  int rows, cols;
  lookup_dims(k, rows, cols, table, nvars);
  const int n = rows * cols;
  const char type = type_of(table, k);
  char newType;
  switch (type) {
    case ' ': newType = 'A'; break;
    case 'P': newType = 'B'; break;
    case 'Q': newType = 'C'; break;
    case 'A': case 'B': case 'C': newType = type; break;
    default: return Refuse("S059W", targetToken, "\"" + targetToken + "\" takes no text");
  }
  if (n < 3) return Refuse("S057", targetToken, "\"" + targetToken + "\" has no room for a text");
  // The text: the token itself, or the text of the text variable it names.
  std::string text = textToken.substr(0, kMaxText);
  // A short token not starting with a quote, '$' or a blank is first tried as the name of a text
  // variable whose items are copied.
  if (textToken.size() <= 20 && !textToken.empty() && textToken[0] != '\'' && textToken[0] != '$' &&
      textToken[0] != ' ') {
    const int src = find_record(upper(textToken), table, nvars);
    int sr, sc;
    if (src > 0) {
      lookup_dims(src, sr, sc, table, nvars);
      if (is_text_type(type_of(table, src)) && sr * sc >= 3) {
        text.clear();
        const std::vector<std::string> items = read_items(table, src, sr * sc);
        for (size_t i = 0; i < items.size(); ++i) text += (i ? "$" : "") + items[i];
      }
    }
  }
  // Because '$' ends an item, every '$' becomes '@': items copied from another text variable
  // therefore arrive as one item joined by '@'.
  for (char& c : text)
    if (c == '$') c = '@';
  std::vector<std::string> items;
  if (target.indices.empty()) {
    items.push_back(text);
  } else {
    items = is_text_type(type) ? read_items(table, k, n) : std::vector<std::string>{};
    const size_t at = static_cast<size_t>(target.indices[0].value);
    // A list of 2 items accepts positions 1 and 2 (replace) and 3 (append); position 4 is refused.
    if (at > items.size() + 1)
      return Refuse("S057", targetToken, "\"" + targetToken + "\" lies beyond the end of the list");
    if (at == items.size() + 1)
      items.push_back(text);
    else
      items[at - 1] = text;
  }
  // Check the fit before anything changes.
  size_t chars = 0;
  // Each item needs one character more for its closing '$'.
  for (const std::string& i : items) chars += i.size() + 1;
  if (chars > static_cast<size_t>(n - 2) * 10 || chars > 999)
    return Refuse("S057", targetToken, "the text does not fit into \"" + targetToken + "\"");
  // The new type letter goes into every record of the variable, so its continuation records are
  // then recognised as text continuations.
  for (int r = k; r < k + n; ++r) record(table, r)[11] = newType;
  if (!write_items(table, k, n, items))
    return Refuse("S057", targetToken, "the text does not fit into \"" + targetToken + "\"");
  return true;
}

// A code starting with a blank reports nothing; only the first reason of a line is kept, and the
// result is false so callers can return it.
bool DataFileReader::Refuse(const char* code, const std::string& token, const std::string& why) {
  if (code[0] != ' ') ReportMessage(code, token.c_str(), " ", " ");
  if (m_lineFault.empty()) m_lineFault = why;
  return false;
}

bool ReadDataFile(double* store, const char* fileName, int fileNameLength, char* table, int nvars,
                  std::string* reason) {
  // A new reader per file starts with an empty registry and number cache.
  DataFileReader reader;  // remembered indices and the scanner's memory live for this file only
  return reader.Read(store, fileName, fileNameLength, table, nvars, reason);
}

// Returns false only when the file cannot be used at all; skipped lines still return true, with
// the first skip and a count as the reason.
bool DataFileReader::Read(double* store, const char* fileName, int fileNameLength, char* table,
                          int nvars, std::string* reason) {
  std::string name = fileName && fileNameLength > 0
                         ? std::string(fileName, static_cast<size_t>(fileNameLength))
                         : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (reason != nullptr) reason->clear();
  // What is not a data file is refused: the first fault is the file's reason.
  auto refuse = [&](int line, const std::string& what) {
    const std::string msg =
        " Error in data file: " + name + " on line " + to_text(line) + ": " + what;
    OutputMessage(msg.c_str(), static_cast<int>(msg.size()));
    if (reason != nullptr) *reason = msg.substr(1);
    return false;
  };
  // A line the reader cannot carry out is skipped (or, for a line without a value, ends the
  // reading) and the file is still read: the first such line is the reason the caller can read,
  // with the count of them behind it.
  int skipped = 0;
  std::string firstSkip;
  auto skip = [&](int line, const std::string& what) {
    const std::string msg =
        " Line skipped in data file: " + name + " on line " + to_text(line) + ": " + what;
    OutputMessage(msg.c_str(), static_cast<int>(msg.size()));
    if (skipped++ == 0) firstSkip = msg.substr(1);
  };
  auto finish = [&]() {
    if (skipped > 0 && reason != nullptr)
      *reason = firstSkip + (skipped > 1 ? " (" + to_text(skipped) + " lines skipped)" : "");
    return true;
  };
  if (store == nullptr || table == nullptr || nvars < 1) return refuse(0, "no store to read into");
  if (name.empty()) return refuse(0, "no file name");
  // Only a regular file is opened: a fifo or a device would keep the reader waiting or reading
  // for good, and a file larger than any data file is refused before it is read.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return refuse(0, "No such file or directory");
  if (status.type() == std::filesystem::file_type::directory) return refuse(0, "it is a folder");
  // When the status query failed for another reason, the check is left to fopen and its errno
  // text.
  if (!error && status.type() != std::filesystem::file_type::regular)
    return refuse(0, "it is not a regular file (a fifo, a device or a socket)");
  const std::uintmax_t bytes = std::filesystem::file_size(name, error);
  // A size that cannot be found is not checked.
  if (!error && bytes > kMaxDataFileBytes)
    return refuse(0, "it is " + to_text(static_cast<long long>(bytes)) +
                         " bytes long, more than a data file can be (" +
                         to_text(static_cast<long long>(kMaxDataFileBytes)) + ")");
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) return refuse(0, std::strerror(errno));
  // Closes the file on every return path below.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{in};
  std::string line;
  bool text = true;  // no byte of the line is a control byte other than a tab or a carriage return
  // Reads one line, then keeps exactly kLineColumns characters of it; false at the end of the file
  // or on a read error.
  auto read_line = [&]() -> bool {
    line.clear();
    text = true;
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) text = false;
      if (line.size() < static_cast<size_t>(kLineColumns) + 1) line.push_back(static_cast<char>(c));
    }
    if (c == EOF && (std::ferror(in) || line.empty())) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(kLineColumns, ' ');
    return true;
  };
  auto read_error = [&](int at) {
    return refuse(at, std::string("cannot be read: ") + std::strerror(errno));
  };
  // The first line is a title: it is checked for non-text bytes but never assigned.
  if (!read_line()) {
    if (std::ferror(in)) return read_error(1);
    // An empty file has no title: nothing is assigned, the defaults stay.
    skip(1, "the file is empty");
    return finish();
  }
  int lineNumber = 1;
  if (!text) return refuse(1, "holds bytes that are not text");
  while (true) {
    if (!read_line()) {
      if (std::ferror(in)) return read_error(lineNumber + 1);
      return finish();
    }
    ++lineNumber;
    if (!text) return refuse(lineNumber, "holds bytes that are not text");
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || first >= static_cast<size_t>(kBlankTestColumns)) continue;
    bool textLine = false;
    // Two double quotes in columns 1 and 2 mark a text line and are blanked so the tokens follow;
    // any other line whose first non-blank is a double quote is a comment.
    if (line[0] == '"' && line[1] == '"') {
      textLine = true;
      line[0] = line[1] = ' ';
    } else if (line[first] == '"') {
      continue;
    }
    // The first two tokens, separated by blanks or tabs.
    std::string tokens[2];
    size_t pos = 0;
    int found = 0;
    while (found < 2 && NextToken(line, pos, tokens[found])) ++found;
    if (found < 2) {
      // The reading stops at a line without a value (a file cut inside a name): what was
      // assigned above it stays.
      skip(lineNumber, (found == 0 ? std::string("no target and no value")
                                   : "\"" + tokens[0] + "\" has no value") +
                           ", the rest of the file is not read");
      return finish();
    }
    const bool done = textLine ? AssignText(tokens[0], tokens[1], table, nvars)
                               : AssignDataValue(tokens[0], tokens[1], store, table, nvars);
    // A refused assignment skips only this line; reading goes on with the next.
    if (!done) skip(lineNumber, LineFault());
  }
}

}  // namespace tolvu
