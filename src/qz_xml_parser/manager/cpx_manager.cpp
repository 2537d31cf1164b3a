// The state texts, the container helpers and the library's instances of the
// manager state documents.
#include "qz_xml_parser/manager/cpx_manager.h"

#include "qz_system/qz_crypto.h"
#include "qz_system/qz_time.h"
#include "qz_system/qz_to_string.h"

namespace qz {

namespace {

const char* const kModuleStateTexts[] = {"Registering",   "Registered",   "RegisterFailed", "Starting",
                                         "Started",       "StartFailed",  "Stopping",       "StopFailed",
                                         "Unregistering", "Unregistered", "Unloaded"};
constexpr unsigned int kModuleStatesCount = sizeof(kModuleStateTexts) / sizeof(kModuleStateTexts[0]);

const char* const kContainerStateTexts[] = {"Active", "Passive"};

ValueType Text(const std::string& text) {
  ValueType value;
  value.SetValue(text);
  return value;
}

// Null without a crypto manager or without a crypter.
PtrView<const QZDecrypter> AuthCrypter() {
  if (CryptoManager::m_the_crypto_manager == nullptr) return PtrView<const QZDecrypter>();
  return CryptoManager::Get().GetAuthCrypter();
}

}  // namespace

std::string CpxModuleStates::ModuleStateToString(ModuleState state) {
  const auto value = static_cast<uint32_t>(state);
  if (value >= kModuleStatesCount) {
    QZ_LOG_THROW(nullptr, "Bad Module State: {State}!", Error) { log["State"] = ToString(value); }
  }
  return kModuleStateTexts[value];
}

CpxModuleStates::ModuleState CpxModuleStates::ModuleStateFromString(const std::string& text) {
  for (unsigned int i = 0; i < kModuleStatesCount; ++i) {
    if (text == kModuleStateTexts[i]) return static_cast<ModuleState>(i);
  }
  QZ_LOG_THROW(nullptr, "Bad Module State: {State}!", Error) { log["State"] = text; }
  QZ_UNREACHABLE();
}

std::string CpxContainerStates::ToString(int32_t state) {
  if (state != 0 && state != 1) {
    QZ_LOG_THROW(nullptr, "Bad Container State: {State}!", Error) { log["State"] = qz::ToString(state); }
  }
  return kContainerStateTexts[state];
}

int32_t CpxContainerStates::FromString(const std::string& text) {
  for (int32_t i = 0; i < 2; ++i) {
    if (text == kContainerStateTexts[i]) return i;
  }
  QZ_LOG_THROW(nullptr, "Bad Container State: {State}!", Error) { log["State"] = text; }
  QZ_UNREACHABLE();
}

void CpxContainerStates::ReportStatus(StatusInfo& status, const std::string& uri, const std::string& state,
                                      int64_t stateChangeTime, int64_t startTime, int64_t heartbeatPeriod,
                                      unsigned int loadLimit) {
  const std::string group = "ContainerInfo";
  status.SetValue(group, uri, std::string(), "State", Text(state), stateChangeTime, false);
  status.SetValue(group, uri, std::string(), "StartTime",
                  Text(TimeToString(startTime, "YYYY-MM-DD HH24:MI:SS.FF", PR_GMTParameters, std::string())),
                  QZ_Now(), false);
  status.SetValue(group, uri, std::string(), "HeartbeatPeriod",
                  Text(IntervalToString(heartbeatPeriod, "SECONDS", PR_GMTParameters)), QZ_Now(), false);
  status.SetValue(group, uri, std::string(), "LoadLimit", Text(qz::ToString(loadLimit)), QZ_Now(), false);
}

bool CpxContainerStates::EncryptToken(const std::string& secret, std::string& hex) {
  PtrView<const QZDecrypter> crypter = AuthCrypter();
  if (crypter.Get() == nullptr || !crypter->EncryptToHex(secret, hex)) {
    QZ_LOG(nullptr, "Unable to dump container token.  Encryption failed.", Error) {}
    return false;
  }
  return true;
}

Ptr<const QZAuthenticationToken> CpxContainerStates::DecryptToken(const std::string& hex) {
  PtrView<const QZDecrypter> crypter = AuthCrypter();
  std::string secret;
  if (crypter.Get() == nullptr || !crypter->DecryptFromHex(hex, secret)) {
    QZ_LOG(nullptr, "Unable to parse container token.  Decryption failed.", Error) {}
    return Ptr<const QZAuthenticationToken>();
  }
  Ptr<QZAuthenticationToken> token(new QZAuthenticationToken());
  token->SetSharedSecret(secret);
  return Ptr<const QZAuthenticationToken>(token.Get());
}

template class CpxModuleInfo<CpxWorkspaceStateManagerTypes_Basic>;
template class CpxProgramInfo<CpxWorkspaceStateManagerTypes_Basic>;
template class CpxWorkspaceInfo<CpxWorkspaceStateManagerTypes_Basic>;
template class CpxWorkspaceStateManager<CpxWorkspaceStateManagerTypes_Basic>;
template class CpxContainerInfo<CpxManagerTypes_Basic>;
template class CpxManager<CpxManagerTypes_Basic>;

}  // namespace qz
