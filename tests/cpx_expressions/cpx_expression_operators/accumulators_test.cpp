// The stateful templates over integers and longs: the records a state writes,
// the removals it refuses (before changing anything), the records it refuses
// on restore, and restarts: a state rebuilt from its records, in any order,
// goes on as the state that wrote them. The results themselves are in the
// suites (integer_accumulators.xml, long_accumulators.xml and the threshold
// suites).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "cpx_expressions/cpx_integer_type/cpx_integer_operators.h"
#include "cpx_expressions/cpx_long_type/cpx_long_type.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using qz::Message;
using qz_engine_test::Op;
using qz_engine_test::Ptr;
using qz_engine_test::PtrView;
using qz_engine_test::Ref;
using qz_operators_test::MessageName;
using qz_operators_test::MessageValues;
using qz_test::CollectingBatch;
using qz_test::Thrown;

// A family: its type names' suffix, its value and level fields, its output
// of the same type.
struct Family {
  const char* name;
  const char* value;
  const char* level;
  const char* same;
};
const Family kInteger{"Integer", "V", "V2", "I"};
const Family kLong{"Long", "W", "W2", "L"};
const Family kFamilies[] = {kInteger, kLong};

const char* const kStateful[] = {"Last", "Min", "MinDistinct", "Max", "MaxDistinct", "Sum", "SumDistinct",
                                 "CountDistinct", "Avg", "AvgDistinct", "MeanDeviation", "MeanDeviationDistinct",
                                 "StandardDeviation", "StandardDeviationDistinct", "Median", "MedianDistinct",
                                 "Threshold"};

// In: C (criteria), V, V2 (integer), W, W2 (long). Out: I, L, F, B.
std::string Descriptors() {
  return "<InputTuples><TupleDescriptor Name=\"In\">"
         "<Field Name=\"C\" xsi:type=\"IntegerFieldType\"/><Field Name=\"V\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"V2\" xsi:type=\"IntegerFieldType\"/><Field Name=\"W\" xsi:type=\"LongFieldType\"/>"
         "<Field Name=\"W2\" xsi:type=\"LongFieldType\"/>"
         "</TupleDescriptor></InputTuples>"
         "<OutputTuples><TupleDescriptor Name=\"Out\">"
         "<Field Name=\"I\" xsi:type=\"IntegerFieldType\"/><Field Name=\"L\" xsi:type=\"LongFieldType\"/>"
         "<Field Name=\"F\" xsi:type=\"FloatFieldType\"/><Field Name=\"B\" xsi:type=\"BooleanFieldType\"/>"
         "</TupleDescriptor></OutputTuples>";
}

