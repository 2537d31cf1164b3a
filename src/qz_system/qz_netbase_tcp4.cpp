#include "qz_system/qz_netbase_tcp4.h"

#include <prerror.h>
#include <prio.h>
#include <prinrval.h>
#include <prnetdb.h>
#include <prthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <tuple>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_net_errors.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_to_string.h"

QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, std::string>), qzi::NetBase_TCP4, "CONTROLLER")
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_TCP4,
                         (qz::NetFactoryKey::Of<qz::IPV4_Address, qz::IPV4_ConnectParameters>()))
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_TCP4,
                         (qz::NetFactoryKey::Of<qz::IPV4_Address, qz::IPV4_ListenParameters>()))
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_TCP4,
                         (qz::NetFactoryKey::Of<qz::IPV4_Address>()))

namespace qz {

namespace {

// The resolver's work buffer of the blocking lookups.
constexpr int kHostEntryBufferSize = 1044;

// Larger than any 16-bit number: what a number too long for 16 bits reads as,
// so it fails every range check instead of wrapping into a valid one.
constexpr unsigned int kOutOfRange = 65536;

bool IsScanBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads up to `max` unsigned decimal numbers, the i-th (i >= 1) preceded
// directly by separators[i - 1], as "%hu.%hu.%hu.%hu/%hu" would: blanks may
// precede each number, anything after the last one read is ignored. Returns
// how many were read.
int ScanNumbers(const char* text, const char* separators, unsigned int* values, int max) {
  int count = 0;
  while (count < max) {
    if (count > 0) {
      if (*text != separators[count - 1]) break;
      ++text;
    }
    while (IsScanBlank(*text)) ++text;
    if (*text < '0' || *text > '9') break;
    unsigned int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
      value = value * 10 + static_cast<unsigned int>(*text - '0');
      if (value > kOutOfRange) value = kOutOfRange;
    }
    values[count++] = value;
  }
  return count;
}

// The host-order address of four octets, or 0 when an octet exceeds 255 or the
// first one is 0.
unsigned int PackAddress(const unsigned int* octets) {
  if (octets[0] == 0) return 0;
  for (int i = 0; i < 4; ++i) {
    if (octets[i] > 255) return 0;
  }
  return (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
}

std::string TrimBlanks(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

PRNetAddr MakeInetAddress(unsigned int address, unsigned short port) {
  PRNetAddr result;
  std::memset(&result, 0, sizeof(result));
  result.inet.family = PR_AF_INET;
  result.inet.ip = PR_htonl(address);
  result.inet.port = PR_htons(port);
  return result;
}

bool ReverseLookup(const PRNetAddr& address, std::list<std::string>& names) {
  char buffer[kHostEntryBufferSize];
  PRHostEnt entry;
  if (PR_GetHostByAddr(&address, buffer, sizeof(buffer), &entry) != PR_SUCCESS) return false;
  if (entry.h_name != nullptr) names.emplace_back(entry.h_name);
  for (char** alias = entry.h_aliases; alias != nullptr && *alias != nullptr; ++alias) names.emplace_back(*alias);
  return true;
}

}  // namespace

// ---- IPv4 address

IPV4_Address::IPV4_Address(unsigned int address, unsigned short port)
    : Address(typeid(IPV4_Address)), m_address(address), m_resolved(true), m_port(port) {}

IPV4_Address::IPV4_Address(const std::string& host, unsigned short port)
    : Address(typeid(IPV4_Address)), m_address(0), m_resolved(false), m_hostname(host), m_port(port) {
  PRNetAddr parsed;
  // The conversion also takes IPv6 texts; only an IPv4 one is an address here.
  if (PR_StringToNetAddr(host.c_str(), &parsed) == PR_SUCCESS && parsed.raw.family == PR_AF_INET) {
    m_address = PR_ntohl(parsed.inet.ip);
    m_resolved = true;
  }
}

IPV4_Address::IPV4_Address(const IPV4_Address& other)
    : Address(typeid(IPV4_Address)),
      m_address(other.m_address),
      m_resolved(other.m_resolved),
      m_hostname(other.m_hostname),
      m_port(other.m_port) {}

IPV4_Address& IPV4_Address::operator=(const IPV4_Address& other) {
  m_address = other.m_address;
  m_resolved = other.m_resolved;
  m_hostname = other.m_hostname;
  m_port = other.m_port;
  return *this;
}

NetAny::LessThanType IPV4_Address::LessThan(const NetAny& other) const {
  if (other.GetType() != typeid(IPV4_Address)) return LessThanType();
  const auto& that = *static_cast<const IPV4_Address*>(other.GetDerived());
  LessThanType result;
  result.m_valid = true;
  if (m_resolved != that.m_resolved) {
    result.m_less = !m_resolved;
  } else if (m_address != that.m_address) {
    result.m_less = m_address < that.m_address;
  } else if (m_hostname != that.m_hostname) {
    result.m_less = m_hostname < that.m_hostname;
  } else {
    result.m_less = m_port < that.m_port;
  }
  return result;
}

std::string IPV4_Address::ToString() const {
  const std::string dotted = FormatIPAddress(m_address);
  const bool withName = !m_hostname.empty() && m_hostname != dotted;
  std::string text;
  if (withName) text = m_hostname + "(";
  text += m_resolved ? dotted : std::string("UNRESOLVED");
  if (withName) text += ")";
  return text + ":" + ToStringInternal(m_port);
}

std::string IPV4_Address::FormatIPAddress(const unsigned int& address) { return NetBase::FormatIPAddress(address); }

// ---- TCP parameters

IPV4_Parameters_TCPCommon::IPV4_Parameters_TCPCommon()
    : connectTimeoutMs(NetBase::m_default_connect_timeout_ms),
      readTimeoutMs(NetBase::m_default_read_timeout_ms),
      writeTimeoutMs(NetBase::m_default_write_timeout_ms) {}

bool IPV4_Parameters_TCPCommon::Compare(const IPV4_Parameters_TCPCommon& other) const {
  auto fields = [](const IPV4_Parameters_TCPCommon& p) {
    return std::tie(p.connectTimeoutMs, p.readTimeoutMs, p.writeTimeoutMs, p.keepAlive, p.noDelay,
                    p.receiveBufferSize, p.sendBufferSize, p.setLinger, p.lingerOn, p.lingerTime, p.spareFlag1,
                    p.spareFlag2, p.useSSL);
  };
  return fields(*this) < fields(other);
}

std::string IPV4_Parameters_TCPCommon::FieldsToString() const {
  auto flag = [](bool value) { return value ? std::string("1") : std::string("0"); };
  return ToStringInternal(connectTimeoutMs) + "," + ToStringInternal(readTimeoutMs) + "," +
         ToStringInternal(writeTimeoutMs) + "," + flag(keepAlive) + "," + flag(noDelay) + "," +
         ToStringInternal(receiveBufferSize) + "," + ToStringInternal(sendBufferSize) + "," + flag(setLinger) + "," +
         flag(lingerOn) + "," + ToStringInternal(lingerTime) + "," + flag(spareFlag1) + "," + flag(spareFlag2) + "," +
         flag(useSSL);
}

IPV4_ConnectParameters::IPV4_ConnectParameters() : ConnectParameters(typeid(IPV4_ConnectParameters)) {}

IPV4_ConnectParameters::IPV4_ConnectParameters(const IPV4_ConnectParameters& other)
    : ConnectParameters(typeid(IPV4_ConnectParameters)), IPV4_Parameters_TCPCommon(other) {}

IPV4_ConnectParameters& IPV4_ConnectParameters::operator=(const IPV4_ConnectParameters& other) {
  IPV4_Parameters_TCPCommon::operator=(other);
  return *this;
}

NetAny::LessThanType IPV4_ConnectParameters::LessThan(const NetAny& other) const {
  if (other.GetType() != typeid(IPV4_ConnectParameters)) return LessThanType();
  const auto& that = *static_cast<const IPV4_ConnectParameters*>(other.GetDerived());
  LessThanType result;
  result.m_valid = true;
  result.m_less = Compare(that);
  return result;
}

std::string IPV4_ConnectParameters::ToString() const { return FieldsToString(); }

IPV4_ListenParameters::IPV4_ListenParameters() : ListenParameters(typeid(IPV4_ListenParameters)) {}

IPV4_ListenParameters::IPV4_ListenParameters(const IPV4_ListenParameters& other)
    : ListenParameters(typeid(IPV4_ListenParameters)), IPV4_Parameters_TCPCommon(other), backlog(other.backlog) {}

IPV4_ListenParameters& IPV4_ListenParameters::operator=(const IPV4_ListenParameters& other) {
  IPV4_Parameters_TCPCommon::operator=(other);
  backlog = other.backlog;
  return *this;
}

NetAny::LessThanType IPV4_ListenParameters::LessThan(const NetAny& other) const {
  if (other.GetType() != typeid(IPV4_ListenParameters)) return LessThanType();
  const auto& that = *static_cast<const IPV4_ListenParameters*>(other.GetDerived());
  LessThanType result;
  result.m_valid = true;
  if (backlog != that.backlog) {
    result.m_less = backlog < that.backlog;
  } else {
    result.m_less = Compare(that);
  }
  return result;
}

std::string IPV4_ListenParameters::ToString() const { return "IPV4 LISTEN: " + ToStringInternal(backlog); }

NetAny::LessThanType IPV4_ConnectParameters_UDP::LessThan(const NetAny& other) const {
  LessThanType result;
  result.m_valid = other.GetType() == typeid(IPV4_ConnectParameters_UDP);
  return result;
}

NetAny::LessThanType IPV4_ListenParameters_UDP::LessThan(const NetAny& other) const {
  LessThanType result;
  result.m_valid = other.GetType() == typeid(IPV4_ListenParameters_UDP);
  return result;
}

// ---- Process-wide parts of NetBase

bool NetBase::ParseIPRangeString(const std::string& text, unsigned int& low, unsigned int& high) {
  unsigned int numbers[5];
  const int count = ScanNumbers(text.c_str(), ".../", numbers, 5);
  if (count < 4) return false;

  low = PackAddress(numbers);
  if (low == 0) {
    QZ_LOG(nullptr, QZ_GENERIC_INVALID_IP_ADDRESS_OCTET, Error) { log["ip"] = text; }
    return false;
  }

  if (count == 5) {
    const unsigned int bits = numbers[4];
    if (bits == 0) {
      // Mask length 0 names the single address, not the whole address space.
      high = low;
      return true;
    }
    if (bits <= 32) {
      const unsigned int mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
      low &= mask;
      high = low | ~mask;
      return true;
    }
    QZ_LOG(nullptr, QZ_GENERIC_INVALID_IP_ADDRESS_MASK_SIZE, Error) { log["iprange"] = text; }
    return false;
  }

  const size_t dash = text.find('-');
  if (dash != std::string::npos) {
    const std::string second = TrimBlanks(text.substr(dash + 1));
    unsigned int octets[4];
    if (second.size() >= 2 && ScanNumbers(second.c_str(), "...", octets, 4) == 4) {
      const unsigned int address = PackAddress(octets);
      if (address == 0) {
        QZ_LOG(nullptr, QZ_GENERIC_INVALID_IP_ADDRESS_OCTET, Error) { log["ip"] = second; }
        return false;
      }
      high = address;
      if (low > high) std::swap(low, high);
      return true;
    }
  }
  QZ_LOG(nullptr, QZ_GENERIC_INVALID_IP_ADDRESS_RANGE, Error) { log["input"] = text; }
  return false;
}

std::string NetBase::FormatIPAddress(unsigned int address) {
  return ToStringInternal((address >> 24) & 0xFF) + "." + ToStringInternal((address >> 16) & 0xFF) + "." +
         ToStringInternal((address >> 8) & 0xFF) + "." + ToStringInternal(address & 0xFF);
}

void NetBase::PreBindAddress(const Ptr<const Address>& address) { qzi::PreBindAddress_Impl(address); }

bool NetBase::BlockingDNSLookup(const std::string& host, unsigned int& first, std::list<unsigned int>& addresses) {
  char buffer[kHostEntryBufferSize];
  PRHostEnt entry;
  if (PR_GetHostByName(host.c_str(), buffer, sizeof(buffer), &entry) != PR_SUCCESS) return false;
  bool found = false;
  unsigned int firstFound = 0;
  PRNetAddr address;
  for (PRIntn index = PR_EnumerateHostEnt(0, &entry, 0, &address); index > 0;
       index = PR_EnumerateHostEnt(index, &entry, 0, &address)) {
    if (address.raw.family != PR_AF_INET) return false;
    const unsigned int value = PR_ntohl(address.inet.ip);
    addresses.push_back(value);
    if (!found) firstFound = value;
    found = true;
  }
  if (!found) return false;
  first = firstFound;
  return true;
}

bool NetBase::BlockingDNSLookup(const std::string& host, unsigned int& first) {
  std::list<unsigned int> addresses;
  return BlockingDNSLookup(host, first, addresses);
}

bool NetBase::BlockingReverseDNSLookup(const std::string& address, std::list<std::string>& names) {
  PRNetAddr parsed;
  if (PR_StringToNetAddr(address.c_str(), &parsed) != PR_SUCCESS) return false;
  return ReverseLookup(parsed, names);
}

bool NetBase::BlockingReverseDNSLookup(unsigned int address, std::list<std::string>& names) {
  return ReverseLookup(MakeInetAddress(address, 0), names);
}

}  // namespace qz

namespace qzi {

using qz::GetNsprErrorText;
using qz::Lock;
using qz::Mutex;
using qz::Ptr;

namespace {
qz::StaticObject<PreboundSocketsMap> g_prebound_sockets(0);
// What a bind failure on a port in use advises.
const char* const kPortInUseSuggestion = "Run 'ss -ltnp' to determine which program is using the port";
}  // namespace

PreboundSocketsMap::PreboundSocketsMap() = default;

PreboundSocketsMap::~PreboundSocketsMap() {
  Lock<Mutex> lock(m_mutex);
  for (auto& entry : m_sockets) PR_Close(entry.second);
  m_sockets.clear();
}

PreboundSocketsMap* PreboundSocketsMap::Get() { return g_prebound_sockets.Get(); }

void PreboundSocketsMap::PreBindOneAddress(const Ptr<const qz::IPV4_Address>& address) {
  PRFileDesc* socket = PR_NewTCPSocket();
  if (socket == nullptr) {
    QZ_LOG_THROW(this, "Can not create socket", Error) { log["Reason"] = GetNsprErrorText(); }
  }

  const unsigned short port = address->GetPort();
  const PRNetAddr local = qz::MakeInetAddress(address->GetAddress(), port);
  if (PR_Bind(socket, &local) != PR_SUCCESS) {
    const PRErrorCode error = PR_GetError();
    const std::string reason = GetNsprErrorText();
    PR_Close(socket);
    QZ_LOG_THROW(this, "Cannot bind to local address.", Error) {
      log["Reason"] = reason;
      log["Port"] = port;
      if (error == PR_ADDRESS_IN_USE_ERROR) log["Suggestion"] = kPortInUseSuggestion;
    }
  }

  Lock<Mutex> lock(m_mutex);
  if (m_sockets.emplace(Key(address->GetAddress(), port), socket).second) return;
  PR_Close(socket);
  QZ_LOG_THROW(this, "Binding", Error) { log["reason"] = "Socket already bound!"; }
}

PRFileDesc* PreboundSocketsMap::TakeSocket(const qz::IPV4_Address& address) {
  Lock<Mutex> lock(m_mutex);
  auto it = m_sockets.find(Key(address.GetAddress(), address.GetPort()));
  if (it == m_sockets.end()) return nullptr;
  PRFileDesc* socket = it->second;
  m_sockets.erase(it);
  return socket;
}

void PreBindAddress_Impl(const Ptr<const qz::Address>& address) {
  QZ_TRACE_FUNCTION(nullptr) {}
  Ptr<const qz::IPV4_Address> ipv4 = qz::NetAnyCast<qz::IPV4_Address>(address.Get());
  if (!ipv4) QZ_LOG_THROW(nullptr, "Only IPV4 addresses supported", Error) {}
  PreboundSocketsMap* map = PreboundSocketsMap::Get();
  if (map == nullptr) {
    QZ_LOG_THROW(nullptr, "Pre-bound sockets are not available before the application is initialised", Error) {}
  }

  if (ipv4->IsResolved()) {
    map->PreBindOneAddress(ipv4);
    return;
  }
  // The lookup runs before any lock is taken: it may block for long.
  unsigned int first = 0;
  std::list<unsigned int> addresses;
  if (!qz::NetBase::BlockingDNSLookup(ipv4->GetHostname(), first, addresses)) {
    QZ_LOG_THROW(nullptr, "Unresolved/Invalid address passed", Error) {}
  }
  for (unsigned int value : addresses) map->PreBindOneAddress(new qz::IPV4_Address(value, ipv4->GetPort()));
}

}  // namespace qzi

namespace qzi {

// ---- Socket settings

TCP4Settings::TCP4Settings()
    : connectTimeoutMs(qz::NetBase::m_default_connect_timeout_ms),
      readTimeoutMs(qz::NetBase::m_default_read_timeout_ms),
      configuredReadTimeoutMs(qz::NetBase::m_default_read_timeout_ms),
      writeTimeoutMs(qz::NetBase::m_default_write_timeout_ms),
      configuredWriteTimeoutMs(qz::NetBase::m_default_write_timeout_ms),
      backlog(qz::NetBase::m_default_backlog),
      useSSL(qz::SSLManager::IsEnableSSLIfExists()) {
  std::memset(&address, 0, sizeof(address));
}

void TCP4Settings::FillFromTCPCommon(const qz::IPV4_Parameters_TCPCommon& common) {
  connectTimeoutMs = common.connectTimeoutMs;
  readTimeoutMs = configuredReadTimeoutMs = common.readTimeoutMs;
  writeTimeoutMs = configuredWriteTimeoutMs = common.writeTimeoutMs;
  keepAlive = common.keepAlive;
  noDelay = common.noDelay;
  receiveBufferSize = common.receiveBufferSize;
  sendBufferSize = common.sendBufferSize;
  lingerSet = common.setLinger;
  lingerOn = common.lingerOn;
  lingerTime = common.lingerTime;
  extraFlag1 = common.spareFlag1;
  extraFlag2 = common.spareFlag2;
  useSSL = common.useSSL;
}

bool TCP4Settings::ApplyToSocket(PRFileDesc* socket) const {
  auto set = [socket](PRSocketOptionData& option) { return PR_SetSocketOption(socket, &option) == PR_SUCCESS; };
  PRSocketOptionData option;
  option.option = PR_SockOpt_Keepalive;
  option.value.keep_alive = keepAlive ? PR_TRUE : PR_FALSE;
  if (!set(option)) return false;
  option.option = PR_SockOpt_NoDelay;
  option.value.no_delay = noDelay ? PR_TRUE : PR_FALSE;
  if (!set(option)) return false;
  if (receiveBufferSize != 0) {
    option.option = PR_SockOpt_RecvBufferSize;
    option.value.recv_buffer_size = receiveBufferSize;
    if (!set(option)) return false;
  }
  if (sendBufferSize != 0) {
    option.option = PR_SockOpt_SendBufferSize;
    option.value.send_buffer_size = sendBufferSize;
    if (!set(option)) return false;
  }
  if (lingerSet) {
    option.option = PR_SockOpt_Linger;
    option.value.linger.polarity = lingerOn ? PR_TRUE : PR_FALSE;
    option.value.linger.linger = lingerTime;
    if (!set(option)) return false;
  }
  return true;
}

// ---- Timers

namespace {
std::atomic<int> g_timer_numbers{0};
}  // namespace

TimerNotifier::TimerNotifier(TimerList* owner, bool oneShot, int64_t delay, int64_t period)
    : m_number(g_timer_numbers.fetch_add(1, std::memory_order_relaxed) + 1),
      m_one_shot(oneShot),
      m_delay(delay),
      m_period(period),
      m_due((owner != nullptr ? owner->Now() : qz::QZ_Now()) + delay),
      m_owner(owner),
      m_transport(owner != nullptr ? owner->m_transport : nullptr) {}

TimerNotifier::~TimerNotifier() {
  if (m_listed) {
    m_owner->m_timers.erase(m_position);
    m_listed = false;
  }
  m_transport.Reset();
  // The base's destructor unlinks; the listener hears it, this hook does not run.
}

void TimerNotifier::OnNotifierTwinUnlink(qz::NotifierTwin<qz::TimerListener>*) {
  if (m_owner != nullptr) m_owner->m_released.push_back(this);
}

void TimerNotifier::Reschedule(int64_t now, bool fromDelay) {
  if (now == 0) now = m_owner != nullptr ? m_owner->Now() : qz::QZ_Now();
  m_due = now + (m_one_shot || fromDelay ? m_delay : m_period);
}

TimerList::TimerList(qz::NetBase* transport, Clock clock)
    : m_transport(transport), m_clock(clock != nullptr ? clock : &qz::QZ_Now) {}

TimerList::~TimerList() { Clear(); }

int64_t TimerList::Now() const { return m_clock(); }

void TimerList::AddTimer(qz::ListenerTwin<qz::TimerListener>* listener, int64_t delay, int64_t period) {
  if (listener == nullptr) return;
  if (delay == 0 && period == 0) {
    // Nothing is kept: an unowned notifier goes nowhere when unlinked.
    TimerNotifier immediate(nullptr, true, 0, 0);
    immediate.Link(listener);
    if (auto* peer = immediate.GetPeer()) peer->TimerNotify();
    immediate.Unlink();
    return;
  }
  auto* notifier = new TimerNotifier(this, period == 0, delay, period);
  notifier->m_position = m_timers.insert(m_timers.end(), notifier);
  notifier->m_listed = true;
  notifier->Link(listener);
  if (delay == 0) {
    if (auto* peer = notifier->GetPeer()) peer->TimerNotify();
    notifier->m_due = Now() + period;
  }
}

void TimerList::LowerWait(const TimerNotifier& notifier, int64_t now, PRIntervalTime& pollTimeout) {
  // A cancelled timer is deleted at the next pass; nothing waits for it.
  if (!notifier.IsLinked()) return;
  const int64_t wait = std::max<int64_t>(notifier.m_due - now, 0);
  // Ticks count in 32 bits: a longer wait is simply "long".
  const PRIntervalTime ticks =
      wait >= int64_t(0xFFFFFFFF) ? PR_INTERVAL_NO_TIMEOUT : PR_MicrosecondsToInterval(PRUint32(wait));
  if (ticks < pollTimeout) pollTimeout = ticks;
}

bool TimerList::ProcessTimers(int64_t now, PRIntervalTime& pollTimeout) {
  // Deleting takes each one out of the timer list.
  DeleteReleased();

  if (now == 0) now = Now();
  bool fired = false;
  m_in_pass = true;
  m_cleared_in_pass = false;
  // Only the timers listed when the pass began; those added by a listener
  // wait for the next pass.
  size_t left = m_timers.size();
  for (auto it = m_timers.begin(); left > 0 && it != m_timers.end(); --left) {
    TimerNotifier* notifier = *it;
    if (notifier->m_due - now >= TimerList::kFiringTolerance) {
      LowerWait(*notifier, now, pollTimeout);
      ++it;
      continue;
    }
    // The listener may unlink or destroy itself here; the notifier then
    // waits on the released list and stays valid until the next pass.
    if (auto* peer = notifier->GetPeer()) {
      fired = true;
      peer->TimerNotify();
      // The transport shut down from inside the callback: the list is empty.
      if (m_cleared_in_pass) break;
    }
    if (notifier->m_one_shot) {
      notifier->m_listed = false;
      it = m_timers.erase(it);
      notifier->Unlink();
    } else {
      // The loop must wake for its next firing too.
      notifier->Reschedule(now, false);
      LowerWait(*notifier, now, pollTimeout);
      ++it;
    }
  }
  m_in_pass = false;
  if (m_cleared_in_pass) DeleteReleased();
  return fired;
}

void TimerList::DeleteReleased() {
  std::vector<TimerNotifier*> released;
  released.swap(m_released);
  for (TimerNotifier* notifier : released) delete notifier;
}

void TimerList::Clear() {
  // Unlinking puts each notifier on the released list.
  std::vector<TimerNotifier*> listed(m_timers.begin(), m_timers.end());
  for (TimerNotifier* notifier : listed) notifier->Unlink();
  for (TimerNotifier* notifier : listed) {
    if (notifier->m_listed) {
      notifier->m_listed = false;
      m_timers.erase(notifier->m_position);
    }
  }
  // Inside a pass the notifier being called must outlive its callback: the
  // pass deletes them when it ends.
  if (m_in_pass) {
    m_cleared_in_pass = true;
    return;
  }
  DeleteReleased();
}

// ---- Name look-ups

bool DNSResolver::LookupName(const std::string& host, unsigned int& first, std::list<unsigned int>& addresses) const {
  return qz::NetBase::BlockingDNSLookup(host, first, addresses);
}

bool DNSResolver::LookupAddress(unsigned int address, std::list<std::string>& names) const {
  return qz::NetBase::BlockingReverseDNSLookup(address, names);
}

const DNSResolver& DNSResolver::System() {
  static const DNSResolver resolver;
  return resolver;
}

DNSLookupMethod::DNSLookupMethod(const DNSResolver* resolver)
    : m_resolver(resolver != nullptr ? resolver : &DNSResolver::System()) {}

void DNSLookupMethod::Finish(bool failed) {
  m_failed.store(failed, std::memory_order_release);
  m_done.store(true, std::memory_order_release);
}

DNSLookupMethod_ByName::DNSLookupMethod_ByName(const std::string& hostname, const DNSResolver* resolver)
    : DNSLookupMethod(resolver), m_hostname(hostname) {}

bool DNSLookupMethod_ByName::Lookup() {
  unsigned int first = 0;
  std::list<unsigned int> addresses;
  const bool found = GetResolver().LookupName(m_hostname, first, addresses);
  if (found) m_result = first;
  Finish(!found);
  return found;
}

bool DNSLookupMethod_ByName::Apply(TCP4Settings& settings) const {
  if (!IsDone() || IsFailed()) return false;
  settings.address.inet.family = PR_AF_INET;
  settings.address.inet.ip = PR_htonl(m_result);
  return true;
}

DNSLookupMethod_ByAddr::DNSLookupMethod_ByAddr(unsigned int address, const DNSResolver* resolver)
    : DNSLookupMethod(resolver), m_address(address) {}

bool DNSLookupMethod_ByAddr::Lookup() {
  std::list<std::string> names;
  std::list<std::string> confirmed;
  if (GetResolver().LookupAddress(m_address, names)) {
    for (const std::string& name : names) {
      // Addresses found before a failure still count: the list is what the
      // resolver said the name stands for.
      unsigned int first = 0;
      std::list<unsigned int> addresses;
      GetResolver().LookupName(name, first, addresses);
      for (unsigned int address : addresses) {
        if (address == m_address) {
          confirmed.push_back(name);
          break;
        }
      }
    }
  }
  m_names.swap(confirmed);
  const bool found = !m_names.empty();
  Finish(!found);
  return found;
}

bool DNSLookupMethod_ByAddr::Apply(TCP4Settings& settings) const {
  if (!IsDone() || IsFailed()) return false;
  settings.hostname = m_names.front();
  return true;
}

DNSLookupThread::DNSLookupThread(qz::NetBase* owner) : qz::Thread("DNSLookupThread"), m_owner(owner) {}

DNSLookupThread::~DNSLookupThread() {
  Stop();
  WaitForExit();
}

void DNSLookupThread::Submit(Ptr<DNSLookupMethod> method) {
  Lock<qz::ConditionalVariable> lock(m_condition);
  m_queue.push_back(std::move(method));
  m_condition.Notify(qz::ConditionalVariable::NotifyOne);
}

void DNSLookupThread::Stop() {
  m_stop.store(true, std::memory_order_release);
  Lock<qz::ConditionalVariable> lock(m_condition);
  m_condition.Notify(qz::ConditionalVariable::NotifyOne);
}

void DNSLookupThread::Execute() {
  auto stopped = [this] { return m_stop.load(std::memory_order_acquire); };
  std::deque<Ptr<DNSLookupMethod>> local;
  while (!stopped()) {
    {
      Lock<qz::ConditionalVariable> lock(m_condition);
      // The flag is looked at under the lock before each wait, so a Stop that
      // came just before the wait is not slept through.
      if (m_queue.empty() && !stopped()) m_condition.Wait(kIdleWaitMicroseconds);
      if (m_queue.empty() || stopped()) continue;
      local.swap(m_queue);
    }
    while (!local.empty() && !stopped()) {
      local.front()->Lookup();
      local.pop_front();
      if (m_owner != nullptr) m_owner->WakeUp();
    }
  }
  // Methods not run are released here, not when the thread object goes.
  local.clear();
  Lock<qz::ConditionalVariable> lock(m_condition);
  m_queue.clear();
}

}  // namespace qzi

// ---- TCP connection

namespace qzi {

namespace {

std::atomic<int32_t> g_connections_made{0};

// Where users of the transport ask for help with the write-abort advice.
#define QZ_TCP_SUPPORT_ADDRESS "support@qz.invalid"

PRIntervalTime Smaller(PRIntervalTime a, PRIntervalTime b) { return a < b ? a : b; }

PRIntervalTime Left(bool armed, PRIntervalTime start, uint32_t limitMs, PRIntervalTime passTime) {
  if (!armed || limitMs == 0) return Connection_TCP4::kNoLimit;
  PRIntervalTime limit = PR_MillisecondsToInterval(limitMs);
  PRIntervalTime elapsed = passTime - start;  // modulo 2^32
  return elapsed < limit ? limit - elapsed : 0;
}

bool SetNonBlocking(PRFileDesc* socket) {
  PRSocketOptionData option;
  option.option = PR_SockOpt_Nonblocking;
  option.value.non_blocking = PR_TRUE;
  return PR_SetSocketOption(socket, &option) == PR_SUCCESS;
}

}  // namespace

PRIntervalTime TCP4ConnectionLists::Now() const { return inPass ? passTime : PR_IntervalNow(); }

qz::Ptr<qz::NetBase> Connection_NetBaseHolder::GetNetBase() {
  qz::Lock<qz::SpinLock> lock(m_lock);
  return m_transport;
}

void Connection_NetBaseHolder::SetNetBase(qz::NetBase* transport) {
  qz::Ptr<qz::NetBase> fresh(transport);
  qz::Lock<qz::SpinLock> lock(m_lock);
  std::swap(m_transport, fresh);
}  // the old reference goes after the lock (declared before it)

void Connection_NetBaseHolder::ReleaseNetBase() {
  qz::Ptr<qz::NetBase> old;
  qz::Lock<qz::SpinLock> lock(m_lock);
  std::swap(m_transport, old);
}

Connection_TCP4::Connection_TCP4(TCP4ConnectionLists* lists)
    : m_number(g_connections_made.fetch_add(1, std::memory_order_relaxed) + 1), m_lists(lists) {
  QZ_LOG(nullptr, "Creating connection", Debug) { log["conn#"] = std::to_string(m_number); }
  ConnectionWithProperties::SetProperty("X-QZ-Connection-Number", qz::NetAnyWrapper<int>::Create(m_number), false);
  m_last_activity = qz::QZ_Now();
}

Connection_TCP4::~Connection_TCP4() {
  QZ_LOG(nullptr, "Destroying connection", Debug) { log["conn#"] = std::to_string(m_number); }
  if (m_socket != nullptr) {
    PR_Shutdown(m_socket, PR_SHUTDOWN_BOTH);
    PR_Close(m_socket);
    m_socket = nullptr;
  }
  // An accept entry holds a strong reference, so it is gone by now.
  if (m_lists != nullptr) LeaveLists(false);
  TellQueuedBuffers();
  m_remote.Reset();
  m_local.Reset();
  m_access.Reset();
  // The notifier bases unlink both listeners as they go, without running the
  // connection's own unlink hook.
}

int Connection_TCP4::GetTotalConnectionsUsed() { return g_connections_made.load(std::memory_order_relaxed); }

qz::ListenerTwin<qz::ConnectStatusListener>* Connection_TCP4::GetStatusListener() const {
  return static_cast<qz::ListenerTwin<qz::ConnectStatusListener>*>(Connection_TCP4_ConnectStatusNotifier::GetPeer());
}

void Connection_TCP4::AdoptSocket(PRFileDesc* socket) {
  SetNonBlocking(socket);
  m_socket = socket;
}

void Connection_TCP4::Send(qz::Ptr<const qz::NetBufferNotifier> buffer) {
  if (m_state == Closed) return;
  m_last_activity = qz::QZ_Now();
  PrivateSend(std::move(buffer));
}

void Connection_TCP4::PrivateSend(qz::Ptr<const qz::NetBufferNotifier> buffer) {
  QZ_TRACE_FUNCTION(this);
  qz::Ptr<Connection_TCP4> hold(this);
  qz::Ptr<const qz::NetBufferNotifier> current;
  if (buffer) {
    if (!m_queue.empty()) {
      m_queue.push_back(std::move(buffer));
      if (++m_queued >= 4096) {
        QZ_LOG(nullptr, "Output queue getting full ", Debug) {
          log["conn#"] = std::to_string(m_number);
          log["buffers in queue"] = std::to_string(m_queue.size());
        }
        m_queued = 0;
      }
      return;
    }
    current = std::move(buffer);
    m_bytes_left = current->GetNetBuffer()->GetSize();
    m_queued = 0;
  } else {
    if (m_queue.empty()) return;
    current = m_queue.front();
  }
  for (;;) {
    qz::Ptr<const qz::NetBuffer> data = current->GetNetBuffer();
    unsigned int total = data->GetSize();
    int32_t written = 0;
    if (total > 0) {
      const unsigned char* bytes = data->UnsafeCast().GetData();
      uint32_t chunk = m_bytes_left;
      unsigned int limit = qz::NetBase::m_max_send_buffer_size;
      if (limit != 0 && limit < chunk) chunk = limit;
      written = PR_Write(m_socket, bytes + total - m_bytes_left, static_cast<int32_t>(chunk));
      if (written < 0) {
        PRErrorCode error = PR_GetError();
        if (error != PR_WOULD_BLOCK_ERROR) {
          if (error == PR_CONNECT_ABORTED_ERROR) {
            QZ_LOG(nullptr,
                   "If this error keeps occurring, please set the MaxSendBufferSize preference in "
                   "Velmor/Networking area to 16384 or a lower number. This is a rare condition caused by "
                   "a bug in Windows TCP/IP stack.  Please contact Velmor at " QZ_TCP_SUPPORT_ADDRESS
                   " for help in resolving this issue.",
                   Error) {}
          } else if (qz::SSLManager::IsEnableSSLIfExists() && qz::NsprErrorMap::Find() != nullptr &&
                     qz::NsprErrorMap::Find()->IsSslError(error)) {
            QZ_LOG(nullptr, "SSL communication error", Error) { log["Reason"] = qz::GetNsprErrorText(); }
          }
          // A buffer written directly is told here; queued ones by Cleanup.
          if (m_queue.empty()) current->NotifyWrite(0);
          NotifyOfReadWriteError(false, qz::NetFailureStatus::s_WriteError);
          return;
        }
        written = 0;
      }
    }
    m_bytes_left -= static_cast<uint32_t>(written);
    if (m_bytes_left != 0) {
      if (m_queue.empty()) m_queue.push_back(current);
      StartWriteTimer(m_lists != nullptr ? m_lists->Now() : PR_IntervalNow());
      return;
    }
    try {
      current->NotifyWrite(total);
    } catch (...) {
    }
    if (m_queue.empty()) {
      StopWriteTimer();
      return;
    }
    m_queue.pop_front();
    if (m_queue.empty()) {
      StopWriteTimer();
      return;
    }
    current = m_queue.front();
    m_bytes_left = current->GetNetBuffer()->GetSize();
  }
}

void Connection_TCP4::ArmReadTimer() {
  m_read_armed = true;
  m_read_start = m_lists != nullptr ? m_lists->Now() : PR_IntervalNow();
}

unsigned long Connection_TCP4::Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) {
  QZ_TRACE_FUNCTION(this);
  if (m_state != Established) {
    QZ_LOG_THROW(nullptr, "Attempt to read from a closed connection", Debug) { log["conn#"] = std::to_string(m_number); }
  }
  qz::Ptr<Connection_TCP4> hold(this);
  m_last_activity = qz::QZ_Now();
  if (max == 0) {
    m_read_armed = false;
    return 0;
  }
  unsigned int length = buffer->GetSize();
  unsigned int want = max > 0x7FFFFFFFul ? 0x7FFFFFFFu : static_cast<unsigned int>(max);
  buffer->Reserve(length + want);
  unsigned char* data = buffer->UnsafeCast().GetData();
  int32_t r = PR_Read(m_socket, data + length, static_cast<int32_t>(want));
  if (r > 0) {
    m_read_wanted = static_cast<unsigned int>(r) < want;
    if (m_read_wanted) ArmReadTimer();
    else m_read_armed = false;
    buffer->Resize(length + static_cast<unsigned int>(r));
    return static_cast<unsigned long>(r);
  }
  buffer->Resize(length);
  if (r < 0 && PR_GetError() == PR_WOULD_BLOCK_ERROR) {
    m_read_wanted = true;
    ArmReadTimer();
    return 0;
  }
  // Only an orderly close is the end of the stream; a reset or any other
  // error must not make a body without a length look complete.
  NotifyOfReadWriteError(true, r == 0 ? qz::NetFailureStatus::s_EndOfStream : qz::NetFailureStatus::s_ReadError);
  return 0;
}

void Connection_TCP4::SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>* listener) {
  Connection_TCP4_ConnectStatusNotifier::Link(listener);
}

