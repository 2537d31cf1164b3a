// The manager cluster: nodes ranked above and below a manager, URIs completed
// to manager URIs, the heartbeat period and reading the configuration file.
// Reading failures of the document are golden cases (golden/cluster/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "qz_xml_parser/manager/cpx_manager_cluster.h"
#include "qz_xml_parser/manager/manager_test_util.h"

namespace {

using qz::CpxManagerCluster;
using qz::Ptr;
using qz_cpx_test::Messages;
using qz_manager_test::FirstMessage;
using Uris = std::vector<std::string>;

std::string Document(const std::string& heartbeat, const Uris& nodes) {
  std::string xml = "<ManagerCluster xmlns=\"" + CpxManagerCluster::GetNamespaceUri() +
                    "\" HeartbeatFrequencySeconds=\"" + heartbeat + "\">\n";
  for (const std::string& uri : nodes) xml += "  <Node URI=\"" + uri + "\"/>\n";
  return xml + "</ManagerCluster>\n";
}

Ptr<CpxManagerCluster> Read(const std::string& xml) {
  Ptr<CpxManagerCluster> cluster(new CpxManagerCluster());
  cluster->XmlReadFromBuffer(xml, "cluster.xml");
  return cluster;
}

Uris NodeNames(const CpxManagerCluster& cluster) {
  Uris names;
  for (unsigned int i = 0; i < cluster.GetNodes().GetSize(); ++i) {
    names.push_back(cluster.GetNodes().GetObjectByPos(i)->GetName());
  }
  return names;
}

TEST(ManagerCluster, NodesAboveAndBelowInPriorityOrder) {
  Ptr<CpxManagerCluster> cluster = Read(Document("5", {"http://a:1", "http://b:1/Manager", "http://c:1/x/"}));
  struct Case {
    const char* uri;
    Uris higher;
    Uris lower;
  } cases[] = {
      {"http://a:1/Manager", {}, {"http://b:1/Manager", "http://c:1/x/Manager"}},
      {"http://b:1", {"http://a:1/Manager"}, {"http://c:1/x/Manager"}},
      {"http://c:1/x/./Manager//", {"http://a:1/Manager", "http://b:1/Manager"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(cluster->GetHigherPriorityNodes(c.uri), c.higher);
    EXPECT_EQ(cluster->GetLowerPriorityNodes(c.uri), c.lower);
  }
  EXPECT_FALSE(cluster->IsEmpty());
  EXPECT_EQ(NodeNames(*cluster), (Uris{"http://a:1", "http://b:1/Manager", "http://c:1/x/"}));

  Ptr<CpxManagerCluster> one = Read(Document("5", {"http://a:1"}));
  EXPECT_TRUE(one->GetHigherPriorityNodes("http://a:1").empty());
  EXPECT_TRUE(one->GetLowerPriorityNodes("http://a:1").empty());
}

// Whether a caller's URI names the node: both are completed to manager URIs
// and then compared exactly.
TEST(ManagerCluster, UrisMatchOnceCompletedToManagerUris) {
  struct Case {
    const char* node;
    const char* caller;
    bool matches;
  } cases[] = {
      {"http://h:1", "http://h:1/Manager/", true},
      {"http://h:1", "http://h:1/Manager", true},
      {"http://h:1/Manager/", "http://h:1", true},
      {"http://h:1/a/../Manager", "http://h:1", true},
      {"http://h:1/manager", "http://h:1/Manager", false},  // "manager" stays, "Manager" is appended
      {"http://h:1/manager", "http://h:1/manager/Manager", true},
      {"http://h:1", "http://h:2", false},
      {"http://h:1", "https://h:1", false},
      {"h1", "h1/Manager", true},  // no scheme: the path alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " / " + c.caller);
    Ptr<CpxManagerCluster> cluster = Read(Document("1", {c.node}));
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstMessage([&] { cluster->GetLowerPriorityNodes(c.caller); }) == "<nothing thrown>", c.matches);
  }

  // Two nodes that are one manager: the first matches, the second ranks below it.
  Ptr<CpxManagerCluster> twice = Read(Document("1", {"http://h:1", "http://h:1/Manager"}));
  EXPECT_EQ(twice->GetNodes().GetSize(), 2u);
  EXPECT_TRUE(twice->GetHigherPriorityNodes("http://h:1").empty());
  EXPECT_EQ(twice->GetLowerPriorityNodes("http://h:1"), (Uris{"http://h:1/Manager"}));
}

TEST(ManagerCluster, UnknownUriIsNotFound) {
  for (const Uris& nodes : {Uris{}, Uris{"http://a:1", "http://b:1"}}) {
    Ptr<CpxManagerCluster> cluster = Read(Document("1", nodes));
    EXPECT_EQ(cluster->IsEmpty(), nodes.empty());
    qz_test::QuietStderr quiet;
    try {
      cluster->GetHigherPriorityNodes("http://z:9/");
      ADD_FAILURE() << "nothing thrown";
    } catch (const qz::ExceptionType& e) {
      EXPECT_EQ(Messages(e).front(), "Manager Cluster Node 'http://z:9/Manager' cannot be found.");
      EXPECT_EQ(qz_test::FirstValue(e, "Reason"),
                "The Uri (specified as NodeUri in server config) is likely missing from Manager Cluster config file "
                "or is misspelled");
    }
    EXPECT_EQ(FirstMessage([&] { cluster->GetLowerPriorityNodes("http://z:9"); }),
              "Manager Cluster Node 'http://z:9/Manager' cannot be found.");
  }
}

TEST(ManagerCluster, HeartbeatPeriodIsInMicroseconds) {
  EXPECT_EQ(Ptr<CpxManagerCluster>(new CpxManagerCluster())->GetHeartbeatPeriod(), 0);
  EXPECT_EQ(Read(Document("0", {}))->GetHeartbeatPeriod(), 0);
  EXPECT_EQ(Read(Document("3", {}))->GetHeartbeatPeriod(), 3000000);
  EXPECT_EQ(Read(Document("4294967295", {}))->GetHeartbeatPeriod(), 4294967295000000LL);
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([] { Read(Document("4294967296", {})); }),
            "The value '4294967296' is not expected for type 'uint32'");
}

TEST(ManagerCluster, WrittenClusterReadsBackAndRebuildsThePriorities) {
  Ptr<CpxManagerCluster> cluster = Read(Document("4294967295", {"http://b:1/", "http://a:1", "x"}));
  Ptr<CpxManagerCluster> back = Read(cluster->XmlWriteToBuffer(true, ""));
  EXPECT_EQ(NodeNames(*back), (Uris{"http://b:1/", "http://a:1", "x"}));
  EXPECT_EQ(back->GetHeartbeatFrequency(), 4294967295u);
  EXPECT_EQ(back->GetLowerPriorityNodes("http://b:1"), (Uris{"http://a:1/Manager", "x/Manager"}));

  Ptr<CpxManagerCluster> copy(new CpxManagerCluster(*cluster));
  EXPECT_EQ(copy->GetNodes().GetObjectByPos(0).Get(), cluster->GetNodes().GetObjectByPos(0).Get());
  EXPECT_EQ(copy->GetHigherPriorityNodes("x"), (Uris{"http://b:1/Manager", "http://a:1/Manager"}));
}

// The errors logged while reading a file, as "text|Filename|Reason".
Uris ErrorsOf(const qz::LogMessagesCollector& collector) {
  Uris errors;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (message.GetSite()->GetLevel() != qz::LogMessageLevel::Error) continue;
    if (qz_test::ValueOf(message, "Filename") == "<missing>") continue;  // the reader's own
    errors.push_back(qz_test::TextOf(message) + "|" + qz_test::ValueOf(message, "Filename") + "|" +
                     qz_test::ValueOf(message, "Reason") + "|" + qz_test::ValueOf(message, "Component"));
  }
  return errors;
}

