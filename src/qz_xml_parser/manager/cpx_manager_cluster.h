#ifndef QZ_XML_PARSER_MANAGER_CPX_MANAGER_CLUSTER_H
#define QZ_XML_PARSER_MANAGER_CPX_MANAGER_CLUSTER_H

// The configuration file of a cluster of managers: the managers in priority
// order (the first ranks highest), each named by its URI, and the heartbeat
// frequency in seconds.
//
//   <ManagerCluster xmlns="http://www.velmor.com/manager_cluster/2006/02/"
//                   HeartbeatFrequencySeconds="5">
//     <Node URI="http://host1:8080"/>
//     <Node URI="http://host2:8080/Manager/"/>
//   </ManagerCluster>
//
// Node URIs are any non-empty text, unique byte for byte. A manager asks for
// the nodes above and below its own URI; both sides are completed first
// (MakeFullManagerUri: normalised, "Manager" appended unless it is already the
// last path segment), so "http://h:1" and "http://h:1/Manager/" are the same
// manager. The completed URIs form the priority list, which reading builds
// after the whole run of nodes (and appends to; it is never written).
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't read required attribute"   "HeartbeatFrequencySeconds" absent, "URI" absent or empty
//   "The value '{Value}' is not expected for type 'uint32'"  a frequency that is
//                                     no unsigned 32-bit decimal (empty included)
//   "expected start element is not found"  a child that is no "Node"
//   "Duplicate object: '{name}' at line {line} in file {file}"  a repeated URI
//   QZ_SERVER_OBJECT_IS_NOT_FOUND     a lookup of a URI that matches no node
// ReadConfigurationFromDisk throws none of them: see there.
//
// Threads: no lock. A cluster is read once and then queried (the lookups are
// const); a caller that changes it while others use it serialises the two.
// Copies share the nodes.

#include <cstdint>
#include <string>
#include <vector>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxManagerClusterNode
    : public XmlNamedObject<CpxManagerClusterNode, AliasTarget, XmlPtrObject, XmlStringNameTraits> {
  using Named = XmlNamedObject<CpxManagerClusterNode, AliasTarget, XmlPtrObject, XmlStringNameTraits>;

 public:
  // The URI as the name, not checked.
  explicit CpxManagerClusterNode(const std::string& uri = std::string(),
                                 const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  CpxManagerClusterNode(const std::string& uri, AliasTarget* parent);
  CpxManagerClusterNode(const CpxManagerClusterNode&) = default;
  CpxManagerClusterNode& operator=(const CpxManagerClusterNode&) = default;

  static XmlQName GetElementName();
  // "URI".
  static std::string GetNameAttribute() { return "URI"; }

 protected:
  ~CpxManagerClusterNode() override;
};

class QZ_XML_PARSER_EXPORT CpxManagerCluster
    : public XmlSimpleObject<CpxManagerCluster, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxManagerCluster, AliasTarget, XmlPtrObject>;

 public:
  using NodesList =
      XmlNamedObjectsList<CpxManagerClusterNode, AliasTarget, XmlPtrObject,
                          XmlNamedObjectsList_Traits<CpxManagerClusterNode, AliasTarget, XmlPtrObject>>;
  using UriList = std::vector<std::string>;

  // No node, an empty priority list, a heartbeat frequency of 0.
  CpxManagerCluster();
  // Shares the nodes.
  CpxManagerCluster(const CpxManagerCluster&) = default;
  CpxManagerCluster& operator=(const CpxManagerCluster&) = default;

  // QZ_NAMESPACE_URI_BASE "/manager_cluster/2006/02/".
  static std::string GetNamespaceUri();
  static XmlQName GetElementName();

  NodesList& GetNodes() { return m_nodes; }
  const NodesList& GetNodes() const { return m_nodes; }
  unsigned int GetHeartbeatFrequency() const { return m_heartbeat_frequency; }
  // The heartbeat frequency in microseconds (no overflow for any frequency).
  int64_t GetHeartbeatPeriod() const { return static_cast<int64_t>(m_heartbeat_frequency) * 1000000; }
  bool IsEmpty() const { return m_nodes.GetSize() == 0; }

  // Reads the file into a new cluster and, when that succeeds, takes its
  // nodes, priority list and frequency. Returns normally in every case: a
  // path that is no regular file is silently ignored; a file that fails to
  // read logs QZ_GENERIC_CANT_READ_FILE at level Error (the path, the
  // standard exception's text as reason) and leaves this cluster as it was.
  void ReadConfigurationFromDisk(const std::string& filename);

  // The completed URIs of the nodes ranked above `uri` (highest first) or
  // below it (next lower first), stopping at the first node that matches.
  // Throw QZ_SERVER_OBJECT_IS_NOT_FOUND ("Manager Cluster Node", the completed
  // URI) when none matches, and the URI parser's failures.
  UriList GetHigherPriorityNodes(const std::string& uri) const;
  UriList GetLowerPriorityNodes(const std::string& uri) const;

 protected:
  ~CpxManagerCluster() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // `uri` normalised, with "Manager" appended unless it is already the last
  // path segment (exactly), in full form (only the path when there is no
  // scheme).
  static std::string MakeFullManagerUri(const std::string& uri);
  // The position of the first priority entry equal to the completed URI;
  // throws when there is none.
  size_t FindPriority(const std::string& uri) const;

  NodesList m_nodes;
  UriList m_priority;
  unsigned int m_heartbeat_frequency = 0;
};

}  // namespace qz

#endif
