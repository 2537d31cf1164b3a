#ifndef QZ_SYSTEM_CPX_TUPLE_DESCRIPTOR_FIELDS_H
#define QZ_SYSTEM_CPX_TUPLE_DESCRIPTOR_FIELDS_H

// The nine field classes (cpx_tuple_field.h has their protocol), each
// registered in the field factory under its type name, and their static
// accessors, with which any code reads and writes a tuple's value of the type
// directly and converts values to and from text.
//
// Value forms in a tuple (numbers in native order, unaligned):
//   integer int32, long int64, float double, time int64 microseconds since
//   the epoch, interval int64 microseconds, boolean 1 byte (only 1 is true),
//   string u32 L + text + NUL (L = text + 5), blob u32 L + data (L = data + 4),
//   XML the handle of a document the tuple owns (8 bytes; may be null).
//
// The accessors take tuples as views (PtrView<const CpxTuple> to read,
// PtrView<CpxTuple> to write) and a field position below the field count; a
// read of a null field returns false or throws EXPRESSION_FIELD_NOT_SET.
// Text written into a caller's buffer is never cut: text that does not fit
// throws. Format texts given to the numeric text forms allow exactly one
// conversion of the value's kind ("%s", "%n", "*" and the like are refused).
//
// Threads: the statics work only on their arguments; a field object is shared
// read-only by all tuples of its descriptor (its lazily kept texts are filled
// under a lock). Failures are logged at level Error and thrown as
// qz::ExceptionType, except where a function says it returns false.

#include <libxml/tree.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_field.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_dom.h"

namespace qz {

// The shared part of the fixed-size types: sizes, body copy, size checks and
// in-place reversal of received numbers.
template <class T>
class CpxTupleFieldFixedSize : public CpxTupleField {
 public:
  static constexpr unsigned int kSize = sizeof(T);

  unsigned int GetTupleFieldMinimumSize() const override { return kSize; }
  unsigned int GetTupleFieldSize(const unsigned char*) const override { return kSize; }
  unsigned int GetTupleFieldSerializeSize(const unsigned char*) const override { return kSize; }
  unsigned int SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                   const unsigned char* value) const override;
  FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available, bool swap) const override;
  FieldSizeInfo DeserializeTupleField(const unsigned char* data, unsigned int available,
                                      RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                      bool swap) const override;
  unsigned int FixupTupleBufferValue(unsigned char* value, unsigned int available, bool swap) const override;

  // The value of field i; false (value untouched) for a null field.
  static bool LoadValue(PtrView<const CpxTuple> tuple, unsigned int i, T& value) {
    const unsigned char* bytes = tuple->GetFieldValue(i);
    if (bytes == nullptr) return false;
    value = LoadUnaligned<T>(bytes);
    return true;
  }
  static void StoreValue(PtrView<CpxTuple> tuple, unsigned int i, T value) {
    tuple->SetFieldValue(i, kSize, reinterpret_cast<const unsigned char*>(&value));
  }

 protected:
  // `sizeInfoName`: "type" of the size-info failure; `sizeName`: of the
  // deserialisation and fix-up failures (string literals).
  CpxTupleFieldFixedSize(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type,
                         const char* sizeInfoName, const char* sizeName)
      : CpxTupleField(name, parent, type), m_size_info_name(sizeInfoName), m_size_name(sizeName) {
    m_fixed_size = kSize;
  }
  CpxTupleFieldFixedSize(const CpxTupleFieldFixedSize& other) = default;
  CpxTupleFieldFixedSize& operator=(const CpxTupleFieldFixedSize& other) = default;
  ~CpxTupleFieldFixedSize() override = default;

 private:
  const char* m_size_info_name;
  const char* m_size_name;
};

extern template class QZ_SYSTEM_EXPORT CpxTupleFieldFixedSize<int32_t>;
extern template class QZ_SYSTEM_EXPORT CpxTupleFieldFixedSize<int64_t>;
extern template class QZ_SYSTEM_EXPORT CpxTupleFieldFixedSize<double>;
extern template class QZ_SYSTEM_EXPORT CpxTupleFieldFixedSize<unsigned char>;

