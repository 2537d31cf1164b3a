#ifndef QZ_SYSTEM_CPX_TUPLE_H
#define QZ_SYSTEM_CPX_TUPLE_H

// Tuples: one event of a stream, a timestamp, a kind (positive or negative)
// and one value or null per field of its descriptor. CpxTuple is the abstract
// tuple message (everything that needs only read access to the values: the
// binary body, sizes, comparisons, text access); CpxTuple_Writable owns its
// values in one buffer and is what parsers and producers create. The other
// tuple classes are in cpx_tuple_kinds.h.
//
// The binary body, read by other libraries and processes (offsets from the
// body's start, n the descriptor's field count):
//   0   4           flags, big-endian: bit 0 negative, bits 8-10 k (each
//                   value padded to a multiple of 2^k), bit 15 numbers inside
//                   the values are in the byte order opposite to the reader's
//   4   8           timestamp, microseconds since the epoch, big-endian
//   12  ceil(n/8)   presence bitmap: field i is bit (i mod 8) of byte (i div 8)
//   ... the values of the present fields in field order, unaligned, numbers
//       in the writer's native order:
//       integer 4 bytes, long 8, float 8 (IEEE 754), time 8, interval 8,
//       boolean 1, string u32 L + text + NUL (L = text + 5),
//       blob u32 L + data (L = data + 4), XML u32 L + text (L = text + 4).
// The system writes k = 0 and bit 15 clear.
//
// Threads: a tuple is changed by one thread at a time and not read while it
// changes; call MakeThreadSafe before handing it to another thread. Failures
// are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class CsvWriterContext;

