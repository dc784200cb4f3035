// The library's string table.
#pragma once

#include "platform/kernel/resources.h"

// The bound is not declared, so sizeof cannot give the row count.
extern const plat::StringResource kStringTable[];

// The numbers have gaps, 5 being followed by 256, so an id is not a running row count.
enum StringId : unsigned {
    IDS_VERSION_INFO = 0,
    IDS_MANUFACTURER = 1,
    IDS_PRODUCT_FAMILY = 2,
    IDS_PRODUCT_NAME = 3,
    IDS_LENGTH_INCHES = 4,
    IDS_LENGTH_CMS = 5,
    IDS_ERROR_CAPTION = 256,
    IDS_FAILURE_IN_RESPONSE = 257,
    IDS_DG_CONTROL = 258,
    IDS_DG_IMAGE = 259,
    IDS_DG_UNKNOWN = 260,
    IDS_MSG_GET = 272,
    IDS_MSG_UNKNOWN = 282,
    IDS_DAT_CAPABILITY = 288,
    IDS_DAT_UNKNOWN = 306,
};
