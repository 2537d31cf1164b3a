#include "qz_system/qz_access_control.h"

#include <utility>

#include "qz_system/qz_access_control_policies.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

StaticPtrObject<AccessControlManager> g_access_control_manager(0);

// A list whose only rule denies by host name: it needs host names and
// nothing else.
Ptr<QZAccessControlPolicySet> HostnameListForTesting() {
  const std::string ns = GetAccessControlNamespaceUri();
  Ptr<QZAccessControlPolicySet> list(new QZAccessControlPolicySet());
  list->XmlReadFromBuffer("<PolicySet xmlns='" + ns +
                              "'><Policy PolicyId='p'><Rule RuleId='r' Effect='Deny'><Target>"
                              "<Subjects><Hostname>blocked\\.test</Hostname></Subjects>"
                              "<Resources><AnyResource/></Resources><Actions><AnyAction/></Actions>"
                              "</Target></Rule></Policy></PolicySet>",
                          "hostname-list-for-testing");
  return list;
}

}  // namespace

AccessControlManager& AccessControlManager::Get() {
  AccessControlManager* manager = g_access_control_manager.Get();
  if (manager == nullptr) QZ_LOG_THROW(nullptr, "The access-control manager does not exist", Error) {}
  return *manager;
}

AccessControlManager::AccessControlManager() = default;

AccessControlManager::~AccessControlManager() = default;

bool AccessControlManager::NeedsHostname() const {
  const Ptr<QZAccessControlPolicySet> policies = GetPolicies();
  if (!policies) return false;
  const PtrView<QZAccessControlListDataNeeded> needs = policies->GetDataNeeded();
  return needs && needs->needHostname;
}

void AccessControlManager::SetHostnameNeededForTesting(bool needed) {
  SetPolicies(needed ? HostnameListForTesting() : Ptr<QZAccessControlPolicySet>());
}

Ptr<QZAccessControlPolicySet> AccessControlManager::GetPolicies() const {
  Lock<SpinLock> lock(m_lock);
  return m_policies;
}

void AccessControlManager::SetPolicies(Ptr<QZAccessControlPolicySet> policies) {
  {
    Lock<SpinLock> lock(m_lock);
    std::swap(m_policies, policies);
  }
  // `policies` now holds the list replaced and releases it outside the lock.
}

}  // namespace qz