qz::Ptr<qz::Address> Connection_TCP4::GetLocalAddress() {
  return m_state == Established ? m_local : qz::Ptr<qz::Address>();
}

qz::Ptr<qz::NetAny> Connection_TCP4::SetProperty(const std::string& name, qz::Ptr<qz::NetAny> value, bool notify) {
  if (name == "_NO_TIMEOUT") {
    // No value reads as false; a value of another type changes nothing.
    bool on = false;
    if (!value || value->GetValue(on)) {
      // A second "on" must not save the zeros it set; "off" only undoes an "on".
      if (on && !m_no_timeout) {
        m_settings.configuredReadTimeoutMs = m_settings.readTimeoutMs;
        m_settings.configuredWriteTimeoutMs = m_settings.writeTimeoutMs;
        m_settings.readTimeoutMs = 0;
        m_settings.writeTimeoutMs = 0;
        m_read_armed = false;
        m_write_armed = false;
        m_no_timeout = true;
      } else if (!on && m_no_timeout) {
        m_settings.readTimeoutMs = m_settings.configuredReadTimeoutMs;
        m_settings.writeTimeoutMs = m_settings.configuredWriteTimeoutMs;
        m_no_timeout = false;
      }
    }
  }
  return ConnectionWithProperties::SetProperty(name, std::move(value), notify);
}

