#ifndef QZ_SYSTEM_CPX_TUPLE_KINDS_H
#define QZ_SYSTEM_CPX_TUPLE_KINDS_H

// The tuple classes beside the writable tuple (cpx_tuple.h):
//   CpxTuple_Negative      a negative tuple over an existing tuple, sharing it
//   CpxTuple_Rewritable    one buffer per field, values replaced in place
//   CpxTuple_CrossProduct  the fields of several tuples side by side, shared
// All are read like any tuple. The negative tuple and the cross product cannot
// be changed: their changing operations throw "can not modify negative tuple"
// / "can not modify cross product tuple". The tuples they refer to stay alive
// with them and must not change meanwhile.
//
// Threads: as every tuple; making a negative tuple or a cross product
// thread-safe also makes the tuples it refers to thread-safe.

#include <cstddef>
#include <cstdint>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class NetBuffer;

class QZ_SYSTEM_EXPORT CpxTuple_Negative : public CpxTuple {
 public:
  // Shows the wrapped tuple's values under its own timestamp, negative.
  CpxTuple_Negative(PtrView<const CpxTuple> tuple, const int64_t& timestamp);
  CpxTuple_Negative(const CpxTuple_Negative& other);
  CpxTuple_Negative& operator=(const CpxTuple_Negative& other);
  ~CpxTuple_Negative() override;

  void MakeThreadSafe() override;
  void MakeThreadUnSafe() override;
  // A new negative tuple over the same wrapped tuple.
  Ptr<Message> Copy(unsigned int sizeHint) const override;
  TupleType GetTupleType() const override { return TupleType_Negative; }
  MessageType GetMessageType() const override { return MessageType_NegativeTuple; }
  void SetTupleType(TupleType type) override;

  bool HasFieldValue(unsigned int i) const override { return m_tuple->HasFieldValue(i); }
  const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const override {
    return m_tuple->GetFieldValue(i, size);
  }
  const unsigned char* GetFieldValue(unsigned int i) const override { return m_tuple->GetFieldValue(i); }
  unsigned int GetFieldSerializeSize(unsigned int i) const override { return m_tuple->GetFieldSerializeSize(i); }
  unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) override;
  // Accepted; does nothing.
  void AllocateBuffer(unsigned int) override {}
  using CpxTuple::SetFieldValue;
  void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) override;
  void ClearFieldValue(unsigned int i) override;
  PtrView<const CpxTuple> GetPositiveTuple() const override { return m_tuple->GetPositiveTuple(); }
  void RemoveAllFields() override;
  unsigned int GetDepth() const override { return m_tuple->GetDepth() + 1; }
  // A negative tuple is never read from a stream: throws.
  virtual void DeserializeBody(PtrView<NetBuffer> buffer, unsigned int size);
  using CpxTuple::DeserializeBody;

  PtrView<const CpxTuple> GetTuple() const { return PtrView<const CpxTuple>(m_tuple); }

 private:
  Ptr<const CpxTuple> m_tuple;
};

class QZ_SYSTEM_EXPORT CpxTuple_Rewritable : public CpxTuple {
 public:
  // One field's value as the tuple holds it; a used length of 0 is null.
  struct Field {
    unsigned char* m_data = nullptr;
    unsigned int m_size = 0;
    unsigned int m_capacity = 0;
  };

  // Every field null. The control message must be a CpxTupleDescriptor.
  CpxTuple_Rewritable(PtrView<const ControlMessage> descriptor, const int64_t& timestamp);
  // Every value copied, XML documents duplicated; the type kept.
  CpxTuple_Rewritable(const CpxTuple_Rewritable& other);
  CpxTuple_Rewritable& operator=(const CpxTuple_Rewritable&) = delete;
  ~CpxTuple_Rewritable() override;

  Ptr<Message> Copy(unsigned int sizeHint) const override;
  // Reads a body into this tuple, whose fields are null; bytes left after the
  // last value are not reported.
  void DeserializeBody(const unsigned char* data, unsigned int size) override;
  MessageType GetMessageType() const override { return MessageType_RewritableTuple; }

  bool HasFieldValue(unsigned int i) const override { return m_fields[i].m_size != 0; }
  const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const override;
  const unsigned char* GetFieldValue(unsigned int i) const override {
    return m_fields[i].m_size != 0 ? m_fields[i].m_data : nullptr;
  }
  unsigned int GetFieldSerializeSize(unsigned int i) const override;
  // Replaces field i's value in its own buffer (size 0 leaves it null).
  unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) override;
  void AllocateBuffer(unsigned int) override {}
  using CpxTuple::SetFieldValue;
  void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) override;
  // Keeps the field's buffer.
  void ClearFieldValue(unsigned int i) override;
  void RemoveAllFields() override;
  unsigned int GetDepth() const override { return 1; }

  // Values one after the other (padded to 2^alignmentLog2 bytes).
  void DeserializeFields(const BitMask<const unsigned char>& presence, const unsigned char* values,
                         unsigned int length, bool swap, unsigned int alignmentLog2 = 0);

  const Field& GetField(unsigned int i) const { return m_fields[i]; }
  void InitializeAllDynamicFields();
  // From the records at the same positions of `source`.
  void DuplicateAllDynamicFields(const Field* source);
  void DestroyAllDynamicFields();

 private:
  void DestroyDynamicValue(unsigned int i);

  Field* m_fields = nullptr;
};

