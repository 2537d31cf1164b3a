#ifndef QZ_SYSTEM_CPX_TUPLE_DESCRIPTOR_H
#define QZ_SYSTEM_CPX_TUPLE_DESCRIPTOR_H

// The tuple descriptor: the schema of a stream, a name and an ordered list of
// named, typed fields (cpx_tuple_field.h). Every tuple holds a counted pointer
// to its descriptor and reads its layout from it. A descriptor is also a
// control message (magic 0x67676767) whose body is its own XML text, the
// "TupleDescriptor" element, so it travels on a stream ahead of its tuples.
//
// Field names are unique without regard to ASCII case; look-ups by name go
// through an ordered index that ignores case.
//
// Threads: the count is atomic from construction on. A descriptor is built
// (fields added, set or read) by one thread and then only read; once built,
// every const operation, CreateDefaultTuple and CreateRandomTuple may run on
// several threads at once. Failures are logged at level Error and thrown as
// qz::ExceptionType.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple_field.h"
#include "qz_system/qz_alias.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

class CpxTuple;

// Reading a descriptor's fields: the element must be a "Field"; its required
// xsi:type and "Name" (which may be empty) are read and the field is made by
// the parent descriptor's CreateTupleField.
template <>
struct XmlTypedObjectsList_Traits<CpxTupleField, CpxTupleDescriptor, XmlPtrObject> {
  static Ptr<CpxTupleField> CreateObject(XmlReaderContext& context, CpxTupleDescriptor* parent,
                                         unsigned int /*counter*/) {
    context.EnsureStartElement(CpxTupleField::GetElementName());
    const XmlQName type = context.ReadRequiredXsiType();
    const XmlQName nameAttribute(CpxTupleField::GetNameAttribute(), std::string(), std::string());
    const std::string name = context.HasAttribute(nameAttribute) ? context.ReadAttribute(nameAttribute, std::string())
                                                                 : context.ReadRequiredAttribute(nameAttribute);
    return CpxTupleField::CreateFromFactory(name, Alias<CpxTupleDescriptor>(parent), type);
  }
};

using CpxTupleFieldList = XmlTypedObjectsList<CpxTupleField, CpxTupleDescriptor, XmlPtrObject,
                                              XmlTypedObjectsList_Traits<CpxTupleField, CpxTupleDescriptor, XmlPtrObject>>;

class QZ_SYSTEM_EXPORT CpxTupleDescriptor : public ControlMessage, public AliasTarget {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x67676767u;
  // How the named lists that hold descriptors compare their names: without
  // regard to ASCII case.
  using NameTraitsType = XmlCisNameTraits;

  // The parent is accepted and not kept: a descriptor has no parent.
  explicit CpxTupleDescriptor(const std::string& name = std::string(),
                              const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Deep: every field is copied (Copy) and re-parented to the new descriptor.
  CpxTupleDescriptor(const CpxTupleDescriptor& other);
  // Shallow: the same field objects (their parent links keep pointing at the
  // source), the same default tuple and cached minimum size.
  CpxTupleDescriptor& operator=(const CpxTupleDescriptor& other);

  // ---- The message side
  // The count is always atomic: nothing to switch.
  void MakeThreadSafe() override;
  void MakeThreadUnSafe() override;
  // A deep copy (the argument has no effect).
  Ptr<Message> Copy(unsigned int n) const override;
  bool ProcessMessage(MessageProcessor* processor) override;
  // The body is the XML text alone (no indentation, no terminator).
  using Message::SerializeBody;
  void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                     unsigned int size) const override;
  unsigned int GetRequiredBufferSize() const override;
  // Reads the element from exactly `size` bytes; nothing may follow it.
  // Fields read are added to those present.
  void DeserializeBody(const unsigned char* data, unsigned int size) override;
  PtrView<const ControlMessage> GetControlMessage() const override;
  unsigned int GetMagicNumber() const override { return MAGIC_NUMBER; }
  // A descriptor (of any descriptor class) that Compare finds equal.
  bool EquivalentTo(PtrView<const Message> other) const override;
  MessageType GetMessageType() const override { return MessageType_TupleDescriptor; }