void Connection_TCP4::NotifyEstablished(Connection_TCP4* connection, bool unlinkAfter, bool incoming) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "Connection established", Debug) {
    qz::Ptr<qz::Address> local = connection->GetLocalAddress();
    qz::Ptr<qz::Address> remote = connection->GetRemoteAddress();
    log["type"] = incoming ? "incoming" : "outgoing";
    log["local"] = local ? local->ToString() : std::string();
    log["remote"] = remote ? remote->ToString() : std::string();
    log["conn#"] = std::to_string(m_number);
  }
  if (auto* listener = Connection_TCP4_ConnectNotifier::GetPeer()) {
    static_cast<qz::ConnectListener*>(listener)->Established(qz::Ptr<qz::Connection>(connection));
  }
  if (unlinkAfter) Connection_TCP4_ConnectNotifier::Unlink();
}

void Connection_TCP4::NotifyOfReadWriteError(bool read, const qz::NetFailureStatus& status) {
  QZ_TRACE_FUNCTION(this);
  qz::Ptr<Connection_TCP4> hold(this);
  m_rw_failure = &status;
  QZ_LOG(nullptr, "Connection closed", Info) {
    log["conn#"] = std::to_string(m_number);
    log["statusmessage"] = status.GetText();
  }
  m_state = Closed;
  if (auto* peer = Connection_TCP4_ConnectStatusNotifier::GetPeer()) {
    auto* listener = static_cast<qz::ConnectStatusListener*>(peer);
    try {
      if (read) listener->ReadErrorReport(status);
      else listener->WriteErrorReport(status);
    } catch (const std::exception&) {
    } catch (...) {
      Cleanup();
      throw;
    }
  }
  Cleanup();
}

