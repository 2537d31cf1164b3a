#ifndef QZ_SYSTEM_QZ_NETBASE_TCP4_H
#define QZ_SYSTEM_QZ_NETBASE_TCP4_H

// TCP over IPv4: the address kind (address and port), the TCP options of
// outgoing connections and of listening endpoints, the process-wide map of
// pre-bound listening sockets, the socket settings of one connection, the
// transport's timers and its name-lookup thread.
//
// Addresses and parameters are values (see qz_nbio.h): not changed once handed
// to a transport. Each kind orders against its own kind by the rules of its
// LessThan and leaves other kinds to the type order.

#include <prio.h>
#include <prthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_pollable_events.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_threads.h"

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

// ---- Socket settings of one connection

// What a TCP connection, connect or listen carries about its socket. The
// time-out and backlog defaults are the network settings of the moment the
// record is made. A plain value: one thread at a time.
class QZ_SYSTEM_EXPORT TCP4Settings {
 public:
  TCP4Settings();

  // Time-outs, backlog and the socket options from the request's parameters;
  // the read and write time-outs go into both their current and configured
  // values. Address, backlog and host name stay.
  void FillFromTCPCommon(const qz::IPV4_Parameters_TCPCommon& common);
  // Sets keep-alive, no-delay, then the buffer sizes that are not 0, then
  // linger when lingerSet. False at the first option the socket refuses (the
  // later ones stay unset); logs nothing.
  bool ApplyToSocket(PRFileDesc* socket) const;

  PRNetAddr address;  // network byte order; family 0 until set
  uint32_t connectTimeoutMs;         // 0 = none
  uint32_t readTimeoutMs;            // current; 0 = none
  uint32_t configuredReadTimeoutMs;  // what "_NO_TIMEOUT" off returns to
  uint32_t writeTimeoutMs;
  uint32_t configuredWriteTimeoutMs;
  uint32_t backlog;
  std::string hostname;  // to resolve (outgoing) or as found (accepted)
  bool keepAlive = true;
  bool noDelay = true;
  uint32_t receiveBufferSize = 0;  // 0 keeps the system's
  uint32_t sendBufferSize = 0;     // 0 keeps the system's
  bool lingerSet = false;
  bool lingerOn = false;
  PRIntervalTime lingerTime = 0;
  bool extraFlag1 = false;  // carried from the parameters, not applied
  bool extraFlag2 = false;
  bool useSSL;
};

// ---- Timers

class TimerList;

// The transport's half of one timer; the user's half is a
// qz::ListenerTwin<qz::TimerListener>. Owned by its TimerList (or by the
// stack frame of an immediate timer). Event thread only.
class QZ_SYSTEM_EXPORT TimerNotifier : public qz::NotifierTwin<qz::TimerListener> {
 public:
  // Due at the owner's clock reading plus `delay` (microseconds). A null
  // owner makes an unlisted notifier whose unlinking goes nowhere.
  TimerNotifier(TimerList* owner, bool oneShot, int64_t delay, int64_t period);
  // Leaves the timer list when listed, releases the transport, then unlinks
  // (the listener hears it, this notifier's own hook does not run).
  ~TimerNotifier() override;

  // Hands the notifier to its owner's released list, to be deleted at the
  // start of the next timer pass.
  void OnNotifierTwinUnlink(qz::NotifierTwin<qz::TimerListener>* twin) override;

  // Next due time: now + delay for a one-shot or with fromDelay, else now +
  // period. Now 0 reads the owner's clock.
  void Reschedule(int64_t now, bool fromDelay);

  int GetNumber() const { return m_number; }
  bool IsOneShot() const { return m_one_shot; }
  int64_t GetDelay() const { return m_delay; }
  int64_t GetPeriod() const { return m_period; }
  int64_t GetDueTime() const { return m_due; }
  bool IsListed() const { return m_listed; }

 private:
  friend class TimerList;

  int m_number;
  bool m_one_shot;
  int64_t m_delay;
  int64_t m_period;
  int64_t m_due;
  TimerList* m_owner;
  qz::Ptr<qz::NetBase> m_transport;  // keeps the transport while the timer lives
  bool m_listed = false;
  std::list<TimerNotifier*>::iterator m_position;
};

