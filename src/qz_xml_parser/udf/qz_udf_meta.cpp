#include "qz_xml_parser/udf/qz_udf_meta.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"

namespace qz {

QZUDFContextMeta::QZUDFContextMeta() = default;
QZUDFContextMeta::QZUDFContextMeta(const QZUDFContextMeta& other) = default;
QZUDFContextMeta& QZUDFContextMeta::operator=(const QZUDFContextMeta& other) = default;
QZUDFContextMeta::~QZUDFContextMeta() = default;

void QZUDFContextMeta::SetUDFNumberInputParameters(unsigned int count) {
  m_input_count = count;
  m_input_names.resize(count);
  m_input_types.resize(count);
  m_input_enum_types.assign(count, QZ_TYPE_NONE);
}

void QZUDFContextMeta::CheckPosition(unsigned int position) const {
  if (position < m_input_count) return;
  QZ_LOG_THROW(this, "Invalid index: given {ndx} range: 0..{max}", Error) {
    log["ndx"] = ToString(position);
    log["max"] = ToString(m_input_count - 1);
  }
}

void QZUDFContextMeta::SetUDFInputName(unsigned int position, const std::string& name) {
  CheckPosition(position);
  m_input_names[position] = name;
}

const std::string& QZUDFContextMeta::GetUDFInputName(unsigned int position) const {
  CheckPosition(position);
  return m_input_names[position];
}

void QZUDFContextMeta::SetUDFInputType(unsigned int position, const std::string& type) {
  CheckPosition(position);
  m_input_types[position] = type;
}

const std::string& QZUDFContextMeta::GetUDFInputType(unsigned int position) const {
  CheckPosition(position);
  return m_input_types[position];
}

void QZUDFContextMeta::SetUDFInputEnumType(unsigned int position, _QZ_TYPES type) {
  CheckPosition(position);
  m_input_enum_types[position] = type;
}

_QZ_TYPES QZUDFContextMeta::GetUDFInputEnumType(unsigned int position) const {
  CheckPosition(position);
  return m_input_enum_types[position];
}

}  // namespace qz
