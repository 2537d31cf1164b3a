#ifndef QZ_XML_PARSER_COMMON_QZ_FLAT_MAP_H
#define QZ_XML_PARSER_COMMON_QZ_FLAT_MAP_H

// An ordered map kept as one vector of entries sorted by key. Lookups by key
// are binary searches, the entry at a position in key order is one index
// away, and iteration runs in ascending key order over contiguous memory.
// Inserting or erasing in the middle moves the entries behind it, so it suits
// maps read far more often than changed, or filled in key order (an entry
// whose key sorts last is appended).
//
// Iterators and references are invalidated by every insertion and erasure.
// A plain value: copies are independent (the values are copied), nothing is
// locked, and nothing fails other than running out of memory.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace qz {

template <class K, class V, class Less = std::less<K>>
class FlatMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  bool empty() const { return m_entries.empty(); }
  size_t size() const { return m_entries.size(); }
  void clear() { m_entries.clear(); }

  iterator begin() { return m_entries.begin(); }
  iterator end() { return m_entries.end(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }

  // The first entry whose key is not below `key`.
  iterator lower_bound(const K& key) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), key, KeyBelow());
  }
  const_iterator lower_bound(const K& key) const {
    return std::lower_bound(m_entries.begin(), m_entries.end(), key, KeyBelow());
  }
  // end() when the key is missing.
  iterator find(const K& key) {
    iterator at = lower_bound(key);
    return at != end() && !Less()(key, at->first) ? at : end();
  }
  const_iterator find(const K& key) const {
    const_iterator at = lower_bound(key);
    return at != end() && !Less()(key, at->first) ? at : end();
  }
  bool contains(const K& key) const { return find(key) != end(); }

  // The entry `position` steps from the first in key order; end() when the
  // position is not below the size.
  const_iterator nth(size_t position) const {
    return position < m_entries.size() ? m_entries.begin() + static_cast<std::ptrdiff_t>(position) : end();
  }

  // The value under the key, inserted default-constructed when missing.
  V& operator[](const K& key) {
    if (m_entries.empty() || Less()(m_entries.back().first, key)) {
      m_entries.emplace_back(key, V());
      return m_entries.back().second;
    }
    iterator at = lower_bound(key);
    if (at == end() || Less()(key, at->first)) at = m_entries.emplace(at, key, V());
    return at->second;
  }

  // The entry after the erased one.
  iterator erase(const_iterator position) { return m_entries.erase(position); }
  // The number of entries erased (0 or 1).
  size_t erase(const K& key) {
    iterator at = find(key);
    if (at == end()) return 0;
    m_entries.erase(at);
    return 1;
  }

 private:
  struct KeyBelow {
    bool operator()(const value_type& entry, const K& key) const { return Less()(entry.first, key); }
  };

  std::vector<value_type> m_entries;
};

}  // namespace qz

#endif