// The members every field class declares.
#define QZ_CPX_FIELD_MEMBERS_(Class)                                                                           \
 public:                                                                                                      \
  Class(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type);              \
  Class(const Class& other);                                                                                  \
  Class& operator=(const Class& other);                                                                       \
  static XmlQName GetTupleFieldType();                                                                        \
  _QZ_TYPES GetTypeCode() const override;                                                                     \
  Ptr<CpxTupleField> Copy() const override;                                                                   \
  int CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,             \
                   unsigned int j) const override;                                                            \
  void SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const override;                               \
  void SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const override;                                \
  std::string GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const override;                   \
  void SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const override;              \
  void DoReadDefaultValue(XmlReaderContext& context) override;                                                \
  void DoWriteDefaultValue(XmlWriterContext& context) const override;                                         \
                                                                                                              \
 protected:                                                                                                   \
  ~Class() override;                                                                                          \
                                                                                                              \
 public:

// ---- Integer: a signed 32-bit value; text "%ld" (plain decimal).
class QZ_SYSTEM_EXPORT CpxTupleField_Integer : public CpxTupleFieldFixedSize<int32_t> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Integer)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, int& value) { return LoadValue(tuple, i, value); }
  static int GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    int value = 0;
    if (!LoadValue(tuple, i, value)) ThrowFieldNotSet("Integer");
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, int value) { StoreValue(tuple, i, value); }
  // The text of the value under the format (one integer conversion: d, i, o,
  // u, x or X with flags, width, precision and an optional "l" or "ll") into
  // the buffer, terminated; returns the buffer. Throws EXPRESSION_COULD_NOT_WRITE
  // when the format is refused, gives no text or the text and its terminator
  // do not fit.
  static char* ToString(char* buffer, unsigned int size, int value, const char* format);
  static std::string ToString(int value, const char* format);
  // Blanks, a sign, blanks, decimal digits, blanks; in range. False otherwise.
  static bool FromString(int& value, const char* text);
  // Throws EXPRESSION_INVALID_VALUE for an empty or refused text.
  static int FromString(const std::string& text);

 private:
  int m_default = 0;
};

// ---- Long: a signed 64-bit value; text "%lld"; an "L" suffix is accepted.
class QZ_SYSTEM_EXPORT CpxTupleField_Long : public CpxTupleFieldFixedSize<int64_t> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Long)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, long long& value) {
    int64_t v = 0;
    if (!LoadValue(tuple, i, v)) return false;
    value = v;
    return true;
  }
  static long long GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    int64_t value = 0;
    if (!LoadValue(tuple, i, value)) ThrowFieldNotSet("Long");
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, long long value) {
    StoreValue(tuple, i, static_cast<int64_t>(value));
  }
  // As the integer's.
  static char* ToString(char* buffer, unsigned int size, long long value, const char* format);
  static std::string ToString(long long value, const char* format);
  static bool FromString(long long& value, const char* text);
  static long long FromString(const std::string& text);

 private:
  long long m_default = 0;
};

// ---- Float: an IEEE 754 double. Its standard text is the scaled form
// ("%17.16le"): fixed notation for magnitudes above 1e-8 up to 1e16, else
// exponential; a text that would not read back as the same double gets the
// shortest digits that do, and infinities and NaN are "1.#INF00", "-1.#INF00",
// "1.#IND00" and "-1.#IND00", which the reader accepts.
class QZ_SYSTEM_EXPORT CpxTupleField_Float : public CpxTupleFieldFixedSize<double> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Float)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, double& value) {
    return LoadValue(tuple, i, value);
  }
  static double GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    double value = 0;
    if (!LoadValue(tuple, i, value)) ThrowFieldNotSet("Float");
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, double value) { StoreValue(tuple, i, value); }
  // "%17.16le": the scaled form. Another format with "%": one floating
  // conversion (f, F, e, E, g or G with flags, width, precision and an
  // optional "l" or "L"). A format without "%": a number picture
  // (NumberToString). Throws EXPRESSION_COULD_NOT_WRITE as the integer's does.
  static char* ToString(char* buffer, unsigned int size, double value, const char* format);
  static std::string ToString(double value, const char* format);
  // Blanks, then "1.#INF00", "-1.#INF00", "1.#IND00", "-1.#IND00" or a decimal
  // number, then blanks; an overflow is refused, an underflow reads as 0.
  static bool FromString(double& value, const char* text);
  static double FromString(const std::string& text);
  // From now on, two values within |tolerance| x |first| compare equal.
  static void SetEpsilon(double tolerance);
  // Whether SetEpsilon was called: float values then compare equal without
  // being the same number.
  static bool HasEpsilon() { return m_has_epsilon.load(std::memory_order_acquire); }

 private:
  static std::atomic<double> m_epsilon;
  static std::atomic<bool> m_has_epsilon;
  double m_default = 0;
};

