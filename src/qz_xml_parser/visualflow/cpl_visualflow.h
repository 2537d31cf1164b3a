#ifndef QZ_XML_PARSER_VISUALFLOW_CPL_VISUALFLOW_H
#define QZ_XML_PARSER_VISUALFLOW_CPL_VISUALFLOW_H

// The visual flow document: the graph of one module as the compiler sees it.
//
//   <FlowGraph xmlns="<vf namespace>" Name="noname" xmlns:xsi="...">
//     <Statements>
//       <Statement Name="q1" xsi:type="StatementQuery">
//         <TextBlocks><TextBlock Name="t" xsi:type="TextBlockQuery"
//                                StartOffset="0" StartLineNumber="1">...</TextBlock></TextBlocks>
//         <Sources><Source Name="In" SourceType="StreamOrWindow"/></Sources>
//         <Sinks><Sink>Out</Sink></Sinks>
//       </Statement>
//     </Statements>
//     <Streams><Stream Name="In" xsi:type="StreamInput"/></Streams>
//     <Adapters><Adapter Name="ReadIn" Direction="input" StreamName="In"/></Adapters>
//   </FlowGraph>
//
// Every list element is required when read and always written, also when
// empty; "Sources" belongs to query and database statements, "Sinks" to
// queries. Statements, text blocks and streams are polymorphic: a typed list
// reads an item's xsi:type first, then its "Name", and has the kind made by
// its own factory (twenty kinds, registered at start-up). Names follow the XML
// Name rule when read and are unique in their list regardless of ASCII case.
//
// The classes are templates over a type bundle and are instantiated once, in
// this library, over CplVisualFlowTypes_Basic. Objects are counted (Ptr) and
// allocated from the shared allocator; children name their owner through an
// alias that the owner's destruction clears. Copying an object or a list
// shares the child items; their parent links keep naming the first owner.
// Reading appends to the lists; on a failure the items read before stay.
//
// Failures are logged at level Error and thrown as qz::ExceptionType. No
// class takes a lock: a document is used by one thread at a time; only the
// counts are atomic, so items may be handed between threads. The factories
// are filled while the application initialises and only read afterwards.

#include <string>
#include <vector>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class B>
class CplFlowGraph;
template <class B>
class CplFlowStatementBase;
template <class B>
class CplFlowTextBlockBase;
template <class B>
class CplFlowSource;
template <class B>
class CplFlowStreamBase;
template <class B>
class CplFlowAdapter;

// The bundle of the document library's instances.
struct CplVisualFlowTypes_Basic {
  using FlowGraph = CplFlowGraph<CplVisualFlowTypes_Basic>;
  using StatementBase = CplFlowStatementBase<CplVisualFlowTypes_Basic>;
  using TextBlockBase = CplFlowTextBlockBase<CplVisualFlowTypes_Basic>;
  using Source = CplFlowSource<CplVisualFlowTypes_Basic>;
  using StreamBase = CplFlowStreamBase<CplVisualFlowTypes_Basic>;
  using Adapter = CplFlowAdapter<CplVisualFlowTypes_Basic>;
};

// The vocabulary: element and xsi:type names in the visual flow namespace
// (empty prefix), attribute names in none. Built when the library loads,
// before any application start-up, from nothing but that namespace; constant
// afterwards and safe to read from any thread.
class QZ_XML_PARSER_EXPORT VfQNameFor {
 public:
  VfQNameFor& operator=(const VfQNameFor&) { return *this; }

#define QZ_VF_QNAME(member)                                   \
  static const XmlQName member;                               \
  static const XmlQName& Get##member() { return member; }

