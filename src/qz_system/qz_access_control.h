#ifndef QZ_SYSTEM_QZ_ACCESS_CONTROL_H
#define QZ_SYSTEM_QZ_ACCESS_CONTROL_H

// What access control knows about a caller: the credentials it presents
// (QZAuthenticationToken), the request as the checks see it
// (QZAccessControlContext) and which expensive request data a loaded list
// needs at all (QZAccessControlListDataNeeded). Plain data holders: nothing
// here fails, locks, logs or touches the network. Then the process-wide
// manager that publishes the loaded list (AccessControlManager).
//
// Optional fields are std::optional: a field set to an empty text is set, and
// differs from one never set. Getters return references to the fields.
//
// A token is handed around as Ptr<const QZAuthenticationToken>: once shared,
// it is not changed, so any number of threads may read one; the count is
// atomic. A token holds secrets: never log or show its password or shared
// secret.

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT QZAuthenticationToken : public PtrTarget_MT {
 public:
  using OptionalString = std::optional<std::string>;

  // All three absent.
  QZAuthenticationToken() = default;
  // User and password present (also when empty), shared secret absent.
  QZAuthenticationToken(const std::string& user, const std::string& password) : m_user(user), m_password(password) {}
  // Each field with its state (an absent field stays absent).
  QZAuthenticationToken(const QZAuthenticationToken&) = default;
  QZAuthenticationToken& operator=(const QZAuthenticationToken&) = default;
  ~QZAuthenticationToken() override = default;

  // Test has_value() before reading the text.
  const OptionalString& GetUser() const { return m_user; }
  const OptionalString& GetPassword() const { return m_password; }
  const OptionalString& GetSharedSecret() const { return m_shared_secret; }

  // The field becomes present with the value. No field can be made absent again.
  void SetUser(const std::string& user) { m_user = user; }
  void SetPassword(const std::string& password) { m_password = password; }
  void SetSharedSecret(const std::string& secret) { m_shared_secret = secret; }

 private:
  OptionalString m_user;
  OptionalString m_password;
  OptionalString m_shared_secret;
};

// One request as access control sees it: where it comes from, what it
// addresses, who sends it and what it wants to do. Counted; no lock: a
// connection's context is changed only by whoever serves that connection, one
// request after another, and anyone keeping it beyond one request takes a
// Copy. Copies share the token object.
class QZ_SYSTEM_EXPORT QZAccessControlContext : public PtrTarget_MT {
 public:
  using OptionalString = std::optional<std::string>;
  using OptionalAddress = std::optional<unsigned int>;
  using Groups = std::set<std::string>;

  // Every optional field absent, no credentials, empty action and groups.
  QZAccessControlContext() = default;
  // Every field with its state (an absent field makes the target's absent);
  // the credentials pointer is shared. The count is not copied.
  QZAccessControlContext(const QZAccessControlContext&) = default;
  QZAccessControlContext& operator=(const QZAccessControlContext&) = default;
  ~QZAccessControlContext() override = default;

  // A new context made by the copy constructor; the caller holds its only
  // reference.
  Ptr<QZAccessControlContext> Copy() const { return Ptr<QZAccessControlContext>(new QZAccessControlContext(*this)); }

  // The peer's IPv4 address in host order (127.0.0.1 is 0x7F000001).
  const OptionalAddress& GetIP() const { return m_ip; }
  // The peer's name as a reverse look-up found it.
  const OptionalString& GetHostname() const { return m_hostname; }
  const OptionalString& GetWorkspace() const { return m_workspace; }
  const OptionalString& GetProject() const { return m_project; }
  // The full name of the stream addressed.
  const OptionalString& GetStream() const { return m_stream; }
  const OptionalString& GetHttpPath() const { return m_http_path; }
  // Null when the caller presented none.
  const Ptr<const QZAuthenticationToken>& GetCredentials() const { return m_credentials; }
  // "Connect", "Read", "Write"...; empty when not said.
  const std::string& GetAction() const { return m_action; }
  // Byte-wise ascending, no duplicates.
  const Groups& GetUserGroups() const { return m_user_groups; }