// The scaled form of x into the buffer (see CpxTupleField_Float); returns it.
QZ_SYSTEM_EXPORT char* ScaledFloat(double x, char* buffer, unsigned int size);

// ---- Boolean: one byte, 1 for true; any other byte reads as false.
class QZ_SYSTEM_EXPORT CpxTupleField_Boolean : public CpxTupleFieldFixedSize<unsigned char> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Boolean)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, bool& value) {
    unsigned char byte = 0;
    if (!LoadValue(tuple, i, byte)) return false;
    value = byte == 1;
    return true;
  }
  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    unsigned char byte = 0;
    if (!LoadValue(tuple, i, byte)) ThrowFieldNotSet("Boolean");
    return byte == 1;
  }
  static bool GetValueWithDefault(PtrView<const CpxTuple> tuple, unsigned int i, bool fallback) {
    bool value = fallback;
    GetValue(tuple, i, value);
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, bool value) {
    StoreValue(tuple, i, static_cast<unsigned char>(value ? 1 : 0));
  }
  // Non-zero is true.
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, int value) { SetValue(tuple, i, value != 0); }
  // "true" or "false"; the format only appears in the failure message.
  static char* ToString(char* buffer, unsigned int size, bool value, const char* format);
  static std::string ToString(bool value, const char* format);
  // true/yes/on/1 or false/no/off/0 in any case, blanks around.
  static bool FromString(bool& value, const char* text);
  static bool FromString(const std::string& text);

 private:
  bool m_default = false;
};

// ---- Time: microseconds since the epoch. Its text follows the field's
// "Format" parameter (a time mask, qz_time.h), taken the first time it is
// needed; without one, the plain decimal count.
class QZ_SYSTEM_EXPORT CpxTupleField_Time : public CpxTupleFieldFixedSize<int64_t> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Time)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, long long& value) {
    int64_t v = 0;
    if (!LoadValue(tuple, i, v)) return false;
    value = v;
    return true;
  }
  static long long GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    int64_t value = 0;
    if (!LoadValue(tuple, i, value)) ThrowFieldNotSet("Time");
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, long long value) {
    StoreValue(tuple, i, static_cast<int64_t>(value));
  }
  // An empty or null format gives the decimal count; otherwise the mask in the
  // named zone (null or empty: local time). The empty text when the mask
  // cannot show the value.
  static std::string ToString(long long value, const char* format, const char* timeZone);
  // Blanks around the text are ignored; a text of blanks alone logs "Zero
  // length value is invalid." (while the time error counter allows) and gives
  // false, as does a text the mask does not read.
  static bool FromString(long long& value, const char* text, const char* format, const char* timeZone);
  // Throws EXPRESSION_INVALID_CONVERSION_VALUE ("value", "format", "tz").
  static long long FromString(const std::string& text, const std::string& format, const std::string& timeZone);

 protected:
  // The "Format" parameter as first taken (empty without one).
  const std::string& GetTimeFormatW() const;

 private:
  long long m_default = 0;
  mutable std::string m_format;
  mutable std::atomic<bool> m_format_taken{false};
  mutable SpinLock m_format_lock;
};

// ---- Day-to-second interval: microseconds; text "+D HH:MM:SS[.ffffff]".
class QZ_SYSTEM_EXPORT CpxTupleField_IntervalD2S : public CpxTupleFieldFixedSize<int64_t> {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_IntervalD2S)

  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, long long& value) {
    int64_t v = 0;
    if (!LoadValue(tuple, i, v)) return false;
    value = v;
    return true;
  }
  static long long GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
    int64_t value = 0;
    if (!LoadValue(tuple, i, value)) ThrowFieldNotSet("IntervalD2S");
    return value;
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, long long value) {
    StoreValue(tuple, i, static_cast<int64_t>(value));
  }
  static std::string ToString(long long value);
  // An empty (or null) text logs EXPRESSION_INVALID_VALUE and gives false; a
  // text without blank, ":" and "." is a decimal count of microseconds.
  static bool FromString(long long& value, const char* text);
  // Throws "Invalid interval D2S string: {interval_str}".
  static long long FromString(const std::string& text);

  // The default value as interval text.
  std::string GetInterval() const;
  // The same, made on the first call and kept.
  const std::string& GetString() const;
  // As SetDefaultValue.
  void SetIntervalValue(PtrView<CpxTuple> tuple, unsigned int i) const { SetDefaultValue(tuple, i); }

 private:
  long long m_default = 0;
  mutable std::string m_default_text;
  mutable std::atomic<bool> m_default_text_made{false};
  mutable SpinLock m_default_text_lock;
};