// The timers of one transport: the notifiers in the order they were made
// (which is their number order) and those whose listener has gone. No lock:
// the transport's event thread only. Each notifier holds the transport, so
// the transport calls Clear when it shuts down.
class QZ_SYSTEM_EXPORT TimerList {
 public:
  using Clock = int64_t (*)();
  // A timer fires in the pass that finds it due within this many microseconds.
  static constexpr int64_t kFiringTolerance = 50000;

  // `transport` (may be null) is held by every notifier; `clock` gives the
  // current time in microseconds (qz::QZ_Now when null).
  explicit TimerList(qz::NetBase* transport, Clock clock = nullptr);
  TimerList(const TimerList&) = delete;
  TimerList& operator=(const TimerList&) = delete;
  ~TimerList();

  // Delay and period 0: TimerNotify runs at once and nothing is kept. Delay
  // 0 with a period: at once, then every period. Otherwise after the delay,
  // then every period (once when 0). Unlinking the listener cancels it. A
  // null listener does nothing. The caller wakes its loop afterwards.
  void AddTimer(qz::ListenerTwin<qz::TimerListener>* listener, int64_t delay, int64_t period);
  // One timer pass: deletes the released notifiers, then fires every listed
  // one that is due (now 0 reads the clock); a one-shot leaves the list, a
  // periodic one is due again a period later. Lowers `pollTimeout` to the
  // wait until the next timer. Returns whether any fired. Timers added during
  // the pass wait for the next one.
  bool ProcessTimers(int64_t now, PRIntervalTime& pollTimeout);
  // Unlinks every listener and deletes every notifier. From inside a
  // TimerNotify of this list, the pass ends after that call and deletes them.
  void Clear();

  size_t GetListedCount() const { return m_timers.size(); }
  size_t GetReleasedCount() const { return m_released.size(); }
  int64_t Now() const;

 private:
  friend class TimerNotifier;

  // Lowers the wait to the time until the notifier is due.
  static void LowerWait(const TimerNotifier& notifier, int64_t now, PRIntervalTime& pollTimeout);
  void DeleteReleased();

  qz::NetBase* m_transport;
  Clock m_clock;
  std::list<TimerNotifier*> m_timers;
  std::vector<TimerNotifier*> m_released;
  bool m_in_pass = false;
  bool m_cleared_in_pass = false;
};

// ---- Name look-ups

// The blocking look-ups a method uses; the system's are NetBase's. Tests
// substitute their own. Must be callable from any thread.
class QZ_SYSTEM_EXPORT DNSResolver {
 public:
  virtual ~DNSResolver() = default;
  // Each answers as NetBase::BlockingDNSLookup and BlockingReverseDNSLookup.
  virtual bool LookupName(const std::string& host, unsigned int& first, std::list<unsigned int>& addresses) const;
  virtual bool LookupAddress(unsigned int address, std::list<std::string>& names) const;
  static const DNSResolver& System();
};

// One look-up, run once on the look-up thread and read on the transport's
// event thread. The result is written before `failed` and `done`, and `done`
// is published last (release) and read first (acquire): who sees done sees
// the result.
class QZ_SYSTEM_EXPORT DNSLookupMethod : public qz::PtrTarget_MT {
 public:
  // Runs the blocking look-up on the calling thread; true when it found a
  // result. Call once.
  virtual bool Lookup() = 0;
  // When done and found, writes the result into `settings` and returns true;
  // otherwise changes nothing and returns false.
  virtual bool Apply(TCP4Settings& settings) const = 0;

  bool IsDone() const { return m_done.load(std::memory_order_acquire); }
  // Meaningful once IsDone.
  bool IsFailed() const { return m_failed.load(std::memory_order_acquire); }

 protected:
  // `resolver` must outlive the method; null uses the system's.
  explicit DNSLookupMethod(const DNSResolver* resolver);
  void Finish(bool failed);
  const DNSResolver& GetResolver() const { return *m_resolver; }

 private:
  const DNSResolver* m_resolver;
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_done{false};
};

// Host name to the first of its IPv4 addresses.
class QZ_SYSTEM_EXPORT DNSLookupMethod_ByName : public DNSLookupMethod {
 public:
  explicit DNSLookupMethod_ByName(const std::string& hostname, const DNSResolver* resolver = nullptr);

  bool Lookup() override;
  // The address (network order) into settings.address; the port stays.
  bool Apply(TCP4Settings& settings) const override;
  // Host order, 0 until found.
  unsigned int GetResult() const { return m_result; }

 private:
  std::string m_hostname;
  unsigned int m_result = 0;
};

