// The message catalogue as the POSIX stand-in of a string-table resource.
#include "platform/string_table.h"

#define CATALOGUE_ENTRY(id, text) {id, u"" text},

extern "C" const StringResource qp_string_resources[] = {
#include "front/resources/catalogue.inc"
};

extern "C" const int qp_string_resource_count = sizeof(qp_string_resources) / sizeof(qp_string_resources[0]);
