// The service configuration: the typed parameter getters, the item list, the
// process-wide configuration read from a file, and copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_xml_parser/service/qz_service_configuration.h"

namespace {

using qz::Ptr;
using qz::ServiceConfiguration;
using Item = qz::ServiceConfigurationItem;

// A message's text with its values, without the level and code in front.
std::string Formatted(const qz::LogMessage& message) {
  const std::string text = message.WriteMessage(qz::LogMessageDetailsLevel::Brief);
  const size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The formatted text of the first message an exception carries.
std::string FailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    if (e.GetMessageList()->empty()) return e.what();
    return Formatted(e.GetMessageList()->front());
  }
  return "no failure";
}

struct Logged {
  qz::LogMessageLevel level;
  std::string text;
};

std::vector<Logged> LoggedMessages(const qz::LogMessagesCollector& collector) {
  std::vector<Logged> logged;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    logged.push_back({message.GetLevel(), Formatted(message)});
  }
  return logged;
}

Ptr<Item> MakeItem(const std::string& name, Item::ServiceType type,
                   const std::vector<std::pair<std::string, std::string>>& params) {
  Ptr<Item> item(new Item(name));
  item->SetServiceType(type);
  for (const auto& [key, value] : params) item->SetParamValue(key, value);
  return item;
}

std::string Number(long long value) { return std::to_string(value); }

// ---- Typed getters

TEST(ServiceParams, GettersParseCheckAndScale) {
  using Get = std::function<std::string(const Item&)>;
  const Get poolSize = [](const Item& i) { return Number(i.GetMaxPoolSize()); };
  const Get parallel = [](const Item& i) { return Number(i.GetMaxParallelInvocationsPerCall()); };
  const Get callTime = [](const Item& i) { return Number(i.GetMaxCallExecutionTime()); };
  const Get batch = [](const Item& i) { return Number(i.GetDBWriteMaxBatchSize()); };
  const Get ttl = [](const Item& i) { return Number(i.GetCacheTTL()); };
  const Get charBuffer = [](const Item& i) { return Number(i.GetDBDriverCharBufferSize()); };
  const Get bigint = [](const Item& i) { return std::string(i.DoesDBDriverSupportBigint() ? "true" : "false"); };
  const Get abort = [](const Item& i) { return std::string(i.GetDisableAbort() ? "true" : "false"); };
  const Get tracing = [](const Item& i) { return std::string(i.GetEnableTracing() ? "true" : "false"); };
  const struct {
    const char* param;
    const char* value;
    Get get;
    std::string expected;  // the result, or the failure's text
  } cases[] = {
      {"maxpoolsize", " 1024 ", poolSize, "1024"},
      {"MaxPoolSize", "1025", poolSize,
       "Incorrect value for parameter 'MaxPoolSize' for service 'S'.  Supported Values: [0,1024]"},
      {"MaxPoolSize", "-1", poolSize, "The value '-1' is not expected for type 'uint32'"},
      {"MaxPoolSize", "12ab", poolSize, "The value '12ab' is not expected for type 'uint32'"},
      {"MaxParallelInvocationsPerCall", "0", parallel,
       "Incorrect value for parameter 'MaxParallelInvocationsPerCall' for service 'S'.  Supported Values: [1,1024]"},
      {"MaxCallExecutionTimeSeconds", "-1", callTime, "0"},
      {"MaxCallExecutionTimeSeconds", "30", callTime, "30000000"},
      {"MaxCallExecutionTimeSeconds", "2592001", callTime,
       "Incorrect value for parameter 'MaxCallExecutionTimeSeconds' for service 'S'.  Supported Values: "
       "[-1,2592000]"},
      {"MaxCallExecutionTimeSeconds", "-2", callTime,
       "Incorrect value for parameter 'MaxCallExecutionTimeSeconds' for service 'S'.  Supported Values: "
       "[-1,2592000]"},
      {"DBWriteMaxBatchSize", "65536", batch, "65536"},
      {"DBWriteMaxBatchSize", "65537", batch,
       "Incorrect value for parameter 'DBWriteMaxBatchSize' for service 'S'.  Supported Values: [1,65536]"},
      {"CacheTTLSeconds", "-1", ttl, "-1"},
      {"CacheTTLSeconds", "3153600001", ttl,
       "Incorrect value for parameter 'CacheTTLSeconds' for service 'S'.  Supported Values: [-1,3153600000]"},
      {"DBDriverCharBufferSize", "0", charBuffer,
       "Incorrect value for parameter 'DBDriverCharBufferSize' for service 'S'.  Supported Values: [1,65536]"},
      {"DBDriverNoBigintSupport", "yes", bigint, "false"},
      {"DisableAbort", "true", abort, "true"},
      {"DisableAbort", "false", abort, "false"},
      {"EnableTracing", "On", tracing, "true"},
      {"EnableTracing", "maybe", tracing, "The value 'maybe' is not expected for type 'bool'"},
  };
  for (const auto& c : cases) {
    const Ptr<Item> item = MakeItem("S", Item::DBServiceType, {{c.param, c.value}});
    std::string result;
    const std::string failure = FailureText([&] { result = c.get(*item); });
    EXPECT_EQ(failure == "no failure" ? result : failure, c.expected) << c.param << "=" << c.value;
  }
}

