#include "qz_system/cpx_tuple_forms.h"

#include <prtime.h>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_time.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

const char* const kTupleFormatExtendedOption = "TupleFormatExtended";

namespace {

const XmlQName& TypeAttribute() {
  static const XmlQName name("Type", "", "");
  return name;
}
const XmlQName& NameAttribute() {
  static const XmlQName name("Name", "", "");
  return name;
}
const XmlQName& StateAttribute() {
  static const XmlQName name("State", "", "");
  return name;
}

const char kPositive[] = "Positive";
const char kNegative[] = "Negative";
const char kNull[] = "NA";

}  // namespace

// ---- Shared pieces

std::string CsvTimeText(int64_t time, const std::string& format) {
  return TimeToString(time, format, PR_LocalTimeParameters, std::string());
}

void WriteCsvTitleRow(CsvWriterContext& context, const CpxTupleDescriptor& descriptor,
                      const std::string& fileName) {
  context.StartRow();
  if (context.HaveTimestampColumn()) context.AddField("Timestamp", false);
  const unsigned int n = descriptor.GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) context.AddField(descriptor.GetFieldNameByPos(i), false);
  context.EndRow(fileName);
}

// ---- XML

XmlQName CpxTuple::GetElementName() {
  const char* ns = GetCpxNamespaceUri();
  return XmlQName("Tuple", ns ? ns : "", "");
}

void CpxTuple::DoWriteAttributes(XmlWriterContext& context) const {
  Message::DoWriteAttributes(context);
  if (GetTupleType() == TupleType_Negative) context.WriteAttribute(TypeAttribute(), kNegative);
}

void CpxTuple::DoReadAttributes(XmlReaderContext& context) {
  Message::DoReadAttributes(context);
  const std::string type = context.ReadAttribute(TypeAttribute(), kPositive);
  if (type == kPositive) {
    SetTupleType(TupleType_Positive);
  } else if (type == kNegative) {
    SetTupleType(TupleType_Negative);
  } else {
    QZ_LOG_THROW(this, "Wrong message type. Type:{type}", Error) { log["type"] = type; }
  }
}

void CpxTuple::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Message::DoWriteContent(context);
  const XmlQName fieldName = GetTupleFieldName();
  const bool extended = context.HasOption(kTupleFormatExtendedOption);
  const unsigned int n = GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) {
    context.WriteStartElement(fieldName);
    if (extended) context.WriteAttribute(NameAttribute(), GetFieldNameByPos(i));
    if (HasFieldValue(i)) {
      const std::string text = GetTupleFieldObject(i)->GetStringValue(PtrView<const CpxTuple>(this), i);
      context.WriteEndElement(text);
    } else {
      context.WriteAttribute(StateAttribute(), kNull);
      context.WriteEndElement(std::string());
    }
  }
}

void CpxTuple::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Message::DoReadContent(context);
  const XmlQName fieldName = GetTupleFieldName();
  const unsigned int n = GetFieldsNumber();
  bool named = false;
  bool decided = false;
  for (unsigned int k = 0; named || k < n; ++k) {
    context.EnsureStartElement(fieldName);
    const std::string name = context.ReadAttribute(NameAttribute(), std::string());
    if (!decided) {
      decided = true;
      named = !name.empty();
      // Fields an extended element leaves out must read as null.
      if (named) {
        for (unsigned int i = 0; i < n; ++i) ClearFieldValue(i);
      }
    }
    unsigned int m = k;
    if (named) {
      if (name.empty()) {
        QZ_LOG_THROW(this, "'Name' attribute expected", Error) {}
      }
      m = GetTupleFieldObjectPos(name);
    } else if (!name.empty()) {
      QZ_LOG_THROW(this, "Unexpected 'Name' attribute", Error) {}
    }
    if (context.ReadAttribute(StateAttribute(), std::string()) == kNull) {
      ClearFieldValue(m);
    } else {
      const std::string text = context.ReadElementContent();
      GetTupleFieldObject(m)->SetStringValue(text.c_str(), PtrView<CpxTuple>(this), m);
    }
    context.EnsureEndElement(fieldName);
    context.FindNextElement();
    if (named && !(context.IsStartElement() && context.CheckNode(fieldName))) break;
  }
}

// ---- CSV

void CpxTuple::WriteCsvContent(CsvWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  const std::string& format = context.GetTimestampColumnFormat();
  if (context.HaveTimestampColumn()) context.AddField(CsvTimeText(GetTimestamp(), format), false);
  const std::vector<_QZ_TYPES>& types = *context.GetTupleTypes();
  const unsigned int n = GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) {
    if (!HasFieldValue(i)) {
      context.AddField(std::string(), true);
      continue;
    }
    PtrView<CpxTupleField> field = GetTupleFieldObject(i);
    // The column list only says how to show a column; the 8 bytes are read as
    // a time only when the field really holds one.
    if (i < types.size() && types[i] == QZ_TYPE_TIME && !format.empty() &&
        field->GetTypeCode() == QZ_TYPE_TIME) {
      const unsigned char* value = GetFieldValue(i);
      if (value == nullptr) {
        QZ_LOG_THROW(this, "Cannot retrieve timestamp from tuple!", Error) {}
      }
      context.AddField(CsvTimeText(LoadUnaligned<int64_t>(value), format), false);
      continue;
    }
    // An empty text becomes an empty quoted cell (the writer quotes empty
    // cells), which keeps it apart from a null.
    context.AddField(field->GetStringValue(PtrView<const CpxTuple>(this), i), false);
  }
}

}  // namespace qz