  // A new field of the type from the field factory, with this descriptor as
  // its parent; not added. Throws "Can not create tuple field '{Name}' of type
  // '{Type}' in tuple descriptor '{TdName}'." for an unregistered type.
  virtual Ptr<CpxTupleField> CreateTupleField(const std::string& name, const XmlQName& type);

  // ---- Name and fields
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  const CpxTupleFieldList& GetConstFields() const { return m_fields; }
  // Shares the list's field objects (their parent links stay as they are).
  void SetFields(const CpxTupleFieldList& fields);
  // Appends the field; a name already present (ignoring case) throws
  // "Duplicate object: ...". The field's parent link is not touched.
  void AddTupleField(PtrView<CpxTupleField> field);

  unsigned int GetFieldsNumber() const { return m_fields.GetSize(); }
  // Throw "index out of range" (value "index").
  PtrView<CpxTupleField> GetTupleFieldObject(unsigned int position) const;
  const std::string& GetFieldNameByPos(unsigned int position) const;
  // Throws "can't find named object" (value "name").
  unsigned int GetTupleFieldObjectPos(const std::string& name) const;
  // False, with position 0, for an unknown name.
  bool FindTupleFieldObjectPos(const std::string& name, unsigned int& position) const;
  // Null for an unknown name.
  PtrView<CpxTupleField> FindFieldByName(const std::string& name) const;
  // The same answers by a scan in position order; a miss leaves `position`.
  bool FindTupleFieldObjectPosCaseInsensitive(const std::string& name, unsigned int& position) const;
  Ptr<CpxTupleField> FindFieldByNameCaseInsensitive(const std::string& name) const;

  // 0 for the same field types in the same order (names are not compared);
  // +1 with fewer fields, -1 with more; else the first field Compare that is
  // not 0.
  int Compare(PtrView<const CpxTupleDescriptor> other) const;

  // The minimum size of a tuple's field values (the sum of the fields'
  // minimum sizes): cached / computed afresh.
  unsigned int GetTupleMinimumSize() const;
  unsigned int CalculateTupleMinimumSize() const;

  // Ascending positions of the fields whose values own a resource (XML).
  bool HasDynamicFields() const { return !m_dynamic_fields.empty(); }
  const std::vector<uint32_t>& GetDynamicFieldList() const { return m_dynamic_fields; }

  // For the tuple code's inner loops: each field object with its fixed size
  // (CpxTupleField::GetFixedSize) and its length-prefix rule
  // (GetPrefixedMinimumSize, IsPrefixedValueTerminated), by position, without
  // a range check (i < GetFieldsNumber()). Valid while the fields do not change.
  struct FieldCacheItem {
    const CpxTupleField* m_field;
    unsigned int m_fixed_size;
    unsigned int m_prefixed_minimum;
    bool m_prefixed_terminated;
  };
  const FieldCacheItem* GetFieldCache() const { return m_field_cache.data(); }
  const CpxTupleField* GetFieldAt(unsigned int i) const { return m_field_cache[i].m_field; }
  unsigned int GetFixedFieldSize(unsigned int i) const { return m_field_cache[i].m_fixed_size; }

  // True when every field is a plain fixed-size number or a length-prefixed
  // value (no XML, no type of unknown layout): the single-copy body reader
  // can then check the values from the cache alone.
  bool HasPlainBodyLayout() const { return m_plain_body_layout; }
  // With a plain body layout, the body whose fields are all present and whose
  // length-prefixed values are as short as they can be: the index of a tuple
  // holding it (item i: 4n + the offset of field i's value in the value
  // region), its length-prefixed values in field order, and the size of its
  // value region. Empty and 0 without a plain body layout.
  struct PlainPrefixedValue {
    unsigned int m_field;
    unsigned int m_offset;   // in the value region
    unsigned int m_minimum;  // GetPrefixedMinimumSize
    bool m_terminated;       // IsPrefixedValueTerminated
  };
  const std::vector<uint32_t>& GetPlainIndex() const { return m_plain_index; }
  const std::vector<PlainPrefixedValue>& GetPlainPrefixedValues() const { return m_plain_prefixed; }
  unsigned int GetPlainValuesSize() const { return m_plain_values_size; }