TEST(ServiceParams, DefaultsOfAnEmptyDatabaseItem) {
  const Ptr<Item> item = MakeItem("S", Item::DBServiceType, {});
  EXPECT_EQ(item->GetUsername(), "");
  EXPECT_EQ(item->GetPassword(), "");
  EXPECT_EQ(item->GetTimezone(), "");
  EXPECT_EQ(item->GetServerAddress(), "");
  EXPECT_EQ(item->GetPortNumber(), "");
  EXPECT_EQ(item->GetMaxPoolSize(), 0u);
  EXPECT_EQ(item->GetMaxParallelInvocationsPerCall(), 1u);
  EXPECT_EQ(item->GetDBWriteMaxBatchSize(), 1u);
  EXPECT_EQ(item->GetDBDriverCharBufferSize(), 4096u);
  EXPECT_EQ(item->GetCacheMaximumSize(), 0u);
  EXPECT_EQ(item->GetMaxCallExecutionTime(), 0);
  EXPECT_EQ(item->GetCacheTTL(), 0);
  EXPECT_TRUE(item->DoesDBDriverSupportBigint());
  EXPECT_FALSE(item->DoesDBDriverUseBigintForTimeType());
  EXPECT_FALSE(item->GetDBReadNoCommit());
  EXPECT_FALSE(item->GetDisableAbort());
  EXPECT_FALSE(item->GetIgnoreErrors());
  EXPECT_FALSE(item->GetEnableTracing());
  EXPECT_EQ(FailureText([&] { item->GetDBDriverType(); }),
            "Unable to get value for required parameter 'DBDriverType' for service 'S'.");
  EXPECT_EQ(FailureText([&] { item->GetDBDriverConnectString(); }),
            "Unable to get value for required parameter 'DBDriverConnectString' for service 'S'.");
}

TEST(ServiceParams, TypeCheckRunsBeforeTheLookup) {
  const Ptr<Item> mail = MakeItem("Mail", Item::SMTPServiceType, {{"MaxPoolSize", "4"}});
  EXPECT_EQ(FailureText([&] { mail->GetDBWriteMaxBatchSize(); }),
            "Parameter 'DBWriteMaxBatchSize' is not supported for service 'Mail' of type 'SMTP'.  Expected service "
            "type: 'DATABASE'.");
  EXPECT_EQ(mail->GetMaxPoolSize(), 4u);
  std::string value = "kept";
  EXPECT_FALSE(mail->FindParamValue("Server", value, Item::SMTPServiceType));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(mail->HasParamValue("maxpoolsize", Item::AnyServiceType));
  EXPECT_EQ(FailureText([&] { mail->HasParamValue("MaxPoolSize", Item::RPCServiceType); }),
            "Parameter 'MaxPoolSize' is not supported for service 'Mail' of type 'SMTP'.  Expected service type: "
            "'REMOTESERVICE'.");
  EXPECT_EQ(FailureText([&] { Item::ServiceTypeToString(Item::AnyServiceType); }),
            "Encountered unknown service type '-1'.");
}

