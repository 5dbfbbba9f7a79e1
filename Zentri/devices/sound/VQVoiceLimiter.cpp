/*
 * Keeps the held voices in a singly linked list in descending priority and makes only the first
 * m_audible of them audible. Add links a voice and hooks the buffer's end callback, so a buffer
 * that finishes unlinks itself through EndHook. Add, EndHook, Remove, SetMaxVoices and resuming
 * all call Update, which pauses the voices past the limit and resumes those within it. Pause
 * clears VQVOICE_RUNNING, and while it is clear Add and Update change nothing that is heard.
 */
#include "Zentri/devices/sound/VQVoiceLimiter.h"

#include <new>

#include "Zentri/devices/sound/VQSoundBuffer.h"
#include "Zentri/util/VQerror.h"

// Starts out running, so the first Add plays at once.
VQVoiceLimiter::VQVoiceLimiter(uint32_t audible) : m_audible(audible) { m_flags |= VQVOICE_RUNNING; }

VQVoiceLimiter::~VQVoiceLimiter() {
  while (m_head) {
    Voice* v = m_head;
    m_head = v->next;
    // The hook is cleared only while it is still this limiter's, so a buffer that outlives the
    // limiter no longer calls into it.
    if (v->buffer->m_limiterEndCallback == EndHook) v->buffer->m_limiterEndCallback = nullptr;
    delete v;
  }
}

void VQVoiceLimiter::Insert(Voice* voice) {
  Voice** link = &m_head;
  while (*link && (*link)->priority > voice->priority) link = &(*link)->next;
  voice->next = *link;
  *link = voice;
}

VQVoiceLimiter::Voice* VQVoiceLimiter::Unlink(VQSoundBuffer* buffer) {
  for (Voice** link = &m_head; *link; link = &(*link)->next) {
    if ((*link)->buffer == buffer) {
      Voice* v = *link;
      *link = v->next;
      v->next = nullptr;
      return v;
    }
  }
  return nullptr;
}

bool VQVoiceLimiter::Contains(VQSoundBuffer* buffer) const {
  for (Voice* v = m_head; v; v = v->next)
    if (v->buffer == buffer) return true;
  return false;
}

bool VQVoiceLimiter::GetPriority(VQSoundBuffer* buffer, float& priority) const {
  for (Voice* v = m_head; v; v = v->next) {
    if (v->buffer == buffer) {
      priority = v->priority;
      return true;
    }
  }
  return false;
}

uint32_t VQVoiceLimiter::GetCount() const {
  uint32_t n = 0;
  for (Voice* v = m_head; v; v = v->next) ++n;
  return n;
}

VQSoundBuffer* VQVoiceLimiter::GetVoice(uint32_t index) const {
  // index counts down with the walk: index 2 returns the third voice.
  for (Voice* v = m_head; v; v = v->next, --index)
    if (index == 0) return v->buffer;
  return nullptr;
}

bool VQVoiceLimiter::Add(VQSoundBuffer* buffer, bool loop, float priority, VQSoundBuffer* after) {
  if (!buffer) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // A duplicate is refused without setting an error.
  if (Contains(buffer)) return false;
  Voice* v = new (std::nothrow) Voice{buffer, priority, static_cast<uint8_t>(loop ? 1 : 0), nullptr};
  if (!v) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  Insert(v);
  buffer->m_limiterEndCallback = EndHook;
  buffer->m_limiterEndContext = reinterpret_cast<uintptr_t>(this);
  // While the limiter is paused a new voice waits silent for the resume, which plays it.
  if (!(m_flags & VQVOICE_RUNNING)) return true;
  const uint32_t flags = loop ? uint32_t(VQSOUND_PLAY_LOOP) : 0u;
  // A buffer given as its own `after` is played at once instead.
  if (after && after != buffer) {
    // Its start is set in the mix now; the audible set may still pause it.
    buffer->PlayAfter(after, after->m_dataSize, after->m_dataSize, flags);
  } else {
    // Starting paused keeps a voice past the limit from being heard even briefly; Update unpauses
    // it when it fits.
    buffer->Pause(true);
    buffer->Play(flags);
  }
  Update();
  return true;
}

void VQVoiceLimiter::Update() {
  // Paused: every voice stays silent whatever comes and goes.
  if (!(m_flags & VQVOICE_RUNNING)) return;
  uint32_t i = 0;
  // Voices past the limit are paused before any are resumed.
  for (Voice* v = m_head; v; v = v->next, ++i)
    if (i >= m_audible && !(v->buffer->m_flags & VQSOUND_PAUSED)) v->buffer->Pause(true);
  i = 0;
  for (Voice* v = m_head; v && i < m_audible; v = v->next, ++i)
    if (v->buffer->m_flags & VQSOUND_PAUSED) v->buffer->Pause(false);
}

void VQVoiceLimiter::EndHook(VQSoundBuffer* buffer, uintptr_t context) {
  auto* self = reinterpret_cast<VQVoiceLimiter*>(context);
  // Unlink yields null for a buffer no longer held, and deleting null does nothing.
  buffer->m_limiterEndCallback = nullptr;
  delete self->Unlink(buffer);
  self->Update();
}

bool VQVoiceLimiter::Remove(VQSoundBuffer* buffer) {
  if (!buffer) return false;
  // A playing buffer is stopped even when it is not held.
  if (buffer->m_flags & VQSOUND_PLAYING) buffer->Stop(true);
  Voice* v = Unlink(buffer);
  if (!v) return false;
  if (buffer->m_limiterEndCallback == EndHook) buffer->m_limiterEndCallback = nullptr;
  delete v;
  Update();
  return true;
}

void VQVoiceLimiter::RemoveAll() {
  while (m_head) Remove(m_head->buffer);
  m_flags |= VQVOICE_RUNNING;
}

void VQVoiceLimiter::SetMaxVoices(uint32_t audible) {
  m_audible = audible;
  Update();
}

void VQVoiceLimiter::SetPriority(VQSoundBuffer* buffer, float priority) {
  Voice* v = nullptr;
  // Only SetPriority leaves Update to the caller.
  for (Voice* w = m_head; w; w = w->next)
    if (w->buffer == buffer) v = w;
  if (!v || v->priority == priority) return;
  Unlink(buffer);
  v->priority = priority;
  Insert(v);
}

void VQVoiceLimiter::Pause(bool on) {
  if (on) {
    if (!(m_flags & VQVOICE_RUNNING)) return;
    for (Voice* v = m_head; v; v = v->next) {
      // Stop(false) keeps each position for the resume.
      v->buffer->Pause(true);
      v->buffer->Stop(false);
    }
    m_flags &= ~VQVOICE_RUNNING;
    return;
  }
  if (m_flags & VQVOICE_RUNNING) return;
  for (Voice* v = m_head; v; v = v->next) {
    // Each voice restarts paused, so Update alone decides which are heard.
    v->buffer->Pause(true);
    v->buffer->Play(v->loop ? uint32_t(VQSOUND_PLAY_LOOP) : 0u);
  }
  m_flags |= VQVOICE_RUNNING;
  Update();
}