TEST(ManagerCluster, ReadConfigurationFromDiskKeepsTheLastGoodConfiguration) {
  qz_test::TempFolder folder;
  const std::string good = folder / "good.xml";
  qz_test::WriteFile(good, Document("5", {"http://a:1", "http://b:1", "http://c:1"}));
  Ptr<CpxManagerCluster> cluster(new CpxManagerCluster());

  // No regular file: silently nothing.
  for (const std::string& path : {folder / "missing.xml", folder.Path()}) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
    cluster->ReadConfigurationFromDisk(path);
    EXPECT_TRUE(cluster->IsEmpty());
    EXPECT_TRUE(ErrorsOf(collector).empty());
  }
  cluster->ReadConfigurationFromDisk(good);
  EXPECT_EQ(cluster->GetHeartbeatPeriod(), 5000000);
  EXPECT_EQ(cluster->GetSourceFileUri(), good);

  const char* const broken[] = {
      "<ManagerCluster",                                                     // not well-formed
      "<Other/>",                                                            // another root
      "<ManagerCluster xmlns=\"http://www.velmor.com/manager_cluster/2006/02/\"/>",  // no frequency
  };
  std::vector<std::string> documents(std::begin(broken), std::end(broken));
  documents.push_back(Document("9", {"http://x:1", "http://y:1", ""}));  // the third node fails
  documents.push_back(Document("9", {"http://x:1", "http://x:1"}));
  for (size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(documents[i]);
    const std::string path = folder / ("broken" + std::to_string(i) + ".xml");
    qz_test::WriteFile(path, documents[i]);
    qz_test::QuietStderr quiet;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    cluster->ReadConfigurationFromDisk(path);
    EXPECT_EQ(ErrorsOf(collector),
              (Uris{"Can not read from file '{Filename}' ('{Reason}').|" + path + "||ManagerCluster {" +
                    CpxManagerCluster::GetNamespaceUri() + "}"}));
    EXPECT_EQ(NodeNames(*cluster), (Uris{"http://a:1", "http://b:1", "http://c:1"}));
    EXPECT_EQ(cluster->GetLowerPriorityNodes("http://a:1"), (Uris{"http://b:1/Manager", "http://c:1/Manager"}));
    EXPECT_EQ(cluster->GetHeartbeatPeriod(), 5000000);
  }

  // A good file replaces the configuration.
  const std::string other = folder / "other.xml";
  qz_test::WriteFile(other, Document("1", {"http://z:1"}));
  cluster->ReadConfigurationFromDisk(other);
  EXPECT_EQ(NodeNames(*cluster), (Uris{"http://z:1"}));
  EXPECT_TRUE(cluster->GetLowerPriorityNodes("http://z:1").empty());
}

}  // namespace
