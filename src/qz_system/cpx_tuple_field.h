#ifndef QZ_SYSTEM_CPX_TUPLE_FIELD_H
#define QZ_SYSTEM_CPX_TUPLE_FIELD_H

// The field object: one per field of a tuple descriptor, of a class per field
// type (cpx_tuple_descriptor_fields.h). It carries the field's name, its type,
// named configuration parameters and an optional default value, reads and
// writes its "Field" element, and does every operation that depends on the
// type: sizes, the value in the tuple binary body, the fix-up of a received
// value, comparison, text, default and random values. No code outside the
// field classes looks at a field's type.
//
// Also the field factory, keyed by the type's qualified name; the nine field
// classes register themselves in it at start-up.
//
// Threads: a field is built once (while its descriptor is built) and then
// shared read-only; every value operation is const and touches only the
// tuple it is given. The count is atomic. Failures are logged at level Error
// and thrown as qz::ExceptionType.

#include <cstdint>
#include <map>
#include <string>

#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"

namespace qz {

class CpxTuple;
class CpxTupleDescriptor;
class CpxTupleField;

// The field factory: type name -> constructor (field name, parent, type name).
using CpxTupleFieldFactory = Factory_3<CpxTupleField, XmlQName, const std::string&, const Alias<CpxTupleDescriptor>&,
                                       const XmlQName&, NoOpMutex>;

template <>
struct FactoryOf<CpxTupleField, XmlQName> {
  using type = CpxTupleFieldFactory;
};

class QZ_SYSTEM_EXPORT CpxTupleField : public XmlTypedObject<CpxTupleField, CpxTupleDescriptor, XmlPtrObject,
                                                             XsdNameTraits> {
  using Typed = XmlTypedObject<CpxTupleField, CpxTupleDescriptor, XmlPtrObject, XsdNameTraits>;

 public:
  // The sizes of one value: in the body (what a reader consumes, padding
  // excluded) and in the tuple's value buffer. A zero member means no value
  // could be measured.
  struct FieldSizeInfo {
    FieldSizeInfo() = default;
    FieldSizeInfo(uint32_t serializedSize, uint32_t tupleSize)
        : m_serialized_size(serializedSize), m_tuple_size(tupleSize) {}
    uint32_t m_serialized_size = 0;
    uint32_t m_tuple_size = 0;
  };

  // The type is left empty (all three parts).
  CpxTupleField(const std::string& name, const Alias<CpxTupleDescriptor>& parent);
  CpxTupleField(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type);
  // Name, type, default flag and parameters; the parent, comment and source
  // position are left empty.
  CpxTupleField(const CpxTupleField& other);
  // Everything, the parent link included.
  CpxTupleField& operator=(const CpxTupleField& other);

  // "Field", "Params", "Param", "Value" in the CPX namespace; a new name each call.
  static XmlQName GetElementName();
  static XmlQName GetParamsListName();
  static XmlQName GetParamName();
  static XmlQName GetDefaultValueName();

  // A new field of the type, made by the parent's CreateTupleField (which
  // throws "Can not create tuple field ..." for an unregistered type). Throws
  // "parent object is not set" without a parent.
  static Ptr<CpxTupleField> CreateFromFactory(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                              const XmlQName& type);

  // ---- Parameters: names compared byte for byte.
  // False, `value` untouched, for an absent name.
  virtual bool GetConfigParam(const std::string& name, ValueType& value) const;
  // Sets or replaces.
  virtual void SetConfigParam(const std::string& name, const ValueType& value);

  // The order of the two type names (namespace, then local name, unsigned
  // bytes): +1 when this field's type sorts first, -1 when after, 0 for the
  // same type. Names, parameters and defaults take no part.
  virtual int Compare(PtrView<const CpxTupleField> other) const;

  virtual bool HasDefaultValue() const { return m_has_default; }
  // False keeps the default value but stops writing and applying it.
  virtual void SetHasDefaultValue(bool value) { m_has_default = value; }

  // The code of the type name; the field classes return their constant.
  virtual _QZ_TYPES GetTypeCode() const;

  // A new field of the same class made by its copy constructor.
  virtual Ptr<CpxTupleField> Copy() const = 0;

  // ---- Values. `i`, `j`: field positions below the tuple's field count.

  // Field i of `first` against field j of `second` (both present, else
  // EXPRESSION_FIELD_NOT_SET, the first checked first): negative, 0 or positive.
  virtual int CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                           unsigned int j) const = 0;
  // Stores the default value when the default flag is set; else nothing.
  virtual void SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const = 0;
  virtual void SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const = 0;
  // The value's standard text; a null field throws EXPRESSION_FIELD_NOT_SET.
  virtual std::string GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const = 0;
  // Sets the value from text; a null text clears the field. A text the type
  // refuses throws and leaves the field as it was.
  virtual void SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const = 0;

