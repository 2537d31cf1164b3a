#include "qz_system/qz_alias.h"

namespace qz {

AliasTarget::~AliasTarget() {
  AliasBase* alias = m_head;
  m_head = nullptr;
  while (alias) {
    AliasBase* next = alias->m_next;
    alias->m_prev = alias->m_next = nullptr;
    alias->OnTargetDestroyed();
    alias = next;
  }
}

}  // namespace qz
