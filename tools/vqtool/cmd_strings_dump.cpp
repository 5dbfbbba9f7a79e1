// vqtool strings-dump IN.bin: prints a scrambled binary message-string table in the text form,
// which strings-compile reads back (UTF-8; strings_text.h): bytes that the form cannot carry as
// letters are written as "\xHH". Entries too long for the text form's reader are reported on
// stderr and make the exit code 3.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/vqtool/strings_text.h"
#include "tools/vqtool/vqtool.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQStrings.h"

namespace {

// Characters of the game's set that a UTF-8 text stands for.
size_t Characters(const std::string& utf8) {
  std::string bytes;
  VQcodepage_FromUtf8(utf8, &bytes);
  return bytes.size();
}

int run(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vqtool strings-dump IN.bin\n");
    return 2;
  }
  VQStrings table;
  g_VQerror = 0;
  if (!table.Load(args[0].c_str(), false, true)) {
    std::fprintf(stderr, "strings-dump: cannot read %s (%s)\n", args[0].c_str(), VQerror_Describe(g_VQerror).c_str());
    return 1;
  }
  int rc = 0;
  for (uint32_t i = 0; i < table.GetCount(); ++i) {
    const int32_t id = table.GetId(i);
    std::string tag = vqtool_strings::Escape(table.GetKey(i), true);
    if (id != -1) tag += ":" + std::to_string(id);
    const std::string text = vqtool_strings::Escape(table.GetText(i), false);
    // The reader holds a tag of VQSTRINGS_MAX_TEXT characters before its ">", and one fewer of
    // a text.
    if (Characters(tag) > VQSTRINGS_MAX_TEXT || Characters(text) > VQSTRINGS_MAX_TEXT - 1) {
      std::fprintf(stderr, "strings-dump: entry %u (%s): longer than the text form holds\n", unsigned(i),
                   VQcodepage_ToUtf8(table.GetKey(i)).c_str());
      rc = 3;
    }
    const std::string out = "<" + tag + "> " + text + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return rc;
}

VQToolCommand g_command("strings-dump", "strings-dump IN.bin",
                        "message strings: print a binary table in the text form", run,
                        "IN.bin: as strings-compile writes it; the output is the text form strings-compile reads,\n"
                        "with \\xHH for each byte it cannot show as a letter, so that it compiles back byte for byte");

}  // namespace