  // Elements.
  QZ_VF_QNAME(FlowGraph)
  QZ_VF_QNAME(StatementsList)  // "Statements"
  QZ_VF_QNAME(Statement)
  QZ_VF_QNAME(TextBlocksList)  // "TextBlocks"
  QZ_VF_QNAME(TextBlock)
  QZ_VF_QNAME(SourcesList)  // "Sources"
  QZ_VF_QNAME(Source)
  QZ_VF_QNAME(SinksList)  // "Sinks"
  QZ_VF_QNAME(Sink)
  QZ_VF_QNAME(StreamsList)  // "Streams"
  QZ_VF_QNAME(Stream)
  QZ_VF_QNAME(AdaptersList)  // "Adapters"
  QZ_VF_QNAME(Adapter)
  // Statement kinds.
  QZ_VF_QNAME(StatementQueryType)
  QZ_VF_QNAME(StatementCreateWindowType)
  QZ_VF_QNAME(StatementCreateSchemaType)
  QZ_VF_QNAME(StatementCreateStreamType)
  QZ_VF_QNAME(StatementCreateAdapterType)
  QZ_VF_QNAME(StatementCreateParameterType)
  QZ_VF_QNAME(StatementCommentType)
  QZ_VF_QNAME(StatementDeleteType)
  QZ_VF_QNAME(StatementSetVariableType)
  QZ_VF_QNAME(StatementExecDBType)
  // Text block kinds ("TextBlockDefinition" makes a CplFlowTextBlockDefn).
  QZ_VF_QNAME(TextBlockQueryType)
  QZ_VF_QNAME(TextBlockDefinitionType)
  QZ_VF_QNAME(TextBlockLeadCommentType)
  QZ_VF_QNAME(TextBlockTrailCommentType)
  QZ_VF_QNAME(TextBlockDeleteType)
  QZ_VF_QNAME(TextBlockSetVariableType)
  QZ_VF_QNAME(TextBlockExecDBType)
  // Stream kinds.
  QZ_VF_QNAME(StreamInputType)
  QZ_VF_QNAME(StreamOutputType)
  QZ_VF_QNAME(StreamLocalType)
  // Attributes. "SinkName" is vocabulary only: nothing reads or writes it.
  QZ_VF_QNAME(StartOffsetAttribute)
  QZ_VF_QNAME(ServiceNameAttribute)
  QZ_VF_QNAME(SinkNameAttribute)
  QZ_VF_QNAME(SourceTypeAttribute)
  QZ_VF_QNAME(StreamNameAttribute)
  QZ_VF_QNAME(EnabledAttribute)
  QZ_VF_QNAME(WindowNameAttribute)
  QZ_VF_QNAME(SchemaNameAttribute)
  QZ_VF_QNAME(DirectionAttribute)
  QZ_VF_QNAME(StartLineNumberAttribute)
  QZ_VF_QNAME(PolicyStartOffsetAttribute)
  QZ_VF_QNAME(PolicyStartLineNumberAttribute)

#undef QZ_VF_QNAME
};

// ---- The three kind factories: xsi:type -> constructor (name, parent, type).
// Factory<Base, XmlQName>::Get() gives the same object as the Factory_3's Get:
// null before the application initialises and after it shuts down.

template <class B>
using CplFlowStatementFactory = Factory_3<CplFlowStatementBase<B>, XmlQName, const std::string&,
                                          const Alias<typename B::FlowGraph>&, const XmlQName&, NoOpMutex>;
template <class B>
using CplFlowTextBlockFactory = Factory_3<CplFlowTextBlockBase<B>, XmlQName, const std::string&,
                                          const Alias<typename B::StatementBase>&, const XmlQName&, NoOpMutex>;
template <class B>
using CplFlowStreamFactory = Factory_3<CplFlowStreamBase<B>, XmlQName, const std::string&,
                                       const Alias<typename B::FlowGraph>&, const XmlQName&, NoOpMutex>;

template <class B>
struct FactoryOf<CplFlowStatementBase<B>, XmlQName> {
  using type = CplFlowStatementFactory<B>;
};
template <class B>
struct FactoryOf<CplFlowTextBlockBase<B>, XmlQName> {
  using type = CplFlowTextBlockFactory<B>;
};
template <class B>
struct FactoryOf<CplFlowStreamBase<B>, XmlQName> {
  using type = CplFlowStreamFactory<B>;
};

// ---- Text blocks: a piece of the module's query text, where it starts (as
// text, never converted) and, through the kind, its role.