class QZ_SYSTEM_EXPORT CpxTuple_CrossProduct : public CpxTuple {
 public:
  // Field i of the cross product: field m_position of embedded tuple m_tuple.
  struct IndexItem {
    uint32_t m_tuple;
    uint32_t m_position;
  };

  // A cross product of the list's tuples (m = list.size(), list[g] giving a
  // tuple) in one block of the shared allocator. The descriptor must have as
  // many fields as the tuples together: more fields throw "too many fields in
  // the tuples", fewer "too few fields in the tuples".
  template <class List>
  static Ptr<CpxTuple_CrossProduct> Create(PtrView<const CpxTupleDescriptor> descriptor, const List& list,
                                           const int64_t& timestamp) {
    const unsigned int m = static_cast<unsigned int>(list.size());
    void* block = AllocateMemory(m, descriptor->GetFieldsNumber());
    // A throwing constructor frees the block through the placement delete.
    return Ptr<CpxTuple_CrossProduct>(new (block) CpxTuple_CrossProduct(descriptor, list, timestamp));
  }

  // Only inside a block from AllocateMemory (see Create).
  template <class List>
  CpxTuple_CrossProduct(PtrView<const CpxTupleDescriptor> descriptor, const List& list, const int64_t& timestamp)
      : CpxTuple(descriptor, timestamp), m_count(static_cast<uint32_t>(list.size())) {
    unsigned int next = 0;
    uint32_t embedded = 0;
    try {
      for (; embedded < m_count; ++embedded) Embed(embedded, PtrView<const CpxTuple>(list[embedded]), next);
      CheckAllMapped(next);
    } catch (...) {
      ReleaseEmbedded(embedded);
      throw;
    }
  }
  // Only inside a block of the same shape (see Copy).
  CpxTuple_CrossProduct(const CpxTuple_CrossProduct& other);
  CpxTuple_CrossProduct& operator=(const CpxTuple_CrossProduct&) = delete;
  ~CpxTuple_CrossProduct() override;

  // The block of the object and its arrays; failures are allocation errors.
  static void* AllocateMemory(unsigned int m, unsigned int n);
  static size_t GetObjectSize();
  static size_t GetTuplesSize(unsigned int m) { return m * sizeof(Ptr<const CpxTuple>); }
  static size_t GetIndexItemsSize(unsigned int n) { return n * sizeof(IndexItem); }
  static size_t GetDataSize(unsigned int m, unsigned int n) { return GetTuplesSize(m) + GetIndexItemsSize(n); }

  // The object lives at the start of its block: no plain new.
  static void* operator new(size_t) = delete;
  static void* operator new(size_t, void* place) { return place; }
  static void operator delete(void* block, void*);
  static void operator delete(void* block);

  void MakeThreadSafe() override;
  void MakeThreadUnSafe() override;
  // A new block sharing the embedded tuples.
  Ptr<Message> Copy(unsigned int sizeHint) const override;
  MessageType GetMessageType() const override { return MessageType_CrossProductTuple; }

  bool HasFieldValue(unsigned int i) const override {
    const IndexItem& item = GetIndexItems()[i];
    return GetTuples()[item.m_tuple]->HasFieldValue(item.m_position);
  }
  const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const override {
    const IndexItem& item = GetIndexItems()[i];
    return GetTuples()[item.m_tuple]->GetFieldValue(item.m_position, size);
  }
  const unsigned char* GetFieldValue(unsigned int i) const override {
    const IndexItem& item = GetIndexItems()[i];
    return GetTuples()[item.m_tuple]->GetFieldValue(item.m_position);
  }
  unsigned int GetFieldSerializeSize(unsigned int i) const override {
    const IndexItem& item = GetIndexItems()[i];
    return GetTuples()[item.m_tuple]->GetFieldSerializeSize(item.m_position);
  }
  unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) override;
  void AllocateBuffer(unsigned int size) override;
  using CpxTuple::SetFieldValue;
  void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) override;
  void ClearFieldValue(unsigned int i) override;
  void RemoveAllFields() override;
  unsigned int GetDepth() const override { return m_depth + 1; }
  // A cross product is never read from a stream: throws.
  virtual void Deserialize(PtrView<NetBuffer> buffer, unsigned int size);

  PtrView<const CpxTuple> GetEmbeddedTuple(unsigned int g) const { return PtrView<const CpxTuple>(GetTuples()[g]); }
  unsigned int GetNumEmbeddedTuples() const { return m_count; }
  const Ptr<const CpxTuple>* GetTuples() const {
    return reinterpret_cast<const Ptr<const CpxTuple>*>(reinterpret_cast<const unsigned char*>(this) +
                                                         GetObjectSize());
  }
  const IndexItem* GetIndexItems() const {
    return reinterpret_cast<const IndexItem*>(reinterpret_cast<const unsigned char*>(GetTuples()) +
                                              GetTuplesSize(m_count));
  }

 private:
  Ptr<const CpxTuple>* MutableTuples() { return const_cast<Ptr<const CpxTuple>*>(GetTuples()); }
  IndexItem* MutableIndexItems() { return const_cast<IndexItem*>(GetIndexItems()); }
  // Maps the tuple's fields from position `next` on and keeps a reference to
  // it as tuple g.
  void Embed(uint32_t g, PtrView<const CpxTuple> tuple, unsigned int& next);
  void CheckAllMapped(unsigned int mapped) const;
  // Releases the references of tuples 0 to count - 1.
  void ReleaseEmbedded(uint32_t count);

  uint32_t m_count;
  uint32_t m_depth = 0;  // the deepest embedded tuple's
};

}  // namespace qz

#endif
