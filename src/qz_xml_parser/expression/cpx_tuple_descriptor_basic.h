#ifndef QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_DESCRIPTOR_BASIC_H
#define QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_DESCRIPTOR_BASIC_H

// The tuple descriptor and the generic field of the plan documents. The
// library reads, keeps, copies and writes plans without evaluating tuples, so
// a field whose type no field kind is registered for (an adapter's own type,
// say) must not stop a plan from loading: CpxTupleDescriptor_Basic makes such
// a field a CpxTupleField_Basic that keeps its name, type, parameters and
// default text, and writes them back unchanged.
//
// CpxTupleDescriptorList is the named list in which plan documents hold their
// descriptors ("TupleDescriptor" items in the CPX namespace). Its name index
// ignores ASCII case (PL_strcasecmp, never the locale), so "Orders" and
// "ORDERS" cannot share a list; a duplicate is refused with "Duplicate
// object: '{name}' at line {line} in file {file}", the line and file being
// where the new descriptor was read (0 and empty for one built in memory).
//
// Ownership and threads are the base classes' (cpx_tuple_descriptor.h,
// cpx_tuple_field.h): counted objects, built by one thread and then only read.

#include <string>

#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxTupleDescriptor_Basic : public CpxTupleDescriptor {
 public:
  // The order of the names in a descriptor list: ASCII case ignored.
  using NameTraitsType = XmlCisNameTraits;

  explicit CpxTupleDescriptor_Basic(const std::string& name = std::string(),
                                    const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Deep copies (CpxTupleDescriptor's copy): each field copied by its own Copy,
  // so generic fields stay generic. The source position is kept.
  explicit CpxTupleDescriptor_Basic(const CpxTupleDescriptor& other);
  CpxTupleDescriptor_Basic(const CpxTupleDescriptor_Basic& other);
  // The base's (shallow) assignment, then the source position.
  CpxTupleDescriptor_Basic& operator=(const CpxTupleDescriptor_Basic& other);

  // The field kind registered for the type, with this descriptor as parent;
  // a CpxTupleField_Basic of that type when none is registered or its
  // constructor gives nothing. Never fails (short of memory). Not added.
  Ptr<CpxTupleField> CreateTupleField(const std::string& name, const XmlQName& type) override;

  // Records where the element was read (file URI, line of the start tag)
  // before reading it as the base does.
  void XmlRead(XmlReaderContext& context) override;
  std::string GetSourceFileUri() const override { return m_source_file_uri; }
  unsigned long long GetSourceFileLine() const override { return m_source_file_line; }
  void SetSourceFileUri(const std::string& uri) { m_source_file_uri = uri; }
  void SetSourceFileLine(unsigned long long line) { m_source_file_line = line; }

  ~CpxTupleDescriptor_Basic() override;

 private:
  std::string m_source_file_uri;
  unsigned long long m_source_file_line = 0;
};

// A field of a type this library has no kind for. It keeps the name, the type,
// the parameters and the default value as text, and does no value work: it is
// a placeholder that lets plans and the default tuples built over them carry
// the field. In particular:
//   CompareValue                         0 (every value equals every other)
//   GetStringValue                       "" (also for a set value)
//   SetDefaultValue / SetRandomValue /
//   SetStringValue on a tuple            nothing: the field stays as it was
//   GetTupleFieldSize / ...SerializeSize 0; GetDeserializeSizeInfo {0, 0}
// A tuple's value of such a field is thus never set by these operations.
class QZ_XML_PARSER_EXPORT CpxTupleField_Basic : public CpxTupleField {
 public:
  CpxTupleField_Basic(const std::string& name, const Alias<CpxTupleDescriptor>& parent);
  CpxTupleField_Basic(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type);
  // The base part of any field (name, type, default flag, parameters); the
  // default text starts empty.
  explicit CpxTupleField_Basic(const CpxTupleField& other);
  CpxTupleField_Basic(const CpxTupleField_Basic& other);
  CpxTupleField_Basic& operator=(const CpxTupleField_Basic& other);

  // The default value text, as read or set; meaningful while HasDefaultValue().
  const std::string& GetDefaultValue() const { return m_default; }
  // Stores the text and sets the default flag; only the base's
  // SetHasDefaultValue(false) clears it.
  void SetDefaultValue(const std::string& text);

  // A new generic field: name, type, flag, parameters and default text.
  Ptr<CpxTupleField> Copy() const override;

  int CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                   unsigned int j) const override;
  void SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const override;
  void SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const override;
  std::string GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const override;
  void SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const override;
  unsigned int GetTupleFieldSize(const unsigned char* value) const override;
  unsigned int GetTupleFieldSerializeSize(const unsigned char* value) const override;
  FieldSizeInfo GetDeserializeSizeInfo(const unsigned char* data, unsigned int available, bool swap) const override;

  // The whole text of "Value", unparsed and unchecked.
  void DoReadDefaultValue(XmlReaderContext& context) override;
  // The text, when the flag is set; a text of blanks alone is marked
  // xml:space="preserve" so that it reads back.
  void DoWriteDefaultValue(XmlWriterContext& context) const override;

 protected:
  ~CpxTupleField_Basic() override;

 private:
  std::string m_default;
};

using CpxTupleDescriptorList =
    XmlNamedObjectsList<CpxTupleDescriptor_Basic, AliasTarget, XmlPtrObject,
                        XmlNamedObjectsList_Traits<CpxTupleDescriptor_Basic, AliasTarget, XmlPtrObject>>;

}  // namespace qz

#endif
