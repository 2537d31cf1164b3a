// g++ 12 speculatively devirtualises the release of a counted input stream
// (PtrAdapter, whose count base is not its first base) to a plain
// ~PtrTarget_Basic and then warns that the adjusted pointer is freed. The real
// call goes through the virtual destructor, which frees the whole object. Set
// before the includes: the warning is placed in the inlined headers.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "qz_system/qz_future.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <type_traits>
#include <utility>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_xml_object.h"

namespace qzi {

using qz::ConditionalVariable;
using qz::LogMessage;
using qz::LogMessageList;
using qz::LogMessageSite;
using qz::NetAny;
using qz::PendingClient;
using qz::PendingListener;
using qz::PendingRequest;
using qz::Ptr;
using qz::PtrView;
using qz::VoidValue;

namespace {

const VoidValue g_void_value{};

// Gives the lock back for a scope and takes it again on leaving, also when an
// exception leaves the scope.
class Unlocked {
 public:
  explicit Unlocked(const ConditionalVariable& condition) : m_condition(condition) { m_condition.Unlock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  ~Unlocked() { m_condition.Lock(); }

 private:
  const ConditionalVariable& m_condition;
};

using Clock = std::chrono::steady_clock;

// Microseconds left until `deadline`; the deadline is measured on a monotonic
// clock so that a change of the wall clock neither ends nor stretches a wait.
int64_t MicrosecondsUntil(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
}

constexpr int64_t kLongestWait = 0xFFFFFFFFLL;

}  // namespace

// The one implementation of a pending result. Every field is guarded by the
// condition's own lock; the typed result is written once, before completion,
// and read without the lock afterwards.
//
// Each public operation that may complete the result holds a reference to it
// for longer than its lock: a listener may drop the last other reference. The
// request and the listener are released with the lock given back, since their
// destructors may call into this result.
template <class T>
class Pending_Basic : public qz::PendingServerAndClient_Typed<T>, public qz::QZMemoryObject {
 public:
  explicit Pending_Basic(PtrView<PendingListener> listener) : m_listener(listener) {}
  ~Pending_Basic() override = default;

  // ---- Server half ----------------------------------------------------------

  void Notify() override {
    Ptr<Pending_Basic> self(this);
    Ptr<PendingRequest> dropped;
    Guard guard(m_condition);
    NotifyWhileLocked(dropped);
  }

  void SetValueAny(Ptr<NetAny> value, bool complete) override {
    Ptr<Pending_Basic> self(this);
    Ptr<PendingRequest> dropped;
    Guard guard(m_condition);
    if constexpr (std::is_same_v<T, VoidValue>) {
      // Nothing is stored: the flag alone, also after completion.
      m_successful = !m_stopped;
    } else if (m_complete) {
      return;  // the typed result is read without the lock once complete
    } else if (!m_value && value) {
      m_value = std::move(value);
      m_value->GetValue(m_result);  // a value of another type leaves the result as it is
      m_successful = true;
    }
    // A second value, or a null one, changes nothing, but the completion the
    // producer asks for still happens: otherwise its waiters would never wake.
    if (complete) NotifyWhileLocked(dropped);
  }

  void SetComplete(bool successful, bool complete) override {
    Record(complete, [&] { m_successful = successful; });
  }

  void SetReason(const std::string& reason, bool complete) override {
    Record(complete, [&] {
      m_reason = reason;
      m_successful = false;
    });
  }

  void SetErrorCode(int code, bool complete) override {
    Record(complete, [&] {
      m_error_code = code;
      m_successful = false;
    });
  }

  void SetDiagnostics(Ptr<LogMessageList> diagnostics, bool complete) override {
    Record(complete, [&] {
      m_diagnostics = std::move(diagnostics);
      m_successful = false;
    });
  }

  void AssociateWithRequest(PtrView<PendingRequest> request) override {
    Ptr<PendingRequest> held(request);
    {
      Guard guard(m_condition);
      std::swap(m_request, held);
    }
    // `held` now releases the old request, outside the lock.
  }