class QZ_SYSTEM_EXPORT CpxTuple : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x57575757u;  // "WWWW"
  // How CompareOneField places a null: after any value (0) or before it.
  enum NullCompare : int { NullCompare_NullLast = 0, NullCompare_NullFirst = 1 };

  // Positive; holds a reference to the descriptor while it lives.
  CpxTuple(PtrView<const CpxTupleDescriptor> descriptor, const int64_t& timestamp);
  CpxTuple(const CpxTuple& other);
  // Timestamp, descriptor and type.
  CpxTuple& operator=(const CpxTuple& other);
  ~CpxTuple() override;

  // ---- The message side
  bool ProcessMessage(MessageProcessor* processor) override;
  // Writes GetRequiredBufferSize() bytes at buffer data + offset.
  using Message::SerializeBody;
  void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                     unsigned int size) const override;
  // 12 + ceil(n/8) + GetAllFieldsSerializeSize().
  unsigned int GetRequiredBufferSize() const override;
  // The descriptor.
  PtrView<const ControlMessage> GetControlMessage() const override;
  unsigned int GetMagicNumber() const override { return MAGIC_NUMBER; }
  // A tuple of any class with an equivalent descriptor that Compare finds equal.
  bool EquivalentTo(PtrView<const Message> other) const override;
  TupleType GetTupleType() const override { return m_tuple_type; }
  // "Tuple" in the CPX namespace.
  XmlQName GetXmlElementName() const override;

  // ---- The tuple side (i: a field position below GetFieldsNumber())
  virtual void SetTupleType(TupleType type) { m_tuple_type = type; }
  virtual bool HasFieldValue(unsigned int i) const = 0;
  // The value's bytes as the tuple holds them (size: GetTupleFieldSize), or
  // null for a null field (size 0). Valid until the value changes.
  virtual const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const = 0;
  virtual const unsigned char* GetFieldValue(unsigned int i) const = 0;
  // The value's size in the body; 0 for a null field.
  virtual unsigned int GetFieldSerializeSize(unsigned int i) const = 0;
  // Room for a new value of field i, not initialised; the old value (an XML
  // document) is destroyed first.
  virtual unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) = 0;
  // Room for `size` more value bytes without reallocation.
  virtual void AllocateBuffer(unsigned int size) = 0;
  virtual void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) = 0;
  virtual void ClearFieldValue(unsigned int i) = 0;
  // The tuple whose values this one shows with its own kind.
  virtual PtrView<const CpxTuple> GetPositiveTuple() const { return PtrView<const CpxTuple>(this); }
  virtual unsigned int GetAllFieldsBufferSizeQuick() const { return GetAllFieldsBufferSize(); }
  virtual void RemoveAllFields() = 0;
  // Fewer fields +1, more -1; then field by field (nulls last), the first
  // difference.
  virtual int CompareFields(PtrView<const CpxTuple> other) const;
  // Later timestamps first (-1), then CompareIgnoreTimestamp.
  virtual int Compare(PtrView<const CpxTuple> other) const;
  // 1 for a tuple holding its own values; more for tuples over tuples.
  virtual unsigned int GetDepth() const = 0;

  // ---- Fields through the descriptor
  PtrView<const CpxTupleDescriptor> GetTD() const { return PtrView<const CpxTupleDescriptor>(m_descriptor); }
  unsigned int GetFieldsNumber() const { return m_fields_number; }
  const std::string& GetFieldNameByPos(unsigned int i) const { return m_descriptor->GetFieldNameByPos(i); }
  unsigned int GetTupleFieldObjectPos(const std::string& name) const {
    return m_descriptor->GetTupleFieldObjectPos(name);
  }
  PtrView<CpxTupleField> GetTupleFieldObject(unsigned int i) const { return m_descriptor->GetTupleFieldObject(i); }

  // The value's text (the field type's); a null field throws.
  std::string GetStringFieldValue(unsigned int i) const;
  // From text through the field type; a null text clears the field.
  void SetFieldValue(unsigned int i, const std::string& text);
  void SetFieldValue(unsigned int i, const char* text);
  void SetFieldValue(const std::string& name, const std::string& text);
  // Each field's default / random value, in field order.
  void WriteDefaultFields();
  void WriteRandomFields();

  // The sizes of the present values as the tuple holds them / in the body.
  unsigned int GetAllFieldsBufferSize() const;
  unsigned int GetAllFieldsSerializeSize() const;

  // The descriptors' Compare, then the kinds (negative first), then the fields.
  int CompareIgnoreTimestamp(PtrView<const CpxTuple> other) const;
  // The timestamps (later first), then the fields; descriptors and kinds not.
  int CompareFieldsAndTimestamp(PtrView<const CpxTuple> other) const;
  // Two nulls 0; a value against a null -1 under NullCompare_NullLast, 1
  // otherwise; two values through field i's CompareValue.
  static int CompareOneField(PtrView<const CpxTuple> a, unsigned int i, PtrView<const CpxTuple> b, unsigned int j,
                             NullCompare mode);

  // "Field" in the CPX namespace: the element of a value in the tuple's XML.
  static XmlQName GetTupleFieldName();
  // ---- Text forms (cpx_tuple_forms.h)
  // "Tuple" in the CPX namespace.
  static XmlQName GetElementName();
  // Adds the tuple's cells to the context's open row.
  virtual void WriteCsvContent(CsvWriterContext& context) const;
  // Bit i from HasFieldValue(i), for every field.
  void WriteFieldsStatus(const BitMask<unsigned char>& mask) const;

  // ---- Body parts
  // The flags word written: the tuple type.
  unsigned int SerializeFlags() const { return static_cast<unsigned int>(GetTupleType()); }
  // Writes the present values from `offset`; returns the bytes written.
  unsigned int SerializeFields(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset) const;
  // Sets the type from bit 0; gives bit 15 and bits 8-10.
  void DeserializeFlags(unsigned int flags, bool& swap, unsigned int& alignmentLog2);

 protected:
  // The XML element's hooks (cpx_tuple_forms.h).
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

  // The header of a body of `length` bytes (flags, timestamp, bitmap): sets
  // the type and the timestamp, checks the lengths. Returns the value region's
  // offset from the body start.
  unsigned int DeserializeHeader(const unsigned char* body, unsigned int length, bool& swap,
                                 unsigned int& alignmentLog2);

 private:
  Ptr<const CpxTupleDescriptor> m_descriptor;
  unsigned int m_fields_number;
  TupleType m_tuple_type = TupleType_Positive;
};

// The tuple that owns its values, all in one buffer: first n u32 offsets (the
// index; 0 for a null field), then the values as the tuple holds them. Setting
// a value appends it; replaced bytes stay unreferenced until RemoveAllFields.
class QZ_SYSTEM_EXPORT CpxTuple_Writable : public CpxTuple {
 public:
  using IndexItem = uint32_t;

  // A tuple and its buffer (room for max(sizeHint, the descriptor's minimum
  // tuple size) value bytes) in one allocation. The control message must be a
  // CpxTupleDescriptor.
  static Ptr<CpxTuple_Writable> Create(PtrView<const ControlMessage> descriptor, const int64_t& timestamp,
                                       unsigned int sizeHint);
  // A flat writable tuple on `descriptor` with the source's timestamp, kind
  // and values (a negative tuple gives its positive tuple's values, a cross
  // product its embedded tuples'). The descriptor must have the source's
  // field types at the same positions; fewer fields throw.
  static Ptr<CpxTuple> WritableCopy(PtrView<const CpxTuple> source, PtrView<const CpxTupleDescriptor> descriptor);

  // Room for max(sizeHint, minimum tuple size) value bytes. The control
  // message must be a CpxTupleDescriptor.
  CpxTuple_Writable(PtrView<const ControlMessage> descriptor, const int64_t& timestamp, unsigned int sizeHint = 0);
  // Adopts `block` (from the shared allocator, `capacity` bytes) as the
  // buffer when either is non-zero.
  CpxTuple_Writable(PtrView<const CpxTupleDescriptor> descriptor, const int64_t& timestamp, unsigned char* block,
                    unsigned int capacity);
  // The whole buffer, with copies of the XML documents.
  CpxTuple_Writable(const CpxTuple_Writable& other);
  CpxTuple_Writable& operator=(const CpxTuple_Writable&) = delete;
  ~CpxTuple_Writable() override;

