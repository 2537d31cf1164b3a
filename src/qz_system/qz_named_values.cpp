#include "qz_system/qz_named_values.h"

namespace qz {

bool NetAny::LessThanOperatorBody(const NetAny& other) const {
  LessThanType answer = LessThan(other);
  if (answer.m_valid) return answer.m_less;
  return GetType().before(other.GetType());
}

PtrView<NetAny> NameValueSet::AddValue(const NameValuePair& pair) {
  PtrView<NetAny> replaced;
  auto it = m_pairs.find(pair);
  if (it != m_pairs.end()) {
    replaced = it->GetValue();
    m_pairs.erase(it);
  }
  m_pairs.insert(pair);
  return replaced;
}

Ptr<NetAny> NameValueSet::GetValue(const std::string& name) const {
  auto it = m_pairs.find(NameValuePair(name, PtrView<NetAny>()));
  return it == m_pairs.end() ? Ptr<NetAny>() : Ptr<NetAny>(it->GetValue());
}

Ptr<ValueIterator> NameValueSet::GetIterator() const { return Ptr<ValueIterator>(new ValueIterator_Basic(this)); }

ValueIterator_Basic::ValueIterator_Basic(PtrView<const NameValueSet> set)
    : m_set(set), m_position(m_set->GetPairs().begin()) {}

bool ValueIterator_Basic::First() {
  m_position = m_set->GetPairs().begin();
  return !IsEnd();
}

bool ValueIterator_Basic::Next() {
  if (!IsEnd()) ++m_position;
  return !IsEnd();
}

bool ValueIterator_Basic::IsEnd() const { return m_position == m_set->GetPairs().end(); }

const NameValuePair* ValueIterator_Basic::GetPair() const { return &*m_position; }

Ptr<NetAny> ValueIterator_Basic::GetValue(const std::string& name) const { return m_set->GetValue(name); }

Ptr<ValueIterator> ValueIterator_Basic::Clone() const {
  auto* copy = new ValueIterator_Basic(m_set);
  copy->m_position = m_position;
  return Ptr<ValueIterator>(copy);
}

PtrView<NameValueSet> ValueIterator_Basic::GetSet() const { return const_cast<NameValueSet*>(m_set.Get()); }

}  // namespace qz