  void SetResult(const T& value, bool complete) override {
    if constexpr (std::is_same_v<T, VoidValue>) {
      SetValueAny(Ptr<NetAny>(), complete);
    } else {
      SetValueAny(qz::NetAnyWrapper<T>::Create(value), complete);
    }
  }

  // Does nothing.
  virtual void ServerStop() {}

  // ---- Client half ----------------------------------------------------------

  bool WaitImplementation(int64_t microseconds, bool stop) override {
    bool complete;
    {
      Guard guard(m_condition);
      if (m_complete) return true;
      const bool unlimited = microseconds == -1;
      const Clock::time_point deadline =
          Clock::now() + std::chrono::microseconds(microseconds < 0 ? 0 : std::min(microseconds, kLongestWait));
      WaiterCount waiter(m_waiters);
      // The first wait takes the time-out as given (0 and negatives wait one
      // tick); later ones, after a wake-up without completion, the time left.
      int64_t slice = microseconds;
      while (!m_complete) {
        m_condition.Wait(unlimited ? -1 : slice);
        if (m_complete || unlimited) continue;
        slice = MicrosecondsUntil(deadline);
        if (slice <= 0) break;
      }
      complete = m_complete;
    }
    if (stop && !complete) Stop();
    return complete;
  }

  bool IsPending() const override {
    Guard guard(m_condition);
    return !m_complete;
  }

  bool IsSuccessful() const override {
    Guard guard(m_condition);
    return m_successful;
  }

  bool HasFailed() const override {
    Guard guard(m_condition);
    return !m_successful;
  }

  std::string GetReason() const override {
    Guard guard(m_condition);
    return m_reason;
  }

  int GetErrorCode() const override {
    Guard guard(m_condition);
    return m_error_code;
  }

  Ptr<NetAny> GetValueAny() const override {
    Guard guard(m_condition);
    return m_value;
  }

  Ptr<LogMessageList> GetDiagnostics() const override {
    Guard guard(m_condition);
    return m_diagnostics;
  }

  void Stop() override {
    Ptr<Pending_Basic> self(this);
    Ptr<PendingRequest> dropped;
    Guard guard(m_condition);
    if (m_complete) return;
    if (m_request) {
      Ptr<PendingRequest> request = std::move(m_request);
      Unlocked unlocked(m_condition);
      Ptr<PendingRequest> cancelled = std::move(request);  // released before the lock is taken again
      cancelled->Cancel();
    }
    if (m_complete) return;  // the cancellation completed the result
    const LogMessageSite* site = QZ_LOG_SITE_(QZ_GENERIC_OPERATION_CANCELLED, Info);
    m_value.Reset();
    m_successful = false;
    m_reason = "Aborted by client";
    // Kept with the result only, never written to the log.
    Ptr<LogMessageList> diagnostics(new LogMessageList());
    diagnostics->push_back(LogMessage(site, this));
    m_diagnostics = std::move(diagnostics);
    m_stopped = true;
    NotifyWhileLocked(dropped);
  }

  const T& GetResult() const override {
    if constexpr (std::is_same_v<T, VoidValue>) {
      return g_void_value;
    } else {
      return m_result;
    }
  }

 protected:
  using Guard = qz::Lock<const ConditionalVariable>;

  // Completes the result; called with the lock held by an operation that holds
  // a reference to the result beyond its lock. The request is handed to
  // `dropped` for the caller to release after its lock. With a listener, the
  // listener is called once with the lock given back and no waiter is woken;
  // otherwise every waiter is woken. A second completion changes nothing.
  void NotifyWhileLocked(Ptr<PendingRequest>& dropped) {
    dropped = std::move(m_request);
    if (m_complete) return;
    m_complete = true;
    if (m_listener) {
      const bool successful = m_successful;
      Ptr<PendingListener> listener = std::move(m_listener);
      Unlocked unlocked(m_condition);
      Ptr<PendingListener> told = std::move(listener);  // released before the lock is taken again
      PtrView<PendingClient> client(static_cast<PendingClient*>(this));
      if (successful) {
        told->OnSuccess(client);
      } else {
        told->OnFailure(client);
      }
    } else if (m_waiters != 0) {
      m_condition.Notify(ConditionalVariable::NotifyAll);
    }
  }