  // A positive copy with the same values (room for max(sizeHint, used length)).
  Ptr<Message> Copy(unsigned int sizeHint) const override;
  // The base's body, read straight from the index.
  using Message::SerializeBody;
  void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                     unsigned int size) const override;
  unsigned int GetRequiredBufferSize() const override;
  // Reads a body into this tuple, which holds no values yet.
  void DeserializeBody(const unsigned char* data, unsigned int size) override;
  // DeserializeBody for a tuple of exactly this class (as Create makes it):
  // the type and the time are set without virtual calls.
  void DeserializeBodyExact(const unsigned char* data, unsigned int size);
  MessageType GetMessageType() const override { return MessageType_WritableTuple; }

  bool HasFieldValue(unsigned int i) const override { return GetIndexItem(i) != 0; }
  const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const override;
  const unsigned char* GetFieldValue(unsigned int i) const override {
    const IndexItem item = GetIndexItem(i);
    return item != 0 ? m_buffer.m_data + item : nullptr;
  }
  unsigned int GetFieldSerializeSize(unsigned int i) const override;
  unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) override;
  void AllocateBuffer(unsigned int size) override;
  using CpxTuple::SetFieldValue;
  void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) override;
  void ClearFieldValue(unsigned int i) override;
  // Used length minus the index: replaced values included.
  unsigned int GetAllFieldsBufferSizeQuick() const override {
    const unsigned int indexSize = GetIndexItemsSize();
    return m_buffer.m_size > indexSize ? m_buffer.m_size - indexSize : 0;
  }
  // Destroys the documents; keeps the capacity.
  void RemoveAllFields() override;
  unsigned int GetDepth() const override { return 1; }

  // Reads the value region of a body (R bytes at `values`).
  void DeserializeFields(const BitMask<const unsigned char>& presence, const unsigned char* values,
                         unsigned int length, bool swap, unsigned int n, unsigned int alignmentLog2);

  // ---- The buffer and its index
  const RawBuffer<unsigned char, unsigned int>& GetBuffer() const { return m_buffer; }
  IndexItem GetIndexItem(unsigned int i) const { return LoadUnaligned<IndexItem>(m_buffer.m_data + 4 * i); }
  static unsigned char* GetBufferFromIndexItem(IndexItem item, const RawBuffer<unsigned char, unsigned int>& buffer) {
    return buffer.m_data + item;
  }
  static bool IsIndexItemSet(IndexItem item) { return item != 0; }
  void ClearIndexItem(unsigned int i) { StoreUnaligned<IndexItem>(m_buffer.m_data + 4 * i, 0); }
  unsigned int GetIndexItemsSize() const { return 4 * GetFieldsNumber(); }
  static unsigned int GetIndexItemsSize(unsigned int n) { return 4 * n; }
  static unsigned int GetRequiredBufferSize(unsigned int n, unsigned int dataSize) { return 4 * n + dataSize; }
  // Room for the index, used length 4n, every item 0.
  void ClearIndexes();
  void InitializeAllDynamicFields();
  // From the values at the same offsets of `source`.
  void DuplicateAllDynamicFields(const RawBuffer<unsigned char, unsigned int>& source);
  void DestroyAllDynamicFields();

 private:
  // Capacity for `needed` bytes (largest of needed, 16, twice the old).
  void Reserve(uint64_t needed);
  void SetIndexItem(unsigned int i, IndexItem item) { StoreUnaligned<IndexItem>(m_buffer.m_data + 4 * i, item); }
  // The document of field i, when it is a present dynamic value.
  void DestroyDynamicValue(unsigned int i);
  // The usual body first (this host's order, no padding, every field
  // present, a plain layout), then the general reader. kExact: this object
  // is of exactly this class.
  template <bool kExact>
  void ReadBody(const unsigned char* data, unsigned int size);
  void ReadBodyInGeneral(const unsigned char* data, unsigned int size);
  void DeserializeFixedFields(const BitMask<const unsigned char>& presence, const unsigned char* values,
                              unsigned int length, bool swap, unsigned int n, unsigned int alignmentLog2);
  void DeserializeDynamicFields(const BitMask<const unsigned char>& presence, const unsigned char* values,
                                unsigned int length, bool swap, unsigned int n, unsigned int alignmentLog2);

  RawBuffer<unsigned char, unsigned int> m_buffer;
  // The buffer lies in the tuple's own block (Create): it is never freed or
  // reallocated on its own; growing moves the values to a block of their own.
  bool m_buffer_inline = false;
};

}  // namespace qz

#endif
