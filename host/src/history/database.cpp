// Which engine a database name asks for, and how it is named in messages.
#include <zub_cal_host/history/database.h>

namespace zubcal::history {

bool is_postgres_uri(std::string_view where) {
    return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::string uri_without_password(std::string_view uri) {
    std::string out(uri);
    // scheme://user:password@host...: the password is between the first
    // ':' after the scheme and the last '@' of the authority.
    const size_t start = out.find("://");
    if (start == std::string::npos) return out;
    const size_t authorityEnd = out.find_first_of("/?", start + 3);
    const size_t at = out.rfind('@', authorityEnd == std::string::npos ? out.size() : authorityEnd);
    if (at != std::string::npos && at > start) {
        const size_t colon = out.find(':', start + 3);
        if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
    // password=... given as a query parameter.
    for (size_t p = out.find("password=", start); p != std::string::npos;
         p = out.find("password=", p)) {
        if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') {
            ++p;
            continue;
        }
        const size_t end = out.find('&', p);
        out.erase(p, (end == std::string::npos ? out.size() : end + 1) - p);
    }
    while (!out.empty() && (out.back() == '?' || out.back() == '&')) out.pop_back();
    return out;
}

std::unique_ptr<Database> open_database(const std::string &where, const OpenOptions &options) {
    return is_postgres_uri(where) ? open_postgres(where, options) : open_sqlite(where, options);
}

}  // namespace zubcal::history