void Connection_TCP4::NotifyConnectFailed(const qz::NetFailureStatus& status) {
  qz::Ptr<Connection_TCP4> hold(this);
  State old = m_state;
  m_connect_failure = &status;
  m_state = Closed;
  bool pending = old != Established && old != Closed;
  if (pending) {
    if (auto* peer = Connection_TCP4_ConnectNotifier::GetPeer()) {
      try {
        static_cast<qz::ConnectListener*>(peer)->Failure(status);
      } catch (const std::exception&) {
      }
    }
    Connection_TCP4_ConnectNotifier::Unlink();
  }
  Cleanup();
}

void Connection_TCP4::OnConnectListenerUnlink() {
  QZ_TRACE_FUNCTION(this);
  qz::Ptr<Connection_TCP4> hold(this);
  if (m_state == Established) return;
  QZ_LOG(nullptr, "Connection cancelled", Debug) { log["conn#"] = std::to_string(m_number); }
  Cleanup();
}

void Connection_TCP4::Cleanup() {
  QZ_TRACE_FUNCTION(this);
  qz::Ptr<Connection_TCP4> hold(this);
  if (m_connect_failure == nullptr && m_rw_failure == nullptr) {
    QZ_LOG(nullptr, "Canceling", Info) { log["conn#"] = std::to_string(m_number); }
    if (m_state == Established) NotifyOfReadWriteError(true, qz::NetFailureStatus::s_ConnectionBroken);
    else NotifyConnectFailed(qz::NetFailureStatus::s_ConnectionBroken);
    return;
  }
  m_state = Closed;
  if (PRFileDesc* socket = m_socket) {
    m_socket = nullptr;
    QZ_LOG(nullptr, "Shutting down", Info) { log["conn#"] = std::to_string(m_number); }
    PR_Shutdown(socket, PR_SHUTDOWN_BOTH);
    PR_Close(socket);
  }
  Connection_TCP4_ConnectNotifier::Unlink();
  Connection_TCP4_ConnectStatusNotifier::Unlink();
  if (m_lists != nullptr) {
    LeaveLists(true);
    m_lists = nullptr;
  }
  ReleaseNetBase();
  TellQueuedBuffers();
}

