#ifndef QZ_SYSTEM_QZ_NBIO_H
#define QZ_SYSTEM_QZ_NBIO_H

// The vocabulary of the non-blocking network layer: the abstract kinds of
// address and parameters (all values of the NetAny family, compared by kind
// first and then by the kind's own order), the transport base class,
// qz::NetBase, with its process-wide network settings and its registries, the
// connection and listener interfaces, the twins that tie a listener to a
// notifier, and the failure statuses.
//
// Addresses and parameters are values: built by their owner, handed to a
// transport as counted pointers, never changed afterwards, so any thread may
// read them. The settings are written once at start-up (LoadPrefs) and only
// read afterwards, without locks. A transport, its connections and every twin
// linked to them are used from the transport's event thread only (WakeUp and
// IsEventThread excepted); twins take no lock.

#include <list>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// ---- Failure statuses

// A failure or completion status: a long-lived singleton passed by reference.
// Statuses are equal only when they are the same object; different ones order
// by their texts (byte-wise), so two objects with one text are neither equal
// nor ordered. Read-only, so any thread may use them.
class QZ_SYSTEM_EXPORT NetFailureStatus {
 public:
  virtual const char* GetText() const = 0;
  virtual bool operator<(const NetFailureStatus& other) const = 0;
  virtual bool operator==(const NetFailureStatus& other) const = 0;
  virtual bool operator!=(const NetFailureStatus& other) const = 0;

  static const NetFailureStatus& s_StatusNoStatus;           // "No status available"
  static const NetFailureStatus& s_OperationComplete;        // "Operation completed"
  static const NetFailureStatus& s_StatusConnectionRefused;  // "Connection refused"
  static const NetFailureStatus& s_BindFailure;              // "Bind failure"
  static const NetFailureStatus& s_ListenFailure;            // "Listen failure"
  static const NetFailureStatus& s_SocketOptionFailure;      // "Could not set socket option"
  static const NetFailureStatus& s_StatusTimeout;            // "Status timeout"
  static const NetFailureStatus& s_InvalidAddress;           // "Invalid Address"
  static const NetFailureStatus& s_InvalidParameters;        // "Invalid Parameters"
  static const NetFailureStatus& s_AddressBusy;              // "Invalid Busy"
  static const NetFailureStatus& s_SocketCreationError;      // "Could not create socket"
  static const NetFailureStatus& s_EndOfStream;              // "End of stream reached"
  static const NetFailureStatus& s_ConnectionBroken;         // "Connection broken"
  static const NetFailureStatus& s_WriteError;               // "Write error"
  static const NetFailureStatus& s_ReadError;                // "Read error"
  static const NetFailureStatus& s_DNSLookupFailure;         // "Host Lookup Failure"
  static const NetFailureStatus& s_InvalidResponse;          // "Protocol Error"
  static const NetFailureStatus& s_InternalError;            // "Internal Error"

 protected:
  constexpr NetFailureStatus() = default;
  NetFailureStatus(const NetFailureStatus&) = default;
  NetFailureStatus& operator=(const NetFailureStatus&) { return *this; }
  // Statuses are never deleted through this class.
  ~NetFailureStatus() = default;
};

// ---- Twins
//
// A twin ties one notifier (owned by a transport, a connection or a timer) to
// one listener (owned by the user) with two plain pointers, neither keeping
// the other alive. Both sides always agree: either both point at each other
// or neither points anywhere. Destroying either side unlinks it first; in a
// destructor the dying side's own hook is the base's empty one, the peer's
// runs in full. A notifier reaches its listener only through GetPeer(), read
// at each call, and calls nothing when it is null.

// Stands for the absent interface on one side of a twin.
class TwinNullInterface {};

template <class Listener, class Notifier>
class Twin;

// The listener side over interface X.
template <class X>
class Twin<X, TwinNullInterface> : public X {
 public:
  using NotifierSide = Twin<TwinNullInterface, X>;

  Twin() = default;
  // A copy starts unlinked.
  Twin(const Twin& other) : X(other) {}
  Twin& operator=(const Twin&) { return *this; }
  ~Twin() override { Unlink(); }

