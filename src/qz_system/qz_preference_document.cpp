#include "qz_system/qz_preference_document.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"  // QZ_NAMESPACE_URI_BASE

namespace qz {

namespace {

constexpr const char* kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kBlanks = " \t\r\n";

XmlQName Attribute(const char* localName) { return XmlQName(localName, std::string(), std::string()); }

const XmlQName& SpaceAttribute() {
  static const XmlQName name("space", kXmlNamespaceUri, "xml");
  return name;
}

// The same attribute for writing. The prefix xml is bound in every document
// and must not be declared; the writer context would declare it for the
// qualified name, so the attribute goes out under its written name.
const XmlQName& WrittenSpaceAttribute() {
  static const XmlQName name("xml:space", std::string(), std::string());
  return name;
}

XmlQName PreferenceName(const char* localName) { return XmlQName(localName, GetPreferenceNamespaceUri(), ""); }

std::string StripLeadingSlashes(const std::string& text) {
  const size_t first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// True when the element is written as an empty tag: the reader stands on it
// and it is its own end.
bool IsEmptyElement(const XmlReaderContext& context) { return context.IsStartElement() && context.IsEndElement(); }

}  // namespace

const char* GetPreferenceNamespaceUri() {
  static const char* const uri = QZ_NAMESPACE_URI_BASE "/preference/2004/05";
  return uri;
}

// ---- PreferenceValueElement

PreferenceValueElement::PreferenceValueElement(PreferenceElement* parent, const std::string& text)
    : XmlSimpleObject(parent), m_text(text) {}

PreferenceValueElement::PreferenceValueElement(const Alias<PreferenceElement>& parent, const std::string& text)
    : XmlSimpleObject(parent), m_text(text) {}

PreferenceValueElement::~PreferenceValueElement() = default;

XmlQName PreferenceValueElement::GetElementName() {
  static const XmlQName name = PreferenceName("value");
  return name;
}

void PreferenceValueElement::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlObject::DoReadAttributes(context);
}

void PreferenceValueElement::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  m_text = context.ReadElementContent();
}

void PreferenceValueElement::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlObject::DoWriteAttributes(context);
}

void PreferenceValueElement::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  context.WriteElementContent(m_text);
}

// ---- PreferenceElement

PreferenceElement::ValueList::ValueList() = default;
PreferenceElement::ValueList::~ValueList() = default;

const std::string& PreferenceElement::ValueList::GetValueText(unsigned int position) const {
  return GetObjectByPos(position)->GetText();
}

PreferenceElement::PreferenceElement(const std::string& name, PreferenceContainer* parent)
    : XmlNamedObject(std::string(), static_cast<AliasTarget*>(parent)) {
  if (!name.empty()) {
    m_section.assign(1, '/');
    SetName(StripLeadingSlashes(name));
  }
}

PreferenceElement::~PreferenceElement() = default;

XmlQName PreferenceElement::GetElementName() {
  static const XmlQName name = PreferenceName("preference");
  return name;
}

std::string PreferenceElement::GetKey() const { return m_section + GetName(); }

void PreferenceElement::AddValue(const std::string& text) {
  m_values.AddObject(Ptr<PreferenceValueElement>(new PreferenceValueElement(this, text)));
}

void PreferenceElement::SetValues(const PreferenceValues& values) {
  m_values.RemoveAllObjects();
  for (const std::string& value : values) AddValue(value);
}

PreferenceValues PreferenceElement::GetValues() const {
  PreferenceValues values;
  const bool preserve = m_space == "preserve";
  for (unsigned int i = 0; i < m_values.GetSize(); ++i) {
    const std::string& text = m_values.GetValueText(i);
    const size_t first = text.find_first_not_of(kBlanks);
    if (preserve || first == std::string::npos) {
      values.push_back(text);
    } else {
      values.push_back(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
    }
  }
  return values;
}

void PreferenceElement::EnsureValid() const {
  if (!m_space.empty() && m_space != "default" && m_space != "preserve") {
    QZ_LOG_THROW(this, "attribute \"xml:space\" has illegal value", Error) { log["xml:space"] = m_space; }
  }
}

void PreferenceElement::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_section = context.ReadAttribute(Attribute("section"), std::string());
  m_space = context.ReadAttribute(SpaceAttribute(), std::string());
  m_origin_file_uri = context.ReadAttribute(Attribute("source_file_uri"), GetSourceFileUri());
  m_origin_file_line = context.ReadUint64Attribute(Attribute("source_file_line"), GetSourceFileLine());
  m_multivalue = context.ReadBoolAttribute(Attribute("multivalue"), false);
  const std::string value = context.ReadAttribute(Attribute("value"), std::string());
  if (!value.empty()) AddValue(value);
}

void PreferenceElement::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  if (m_multivalue) {
    // An empty multivalue element has no value elements; the list must not
    // take the element itself for one.
    const bool empty = IsEmptyElement(context);
    XmlObject::DoReadContent(context);
    if (!empty) m_values.ReadList(context, this);
  } else {
    const std::string text = context.ReadElementContent();
    if (!text.empty()) AddValue(text);
  }
}

