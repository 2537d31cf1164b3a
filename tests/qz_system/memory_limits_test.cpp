#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prsystem.h>

#include <cstddef>
#include <map>
#include <string>

#include "common/qz_test_util.h"
#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_preference_document.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::PreferenceManager;
using qz::PreferenceProvider_File;
using qz::QZMemoryObject;
using qz_test::FailureOf;
using qz_xml_test::TempFolder;
using testing::HasSubstr;

using Prefs = std::map<std::string, std::string>;

size_t Option(int option) { return QZMemoryFuncGetOption(option); }

// Loads the memory preferences from a file with the given "Velmor/Memory"
// values; the allocator's options are put back afterwards.
class MemoryLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_store = PreferenceManager::Get();
    ASSERT_NE(m_store, nullptr);
    m_store->Clear();
    for (int option = 1; option <= 6; ++option) m_saved[option] = Option(option);
  }
  void TearDown() override {
    m_store->Clear();
    for (const auto& [option, value] : m_saved) QZMemoryFuncSetOption(option, value);
  }

  void UsePrefs(const Prefs& prefs) {
    std::string body;
    for (const auto& [name, value] : prefs) body += "<preference name='" + name + "' value='" + value + "'/>";
    const std::string file = m_folder / ("prefs" + std::to_string(++m_files) + ".xml");
    qz_xml_test::WriteFile(file, std::string("<preferences xmlns='") + qz::GetPreferenceNamespaceUri() +
                                     "'><section name='Velmor'><section name='Memory'>" + body +
                                     "</section></section></preferences>");
    m_store->Clear();
    m_store->Register(new PreferenceProvider_File(file));
    m_store->Apply();
  }

  PreferenceManager* m_store = nullptr;
  std::map<int, size_t> m_saved;
  TempFolder m_folder;
  int m_files = 0;
};

// A limit in place before loading: large enough never to refuse the test's
// own allocations (the C-library heap of sanitizer builds counts them all).
constexpr size_t kEarlierLimit = (size_t{1} << 40) + 12345;

TEST_F(MemoryLimitsTest, LimitFromPreference) {
  struct Case {
    const char* limit;
    size_t bytes;
  };
  const Case cases[] = {
      {"512M", 536870912u},
      {"", 0},  // switches the limit off
      {"6G", size_t{6} << 30},  // above 4 GB: kept whole
      {"1000B", 1000},
      {"1.5K", 1536},
      {"100MB", 104857600},  // characters after the unit are ignored
      {"0.5b", 0},           // truncated to a whole number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    QZMemoryFuncSetOption(QZMemoryOptionLimit, kEarlierLimit);
    UsePrefs({{"Limit", c.limit}});
    QZMemoryObject::LoadPrefs();
    EXPECT_EQ(Option(QZMemoryOptionLimit), c.bytes);
  }
}

