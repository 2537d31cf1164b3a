#ifndef QZ_XML_PARSER_UDF_CPX_UDF_H
#define QZ_XML_PARSER_UDF_CPX_UDF_H

// User-defined function metadata: ".udf" documents describing functions that
// live in outside libraries, and the process-wide registry of every function
// found in the plug-in folders at start-up, which the compiler's operator
// table makes callable from ZQL.
//
//   <UserDefinedFunctions xmlns="<udf namespace>" Name="MathLib" Type="...">
//     <Description/> <Vendor/> <Version/>           required, any order
//     <Functions>                                   optional, last
//       <Function Name="Clamp" Library="mathlib" ZqlName="clamp" IsAggregator="false">
//         <Description/>                            optional
//         <Input>                                   optional
//           <Parameter Name="x" Type="QZFloat"/>
//         </Input>
//         <Output>                                  at least one parameter
//           <Parameter Type="QZFloat"/>
//         </Output>
//       </Function>
//     </Functions>
//   </UserDefinedFunctions>
//
// Names of documents, functions and inputs are XML names; lists compare them
// without regard to ASCII case. Types are the nine names of
// UserDefinedFunctionTypes, exact-case. The children of a function come in
// the order shown.
//
// Writing refuses, before the element is written, what its reader would
// refuse: a malformed name, an unknown type, a function without output, text
// XML cannot carry. It leaves out, by design, the "Name" of outputs.
//
// Every failure is logged at level Error and thrown as qz::ExceptionType.
// Objects are shared through Ptr and take no lock: a document is read or
// changed by one thread at a time and may be read by many once loaded.

#include <string>
#include <utility>

#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/udf/qz_udf_meta.h"

namespace qz {

class UserDefinedFunction;
class UserDefinedFunctions;

// The nine type names of function inputs and outputs and their field type
// codes. Stateless; thread-safe.
class QZ_XML_PARSER_EXPORT UserDefinedFunctionTypes {
 public:
  static const std::string UserDefinedFunctionType_QZInt();        // "QZInt", 1
  static const std::string UserDefinedFunctionType_QZLong();       // "QZLong", 2
  static const std::string UserDefinedFunctionType_QZCharPtr();    // "QZCharPtr", 4
  static const std::string UserDefinedFunctionType_QZFloat();      // "QZFloat", 3
  static const std::string UserDefinedFunctionType_QZTimestamp();  // "QZTimestamp", 5
  static const std::string UserDefinedFunctionType_QZInterval();   // "QZInterval", 6
  static const std::string UserDefinedFunctionType_QZBool();       // "QZBool", 7
  static const std::string UserDefinedFunctionType_QZBlob();       // "QZBlob", 8
  static const std::string UserDefinedFunctionType_QZXml();        // "QZXml", 9

  // The code of a type name (exact text, letter case included); 0 for any
  // other text. `type` must not be null. Never fails.
  static _QZ_TYPES GetQZTypeEnum(const char* type);
  // Throws "An invalid user defined type is not supported: {type}." unless
  // `type` is a type name. With a default value text: throws "... default
  // value not specified" for an empty text (not for "QZCharPtr"), and
  // "... invalid default value" (values type, value, error) when the text is
  // not a value of the type: a 32-bit integer for "QZInt" and "QZBool", a
  // 64-bit one for "QZLong", "QZTimestamp" and "QZInterval", a double for
  // "QZFloat"; other types take any text.
  static void VerifyType(const std::string& type, const std::string* defaultValue);
};

// What inputs and outputs share: their element, the "Name" and "Type"
// attributes as read, and Copy. `Layer` is the class's template layer.
template <class T, class Layer>
class UDFParamDefBase : public Layer {
 public:
  // "Parameter" in the UDF namespace; "Name" and "Type" in none.
  static XmlQName GetElementName() { return XmlQName("Parameter", GetUdfNamespaceUri(), ""); }
  static XmlQName GetParamAttributeName() { return XmlQName("Name", "", ""); }
  static XmlQName GetTypeAttributeName() { return XmlQName("Type", "", ""); }

  // A new copy held by the caller, in no list; fails as the copy
  // constructor does.
  Ptr<T> Copy() const { return Ptr<T>(new T(static_cast<const T&>(*this))); }

  // The "Name" attribute as read (for inputs, the name the context meta
  // takes) and the "Type" attribute.
  const std::string& GetParamDefParamAttribute() const { return m_param; }
  const std::string& GetParamDefTypeAttribute() const { return m_type; }

 protected:
  template <class... LayerArgs>
  UDFParamDefBase(const std::string& param, const std::string& type, LayerArgs&&... layerArgs)
      : Layer(std::forward<LayerArgs>(layerArgs)...), m_param(param), m_type(type) {}
  UDFParamDefBase& operator=(const UDFParamDefBase&) = default;
  ~UDFParamDefBase() override = default;