template <class B>
class CplFlowTextBlockBase
    : public XmlTypedObject<CplFlowTextBlockBase<B>, typename B::StatementBase, XmlPtrObject, XsdNameTraits> {
  using Typed = XmlTypedObject<CplFlowTextBlockBase<B>, typename B::StatementBase, XmlPtrObject, XsdNameTraits>;

 public:
  using Statement = typename B::StatementBase;

  // Nothing is checked; everything else starts empty. Without a type the xsi
  // type is empty, and such a block cannot be written.
  CplFlowTextBlockBase(const std::string& name, const Alias<Statement>& parent);
  CplFlowTextBlockBase(const std::string& name, const Alias<Statement>& parent, const XmlQName& type);
  CplFlowTextBlockBase(const CplFlowTextBlockBase&) = default;
  CplFlowTextBlockBase& operator=(const CplFlowTextBlockBase&) = default;

  // "TextBlock".
  static const XmlQName& GetElementName() { return VfQNameFor::GetTextBlock(); }
  // A new block of the kind registered under `type`, carrying that type.
  // Throws "can't create object with given xsi type" (values "ns_uri",
  // "local_name") for a type the text-block factory does not know.
  static Ptr<CplFlowTextBlockBase> CreateFromFactory(const std::string& name, const Alias<Statement>& parent,
                                                     const XmlQName& type);

  const std::string& GetStartOffset() const { return m_start_offset; }
  void SetStartOffset(const std::string& offset) { m_start_offset = offset; }
  const std::string& GetStartLineNumber() const { return m_start_line_number; }
  void SetStartLineNumber(const std::string& line) { m_start_line_number = line; }
  // Kept as read: nothing is trimmed. CDATA reads as text and is written
  // escaped.
  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }

 protected:
  ~CplFlowTextBlockBase() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  // Throws "malformed name" for a name the reader would refuse and "can't
  // write object with given xsi type" for a type the reader could not create.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_start_offset;
  std::string m_start_line_number;
  std::string m_text;
};

#define QZ_VF_TEXT_BLOCK_KIND(Kind)                                                                   \
  template <class B>                                                                                  \
  class Kind : public CplFlowTextBlockBase<B> {                                                       \
   public:                                                                                            \
    Kind(const std::string& name, const Alias<typename B::StatementBase>& parent, const XmlQName& type) \
        : CplFlowTextBlockBase<B>(name, parent, type) {}                                             \
    Kind(const Kind&) = default;                                                                      \
    Kind& operator=(const Kind&) = default;                                                           \
                                                                                                      \
   protected:                                                                                         \
    ~Kind() override = default;                                                                       \
  };

QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockQuery)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockDefn)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockLeadComment)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockTrailComment)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockDelete)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockSetVariable)
QZ_VF_TEXT_BLOCK_KIND(CplFlowTextBlockExecDB)

#undef QZ_VF_TEXT_BLOCK_KIND

template <class B>
using CplFlowTextBlocksList = XmlTypedObjectsList<
    CplFlowTextBlockBase<B>, typename B::StatementBase, XmlPtrObject,
    XmlTypedObjectsList_Traits<CplFlowTextBlockBase<B>, typename B::StatementBase, XmlPtrObject>>;

// ---- Sources: what a query or database statement reads. One class, no
// xsi:type.

template <class B>
class CplFlowSource
    : public XmlNamedObject<CplFlowSource<B>, typename B::StatementBase, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CplFlowSource<B>, typename B::StatementBase, XmlPtrObject, XsdNameTraits>;

 public:
  using Statement = typename B::StatementBase;

  // The source type starts as "StreamOrWindow"; the name is not checked.
  CplFlowSource(const std::string& name, const Alias<Statement>& parent);
  CplFlowSource(const CplFlowSource&) = default;
  CplFlowSource& operator=(const CplFlowSource&) = default;

  // "Source".
  static const XmlQName& GetElementName() { return VfQNameFor::GetSource(); }

  // Free text; a source read without "SourceType" has the empty one.
  const std::string& GetSourceType() const { return m_source_type; }
  void SetSourceType(const std::string& type) { m_source_type = type; }

 protected:
  ~CplFlowSource() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  // Throws "malformed name" for a name the reader would refuse.
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_source_type;
};

