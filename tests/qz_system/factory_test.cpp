#include "qz_system/qz_factory.h"

#include <gtest/gtest.h>
#include <prlink.h>

#include "factory_test_widget.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_locks.h"

namespace {

class RoundWidget : public Widget {
 public:
  std::string Name() const override { return "round"; }
};

class SquareWidget : public Widget {
 public:
  std::string Name() const override { return "square"; }
};

QZ_FACTORY_AUTO_REGISTER((WidgetFactory), RoundWidget, "round")

// A base whose constructors take arguments, served by a locked factory.
class Sized : public qz::PtrTarget_MT, public qz::QZMemoryObject {
 public:
  Sized(const std::string& label, int size) : m_label(label), m_size(size) {}
  virtual ~Sized() = default;
  std::string m_label;
  int m_size;
};
class BigSized : public Sized {
 public:
  BigSized(const std::string& label, int size) : Sized(label + "!", size * 10) {}
};
using SizedFactory = qz::Factory_2<Sized, std::string, const std::string&, int, qz::Mutex>;
QZ_FACTORY_AUTO_REGISTER((SizedFactory), BigSized, "big")

std::string NameOf(const std::string& key) {
  qz::Ptr<Widget> widget(WidgetFactory::Get()->Create(key));
  return widget ? widget->Name() : "<null>";
}

TEST(Factory, RegisteredAtStartUpAndCreatesByKey) {
  ASSERT_NE(WidgetFactory::Get(), nullptr);
  EXPECT_EQ(NameOf("round"), "round");
  EXPECT_EQ(NameOf("never-registered"), "<null>");
  EXPECT_EQ(NameOf("ROUND"), "<null>");  // keys compare byte-wise
  EXPECT_FALSE(WidgetFactory::Get()->Find("never-registered"));
}

TEST(Factory, SameFactoryThroughEveryAccessor) {
  EXPECT_EQ((qz::Factory<Widget, std::string>::Get()), WidgetFactory::Get());
}

TEST(Factory, ReRegistrationWinsAndUnregisterRemovesTheKey) {
  WidgetFactory* factory = WidgetFactory::Get();
  factory->Register("shape", WidgetFactory::MakeConstructor<RoundWidget>());
  EXPECT_EQ(NameOf("shape"), "round");
  factory->Register("shape", WidgetFactory::MakeConstructor<SquareWidget>());
  EXPECT_EQ(NameOf("shape"), "square");
  EXPECT_EQ(factory->GetKeys(), (std::vector<std::string>{"round", "shape"}));
  factory->Unregister("shape");
  EXPECT_EQ(NameOf("shape"), "<null>");
  EXPECT_EQ(factory->GetKeys(), std::vector<std::string>{"round"});
  factory->Unregister("shape");  // absent key: nothing happens
}

TEST(Factory, CreatedObjectStartsWithCountZero) {
  Widget* raw = WidgetFactory::Get()->Create("round");
  ASSERT_NE(raw, nullptr);
  EXPECT_FALSE(raw->IsRefCountOne());
  qz::Ptr<Widget> held(raw);
  EXPECT_TRUE(held->IsRefCountOne());
}

TEST(Factory, ArgumentsReachTheConstructor) {
  qz::Ptr<Sized> made(SizedFactory::Get()->Create("big", "box", 4));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->m_label, "box!");
  EXPECT_EQ(made->m_size, 40);
  EXPECT_EQ(SizedFactory::Get()->Create("small", "box", 4), nullptr);
}

// Keys registered by a plug-in library are visible here after its creation
// pass and gone after its destruction pass; its exceptions are ours.
TEST(Factory, PluginLibraryJoinsAndLeavesTheFactory) {
  EXPECT_EQ(NameOf("plugin"), "<null>");
  PRLibrary* library = PR_LoadLibrary(QZ_TEST_PLUGIN_PATH);
  ASSERT_NE(library, nullptr);
  qz::StaticObjectManager::CreateObjects("qz_test_factory_plugin");
  EXPECT_EQ(NameOf("plugin"), "from plug-in");

  auto thrower = reinterpret_cast<void (*)()>(PR_FindFunctionSymbol(library, "qz_test_plugin_throw"));
  ASSERT_NE(thrower, nullptr);
  try {
    thrower();
    ADD_FAILURE() << "the plug-in did not throw";
  } catch (const qz::ExceptionType& e) {
    EXPECT_STREQ(e.what(), "Error: plug-in failure inside");
    EXPECT_EQ(e.GetVarValueMap().at("Where"), "inside");
  }

  qz::StaticObjectManager::DestroyObjects("qz_test_factory_plugin");
  EXPECT_EQ(NameOf("plugin"), "<null>");
  EXPECT_EQ(NameOf("round"), "round");
}

}  // namespace
