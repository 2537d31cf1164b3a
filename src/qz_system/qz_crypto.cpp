#include "qz_system/qz_crypto.h"

#include "qz_system/qz_static_object.h"

namespace qz {

CryptoManager* CryptoManager::m_the_crypto_manager = nullptr;

void CryptoManager::Construct() {
  if (m_the_crypto_manager == nullptr) m_the_crypto_manager = new CryptoManager();
}

void CryptoManager::Destroy() {
  delete m_the_crypto_manager;
  m_the_crypto_manager = nullptr;
}

namespace {
StaticObject<CryptoManagerInitializer> g_crypto_manager(0);
}  // namespace

}  // namespace qz
