/*
 * Plays one music title at a time, either as a whole sound-device sample or, for "mp3"/"vq3"
 * names, as a VQMP3Stream, and can queue a second title to start right after it without a gap.
 * Update, called once per frame, first lets a follower take over once the present title has
 * stopped sounding. It then finds the end of the present title: streams by counting down their
 * duration, samples by polling the device's playing list. With repeat on, the title restarts after
 * m_silence seconds. Follow only succeeds while CanFollow holds, and Pause and Stop drop any
 * follower not yet promoted.
 */
#include "QVX/menu/MusicTrack.h"

#include <strings.h>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/devices/sound/VQSoundBuffer.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQSoundStream.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQlog.h"

namespace {

// A sample counts as sounding while the sound device keeps it on its playing list.
bool SampleSounding(const VQSoundBuffer* sample) {
  // Pointer comparison along the device's playing list, so the cost grows with the number of
  // buffers playing.
  for (VQDSoundBuffer* b = VQdsound_PlayingList(); b; b = b->m_nextPlaying)
    if (b == sample) return true;
  return false;
}

// Named once for each title: the menus start their title again and again.
void ReportUnplayable(const char* path) {
  // Both statics are shared by every MusicTrack and every thread; the mutex guards the set.
  // insert().second is false for a path already reported, so a title that keeps failing logs only
  // its first failure, with g_VQerror as it stands at that moment.
  static std::mutex named;
  static std::set<std::string> paths;
  std::lock_guard<std::mutex> lock(named);
  if (paths.insert(path).second)
    VQlog_Printf(VQLOG_INFO, "Cannot play music file '%s'%s (error %d); the music stays silent",
                 path, VQfile_Exists(path) ? "" : ": no such file", int(g_VQerror));
}

// The stream is stopped before it is closed and deleted; the follower and present streams both go
// through here.
void DeleteStream(VQSoundStream* stream) {
  stream->Stop();
  stream->Close();
  delete stream;
}

}  // namespace

// strrchr takes the last dot, so "a.b.MP3" is streamed (case-insensitive) and a name without a dot
// is played as a sample.
bool MusicTrack_IsStreamed(const char* path) {
  if (!path) return false;
  const char* dot = std::strrchr(path, '.');
  return dot && (strcasecmp(dot + 1, "mp3") == 0 || strcasecmp(dot + 1, "vq3") == 0);
}

void MusicTrack::Play(const char* path, bool repeat) {
  // The flag is stored before any early return, so Update's repeat logic follows the last request
  // even when nothing was started.
  m_repeat = repeat ? 1 : 0;
  if (!m_device || !path || !*path) return;
  if (MusicTrack_IsStreamed(path)) {
    // Out of memory leaves the player silent without a report; a stream that fails to start is
    // reported once per path and deleted.
    auto* stream = new (std::nothrow) VQMP3Stream();
    if (!stream) return;
    if (!stream->Start(path, m_device)) {
      ReportUnplayable(path);
      delete stream;
      return;
    }
    m_stream = stream;
    m_stream->SetVolume(m_volume);
    m_stream->Play(repeat);
    // Update counts this down to find the end of a stream.
    m_playTimeLeft = m_stream->m_duration;
    m_playing = 1;
    // A stream gives the listener no sample; the listener only re-reads the volume.
    if (m_listener.setVolume) m_listener.setVolume(m_listener.context);
    return;
  }
  VQSoundBuffer* sample = m_device->CreateBufferFromFile(path);
  if (!sample) return;
  m_sample = sample;
  m_sample->SetVolume(m_volume);
  m_sample->Play(0);
  m_playing = 1;
  // The track's music sound events get the new sample, then the volume.
  if (m_listener.playSample) m_listener.playSample(m_sample, m_listener.context);
  if (m_listener.setVolume) m_listener.setVolume(m_listener.context);
}

void MusicTrack::Stop(bool deleteSample) {
  // The follower goes first, so nothing queued keeps sounding after the stop; the listener is told
  // there is no sample.
  DropFollower();
  if (m_listener.playSample) m_listener.playSample(nullptr, m_listener.context);
  if (m_listener.setVolume) m_listener.setVolume(m_listener.context);
  if (m_stream) {
    DeleteStream(m_stream);
    m_stream = nullptr;
  } else if (m_sample) {
    m_sample->SetVolume(0.0f);
    m_sample->Stop(true);
    // Without deleteSample, or without a device, the buffer is only stopped and forgotten here,
    // not deleted.
    if (deleteSample && m_device) m_device->DeleteBuffer(m_sample);
    m_sample = nullptr;
  }
  m_playing = 0;
}

bool MusicTrack::PresentSounding() const {
  // A stream reports its own playing flag; a sample counts only while the device lists it as
  // playing.
  if (m_stream) return m_stream->m_playing != 0;
  return m_sample && SampleSounding(m_sample);
}

bool MusicTrack::CanFollow() const {
  if (!m_device || HasFollower()) return false;
  // A stream can be followed only once its end is known; a sample can be followed as long as it
  // sounds.
  if (m_stream) return m_stream->EndKnown();
  return m_sample && SampleSounding(m_sample);
}

bool MusicTrack::Follow(const char* path) {
  // CanFollow also rejects a second follower, so at most one of m_nextStream and m_nextSample is
  // set.
  if (!path || !*path || !CanFollow()) return false;
  if (MusicTrack_IsStreamed(path)) {
    auto* stream = new (std::nothrow) VQMP3Stream();
    if (!stream) return false;
    if (!stream->Start(path, m_device)) {
      ReportUnplayable(path);
      delete stream;
      return false;
    }
    stream->SetVolume(m_volume);
    m_nextStream = stream;
  } else {
    VQSoundBuffer* sample = m_device->CreateBufferFromFile(path);
    if (!sample) return false;
    sample->SetVolume(m_volume);
    m_nextSample = sample;
  }
  // If the timed start fails, the new title is released again, leaving the player as it was.
  if (StartFollower()) return true;
  DropFollower();
  return false;
}