  std::string m_param;
  std::string m_type;
};

// One input of a function: a named parameter with a type.
class QZ_XML_PARSER_EXPORT UDFInputParamDef
    : public UDFParamDefBase<UDFInputParamDef,
                             XmlNamedObject<UDFInputParamDef, UserDefinedFunction, XmlPtrObject, XsdNameTraits>> {
 public:
  // Empty parameter name and type; nothing checked.
  UDFInputParamDef(const std::string& name, const Alias<UserDefinedFunction>& parent);
  UDFInputParamDef(const std::string& name, const Alias<UserDefinedFunction>& parent, const std::string& param,
                   const std::string& type);
  // Needs a parent: throws "parent object is not set" when the source has
  // none. The copy has the same parent and no comment or source position.
  UDFInputParamDef(const UDFInputParamDef& other);
  // Every field, the parent link, comment and source position included.
  UDFInputParamDef& operator=(const UDFInputParamDef& other);

 protected:
  ~UDFInputParamDef() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

// One output of a function: a type and an optional name that is read but
// never written.
class QZ_XML_PARSER_EXPORT UDFOutputParamDef
    : public UDFParamDefBase<UDFOutputParamDef, XmlSimpleObject<UDFOutputParamDef, UserDefinedFunction, XmlPtrObject>> {
 public:
  explicit UDFOutputParamDef(const Alias<UserDefinedFunction>& parent);
  UDFOutputParamDef(const Alias<UserDefinedFunction>& parent, const std::string& param, const std::string& type);
  // As for inputs.
  UDFOutputParamDef(const UDFOutputParamDef& other);
  UDFOutputParamDef& operator=(const UDFOutputParamDef& other);

 protected:
  ~UDFOutputParamDef() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

// One function of a metadata document.
class QZ_XML_PARSER_EXPORT UserDefinedFunction
    : public XmlNamedObject<UserDefinedFunction, UserDefinedFunctions, XmlPtrObject, XsdNameTraits> {
 public:
  using InputParams = XmlNamedObjectsList<UDFInputParamDef, UserDefinedFunction, XmlPtrObject,
                                          XmlNamedObjectsList_Traits<UDFInputParamDef, UserDefinedFunction, XmlPtrObject>>;
  using OutputParams = XmlPtrObjectsList<UDFOutputParamDef, UserDefinedFunction, XmlPtrObject,
                                         XmlPtrObjectsList_Traits<UDFOutputParamDef, UserDefinedFunction, XmlPtrObject>>;

  // Empty texts, not an aggregator, no parameters, an empty context meta.
  UserDefinedFunction(const std::string& name, const Alias<UserDefinedFunctions>& parent);
  UserDefinedFunction(const std::string& name, const Alias<UserDefinedFunctions>& parent,
                      const std::string& description, const std::string& nameAttr, const std::string& library,
                      const std::string& zqlName, bool isAggregator);
  // Needs a parent: throws "parent object is not set" when the source has
  // none. The copy has the same parent, no comment or source position, the
  // same context meta, and shares the parameter objects.
  UserDefinedFunction(const UserDefinedFunction& other);
  // Every field; the parameters are shared.
  UserDefinedFunction& operator=(const UserDefinedFunction& other);
  Ptr<UserDefinedFunction> Copy() const;

  // "Function" and its children in the UDF namespace; attributes in none.
  static XmlQName GetElementName();
  static XmlQName GetDescriptionElementName();
  static XmlQName GetInputElementName();
  static XmlQName GetOutputElementName();
  static XmlQName GetInputParameterElementName();
  static XmlQName GetOutputParameterElementName();
  static XmlQName GetNameAttributeName();
  static XmlQName GetLibraryAttributeName();
  static XmlQName GetZqlNameAttributeName();
  static XmlQName GetIsAggregatorAttributeName();

  // The "Name" attribute as read (GetName is the list key; both agree after
  // a read).
  const std::string& GetNameAttr() const { return m_name_attr; }
  const std::string& GetFunctionName() const { return m_name_attr; }
  const std::string& GetLibraryAttribute() const { return m_library; }
  const std::string& GetZqlNameAttribute() const { return m_zql_name; }
  const std::string& GetDescription() const { return m_description; }
  bool GetIsAggregatorAttr() const { return m_is_aggregator; }
  const InputParams& GetInputParams() const { return m_inputs; }
  const OutputParams& GetOutputParams() const { return m_outputs; }
  // Filled by a read; owned by the function and valid while it lives.
  QZUDFContextMeta* GetContextMeta() { return &m_context_meta; }
  // The name attribute in the plan namespace: how plans call the function.
  const XmlQName GetCpxName();

 protected:
  ~UserDefinedFunction() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  // "Description", "Input", "Output" in this order, then the context meta;
  // without an output throws "index out of range" (index 0).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_description;
  std::string m_name_attr;
  std::string m_library;
  std::string m_zql_name;
  bool m_is_aggregator = false;
  QZUDFContextMeta m_context_meta;
  InputParams m_inputs;
  OutputParams m_outputs;
};

using UserDefinedFunctionList =
    XmlNamedObjectsList<UserDefinedFunction, UserDefinedFunctions, XmlPtrObject,
                        XmlNamedObjectsList_Traits<UserDefinedFunction, UserDefinedFunctions, XmlPtrObject>>;
using UserDefinedFunctionsFileList =
    XmlNamedObjectsList<UserDefinedFunctions, AliasTarget, XmlPtrObject,
                        XmlNamedObjectsList_Traits<UserDefinedFunctions, AliasTarget, XmlPtrObject>>;

// The root of a metadata document: a named set of functions.
class QZ_XML_PARSER_EXPORT UserDefinedFunctions
    : public XmlNamedObject<UserDefinedFunctions, AliasTarget, XmlPtrObject, XsdNameTraits> {
 public:
  // Every text empty (the name as given, unchecked), no functions.
  explicit UserDefinedFunctions(const std::string& name = std::string(),
                                const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  UserDefinedFunctions(const std::string& name, const std::string& vendor, const std::string& version,
                       const std::string& description, const std::string& nameAttr,
                       const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Needs a parent: throws "parent object is not set" when the source has
  // none (roots read from files have none). The copy has the same parent and
  // texts, no comment or source position, and shares the functions.
  UserDefinedFunctions(const UserDefinedFunctions& other);
  // Every field; the functions are shared.
  UserDefinedFunctions& operator=(const UserDefinedFunctions& other);
  Ptr<UserDefinedFunctions> Copy() const;

  // "UserDefinedFunctions" and its children in the UDF namespace; "Name" and
  // "Type" in none.
  static XmlQName GetElementName();
  static XmlQName GetDescriptionElementName();
  static XmlQName GetVendorElementName();
  static XmlQName GetVersionElementName();
  static XmlQName GetFunctionsElementName();
  static XmlQName GetNameAttributeName();
  static XmlQName GetTypeAttributeName();

  const std::string& GetDescription() const { return m_description; }
  void SetDescription(const std::string& text) { m_description = text; }
  const std::string& GetVendor() const { return m_vendor; }
  void SetVendor(const std::string& text) { m_vendor = text; }
  const std::string& GetVersion() const { return m_version; }
  void SetVersion(const std::string& text) { m_version = text; }
  // The "Name" attribute as read; never written (the name is).
  const std::string& GetNameAttr() const { return m_name_attr; }
  void SetNameAttr(const std::string& text) { m_name_attr = text; }
  // The "Type" attribute, plain text.
  const std::string& GetType() const { return m_type; }

  UserDefinedFunctionList& GetUserDefinedFunctionsList() { return m_functions; }
  // Letter case ignored; throws "can't find named object" (value "name").
  Ptr<const UserDefinedFunction> GetUserDefinedFunctionDef(const std::string& name) const;
  // Throws "index out of range" unless 0 <= index < count.
  Ptr<const UserDefinedFunction> GetUserDefinedFunctionDefByNdx(int index) const;

 protected:
  ~UserDefinedFunctions() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  // The three texts in any order (the element loader only logs what is
  // wrong among them), then "Functions"; the function list is emptied first.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_description;
  std::string m_vendor;
  std::string m_version;
  std::string m_name_attr;
  std::string m_type;
  UserDefinedFunctionList m_functions;
};

// The registry: every document and every function read from the plug-in
// folders. Two lists made empty by static objects of level 0 and filled by
// Initializer_UserDefinedFunctionsList_Engine at level 1, before the
// compiler's operator table (level 100) reads them. No lock: filled on the
// thread that starts the program, read afterwards; a caller that reads a
// folder while other threads read the lists provides the exclusion.
class QZ_XML_PARSER_EXPORT UserDefinedFunctionsList {
 public:
  // Every entry of the folder (empty: the "UserDefinedFunctionsDirectory"
  // preference of "Velmor/Plugins", default ".") whose name ends in ".udf"
  // (letter case ignored) and is longer than that. A file that does not read
  // is logged ("Could not parse UDF file {file}.") and skipped. A document or
  // function replaces the registered one of the same name (letter case
  // ignored) in its place; one read from another file is logged at level
  // Warning with both files. Ends with "Loaded {FilesCount} UDF files and
  // {FuncCount} UDF functions." (level Info). Throws when the folder cannot
  // be opened or listed; what was registered before stays.
  static void ReadUserDefinedFunctions(const std::string& folder);
  // Letter case ignored; throws "can't find named object" (value "name").
  static Ptr<UserDefinedFunction> GetFunctionDefinitionByName(const char* name);
  // Valid between the creation and the destruction of the static objects of
  // level 0.
  static UserDefinedFunctionList& GetUserDefinedFunctionsList();
  static UserDefinedFunctionsFileList& GetUserDefinedFunctionsFileList();
};

// Reads the ".udf" files of every plug-in folder into the registry; a folder
// that cannot be read is skipped (its failure was logged).
class QZ_XML_PARSER_EXPORT Initializer_UserDefinedFunctionsList_Engine {
 public:
  Initializer_UserDefinedFunctionsList_Engine();
};

}  // namespace qz

#endif
