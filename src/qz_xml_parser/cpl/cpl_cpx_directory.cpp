#include "qz_xml_parser/cpl/cpl_cpx_directory.h"

#include <string>
#include <utility>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

namespace {

XmlQName PlanName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }
XmlQName ValueName() { return PlanName("Value"); }
XmlQName NameAttribute() { return XmlQName("Name", "", ""); }

// The entries of each section of a directory, copied: what Add and Remove
// with another directory walk while they change this one.
std::vector<std::pair<std::string, CplCpxDirectory::Values>> EntriesOf(const CplCpxDirectory& directory) {
  std::vector<std::pair<std::string, CplCpxDirectory::Values>> entries;
  const CplCpxDirectory::SectionsList& sections = directory.GetSections();
  entries.reserve(sections.GetSize());
  for (unsigned int i = 0; i < sections.GetSize(); ++i) {
    const Ptr<CplCpxDirectorySection>& section = sections.GetObjectByPos(i);
    entries.emplace_back(section->GetName(), section->GetValues());
  }
  return entries;
}

// Removes every entry of the name (in any case); with a value, only those
// whose name and text equal `name` and `*value` byte for byte.
void EraseEntries(CplCpxDirectory::Values& values, const std::string& name, const std::string* value) {
  auto [it, end] = values.equal_range(name);
  while (it != end) {
    if (value == nullptr || (it->first == name && it->second == *value)) {
      it = values.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// ---- CplCpxDirectorySection

CplCpxDirectorySection::CplCpxDirectorySection(const std::string& name, const Alias<CplCpxDirectory>& parent)
    : Named(name, parent) {}
CplCpxDirectorySection::CplCpxDirectorySection(const std::string& name, CplCpxDirectory* parent)
    : Named(name, parent) {}
CplCpxDirectorySection::CplCpxDirectorySection(const CplCpxDirectorySection& other) = default;
CplCpxDirectorySection& CplCpxDirectorySection::operator=(const CplCpxDirectorySection& other) = default;
CplCpxDirectorySection::~CplCpxDirectorySection() = default;

XmlQName CplCpxDirectorySection::GetElementName() { return PlanName("Section"); }

bool CplCpxDirectorySection::Find(const std::string& name, StringsList& texts) const {
  auto [it, end] = m_values.equal_range(name);
  if (it == end) return false;
  for (; it != end; ++it) texts.push_back(it->second);
  return true;
}

CplCpxDirectorySection::StringsList CplCpxDirectorySection::Get(const std::string& name) const {
  StringsList texts;
  if (!Find(name, texts)) {
    QZ_LOG_THROW(this, QZ_SERVER_DIR_CANT_FIND_VALUE, Error) {
      log["Name"] = name;
      log["Section"] = GetName();
    }
  }
  return texts;
}

void CplCpxDirectorySection::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  while (context.IsStartElement(ValueName())) {
    const std::string name = context.ReadRequiredAttribute(NameAttribute());
    m_values.emplace(name, context.ReadElementContent());
    context.FindNextElement();
  }
}

void CplCpxDirectorySection::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteContent(context);
  for (const auto& [name, text] : m_values) {
    EnsureXmlText(name, "name", name);
    EnsureXmlText(name, "text", text);
    context.WriteStartElement(ValueName());
    context.WriteRequiredAttribute(NameAttribute(), name);
    WriteElementText(context, text);
    context.WriteEndElement(std::string());
  }
}

void CplCpxDirectorySection::EnsureXmlText(const std::string& name, const char* part, const std::string& text) const {
  const size_t offset = FindCharacterNotInXml(text);
  if (offset == std::string::npos) return;
  QZ_LOG_THROW(this, "Entry '{name}' of section '{section}': its {part} holds a character XML cannot carry at byte "
                     "{offset}", Error) {
    log["name"] = name;
    log["section"] = GetName();
    log["part"] = part;
    log["offset"] = std::to_string(offset);
  }
}

// ---- CplCpxDirectory

CplCpxDirectory::CplCpxDirectory(const Alias<AliasTarget>& parent) : Simple(parent) {}

// The counted and alias bases start afresh: a copy has its own count and
// its own aliases.
CplCpxDirectory::CplCpxDirectory(const CplCpxDirectory& other)
    : PtrTarget_MT(), AliasTarget(), Simple(other.HasParent() ? other.GetParent() : nullptr), m_sections(other.m_sections) {}

CplCpxDirectory& CplCpxDirectory::operator=(const CplCpxDirectory& other) {
  Simple::operator=(other);
  m_sections = other.m_sections;
  return *this;
}

CplCpxDirectory::~CplCpxDirectory() = default;

XmlQName CplCpxDirectory::GetElementName() { return PlanName("Directory"); }

Ptr<CplCpxDirectory> CplCpxDirectory::Copy() const {
  Ptr<CplCpxDirectory> copy(new CplCpxDirectory());
  copy->XmlReadFromBuffer(XmlWriteToBuffer(0u, std::string(), false), std::string());
  return copy;
}

void CplCpxDirectory::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoReadContent(context);
  if (context.IsEndElement(GetElementName())) return;
  m_sections.ReadList(context, this);
}