  void SetIP(unsigned int ip) { m_ip = ip; }
  void SetHostname(const std::string& hostname) { m_hostname = hostname; }
  void SetWorkspace(const std::string& workspace) { m_workspace = workspace; }
  void SetProject(const std::string& project) { m_project = project; }
  void SetStream(const std::string& stream) { m_stream = stream; }
  void SetHttpPath(const std::string& path) { m_http_path = path; }
  // Keeps a reference to the token and drops the one held before; null
  // removes the credentials.
  void SetCredentials(Ptr<const QZAuthenticationToken> credentials) { m_credentials = std::move(credentials); }
  void SetAction(const std::string& action) { m_action = action; }
  void SetUserGroups(const Groups& groups) { m_user_groups = groups; }
  // A name already present is not added twice; names are case-sensitive.
  void AddUserGroup(const std::string& group) { m_user_groups.insert(group); }

 private:
  OptionalAddress m_ip;
  OptionalString m_hostname;
  OptionalString m_workspace;
  OptionalString m_project;
  OptionalString m_stream;
  OptionalString m_http_path;
  Ptr<const QZAuthenticationToken> m_credentials;
  std::string m_action;
  Groups m_user_groups;
};

// Which expensive request data the rules of one loaded list need, so the
// network layer looks host names up, and the manager checks credentials,
// only when some rule needs them. Filled once by the thread that reads the
// list, then only read. Plain count: one thread at a time.
struct QZ_SYSTEM_EXPORT QZAccessControlListDataNeeded : public PtrTarget_Basic {
  ~QZAccessControlListDataNeeded() override = default;

  // Adds the needs of one subject of the list. `complete` becomes true only
  // when both needs were already set before this subject: whoever walks the
  // list then stops.
  void AddSubjectNeeds(bool needsHostname, bool needsCredentials) {
    bool both = true;
    if (!needHostname) {
      needHostname = needsHostname;
      both = false;
    }
    if (!needCredentials) {
      needCredentials = needsCredentials;
      both = false;
    }
    complete = both;
  }

  bool needHostname = false;     // some subject needs the peer's host name
  bool needCredentials = false;  // some subject needs the caller's credentials
  bool complete = false;         // nothing more can change
};

// A loaded access-control list (qz_access_control_policies.h).
class QZAccessControlPolicySet;

template <class T, class Impl>
struct StaticObjectTraits_Ptr;

// The process-wide access-control manager, a static object made with the
// other managers (level 0). It holds the current list, none until one is
// loaded; with none, every question about the list answers for "nothing is
// needed". Every operation may be called from any thread: the list
// reference is copied or replaced under a spin lock held for that alone, and
// the answer is read from the copy.
class QZ_SYSTEM_EXPORT AccessControlManager : public PtrTarget_MT {
 public:
  AccessControlManager(const AccessControlManager&) = delete;
  AccessControlManager& operator=(const AccessControlManager&) = delete;

  // The manager. Outside the static objects' lifetime it logs and throws
  // qz::ExceptionType.
  static AccessControlManager& Get();

  // Whether the loaded list needs the client's host name, so that accepted
  // connections wait for a reverse look-up. False while no list is loaded.
  // Waits for nothing but the spin lock; never fails.
  bool NeedsHostname() const;

  // For test programs only: publishes a list with one rule whose subject is a
  // host name (true), or no list (false), in place of whatever was loaded.
  // Needs the item factories (the static objects exist).
  void SetHostnameNeededForTesting(bool needed);

 private:
  friend struct StaticObjectTraits_Ptr<AccessControlManager, AccessControlManager>;

  AccessControlManager();
  ~AccessControlManager() override;

  // A counted reference to the current list, null when none.
  Ptr<QZAccessControlPolicySet> GetPolicies() const;
  // Replaces the current list; the previous one lives on while others hold it.
  void SetPolicies(Ptr<QZAccessControlPolicySet> policies);

  mutable SpinLock m_lock;
  Ptr<QZAccessControlPolicySet> m_policies;  // under m_lock
};

}  // namespace qz

#endif
