#ifndef QZ_SYSTEM_QZ_PREFERENCE_DOCUMENT_H
#define QZ_SYSTEM_QZ_PREFERENCE_DOCUMENT_H

// The preference file format and its document classes. A file is a root
// "preferences" holding "preference" and "section" elements (sections nest),
// all in the preference namespace; a preference has one value (the "value"
// attribute or its text) or, with multivalue="true", a run of "value"
// elements:
//
//   <preferences xmlns="http://www.velmor.com/preference/2004/05">
//     <section name="Velmor"><section name="General">
//       <preference name="Includes" multivalue="true"><value>a.xml</value><value>b.xml</value></preference>
//     </section></section>
//     <preference name="Velmor/Logging/Level" value="Info"/>
//   </preferences>
//
// The store (qz_preferences.h) reads files with a lenient walk of its own and
// keeps one PreferenceElement per key, named by its full path, directly in a
// PreferencesElement; the writer writes such a document. Reading a whole
// document through XmlRead is stricter: in each container all preferences
// come before all sections, and names are unique regardless of case.
//
// Failures are logged at level Error and thrown as qz::ExceptionType. The
// classes take no lock: a document is used by one thread at a time.

#include <deque>
#include <string>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

// The values of one preference, in order.
using PreferenceValues = std::deque<std::string>;

// The preference namespace: the system's namespace base with
// "/preference/2004/05". One constant text for the life of the process.
QZ_SYSTEM_EXPORT const char* GetPreferenceNamespaceUri();

class PreferenceContainer;
class PreferenceElement;
class SectionElement;

// A "value" element: its text.
class QZ_SYSTEM_EXPORT PreferenceValueElement
    : public XmlSimpleObject<PreferenceValueElement, PreferenceElement, XmlPtrObject> {
 public:
  explicit PreferenceValueElement(PreferenceElement* parent, const std::string& text = std::string());
  PreferenceValueElement(const Alias<PreferenceElement>& parent, const std::string& text);

  static XmlQName GetElementName();
  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }

 protected:
  ~PreferenceValueElement() override;
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_text;
};

// A "preference" element. Its name attribute is "name".
class QZ_SYSTEM_EXPORT PreferenceElement
    : public XmlNamedObject<PreferenceElement, AliasTarget, XmlPtrObject, XmlCisNameTraits,
                            XmlSimpleObject<PreferenceElement, AliasTarget, XmlPtrObject>> {
 public:
  class QZ_SYSTEM_EXPORT ValueList
      : public XmlPtrObjectsList<PreferenceValueElement, PreferenceElement, XmlPtrObject> {
   public:
    ValueList();
    ~ValueList() override;
    // Throws "index out of range" (value "index") past the last value.
    const std::string& GetValueText(unsigned int position) const;
  };

  // A non-empty name loses its leading "/" and the section becomes "/"; an
  // empty name leaves name and section empty.
  explicit PreferenceElement(const std::string& name = std::string(), PreferenceContainer* parent = nullptr);

  static XmlQName GetElementName();
  static std::string GetNameAttribute() { return "name"; }

  // Section followed by name.
  std::string GetKey() const;
  // "/" for elements made with a name; a path relative to the enclosing
  // sections when read from a file.
  const std::string& GetSection() const { return m_section; }
  void SetSection(const std::string& section) { m_section = section; }
  // The xml:space value: "preserve" keeps the blanks around the values.
  const std::string& GetSpace() const { return m_space; }
  void SetSpace(const std::string& space) { m_space = space; }
  // Where the preference first came from ("source_file_uri" and
  // "source_file_line", or else the file and line it was read from). Written
  // only into another file than that one.
  const std::string& GetOriginFileUri() const { return m_origin_file_uri; }
  void SetOriginFileUri(const std::string& uri) { m_origin_file_uri = uri; }
  unsigned long long GetOriginFileLine() const { return m_origin_file_line; }
  void SetOriginFileLine(unsigned long long line) { m_origin_file_line = line; }
  bool IsMultivalue() const { return m_multivalue; }
  void SetMultivalue(bool multivalue) { m_multivalue = multivalue; }

  const ValueList& GetValueList() const { return m_values; }
  // Appends a value element (held by the list alone).
  void AddValue(const std::string& text);
  // Replaces all values.
  void SetValues(const PreferenceValues& values);
  // The value texts in order; unless xml:space is "preserve", each loses the
  // space, tab, CR and LF around it (a text of blanks only stays as it is).
  PreferenceValues GetValues() const;

  // Throws "attribute \"xml:space\" has illegal value" (value "xml:space") for
  // an xml:space other than empty, "default" or "preserve": the element could
  // not be written.
  void EnsureValid() const override;

 protected:
  ~PreferenceElement() override;
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_section;
  std::string m_space;
  std::string m_origin_file_uri;
  unsigned long long m_origin_file_line = 0;
  ValueList m_values;
  bool m_multivalue = false;
};

// The common base of the root and of sections: a list of preferences, then a
// list of sections, each with names unique regardless of case. Never made by
// itself. Its name attribute is "name".
class QZ_SYSTEM_EXPORT PreferenceContainer
    : public XmlNamedObject<PreferenceContainer, PreferenceContainer, XmlPtrObject, XmlCisNameTraits,
                            XmlSimpleObject<PreferenceContainer, PreferenceContainer, XmlPtrObject>> {
 public:
  using Preferences = XmlNamedObjectsList<PreferenceElement, PreferenceContainer, XmlPtrObject>;
  using Sections = XmlNamedObjectsList<SectionElement, PreferenceContainer, XmlPtrObject>;

  // The preference namespace with an empty local name.
  static XmlQName GetElementName();
  static std::string GetNameAttribute() { return "name"; }

  Preferences& GetPreferences() { return m_preferences; }
  const Preferences& GetPreferences() const { return m_preferences; }
  Sections& GetSections() { return m_sections; }
  const Sections& GetSections() const { return m_sections; }

  // A new preference of that name (made as PreferenceElement(name, this))
  // with the one value, put as PutPreference puts it.
  virtual void PutPreferenceValue(const std::string& name, const std::string& value);
  // Appends the element, or puts it in the place of the preference of the
  // same name regardless of case. Throws the list's duplicate message only
  // when the list's index and names disagree.
  virtual void PutPreference(PtrView<PreferenceElement> element);

  // The checks of every preference and section.
  void EnsureValid() const override;

 protected:
  PreferenceContainer(const std::string& name, PreferenceContainer* parent);
  ~PreferenceContainer() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Preferences m_preferences;
  Sections m_sections;
};

// The root "preferences": no attributes.
class QZ_SYSTEM_EXPORT PreferencesElement : public PreferenceContainer {
 public:
  PreferencesElement();

  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~PreferencesElement() override;
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

// A "section": "name" and an optional "section" path.
class QZ_SYSTEM_EXPORT SectionElement : public PreferenceContainer {
 public:
  SectionElement(const std::string& name, PreferenceContainer* parent);

  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  const std::string& GetSection() const { return m_section; }
  void SetSection(const std::string& section) { m_section = section; }

 protected:
  ~SectionElement() override;
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_section;
};

}  // namespace qz

#endif
