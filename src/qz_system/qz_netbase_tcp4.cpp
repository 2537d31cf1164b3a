#include "qz_system/qz_netbase_tcp4.h"

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_to_string.h"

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
      if (error == PR_ADDRESS_IN_USE_ERROR) {
        log["Suggestion"] = "Run 'netstat -nao' to determine which program is using the port";
      }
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
