#ifndef QZ_SYSTEM_QZ_ACCESS_CONTROL_H
#define QZ_SYSTEM_QZ_ACCESS_CONTROL_H

// The credentials a caller presents: a user with a password, or a shared
// secret. Each of the three is an optional text: absent, or present and
// possibly empty.
//
// Handed around as Ptr<const QZAuthenticationToken>: once shared, a token is
// not changed, so any number of threads may read one; the count is atomic.
// A token holds secrets: never log or show its password or shared secret.

#include <optional>
#include <string>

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

}  // namespace qz

#endif
