#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/visualflow/cpl_visualflow.h"

namespace qz {

namespace {

// Built while the library loads: only the namespace text, a constant of the
// system library, goes into them.
XmlQName Element(const char* localName) { return XmlQName(localName, GetVfNamespaceUri(), ""); }
XmlQName Attribute(const char* localName) { return XmlQName(localName, "", ""); }

}  // namespace

const XmlQName VfQNameFor::FlowGraph = Element("FlowGraph");
const XmlQName VfQNameFor::StatementsList = Element("Statements");
const XmlQName VfQNameFor::Statement = Element("Statement");
const XmlQName VfQNameFor::TextBlocksList = Element("TextBlocks");
const XmlQName VfQNameFor::TextBlock = Element("TextBlock");
const XmlQName VfQNameFor::SourcesList = Element("Sources");
const XmlQName VfQNameFor::Source = Element("Source");
const XmlQName VfQNameFor::SinksList = Element("Sinks");
const XmlQName VfQNameFor::Sink = Element("Sink");
const XmlQName VfQNameFor::StreamsList = Element("Streams");
const XmlQName VfQNameFor::Stream = Element("Stream");
const XmlQName VfQNameFor::AdaptersList = Element("Adapters");
const XmlQName VfQNameFor::Adapter = Element("Adapter");

const XmlQName VfQNameFor::StatementQueryType = Element("StatementQuery");
const XmlQName VfQNameFor::StatementCreateWindowType = Element("StatementCreateWindow");
const XmlQName VfQNameFor::StatementCreateSchemaType = Element("StatementCreateSchema");
const XmlQName VfQNameFor::StatementCreateStreamType = Element("StatementCreateStream");
const XmlQName VfQNameFor::StatementCreateAdapterType = Element("StatementCreateAdapter");
const XmlQName VfQNameFor::StatementCreateParameterType = Element("StatementCreateParameter");
const XmlQName VfQNameFor::StatementCommentType = Element("StatementComment");
const XmlQName VfQNameFor::StatementDeleteType = Element("StatementDelete");
const XmlQName VfQNameFor::StatementSetVariableType = Element("StatementSetVariable");
const XmlQName VfQNameFor::StatementExecDBType = Element("StatementExecDB");

const XmlQName VfQNameFor::TextBlockQueryType = Element("TextBlockQuery");
const XmlQName VfQNameFor::TextBlockDefinitionType = Element("TextBlockDefinition");
const XmlQName VfQNameFor::TextBlockLeadCommentType = Element("TextBlockLeadComment");
const XmlQName VfQNameFor::TextBlockTrailCommentType = Element("TextBlockTrailComment");
const XmlQName VfQNameFor::TextBlockDeleteType = Element("TextBlockDelete");
const XmlQName VfQNameFor::TextBlockSetVariableType = Element("TextBlockSetVariable");
const XmlQName VfQNameFor::TextBlockExecDBType = Element("TextBlockExecDB");

const XmlQName VfQNameFor::StreamInputType = Element("StreamInput");
const XmlQName VfQNameFor::StreamOutputType = Element("StreamOutput");
const XmlQName VfQNameFor::StreamLocalType = Element("StreamLocal");

const XmlQName VfQNameFor::StartOffsetAttribute = Attribute("StartOffset");
const XmlQName VfQNameFor::ServiceNameAttribute = Attribute("ServiceName");
const XmlQName VfQNameFor::SinkNameAttribute = Attribute("SinkName");
const XmlQName VfQNameFor::SourceTypeAttribute = Attribute("SourceType");
const XmlQName VfQNameFor::StreamNameAttribute = Attribute("StreamName");
const XmlQName VfQNameFor::EnabledAttribute = Attribute("Enabled");
const XmlQName VfQNameFor::WindowNameAttribute = Attribute("WindowName");
const XmlQName VfQNameFor::SchemaNameAttribute = Attribute("SchemaName");
const XmlQName VfQNameFor::DirectionAttribute = Attribute("Direction");
const XmlQName VfQNameFor::StartLineNumberAttribute = Attribute("StartLineNumber");
const XmlQName VfQNameFor::PolicyStartOffsetAttribute = Attribute("PolicyStartOffset");
const XmlQName VfQNameFor::PolicyStartLineNumberAttribute = Attribute("PolicyStartLineNumber");

}  // namespace qz
