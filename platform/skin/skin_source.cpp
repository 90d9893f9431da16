// Parser of the readable skin source used by the packer at build time.
#include "platform/skin/skin_source.h"

#include <charconv>
#include <vector>

namespace skin {
namespace {

// Splits at spaces and tabs; runs of blanks, or blanks at either end, give no empty word. The
// results are views into `line`, so they last just as long as the text behind it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// "#dfe6f0" (7 characters) becomes 0xffdfe6f0, fully opaque; "#80dfe6f0" (9 characters) keeps its
// own alpha as 0x80dfe6f0. The length test comes first, so s[0] exists and the digits, at most 8,
// fit 32 bits.
std::optional<std::uint32_t> ParseColour(std::string_view s) {
    if (s.size() != 7 && s.size() != 9) return std::nullopt;
    if (s[0] != '#') return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), v, 16);
    // from_chars stops at the first character that is not a hex digit and still reports success,
    // so "#12345g" is refused by the `end` test alone.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return s.size() == 7 ? (0xff000000u | v) : v;
}

}  // namespace

std::optional<SkinFile> ParseSkinSource(std::string_view text, std::string* error) {
    SkinFile file;
    bool inSheet = false;
    bool sheetSeen = false;
    std::size_t lineNo = 0;
    auto fail = [&](std::string_view why) -> std::optional<SkinFile> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + std::string(why);
        return std::nullopt;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then becomes size + 1,
        // which ends the loop.
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (inSheet) {
            // The match is exact: " end" with a blank in front is still style text. A line
            // starting with '#' is kept too, since in a style sheet it can be an id selector.
            if (line == "end") {
                inSheet = false;
            } else {
                file.objects.back().styleSheet.append(line).push_back('\n');
            }
            continue;
        }
        const auto words = Words(line);
        if (words.empty() || words[0].front() == '#') continue;

        if (words[0] == "object") {
            if (words.size() != 3) return fail("expected: object <name> frame|dialog");
            SkinObject object;
            object.name = std::string(words[1]);
            if (words[2] == "frame") {
                object.kind = ObjectKind::Frame;
            } else if (words[2] == "dialog") {
                object.kind = ObjectKind::Dialog;
            } else {
                return fail("object kind must be frame or dialog");
            }
            if (file.Find(object.name)) return fail("object named twice");
            file.objects.push_back(std::move(object));
            sheetSeen = false;
        } else if (words[0] == "palette") {
            if (file.objects.empty()) return fail("palette before any object");
            if (words.size() != 4) return fail("expected: palette <group> <role> #colour");
            const auto group = PaletteGroupFromName(words[1]);
            const auto role = PaletteRoleFromName(words[2]);
            const auto colour = ParseColour(words[3]);
            if (!group) return fail("unknown palette group");
            if (!role) return fail("unknown palette role");
            if (!colour) return fail("colour must be #RRGGBB or #AARRGGBB");
            file.objects.back().palette.push_back({*group, *role, *colour});
        } else if (words[0] == "sheet") {
            if (file.objects.empty()) return fail("sheet before any object");
            if (words.size() != 1) return fail("nothing may follow 'sheet'");
            if (sheetSeen) return fail("second sheet for one object");
            sheetSeen = inSheet = true;
        } else {
            return fail("unknown directive");
        }
        // Checking after each directive lets the message carry the number of the line that broke
        // the rule.
        if (!file.objects.empty()) {
            const std::string why = ValidateObject(file.objects.back());
            if (!why.empty()) return fail(why);
        }
    }
    if (inSheet) return fail("sheet not closed by 'end'");
    if (file.objects.empty()) return fail("no object");
    // Sheet text bypasses the check in the loop, and a following "object" line makes that check
    // look at the new object instead, so a rule broken by a sheet may first show here. lineNo is
    // the last line by now, hence the object's name in the message.
    for (const auto& object : file.objects) {
        const std::string why = ValidateObject(object);
        if (!why.empty()) return fail(object.name + ": " + why);
    }
    return file;
}

}  // namespace skin