bool FloatResult(const std::string& name) {
  for (const char* prefix : {"Avg", "Mean", "Standard", "Median"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// One input tuple: the value (null: nullptr), its kind, and Threshold's
// criteria and level.
struct Step {
  std::string value;
  bool null = false;
  Message::TupleType kind = Message::TupleType_Positive;
  std::string criteria = "0";
  std::string level = "0";
};

// One stateful operator "op" of a family over the fields above, in an
// ungrouped context keyed "ctx", with or without a collecting batch.
class Stateful {
 public:
  Stateful(const std::string& name, const Family& family, bool withBatch) : m_family(family) {
    qz_engine_test::RegisterTestOperators();
    const bool threshold = name == "Threshold";
    const char* out = threshold ? "B" : name == "CountDistinct" ? "I" : FloatResult(name) ? "F" : family.same;
    const std::string inputs = threshold ? Ref("Input", "In", "C") + Ref("Input", "In", family.value) +
                                               Ref("Input", "In", family.level)
                                         : Ref("Input", "In", family.value);
    const std::string type = threshold ? name + family.name : name + "Accumulator" + family.name;
    context = qz_engine_test::ReadContext(
        &m_host, Descriptors() + "<Operators>" + Op("op", type.c_str(), inputs, Ref("Output", "Out", out)) +
                     "</Operators>");
    m_output = context->GetConstOutputTupleDescriptors().GetObjectByPos(0)->GetTupleFieldObjectPos(out);
    input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    m_inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(input));
    if (withBatch) batch = new CollectingBatch();
    context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("ctx", 0), nullptr, nullptr);
  }
  ~Stateful() { context->ShutdownEvaluators(); }
  Stateful(const Stateful&) = delete;
  Stateful& operator=(const Stateful&) = delete;

  // Runs the step; the output's text ("null" without value). Throws what
  // the operator throws.
  std::string Run(const Step& step) {
    input->RemoveAllFields();
    const unsigned int value = std::strcmp(m_family.value, "V") == 0 ? 1 : 3;
    if (!step.null) input->SetFieldValue(value, step.value.c_str());
    input->SetFieldValue(0u, step.criteria.c_str());
    input->SetFieldValue(value + 1, step.level.c_str());
    input->SetTupleType(step.kind);
    Ptr<qz::CpxExpressionEvaluator_Engine> evaluator = Evaluator();
    evaluator->Reset();
    evaluator->Execute(5, m_inputs);
    PtrView<qz::CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    return out->HasFieldValue(m_output) ? out->GetStringFieldValue(m_output) : "null";
  }
  std::string Add(const std::string& value) { return Run({value}); }
  std::string Remove(const std::string& value) { return Run({value, false, Message::TupleType_Negative}); }

  Ptr<qz::CpxExpressionEvaluator_Engine> Evaluator() { return context->GetEvaluator(input); }
  Ptr<qz::CpxExpressionOperatorState_Engine> State() { return Evaluator()->GetOperatorState(0); }

  // The batch's records from `from` on, after the state key: "put" or "del",
  // the key's blocks, "=" and the value's blocks; a block of 4 bytes as an
  // int, of 8 as a long long with "L", of 1 as a bool.
  std::vector<std::string> Records(size_t from = 0) {
    const unsigned int stateBlocks = State()->GetPersistentKey().GetValuesNumber();
    std::vector<std::string> lines;
    const qz::MessageList& messages = batch->Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const auto* put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put*>(messages[i].Get());
      std::string line = put != nullptr ? "put" : "del";
      line += Blocks(qz_engine_test::KeyOf(*messages[i]), stateBlocks);
      if (put != nullptr) line += " =" + Blocks(put->GetValue(), 0);
      lines.push_back(line);
    }
    return lines;
  }

  Ptr<qz::CpxExpressionContext_Engine> context;
  Ptr<qz::CpxTuple> input;
  Ptr<CollectingBatch> batch;

 private:
  static std::string Blocks(const qz::WritableBlocksBuffer& buffer, unsigned int from) {
    std::string text;
    for (unsigned int n = from; n < buffer.GetValuesNumber(); ++n) {
      qz::WritableBlocksBuffer::Block block;
      buffer.FindBlock(n, block);
      text += ' ';
      if (block.size == 1) {
        text += buffer.GetTypedValue<bool>(n) ? "true" : "false";
      } else if (block.size == 4) {
        text += std::to_string(buffer.GetTypedValue<int>(n));
      } else {
        text += std::to_string(buffer.GetTypedValue<long long>(n)) + "L";
      }
    }
    return text;
  }

  Family m_family;
  qz_engine_test::TestHost m_host;
  unsigned int m_output = 0;
  Ptr<qz::CpxTuplesList> m_inputs;
};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