  virtual void OnTwinLink() {}
  virtual void OnTwinUnlink() {}

  // Clears both peers, then runs the peer's OnTwinUnlink, then its own.
  // Nothing happens when unlinked.
  void Unlink() {
    NotifierSide* peer = m_peer;
    if (peer == nullptr) return;
    m_peer = nullptr;
    peer->m_peer = nullptr;
    peer->OnTwinUnlink();
    OnTwinUnlink();
  }
  NotifierSide* GetPeer() const { return m_peer; }
  bool IsLinked() const { return m_peer != nullptr; }

 private:
  friend class Twin<TwinNullInterface, X>;
  NotifierSide* m_peer = nullptr;
};

// The notifier side over interface X.
template <class X>
class Twin<TwinNullInterface, X> : public TwinNullInterface {
 public:
  using ListenerSide = Twin<X, TwinNullInterface>;

  Twin() = default;
  Twin(const Twin&) : TwinNullInterface() {}
  Twin& operator=(const Twin&) { return *this; }
  virtual ~Twin() { Unlink(); }

  virtual void OnTwinLink() {}
  virtual void OnTwinUnlink() {}

  // Unlinks this notifier (the old listener's hook, then its own), and with a
  // listener: takes that listener from its earlier notifier (that notifier's
  // hook, then the listener's), links the two and runs the listener's
  // OnTwinLink, then its own. Null only unlinks.
  void Link(ListenerSide* listener) {
    Unlink();
    if (listener == nullptr) return;
    listener->Unlink();
    m_peer = listener;
    listener->m_peer = this;
    listener->OnTwinLink();
    OnTwinLink();
  }
  // Clears both peers, then runs the peer's OnTwinUnlink, then its own.
  void Unlink() {
    ListenerSide* peer = m_peer;
    if (peer == nullptr) return;
    m_peer = nullptr;
    peer->m_peer = nullptr;
    peer->OnTwinUnlink();
    OnTwinUnlink();
  }
  // The listener to call, or null.
  ListenerSide* GetPeer() const { return m_peer; }
  bool IsLinked() const { return m_peer != nullptr; }

 private:
  friend class Twin<X, TwinNullInterface>;
  ListenerSide* m_peer = nullptr;
};

// What users derive from to hear a notifier: implement X's operations.
template <class X>
class ListenerTwin : public Twin<X, TwinNullInterface> {
 public:
  void OnTwinLink() override { OnListenerTwinLink(this); }
  void OnTwinUnlink() override { OnListenerTwinUnlink(this); }
  virtual void OnListenerTwinLink(ListenerTwin*) {}
  virtual void OnListenerTwinUnlink(ListenerTwin*) {}
};

// What transports derive from; OnNotifierTwinUnlink cancels the work the
// listener waited for.
template <class X>
class NotifierTwin : public Twin<TwinNullInterface, X> {
 public:
  void OnTwinLink() override { OnNotifierTwinLink(this); }
  void OnTwinUnlink() override { OnNotifierTwinUnlink(this); }
  virtual void OnNotifierTwinLink(NotifierTwin*) {}
  virtual void OnNotifierTwinUnlink(NotifierTwin*) {}
};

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

class Connection;
class NetBase;

// ---- Listener interfaces

// Told how a connect or listen went. A mix-in of a counted owner.
class QZ_SYSTEM_EXPORT ConnectListener {
 public:
  virtual ~ConnectListener() = default;
  // A connect succeeded, or a listening endpoint accepted a connection.
  virtual void Established(Ptr<Connection> connection) = 0;
  virtual void Failure(const NetFailureStatus& status) = 0;
};

// Told what happens on an established connection. All but DataReady do
// nothing by default.
class QZ_SYSTEM_EXPORT ConnectStatusListener {
 public:
  virtual ~ConnectStatusListener() = default;
  // Bytes can be read with Receive.
  virtual void DataReady() = 0;
  virtual void ValuesChanged() {}
  // The properties are complete (for HTTP: the message head has been read).
  virtual void ValuesFinalized() {}
  virtual void OutOfBandDataReady() {}
  virtual void WriteErrorReport(const NetFailureStatus&) {}
  // s_EndOfStream for an orderly end.
  virtual void ReadErrorReport(const NetFailureStatus&) {}
};

