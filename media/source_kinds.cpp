/*
 * Turns a dialog filter into one deduplicated pattern list by splitting twice with the same
 * helper, at '|' into fields and then at ';' into single patterns.
 */
#include "media/source_kinds.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // The bound is inclusive so that a trailing separator still yields its empty last part: "a|"
    // gives "a" and "".
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string FilterPatterns(const std::string& filter) {
    const std::vector<std::string> fields = Split(filter, '|');
    std::vector<std::string> seen;
    std::string joined;
    // Descriptions and patterns alternate; the odd fields are the patterns.
    for (std::size_t i = 1; i < fields.size(); i += 2) {
        for (const std::string& pattern : Split(fields[i], ';')) {
            // The closing "||" of a filter leaves an empty field at an odd index, and its one
            // empty pattern is skipped here.
            if (pattern.empty() || pattern == "*.*") continue;
            const std::string key = Lower(pattern);
            // Case is ignored only when comparing; the first spelling met is the one kept.
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            if (!joined.empty()) joined += ';';
            joined += pattern;
        }
    }
    return joined;
}
