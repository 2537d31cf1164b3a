#ifndef QZ_XML_PARSER_MANAGER_CPX_WORKSPACE_DEFINITION_H
#define QZ_XML_PARSER_MANAGER_CPX_WORKSPACE_DEFINITION_H

// The workspaces a manager knows, each by name with a free-text description:
// the argument of the create- and update-workspace calls and the answer of the
// list-workspaces call.
//
//   <WorkspaceDefinitionsList>
//     <WorkspaceDefinitions>
//       <WorkspaceDefinition Name="Prod"><Description>live feeds</Description></WorkspaceDefinition>
//     </WorkspaceDefinitions>
//   </WorkspaceDefinitionsList>
//
// Names follow CplNameTraits (an ASCII letter, then letters, digits or "_")
// and are unique in a list ignoring ASCII case; lookups ignore case too.
// Constructors and SetName store any name; reading and writing check it, so
// nothing is written that does not read back. "Description" is always
// written, also empty; reading takes it only as the first child. Reading adds
// to what a list holds.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "malformed name"                  reading or writing a name the rule refuses ("name")
//   "can't read required attribute"   reading a "Name" absent or empty
//   "can't write required attribute"  writing an empty name
//   "Duplicate object: '{name}' at line {line} in file {file}"  a second definition
//                                     of a name in a list
//   "can't find named object", "index out of range"  the list's lookups
//   "Text of 'Description' holds a character XML cannot carry at byte {offset}"
//   and the reader's failures for elements out of place.
// A list that fails while reading keeps the definitions read before.
//
// Threads: no lock; one thread at a time uses an object, only the counts are
// atomic. The copy constructors share definitions; Copy shares nothing.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/common/cpl_name_traits.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxWorkspaceDefinition
    : public XmlNamedObject<CpxWorkspaceDefinition, AliasTarget, XmlPtrObject, CplNameTraits> {
  using Named = XmlNamedObject<CpxWorkspaceDefinition, AliasTarget, XmlPtrObject, CplNameTraits>;

 public:
  // The name as given (not checked), the parent link as given (may be empty).
  explicit CpxWorkspaceDefinition(const std::string& name = std::string(),
                                  const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  CpxWorkspaceDefinition(const std::string& name, AliasTarget* parent);
  CpxWorkspaceDefinition(const CpxWorkspaceDefinition&) = default;
  CpxWorkspaceDefinition& operator=(const CpxWorkspaceDefinition&) = default;

  static XmlQName GetElementName();
  static XmlQName GetDescriptionElementName();

  const std::string& GetDescription() const { return m_description; }
  void SetDescription(const std::string& description) { m_description = description; }
  // The name.
  std::string GetFullName() const { return GetName(); }

 protected:
  ~CpxWorkspaceDefinition() override;

  void DoReadContent(XmlReaderContext& context) override;
  // Refuses a name the reader would refuse, before anything is written.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_description;
};

class QZ_XML_PARSER_EXPORT CpxWorkspaceDefinitionsList
    : public XmlSimpleObject<CpxWorkspaceDefinitionsList, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxWorkspaceDefinitionsList, AliasTarget, XmlPtrObject>;

 public:
  using DefinitionsList = XmlNamedObjectsList<
      CpxWorkspaceDefinition, CpxWorkspaceDefinitionsList, XmlPtrObject,
      XmlNamedObjectsList_Traits<CpxWorkspaceDefinition, CpxWorkspaceDefinitionsList, XmlPtrObject>>;

  explicit CpxWorkspaceDefinitionsList(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Shares the definitions.
  CpxWorkspaceDefinitionsList(const CpxWorkspaceDefinitionsList&) = default;
  CpxWorkspaceDefinitionsList& operator=(const CpxWorkspaceDefinitionsList&) = default;

  static XmlQName GetElementName();
  static XmlQName GetWorkspaceDefinitionsListName();

  DefinitionsList& GetWorkspaceDefinitions() { return m_definitions; }
  const DefinitionsList& GetConstWorkspaceDefinitions() const { return m_definitions; }

  // A new list of new definitions with the same names and descriptions, in
  // order, without parents or comments; made through the XML form, so it
  // fails as writing or reading fails ("malformed name" for a name the rule
  // refuses).
  Ptr<CpxWorkspaceDefinitionsList> Copy() const;

 protected:
  ~CpxWorkspaceDefinitionsList() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  DefinitionsList m_definitions;
};

}  // namespace qz

#endif
