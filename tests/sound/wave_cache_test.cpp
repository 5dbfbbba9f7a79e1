// WAVE and ".vqw" files read into sound buffers, and the sound cache's name rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sound_support.h"
#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/devices/sound/VQSoundManager.h"
#include "Zentri/util/VQlog.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;
using namespace soundtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as RIFF fields are little-endian; bits of v above 16 are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first, so 0x12345678 goes out as the bytes 78 56 34 12.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so id must hold at least four.
void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

// A chunk with its id, size (declared may differ from the body) and pad byte when odd.
void Chunk(Bytes& b, const char* id, const Bytes& body, int64_t declared = -1) {
  // The declared size can be larger than the body, which makes a chunk that claims to run past the
  // file's end. The pad byte is not counted in the size. For example, a 5-byte LIST body gives an
  // 8-byte head, 5 bytes of body and a 0 pad: 14 bytes.
  PutId(b, id);
  Put32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}

// Builds a PCM format body (tag 1). The byte rate is align * rate, and align defaults to channels
// * bits / 8: 2 * 16 / 8 = 4, then 4 * 22050 = 88200. Zeros pad the body out to size, giving 18-
// or 20-byte formats. A blockAlign of 0 makes a format with zero align.
Bytes Fmt(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t size = 16, int32_t blockAlign = -1) {
  Bytes f;
  Put16(f, 1);
  Put16(f, channels);
  Put32(f, rate);
  const uint32_t align = blockAlign < 0 ? channels * bits / 8 : uint32_t(blockAlign);
  Put32(f, align * rate);
  Put16(f, align);
  Put16(f, bits);
  while (f.size() < size) f.push_back(0);
  return f;
}

