#ifndef QZ_SYSTEM_QZ_STRING_H
#define QZ_SYSTEM_QZ_STRING_H

// Text conversions shared across the system: URL unescaping, the one failure
// of text-to-value conversions, memory sizes with units, bytes to and from
// hexadecimal, backslash escapes and splitting at separator characters.
//
// Every function is stateless and may run on any number of threads at once.
// Every failure is logged at level Error and thrown as qz::ExceptionType.
// Functions that write into a caller's buffer never truncate silently: running
// out of room throws, and what was written before stays in the buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "qz_system/qz_system_export.h"

namespace qz {

// Undoes URL encoding: "%" and up to two hexadecimal digits give one byte,
// "+" gives a blank. Decoded characters are not examined again ("%25" is "%").
// Throws "invalid url encoding (length)" when fewer than two characters follow
// a "%", and "invalid url encoding (not hex digit)" when they start with no
// hexadecimal digit.
QZ_SYSTEM_EXPORT std::string UrlUnescape(const std::string& text);

// The failure of every text-to-value conversion: logs and throws "The value
// '{Value}' is not expected for type '{Type}'" (Value is "NULL" for a null
// pointer). Never returns.
[[noreturn]] QZ_SYSTEM_EXPORT void ThrowFromStringError(const std::string& type, const char* value);

// A number of bytes from a number directly followed by a unit: "%" (of
// `total`), "B", "K", "M" or "G" (either case, powers of 1,024); characters
// after the unit are ignored ("100MB"). The empty text gives 0. A missing
// number or unit, a blank before the unit or another unit throws "Invalid
// memory specification value '{Value}'" with the number read (0 when none).
QZ_SYSTEM_EXPORT double ParseMemorySpec(const std::string& spec, const double& total);

// The output length with which ToHexString never runs out of room.
QZ_SYSTEM_EXPORT uint32_t GetToHexStringSize(uint32_t length, uint32_t groupSize, uint32_t lineSize);

// Writes the bytes as upper-case hexadecimal pairs, a blank between groups of
// `groupSize` bytes and CR LF between lines of `lineSize` bytes (0: none), then
// a NUL. Returns the characters written without the NUL. Throws
// QZ_GENERIC_BUFFER_IS_TOO_SMALL (Size: `outputLength`) when out of room.
QZ_SYSTEM_EXPORT uint32_t ToHexString(const unsigned char* data, uint32_t length, char* output,
                                      uint32_t outputLength, uint32_t groupSize, uint32_t lineSize);

// The output length with which FromHexString never runs out of room.
QZ_SYSTEM_EXPORT uint32_t GetFromHexStringSize(const char* text);

// Reads hexadecimal pairs (either case; tab, CR, LF and blank are skipped,
// also inside a pair) into `output` and returns the bytes stored; a null or
// empty text gives 0. Throws on any other character, on an odd number of
// digits, and QZ_GENERIC_BUFFER_IS_TOO_SMALL when more than `outputLength`
// bytes would be stored.
QZ_SYSTEM_EXPORT uint32_t FromHexString(const char* text, unsigned char* output, uint32_t outputLength);

// Resolves the escapes \\, \f, \n, \r, \t, \v and \xHH (exactly two digits);
// a null text gives the empty string. Throws "Invalid escape sequence ..." on
// any other escape or a bad digit, and "Unexpected end of string in '{str}'"
// when the text ends inside an escape.
QZ_SYSTEM_EXPORT std::string ParseStringWithSlashes(const char* text);

// Cuts the text at every character of `separators`, keeping empty pieces (an
// empty text gives one empty piece); with `trim`, each piece loses its leading
// and trailing tabs, CRs, LFs and blanks. Never returns an empty vector.
QZ_SYSTEM_EXPORT std::vector<std::string> Split(const std::string& text, const std::string& separators, bool trim);

}  // namespace qz

#endif
