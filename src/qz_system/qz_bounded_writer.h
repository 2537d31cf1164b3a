#ifndef QZ_SYSTEM_QZ_BOUNDED_WRITER_H
#define QZ_SYSTEM_QZ_BOUNDED_WRITER_H

// Prints pieces into a fixed buffer: a piece is printed only while one
// character and the terminator still fit, and is cut to what is left. The
// buffer always holds a terminator at the current length.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qz {

class BoundedWriter {
 public:
  BoundedWriter(char* buffer, int size) : m_buffer(buffer), m_size(size) {
    if (m_size > 0) m_buffer[0] = '\0';
  }

  bool HasRoom() const { return m_size - m_length >= 2; }
  int GetLength() const { return m_length; }
  char* GetEnd() const { return m_buffer + m_length; }
  int GetRemaining() const { return m_size - m_length; }
  // Takes over what a callee wrote at GetEnd().
  void Advance(int written) { m_length += written; }

  void Put(std::string_view text) {
    if (!HasRoom()) return;
    int n = static_cast<int>(text.size());
    if (n > m_size - m_length - 1) n = m_size - m_length - 1;
    std::memcpy(m_buffer + m_length, text.data(), static_cast<size_t>(n));
    m_length += n;
    m_buffer[m_length] = '\0';
  }

  __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) {
    if (!HasRoom()) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(m_buffer + m_length, static_cast<size_t>(m_size - m_length), format, args);
    va_end(args);
    if (n < 0) {
      m_buffer[m_length] = '\0';
      return;
    }
    if (n > m_size - m_length - 1) n = m_size - m_length - 1;
    m_length += n;
  }

 private:
  char* m_buffer;
  int m_size;
  int m_length = 0;
};

}  // namespace qz

#endif
