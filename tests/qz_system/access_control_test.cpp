// What access control knows about a request: the context, its credentials
// and the needs of a loaded list; the manager that publishes the list.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qz_system/qz_access_control.h"

namespace {

using qz::Ptr;
using qz::QZAccessControlContext;
using qz::QZAuthenticationToken;

TEST(AccessControlContext, ANewContextHasNothingSet) {
  const QZAccessControlContext context;
  EXPECT_FALSE(context.GetIP().has_value());
  EXPECT_FALSE(context.GetHostname().has_value());
  EXPECT_FALSE(context.GetWorkspace().has_value());
  EXPECT_FALSE(context.GetProject().has_value());
  EXPECT_FALSE(context.GetStream().has_value());
  EXPECT_FALSE(context.GetHttpPath().has_value());
  EXPECT_FALSE(context.GetCredentials());
  EXPECT_EQ(context.GetAction(), "");
  EXPECT_TRUE(context.GetUserGroups().empty());
}

TEST(AccessControlContext, SetToEmptyDiffersFromAbsent) {
  QZAccessControlContext context;
  context.SetHostname("");
  context.SetHttpPath("");
  EXPECT_TRUE(context.GetHostname().has_value());
  EXPECT_EQ(*context.GetHostname(), "");
  EXPECT_TRUE(context.GetHttpPath().has_value());
  EXPECT_FALSE(context.GetStream().has_value());

  // The same holds for the user of the credentials.
  Ptr<QZAuthenticationToken> emptyUser(new QZAuthenticationToken("", ""));
  Ptr<QZAuthenticationToken> noUser(new QZAuthenticationToken());
  noUser->SetSharedSecret("s3cret");
  ASSERT_TRUE(emptyUser->GetUser().has_value());
  EXPECT_EQ(*emptyUser->GetUser(), "");
  EXPECT_TRUE(emptyUser->GetPassword().has_value());
  EXPECT_FALSE(noUser->GetUser().has_value());
  EXPECT_FALSE(noUser->GetPassword().has_value());
  EXPECT_NE(emptyUser->GetUser(), noUser->GetUser());

  // An address of 0 is set too; 127.0.0.1 is held with 127 as the top byte.
  context.SetIP(0);
  EXPECT_TRUE(context.GetIP().has_value());
  context.SetIP(0x7F000001);
  EXPECT_EQ(*context.GetIP() >> 24, 127u);
}

TEST(AccessControlContext, CopiesShareTheTokenAndAreOtherwiseTheirOwn) {
  Ptr<QZAccessControlContext> original(new QZAccessControlContext());
  Ptr<const QZAuthenticationToken> token(new QZAuthenticationToken("ann", "pw"));
  original->SetCredentials(token);
  original->SetIP(0x0A010203);
  original->SetStream("Default/app/in");
  original->SetAction("Read");
  original->AddUserGroup("b");
  original->AddUserGroup("a");
  original->AddUserGroup("b");
  original->AddUserGroup("A");

  Ptr<QZAccessControlContext> copy = original->Copy();
  EXPECT_TRUE(copy->IsRefCountOne());
  EXPECT_EQ(copy->GetCredentials().Get(), token.Get());
  EXPECT_EQ(copy->GetIP(), original->GetIP());
  EXPECT_EQ(copy->GetStream(), original->GetStream());
  EXPECT_FALSE(copy->GetHostname().has_value());
  EXPECT_EQ(copy->GetAction(), "Read");
  EXPECT_EQ(copy->GetUserGroups(), (std::set<std::string>{"A", "a", "b"}));

  // Changing the copy leaves the original alone.
  copy->SetCredentials(Ptr<const QZAuthenticationToken>());
  copy->SetStream("Default/app/out");
  copy->SetAction("Write");
  EXPECT_FALSE(copy->GetCredentials());
  EXPECT_EQ(original->GetCredentials().Get(), token.Get());
  EXPECT_EQ(*original->GetStream(), "Default/app/in");
  EXPECT_EQ(original->GetAction(), "Read");

  // Assigning a context whose fields are absent makes them absent.
  *original = QZAccessControlContext();
  EXPECT_FALSE(original->GetIP().has_value());
  EXPECT_FALSE(original->GetStream().has_value());
  EXPECT_FALSE(original->GetCredentials());
  EXPECT_TRUE(original->GetUserGroups().empty());
}

TEST(AccessControlContext, TheLastHolderReleasesTheCredentials) {
  struct Counted : QZAuthenticationToken {
    explicit Counted(int& deaths) : m_deaths(deaths) {}
    ~Counted() override { ++m_deaths; }
    int& m_deaths;
  };
  int deaths = 0;
  {
    Ptr<QZAccessControlContext> context(new QZAccessControlContext());
    context->SetCredentials(Ptr<const QZAuthenticationToken>(new Counted(deaths)));
    Ptr<QZAccessControlContext> copy = context->Copy();
    context.Reset();
    EXPECT_EQ(deaths, 0);
    // Replacing the credentials releases the old token.
    copy->SetCredentials(Ptr<const QZAuthenticationToken>(new QZAuthenticationToken("bob", "")));
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(AccessControlListDataNeeded, NeedsAreSetAndCompleteOnlyWhenBothWereSetBefore) {
  // Subjects as (needs host name, needs credentials); the record after each.
  struct Row {
    const char* name;
    std::vector<std::pair<bool, bool>> subjects;
    bool hostname, credentials, complete;
  };
  const Row rows[] = {
      {"nothing visited", {}, false, false, false},
      {"addresses only", {{false, false}, {false, false}}, false, false, false},
      {"a host-name subject", {{false, false}, {true, false}, {false, false}}, true, false, false},
      {"a user subject", {{false, true}}, false, true, false},
      {"the last subject sets the second need", {{true, false}, {false, true}}, true, true, false},
      {"a subject after both needs", {{true, false}, {false, true}, {false, false}}, true, true, true},
      {"one subject needing both, then another", {{true, true}, {false, false}}, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ptr<qz::QZAccessControlListDataNeeded> needed(new qz::QZAccessControlListDataNeeded());
    for (const auto& subject : row.subjects) needed->AddSubjectNeeds(subject.first, subject.second);
    EXPECT_EQ(needed->needHostname, row.hostname);
    EXPECT_EQ(needed->needCredentials, row.credentials);
    EXPECT_EQ(needed->complete, row.complete);
  }
}

// The switch changes the process's manager: every test puts "no list" back.
class AccessControlManagerTest : public testing::Test {
 protected:
  void TearDown() override { qz::AccessControlManager::Get().SetHostnameNeededForTesting(false); }
};

TEST_F(AccessControlManagerTest, NeedsHostnameAnswersFromTheLoadedList) {
  qz::AccessControlManager& manager = qz::AccessControlManager::Get();
  EXPECT_EQ(&manager, &qz::AccessControlManager::Get());
  EXPECT_FALSE(manager.NeedsHostname()) << "no list is loaded";
  manager.SetHostnameNeededForTesting(true);
  EXPECT_TRUE(manager.NeedsHostname());
  manager.SetHostnameNeededForTesting(true);
  EXPECT_TRUE(manager.NeedsHostname());
  manager.SetHostnameNeededForTesting(false);
  EXPECT_FALSE(manager.NeedsHostname());
}

// Readers take their own reference to the list, so a list replaced while
// they read it stays alive until they let go (the address sanitizer sees a
// reader that kept only a borrowed pointer).
TEST_F(AccessControlManagerTest, ListsReplacedWhileOtherThreadsReadThem) {
  qz::AccessControlManager& manager = qz::AccessControlManager::Get();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) manager.NeedsHostname();
    });
  }
  for (int i = 0; i < 20000; ++i) manager.SetHostnameNeededForTesting(i % 2 == 0);
  manager.SetHostnameNeededForTesting(true);
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();
  EXPECT_TRUE(manager.NeedsHostname());
}

}  // namespace