// ---- The variable-length types: the body value is the tuple value (string,
// blob) or its text (XML), with a u32 length prefix L that counts itself. A
// received L below the type's minimum or beyond the bytes left is refused
// before anything is read.

class QZ_SYSTEM_EXPORT CpxTupleField_String : public CpxTupleField {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_String)

  unsigned int GetTupleFieldMinimumSize() const override { return 5; }
  unsigned int GetTupleFieldSize(const unsigned char* value) const override { return LoadPrefix(value, false); }
  unsigned int GetTupleFieldSerializeSize(const unsigned char* value) const override {
    return LoadPrefix(value, false);
  }
  unsigned int SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                   const unsigned char* value) const override;
  FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available, bool swap) const override;
  FieldSizeInfo DeserializeTupleField(const unsigned char* data, unsigned int available,
                                      RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                      bool swap) const override;
  unsigned int FixupTupleBufferValue(unsigned char* value, unsigned int available, bool swap) const override;

  // L - 5, without checking the terminator.
  static unsigned int GetBytesLength(PtrView<const CpxTuple> tuple, unsigned int i);
  // False for a null field; a value whose last byte is not 0 throws
  // EXPRESSION_STRING_DOES_NOT_END_WITH_NULL. The text lives in the tuple.
  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, const char*& text, unsigned int& length);
  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, const char*& text);
  static const char* GetValue(PtrView<const CpxTuple> tuple, unsigned int i);
  // A value for `length` text bytes (L written); returns the text's address
  // for the caller to fill, terminator included. `prefix` receives the
  // prefix's address (unaligned: write it only through SetBytesLength).
  static char* AllocateValue(PtrView<CpxTuple> tuple, unsigned int i, unsigned int length, unsigned int** prefix);
  static void SetBytesLength(unsigned int* prefix, unsigned int length) {
    StoreUnaligned<uint32_t>(prefix, length + 5);
  }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, const char* text, unsigned int length);
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, const char* text);
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, const std::string& text);
  // Characters start to end - 1 of a UTF-8 text (start below 0 counts as 0,
  // end beyond the text as its end). False, field unchanged, for a text that
  // is not valid UTF-8.
  static bool SetUTF8SubString(PtrView<CpxTuple> tuple, unsigned int i, const char* text, int start, int end);

  std::string GetDefaultValue() const { return m_default; }

 private:
  std::string m_default;
};

