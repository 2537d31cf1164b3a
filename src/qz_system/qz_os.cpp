#include "qz_system/qz_os.h"

#include <prerror.h>

#include <vector>

namespace qz {

std::string GetNsprErrorText() {
  PRErrorCode code = PR_GetError();
  PRInt32 os_code = PR_GetOSError();
  std::string text;
  if (PRInt32 length = PR_GetErrorTextLength(); length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    PR_GetErrorText(buffer.data());
    text = buffer.data();
  } else if (const char* known = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT)) {
    text = known;
  }
  return text + " (" + std::to_string(code) + "," + std::to_string(os_code) + ")";
}

}  // namespace qz