// "RIFF", size, "WAVE", then the chunks; riffSize -1: the true size.
Bytes Riff(const Bytes& chunks, int64_t riffSize = -1) {
  Bytes b;
  PutId(b, "RIFF");
  // The true RIFF size counts "WAVE" plus the chunks, hence the + 4. An explicit riffSize lets the
  // header claim more than is there (100) or less (4).
  Put32(b, riffSize < 0 ? uint32_t(chunks.size() + 4) : uint32_t(riffSize));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// A varied byte pattern, so any wrong offset or wrong unscrambling shows up as a mismatch.
Bytes Samples(size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = uint8_t(i * 7 + 3);
  return s;
}

// Builds a 22050 Hz, 16-bit file; the data need not be whole frames.
Bytes Wave(const Bytes& data, uint32_t channels = 2) {
  Bytes c;
  Chunk(c, "fmt ", Fmt(channels, 22050, 16));
  Chunk(c, "data", data);
  return Riff(c);
}

class SoundFiles : public ::testing::Test {
 protected:
  // Each test gets its own folder named after the test. It is emptied first, so files from earlier
  // runs cannot satisfy a lookup.
  void SetUp() override {
    dir_ = fs::path("sound_files") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string Write(const std::string& name, const Bytes& b) {
    const fs::path p = dir_ / name;
    // Parent folders are made, so names such as "cars/red/engine.wav" can be written.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }
  fs::path dir_;
};

}  // namespace

TEST_F(SoundFiles, WaveReaderTakesFormatAndData) {
  const Bytes data = Samples(400);
  Bytes c;
  Chunk(c, "fmt ", Fmt(2, 22050, 16, 16));
  Chunk(c, "LIST", Samples(5));  // another id, odd size: skipped with one pad byte
  Chunk(c, "data", data);
  VQDSoundBuffer b;
  // The false flag reads the file as plain, unscrambled data.
  ASSERT_TRUE(b.ReadWave(Write("a.wav", Riff(c)).c_str(), false));
  EXPECT_EQ(b.m_format.channels, 2);
  EXPECT_EQ(b.m_format.samples_per_sec, 22050u);
  // 4 = 2 channels of 2 bytes each.
  EXPECT_EQ(b.m_format.block_align, 4);
  EXPECT_EQ(b.m_format.bits_per_sample, 16);
  EXPECT_EQ(b.m_format.extra_size, 0);
  ASSERT_EQ(b.m_dataSize, data.size());
  EXPECT_EQ(Bytes(b.m_data, b.m_data + b.m_dataSize), data);
  // An 18-byte format is taken whole.
  Bytes c18;
  // The two extra format bytes are zero from Fmt's padding. The data is 11 bytes of 8-bit mono, so
  // each byte is one frame.
  Chunk(c18, "fmt ", Fmt(1, 11025, 8, 18));
  Chunk(c18, "data", Samples(11));
  ASSERT_TRUE(b.ReadWave(Write("b.wav", Riff(c18)).c_str(), false));
  EXPECT_EQ(b.m_format.channels, 1);
  EXPECT_EQ(b.m_dataSize, 11u);
  b.ReleaseData();
}

TEST_F(SoundFiles, ScrambledWaveIsUnscrambledAfterReading) {
  const Bytes data = Samples(301);
  Bytes scrambled = data;
  // Only the sample bytes are scrambled; the RIFF header and chunks around them stay readable.
  VQscramble(scrambled.data(), scrambled.size(), nullptr, 0);
  const std::string path = Write("s.vqw", Wave(scrambled));
  VQDSoundBuffer b;
  ASSERT_TRUE(b.ReadWave(path.c_str(), true));
  EXPECT_EQ(Bytes(b.m_data, b.m_data + b.m_dataSize), data);
  // Read without the scrambled flag, this same file is refused with a file-type error.
  EXPECT_FALSE(b.ReadWave(path.c_str(), false));
  EXPECT_EQ(g_VQerror, VQERR_FILE_TYPE);
  b.ReleaseData();
}

TEST_F(SoundFiles, BadWaveFilesFailWithTheirCodes) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t error;
  };
  // Each of these holds bare chunks, later wrapped by Riff into a whole file.
  Bytes fmt20, zeroChannels, zeroRate, zeroAlign, dataPast, chunkPast, noWave, noFrame, noFormat;
  // A 20-byte format is refused as a bad header; the 16- and 18-byte formats in the test above are
  // accepted.
  Chunk(fmt20, "fmt ", Fmt(2, 22050, 16, 20));
  Chunk(zeroChannels, "fmt ", Fmt(0, 22050, 16));
  Chunk(zeroRate, "fmt ", Fmt(2, 0, 16));
  Chunk(zeroAlign, "fmt ", Fmt(2, 22050, 16, 16, 0));
  Chunk(dataPast, "fmt ", Fmt(2, 22050, 16));
  // The declared data size runs far past the file's end. This case is read further below rather
  // than in the table, because it succeeds.
  Chunk(dataPast, "data", Samples(8), 0x7FFFFFF0);
  // A non-data chunk whose size runs past the end fails as a file-type error, unlike sample data
  // cut short.
  Chunk(chunkPast, "JUNK", Samples(4), 1000);
  Chunk(noFrame, "fmt ", Fmt(2, 22050, 16));
  // 1000 bytes are declared but only 2 are present, which is less than one 4-byte frame.
  Chunk(noFrame, "data", Samples(2), 1000);
  // The data chunk comes before any format, so no frame size is known when it is met.
  Chunk(noFormat, "data", Samples(8), 1000);
  Chunk(noFormat, "fmt ", Fmt(2, 22050, 16));
  Bytes notRiff = Wave(Samples(8));
  notRiff[0] = 'X';
  Bytes notWave = Wave(Samples(8));
  // Offset 8 is the "WAVE" tag, after "RIFF" and the 4-byte size.
  notWave[8] = 'X';
  // The file ends before the RIFF size field.
  Bytes truncatedHeader = {'R', 'I', 'F', 'F'};
  const Case cases[] = {
      {"fmt20.wav", Riff(fmt20), VQERR_BAD_HEADER},
      {"channels.wav", Riff(zeroChannels), VQERR_BAD_HEADER},
      {"rate.wav", Riff(zeroRate), VQERR_BAD_HEADER},
      {"align.wav", Riff(zeroAlign), VQERR_BAD_HEADER},
      {"noframe.wav", Riff(noFrame), VQERR_FILE_TYPE},
      {"noformat.wav", Riff(noFormat), VQERR_FILE_TYPE},
      {"chunkpast.wav", Riff(chunkPast), VQERR_FILE_TYPE},
      {"riffpast.wav", Riff(Bytes(), 100), VQERR_FILE_TYPE},
      {"notriff.wav", notRiff, VQERR_FILE_TYPE},
      {"notwave.wav", notWave, VQERR_FILE_TYPE},
      {"short.wav", truncatedHeader, VQERR_FILE_TYPE},
      {"text.txt", Wave(Samples(8)), VQERR_FILE_TYPE},
  };
  for (const auto& c : cases) {
    VQDSoundBuffer b;
    g_VQerror = 0;
    // The scrambled flag is set for every case; each fault lies in the header or chunk layout, so
    // the check is expected to fail no matter how the samples are read.
    EXPECT_FALSE(b.ReadWave(Write(c.name, c.bytes).c_str(), true)) << c.name;
    EXPECT_EQ(g_VQerror, c.error) << c.name;
    b.ReleaseData();
  }
  VQDSoundBuffer b;
  // A file that cannot be opened gives its own code rather than a file-type error.
  EXPECT_FALSE(b.ReadWave((dir_ / "missing.wav").string().c_str(), true));
  EXPECT_EQ(g_VQerror, VQERR_OPEN_INPUT);
  // Sample data that the file's end cuts short are read as far as they go, in whole frames,
  // and what is missing is told.
  EXPECT_TRUE(b.ReadWave(Write("datapast.wav", Riff(dataPast)).c_str(), true));
  // The 8 bytes present are two whole 4-byte frames, so all of them are kept.
  EXPECT_EQ(b.m_dataSize, 8u);
  // Missing bytes = declared size minus what was read: 0x7FFFFFF0 - 8.
  EXPECT_EQ(b.m_missingBytes, 0x7FFFFFF0u - 8u);
  b.ReleaseData();
  // A RIFF size below 5 reads no chunks and succeeds.
  EXPECT_TRUE(b.ReadWave(Write("tiny.wav", Riff(Bytes(), 4)).c_str(), true));
  EXPECT_EQ(b.m_dataSize, 0u);
}