void Connection_TCP4::LeaveLists(bool withAccepts) {
  TCP4ConnectionLists* lists = m_lists;
  if (m_in_pending_connects) {
    m_in_pending_connects = false;
    lists->pendingConnects.erase(m_pending_connect_pos);
  }
  if (m_in_connections) {
    m_in_connections = false;
    if (lists->walking && lists->walkNext == m_connections_pos) ++lists->walkNext;
    lists->connections.erase(m_connections_pos);
  }
  if (!withAccepts) return;
  // The entries go only when this function ends: dropping one may end its
  // accepted connection.
  std::vector<TCP4ConnectionLists::AcceptList::value_type> gone;
  if (m_in_pending_accepts) {
    m_in_pending_accepts = false;
    gone.push_back(std::move(*m_pending_accept_pos));
    lists->pendingAccepts.erase(m_pending_accept_pos);
  }
  // A listening connection that goes takes the clients still waiting for
  // their look-up with it: nobody would hear of them.
  for (auto it = lists->pendingAccepts.begin(); it != lists->pendingAccepts.end();) {
    if (it->second.Get() != this) {
      ++it;
      continue;
    }
    it->first->m_in_pending_accepts = false;
    gone.push_back(std::move(*it));
    it = lists->pendingAccepts.erase(it);
  }
}

void Connection_TCP4::TellQueuedBuffers() {
  while (!m_queue.empty()) {
    qz::Ptr<const qz::NetBufferNotifier> buffer = std::move(m_queue.front());
    m_queue.pop_front();
    try {
      buffer->NotifyWrite(0);
    } catch (...) {
    }
  }
}

void Connection_TCP4::UpdateAddresses() {
  m_remote.Reset();
  m_local.Reset();
  if (m_socket == nullptr) return;
  PRNetAddr address{};
  if (PR_GetSockName(m_socket, &address) == PR_SUCCESS) {
    m_local = qz::Ptr<qz::Address>(new qz::IPV4_Address(PR_ntohl(address.inet.ip), PR_ntohs(address.inet.port)));
  }
  address = PRNetAddr{};
  if (PR_GetPeerName(m_socket, &address) == PR_SUCCESS) {
    m_remote = qz::Ptr<qz::Address>(new qz::IPV4_Address(PR_ntohl(address.inet.ip), PR_ntohs(address.inet.port)));
  }
}

PRIntervalTime Connection_TCP4::TimeLeft(PRIntervalTime passTime) const {
  bool established = m_state == Established;
  uint32_t readMs = established ? m_settings.readTimeoutMs : m_settings.connectTimeoutMs;
  uint32_t writeMs = established ? m_settings.writeTimeoutMs : m_settings.connectTimeoutMs;
  return Smaller(Left(m_read_armed, m_read_start, readMs, passTime), Left(m_write_armed, m_write_start, writeMs, passTime));
}

}  // namespace qzi

// ---- TCP transport

namespace qzi {

namespace {

std::string ThreadText() {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(PR_GetCurrentThread()));
  return text;
}

}  // namespace

NetBase_TCP4::NetBase_TCP4() : m_max_wait(PR_SecondsToInterval(60)), m_timers(this) {
  qz::PollableEventPool* pool = qz::PollableEventPool::Get();
  if (pool != nullptr) {
    try {
      m_event_holder = pool->AcquirePollableEvent();
    } catch (const std::exception&) {
      m_event_holder = nullptr;
    }
  }
  if (m_event_holder == nullptr) QZ_LOG_THROW(nullptr, "Could not create pollable event", FatalError) {}
  m_event = m_event_holder->GetPollableEvent();
  QZ_LOG(nullptr, "NetBase created in thread {thread}", Debug) { log["thread"] = ThreadText(); }
}

NetBase_TCP4::~NetBase_TCP4() {
  Shutdown();
  if (qz::PollableEventPool* pool = qz::PollableEventPool::Get()) pool->ReleasePollableEvent(m_event_holder);
  QZ_LOG(nullptr, "NetBase destructed", Debug) {}
}

void NetBase_TCP4::Shutdown() {
  {
    Lock<Mutex> lock(m_state_mutex);
    if (m_shutdown_done) return;
    m_shutdown_done = true;
  }
  QZ_LOG(nullptr, "NetBase shutdown in thread {thread}", Debug) { log["thread"] = ThreadText(); }
  if (m_lookup_thread) {
    m_lookup_thread->Stop();
    m_lookup_thread->WaitForExit();
    m_lookup_thread.reset();
  }
  std::vector<qz::Ptr<Connection_TCP4>> held;
  for (Connection_TCP4* c : m_lists.connections) held.emplace_back(c);
  for (const qz::Ptr<Connection_TCP4>& c : m_lists.pendingConnects) held.push_back(c);
  while (!m_lists.pendingConnects.empty()) {
    qz::Ptr<Connection_TCP4> c = m_lists.pendingConnects.front();
    c->NotifyConnectFailed(c->GetState() == Connection_TCP4::Listening ? qz::NetFailureStatus::s_OperationComplete
                                                                       : qz::NetFailureStatus::s_ConnectionBroken);
  }
  while (!m_lists.connections.empty()) {
    qz::Ptr<Connection_TCP4> c(m_lists.connections.front());
    if (c->GetState() == Connection_TCP4::Established) {
      c->NotifyOfReadWriteError(true, qz::NetFailureStatus::s_ConnectionBroken);
    } else if (c->GetState() == Connection_TCP4::Closed) {
      c->Cleanup();  // takes it out of the lists
    } else {
      c->NotifyConnectFailed(qz::NetFailureStatus::s_ConnectionBroken);
    }
  }
  m_timers.Clear();
  m_up = false;
}

