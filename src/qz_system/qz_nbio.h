#ifndef QZ_SYSTEM_QZ_NBIO_H
#define QZ_SYSTEM_QZ_NBIO_H

// The vocabulary of the non-blocking network layer: the abstract kinds of
// address and parameters (all values of the NetAny family, compared by kind
// first and then by the kind's own order) and the transport base class,
// qz::NetBase, with its process-wide network settings.
//
// Addresses and parameters are values: built by their owner, handed to a
// transport as counted pointers, never changed afterwards, so any thread may
// read them. The settings are written once at start-up (LoadPrefs) and only
// read afterwards, without locks.

#include <list>
#include <string>
#include <typeinfo>

#include "qz_system/qz_memory.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// The value as exactly T (no conversion along inheritance), or null when its
// type tag is not T or the pointer is null. The result shares the value.
template <class T>
Ptr<const T> NetAnyCast(const NetAny* any) {
  if (any == nullptr || any->GetType() != typeid(T)) return Ptr<const T>();
  return Ptr<const T>(static_cast<const T*>(any->GetDerived()));
}
template <class T>
Ptr<T> NetAnyCast(NetAny* any) {
  if (any == nullptr || any->GetType() != typeid(T)) return Ptr<T>();
  return Ptr<T>(static_cast<T*>(any->GetDerived()));
}

// A place to connect to or listen on. Released only through its count.
class QZ_SYSTEM_EXPORT Address : public NetAny {
 public:
  // For log messages.
  virtual std::string ToString() const = 0;

 protected:
  explicit Address(const std::type_info& type) : NetAny(type) {}
  Address(const Address& other) : NetAny(other) {}
  Address& operator=(const Address&) { return *this; }
  ~Address() override = default;
};

// The options of an outgoing connection. Released only through its count.
class QZ_SYSTEM_EXPORT ConnectParameters : public NetAny {
 public:
  virtual std::string ToString() const = 0;

 protected:
  explicit ConnectParameters(const std::type_info& type) : NetAny(type) {}
  ConnectParameters(const ConnectParameters& other) : NetAny(other) {}
  ConnectParameters& operator=(const ConnectParameters&) { return *this; }
  ~ConnectParameters() override = default;
};

// The options of a listening endpoint. Released only through its count.
class QZ_SYSTEM_EXPORT ListenParameters : public NetAny {
 public:
  virtual std::string ToString() const = 0;

 protected:
  explicit ListenParameters(const std::type_info& type) : NetAny(type) {}
  ListenParameters(const ListenParameters& other) : NetAny(other) {}
  ListenParameters& operator=(const ListenParameters&) { return *this; }
  ~ListenParameters() override = default;
};

// A transport. The static part holds what is process-wide rather than tied to
// one transport: the network settings, IP ranges, address texts, pre-binding
// of listening sockets and the blocking name lookups.
class QZ_SYSTEM_EXPORT NetBase : public PtrTarget_MT, public QZMemoryObject {
 public:
  ~NetBase() override;

  // Network settings from "Velmor/Networking", defaults until LoadPrefs.
  // Time-outs in milliseconds.
  static unsigned int m_default_connect_timeout_ms;  // "ConnectTimeoutMilliseconds", 60000
  static unsigned int m_default_read_timeout_ms;     // "ReadTimeoutMilliseconds", 600000
  static unsigned int m_default_write_timeout_ms;    // "WriteTimeoutMilliseconds", 600000
  static unsigned int m_default_backlog;             // "ServerBacklog", 1000
  static unsigned int m_max_send_buffer_size;        // "MaxSendBufferSize", 0 = no limit

  // Reads the five settings; a time-out of 0 becomes 1. Run once by the
  // application frame, before any transport exists.
  static void LoadPrefs();

  // An IP range "a.b.c.d/n" or "a.b.c.d - e.f.g.h" (host order, low <= high).
  // A text that does not start with four numbers gives false silently; any
  // other bad text logs its reason at level Error and gives false. On false,
  // low may hold the first address.
  static bool ParseIPRangeString(const std::string& text, unsigned int& low, unsigned int& high);
  // Dotted decimal of a host-order address.
  static std::string FormatIPAddress(unsigned int address);

  // Binds a listening socket for every IPv4 address the address stands for
  // (a host name is resolved on the calling thread) and keeps it until the
  // TCP transport listens there. Throws qz::ExceptionType on failure; the
  // addresses bound before the failing one stay bound.
  static void PreBindAddress(const Ptr<const Address>& address);

  // Resolves a host name on the calling thread and appends its IPv4 addresses
  // (host order, resolver's order) to `addresses`, which is not cleared.
  // False when the lookup fails or meets no or a non-IPv4 address; `first`
  // is set on success only.
  static bool BlockingDNSLookup(const std::string& host, unsigned int& first, std::list<unsigned int>& addresses);
  static bool BlockingDNSLookup(const std::string& host, unsigned int& first);
  // Appends the official name, then the aliases, of a dotted address text or
  // a host-order address to `names`. False, `names` untouched, when the text
  // is no address or the resolver has no answer.
  static bool BlockingReverseDNSLookup(const std::string& address, std::list<std::string>& names);
  static bool BlockingReverseDNSLookup(unsigned int address, std::list<std::string>& names);

 protected:
  NetBase() = default;
  NetBase(const NetBase&) : PtrTarget_MT(), QZMemoryObject() {}
  NetBase& operator=(const NetBase&) { return *this; }
};

}  // namespace qz

#endif