namespace {

// Adds a device whose sound cache searches the test's folder, without descending into subfolders
// at first.
class SoundCache : public SoundFiles {
 protected:
  void SetUp() override {
    SoundFiles::SetUp();
    device_ = OpenDevice();
    ASSERT_NE(device_, nullptr);
    cache_ = device_->m_cache;
    ASSERT_TRUE(cache_->SetFolder(dir_.string().c_str(), false));
  }
  void TearDown() override {
    if (device_) device_->Close();
  }
  VQDSoundDevice* device_ = nullptr;
  VQSoundManager* cache_ = nullptr;
};

}  // namespace

TEST_F(SoundCache, SameNameTwiceGivesTwoBuffersSharingData) {
  Write("Horn.wav", Wave(Samples(64)));
  // The lookup ignores case: "HORN.wav" and "horn.WAV" both find "Horn.wav", and the entries are
  // named in lower case.
  VQSoundBuffer* a = cache_->Load("HORN.wav", true);
  ASSERT_NE(a, nullptr) << g_VQerror;
  VQSoundBuffer* b = cache_->Load("horn.WAV", true);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Each load gets its own buffer, but the sample bytes are loaded once and shared, with
  // m_sharedCount tracking the holders.
  EXPECT_EQ(a->m_data, b->m_data);
  ASSERT_EQ(cache_->GetCount(), 2u);
  EXPECT_STREQ(cache_->GetName(0), "horn.wav");
  EXPECT_STREQ(cache_->GetName(1), "horn.wav");
  EXPECT_EQ(cache_->Load("other.wav", false), nullptr);
  // Release moves the last entry into the freed place.
  EXPECT_TRUE(cache_->Release(a));
  EXPECT_EQ(cache_->GetCount(), 1u);
  EXPECT_EQ(cache_->GetBuffer(0), b);
  // Two holders before the release, one after it.
  EXPECT_EQ(*b->m_sharedCount, 1u);
}