void CplCpxDirectory::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteContent(context);
  m_sections.WriteList(context);
}

PtrView<CplCpxDirectorySection> CplCpxDirectory::FindSection(const std::string& section) const {
  return m_sections.FindObjectByName(section);
}

const CplCpxDirectorySection& CplCpxDirectory::GetSection(const std::string& section) const {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  if (found.Get() == nullptr) {
    QZ_LOG_THROW(this, QZ_SERVER_DIR_CANT_FIND_SECTION, Error) { log["Section"] = section; }
  }
  return *found;
}

Ptr<CplCpxDirectorySection> CplCpxDirectory::EnsureSection(const std::string& section) {
  if (PtrView<CplCpxDirectorySection> found = FindSection(section); found.Get() != nullptr) {
    return Ptr<CplCpxDirectorySection>(found);
  }
  // The reader refuses such a name: the directory would not read back.
  if (section.empty() || !CplCpxDirectorySection::IsNameValid(section)) {
    QZ_LOG_THROW(this, XmlObject::msg_malformed_name, Error) { log["name"] = section; }
  }
  Ptr<CplCpxDirectorySection> created(new CplCpxDirectorySection(section, this));
  m_sections.AddObject(created);
  return created;
}

void CplCpxDirectory::RemoveIfEmpty(const CplCpxDirectorySection& section) {
  if (!section.GetValues().empty()) return;
  // A copy: the section may go with its list entry.
  const std::string name = section.GetName();
  m_sections.RemoveObjectByName(name);
}

void CplCpxDirectory::Add(const std::string& section, const std::string& name, const std::string& value) {
  EnsureSection(section)->GetValues().emplace(name, value);
}

void CplCpxDirectory::AddUnique(const std::string& section, const std::string& name, const std::string& value) {
  Values& values = EnsureSection(section)->GetValues();
  EraseEntries(values, name, &value);
  values.emplace(name, value);
}

void CplCpxDirectory::Set(const std::string& section, const std::string& name, const std::string& value) {
  Values& values = EnsureSection(section)->GetValues();
  EraseEntries(values, name, nullptr);
  values.emplace(name, value);
}

void CplCpxDirectory::Add(PtrView<const CplCpxDirectory> other) {
  for (const auto& [section, entries] : EntriesOf(*other)) {
    Values& values = EnsureSection(section)->GetValues();
    for (const auto& entry : entries) values.insert(entry);
  }
}

void CplCpxDirectory::Remove(const std::string& section) { m_sections.RemoveObjectByName(section); }

void CplCpxDirectory::Remove(const std::string& section, const std::string& name) {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  if (found.Get() == nullptr) return;
  EraseEntries(found->GetValues(), name, nullptr);
  RemoveIfEmpty(*found);
}

void CplCpxDirectory::Remove(const std::string& section, const std::string& name, const std::string& value) {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  if (found.Get() == nullptr) return;
  EraseEntries(found->GetValues(), name, &value);
  RemoveIfEmpty(*found);
}

void CplCpxDirectory::Remove(PtrView<const CplCpxDirectory> other) {
  for (const auto& [section, entries] : EntriesOf(*other)) {
    PtrView<CplCpxDirectorySection> found = FindSection(section);
    if (found.Get() == nullptr) continue;
    for (const auto& [name, value] : entries) EraseEntries(found->GetValues(), name, &value);
    RemoveIfEmpty(*found);
  }
}

void CplCpxDirectory::Clear() { m_sections.RemoveAllObjects(); }

bool CplCpxDirectory::Find(const std::string& section, const std::string& name, StringsList& texts) const {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  return found.Get() != nullptr && found->Find(name, texts);
}

const CplCpxDirectory::Values& CplCpxDirectory::Get(const std::string& section) const {
  return GetSection(section).GetValues();
}

CplCpxDirectory::StringsList CplCpxDirectory::Get(const std::string& section, const std::string& name) const {
  return GetSection(section).Get(name);
}

bool CplCpxDirectory::Has(const std::string& section) const { return FindSection(section).Get() != nullptr; }

bool CplCpxDirectory::Has(const std::string& section, const std::string& name) const {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  return found.Get() != nullptr && found->GetValues().count(name) != 0;
}

bool CplCpxDirectory::IsEmpty(const std::string& section) const {
  PtrView<CplCpxDirectorySection> found = FindSection(section);
  return found.Get() == nullptr || found->GetValues().empty();
}

// ---- Mappings

