#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INDEX_QUERY_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INDEX_QUERY_H

// An index query: the tie between a primitive that looks rows up in a window
// (a joiner, a window deleter) and one index of that window, with the key the
// lookup is made with. The element "IndexQuery"; the joiner's and the
// deleter's kinds add the attributes that name the index:
//
//   <IndexQuery SlotRef="right" IndexRef="bySymbol">
//     <Key TupleDescriptorRef="Left"><FieldRef Name="Symbol"/></Key>
//   </IndexQuery>
//
// The query key exists from construction (its locator is the query's
// primitive); the index is set when the kind resolves its references.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "index is not set"   GetIndex without index
//   QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Index Query Key")
//                        reading or writing a query whose key was set null
// EnsureValid: no index (2203 "Index"), the index's own check, no key (2203
// "Index Query Key"), the key's own check, the key shaped like the index key
// (2206 "Query Key", "Index Key"); every failure is thrown on with
// QZ_SERVER_OBJECT_IS_NOT_VALID ("Window Index Query") added.
//
// Copies share the index and the key. Threads: no lock; one thread at a time.

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxWindowIndexQuery
    : public XmlSimpleObject<CpxWindowIndexQuery<Types>, typename Types::ObjectsLocator, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxWindowIndexQuery<Types>, typename Types::ObjectsLocator, XmlPtrObject>;

 public:
  using ObjectsLocator = typename Types::ObjectsLocator;
  using Index = typename Types::Index;
  using TupleKey = typename Types::TupleKey;

  // No index; an empty key with the same locator.
  explicit CpxWindowIndexQuery(const Alias<ObjectsLocator>& parent) : Simple(parent), m_key(new TupleKey(parent)) {}
  CpxWindowIndexQuery(const CpxWindowIndexQuery&) = default;
  CpxWindowIndexQuery& operator=(const CpxWindowIndexQuery&) = default;

  // "IndexQuery" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("IndexQuery"); }

  bool HasIndex() const { return static_cast<bool>(m_index); }
  // Borrowed views, valid while the query holds what they show.
  PtrView<Index> GetIndex() const {
    if (!m_index) {
      QZ_LOG_THROW(this, "index is not set", Error) {}
    }
    return PtrView<Index>(m_index.Get());
  }
  // Shares the index (an empty view clears it); no check.
  void SetIndex(PtrView<Index> index) { m_index = index; }
  PtrView<TupleKey> GetIndexQueryKey() const { return PtrView<TupleKey>(m_key.Get()); }
  void SetIndexQueryKey(PtrView<TupleKey> key) { m_key = key; }

  void EnsureValid() const override {
    try {
      if (!m_index) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Index"; }
      }
      m_index->EnsureValid();
      EnsureKey();
      m_key->EnsureValid();
      if (m_key->Compare(m_index->GetConstIndexKey()) != 0) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECTS_DO_NOT_MATCH, Error) {
          log["ObjectType1"] = "Query Key";
          log["ObjectType2"] = "Index Key";
        }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Window Index Query";
      }
    }
  }

 protected:
  ~CpxWindowIndexQuery() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    Simple::DoReadContent(context);
    EnsureKey();
    m_key->XmlRead(context);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    Simple::DoWriteContent(context);
    EnsureKey();
    m_key->XmlWrite(context);
  }

 private:
  void EnsureKey() const {
    if (!m_key) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Index Query Key"; }
    }
  }

  Ptr<Index> m_index;
  Ptr<TupleKey> m_key;
};

}  // namespace qz

#endif
