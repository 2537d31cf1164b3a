#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_PATTERN_CPX_PRIMITIVE_PATTERN_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_PATTERN_CPX_PRIMITIVE_PATTERN_H

// What the primitive kinds share: the frame of their validity check, the slot
// and expression-context checks most kinds start with, the two forms of the
// input-descriptor getter, and the optional key element ("GroupBy",
// "OrderBy") that wraps a tuple key.
//
// A kind's check runs inside CheckPrimitive: the base check, then the kind's
// rules in order; the first failure is logged at level Error and thrown as
// qz::ExceptionType, and CheckPrimitive adds QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// (the kind's object type, the full name) on its way out, so the messages run
// from the innermost object to the primitive. A check never changes the
// document and allocates nothing unless it fails.
//
// Each reporting place below has its own log site, prepared once per process
// and safe to reach from several threads at once. Documents themselves take
// no lock: one thread at a time uses a primitive.

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_query_processor/cpx_slot_list_compare.h"

namespace qz {
namespace cpx_primitive {

// Runs `checks` (which starts with the base check); any qz::ExceptionType it
// throws is thrown on with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID (objectType,
// the primitive's full name) added last.
template <class Primitive, class Checks>
void CheckPrimitive(const Primitive& primitive, const char* objectType, Checks&& checks) {
  try {
    checks();
  } catch (ExceptionType& e) {
    QZ_LOG_THROW_MORE(&primitive, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
      log["ObjectType"] = objectType;
      log["ObjectName"] = primitive.GetFullName();
    }
  }
}

// Exactly one input slot, else QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_INPUT_TUPLES
// (PrimitiveName: the full name).
template <class Primitive>
void CheckInputCount(const Primitive& primitive) {
  const unsigned int count = primitive.GetConstInputSlots().GetSize();
  if (count != 1) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_INPUT_TUPLES, Error) {
      log["PrimitiveName"] = primitive.GetFullName();
      log["ExpectedNumber"] = 1u;
      log["ActualNumber"] = count;
    }
  }
}

// `expected` output slots, else QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_OUTPUT_TUPLES,
// with the full name as PrimitiveName only when `named`.
template <class Primitive>
void CheckOutputCount(const Primitive& primitive, unsigned int expected, bool named) {
  const unsigned int count = primitive.GetConstOutputSlots().GetSize();
  if (count != expected) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_OUTPUT_TUPLES, Error) {
      if (named) log["PrimitiveName"] = primitive.GetFullName();
      log["ExpectedNumber"] = expected;
      log["ActualNumber"] = count;
    }
  }
}

// Slot i of the outputs carries the descriptor of input slot i, else
// QZ_SERVER_PRIMITIVE_INPUT_TUPLES_DO_NOT_MATCH_OUTPUT_TUPLES (PrimitiveName:
// the own name).
template <class Primitive>
void CheckInputsMatchOutputs(const Primitive& primitive) {
  if (CompareSlotListsTupleDescriptors(primitive.GetConstInputSlots(), primitive.GetConstOutputSlots()) != 0) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_PRIMITIVE_INPUT_TUPLES_DO_NOT_MATCH_OUTPUT_TUPLES, Error) {
      log["PrimitiveName"] = primitive.GetName();
    }
  }
}

// The descriptor of the single input slot; another count gives
// QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_INPUT_TUPLES (full name, 1, count).
template <class Primitive>
auto InputTupleDescriptor(const Primitive& primitive) {
  CheckInputCount(primitive);
  return primitive.GetConstInputSlots().GetObjectByPos(0)->GetTupleDescriptor();
}

// The same over the output slots: QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_OUTPUT_TUPLES
// with the full name.
template <class Primitive>
auto OutputTupleDescriptor(const Primitive& primitive) {
  CheckOutputCount(primitive, 1, true);
  return primitive.GetConstOutputSlots().GetObjectByPos(0)->GetTupleDescriptor();
}

// The plain-text form: "exactly one input slot is expected".
template <class Primitive>
auto SingleInputTupleDescriptor(const Primitive& primitive) {
  if (primitive.GetConstInputSlots().GetSize() != 1) {
    QZ_LOG_THROW(&primitive, "exactly one input slot is expected", Error) {}
  }
  return primitive.GetConstInputSlots().GetObjectByPos(0)->GetTupleDescriptor();
}

// The context is there and valid, has one input descriptor and it matches
// the input slots. Failures: QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Expression
// Context"), the context's own, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_INPUT_TUPLES,
// QZ_SERVER_PRIMITIVE_INPUT_TUPLES_DO_NOT_MATCH_EXPRESSION_CONTEXT_INPUT_TUPLES.
template <class Primitive, class Context>
void CheckExpressionContext(const Primitive& primitive, const Context* context) {
  if (context == nullptr) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Expression Context"; }
  }
  context->EnsureValid();
  const unsigned int inputs = context->GetConstInputTupleDescriptors().GetSize();
  if (inputs != 1) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_INPUT_TUPLES, Error) {
      log["ExpectedNumber"] = 1u;
      log["ActualNumber"] = inputs;
    }
  }
  if (CompareSlotListTupleDescriptors(primitive.GetConstInputSlots(), context->GetConstInputTupleDescriptors()) != 0) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_PRIMITIVE_INPUT_TUPLES_DO_NOT_MATCH_EXPRESSION_CONTEXT_INPUT_TUPLES, Error) {}
  }
}