TEST(ServiceParams, DeprecatedTtlNamesWarnAndStillCount) {
  const struct {
    std::vector<std::pair<std::string, std::string>> params;
    long long ttl;
    size_t warnings;
  } cases[] = {
      {{{"DBReadTTLSeconds", "10"}}, 10000000, 1},
      {{{"CacheTTLSeconds", "0"}, {"DBOnDemandTTLSeconds", "5"}}, 5000000, 1},
      {{{"CacheTTLSeconds", "7"}, {"DBReadTTLSeconds", "5"}}, 7000000, 0},
  };
  for (const auto& c : cases) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    EXPECT_EQ(MakeItem("S", Item::DBServiceType, c.params)->GetCacheTTL(), c.ttl);
    const std::vector<Logged> logged = LoggedMessages(collector);
    ASSERT_EQ(logged.size(), c.warnings);
    for (const Logged& l : logged) {
      EXPECT_EQ(l.level, qz::LogMessageLevel::Warning);
      EXPECT_EQ(l.text, "Using deprecated preference in Velmor Services configuration file.");
    }
  }
}

// ---- The item list and copies

TEST(ServiceConfiguration, ItemsAreFoundIgnoringCaseAndKeepTheirPlace) {
  Ptr<ServiceConfiguration> configuration(new ServiceConfiguration());
  configuration->AddServiceConfigurationItem(MakeItem("Orders", Item::DBServiceType, {}));
  configuration->AddServiceConfigurationItem(MakeItem("Mail", Item::SMTPServiceType, {}));
  EXPECT_EQ(configuration->FindServiceConfigurationItem("ORDERS")->GetName(), "Orders");
  EXPECT_FALSE(configuration->FindServiceConfigurationItem("Quotes"));
  EXPECT_EQ(FailureText([&] { configuration->GetServiceConfigurationItem("Quotes"); }),
            "Unable to find Service Configuration for service 'Quotes'.");
  EXPECT_EQ(FailureText([&] {
              configuration->AddServiceConfigurationItem(MakeItem("orders", Item::RPCServiceType, {}));
            }),
            "Duplicate Service Configuration Item 'orders' found.");
  EXPECT_EQ(FailureText([&] {
              configuration->ReplaceServiceConfigurationItem(MakeItem("Quotes", Item::RPCServiceType, {}));
            }),
            "can't find named object");
  EXPECT_EQ(configuration->GetConstServiceConfigurationItems().GetSize(), 2u);

  configuration->ReplaceServiceConfigurationItem(MakeItem("ORDERS", Item::RPCServiceType, {}));
  const auto& items = configuration->GetConstServiceConfigurationItems();
  EXPECT_EQ(items.GetObjectByPos(0)->GetName(), "ORDERS");
  EXPECT_EQ(items.GetObjectByPos(0)->GetServiceType(), Item::RPCServiceType);
  configuration->RemoveServiceConfigurationItem("mail");
  EXPECT_EQ(items.GetSize(), 1u);
  EXPECT_EQ(FailureText([&] { configuration->RemoveServiceConfigurationItem("mail"); }), "can't find named object");
  configuration->RemoveAllServiceConfigurationItems();
  EXPECT_EQ(items.GetSize(), 0u);
}

