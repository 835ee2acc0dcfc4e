// File names in machine output. A name is bytes: one that is valid UTF-8 is
// written as text, any other as {"bytes": "<base64>"}, so that every name
// survives the round trip.
#pragma once

#include <zub_cal_host/record_json.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <string>

namespace zubcal::tool {

inline Json file_name_json(const std::string &name) {
    try {
        (void)Json(name).dump();
        return name;
    } catch (const Json::type_error &) {
        using namespace boost::archive::iterators;
        using Base64 = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
        std::string encoded(Base64(name.begin()), Base64(name.end()));
        encoded.append((3 - name.size() % 3) % 3, '=');
        return {{"bytes", encoded}};
    }
}

}  // namespace zubcal::tool
