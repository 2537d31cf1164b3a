#ifndef QZ_XML_PARSER_CPL_CPL_CPX_DIRECTORY_H
#define QZ_XML_PARSER_CPL_CPL_CPX_DIRECTORY_H

// The CPL-to-CPX directory kept with a plan: named sections of (name, text)
// entries, one name possibly carrying several texts. It records which plan
// modules and streams the project's modules and streams became and back, the
// container of a plan module and the debug stream of a window; the compiler
// keeps tables of its own in it too.
//
//   <Directory>
//     <Section Name="CplStreamToCpxStream">
//       <Value Name="trades">ws/prog/m/trades</Value>
//     </Section>
//   </Directory>
//
// All in the CPX namespace. Sections keep their order of creation (document
// order after reading); section names match without regard to ASCII case, so
// no two differ only in case. A section's entries are kept and written sorted
// by name without regard to case, entries of one name in the order they were
// added. Lookups by section or entry name ignore case; the exact-pair
// operations (AddUnique, Remove(section, name, value), Remove(directory))
// compare names and texts byte for byte.
//
// Failures are logged at level Error and thrown as qz::ExceptionType, leaving
// what was done before them: QZ_SERVER_DIR_CANT_FIND_SECTION ("Unable to find
// section '{Section}'."), QZ_SERVER_DIR_CANT_FIND_VALUE ("Unable to find
// value for '{Name}' in section '{Section}'.", the section's name as stored),
// "can't find named object" from Remove(section), "malformed name" (value
// "name") for a section name that is empty or no XML Name, the lists'
// "Duplicate object: ..." for two sections of one name in a document, "can't
// read required attribute" for an entry without name. Writing refuses an
// empty entry name ("can't write required attribute") and a name or text
// holding a character XML cannot carry ("Entry '{name}' of section
// '{section}': its {part} holds a character XML cannot carry at byte
// {offset}"); an entry text of blanks alone is written with
// xml:space="preserve", so every text reads back as it was.
//
// No lock: one thread at a time changes a directory, with readers kept away;
// the count is atomic, so a directory may be shared between threads.

#include <list>
#include <map>
#include <string>

#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class CplCpxDirectory;

// One section: a name (an XML Name) and its entries.
class QZ_XML_PARSER_EXPORT CplCpxDirectorySection
    : public XmlNamedObject<CplCpxDirectorySection, CplCpxDirectory, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CplCpxDirectorySection, CplCpxDirectory, XmlPtrObject, XsdNameTraits>;

 public:
  // Entry name -> text; names ordered without regard to case, a new entry
  // after those of an equal name.
  using Values = std::multimap<std::string, std::string, LessIgnoreCase>;
  using StringsList = std::list<std::string>;

  CplCpxDirectorySection(const std::string& name, const Alias<CplCpxDirectory>& parent);
  CplCpxDirectorySection(const std::string& name, CplCpxDirectory* parent);
  CplCpxDirectorySection(const CplCpxDirectorySection& other);
  CplCpxDirectorySection& operator=(const CplCpxDirectorySection& other);

  // "Section" in the CPX namespace.
  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  Values& GetValues() { return m_values; }
  const Values& GetValues() const { return m_values; }
  // Appends the texts of the entries of that name (in any case) to the
  // list, in the order they were added; false, the list untouched, when
  // there is none.
  bool Find(const std::string& name, StringsList& texts) const;
  // The texts of the name in a new list; throws QZ_SERVER_DIR_CANT_FIND_VALUE
  // when there is none.
  StringsList Get(const std::string& name) const;

 protected:
  ~CplCpxDirectorySection() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // Throws unless the text is one XML can carry.
  void EnsureXmlText(const std::string& name, const char* part, const std::string& text) const;

  Values m_values;
};

