#include "qz_system/qz_clock.h"

#include <prtime.h>
#include <pthread.h>
#include <time.h>

#include "qz_system/qz_app.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

StaticObject<CachedTime> g_cached_time(-999);
StaticObject<HighResolutionTime> g_high_resolution_time(-999);

constexpr int64_t kNanosPerSecond = 1000000000;

bool ReadCounter(int64_t& counter) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  counter = static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
  return true;
}

void DeleteThreadRecord(void* record) { delete static_cast<HighResolutionTime::TlsData*>(record); }

// The latest-reading rule applies only while the frame is initialised.
CachedTime* ActiveCache() { return App::IsInitialized() ? g_cached_time.Get() : nullptr; }

}  // namespace

int64_t CachedTime::Advance(int64_t reading) {
  int64_t latest = m_latest.load(std::memory_order_acquire);
  while (latest < reading) {
    if (m_latest.compare_exchange_weak(latest, reading, std::memory_order_acq_rel)) return reading;
  }
  return latest;
}

HighResolutionTime::HighResolutionTime() {
  timespec resolution;
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) m_frequency = kNanosPerSecond;
  m_span = m_frequency * 500000 / 1000000;
  pthread_key_t key;
  if (pthread_key_create(&key, &DeleteThreadRecord) == 0) {
    m_slot = key;
    m_has_slot = true;
  }
}

HighResolutionTime::~HighResolutionTime() {
  if (m_has_slot) pthread_key_delete(static_cast<pthread_key_t>(m_slot));
}

int64_t HighResolutionTime::Read() {
  if (!m_has_slot) return PR_Now();
  const pthread_key_t key = static_cast<pthread_key_t>(m_slot);
  auto* record = static_cast<TlsData*>(pthread_getspecific(key));
  if (record == nullptr) {
    record = new TlsData;
    record->enabled = m_frequency > 0;
    record->frequency = m_frequency;
    record->span = m_span;
    record->base_time = PR_Now();
    if (pthread_setspecific(key, record) != 0) {
      delete record;
      return PR_Now();
    }
  }
  if (!record->enabled) return PR_Now();
  int64_t counter;
  if (!ReadCounter(counter)) return PR_Now();
  // A new record has base counter 0, so it rebases on its first reading.
  bool anchored = false;
  for (int check = 0; check < 5 && !anchored; ++check) {
    if (counter <= record->base_counter + record->span) {
      anchored = true;
    } else {
      record->base_counter = counter;
      record->base_time = PR_Now();
      if (!ReadCounter(counter)) return PR_Now();
    }
  }
  if (!anchored) return PR_Now();
  const int64_t ticks = counter - record->base_counter;
  return record->base_time + ticks / record->frequency * 1000000 + ticks % record->frequency * 1000000 / record->frequency;
}

int64_t QZ_Now() {
  const int64_t now = PR_Now();
  CachedTime* cache = ActiveCache();
  return cache != nullptr ? cache->Advance(now) : now;
}

int64_t QZ_HighResolutionNow() {
  CachedTime* cache = ActiveCache();
  if (cache == nullptr) return PR_Now();
  HighResolutionTime* clock = g_high_resolution_time.Get();
  return cache->Advance(clock != nullptr ? clock->Read() : PR_Now());
}

int64_t QZ_NowCached() {
  CachedTime* cache = ActiveCache();
  return cache != nullptr ? cache->Get() : PR_Now();
}

}  // namespace qz
