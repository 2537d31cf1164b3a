#include "qz_xml_parser/manager/cpx_manager_cluster.h"

#include <exception>
#include <filesystem>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

XmlQName HeartbeatAttribute() { return XmlQName("HeartbeatFrequencySeconds", std::string(), std::string()); }

}  // namespace

// ---- CpxManagerClusterNode

CpxManagerClusterNode::CpxManagerClusterNode(const std::string& uri, const Alias<AliasTarget>& parent)
    : Named(uri, parent) {}

CpxManagerClusterNode::CpxManagerClusterNode(const std::string& uri, AliasTarget* parent) : Named(uri, parent) {}

CpxManagerClusterNode::~CpxManagerClusterNode() = default;

XmlQName CpxManagerClusterNode::GetElementName() {
  return XmlQName("Node", CpxManagerCluster::GetNamespaceUri(), std::string());
}

// ---- CpxManagerCluster

CpxManagerCluster::CpxManagerCluster() = default;

CpxManagerCluster::~CpxManagerCluster() = default;

std::string CpxManagerCluster::GetNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/manager_cluster/2006/02/"; }

XmlQName CpxManagerCluster::GetElementName() { return XmlQName("ManagerCluster", GetNamespaceUri(), std::string()); }

void CpxManagerCluster::ReadConfigurationFromDisk(const std::string& filename) {
  QZ_TRACE_FUNCTION(this) {}
  std::error_code error;
  if (!std::filesystem::is_regular_file(filename, error)) return;
  // A broken file must not leave half a configuration behind.
  Ptr<CpxManagerCluster> fresh(new CpxManagerCluster());
  std::string reason;
  try {
    fresh->XmlReadFromFile(filename);
    m_nodes = fresh->m_nodes;
    m_priority = fresh->m_priority;
    m_heartbeat_frequency = fresh->m_heartbeat_frequency;
    SetSourceFileUri(fresh->GetSourceFileUri());
    SetSourceFileLine(fresh->GetSourceFileLine());
    return;
  } catch (const ExceptionType&) {
    // The reader has logged its own messages already.
  } catch (const std::exception& e) {
    reason = e.what();
  }
  QZ_LOG(this, QZ_GENERIC_CANT_READ_FILE, Error) {
    log["Filename"] = filename;
    log["Reason"] = reason;
    log["Component"] = GetElementName().ToString();
  }
}

std::string CpxManagerCluster::MakeFullManagerUri(const std::string& uri) {
  UriParser parser(uri, true);
  UriParser::PathParts parts = parser.GetPathFromRootParts();
  if (parts.empty() || parts.back() != "Manager") {
    parts.push_back("Manager");
    parser.SetPathFromRoot(parts);
  }
  return parser.HasScheme() ? parser.ToString(UriParser::Format_Uri) : parser.GetPath();
}

size_t CpxManagerCluster::FindPriority(const std::string& uri) const {
  const std::string full = MakeFullManagerUri(uri);
  for (size_t i = 0; i < m_priority.size(); ++i) {
    if (m_priority[i] == full) return i;
  }
  QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_FOUND, Error) {
    log["ObjectType"] = "Manager Cluster Node";
    log["ObjectName"] = full;
    log["Reason"] = "The Uri (specified as NodeUri in server config) is likely missing from Manager Cluster config "
                    "file or is misspelled";
  }
  QZ_UNREACHABLE();
}

CpxManagerCluster::UriList CpxManagerCluster::GetHigherPriorityNodes(const std::string& uri) const {
  QZ_TRACE_FUNCTION(this) {}
  const size_t at = FindPriority(uri);
  return UriList(m_priority.begin(), m_priority.begin() + at);
}

CpxManagerCluster::UriList CpxManagerCluster::GetLowerPriorityNodes(const std::string& uri) const {
  QZ_TRACE_FUNCTION(this) {}
  const size_t at = FindPriority(uri);
  return UriList(m_priority.begin() + at + 1, m_priority.end());
}

void CpxManagerCluster::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoReadAttributes(context);
  // Absent: the required-attribute failure; present but empty: the number's.
  if (!context.HasAttribute(HeartbeatAttribute())) context.ReadRequiredAttribute(HeartbeatAttribute());
  m_heartbeat_frequency = context.ReadUint32Attribute(HeartbeatAttribute(), 0);
}

void CpxManagerCluster::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  const bool emptyElement = context.IsEndElement();  // still on the own start tag
  Simple::DoReadContent(context);
  if (!emptyElement) m_nodes.ReadList(context, nullptr);
  // Only after the whole run: a failing node leaves the priorities as they were.
  for (unsigned int i = 0; i < m_nodes.GetSize(); ++i) {
    m_priority.push_back(MakeFullManagerUri(m_nodes.GetObjectByPos(i)->GetName()));
  }
}

void CpxManagerCluster::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteAttributes(context);
  context.WriteUint32Attribute(HeartbeatAttribute(), m_heartbeat_frequency);
}

void CpxManagerCluster::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteContent(context);
  m_nodes.WriteList(context);
}

}  // namespace qz