// The context computes one value: one output descriptor of one field whose
// type is `typeName` in the CPX namespace. Failures:
// QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES,
// QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS,
// QZ_SERVER_INCORRECT_TYPES_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS
// (ExpectedType: `typeText`, ActualType: the field's type as text).
template <class Primitive, class Context>
void CheckExpressionResultField(const Primitive& primitive, const Context& context, const char* typeName,
                                const char* typeText) {
  const auto& outputs = context.GetConstOutputTupleDescriptors();
  if (outputs.GetSize() != 1) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES, Error) {
      log["ExpectedNumber"] = 1u;
      log["ActualNumber"] = outputs.GetSize();
    }
  }
  const auto& fields = outputs.GetObjectByPos(0)->GetConstFields();
  if (fields.GetSize() != 1) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS, Error) {
      log["ExpectedNumber"] = 1u;
      log["ActualNumber"] = fields.GetSize();
    }
  }
  // Compared in place: building the expected name would allocate.
  const XmlQName& type = fields.GetObjectByPos(0)->GetXsiType();
  const char* ns = GetCpxNamespaceUri();
  if (type.GetLocalName() != typeName || type.GetNsUri() != (ns != nullptr ? ns : "")) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_INCORRECT_TYPES_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS, Error) {
      log["ExpectedType"] = typeText;
      log["ActualType"] = type.ToString();
    }
  }
}

// A key that is not empty must be over the primitive's input descriptor,
// else QZ_SERVER_GROUP_BY_KEY_DOES_NOT_MATCH_PRIMITIVE_INPUT_TUPLE. An empty
// key passes.
template <class Primitive, class Key, class Descriptor>
void CheckGroupByKey(const Primitive& primitive, const Key& key, PtrView<const Descriptor> input) {
  if (key.IsEmpty()) return;
  if (key.GetTupleDescriptor()->Compare(PtrView<const CpxTupleDescriptor>(input.Get())) != 0) {
    QZ_LOG_THROW(&primitive, QZ_SERVER_GROUP_BY_KEY_DOES_NOT_MATCH_PRIMITIVE_INPUT_TUPLE, Error) {}
  }
}

// The descriptor's field of that name has the day-to-second interval type
// (6), else QZ_SERVER_INVALID_FIELD_NAME (PrimitiveName, FieldName; with
// ExpectedType 6 and GotType when the field is there with another type).
template <class Descriptor>
void CheckIntervalField(const void* site, PtrView<const Descriptor> descriptor, const std::string& primitiveName,
                        const std::string& fieldName) {
  const auto field = descriptor->FindFieldByName(fieldName);
  if (field.Get() == nullptr) {
    QZ_LOG_THROW(site, QZ_SERVER_INVALID_FIELD_NAME, Error) {
      log["PrimitiveName"] = primitiveName;
      log["FieldName"] = fieldName;
    }
  }
  const int type = static_cast<int>(field->GetTypeCode());
  if (type != QZ_TYPE_INTERVALD2S) {
    QZ_LOG_THROW(site, QZ_SERVER_INVALID_FIELD_NAME, Error) {
      log["PrimitiveName"] = primitiveName;
      log["FieldName"] = fieldName;
      log["ExpectedType"] = static_cast<int>(QZ_TYPE_INTERVALD2S);
      log["GotType"] = type;
    }
  }
}

// The kind registered under the type in the registry, made from the
// arguments; throws "can't create object with given xsi type" ("ns_uri",
// "local_name") when there is none.
template <class Registry, class... Args>
auto CreateRegisteredKind(const XmlQName& type, const Args&... args) {
  decltype(Registry::Get()->Create(type, args...)) made = nullptr;
  if (auto* registry = Registry::Get()) made = registry->Create(type, args...);
  if (made == nullptr) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
      log["ns_uri"] = type.GetNsUri();
      log["local_name"] = type.GetLocalName();
    }
  }
  return made;
}

// Reads `<name><Key .../></name>` into the key when the reader stands on that
// element and it is not empty; otherwise reads nothing (an empty element
// stays where it is, for the enclosing element's end check to refuse).
template <class Key>
void ReadKeyElement(XmlReaderContext& context, const XmlQName& name, Key& key) {
  if (!context.IsStartElement(name) || context.IsEndElement()) return;
  context.FindNextElement();
  key.XmlRead(context);
  context.EnsureEndElement(name);
  context.FindNextElement();
}