void NetBase_TCP4::Restart() {
  QZ_LOG(nullptr, "Restarting netbase", Debug2) {}
  Shutdown();
  m_up = true;
  {
    Lock<Mutex> lock(m_state_mutex);
    m_shutdown_done = false;
  }
  m_event_thread.store(nullptr);
}

void NetBase_TCP4::WakeUp() {
  Lock<Mutex> lock(m_wake_mutex);
  if (PR_SetPollableEvent(m_event) != PR_SUCCESS) {
    QZ_LOG_THROW(nullptr, "Error Waking Up Netbase", Error) { log["Reason"] = qz::GetNsprErrorText(); }
  }
}

void NetBase_TCP4::AttachToSelector(qz::NetBase* selector, RouteTable& routes, bool& takesControl) {
  m_owner = selector;
  takesControl = true;
  qz::Ptr<qz::NetBase> self(this);
  routes[qz::NetFactoryKey::Of<qz::IPV4_Address, qz::IPV4_ConnectParameters>()] = self;
  routes[qz::NetFactoryKey::Of<qz::IPV4_Address, qz::IPV4_ListenParameters>()] = self;
  routes[qz::NetFactoryKey::Of<qz::IPV4_Address>()] = self;
}

bool NetBase_TCP4::IsEventThread() {
  PRThread* current = PR_GetCurrentThread();
  PRThread* expected = nullptr;
  if (m_event_thread.compare_exchange_strong(expected, current)) return true;
  return expected == current;
}

void NetBase_TCP4::ScheduleTimer(qz::ListenerTwin<qz::TimerListener>* listener, int64_t delay, int64_t period) {
  m_timers.AddTimer(listener, delay, period);
  // A waiting poll must take the new due time into account.
  if (delay != 0 || period != 0) WakeUp();
}

void NetBase_TCP4::AddConnection(Connection_TCP4* connection) {
  switch (connection->GetState()) {
    case Connection_TCP4::Closed:
      return;
    case Connection_TCP4::LookupPending:
    case Connection_TCP4::Connecting:
    case Connection_TCP4::Listening:
      connection->m_pending_connect_pos =
          m_lists.pendingConnects.insert(m_lists.pendingConnects.end(), qz::Ptr<Connection_TCP4>(connection));
      connection->m_in_pending_connects = true;
      break;
    default:
      break;
  }
  connection->m_connections_pos = m_lists.connections.insert(m_lists.connections.end(), connection);
  connection->m_in_connections = true;
  m_lists.listChanged = true;
}

qz::Ptr<Connection_TCP4> NetBase_TCP4::AdoptConnectedSocket(PRFileDesc* socket,
                                                          qz::ListenerTwin<qz::ConnectListener>* listener) {
  qz::Ptr<Connection_TCP4> connection(new Connection_TCP4(&m_lists));
  connection->AdoptSocket(socket);
  connection->SetState(Connection_TCP4::Established);
  AddConnection(connection.Get());
  connection->SetNetBase(this);
  connection->UpdateAddresses();
  connection->Connection_TCP4_ConnectNotifier::Link(listener);
  connection->NotifyEstablished(connection.Get(), true, true);
  return connection;
}

void NetBase_TCP4::ConsumeEvents() {
  struct InPass {
    explicit InPass(TCP4ConnectionLists& lists) : m_lists(lists) { m_lists.inPass = true; }
    ~InPass() { m_lists.inPass = false; }
    TCP4ConnectionLists& m_lists;
  } inPass(m_lists);
  struct Held {
    explicit Held(std::vector<qz::Ptr<Connection_TCP4>>& held) : m_held(held) {}
    ~Held() { m_held.clear(); }  // may destroy connections nobody else holds
    std::vector<qz::Ptr<Connection_TCP4>>& m_held;
  } held(m_held);

  if (!m_up) QZ_LOG_THROW(nullptr, "NetBase_TCP4 is down.", Error) {}
  m_lists.passTime = PR_IntervalNow();
  PRIntervalTime timeout = m_max_wait;
  // A pass that fired timers still polls, without waiting, so a short
  // periodic timer cannot starve the sockets.
  if (m_timers.ProcessTimers(qz::QZ_Now(), timeout)) timeout = PR_INTERVAL_NO_WAIT;

  m_descriptors.clear();
  m_polled.clear();
  m_descriptors.reserve(m_lists.connections.size() + 1);
  m_polled.reserve(m_lists.connections.size() + 1);
  m_held.reserve(m_lists.connections.size());
  m_descriptors.push_back(PRPollDesc{m_event, PR_POLL_READ, 0});
  m_polled.push_back(nullptr);

  m_lists.listChanged = false;
  m_told_in_prepare = false;
  PrepareForPoll(m_lists.passTime, timeout);
  // Listeners told while the set was built may have made work the set does
  // not show yet: look without waiting and hand control back.
  if (m_told_in_prepare) timeout = PR_INTERVAL_NO_WAIT;
  m_last_poll_size = m_descriptors.size();
  // A connection added meanwhile joins the next pass at once.
  if (!m_lists.listChanged) {
    int32_t ready = PR_Poll(m_descriptors.data(), static_cast<PRIntn>(m_descriptors.size()), timeout);
    if (ready == -1) {
      QZ_LOG_THROW(nullptr, "Call to PR_Poll failed.", Error) {
        log["Reason"] = qz::GetNsprErrorText();
        log["PollSize"] = std::to_string(m_descriptors.size());
      }
    }
    if (ready > 0) ProcessPollResults(ready);
  }
  m_timers.ProcessTimers(qz::QZ_Now(), timeout);
}

void NetBase_TCP4::PrepareForPoll(PRIntervalTime passTime, PRIntervalTime& timeout) {
  // Walked in place: a connection that leaves under the cursor moves it on.
  struct Walk {
    explicit Walk(TCP4ConnectionLists& lists) : m_lists(lists) { m_lists.walking = true; }
    ~Walk() { m_lists.walking = false; }
    TCP4ConnectionLists& m_lists;
  } walk(m_lists);
  m_lists.walkNext = m_lists.connections.begin();
  while (m_lists.walkNext != m_lists.connections.end()) {
    Connection_TCP4* connection = *m_lists.walkNext++;
    PRInt16 events = 0;
    size_t heldBefore = m_held.size();
    bool ok = false;
    try {
      ok = PrepareOneForPoll(connection, events, passTime, timeout);
    } catch (const std::exception& e) {
      ConnectionFailed(connection, e.what());
      continue;
    }
    if (!ok) continue;
    // The pass's reference alone: nobody wants the connection any more.
    if (m_held.size() > heldBefore && m_held.back()->IsRefCountOne()) {
      m_held.pop_back();
      continue;
    }
    m_descriptors.push_back(PRPollDesc{connection->GetSocket(), events, 0});
    m_polled.push_back(connection);
  }
}

bool NetBase_TCP4::PrepareOneForPoll(Connection_TCP4* connection, PRInt16& events, PRIntervalTime passTime,
                                     PRIntervalTime& timeout) {
  switch (connection->GetState()) {
    case Connection_TCP4::LookupPending:
    case Connection_TCP4::ReverseLookupPending:
      // Nothing to poll: the look-up thread wakes the loop when it is done.
      StartLookup(connection);
      return false;
    case Connection_TCP4::LookingUp:
    case Connection_TCP4::ReverseLookingUp:
      // Its end may take the connection out of the lists.
      m_held.emplace_back(connection);
      if (!LookupOk(connection, passTime)) return false;
      return PrepareOneForPoll(connection, events, passTime, timeout);
    case Connection_TCP4::Connecting:
      events = PR_POLL_WRITE | PR_POLL_EXCEPT;
      break;
    case Connection_TCP4::Established:
      if (connection->HasQueuedOutput()) events |= PR_POLL_WRITE;
      if (connection->WantsRead()) events |= PR_POLL_READ;
      if (events == 0) return false;
      break;
    case Connection_TCP4::Listening:
      if (connection->IsAcceptPaused()) {
        const PRIntervalTime pause = PR_MillisecondsToInterval(kAcceptPauseMs);
        const PRIntervalTime rested = passTime - connection->GetAcceptPausedSince();  // modulo 2^32
        if (rested < pause) {
          if (pause - rested < timeout) timeout = pause - rested;
          return false;
        }
        connection->ResumeAccepting();
      }
      events = PR_POLL_READ;
      m_held.emplace_back(connection);
      return true;
    case Connection_TCP4::Closed:
      m_held.emplace_back(connection);
      connection->Cleanup();
      return false;
    default:
      return false;
  }
  m_held.emplace_back(connection);
  PRIntervalTime left = connection->TimeLeft(passTime);
  if (left != 0) {
    if (left < timeout) timeout = left;
    return true;
  }
  QZ_LOG(nullptr, "Connection timeout", Info) { log["conn#"] = std::to_string(connection->GetNumber()); }
  m_told_in_prepare = true;
  if (connection->GetState() == Connection_TCP4::Established) {
    connection->NotifyOfReadWriteError(true, qz::NetFailureStatus::s_StatusTimeout);
  } else {
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_StatusTimeout);
  }
  return false;
}

void NetBase_TCP4::ConnectionFailed(Connection_TCP4* connection, const char* reason) {
  QZ_LOG(nullptr, "Exception processing connection: ", Error) {
    log["conn#"] = std::to_string(connection->GetNumber());
    log["reason"] = reason;
  }
  m_told_in_prepare = true;
  m_held.emplace_back(connection);
  try {
    connection->Cleanup();
  } catch (const std::exception& e) {
    QZ_LOG(nullptr, "Exception closing connection: ", Error) {
      log["conn#"] = std::to_string(connection->GetNumber());
      log["reason"] = e.what();
    }
  }
}