template <class B>
using CplFlowSourcesList =
    XmlNamedObjectsList<CplFlowSource<B>, typename B::StatementBase, XmlPtrObject,
                        XmlNamedObjectsList_Traits<CplFlowSource<B>, typename B::StatementBase, XmlPtrObject>>;

// ---- Statements: one per statement of the module. Every kind writes the
// element "Statement" with its name and xsi:type, then its own attributes
// (always, also when empty), then "TextBlocks" and the lists of its kind.

template <class B>
class CplFlowStatementBase
    : public XmlTypedObject<CplFlowStatementBase<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits> {
  using Typed = XmlTypedObject<CplFlowStatementBase<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits>;

 public:
  using Graph = typename B::FlowGraph;
  using TextBlocksList = CplFlowTextBlocksList<B>;

  // Nothing is checked. Without a type the xsi type is empty: no kind is
  // registered under it, so such a statement cannot be written.
  CplFlowStatementBase(const std::string& name, const Alias<Graph>& parent);
  CplFlowStatementBase(const std::string& name, const Alias<Graph>& parent, const XmlQName& type);
  // The text blocks are shared, not copied.
  CplFlowStatementBase(const CplFlowStatementBase&) = default;
  CplFlowStatementBase& operator=(const CplFlowStatementBase&) = default;

  // "Statement", for every kind.
  static const XmlQName& GetElementName() { return VfQNameFor::GetStatement(); }
  // A new statement of the kind registered under `type`, carrying that type.
  // Throws "can't create object with given xsi type" (values "ns_uri",
  // "local_name") for a type the statement factory does not know.
  static Ptr<CplFlowStatementBase> CreateFromFactory(const std::string& name, const Alias<Graph>& parent,
                                                     const XmlQName& type);

  TextBlocksList& GetTextBlocksList() { return m_text_blocks; }
  const TextBlocksList& GetTextBlocksList() const { return m_text_blocks; }
  // Shares the given list's blocks; their parent links stay as they are.
  void SetTextBlocksList(const TextBlocksList& list) { m_text_blocks = list; }

 protected:
  ~CplFlowStatementBase() override;

  // Reads the required "TextBlocks"; leaves the reader after it.
  void DoReadContent(XmlReaderContext& context) override;
  // Throws "malformed name" for a name the reader would refuse and "can't
  // write object with given xsi type" for a type the reader could not create.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // Throws the duplicate report for two blocks whose names became equal
  // (regardless of case) behind the list's back.
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  TextBlocksList m_text_blocks;
};

// The statement kinds take their constructor from the base; every kind has the
// one of (name, parent, type).
#define QZ_VF_STATEMENT_KIND_CTORS(Kind)                                                         \
  Kind(const std::string& name, const Alias<typename B::FlowGraph>& parent, const XmlQName& type) \
      : CplFlowStatementBase<B>(name, parent, type) {}                                          \
  Kind(const Kind&) = default;                                                                   \
  Kind& operator=(const Kind&) = default;

#define QZ_VF_PLAIN_STATEMENT_KIND(Kind)         \
  template <class B>                             \
  class Kind : public CplFlowStatementBase<B> {  \
   public:                                       \
    QZ_VF_STATEMENT_KIND_CTORS(Kind)             \
                                                 \
   protected:                                    \
    ~Kind() override = default;                  \
  };

QZ_VF_PLAIN_STATEMENT_KIND(CplFlowStatementCreateSchema)
QZ_VF_PLAIN_STATEMENT_KIND(CplFlowStatementCreateStream)
QZ_VF_PLAIN_STATEMENT_KIND(CplFlowStatementCreateAdapter)
QZ_VF_PLAIN_STATEMENT_KIND(CplFlowStatementCreateParameter)
QZ_VF_PLAIN_STATEMENT_KIND(CplFlowStatementComment)

#undef QZ_VF_PLAIN_STATEMENT_KIND

