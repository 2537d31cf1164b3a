#ifndef QZ_TESTS_QZ_XML_PARSER_CPL_CPL_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_CPL_CPL_TEST_UTIL_H

// Helpers of the CPL document tests.

#include <functional>
#include <string>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/cpl/cpl_parser_basic.h"

namespace qz_cpl_test {

using Types = qz::CplParserTypes_Basic;
using Module = qz::CplDefineModule<Types>;
using Input = qz::CplModuleInput<Types>;
using Output = qz::CplModuleOutput<Types>;
using Stream = qz::CplStream<Types>;
using Statements = qz::CplStatements<Types>;
using LoadModule = qz::CplLoadModule<Types>;
using LoadAdapter = qz::CplLoadAdapter<Types>;
using InputValue = qz::CplInputValue<Types>;
using OutputValue = qz::CplOutputValue<Types>;
using ParamValue = qz::CplParamValue<Types>;
using Param = qz::CplModuleParam_Basic;

inline std::string CplNs() { return qz::GetCplNamespaceUri(); }
inline std::string CpxNs() { return qz::GetCpxNamespaceUri(); }

// A module document named "m" whose root carries `attributes` and holds
// `content` (the sections); the CPL namespace is the default one, "xsi" and
// "cpx" are bound.
inline std::string ModuleDoc(const std::string& content, const std::string& attributes = "") {
  return "<DefineCPLModule xmlns=\"" + CplNs() +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:cpx=\"" + CpxNs() + "\" Name=\"m\"" +
         (attributes.empty() ? "" : " " + attributes) + ">\n" + content + "\n</DefineCPLModule>";
}
// The same with `interface` inside "Interface" and `body` inside "Body".
inline std::string Sections(const std::string& interface, const std::string& body = "") {
  return ModuleDoc("<Interface>" + interface + "</Interface>\n<Body>" + body + "</Body>");
}

inline qz::Ptr<Module> ReadModule(const std::string& text, const std::string& uri = "m.cpl") {
  qz::Ptr<Module> module(new Module());
  module->XmlReadFromBuffer(text, uri);
  return module;
}

// A CPL element with the attributes and content (empty: an empty element),
// xsi and cpx bound.
inline std::string Element(const std::string& name, const std::string& attributes,
                           const std::string& content = "") {
  return "<" + name + " xmlns=\"" + CplNs() + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:cpx=\"" +
         CpxNs() + "\" " + attributes + (content.empty() ? "/>" : ">" + content + "</" + name + ">");
}

// A new item (no parent) that has read the element.
template <class T>
qz::Ptr<T> ReadItem(const std::string& element) {
  qz::Ptr<T> item(new T("unread", qz::Alias<qz::AliasTarget>()));
  item->XmlReadFromBuffer(element, "item.cpl");
  return item;
}

// The first message of the exception the call throws, its placeholders
// filled (as qz_doc_tool prints it); "no failure" when it throws none.
inline std::string FailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    if (e.GetMessageList()->empty()) return e.what();
    const std::string text = e.GetMessageList()->front().WriteMessage(qz::LogMessageDetailsLevel::Brief);
    return text.substr(text.find(": ") + 2);
  }
  return "no failure";
}

// The object written alone (no indentation).
inline std::string Written(const qz::XmlObject& object) { return object.XmlWriteToBuffer(false, "out"); }

}  // namespace qz_cpl_test

#endif