void CplCpxDirectory::AddCplModuleMapping(const std::string& cplModule, const std::string& cpxModule) {
  AddUnique(kCplModuleToCpxModule, cplModule, cpxModule);
}

void CplCpxDirectory::AddCplDistributedModuleMapping(const std::string& cplModule, const std::string& cpxModule) {
  Add(kCplModuleToCpxModule, cplModule, cpxModule);
}

void CplCpxDirectory::RemoveCplModuleMapping(const std::string& cplModule) {
  Remove(kCplModuleToCpxModule, cplModule);
}

CplCpxDirectory::StringsList CplCpxDirectory::GetCplModuleMapping(const std::string& cplModule) const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCplModuleToCpxModule, cplModule);
}

CplCpxDirectory::Values CplCpxDirectory::GetAllCplModuleMappings() const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCplModuleToCpxModule);
}

bool CplCpxDirectory::HasCplModuleMapping(const std::string& cplModule) const {
  return Has(kCplModuleToCpxModule, cplModule);
}

bool CplCpxDirectory::FindCplModuleMapping(const std::string& cplModule, StringsList& cpxModules) const {
  return Find(kCplModuleToCpxModule, cplModule, cpxModules);
}

void CplCpxDirectory::AddCplStreamMapping(const std::string& cplStream, const std::string& cpxStream) {
  AddUnique(kCplStreamToCpxStream, cplStream, cpxStream);
  AddUnique(kCpxStreamToCplStream, cpxStream, cplStream);
}

void CplCpxDirectory::AddCplDistributedStreamMapping(const std::string& cplStream, const std::string& cpxStream) {
  Add(kCplStreamToCpxStream, cplStream, cpxStream);
  Add(kCpxStreamToCplStream, cpxStream, cplStream);
}

void CplCpxDirectory::RemoveCplStreamMapping(const std::string& cplStream) {
  for (const std::string& cpxStream : GetCplStreamMapping(cplStream)) Remove(kCpxStreamToCplStream, cpxStream);
  Remove(kCplStreamToCpxStream, cplStream);
}

CplCpxDirectory::StringsList CplCpxDirectory::GetCplStreamMapping(const std::string& cplStream) const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCplStreamToCpxStream, cplStream);
}

CplCpxDirectory::StringsList CplCpxDirectory::GetCpxStreamMapping(const std::string& cpxStream) const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCpxStreamToCplStream, cpxStream);
}

const CplCpxDirectory::Values& CplCpxDirectory::GetAllCplStreamMappings() const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCplStreamToCpxStream);
}

const CplCpxDirectory::Values& CplCpxDirectory::GetAllCpxStreamMappings() const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCpxStreamToCplStream);
}

bool CplCpxDirectory::HasCplStreamMapping(const std::string& cplStream) const {
  return Has(kCplStreamToCpxStream, cplStream);
}

bool CplCpxDirectory::FindCplStreamMapping(const std::string& cplStream, StringsList& cpxStreams) const {
  return Find(kCplStreamToCpxStream, cplStream, cpxStreams);
}

bool CplCpxDirectory::FindCpxStreamMapping(const std::string& cpxStream, StringsList& cplStreams) const {
  QZ_TRACE_FUNCTION(this) {}
  return Find(kCpxStreamToCplStream, cpxStream, cplStreams);
}

void CplCpxDirectory::AddCpxModuleMapping(const std::string& cpxModule, const std::string& container) {
  AddUnique(kCpxModuleToCpxContainer, cpxModule, container);
}

void CplCpxDirectory::RemoveCpxModuleMapping(const std::string& cpxModule) {
  Remove(kCpxModuleToCpxContainer, cpxModule);
}

CplCpxDirectory::StringsList CplCpxDirectory::GetCpxModuleMapping(const std::string& cpxModule) const {
  QZ_TRACE_FUNCTION(this) {}
  return Get(kCpxModuleToCpxContainer, cpxModule);
}

bool CplCpxDirectory::HasCpxModuleMapping(const std::string& cpxModule) const {
  return Has(kCpxModuleToCpxContainer, cpxModule);
}

bool CplCpxDirectory::FindCpxModuleMapping(const std::string& cpxModule, StringsList& containers) const {
  QZ_TRACE_FUNCTION(this) {}
  return Find(kCpxModuleToCpxContainer, cpxModule, containers);
}

void CplCpxDirectory::AddWindowDebugStream(const std::string& window, const std::string& debugStream) {
  AddUnique(kWindowDebugStreams, window, debugStream);
}

CplCpxDirectory::Values CplCpxDirectory::GetWindowDebugStreams() const {
  PtrView<CplCpxDirectorySection> found = FindSection(kWindowDebugStreams);
  return found.Get() == nullptr ? Values() : found->GetValues();
}

}  // namespace qz
