// The music player on the memory-rendering sound device: streamed titles with their repeat
// silence, samples, volumes, and files that cannot be played.
#include <gtest/gtest.h>

#include <string>

#include "QVX/menu/MusicTrack.h"
#include "tests/support/sound_support.h"
#include "Zentri/devices/sound/VQSoundStream.h"

namespace {

// Every test appends a file name to this prefix from the VQ_GAME_DIR build setting, so the missing
// files are just names that are not in that folder.
const std::string kAudio = std::string(VQ_GAME_DIR) + "/Data/Audio/";

class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    m_device = soundtest::OpenDevice();
    // When no device opens, this assert stops the test, which is why TearDown checks m_device for
    // null before closing it.
    ASSERT_NE(m_device, nullptr);
  }
  void TearDown() override {
    if (m_device) m_device->Close();
  }
  VQDSoundDevice* m_device = nullptr;
};

TEST_F(Music, AStreamedTitleRepeatsAfterItsSilence) {
  MusicTrack music(m_device);
  music.Play((kAudio + "menus.vq3").c_str(), true);
  // A streamed title needs a decoder, so a null m_stream skips the test instead of failing it.
  if (!music.m_stream) GTEST_SKIP() << "no MP3 decoder library in this build";
  const float length = music.m_stream->m_duration;
  ASSERT_GT(length, 1.0f);
  EXPECT_TRUE(music.m_playing);
  EXPECT_FLOAT_EQ(music.m_playTimeLeft, length);
  // With a title of length L, Update(L - 0.5) leaves 0.5 s. Update(0.6) passes the end by 0.1 s
  // and pauses the title. Then 19.9 s of silence is not enough, and 0.2 s more (20.1 s in all)
  // restarts it with m_playTimeLeft back at L.
  music.Update(length - 0.5f);
  EXPECT_TRUE(music.m_playing);
  music.Update(0.6f);  // the title has played: paused, the silence starts
  EXPECT_FALSE(music.m_playing);
  EXPECT_FALSE(music.IsPlaying());
  music.Update(19.9f);
  EXPECT_FALSE(music.m_playing);
  music.Update(0.2f);  // 20 s of silence: the title starts again
  EXPECT_TRUE(music.m_playing);
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_FLOAT_EQ(music.m_playTimeLeft, length);
}

TEST_F(Music, ATitleWithoutRepeatEndsAndStaysSilent) {
  MusicTrack music(m_device);
  music.Play((kAudio + "podium.vq3").c_str(), false);
  if (!music.m_stream) GTEST_SKIP() << "no MP3 decoder library in this build";
  // Going 0.1 s past the duration ends a title that does not repeat, and a further 100 s shows
  // that no silence timer starts it again.
  music.Update(music.m_stream->m_duration + 0.1f);
  EXPECT_FALSE(music.m_playing);
  music.Update(100.0f);
  EXPECT_FALSE(music.m_playing);
  EXPECT_FALSE(music.IsPlaying());
}

TEST_F(Music, TheSameVolumeTwiceChangesNothingAndStreamsPlayAtTheVolumeOfSamples) {
  MusicTrack music(m_device);
  music.Play((kAudio + "menu_action.vqw").c_str(), false);
  ASSERT_NE(music.m_sample, nullptr);
  // The same volume set twice counts as one change. The stream played after Stop then takes on the
  // 0.5 that was set while the sample played.
  music.SetVolume(0.5f);
  music.SetVolume(0.5f);
  EXPECT_EQ(music.m_volumeChanges, 1u);
  EXPECT_FLOAT_EQ(music.m_sample->m_volume, 0.5f);
  music.Stop(true);
  music.Play((kAudio + "menus.vq3").c_str(), false);
  if (!music.m_stream) GTEST_SKIP() << "no MP3 decoder library in this build";
  EXPECT_FLOAT_EQ(music.m_stream->m_buffer->m_volume, 0.5f);
}

TEST_F(Music, StopWithoutDeleteKeepsTheDevicesSample) {
  MusicTrack music(m_device);
  music.Play((kAudio + "menu_updown.vqw").c_str(), false);
  VQSoundBuffer* sample = music.m_sample;
  ASSERT_NE(sample, nullptr);
  // Stop(false) only drops the player's pointer, so the buffer still plays and the test must
  // delete it through the device.
  music.Stop(false);
  EXPECT_EQ(music.m_sample, nullptr);
  EXPECT_FALSE(music.m_playing);
  EXPECT_TRUE(sample->Play(0));  // still the device's
  m_device->DeleteBuffer(sample);
}

TEST_F(Music, TitlesThatCannotBePlayedLeaveThePlayerSilent) {
  MusicTrack music(m_device);
  // The empty path is tested along with the two missing files. Each must leave neither stream nor
  // sample, but the repeat flag passed to Play is kept.
  for (const std::string& path : {kAudio + "missing.vq3", kAudio + "missing.vqw", std::string()}) {
    music.Play(path.c_str(), true);
    EXPECT_EQ(music.m_stream, nullptr) << path;
    EXPECT_EQ(music.m_sample, nullptr) << path;
    EXPECT_FALSE(music.m_playing) << path;
    EXPECT_TRUE(music.m_repeat) << path;  // kept even so
    music.Update(30.0f);                  // no title: the repeat does nothing
    EXPECT_FALSE(music.IsPlaying());
  }
  // A player with a null device must take every call and still report that it is not playing.
  MusicTrack none(nullptr);  // no sound device at all
  none.Play((kAudio + "menus.vq3").c_str(), true);
  none.Update(1.0f);
  none.Pause(true);
  none.Stop(true);
  EXPECT_FALSE(none.IsPlaying());
}

TEST(MusicFiles, CompressedTitlesAreStreamed) {
  // The check ignores case and works on backslash paths, while "mp3" with no dot and a null
  // pointer are not streamed.
  EXPECT_TRUE(MusicTrack_IsStreamed("Data\\Audio\\menus.vq3"));
  EXPECT_TRUE(MusicTrack_IsStreamed("x.MP3"));
  EXPECT_FALSE(MusicTrack_IsStreamed("x.vqw"));
  EXPECT_FALSE(MusicTrack_IsStreamed("mp3"));
  EXPECT_FALSE(MusicTrack_IsStreamed(nullptr));
}

}  // namespace