TEST(AccumulatorRecords, MinWritesEachCountAndDeletesTheLastOneMaxUnderValueIdOne) {
  Stateful min("Min", kInteger, true);
  for (const char* value : {"10", "10"}) min.Add(value);
  for (const char* value : {"10", "10"}) min.Remove(value);
  EXPECT_EQ(min.Records(), Lines({"put 0 10 = 1", "put 0 10 = 2", "put 0 10 = 1", "del 0 10"}));
  // Byte for byte after the state key: the id, the value; the count.
  const auto& first = dynamic_cast<const qz::CpxPersistentStorageMessage_Put&>(*min.batch->Messages()[0]);
  const unsigned int keySize = min.State()->GetPersistentKey().GetSize();
  EXPECT_EQ(qz_engine_test::Hex(first.GetKey(), keySize), "04 00 00 00 00 00 00 00 04 00 00 00 0a 00 00 00");
  EXPECT_EQ(qz_engine_test::Hex(first.GetValue()), "04 00 00 00 01 00 00 00");
  const auto& last = dynamic_cast<const qz::CpxPersistentStorageMessage_Del&>(*min.batch->Messages()[3]);
  EXPECT_EQ(qz_engine_test::Hex(last.GetKey(), keySize), "04 00 00 00 00 00 00 00 04 00 00 00 0a 00 00 00");

  for (const char* name : {"Max", "MaxDistinct"}) {
    Stateful max(name, kLong, true);
    max.Add("-2");
    max.Add("-2");
    max.Remove("-2");
    EXPECT_EQ(max.Records(), Lines({"put 1 -2L = 1", "put 1 -2L = 2", "put 1 -2L = 1"})) << name;
    const auto& put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put&>(*max.batch->Messages()[0]);
    EXPECT_EQ(qz_engine_test::Hex(put.GetKey(), max.State()->GetPersistentKey().GetSize()),
              "04 00 00 00 01 00 00 00 08 00 00 00 fe ff ff ff ff ff ff ff");
  }
}

// The records of each state, in order, with the widths the families give
// them (4-byte ints for integers, 8-byte longs for longs; doubles show as the
// 8-byte long of their bits).
TEST(AccumulatorRecords, EachStateWritesItsFieldsUnderItsOwnIdsInItsOrder) {
  const struct {
    const char* name;
    Family family;
    std::vector<std::pair<bool, const char*>> steps;  // (removal, value)
    std::vector<std::string> records;
  } cases[] = {
      {"Sum", kInteger, {{false, "0"}, {false, "5"}, {true, "0"}},
       {"put 0 = 0", "put 1 = 1", "put 2 = true", "put 0 = 5", "put 1 = 1", "put 2 = true", "put 0 = 5",
        "put 1 = 0"}},
      {"Sum", kLong, {{false, "0"}, {true, "0"}}, {"put 0 = 0L", "put 1 = 1L", "put 2 = true", "put 0 = 0L", "put 1 = 0L"}},
      {"SumDistinct", kInteger, {{false, "4"}, {false, "4"}, {true, "4"}, {true, "4"}},
       {"put 0 4 = 1", "put 1 = 4", "put 2 = 0", "put 3 = true", "put 0 4 = 2", "put 2 = 0", "put 0 4 = 1",
        "put 2 = 0", "del 0 4", "put 1 = 0", "put 2 = 0"}},
      {"SumDistinct", kLong, {{false, "0"}}, {"put 0 0L = 1", "put 1 = 0L", "put 2 = 1L", "put 3 = true"}},
      {"CountDistinct", kInteger, {{false, "5"}, {false, "5"}, {true, "5"}, {true, "5"}},
       {"put 1 5 = 1", "put 0 = 1", "put 1 5 = 2", "put 0 = 1", "put 1 5 = 1", "del 1 5", "put 0 = 0"}},
      {"CountDistinct", kLong, {{false, "5"}}, {"put 1 5L = 1", "put 0 = 1"}},
      {"Avg", kInteger, {{false, "1"}}, {"put 0 = 4607182418800017408L", "put 1 = 1"}},
      {"AvgDistinct", kInteger, {{false, "1"}, {true, "1"}},
       {"put 0 1 = 1", "put 1 = 4607182418800017408L", "put 2 = 1", "del 0 1", "put 1 = 0L", "put 2 = 0"}},
      {"AvgDistinct", kLong, {{false, "1"}}, {"put 0 1L = 1", "put 1 = 4607182418800017408L", "put 2 = 1L"}},
      {"MeanDeviation", kInteger, {{false, "1"}, {false, "1"}, {true, "1"}, {true, "1"}},
       {"put 1 = 4607182418800017408L", "put 0 = 1", "put 2 1 = 1", "put 1 = 4611686018427387904L", "put 0 = 2",
        "put 2 1 = 2", "put 1 = 4607182418800017408L", "put 0 = 1", "put 2 1 = 1", "del 2 1", "put 1 = 0L",
        "put 0 = 0"}},
      {"StandardDeviation", kInteger, {{false, "1"}, {true, "1"}},
       {"put 2 1 = 1", "put 1 = 4607182418800017408L", "put 3 = 4607182418800017408L", "put 0 = 1", "put 1 = 0L",
        "put 0 = 0", "put 3 = 0L", "del 2 1"}},
      {"StandardDeviationDistinct", kLong, {{false, "1"}, {false, "1"}, {true, "1"}, {true, "1"}},
       {"put 2 1L = 1", "put 1 = 4607182418800017408L", "put 3 = 4607182418800017408L", "put 0 = 1",
        "put 2 1L = 2", "put 2 1L = 1", "del 2 1L", "put 1 = 0L", "put 0 = 0", "put 3 = 0L"}},
      {"Median", kLong, {{false, "7"}, {false, "7"}, {true, "7"}}, {"put 0 7L = 1", "put 0 7L = 2", "put 0 7L = 1"}},
      {"MedianDistinct", kInteger, {{false, "7"}, {false, "7"}, {true, "7"}, {true, "7"}},
       {"put 0 7 = 1", "put 0 7 = 2", "put 0 7 = 1", "del 0 7"}},
      {"Last", kInteger, {{false, "7"}, {true, "7"}}, {}},
  };
  for (const auto& c : cases) {
    Stateful op(c.name, c.family, true);
    for (const auto& [removal, value] : c.steps) removal ? op.Remove(value) : op.Add(value);
    EXPECT_EQ(op.Records(), c.records) << c.name << " " << c.family.name;
  }

  // Threshold: the previous value and its flag on each positive tuple only.
  for (const Family& family : kFamilies) {
    Stateful threshold("Threshold", family, true);
    threshold.Run({"12", false, Message::TupleType_Positive, "0", "10"});
    threshold.Run({"3", false, Message::TupleType_Negative, "0", "10"});
    threshold.Run({"3", false, Message::TupleType_Positive, "5", "10"});
    const std::string twelve = std::strcmp(family.name, "Long") == 0 ? "12L" : "12";
    EXPECT_EQ(threshold.Records(), Lines({("put 0 = " + twelve).c_str(), "put 1 = true"})) << family.name;
  }
}