TEST_F(MemoryLimitsTest, PercentOfAvailableMemory) {
  struct Case {
    Prefs prefs;
    double share;
  };
  const Case cases[] = {{{}, 0.70}, {{{"Limit", "25%"}}, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    UsePrefs(c.prefs);
    const double before = static_cast<double>(QZMemoryFuncGetAvailableMemory());
    QZMemoryObject::LoadPrefs();
    const double after = static_cast<double>(QZMemoryFuncGetAvailableMemory());
    // Available memory moves a little between the readings.
    const double limit = static_cast<double>(Option(QZMemoryOptionLimit));
    EXPECT_GE(limit, c.share * std::min(before, after) * 0.95);
    EXPECT_LE(limit, c.share * std::max(before, after) * 1.05);
  }
}

TEST_F(MemoryLimitsTest, TuningDefaultsDeriveFromGranularity) {
  UsePrefs({});
  QZMemoryObject::LoadPrefs();
  const size_t granularity = Option(QZMemoryOptionGranularity);
  EXPECT_EQ(granularity, m_saved[QZMemoryOptionGranularity]);  // not set
  const PRInt32 processors = PR_GetNumberOfProcessors();
  EXPECT_EQ(Option(QZMemoryOptionHeapsNumber), processors < 1 ? 2u : 2u * static_cast<size_t>(processors));
  EXPECT_EQ(Option(QZMemoryOptionDirectAllocThreshold), granularity / 2);
  EXPECT_EQ(Option(QZMemoryOptionSmallBlocksCacheSize), granularity);
  EXPECT_EQ(Option(QZMemoryOptionSmallBlocksThreshold), m_saved[QZMemoryOptionSmallBlocksThreshold]);
}

TEST_F(MemoryLimitsTest, TuningValuesFromPreferences) {
  struct Case {
    Prefs prefs;
    size_t granularity, heaps, direct, small, cache;
  };
  const size_t mib = size_t{1} << 20;
  const Case cases[] = {
      // Granularity set: the derived values follow the new granularity.
      {{{"Granularity", "1048576"}, {"HeapsNumber", "64"}, {"SmallBlocksThreshold", "200"}},
       mib, 64, mib / 2, 200, mib},
      {{{"Granularity", "2097152"}, {"HeapsNumber", "65"}, {"DirectAllocThreshold", "300000"},
        {"SmallBlocksCacheSize", "5000"}, {"UseLowFragmentationHeap", "false"}},
       2 * mib, 65, 300000, 200, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granularity);
    UsePrefs(c.prefs);
    QZMemoryObject::LoadPrefs();
    EXPECT_EQ(Option(QZMemoryOptionGranularity), c.granularity);
    EXPECT_EQ(Option(QZMemoryOptionHeapsNumber), c.heaps);
    EXPECT_EQ(Option(QZMemoryOptionDirectAllocThreshold), c.direct);
    EXPECT_EQ(Option(QZMemoryOptionSmallBlocksThreshold), c.small);  // 0 keeps what was set
    EXPECT_EQ(Option(QZMemoryOptionSmallBlocksCacheSize), c.cache);
  }
}

TEST_F(MemoryLimitsTest, BadLimitFailsAndKeepsTheOldLimit) {
  const char* const limits[] = {"abc", "12", "12X", "12 M", "-1M", "inf%"};
  qz_test::QuietStderr quiet;
  for (const char* limit : limits) {
    SCOPED_TRACE(limit);
    QZMemoryFuncSetOption(QZMemoryOptionLimit, kEarlierLimit);
    UsePrefs({{"Limit", limit}});
    EXPECT_THAT(FailureOf([] { QZMemoryObject::LoadPrefs(); }), HasSubstr("Invalid memory specification value"));
    EXPECT_EQ(Option(QZMemoryOptionLimit), kEarlierLimit);
  }
}

TEST_F(MemoryLimitsTest, ReportsTheSettingsAtInfo) {
  UsePrefs({{"Limit", "64M"}, {"SmallBlocksThreshold", "96"}});
  qz::LogMessagesCollector info(qz::LogMessageLevel::Info);
  QZMemoryObject::LoadPrefs();
  const qz::LogMessage* report = nullptr;
  for (const qz::LogMessage& message : *info.GetLogMessages()) {
    if (message.GetSite()->GetDefinition()->GetMessageText() == "Memory system is initialized: ") report = &message;
  }
  ASSERT_NE(report, nullptr);
  const std::pair<const char*, int> values[] = {
      {"Limit", 1},       {"Granularity", 2},          {"HeapsNumber", 3},
      {"DirectAllocThreshold", 4}, {"SmallBlocksThreshold", 5}, {"SmallBlocksCacheSize", 6},
  };
  for (const auto& [name, option] : values) {
    auto it = report->GetValues().find(name);
    ASSERT_NE(it, report->GetValues().end()) << name;
    EXPECT_EQ(it->second.str(), std::to_string(Option(option))) << name;
  }
  EXPECT_EQ(Option(QZMemoryOptionLimit), size_t{64} << 20);
}

}  // namespace
