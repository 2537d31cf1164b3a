#ifndef QZ_XML_PARSER_CPX_CPX_PROGRAM_CREDENTIALS_H
#define QZ_XML_PARSER_CPX_CPX_PROGRAM_CREDENTIALS_H

// The credentials token a program carries, in two forms:
//   clear text  ^QZUC:<user>:<password>:QZUC$
//   encrypted   the hexadecimal cipher text (authentication crypter of the
//               crypto manager) of <full name>:<version>:<clear text>
// User, password and version are UrlEscape'd (a colon is "%3a"); the full
// name is not, so the encrypted payload is split from the right. The shared
// secret never travels. The encrypted form binds the credentials to the
// program of that full name and version.
//
// No function here logs or throws the text of a token. Stateless; any
// thread.

#include <string>
#include <vector>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_ptr.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

// Appends the ":"-separated pieces of the text: none for an empty text, no
// empty last piece after a final ":", empty pieces for a leading or doubled
// ":".
QZ_XML_PARSER_EXPORT void SplitCpxColonList(const std::string& text, std::vector<std::string>& pieces);

// The token text of `token` for the program of `fullName` and `version`.
// Empty when the token is null. A token without user or password gives an
// empty text and a Warning naming the program ("document"). With `encrypt`
// the text (also an empty one) is encrypted; a missing crypter or a failing
// encryption logs and throws "Unable to write program credentials.
// Encryption failed." (level Error).
QZ_XML_PARSER_EXPORT std::string DumpCpxCredentials(const void* object, const QZAuthenticationToken* token,
                                                    bool encrypt, const std::string& fullName,
                                                    const std::string& version);

// The credentials of a token text for the program of `fullName` and
// `version`, or null when the text is no token of that program (silently).
// Encrypted text that cannot be decrypted (no crypter, or the crypter
// refuses it) logs "Unable to parse program credentials.  Decryption
// failed." (level Error) and gives null. A malformed escape throws "invalid
// url encoding ...".
QZ_XML_PARSER_EXPORT Ptr<const QZAuthenticationToken> ParseCpxCredentials(const void* object,
                                                                         const std::string& text, bool encrypted,
                                                                         const std::string& fullName,
                                                                         const std::string& version);

// A token that carries over (user and password both present), as a new one
// holding only those two; null otherwise, with a Warning naming the program
// ("copy") when the token is not null.
QZ_XML_PARSER_EXPORT Ptr<const QZAuthenticationToken> CopyCpxCredentials(const void* object,
                                                                        const QZAuthenticationToken* token,
                                                                        const std::string& fullName);

}  // namespace qz

#endif