class QZ_XML_PARSER_EXPORT CplCpxDirectory : public XmlSimpleObject<CplCpxDirectory, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CplCpxDirectory, AliasTarget, XmlPtrObject>;

 public:
  using Values = CplCpxDirectorySection::Values;
  using StringsList = CplCpxDirectorySection::StringsList;
  using SectionsList =
      XmlNamedObjectsList<CplCpxDirectorySection, CplCpxDirectory, XmlPtrObject,
                          XmlNamedObjectsList_Traits<CplCpxDirectorySection, CplCpxDirectory, XmlPtrObject>>;

  // The section names the system uses.
  static constexpr const char* kCplModuleToCpxModule = "CplModuleToCpxModule";
  static constexpr const char* kCplStreamToCpxStream = "CplStreamToCpxStream";
  static constexpr const char* kCpxStreamToCplStream = "CpxStreamToCplStream";
  static constexpr const char* kCpxModuleToCpxContainer = "CpxModuleToCpxContainer";
  static constexpr const char* kWindowDebugStreams = "WindowDebugStreams";

  // Empty; the parent link may be empty (every holder of the system leaves
  // it so).
  explicit CplCpxDirectory(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Shares the other directory's sections (a change to the entries of one
  // shows in both; adding or removing sections does not) and its parent link,
  // empty or not; comment and source position start empty.
  CplCpxDirectory(const CplCpxDirectory& other);
  // The parent link, comment and source position, then the sections, shared.
  CplCpxDirectory& operator=(const CplCpxDirectory& other);

  // A deep copy without parent, made by writing this directory as XML and
  // reading the text back: it fails as writing fails.
  Ptr<CplCpxDirectory> Copy() const;

  // "Directory" in the CPX namespace.
  static XmlQName GetElementName();

  const SectionsList& GetSections() const { return m_sections; }

  // ---- Entries by section. A section is made, at the end, when an add
  // names one that does not exist.

  void Add(const std::string& section, const std::string& name, const std::string& value);
  // Drops the entries equal in name and text (byte for byte), then adds.
  void AddUnique(const std::string& section, const std::string& name, const std::string& value);
  // Drops every entry of the name (in any case), then adds.
  void Set(const std::string& section, const std::string& name, const std::string& value);
  // Adds every entry of the other directory, section by section, as Add
  // does. Works on a copy of the other's entries taken first, so the other
  // may be this directory or share sections with it.
  void Add(PtrView<const CplCpxDirectory> other);

  // Throws "can't find named object" for a missing section.
  void Remove(const std::string& section);
  // The entries of the name (in any case); then the section when empty. A
  // missing section is no error.
  void Remove(const std::string& section, const std::string& name);
  // The entries equal in name and text (byte for byte); then the section
  // when empty. A missing section is no error.
  void Remove(const std::string& section, const std::string& name, const std::string& value);
  // Of each section of the other directory that this one has, the entries
  // equal to one of its entries (byte for byte); then the section when
  // empty. Works on a copy of the other's entries, as Add does.
  void Remove(PtrView<const CplCpxDirectory> other);
  void Clear();

  // As the section's Find; false for a missing section.
  bool Find(const std::string& section, const std::string& name, StringsList& texts) const;
  // Throws QZ_SERVER_DIR_CANT_FIND_SECTION for a missing section.
  const Values& Get(const std::string& section) const;
  // Throws QZ_SERVER_DIR_CANT_FIND_SECTION, or QZ_SERVER_DIR_CANT_FIND_VALUE
  // when the section has no entry of the name.
  StringsList Get(const std::string& section, const std::string& name) const;
  bool Has(const std::string& section) const;
  bool Has(const std::string& section, const std::string& name) const;
  bool IsEmpty() const { return m_sections.GetSize() == 0; }
  // True also for a missing section.
  bool IsEmpty(const std::string& section) const;

  // ---- The mappings of the system's sections. Cpl names are those of the
  // project's modules and streams, Cpx names those of the plan's.

  // Each pair once.
  void AddCplModuleMapping(const std::string& cplModule, const std::string& cpxModule);
  // Repeats kept: a module spread over several plan modules.
  void AddCplDistributedModuleMapping(const std::string& cplModule, const std::string& cpxModule);
  void RemoveCplModuleMapping(const std::string& cplModule);
  StringsList GetCplModuleMapping(const std::string& cplModule) const;
  Values GetAllCplModuleMappings() const;
  bool HasCplModuleMapping(const std::string& cplModule) const;
  bool FindCplModuleMapping(const std::string& cplModule, StringsList& cpxModules) const;

  // Both directions, each pair once.
  void AddCplStreamMapping(const std::string& cplStream, const std::string& cpxStream);
  // Both directions, repeats kept.
  void AddCplDistributedStreamMapping(const std::string& cplStream, const std::string& cpxStream);
  // Removes every reverse entry of the stream's plan streams (also those
  // naming other project streams), then the stream's entries. Throws as
  // GetCplStreamMapping, removing nothing.
  void RemoveCplStreamMapping(const std::string& cplStream);
  StringsList GetCplStreamMapping(const std::string& cplStream) const;
  StringsList GetCpxStreamMapping(const std::string& cpxStream) const;
  const Values& GetAllCplStreamMappings() const;
  const Values& GetAllCpxStreamMappings() const;
  bool HasCplStreamMapping(const std::string& cplStream) const;
  bool FindCplStreamMapping(const std::string& cplStream, StringsList& cpxStreams) const;
  bool FindCpxStreamMapping(const std::string& cpxStream, StringsList& cplStreams) const;

  // Plan module -> container, each pair once.
  void AddCpxModuleMapping(const std::string& cpxModule, const std::string& container);
  void RemoveCpxModuleMapping(const std::string& cpxModule);
  StringsList GetCpxModuleMapping(const std::string& cpxModule) const;
  bool HasCpxModuleMapping(const std::string& cpxModule) const;
  bool FindCpxModuleMapping(const std::string& cpxModule, StringsList& containers) const;

  // Window -> its debug stream, each pair once.
  void AddWindowDebugStream(const std::string& window, const std::string& debugStream);
  // Empty when the section does not exist.
  Values GetWindowDebugStreams() const;

 protected:
  ~CplCpxDirectory() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // The section of the name (in any case), or a new one at the end; a name
  // that is empty or no XML Name throws "malformed name", changing nothing.
  Ptr<CplCpxDirectorySection> EnsureSection(const std::string& section);
  PtrView<CplCpxDirectorySection> FindSection(const std::string& section) const;
  // Throws QZ_SERVER_DIR_CANT_FIND_SECTION.
  const CplCpxDirectorySection& GetSection(const std::string& section) const;
  // Drops the section when it has no entry left.
  void RemoveIfEmpty(const CplCpxDirectorySection& section);

  SectionsList m_sections;
};

}  // namespace qz

#endif