// A removal the state refuses names the value and the state; nothing has
// changed: the batch has nothing new and the next output is that of a run
// without the bad tuple.
TEST(AccumulatorRemovals, ARefusedRemovalChangesNothingAndWritesNothing) {
  qz_test::QuietStderr quiet;
  const struct {
    const char* name;
    std::vector<const char*> held;
    const char* removed;
    const char* method;
  } cases[] = {
      {"Min", {"3"}, "7", "Accumulator_Min"},
      {"MinDistinct", {"3"}, "7", "Accumulator_MinDistinct"},
      {"Max", {"3"}, "7", "Accumulator_Max"},
      {"MaxDistinct", {}, "7", "Accumulator_MaxDistinct"},
      {"Sum", {"3"}, "0", "Accumulator_Sum"},
      {"SumDistinct", {"3"}, "7", "Accumulator_SumDistinct"},
      {"SumDistinct", {"3"}, "0", "Accumulator_SumDistinct"},
      {"CountDistinct", {"3", "3"}, "7", "Accumulator_CountDistinct"},
      {"Avg", {}, "7", "AvgAccumulator"},
      {"AvgDistinct", {"3"}, "7", "AvgDistinct"},
      {"MeanDeviation", {}, "7", "MeanDeviation"},
      {"MeanDeviation", {"3", "3"}, "7", "MeanDeviation"},
      {"MeanDeviationDistinct", {"3"}, "7", "MeanDeviation"},
      {"StandardDeviation", {}, "7", "Accumulator_StandardDeviation"},
      {"StandardDeviation", {"3"}, "7", "StandardDeviation"},
      {"StandardDeviationDistinct", {}, "7", "Accumulator_StandardDeviation_Distinct"},
      {"StandardDeviationDistinct", {"3"}, "7", "Accumulator_StandardDeviation_Deviation"},
      {"Median", {"3", "9"}, "7", "Median"},
      {"MedianDistinct", {"3"}, "7", "MedianDistinct"},
  };
  for (const Family& family : kFamilies) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.name) + " " + family.name + " -" + c.removed;
      Stateful bad(c.name, family, true);
      Stateful good(c.name, family, true);
      for (const char* value : c.held) {
        bad.Add(value);
        good.Add(value);
      }
      const size_t before = bad.batch->Messages().size();
      const qz::ExceptionType e = Thrown([&] { bad.Remove(c.removed); });
      EXPECT_EQ(MessageName(e), "QZ_SERVER_EXTRA_NEGATIVE_TUPLE_REMOVE_REQUEST") << label;
      EXPECT_EQ(MessageValues(e), std::string("elem=") + c.removed + "; method=" + c.method) << label;
      EXPECT_EQ(bad.batch->Messages().size(), before) << label;
      // The same with no batch: the state alone decides.
      Stateful plain(c.name, family, false);
      for (const char* value : c.held) plain.Add(value);
      EXPECT_EQ(qz_test::FailureOf([&] { plain.Remove(c.removed); }),
                std::string("Error Q3715: Cannot find ") + c.removed + " in map to remove. Method " + c.method + ".")
          << label;
      // Both go on alike.
      EXPECT_EQ(bad.Add("3"), good.Add("3")) << label;
      EXPECT_EQ(bad.Records(), good.Records()) << label;
      EXPECT_EQ(plain.Add("3"), good.Run({"0", true})) << label;
    }
  }
  // A long value is named in full.
  Stateful min("Min", kLong, false);
  EXPECT_EQ(qz_test::FailureOf([&] { min.Remove("-8589934599"); }),
            "Error Q3715: Cannot find -8589934599 in map to remove. Method Accumulator_Min.");
}