 private:
  // Counts a thread inside a wait, also when the wait throws.
  class WaiterCount {
   public:
    explicit WaiterCount(int32_t& count) : m_count(count) { ++m_count; }
    WaiterCount(const WaiterCount&) = delete;
    WaiterCount& operator=(const WaiterCount&) = delete;
    ~WaiterCount() { --m_count; }

   private:
    int32_t& m_count;
  };

  // Runs `change` under the lock, also after completion, then completes the
  // result when asked (which does nothing once it is complete). A stopped
  // result stays failed.
  template <class Change>
  void Record(bool complete, Change change) {
    Ptr<Pending_Basic> self(this);
    Ptr<PendingRequest> dropped;
    Guard guard(m_condition);
    change();
    if (m_stopped) m_successful = false;
    if (complete) NotifyWhileLocked(dropped);
  }

  Ptr<NetAny> m_value;
  Ptr<LogMessageList> m_diagnostics;
  T m_result{};
  bool m_complete = false;
  bool m_successful = false;
  // Completed by Stop: never successful afterwards.
  bool m_stopped = false;
  int32_t m_error_code = 0;
  Ptr<PendingListener> m_listener;
  std::string m_reason;
  ConditionalVariable m_condition;
  int32_t m_waiters = 0;
  Ptr<PendingRequest> m_request;
};

}  // namespace qzi

namespace qz {

namespace {

template <class T>
Ptr<PendingServerAndClient_Typed<T>> NewPending(PtrView<PendingListener> listener) {
  return Ptr<PendingServerAndClient_Typed<T>>(new qzi::Pending_Basic<T>(listener));
}

}  // namespace

Ptr<PendingServerAndClient_Typed<VoidValue>> FutureFactory::NewFutureVoid(PtrView<PendingListener> listener) {
  return NewPending<VoidValue>(listener);
}

Ptr<PendingServerAndClient_Typed<int>> FutureFactory::NewFutureInt(PtrView<PendingListener> listener) {
  return NewPending<int>(listener);
}

Ptr<PendingServerAndClient_Typed<bool>> FutureFactory::NewFutureBool(PtrView<PendingListener> listener) {
  return NewPending<bool>(listener);
}

Ptr<PendingServerAndClient_Typed<std::string>> FutureFactory::NewFutureString(PtrView<PendingListener> listener) {
  return NewPending<std::string>(listener);
}

Ptr<PendingServerAndClient_Typed<std::list<std::string>>> FutureFactory::NewFutureStringList(
    PtrView<PendingListener> listener) {
  return NewPending<std::list<std::string>>(listener);
}

Ptr<PendingServerAndClient_Typed<std::map<std::string, std::string>>> FutureFactory::NewFutureStringMap(
    PtrView<PendingListener> listener) {
  return NewPending<std::map<std::string, std::string>>(listener);
}

Ptr<PendingServerAndClient_Typed<IStreamPtr>> FutureFactory::NewFutureIStreamPtr(PtrView<PendingListener> listener) {
  return NewPending<IStreamPtr>(listener);
}

Ptr<PendingServerAndClient_Typed<Ptr<XmlPtrObject>>> FutureFactory::NewFutureXmlObjectPtr(
    PtrView<PendingListener> listener) {
  return NewPending<Ptr<XmlPtrObject>>(listener);
}

// The value types that the library's results carry.
template class NetAnyWrapper<int>;
template class NetAnyWrapper<bool>;
template class NetAnyWrapper<std::string>;
template class NetAnyWrapper<std::list<std::string>>;
template class NetAnyWrapper<std::map<std::string, std::string>>;
template class NetAnyWrapper<IStreamPtr>;
template class NetAnyWrapper<Ptr<XmlPtrObject>>;

// The typed halves, also over the output-stream adapter, which has no
// implementation of its own.
template class PendingServerAndClient_Typed<PtrAdapter<std::ostream, PtrTarget_Basic>>;

}  // namespace qz
