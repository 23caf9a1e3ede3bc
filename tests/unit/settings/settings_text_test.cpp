// The settings file's text: what is read from it, what cannot be read (with
// its line), and how a change is written into it as the operator wrote it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings/SettingsText.h"

namespace {

using plat::SettingsEntry;
using plat::SettingsText;

std::string Entries(const SettingsText& t) {
    std::string out;
    for (const SettingsEntry& e : t.entries())
        out += "[" + e.section + "]" + e.key + "=" + e.value + "@" + std::to_string(e.line) + "\n";
    return out;
}

std::string Lines(const SettingsText& t) {
    std::string out;
    for (const auto& d : t.diagnostics()) out += std::to_string(d.line) + ";";
    return out;
}

TEST(SettingsText, ReadsKeysWithTheirSectionsValuesAndLines) {
    struct Case {
        const char* name;
        std::string text;
        const char* entries;
    } cases[] = {
        {"the example of the README",
         "[devices]\nmount = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
         "camera = /dev/v4l/by-id/usb-046d_0825_1234-video-index0\n[files]\npictures = ~/Pictures/Pelmora\n"
         "videos = ~/Videos/Pelmora\n",
         "[devices]mount=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0@2\n"
         "[devices]camera=/dev/v4l/by-id/usb-046d_0825_1234-video-index0@3\n"
         "[files]pictures=~/Pictures/Pelmora@5\n[files]videos=~/Videos/Pelmora@6\n"},
        {"comments, blank lines, a comment after a value, spaces around",
         "# the mount\n; and more\n\n[devices]\n  mount   =   /dev/ttyUSB0   ; the adapter\n",
         "[devices]mount=/dev/ttyUSB0@5\n"},
        {"a ';' without a space before it is the value's", "[devices]\ncamera = lavfi:testsrc;x\n",
         "[devices]camera=lavfi:testsrc;x@2\n"},
        {"name: value as well", "[gamepad]\nbutton.a: 0x41\ndeadzone=0.25\n",
         "[gamepad]button.a=0x41@2\n[gamepad]deadzone=0.25@3\n"},
        {"a byte-order mark, and CRLF line ends", "\xEF\xBB\xBF[devices]\r\nmount = /dev/ttyACM0\r\n",
         "[devices]mount=/dev/ttyACM0@2\n"},
        {"a section given twice is one section", "[files]\npictures = /a\n[devices]\nmount = m\n[files]\nvideos = /b\n",
         "[files]pictures=/a@2\n[devices]mount=m@4\n[files]videos=/b@6\n"},
        {"an empty value, and a last line without its end", "[devices]\nmount =\ncamera = none",
         "[devices]mount=@2\n[devices]camera=none@3\n"},
        {"keys before any section", "top = 1\n[s]\nk = 2\n", "[]top=1@1\n[s]k=2@3\n"},
        {"terminal escapes are kept as they are", "[devices]\nmount = /dev/\x1b[31mred\n",
         "[devices]mount=/dev/\x1b[31mred@2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsText t(c.text, "pelmora.conf");
        EXPECT_EQ(Entries(t), c.entries);
        EXPECT_TRUE(t.diagnostics().empty()) << t.diagnostics().front().text;
        EXPECT_EQ(t.text(), c.text);
    }
}

TEST(SettingsText, EachLineThatCannotBeReadIsToldWithItsNumberAndTheRestIsRead) {
    struct Case {
        const char* name;
        std::string text;
        const char* lines;    // the lines told
        const char* words;    // in the first one told
        const char* entries;  // what is read all the same
    } cases[] = {
        {"a line of no form", "[devices]\nmount = /dev/ttyUSB0\nthis is no setting\ncamera = none\n", "3;",
         "neither a [section]", "[devices]mount=/dev/ttyUSB0@2\n[devices]camera=none@4\n"},
        {"a header not closed; its keys stay in the section before", "[devices]\nmount = a\n[files\npictures = /p\n",
         "3;", "neither a [section]", "[devices]mount=a@2\n[devices]pictures=/p@4\n"},
        {"a value without a key", "[devices]\n= /dev/ttyS0\ncamera = c\n", "2;", "without a key name",
         "[devices]camera=c@3\n"},
        {"an indented line continues the value before it", "[devices]\nmount = a\n   camera = c\nx = 1\n", "3;",
         "continues the value of mount (line 2)", "[devices]mount=a@2\n[devices]x=1@4\n"},
        {"also after a comment", "[devices]\nmount = a\n# note\n  b\n", "4;", "continues the value of mount",
         "[devices]mount=a@2\n"},
        {"but not after a new header", "[a]\nk = 1\n[a]\n  j = 2\n", "", "", "[a]k=1@2\n[a]j=2@4\n"},
        {"a key given twice: the later line is used", "[devices]\nmount = a\ncamera = c\nmount = b\n", "4;",
         "given again on line 4 (first on line 2)", "[devices]camera=c@3\n[devices]mount=b@4\n"},
        {"a line too long for the library", "[devices]\nmount = /" + std::string(300, 'x') + "\ncamera = c\n", "2;",
         "bytes long", "[devices]camera=c@3\n"},
        {"a NUL byte in a line", std::string("[devices]\nmount = a\0b\ncamera = c\n", 33), "2;", "NUL byte",
         "[devices]camera=c@3\n"},
        {"several, in the order of their lines", "junk\n[s]\n= v\nk = 1\nk = 2\n[t\n", "1;3;5;6;", "neither",
         "[s]k=2@5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsText t(c.text, "/home/ann/.config/pelmora/pelmora.conf");
        EXPECT_EQ(Lines(t), c.lines);
        EXPECT_EQ(Entries(t), c.entries);
        if (t.diagnostics().empty()) continue;
        const auto& d = t.diagnostics().front();
        EXPECT_NE(d.text.find(c.words), std::string::npos) << d.text;
        EXPECT_EQ(d.file, "/home/ann/.config/pelmora/pelmora.conf");
        EXPECT_FALSE(d.cure.empty());
    }
}

TEST(SettingsText, AChangeIsWrittenIntoTheLinesAsTheyWereWritten) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"a value replaced in place, its comment and every other line kept",
         "# Pelmora\n[devices]\n  mount =  /dev/ttyUSB0  ; the old adapter\nextra = kept\n\n[gamepad]\nbutton.a = 0x41\n",
         "devices", "mount", "/dev/serial/by-id/usb-FTDI-if00",
         "# Pelmora\n[devices]\n  mount =  /dev/serial/by-id/usb-FTDI-if00  ; the old adapter\nextra = kept\n\n"
         "[gamepad]\nbutton.a = 0x41\n"},
        {"name: value stays so", "[devices]\ncamera: /dev/video0\n", "devices", "camera", "none",
         "[devices]\ncamera: none\n"},
        {"an empty value filled in, the comment kept", "[devices]\nmount =   ; fill in\n", "devices", "mount",
         "/dev/ttyS1", "[devices]\nmount = /dev/ttyS1 ; fill in\n"},
        {"a missing key at the end of its section, before the next one",
         "[devices]\nmount = m\n# about files\n[files]\npictures = /p\n", "devices", "camera", "/dev/video2",
         "[devices]\nmount = m\ncamera = /dev/video2\n# about files\n[files]\npictures = /p\n"},
        {"into the section's last block", "[files]\npictures = /p\n[devices]\nmount = m\n[files]\n# later\n", "files",
         "videos", "/v", "[files]\npictures = /p\n[devices]\nmount = m\n[files]\nvideos = /v\n# later\n"},
        {"a missing section at the end", "# mine\n[gamepad]\ndeadzone = 0.25\n", "devices", "mount", "/dev/ttyACM0",
         "# mine\n[gamepad]\ndeadzone = 0.25\n\n[devices]\nmount = /dev/ttyACM0\n"},
        {"into an empty file", "", "files", "pictures", "~/Pictures/Pelmora",
         "[files]\npictures = ~/Pictures/Pelmora\n"},
        {"a last line without its end", "[devices]\nmount = m", "devices", "camera", "c",
         "[devices]\nmount = m\ncamera = c\n"},
        {"CRLF stays CRLF", "[devices]\r\nmount = m\r\n", "devices", "camera", "c",
         "[devices]\r\nmount = m\r\ncamera = c\r\n"},
        {"of a key given twice, the line in use", "[devices]\nmount = a\nmount = b\n", "devices", "mount", "c",
         "[devices]\nmount = a\nmount = c\n"},
        {"after the line a value's continuation is on", "[devices]\nmount = a\n  more\n[files]\n", "devices", "camera",
         "c", "[devices]\nmount = a\n  more\ncamera = c\n[files]\n"},
        {"the same value changes nothing", "[devices]\nmount=a;b  ;c\n", "devices", "mount", "a;b",
         "[devices]\nmount=a;b  ;c\n"},
        {"an empty value filled in", "[devices]\nmount =\n", "devices", "mount", "/dev/ttyS1",
         "[devices]\nmount = /dev/ttyS1\n"},
        {"a value with a ';' not after a space", "[devices]\ncamera = x\n", "devices", "camera",
         "lavfi:testsrc;drawtext", "[devices]\ncamera = lavfi:testsrc;drawtext\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsText t(c.before);
        std::string why;
        ASSERT_TRUE(t.set(c.section, c.key, c.value, &why)) << why;
        EXPECT_EQ(t.text(), c.after);
        EXPECT_EQ(t.value(c.section, c.key), c.value);
        // What it says is what a fresh reading of the text says.
        const SettingsText again(t.text());
        EXPECT_EQ(Entries(again), Entries(t));
    }
}

TEST(SettingsText, AValueThatWouldNotReadBackTheSameIsRefusedAndTheTextKept) {
    const std::string before = "[devices]\nmount = /dev/ttyUSB0\n";
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        std::string value;
        const char* words;
    } cases[] = {
        {"a line break that would add a key", "devices", "mount", "/dev/x\ncamera = /dev/video9", "line break"},
        {"a carriage return", "devices", "mount", "/dev/x\r[files]", "line break"},
        {"a terminal escape", "devices", "mount", "/dev/\x1b]0;owned\x07", "control character"},
        {"a C1 control in UTF-8", "devices", "mount",
         "/dev/\xC2\x9B"
         "2J",
         "control character"},
        {"a line separator", "devices", "camera", "/dev/\xE2\x80\xA8x", "control character"},
        {"a space at its end", "devices", "mount", "/dev/ttyS0 ", "space"},
        {"a ';' after a space, a comment to the file", "devices", "mount", "/dev/x ;y", "read it back"},
        {"too long for a line", "devices", "mount", "/" + std::string(250, 'd'), "too long"},
        {"a section name that cannot be", "dev]ices", "mount", "/dev/x", "read it back"},
        {"a key name that cannot be", "devices", "mo=unt", "/dev/x", "read it back"},
        {"no key", "devices", "", "/dev/x", "a section and a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsText t(before);
        std::string why;
        EXPECT_FALSE(t.set(c.section, c.key, c.value, &why));
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_EQ(t.text(), before);
    }
}

}  // namespace
