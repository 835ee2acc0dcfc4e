// What the image check needs from an image's kind: the status words its
// decoders write and how they read an image of the right size. Each kind
// defines them once, in its folder of kinds/; check_image() and the text and
// JSON of a check take them as a parameter and do the rest (the size test,
// the status report, the tables every kind shares) the same way for all.
#pragma once

#include <zub_cal/cal_status.h>
#include <zub_cal_host/core/json.h>
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <span>
#include <string>

namespace zubcal {

struct ImageCheck;
struct ImageValues;

struct CheckKindOps {
    PluginKind kind;
    // The words the kind's decoders write, in word order; each refuses an
    // image of the wrong size unread.
    std::span<int32_t CalStatus::*const> words;
    // The decoders' course over an image of the right size: the blocks in
    // word order, the values read and, where the kind has them, the pages.
    void (*check)(std::span<const uint8_t> image, ImageCheck &check);
    // What an image of the right size holds, without the CRCs the decoders
    // test (the page search still runs where the kind has pages).
    ImageValues (*readValues)(std::span<const uint8_t> image);
    // The kind's own tables of a check of the right size, between the
    // heading and the status table.
    std::string (*checkText)(const ImageCheck &check);
    // The kind's own members of the check's JSON, after "blocks".
    void (*addCheckJson)(const ImageCheck &check, Json &out);
};

}  // namespace zubcal
