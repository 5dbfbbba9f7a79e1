// The game's one-byte character set. Every text the game shows (message strings, class and
// track names, player names) is one byte a character, and a font sheet holds one glyph for each
// byte from 32 up. Bytes below 128 are ASCII, bytes 160-255 are Latin-1, bytes 128-159 are the
// Windows Western code page's, except that the slots the Western code page leaves unused or
// fills with signs none of the game's languages writes carry the Polish letters that Latin-1
// lacks:
//   134 Ą  135 ą  136 Ć  137 ć  138 Ę  139 ę  141 Ł  142 ł
//   143 Ń  144 ń  149 Ś  152 ś  154 Ź  155 ź  157 Ż  158 ż
// The text forms of the language tables are UTF-8; their compilers turn them into this set.
// Everything outside the game reads UTF-8 (the log, message boxes, window titles, standard
// output and error, the launcher's dialogs, the crash report): every text leaving the game goes
// through VQcodepage_Outward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode code point a byte of the game's set stands for (0 for the bytes 128-159 that
// stand for nothing).
uint32_t VQcodepage_ToUnicode(uint8_t byte);
// The byte that stands for a code point, or -1 when the set has none.
int VQcodepage_FromUnicode(uint32_t codePoint);
// A UTF-8 text in the game's set. False when the text is not UTF-8 or holds a character the
// set lacks: *bad then gives the code point (0 for a broken UTF-8 sequence) and *line its line
// (from 1); *out holds what was converted up to there.
bool VQcodepage_FromUtf8(const std::string& utf8, std::string* out, uint32_t* bad = nullptr,
                         int* line = nullptr);
// A text of the game's set in UTF-8 (a byte that stands for nothing becomes "?").
std::string VQcodepage_ToUtf8(const char* text);
// True when the text is well-formed UTF-8 (ASCII included).
bool VQcodepage_IsUtf8(const char* text);
// A text of the game leaving it, in UTF-8. Every byte is read as the game's set, whether or not
// the bytes would also pass for UTF-8 ("KR\xD3\x8D", KRÓŁ, is not taken for a two-byte
// character): a text that came from outside in UTF-8 (a path given on the command line) is
// turned into the game's set first (VQcodepage_Inward) when it goes out again.
std::string VQcodepage_Outward(const char* text);
// A text from outside in UTF-8 in the game's set; a character the set lacks, or a broken
// sequence, becomes "?".
std::string VQcodepage_Inward(const char* utf8);
// A text that may have come in UTF-8 (a name another machine sent, a file name): true when it
// reads as UTF-8 and holds a character beyond ASCII; *out then holds it in the game's set, the
// full-width forms as their plain letters and every character the set lacks as "?", and
// *replaced tells whether any was. A text that fills a field of `field` bytes (its terminator
// included; 0 for none) may end in a sequence the field cut short: that is dropped. False for
// any other text (ASCII, or bytes of the game's own set that are no UTF-8): *out is left alone.
bool VQcodepage_ReadUtf8(const char* text, size_t field, std::string* out, bool* replaced);
// The text of a file whose encoding nothing tells (a read-me beside the game), in UTF-8: kept
// when it is UTF-8, else read as the game's set.
std::string VQcodepage_FileText(const char* text);