TEST_F(SoundCache, BareNamesCutOneExtensionAndPreferScrambledFiles) {
  // With bare names, the last extension is cut from a name before it is stored.
  cache_->SetBareNames(true);
  Write("skid.wav", Wave(Samples(16)));
  Write("crash.wav", Wave(Samples(16)));
  Write("crash.vqw", Wave(Samples(32)));
  Write("my.engine.wav", Wave(Samples(24)));
  VQSoundBuffer* a = cache_->Load("Skid", true);
  VQSoundBuffer* b = cache_->Load("skid.wav", true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->m_data, b->m_data);
  // Entry 0 came from "Skid"; entry 1 from "skid.wav" is stored under the same bare name.
  EXPECT_STREQ(cache_->GetName(1), "skid");
  VQSoundBuffer* c = cache_->Load("crash", true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_dataSize, 32u);  // the ".vqw" file
  VQSoundBuffer* e = cache_->Load("my.engine.wav", true);
  ASSERT_NE(e, nullptr);
  // Only the last extension is cut, so the inner dot stays.
  EXPECT_STREQ(cache_->GetName(3), "my.engine");
}

TEST_F(SoundCache, MissingNamesFullCacheAndLongNames) {
  EXPECT_EQ(cache_->Load(nullptr, true), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_INVALID_ARGUMENT);
  EXPECT_EQ(cache_->Load("nothing.wav", true), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_NOT_FOUND);
  const std::string longName(VQSOUND_PATH_SIZE + 40, 'a');
  EXPECT_EQ(cache_->Load(longName.c_str(), true), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_NAME_TOO_LONG);
  // A name that fits alone but not with the folder before it.
  const std::string nearly(VQSOUND_PATH_SIZE - 5, 'b');
  EXPECT_EQ(cache_->Load(nearly.c_str(), true), nullptr);
  // A folder that is too long on its own is refused too.
  EXPECT_FALSE(cache_->SetFolder(longName.c_str(), true));
  EXPECT_EQ(g_VQerror, VQERR_NAME_TOO_LONG);

  Write("beep.wav", Wave(Samples(8)));
  // Every Load of the same name takes a new entry, so VQSOUNDCACHE_MAX_ENTRIES loads fill the
  // table.
  for (uint32_t i = 0; i < VQSOUNDCACHE_MAX_ENTRIES; ++i) ASSERT_NE(cache_->Load("beep.wav", true), nullptr) << i;
  EXPECT_EQ(cache_->Load("beep.wav", true), nullptr);  // cached, but no room for the entry
  EXPECT_EQ(g_VQerror, VQERR_TABLE_FULL);
  // A name not yet loaded is refused the same way once the table is full.
  EXPECT_EQ(cache_->Load("boop.wav", true), nullptr);
  EXPECT_EQ(g_VQerror, VQERR_TABLE_FULL);
  cache_->ReleaseAll();
  EXPECT_EQ(cache_->GetCount(), 0u);
}

TEST_F(SoundCache, RecursiveSearchFindsSoundsInSubFolders) {
  Write("cars/red/engine.wav", Wave(Samples(12)));
  // The file lies two folders down, so the non-recursive search does not find it.
  EXPECT_EQ(cache_->Load("engine.wav", true), nullptr);
  ASSERT_TRUE(cache_->SetFolder(dir_.string().c_str(), true));
  VQSoundBuffer* b = cache_->Load("engine.wav", true);
  ASSERT_NE(b, nullptr) << g_VQerror;
  EXPECT_EQ(b->m_dataSize, 12u);
  // The buffer is named after the path it came from.
  EXPECT_NE(std::string(b->m_name).find("engine.wav"), std::string::npos);
  // An absolute name ignores the folder.
  const std::string absolute = fs::absolute(dir_ / "cars" / "red" / "engine.wav").string();
  // The folder "nowhere" need not exist, because the absolute name bypasses it.
  ASSERT_TRUE(cache_->SetFolder("nowhere", false));
  EXPECT_NE(cache_->Load(absolute.c_str(), true), nullptr);
}

