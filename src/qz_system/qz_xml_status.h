#ifndef QZ_SYSTEM_QZ_XML_STATUS_H
#define QZ_SYSTEM_QZ_XML_STATUS_H

// The status block an XPath-using operator carries from call to call, so that
// its warning about XPath results holding non-element nodes reaches the log at
// most once every 10 minutes. The XPath walkers of the DOM forest
// (qz_xml_dom.h) raise the warning.
//
// A block is used by one thread at a time: its count and its time are plain.

#include <libxml/tree.h>

#include <cstdint>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT XmlLogStatusBlock : public PtrTarget_Basic {
 public:
  // Both 10 minutes, in microseconds.
  static constexpr int64_t DEFAULT_DELAY = 600000000;
  static constexpr int XPATH_DETECTED_NON_ELEMENT_NODE_INTERVAL = 600000000;

  // Delay and last warning time 0 (for arrays of blocks).
  XmlLogStatusBlock() : m_delay(0) {}
  explicit XmlLogStatusBlock(int64_t delay) : m_delay(delay) {}
  // Copies the delay and the last warning time; the copy's count starts at 0.
  XmlLogStatusBlock(const XmlLogStatusBlock& other) = default;
  XmlLogStatusBlock& operator=(const XmlLogStatusBlock& other) = default;

  // Kept for the caller; the warning interval is fixed.
  int64_t GetDelay() const { return m_delay; }
  // Microseconds since the epoch; 0 before the first warning.
  int64_t GetLastWarningTime() const { return m_last_warning_time; }
  // For a block whose state is restored (and for tests of the interval).
  void SetLastWarningTime(int64_t time) { m_last_warning_time = time; }

  // Logs "XPath detected non-element nodes..." (Warning) with the expression
  // and the first 1024 bytes of the node's document, formatted, unless this
  // block started a period less than 10 minutes ago (or its time lies ahead
  // of the clock). The period starts even when the log level drops the
  // warning. A null block logs nothing. Never throws.
  static void DetectedNonElementNodeWarning(const char* xpath, xmlNode* node, Ptr<XmlLogStatusBlock> status);

 private:
  int64_t m_delay;
  int64_t m_last_warning_time = 0;
};

}  // namespace qz

#endif
