#include "qz_system/qz_netbase_tcp4.h"

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>

#include <cstring>
#include <tuple>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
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