// A query: the sources it reads, "Sources", then the names of its sinks,
// "Sinks" with one "Sink" element each. Sink texts are trimmed of blanks
// (space, tab, LF, CR) when read.
template <class B>
class CplFlowStatementQuery : public CplFlowStatementBase<B> {
 public:
  using SourcesList = CplFlowSourcesList<B>;

  QZ_VF_STATEMENT_KIND_CTORS(CplFlowStatementQuery)

  SourcesList& GetSources() { return m_sources; }
  const SourcesList& GetSources() const { return m_sources; }
  // Shares the given list's sources; their parent links stay as they are.
  void SetSources(const SourcesList& sources) { m_sources = sources; }
  // In order; may hold duplicates and empty names.
  const std::vector<std::string>& GetSinks() const { return m_sinks; }
  void SetSinks(const std::vector<std::string>& sinks) { m_sinks = sinks; }
  // Appended as given. A name with leading or trailing blanks cannot be
  // written (the reader would trim it).
  void AddSink(const std::string& sink) { m_sinks.push_back(sink); }

 protected:
  ~CplFlowStatementQuery() override;

  void DoReadContent(XmlReaderContext& context) override;
  // Throws "sink name has leading or trailing blanks" (value "name").
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  SourcesList m_sources;
  std::vector<std::string> m_sinks;
};

// A create-window statement: its schema and where its policy starts, all
// opaque text, written as "SchemaName", "PolicyStartOffset",
// "PolicyStartLineNumber".
template <class B>
class CplFlowStatementCreateWindow : public CplFlowStatementBase<B> {
 public:
  QZ_VF_STATEMENT_KIND_CTORS(CplFlowStatementCreateWindow)

  const std::string& GetSchemaName() const { return m_schema_name; }
  void SetSchemaName(const std::string& name) { m_schema_name = name; }
  const std::string& GetPolicyStartOffset() const { return m_policy_start_offset; }
  void SetPolicyStartOffset(const std::string& offset) { m_policy_start_offset = offset; }
  const std::string& GetPolicyStartLineNumber() const { return m_policy_start_line_number; }
  void SetPolicyStartLineNumber(const std::string& line) { m_policy_start_line_number = line; }

 protected:
  ~CplFlowStatementCreateWindow() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_schema_name;
  std::string m_policy_start_offset;
  std::string m_policy_start_line_number;
};

// A delete statement: written "StreamName", then "WindowName".
template <class B>
class CplFlowStatementDelete : public CplFlowStatementBase<B> {
 public:
  QZ_VF_STATEMENT_KIND_CTORS(CplFlowStatementDelete)

  const std::string& GetWindowName() const { return m_window_name; }
  void SetWindowName(const std::string& name) { m_window_name = name; }
  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }

 protected:
  ~CplFlowStatementDelete() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_window_name;
  std::string m_stream_name;
};

// A set-variable statement: "StreamName".
template <class B>
class CplFlowStatementSetVariable : public CplFlowStatementBase<B> {
 public:
  QZ_VF_STATEMENT_KIND_CTORS(CplFlowStatementSetVariable)

  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }

 protected:
  ~CplFlowStatementSetVariable() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_stream_name;
};

// A database statement: one name, reached both as the sink name and as the
// service name and written as "ServiceName" ("SinkName" is neither read nor
// written), and the sources it reads.
template <class B>
class CplFlowStatementExecDB : public CplFlowStatementBase<B> {
 public:
  using SourcesList = CplFlowSourcesList<B>;

  QZ_VF_STATEMENT_KIND_CTORS(CplFlowStatementExecDB)

  const std::string& GetServiceName() const { return m_service_name; }
  void SetServiceName(const std::string& name) { m_service_name = name; }
  const std::string& GetSinkName() const { return m_service_name; }
  void SetSinkName(const std::string& name) { m_service_name = name; }
  SourcesList& GetSources() { return m_sources; }
  const SourcesList& GetSources() const { return m_sources; }
  void SetSources(const SourcesList& sources) { m_sources = sources; }

 protected:
  ~CplFlowStatementExecDB() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_service_name;
  SourcesList m_sources;
};

#undef QZ_VF_STATEMENT_KIND_CTORS