class QZ_SYSTEM_EXPORT TimerListener {
 public:
  virtual ~TimerListener() = default;
  virtual void TimerNotify() {}
};

// ---- Connections

// One connection. The count lives in a virtual base, so an implementation
// with several counted bases keeps one count. Used on its transport's event
// thread only.
class QZ_SYSTEM_EXPORT Connection : public virtual PtrTarget_MT {
 public:
  // Queues the notifier's buffer for sending; the notifier hears the outcome.
  virtual void Send(Ptr<const NetBufferNotifier> notifier) = 0;
  // Appends at most `max` of the bytes that have arrived to `buffer`; returns
  // how many, 0 when none are waiting.
  virtual unsigned long Receive(Ptr<NetBuffer> buffer, const unsigned long& max) = 0;
  // Links the twin to the connection's status notifier (an earlier listener is
  // unlinked); null only unlinks.
  virtual void SetStatusListener(ListenerTwin<ConnectStatusListener>* listener) = 0;
  virtual Ptr<Address> GetRemoteAddress() = 0;
  virtual Ptr<Address> GetLocalAddress() = 0;
  // The access-control context of the connection, null when none.
  virtual Ptr<QZAccessControlContext> GetAccessControlContext() = 0;
  // The property's value, borrowed, or null; null here.
  virtual PtrView<NetAny> GetProperty(const std::string& name) const;
  // Stores the value under the name; returns the value it replaced, or null.
  virtual Ptr<NetAny> SetProperty(const std::string& name, Ptr<NetAny> value, bool notify) = 0;
  // An iterator over the properties, or null; null here.
  virtual Ptr<ValueIterator> GetIterator() const;
  // The transport that owns the connection, null once it has let go of it.
  virtual Ptr<NetBase> GetNetBase() = 0;

 protected:
  Connection() = default;
  Connection(const Connection&) : PtrTarget_MT() {}
  Connection& operator=(const Connection&) { return *this; }
  ~Connection() override = default;
};

// ---- Registry keys

// The kinds of address and parameters a transport serves. A parameters type
// of `void` means the address kind without parameters. Ordered by address
// type, then parameters type, both by type_info::before.
class QZ_SYSTEM_EXPORT NetFactoryKey {
 public:
  NetFactoryKey(const std::type_info& address, const std::type_info& parameters)
      : m_address(&address), m_parameters(&parameters) {}
  template <class A, class P = void>
  static NetFactoryKey Of() {
    return NetFactoryKey(typeid(A), typeid(P));
  }

  const std::type_info& GetAddressType() const { return *m_address; }
  const std::type_info& GetParametersType() const { return *m_parameters; }
  bool operator<(const NetFactoryKey& other) const {
    if (*m_address != *other.m_address) return m_address->before(*other.m_address);
    return *m_parameters != *other.m_parameters && m_parameters->before(*other.m_parameters);
  }
  bool operator==(const NetFactoryKey& other) const {
    return *m_address == *other.m_address && *m_parameters == *other.m_parameters;
  }

 private:
  const std::type_info* m_address;
  const std::type_info* m_parameters;
};

// ---- Transports

// A transport. Owns its endpoints and connections and is driven by one
// thread, its event thread. Operations never report a failure through their
// result: the outcome reaches the listener twin. The static part holds what
// is process-wide rather than tied to one transport: the network settings,
// IP ranges, address texts, pre-binding of listening sockets, the blocking
// name lookups and the registries of transports.
class QZ_SYSTEM_EXPORT NetBase : public PtrTarget_MT, public QZMemoryObject {
 public:
  // The selector's routes: which transport serves which kinds.
  using RouteTable = std::map<NetFactoryKey, Ptr<NetBase>>;

  ~NetBase() override;

