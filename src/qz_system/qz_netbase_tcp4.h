#ifndef QZ_SYSTEM_QZ_NETBASE_TCP4_H
#define QZ_SYSTEM_QZ_NETBASE_TCP4_H

// TCP over IPv4: the address kind (address and port), the TCP options of
// outgoing connections and of listening endpoints, and the process-wide map
// of pre-bound listening sockets.
//
// Addresses and parameters are values (see qz_nbio.h): not changed once handed
// to a transport. Each kind orders against its own kind by the rules of its
// LessThan and leaves other kinds to the type order.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_system_export.h"

struct PRFileDesc;

namespace qz {

// An IPv4 address (host order: the first dotted number is the most significant
// byte) and a port. Made from a host name it stays unresolved (address 0)
// until the transport looks the name up.
class QZ_SYSTEM_EXPORT IPV4_Address : public Address {
 public:
  IPV4_Address(unsigned int address, unsigned short port);
  // A numeric IPv4 text is resolved at once; any other text is kept as the
  // host name, unresolved.
  IPV4_Address(const std::string& host, unsigned short port);
  IPV4_Address(const IPV4_Address& other);
  IPV4_Address& operator=(const IPV4_Address& other);

  unsigned int GetAddress() const { return m_address; }
  bool IsResolved() const { return m_resolved; }
  const std::string& GetHostname() const { return m_hostname; }
  unsigned short GetPort() const { return m_port; }

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // Unresolved first, then by address, host name (bytes) and port.
  LessThanType LessThan(const NetAny& other) const override;
  // "10.0.0.1:80", "myhost(10.0.0.1):80", "myhost(UNRESOLVED):80".
  std::string ToString() const override;

  // Dotted decimal of a host-order address.
  static std::string FormatIPAddress(const unsigned int& address);

 protected:
  ~IPV4_Address() override = default;

 private:
  unsigned int m_address;
  bool m_resolved;
  std::string m_hostname;
  unsigned short m_port;
};

// The TCP options shared by connect and listen parameters. The time-out
// defaults are the network settings of the moment the record is made.
class QZ_SYSTEM_EXPORT IPV4_Parameters_TCPCommon {
 public:
  IPV4_Parameters_TCPCommon();

  uint32_t connectTimeoutMs;   // milliseconds
  uint32_t readTimeoutMs;      // inactivity while reading, milliseconds
  uint32_t writeTimeoutMs;     // a pending write, milliseconds
  bool keepAlive = true;
  bool noDelay = true;
  uint32_t receiveBufferSize = 0;  // 0 keeps the system's
  uint32_t sendBufferSize = 0;     // 0 keeps the system's
  bool setLinger = false;          // whether to touch the linger option at all
  bool lingerOn = false;
  uint32_t lingerTime = 0;  // NSPR interval units
  bool spareFlag1 = false;  // carried, compared and printed only
  bool spareFlag2 = false;
  bool useSSL = false;

 protected:
  // Lexicographic over the fields in declaration order (false before true).
  bool Compare(const IPV4_Parameters_TCPCommon& other) const;
  // The thirteen fields in order, decimal, booleans as 1/0, joined by ",".
  std::string FieldsToString() const;
};

class QZ_SYSTEM_EXPORT IPV4_ConnectParameters : public ConnectParameters, public IPV4_Parameters_TCPCommon {
 public:
  IPV4_ConnectParameters();
  IPV4_ConnectParameters(const IPV4_ConnectParameters& other);
  IPV4_ConnectParameters& operator=(const IPV4_ConnectParameters& other);

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny& other) const override;
  // The TCP fields, e.g. "60000,600000,600000,1,1,0,0,0,0,0,0,0,0".
  std::string ToString() const override;

 protected:
  ~IPV4_ConnectParameters() override = default;
};

class QZ_SYSTEM_EXPORT IPV4_ListenParameters : public ListenParameters, public IPV4_Parameters_TCPCommon {
 public:
  IPV4_ListenParameters();
  IPV4_ListenParameters(const IPV4_ListenParameters& other);
  IPV4_ListenParameters& operator=(const IPV4_ListenParameters& other);

  // Carried, compared and printed; the listen queue length is the network
  // setting m_default_backlog.
  int32_t backlog = 10;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // By backlog, then by the TCP fields.
  LessThanType LessThan(const NetAny& other) const override;
  // "IPV4 LISTEN: <backlog>".
  std::string ToString() const override;

 protected:
  ~IPV4_ListenParameters() override = default;
};

// UDP kinds exist as types only: no fields, no text form (so abstract), no
// transport. All values of one kind are equal.
class QZ_SYSTEM_EXPORT IPV4_ConnectParameters_UDP : public ConnectParameters {
 public:
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny& other) const override;

 protected:
  IPV4_ConnectParameters_UDP() : ConnectParameters(typeid(IPV4_ConnectParameters_UDP)) {}
  IPV4_ConnectParameters_UDP(const IPV4_ConnectParameters_UDP&) : ConnectParameters(typeid(IPV4_ConnectParameters_UDP)) {}
  IPV4_ConnectParameters_UDP& operator=(const IPV4_ConnectParameters_UDP&) { return *this; }
  ~IPV4_ConnectParameters_UDP() override = default;
};

class QZ_SYSTEM_EXPORT IPV4_ListenParameters_UDP : public ListenParameters {
 public:
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny& other) const override;

 protected:
  IPV4_ListenParameters_UDP() : ListenParameters(typeid(IPV4_ListenParameters_UDP)) {}
  IPV4_ListenParameters_UDP(const IPV4_ListenParameters_UDP&) : ListenParameters(typeid(IPV4_ListenParameters_UDP)) {}
  IPV4_ListenParameters_UDP& operator=(const IPV4_ListenParameters_UDP&) { return *this; }
  ~IPV4_ListenParameters_UDP() override = default;
};

}  // namespace qz

namespace qzi {

// Listening sockets bound ahead of time, by (address, port), waiting for the
// TCP transport to listen there. A singleton of the static objects (level 0).
// Owns the sockets it holds and closes those nobody took when it is
// destroyed. Every operation may be called from any thread.
class QZ_SYSTEM_EXPORT PreboundSocketsMap {
 public:
  PreboundSocketsMap();
  PreboundSocketsMap(const PreboundSocketsMap&) = delete;
  PreboundSocketsMap& operator=(const PreboundSocketsMap&) = delete;
  virtual ~PreboundSocketsMap();

  // The map; null outside the static objects' lifetime.
  static PreboundSocketsMap* Get();

  // Binds a new TCP socket to the numeric address and port and keeps it.
  // Throws qz::ExceptionType when the socket cannot be made or bound, or when
  // a socket is already kept for that address and port (the new one is closed).
  void PreBindOneAddress(const qz::Ptr<const qz::IPV4_Address>& address);
  // Removes and returns the socket kept for the address's numeric value and
  // port (the caller owns it), or null.
  PRFileDesc* TakeSocket(const qz::IPV4_Address& address);

 private:
  using Key = std::pair<unsigned int, unsigned short>;
  qz::Mutex m_mutex;
  std::map<Key, PRFileDesc*> m_sockets;  // under m_mutex
};

// The work of NetBase::PreBindAddress: only IPv4 addresses; a host name binds
// every address it resolves to.
QZ_SYSTEM_EXPORT void PreBindAddress_Impl(const qz::Ptr<const qz::Address>& address);

}  // namespace qzi

#endif