void NetBase_TCP4::ProcessPollResults(int32_t readyCount) {
  for (size_t i = 0; i < m_descriptors.size() && readyCount > 0; ++i) {
    const PRPollDesc& descriptor = m_descriptors[i];
    if ((descriptor.out_flags & (descriptor.in_flags | PR_POLL_ERR | PR_POLL_HUP | PR_POLL_NVAL)) == 0) continue;
    --readyCount;
    if (i == 0) {
      Lock<Mutex> lock(m_wake_mutex);
      if (PR_WaitForPollableEvent(m_event) != PR_SUCCESS) {
        QZ_LOG_THROW(nullptr, "WaitForPollableEvent failed", FatalError) { log["Reason"] = qz::GetNsprErrorText(); }
      }
      continue;
    }
    try {
      ProcessClient(m_polled[i], descriptor);
    } catch (const std::exception& e) {
      ConnectionFailed(m_polled[i], e.what());
    }
  }
}

void NetBase_TCP4::ProcessClient(Connection_TCP4* connection, const PRPollDesc& descriptor) {
  PRInt16 out = descriptor.out_flags;
  // An error or hang-up counts as readable for a reader and writable for a
  // writer: the read or write then finds out what happened.
  const PRInt16 failed = PR_POLL_ERR | PR_POLL_HUP;
  switch (connection->GetState()) {
    case Connection_TCP4::Established:
      if ((out & (PR_POLL_READ | failed)) != 0 && (descriptor.in_flags & PR_POLL_READ) != 0) {
        connection->ClearReadWanted();
        if (qz::ListenerTwin<qz::ConnectStatusListener>* listener = connection->GetStatusListener()) {
          listener->DataReady();
        }
      }
      if (connection->GetState() == Connection_TCP4::Established && (out & (PR_POLL_WRITE | failed)) != 0 &&
          (descriptor.in_flags & PR_POLL_WRITE) != 0) {
        connection->PrivateSend(nullptr);
      }
      break;
    case Connection_TCP4::Listening:
      AcceptOne(connection, out);
      break;
    case Connection_TCP4::Connecting:
      if (PR_ConnectContinue(connection->GetSocket(), out) == PR_SUCCESS) {
        ConnectDone(connection);
      } else if (PR_GetError() != PR_IN_PROGRESS_ERROR) {
        connection->NotifyConnectFailed(qz::NetFailureStatus::s_StatusConnectionRefused);
      }
      break;
    default:
      break;
  }
}

// ---- Connect, listen and accept

namespace {

std::string ErrorCode() { return std::to_string(PR_GetError()); }

// Non-blocking, then the settings' options. False at the first refusal.
bool PrepareSocket(PRFileDesc* socket, const TCP4Settings& settings) {
  return SetNonBlocking(socket) && settings.ApplyToSocket(socket);
}

std::string AddressText(const qz::Ptr<qz::Address>& address) { return address ? address->ToString() : "NULL"; }

// Accept errors that say the listening socket itself is unusable; any other
// concerns one client only.
bool IsListenerBroken(PRErrorCode error) {
  switch (error) {
    case PR_BAD_DESCRIPTOR_ERROR:
    case PR_NOT_SOCKET_ERROR:
    case PR_NOT_TCP_SOCKET_ERROR:
    case PR_INVALID_ARGUMENT_ERROR:
      return true;
    default:
      return false;
  }
}

// Accept errors after which the next accept would fail the same way at once.
bool IsOutOfDescriptors(PRErrorCode error) {
  switch (error) {
    case PR_PROC_DESC_TABLE_FULL_ERROR:
    case PR_SYS_DESC_TABLE_FULL_ERROR:
    case PR_INSUFFICIENT_RESOURCES_ERROR:
    case PR_OUT_OF_MEMORY_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void NetBase_TCP4::Connect(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
                           qz::Ptr<qz::ConnectParameters> parameters) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "Connecting to ", Info) { log["address"] = AddressText(address); }
  qz::Ptr<Connection_TCP4> connection(new Connection_TCP4(&m_lists));
  connection->Connection_TCP4_ConnectNotifier::Link(listener);

  qz::Ptr<const qz::IPV4_Address> ipv4 = qz::NetAnyCast<qz::IPV4_Address>(address.Get());
  if (!ipv4) {
    QZ_LOG(nullptr, "Invalid address", Error) {}
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_InvalidAddress);
    return;
  }
  qz::Ptr<const qz::IPV4_ConnectParameters> tcp;
  if (parameters) {
    tcp = qz::NetAnyCast<qz::IPV4_ConnectParameters>(static_cast<const qz::NetAny*>(parameters.Get()));
    if (!tcp) {
      QZ_LOG(nullptr, "Invalid parameters", Error) {}
      connection->NotifyConnectFailed(qz::NetFailureStatus::s_InvalidParameters);
      return;
    }
  }
  TCP4Settings& settings = connection->Settings();
  settings.address = qz::MakeInetAddress(ipv4->GetAddress(), ipv4->GetPort());
  settings.hostname = ipv4->GetHostname();
  if (tcp) settings.FillFromTCPCommon(*tcp);

  if (!ipv4->IsResolved()) {
    // The next pass hands the name to the look-up thread.
    connection->SetState(Connection_TCP4::LookupPending);
    AddConnection(connection.Get());
    return;
  }
  if (MakeConnectSocket(connection.Get(), m_lists.Now())) AddConnection(connection.Get());
}

bool NetBase_TCP4::MakeConnectSocket(Connection_TCP4* connection, PRIntervalTime passTime) {
  qz::Ptr<Connection_TCP4> hold(connection);
  TCP4Settings& settings = connection->Settings();
  PRFileDesc* socket = nullptr;
  if (settings.useSSL) {
    // The name the server's certificate must carry: the host name asked
    // for, else the address itself.
    std::string name = settings.hostname;
    if (name.empty()) name = qz::NetBase::FormatIPAddress(PR_ntohl(settings.address.inet.ip));
    try {
      socket = qz::SSLManager::Get().GetClientSocket(name);
    } catch (const qz::ExceptionType&) {
      socket = nullptr;  // logged where it was thrown
    }
  } else {
    socket = PR_NewTCPSocket();
  }
  if (socket == nullptr) {
    QZ_LOG(nullptr, "Could not create socket", Error) { log["conn#"] = std::to_string(connection->GetNumber()); }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_SocketCreationError);
    return false;
  }
  connection->SetSocket(socket);
  if (!PrepareSocket(socket, settings)) {
    QZ_LOG(nullptr, "Failure setting socket options", Error) {
      log["conn#"] = std::to_string(connection->GetNumber());
      log["errcode"] = ErrorCode();
    }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_SocketOptionFailure);
    return false;
  }

  if (PR_Connect(socket, &settings.address, PR_INTERVAL_NO_WAIT) == PR_SUCCESS) {
    ConnectDone(connection);
    return true;
  }
  if (PR_GetError() == PR_IN_PROGRESS_ERROR) {
    connection->SetState(Connection_TCP4::Connecting);
    connection->StartWriteTimer(passTime);  // the connect time-out
    return true;
  }
  QZ_LOG(nullptr, "Failure connecting", Error) {
    log["conn#"] = std::to_string(connection->GetNumber());
    log["errcode"] = ErrorCode();
  }
  connection->NotifyConnectFailed(qz::NetFailureStatus::s_StatusConnectionRefused);
  return false;
}

void NetBase_TCP4::ConnectDone(Connection_TCP4* connection) {
  qz::Ptr<Connection_TCP4> hold(connection);  // leaving the pending list may drop the last reference
  if (connection->m_in_pending_connects) {
    connection->m_in_pending_connects = false;
    m_lists.pendingConnects.erase(connection->m_pending_connect_pos);
  }
  connection->SetNetBase(this);
  connection->SetState(Connection_TCP4::Established);
  connection->StopWriteTimer();
  connection->UpdateAddresses();
  connection->NotifyEstablished(connection, true, false);
}

void NetBase_TCP4::StartLookup(Connection_TCP4* connection) {
  if (!m_lookup_thread) {
    m_lookup_thread = std::make_unique<DNSLookupThread>(this);
    m_lookup_thread->Start();
  }
  qz::Ptr<DNSLookupMethod> method;
  if (connection->GetState() == Connection_TCP4::LookupPending) {
    method = qz::Ptr<DNSLookupMethod>(new DNSLookupMethod_ByName(connection->Settings().hostname, m_resolver));
    connection->SetState(Connection_TCP4::LookingUp);
  } else {
    const unsigned int peer = PR_ntohl(connection->Settings().address.inet.ip);
    method = qz::Ptr<DNSLookupMethod>(new DNSLookupMethod_ByAddr(peer, m_resolver));
    connection->SetState(Connection_TCP4::ReverseLookingUp);
  }
  connection->SetLookup(method);
  m_lookup_thread->Submit(method);
}

bool NetBase_TCP4::LookupOk(Connection_TCP4* connection, PRIntervalTime passTime) {
  const Connection_TCP4::State state = connection->GetState();
  if (state != Connection_TCP4::LookingUp && state != Connection_TCP4::ReverseLookingUp) return false;
  qz::Ptr<DNSLookupMethod> method = connection->GetLookup();
  if (!method || !method->IsDone()) return false;
  connection->SetLookup(qz::Ptr<DNSLookupMethod>());
  // Whatever comes now tells a listener: the pass must not wait long on a set
  // built before the listener acted.
  m_told_in_prepare = true;
  TCP4Settings& settings = connection->Settings();
  if (!method->Apply(settings)) {
    QZ_LOG(nullptr, "DNS Lookup Failed", Error) {
      log["host"] = settings.hostname;
      log["ip"] = qz::NetBase::FormatIPAddress(PR_ntohl(settings.address.inet.ip));
    }
    if (state == Connection_TCP4::ReverseLookingUp) return CompleteAccept(connection);  // without a name
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_DNSLookupFailure);
    return false;
  }
  QZ_LOG(nullptr, "DNS Lookup OK", Info) {
    log["host"] = settings.hostname;
    log["ip"] = qz::NetBase::FormatIPAddress(PR_ntohl(settings.address.inet.ip));
  }
  if (state == Connection_TCP4::ReverseLookingUp) return CompleteAccept(connection);
  return MakeConnectSocket(connection, passTime);
}