  // Stops for good: fails what is in progress, unlinks every listener.
  virtual void Shutdown() = 0;
  // Shuts down and makes the transport usable again.
  virtual void Restart() = 0;
  // Any thread: a ConsumeEvents that waits returns soon.
  virtual void WakeUp() = 0;
  // Called by the selector: enter this transport into `routes` under every
  // key it serves and say whether it runs an event loop of its own.
  virtual void AttachToSelector(NetBase* selector, RouteTable& routes, bool& takesControl) = 0;
  // Starts connecting and returns at once; the listener hears Established or
  // Failure exactly once, unless it unlinks first (which cancels). Null
  // parameters take the kind's defaults.
  virtual void Connect(ListenerTwin<ConnectListener>* listener, Ptr<Address> address,
                       Ptr<ConnectParameters> parameters) = 0;
  // Starts listening; each accepted connection reaches Established. Unlinking
  // the listener closes the endpoint.
  virtual void Listen(ListenerTwin<ConnectListener>* listener, Ptr<Address> address,
                      Ptr<ListenParameters> parameters) = 0;
  // Microseconds. Delay and period 0: TimerNotify runs once, at once, on the
  // calling thread. Delay 0 with a period: at once, then every period.
  // Otherwise after the delay, then every period (none when 0). Unlinking the
  // listener cancels the timer.
  virtual void StartTimer(ListenerTwin<TimerListener>* listener, long long delay, long long period) = 0;
  // A one-shot timer: period 0.
  virtual void StartTimer(ListenerTwin<TimerListener>* listener, long long delay) {
    StartTimer(listener, delay, 0);
  }
  // One pass of the event loop; called again and again on the event thread.
  virtual void ConsumeEvents() = 0;
  // Any thread: whether the calling thread is the event thread.
  virtual bool IsEventThread() = 0;

  // A new transport of the kind registered under the name ("BASIC",
  // "CONTROLLER") or the key, or null. Logs nothing, caches nothing: each call
  // makes a new object. Null before the static objects exist and after shutdown.
  static Ptr<NetBase> Get(const std::string& name);
  static Ptr<NetBase> Get(const NetFactoryKey& key);

  // The machine's host name, "localhost" when the platform cannot give one.
  static std::string GetHostName();

  // Network settings from "Velmor/Networking", defaults until LoadPrefs.
  // Time-outs in milliseconds.
  static unsigned int m_default_connect_timeout_ms;  // "ConnectTimeoutMilliseconds", 60000
  static unsigned int m_default_read_timeout_ms;     // "ReadTimeoutMilliseconds", 600000
  static unsigned int m_default_write_timeout_ms;    // "WriteTimeoutMilliseconds", 600000
  static unsigned int m_default_backlog;             // "ServerBacklog", 1000
  static unsigned int m_max_send_buffer_size;        // "MaxSendBufferSize", 0 = no limit
  // Served HTTP: how long a request head may take from accept (or from the
  // end of the previous request on a kept connection), and how many
  // connections one listening port keeps open at once.
  static unsigned int m_request_head_timeout_ms;  // "RequestHeadTimeoutMilliseconds", 30000
  static unsigned int m_max_connections_per_port;  // "MaxConnectionsPerPort", 1000

  // Reads the seven settings; a time-out of 0 becomes 1. Run once by the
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

namespace qzi {

// A status that holds its text, which must outlive it (a literal).
class QZ_SYSTEM_EXPORT NetFailureStatus_Basic : public qz::NetFailureStatus {
 public:
  explicit constexpr NetFailureStatus_Basic(const char* text) : m_text(text) {}

  const char* GetText() const override { return m_text; }
  bool operator<(const qz::NetFailureStatus& other) const override;
  bool operator==(const qz::NetFailureStatus& other) const override { return this == &other; }
  bool operator!=(const qz::NetFailureStatus& other) const override { return this != &other; }