void PreferenceElement::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteAttributes(context);
  if (!m_section.empty() && m_section != "/") context.WriteAttribute(Attribute("section"), m_section);
  if (!m_space.empty()) {
    EnsureValid();
    context.WriteAttribute(WrittenSpaceAttribute(), m_space);
  }
  const unsigned int count = m_values.GetSize();
  if (count == 1 && !HasLineBreak(m_values.GetValueText(0))) {
    context.WriteAttribute(Attribute("value"), m_values.GetValueText(0));
  } else if (count >= 2) {
    context.WriteAttribute(Attribute("multivalue"), "true");
  }
  if (!m_origin_file_uri.empty() && m_origin_file_uri != context.GetFileUri()) {
    context.WriteAttribute(Attribute("source_file_uri"), m_origin_file_uri);
    if (m_origin_file_line != 0) context.WriteUint64Attribute(Attribute("source_file_line"), m_origin_file_line);
  }
}

void PreferenceElement::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  const unsigned int count = m_values.GetSize();
  if (count == 1 && HasLineBreak(m_values.GetValueText(0))) {
    context.WriteElementContent(m_values.GetValueText(0));
  } else if (count >= 2) {
    m_values.WriteList(context);
  }
}

// ---- PreferenceContainer

PreferenceContainer::PreferenceContainer(const std::string& name, PreferenceContainer* parent)
    : XmlNamedObject(name, parent) {}

PreferenceContainer::~PreferenceContainer() = default;

XmlQName PreferenceContainer::GetElementName() {
  static const XmlQName name(std::string(), GetPreferenceNamespaceUri(), std::string());
  return name;
}

void PreferenceContainer::PutPreferenceValue(const std::string& name, const std::string& value) {
  Ptr<PreferenceElement> element(new PreferenceElement(name, this));
  element->SetValues(PreferenceValues{value});
  PutPreference(element);
}

void PreferenceContainer::PutPreference(PtrView<PreferenceElement> element) {
  // Looked up by the name, which is what the list's index holds: for the
  // elements of the store and the writer (section "/") that is the key
  // without its leading "/".
  unsigned int position = 0;
  if (m_preferences.FindObjectPosByName(element->GetName(), position)) {
    m_preferences.ReplaceObject(position, element);
  } else {
    m_preferences.AddObject(Ptr<PreferenceElement>(element));
  }
}

void PreferenceContainer::EnsureValid() const {
  m_preferences.EnsureValid();
  m_sections.EnsureValid();
}

void PreferenceContainer::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // An empty container holds nothing; the reader still stands on it, and it
  // must not be read as its own first section.
  const bool empty = IsEmptyElement(context);
  XmlObject::DoReadContent(context);
  if (empty) return;
  if (context.IsStartElement(PreferenceElement::GetElementName())) {
    // The preferences list as ReadList reads it, but ending at the first section.
    using Traits = XmlNamedObjectsList_Traits<PreferenceElement, PreferenceContainer, XmlPtrObject>;
    for (unsigned int counter = 0;
         context.IsStartElement() && !context.IsStartElement(SectionElement::GetElementName()); ++counter) {
      Ptr<PreferenceElement> item = Traits::CreateObject(context, this, counter);
      item->XmlRead(context);
      m_preferences.AddObject(item);
    }
  }
  if (context.IsStartElement(SectionElement::GetElementName())) m_sections.ReadList(context, this);
}

void PreferenceContainer::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  m_preferences.WriteList(context);
  m_sections.WriteList(context);
}

// ---- PreferencesElement

PreferencesElement::PreferencesElement() : PreferenceContainer(std::string(), nullptr) {}

PreferencesElement::~PreferencesElement() = default;

XmlQName PreferencesElement::GetElementName() {
  static const XmlQName name = PreferenceName("preferences");
  return name;
}

void PreferencesElement::DoReadAttributes(XmlReaderContext&) { QZ_TRACE_FUNCTION(this) {} }

void PreferencesElement::DoWriteAttributes(XmlWriterContext&) const { QZ_TRACE_FUNCTION(this) {} }

// ---- SectionElement

SectionElement::SectionElement(const std::string& name, PreferenceContainer* parent)
    : PreferenceContainer(name, parent) {}

SectionElement::~SectionElement() = default;

XmlQName SectionElement::GetElementName() {
  static const XmlQName name = PreferenceName("section");
  return name;
}

void SectionElement::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  PreferenceContainer::DoReadAttributes(context);
  m_section = context.ReadAttribute(Attribute("section"), std::string());
}

void SectionElement::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  PreferenceContainer::DoWriteAttributes(context);
  if (!m_section.empty() && m_section != "/") context.WriteAttribute(Attribute("section"), m_section);
}

}  // namespace qz