TEST(AccumulatorRemovals, SumTakesAnyNonZeroValueAwayAndStaysDefined) {
  for (const Family& family : kFamilies) {
    Stateful sum("Sum", family, true);
    EXPECT_EQ(sum.Remove("7"), "-7") << family.name;
    EXPECT_EQ(sum.Run({"0", true}), "-7") << family.name;
    Stateful added("Sum", family, false);
    added.Add("4");
    added.Add("6");
    added.Remove("4");
    EXPECT_EQ(added.Remove("6"), "0") << family.name;
  }
}

TEST(AccumulatorRestore, AValueIdTheStateDoesNotWriteIsRefusedAndChangesNothing) {
  qz_test::QuietStderr quiet;
  const struct {
    const char* name;
    unsigned char id;
    const char* operatorName;
  } cases[] = {
      {"Min", 4, "Min"}, {"Min", 1, "Min"}, {"MinDistinct", 4, "MinDistinct"}, {"Max", 4, "Max"}, {"Max", 0, "Max"},
      {"MaxDistinct", 4, "MaxDistinct"}, {"Sum", 4, "Sum"}, {"Sum", 3, "Sum"}, {"SumDistinct", 4, "SumDistinct"},
      {"CountDistinct", 4, "CountDistinct"}, {"CountDistinct", 2, "CountDistinct"}, {"Avg", 4, "Avg"},
      {"Avg", 2, "Avg"}, {"AvgDistinct", 4, "AvgDistinct"}, {"MeanDeviation", 4, "MeanDeviation"},
      {"MeanDeviation", 3, "MeanDeviation"}, {"MeanDeviationDistinct", 4, "MeanDeviationDistinct"},
      {"StandardDeviation", 4, "StandardDeviation"}, {"StandardDeviationDistinct", 4, "StandardDeviationDistinct"},
      {"Median", 4, "Median"}, {"Median", 1, "Median"}, {"MedianDistinct", 4, "MedianDistinct"},
      {"Threshold", 4, "Threshold"}, {"Threshold", 2, "Threshold"},
  };
  for (const Family& family : kFamilies) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.name) + " " + family.name + " id " + std::to_string(c.id);
      Stateful op(c.name, family, false);
      const std::string before = op.Run({"3", false, Message::TupleType_Positive, "0", "1"});
      // The key: the value id at block 0, then a value; the value: 8 bytes.
      const auto record = qz_engine_test::Record(qz::CpxPersistentStorageKey(), {{c.id, 0, 0, 0}, {9, 0, 0, 0}},
                                                 {{1, 0, 0, 0, 0, 0, 0, 0}});
      const qz::ExceptionType e = Thrown([&] { op.State()->RestoreFromPersistentStorage(record, 0); });
      EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE") << label;
      EXPECT_EQ(MessageValues(e), std::string("Operator=") + c.operatorName + "; Type=" + std::to_string(c.id))
          << label;
      EXPECT_EQ(op.Run({"0", true, Message::TupleType_NotATuple, "0", "1"}), c.name == std::string("Threshold") ? "null" : before)
          << label;
    }
    // Last keeps nothing and takes whatever it is handed.
    Stateful last("Last", family, false);
    last.Add("3");
    EXPECT_TRUE(last.State()->RestoreFromPersistentStorage(
        qz_engine_test::Record(qz::CpxPersistentStorageKey(), {{4, 0, 0, 0}}, {}), 0));
    EXPECT_EQ(last.Run({"0", true}), "3");
  }
}

