#ifndef QZ_SYSTEM_QZ_LOGGING_WRITERS_H
#define QZ_SYSTEM_QZ_LOGGING_WRITERS_H

// The two layouts. The writers are made only through LogWriter::Get by type
// name; each reads its keys below "/Velmor/Logging/LogWriters/<name>/":
//   "StdErr"                standard error
//   "File"                  Filename, MaxSize, ReadPerms, WritePerms; rotated by size
//   "MappedFile"            Filename, Size; written through a memory window, 0600
//   "SysLog"                Name; the system log
//   "Debugger"              nothing on this platform
//   "__QZInternal_Counter"  counts into LogMessageCounter

#include "qz_system/qz_log_manager.h"

namespace qz {

// Lines for people: Brief is the message and the values it does not show;
// Normal adds a local time stamp, the object and the thread; Full every value,
// the function, the file and the line.
class QZ_SYSTEM_EXPORT LogLayout_Text : public LogLayout {
 public:
  int WriteBrief(char* buffer, int size, const LogMessage& message) const override;
  int WriteNormal(char* buffer, int size, const LogMessage& message) const override;
  int WriteFull(char* buffer, int size, const LogMessage& message) const override;
};

// One <Log> element per line, for tools. Every text is escaped, so each line
// is well-formed XML whatever the messages hold.
class QZ_SYSTEM_EXPORT LogLayout_Xml : public LogLayout {
 public:
  int WriteBrief(char* buffer, int size, const LogMessage& message) const override;
  int WriteNormal(char* buffer, int size, const LogMessage& message) const override;
  int WriteFull(char* buffer, int size, const LogMessage& message) const override;
};

}  // namespace qz

#endif