// IPv4 address to its host name. A name counts only when forward-confirmed:
// it resolves back to the address. Whoever controls their own reverse record
// cannot claim another's name that way.
class QZ_SYSTEM_EXPORT DNSLookupMethod_ByAddr : public DNSLookupMethod {
 public:
  // `address` in host order.
  explicit DNSLookupMethod_ByAddr(unsigned int address, const DNSResolver* resolver = nullptr);

  bool Lookup() override;
  // The first confirmed name (the official one when confirmed) into
  // settings.hostname.
  bool Apply(TCP4Settings& settings) const override;
  // The confirmed names, official first; empty until found. Read once done.
  const std::list<std::string>& GetNames() const { return m_names; }

 private:
  unsigned int m_address;
  std::list<std::string> m_names;
};

// The transport's name-look-up thread, "DNSLookupThread": runs submitted
// look-ups one at a time in submission order and wakes the owner after each.
// The owner creates, starts, stops and deletes it; the destructor stops and
// joins a thread still running.
class QZ_SYSTEM_EXPORT DNSLookupThread : public qz::Thread {
 public:
  // `owner` is woken after each look-up; not counted, must outlive the thread.
  explicit DNSLookupThread(qz::NetBase* owner);
  ~DNSLookupThread() override;

  // Any thread: queues the method and wakes the thread.
  void Submit(qz::Ptr<DNSLookupMethod> method);
  // Any thread: the thread ends after the look-up it is running, if any;
  // methods not yet run are released without running (their done stays false).
  void Stop();

 protected:
  void Execute() override;

 private:
  // Longest sleep between looks at the stop flag.
  static constexpr long long kIdleWaitMicroseconds = 60000000;

  qz::NetBase* m_owner;
  std::atomic<bool> m_stop{false};
  qz::ConditionalVariable m_condition;
  std::deque<qz::Ptr<DNSLookupMethod>> m_queue;  // under m_condition
};

}  // namespace qzi

// ---- TCP connection

// One IPv4 TCP byte stream of the TCP transport: outgoing, accepted or the
// listening endpoint. It never waits: the transport's loop polls its socket,
// continues its send queue when writable and tells its status listener when
// data can be read. Everything here but GetNetBase and the reference count
// belongs to the transport's event thread.

namespace qzi {

class Connection_TCP4;

// The lists a transport keeps of its connections, and its pass clock. The
// lists do not own their connections: each connection stores its positions
// and takes itself out when it ends. Event thread only.
struct QZ_SYSTEM_EXPORT TCP4ConnectionLists {
  using ConnectionList = std::list<Connection_TCP4*>;
  // Holds its members: nobody else may hold a connection that is still
  // connecting or listening.
  using PendingList = std::list<qz::Ptr<Connection_TCP4>>;
  using AcceptList = std::list<std::pair<qz::Ptr<Connection_TCP4>, qz::Ptr<Connection_TCP4>>>;

  ConnectionList connections;
  PendingList pendingConnects;
  AcceptList pendingAccepts;  // {accepted, listening}
  bool listChanged = false;
  bool inPass = false;
  PRIntervalTime passTime = 0;
  // While the transport walks the connection list: the next member to visit,
  // moved on by a connection that leaves the list under the cursor.
  bool walking = false;
  ConnectionList::iterator walkNext;

  // The pass time inside a pass, else PR_IntervalNow().
  PRIntervalTime Now() const;
};

// Holds the owning transport behind a spin lock, so GetNetBase may be called
// from any thread.
class QZ_SYSTEM_EXPORT Connection_NetBaseHolder : public qz::Connection {
 public:
  // A new strong reference, or null once released. Thread-safe.
  qz::Ptr<qz::NetBase> GetNetBase() override;
  void SetNetBase(qz::NetBase* transport);
  void ReleaseNetBase();

 protected:
  ~Connection_NetBaseHolder() override = default;

 private:
  qz::SpinLock m_lock;
  qz::Ptr<qz::NetBase> m_transport;  // under m_lock
};

class QZ_SYSTEM_EXPORT Connection_TCP4_NotifierBase {
 public:
  virtual void OnConnectListenerUnlink() = 0;

 protected:
  virtual ~Connection_TCP4_NotifierBase() = default;
};

class QZ_SYSTEM_EXPORT Connection_TCP4_ConnectNotifier : public qz::NotifierTwin<qz::ConnectListener>,
                                                         public virtual Connection_TCP4_NotifierBase {
 public:
  void OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectListener>*) override { OnConnectListenerUnlink(); }
};

