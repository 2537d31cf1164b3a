#ifndef QZ_SYSTEM_QZ_FUTURE_H
#define QZ_SYSTEM_QZ_FUTURE_H

// Pending results: one answer carried from the thread that produces it to the
// code that asked for it. One counted object seen through two halves: the
// producer records and completes through PendingServer, the consumer waits,
// reads or stops through PendingClient. A consumer either passes a listener
// when the result is made, or waits on it; never both (completion with a
// listener wakes no waiter).
//
// Every operation is thread-safe. Listener calls and request cancellations run
// on the thread that completes or stops the result, with the result's lock
// released, so they may call back into the result. Time-outs are signed 64-bit
// microseconds; -1 is no limit.
//
// Completion happens once and tells its listener or waiters once. Setters
// called after it still change the recorded fields (reason, error code,
// diagnostics, the successful flag) under the result's lock, but complete
// nothing; a value given after completion is dropped. A stopped result never
// reads as successful, whatever is set after Stop.

#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <string>

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class PendingClient;
class XmlPtrObject;

// Told once when a result completes. Not told anything else.
class QZ_SYSTEM_EXPORT PendingListener : public PtrTarget_MT {
 public:
  virtual ~PendingListener() = default;
  virtual void OnSuccess(PtrView<PendingClient> client) = 0;
  virtual void OnFailure(PtrView<PendingClient> client) = 0;
};

// The work behind a pending result; Stop cancels it while the result is
// still pending.
class QZ_SYSTEM_EXPORT PendingRequest : public virtual PtrTarget_MT {
 public:
  virtual void Cancel() = 0;
};

class QZ_SYSTEM_EXPORT PendingClient : public virtual PtrTarget_MT {
 public:
  // Waits until the result is complete or the time-out has passed (a spurious
  // wake-up never ends the wait early); then, when `stop` is set and the result
  // is still pending, stops it. Returns whether the result was complete when the
  // wait ended. 0 and negative time-outs other than -1 wait one tick; values
  // above 0xFFFFFFFF count as 0xFFFFFFFF. Throws when the wait itself fails.
  virtual bool WaitImplementation(int64_t microseconds, bool stop) = 0;
  virtual bool IsPending() const = 0;
  virtual bool IsSuccessful() const = 0;
  // True while pending too: test IsPending first.
  virtual bool HasFailed() const = 0;
  virtual std::string GetReason() const = 0;
  virtual int GetErrorCode() const = 0;
  // New references, or null.
  virtual Ptr<NetAny> GetValueAny() const = 0;
  virtual Ptr<LogMessageList> GetDiagnostics() const = 0;
  // Cancels the attached request and, when that did not complete the result,
  // completes it as failed with the reason "Aborted by client" and diagnostics
  // holding "Operation cancelled.". Does nothing on a complete result.
  virtual void Stop() = 0;

  // Without limit; stops the result if the wait ends without completion.
  bool Wait() { return WaitImplementation(-1, true); }
  bool WaitAtMost(int64_t microseconds) { return WaitImplementation(microseconds, false); }
  bool WaitAndStop(int64_t microseconds) { return WaitImplementation(microseconds, true); }
};

// Each setter records and, when `complete` is true, completes the result
// right after. Recording a reason, an error code or diagnostics marks the
// result failed; SetComplete sets the outcome; an accepted value marks it
// successful.
class QZ_SYSTEM_EXPORT PendingServer : public virtual PtrTarget_MT {
 public:
  // Completes the result with what was recorded; later calls do nothing.
  virtual void Notify() = 0;
  // The first value given before completion is kept; later ones are dropped
  // (a completion they ask for still happens). A value of another type than
  // the result's is kept but leaves GetResult unchanged; a null value is no
  // value.
  virtual void SetValueAny(Ptr<NetAny> value, bool complete) = 0;
  virtual void SetComplete(bool successful, bool complete) = 0;
  virtual void SetReason(const std::string& reason, bool complete) = 0;
  virtual void SetErrorCode(int code, bool complete) = 0;
  virtual void SetDiagnostics(Ptr<LogMessageList> diagnostics, bool complete) = 0;
  // Replaces the request (the result keeps its own reference). A request
  // attached after completion is never cancelled.
  virtual void AssociateWithRequest(PtrView<PendingRequest> request) = 0;
};

// The result type of operations that return nothing.
struct VoidValue {
  bool operator<(const VoidValue&) const { return false; }
  bool operator==(const VoidValue&) const { return true; }
};

template <class T>
class PendingServer_Typed : public PendingServer {
 public:
  // Wraps a copy of the value (nothing for VoidValue) and passes it to
  // SetValueAny.
  virtual void SetResult(const T& value, bool complete) = 0;
};

template <class T>
class PendingClient_Typed : public PendingClient {
 public:
  // Read without the lock: meaningful after a successful completion has been
  // seen (a wait that returned true, or inside the listener). Before that it is
  // the initial value (zero, false, empty or null). Never throws.
  virtual const T& GetResult() const = 0;
};

// Both halves of one result with one reference count.
template <class T>
class PendingServerAndClient_Typed : public PendingServer_Typed<T>, public PendingClient_Typed<T> {};

// A listener that receives the typed client half; the half is null when the
// result is of another type than T.
template <class T>
class FutureListener : public PendingListener {
 public:
  void OnSuccess(PtrView<PendingClient> client) override {
    Ptr<PendingClient_Typed<T>> typed(dynamic_cast<PendingClient_Typed<T>*>(client.Get()));
    OnTypedSuccess(typed);
  }
  void OnFailure(PtrView<PendingClient> client) override {
    Ptr<PendingClient_Typed<T>> typed(dynamic_cast<PendingClient_Typed<T>*>(client.Get()));
    OnTypedFailure(typed);
  }
  virtual void OnTypedSuccess(PtrView<PendingClient_Typed<T>> client) = 0;
  virtual void OnTypedFailure(PtrView<PendingClient_Typed<T>> client) = 0;
};

// A counted input stream, a result type of the factory.
using IStreamPtr = Ptr<PtrAdapter<std::istream, PtrTarget_Basic>>;

// The only maker of pending results. Each returns a new pending result (not
// successful, empty reason, error code 0) holding its first reference; the
// listener (may be null) is kept and called once at completion. Throws when
// memory runs out.
class QZ_SYSTEM_EXPORT FutureFactory {
 public:
  static Ptr<PendingServerAndClient_Typed<VoidValue>> NewFutureVoid(PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<int>> NewFutureInt(PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<bool>> NewFutureBool(PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<std::string>> NewFutureString(PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<std::list<std::string>>> NewFutureStringList(
      PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<std::map<std::string, std::string>>> NewFutureStringMap(
      PtrView<PendingListener> listener);
  static Ptr<PendingServerAndClient_Typed<IStreamPtr>> NewFutureIStreamPtr(PtrView<PendingListener> listener);
  // Callers that hold the result include qz_system/qz_xml_object.h.
  static Ptr<PendingServerAndClient_Typed<Ptr<XmlPtrObject>>> NewFutureXmlObjectPtr(
      PtrView<PendingListener> listener);
};

}  // namespace qz

#endif
