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

// One line of the filter per kind: the extensions it matches, as patterns. The DVD's
// .vob and RealMedia come after the kinds of the program's first days; then the kinds
// phones, cameras and the web make.
struct Kind {
    const char* description;
    const char* patterns;
};
constexpr Kind kKinds[] = {
    {"mpg视频文件", "*.mpg"},     {"mpeg视频文件", "*.mpeg"},
    {"avi视频文件", "*.avi"},     {"qt视频文件", "*.qt"},
    {"mov视频文件", "*.mov"},     {"m2t视频文件", "*.m2t"},
    {"DVD视频文件", "*.vob"},     {"RM视频文件", "*.rm"},
    {"RMVB视频文件", "*.rmvb"},   {"MP4视频文件", "*.mp4;*.m4v"},
    {"手机3GP视频文件", "*.3gp"}, {"MKV视频文件", "*.mkv"},
    {"WebM视频文件", "*.webm"},   {"TS视频文件", "*.ts;*.mts;*.m2ts"},
    {"FLV视频文件", "*.flv"},     {"WMV视频文件", "*.wmv;*.asf"},
};

}  // namespace

std::string SourceFilter() {
    std::string extensions, patterns, lines;
    for (const Kind& kind : kKinds) {
        for (const std::string& pattern : Split(kind.patterns, ';')) {
            if (!patterns.empty()) {
                patterns += ';';
                extensions += ';';
            }
            patterns += pattern;
            extensions += pattern.substr(1);  // "*.mpg" is named ".mpg"
        }
        lines += std::string(kind.description) + " (" + kind.patterns + ")|" + kind.patterns + "|";
    }
    return "视频文件 (" + extensions + ")|" + patterns + "|" + lines + "所有文件 (*.*)|*.*||";
}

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
