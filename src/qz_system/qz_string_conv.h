#ifndef QZ_SYSTEM_QZ_STRING_CONV_H
#define QZ_SYSTEM_QZ_STRING_CONV_H

// Text to value and back, case-insensitive comparison of names, URL escaping
// and an owned C string with its length. Text is handled byte by byte (UTF-8
// included) and nothing depends on the process locale: only the ASCII letters
// ever change case.
//
// No function here throws or logs: the readers report failure by returning
// false and leave the report to the caller. All functions are reentrant;
// GenerateRandomAbc123String shares the sequence of std::rand with the rest of
// the process. The byte-count helpers GetToHexStringSize and
// GetFromHexStringSize live beside the hexadecimal conversions (qz_string.h).
//
// Blanks, wherever a reader skips them, are exactly space, tab, LF and CR.

#include <string>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_to_string.h"  // ToStringInternal(double): "%lf", "1.#INF00", ...

namespace qz {

// Byte-wise up to the first NUL of each string, 'a'-'z' folded to 'A'-'Z' and
// nothing else: the difference of the first differing folded bytes (a prefix
// sorts first). The underscore thus sorts after every letter.
QZ_SYSTEM_EXPORT int CaseInsensitiveCompare(const std::string& a, const std::string& b);
// The order of every case-insensitive map and set.
QZ_SYSTEM_EXPORT bool CaseInsensitiveLess(const std::string& a, const std::string& b);
// The comparator of those maps and sets: std::map<std::string, V, LessIgnoreCase>.
struct LessIgnoreCase {
  bool operator()(const std::string& a, const std::string& b) const { return CaseInsensitiveLess(a, b); }
};
QZ_SYSTEM_EXPORT bool CaseInsensitiveEqual(const std::string& a, const std::string& b);
// The sum of the bytes as signed 8-bit values, lower-case ASCII letters folded,
// over the whole string; equal for strings that CaseInsensitiveEqual joins.
QZ_SYSTEM_EXPORT unsigned int CaseInsensitiveHash(const std::string& text);

// A copy with the ASCII letters changed; every other byte stays.
QZ_SYSTEM_EXPORT std::string ToLower(const std::string& text);
QZ_SYSTEM_EXPORT std::string ToUpper(const std::string& text);

// ASCII letters, digits and "_" stay; every other byte becomes "%" and two
// lower-case hexadecimal digits. UrlUnescape (qz_string.h) undoes it.
QZ_SYSTEM_EXPORT std::string UrlEscape(const std::string& text);

// One of true/yes/on/1 or false/no/off/0, any case, with only blanks around it
// (the text ends at its first NUL). On failure `value` is untouched.
QZ_SYSTEM_EXPORT bool ParseBooleanFromStringNoThrow(const std::string& text, bool& value);

// Decimal integers: blanks, a sign (signed types only; blanks may follow it),
// digits, a single "L"/"l" for the 64-bit types, blanks, end of text. A value
// out of the type's range fails. On failure a signed target is untouched; an
// unsigned target holds the digits accepted before the failure. A null text
// fails.
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, unsigned char& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, unsigned short& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, unsigned int& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, unsigned long long& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, short& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, int& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, long long& value);
// int64_t and uint64_t are long and unsigned long here: the 64-bit readers.
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, long& value);
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, unsigned long& value);
// Stores the first character (NUL for the empty text); true when the text is
// exactly one character long.
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, char& value);
// Hexadecimal as "%lx" reads it: leading white space, an optional "0x"/"0X",
// at least one digit; what follows the digits is ignored. More than 64 bits
// fail. On failure `value` is untouched.
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, void*& value);
// Blanks, then "1.#INF00", "-1.#INF00", "1.#IND00" or "-1.#IND00" (exactly), or
// a decimal number (sign, digits with at most one ".", optional exponent; no
// inf/nan words, no hexadecimal), then blanks. Null or empty text fails with
// `value` untouched; otherwise the number found is stored first (0 when none,
// an infinity on overflow, which fails; underflow gives the nearest double).
QZ_SYSTEM_EXPORT bool FromStringNoThrow(const char* text, double& value);

// '0'-'9', 'a'-'f' and 'A'-'F'; any other character returns false and leaves
// `value` untouched.
QZ_SYSTEM_EXPORT bool ParseHexDigit(char c, unsigned char& value);

// `length` characters drawn with std::rand from 0-9, A-Z and a-z. Not for
// secrets: the sequence is predictable.
QZ_SYSTEM_EXPORT std::string GenerateRandomAbc123String(unsigned int length);

// An owned, NUL-terminated copy of a C string and its length; empty (null data,
// length 0) for a null or empty text. One object is used by one thread at a
// time.
class QZ_SYSTEM_EXPORT StringWithLength {
 public:
  StringWithLength(const char* text = nullptr);  // NOLINT: converts like a string
  StringWithLength(const std::string& text);     // NOLINT: copies up to the first NUL, keeps the size
  StringWithLength(const StringWithLength& other);
  StringWithLength& operator=(const char* text);
  StringWithLength& operator=(const std::string& text);
  StringWithLength& operator=(const StringWithLength& other);
  virtual ~StringWithLength();

  bool empty() const { return m_length == 0; }
  unsigned int length() const { return m_length; }
  // Null when empty; owned by this object and valid until it changes.
  const char* c_str() const { return m_length != 0 ? m_data : nullptr; }
  // The character at `position`, NUL at or past the length.
  char operator[](const unsigned int& position) const { return position < m_length ? m_data[position] : '\0'; }

 private:
  // Copies at most `length` characters of `text`, stopping at a NUL (the rest
  // is NUL-filled), and keeps `length`; a null text or 0 empties the object.
  void SetValue(const char* text, const unsigned int& length);
  void Swap(StringWithLength& other);

  char* m_data = nullptr;
  unsigned int m_length = 0;
};

}  // namespace qz

#endif
