// vqtool strings-compile IN.txt OUT.bin: the text form of a message-string table to the
// scrambled binary form that the game reads; the text form is UTF-8, the table holds the
// game's one-byte character set; "\xHH" gives the byte HH (strings_text.h).
#include <cstdio>
#include <string>

#include "tools/vqtool/strings_text.h"
#include "tools/vqtool/vqtool.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQStrings.h"

namespace {

// Exits with 2 on a wrong argument count and 1 on any read, conversion, parse, escape or write
// failure. Data passes through three forms: raw UTF-8 bytes, the one-byte game text, then the
// parsed entries rebuilt into a second table.
int run(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: vqtool strings-compile IN.txt OUT.bin\n");
    return 2;
  }
  // The text form is UTF-8; the table holds the game's one-byte set.
  std::string raw, text;
  // Cleared so that VQerror_Describe reports this read's failure and not one left from earlier.
  g_VQerror = 0;
  if (!vqfileio::ReadWholeFile(args[0].c_str(), raw, VQERR_OPEN_INPUT)) {
    std::fprintf(stderr, "strings-compile: cannot read %s (%s)\n", args[0].c_str(),
                 VQerror_Describe(g_VQerror).c_str());
    return 1;
  }
  uint32_t bad = 0;
  int line = 0;
  // On failure, a nonzero bad is the character outside the game's set; zero bad means the bytes at
  // that line are not valid UTF-8.
  if (!VQcodepage_FromUtf8(raw, &text, &bad, &line)) {
    if (bad)
      std::fprintf(stderr,
                   "strings-compile: %s line %d: character U+%04X is not in the game's "
                   "character set\n",
                   args[0].c_str(), line, unsigned(bad));
    else
      std::fprintf(stderr, "strings-compile: %s line %d is not UTF-8\n", args[0].c_str(), line);
    return 1;
  }
  VQStrings parsed, table;
  // Cleared again so the test for VQERR_TOO_MANY_STRINGS sees only what LoadText set.
  g_VQerror = 0;
  if (!parsed.LoadText(text.data(), text.size(), false)) {
    if (g_VQerror == VQERR_TOO_MANY_STRINGS)
      std::fprintf(stderr, "strings-compile: %s holds more than %u entries\n", args[0].c_str(),
                   unsigned(VQSTRINGS_MAX_ENTRIES));
    else
      std::fprintf(stderr, "strings-compile: cannot read %s (%s)\n", args[0].c_str(), VQerror_Describe(g_VQerror).c_str());
    return 1;
  }
  for (uint32_t i = 0; i < parsed.GetCount(); ++i) {
    std::string key = parsed.GetKey(i), body = parsed.GetText(i);
    // Escapes are undone only after parsing, so a byte written as \xHH reaches the table as that
    // byte. The message shows the key as parsed, before unescaping, converted back to UTF-8.
    if (!vqtool_strings::Unescape(key) || !vqtool_strings::Unescape(body)) {
      std::fprintf(stderr, "strings-compile: %s entry %u (%s): \\x00 stands for no character\n", args[0].c_str(),
                   unsigned(i + 1), VQcodepage_ToUtf8(parsed.GetKey(i)).c_str());
      return 1;
    }
    // Each entry keeps the identifier parsed from its tag; the rebuilt table, not the parsed one,
    // is what gets saved.
    if (!table.Add(key.c_str(), parsed.GetId(i), body.c_str())) {
      std::fprintf(stderr, "strings-compile: cannot read %s (%s)\n", args[0].c_str(), VQerror_Describe(g_VQerror).c_str());
      return 1;
    }
  }
  if (!table.SaveBinary(args[1].c_str())) {
    std::fprintf(stderr, "strings-compile: cannot write %s (%s)\n", args[1].c_str(), VQerror_Describe(g_VQerror).c_str());
    return 1;
  }
  // The count comes from the saved table, which holds one entry per parsed entry.
  std::printf("%u entries\n", unsigned(table.GetCount()));
  return 0;
}

VQToolCommand g_command(
    "strings-compile", "strings-compile IN.txt OUT.bin",
    "message strings: text form to the scrambled binary form", run,
    "IN.txt (UTF-8): \"<key>\" or \"<key:id>\" tags, each followed by white space and the text up "
    "to\n"
    "the next \"<\"; \\n and \\t in a text stand for newline and tab, and \\xHH (two hex digits)\n"
    "in a key or text for the byte HH of the game's set, as strings-dump writes what it cannot show\n"
    "as a letter (at most 500 entries)\n"
    "OUT.bin: scrambled with the built-in key: u32 count, then per entry u32 identifier,\n"
    "key and text as NUL-terminated strings (little-endian)");

}  // namespace
