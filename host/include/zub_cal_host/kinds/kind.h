// One plug-in kind's operations: everything the host does differently for
// one kind of image, as one plain record of functions and data. Each kind
// defines its record once, in its own folder (kinds/<plug-in folder>/); the
// generic rooms take the part they need as a parameter, and kind_ops()
// (kind_ops.h) finds a kind's record.
#pragma once

#include <zub_cal_host/check/check_kind.h>
#include <zub_cal_host/image/image_kind.h>
#include <zub_cal_host/kinds/kind_log.h>

namespace zubcal {

struct KindOps {
    ImageKindOps image;  // describe, compose, seal
    CheckKindOps check;  // the image check and the values read from an image
    LogKindOps log;      // the routines and line meanings a device log shows
};

}  // namespace zubcal