// Losing the status listener does not affect the connection.
class QZ_SYSTEM_EXPORT Connection_TCP4_ConnectStatusNotifier : public qz::NotifierTwin<qz::ConnectStatusListener>,
                                                               public virtual Connection_TCP4_NotifierBase {
 public:
};

class QZ_SYSTEM_EXPORT Connection_TCP4 : public ConnectionWithProperties<Connection_NetBaseHolder>,
                                         public Connection_TCP4_ConnectNotifier,
                                         public Connection_TCP4_ConnectStatusNotifier {
 public:
  enum State : int32_t {
    Created = 1,
    LookupPending = 2,
    ReverseLookupPending = 3,
    LookingUp = 4,
    ReverseLookingUp = 5,
    Connecting = 6,
    Established = 7,
    Listening = 8,
    Closed = 9,
  };
  static constexpr PRIntervalTime kNoLimit = 0xFFFFFFFFu;

  // lists may be null (a connection outside any transport); otherwise they
  // must outlive the connection or be detached by Cleanup first.
  explicit Connection_TCP4(TCP4ConnectionLists* lists);

  // qz::Connection. Send on a Closed connection drops the buffer untold.
  void Send(qz::Ptr<const qz::NetBufferNotifier> buffer) override;
  // Appends up to max bytes; returns the count (0 at end of stream, on an
  // error, or when nothing is waiting). Throws qz::ExceptionType when the
  // connection is not Established.
  unsigned long Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) override;
  void SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>* listener) override;
  qz::Ptr<qz::Address> GetRemoteAddress() override { return m_remote; }
  // Null unless Established.
  qz::Ptr<qz::Address> GetLocalAddress() override;
  qz::Ptr<qz::QZAccessControlContext> GetAccessControlContext() override { return m_access; }
  // "_NO_TIMEOUT" with a bool value switches the time-outs off (true) or back
  // (false) before the value is stored like any other.
  qz::Ptr<qz::NetAny> SetProperty(const std::string& name, qz::Ptr<qz::NetAny> value, bool notify) override;

  void OnConnectListenerUnlink() override;

  // Transport side, event thread only.
  void PrivateSend(qz::Ptr<const qz::NetBufferNotifier> buffer);
  void NotifyEstablished(Connection_TCP4* connection, bool unlinkAfter, bool incoming);
  void NotifyOfReadWriteError(bool read, const qz::NetFailureStatus& status);
  void NotifyConnectFailed(const qz::NetFailureStatus& status);
  // Re-entrant: closes the socket, unlinks both listeners, leaves the lists
  // and tells every queued buffer 0 bytes.
  void Cleanup();
  void UpdateAddresses();
  // Ticks left before the nearest armed deadline, kNoLimit when none.
  PRIntervalTime TimeLeft(PRIntervalTime passTime) const;

  // Takes ownership of a connected socket and makes it non-blocking.
  void AdoptSocket(PRFileDesc* socket);
  // Takes ownership of a socket as it is.
  void SetSocket(PRFileDesc* socket) { m_socket = socket; }
  void SetAccessControlContext(qz::Ptr<qz::QZAccessControlContext> context) { m_access = std::move(context); }
  // The look-up in progress, held until its result is taken.
  const qz::Ptr<DNSLookupMethod>& GetLookup() const { return m_lookup; }
  void SetLookup(qz::Ptr<DNSLookupMethod> lookup) { m_lookup = std::move(lookup); }
  // What a listening connection gives the connections it accepts; may be null.
  const qz::Ptr<const qz::IPV4_ListenParameters>& GetListenParameters() const { return m_listen_parameters; }
  void SetListenParameters(qz::Ptr<const qz::IPV4_ListenParameters> p) { m_listen_parameters = std::move(p); }
  // A listening connection that ran out of descriptors rests from `since`.
  void PauseAccepting(PRIntervalTime since) {
    m_accept_paused = true;
    m_accept_paused_since = since;
  }
  void ResumeAccepting() { m_accept_paused = false; }
  bool IsAcceptPaused() const { return m_accept_paused; }
  PRIntervalTime GetAcceptPausedSince() const { return m_accept_paused_since; }
  void StopWriteTimer() { m_write_armed = false; }
  void StartWriteTimer(PRIntervalTime start) { m_write_armed = true; m_write_start = start; }

  int GetNumber() const { return m_number; }
  State GetState() const { return m_state; }
  void SetState(State state) { m_state = state; }
  PRFileDesc* GetSocket() const { return m_socket; }
  TCP4Settings& Settings() { return m_settings; }
  bool WantsRead() const { return m_read_wanted; }
  void ClearReadWanted() { m_read_wanted = false; }
  bool HasQueuedOutput() const { return !m_queue.empty(); }
  size_t GetQueueLength() const { return m_queue.size(); }
  int64_t GetLastActivity() const { return m_last_activity; }
  bool IsReadTimerArmed() const { return m_read_armed; }
  bool IsWriteTimerArmed() const { return m_write_armed; }
  const qz::NetFailureStatus* GetConnectFailure() const { return m_connect_failure; }
  const qz::NetFailureStatus* GetReadWriteFailure() const { return m_rw_failure; }
  qz::ListenerTwin<qz::ConnectStatusListener>* GetStatusListener() const;

  // Connections made so far in this process. Thread-safe.
  static int GetTotalConnectionsUsed();

  // List positions, maintained by the transport.
  TCP4ConnectionLists::ConnectionList::iterator m_connections_pos;
  TCP4ConnectionLists::PendingList::iterator m_pending_connect_pos;
  TCP4ConnectionLists::AcceptList::iterator m_pending_accept_pos;
  bool m_in_connections = false;
  bool m_in_pending_connects = false;
  bool m_in_pending_accepts = false;

 protected:
  ~Connection_TCP4() override;

 private:
  void LeaveLists(bool withAccepts);
  void TellQueuedBuffers();
  void ArmReadTimer();

  int32_t m_number;
  TCP4ConnectionLists* m_lists;
  qz::Ptr<qz::QZAccessControlContext> m_access;
  bool m_write_armed = false;
  bool m_read_armed = false;
  PRIntervalTime m_write_start = 0;
  PRIntervalTime m_read_start = 0;
  int64_t m_last_activity = 0;
  State m_state = Created;
  PRFileDesc* m_socket = nullptr;
  TCP4Settings m_settings;
  qz::Ptr<qz::Address> m_local;
  qz::Ptr<qz::Address> m_remote;
  std::deque<qz::Ptr<const qz::NetBufferNotifier>> m_queue;
  uint32_t m_queued = 0;
  uint32_t m_bytes_left = 0;
  bool m_read_wanted = false;
  const qz::NetFailureStatus* m_connect_failure = nullptr;
  const qz::NetFailureStatus* m_rw_failure = nullptr;
  bool m_no_timeout = false;
  qz::Ptr<DNSLookupMethod> m_lookup;
  qz::Ptr<const qz::IPV4_ListenParameters> m_listen_parameters;
  bool m_accept_paused = false;
  PRIntervalTime m_accept_paused_since = 0;
};

