#include "qz_system/qz_nbio.h"

#include "qz_system/qz_preferences.h"

namespace qz {

namespace {
const char* const kNetworkingSection = "Velmor/Networking";
}  // namespace

// Constant-initialised, so a reader before LoadPrefs (or without it) sees the defaults.
unsigned int NetBase::m_default_connect_timeout_ms = 60000;
unsigned int NetBase::m_default_read_timeout_ms = 600000;
unsigned int NetBase::m_default_write_timeout_ms = 600000;
unsigned int NetBase::m_default_backlog = 1000;
unsigned int NetBase::m_max_send_buffer_size = 0;

NetBase::~NetBase() = default;

void NetBase::LoadPrefs() {
  Preference<unsigned int> connect(kNetworkingSection, "ConnectTimeoutMilliseconds", 60000);
  Preference<unsigned int> read(kNetworkingSection, "ReadTimeoutMilliseconds", 600000);
  Preference<unsigned int> write(kNetworkingSection, "WriteTimeoutMilliseconds", 600000);
  Preference<unsigned int> backlog(kNetworkingSection, "ServerBacklog", 1000);
  Preference<unsigned int> maxSend(kNetworkingSection, "MaxSendBufferSize", 0);

  // A time-out of 0 would expire at once; the smallest meaningful one is 1 ms.
  auto atLeastOne = [](unsigned int value) { return value == 0 ? 1u : value; };
  m_default_connect_timeout_ms = atLeastOne(connect.Get());
  m_default_read_timeout_ms = atLeastOne(read.Get());
  m_default_write_timeout_ms = atLeastOne(write.Get());
  m_default_backlog = backlog.Get();
  m_max_send_buffer_size = maxSend.Get();
}

}  // namespace qz
