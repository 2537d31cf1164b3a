#ifndef QZ_XML_PARSER_SZQL_SZQL_IMPORTED_MODULE_H
#define QZ_XML_PARSER_SZQL_SZQL_IMPORTED_MODULE_H

// One ZQL file that a module imports, by its file name:
//
//   <ImportedModule><Filename>common.zql</Filename></ImportedModule>
//
// "Filename" is required and always written (also when empty); its text is
// kept exactly. Attributes are ignored. The module keeps imported modules in a
// plain list: the same file may be named twice.
//
// Shared through Ptr. No lock. Failures are logged at level Error and thrown
// as qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT ImportedModule : public XmlSimpleObject<ImportedModule, Module, XmlPtrObject> {
 public:
  // An empty file name.
  explicit ImportedModule(const Alias<Module>& parent);
  explicit ImportedModule(Module* parent);
  // Every field, the parent link included.
  ImportedModule(const ImportedModule& other);
  ImportedModule& operator=(const ImportedModule& other);

  // "ImportedModule", "Filename" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetFilenameElementName();

  const std::string& GetFilename() const { return m_filename; }
  void SetFilename(const std::string& filename) { m_filename = filename; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~ImportedModule() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_filename;
};

}  // namespace qz::szql

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
