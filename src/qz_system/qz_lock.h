#ifndef QZ_SYSTEM_QZ_LOCK_H
#define QZ_SYSTEM_QZ_LOCK_H

// Scoped guards: every lock of the system is taken through one of these, so it
// is released also when an exception leaves the scope. T may be const.

namespace qz {

template <class T>
class Lock {
 public:
  explicit Lock(T& object) : m_object(&object) { m_object->Lock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  virtual ~Lock() { m_object->Unlock(); }

 private:
  T* m_object;
};

template <class T>
class ReadLock {
 public:
  explicit ReadLock(T& object) : m_object(&object) { m_object->ReadLock(); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  virtual ~ReadLock() { m_object->ReadUnlock(); }

 private:
  T* m_object;
};

template <class T>
class WriteLock {
 public:
  explicit WriteLock(T& object) : m_object(&object) { m_object->WriteLock(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  virtual ~WriteLock() { m_object->WriteUnlock(); }

 private:
  T* m_object;
};

}  // namespace qz

#endif
