/* Asks the document library which build it is, as a C caller would: the full
   version, then the build user between brackets ("null" for a null pointer). */
#include <stdio.h>

#include "qz_xml_parser_build_info.h"

int main(void) {
  const char* user = qz_xml_parser_get_build_user();
  printf("%s\n", qz_xml_parser_get_full_build_version_string());
  if (user == NULL) {
    printf("user=null\n");
  } else {
    printf("user=[%s]\n", user);
  }
  return 0;
}