// Random runs: values drawn from a pool (with the types' extremes), removals
// of values held, nulls and tuples of another kind.
class Walk {
 public:
  Walk(const Family& family, bool threshold, unsigned int seed)
      : m_random(seed), m_threshold(threshold), m_long(std::strcmp(family.name, "Long") == 0) {}

  Step Next() {
    const std::vector<std::string> pool =
        m_long ? std::vector<std::string>{"-3", "0", "1", "2", "5", "4294967296", "-9223372036854775808",
                                          "9223372036854775807"}
               : std::vector<std::string>{"-3", "0", "1", "2", "5", "-2147483648", "2147483647"};
    Step step;
    const unsigned int roll = m_random() % 20;
    step.value = pool[m_random() % pool.size()];
    step.criteria = std::to_string(m_random() % 3);
    step.level = pool[m_random() % pool.size()];
    if (roll < 9) {
      if (!m_threshold) m_held.push_back(step.value);
    } else if (roll < 15) {
      step.kind = Message::TupleType_Negative;
      if (!m_threshold) {
        if (m_held.empty()) return Next();
        const size_t at = m_random() % m_held.size();
        step.value = m_held[at];
        m_held.erase(m_held.begin() + static_cast<long>(at));
      }
    } else if (roll < 17) {
      step.null = true;
      step.kind = roll == 15 ? Message::TupleType_Positive : Message::TupleType_Negative;
    } else if (roll < 18) {
      step.kind = Message::TupleType_NotATuple;
    } else {
      step.criteria = roll == 18 ? "3" : "-1";
    }
    return step;
  }

 private:
  std::mt19937 m_random;
  bool m_threshold;
  bool m_long;
  std::vector<std::string> m_held;
};

// The batch's records as storage keeps them: the last put of each key, none
// for a key deleted last; in key order.
std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> Reduced(const CollectingBatch& batch) {
  std::map<std::string, Ptr<qz::CpxPersistentStorageMessage_Put>> kept;
  for (const auto& message : batch.Messages()) {
    const qz::CpxPersistentStorageKey& key = qz_engine_test::KeyOf(*message);
    const std::string bytes(reinterpret_cast<const char*>(key.GetData()), key.GetSize());
    if (auto* put = dynamic_cast<qz::CpxPersistentStorageMessage_Put*>(message.Get())) {
      kept[bytes] = Ptr<qz::CpxPersistentStorageMessage_Put>(put);
    } else {
      kept.erase(bytes);
    }
  }
  std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> records;
  for (const auto& [bytes, put] : kept) records.push_back(put);
  return records;
}