void NetBase_TCP4::Listen(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
                          qz::Ptr<qz::ListenParameters> parameters) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "Listening on ", Info) { log["address"] = AddressText(address); }
  // Told directly: the endpoint never exists.
  auto refuse = [listener] {
    if (listener == nullptr) return;
    try {
      listener->Failure(qz::NetFailureStatus::s_InvalidAddress);
    } catch (...) {
    }
  };
  qz::Ptr<const qz::IPV4_Address> ipv4 = qz::NetAnyCast<qz::IPV4_Address>(address.Get());
  if (!ipv4) {
    QZ_LOG(nullptr, "Invalid address", Error) {}
    return refuse();
  }
  if (!ipv4->IsResolved()) {
    unsigned int resolved = 0;
    if (!qz::NetBase::BlockingDNSLookup(ipv4->GetHostname(), resolved)) {
      QZ_LOG(nullptr, "Could not resolve address", Error) { log["host"] = ipv4->GetHostname(); }
      return refuse();
    }
    ipv4 = qz::Ptr<const qz::IPV4_Address>(new qz::IPV4_Address(resolved, ipv4->GetPort()));
  }

  qz::Ptr<Connection_TCP4> connection(new Connection_TCP4(&m_lists));
  connection->Connection_TCP4_ConnectNotifier::Link(listener);
  TCP4Settings& settings = connection->Settings();
  settings.address = qz::MakeInetAddress(ipv4->GetAddress(), ipv4->GetPort());
  qz::Ptr<const qz::IPV4_ListenParameters> kept = qz::NetAnyCast<qz::IPV4_ListenParameters>(parameters.Get());
  if (kept) {
    // The endpoint speaks SSL when its parameters say so, as a connect does.
    settings.useSSL = kept->useSSL;
    connection->SetListenParameters(kept);
  }

  PreboundSocketsMap* prebound = PreboundSocketsMap::Get();
  PRFileDesc* socket = prebound != nullptr ? prebound->TakeSocket(*ipv4) : nullptr;
  const bool bound = socket != nullptr;
  if (socket == nullptr) socket = PR_NewTCPSocket();
  if (socket == nullptr) {
    QZ_LOG(nullptr, "Can not create socket", Error) { log["Reason"] = GetNsprErrorText(); }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_SocketCreationError);
    return;
  }
  connection->SetSocket(socket);
  if (!PrepareSocket(socket, settings)) {
    QZ_LOG(nullptr, "Setting socket parameters", Error) { log["errcode"] = ErrorCode(); }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_SocketOptionFailure);
    return;
  }
  if (!bound && PR_Bind(socket, &settings.address) != PR_SUCCESS) {
    const PRErrorCode error = PR_GetError();
    QZ_LOG(nullptr, "Cannot bind to local address.", Error) {
      log["Reason"] = GetNsprErrorText();
      log["Port"] = ipv4->GetPort();
      if (error == PR_ADDRESS_IN_USE_ERROR) log["Suggestion"] = kPortInUseSuggestion;
    }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_BindFailure);
    return;
  }
  if (PR_Listen(socket, static_cast<PRIntn>(settings.backlog)) != PR_SUCCESS) {
    QZ_LOG(nullptr, "Listening", Error) { log["Reason"] = GetNsprErrorText(); }
    connection->NotifyConnectFailed(qz::NetFailureStatus::s_ListenFailure);
    return;
  }
  connection->SetState(Connection_TCP4::Listening);
  AddConnection(connection.Get());
}

qz::Ptr<qz::IPV4_Address> NetBase_TCP4::GetListenAddress(qz::ListenerTwin<qz::ConnectListener>* listener) const {
  for (const qz::Ptr<Connection_TCP4>& connection : m_lists.pendingConnects) {
    if (connection->GetState() != Connection_TCP4::Listening) continue;
    if (connection->Connection_TCP4_ConnectNotifier::GetPeer() != listener) continue;
    PRNetAddr local{};
    if (PR_GetSockName(connection->GetSocket(), &local) != PR_SUCCESS) return qz::Ptr<qz::IPV4_Address>();
    return qz::Ptr<qz::IPV4_Address>(new qz::IPV4_Address(PR_ntohl(local.inet.ip), PR_ntohs(local.inet.port)));
  }
  return qz::Ptr<qz::IPV4_Address>();
}

void NetBase_TCP4::AcceptOne(Connection_TCP4* listening, PRInt16 outFlags) {
  if ((outFlags & PR_POLL_NVAL) != 0) {
    QZ_LOG(nullptr, "Accept failed", Error) { log["Reason"] = "The listening socket is no longer valid"; }
    listening->NotifyConnectFailed(qz::NetFailureStatus::s_StatusConnectionRefused);
    return;
  }
  PRNetAddr peer{};
  PRFileDesc* socket = PR_Accept(listening->GetSocket(), &peer, PR_INTERVAL_NO_WAIT);
  if (socket == nullptr) {
    const PRErrorCode error = PR_GetError();
    if (error == PR_WOULD_BLOCK_ERROR || error == PR_IN_PROGRESS_ERROR) return;
    QZ_LOG(nullptr, "Accept failed", Error) { log["Reason"] = GetNsprErrorText(); }
    // Only the listening socket's own failure ends the endpoint; a client
    // that gave up, or a full descriptor table, does not.
    if (IsListenerBroken(error)) {
      listening->NotifyConnectFailed(qz::NetFailureStatus::s_StatusConnectionRefused);
    } else if (IsOutOfDescriptors(error)) {
      listening->PauseAccepting(m_lists.Now());
    }
    return;
  }
  if (listening->Settings().useSSL) {
    PRFileDesc* secured = nullptr;
    std::string reason;
    try {
      secured = qz::SSLManager::Get().GetServerSocket(socket);  // closes the socket when it fails
      if (secured == nullptr) reason = "The socket could not be set up for SSL";
    } catch (const qz::ExceptionType& e) {
      PR_Close(socket);
      reason = e.what();
    }
    if (secured == nullptr) {
      QZ_LOG(nullptr, "Accept failed", Error) { log["Reason"] = reason; }
      return;
    }
    socket = secured;
  }

  qz::Ptr<Connection_TCP4> accepted(new Connection_TCP4(&m_lists));
  accepted->SetSocket(socket);
  TCP4Settings& settings = accepted->Settings();
  const TCP4Settings& from = listening->Settings();
  settings.address = peer;
  settings.connectTimeoutMs = 0;
  settings.readTimeoutMs = from.readTimeoutMs;
  settings.configuredReadTimeoutMs = from.configuredReadTimeoutMs;
  settings.writeTimeoutMs = from.writeTimeoutMs;
  settings.configuredWriteTimeoutMs = from.configuredWriteTimeoutMs;
  if (const qz::Ptr<const qz::IPV4_ListenParameters>& parameters = listening->GetListenParameters()) {
    settings.FillFromTCPCommon(*parameters);
  }
  settings.useSSL = from.useSSL;  // what the socket is, whatever was asked
  if (!PrepareSocket(socket, settings)) {
    // This client's socket only: the endpoint goes on.
    QZ_LOG(nullptr, "Failure setting socket options", Error) {
      log["conn#"] = std::to_string(accepted->GetNumber());
      log["errcode"] = ErrorCode();
    }
    accepted->NotifyConnectFailed(qz::NetFailureStatus::s_SocketOptionFailure);
    return;
  }
  accepted->SetNetBase(this);

  // Access control asks for the client's name: announced after the look-up.
  if (qz::AccessControlManager::Get().NeedsHostname()) {
    accepted->SetState(Connection_TCP4::ReverseLookupPending);
    accepted->m_pending_accept_pos = m_lists.pendingAccepts.insert(
        m_lists.pendingAccepts.end(), {accepted, qz::Ptr<Connection_TCP4>(listening)});
    accepted->m_in_pending_accepts = true;
    AddConnection(accepted.Get());
    return;
  }
  EstablishAccepted(accepted.Get());
  listening->NotifyEstablished(accepted.Get(), false, true);
  AddConnection(accepted.Get());
}

void NetBase_TCP4::EstablishAccepted(Connection_TCP4* connection) {
  const TCP4Settings& settings = connection->Settings();
  qz::Ptr<qz::QZAccessControlContext> context(new qz::QZAccessControlContext());
  context->SetIP(PR_ntohl(settings.address.inet.ip));
  if (!settings.hostname.empty()) context->SetHostname(settings.hostname);
  connection->SetAccessControlContext(context);
  connection->SetState(Connection_TCP4::Established);
  connection->UpdateAddresses();
}

bool NetBase_TCP4::CompleteAccept(Connection_TCP4* connection) {
  qz::Ptr<Connection_TCP4> hold(connection);
  EstablishAccepted(connection);
  if (!connection->m_in_pending_accepts) return false;
  qz::Ptr<Connection_TCP4> listening = connection->m_pending_accept_pos->second;
  connection->m_in_pending_accepts = false;
  m_lists.pendingAccepts.erase(connection->m_pending_accept_pos);
  listening->NotifyEstablished(connection, false, true);
  return true;
}

}  // namespace qzi
