#ifndef QZ_SYSTEM_QZ_MSG_PROCESSOR_H
#define QZ_SYSTEM_QZ_MSG_PROCESSOR_H

// The receiving end of message dispatch: Message::ProcessMessage calls the one
// overload below that matches the message's class. A consumer overrides the
// kinds it handles; every other overload accepts the message (returns true)
// and does nothing. True means the caller may go on with the next message.
//
// Processors are plain objects (no count, no virtual destructor): destroy them
// through their own class. A subclass that overrides some overloads adds
// `using MessageProcessor::Process;` to keep the others visible. No state
// here and no lock; a processor shared
// between threads guards its own state. The views are borrowed: keep a Ptr to
// hold on to a message.

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class ControlMessage;
class ControlMessage_CompositeBundle;
class ControlMessage_EndBundle;
class ControlMessage_EndWindowDump;
class ControlMessage_Heartbeat;
class ControlMessage_Reset;
class ControlMessage_StartBundle;
class ControlMessage_StartWindowDump;
class ControlMessage_Tracer;
class CpxPersistentStorageMessage_Del;
class CpxPersistentStorageMessage_DelAll;
class CpxPersistentStorageMessage_EndBatch;
class CpxPersistentStorageMessage_Get;
class CpxPersistentStorageMessage_Put;
class CpxPersistentStorageMessage_StartBatch;
class CpxTuple;

class QZ_SYSTEM_EXPORT MessageProcessor {
 public:
  MessageProcessor() = default;
  MessageProcessor(const MessageProcessor&) = default;
  MessageProcessor& operator=(const MessageProcessor&) = default;

  virtual bool Process(PtrView<CpxPersistentStorageMessage_DelAll>) { return true; }
  virtual bool Process(PtrView<CpxPersistentStorageMessage_Del>) { return true; }
  virtual bool Process(PtrView<CpxPersistentStorageMessage_Put>) { return true; }
  virtual bool Process(PtrView<CpxPersistentStorageMessage_Get>) { return true; }
  virtual bool Process(PtrView<CpxPersistentStorageMessage_EndBatch>) { return true; }
  virtual bool Process(PtrView<CpxPersistentStorageMessage_StartBatch>) { return true; }
  // Tuple descriptors (every ControlMessage subclass).
  virtual bool Process(PtrView<ControlMessage>) { return true; }
  virtual bool Process(PtrView<ControlMessage_Tracer>) { return true; }
  virtual bool Process(PtrView<ControlMessage_EndWindowDump>) { return true; }
  virtual bool Process(PtrView<ControlMessage_StartWindowDump>) { return true; }
  virtual bool Process(PtrView<ControlMessage_CompositeBundle>) { return true; }
  virtual bool Process(PtrView<ControlMessage_Heartbeat>) { return true; }
  virtual bool Process(PtrView<ControlMessage_Reset>) { return true; }
  virtual bool Process(PtrView<ControlMessage_EndBundle>) { return true; }
  virtual bool Process(PtrView<ControlMessage_StartBundle>) { return true; }
  // Every tuple class.
  virtual bool Process(PtrView<CpxTuple>) { return true; }
};

}  // namespace qz

#endif
