#include "qz_system/qz_access_control.h"

#include <utility>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

StaticPtrObject<AccessControlManager> g_access_control_manager(0);

// What a list with a host-name rule needs: the host name and nothing else.
class HostnameListForTesting : public QZAccessControlPolicySet {
 public:
  HostnameListForTesting() {
    Ptr<QZAccessControlListDataNeeded> needs(new QZAccessControlListDataNeeded());
    needs->AddSubjectNeeds(true, false);
    m_data_needed = needs;
  }
};

}  // namespace

AccessControlManager& AccessControlManager::Get() {
  AccessControlManager* manager = g_access_control_manager.Get();
  if (manager == nullptr) QZ_LOG_THROW(nullptr, "The access-control manager does not exist", Error) {}
  return *manager;
}

bool AccessControlManager::NeedsHostname() const {
  const Ptr<QZAccessControlPolicySet> policies = GetPolicies();
  if (!policies) return false;
  const PtrView<QZAccessControlListDataNeeded> needs = policies->GetDataNeeded();
  return needs && needs->needHostname;
}

void AccessControlManager::SetHostnameNeededForTesting(bool needed) {
  SetPolicies(needed ? Ptr<QZAccessControlPolicySet>(new HostnameListForTesting()) : Ptr<QZAccessControlPolicySet>());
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
