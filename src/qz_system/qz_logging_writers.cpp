#include "qz_system/qz_logging_writers.h"

#include <prtime.h>

#include <cstdlib>

#include "qz_system/qz_bounded_writer.h"

namespace qz {

namespace {

// "[YYYY/MM/DD HH:MI:SS.FFFFFF +HHMM] " in local time.
void PrintStamp(BoundedWriter& out, int64_t time) {
  PRExplodedTime t;
  PR_ExplodeTime(time, PR_LocalTimeParameters, &t);
  int minutes = (t.tm_params.tp_gmt_offset + t.tm_params.tp_dst_offset) / 60;
  out.Print("[%04hd/%02d/%02d %02d:%02d:%02d.%06d %+03d%02d] ", t.tm_year, t.tm_month + 1, t.tm_mday, t.tm_hour,
            t.tm_min, t.tm_sec, t.tm_usec, minutes / 60, std::abs(minutes) % 60);
}

unsigned long Hex(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

// Lets a LogMessage writer continue where `out` stands.
template <class Fn>
void Continue(BoundedWriter& out, Fn write) {
  if (!out.HasRoom()) return;
  out.Advance(write(out.GetEnd(), out.GetRemaining()));
}

}  // namespace

int LogLayout_Text::WriteBrief(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Brief, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, true); });
  return out.GetLength();
}

int LogLayout_Text::WriteNormal(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  PrintStamp(out, message.GetTime());
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Normal, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, true); });
  out.Print(" %08lx %08lx", Hex(message.GetObject()), Hex(message.GetThread()));
  return out.GetLength();
}

int LogLayout_Text::WriteFull(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  PrintStamp(out, message.GetTime());
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Full, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, false); });
  const LogMessageSite* site = message.GetSite();
  out.Print(" %08lx %08lx \"%s\" \"%s\" %d", Hex(message.GetObject()), Hex(message.GetThread()),
            site ? site->GetFunction().c_str() : "", site ? site->GetFileName().c_str() : "",
            site ? site->GetLine() : 0);
  return out.GetLength();
}

}  // namespace qz