  // ---- Sizes and the binary body (the value formats are cpx_tuple.h's).
  virtual unsigned int GetTupleFieldMinimumSize() const { return 0; }
  // The value's size as the tuple holds it / as the body holds it.
  virtual unsigned int GetTupleFieldSize(const unsigned char* value) const = 0;
  virtual unsigned int GetTupleFieldSerializeSize(const unsigned char* value) const = 0;
  // Writes the body form of `value` at buffer data + position (the caller made
  // room for GetTupleFieldSerializeSize bytes); returns its size.
  virtual unsigned int SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                           const unsigned char* value) const;
  // Measures a received value from the `available` bytes at `data` (numbers
  // reversed when `swap`); throws EXPRESSION_BAD_FIELD_SIZE when they do not
  // hold one.
  virtual FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available,
                                               bool swap) const = 0;
  // Writes a received value into the tuple's buffer at `position` (its size
  // is the room); returns its sizes. Throws EXPRESSION_BAD_FIELD_SIZE when the
  // input or the room is too short.
  virtual FieldSizeInfo DeserializeTupleField(const unsigned char* data, unsigned int available,
                                              RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                              bool swap) const;
  // Checks, and reverses in place when `swap`, a value that already lies in a
  // tuple's buffer with `available` bytes up to the buffer's end; returns its
  // size. Throws as the deserialisation does.
  virtual unsigned int FixupTupleBufferValue(unsigned char* value, unsigned int available, bool swap) const;

  // The size of every value when the type is a plain fixed-size number whose
  // body form is its tuple form and whose fix-up only reverses its bytes
  // (integer, long, float, boolean, time, interval); 0 for the other types.
  // The tuple readers and writers use it to skip the calls for such values.
  unsigned int GetFixedSize() const { return m_fixed_size; }
  // For a value that is a u32 length L counting the whole value, then L - 4
  // bytes (string, blob): the smallest valid L, and whether the last byte must
  // be zero; 0 and false for the other types. The single-copy tuple reader
  // checks such values itself; its checks are those of FixupTupleBufferValue.
  unsigned int GetPrefixedMinimumSize() const { return m_prefixed_minimum; }
  bool IsPrefixedValueTerminated() const { return m_prefixed_terminated; }

  // ---- Values that own a resource (XML documents): the tuple creates,
  // duplicates and destroys them through these. Nothing for the other types.
  virtual bool IsDynamicallyAllocatedField() const { return false; }
  virtual void InitializeDynamicallyAllocatedField(unsigned char* value) const;
  virtual void DuplicateDynamicallyAllocatedField(const unsigned char* source, unsigned char* target) const;
  virtual void DestroyDynamicallyAllocatedField(unsigned char* value) const;

  // ---- The default-value element "Value".
  // Requires the start element, reads its content into the default (a text
  // the type refuses throws before anything is stored), requires the end
  // element and moves to the next element.
  virtual void ReadDefaultValue(XmlReaderContext& context);
  // Nothing without a default.
  virtual void WriteDefaultValue(XmlWriterContext& context) const;
  virtual void DoReadDefaultValue(XmlReaderContext& context) = 0;
  virtual void DoWriteDefaultValue(XmlWriterContext& context) const = 0;

 protected:
  ~CpxTupleField() override;

  // The required "Name" (present; the empty name is allowed), checked, then stored.
  void DoReadAttributes(XmlReaderContext& context) override;
  // Parameters, then the default value; anything else is left for the end check.
  void DoReadContent(XmlReaderContext& context) override;
  // "Name" (also when empty), then xsi:type.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // "Params" when there are parameters, then "Value" when there is a default.
  void DoWriteContent(XmlWriterContext& context) const override;

  // For the field classes: the shared size failure, EXPRESSION_BAD_FIELD_SIZE
  // with "type", "actual_size" and "expected_size".
  [[noreturn]] void ThrowBadSize(const char* type, unsigned int actual, unsigned int expected) const;
  // The same with "serialized_size" (too few bytes received).
  [[noreturn]] void ThrowBadSerializedSize(const char* type, unsigned int actual, unsigned int expected) const;
  // The same with "tuple_size" and "tuple_position" (too little room).
  [[noreturn]] void ThrowBadTupleRoom(const char* type, unsigned int tupleSize, unsigned int position,
                                      unsigned int expected) const;

  // The body steps of a length-prefixed value (string, blob): the prefix is
  // checked against `minimum` and the bytes at hand before anything is read
  // through it. Failures as the three above, named `type`.
  static unsigned int SerializePrefixed(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                        const unsigned char* value);
  FieldSizeInfo PrefixedSizeInfo(const char* type, uint32_t minimum, const unsigned char* data,
                                 unsigned int available, bool swap) const;
  FieldSizeInfo DeserializePrefixed(const char* type, uint32_t minimum, const unsigned char* data,
                                    unsigned int available, RawBuffer<unsigned char, unsigned int>& buffer,
                                    unsigned int position, bool swap) const;
  // Swaps the prefix in place when asked; returns the value's size.
  uint32_t FixupPrefixed(const char* type, uint32_t minimum, unsigned char* value, unsigned int available,
                         bool swap) const;

  // Set by the fixed-size classes' constructors.
  unsigned int m_fixed_size = 0;
  // Set by the length-prefixed classes' constructors.
  unsigned int m_prefixed_minimum = 0;
  bool m_prefixed_terminated = false;

 private:
  bool m_has_default = false;
  std::map<std::string, std::string> m_params;
};

// EXPRESSION_FIELD_NOT_SET with "type"; for the field classes' accessors.
[[noreturn]] QZ_SYSTEM_EXPORT void ThrowFieldNotSet(const char* type);

}  // namespace qz

#endif
