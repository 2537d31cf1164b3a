// XmlAggAccumulatorXml and its per-group state, and GetXmlColumnByName.
#include <cstring>
#include <map>
#include <string>

#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/qz_logging.h"

using qz::CpxTupleFieldTypes;
using qz::Ptr;
using qz::PtrView;
using qz::XmlDomForest;

using Accumulator = CpxExpressionOperator_XmlAggAccumulator_Engine;

// One value kept: its own copy of the document and the number it was given.
class Accumulator::DomTreeValue : public qz::PtrTarget_Basic {
 public:
  unsigned long long m_sequence = 0;
  XmlDomForest m_forest;
};

class Accumulator::CpxExpressionOperatorState_Engine_XmlAggAccumulator
    : public qz::CpxExpressionOperatorState_Engine {
 public:
  // The only value id the state writes.
  static constexpr int kValueType = 0;

  ~CpxExpressionOperatorState_Engine_XmlAggAccumulator() override { m_values.clear(); }

  void AddValue(PtrView<qz::CpxPersistentStorageBatch> batch, XmlDomForest& forest);
  // Throws "Cannot find Xml value in {method}" when no value kept has the
  // same text.
  void RemoveValue(PtrView<qz::CpxPersistentStorageBatch> batch, XmlDomForest& forest);
  // Appends copies of the top nodes of every value, in hash order.
  void GetAggregate(XmlDomForest& forest) const;

  bool RestoreFromPersistentStorage(PtrView<qz::CpxPersistentStorageMessage_Put> record, unsigned int pos) override;
  // Forgets the values; the counter stays, so no later record reuses a number.
  void ResetState() override { m_values.clear(); }

 private:
  // The text of a value as stored: its top nodes and a zero byte.
  static std::string StoredText(const XmlDomForest& forest);
  // Appends the value-type and sequence blocks to a record's key.
  static void AppendKeyBlocks(qz::CpxPersistentStorageKey& key, unsigned long long sequence);
  void SaveDomTreeValue(PtrView<qz::CpxPersistentStorageBatch> batch, const DomTreeValue& value) const;
  void EraseDomTreeValue(PtrView<qz::CpxPersistentStorageBatch> batch, unsigned long long sequence) const;
  Ptr<DomTreeValue> LoadDomTreeValue(PtrView<qz::CpxPersistentStorageMessage_Put> record, unsigned int pos) const;
  void Insert(const Ptr<DomTreeValue>& value) { m_values.emplace(value->m_forest.Hash(), value); }

  // Equal hashes keep their order of insertion (multimap inserts at the end
  // of an equal range).
  std::multimap<uint32_t, Ptr<DomTreeValue>> m_values;
  unsigned long long m_counter = 0;
};

using AccumulatorState = Accumulator::CpxExpressionOperatorState_Engine_XmlAggAccumulator;

std::string AccumulatorState::StoredText(const XmlDomForest& forest) {
  std::string text;
  forest.Write(text);
  text.push_back('\0');
  return text;
}

void AccumulatorState::AppendKeyBlocks(qz::CpxPersistentStorageKey& key, unsigned long long sequence) {
  key.AppendTypedValue<int>(kValueType);
  key.AppendTypedValue<unsigned long long>(sequence);
}

namespace {
constexpr unsigned int kKeyExtra = 4 + 4 + 4 + 8;  // two blocks: an int and a 64-bit number
}  // namespace

void AccumulatorState::SaveDomTreeValue(PtrView<qz::CpxPersistentStorageBatch> batch,
                                        const DomTreeValue& value) const {
  const std::string text = StoredText(value.m_forest);
  Ptr<qz::CpxPersistentStorageMessage_Put> put(new qz::CpxPersistentStorageMessage_Put(
      GetPersistentKey(), kKeyExtra, static_cast<unsigned int>(text.size()) + 4));
  AppendKeyBlocks(put->GetKey(), value.m_sequence);
  put->GetValue().AppendRawValue(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<unsigned int>(text.size()));
  batch->AddStorageMessage(put);
}

void AccumulatorState::EraseDomTreeValue(PtrView<qz::CpxPersistentStorageBatch> batch,
                                         unsigned long long sequence) const {
  Ptr<qz::CpxPersistentStorageMessage_Del> del(new qz::CpxPersistentStorageMessage_Del(GetPersistentKey(), kKeyExtra));
  AppendKeyBlocks(del->GetKey(), sequence);
  batch->AddStorageMessage(del);
}

void AccumulatorState::AddValue(PtrView<qz::CpxPersistentStorageBatch> batch, XmlDomForest& forest) {
  Ptr<DomTreeValue> value(new DomTreeValue());
  value->m_forest.Set(forest.Get(), XmlDomForest::Duplicate);
  value->m_sequence = ++m_counter;
  Insert(value);
  if (batch) SaveDomTreeValue(batch, *value);
}

