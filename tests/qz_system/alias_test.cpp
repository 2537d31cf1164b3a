#include "qz_system/qz_alias.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Node : qz::AliasTarget {
  int id = 0;
};

// An alias that records the order in which targets notify it.
struct RecordingAlias : qz::Alias<Node> {
  RecordingAlias(Node* n, std::vector<int>* order, int tag) : qz::Alias<Node>(n), m_order(order), m_tag(tag) {}
  void OnTargetDestroyed() override {
    m_order->push_back(m_tag);
    qz::Alias<Node>::OnTargetDestroyed();
  }
  std::vector<int>* m_order;
  int m_tag;
};

TEST(Alias, TargetDestructionClearsEveryAlias) {
  auto node = std::make_unique<Node>();
  qz::Alias<Node> a(node.get()), b(node.get()), c(node.get());
  node.reset();
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(c.Get(), nullptr);
  // Destroying the aliases afterwards must not touch the freed target (ASan).
}

TEST(Alias, NotifiesNewestFirst) {
  std::vector<int> order;
  auto node = std::make_unique<Node>();
  RecordingAlias first(node.get(), &order, 1);
  RecordingAlias second(node.get(), &order, 2);
  RecordingAlias third(node.get(), &order, 3);
  node.reset();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(Alias, CopiesAreIndependentEntries) {
  Node node;
  auto original = std::make_unique<qz::Alias<Node>>(&node);
  qz::Alias<Node> copy(*original);
  EXPECT_EQ(copy.Get(), &node);
  original.reset();  // unregisters only the original
  EXPECT_EQ(copy.Get(), &node);
  {
    std::vector<int> order;
    RecordingAlias watcher(&node, &order, 7);
    copy = watcher;  // assignment from another alias re-points
    EXPECT_EQ(copy.Get(), &node);
  }
}

TEST(Alias, CopiedTargetHasNoAliases) {
  auto source = std::make_unique<Node>();
  qz::Alias<Node> alias(source.get());
  {
    Node copy(*source);
    Node assigned;
    assigned = *source;
  }  // destroying the copies must not clear the source's alias
  EXPECT_EQ(alias.Get(), source.get());
  source.reset();
  EXPECT_EQ(alias.Get(), nullptr);
}

TEST(Alias, SetMovesRegistrationAndReturnsPrevious) {
  Node n1, n2;
  n1.id = 1;
  n2.id = 2;
  qz::Alias<Node> alias(&n1);
  EXPECT_EQ(alias.Set(&n1), &n1);  // re-adding the same target
  EXPECT_EQ(alias.Set(&n2), &n1);
  EXPECT_EQ(alias->id, 2);
  {
    auto temp = std::make_unique<Node>();
    qz::Alias<Node> other(temp.get());
    temp.reset();
    EXPECT_EQ(other.Set(nullptr), nullptr);  // target already gone
  }
  qz::Alias<Node> from_null(static_cast<Node*>(nullptr));
  EXPECT_EQ(from_null.Get(), nullptr);
  EXPECT_EQ(alias.Set(nullptr), &n2);
}

TEST(Alias, MiddleEntryRemovalKeepsTheRest) {
  std::vector<int> order;
  auto node = std::make_unique<Node>();
  RecordingAlias a(node.get(), &order, 1);
  {
    RecordingAlias b(node.get(), &order, 2);
  }
  RecordingAlias c(node.get(), &order, 3);
  node.reset();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
}

}  // namespace
