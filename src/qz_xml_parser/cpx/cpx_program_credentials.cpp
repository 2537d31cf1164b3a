#include "qz_xml_parser/cpx/cpx_program_credentials.h"

#include "qz_system/qz_crypto.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

const char kHead[] = "^QZUC";
const char kTail[] = "QZUC$";

bool Travels(const QZAuthenticationToken& token) {
  return token.GetUser().has_value() && token.GetPassword().has_value();
}

void WarnDropped(const void* object, const std::string& fullName, const char* where) {
  QZ_LOG(object, "Credentials of program '{program}' are left out of its {where}: they lack a user or a password",
         Warning) {
    log["program"] = fullName;
    log["where"] = where;
  }
}

const QZDecrypter* AuthCrypter() {
  CryptoManager* manager = CryptoManager::m_the_crypto_manager;
  return manager == nullptr ? nullptr : manager->GetAuthCrypter().Get();
}

// The four pieces of a clear-text token starting at `first`, or null.
Ptr<const QZAuthenticationToken> FromClearPieces(const std::vector<std::string>& pieces, size_t first) {
  if (pieces[first] != kHead || pieces[first + 3] != kTail) return Ptr<const QZAuthenticationToken>();
  return Ptr<const QZAuthenticationToken>(
      new QZAuthenticationToken(UrlUnescape(pieces[first + 1]), UrlUnescape(pieces[first + 2])));
}

}  // namespace

void SplitCpxColonList(const std::string& text, std::vector<std::string>& pieces) {
  std::string::size_type position = 0;
  while (position < text.size()) {
    std::string::size_type colon = text.find(':', position);
    if (colon == std::string::npos) colon = text.size();
    pieces.push_back(text.substr(position, colon - position));
    position = colon + 1;
  }
}

std::string DumpCpxCredentials(const void* object, const QZAuthenticationToken* token, bool encrypt,
                               const std::string& fullName, const std::string& version) {
  if (token == nullptr) return std::string();
  std::string text;
  if (Travels(*token)) {
    if (encrypt) text = fullName + ":" + UrlEscape(version) + ":";
    text += std::string(kHead) + ":" + UrlEscape(*token->GetUser()) + ":" + UrlEscape(*token->GetPassword()) + ":" +
            kTail;
  } else {
    WarnDropped(object, fullName, "document");
  }
  if (!encrypt) return text;
  const QZDecrypter* crypter = AuthCrypter();
  std::string cipher;
  if (crypter == nullptr || !crypter->EncryptToHex(text, cipher)) {
    QZ_LOG_THROW(object, "Unable to write program credentials.  Encryption failed.", Error) {}
  }
  return cipher;
}

Ptr<const QZAuthenticationToken> ParseCpxCredentials(const void* object, const std::string& text, bool encrypted,
                                                     const std::string& fullName, const std::string& version) {
  std::vector<std::string> pieces;
  if (!encrypted) {
    SplitCpxColonList(text, pieces);
    if (pieces.size() != 4) return Ptr<const QZAuthenticationToken>();
    return FromClearPieces(pieces, 0);
  }
  const QZDecrypter* crypter = AuthCrypter();
  std::string payload;
  bool decrypted = false;
  if (crypter != nullptr) {
    try {
      decrypted = crypter->DecryptFromHex(text, payload);
    } catch (const ExceptionType&) {
      decrypted = false;  // text that is no hexadecimal cipher text: already logged
    }
  }
  if (!decrypted) {
    QZ_LOG(object, "Unable to parse program credentials.  Decryption failed.", Error) {}
    return Ptr<const QZAuthenticationToken>();
  }
  SplitCpxColonList(payload, pieces);
  // <full name, which may hold ":">:<version>:^QZUC:<user>:<password>:QZUC$
  if (pieces.size() < 6) return Ptr<const QZAuthenticationToken>();
  const size_t clear = pieces.size() - 4;
  std::string name = pieces[0];
  for (size_t i = 1; i + 1 < clear; ++i) name += ":" + pieces[i];
  if (name != fullName || pieces[clear] != kHead || pieces[clear + 3] != kTail) {
    return Ptr<const QZAuthenticationToken>();
  }
  if (UrlUnescape(pieces[clear - 1]) != version) return Ptr<const QZAuthenticationToken>();
  return FromClearPieces(pieces, clear);
}

Ptr<const QZAuthenticationToken> CopyCpxCredentials(const void* object, const QZAuthenticationToken* token,
                                                    const std::string& fullName) {
  if (token == nullptr) return Ptr<const QZAuthenticationToken>();
  if (!Travels(*token)) {
    WarnDropped(object, fullName, "copy");
    return Ptr<const QZAuthenticationToken>();
  }
  return Ptr<const QZAuthenticationToken>(new QZAuthenticationToken(*token->GetUser(), *token->GetPassword()));
}

}  // namespace qz
