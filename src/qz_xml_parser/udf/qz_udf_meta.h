#ifndef QZ_XML_PARSER_UDF_QZ_UDF_META_H
#define QZ_XML_PARSER_UDF_QZ_UDF_META_H

// The call interface of one user-defined function, as a plain record: the
// function's name and library, each input's name, type name and type code,
// and the output's type name, type code and name. A function definition fills
// it when it is read (qz::UserDefinedFunction::GetContextMeta); code outside
// the system reads it.
//
// A value: copies are deep and independent. Not locked; one thread changes an
// object at a time. The indexed accessors take positions below
// GetUDFNumberInputParameters(); any other position logs at level Error and
// throws qz::ExceptionType "Invalid index: given {ndx} range: 0..{max}" (max
// is the count minus 1, 4294967295 for no inputs) and changes nothing.

#include <string>
#include <vector>

#include "qz_system/cpx_tuple_types.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT QZUDFContextMeta {
 public:
  // Empty texts, no inputs, output type code 0 (no type).
  QZUDFContextMeta();
  QZUDFContextMeta(const QZUDFContextMeta& other);
  QZUDFContextMeta& operator=(const QZUDFContextMeta& other);
  ~QZUDFContextMeta();

  void SetUDFFunctionName(const std::string& name) { m_function_name = name; }
  const std::string& GetUDFFunctionName() const { return m_function_name; }
  void SetUDFLibraryName(const std::string& name) { m_library_name = name; }
  const std::string& GetUDFLibraryName() { return m_library_name; }

  unsigned int GetUDFNumberInputParameters() const { return m_input_count; }
  // Resizes the inputs: names and type names at positions that stay are
  // kept, added ones are empty; every type code, old positions included,
  // becomes 0.
  void SetUDFNumberInputParameters(unsigned int count);

  void SetUDFInputName(unsigned int position, const std::string& name);
  const std::string& GetUDFInputName(unsigned int position) const;
  void SetUDFInputType(unsigned int position, const std::string& type);
  const std::string& GetUDFInputType(unsigned int position) const;
  void SetUDFInputEnumType(unsigned int position, _QZ_TYPES type);
  _QZ_TYPES GetUDFInputEnumType(unsigned int position) const;

  void SetUDFOutputType(const std::string& type) { m_output_type = type; }
  const std::string& GetUDFOutputType() const { return m_output_type; }
  void SetUDFOutputEnumType(_QZ_TYPES type) { m_output_enum_type = type; }
  _QZ_TYPES GetUDFOutputEnumType() const { return m_output_enum_type; }
  void SetUDFOutputName(const std::string& name) { m_output_name = name; }
  const std::string& GetUDFOutputName() const { return m_output_name; }

 private:
  // Throws the range message unless position < m_input_count.
  void CheckPosition(unsigned int position) const;

  std::string m_function_name;
  std::string m_library_name;
  unsigned int m_input_count = 0;
  std::vector<std::string> m_input_names;
  std::vector<std::string> m_input_types;
  std::vector<_QZ_TYPES> m_input_enum_types;
  std::string m_output_type;
  _QZ_TYPES m_output_enum_type = QZ_TYPE_NONE;
  std::string m_output_name;
};

}  // namespace qz

#endif