  // A new writable tuple holding every field's default value, copied from a
  // tuple built once on a private copy of this descriptor (so the descriptor
  // and that tuple never hold each other). The argument has no effect.
  Ptr<CpxTuple> CreateDefaultTuple(unsigned int n = 0) const;
  // A new writable tuple on this descriptor with a random value in every field.
  Ptr<CpxTuple> CreateRandomTuple() const;

  // "TupleDescriptor" in the CPX namespace; "Name".
  static XmlQName GetElementName();
  static std::string GetNameAttribute() { return "Name"; }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // Clears the parent link of every field still alive elsewhere.
  ~CpxTupleDescriptor() override;

 protected:
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

  // Also refreshes the field cache and the body plan; called after every
  // change of the fields.
  void UpdateDynamicFieldList();

 private:
  std::string m_name;
  CpxTupleFieldList m_fields;
  std::vector<uint32_t> m_dynamic_fields;
  // The field objects (held by m_fields) by position.
  std::vector<FieldCacheItem> m_field_cache;
  // The plain body layout and its plan, refreshed with the field cache.
  bool m_plain_body_layout = true;
  std::vector<uint32_t> m_plain_index;
  std::vector<PlainPrefixedValue> m_plain_prefixed;
  unsigned int m_plain_values_size = 0;
  // Made by the first CreateDefaultTuple, under m_default_lock.
  mutable Ptr<CpxTuple> m_default_tuple;
  mutable SpinLock m_default_lock;
  // 0: not computed yet.
  mutable std::atomic<unsigned int> m_min_tuple_size{0};
};

// A descriptor that also records, for each of its fields, the position of the
// field it stands for in another descriptor (0xFFFFFFFF: none). The map is not
// part of the body or the XML form: sent on a stream, it arrives as a plain
// descriptor. It is stored locally through SerializeMap and DeserializeMap.
class QZ_SYSTEM_EXPORT CpxTupleDescriptor_Mapped : public CpxTupleDescriptor {
 public:
  static constexpr uint32_t NO_FIELD = 0xFFFFFFFFu;

  CpxTupleDescriptor_Mapped();
  // A deep copy of the descriptor with the given map.
  CpxTupleDescriptor_Mapped(const CpxTupleDescriptor& descriptor, const std::vector<uint32_t>& map);
  CpxTupleDescriptor_Mapped(const CpxTupleDescriptor_Mapped& other);
  // The base's shallow assignment, then the map.
  CpxTupleDescriptor_Mapped& operator=(const CpxTupleDescriptor_Mapped& other);

  Ptr<Message> Copy(unsigned int n) const override;
  MessageType GetMessageType() const override { return MessageType_MappedTupleDescriptor; }

  const std::vector<uint32_t>& GetFieldMap() const { return m_map; }
  void SetFieldMap(const std::vector<uint32_t>& map) { m_map = map; }

  // The map's stored form: a count, then the entries, each an unsigned 32-bit
  // number in the host's byte order.
  unsigned int GetRequiredMapBufferSize() const { return 4 + 4 * static_cast<unsigned int>(m_map.size()); }
  // Throws "Invalid field map length buffer." (map_length) when `size` bytes
  // do not hold the map; what fitted before stays written.
  void SerializeMap(unsigned char* data, unsigned int size) const;
  // Replaces the map; returns the bytes consumed. Throws "Invalid field map
  // length restored from persistent storage." under 4 bytes, and the same text
  // without the full stop when the entries are cut short (map_length: bytes left).
  unsigned int DeserializeMap(const unsigned char* data, unsigned int size);

 private:
  std::vector<uint32_t> m_map;
};

}  // namespace qz

#endif
