#ifndef QZ_SYSTEM_QZ_NET_ERRORS_H
#define QZ_SYSTEM_QZ_NET_ERRORS_H

// English texts of the NSPR, NSS security-library and SSL-library error codes,
// and whether a code belongs to the security or SSL libraries.
//
// The map is a process-wide singleton made by the first of the static objects
// (level -1999) and freed by the last; it is read-only in between, so any
// thread may use it without a lock.

#include <atomic>
#include <map>
#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT NsprErrorMap {
 public:
  NsprErrorMap(const NsprErrorMap&) = delete;
  NsprErrorMap& operator=(const NsprErrorMap&) = delete;

  // The singleton. Outside its lifetime it logs and throws qz::ExceptionType.
  static NsprErrorMap& Get();
  // The singleton, or null outside its lifetime.
  static const NsprErrorMap* Find() { return m_the_map.load(std::memory_order_acquire); }

  // The text of the code, or "Error code: <code>" for a code without one.
  std::string GetErrorText(int code) const;
  // True for the blocks of 1000 codes of the security library (-8192..-7193)
  // and of the SSL library (-12288..-11289), with or without a text.
  bool IsSslError(int code) const;

 private:
  friend class NsprErrorMapInitializer;

  NsprErrorMap() = default;
  ~NsprErrorMap() = default;

  // Makes the singleton and fills it; Destroy frees it.
  static void Construct();
  static void Destroy();
  // Enters every row of the table (a repeated code keeps its last text).
  void Initialize();

  std::map<int, const char*> m_texts;

  static std::atomic<NsprErrorMap*> m_the_map;
};

// The static object (level -1999) that makes and frees the map.
class QZ_SYSTEM_EXPORT NsprErrorMapInitializer {
 public:
  NsprErrorMapInitializer() { NsprErrorMap::Construct(); }
  NsprErrorMapInitializer(const NsprErrorMapInitializer&) = delete;
  NsprErrorMapInitializer& operator=(const NsprErrorMapInitializer&) = delete;
  virtual ~NsprErrorMapInitializer() { NsprErrorMap::Destroy(); }
};

}  // namespace qz

#endif