// ---- TCP transport

// The IPv4 TCP transport. It has no thread of its own: its owner calls
// ConsumeEvents again and again on one thread, the event thread, and every
// listener call of the transport and its connections runs there. Only
// WakeUp, IsEventThread and Shutdown may be called from other threads.
class QZ_SYSTEM_EXPORT NetBase_TCP4 : public qz::NetBase {
 public:
  // Throws qz::ExceptionType when no pollable event can be had.
  NetBase_TCP4();
  ~NetBase_TCP4() override;

  // Runs once, whichever thread calls first: fails every connection, drops
  // every timer, stops the look-up thread and marks the transport down.
  void Shutdown() override;
  void Restart() override;
  // Any thread. Throws qz::ExceptionType when the event cannot be set.
  void WakeUp() override;
  void AttachToSelector(qz::NetBase* selector, RouteTable& routes, bool& takesControl) override;
  // Event thread (or while no pass runs); neither wakes the loop. The
  // address must be a qz::IPV4_Address, the parameters null or
  // IPV4_ConnectParameters; anything else fails. A numeric address starts
  // connecting at once, a host name is looked up on the look-up thread. A
  // failure found here reaches the listener before Connect returns; later
  // ones, and Established, come from a pass.
  void Connect(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
               qz::Ptr<qz::ConnectParameters> parameters) override;
  // Binds (or takes the socket pre-bound for the address) and listens; the
  // listener hears Established once per accepted connection and stays linked
  // until the endpoint fails or the listener unlinks, which closes it. A host
  // name is resolved here, blocking. Parameters other than
  // IPV4_ListenParameters are ignored; they shape the accepted connections
  // (and whether they speak SSL). Failures reach the listener before Listen
  // returns. One failed accept never closes the endpoint; only a failure of
  // the listening socket itself does.
  void Listen(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
              qz::Ptr<qz::ListenParameters> parameters) override;
  using qz::NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay, long long period) override {
    ScheduleTimer(listener, delay, period);
  }
  // One pass: fire due timers, build the poll set, wait, dispatch, look at
  // the timers again. Throws qz::ExceptionType on a down transport or when
  // the poll fails.
  void ConsumeEvents() override;
  // The first caller becomes the event thread. Thread-safe.
  bool IsEventThread() override;
  void ScheduleTimer(qz::ListenerTwin<qz::TimerListener>* listener, int64_t delay, int64_t period);

  // Takes a connected socket (owned from now on) as an Established
  // connection and hands it to the listener's Established, as an accept
  // does. The connection is returned too. Event thread.
  qz::Ptr<Connection_TCP4> AdoptConnectedSocket(PRFileDesc* socket, qz::ListenerTwin<qz::ConnectListener>* listener);

  // The address (with the port the system chose for port 0) of the endpoint
  // the listener listens with, or null when it listens with none. Event thread.
  qz::Ptr<qz::IPV4_Address> GetListenAddress(qz::ListenerTwin<qz::ConnectListener>* listener) const;

  // Test seam: the resolver of later look-ups (null: the system's; must
  // outlive the transport).
  void SetResolver(const DNSResolver* resolver) { m_resolver = resolver; }

  // A listening connection out of descriptors is left out of the poll set
  // this long (milliseconds), so the loop does not spin on it.
  static constexpr uint32_t kAcceptPauseMs = 100;

  TCP4ConnectionLists& Lists() { return m_lists; }
  size_t GetTimerCount() const { return m_timers.GetListedCount(); }
  bool IsUp() const { return m_up; }
  // The poll set of the last pass, the pollable event first.
  size_t GetLastPollSize() const { return m_last_poll_size; }

 private:
  // Enters the connection in the lists its state asks for; a Closed one in none.
  void AddConnection(Connection_TCP4* connection);
  // An outgoing connect completed: Established, and its listener told.
  void ConnectDone(Connection_TCP4* connection);
  void StartLookup(Connection_TCP4* connection);
  // Whether the look-up's end left the connection connecting or established.
  bool LookupOk(Connection_TCP4* connection, PRIntervalTime passTime);
  // Whether the connection is (or goes on) connecting; failures told.
  bool MakeConnectSocket(Connection_TCP4* connection, PRIntervalTime passTime);
  // Whether the accepted connection was handed to its listening connection.
  bool CompleteAccept(Connection_TCP4* connection);
  // An accepted connection gets its access-control context (address, and the
  // host name when one was looked up) and becomes established.
  static void EstablishAccepted(Connection_TCP4* connection);
  void AcceptOne(Connection_TCP4* listening, PRInt16 outFlags);
  void PrepareForPoll(PRIntervalTime passTime, PRIntervalTime& timeout);
  bool PrepareOneForPoll(Connection_TCP4* connection, PRInt16& events, PRIntervalTime passTime,
                         PRIntervalTime& timeout);
  void ProcessPollResults(int32_t readyCount);
  void ProcessClient(Connection_TCP4* connection, const PRPollDesc& descriptor);
  // Logs what escaped while working on the connection and cleans it up.
  void ConnectionFailed(Connection_TCP4* connection, const char* reason);

  qz::NetBase* m_owner = nullptr;
  bool m_up = true;
  qz::Mutex m_state_mutex;
  bool m_shutdown_done = false;  // under m_state_mutex
  std::atomic<PRThread*> m_event_thread{nullptr};
  PRIntervalTime m_max_wait;
  qz::PollableEventWrapper* m_event_holder = nullptr;
  PRFileDesc* m_event = nullptr;
  qz::Mutex m_wake_mutex;
  TCP4ConnectionLists m_lists;
  TimerList m_timers;
  std::vector<PRPollDesc> m_descriptors;   // refilled each pass
  std::vector<Connection_TCP4*> m_polled;  // entry i polls descriptor i
  std::vector<qz::Ptr<Connection_TCP4>> m_held;  // the pass's references
  size_t m_last_poll_size = 0;
  bool m_told_in_prepare = false;
  std::unique_ptr<DNSLookupThread> m_lookup_thread;  // made at the first look-up
  const DNSResolver* m_resolver = nullptr;
};

}  // namespace qzi

#endif