template <class B>
using CplFlowStatementsList =
    XmlTypedObjectsList<CplFlowStatementBase<B>, typename B::FlowGraph, XmlPtrObject,
                        XmlTypedObjectsList_Traits<CplFlowStatementBase<B>, typename B::FlowGraph, XmlPtrObject>>;

// ---- Streams: an input, output or local stream of the module, known by its
// kind alone.

template <class B>
class CplFlowStreamBase
    : public XmlTypedObject<CplFlowStreamBase<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits> {
  using Typed = XmlTypedObject<CplFlowStreamBase<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits>;

 public:
  using Graph = typename B::FlowGraph;

  // Nothing is checked. Without a type the stream cannot be written.
  CplFlowStreamBase(const std::string& name, const Alias<Graph>& parent);
  CplFlowStreamBase(const std::string& name, const Alias<Graph>& parent, const XmlQName& type);
  CplFlowStreamBase(const CplFlowStreamBase&) = default;
  CplFlowStreamBase& operator=(const CplFlowStreamBase&) = default;

  // "Stream".
  static const XmlQName& GetElementName() { return VfQNameFor::GetStream(); }
  // A new stream of the kind registered under `type`, carrying that type.
  // Throws "can't create object with given xsi type" (values "ns_uri",
  // "local_name") for a type the stream factory does not know.
  static Ptr<CplFlowStreamBase> CreateFromFactory(const std::string& name, const Alias<Graph>& parent,
                                                  const XmlQName& type);

 protected:
  ~CplFlowStreamBase() override;

  // Throws "malformed name" for a name the reader would refuse and "can't
  // write object with given xsi type" for a type the reader could not create.
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

#define QZ_VF_STREAM_KIND(Kind)                                                                   \
  template <class B>                                                                              \
  class Kind : public CplFlowStreamBase<B> {                                                      \
   public:                                                                                        \
    Kind(const std::string& name, const Alias<typename B::FlowGraph>& parent, const XmlQName& type) \
        : CplFlowStreamBase<B>(name, parent, type) {}                                            \
    Kind(const Kind&) = default;                                                                  \
    Kind& operator=(const Kind&) = default;                                                       \
                                                                                                  \
   protected:                                                                                     \
    ~Kind() override = default;                                                                   \
  };

QZ_VF_STREAM_KIND(CplFlowStreamInput)
QZ_VF_STREAM_KIND(CplFlowStreamOutput)
QZ_VF_STREAM_KIND(CplFlowStreamLocal)

#undef QZ_VF_STREAM_KIND

template <class B>
using CplFlowStreamsList =
    XmlTypedObjectsList<CplFlowStreamBase<B>, typename B::FlowGraph, XmlPtrObject,
                        XmlTypedObjectsList_Traits<CplFlowStreamBase<B>, typename B::FlowGraph, XmlPtrObject>>;

// ---- Adapters: an adapter of the module, the stream it is attached to and
// whether data goes in or out (texts the document does not check).

template <class B>
class CplFlowAdapter : public XmlNamedObject<CplFlowAdapter<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CplFlowAdapter<B>, typename B::FlowGraph, XmlPtrObject, XsdNameTraits>;

 public:
  using Graph = typename B::FlowGraph;

  // Enabled, direction and stream name empty; the name is not checked.
  CplFlowAdapter(const std::string& name, const Alias<Graph>& parent);
  CplFlowAdapter(const CplFlowAdapter&) = default;
  CplFlowAdapter& operator=(const CplFlowAdapter&) = default;

  // "Adapter".
  static const XmlQName& GetElementName() { return VfQNameFor::GetAdapter(); }

  const std::string& GetDirection() const { return m_direction; }
  void SetDirection(const std::string& direction) { m_direction = direction; }
  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }
  // Only a disabled adapter writes "Enabled" ("false"). Reading takes any
  // boolean text and throws "The value '{Value}' is not expected for type
  // 'bool'" with "Invalid element attribute value" for another.
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }

 protected:
  ~CplFlowAdapter() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  // Throws "malformed name" for a name the reader would refuse.
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  std::string m_direction;
  std::string m_stream_name;
  bool m_enabled = true;
};