bool MusicTrack::StartFollower() {
  // Where the present title's audio ends: a sample's at its end, a stream's where its last
  // decoded audio lies in its ring (nothing known: the follower starts at once).
  VQSoundBuffer* present = nullptr;
  uint32_t end = 0, ahead = 0;
  // For a sample, end and ahead are both its data size, so the follower is timed to its last byte.
  // For a stream, the values come from its ring buffer; if the end is not known, present stays
  // null and the follower starts at once.
  if (m_stream) {
    if (m_stream->EndKnown()) {
      present = m_stream->m_buffer;
      end = m_stream->AudioEnd();
      ahead = m_stream->m_tailBytes;
    }
  } else if (m_sample) {
    present = m_sample;
    end = ahead = m_sample->m_dataSize;
  }
  if (m_nextStream) return m_nextStream->PlayAfter(false, present, end, ahead);
  if (m_nextSample)
    return present ? m_nextSample->PlayAfter(present, end, ahead, 0) : m_nextSample->Play(0);
  return false;
}

void MusicTrack::DropFollower() {
  if (m_nextStream) DeleteStream(m_nextStream);
  if (m_nextSample) {
    m_nextSample->SetVolume(0.0f);
    m_nextSample->Stop(true);
    if (m_device) m_device->DeleteBuffer(m_nextSample);
  }
  m_nextStream = nullptr;
  m_nextSample = nullptr;
}

void MusicTrack::Promote() {
  // The follower was already started by PlayAfter, so this only swaps bookkeeping, and only once
  // the present title has stopped sounding.
  if (!HasFollower() || PresentSounding()) return;
  // The present title has played out: the follower, sounding since its last sample, takes its
  // place.
  if (m_stream) {
    DeleteStream(m_stream);
  } else if (m_sample) {
    m_sample->Stop(true);
    if (m_device) m_device->DeleteBuffer(m_sample);
  }
  m_stream = m_nextStream;
  m_sample = m_nextSample;
  m_nextStream = nullptr;
  m_nextSample = nullptr;
  // A promoted follower never repeats; for a stream, the countdown restarts from the follower's
  // own duration.
  m_repeat = 0;
  m_playing = 1;
  if (m_stream) m_playTimeLeft = m_stream->m_duration;
  ++m_followed;
  if (m_sample && m_listener.playSample) m_listener.playSample(m_sample, m_listener.context);
}

void MusicTrack::SetVolume(float volume) {
  // Repeating the same volume neither touches the device nor counts in m_volumeChanges. The
  // follower is set too, so it comes in at the same level. The counter only rises while a present
  // title exists.
  if (volume == m_volume) return;
  if (m_nextStream) m_nextStream->SetVolume(volume);
  if (m_nextSample) m_nextSample->SetVolume(volume);
  if (m_stream) {
    m_stream->SetVolume(volume);
    ++m_volumeChanges;
  } else if (m_sample) {
    m_sample->SetVolume(volume);
    ++m_volumeChanges;
  }
  m_volume = volume;
}

void MusicTrack::Pause(bool on) {
  // A follower not heard yet is dropped (its start is timed to the output as it runs now); the
  // caller sets another to follow once the present title sounds again.
  Promote();
  // Promote runs first, so a follower that has already taken over becomes the present title
  // instead of being dropped.
  DropFollower();
  if (m_stream) {
    m_stream->Pause(on);
  } else if (m_sample) {
    if (on) {
      // A sample is paused by stopping it without release and resumed with Play(0).
      m_sample->Stop(false);
    } else {
      m_sample->Play(0);
    }
  }
}

bool MusicTrack::IsPlaying() const {
  // True during the hand-over too: the present title has ended but the follower, not yet promoted,
  // sounds.
  if (PresentSounding()) return true;
  if (m_nextStream) return m_nextStream->m_playing != 0;
  return m_nextSample && SampleSounding(m_nextSample);
}

void MusicTrack::Update(float elapsed) {
  Promote();
  // Nothing is held: neither playing nor repeat logic applies.
  if (!m_sample && !m_stream) return;
  if (m_playing) {
    // A stream with a follower plays to the end of its data, where the follower takes over.
    if (m_stream && HasFollower()) return;
    if (m_stream) {
      // For example, a 180 s stream reaches zero after 180 s of summed frame times. It is then
      // paused, not closed, and the silence countdown starts from m_silence (20 s by default).
      m_playTimeLeft -= elapsed;
      if (m_playTimeLeft <= 0.0f) {
        m_stream->Pause(true);
        m_playing = 0;
        m_silenceLeft = m_silence;
      }
    } else if (!SampleSounding(m_sample)) {
      m_playing = 0;
      m_silenceLeft = m_silence;
    }
    return;
  }
  if (!m_repeat) return;
  // Only a repeating title counts down its silence; afterwards a stream resumes with its countdown
  // reset and a sample plays again.
  m_silenceLeft -= elapsed;
  if (m_silenceLeft > 0.0f) return;
  if (m_stream) {
    m_playTimeLeft = m_stream->m_duration;
    m_stream->Pause(false);
  } else {
    m_sample->Play(0);
  }
  m_playing = 1;
}