 private:
  const char* m_text;
};

// The same status objects under the names the transports report them by.
struct QZ_SYSTEM_EXPORT NetStatus {
  static const qz::NetFailureStatus& NoStatus;
  static const qz::NetFailureStatus& OperationCompleted;
  static const qz::NetFailureStatus& ConnectionRefused;
  static const qz::NetFailureStatus& BindFailure;
  static const qz::NetFailureStatus& ListenFailure;
  static const qz::NetFailureStatus& SocketOptionFailure;
  static const qz::NetFailureStatus& StatusTimeout;
  static const qz::NetFailureStatus& InvalidAddress;
  static const qz::NetFailureStatus& InvalidParameters;
  static const qz::NetFailureStatus& InvalidBusy;
  static const qz::NetFailureStatus& SocketCreateFailure;
  static const qz::NetFailureStatus& EndOfStream;
  static const qz::NetFailureStatus& ConnectionBroken;
  static const qz::NetFailureStatus& WriteError;
  static const qz::NetFailureStatus& ReadError;
  static const qz::NetFailureStatus& HostLookupFailure;
  static const qz::NetFailureStatus& ProtocolError;
};

// The transport users obtain (registered as "BASIC"): one network stack. It
// runs no sockets: it routes each Connect and Listen to the transport that
// serves the kinds of its address and parameters, made on first use from the
// registry by NetFactoryKey, and hands the loop operations to its controller,
// the transport registered as "CONTROLLER". Each selector is a new,
// independent stack. No lock: used on the stack's event thread, except
// WakeUp and IsEventThread (any thread) and Shutdown (runs once).
class QZ_SYSTEM_EXPORT NetBase_Selector : public qz::NetBase {
 public:
  // Throws qz::ExceptionType ("Failed controller search for NetBase factory")
  // when no controller is registered or it cannot be made.
  NetBase_Selector();
  // Shuts the controller down, then releases every transport.
  ~NetBase_Selector() override;

  void Shutdown() override;
  void Restart() override;
  void WakeUp() override;
  void AttachToSelector(qz::NetBase* selector, RouteTable& routes, bool& takesControl) override;
  // Throw qz::ExceptionType ("Fail search for NetBase factory") when no
  // transport serves the kinds; the listener hears nothing then. A null
  // address goes to the controller, which reports it invalid.
  void Connect(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
               qz::Ptr<qz::ConnectParameters> parameters) override;
  void Listen(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
              qz::Ptr<qz::ListenParameters> parameters) override;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay, long long period) override;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay) override;
  void ConsumeEvents() override;
  bool IsEventThread() override;

  // The transports by the kinds they serve (grows only).
  const RouteTable& GetRoutes() const { return m_routes; }
  const qz::Ptr<qz::NetBase>& GetController() const { return m_controller; }

 protected:
  void SetController();
  // The transport for the kinds, made and attached on first use. Throws as
  // Connect does.
  qz::Ptr<qz::NetBase> LocateNetBase(const std::type_info& addressType, const std::type_info& parametersType);

 private:
  RouteTable m_routes;
  qz::Ptr<qz::NetBase> m_controller;
};

// The property operations of a connection over holder base H (itself a
// qz::Connection): a set of named values made empty with the connection.
template <class H>
class ConnectionWithProperties : public H {
 public:
  template <class... Args>
  explicit ConnectionWithProperties(Args&&... args)
      : H(std::forward<Args>(args)...), m_properties(new qz::NameValueSet()) {}

  qz::PtrView<qz::NetAny> GetProperty(const std::string& name) const override {
    qz::Ptr<qz::NetAny> value = m_properties->GetValue(name);
    // The set keeps the value alive; the view borrows its reference.
    return qz::PtrView<qz::NetAny>(value.Get());
  }
  // Replaces a value of the same name and returns it (still alive through the
  // result); with notify, PropertiesChanged runs afterwards.
  qz::Ptr<qz::NetAny> SetProperty(const std::string& name, qz::Ptr<qz::NetAny> value, bool notify) override {
    qz::Ptr<qz::NetAny> replaced = m_properties->GetValue(name);
    m_properties->AddValue(qz::NameValuePair(name, value));
    if (notify) PropertiesChanged();
    return replaced;
  }
  // Iterates over a copy: later changes are not seen through it.
  qz::Ptr<qz::ValueIterator> GetIterator() const override {
    qz::Ptr<qz::NameValueSet> copy(new qz::NameValueSet(*m_properties));
    return copy->GetIterator();
  }
  virtual void PropertiesChanged() {}

 private:
  qz::Ptr<qz::NameValueSet> m_properties;
};

}  // namespace qzi

#endif
