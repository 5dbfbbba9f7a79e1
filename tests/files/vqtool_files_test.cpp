// The vqtool commands for message strings and packages, run as the data authors run them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "Zentri/util/VQPackageFile.h"
#include "Zentri/util/VQStrings.h"
#include "tests/files/test_helpers.h"

using files_test::ReadFile;
using files_test::WriteFile;
namespace fs = files_test::fs;

namespace {

struct Result {
  int code;
  std::string out;
};

class VQToolFiles : public files_test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    m_tool = (fs::path(VQ_BIN_DIR) / "vqtool").string();
    ASSERT_TRUE(fs::exists(m_tool)) << "vqtool not built at " << m_tool;
  }

  Result Run(const std::string& args) {
    std::string cmd = "'" + m_tool + "' " + args + " 2>" + Path("stderr.txt");
    Result r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string m_tool;
};

}  // namespace

TEST_F(VQToolFiles, StringsCompileAndDumpRoundTrip) {
  const std::string text = "<title:1204> Quorvex\r\n<quit> Quit\\tnow\n<two:2> Line one\\nLine two\n";
  WriteFile(Path("en.txt"), text);
  Result r = Run("strings-compile " + Path("en.txt") + " " + Path("en.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  EXPECT_EQ(r.out, "3 entries\n");

  VQStrings game;
  ASSERT_TRUE(game.Load(Path("en.bin").c_str(), false, true));
  EXPECT_STREQ(game.GetById(2), "Line one\nLine two");

  r = Run("strings-dump " + Path("en.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  EXPECT_EQ(r.out, "<title:1204> Quorvex\n<quit> Quit\\tnow\n<two:2> Line one\\nLine two\n");
}

TEST_F(VQToolFiles, StringsTextFormIsUtf8AndTheTableHoldsTheGameCharacterSet) {
  // German, French and Polish letters: Latin-1 bytes and the Polish letters in the code
  // page's free slots; the dump gives the UTF-8 text back.
  const std::string text =
      "<:1000> Hauptmen\xc3\xbc\n<:1600> D\xc5\xba"
      "wi\xc4\x99k\n<:1601> G\xc5\x82o\xc5\x9bno\xc5\x9b\xc4\x87 \xc5\x81\xc3\xb3"
      "d\xc5\xba\n";
  WriteFile(Path("pl.txt"), text);
  Result r = Run("strings-compile " + Path("pl.txt") + " " + Path("pl.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  VQStrings game;
  ASSERT_TRUE(game.Load(Path("pl.bin").c_str(), false, true));
  EXPECT_STREQ(game.GetById(1000), "Hauptmen\xfc");
  EXPECT_STREQ(game.GetById(1600), "D\x9bwi\x8bk");
  EXPECT_STREQ(game.GetById(1601),
               "G\x8eo\x98no\x98\x89 \x8d\xf3"
               "d\x9b");
  r = Run("strings-dump " + Path("pl.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  EXPECT_EQ(r.out, text);
  // A character no font of the game carries, and bytes that are not UTF-8, are refused with
  // the line they stand on; nothing is written.
  WriteFile(Path("greek.txt"), "<a> x\n<b> \xce\xa9mega\n");
  EXPECT_EQ(Run("strings-compile " + Path("greek.txt") + " " + Path("greek.bin")).code, 1);
  EXPECT_NE(ReadFile(Path("stderr.txt")).find("line 2: character U+03A9"), std::string::npos)
      << ReadFile(Path("stderr.txt"));
  WriteFile(Path("latin1.txt"), "<a> Hauptmen\xfc\n");
  EXPECT_EQ(Run("strings-compile " + Path("latin1.txt") + " " + Path("latin1.bin")).code, 1);
  EXPECT_NE(ReadFile(Path("stderr.txt")).find("line 1 is not UTF-8"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("greek.bin")));
  EXPECT_FALSE(fs::exists(Path("latin1.bin")));
}

TEST_F(VQToolFiles, StringsCompileRefusesMoreEntriesThanTheTableHolds) {
  std::string text;
  for (int i = 0; i <= 500; ++i) text += "<k" + std::to_string(i) + "> t\n";
  WriteFile(Path("big.txt"), text);
  Result r = Run("strings-compile " + Path("big.txt") + " " + Path("big.bin"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(ReadFile(Path("stderr.txt")).find("more than 500"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("big.bin")));
}

TEST_F(VQToolFiles, StringsDumpReportsEntriesTheTextFormCannotCarry) {
  // A text of the longest length the table holds, all of bytes that the dump writes as four
  // characters each: longer than the text form's reader takes.
  VQStrings t;
  ASSERT_TRUE(t.Add("long", 1, std::string(VQSTRINGS_MAX_TEXT - 1, '\x01').c_str()));
  ASSERT_TRUE(t.SaveBinary(Path("odd.bin").c_str()));
  EXPECT_EQ(Run("strings-dump " + Path("odd.bin")).code, 3);
  EXPECT_NE(ReadFile(Path("stderr.txt")).find("entry 0 (long): longer than the text form holds"), std::string::npos)
      << ReadFile(Path("stderr.txt"));
  EXPECT_EQ(Run("strings-dump " + Path("missing.bin")).code, 1);
}

// Every byte of the game's set (1 to 255) in texts and keys, alone, in a row and where the text
// form's own rules reach (a text's first and last characters, "<", ":", white space, backslashes
// before n, t and x, the code page's empty slots): the dump, compiled, is the same table byte
// for byte.
TEST_F(VQToolFiles, StringsDumpOfEveryByteCompilesBackByteForByte) {
  std::string all;
  for (int b = 1; b <= 255; ++b) all += char(b);
  VQStrings table;
  ASSERT_TRUE(table.Add("all", 7, all.c_str()));
  ASSERT_TRUE(table.Add(all.c_str(), 8, "key of every byte"));
  ASSERT_TRUE(table.Add(all.c_str(), -1, all.c_str()));
  for (int b = 1; b <= 255; ++b) {
    const std::string one(1, char(b));
    ASSERT_TRUE(table.Add((one + "k" + one).c_str(), b, (one + "x" + one + one).c_str()));
  }
  for (const char* odd : {"", " lead", "  two", "\n", "\\n", "\\t", "\\x41", "\\\\x5C", "end\\", "\\\n",
                          "tail\n\n", "\t\tx", "a<b>c", "trail  ", "\\xZZ", "\\x4"})
    ASSERT_TRUE(table.Add("odd", 9, odd));
  ASSERT_TRUE(table.SaveBinary(Path("all.bin").c_str()));

  Result r = Run("strings-dump " + Path("all.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  WriteFile(Path("all.txt"), r.out);
  r = Run("strings-compile " + Path("all.txt") + " " + Path("again.bin"));
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));

  VQStrings again;
  ASSERT_TRUE(again.Load(Path("again.bin").c_str(), false, true));
  ASSERT_EQ(again.GetCount(), table.GetCount());
  for (uint32_t i = 0; i < table.GetCount(); ++i) {
    EXPECT_EQ(std::string(again.GetKey(i)), table.GetKey(i)) << "entry " << i;
    EXPECT_EQ(std::string(again.GetText(i)), table.GetText(i)) << "entry " << i;
    EXPECT_EQ(again.GetId(i), table.GetId(i)) << "entry " << i;
  }
  EXPECT_EQ(ReadFile(Path("again.bin")), ReadFile(Path("all.bin")));
  // The letters stay letters: a text of the game's letters dumps as they read.
  EXPECT_NE(ReadFile(Path("all.txt")).find("<\xc3\xbck\xc3\xbc:252> \xc3\xbcx\xc3\xbc\xc3\xbc\n"), std::string::npos);
  EXPECT_NE(ReadFile(Path("all.txt")).find("<\\x81k\\x81:129> \\x81x\\x81\\x81\n"), std::string::npos);
  EXPECT_NE(ReadFile(Path("all.txt")).find("<\\x20k\\x20:32> \\x20x  \n"), std::string::npos);

  // A written zero byte stands for nothing: refused, nothing written.
  WriteFile(Path("zero.txt"), "<a> x\\x00y\n");
  EXPECT_EQ(Run("strings-compile " + Path("zero.txt") + " " + Path("zero.bin")).code, 1);
  EXPECT_NE(ReadFile(Path("stderr.txt")).find("\\x00 stands for no character"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("zero.bin")));
}

TEST_F(VQToolFiles, PackageCreateListAndExtract) {
  WriteFile(Path("src/car.ini"), "name=Red\n");
  WriteFile(Path("src/Textures/body.tga"), "TGA");
  WriteFile(Path("src/Textures/Wheels/rim.tga"), "RIM");
  Result r = Run("package-create -C " + Path("src") + " " + Path("red.car") + " car.ini Textures");
  ASSERT_EQ(r.code, 0) << ReadFile(Path("stderr.txt"));
  EXPECT_EQ(r.out, "3 entries\n");

  r = Run("package-list " + Path("red.car"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "3 entries\n"
            "         9  car.ini\n"
            "         3  Textures\\Wheels\\rim.tga\n"
            "         3  Textures\\body.tga\n");

  VQPackageFile package;
  ASSERT_TRUE(package.Open(Path("red.car").c_str()));
  for (uint32_t i = 0; i < package.GetCount(); ++i) ASSERT_TRUE(package.Extract(i, Path("out").c_str(), true));
  EXPECT_EQ(ReadFile(Path("out/Textures/Wheels/rim.tga")), "RIM");
}

TEST_F(VQToolFiles, PackageCreateRefusesNamesOutsideTheFolder) {
  WriteFile(Path("src/a.txt"), "a");
  EXPECT_EQ(Run("package-create -C " + Path("src") + " " + Path("p.car") + " ../src/a.txt").code, 1);
  EXPECT_EQ(Run("package-create " + Path("p.car") + " " + Path("src/a.txt")).code, 1);  // absolute
  EXPECT_FALSE(fs::exists(Path("p.car")));
  WriteFile(Path("bad.car"), std::string("\x05\x00\x00\x00", 4));
  EXPECT_EQ(Run("package-list " + Path("bad.car")).code, 1);
}