namespace {

// Mono, 16-bit, at kRate with amplitude 16000. The int16 to uint16 cast keeps the two's-complement
// bits for Put16.
Bytes ToneWave(double hz, uint32_t frames) {
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) Put16(data, uint16_t(int16_t(16000 * std::sin(2 * M_PI * hz * i / kRate))));
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, kRate, 16));
  Chunk(c, "data", data);
  return Riff(c);
}

}  // namespace

TEST_F(SoundFiles, DemoRendersTheMixToAWaveFile) {
  // Half a second of a 1000 Hz tone: kRate / 2 frames.
  const std::string in = Write("tone.wav", ToneWave(1000.0, kRate / 2));
  const std::string out = (dir_ / "mix.wav").string();
  const std::string demo = std::string(VQ_BIN_DIR) + "/sound-demo";
  // The demo's own output is discarded; only its exit code and the rendered file are checked.
  const std::string cmd = demo + " " + in + " --loop --speed 50 --pan 50 --side --seconds 1 --render " + out + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Read the result back through the engine's reader and measure it.
  VQDSoundBuffer b;
  ASSERT_TRUE(b.ReadWave(out.c_str(), false));
  EXPECT_EQ(b.m_format.channels, 2);
  EXPECT_EQ(b.m_format.samples_per_sec, kRate);
  EXPECT_EQ(b.m_format.bits_per_sample, 16);
  // One second of stereo 16-bit audio is kRate * 2 channels * 2 bytes.
  ASSERT_EQ(b.m_dataSize, kRate * 4);
  std::vector<int16_t> s(b.m_dataSize / 2);
  std::memcpy(s.data(), b.m_data, b.m_dataSize);
  // At speed 50 the 1000 Hz tone is measured at half its pitch on channel 0.
  EXPECT_NEAR(Pitch(s, 0), 500.0, 3.0);                 // half speed
  // Channel 1 must be 10 dB below channel 0.
  EXPECT_NEAR(Db(Rms(s, 1) / Rms(s, 0)), -10.0, 0.2);   // 50 % to the left side
  b.ReleaseData();
  // The output may not be one of the inputs.
  EXPECT_NE(std::system((demo + " " + in + " --render " + in + " 2> /dev/null").c_str()), 0);
  EXPECT_TRUE(b.ReadWave(in.c_str(), false));
  EXPECT_EQ(b.m_dataSize, kRate);
  b.ReleaseData();
}

namespace {
// Collects each logged line; the level argument is ignored.
std::vector<std::string> g_logged;
void KeepLogLine(int, const char* text) { g_logged.emplace_back(text); }
}  // namespace

TEST_F(SoundCache, AFileThatIsThereButCannotBeReadIsNotCalledMissing) {
  // The file exists but stops after its "RIFF" tag, so it cannot be read as a wave.
  Write("broken.wav", Bytes{'R', 'I', 'F', 'F'});
  g_logged.clear();
  const VQlogHandler before = VQlog_GetHandler();
  VQlog_SetHandler(KeepLogLine);
  EXPECT_EQ(cache_->Load("broken.wav", true), nullptr);
  // The previous handler is restored right after the one call, so only lines from this Load are
  // collected.
  VQlog_SetHandler(before);
  // The file exists, so the error must not be the not-found code.
  EXPECT_NE(g_VQerror, VQERR_NOT_FOUND);
  std::string all;
  for (const std::string& line : g_logged) all += line + "\n";
  EXPECT_NE(all.find("is there but cannot be read"), std::string::npos) << all;
  EXPECT_EQ(all.find("no file"), std::string::npos) << all;
}