class QZ_SYSTEM_EXPORT CpxTupleField_Blob : public CpxTupleField {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Blob)

  unsigned int GetTupleFieldMinimumSize() const override { return 4; }
  unsigned int GetTupleFieldSize(const unsigned char* value) const override { return LoadPrefix(value, false); }
  unsigned int GetTupleFieldSerializeSize(const unsigned char* value) const override {
    return LoadPrefix(value, false);
  }
  unsigned int SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                   const unsigned char* value) const override;
  FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available, bool swap) const override;
  FieldSizeInfo DeserializeTupleField(const unsigned char* data, unsigned int available,
                                      RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                      bool swap) const override;
  unsigned int FixupTupleBufferValue(unsigned char* value, unsigned int available, bool swap) const override;

  // L - 4; a null field throws.
  static unsigned int GetSize(PtrView<const CpxTuple> tuple, unsigned int i);
  // The bytes as a range into the tuple (valid until the value changes).
  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, RawBuffer<unsigned char, unsigned int>& value);
  static RawBuffer<unsigned char, unsigned int> GetValue(PtrView<const CpxTuple> tuple, unsigned int i);
  // Room for `size` data bytes (L written); returns the data's address.
  // `prefix`: as for the string.
  static unsigned char* AllocateValue(PtrView<CpxTuple> tuple, unsigned int i, unsigned int size,
                                      unsigned int** prefix);
  static void SetSize(unsigned int* prefix, unsigned int size) { StoreUnaligned<uint32_t>(prefix, size + 4); }
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, const unsigned char* data, unsigned int size);
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, const RawBuffer<unsigned char, unsigned int>& value);

  // Upper-case hexadecimal, two digits a byte.
  static unsigned int ToHexStringBufSize(const RawBuffer<unsigned char, unsigned int>& value) {
    return 2 * value.m_size + 1;
  }
  // Throws QZ_GENERIC_BUFFER_IS_TOO_SMALL when `room` is below 2 x size + 1.
  static unsigned int ToHexString(char* out, unsigned int room, const RawBuffer<unsigned char, unsigned int>& value);
  static std::string ToHexString(const RawBuffer<unsigned char, unsigned int>& value);
  static unsigned int FromHexStringBufSize(const char* text);
  // Decodes after the range's size (room: capacity - size) and grows the size.
  static void FromHexString(RawBuffer<unsigned char, unsigned int>& value, const char* text);
  static unsigned int ToBase64StringBufSize(const RawBuffer<unsigned char, unsigned int>& value) {
    return 4 * value.m_size / 3 + 5;
  }
  static unsigned int ToBase64String(char* out, unsigned int room,
                                     const RawBuffer<unsigned char, unsigned int>& value);
  static std::string ToBase64String(const RawBuffer<unsigned char, unsigned int>& value);
  static unsigned int FromBase64StringBufSize(const char* text);
  static void FromBase64String(RawBuffer<unsigned char, unsigned int>& value, const char* text);
  // Decodes the text straight into a new value of field i; returns the range
  // (data, decoded bytes, room). A text that does not decode clears the field
  // and throws.
  static RawBuffer<unsigned char, unsigned int> AllocateFromBase64String(PtrView<CpxTuple> tuple, unsigned int i,
                                                                         const char* text, unsigned int length);

 private:
  WritableRawBuffer<unsigned char, unsigned int> m_default;
};

class QZ_SYSTEM_EXPORT CpxTupleField_Xml : public CpxTupleField {
  QZ_CPX_FIELD_MEMBERS_(CpxTupleField_Xml)

  static constexpr unsigned int kHandleSize = sizeof(xmlDoc*);

  unsigned int GetTupleFieldMinimumSize() const override { return kHandleSize; }
  unsigned int GetTupleFieldSize(const unsigned char*) const override { return kHandleSize; }
  // The document's text length + 4; 4 when the text cannot be written.
  unsigned int GetTupleFieldSerializeSize(const unsigned char* value) const override;
  unsigned int SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                   const unsigned char* value) const override;
  FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available, bool swap) const override;
  // A text that does not parse is logged and gives a null document.
  FieldSizeInfo DeserializeTupleField(const unsigned char* data, unsigned int available,
                                      RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                      bool swap) const override;
  // Always throws: an XML value is read through DeserializeTupleField.
  unsigned int FixupTupleBufferValue(unsigned char* value, unsigned int available, bool swap) const override;
  bool IsDynamicallyAllocatedField() const override { return true; }
  void InitializeDynamicallyAllocatedField(unsigned char* value) const override;
  void DuplicateDynamicallyAllocatedField(const unsigned char* source, unsigned char* target) const override;
  void DestroyDynamicallyAllocatedField(unsigned char* value) const override;

  // The forest borrows the tuple's document; false for a null field.
  static bool GetValue(PtrView<const CpxTuple> tuple, unsigned int i, XmlDomForest& forest);
  // Moves the forest's document (a copy when the forest only borrows it) into
  // the tuple; the forest is left empty. An empty forest stores a null document.
  static void SetValue(PtrView<CpxTuple> tuple, unsigned int i, XmlDomForest& forest);
  // The top nodes as UTF-8 text, no declaration, no indentation.
  static std::string ToString(const XmlDomForest& forest);
  static void ToString(std::string& out, const XmlDomForest& forest);
  // Appends.
  static void ToString(WritableRawBuffer<unsigned char, unsigned int>& out, const XmlDomForest& forest);
  // An empty text leaves the forest empty; text that does not parse throws.
  static void FromString(XmlDomForest& forest, const char* text);

 private:
  XmlDomForest m_default;
};

#undef QZ_CPX_FIELD_MEMBERS_

}  // namespace qz

#endif