template <class B>
using CplFlowAdaptersList =
    XmlNamedObjectsList<CplFlowAdapter<B>, typename B::FlowGraph, XmlPtrObject,
                        XmlNamedObjectsList_Traits<CplFlowAdapter<B>, typename B::FlowGraph, XmlPtrObject>>;

// ---- The graph: the root "FlowGraph" with its lists "Statements", "Streams"
// and "Adapters", always in this order. The compiler makes one per module,
// named "noname" and without parent.

template <class B>
class CplFlowGraph : public XmlNamedObject<CplFlowGraph<B>, AliasTarget, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CplFlowGraph<B>, AliasTarget, XmlPtrObject, XsdNameTraits>;

 public:
  using StatementsList = CplFlowStatementsList<B>;
  using StreamsList = CplFlowStreamsList<B>;
  using AdaptersList = CplFlowAdaptersList<B>;

  // The name is not checked; the lists start empty.
  explicit CplFlowGraph(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // The items are shared, not copied, and keep naming the first graph.
  CplFlowGraph(const CplFlowGraph&) = default;
  CplFlowGraph& operator=(const CplFlowGraph&) = default;

  // "FlowGraph".
  static const XmlQName& GetElementName() { return VfQNameFor::GetFlowGraph(); }

  StatementsList& GetStatementsList() { return m_statements; }
  const StatementsList& GetStatementsList() const { return m_statements; }
  StreamsList& GetStreamsList() { return m_streams; }
  const StreamsList& GetStreamsList() const { return m_streams; }
  AdaptersList& GetAdaptersList() { return m_adapters; }
  const AdaptersList& GetAdaptersList() const { return m_adapters; }
  // Each shares the given list's items; their parent links stay as they are.
  void SetStatementsList(const StatementsList& list) { m_statements = list; }
  void SetStreamsList(const StreamsList& list) { m_streams = list; }
  void SetAdaptersList(const AdaptersList& list) { m_adapters = list; }

 protected:
  // Releases the adapters, the streams, then the statements; items held
  // elsewhere live on with an empty parent link.
  ~CplFlowGraph() override;

  // The three list elements, each required, in order.
  void DoReadContent(XmlReaderContext& context) override;
  // The name (throws "malformed name" for one the reader would refuse), then
  // the "xsi" prefix for the items' types.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // Throws the duplicate report for two items of a list whose names became
  // equal (regardless of case) behind the list's back.
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  StatementsList m_statements;
  StreamsList m_streams;
  AdaptersList m_adapters;
};

// ---- The library's one instance of every class.

#define QZ_VF_CLASSES(X)                                                                                       \
  X(CplFlowGraph) X(CplFlowStatementBase) X(CplFlowStatementQuery) X(CplFlowStatementCreateWindow)             \
  X(CplFlowStatementCreateSchema) X(CplFlowStatementCreateStream) X(CplFlowStatementCreateAdapter)             \
  X(CplFlowStatementCreateParameter) X(CplFlowStatementComment) X(CplFlowStatementDelete)                      \
  X(CplFlowStatementSetVariable) X(CplFlowStatementExecDB) X(CplFlowTextBlockBase) X(CplFlowTextBlockQuery)    \
  X(CplFlowTextBlockDefn) X(CplFlowTextBlockLeadComment) X(CplFlowTextBlockTrailComment)                       \
  X(CplFlowTextBlockDelete) X(CplFlowTextBlockSetVariable) X(CplFlowTextBlockExecDB) X(CplFlowSource)          \
  X(CplFlowStreamBase) X(CplFlowStreamInput) X(CplFlowStreamOutput) X(CplFlowStreamLocal) X(CplFlowAdapter)

#define QZ_VF_EXTERN_INSTANCE(Class) extern template class QZ_XML_PARSER_EXPORT Class<CplVisualFlowTypes_Basic>;
QZ_VF_CLASSES(QZ_VF_EXTERN_INSTANCE)
#undef QZ_VF_EXTERN_INSTANCE
#undef QZ_VF_CLASSES

}  // namespace qz

#endif