TEST(ServiceConfiguration, CopyIsDeepTheCopyConstructorShares) {
  Ptr<ServiceConfiguration> original(new ServiceConfiguration());
  original->AddServiceConfigurationItem(MakeItem("Orders", Item::DBServiceType, {{"Empty", ""}, {"Port", "1"}}));
  Ptr<ServiceConfiguration> shallow(new ServiceConfiguration(*original));
  const Ptr<ServiceConfiguration> deep = original->Copy();

  original->GetServiceConfigurationItem("Orders")->SetParamValue("Port", "2");
  EXPECT_EQ(shallow->GetServiceConfigurationItem("Orders")->GetPortNumber(), "2");
  EXPECT_EQ(deep->GetServiceConfigurationItem("Orders")->GetPortNumber(), "1");
  std::string empty = "x";
  EXPECT_TRUE(deep->GetServiceConfigurationItem("Orders")->FindParamValue("Empty", empty, Item::DBServiceType));
  EXPECT_EQ(empty, "");
}

TEST(ServiceConfiguration, RefusesToWriteWhatWouldNotReadBack) {
  Ptr<ServiceConfiguration> configuration(new ServiceConfiguration());
  configuration->AddServiceConfigurationItem(MakeItem("Orders", Item::DBServiceType, {{"Password", "a\x01"}}));
  EXPECT_NE(FailureText([&] { configuration->Copy(); }), "no failure");
}

// ---- The process-wide configuration

class ProcessConfiguration : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& file : m_files) std::remove(file.c_str());
    ServiceConfiguration::ReadServiceConfiguration(File("empty.xml", "<ServiceConfiguration xmlns='" +
                                                                         ServiceConfiguration::GetNamespaceUri() +
                                                                         "'/>"));
    std::remove(m_files.back().c_str());
  }

  std::string File(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "servicecfg_" + name;
    std::ofstream(path) << text;
    m_files.push_back(path);
    return path;
  }

  static std::string Services(const std::string& services) {
    return "<ServiceConfiguration xmlns='" + ServiceConfiguration::GetNamespaceUri() + "'>\n" + services +
           "\n</ServiceConfiguration>";
  }

  std::vector<std::string> m_files;
};

TEST_F(ProcessConfiguration, MissingFileKeepsTheItemsBrokenFileKeepsWhatWasRead) {
  ServiceConfiguration::ReadServiceConfiguration(
      File("one.xml", Services("<Service Name='Orders' Type='DATABASE'><Param Name='Port'>9</Param></Service>")));
  ASSERT_TRUE(ServiceConfiguration::GetServiceConfiguration());
  EXPECT_EQ(ServiceConfiguration::GetServiceConfiguration()->GetServiceConfigurationItem("orders")->GetPortNumber(),
            "9");

  const std::string missing = testing::TempDir() + "servicecfg_missing.xml";
  {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
    ServiceConfiguration::ReadServiceConfiguration(missing);
    const std::vector<Logged> logged = LoggedMessages(collector);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, qz::LogMessageLevel::Info);
    EXPECT_EQ(logged[0].text, "Can not read from file '" + missing + "' ('File not found.').");
  }
  EXPECT_TRUE(ServiceConfiguration::GetServiceConfiguration()->FindServiceConfigurationItem("Orders"));

  {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    ServiceConfiguration::ReadServiceConfiguration(File(
        "dup.xml", Services("<Service Name='Db' Type='DATABASE'/>\n<Service Name='db' Type='SMTP'/>")));
    const std::vector<Logged> logged = LoggedMessages(collector);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().level, qz::LogMessageLevel::Error);
    EXPECT_EQ(logged.back().text.rfind("Can not read from file '", 0), 0u) << logged.back().text;
  }
  const auto& items = ServiceConfiguration::GetServiceConfiguration()->GetConstServiceConfigurationItems();
  ASSERT_EQ(items.GetSize(), 1u);
  EXPECT_EQ(items.GetObjectByPos(0)->GetName(), "Db");
}

}  // namespace