void AccumulatorState::RemoveValue(PtrView<qz::CpxPersistentStorageBatch> batch, XmlDomForest& forest) {
  const std::string text = StoredText(forest);
  const auto [first, last] = m_values.equal_range(forest.Hash());
  for (auto it = first; it != last; ++it) {
    if (StoredText(it->second->m_forest) != text) continue;
    if (batch) EraseDomTreeValue(batch, it->second->m_sequence);
    m_values.erase(it);
    return;
  }
  QZ_LOG_THROW(this, "Cannot find Xml value in {method}", Error) { log["method"] = "XmlAggAccumulatorXml"; }
}

void AccumulatorState::GetAggregate(XmlDomForest& forest) const {
  for (const auto& [hash, value] : m_values) forest.AddAsTopElements(value->m_forest, true);
}

Ptr<Accumulator::DomTreeValue> AccumulatorState::LoadDomTreeValue(PtrView<qz::CpxPersistentStorageMessage_Put> record,
                                                                  unsigned int pos) const {
  Ptr<DomTreeValue> value(new DomTreeValue());
  value->m_sequence = record->GetKey().GetTypedValue<unsigned long long>(pos + 1);
  const char* text = record->GetValue().GetTypedValue<const char*>(0);  // null: an empty block
  // A value of several top nodes is stored as their texts one after the
  // other: read back as that sequence of nodes.
  if (text != nullptr) value->m_forest.ReadTopNodes(text, static_cast<int>(std::strlen(text)));
  return value;
}

bool AccumulatorState::RestoreFromPersistentStorage(PtrView<qz::CpxPersistentStorageMessage_Put> record,
                                                    unsigned int pos) {
  const int type = GetValueType(record, pos);
  if (type != kValueType) ThrowWrongValueType(type, "XmlAggAccumulatorAgg");
  Ptr<DomTreeValue> value = LoadDomTreeValue(record, pos);
  if (value->m_sequence > m_counter) m_counter = value->m_sequence;
  Insert(value);
  return true;
}

// ---- The operator

void CpxExpressionOperator_XmlAggAccumulator_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) {
    QZ_LOG_THROW(this, "Expected exactly 2 parameters XmlAggAccumulator: xml, bool, xml", Error) {}
  }
  InsureInputType(1, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(0, CpxTupleFieldTypes::BooleanFieldType(), Slot::kSecondInput, "boolean");
  // Outputs after the first are not written, so not checked.
  InsureOutputType(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

Ptr<qz::CpxExpressionOperatorState_Engine> CpxExpressionOperator_XmlAggAccumulator_Engine::CreateState() const {
  return Ptr<qz::CpxExpressionOperatorState_Engine>(new AccumulatorState());
}

void CpxExpressionOperator_XmlAggAccumulator_Engine::Execute(PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                             unsigned int position) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  // A null gate neither makes nor changes the state.
  if (!IsDefined(evaluator, 0)) return output.Clear();
  unsigned int field = 0;
  const PtrView<qz::CpxTuple> tuple = ResolveInput(evaluator, 1, field);
  const Ptr<AccumulatorState> state = evaluator->GetOperatorState<AccumulatorState>(position);
  Guarded(output, [&] {
    XmlDomForest value;
    if (qz::CpxTupleField_Xml::GetValue(tuple, field, value)) {
      switch (tuple->GetTupleType()) {
        case qz::Message::TupleType_Positive:
          state->AddValue(evaluator->GetPersistentBatch(), value);
          break;
        case qz::Message::TupleType_Negative:
          state->RemoveValue(evaluator->GetPersistentBatch(), value);
          break;
        default:
          break;
      }
    }
    // Without any node kept, a defined value without document.
    XmlDomForest aggregate;
    state->GetAggregate(aggregate);
    StoreXml(output, aggregate);
  });
}

// ---- GetXmlColumnByName

namespace qz {

template <>
void CpxExpressionOperator_GetColumnByName_Engine<CpxTupleField_Xml, XmlDomForest>::Execute(
    PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {
  const CpxOperatorOutput output = ResolveOutput(evaluator);
  unsigned int unused = 0;
  const PtrView<CpxTuple> tuple = RequireTuple(GetInputTupleField(evaluator, 0, unused), *this);
  const char* name = nullptr;
  if (!ReadInput<CpxTupleField_String>(evaluator, 1, name)) return output.Clear();
  unsigned int position = 0;
  if (!FindColumn(tuple, name, CpxTupleField_Xml::GetTupleFieldType(), m_misses, position)) return output.Clear();
  XmlDomForest value;
  if (!CpxTupleField_Xml::GetValue(tuple, position, value)) return output.Clear();
  // The output gets a copy of its own (a failed copy throws from here).
  CpxTupleField_Xml::SetValue(output.tuple, output.field, value);
}

}  // namespace qz