TEST(AccumulatorRestore, EveryStateRebuiltFromItsRecordsInAnyOrderGoesOnAsTheOneThatWroteThem) {
  qz_test::QuietStderr quiet;
  for (const Family& family : kFamilies) {
    for (const char* name : kStateful) {
      // (Last keeps its value in memory only: null after a restart.)
      if (std::string(name) == "Last") continue;
      for (unsigned int seed = 1; seed <= 3; ++seed) {
        const std::string label = std::string(name) + " " + family.name + " seed " + std::to_string(seed);
        Walk walk(family, std::string(name) == "Threshold", seed);
        Stateful written(name, family, true);
        Stateful plain(name, family, false);
        for (int i = 0; i < 60; ++i) {
          const Step step = walk.Next();
          ASSERT_EQ(written.Run(step), plain.Run(step)) << label << " step " << i;
        }
        std::vector<Step> next{{"0", true, Message::TupleType_NotATuple}};
        for (int i = 0; i < 20; ++i) next.push_back(walk.Next());
        std::vector<std::string> expected;
        const auto records = Reduced(*written.batch);
        for (const Step& step : next) expected.push_back(written.Run(step));

        std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> reversed(records.rbegin(), records.rend());
        std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> shuffled = records;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        using Records = std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>>;
        for (const Records* order : std::initializer_list<const Records*>{&records, &reversed, &shuffled}) {
          Stateful restored(name, family, true);
          for (const auto& record : *order) EXPECT_TRUE(restored.context->RestoreFromPersistentStorage(record));
          std::vector<std::string> outputs;
          for (const Step& step : next) outputs.push_back(restored.Run(step));
          EXPECT_EQ(outputs, expected) << label;
        }
      }
    }
  }
}

TEST(ThresholdCriteria, ACriteriaOutsideTheThreeIsCountedAndLeavesTheState) {
  qz_test::QuietStderr quiet;
  Stateful op("Threshold", kInteger, true);
  EXPECT_EQ(op.Run({"5", false, Message::TupleType_Positive, "0", "10"}), "false");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(op.Run({"20", false, Message::TupleType_Positive, "3", "10"}), "null");
  EXPECT_EQ(op.Run({"11", false, Message::TupleType_Positive, "0", "10"}), "true");
  const auto* threshold = dynamic_cast<const CpxExpressionOperator_Integer_Threshold_Engine*>(
      op.context->GetConstOperators().GetObjectByPos(0).Get());
  ASSERT_NE(threshold, nullptr);
  EXPECT_EQ(threshold->GetCriteriaReports(), 12u);
  EXPECT_EQ(op.Records().size(), 4u);
}

// The accumulator and threshold suites, each group (a test marked
// ReloadContext starts one) run alone with a restart before every tuple but
// the first, on both stores: the outputs of one context that never stopped.
TEST(AccumulatorRestore, TheSuitesGiveTheSameOutputsWithARestartBeforeEveryTuple) {
  qz_test::QuietStderr quiet;
  qz_engine_test::LoadStorageBackEndsOnce();
  qz_test::TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  using Suite = qz::CpxExpressionContext_TestSuite;
  for (const char* name : {"integer_accumulators", "long_accumulators", "integer_threshold", "long_threshold"}) {
    const std::string file = std::string(QZ_EXPRESSION_SUITES_DIR) + "/" + name + ".xml";
    Ptr<Suite> whole(new Suite());
    whole->XmlReadFromFile(file);
    std::vector<unsigned int> starts;
    for (unsigned int i = 0; i < whole->GetTests().GetSize(); ++i) {
      if (i == 0 || whole->GetTests().GetObjectByPos(i)->IsReloadContext()) starts.push_back(i);
    }
    starts.push_back(whole->GetTests().GetSize());
    for (size_t group = 0; group + 1 < starts.size(); ++group) {
      for (const char* store : {"MEMORY", "SQLITE"}) {
        Ptr<Suite> suite(new Suite());
        suite->XmlReadFromFile(file);
        for (unsigned int i = whole->GetTests().GetSize(); i-- > 0;) {
          if (i < starts[group] || i >= starts[group + 1]) suite->GetTests().RemoveObject(i);
        }
        suite->SetPersistentStorageType(store);
        for (unsigned int i = 0; i < suite->GetTests().GetSize(); ++i)
          suite->GetTests().GetObjectByPos(i)->SetReloadContext(i != 0);
        EXPECT_NO_THROW(suite->Execute(Suite::PostExecute_Compare, true)) << name << " group " << group << " on " << store;
      }
    }
  }
  std::filesystem::current_path(before);
}

}  // namespace