// Writes the element around the key, unless the key is empty.
template <class Key>
void WriteKeyElement(XmlWriterContext& context, const XmlQName& name, const Key& key) {
  if (key.IsEmpty()) return;
  context.WriteStartElement(name);
  key.XmlWrite(context);
  context.WriteEndElement(std::string());
}

// The two units of interval and delay sizes. By time: microseconds, kept
// signed and read and written as an unsigned 64-bit attribute, so 2^63 and
// more read as negative sizes and a negative size is written as its unsigned
// equivalent. By rows: an unsigned 32-bit count; a larger text is the
// reader's attribute error.
struct TimeSize {
  using Value = long long;
  static constexpr const char* kLabel = "\\nTime=";
  static Value Read(XmlReaderContext& context, const XmlQName& name) {
    return static_cast<Value>(context.ReadUint64Attribute(name, 0));
  }
  static void Write(XmlWriterContext& context, const XmlQName& name, Value value) {
    context.WriteUint64Attribute(name, static_cast<unsigned long long>(value));
  }
  // Writes only a time above 0 (0 is what an absent attribute reads as).
  static void WriteIfPositive(XmlWriterContext& context, const XmlQName& name, Value value) {
    if (value > 0) Write(context, name, value);
  }
};

struct RowsSize {
  using Value = unsigned int;
  static constexpr const char* kLabel = "\\nRows=";
  static Value Read(XmlReaderContext& context, const XmlQName& name) { return context.ReadUint32Attribute(name, 0); }
  static void Write(XmlWriterContext& context, const XmlQName& name, Value value) {
    context.WriteUint32Attribute(name, value);
  }
};

// A size and whether it was ever given, by the setter or by reading (an
// absent attribute reads as a given 0). Never becomes not given again.
template <class Size>
class GivenSize {
 public:
  using Value = typename Size::Value;

  Value Get() const { return m_value; }
  void Set(Value value) {
    m_value = value;
    m_given = true;
  }
  bool IsGiven() const { return m_given; }

  void Read(XmlReaderContext& context, const XmlQName& name) { Set(Size::Read(context, name)); }
  void Write(XmlWriterContext& context, const XmlQName& name) const { Size::Write(context, name, m_value); }

  // QZ_SERVER_OBJECT_IS_NOT_SPECIFIED (ObjectType: `what`) when never given;
  // Kind::InvalidSize (Value: the size in decimal) when not above zero.
  template <class Kind, class Primitive>
  void Check(const Primitive& primitive, const char* what) const {
    if (!m_given) {
      QZ_LOG_THROW(&primitive, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = what; }
    }
    if (!(m_value > 0)) {
      QZ_LOG_THROW(&primitive, Kind::InvalidSize, Error) { log["Value"] = m_value; }
    }
  }

  // A DOT line break, then "Time=" or "Rows=" and the size in decimal.
  std::string Label() const { return Size::kLabel + std::to_string(m_value); }

 private:
  Value m_value = 0;
  bool m_given = false;
};

// The children of the kinds that compute with an expression and may group
// their input by a key (filter, transformer): the context
// "expression_context" and the group-by key, created with the primitive,
// locating descriptors through it and never null. Copies share both; the
// views are borrowed, valid while a primitive holds the child. The kind
// derives from the primitive base and from this.
template <class Types>
class GroupedExpression {
 public:
  using ExpressionContext = typename Types::ExpressionTypes::ExpressionContextType;
  using TupleKey = typename Types::ExpressionTypes::TupleKeyType;

  // "GroupBy" in the CPX namespace.
  static XmlQName GetGroupByName() { return CpxElementName("GroupBy"); }

  PtrView<ExpressionContext> GetExpressionContext() const { return PtrView<ExpressionContext>(m_context.Get()); }
  PtrView<TupleKey> GetGroupByKey() const { return PtrView<TupleKey>(m_group_by.Get()); }
  // True when the key has a descriptor and a field.
  bool HasGroupByKey() const { return !m_group_by->IsEmpty(); }

 protected:
  explicit GroupedExpression(typename Types::ObjectsLocator* primitive)
      : m_context(new ExpressionContext("expression_context", primitive)), m_group_by(new TupleKey(primitive)) {}
  GroupedExpression(const GroupedExpression&) = default;
  GroupedExpression& operator=(const GroupedExpression&) = default;
  // Not deleted through this part.
  ~GroupedExpression() = default;

  // The optional "GroupBy" (see ReadKeyElement).
  void ReadGroupBy(XmlReaderContext& context) { ReadKeyElement(context, GetGroupByName(), *m_group_by); }
  // "GroupBy" when the key is set, then the context.
  void WriteGroupByAndContext(XmlWriterContext& context) const {
    WriteKeyElement(context, GetGroupByName(), *m_group_by);
    m_context->XmlWrite(context);
  }

  // Released in the reverse order: the key, then the context.
  Ptr<ExpressionContext> m_context;
  Ptr<TupleKey> m_group_by;
};

}  // namespace cpx_primitive
}  // namespace qz

#endif
