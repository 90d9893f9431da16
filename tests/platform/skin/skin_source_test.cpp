// Tests of the readable skin source that the packer reads.
#include "platform/skin/skin_source.h"

#include <gtest/gtest.h>

namespace skin {
namespace {

TEST(SkinSourceTest, ReadsObjectsPalettesAndSheets) {
    const std::string text =
        "# a comment\r\n"
        "object MainFrame frame\n"
        "palette all WindowText #e3e9f2\n"
        "palette disabled Button #80102030\n"
        "sheet\n"
        "QPushButton {\n"
        "    # not a comment inside a sheet\n"
        "}\n"
        "end\n"
        "\n"
        "object Dialog dialog\n";
    std::string error;
    const auto file = ParseSkinSource(text, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->objects.size(), 2u);
    const SkinObject& frame = file->objects[0];
    EXPECT_EQ(frame.name, "MainFrame");
    EXPECT_EQ(frame.kind, ObjectKind::Frame);
    ASSERT_EQ(frame.palette.size(), 2u);
    // Six digits mean an opaque colour, so #e3e9f2 becomes 0xffe3e9f2; with eight, as in #80102030
    // below, the first two are the alpha.
    EXPECT_EQ(frame.palette[0],
              (PaletteEntry{PaletteGroup::All, PaletteRole::WindowText, 0xffe3e9f2}));
    EXPECT_EQ(frame.palette[1],
              (PaletteEntry{PaletteGroup::Disabled, PaletteRole::Button, 0x80102030}));
    // Between the sheet and end lines the text is kept as it stands, with indentation, the # line
    // and the newline after each line; neither marker line is kept.
    EXPECT_EQ(frame.styleSheet, "QPushButton {\n    # not a comment inside a sheet\n}\n");
    EXPECT_EQ(file->objects[1].kind, ObjectKind::Dialog);
    EXPECT_TRUE(file->objects[1].styleSheet.empty());
}

TEST(SkinSourceTest, ErrorsNameTheLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"", "line 0:"},
        {"# only a comment\n", "line 1:"},
        {"palette all Window #000000\n", "line 1:"},
        {"object A frame\npalette all Window #00000\n", "line 2:"},
        {"object A frame\npalette all Window 000000\n", "line 2:"},
        {"object A frame\npalette all Window #00000g\n", "line 2:"},
        {"object A frame\npalette some Window #000000\n", "line 2:"},
        {"object A frame\npalette all Windows #000000\n", "line 2:"},
        {"object A window\n", "line 1:"},
        {"object A\n", "line 1:"},
        {"object A frame\nobject A dialog\n", "line 2:"},
        {"object AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA frame\n", "line 1:"},
        {"object A frame\nsheet\nQLabel {}\n", "line 3:"},
        {"object A frame\nsheet\nend\nsheet\nend\n", "line 4:"},
        {"object A frame\nsheet now\nend\n", "line 2:"},
        {"object A frame\nbackground red\n", "line 2:"},
    };
    for (const auto& c : cases) {
        // A new string per case, so a message left from the case before can't pass.
        std::string error;
        EXPECT_FALSE(ParseSkinSource(c.text, &error)) << c.text;
        // rfind from position 0 finds a match only at the very start, so the message must begin
        // with the line number.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
    }
}

}  // namespace
}  // namespace skin
